// Text signatures: the documentation string "name($self, a, b=None, /, *, c=None, **kwargs)\n--\n\n"
// is the one source of a callable's parameters. It is parsed at compile time into a
// Signature (names, how many are required, positional-only, **kwargs), so a malformed
// or unsupported signature is a compile error, and no parsing happens per call.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tabulon::py {

inline constexpr int kMaxParameters = 16;

// A string literal usable as a template argument: py::method<"f($self, x)\n--\n\n", ...>.
template <std::size_t N>
struct Text {
    char chars[N]{};
    consteval Text(const char (&text)[N]) {
        for (std::size_t i = 0; i < N; ++i) chars[i] = text[i];
    }
    constexpr const char* c_str() const noexcept { return chars; }
};

struct Signature {
    static constexpr int kStorage = 384;

    // Names are stored NUL-terminated in `storage` so they can go straight into
    // CPython's C-string APIs; offsets rather than pointers keep the object copyable.
    char storage[kStorage]{};
    int function_offset = 0;
    int parameter_offsets[kMaxParameters]{};
    int parameter_count = 0;     // named parameters, $self excluded, **kwargs excluded
    int required_count = 0;      // the leading parameters without a default
    int positional_only = 0;     // the leading parameters before "/"
    int positional_limit = 0;    // the parameters before "*" (all of them without one)
    bool var_keywords = false;   // "**kwargs"

    constexpr const char* function() const noexcept { return storage + function_offset; }
    constexpr const char* name(int index) const noexcept { return storage + parameter_offsets[index]; }
};

namespace detail {

// Reports a malformed signature: calling it in a consteval context fails compilation.
inline void signature_error(const char*) {}

// constexpr rather than consteval: `signature_of` being a constexpr variable already
// forces evaluation at compile time, and clang 14 rejects a consteval call on a template
// parameter object there.
constexpr Signature parse_signature(std::string_view doc) {
    Signature sig;
    int used = 0;
    const auto store = [&](std::string_view text) {
        const int offset = used;
        if (used + static_cast<int>(text.size()) + 1 > Signature::kStorage) signature_error("signature too long");
        for (char c : text) sig.storage[used++] = c;
        sig.storage[used++] = '\0';
        return offset;
    };
    const auto is_name = [](std::string_view text) {
        if (text.empty()) return false;
        for (char c : text)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
                return false;
        return !(text[0] >= '0' && text[0] <= '9');
    };

    const std::size_t open = doc.find('(');
    const std::size_t close = doc.find(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        signature_error("no parameter list");
    if (doc.substr(close + 1, 5) != "\n--\n\n") signature_error("the signature must end with \\n--\\n\\n");
    if (!is_name(doc.substr(0, open))) signature_error("bad function name");
    sig.function_offset = store(doc.substr(0, open));

    std::string_view params = doc.substr(open + 1, close - open - 1);
    bool first = true;
    bool seen_default = false;
    bool seen_slash = false;
    bool seen_star = false;
    while (!params.empty()) {
        const std::size_t comma = params.find(", ");
        std::string_view param = params.substr(0, comma);
        params = comma == std::string_view::npos ? std::string_view{} : params.substr(comma + 2);
        const bool was_first = first;
        first = false;

        if (param == "$self" || param == "$type" || param == "$module") {
            if (!was_first) signature_error("$self must come first");
            continue;
        }
        if (sig.var_keywords) signature_error("**kwargs must come last");
        if (param == "/") {
            if (seen_slash) signature_error("two '/'");
            seen_slash = true;
            sig.positional_only = sig.parameter_count;
            continue;
        }
        if (param.substr(0, 2) == "**") {
            if (!is_name(param.substr(2))) signature_error("bad **kwargs name");
            sig.var_keywords = true;
            continue;
        }
        if (param == "*") {
            if (seen_star) signature_error("two '*'");
            seen_star = true;
            sig.positional_limit = sig.parameter_count;
            continue;
        }
        if (param.substr(0, 1) == "*") signature_error("*args is not supported");
        const std::size_t equals = param.find('=');
        const std::string_view name = param.substr(0, equals);
        if (!is_name(name)) signature_error("bad parameter name");
        if (sig.parameter_count == kMaxParameters) signature_error("too many parameters");
        if (equals != std::string_view::npos) {
            seen_default = true;
        } else {
            if (seen_star) signature_error("keyword-only parameters need a default");
            if (seen_default) signature_error("a required parameter follows one with a default");
            ++sig.required_count;
        }
        sig.parameter_offsets[sig.parameter_count++] = store(name);
    }
    if (!seen_star) sig.positional_limit = sig.parameter_count;
    return sig;
}

// Parses a copy: g++ with UBSan's null checks cannot compare a pointer into a template
// parameter object with null during constant evaluation, and string_view does.
template <std::size_t N>
constexpr Signature parse_text(Text<N> doc) {
    return parse_signature(std::string_view(doc.chars, N - 1));
}

}  // namespace detail

// The parsed signature of a documentation string, a compile-time constant.
template <Text Doc>
inline constexpr Signature signature_of = detail::parse_text(Doc);

}  // namespace tabulon::py
