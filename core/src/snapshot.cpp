#include "snapshot.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <limits>

#include <boost/unordered/unordered_flat_map.hpp>

#include "cell_value.hpp"
#include "parallel/pool.hpp"
#include "text/white_space.hpp"

namespace tabulon {

namespace {

// Orders frozen records by their coordinate key (read without a lock: they never change).
bool key_below(const CellRef& cell, std::uint64_t key) noexcept { return cell->key() < key; }

}  // namespace

void sort_snapshot_cells(std::vector<CellRef>& cells, std::vector<std::uint64_t>& keys, JoinedTexts& texts) {
    std::vector<std::pair<std::uint64_t, std::size_t>> order(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) order[i] = {keys[i], i};
    std::sort(order.begin(), order.end());
    std::vector<CellRef> sorted_cells;
    std::vector<std::uint64_t> sorted_keys;
    JoinedTexts sorted_texts;
    sorted_cells.reserve(order.size());
    sorted_keys.reserve(order.size());
    sorted_texts.starts.reserve(order.size() + 1);
    sorted_texts.stream.reserve(texts.stream.size());
    // A text shared through aliases stays shared: its first record in the new order holds
    // it, the others refer to that one.
    boost::unordered_flat_map<std::size_t, std::size_t> moved;  // old plain record -> new one
    std::size_t next_alias = 0;
    std::vector<bool> is_alias;
    if (!texts.aliases.empty()) {
        is_alias.assign(texts.count(), false);
        for (std::size_t r = 0; r < texts.count() && next_alias < texts.aliases.size(); ++r)
            if (texts.starts[r] == texts.aliases[next_alias]) is_alias[r] = true, ++next_alias;
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i + 1 < order.size() && order[i + 1].first == order[i].first) continue;  // a later one wins
        const std::size_t from = order[i].second;
        sorted_cells.push_back(std::move(cells[from]));
        sorted_keys.push_back(order[i].first);
        if (is_alias.empty()) {
            sorted_texts.append(texts.text(from));
            continue;
        }
        std::size_t key = texts.starts[from];
        if (is_alias[from]) {
            std::uint64_t target;
            std::memcpy(&target, texts.stream.data() + key + 1, sizeof target);
            key = static_cast<std::size_t>(target);
        }
        if (const auto found = moved.find(key); found != moved.end()) {
            sorted_texts.append_alias(found->second);
        } else {
            moved.emplace(key, sorted_texts.stream.size());
            sorted_texts.append(texts.text(from));
        }
    }
    cells = std::move(sorted_cells);
    keys = std::move(sorted_keys);
    texts = std::move(sorted_texts);
}

Snapshot::Snapshot(SheetRef sheet, std::vector<CellRef> cells, std::vector<std::uint64_t> keys, JoinedTexts texts)
    : sheet_(std::move(sheet)), cells_(std::move(cells)), texts_(std::move(texts)) {
    if (!keys.empty()) {
        min_row_ = Coordinate::from_key(keys.front()).row;
        max_row_ = Coordinate::from_key(keys.back()).row;
        for (const std::uint64_t key : keys) max_column_ = std::max(max_column_, Coordinate::from_key(key).column);
        // A row index costs four bytes per row in the span; worth it unless rows are sparse
        // (or the cells too many for its entries).
        const std::uint64_t rows = std::uint64_t{max_row_} - min_row_ + 1;
        if (rows <= 4 * std::uint64_t{keys.size()} + 64 && keys.size() <= std::numeric_limits<std::uint32_t>::max()) {
            row_first_.resize(static_cast<std::size_t>(rows) + 1);
            std::size_t i = 0;
            for (std::size_t r = 0; r < row_first_.size(); ++r) {
                while (i < keys.size() && Coordinate::from_key(keys[i]).row < min_row_ + r) ++i;
                row_first_[r] = static_cast<std::uint32_t>(i);
            }
        }
    }
    whole_bounds_ = texts_.task_bounds(0, cells_.size());
}

Snapshot::~Snapshot() {
    // Last to first: the cell allocator then hands the slots out again in address order.
    while (!cells_.empty()) cells_.pop_back();
}

std::vector<std::size_t> Snapshot::bounds(std::size_t begin, std::size_t end) const {
    return begin == 0 && end == cells_.size() ? whole_bounds_ : texts_.task_bounds(begin, end);
}

std::size_t Snapshot::first_of_row(std::uint64_t row) const noexcept {
    if (cells_.empty() || row <= min_row_) return 0;
    if (row > max_row_) return cells_.size();
    if (!row_first_.empty()) return row_first_[static_cast<std::size_t>(row - min_row_)];
    return static_cast<std::size_t>(std::lower_bound(cells_.begin(), cells_.end(), row << 16, key_below) -
                                    cells_.begin());
}

std::optional<std::size_t> Snapshot::index_of(std::uint32_t row, std::uint16_t column) const noexcept {
    if (cells_.empty() || row < min_row_ || row > max_row_) return std::nullopt;
    const std::uint64_t key = Coordinate{row, column}.key();
    auto low = cells_.begin();
    auto high = cells_.end();
    if (!row_first_.empty()) {
        low = cells_.begin() + static_cast<std::ptrdiff_t>(row_first_[row - min_row_]);
        high = cells_.begin() + static_cast<std::ptrdiff_t>(row_first_[row - min_row_ + 1]);
    }
    const auto at = std::lower_bound(low, high, key, key_below);
    if (at == high || (*at)->key() != key) return std::nullopt;
    return static_cast<std::size_t>(at - cells_.begin());
}

std::pair<std::size_t, std::size_t> Snapshot::row_band(std::uint32_t start_row, std::uint32_t end_row) const noexcept {
    if (start_row > end_row) return {0, 0};
    return {first_of_row(start_row), first_of_row(std::uint64_t{end_row} + 1)};
}

std::vector<CellRef> Snapshot::cells_containing(std::string_view needle, std::size_t begin, std::size_t end) const {
    if (begin >= end) return {};
    if (needle.empty()) return std::vector<CellRef>(cells_.begin() + static_cast<std::ptrdiff_t>(begin),
                                                    cells_.begin() + static_cast<std::ptrdiff_t>(end));
    return cells_found(needle, [](std::string_view) { return true; }, begin, end);
}

std::vector<CellRef> Snapshot::cells_equal_trimmed(std::string_view value) const {
    const std::string_view wanted = trim_white_space(value);
    if (wanted.empty()) {
        // Texts of White_Space only hold no needle to search for: test each one.
        std::vector<CellRef> result;
        for (std::size_t i = 0; i < cells_.size(); ++i)
            if (trim_white_space(text(i)).empty()) result.push_back(cells_[i]);
        return result;
    }
    // The trimmed value occurs in every text equal to it once trimmed; such a text is
    // found by its first occurrence, which must then be all of the trimmed text.
    return cells_found(wanted, [wanted](std::string_view text) { return trim_white_space(text) == wanted; }, 0,
                       size());
}

template <class Confirm>
std::vector<CellRef> Snapshot::cells_found(std::string_view needle, Confirm confirm, std::size_t begin,
                                           std::size_t end) const {
    auto collect = [&](std::size_t from, std::size_t to, std::vector<std::size_t>& out) {
        texts_.scan_range(needle, from, to, confirm, [&](std::size_t i) {
            out.push_back(i);
            return true;
        });
    };
    const std::vector<std::size_t> bounds = this->bounds(begin, end);
    const std::size_t tasks = bounds.size() - 1;
    std::vector<std::size_t> found;
    if (tasks == 1) {
        collect(begin, end, found);
    } else {
        std::vector<std::vector<std::size_t>> parts(tasks);
        auto body = [&](WorkerPool::Job&, std::size_t task) { collect(bounds[task], bounds[task + 1], parts[task]); };
        WorkerPool::global().run(tasks, body);
        std::size_t total = 0;
        for (const auto& part : parts) total += part.size();
        found.reserve(total);
        for (const auto& part : parts) found.insert(found.end(), part.begin(), part.end());
    }
    // References are taken after the scan, not during it: taking one is a locked write to
    // a scattered record, which would stall the streaming scan. Fetching the handle slots
    // and records ahead overlaps those cache misses.
    constexpr std::size_t kAhead = 8;
    std::vector<CellRef> result;
    result.reserve(found.size());
    for (std::size_t k = 0; k < found.size(); ++k) {
        if (k + 2 * kAhead < found.size()) __builtin_prefetch(&cells_[found[k + 2 * kAhead]]);
        if (k + kAhead < found.size()) __builtin_prefetch(cells_[found[k + kAhead]].get(), 1);
        result.push_back(cells_[found[k]]);
    }
    return result;
}

std::optional<std::size_t> Snapshot::first_containing(std::string_view needle) const {
    if (cells_.empty()) return std::nullopt;
    if (needle.empty()) return 0;
    const std::vector<std::size_t>& bounds = whole_bounds_;
    const std::size_t tasks = bounds.size() - 1;
    auto first_in = [&](std::size_t begin, std::size_t end) {
        std::optional<std::size_t> found;
        texts_.scan_range(needle, begin, end, [](std::string_view) { return true; }, [&](std::size_t i) {
            found = i;
            return false;
        });
        return found;
    };
    // The first task runs here before any helper is involved: a match near the start
    // costs no hand-off.
    const std::optional<std::size_t> early = first_in(bounds[0], bounds[1]);
    if (early || tasks == 1) return early;

    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::atomic<std::size_t> best{kNone};
    auto body = [&](WorkerPool::Job& job, std::size_t task) {
        // Tasks after the one holding the earliest match so far are not needed.
        if (job.stop_at() <= task) return;
        const std::optional<std::size_t> at = first_in(bounds[task + 1], bounds[task + 2]);
        if (!at) return;
        const std::size_t found = *at;
        std::size_t current = best.load(std::memory_order_relaxed);
        while (found < current && !best.compare_exchange_weak(current, found, std::memory_order_relaxed)) {
        }
        job.lower_stop_at(task + 1);
    };
    WorkerPool::global().run(tasks - 1, body);
    const std::size_t found = best.load(std::memory_order_relaxed);
    if (found == kNone) return std::nullopt;
    return found;
}

}  // namespace tabulon
