// Per-instance claims: one atomic counter per Python object says whether a call is using
// it. Queries take a shared claim (the counter counts them); editing methods take an
// exclusive claim (the counter holds a marker). A conflicting claim raises RuntimeError
// ("Already mutably borrowed" for shared-while-exclusive, "Already borrowed" for
// exclusive-while-any), which is what re-entrant Python code (an __index__ running
// during an exclusive call) sees. Claims never wait.
#pragma once

#include <atomic>
#include <cstdint>

#include "py/errors.hpp"

namespace tabulon::py {

class Claims {
public:
    void acquire_shared() {
        std::uint32_t state = state_.load(std::memory_order_relaxed);
        do {
            if (state >= kExclusive - 1) raise(PyExc_RuntimeError, "Already mutably borrowed");
        } while (!state_.compare_exchange_weak(state, state + 1, std::memory_order_acquire, std::memory_order_relaxed));
    }
    void release_shared() noexcept { state_.fetch_sub(1, std::memory_order_release); }

    void acquire_exclusive() {
        std::uint32_t expected = 0;
        if (!state_.compare_exchange_strong(expected, kExclusive, std::memory_order_acquire, std::memory_order_relaxed))
            raise(PyExc_RuntimeError, "Already borrowed");
    }
    void release_exclusive() noexcept { state_.store(0, std::memory_order_release); }

private:
    static constexpr std::uint32_t kExclusive = UINT32_MAX;
    std::atomic<std::uint32_t> state_{0};
};

class SharedClaim {
public:
    explicit SharedClaim(Claims& claims) : claims_(claims) { claims_.acquire_shared(); }
    ~SharedClaim() { claims_.release_shared(); }
    SharedClaim(const SharedClaim&) = delete;
    SharedClaim& operator=(const SharedClaim&) = delete;

private:
    Claims& claims_;
};

class ExclusiveClaim {
public:
    explicit ExclusiveClaim(Claims& claims) : claims_(claims) { claims_.acquire_exclusive(); }
    ~ExclusiveClaim() { claims_.release_exclusive(); }
    ExclusiveClaim(const ExclusiveClaim&) = delete;
    ExclusiveClaim& operator=(const ExclusiveClaim&) = delete;

private:
    Claims& claims_;
};

}  // namespace tabulon::py
