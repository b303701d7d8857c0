#include "snapshot.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <limits>

#include "cell_value.hpp"
#include "search/literal_scan.hpp"
#include "search/pool.hpp"
#include "search/text_match.hpp"

namespace tabulon {

namespace {

// Text per task when a scan is shared out: large enough that claiming a task costs
// nothing next to scanning it, small enough for a first match to stop the rest early.
constexpr std::size_t kChunkBytes = 64 * 1024;

// Bytes of the text stream per entry of the block index.
constexpr std::size_t kBlockBytes = 256;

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
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i + 1 < order.size() && order[i + 1].first == order[i].first) continue;  // a later one wins
        const std::size_t from = order[i].second;
        sorted_cells.push_back(std::move(cells[from]));
        sorted_keys.push_back(order[i].first);
        sorted_texts.append(texts.text(from));
    }
    cells = std::move(sorted_cells);
    keys = std::move(sorted_keys);
    texts = std::move(sorted_texts);
}

void JoinedTexts::append(std::string_view text) {
    if (text.size() < 255) {
        stream.push_back(static_cast<char>(text.size()));
    } else {
        const std::uint64_t length = text.size();
        char header[1 + sizeof length] = {static_cast<char>(255)};
        std::memcpy(header + 1, &length, sizeof length);
        stream.append(header, sizeof header);
    }
    stream.append(text);
    starts.push_back(stream.size());
}

std::string_view JoinedTexts::text(std::size_t i) const noexcept {
    const auto [header, length] = header_at(starts[i]);
    return std::string_view(stream).substr(starts[i] + header, length);
}

Snapshot::Snapshot(SheetRef sheet, std::vector<CellRef> cells, std::vector<std::uint64_t> keys, JoinedTexts texts)
    : sheet_(std::move(sheet)), cells_(std::move(cells)), stream_(std::move(texts.stream)) {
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
    marks_.reserve(cells_.size() / kMarkStride + 1);
    for (std::size_t i = 0; i <= cells_.size(); i += kMarkStride) marks_.push_back(texts.starts[i]);
    blocks_.resize(stream_.size() / kBlockBytes + 1);
    for (std::size_t b = 0, cell = 0; b < blocks_.size(); ++b) {
        while (cell + 1 < cells_.size() && texts.starts[cell + 1] <= b * kBlockBytes) ++cell;
        blocks_[b] = {cell, texts.starts[cell]};
    }
    whole_bounds_ = task_bounds(0, cells_.size());
}

std::size_t Snapshot::record_start(std::size_t i) const noexcept {
    std::size_t pos = marks_[i / kMarkStride];
    for (std::size_t k = i % kMarkStride; k > 0; --k) {
        const auto [header, length] = JoinedTexts::header_of(stream_.data() + pos);
        pos += header + length;
    }
    return pos;
}

std::string_view Snapshot::text(std::size_t i) const noexcept {
    const std::size_t start = record_start(i);
    const auto [header, length] = JoinedTexts::header_of(stream_.data() + start);
    return std::string_view(stream_).substr(start + header, length);
}

std::vector<std::size_t> Snapshot::task_bounds(std::size_t begin, std::size_t end) const {
    const std::size_t first = record_start(begin);
    const std::size_t bytes = record_start(end) - first;
    const std::size_t tasks = std::max<std::size_t>(1, bytes / kChunkBytes);
    std::vector<std::size_t> bounds{begin};
    for (std::size_t t = 1; t < tasks; ++t) {
        const std::size_t target = first + static_cast<std::size_t>((static_cast<unsigned __int128>(bytes) * t) / tasks);
        const auto at = std::lower_bound(marks_.begin(), marks_.end(), target);
        const std::size_t index = static_cast<std::size_t>(at - marks_.begin()) * kMarkStride;
        if (index > bounds.back() && index < end) bounds.push_back(index);
    }
    bounds.push_back(end);
    return bounds;
}

// Calls hit(index) for the cells in [begin, end) whose text contains the non-empty
// `needle` and passes confirm(text), ascending; hit returns false to stop. One pass over
// the record stream; a match that does not lie inside one text (it touches a header or
// runs into the next record) is not a match and the search goes on. A text is confirmed
// at most once: its first match decides for the whole text.
template <class Confirm, class Hit>
void Snapshot::scan_range(std::string_view needle, std::size_t begin, std::size_t end, Confirm&& confirm,
                          Hit&& hit) const {
    const char* const base = stream_.data();
    const std::size_t length = needle.size();
    const std::size_t limit = record_start(end);
    std::size_t pos = record_start(begin);
    while (limit - pos >= length) {
        const char* found = find_literal(base + pos, limit - pos, needle);
        if (!found) return;
        const std::size_t at = static_cast<std::size_t>(found - base);
        // Walk from the block's first record to the one holding `at`; these headers were
        // just scanned, so they are in cache.
        auto [cell, record] = blocks_[at / kBlockBytes];
        std::size_t text_start = 0, record_end = 0;
        for (;;) {
            const auto [header, text_length] = JoinedTexts::header_of(base + record);
            text_start = record + header;
            record_end = text_start + text_length;
            if (at < record_end) break;
            record = record_end;
            ++cell;
        }
        if (at >= text_start && at + length <= record_end) {
            if (confirm(std::string_view(base + text_start, record_end - text_start)) && !hit(cell)) return;
            pos = record_end;
        } else {
            pos = at + 1;
        }
    }
}

Snapshot::~Snapshot() {
    // Last to first: the cell allocator then hands the slots out again in address order.
    while (!cells_.empty()) cells_.pop_back();
}

std::vector<std::size_t> Snapshot::bounds(std::size_t begin, std::size_t end) const {
    return begin == 0 && end == cells_.size() ? whole_bounds_ : task_bounds(begin, end);
}

std::size_t Snapshot::first_of_row(std::uint64_t row) const noexcept {
    if (cells_.empty() || row <= min_row_) return 0;
    if (row > max_row_) return cells_.size();
    if (!row_first_.empty()) return row_first_[static_cast<std::size_t>(row - min_row_)];
    return static_cast<std::size_t>(std::lower_bound(cells_.begin(), cells_.end(), row << 16, key_below) -
                                    cells_.begin());
}

std::size_t Snapshot::index_of(std::uint32_t row, std::uint16_t column) const noexcept {
    if (cells_.empty() || row < min_row_ || row > max_row_) return npos;
    const std::uint64_t key = Coordinate{row, column}.key();
    auto low = cells_.begin();
    auto high = cells_.end();
    if (!row_first_.empty()) {
        low = cells_.begin() + static_cast<std::ptrdiff_t>(row_first_[row - min_row_]);
        high = cells_.begin() + static_cast<std::ptrdiff_t>(row_first_[row - min_row_ + 1]);
    }
    const auto at = std::lower_bound(low, high, key, key_below);
    return at != high && (*at)->key() == key ? static_cast<std::size_t>(at - cells_.begin()) : npos;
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
        for (std::size_t i = 0, record = 0; i < cells_.size(); ++i) {
            const auto [header, length] = JoinedTexts::header_of(stream_.data() + record);
            if (trim_white_space(std::string_view(stream_).substr(record + header, length)).empty())
                result.push_back(cells_[i]);
            record += header + length;
        }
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
        scan_range(needle, from, to, confirm, [&](std::size_t i) {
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

std::size_t Snapshot::first_containing(std::string_view needle) const {
    if (cells_.empty()) return npos;
    if (needle.empty()) return 0;
    const std::vector<std::size_t>& bounds = whole_bounds_;
    const std::size_t tasks = bounds.size() - 1;
    auto first_in = [&](std::size_t begin, std::size_t end) {
        std::size_t found = npos;
        scan_range(needle, begin, end, [](std::string_view) { return true; }, [&](std::size_t i) {
            found = i;
            return false;
        });
        return found;
    };
    // The first task runs here before any helper is involved: a match near the start
    // costs no hand-off.
    const std::size_t early = first_in(bounds[0], bounds[1]);
    if (early != npos || tasks == 1) return early;

    std::atomic<std::size_t> best{npos};
    auto body = [&](WorkerPool::Job& job, std::size_t task) {
        // Tasks after the one holding the earliest match so far are not needed.
        if (job.stop_at() <= task) return;
        const std::size_t found = first_in(bounds[task + 1], bounds[task + 2]);
        if (found == npos) return;
        std::size_t current = best.load(std::memory_order_relaxed);
        while (found < current && !best.compare_exchange_weak(current, found, std::memory_order_relaxed)) {
        }
        job.lower_stop_at(task + 1);
    };
    WorkerPool::global().run(tasks - 1, body);
    return best.load(std::memory_order_relaxed);
}

}  // namespace tabulon
