/*
 * Writes doubles as decimal text. shortest_digits reads the scientific output of std::to_chars,
 * which with no precision is the shortest round trip, and splits it into a digit string and a
 * decimal exponent. write_plain_float and write_json_float then lay out those digits with
 * put_digits and put_zeros. The plain layout never uses an exponent, while the JSON layout
 * switches to one for large or small magnitudes.
 */
#include "float_format.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tabulon::detail {

ShortestDigits shortest_digits(double value) noexcept {
    // Scientific form without a precision is the shortest round trip: "-d.ddde-XX".
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char* p = buf;
    const char* end = res.ptr;
    ShortestDigits out{};
    if (*p == '-') {
        out.negative = true;
        ++p;
    }
    // The scientific form always has one digit before any point, so "-1.25e+03" yields the digits
    // "125".
    out.digits[out.count++] = *p++;
    if (*p == '.') {
        ++p;
        while (*p != 'e') out.digits[out.count++] = *p++;
    }
    ++p;  // 'e'
    const bool negative_exponent = *p == '-';
    ++p;  // the exponent always carries a sign
    int exponent = 0;
    for (; p < end; ++p) exponent = exponent * 10 + (*p - '0');
    // Adding one moves from d.ddd form to 0.ddd form: "1.25e+03", which is 1250, gives exponent 4.
    out.exponent = (negative_exponent ? -exponent : exponent) + 1;
    return out;
}

namespace {

char* put_zeros(char* out, int count) noexcept {
    if (count > 0) {
        std::memset(out, '0', static_cast<std::size_t>(count));
        out += count;
    }
    return out;
}

char* put_digits(char* out, const char* digits, int count) noexcept {
    if (count > 0) {
        std::memcpy(out, digits, static_cast<std::size_t>(count));
        out += count;
    }
    return out;
}

}  // namespace

std::size_t write_plain_float(double value, char* out) noexcept {
    char* p = out;
    if (std::isnan(value)) {
        std::memcpy(p, "NaN", 3);
        return 3;
    }
    if (std::isinf(value)) {
        if (value < 0) *p++ = '-';
        std::memcpy(p, "inf", 3);
        return static_cast<std::size_t>(p + 3 - out);
    }
    // Zero has no shortest digits, so it is handled first, and signbit keeps "-0" apart from "0".
    if (value == 0) {
        if (std::signbit(value)) *p++ = '-';
        *p++ = '0';
        return static_cast<std::size_t>(p - out);
    }
    const ShortestDigits d = shortest_digits(value);
    if (d.negative) *p++ = '-';
    const int n = d.count;
    const int k = d.exponent;
    // With the digits "125", k 5 writes "12500", k 2 writes "12.5" and k -1 writes "0.0125".
    if (k >= n) {
        p = put_digits(p, d.digits, n);
        p = put_zeros(p, k - n);
    } else if (k > 0) {
        p = put_digits(p, d.digits, k);
        *p++ = '.';
        p = put_digits(p, d.digits + k, n - k);
    } else {
        *p++ = '0';
        *p++ = '.';
        p = put_zeros(p, -k);
        p = put_digits(p, d.digits, n);
    }
    return static_cast<std::size_t>(p - out);
}

std::size_t write_json_float(double value, char* out) noexcept {
    char* p = out;
    if (value == 0) {
        if (std::signbit(value)) *p++ = '-';
        std::memcpy(p, "0.0", 3);
        return static_cast<std::size_t>(p + 3 - out);
    }
    const ShortestDigits d = shortest_digits(value);
    if (d.negative) *p++ = '-';
    const int n = d.count;
    const int k = d.exponent;
    // Positional form holds up to k 16, so 1e15 writes "1000000000000000.0" while 1e16 (k 17)
    // writes "1e16". The third branch gives 1e-5 (k -4) as "0.00001", while 1.5e-7 (k -6) falls
    // through to exponent form.
    if (n <= k && k <= 16) {
        p = put_digits(p, d.digits, n);
        p = put_zeros(p, k - n);
        *p++ = '.';
        *p++ = '0';
    } else if (1 <= k && k <= 16) {
        p = put_digits(p, d.digits, k);
        *p++ = '.';
        p = put_digits(p, d.digits + k, n - k);
    } else if (-4 <= k && k <= 0) {
        *p++ = '0';
        *p++ = '.';
        p = put_zeros(p, -k);
        p = put_digits(p, d.digits, n);
    } else {
        *p++ = d.digits[0];
        if (n > 1) {
            *p++ = '.';
            p = put_digits(p, d.digits + 1, n - 1);
        }
        *p++ = 'e';
        // Writes k - 1, the exponent of the d.ddd form, with no plus sign or leading zeros.
        p = std::to_chars(p, p + 8, k - 1).ptr;
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace tabulon::detail
