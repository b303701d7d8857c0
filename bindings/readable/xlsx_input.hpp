// The `file` argument of Finder.from_xlsx: a path (str or os.PathLike), a bytes-like
// object, or a binary file object with read(). Taken with the interpreter attached; a
// path is only remembered here and read by read_path() without it, so a slow disk never
// holds the interpreter lock.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "py/owned.hpp"

namespace tabulon::bindings {

struct XlsxInput {
    py::Owned path;       // the path object as os.fspath gave it (for OSError), or empty
    std::string fs_path;  // its file-system encoding
    py::Owned kept;       // a bytes object whose buffer is read in place
    std::string copied;   // contents of any other source
    std::string_view bytes;
    int read_errno = 0;   // set by read_path()
    bool too_large = false;
};

// TypeError naming `name` for anything else; exceptions of read() pass unchanged.
XlsxInput take_xlsx_input(PyObject* file, const char* name);

// Reads the file a path input names into `copied`; needs no interpreter. On failure sets
// read_errno (or too_large) and leaves the bytes empty.
void read_path(XlsxInput& input) noexcept;

// The input's bytes as a string of their own, for keeping beyond the call: a file read by
// read_path() moves in, other sources are copied. Needs no interpreter.
std::shared_ptr<const std::string> owned_bytes(XlsxInput& input);

// Raises the OSError for a failed read_path() (FileNotFoundError for a missing file).
[[noreturn]] void raise_read_error(const XlsxInput& input);

// Files larger than this are refused.
inline constexpr std::size_t kMaxXlsxFileBytes = std::size_t{4} << 30;

}  // namespace tabulon::bindings
