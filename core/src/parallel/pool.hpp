// The process-wide worker pool behind every parallel search, filter and sort.
// A job is a range of chunks claimed dynamically; the submitting thread works on its own
// job too, so a job always finishes even when every helper is busy elsewhere (concurrent
// or nested submissions cannot deadlock), and small jobs never wait for a wake-up.
// Helpers never touch Python. A forked child abandons its parent's pool and builds a new
// one on its next job.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tabulon {

struct PoolTuning {
    // Inputs shorter than this run on the calling thread alone.
    std::size_t inline_below = 4096;
    // Smallest chunk worth handing to another thread.
    std::size_t min_chunk = 1024;
    // Chunks per thread for a large input: enough for dynamic balancing.
    std::size_t chunks_per_thread = 16;
};

class WorkerPool {
public:
    using Tuning = PoolTuning;

    // A job in progress; the chunk body may ask whether its work is still wanted.
    class Job {
    public:
        // Chunks with an index at or above this are not started (find-first lowers it to
        // just past the chunk holding the earliest match; an exception lowers it to 0).
        std::size_t stop_at() const noexcept { return stop_at_.load(std::memory_order_acquire); }
        void lower_stop_at(std::size_t chunk) noexcept;

    private:
        friend class WorkerPool;
        using Body = void (*)(void* context, Job& job, std::size_t chunk);
        Job(Body body, void* context, std::size_t chunks) noexcept
            : body_(body), context_(context), chunks_(chunks), stop_at_(chunks) {}
        void work() noexcept;

        Body body_;
        void* context_;
        std::size_t chunks_;
        std::atomic<std::size_t> next_{0};
        std::atomic<std::size_t> stop_at_;
        std::atomic<bool> failed_{false};
        std::exception_ptr error_;  // written once, by the thread that set failed_
        unsigned helpers_inside_ = 0;  // guarded by the pool's mutex
    };

    // `threads` counts the calling thread: a pool of N runs N-1 helper threads.
    explicit WorkerPool(unsigned threads, Tuning tuning = {});
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Joins the helpers; the process-wide pool is never destroyed.
    ~WorkerPool();

    // The process-wide pool: created on first use with one thread per processor available
    // to the process (the caller being one of them).
    static WorkerPool& global();
    // Processors in this process's affinity mask (at least 1).
    static unsigned available_processors() noexcept;

    unsigned concurrency() const noexcept { return static_cast<unsigned>(helpers_.size()) + 1; }
    const Tuning& tuning() const noexcept { return tuning_; }

    // Number of chunks a job over `items` elements is split into (1 means inline).
    std::size_t chunk_count(std::size_t items) const noexcept;
    // Bounds of chunk `chunk` out of `chunks` over `items` elements: [begin, end).
    static std::size_t chunk_begin(std::size_t items, std::size_t chunks, std::size_t chunk) noexcept {
        return static_cast<std::size_t>((static_cast<unsigned __int128>(items) * chunk) / chunks);
    }

    // Runs body(job, chunk) for every chunk in [0, chunks) not skipped through stop_at,
    // on the calling thread and any idle helpers; returns when no thread works on the job
    // any more. The first exception thrown by a body cancels the rest and is rethrown here.
    template <class F>
    void run(std::size_t chunks, F& body) {
        Job job(
            [](void* context, Job& j, std::size_t chunk) { (*static_cast<F*>(context))(j, chunk); },
            &body, chunks);
        execute(job);
    }

private:
    void execute(Job& job);
    void helper_loop();
    void unqueue(Job& job) noexcept;  // caller holds mutex_

    Tuning tuning_;
    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable job_left_;
    std::vector<Job*> queue_;  // open jobs, oldest first
    unsigned idle_ = 0;
    bool stopping_ = false;
};

}  // namespace tabulon
