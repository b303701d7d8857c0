// Checking that bytes are well-formed UTF-8: every text the model holds is, so whatever
// brings text in from outside (file parts, stored forms) checks it once at the border.
#pragma once

#include <string_view>

namespace tabulon {

// True when `text` is well-formed UTF-8 without surrogates or code points beyond U+10FFFF.
bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace tabulon
