/*
 * Scans a number format code for a date or time letter, jumping over quoted and bracketed spans
 * and over the character after an escape, padding or fill mark.
 */
#include "number_format_code.hpp"

#include <cstddef>

namespace tabulon {

bool is_date_format_code(std::string_view code) noexcept {
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            const std::size_t end = code.find('"', i + 1);
            // An unclosed quote or bracket ends the scan as not a date.
            if (end == std::string_view::npos) return false;
            i = end;
        } else if (c == '[') {
            const std::size_t end = code.find(']', i + 1);
            if (end == std::string_view::npos) return false;
            i = end;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;  // the next character is literal, padding or fill
        } else {
            // OR-ing 0x20 folds ASCII upper case to lower, so "D" matches too, while "[Red]0.00"
            // gives false because its d is inside brackets.
            switch (c | 0x20) {
                case 'd': case 'm': case 'y': case 'h': case 's': return true;
                default: break;
            }
        }
    }
    return false;
}

}  // namespace tabulon
