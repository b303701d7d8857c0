// Compact reader-writer lock for records that are many and locked for nanoseconds (cells,
// comments): one 32-bit atomic with C++20 wait/notify. A waiting writer sets a flag that
// keeps new readers out, so a stream of readers cannot starve it. Not re-entrant.
#pragma once

#include <atomic>
#include <cstdint>

namespace tabulon {

class CompactRwLock {
public:
    void lock_shared() noexcept {
        std::uint32_t s = state_.load(std::memory_order_relaxed);
        for (;;) {
            if (s & (kWriter | kWriterWaiting)) {
                state_.wait(s, std::memory_order_relaxed);
                s = state_.load(std::memory_order_relaxed);
                continue;
            }
            if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed))
                return;
        }
    }

    void unlock_shared() noexcept {
        const std::uint32_t prev = state_.fetch_sub(1, std::memory_order_release);
        if ((prev & kReaderMask) == 1 && (prev & kWriterWaiting)) state_.notify_all();
    }

    void lock() noexcept {
        std::uint32_t s = state_.load(std::memory_order_relaxed);
        for (;;) {
            if ((s & (kWriter | kReaderMask)) == 0) {
                // Taking the lock clears the waiting flag; other waiting writers set it again.
                if (state_.compare_exchange_weak(s, kWriter, std::memory_order_acquire, std::memory_order_relaxed))
                    return;
                continue;
            }
            if (!(s & kWriterWaiting)) {
                if (!state_.compare_exchange_weak(s, s | kWriterWaiting, std::memory_order_relaxed,
                                                  std::memory_order_relaxed))
                    continue;
                s |= kWriterWaiting;
            }
            state_.wait(s, std::memory_order_relaxed);
            s = state_.load(std::memory_order_relaxed);
        }
    }

    void unlock() noexcept {
        state_.store(0, std::memory_order_release);
        state_.notify_all();
    }

    // For a record that will never be locked again (a frozen cell): its word, free for
    // other use. Set before the record is shared, read afterwards.
    void store_word(std::uint32_t word) noexcept { state_.store(word, std::memory_order_relaxed); }
    std::uint32_t word() const noexcept { return state_.load(std::memory_order_relaxed); }

private:
    static constexpr std::uint32_t kWriter = 1u << 31;
    static constexpr std::uint32_t kWriterWaiting = 1u << 30;
    static constexpr std::uint32_t kReaderMask = kWriterWaiting - 1;

    std::atomic<std::uint32_t> state_{0};
};

}  // namespace tabulon
