// The sheet record: cells by coordinate, merged ranges, row and column dimensions and
// comments. A Sheet is a shared record whose content is reached only through read()
// (shared lock) or write() (exclusive lock). Lock order: book, sheet, then one cell or
// comment at a time. The ordered-cell list is cached and rebuilt only after a structural
// change; concurrent readers fill it under its own mutex.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "cell.hpp"
#include "column_fit.hpp"
#include "comment.hpp"
#include "huge_pages.hpp"
#include "ref.hpp"
#include "report_objects.hpp"
#include "result.hpp"

namespace tabulon {

inline constexpr double kDefaultRowHeight = 20.0;
inline constexpr double kDefaultColumnWidth = 22.5;

struct MergeRange {
    std::uint32_t start_row = 0;
    std::uint32_t end_row = 0;
    std::uint16_t start_col = 0;
    std::uint16_t end_col = 0;
    friend bool operator==(const MergeRange&, const MergeRange&) = default;
};

// Rows or columns deleted from a sheet: objects kept from a file that were anchored at or
// after `first` no longer sit where they did.
struct DeletedBand {
    bool rows = true;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

struct RowDimension {
    std::uint32_t row_num = 0;
    double height = kDefaultRowHeight;
    bool hidden = false;
};

struct ColumnDimension {
    std::uint16_t col_num = 0;
    double width = kDefaultColumnWidth;
    bool hidden = false;
    bool fitted = false;  // width set by autofit_columns, not by the caller
};

namespace detail {
std::uint64_t make_hash_seed() noexcept;
// Drawn once per process on first use, so every map of the process agrees on it.
inline std::uint64_t hash_seed() noexcept {
    static const std::uint64_t seed = make_hash_seed();
    return seed;
}
}  // namespace detail

// Hash mixed with a per-process random seed, against crafted collisions. The mixer
// spreads every key bit over the whole word, so the map applies no extra mixing.
struct SeededHash {
    using is_avalanching = void;
    std::size_t operator()(std::uint64_t key) const noexcept {
        std::uint64_t x = key ^ detail::hash_seed();
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ULL;
        x ^= x >> 33;
        return static_cast<std::size_t>(x);
    }
};

// The standard allocator, plus huge-page advice for the slot arrays of large maps: a map
// of a million cells spans tens of megabytes, first touched in random order.
template <class T>
struct MapAllocator {
    using value_type = T;
    MapAllocator() noexcept = default;
    template <class U>
    MapAllocator(const MapAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        T* p = std::allocator<T>().allocate(n);
        advise_huge_pages(p, n * sizeof(T));
        return p;
    }
    void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
    template <class U>
    friend bool operator==(const MapAllocator&, const MapAllocator<U>&) noexcept {
        return true;
    }
};

// The cell map holds only record pointers, 8 bytes a slot: a record's coordinate is its
// key (Cell::key), so the map needs no copy of it. Lookups go by key.
struct CellKeyHash {
    using is_transparent = void;
    using is_avalanching = void;
    std::size_t operator()(std::uint64_t key) const noexcept { return SeededHash{}(key); }
    std::size_t operator()(const CellRef& cell) const noexcept { return SeededHash{}(cell->key()); }
};

struct CellKeyEqual {
    using is_transparent = void;
    bool operator()(const CellRef& a, const CellRef& b) const noexcept { return a->key() == b->key(); }
    bool operator()(std::uint64_t key, const CellRef& cell) const noexcept { return key == cell->key(); }
    bool operator()(const CellRef& cell, std::uint64_t key) const noexcept { return cell->key() == key; }
};

using CellMap = boost::unordered_flat_set<CellRef, CellKeyHash, CellKeyEqual, MapAllocator<CellRef>>;

// The map's cells as (key, cell) pairs, in map order. The records lie scattered relative
// to that order, so the iterator fetches each one some steps before it is read.
class CellMapView {
public:
    class iterator {
    public:
        using value_type = std::pair<std::uint64_t, const CellRef&>;
        iterator(CellMap::const_iterator at, CellMap::const_iterator end) noexcept : at_(at), ahead_(at), end_(end) {
            for (int i = 0; i < kAhead && ahead_ != end_; ++i, ++ahead_) __builtin_prefetch(ahead_->get());
        }
        value_type operator*() const noexcept { return {(*at_)->key(), *at_}; }
        iterator& operator++() noexcept {
            ++at_;
            if (ahead_ != end_) {
                __builtin_prefetch(ahead_->get());
                ++ahead_;
            }
            return *this;
        }
        friend bool operator==(const iterator& a, const iterator& b) noexcept { return a.at_ == b.at_; }

    private:
        static constexpr int kAhead = 16;
        CellMap::const_iterator at_, ahead_, end_;
    };

    explicit CellMapView(const CellMap& map) noexcept : map_(map) {}
    iterator begin() const noexcept { return {map_.begin(), map_.end()}; }
    iterator end() const noexcept { return {map_.end(), map_.end()}; }
    std::size_t size() const noexcept { return map_.size(); }

private:
    const CellMap& map_;
};

// A bulk write made ready before the sheet is locked: one new, unshared record per value,
// allocated and filed in input order. A row's records so lie together, as exports read
// them, and filing reads each record's key (its hash) from memory in order.
class CellBatch {
public:
    CellBatch() = default;
    CellBatch(const CellBatch&) = delete;
    CellBatch& operator=(const CellBatch&) = delete;
    ~CellBatch() { clear(); }

    // Throws std::bad_alloc; the batch is then unchanged apart from capacity.
    void add(Coordinate at, CellValue value);
    void reserve(std::size_t count) { cells_.reserve(count); }
    std::size_t size() const noexcept { return cells_.size(); }
    bool empty() const noexcept { return cells_.empty(); }
    // Drops every record not filed yet.
    void clear() noexcept;
    // Moves every cell to `row` (append); only before filing.
    void set_row(std::uint32_t row) noexcept;

private:
    friend class SheetContent;
    std::vector<Cell*> cells_;  // one reference owned by the batch each; nullptr once filed
};

// Sheet content; every member assumes the caller holds the owning Sheet's lock (shared
// for const members, exclusive otherwise).
class SheetContent {
public:
    explicit SheetContent(std::string name);
    ~SheetContent();
    SheetContent(const SheetContent&) = delete;
    SheetContent& operator=(const SheetContent&) = delete;

    const std::string& name() const noexcept { return name_; }
    void rename(std::string name);
    const std::string& sheet_state() const noexcept { return sheet_state_; }
    void set_sheet_state(std::string state);

    // The sheet's position in the sheet list of the file its book was opened from; empty
    // for a sheet made, or copied, in memory.
    std::optional<std::uint32_t> kept_position() const noexcept { return kept_position_; }
    void set_kept_position(std::optional<std::uint32_t> position) noexcept { kept_position_ = position; }
    // True once an editing call changed the content (cells, formulas, styles, merges,
    // dimensions, comments, objects, deletions, fitting) since the last mark_unchanged();
    // cells and comments edited through their own handles count. Renaming and the state
    // are the book's listing, not content: listing_changed().
    bool changed_since_open() const;
    // The name or the state changed since the last mark_unchanged().
    bool listing_changed() const noexcept { return listing_changed_; }
    // The content now counts as unchanged: the sheet's marks and its cells' and comments'
    // are cleared (the cells are visited only when a watched cell was edited anywhere
    // since the sheet was made or last marked).
    void mark_unchanged();
    // Sets the sheet's own marks again (a stored copy of an opened book).
    void mark_changed(bool content, bool listing) noexcept {
        changed_ = changed_ || content;
        listing_changed_ = listing_changed_ || listing;
    }
    // Whether any cell, or any comment, was edited through its handle (a scan).
    bool cells_edited() const;
    bool comments_edited() const;

    // Returns the cell at the coordinate, creating an empty (or parsed) one if missing;
    // an existing cell gets the text's value when a text is passed.
    CellRef get_or_create_cell(std::uint32_t row, std::uint16_t column, std::optional<std::string_view> text);
    // Files a ready cell under its coordinate, replacing any cell there (snapshots).
    void insert_cell(CellRef cell);
    // Bulk write: files each record of the batch whose coordinate has no cell yet; an
    // existing cell gets the record's value instead, as get_or_create_cell gives it a text
    // (handles stay live). Coordinates are distinct; the batch is consumed. Cannot fail
    // half-way: if the map cannot grow, it throws before anything changed.
    void write_cells(CellBatch& batch);
    // The same for one new row after the later of max_row() and the last row appended
    // (an empty batch still takes its row). Fails, changing nothing, when that is already
    // the last row; returns the row written.
    [[nodiscard]] Result<std::uint32_t> append_row(CellBatch& batch);
    void reserve_cells(std::size_t count);
    // Takes records that no other thread can reach, strictly ascending by coordinate, each
    // unedited and watched (Cell::watch_unpublished), as the cells of a sheet without cells.
    // They are the ordered list as they stand; the map by coordinate is made when a lookup
    // or an edit first needs it (a sheet read from a file and saved untouched never does).
    void adopt_cells_in_order(std::vector<CellRef> cells);

    // Value text at the coordinate, or "" without a cell. Never creates a cell.
    std::string first_value_at(std::uint32_t row, std::uint16_t column) const;
    // Map probe: the cell stored at the coordinate, or nullptr.
    const CellRef* find_cell(std::uint32_t row, std::uint16_t column) const;
    std::size_t cell_count() const noexcept {
        return map_pending_.load(std::memory_order_acquire) ? ordered_.size() : cells_.size();
    }
    std::uint32_t max_row() const noexcept { return max_row_; }
    std::uint16_t max_column() const;
    CellMapView cell_map() const {
        ensure_map();
        return CellMapView(cells_);
    }
    // All cells ascending by row, then column. Valid while the caller holds the lock.
    std::span<const CellRef> ordered_cells() const;

    void delete_rows(std::uint32_t idx, std::uint32_t amount);
    // Every deletion of rows or columns, in order.
    const std::vector<DeletedBand>& deleted_bands() const noexcept { return deleted_bands_; }
    void delete_columns(std::uint16_t idx, std::uint16_t amount);

    void set_row_height(std::uint32_t row_num, double height);
    void set_row_hidden(std::uint32_t row_num, bool hidden);
    void set_column_width(std::uint16_t col_num, double width);
    void set_column_hidden(std::uint16_t col_num, bool hidden);
    double row_height(std::uint32_t row_num) const;
    bool row_hidden(std::uint32_t row_num) const;
    double column_width(std::uint16_t col_num) const;
    bool column_hidden(std::uint16_t col_num) const;
    // Sets each column holding cells to the width that fits its widest value, within
    // [min_width, max_width], and marks it fitted; a writer that knows the cells' formats
    // fits the marked columns again with them. A width set later ends the mark.
    void autofit_columns(double min_width, double max_width);
    double fit_min_width() const noexcept { return fit_min_width_; }
    double fit_max_width() const noexcept { return fit_max_width_; }
    // The fitting width of each of `columns` (ascending), every cell measured in the format
    // format_of gives it; cells of merged ranges spanning columns are left out. Not clamped.
    std::vector<double> fitting_widths(std::span<const std::uint16_t> columns,
                                       const std::function<FitFormat(const CellData&)>& format_of) const;
    // What a stored copy restores besides the setters above: the fitted marks, the
    // fitting bounds and the last row append() took.
    void set_column_fitted(std::uint16_t col_num, bool fitted);
    void set_fit_bounds(double min_width, double max_width) noexcept {
        fit_min_width_ = min_width;
        fit_max_width_ = max_width;
    }
    std::uint32_t appended_row() const noexcept { return appended_row_; }
    void set_appended_row(std::uint32_t row) noexcept { appended_row_ = row; }
    double default_height() const noexcept { return default_height_; }
    double default_width() const noexcept { return default_width_; }
    void set_default_height(double height) noexcept {
        default_height_ = height;
        changed_ = true;
    }
    void set_default_width(double width) noexcept {
        default_width_ = width;
        changed_ = true;
    }
    // Dimension records in ascending key order (reproducible exports).
    std::vector<RowDimension> row_dimensions() const;
    std::vector<ColumnDimension> column_dimensions() const;

    void add_merge_range(const MergeRange& range) {
        merge_cells_.push_back(range);
        changed_ = true;
    }
    const std::vector<MergeRange>& merge_ranges() const noexcept { return merge_cells_; }

    void add_comment(std::uint32_t row, std::uint16_t column, std::string text, std::string author);
    const std::vector<CommentRef>& comments() const noexcept { return comments_; }

    // Panes, autofilter and report objects; deleting rows or columns moves them.
    const SheetObjects& objects() const noexcept { return objects_; }
    // For changing them: counts as a change of the sheet.
    SheetObjects& edit_objects() noexcept {
        changed_ = true;
        return objects_;
    }

    // Content equal to this one with cells and comments copied, not shared.
    void copy_into(SheetContent& target) const;

private:
    // Callers that change the cells, or read the map, make sure of it first; under a shared
    // lock too (readers may race to make it). Throws std::bad_alloc, with nothing changed.
    void ensure_map() const;
    void invalidate_order() noexcept;
    void recount_max_row() noexcept;
    // Makes the map hold `count` cells without growing again. Throws std::bad_alloc, with
    // nothing changed.
    void make_room(std::size_t count);

    std::string name_;
    std::string sheet_state_ = "visible";
    std::optional<std::uint32_t> kept_position_;
    bool changed_ = false;
    std::vector<DeletedBand> deleted_bands_;
    bool listing_changed_ = false;
    std::uint64_t watched_edits_at_ = 0;  // watched_cell_edits() when made or last marked
    std::vector<MergeRange> merge_cells_;
    mutable CellMap cells_;  // empty while map_pending_
    // The cells are only in ordered_ until ensure_map files them (adopt_cells_in_order).
    mutable std::atomic<bool> map_pending_{false};
    std::uint32_t max_row_ = 0;  // kept up to date: append() reads it once per row
    std::uint32_t appended_row_ = 0;  // the last row append() took, blank or not
    boost::unordered_flat_map<std::uint32_t, RowDimension> row_dimensions_;
    double default_height_ = kDefaultRowHeight;
    boost::unordered_flat_map<std::uint16_t, ColumnDimension> column_dimensions_;
    double default_width_ = kDefaultColumnWidth;
    double fit_min_width_ = 0, fit_max_width_ = 255;
    std::vector<CommentRef> comments_;
    SheetObjects objects_;

    std::uint64_t structure_version_ = 0;
    mutable std::mutex order_mutex_;
    mutable std::uint64_t ordered_version_ = ~std::uint64_t{0};
    mutable std::vector<CellRef> ordered_;
};

class Sheet final : public RefCounted {
public:
    explicit Sheet(std::string name) : content_(std::move(name)) {}

    template <class F>
    decltype(auto) read(F&& f) const {
        std::shared_lock lock(mutex_);
        return std::forward<F>(f)(std::as_const(content_));
    }

    template <class F>
    decltype(auto) write(F&& f) {
        std::unique_lock lock(mutex_);
        return std::forward<F>(f)(content_);
    }

private:
    mutable std::shared_mutex mutex_;
    SheetContent content_;
};

using SheetRef = Ref<Sheet>;

}  // namespace tabulon
