/*
 * Selects sheets from an ordered list by name: membership in a name list, exact equality, or a
 * compiled NamePattern. Filters go through parallel_filter and first-match searches through
 * parallel_find_first, and each predicate reads the name inside its sheet's own read call; null
 * entries never match. The pattern search compiles once, shares the pattern read-only, and
 * supplies a factory that builds the MatchBlock scratch space the matcher uses.
 */
#include "search/sheet_lookup.hpp"

#include <algorithm>

#include "search/name_pattern.hpp"
#include "parallel/parallel.hpp"

namespace tabulon {

namespace {

// A null sheet counts as not named; the name list is searched linearly for each sheet.
bool named_one_of(const SheetRef& sheet, std::span<const std::string> names) {
    return sheet && sheet->read([&](const SheetContent& content) {
        return std::find(names.begin(), names.end(), content.name()) != names.end();
    });
}

}  // namespace

std::vector<SheetRef> get_sheets_with_names(std::span<const SheetRef> sheets, std::span<const std::string> names) {
    // With no names nothing can match, so the scan is skipped.
    if (names.empty()) return {};
    return parallel_filter<SheetRef>(sheets, [&](const SheetRef& sheet) { return named_one_of(sheet, names); });
}

std::vector<SheetRef> get_sheets_without_names(std::span<const SheetRef> sheets, std::span<const std::string> names) {
    // Null entries are excluded explicitly, because named_one_of returns false for them and the
    // negation alone would keep them.
    return parallel_filter<SheetRef>(sheets, [&](const SheetRef& sheet) { return sheet && !named_one_of(sheet, names); });
}

SheetRef find_sheet_by_name(std::span<const SheetRef> sheets, std::string_view name) {
    const std::optional<std::size_t> at = parallel_find_first(sheets.size(), [&](std::size_t i) {
        return sheets[i] && sheets[i]->read([&](const SheetContent& content) { return content.name() == name; });
    });
    return at ? sheets[*at] : SheetRef();
}

Result<SheetRef> find_sheet_by_regex(std::span<const SheetRef> sheets, std::string_view pattern) {
    Result<NamePattern> compiled = NamePattern::compile(pattern);
    // A compile error is returned before any sheet is tested.
    if (!compiled) return compiled.error();
    const NamePattern& p = compiled.value();
    const std::optional<std::size_t> at = parallel_find_first_with(
        sheets.size(), [&] { return NamePattern::MatchBlock(p); },
        [&](NamePattern::MatchBlock& block, std::size_t i) {
            return sheets[i] &&
                   sheets[i]->read([&](const SheetContent& content) { return p.found_in(content.name(), block); });
        });
    return at ? sheets[*at] : SheetRef();
}

}  // namespace tabulon
