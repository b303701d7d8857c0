#include "coordinates.hpp"

#include <charconv>

#include "unicode_upper.hpp"

namespace tabulon {

std::string coordinate_display(Coordinate coordinate) {
    std::string out = "Coordinate { row: ";
    out += std::to_string(coordinate.row);
    out += ", column: ";
    out += std::to_string(coordinate.column);
    out += " }";
    return out;
}

namespace {

// Writes the letters of `column` ending just before `end`; returns the first letter.
char* write_column_letters(std::uint16_t column, char* end) noexcept {
    unsigned n = column;
    while (n > 0) {
        *--end = static_cast<char>('A' + (n - 1) % 26);
        n = (n - 1) / 26;
    }
    return end;
}

constexpr bool is_upper_ascii(char c) noexcept { return c >= 'A' && c <= 'Z'; }
constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

std::string column_number_to_letter(std::uint16_t column) {
    char buffer[4];  // 65535 is "CRXO"
    char* end = buffer + sizeof buffer;
    return std::string(write_column_letters(column, end), end);
}

std::string get_letter_coordinate(std::uint32_t row, std::uint16_t column) {
    char buffer[4 + 10];  // "CRXO4294967295"
    char* letters_end = buffer + 4;
    char* begin = write_column_letters(column, letters_end);
    auto [end, ec] = std::to_chars(letters_end, buffer + sizeof buffer, row);
    (void)ec;  // cannot fail: the buffer fits every u32
    return std::string(begin, end);
}

std::optional<std::uint16_t> column_letters_to_number(std::string_view letters) {
    if (letters.empty() || letters.size() > 3) return std::nullopt;
    unsigned number = 0;
    for (char c : letters) {
        if (!is_upper_ascii(c)) return std::nullopt;
        number = number * 26 + static_cast<unsigned>(c - 'A' + 1);
    }
    return static_cast<std::uint16_t>(number);  // at most "ZZZ" = 18278
}

std::optional<Coordinate> parse_a1_coordinate(std::string_view text) {
    std::string upper;
    append_upper_for_matching(text, upper);

    // A hand-written form of the pattern ((\$)?([A-Z]{1,3}))?((\$)?([0-9]+))? matched at
    // the start, leftmost-first and greedy; anything after the match is ignored. The
    // pattern never backtracks into fewer letters: the row part is optional, so the
    // greedy letters always end the successful match attempt.
    std::size_t pos = 0;
    const auto at = [&](std::size_t i) { return i < upper.size() ? upper[i] : '\0'; };

    std::size_t letters_begin = pos;
    std::size_t letters_end = pos;
    {
        std::size_t p = pos + (at(pos) == '$' ? 1 : 0);
        std::size_t q = p;
        while (q - p < 3 && is_upper_ascii(at(q))) ++q;
        if (q > p) {
            letters_begin = p;
            letters_end = q;
            pos = q;
        }
    }

    std::size_t digits_begin = pos;
    std::size_t digits_end = pos;
    {
        std::size_t p = pos + (at(pos) == '$' ? 1 : 0);
        std::size_t q = p;
        while (is_digit(at(q))) ++q;
        if (q > p) {
            digits_begin = p;
            digits_end = q;
        }
    }

    if (letters_end == letters_begin || digits_end == digits_begin) return std::nullopt;

    std::uint32_t row = 0;
    const char* first = upper.data() + digits_begin;
    const char* last = upper.data() + digits_end;
    auto [ptr, ec] = std::from_chars(first, last, row);
    if (ec != std::errc{} || ptr != last) return std::nullopt;  // beyond 32 bits

    const auto column = column_letters_to_number(std::string_view(upper).substr(letters_begin, letters_end - letters_begin));
    if (!column) return std::nullopt;
    return Coordinate{row, *column};
}

}  // namespace tabulon
