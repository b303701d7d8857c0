// A1 references and column letters: any text is read or refused without fault, and what
// is read writes back to a reference that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "coordinates.hpp"

using namespace tabulon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto coordinate = parse_a1_coordinate(text)) {
        if (coordinate->row > 0 && coordinate->column > 0) {
            const std::string written = get_letter_coordinate(coordinate->row, coordinate->column);
            const auto again = parse_a1_coordinate(written);
            if (!again || !(*again == *coordinate)) std::abort();
        }
    }
    if (const auto column = column_letters_to_number(text)) {
        if (column_number_to_letter(*column) != text) std::abort();
    }
    if (size >= 2) {
        const auto column = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
        const std::string letters = column_number_to_letter(column);
        if (column == 0 ? !letters.empty() : letters.empty()) std::abort();
        if (const auto back = column_letters_to_number(letters); back && *back != column) std::abort();
    }
    return 0;
}
