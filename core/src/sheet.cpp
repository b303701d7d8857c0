#include "sheet.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <random>

#include "parallel/parallel.hpp"

namespace tabulon {

std::uint64_t detail::make_hash_seed() noexcept {
    std::uint64_t seed = 0;
    try {
        std::random_device device;
        seed = (std::uint64_t{device()} << 32) ^ device();
    } catch (...) {
        // No entropy source: fall back on values that still differ between processes.
        seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               reinterpret_cast<std::uintptr_t>(&seed);
    }
    return seed;
}

void CellBatch::add(Coordinate at, CellValue value) {
    if (cells_.size() == cells_.capacity()) cells_.reserve(std::max<std::size_t>(16, cells_.size() * 2));
    cells_.push_back(make_ref<Cell>(at, std::move(value)).release());  // cannot throw after reserve
}

void CellBatch::clear() noexcept {
    for (Cell* cell : cells_)
        if (cell && cell->release_ref()) delete cell;
    cells_.clear();
}

void CellBatch::set_row(std::uint32_t row) noexcept {
    for (Cell* cell : cells_) cell->write([row](CellData& d) { d.row = row; });
}

SheetContent::SheetContent(std::string name) : name_(std::move(name)), watched_edits_at_(watched_cell_edits()) {}

void SheetContent::rename(std::string name) {
    if (name == name_) return;
    name_ = std::move(name);
    listing_changed_ = true;
}

void SheetContent::set_sheet_state(std::string state) {
    if (state == sheet_state_) return;
    sheet_state_ = std::move(state);
    listing_changed_ = true;
}

bool SheetContent::changed_since_open() const {
    if (changed_ || comments_edited()) return true;
    // Every record filed here is watched: while no watched cell was edited anywhere, none
    // of these was, and the records need not be visited.
    return watched_cell_edits() != watched_edits_at_ && cells_edited();
}

void SheetContent::mark_unchanged() {
    changed_ = listing_changed_ = false;
    const std::uint64_t now = watched_cell_edits();
    const auto unedit = [](const CellRef& cell) {
        if (cell->read([](const CellData& d) { return d.edited; })) cell->write([](CellData& d) { d.edited = false; });
    };
    if (now != watched_edits_at_ && map_pending_.load(std::memory_order_acquire))
        for (const CellRef& cell : ordered_) unedit(cell);
    else if (now != watched_edits_at_)
        for (const auto& [key, cell] : cell_map()) unedit(cell);
    for (const CommentRef& comment : comments_) comment->mark_unedited();
    watched_edits_at_ = now;
}

bool SheetContent::cells_edited() const {
    if (map_pending_.load(std::memory_order_acquire)) {
        for (const CellRef& cell : ordered_)
            if (cell->read([](const CellData& d) { return d.edited; })) return true;
        return false;
    }
    // The map's walk fetches records ahead; the ordered list might have to be sorted first.
    for (const auto& [key, cell] : cell_map())
        if (cell->read([](const CellData& d) { return d.edited; })) return true;
    return false;
}

bool SheetContent::comments_edited() const {
    for (const CommentRef& comment : comments_)
        if (comment->edited()) return true;
    return false;
}

namespace {

// Ascending addresses by LSD radix sort on the offset from the lowest one.
void sort_addresses(std::vector<std::uintptr_t>& items) {
    if (items.size() < 2) return;
    const auto [low, high] = std::minmax_element(items.begin(), items.end());
    const std::uintptr_t base = *low;
    const std::uintptr_t span = *high - base;
    constexpr int kBits = 15;
    constexpr std::size_t kBuckets = std::size_t{1} << kBits;
    std::vector<std::uintptr_t> other(items.size());
    std::vector<std::size_t> starts(kBuckets);
    for (int shift = 0; shift < 64 && (span >> shift) != 0; shift += kBits) {
        std::fill(starts.begin(), starts.end(), 0);
        for (const std::uintptr_t a : items) ++starts[((a - base) >> shift) & (kBuckets - 1)];
        std::size_t sum = 0;
        for (std::size_t& start : starts) sum += std::exchange(start, sum);
        for (const std::uintptr_t a : items) other[starts[((a - base) >> shift) & (kBuckets - 1)]++] = a;
        items.swap(other);
    }
}

}  // namespace

SheetContent::~SheetContent() {
    // The map holds its cells in hash order, scattered over memory: dropping them in that
    // order misses the cache on every record, and leaves the cell allocator's free list
    // just as scattered for the next sheet. Dropped from the highest address down, both
    // walk memory in order (the free list hands slots out again lowest first).
    ordered_.clear();
    if (cells_.size() < 4096) return;
    std::vector<std::uintptr_t> cells;
    try {
        cells.reserve(cells_.size());
    } catch (...) {
        return;  // no room to sort: the map drops its cells itself
    }
    // The handles are emptied in place; the map then drops only null handles.
    for (const CellRef& cell : cells_)
        cells.push_back(reinterpret_cast<std::uintptr_t>(const_cast<CellRef&>(cell).release()));
    try {
        sort_addresses(cells);
    } catch (...) {
        // Unsorted is only slower.
    }
    for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
        Cell* cell = reinterpret_cast<Cell*>(*it);
        if (cell->release_ref()) delete cell;
    }
}

CellRef SheetContent::get_or_create_cell(std::uint32_t row, std::uint16_t column,
                                         std::optional<std::string_view> text) {
    ensure_map();
    const auto it = cells_.find(Coordinate{row, column}.key());
    if (it == cells_.end()) {
        CellRef cell = make_ref<Cell>(Coordinate{row, column}, text ? parse_cell_value(*text) : CellValue());
        cell->watch_unpublished();
        make_room(cells_.size() + 1);  // throws only before anything changed
        cells_.insert(cell);
        invalidate_order();
        max_row_ = std::max(max_row_, row);
        // A blank cell made by looking a coordinate up adds nothing a file would show.
        if (text) changed_ = true;
        return cell;
    }
    if (text) {
        changed_ = true;
        CellValue value = parse_cell_value(*text);  // parse before taking the cell's lock
        (*it)->write([&](CellData& d) { d.set_value(std::move(value)); });
    }
    return *it;
}

void SheetContent::insert_cell(CellRef cell) {
    if (!cell) return;
    ensure_map();
    cell->write([](CellData& d) {
        d.watched = true;
        d.edited = false;
    });
    const Coordinate at = cell->coordinate();
    if (const auto it = cells_.find(at.key()); it != cells_.end())
        const_cast<CellRef&>(*it) = std::move(cell);  // same key, so the same place in the map
    else
        cells_.insert(std::move(cell));
    invalidate_order();
    max_row_ = std::max(max_row_, at.row);
    changed_ = true;
}

void SheetContent::write_cells(CellBatch& batch) {
    ensure_map();
    // Grow first, so filing cannot allocate.
    make_room(cells_.size() + batch.size());
    if (!batch.empty()) changed_ = true;

    // Pass 1 files new records (nothing here allocates or throws); a record left in the
    // batch met an existing cell, which pass 2 updates.
    std::vector<Cell*>& cells = batch.cells_;
    std::size_t inserted = 0;
    std::uint32_t top_row = max_row_;
    for (Cell*& pending : cells) {
        CellRef cell = CellRef::adopt(pending);
        cell->watch_unpublished();
        const std::uint32_t row = Coordinate::from_key(cell->key()).row;
        if (!cells_.insert(std::move(cell)).second) {
            (void)cell.release();  // insert takes a handle only when it files it: the batch keeps this one
            continue;
        }
        pending = nullptr;
        ++inserted;
        top_row = std::max(top_row, row);
    }
    if (inserted != cells.size()) {
        for (Cell* pending : cells) {
            if (!pending) continue;
            CellValue value = pending->write([](CellData& d) { return std::move(d.value); });
            (*cells_.find(pending->key()))->write([&](CellData& d) { d.set_value(std::move(value)); });
        }
    }
    if (inserted != 0) {
        invalidate_order();
        max_row_ = top_row;
    }
    batch.clear();
}

Result<std::uint32_t> SheetContent::append_row(CellBatch& batch) {
    // A row of no cells still takes its row: a blank spacer between appended rows.
    const std::uint32_t last = std::max(max_row_, appended_row_);
    if (last == std::numeric_limits<std::uint32_t>::max())
        return Error{ErrorCode::RowsExhausted, "no row left after row " + std::to_string(last)};
    const std::uint32_t row = last + 1;
    if (!batch.empty()) {
        batch.set_row(row);
        write_cells(batch);
    }
    appended_row_ = row;
    return row;
}

void SheetContent::reserve_cells(std::size_t count) { make_room(count); }

void SheetContent::adopt_cells_in_order(std::vector<CellRef> cells) {
    if (cells.empty()) return;
    if (cell_count() != 0) {  // not the case it is made for: filed one by one
        for (CellRef& cell : cells) insert_cell(std::move(cell));
        return;
    }
    // No record here is edited now (they are unedited, and no one else can reach them),
    // so mark_unchanged need not visit them.
    watched_edits_at_ = watched_cell_edits();
    invalidate_order();
    max_row_ = std::max(max_row_, Coordinate::from_key(cells.back()->key()).row);
    changed_ = true;
    ordered_ = std::move(cells);
    ordered_version_ = structure_version_;
    map_pending_.store(true, std::memory_order_release);
}

void SheetContent::ensure_map() const {
    if (!map_pending_.load(std::memory_order_acquire)) return;
    std::lock_guard guard(order_mutex_);
    if (!map_pending_.load(std::memory_order_relaxed)) return;  // another reader made it
    CellMap map;
    map.reserve(ordered_.size());  // may throw: nothing changed
    for (const CellRef& cell : ordered_) map.insert(cell);  // within the reserve: cannot throw
    cells_.swap(map);
    map_pending_.store(false, std::memory_order_release);
}

void SheetContent::make_room(std::size_t count) {
    ensure_map();
    if (cells_.max_load() >= count) return;
    // Left to itself the map would rehash by reading every record's key in map order, a
    // cache miss each. Moving the handles into a larger map fetches the records ahead
    // instead. A fresh map also has its full load limit, which erasures may have lowered
    // in this one. Growing by half at least keeps one-by-one inserts amortised.
    CellMap larger;
    larger.reserve(std::max(count, cells_.size() + cells_.size() / 2 + 1));  // may throw: nothing changed
    constexpr int kAhead = 16;
    auto ahead = cells_.begin();
    for (int i = 0; i < kAhead && ahead != cells_.end(); ++i, ++ahead) __builtin_prefetch(ahead->get());
    for (auto it = cells_.begin(); it != cells_.end(); ++it) {
        if (ahead != cells_.end()) __builtin_prefetch((ahead++)->get());
        larger.insert(std::move(const_cast<CellRef&>(*it)));  // within the reserve: cannot throw
    }
    cells_.swap(larger);  // the old map keeps only emptied handles
}

std::string SheetContent::first_value_at(std::uint32_t row, std::uint16_t column) const {
    const CellRef* cell = find_cell(row, column);
    if (!cell) return {};
    return (*cell)->value_text();
}

const CellRef* SheetContent::find_cell(std::uint32_t row, std::uint16_t column) const {
    ensure_map();
    const auto it = cells_.find(Coordinate{row, column}.key());
    return it == cells_.end() ? nullptr : &*it;
}

void SheetContent::recount_max_row() noexcept {
    std::uint64_t top = 0;
    for (const auto& [key, cell] : cell_map()) top = std::max(top, key);
    max_row_ = Coordinate::from_key(top).row;
}

std::uint16_t SheetContent::max_column() const {
    std::uint16_t result = 0;
    for (const auto& [key, cell] : cell_map()) result = std::max(result, Coordinate::from_key(key).column);
    return result;
}

std::span<const CellRef> SheetContent::ordered_cells() const {
    std::lock_guard guard(order_mutex_);
    if (ordered_version_ != structure_version_) {
        // Sort (key, cell) pairs, so the comparator compares integers and never touches a
        // cell. A key changes only under the sheet's exclusive lock, so it is read without
        // the cell's lock.
        std::vector<std::pair<std::uint64_t, Cell*>> keyed;
        keyed.reserve(cells_.size());
        for (const auto& [key, cell] : cell_map()) keyed.emplace_back(key, cell.get());
        parallel_sort_by_key(std::span(keyed));
        ordered_.clear();
        ordered_.reserve(keyed.size());
        for (const auto& entry : keyed) ordered_.emplace_back(entry.second);
        ordered_version_ = structure_version_;
    }
    return ordered_;
}

void SheetContent::invalidate_order() noexcept {
    ++structure_version_;
    // Drop the stale list at once so it keeps no removed cell alive; callers hold the
    // exclusive lock, so no reader is looking at it.
    if (!ordered_.empty()) ordered_.clear();
}

namespace {

// Removes the cells whose coordinate part lies in [idx, end) and re-files the cells beyond
// idx, moved back by amount. `part` reads the row or column out of a key, `shift` moves a
// cell under its own write lock.
template <class Part, class Shift>
void delete_band(CellMap& cells, std::uint64_t idx, std::uint64_t amount, Part part, Shift shift) {
    const std::uint64_t end = idx + amount;  // 64-bit: no wrap at the top of the range
    // The cells are filed into a fresh map reserved up front: the one step that can fail
    // comes before any cell is touched. Re-inserting into this map after erasing from it
    // could instead have to grow it half-way (erasures lower its load limit), and running
    // out of memory then would lose the cells not yet filed again.
    CellMap kept;
    kept.reserve(cells.size());  // may throw: nothing changed
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        CellRef& cell = const_cast<CellRef&>(*it);  // the old map is dropped whole below
        const std::uint64_t p = part(cell->key());
        if (p >= idx && p < end) continue;
        // Shifted keys are distinct and clear of the cells that stay, so every insert is
        // new; within the reserve, none can throw.
        if (p >= end) cell->write([&](CellData& d) { shift(d); });
        kept.insert(std::move(cell));
    }
    cells.swap(kept);  // the old map keeps the deleted cells and emptied handles
}

}  // namespace

void SheetContent::delete_rows(std::uint32_t idx, std::uint32_t amount) {
    if (amount == 0) return;
    ensure_map();
    changed_ = true;
    deleted_bands_.push_back(DeletedBand{true, idx, amount});
    objects_.delete_rows(idx, amount);
    if (appended_row_ >= idx)
        appended_row_ = appended_row_ - idx >= amount ? appended_row_ - amount : (idx == 0 ? 0 : idx - 1);
    if (cells_.empty()) return;
    delete_band(
        cells_, idx, amount, [](std::uint64_t key) { return key >> 16; },
        [amount](CellData& d) { d.row -= amount; });
    invalidate_order();
    recount_max_row();
}

void SheetContent::delete_columns(std::uint16_t idx, std::uint16_t amount) {
    if (amount == 0) return;
    ensure_map();
    changed_ = true;
    deleted_bands_.push_back(DeletedBand{false, idx, amount});
    objects_.delete_columns(idx, amount);
    if (cells_.empty()) return;
    delete_band(
        cells_, idx, amount, [](std::uint64_t key) { return key & 0xFFFF; },
        [amount](CellData& d) { d.column = static_cast<std::uint16_t>(d.column - amount); });
    invalidate_order();
    recount_max_row();
}

void SheetContent::set_row_height(std::uint32_t row_num, double height) {
    row_dimensions_.try_emplace(row_num, RowDimension{row_num}).first->second.height = height;
    changed_ = true;
}

void SheetContent::set_row_hidden(std::uint32_t row_num, bool hidden) {
    row_dimensions_.try_emplace(row_num, RowDimension{row_num}).first->second.hidden = hidden;
    changed_ = true;
}

void SheetContent::set_column_width(std::uint16_t col_num, double width) {
    ColumnDimension& dimension = column_dimensions_.try_emplace(col_num, ColumnDimension{col_num}).first->second;
    dimension.width = width;
    dimension.fitted = false;
    changed_ = true;
}

std::vector<double> SheetContent::fitting_widths(std::span<const std::uint16_t> columns,
                                                 const std::function<FitFormat(const CellData&)>& format_of) const {
    std::vector<double> widths(columns.size(), 0.0);
    if (columns.empty()) return widths;
    // Top-left cells of merged ranges wider than one column show across them.
    boost::unordered_flat_set<std::uint64_t> spanning;
    for (const MergeRange& m : merge_cells_)
        if (m.start_col != m.end_col)
            spanning.insert(Coordinate{std::min(m.start_row, m.end_row), std::min(m.start_col, m.end_col)}.key());
    for (const CellRef& cell : ordered_cells()) {
        cell->read([&](const CellData& d) {
            const auto at = std::lower_bound(columns.begin(), columns.end(), d.column);
            if (at == columns.end() || *at != d.column || d.value.kind() == ValueKind::Empty) return;
            if (!spanning.empty() && spanning.contains(d.coordinate().key())) return;
            double& width = widths[static_cast<std::size_t>(at - columns.begin())];
            width = std::max(width, fitting_width(d.value, format_of(d)));
        });
    }
    return widths;
}

void SheetContent::autofit_columns(double min_width, double max_width) {
    changed_ = true;
    fit_min_width_ = min_width;
    fit_max_width_ = max_width;
    std::vector<std::uint16_t> columns;
    for (const CellRef& cell : ordered_cells()) columns.push_back(cell->read([](const CellData& d) { return d.column; }));
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    const std::vector<double> widths = fitting_widths(columns, [](const CellData&) { return FitFormat{}; });
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (widths[i] <= 0) continue;  // only empty cells
        ColumnDimension& dimension = column_dimensions_.try_emplace(columns[i], ColumnDimension{columns[i]}).first->second;
        dimension.width = std::clamp(widths[i], min_width, max_width);
        dimension.fitted = true;
    }
}

void SheetContent::set_column_fitted(std::uint16_t col_num, bool fitted) {
    column_dimensions_.try_emplace(col_num, ColumnDimension{col_num}).first->second.fitted = fitted;
}

void SheetContent::set_column_hidden(std::uint16_t col_num, bool hidden) {
    column_dimensions_.try_emplace(col_num, ColumnDimension{col_num}).first->second.hidden = hidden;
    changed_ = true;
}

double SheetContent::row_height(std::uint32_t row_num) const {
    const auto it = row_dimensions_.find(row_num);
    return it == row_dimensions_.end() ? default_height_ : it->second.height;
}

bool SheetContent::row_hidden(std::uint32_t row_num) const {
    const auto it = row_dimensions_.find(row_num);
    return it != row_dimensions_.end() && it->second.hidden;
}

double SheetContent::column_width(std::uint16_t col_num) const {
    const auto it = column_dimensions_.find(col_num);
    return it == column_dimensions_.end() ? default_width_ : it->second.width;
}

bool SheetContent::column_hidden(std::uint16_t col_num) const {
    const auto it = column_dimensions_.find(col_num);
    return it != column_dimensions_.end() && it->second.hidden;
}

std::vector<RowDimension> SheetContent::row_dimensions() const {
    std::vector<RowDimension> result;
    result.reserve(row_dimensions_.size());
    for (const auto& entry : row_dimensions_) result.push_back(entry.second);
    std::sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.row_num < b.row_num; });
    return result;
}

std::vector<ColumnDimension> SheetContent::column_dimensions() const {
    std::vector<ColumnDimension> result;
    result.reserve(column_dimensions_.size());
    for (const auto& entry : column_dimensions_) result.push_back(entry.second);
    std::sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.col_num < b.col_num; });
    return result;
}

void SheetContent::add_comment(std::uint32_t row, std::uint16_t column, std::string text, std::string author) {
    comments_.push_back(make_ref<Comment>(row, column, std::move(text), std::move(author)));
    changed_ = true;
}

void SheetContent::copy_into(SheetContent& target) const {
    target.name_ = name_;
    target.sheet_state_ = sheet_state_;
    target.merge_cells_ = merge_cells_;
    target.row_dimensions_ = row_dimensions_;
    target.default_height_ = default_height_;
    target.column_dimensions_ = column_dimensions_;
    target.default_width_ = default_width_;
    target.fit_min_width_ = fit_min_width_;
    target.fit_max_width_ = fit_max_width_;
    target.objects_ = objects_;

    target.ensure_map();
    target.cells_.clear();
    target.cells_.reserve(cell_count());
    for (const CellRef& cell : ordered_cells()) {
        // Copy the fields under the source cell's lock, then build the new record with no
        // source lock held (one cell lock at a time).
        std::unique_ptr<CellExtras> extras;
        DataTypeCode data_type{};
        Coordinate coordinate;
        CellValue value = cell->read([&](const CellData& d) {
            coordinate = d.coordinate();
            data_type = d.data_type;
            if (d.extras) extras = std::make_unique<CellExtras>(*d.extras);
            return d.value;
        });
        CellRef copy = make_ref<Cell>(coordinate, std::move(value));
        copy->write([&](CellData& d) {
            d.data_type = data_type;
            d.extras = std::move(extras);
        });
        copy->watch_unpublished();
        target.cells_.insert(std::move(copy));
    }
    target.max_row_ = max_row_;
    target.appended_row_ = appended_row_;

    target.comments_.clear();
    target.comments_.reserve(comments_.size());
    for (const CommentRef& comment : comments_) {
        CommentData d = comment->snapshot();
        target.comments_.push_back(make_ref<Comment>(d.row, d.column, std::move(d.text), std::move(d.author)));
    }
    target.invalidate_order();
    target.changed_ = true;
}

}  // namespace tabulon
