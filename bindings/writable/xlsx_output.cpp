/*
 * Implements Book.to_xlsx by converting its arguments into a file-system path or a file object
 * with write(), a StyleTable of CellFormat values, and an OnLoss choice. With the interpreter lock
 * released, a path is written directly by write_workbook_file. For a file object,
 * write_workbook_bytes first builds the whole workbook in memory. Those bytes are then fed to
 * write() in a loop that moves past partial writes and waits on raw non-blocking files that take
 * nothing.
 */
#include "writable/xlsx_output.hpp"

#include <poll.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "formats/style_vocabulary.hpp"
#include "module/core_errors.hpp"
#include "py/allow_threads.hpp"
#include "py/results.hpp"
#include "result.hpp"
#include "xlsx/parts/styles_part_writer.hpp"
#include "xlsx/workbook_writer.hpp"
#include "xlsx/xml/xml_text_writer.hpp"

namespace tabulon::bindings {

namespace {

using xlsx::CellFormat;

// A dict passes without an import. Any other object must be an instance of
// collections.abc.Mapping, so a registered or subclassed mapping is accepted while a plain object
// that merely has items() is not.
bool is_mapping(PyObject* value) {
    if (PyDict_Check(value)) return true;
    const py::Owned abc = py::check(PyImport_ImportModule("collections.abc"));
    const py::Owned mapping = py::check(PyObject_GetAttrString(abc.get(), "Mapping"));
    return py::check_status(PyObject_IsInstance(value, mapping.get())) == 1;
}

xlsx::StyleTable to_style_table(PyObject* styles) {
    // An absent or None styles argument gives an empty table, not an error.
    if (!styles || styles == Py_None) return {};
    if (!is_mapping(styles))
        py::raise_format(PyExc_TypeError, "argument 'styles': expected a mapping of style ids to dicts or None, got %T",
                         styles);
    const py::Owned items = py::check(PyMapping_Items(styles));  // a new list: safe to walk
    std::vector<std::pair<std::string, CellFormat>> table;
    const Py_ssize_t count = PyList_GET_SIZE(items.get());
    table.reserve(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* item = PyList_GET_ITEM(items.get(), i);
        if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2)
            py::raise(PyExc_TypeError, "argument 'styles': items() must give (style id, properties) pairs");
        PyObject* id = PyTuple_GET_ITEM(item, 0);
        PyObject* properties = PyTuple_GET_ITEM(item, 1);
        if (!PyUnicode_Check(id))
            py::raise_format(PyExc_TypeError, "argument 'styles': style ids must be str, got %T", id);
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(id, &size);
        if (!data) py::throw_pending();
        CellFormat format = format_from_properties(id, properties);
        table.emplace_back(std::string(data, static_cast<std::size_t>(size)), std::move(format));
    }
    return xlsx::StyleTable(std::move(table));
}

xlsx::OnLoss to_on_loss(PyObject* value) {
    // An omitted on_loss means Keep. A str must match 'keep' or 'raise' exactly, so any difference
    // in case raises ValueError.
    if (!value) return xlsx::OnLoss::Keep;
    if (!PyUnicode_Check(value))
        py::raise_format(PyExc_TypeError, "argument 'on_loss': expected 'keep' or 'raise', got %T", value);
    if (PyUnicode_CompareWithASCIIString(value, "keep") == 0) return xlsx::OnLoss::Keep;
    if (PyUnicode_CompareWithASCIIString(value, "raise") == 0) return xlsx::OnLoss::Raise;
    py::raise_format(PyExc_ValueError, "argument 'on_loss': expected 'keep' or 'raise', got %R", value);
}

// The path as bytes in the file-system encoding, or nothing for a file object.
std::optional<std::string> to_path(PyObject* file) {
    // Path-likeness is tested first, so an object that has both __fspath__ and write() is treated
    // as a path.
    const bool path_like = PyUnicode_Check(file) || PyBytes_Check(file) || PyObject_HasAttrString(file, "__fspath__");
    if (!path_like) {
        if (PyObject_HasAttrString(file, "write")) return std::nullopt;
        py::raise_format(PyExc_TypeError,
                         "argument 'file': expected a path (str or os.PathLike) or a binary file object with write(), "
                         "got %T",
                         file);
    }
    // PyOS_FSPath yields str or bytes; str is encoded with the file-system encoding, and bytes are
    // taken as they are.
    const py::Owned path = py::check(PyOS_FSPath(file));
    py::Owned bytes;
    if (PyUnicode_Check(path.get()))
        bytes = py::check(PyUnicode_EncodeFSDefault(path.get()));
    else
        bytes = py::Owned::incref(path.get());
    char* data = nullptr;
    Py_ssize_t size = 0;
    py::check_status(PyBytes_AsStringAndSize(bytes.get(), &data, &size));
    std::string result(data, static_cast<std::size_t>(size));
    // A NUL byte inside the path and an empty path are both refused with ValueError before
    // anything is written.
    if (result.find('\0') != std::string::npos) py::raise(PyExc_ValueError, "argument 'file': embedded null byte");
    if (result.empty()) py::raise(PyExc_ValueError, "argument 'file': the path is empty");
    return result;
}

// A raw file object (io.RawIOBase: a non-blocking file, an unbuffered socket file) whose
// write() returned None: it took nothing because it would have blocked. Waits until its
// descriptor takes data, with the interpreter lock released and signals handled; without
// a descriptor to wait on, raises BlockingIOError.
void wait_until_writable(PyObject* file) {
    // Any failure to get a descriptor (no fileno(), fileno() raising, or a negative result) is
    // cleared and replaced by BlockingIOError.
    const py::Owned fileno = py::Owned::steal(PyObject_CallMethod(file, "fileno", nullptr));
    int fd = -1;
    if (fileno) fd = PyObject_AsFileDescriptor(fileno.get());
    if (fd < 0) {
        PyErr_Clear();
        PyErr_SetObject(PyExc_BlockingIOError,
                        py::check(Py_BuildValue("(is)", EAGAIN, "file.write() wrote nothing (a non-blocking file)")).get());
        py::throw_pending();
    }
    for (;;) {
        pollfd entry{fd, POLLOUT, 0};
        // The 100 ms timeout bounds how long the lock stays released, so pending signals such as
        // Ctrl-C are checked below at least that often.
        const int ready = py::allow_threads([&] { return ::poll(&entry, 1, 100); });
        if (ready > 0) return;
        // EINTR and a timeout both loop back to the signal check; only another poll failure
        // becomes OSError.
        if (ready < 0 && errno != EINTR) {
            PyErr_SetFromErrno(PyExc_OSError);
            py::throw_pending();
        }
        if (PyErr_CheckSignals() != 0) py::throw_pending();
    }
}

bool is_raw_file(PyObject* file) {
    const py::Owned io = py::check(PyImport_ImportModule("io"));
    const py::Owned raw = py::check(PyObject_GetAttrString(io.get(), "RawIOBase"));
    const int is = PyObject_IsInstance(file, raw.get());
    if (is < 0) py::throw_pending();
    return is == 1;
}

void write_to_file_object(PyObject* file, const std::string& bytes) {
    // The bytes are copied once into a Python bytes object; later pieces are memoryview slices of
    // it, which do not copy the remainder again.
    const py::Owned data = py::check(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
    const py::Owned view = py::check(PyMemoryView_FromObject(data.get()));
    Py_ssize_t done = 0;
    const auto total = static_cast<Py_ssize_t>(bytes.size());
    while (done < total) {
        py::Owned piece = done == 0 ? py::Owned::incref(data.get())
                                    : py::check(PySequence_GetSlice(view.get(), done, total));
        const py::Owned written = py::check(PyObject_CallMethod(file, "write", "O", piece.get()));
        if (written.get() == Py_None) {
            // A raw file took nothing and must be waited for; other writers that report
            // nothing (buffered files, plain Python classes) wrote everything.
            if (!is_raw_file(file)) break;
            wait_until_writable(file);
            continue;
        }
        const Py_ssize_t n = PyLong_AsSsize_t(written.get());
        if (n == -1 && PyErr_Occurred()) py::throw_pending();
        // A count of zero, a negative count, or one above what was offered is refused. For
        // example, 100 bytes with write() returning 60 leaves done at 60 and sends a 40-byte slice
        // next.
        if (n <= 0 || n > total - done)
            py::raise_format(PyExc_OSError, "file.write() returned %zd for %zd bytes", n, total - done);
        done += n;
    }
}

}  // namespace

py::Owned book_to_xlsx(const Book& book, const py::Args& args) {
    PyObject* file = args[0];
    // All three arguments are converted before anything is built, so a bad styles or on_loss value
    // fails before a file is created.
    const std::optional<std::string> path = to_path(file);
    const xlsx::StyleTable styles = to_style_table(args[1]);
    const xlsx::OnLoss on_loss = args.size() > 2 ? to_on_loss(args[2]) : xlsx::OnLoss::Keep;
    if (path) {
        Result<std::monostate> done =
            py::allow_threads([&] { return xlsx::write_workbook_file(book, styles, *path, on_loss); });
        if (!done) raise_error(done.error(), file);
        return py::none();
    }
    // The workbook is built completely before the first write() call, so a failure while building
    // leaves the file object untouched. The writing itself keeps the lock because it calls Python.
    Result<std::string> bytes = py::allow_threads([&] { return xlsx::write_workbook_bytes(book, styles, on_loss); });
    if (!bytes) raise_error(bytes.error(), file);
    write_to_file_object(file, bytes.value());
    return py::none();
}

}  // namespace tabulon::bindings
