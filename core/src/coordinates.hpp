// Cell coordinates, column letters and A1 references.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tabulon {

struct Coordinate {
    std::uint32_t row = 0;
    std::uint16_t column = 0;

    friend bool operator==(const Coordinate&, const Coordinate&) = default;
    friend auto operator<=>(const Coordinate& a, const Coordinate& b) { return a.key() <=> b.key(); }

    // Row-then-column order as one integer: the map key and the sort key.
    std::uint64_t key() const noexcept { return (std::uint64_t{row} << 16) | column; }
    static Coordinate from_key(std::uint64_t key) noexcept {
        return {static_cast<std::uint32_t>(key >> 16), static_cast<std::uint16_t>(key & 0xFFFF)};
    }
};

// "Coordinate { row: 3, column: 2 }"
std::string coordinate_display(Coordinate coordinate);

// Bijective base 26: 1 -> "A", 27 -> "AA", 65535 -> "CRXO"; 0 -> "".
std::string column_number_to_letter(std::uint16_t column);
// Column letters followed by the decimal row: (10, 28) -> "AB10".
std::string get_letter_coordinate(std::uint32_t row, std::uint16_t column);
// One to three upper-case ASCII letters -> column number; nullopt for anything else.
std::optional<std::uint16_t> column_letters_to_number(std::string_view letters);
// Reads an A1 reference ("b3", "$B$3", "AB12CD"); nullopt when the text yields no
// column or no row (or a row beyond 32 bits).
std::optional<Coordinate> parse_a1_coordinate(std::string_view text);

}  // namespace tabulon
