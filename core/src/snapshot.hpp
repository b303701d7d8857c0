// A readable snapshot: what one Python worksheet was copied into. Its Sheet record carries
// the name, sheet_state and merged ranges (what the sheet lookups read); the cells are kept
// here, once, in row-then-column order together with their value texts joined into one
// buffer. So listing and every scan walk them in order without sorting, containment
// searches scan one buffer instead of visiting every cell record, and a coordinate lookup
// is a row-index step plus a short bisection over the (frozen) records' own coordinates.
// Built once and immutable afterwards, so readers need no lock; shared by every handle on
// it. Pure C++, no Python.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cell.hpp"
#include "ref.hpp"
#include "sheet.hpp"
#include "text/joined_texts.hpp"

namespace tabulon {

// Brings cells listed out of order, or with repeated coordinates, into the order a
// Snapshot needs: sorted by key, the last occurrence of a coordinate kept, keys and
// texts following their cells.
void sort_snapshot_cells(std::vector<CellRef>& cells, std::vector<std::uint64_t>& keys, JoinedTexts& texts);

class Snapshot final : public RefCounted {
public:
    // `cells` strictly ascending by coordinate, each frozen; `keys` their coordinate keys
    // and `texts` their value texts, in the same order. Only the texts are kept.
    Snapshot(SheetRef sheet, std::vector<CellRef> cells, std::vector<std::uint64_t> keys, JoinedTexts texts);
    ~Snapshot();

    const SheetRef& sheet() const noexcept { return sheet_; }
    std::span<const CellRef> cells() const noexcept { return cells_; }
    std::size_t size() const noexcept { return cells_.size(); }
    std::uint32_t max_row() const noexcept { return max_row_; }
    std::uint16_t max_column() const noexcept { return max_column_; }
    // The value text of cell i.
    std::string_view text(std::size_t i) const noexcept { return texts_.text(i); }

    // Style numbers (Cell::style_number) that the cells and the cells holding only a
    // format use, ascending without 0; and those format-only cells, which are not among
    // cells(), as (coordinate key, style number) in file order. Set before publishing.
    const std::vector<std::uint32_t>& used_style_numbers() const noexcept { return used_style_numbers_; }
    const std::vector<std::pair<std::uint64_t, std::uint32_t>>& styled_blanks() const noexcept { return styled_blanks_; }
    void set_styles(std::vector<std::uint32_t> used, std::vector<std::pair<std::uint64_t, std::uint32_t>> blanks) {
        used_style_numbers_ = std::move(used);
        styled_blanks_ = std::move(blanks);
    }

    // Index of the cell at (row, column), if there is one.
    std::optional<std::size_t> index_of(std::uint32_t row, std::uint16_t column) const noexcept;
    // The cells whose row lies in [start_row, end_row], as the index range [begin, end)
    // (contiguous, since cells are ordered by row first). Empty when start_row > end_row.
    std::pair<std::size_t, std::size_t> row_band(std::uint32_t start_row, std::uint32_t end_row) const noexcept;

    // The cells with index in [begin, end), in order, whose value text contains `needle`
    // (a literal, case-sensitive byte substring; the empty needle is in every text).
    std::vector<CellRef> cells_containing(std::string_view needle, std::size_t begin, std::size_t end) const;
    std::vector<CellRef> cells_containing(std::string_view needle) const { return cells_containing(needle, 0, size()); }
    // The cells whose value text equals `value` once both are trimmed of White_Space (the
    // rule of find_cells_by_str), in order.
    std::vector<CellRef> cells_equal_trimmed(std::string_view value) const;
    // The smallest such index, if any.
    std::optional<std::size_t> first_containing(std::string_view needle) const;

private:
    // First index whose row is >= row.
    std::size_t first_of_row(std::uint64_t row) const noexcept;
    // The cells in [begin, end) whose text holds the non-empty `needle` and passes
    // confirm(text), scanned in parallel over the joined texts.
    template <class Confirm>
    std::vector<CellRef> cells_found(std::string_view needle, Confirm confirm, std::size_t begin,
                                     std::size_t end) const;
    // Cell index bounds of the parallel scan tasks over [begin, end).
    std::vector<std::size_t> bounds(std::size_t begin, std::size_t end) const;

    SheetRef sheet_;
    std::vector<CellRef> cells_;
    IndexedTexts texts_;
    std::uint32_t max_row_ = 0;
    std::uint16_t max_column_ = 0;
    // When rows are dense enough: row_first_[r - min_row_] is the first index whose row is
    // >= r, for r in [min_row_, max_row_ + 1]. Empty otherwise (lookups bisect all keys).
    std::uint32_t min_row_ = 0;
    std::vector<std::uint32_t> row_first_;
    std::vector<std::size_t> whole_bounds_;  // bounds(0, size()), fixed at construction
    std::vector<std::uint32_t> used_style_numbers_;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> styled_blanks_;
};

using SnapshotRef = Ref<Snapshot>;

}  // namespace tabulon
