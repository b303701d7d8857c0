#include "parallel/pool.hpp"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace tabulon {

void WorkerPool::Job::lower_stop_at(std::size_t chunk) noexcept {
    std::size_t current = stop_at_.load(std::memory_order_relaxed);
    while (chunk < current &&
           !stop_at_.compare_exchange_weak(current, chunk, std::memory_order_acq_rel, std::memory_order_relaxed)) {
    }
}

void WorkerPool::Job::work() noexcept {
    for (;;) {
        // Chunks are claimed in increasing order, so once one is past stop_at all later
        // ones are too.
        const std::size_t chunk = next_.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= chunks_ || chunk >= stop_at()) return;
        try {
            body_(context_, *this, chunk);
        } catch (...) {
            if (!failed_.exchange(true, std::memory_order_acq_rel)) error_ = std::current_exception();
            lower_stop_at(0);
            return;
        }
    }
}

WorkerPool::WorkerPool(unsigned threads, Tuning tuning) : tuning_(tuning) {
    if (tuning_.min_chunk == 0) tuning_.min_chunk = 1;
    if (tuning_.chunks_per_thread == 0) tuning_.chunks_per_thread = 1;
    const unsigned helpers = threads > 1 ? threads - 1 : 0;
    helpers_.reserve(helpers);

    // Helpers take no asynchronous signals: the process's handlers (the interpreter's
    // among them) expect to run on the threads that the program itself started. Faults
    // stay deliverable so a crash in a helper is still reported where it happened.
    sigset_t blocked, previous;
    sigfillset(&blocked);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&blocked, fault);
    pthread_sigmask(SIG_SETMASK, &blocked, &previous);
    for (unsigned i = 0; i < helpers; ++i) {
        try {
            helpers_.emplace_back([this] { helper_loop(); });
        } catch (const std::system_error&) {
            break;  // fewer helpers: every job still completes on its caller
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

unsigned WorkerPool::available_processors() noexcept {
    for (int size = 1024; size <= (1 << 20); size *= 4) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set) break;
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        if (sched_getaffinity(0, bytes, set) == 0) {
            const int count = CPU_COUNT_S(bytes, set);
            CPU_FREE(set);
            return count > 0 ? static_cast<unsigned>(count) : 1u;
        }
        CPU_FREE(set);
        if (errno != EINVAL) break;  // EINVAL: the kernel's mask is larger than ours
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? hw : 1u;
}

std::size_t WorkerPool::chunk_count(std::size_t items) const noexcept {
    if (helpers_.empty() || items < tuning_.inline_below || items == 0) return 1;
    const std::size_t by_size = (items + tuning_.min_chunk - 1) / tuning_.min_chunk;
    const std::size_t by_threads = std::size_t{concurrency()} * tuning_.chunks_per_thread;
    return std::max<std::size_t>(1, std::min(by_size, by_threads));
}

void WorkerPool::unqueue(Job& job) noexcept {
    const auto it = std::find(queue_.begin(), queue_.end(), &job);
    if (it != queue_.end()) queue_.erase(it);
}

void WorkerPool::execute(Job& job) {
    if (job.chunks_ == 0) return;
    if (job.chunks_ > 1 && !helpers_.empty()) {
        bool wake;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(&job);
            wake = idle_ > 0;
        }
        if (wake) work_ready_.notify_all();
        job.work();
        std::unique_lock lock(mutex_);
        unqueue(job);  // no helper can find the job from here on
        job_left_.wait(lock, [&] { return job.helpers_inside_ == 0; });
    } else {
        job.work();
    }
    if (job.error_) std::rethrow_exception(job.error_);
}

void WorkerPool::helper_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        while (!stopping_ && queue_.empty()) {
            ++idle_;
            work_ready_.wait(lock);
            --idle_;
        }
        if (stopping_) return;
        Job& job = *queue_.front();
        ++job.helpers_inside_;
        lock.unlock();
        job.work();
        lock.lock();
        unqueue(job);  // every chunk is claimed or skipped
        if (--job.helpers_inside_ == 0) job_left_.notify_all();
    }
}

// ---- the process-wide pool and fork ----

namespace {

std::atomic<WorkerPool*> g_pool{nullptr};
std::mutex g_create_mutex;
// Pools left behind by fork(): their threads do not exist in the child, so they can
// neither be used nor joined. Kept reachable so leak checkers stay quiet.
std::vector<WorkerPool*>* g_abandoned = nullptr;

void before_fork() noexcept { g_create_mutex.lock(); }
void after_fork_in_parent() noexcept { g_create_mutex.unlock(); }
void after_fork_in_child() noexcept {
    g_create_mutex.unlock();
    WorkerPool* old = g_pool.exchange(nullptr, std::memory_order_acq_rel);
    if (old) {
        try {
            if (!g_abandoned) g_abandoned = new std::vector<WorkerPool*>;
            g_abandoned->push_back(old);
        } catch (...) {
            // Out of memory while forking: losing track of the old pool only leaks it.
        }
    }
}

}  // namespace

WorkerPool& WorkerPool::global() {
    if (WorkerPool* pool = g_pool.load(std::memory_order_acquire)) return *pool;
    static const bool fork_handlers = [] {
        pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
        return true;
    }();
    (void)fork_handlers;
    std::lock_guard lock(g_create_mutex);
    WorkerPool* pool = g_pool.load(std::memory_order_acquire);
    if (!pool) {
        pool = new WorkerPool(available_processors());
        g_pool.store(pool, std::memory_order_release);
    }
    return *pool;
}

}  // namespace tabulon
