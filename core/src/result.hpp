// Value-or-error return type of core operations that can fail: the core raises nothing
// of its own, and operations that cannot fail return plain values. An error carries a
// code saying what kind of failure it is (the binding layer picks the Python exception
// by the code alone, in one place) and a message for the user.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tabulon {

enum class ErrorCode {
    PatternInvalid,     // a search pattern the engine refuses
    ReferenceInvalid,   // an A1 reference without a column or a row
    FileInvalid,        // a file that is not a readable workbook (malformed, too large, unsupported)
    ContentInvalid,     // content that cannot be exported or read as asked
    WriteFailed,        // a file that could not be produced (compression or container failure)
    RowsExhausted,      // no row number left for the rows to append
    SystemCall,         // a failed system call; `system_error` holds its errno
};

struct [[nodiscard]] Error {
    ErrorCode code;
    std::string message;
    int system_error = 0;  // errno of a failed system call, 0 otherwise
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

}  // namespace tabulon
