// Data-parallel loops on the worker pool: ordered collect/filter, find-first, for-each and
// a key sort.
// Results never depend on how the work was divided: collected items come out in index
// order and find-first returns the smallest matching index. Pass a pool to choose one;
// without it, small inputs run inline and larger ones on the process-wide pool.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "parallel/pool.hpp"

namespace tabulon {

namespace parallel_detail {

// "No match yet" in the atomic of find-first.
inline constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// nullptr: run inline. The process-wide pool is only created for inputs that use it.
inline WorkerPool* choose_pool(std::size_t items, WorkerPool* pool) {
    if (pool) return pool;
    if (items < WorkerPool::Tuning{}.inline_below) return nullptr;
    return &WorkerPool::global();
}

}  // namespace parallel_detail

// Calls fn(i, out) for every i in [0, items); fn appends any number of values to `out`.
// Returns every appended value in index order. Each chunk appends to its own vector; the
// joined result is counted first and reserved once.
template <class Out, class Fn>
std::vector<Out> parallel_collect(std::size_t items, Fn&& fn, WorkerPool* pool = nullptr) {
    WorkerPool* p = parallel_detail::choose_pool(items, pool);
    const std::size_t chunks = p ? p->chunk_count(items) : 1;
    if (chunks <= 1) {
        std::vector<Out> out;
        for (std::size_t i = 0; i < items; ++i) fn(i, out);
        return out;
    }
    std::vector<std::vector<Out>> parts(chunks);
    auto body = [&](WorkerPool::Job&, std::size_t chunk) {
        const std::size_t end = WorkerPool::chunk_begin(items, chunks, chunk + 1);
        // Filled on this thread's stack: neighbouring entries of `parts` share cache lines.
        std::vector<Out> local;
        for (std::size_t i = WorkerPool::chunk_begin(items, chunks, chunk); i < end; ++i) fn(i, local);
        parts[chunk] = std::move(local);
    };
    p->run(chunks, body);
    std::size_t total = 0;
    for (const auto& part : parts) total += part.size();
    std::vector<Out> out;
    out.reserve(total);
    for (auto& part : parts) std::move(part.begin(), part.end(), std::back_inserter(out));
    return out;
}

// Calls fn(begin, end) on disjoint ranges covering [0, items).
template <class Fn>
void parallel_for(std::size_t items, Fn&& fn, WorkerPool* pool = nullptr) {
    WorkerPool* p = parallel_detail::choose_pool(items, pool);
    const std::size_t chunks = p ? p->chunk_count(items) : 1;
    if (chunks <= 1) {
        if (items > 0) fn(std::size_t{0}, items);
        return;
    }
    auto body = [&](WorkerPool::Job&, std::size_t chunk) {
        fn(WorkerPool::chunk_begin(items, chunks, chunk), WorkerPool::chunk_begin(items, chunks, chunk + 1));
    };
    p->run(chunks, body);
}

// The elements of `items` satisfying pred(element), in list order.
template <class T, class Pred>
std::vector<T> parallel_filter(std::span<const T> items, Pred&& pred, WorkerPool* pool = nullptr) {
    return parallel_collect<T>(
        items.size(),
        [&](std::size_t i, std::vector<T>& out) {
            if (pred(items[i])) out.push_back(items[i]);
        },
        pool);
}

// The smallest i in [0, items) with pred(state, i), if any; `state` is made by
// make_state() once per chunk (scratch space such as a regex match block). Chunks after
// the one holding the earliest match found so far are not started, and a chunk stops
// early once an earlier chunk has matched; every chunk before the answer's is scanned in
// full, so the answer is the same however the chunks were shared out.
template <class MakeState, class Pred>
std::optional<std::size_t> parallel_find_first_with(std::size_t items, MakeState&& make_state, Pred&& pred,
                                                    WorkerPool* pool = nullptr) {
    WorkerPool* p = parallel_detail::choose_pool(items, pool);
    const std::size_t chunks = p ? p->chunk_count(items) : 1;
    if (chunks <= 1) {
        if (items == 0) return std::nullopt;
        auto state = make_state();
        for (std::size_t i = 0; i < items; ++i)
            if (pred(state, i)) return i;
        return std::nullopt;
    }
    std::atomic<std::size_t> best{parallel_detail::kNone};
    auto body = [&](WorkerPool::Job& job, std::size_t chunk) {
        const std::size_t begin = WorkerPool::chunk_begin(items, chunks, chunk);
        const std::size_t end = WorkerPool::chunk_begin(items, chunks, chunk + 1);
        auto state = make_state();
        for (std::size_t i = begin; i < end; ++i) {
            if (((i - begin) & 255) == 0 && job.stop_at() <= chunk) return;
            if (pred(state, i)) {
                std::size_t current = best.load(std::memory_order_relaxed);
                while (i < current && !best.compare_exchange_weak(current, i, std::memory_order_relaxed)) {
                }
                job.lower_stop_at(chunk + 1);
                return;
            }
        }
    };
    p->run(chunks, body);
    const std::size_t found = best.load(std::memory_order_relaxed);
    if (found == parallel_detail::kNone) return std::nullopt;
    return found;
}

// The smallest i in [0, items) with pred(i), if any (see parallel_find_first_with).
template <class Pred>
std::optional<std::size_t> parallel_find_first(std::size_t items, Pred&& pred, WorkerPool* pool = nullptr) {
    struct NoState {};
    return parallel_find_first_with(
        items, [] { return NoState{}; }, [&](NoState&, std::size_t i) { return pred(i); }, pool);
}

// Stable sort of (key, value) pairs ascending by key: a least-significant-digit radix sort
// on the key's bytes, skipping bytes that are the same in every key (coordinate keys of
// one sheet usually need three passes). Each pass counts per chunk in parallel, then
// scatters per chunk to precomputed offsets, so the result does not depend on how the
// chunks were shared out. Byte digits keep the scatter within the TLB's reach.
template <class V>
void parallel_sort_by_key(std::span<std::pair<std::uint64_t, V>> items, WorkerPool* pool = nullptr) {
    using Item = std::pair<std::uint64_t, V>;
    // The scratch buffer is raw storage, filled by copy construction.
    static_assert(std::is_trivially_destructible_v<Item> && std::is_nothrow_copy_constructible_v<Item>);
    const std::size_t n = items.size();
    if (n < 2) return;
    if (n <= 64) {
        // Each radix pass costs a 256-entry count table whatever n is, plus a scratch
        // buffer: for the many small sheets a stable insertion sort is several times faster.
        for (std::size_t i = 1; i < n; ++i) {
            const Item item = items[i];
            std::size_t j = i;
            for (; j > 0 && items[j - 1].first > item.first; --j) items[j] = items[j - 1];
            items[j] = item;
        }
        return;
    }
    WorkerPool* p = parallel_detail::choose_pool(n, pool);
    const std::size_t chunks = p ? std::min<std::size_t>(p->chunk_count(n), std::size_t{p->concurrency()} * 4) : 1;
    auto run = [&](auto& body) {
        if (chunks == 1) {
            body(std::size_t{0});
        } else {
            auto job_body = [&](WorkerPool::Job&, std::size_t c) { body(c); };
            p->run(chunks, job_body);
        }
    };
    auto begin_of = [&](std::size_t c) { return WorkerPool::chunk_begin(n, chunks, c); };

    // Bits that differ from the first key somewhere; the others need no pass.
    std::vector<std::uint64_t> differing(chunks, 0);
    const std::uint64_t first_key = items[0].first;
    auto scan = [&](std::size_t c) {
        std::uint64_t bits = 0;
        for (std::size_t i = begin_of(c), end = begin_of(c + 1); i < end; ++i) bits |= items[i].first ^ first_key;
        differing[c] = bits;
    };
    run(scan);
    std::uint64_t diff = 0;
    for (std::uint64_t bits : differing) diff |= bits;
    if (diff == 0) return;

    constexpr std::size_t kBuckets = 256;
    const std::unique_ptr<Item[], void (*)(Item*)> buffer(static_cast<Item*>(::operator new(n * sizeof(Item))),
                                                          [](Item* block) { ::operator delete(block); });
    std::vector<std::size_t> offsets(chunks * kBuckets);
    Item* src = items.data();
    Item* dst = buffer.get();
    for (unsigned shift = 0; shift < 64; shift += 8) {
        if (((diff >> shift) & 0xFF) == 0) continue;  // this byte is the same in every key
        auto count = [&](std::size_t c) {
            std::size_t* counts = offsets.data() + c * kBuckets;
            std::fill(counts, counts + kBuckets, 0);
            for (std::size_t i = begin_of(c), end = begin_of(c + 1); i < end; ++i) ++counts[(src[i].first >> shift) & 0xFF];
        };
        run(count);
        // Digit-major, chunk-minor running totals keep equal digits in input order.
        std::size_t total = 0;
        for (std::size_t d = 0; d < kBuckets; ++d) {
            for (std::size_t c = 0; c < chunks; ++c) {
                std::size_t& slot = offsets[c * kBuckets + d];
                const std::size_t k = slot;
                slot = total;
                total += k;
            }
        }
        auto scatter = [&](std::size_t c) {
            std::size_t* next = offsets.data() + c * kBuckets;
            for (std::size_t i = begin_of(c), end = begin_of(c + 1); i < end; ++i)
                std::construct_at(dst + next[(src[i].first >> shift) & 0xFF]++, src[i]);
        };
        run(scatter);
        std::swap(src, dst);
    }
    if (src != items.data()) {
        auto copy_back = [&](std::size_t c) {
            for (std::size_t i = begin_of(c), end = begin_of(c + 1); i < end; ++i) std::construct_at(items.data() + i, src[i]);
        };
        run(copy_back);
    }
}

}  // namespace tabulon
