// Core micro-benchmark: building cells, exporting a sheet as JSON, memory per cell.
// Plain main(); prints one line per figure. Build with -DTABULON_BUILD_BENCH=ON.
// Times are the calling thread's CPU time (best of three), so that other processes on a
// shared machine disturb them less than they would disturb wall-clock time.
#include <malloc.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "book.hpp"
#include "json_writer.hpp"

namespace {

// The calling thread's CPU clock.
struct Clock {
    using time_point = double;
    static double now() {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
};
using tabulon::BookContent;
using tabulon::CellData;
using tabulon::CellValue;
using tabulon::SheetContent;

constexpr std::uint32_t kCells = 1'000'000;
constexpr std::uint16_t kColumns = 10;
constexpr int kRepeats = 3;

double seconds_since(Clock::time_point start) { return Clock::now() - start; }

std::size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Texts prepared before timing so the figure is the sheet's work only.
std::vector<std::string> make_texts(std::uint32_t count, const char* prefix) {
    std::vector<std::string> texts;
    texts.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) texts.push_back(prefix + std::to_string(i % 50'000));
    return texts;
}

double build_once(const std::vector<std::string>& texts) {
    SheetContent sheet("bench");
    const auto start = Clock::now();
    for (std::uint32_t i = 0; i < kCells; ++i)
        sheet.get_or_create_cell(i / kColumns + 1, static_cast<std::uint16_t>(i % kColumns + 1), texts[i]);
    return seconds_since(start) * 1e9 / kCells;
}

// The first build gets fresh cell slots; later ones reuse the slots the previous sheet
// freed, in the scattered order it freed them.
void bench_build(const char* what, const std::vector<std::string>& texts) {
    const double first = build_once(texts);
    double again = 1e300;
    for (int r = 0; r < kRepeats; ++r) again = std::min(again, build_once(texts));
    std::printf("get-or-create with %s, 10^6 cells: %.0f ns/cell (rebuilt after a drop: %.0f ns/cell)\n", what,
                first, again);
}

// One column per kind: text, integer, float, boolean, date-time, then again.
void fill_mixed(SheetContent& sheet) {
    tabulon::DateTime dt;
    dt.year = 2024, dt.month = 3, dt.day = 5, dt.hour = 14, dt.minute = 7;
    for (std::uint32_t i = 0; i < kCells; ++i) {
        const std::uint32_t row = i / kColumns + 1;
        const auto column = static_cast<std::uint16_t>(i % kColumns + 1);
        CellValue value;
        switch (i % 5) {
            case 0: value = CellValue::text("item " + std::to_string(i)); break;
            case 1: value = CellValue::integer(static_cast<std::int32_t>(i * 7)); break;
            case 2: value = CellValue::number(i * 0.37 + 0.01); break;
            case 3: value = CellValue::boolean(i % 2 == 0); break;
            case 4:
                dt.second = static_cast<std::uint8_t>(i % 60);
                value = CellValue::date_time(dt);
                break;
        }
        sheet.get_or_create_cell(row, column, std::nullopt)->write([&](CellData& d) { d.set_value(std::move(value)); });
    }
}

void bench_json() {
    BookContent book;
    book.add_sheet("mixed")->write([](SheetContent& s) { fill_mixed(s); });
    std::size_t bytes = 0;
    auto start = Clock::now();
    bytes = tabulon::to_json(book).value().size();
    const double cold = seconds_since(start);
    double best = 1e300;
    for (int r = 0; r < kRepeats; ++r) {
        start = Clock::now();
        bytes = tabulon::to_json(book).value().size();
        best = std::min(best, seconds_since(start));
    }
    std::printf("to_json, 10^6 mixed cells: %.1f MB of text, %.0f MB/s (first export, with the sort: %.0f MB/s)\n",
                bytes / 1e6, bytes / 1e6 / best, bytes / 1e6 / cold);
}

void bench_memory() {
    const std::size_t before = heap_in_use();
    auto* sheet = new SheetContent("numbers");
    for (std::uint32_t i = 0; i < kCells; ++i) {
        sheet->get_or_create_cell(i / kColumns + 1, static_cast<std::uint16_t>(i % kColumns + 1), std::nullopt)
            ->write([&](CellData& d) { d.set_value(CellValue::number(i * 0.5)); });
    }
    const std::size_t without_cache = heap_in_use() - before;
    (void)sheet->ordered_cells();
    const std::size_t with_cache = heap_in_use() - before;
    std::printf("memory, 10^6 numeric cells: %.1f bytes/cell (%.1f without the ordered-cell cache; cell record %zu bytes)\n",
                static_cast<double>(with_cache) / kCells, static_cast<double>(without_cache) / kCells,
                sizeof(tabulon::Cell));
    delete sheet;
}

// Each figure comes from a child process of its own, so that no figure inherits cell slots
// or heap state from another.
template <class F>
void isolated(F&& figure) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        figure();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
}

}  // namespace

int main() {
    isolated([] { bench_build("a text", make_texts(kCells, "item ")); });
    isolated([] { bench_build("a numeric text", make_texts(kCells, "1")); });
    isolated(bench_json);
    isolated(bench_memory);
    return 0;
}
