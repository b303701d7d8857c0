/*
 * Implements the helpers behind cell areas, option lists and sheet objects. Every option accessor
 * goes through find, a linear scan in which the first exact key match wins. Row and column
 * deletion share two helpers: shrink_span moves a span's bounds past the deleted band and reports
 * whether anything is left, and shrink_frozen lowers the first scrolling position by the frozen
 * positions removed. Before a table's area is shrunk, it also loses the entries of its column list
 * that belong to the deleted columns.
 */
#include "report_objects.hpp"

#include <algorithm>

namespace tabulon {

CellArea CellArea::normalised(std::uint32_t r1, std::uint32_t r2, std::uint16_t c1, std::uint16_t c2) noexcept {
    return {std::min(r1, r2), std::max(r1, r2), std::min(c1, c2), std::max(c1, c2)};
}

const OptionValue* ObjectOptions::find(std::string_view key) const noexcept {
    for (const auto& [k, v] : items)
        if (k == key) return &v;
    return nullptr;
}

OptionValue* ObjectOptions::find(std::string_view key) noexcept {
    for (auto& [k, v] : items)
        if (k == key) return &v;
    return nullptr;
}

// Replacing through find keeps the key's first position and one entry per key; only new keys are
// appended.
void ObjectOptions::set(std::string_view key, OptionValue value) {
    if (OptionValue* found = find(key)) *found = std::move(value);
    else items.emplace_back(std::string(key), std::move(value));
}

void ObjectOptions::erase(std::string_view key) {
    std::erase_if(items, [&](const auto& item) { return item.first == key; });
}

// The returned view points into the stored string and is valid only until that option is set or
// erased.
std::string_view ObjectOptions::text(std::string_view key, std::string_view fallback) const noexcept {
    const OptionValue* v = find(key);
    if (const auto* s = v ? std::get_if<std::string>(v) : nullptr) return *s;
    return fallback;
}

bool ObjectOptions::flag(std::string_view key, bool fallback) const noexcept {
    const OptionValue* v = find(key);
    if (const auto* b = v ? std::get_if<bool>(v) : nullptr) return *b;
    return fallback;
}

// An int64 is widened to double, so values beyond 2^53 may round; bools and texts give no number.
std::optional<double> ObjectOptions::number(std::string_view key) const noexcept {
    const OptionValue* v = find(key);
    if (!v) return std::nullopt;
    if (const auto* i = std::get_if<std::int64_t>(v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(v)) return *d;
    return std::nullopt;
}

bool operator==(const ObjectOptions& a, const ObjectOptions& b) { return a.items == b.items; }

namespace {

// The span [start, end] after the band [idx, idx + amount) is deleted; false when the
// whole span lay inside the band. 64-bit, so the band may reach past the last row.
template <class T>
bool shrink_span(T& start, T& end, std::uint64_t idx, std::uint64_t amount) {
    // Example: span [3, 10] with idx 5 and amount 3 removes 5..7; start 3 stays and end 10 becomes
    // 7. Span [5, 7] maps to start 5 and end 4, so it returns false. With idx 0 the end becomes
    // -1, which is why the end is signed.
    const std::uint64_t band_end = idx + amount;
    auto moved_start = [&](std::uint64_t p) { return p < idx ? p : p >= band_end ? p - amount : idx; };
    auto moved_end = [&](std::uint64_t p) -> std::int64_t {
        return p < idx ? std::int64_t(p) : p >= band_end ? std::int64_t(p - amount) : std::int64_t(idx) - 1;
    };
    const std::uint64_t s = moved_start(start);
    const std::int64_t e = moved_end(end);
    if (e < std::int64_t(s)) return false;
    start = static_cast<T>(s);
    end = static_cast<T>(e);
    return true;
}

// The first scrolling row or column after deleting the band: frozen rows in the band go.
template <class T>
T shrink_frozen(T first_scrolling, std::uint64_t idx, std::uint64_t amount) {
    // Only frozen positions from 1 up to first_scrolling count: with first_scrolling 5, idx 2 and
    // amount 4, the overlap is [2, 5), so the result is 2.
    const std::uint64_t lo = std::max<std::uint64_t>(idx, 1);
    const std::uint64_t hi = std::min<std::uint64_t>(idx + amount, first_scrolling);
    return hi > lo ? static_cast<T>(first_scrolling - (hi - lo)) : first_scrolling;
}

}  // namespace

void SheetObjects::delete_rows(std::uint32_t idx, std::uint32_t amount) {
    if (amount == 0) return;
    if (freeze_panes) freeze_panes->row = shrink_frozen(freeze_panes->row, idx, amount);
    if (autofilter && !shrink_span(autofilter->start_row, autofilter->end_row, idx, amount)) autofilter.reset();
    std::erase_if(objects, [&](ReportObject& o) { return !shrink_span(o.area.start_row, o.area.end_row, idx, amount); });
}

void SheetObjects::delete_columns(std::uint16_t idx, std::uint16_t amount) {
    if (amount == 0) return;
    if (freeze_panes) freeze_panes->col = shrink_frozen(freeze_panes->col, idx, amount);
    if (autofilter && !shrink_span(autofilter->start_col, autofilter->end_col, idx, amount)) autofilter.reset();
    const std::uint64_t band_end = std::uint64_t{idx} + amount;
    std::erase_if(objects, [&](ReportObject& o) {
        if (o.kind == ObjectKind::Table) {
            // A table's column list loses the columns deleted with its cells.
            if (OptionValue* columns = o.options.find("columns"))
                if (auto* list = std::get_if<OptionList>(columns)) {
                    OptionList kept;
                    // Entry i belongs to column start_col + i. With start_col 2 and four entries,
                    // deleting columns 3 and 4 keeps the entries of columns 2 and 5. The list is
                    // trimmed even when the table's area is dropped afterwards.
                    for (std::size_t i = 0; i < list->size(); ++i) {
                        const std::uint64_t col = std::uint64_t{o.area.start_col} + i;
                        if (col < idx || col >= band_end) kept.push_back(std::move((*list)[i]));
                    }
                    *list = std::move(kept);
                }
        }
        return !shrink_span(o.area.start_col, o.area.end_col, idx, amount);
    });
}

}  // namespace tabulon
