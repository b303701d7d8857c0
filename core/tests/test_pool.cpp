/*
 * Checks the worker pool and the parallel helpers built on it against their sequential
 * equivalents. parallel_collect, parallel_filter, parallel_find_first and parallel_sort_by_key are
 * run over several thread counts and input sizes. Exceptions must reach the caller. Nested and
 * concurrent submissions to one pool must finish. The global pool must be sized to the processor
 * count and must be rebuilt in a forked child. Most tests use the fine_grained tuning so that
 * results from many chunks have to be put back in order.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <numeric>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "parallel/parallel.hpp"
#include "parallel/pool.hpp"

namespace tabulon {
namespace {

// Many small chunks on more threads than cores, so chunks really interleave.
WorkerPool::Tuning fine_grained() {
    WorkerPool::Tuning t;
    t.inline_below = 0;
    t.min_chunk = 1;
    t.chunks_per_thread = 64;
    return t;
}

TEST(WorkerPool, CollectKeepsIndexOrderWhateverTheSplit) {
    for (unsigned threads : {1u, 2u, 4u}) {
        WorkerPool pool(threads, fine_grained());
        // Sizes 0 and 1 cover the edges, and 20011 leaves an uneven last chunk.
        for (std::size_t n : {0u, 1u, 7u, 1000u, 20011u}) {
            // Zero, one or two outputs per index.
            auto got = parallel_collect<std::uint64_t>(
                n,
                [](std::size_t i, std::vector<std::uint64_t>& out) {
                    // Index 21 meets both conditions and must yield 21 and then 21000, so the
                    // order within one index is checked as well.
                    if (i % 3 == 0) out.push_back(i);
                    if (i % 7 == 0) out.push_back(i * 1000);
                },
                &pool);
            std::vector<std::uint64_t> want;
            for (std::size_t i = 0; i < n; ++i) {
                if (i % 3 == 0) want.push_back(i);
                if (i % 7 == 0) want.push_back(i * 1000);
            }
            EXPECT_EQ(got, want) << "threads " << threads << ", n " << n;
        }
    }
}

TEST(WorkerPool, FilterKeepsListOrderAndDuplicates) {
    WorkerPool pool(3, fine_grained());
    std::vector<int> items(5000);
    for (std::size_t i = 0; i < items.size(); ++i) items[i] = static_cast<int>(i % 10);
    // The items cycle through 0..9, so 2 and 4 each occur 500 times; every occurrence must
    // survive, in input order.
    auto got = parallel_filter<int>(std::span<const int>(items), [](int v) { return v == 4 || v == 2; }, &pool);
    std::vector<int> want;
    std::copy_if(items.begin(), items.end(), std::back_inserter(want), [](int v) { return v == 4 || v == 2; });
    EXPECT_EQ(got, want);
}

TEST(WorkerPool, FindFirstIsTheEarliestMatchOnEveryRun) {
    WorkerPool pool(4, fine_grained());
    const std::size_t n = 4000;
    std::mt19937 rng(7);
    for (int run = 0; run < 300; ++run) {
        // A few matches, the earliest anywhere (also in the last chunk or absent).
        std::vector<char> match(n, 0);
        // count can be 0, leaving want empty, so a search with no match is checked too.
        const int count = static_cast<int>(rng() % 4);
        std::optional<std::size_t> want;
        for (int k = 0; k < count; ++k) {
            const std::size_t at = rng() % n;
            match[at] = 1;
            // value_or(at) lets the first planted match set the minimum.
            want = std::min(want.value_or(at), at);
        }
        // jitter moves which items yield in each run, so a different set of chunks is slowed each
        // time.
        const unsigned jitter = rng();
        const std::optional<std::size_t> got = parallel_find_first(
            n,
            [&](std::size_t i) {
                // Uneven per-item cost so chunks finish out of order.
                if ((i ^ jitter) % 97 == 0) std::this_thread::yield();
                return match[i] != 0;
            },
            &pool);
        ASSERT_EQ(got, want) << "run " << run;
    }
}

TEST(WorkerPool, FindFirstSkipsWorkAfterAMatch) {
    // This test uses the default tuning, not the fine-grained one.
    WorkerPool pool(2, WorkerPool::Tuning{});
    const std::size_t n = 1'000'000;
    std::atomic<std::size_t> tested{0};
    const std::optional<std::size_t> got = parallel_find_first(
        n,
        [&](std::size_t i) {
            tested.fetch_add(1, std::memory_order_relaxed);
            // Matches sit at 0 and at n - 1. The result must be 0, and fewer than n / 10 = 100000
            // items may be tested, so most chunks after the match must stop or never start.
            return i == 0 || i == n - 1;
        },
        &pool);
    EXPECT_EQ(got, std::optional<std::size_t>(0));
    EXPECT_LT(tested.load(), n / 10);
}

TEST(WorkerPool, FindFirstOnNothing) {
    WorkerPool pool(2, fine_grained());
    EXPECT_EQ(parallel_find_first(0, [](std::size_t) { return true; }, &pool), std::nullopt);
    EXPECT_EQ(parallel_find_first(500, [](std::size_t) { return false; }, &pool), std::nullopt);
}

TEST(WorkerPool, ExceptionReachesTheCallerAndThePoolStaysUsable) {
    WorkerPool pool(4, fine_grained());
    for (int run = 0; run < 20; ++run) {
        // The inner catch checks that the caller gets the item's own message and then rethrows it
        // for EXPECT_THROW. Twenty runs make it more likely that the throw happens while other
        // chunks are still running.
        EXPECT_THROW(
            {
                try {
                    parallel_collect<int>(
                        10000,
                        [](std::size_t i, std::vector<int>& out) {
                            if (i == 6543) throw std::runtime_error("boom at 6543");
                            out.push_back(1);
                        },
                        &pool);
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "boom at 6543");
                    throw;
                }
            },
            std::runtime_error);
    }
    // Every item throws. The search that follows must still return 9999 on the same pool, which
    // shows the pool is still usable.
    EXPECT_THROW(parallel_find_first(
                     10000, [](std::size_t i) -> bool { throw std::out_of_range(std::to_string(i)); }, &pool),
                 std::out_of_range);
    EXPECT_EQ(parallel_find_first(10000, [](std::size_t i) { return i == 9999; }, &pool), 9999u);
}

TEST(WorkerPool, KeySortIsStableAndMatchesStdStableSort) {
    // Each item pairs a key with its original index. A stable sort leaves equal keys in index
    // order, so comparing whole pairs checks stability.
    std::mt19937_64 rng(23);
    using Item = std::pair<std::uint64_t, std::size_t>;
    // Key shapes: all equal, few values, coordinate-like, full width, top bits only.
    const std::vector<std::uint64_t (*)(std::uint64_t)> shapes = {
        [](std::uint64_t) { return std::uint64_t{77}; },
        [](std::uint64_t r) { return r % 3; },
        [](std::uint64_t r) { return ((r >> 20) % 100000) << 16 | (r % 40); },  // (row << 16 | column)
        [](std::uint64_t r) { return r; },
        [](std::uint64_t r) { return (r % 5) << 61; },
    };
    for (unsigned threads : {1u, 2u, 3u}) {
        WorkerPool::Tuning tuning = fine_grained();
        // With min_chunk at 8, sizes 64 and 65 fall on and just past a multiple of it.
        tuning.min_chunk = 8;
        WorkerPool pool(threads, tuning);
        for (std::size_t n : {0u, 1u, 2u, 3u, 64u, 65u, 100u, 54321u}) {
            for (auto shape : shapes) {
                std::vector<Item> items(n);
                for (std::size_t i = 0; i < n; ++i) items[i] = {shape(rng()), i};
                auto want = items;
                std::stable_sort(want.begin(), want.end(), [](const Item& a, const Item& b) { return a.first < b.first; });
                parallel_sort_by_key(std::span(items), &pool);
                ASSERT_EQ(items, want) << "threads " << threads << ", n " << n;
            }
        }
    }
}

// Four callers each submit outer jobs to a three-thread pool, and each outer item submits an inner
// job to the same pool. The test only finishes if inner jobs can make progress while outer items
// wait for them.
TEST(WorkerPool, ConcurrentAndNestedSubmissionsComplete) {
    WorkerPool pool(3, fine_grained());
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            for (int run = 0; run < 10; ++run) {
                // Each outer item runs an inner job on the same pool.
                auto sums = parallel_collect<std::size_t>(
                    64,
                    [&](std::size_t i, std::vector<std::size_t>& out) {
                        auto inner = parallel_collect<std::size_t>(
                            200, [&](std::size_t j, std::vector<std::size_t>& o) { o.push_back(j + i + t); }, &pool);
                        out.push_back(std::accumulate(inner.begin(), inner.end(), std::size_t{0}));
                    },
                    &pool);
                for (std::size_t i = 0; i < sums.size(); ++i)
                    if (sums[i] != 199 * 200 / 2 + 200 * (i + t)) wrong.fetch_add(1);
            }
        });
    }
    for (auto& c : callers) c.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(WorkerPool, GlobalPoolHasOneThreadPerAvailableProcessor) {
    EXPECT_EQ(WorkerPool::global().concurrency(), WorkerPool::available_processors());
    // Two calls must return the same object.
    EXPECT_EQ(&WorkerPool::global(), &WorkerPool::global());
}

#if !defined(__SANITIZE_THREAD__)  // the thread sanitizer refuses threads after a multi-threaded fork
// The parent runs a job on the global pool first, so its worker threads already exist when it
// forks. The child must get a different global pool and finish jobs on it.
TEST(WorkerPool, ChildProcessSearchesAfterParentUsedThePool) {
    WorkerPool& parent_pool = WorkerPool::global();
    const std::size_t n = 200'000;
    auto job = [&](WorkerPool* pool) {
        auto got = parallel_collect<std::size_t>(
            n, [](std::size_t i, std::vector<std::size_t>& out) { if (i % 1000 == 999) out.push_back(i); }, pool);
        // 200000 / 1000 = 200 outputs, the first 999 and the last 199999; the first index that
        // meets the search condition is 150000.
        return got.size() == n / 1000 && got.front() == 999 && got.back() == n - 1 &&
               parallel_find_first(n, [](std::size_t i) { return i >= 150'000; }, pool) == 150'000;
    };
    ASSERT_TRUE(job(&parent_pool));

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A fresh pool in the child, built on demand; twice to reuse it.
        WorkerPool& fresh = WorkerPool::global();
        const bool ok = &fresh != &parent_pool && job(&fresh) && job(nullptr);
        // _exit ends the child at once with the result as its status, without running the test
        // framework's shutdown.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Forking must leave the parent's own pool in working order.
    EXPECT_TRUE(job(nullptr));  // the parent's pool still works
}
#endif

}  // namespace
}  // namespace tabulon
