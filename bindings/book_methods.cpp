#include "book_methods.hpp"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "json_writer.hpp"
#include "py/results.hpp"
#include "result.hpp"
#include "writable_objects.hpp"

namespace tabulon::bindings {

namespace {

py::Owned sheet_or_none(SheetRef&& sheet) {
    if (!sheet) return py::none();
    return py::new_instance<SheetObject>(std::move(sheet));
}

bool is_ascii(std::string_view text) noexcept {
    const char* p = text.data();
    std::size_t left = text.size();
    std::uint64_t seen = 0;
    for (; left >= 8; p += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        seen |= word;
    }
    for (; left > 0; ++p, --left) seen |= static_cast<unsigned char>(*p);
    return (seen & 0x8080808080808080ULL) == 0;
}

// Export texts are mostly ASCII: checking that word by word and copying into a new
// compact str is several times faster than the general UTF-8 decoder on tens of MB.
py::Owned json_str(std::string_view text) {
    if (!is_ascii(text)) return py::str(text);
    py::Owned result = py::check(PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127));
    std::memcpy(PyUnicode_1BYTE_DATA(result.get()), text.data(), text.size());  // not shared yet
    return result;
}

std::atomic<PyObject*> g_json_module{nullptr};

// The json module, imported once when the module is made: importing inside calls would
// run the import machinery and take its locks, which a thread ended at interpreter exit
// may leave held, so that the exiting main thread waits for ever. `loads` itself is read
// at each call, so a replaced json.loads is honoured.
PyObject* json_module() {
    if (PyObject* json = g_json_module.load(std::memory_order_acquire)) return json;
    py::Owned json = py::check(PyImport_ImportModule("json"));
    PyObject* expected = nullptr;
    // Kept for the life of the runtime; a racing thread's copy is dropped.
    if (g_json_module.compare_exchange_strong(expected, json.get(), std::memory_order_acq_rel)) return json.release();
    return expected;
}

Result<std::string> export_json(const Book& book) {
    return book.read([](const BookContent& content) { return to_json(content); });
}

}  // namespace

void cache_json_loads() { (void)json_module(); }

void forget_json_loads() noexcept { g_json_module.store(nullptr, std::memory_order_release); }

py::Owned book_add_sheet(Book& book, const py::Args& args) {
    const std::string_view name = args.str(0);
    return sheet_or_none(book.write([&](BookContent& content) { return content.add_sheet(name); }));
}

py::Owned book_copy_sheet(Book& book, const py::Args& args) {
    const SheetRef source = args.instance<SheetObject>(0)->value;
    return sheet_or_none(book.write([&](BookContent& content) { return content.copy_sheet(source); }));
}

py::Owned book_get_sheet_index(const Book& book, const py::Args& args) {
    const std::int32_t idx = args.i32(0);
    return sheet_or_none(book.read([&](const BookContent& content) { return content.get_sheet_index(idx); }));
}

py::Owned book_get_sheet_name(const Book& book, const py::Args& args) {
    const std::string_view name = args.str(0);
    return sheet_or_none(book.read([&](const BookContent& content) { return content.get_sheet_name(name); }));
}

py::Owned book_sheets(const Book& book) {
    std::vector<SheetRef> sheets = book.read([](const BookContent& content) { return content.sheets(); });
    py::Owned list = py::check(PyList_New(static_cast<Py_ssize_t>(sheets.size())));
    Py_ssize_t index = 0;
    for (SheetRef& sheet : sheets) {
        py::Owned handle = py::new_instance<SheetObject>(std::move(sheet));
        PyList_SET_ITEM(list.get(), index++, handle.release());  // the list is not shared yet
    }
    return list;
}

std::size_t book_sheet_count(const Book& book) {
    return book.read([](const BookContent& content) { return content.sheet_count(); });
}

py::Owned book_to_json(const Book& book) {
    Result<std::string> text = export_json(book);
    if (!text) py::raise(PyExc_ValueError, std::string_view(text.error().message));
    return json_str(text.value());
}

py::Owned book_to_dict(const Book& book) {
    const py::Owned text = book_to_json(book);
    const py::Owned loads = py::check(PyObject_GetAttrString(json_module(), "loads"));
    return py::check(PyObject_CallOneArg(loads.get(), text.get()));
}

}  // namespace tabulon::bindings
