// Value-or-error return type of core operations: the core raises nothing of its own;
// the binding layer turns an Error into a Python exception.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tabulon {

struct Error {
    std::string message;
    int system_error = 0;  // errno of a failed system call, 0 otherwise
};

template <class T>
class Result {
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
