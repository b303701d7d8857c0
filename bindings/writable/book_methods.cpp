#include "writable/book_methods.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "json_writer.hpp"
#include "module/core_errors.hpp"
#include "module/process_state.hpp"
#include "py/results.hpp"
#include "result.hpp"
#include "writable/json_str.hpp"
#include "writable/writable_objects.hpp"

namespace tabulon::bindings {

namespace {

BookRef ref_to(const Book& book) { return BookRef(const_cast<Book*>(&book)); }

py::Owned sheet_or_none(const Book& book, SheetRef&& sheet) {
    if (!sheet) return py::none();
    return py::new_instance<SheetObject>(SheetHandle(std::move(sheet), ref_to(book)));
}

// The json module, imported once when the module is made: importing inside calls would
// run the import machinery and take its locks, which a thread ended at interpreter exit
// may leave held, so that the exiting main thread waits for ever. `loads` itself is read
// at each call, so a replaced json.loads is honoured.
PyObject* json_module() {
    std::atomic<PyObject*>& cached = process_state().json_module;
    if (PyObject* json = cached.load(std::memory_order_acquire)) return json;
    py::Owned json = py::check(PyImport_ImportModule("json"));
    PyObject* expected = nullptr;
    // Kept for the life of the runtime; a racing thread's copy is dropped.
    if (cached.compare_exchange_strong(expected, json.get(), std::memory_order_acq_rel)) return json.release();
    return expected;
}

Result<std::vector<JsonPiece>> export_json(const Book& book) {
    return book.read([](const BookContent& content) { return to_json_pieces(content); });
}

}  // namespace

void cache_json_loads() { (void)json_module(); }

py::Owned book_add_sheet(Book& book, const py::Args& args) {
    const std::string_view name = args.str(0);
    return sheet_or_none(book, book.write([&](BookContent& content) { return content.add_sheet(name); }));
}

py::Owned book_copy_sheet(Book& book, const py::Args& args) {
    const SheetRef source = args.instance<SheetObject>(0)->value;
    return sheet_or_none(book, book.write([&](BookContent& content) { return content.copy_sheet(source); }));
}

py::Owned book_get_sheet_index(const Book& book, const py::Args& args) {
    const std::int32_t idx = args.i32(0);
    return sheet_or_none(book, book.read([&](const BookContent& content) { return content.get_sheet_index(idx); }));
}

py::Owned book_get_sheet_name(const Book& book, const py::Args& args) {
    const std::string_view name = args.str(0);
    return sheet_or_none(book, book.read([&](const BookContent& content) { return content.get_sheet_name(name); }));
}

py::Owned book_sheets(const Book& book) {
    const std::vector<SheetRef> sheets = book.read([](const BookContent& content) { return content.sheets(); });
    std::vector<SheetHandle> handles;
    handles.reserve(sheets.size());
    for (const SheetRef& sheet : sheets) handles.emplace_back(sheet, ref_to(book));
    return py::new_instance_list<SheetObject>(std::move(handles));
}

std::size_t book_sheet_count(const Book& book) {
    return book.read([](const BookContent& content) { return content.sheet_count(); });
}

py::Owned book_to_json(const Book& book) {
    Result<std::vector<JsonPiece>> pieces = export_json(book);
    if (!pieces) raise_error(pieces.error());
    return json_str(pieces.value());
}

py::Owned book_to_dict(const Book& book) {
    const py::Owned text = book_to_json(book);
    const py::Owned loads = py::check(PyObject_GetAttrString(json_module(), "loads"));
    return py::check(PyObject_CallOneArg(loads.get(), text.get()));
}

}  // namespace tabulon::bindings
