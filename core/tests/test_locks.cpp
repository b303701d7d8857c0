/*
 * Checks that the locks keep shared data consistent while several threads use it at once: the
 * compact reader-writer lock, cell slots that move between threads, single cells, and whole sheets
 * and books. Each test starts threads that repeatedly read or write one shared object. Any
 * inconsistency a thread sees is recorded in an atomic flag or counter. The expectations are
 * checked only after every thread has been joined, so a failure shows up as a count rather than as
 * a crash in a worker thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "book.hpp"
#include "json_writer.hpp"
#include "rw_lock.hpp"

namespace {

using tabulon::CellData;
using tabulon::CellRef;
using tabulon::CellValue;
using tabulon::SheetContent;
using tabulon::SheetRef;

// Two writers bump a and b together under the exclusive lock, and two readers compare them under
// the shared lock. A reader seeing a != b means it ran between a writer's two increments. The
// final a of 2 writers × 20000 = 40000 also fails if two writers overlapped and lost an increment.
TEST(CompactRwLock, WritersExcludeEveryone) {
    tabulon::CompactRwLock lock;
    long a = 0, b = 0;  // plain fields: only the lock orders them
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                lock.lock();
                ++a;
                ++b;
                lock.unlock();
            }
        });
        // Reader thread: it only compares the fields, so any mismatch can only come from a writer
        // being inside at the same time.
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                lock.lock_shared();
                if (a != b) torn = true;
                lock.unlock_shared();
            }
        });
    }
    for (auto& t : threads) t.join();
    // torn is atomic because all reader threads may set it at once.
    EXPECT_FALSE(torn);
    EXPECT_EQ(a, 40000);
}

// Three readers keep the lock held in shared mode almost without a gap. The main thread must still
// take the write lock 100 times, so the test only finishes if a waiting writer holds back new
// readers.
TEST(CompactRwLock, WaitingWriterIsNotStarvedByReaders) {
    tabulon::CompactRwLock lock;
    std::atomic<bool> stop{false};
    std::atomic<int> readers_inside{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            // Overlapping read locks: the lock is never free unless new readers stay out.
            while (!stop) {
                lock.lock_shared();
                // readers_inside counts readers that are between lock_shared and unlock_shared.
                // The writer expects 0, which shows that no reader was inside while it held the
                // lock.
                ++readers_inside;
                // Yielding while inside widens the time in which different readers' shared holds
                // overlap.
                std::this_thread::yield();
                --readers_inside;
                lock.unlock_shared();
            }
        });
    }
    for (int i = 0; i < 100; ++i) {
        lock.lock();
        EXPECT_EQ(readers_inside.load(), 0);
        lock.unlock();
    }
    // The readers loop on stop, so it must be set before joining them.
    stop = true;
    for (auto& t : readers) t.join();
}

// Cells are created on some threads and dropped on others, and threads exit holding free
// slots; no slot may ever be handed out twice while its cell lives.
TEST(CellPool, SlotsTravelBetweenThreads) {
    constexpr int kCount = 3000;
    // Each cell's row and integer value are both base + i. A cell whose value later differs has
    // had its slot handed to another cell.
    const auto make_batch = [](int base) {
        std::vector<CellRef> cells;
        for (int i = 0; i < kCount; ++i)
            cells.push_back(tabulon::make_ref<tabulon::Cell>(tabulon::Coordinate{static_cast<std::uint32_t>(base + i), 1},
                                                             CellValue::integer(base + i)));
        return cells;
    };
    // intact reads each value through the cell's own read accessor and requires it to equal base +
    // i.
    const auto intact = [](const std::vector<CellRef>& cells, int base) {
        for (int i = 0; i < kCount; ++i)
            if (cells[static_cast<std::size_t>(i)]->read([](const CellData& d) { return d.value.as_integer(); }) != base + i)
                return false;
        return true;
    };
    std::vector<CellRef> kept = make_batch(0);
    for (int round = 1; round <= 4; ++round) {
        std::vector<CellRef> made;
        std::thread maker([&] { made = make_batch(round * kCount); });
        maker.join();  // the maker exits with its unused slots
        // Shrinking to kCount / 2 destroys the second half of the batch on this thread, not on the
        // thread that made it.
        std::thread dropper([&] { made.resize(kCount / 2); });
        dropper.join();  // the dropper frees half of them and exits
        std::vector<CellRef> more;
        // The reuser's values start at 100 × kCount. They would overwrite any slot still used by
        // kept or by the surviving half of made.
        std::thread reuser([&] { more = make_batch(100 * kCount); });
        reuser.join();
        EXPECT_TRUE(intact(kept, 0));
        EXPECT_TRUE(intact(more, 100 * kCount));
        // The surviving half of made must still report rows round × kCount + i.
        for (int i = 0; i < kCount / 2; ++i)
            EXPECT_EQ(made[static_cast<std::size_t>(i)]->coordinate().row, static_cast<std::uint32_t>(round * kCount + i));
    }
    // Clearing kept frees the round-0 slots on the main thread, so the next batch can take them.
    kept.clear();
    std::vector<CellRef> again = make_batch(7 * kCount);
    EXPECT_TRUE(intact(again, 7 * kCount));
}

// The writer cycles through an integer, a text and a formula. The reader requires the type code to
// match the value kind: "n" for an integer, "s" for text, and empty for an empty value. A mismatch
// means the reader saw the value and the code from different writes.
TEST(CellLocks, ValueAndCodeChangeTogether) {
    const CellRef cell = tabulon::make_ref<tabulon::Cell>(tabulon::Coordinate{1, 1}, CellValue());
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            cell->write([&](CellData& d) {
                if (i % 3 == 0) d.set_value(CellValue::integer(i));
                if (i % 3 == 1) d.set_value(CellValue::text("a text that is longer than twenty-two bytes"));
                if (i % 3 == 2) d.set_formula("=A1");
            });
        }
        stop = true;
    });
    long mismatches = 0;
    while (!stop) {
        cell->read([&](const CellData& d) {
            const auto code = d.data_type_text();
            // A formula's value kind is not checked, so a "f" code ends the check early.
            if (code == "f") return;
            const bool ok = (d.value.kind() == tabulon::ValueKind::Integer && code == "n") ||
                            (d.value.kind() == tabulon::ValueKind::Text && code == "s") ||
                            (d.value.kind() == tabulon::ValueKind::Empty && code.empty());
            mismatches += !ok;
        });
        (void)cell->snapshot();
    }
    writer.join();
    EXPECT_EQ(mismatches, 0);
}

// Readers list, export and query one sheet while a writer adds and deletes cells and other
// threads edit cells through their own handles, without the sheet's lock.
TEST(SheetLocks, ConcurrentReadersAndWriters) {
    tabulon::BookContent book;
    const SheetRef sheet = book.add_sheet("S");
    std::vector<CellRef> handles;
    sheet->write([&](SheetContent& s) {
        // Rows 1..200 of column 1 are created, and their handles are kept for the editor thread.
        for (std::uint32_t r = 1; r <= 200; ++r) handles.push_back(s.get_or_create_cell(r, 1, std::to_string(r)));
    });

    std::atomic<bool> stop{false};
    std::atomic<long> problems{0};
    std::atomic<long> passes{0};
    std::vector<std::thread> threads;

    threads.emplace_back([&] {  // structural writer; keeps going until the readers did some passes
        // At least 300 rounds are run. After that the loop continues while the readers have done
        // fewer than 40 passes, up to 100000 rounds, so reads really overlap writes.
        for (std::uint32_t i = 0; i < 300 || (passes < 40 && i < 100000); ++i) {
            sheet->write([&](SheetContent& s) {
                s.get_or_create_cell(1000 + i, static_cast<std::uint16_t>(i % 7 + 1), "w");
                // Every 50th round deletes 10 rows from row 1000, which removes cells while
                // readers may be listing them. Rows 1..200 are never touched.
                if (i % 50 == 49) s.delete_rows(1000, 10);
                if (i % 30 == 0) s.set_row_height(i, 1.0 * i);
            });
        }
        stop = true;
    });
    // The editor writes through each cell's own lock only, so the readers' value reads race with
    // these edits.
    threads.emplace_back([&] {  // cell editor, no sheet lock
        for (int i = 0; !stop; ++i) {
            // i % handles.size() cycles over the 200 cells.
            handles[static_cast<std::size_t>(i) % handles.size()]->write([&](CellData& d) {
                d.set_value(i % 2 ? CellValue::integer(i) : CellValue::text("edited"));
            });
        }
    });
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {  // readers sharing the sheet's lock and its cache
            while (!stop) {
                sheet->read([&](const SheetContent& s) {
                    // The listed cells must match cell_count, and their keys must rise strictly,
                    // so a duplicate or out-of-order cell counts as a problem.
                    const auto cells = s.ordered_cells();
                    if (cells.size() != s.cell_count()) ++problems;
                    std::uint64_t previous = 0;
                    bool first = true;
                    for (const CellRef& c : cells) {
                        const std::uint64_t key = c->coordinate().key();
                        if (!first && key <= previous) ++problems;
                        previous = key;
                        first = false;
                    }
                    // The writer only adds or deletes at rows 1000 and above, so max_row must
                    // never drop below 200.
                    if (s.max_row() < 200) ++problems;
                    (void)s.first_value_at(5, 1);
                });
                std::string out;
                // The JSON is built from the sheet reference, outside this thread's read call.
                tabulon::append_sheet_json(*sheet, out);
                // No comments are ever added, so a correct export always contains an empty
                // comments array.
                if (out.find("\"comments\":[]}") == std::string::npos) ++problems;
                ++passes;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(problems.load(), 0);
    // After all threads have joined, every map key must equal its cell's coordinate key.
    sheet->read([](const SheetContent& s) {
        EXPECT_EQ(s.ordered_cells().size(), s.cell_count());
        for (const auto& [key, cell] : s.cell_map()) EXPECT_EQ(cell->coordinate().key(), key);
    });
}

// The editor fills rows 1..500 of column 1 in the source sheet. Meanwhile the copier keeps copying
// the source under the book's write lock and reads the book between copies.
TEST(BookLocks, LookupsAndCopiesRaceWithEdits) {
    const tabulon::BookRef book = tabulon::make_ref<tabulon::Book>();
    const SheetRef source = book->write([](tabulon::BookContent& b) { return b.add_sheet("src"); });
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        for (std::uint32_t i = 1; i <= 500; ++i)
            source->write([&](SheetContent& s) { s.get_or_create_cell(i, 1, "v"); });
        stop = true;
    });
    std::thread copier([&] {
        while (!stop) {
            book->write([&](tabulon::BookContent& b) { b.copy_sheet(source); });
            book->read([&](const tabulon::BookContent& b) {
                (void)b.get_sheet_name("nothing");
                (void)tabulon::to_json(b);
            });
        }
    });
    editor.join();
    copier.join();
    book->read([](const tabulon::BookContent& b) {
        // Every copy holds a prefix of the rows the editor added, in order.
        for (const SheetRef& s : b.sheets()) {
            // There is one cell per row, added in rising row order. So max_row equals cell_count
            // only if no row in between was skipped; this holds for the source and for every copy.
            s->read([](const SheetContent& c) { EXPECT_EQ(c.max_row(), c.cell_count()); });
        }
    });
}

}  // namespace
