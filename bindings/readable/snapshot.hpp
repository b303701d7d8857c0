// A readable snapshot: the Sheet record built from a Python worksheet, plus what the
// snapshot fixes beside it before publication, since it is never written afterwards: its
// cells in row-then-column order (sorted once, never rebuilt) and their value texts joined
// into one buffer, so containment searches scan memory linearly instead of visiting every
// cell record. Pure C++ (no Python), immutable once built, shared by every handle on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ref.hpp"
#include "sheet.hpp"

namespace tabulon::bindings {

// Value texts back to back: text i is texts[starts[i], starts[i + 1]).
struct JoinedTexts {
    std::string texts;
    std::vector<std::size_t> starts{0};

    void append(std::string_view text) {
        texts.append(text);
        starts.push_back(texts.size());
    }
    void append_value_of(const Cell& cell);
    std::size_t count() const noexcept { return starts.size() - 1; }
};

class Snapshot final : public RefCounted {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // `sheet` holds exactly the cells of `ordered`, which is ascending by coordinate; every
    // cell is frozen. `texts` are their value texts in that order, when the caller has
    // them already (else they are rendered here).
    Snapshot(SheetRef sheet, std::vector<CellRef> ordered, JoinedTexts texts = {});

    const SheetRef& sheet() const noexcept { return sheet_; }
    std::span<const CellRef> cells() const noexcept { return ordered_; }

    // The cells whose row lies in [start_row, end_row], as the index range [begin, end)
    // (contiguous, since cells are ordered by row first). Empty when start_row > end_row.
    std::pair<std::size_t, std::size_t> row_band(std::uint32_t start_row, std::uint32_t end_row) const;

    // Indexes in [begin, end), ascending, of the cells whose value text contains `needle`
    // (a literal, case-sensitive byte substring; the empty needle is in every text).
    std::vector<std::size_t> containing(std::string_view needle, std::size_t begin, std::size_t end) const;
    std::vector<std::size_t> containing(std::string_view needle) const { return containing(needle, 0, ordered_.size()); }
    // The smallest such index, or npos.
    std::size_t first_containing(std::string_view needle) const;

private:
    std::uint32_t row_at(std::size_t index) const;
    // Cell index bounds of the parallel scan tasks over [begin, end).
    std::vector<std::size_t> bounds(std::size_t begin, std::size_t end) const;

    SheetRef sheet_;
    std::vector<CellRef> ordered_;
    std::string texts_;                      // value texts of ordered_, back to back
    std::vector<std::size_t> starts_;        // text i is texts_[starts_[i], starts_[i + 1])
    std::vector<std::size_t> whole_bounds_;  // bounds(0, size), fixed at construction
};

using SnapshotRef = Ref<Snapshot>;

}  // namespace tabulon::bindings
