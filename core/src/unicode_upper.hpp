// Upper-casing for the two places that compare upper-cased user text with ASCII:
// the booleans TRUE/FALSE and A1 references. Only code points whose full upper-case
// mapping consists of ASCII letters can change either answer, so those are mapped
// (a-z, ı, ſ, ß, the Latin ligatures ﬀ–ﬆ); every other code point is copied unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tabulon {

// The ASCII upper-case mapping of a code point, or an empty view when its full
// upper-case mapping is not made of ASCII letters only (or it maps to itself).
std::string_view ascii_upper_mapping(std::uint32_t code_point) noexcept;

// Appends the upper-cased form of UTF-8 `text` to `out` under the rule above.
// Invalid UTF-8 bytes are copied unchanged.
void append_upper_for_matching(std::string_view text, std::string& out);

}  // namespace tabulon
