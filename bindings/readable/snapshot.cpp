#include "readable/snapshot.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>

#include "cell_value.hpp"
#include "readable/literal_scan.hpp"
#include "search/pool.hpp"

namespace tabulon::bindings {

namespace {

// Text per task when a scan is shared out: large enough that claiming a task costs
// nothing next to scanning it, small enough for a first match to stop the rest early.
constexpr std::size_t kChunkBytes = 64 * 1024;

// The cell in [from, end) holding byte `at` of the joined texts, where starts[from] <= at <
// starts[end]: the last cell starting at or before `at` (empty texts share their start).
// Matches come in ascending order and usually near the previous one, so the search gallops
// forward from `from` before it bisects, touching little of `starts`.
std::size_t cell_holding(const std::vector<std::size_t>& starts, std::size_t from, std::size_t end,
                         std::size_t at) noexcept {
    std::size_t low = from;  // starts[low] <= at
    std::size_t step = 1;
    std::size_t high = from + 1;  // first index tried whose start may exceed `at`
    while (high < end && starts[high] <= at) {
        low = high;
        step *= 2;
        high = std::min(end, low + step);
    }
    // Now starts[low] <= at and (high == end or starts[high] > at).
    return static_cast<std::size_t>(std::upper_bound(starts.begin() + static_cast<std::ptrdiff_t>(low) + 1,
                                                     starts.begin() + static_cast<std::ptrdiff_t>(high), at) -
                                    starts.begin()) -
           1;
}

// Calls hit(index) for the cells in [begin, end) whose text contains the non-empty
// `needle`, ascending; hit returns false to stop. One pass over the joined texts:
// a match that runs from one text into the next is not a match and the search goes on.
template <class Hit>
void scan_range(const std::string& texts, const std::vector<std::size_t>& starts, std::string_view needle,
                std::size_t begin, std::size_t end, Hit&& hit) {
    const char* const base = texts.data();
    const std::size_t length = needle.size();
    const std::size_t limit = starts[end];
    std::size_t pos = starts[begin];
    std::size_t cell = begin;
    while (limit - pos >= length) {
        const char* found = find_literal(base + pos, limit - pos, needle);
        if (!found) return;
        const std::size_t at = static_cast<std::size_t>(found - base);
        cell = cell_holding(starts, cell, end, at);
        if (at + length <= starts[cell + 1]) {
            if (!hit(cell)) return;
            pos = starts[cell + 1];  // each cell counts once
        } else {
            pos = at + 1;
        }
    }
}

// Cell index bounds of tasks holding about kChunkBytes of text each: task t covers
// [bounds[t], bounds[t + 1]).
std::vector<std::size_t> task_bounds(const std::vector<std::size_t>& starts, std::size_t begin, std::size_t end) {
    const std::size_t bytes = starts[end] - starts[begin];
    const std::size_t tasks = std::max<std::size_t>(1, bytes / kChunkBytes);
    std::vector<std::size_t> bounds{begin};
    for (std::size_t t = 1; t < tasks; ++t) {
        const std::size_t target = starts[begin] + static_cast<std::size_t>((static_cast<unsigned __int128>(bytes) * t) / tasks);
        const auto at = std::lower_bound(starts.begin() + static_cast<std::ptrdiff_t>(begin),
                                         starts.begin() + static_cast<std::ptrdiff_t>(end), target);
        const std::size_t index = static_cast<std::size_t>(at - starts.begin());
        if (index > bounds.back()) bounds.push_back(index);
    }
    bounds.push_back(end);
    return bounds;
}

}  // namespace

void JoinedTexts::append_value_of(const Cell& cell) {
    cell.read([&](const CellData& data) {
        char buffer[kValueTextBufferSize];
        append(value_text_view(data.value, buffer));
    });
}

Snapshot::Snapshot(SheetRef sheet, std::vector<CellRef> ordered, JoinedTexts texts)
    : sheet_(std::move(sheet)), ordered_(std::move(ordered)) {
    if (texts.count() != ordered_.size()) {
        texts = JoinedTexts{};
        texts.starts.reserve(ordered_.size() + 1);
        for (const CellRef& cell : ordered_) texts.append_value_of(*cell);
    }
    texts_ = std::move(texts.texts);
    starts_ = std::move(texts.starts);
    whole_bounds_ = task_bounds(starts_, 0, ordered_.size());
}

std::vector<std::size_t> Snapshot::bounds(std::size_t begin, std::size_t end) const {
    return begin == 0 && end == ordered_.size() ? whole_bounds_ : task_bounds(starts_, begin, end);
}

std::uint32_t Snapshot::row_at(std::size_t index) const {
    return ordered_[index]->read([](const CellData& data) { return data.row; });
}

std::pair<std::size_t, std::size_t> Snapshot::row_band(std::uint32_t start_row, std::uint32_t end_row) const {
    if (start_row > end_row) return {0, 0};
    auto first_above = [&](std::uint64_t row) {  // first index whose row is >= row
        std::size_t low = 0, high = ordered_.size();
        while (low < high) {
            const std::size_t mid = low + (high - low) / 2;
            if (row_at(mid) < row)
                low = mid + 1;
            else
                high = mid;
        }
        return low;
    };
    return {first_above(start_row), first_above(std::uint64_t{end_row} + 1)};
}

std::vector<std::size_t> Snapshot::containing(std::string_view needle, std::size_t begin, std::size_t end) const {
    std::vector<std::size_t> result;
    if (begin >= end) return result;
    if (needle.empty()) {
        result.resize(end - begin);
        std::iota(result.begin(), result.end(), begin);
        return result;
    }
    const std::vector<std::size_t> bounds = this->bounds(begin, end);
    const std::size_t tasks = bounds.size() - 1;
    if (tasks == 1) {
        scan_range(texts_, starts_, needle, begin, end, [&](std::size_t i) {
            result.push_back(i);
            return true;
        });
        return result;
    }
    std::vector<std::vector<std::size_t>> parts(tasks);
    auto body = [&](WorkerPool::Job&, std::size_t task) {
        scan_range(texts_, starts_, needle, bounds[task], bounds[task + 1], [&](std::size_t i) {
            parts[task].push_back(i);
            return true;
        });
    };
    WorkerPool::global().run(tasks, body);
    std::size_t total = 0;
    for (const auto& part : parts) total += part.size();
    result.reserve(total);
    for (const auto& part : parts) result.insert(result.end(), part.begin(), part.end());
    return result;
}

std::size_t Snapshot::first_containing(std::string_view needle) const {
    if (ordered_.empty()) return npos;
    if (needle.empty()) return 0;
    const std::vector<std::size_t>& bounds = whole_bounds_;
    const std::size_t tasks = bounds.size() - 1;
    auto first_in = [&](std::size_t begin, std::size_t end) {
        std::size_t found = npos;
        scan_range(texts_, starts_, needle, begin, end, [&](std::size_t i) {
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

}  // namespace tabulon::bindings
