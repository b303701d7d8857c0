/*
 * Defines the per-kind byte alphabets, the KindScreen built from them, and the long-text search. A
 * kind is admitted when every needle byte lies in its alphabet, and Text always is.
 */
#include "search/text_match.hpp"

#include <cstring>

namespace tabulon {

std::string_view KindScreen::alphabet(ValueKind kind) noexcept {
    switch (kind) {
        case ValueKind::Empty: return {};
        case ValueKind::Integer: return "-0123456789";
        case ValueKind::Number: return "-.0123456789NaNinf";
        case ValueKind::Bool: return "truefalse";
        case ValueKind::DateTime: return "+-.: 0123456789";
        case ValueKind::Text: break;
    }
    return {};
}

KindScreen::KindScreen(std::string_view needle) noexcept {
    admitted_ = 1u << static_cast<unsigned>(ValueKind::Text);
    for (ValueKind kind : {ValueKind::Empty, ValueKind::Integer, ValueKind::Number, ValueKind::Bool,
                           ValueKind::DateTime}) {
        const std::string_view letters = alphabet(kind);
        // With needle "12" this admits Integer, Number and DateTime; an empty needle passes every
        // kind, even Empty.
        if (needle.find_first_not_of(letters) == std::string_view::npos) admitted_ |= 1u << static_cast<unsigned>(kind);
    }
}

bool LiteralPattern::found_in_long(std::string_view text) const noexcept {
    return memmem(text.data(), text.size(), needle_.data(), needle_.size()) != nullptr;
}

}  // namespace tabulon
