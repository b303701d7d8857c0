// Search engine figures on 10^6 cells of short mixed texts, about 1% holding the needle.
// Run as is for the pool's full size and under `taskset -c 0` for one thread.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "search/cell_search.hpp"
#include "parallel/parallel.hpp"
#include "parallel/pool.hpp"
#include "search/sheet_queries.hpp"
#include "sheet.hpp"

using namespace tabulon;
using Clock = std::chrono::steady_clock;

namespace {

// Every figure divides its time by this count. mixed_cells puts 20 cells in a row, so 10^6 cells
// fill 50 000 rows.
constexpr std::size_t kCells = 1'000'000;

// Returns the shortest of `runs` timed calls. This suits full scans, where outside noise can only
// add time; the start value is larger than any real run.
template <class F>
double best_seconds(int runs, F&& f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// Returns the middle of the sorted timings. With an odd count such as 2001 the index 2001 / 2 =
// 1000 is the exact median, which is steadier than a best time for a call that takes microseconds.
// `runs` must be above zero, or times[0] reads an empty vector.
template <class F>
double median_seconds(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The fixed seed 42 gives both calls the same values, so the writable pass and the frozen pass
// differ only in freezing. Cell i goes to row i/20+1 and column i%20+1; for example, i = 45 gives
// row 3 and column 6.
std::vector<CellRef> mixed_cells(std::size_t n, bool frozen) {
    static const char* words[] = {"Total", "Revenue", "Q3 2024", "North", "cost centre", "Итого", "n/a", "Δ margin"};
    std::mt19937 rng(42);
    std::vector<CellRef> cells;
    cells.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto row = static_cast<std::uint32_t>(i / 20 + 1);
        const auto col = static_cast<std::uint16_t>(i % 20 + 1);
        CellValue value;
        // pick is 0..99: 0 gives a needle text (about 1%), 1–69 a word and a number, 70–84 an
        // integer and 85–99 a number with two decimals.
        const unsigned pick = rng() % 100;
        if (pick == 0)
            value = CellValue::text("acct NEEDLE " + std::to_string(i % 1000));
        else if (pick < 70)
            value = CellValue::text(std::string(words[rng() % 8]) + " " + std::to_string(rng() % 10000));
        else if (pick < 85)
            value = CellValue::integer(static_cast<std::int32_t>(rng() % 100000));
        else
            value = CellValue::number((rng() % 1000000) / 100.0);
        cells.push_back(make_ref<Cell>(Coordinate{row, col}, std::move(value)));
        // The freeze is applied after the cell is stored, so the vector holds the frozen cell.
        if (frozen) cells.back()->freeze();
    }
    return cells;
}

}  // namespace

int main() {
    const unsigned threads = WorkerPool::global().concurrency();
    std::printf("threads (available processors): %u\n", threads);

    for (bool frozen : {false, true}) {
        const std::vector<CellRef> cells = mixed_cells(kCells, frozen);
        std::size_t matches = 0;
        // matches is written on every run, so the printed count comes from the timed calls
        // themselves.
        const double filter = best_seconds(15, [&] { matches = cells_containing("NEEDLE", cells).size(); });
        std::printf("%-9s find_cells_by_regex: %.2f ns/cell (%zu matches, best of 15)\n", frozen ? "frozen" : "writable",
                    filter * 1e9 / kCells, matches);
        // Matches texts made from the word "Total" and the number 17, drawn at random in
        // mixed_cells.
        const double equal = best_seconds(15, [&] { matches = cells_equal_trimmed("Total 17", cells).size(); });
        std::printf("%-9s find_cells_by_str:   %.2f ns/cell (%zu matches)\n", frozen ? "frozen" : "writable",
                    equal * 1e9 / kCells, matches);

        // Only the first cell matches.
        std::vector<CellRef> first_only = cells;
        // Every cell that holds a needle is replaced by a plain "x" cell. Once index 0 is set
        // below, the first cell is the only match.
        for (CellRef& c : first_only)
            if (c->value_text().find("NEEDLE") != std::string::npos) c = make_ref<Cell>(Coordinate{1, 1}, CellValue::text("x"));
        // The abort below makes a search that misses this cell stop the run, so a miss is never
        // timed as if it were a hit.
        first_only[0] = make_ref<Cell>(Coordinate{1, 1}, CellValue::text("the NEEDLE"));
        const double first = median_seconds(2001, [&] {
            if (!first_cell_containing("NEEDLE", first_only)) std::abort();
        });
        std::printf("%-9s find_cell_by_regex, match at first cell: %.1f us (median of 2001)\n",
                    frozen ? "frozen" : "writable", first * 1e6);
    }

    // Sorting 10^6 cells into row/column order, from hash-map order.
    {
        // keyed holds raw pointers, while `cells` keeps owning the cells for the whole block, so
        // the pointers stay valid.
        std::vector<CellRef> cells = mixed_cells(kCells, false);
        std::vector<std::pair<std::uint64_t, Cell*>> keyed;
        for (const CellRef& c : cells) keyed.emplace_back(c->coordinate().key(), c.get());
        // A shuffle with a fixed seed gives an unordered input that is the same on every run.
        std::shuffle(keyed.begin(), keyed.end(), std::mt19937(1));
        std::vector<double> sort_times;
        for (int run = 0; run < 9; ++run) {
            // Each run sorts a fresh copy of the shuffled pairs; otherwise every run after the
            // first would sort input that is already in order.
            auto copy = keyed;
            const auto start = Clock::now();
            parallel_sort_by_key(std::span(copy));
            sort_times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        std::sort(sort_times.begin(), sort_times.end());
        // With 9 sorted timings, index 4 is the median.
        std::printf("sort 10^6 (key, cell) pairs from hash order: %.1f ms (median of 9)\n", sort_times[4] * 1e3);

        std::vector<double> ordered_times, range_times;
        std::size_t ordered_count = 0, range_count = 0;
        for (int run = 0; run < 3; ++run) {
            // A new sheet for each run means that ordered_cells() is timed on its first call on
            // that sheet, as the printed line says. The same CellRefs are inserted into each
            // sheet.
            SheetRef sheet = make_ref<Sheet>("bench");
            sheet->write([&](SheetContent& s) {
                s.reserve_cells(kCells);
                for (CellRef& c : cells) s.insert_cell(c);
            });
            sheet->read([&](const SheetContent& s) {
                auto start = Clock::now();
                // The range query is timed before ordered_cells(), so ordered_cells() has not been
                // called on this sheet when the range query runs.
                range_count = cells_in_range(s).size();
                range_times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
                start = Clock::now();
                ordered_count = s.ordered_cells().size();
                ordered_times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            });
        }
        std::sort(range_times.begin(), range_times.end());
        std::sort(ordered_times.begin(), ordered_times.end());
        // With three sorted timings, index 1 is the median.
        std::printf("get_cells_by_range() on a 10^6-cell sheet: %.1f ms (%zu cells, median of 3)\n",
                    range_times[1] * 1e3, range_count);
        std::printf("first ordered_cells() on a 10^6-cell sheet: %.1f ms (%zu cells, median of 3)\n",
                    ordered_times[1] * 1e3, ordered_count);
    }
    return 0;
}
