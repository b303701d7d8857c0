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
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cell.hpp"
#include "ref.hpp"
#include "sheet.hpp"

namespace tabulon {

// Value texts as one stream of records, each a length header followed by the text: one
// byte for a length below 255, else 255 and eight bytes of length. Record i starts at
// starts[i]; starts[count()] is the stream's end. A scan meeting a match finds its cell by
// walking the headers it has just read, instead of looking the offset up elsewhere.
struct JoinedTexts {
    std::string stream;
    std::vector<std::size_t> starts{0};

    void append(std::string_view text);
    std::size_t count() const noexcept { return starts.size() - 1; }
    std::string_view text(std::size_t i) const noexcept;

    // Header length and text length of the record starting at `record`.
    static std::pair<std::size_t, std::size_t> header_of(const char* record) noexcept {
        const auto first = static_cast<unsigned char>(record[0]);
        if (first < 255) return {1, first};
        std::uint64_t length;
        std::memcpy(&length, record + 1, sizeof length);
        return {1 + sizeof length, static_cast<std::size_t>(length)};
    }
    std::pair<std::size_t, std::size_t> header_at(std::size_t offset) const noexcept {
        return header_of(stream.data() + offset);
    }
};

// Brings cells listed out of order, or with repeated coordinates, into the order a
// Snapshot needs: sorted by key, the last occurrence of a coordinate kept, keys and
// texts following their cells.
void sort_snapshot_cells(std::vector<CellRef>& cells, std::vector<std::uint64_t>& keys, JoinedTexts& texts);

class Snapshot final : public RefCounted {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // `cells` strictly ascending by coordinate, each frozen; `keys` their coordinate keys
    // and `texts` their value texts, in the same order. Only the text stream is kept.
    Snapshot(SheetRef sheet, std::vector<CellRef> cells, std::vector<std::uint64_t> keys, JoinedTexts texts);
    ~Snapshot();

    const SheetRef& sheet() const noexcept { return sheet_; }
    std::span<const CellRef> cells() const noexcept { return cells_; }
    std::size_t size() const noexcept { return cells_.size(); }
    std::uint32_t max_row() const noexcept { return max_row_; }
    std::uint16_t max_column() const noexcept { return max_column_; }
    // The value text of cell i.
    std::string_view text(std::size_t i) const noexcept;

    // Index of the cell at (row, column), or npos.
    std::size_t index_of(std::uint32_t row, std::uint16_t column) const noexcept;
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
    // The smallest such index, or npos.
    std::size_t first_containing(std::string_view needle) const;

private:
    // Every so many cells, where its text record starts: a text is found from the mark
    // before it by a short walk over the headers, at a fraction of a word per cell.
    static constexpr std::size_t kMarkStride = 16;

    // Where the text record of cell i starts; i == size() gives the stream's end.
    std::size_t record_start(std::size_t i) const noexcept;
    // First index whose row is >= row.
    std::size_t first_of_row(std::uint64_t row) const noexcept;
    // The cells in [begin, end) whose text holds the non-empty `needle` and passes
    // confirm(text), scanned in parallel over the joined texts.
    template <class Confirm>
    std::vector<CellRef> cells_found(std::string_view needle, Confirm confirm, std::size_t begin,
                                     std::size_t end) const;
    // Cell index bounds of the parallel scan tasks over [begin, end).
    std::vector<std::size_t> bounds(std::size_t begin, std::size_t end) const;
    std::vector<std::size_t> task_bounds(std::size_t begin, std::size_t end) const;
    // Calls hit(index) for the matching cells in [begin, end), ascending (see snapshot.cpp).
    template <class Confirm, class Hit>
    void scan_range(std::string_view needle, std::size_t begin, std::size_t end, Confirm&& confirm, Hit&& hit) const;

    SheetRef sheet_;
    std::vector<CellRef> cells_;
    // The value texts as JoinedTexts records, in cell order.
    std::string stream_;
    // marks_[j]: where the record of cell j * kMarkStride starts, for j up to
    // size() / kMarkStride.
    std::vector<std::size_t> marks_;
    std::uint32_t max_row_ = 0;
    std::uint16_t max_column_ = 0;
    // When rows are dense enough: row_first_[r - min_row_] is the first index whose row is
    // >= r, for r in [min_row_, max_row_ + 1]. Empty otherwise (lookups bisect all keys).
    std::uint32_t min_row_ = 0;
    std::vector<std::uint32_t> row_first_;
    std::vector<std::size_t> whole_bounds_;  // bounds(0, size()), fixed at construction
    // For every 256th byte of the stream: the cell whose record holds it, and where that
    // record starts (a match's cell is found from there).
    std::vector<std::pair<std::size_t, std::size_t>> blocks_;
};

using SnapshotRef = Ref<Snapshot>;

}  // namespace tabulon
