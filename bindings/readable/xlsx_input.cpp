/*
 * Turns the `file` argument into bytes ready for parsing. take_xlsx_input runs with the
 * interpreter attached and sorts the argument into one of four cases: a path, an exact bytes
 * object kept by reference, another buffer copied out, or a file object whose read() result is
 * kept or copied. A path is only encoded there. read_path later opens and reads it without Python
 * objects, recording errno or too_large instead of raising. raise_read_error must then run with
 * the interpreter attached to turn that record into an exception. owned_bytes finally gives the
 * bytes a lifetime of their own.
 */
#include "readable/xlsx_input.hpp"

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "py/errors.hpp"

namespace tabulon::bindings {

namespace {

// str counts as a path. bytes and bytearray are sent to the buffer branches instead, so they are
// never taken as encoded paths. __fspath__ is looked up on the type, so an instance attribute of
// that name does not make an object path-like.
bool is_path_like(PyObject* file) {
    if (PyUnicode_Check(file)) return true;
    if (PyBytes_Check(file) || PyByteArray_Check(file)) return false;
    PyObject* fspath = nullptr;
    // A result of -1 means the lookup raised; 0 means absent. Only presence matters, so the
    // reference is dropped at once.
    const int found = PyObject_GetOptionalAttrString(reinterpret_cast<PyObject*>(Py_TYPE(file)), "__fspath__", &fspath);
    if (found < 0) py::throw_pending();
    Py_XDECREF(fspath);
    return found == 1;
}

// The buffer view must be released on every path, including when assign throws bad_alloc;
// afterwards bytes views the copy.
void copy_buffer(PyObject* object, XlsxInput& input) {
    Py_buffer view;
    if (PyObject_GetBuffer(object, &view, PyBUF_SIMPLE) < 0) py::throw_pending();
    try {
        input.copied.assign(static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len));
    } catch (...) {
        PyBuffer_Release(&view);
        throw;
    }
    PyBuffer_Release(&view);
    input.bytes = input.copied;
}

}  // namespace

XlsxInput take_xlsx_input(PyObject* file, const char* name) {
    XlsxInput input;
    if (is_path_like(file)) {
        // path keeps what os.fspath returned, str or bytes, for the OSError filename.
        // PyUnicode_FSConverter turns it into a new bytes object in the file-system encoding; its
        // contents are copied into fs_path, then the object is released.
        input.path = py::check(PyOS_FSPath(file));
        PyObject* encoded = nullptr;
        if (!PyUnicode_FSConverter(input.path.get(), &encoded)) py::throw_pending();
        const py::Owned owned = py::Owned::steal(encoded);
        input.fs_path.assign(PyBytes_AS_STRING(encoded), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
        return input;
    }
    if (PyBytes_CheckExact(file)) {
        // Immutable: read in place while the interpreter lock is released.
        input.kept = py::Owned::steal(Py_NewRef(file));
        input.bytes = std::string_view(PyBytes_AS_STRING(file), static_cast<std::size_t>(PyBytes_GET_SIZE(file)));
        return input;
    }
    if (PyObject_CheckBuffer(file)) {
        // Mutable or foreign buffers are copied: another thread could change them.
        copy_buffer(file, input);
        return input;
    }
    PyObject* read = nullptr;
    // check_status throws on -1; 1 means a read attribute exists. An object without one falls
    // through to the final TypeError.
    if (py::check_status(PyObject_GetOptionalAttrString(file, "read", &read)) == 1) {
        const py::Owned method = py::Owned::steal(read);
        const py::Owned data = py::check(PyObject_CallNoArgs(method.get()));
        // Anything without the buffer protocol, such as the str a text-mode file returns, gets the
        // TypeError naming the argument.
        if (!PyObject_CheckBuffer(data.get()) || PyUnicode_Check(data.get()))
            py::raise_format(PyExc_TypeError, "argument '%s': read() must return bytes, not %T (is the file open in "
                             "binary mode?)", name, data.get());
        // Only an exact bytes result is kept in place; bytearray, memoryview or a bytes subclass
        // is copied.
        if (PyBytes_CheckExact(data.get())) {
            input.kept = py::Owned::steal(Py_NewRef(data.get()));
            input.bytes = std::string_view(PyBytes_AS_STRING(data.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(data.get())));
        } else {
            copy_buffer(data.get(), input);
        }
        return input;
    }
    py::raise_format(PyExc_TypeError, "argument '%s': expected a path, a bytes-like object or a binary file object, "
                     "not %T", name, file);
}

// Uses only POSIX calls and C++ allocation, so it can run with the interpreter released. O_CLOEXEC
// keeps the descriptor out of child processes started meanwhile.
void read_path(XlsxInput& input) noexcept {
    const int fd = ::open(input.fs_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        input.read_errno = errno;
        return;
    }
    struct stat info;
    // fstat on the open descriptor checks the very file that is read. open with O_RDONLY can
    // succeed on a directory, so EISDIR is set explicitly.
    if (::fstat(fd, &info) != 0) {
        input.read_errno = errno;
    } else if (S_ISDIR(info.st_mode)) {
        input.read_errno = EISDIR;
    } else if (static_cast<std::uint64_t>(info.st_size) > kMaxXlsxFileBytes) {
        input.too_large = true;
    } else {
        try {
            // The buffer is sized from fstat and filled in a loop, because read may return fewer
            // bytes. If the file grew meanwhile, only the first st_size bytes are read; if it
            // shrank, the final resize drops the unfilled tail.
            input.copied.resize(static_cast<std::size_t>(info.st_size));
            std::size_t done = 0;
            while (done < input.copied.size()) {
                const ssize_t got = ::read(fd, input.copied.data() + done, input.copied.size() - done);
                if (got < 0) {
                    if (errno == EINTR) continue;
                    input.read_errno = errno;
                    break;
                }
                if (got == 0) break;  // the file shrank meanwhile
                done += static_cast<std::size_t>(got);
            }
            input.copied.resize(done);
        } catch (const std::bad_alloc&) {
            input.read_errno = ENOMEM;
        }
    }
    ::close(fd);
    // Any error, even after a partial read, leaves bytes empty.
    if (input.read_errno != 0) input.copied.clear();
    input.bytes = input.copied;
}

// When bytes views exactly copied (read_path or copy_buffer), the string is moved with no copy.
// bytes is cleared first because it would otherwise dangle. A bytes object kept in place is copied
// instead.
std::shared_ptr<const std::string> owned_bytes(XlsxInput& input) {
    if (input.bytes.data() == input.copied.data() && input.bytes.size() == input.copied.size()) {
        input.bytes = {};
        return std::make_shared<const std::string>(std::move(input.copied));
    }
    return std::make_shared<const std::string>(input.bytes);
}

void raise_read_error(const XlsxInput& input) {
    // too_large is checked first, since read_errno stays 0 in that case.
    if (input.too_large) py::raise(PyExc_ValueError, "not a valid .xlsx file: the file is larger than the 4 GiB limit");
    // ENOMEM becomes MemoryError rather than an OSError.
    if (input.read_errno == ENOMEM) {
        PyErr_NoMemory();
        throw py::PythonError{};
    }
    // errno is restored because PyErr_SetFromErrnoWithFilenameObject reads it and picks the
    // OSError subclass from it, for example ENOENT gives FileNotFoundError naming the path object.
    errno = input.read_errno;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, input.path.get());
    throw py::PythonError{};
}

}  // namespace tabulon::bindings
