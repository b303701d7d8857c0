// Picking sheets out of a finder's ordered sheet list by exact name or by name pattern.
// Names are compared code point for code point (case-sensitive, untrimmed). Results keep
// list order and first-match lookups return the earliest sheet in the list, whatever the
// pool does. Each name is read under its sheet's shared lock; the caller holds the
// finder's lock.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"
#include "sheet.hpp"

namespace tabulon {

// The sheets whose name equals one of `names` / none of `names`, each at most once.
std::vector<SheetRef> get_sheets_with_names(std::span<const SheetRef> sheets, std::span<const std::string> names);
std::vector<SheetRef> get_sheets_without_names(std::span<const SheetRef> sheets, std::span<const std::string> names);

// The first sheet named `name`, or null.
SheetRef find_sheet_by_name(std::span<const SheetRef> sheets, std::string_view name);

// The first sheet whose name contains a match of `pattern` (see NamePattern), or null.
// Error (the engine's message) when the pattern does not compile; no sheet is tested then.
Result<SheetRef> find_sheet_by_regex(std::span<const SheetRef> sheets, std::string_view pattern);

}  // namespace tabulon
