/*
 * Converts Book, Sheet, Finder, ReadableSheet and ReadableCell objects to the core's three-part
 * stored form and back, for pickling and for deep copies. Each reduce method saves its object to a
 * serial::Form with the interpreter lock released, and reduce_form then builds the Python tuple
 * from it. restore takes the three blocks through the buffer protocol, lets the head name the kind
 * and loads it. Every load of a book or of snapshots goes through load_checked_book or
 * load_checked_snapshots, which also hold each report object's options to its vocabulary. Deep
 * copies load straight from the saved Form, so no Python bytes are made.
 */
#include "pickling/pickling.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "module/core_errors.hpp"
#include "module/process_state.hpp"
#include "objects/object_vocabulary.hpp"
#include "py/allow_threads.hpp"
#include "py/entry_points.hpp"
#include "py/errors.hpp"
#include "py/results.hpp"
#include "serial/serial_form.hpp"
#include "xlsx/package/kept_package.hpp"

namespace tabulon::bindings {

namespace {

// Blocks from this size on go out of band: below it a separate buffer costs more than
// the copy it saves.
constexpr std::size_t kOutOfBandBytes = 64 * 1024;

// Copies every byte of the string into a new bytes object, so each block passed this way costs one
// copy.
py::Owned bytes_of(const std::string& bytes) {
    return py::check(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
}

py::Owned block(const std::string& bytes, int protocol) {
    py::Owned object = bytes_of(bytes);
    // Out-of-band buffers exist only from protocol 5 on, and a small block is cheaper inline. With
    // protocol 5, a 100 KiB cells block becomes a PickleBuffer and a 1 KiB texts block stays
    // bytes; a block of exactly 65536 bytes goes out of band, since the test is strictly below.
    if (protocol < 5 || bytes.size() < kOutOfBandBytes) return object;
    return py::check(PyPickleBuffer_FromObject(object.get()));
}

py::Owned reduce_form(const serial::Form& form, py::Args& args) {
    // Argument 0 is the protocol that __reduce_ex__ receives; it decides for each block whether it
    // is wrapped.
    const std::int32_t protocol = args.i32(0);
    // A null module means the module was never set up, which raises RuntimeError instead of
    // building a tuple with nothing to restore by.
    PyObject* module = process_state().module.load(std::memory_order_acquire);
    if (!module) py::raise(PyExc_RuntimeError, "tabulon._tabulon is not initialised");
    py::Owned restore = py::check(PyObject_GetAttrString(module, "_restore"));
    // The head is never wrapped, so only the cells and texts blocks can leave the pickle stream.
    return py::tuple_of(std::move(restore), py::tuple_of(bytes_of(form.head), block(form.cells, protocol),
                                                         block(form.texts, protocol)));
}

// The view borrows the Form's strings, so the Form must outlive any load that reads through the
// view.
serial::FormView view_of(const serial::Form& form) { return {form.head, form.cells, form.texts}; }

// Report objects from a form have been checked for their shape by the core; here also
// against the vocabularies, so that every key and value is one the objects' own methods
// could have made.
bool objects_conform(const SheetContent& sheet) {
    // One object whose options fail its kind's vocabulary rejects the whole sheet.
    for (const ReportObject& object : sheet.objects().objects)
        if (!options_conform(vocabulary_of(object.kind), object.options)) return false;
    return true;
}

Error nonconforming_error() {
    return Error{ErrorCode::ContentInvalid, "not a valid tabulon form: a report object holds options its kind does not take"};
}

Result<serial::LoadedBook> load_checked_book(const serial::FormView& form) {
    Result<serial::LoadedBook> loaded = serial::load_book(form);
    if (!loaded) return loaded;
    // The conformance pass runs only after a successful load and stops at the first sheet that
    // fails.
    const bool conform = loaded.value().book->read([](const BookContent& content) {
        for (const SheetRef& sheet : content.sheets())
            if (!sheet->read(objects_conform)) return false;
        return true;
    });
    // A load error passes through unchanged; only a book that loads but holds nonconforming
    // options becomes ContentInvalid.
    if (!conform) return nonconforming_error();
    return loaded;
}

Result<serial::LoadedSnapshots> load_checked_snapshots(const serial::FormView& form) {
    Result<serial::LoadedSnapshots> loaded = serial::load_snapshots(form);
    if (!loaded) return loaded;
    // Each snapshot's sheet is checked the same way, and the first failure ends the load.
    for (const SnapshotRef& snapshot : loaded.value().snapshots)
        if (!snapshot->sheet()->read(objects_conform)) return nonconforming_error();
    return loaded;
}

// A book keeps what it was opened from as a package the form knows; anything else it
// cannot carry, so such a book is refused rather than copied without it.
void check_storable(const Book& book) {
    const bool storable = book.read([](const BookContent& content) {
        // A book with no kept source is storable. One with a kept source is storable only when
        // that source is an xlsx::KeptPackage.
        return !content.kept() || dynamic_cast<const xlsx::KeptPackage*>(content.kept().get()) != nullptr;
    });
    if (!storable)
        py::raise(PyExc_TypeError, "cannot pickle or copy a Book whose kept source is not a file it was opened from");
}

// The position of `sheet` in `book`; books only grow, so it stays right after the lock.
std::size_t position_in(const Book& book, const SheetRef& sheet) {
    const std::optional<std::size_t> at = book.read([&](const BookContent& content) -> std::optional<std::size_t> {
        const std::vector<SheetRef>& sheets = content.sheets();
        // Sheets are matched by SheetRef equality: for sheets [A, B, C], passing B gives 1. A
        // sheet not among them gives nullopt and a TypeError.
        const auto found = std::find(sheets.begin(), sheets.end(), sheet);
        if (found == sheets.end()) return std::nullopt;
        return static_cast<std::size_t>(found - sheets.begin());
    });
    if (!at) py::raise(PyExc_TypeError, "cannot pickle a Sheet that is not in its Book");
    return *at;
}

// --- new objects from loaded records ---------------------------------------------------------

py::Owned book_object(serial::LoadedBook&& loaded) {
    // A Book form records no chosen sheet and gives a Book. A Sheet form records an index, and the
    // result is that sheet of the newly loaded book, with the handle keeping the book alive.
    if (!loaded.chosen_sheet) return py::new_instance<BookObject>(std::move(loaded.book));
    SheetRef sheet = loaded.book->read(
        [&](const BookContent& content) { return content.get_sheet_index(static_cast<std::int32_t>(*loaded.chosen_sheet)); });
    return py::new_instance<SheetObject>(SheetHandle(std::move(sheet), std::move(loaded.book)));
}

py::Owned finder_object(serial::LoadedSnapshots&& loaded) {
    FinderRecord record;
    record.snapshots = std::move(loaded.snapshots);
    record.formats = std::move(loaded.formats);
    record.defined_names = std::move(loaded.defined_names);
    // The sheets are kept parallel to the snapshots, one per snapshot and in the same order.
    record.sheets.reserve(record.snapshots.size());
    for (const SnapshotRef& snapshot : record.snapshots) record.sheets.push_back(snapshot->sheet());
    return py::new_instance<FinderObject>(std::move(record));
}

template <class T>
T take(Result<T>&& result) {
    // Raises a Python exception, so it is only called on results returned from an allow_threads
    // scope, never inside one.
    if (!result) raise_error(result.error());
    return std::move(result).value();
}

// --- _restore ---------------------------------------------------------------------------------

class BufferArgument {
public:
    BufferArgument(PyObject* object, const char* name) {
        // PyBUF_SIMPLE asks for one contiguous block of bytes. The original error is cleared, so
        // the TypeError names the parameter instead.
        if (PyObject_GetBuffer(object, &view_, PyBUF_SIMPLE) < 0) {
            PyErr_Clear();
            py::raise_format(PyExc_TypeError, "argument '%s': a bytes-like object is required, not '%T'", name, object);
        }
    }
    // A constructor that raised took no view, and then this destructor does not run. Otherwise the
    // view lives until restore returns, which keeps the string_views from bytes() valid through
    // the load.
    ~BufferArgument() { PyBuffer_Release(&view_); }
    BufferArgument(const BufferArgument&) = delete;
    BufferArgument& operator=(const BufferArgument&) = delete;
    std::string_view bytes() const noexcept {
        return {static_cast<const char*>(view_.buf), static_cast<std::size_t>(view_.len)};
    }

private:
    Py_buffer view_{};
};

py::Owned restore(py::Args& args) {
    const BufferArgument head(args[0], args.name(0));
    const BufferArgument cells(args[1], args.name(1));
    const BufferArgument texts(args[2], args.name(2));
    const serial::FormView form{head.bytes(), cells.bytes(), texts.bytes()};
    // form_kind reads only the head, so a bad head raises before either block is loaded.
    switch (take(serial::form_kind(form.head))) {
        case serial::FormKind::Book:
        case serial::FormKind::Sheet:
            // Book and Sheet forms share one loader; the chosen sheet in the result tells them
            // apart.
            return book_object(take(py::allow_threads([&] { return load_checked_book(form); })));
        case serial::FormKind::Finder:
            return finder_object(take(py::allow_threads([&] { return load_checked_snapshots(form); })));
        case serial::FormKind::ReadableSheet: {
            serial::LoadedSnapshots loaded = take(py::allow_threads([&] { return load_checked_snapshots(form); }));
            // A ReadableSheet form carries its sheet as the first of the loaded snapshots.
            return py::new_instance<ReadableSheetObject>(std::move(loaded.snapshots.front()));
        }
        case serial::FormKind::ReadableCell:
            return py::new_instance<ReadableCellObject>(
                take(py::allow_threads([&] { return serial::load_readable_cell(form); })));
    }
    // Reached only when the kind holds a value outside the listed enumerators.
    py::raise(PyExc_ValueError, "not a valid tabulon form: unknown object kind");
}

PyMethodDef g_functions[] = {
    py::function<"_restore(head, cells, texts, /)\n--\n\n", &restore>(),
};

// --- per class ---------------------------------------------------------------------------------

serial::Form save_finder(const FinderRecord& record) {
    return py::allow_threads([&] {
        // The formats are passed as a raw pointer while the record keeps ownership of them.
        return serial::save_snapshots(record.snapshots, serial::FormKind::Finder, record.formats.get(),
                                      record.defined_names);
    });
}

serial::Form save_readable_sheet(const SnapshotRef& snapshot) {
    // The one snapshot is passed as a one-element span over the handle itself.
    return py::allow_threads([&] { return serial::save_snapshots({&snapshot, 1}, serial::FormKind::ReadableSheet); });
}

serial::Form save_sheet(const SheetHandle& handle) {
    // Both checks may raise, so they run with the lock held; only the save runs without it. The
    // position goes into the form, so restore hands back the same sheet.
    check_storable(*handle.book);
    const std::size_t position = position_in(*handle.book, handle);
    return py::allow_threads([&] { return serial::save_book(*handle.book, position); });
}

}  // namespace

std::span<PyMethodDef> pickling_functions() { return g_functions; }

py::Owned book_reduce(BookObject* self, py::Args& args) {
    const BookRef& book = self->value;
    check_storable(*book);
    // The book is saved without the lock, and the Python tuple is built only after the lock is
    // taken back.
    return reduce_form(py::allow_threads([&] { return serial::save_book(*book); }), args);
}

py::Owned book_deepcopy(BookObject* self, py::Args&) {
    const BookRef& book = self->value;
    check_storable(*book);
    // Save and load run in one released scope. The temporary Form lasts until the load returns, so
    // the view stays valid.
    return book_object(take(py::allow_threads([&] { return load_checked_book(view_of(serial::save_book(*book))); })));
}

py::Owned sheet_reduce(SheetObject* self, py::Args& args) { return reduce_form(save_sheet(self->value), args); }

py::Owned sheet_deepcopy(SheetObject* self, py::Args&) {
    // The deep copy of a sheet is a whole new book, and the result is the sheet at the same
    // position in it.
    const serial::Form form = save_sheet(self->value);
    return book_object(take(py::allow_threads([&] { return load_checked_book(view_of(form)); })));
}

py::Owned finder_reduce(FinderObject* self, py::Args& args) { return reduce_form(save_finder(self->value), args); }

py::Owned finder_deepcopy(FinderObject* self, py::Args&) {
    // The Form is kept in a local so the view built from it stays valid during the load.
    const serial::Form form = save_finder(self->value);
    return finder_object(take(py::allow_threads([&] { return load_checked_snapshots(view_of(form)); })));
}

py::Owned readable_sheet_reduce(ReadableSheetObject* self, py::Args& args) {
    return reduce_form(save_readable_sheet(self->value), args);
}

py::Owned readable_sheet_deepcopy(ReadableSheetObject* self, py::Args&) {
    const serial::Form form = save_readable_sheet(self->value);
    // The copy is the first snapshot of the reload, matching what restore gives for this kind.
    serial::LoadedSnapshots loaded = take(py::allow_threads([&] { return load_checked_snapshots(view_of(form)); }));
    return py::new_instance<ReadableSheetObject>(std::move(loaded.snapshots.front()));
}

py::Owned readable_cell_reduce(ReadableCellObject* self, py::Args& args) {
    const CellRef& cell = self->value;
    return reduce_form(py::allow_threads([&] { return serial::save_readable_cell(*cell); }), args);
}

py::Owned readable_cell_deepcopy(ReadableCellObject* self, py::Args&) {
    const CellRef& cell = self->value;
    // The temporary Form lives to the end of the full expression, which covers the load that reads
    // its view.
    return py::new_instance<ReadableCellObject>(take(
        py::allow_threads([&] { return serial::load_readable_cell(view_of(serial::save_readable_cell(*cell))); })));
}

}  // namespace tabulon::bindings
