// The fast rasterizer's own threads. Jobs are split into numbered tasks (one
// per screen tile); workers take tasks of the oldest unfinished job first, so
// frames finish in the order they were submitted. The device's thread only
// submits and waits; it never runs tasks itself. Frames come back to back, so
// a worker out of tasks, and a waiting device thread, keep looking for a
// short while (spinTime) before they sleep: waking a sleeping thread costs
// more than a small frame's whole work.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::fast {

class WorkerPool {
public:
    using Task = void (*)(void* context, int task, int worker);

    // workers <= 0 means one per hardware thread.
    explicit WorkerPool(int workers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int size() const { return static_cast<int>(threads_.size()); }

    // Queues task(context, i, worker) for i in [0, tasks) and returns at once
    // with a ticket, unless kMaxJobs jobs are already pending; then it first
    // waits for the oldest to finish. `context` must stay valid until then.
    uint64_t submit(Task task, void* context, int tasks);
    // Returns when the job with this ticket and every earlier one are done.
    void wait(uint64_t ticket);
    void waitAll();
    bool done(uint64_t ticket);

    static constexpr int kMaxJobs = 8;
    static constexpr std::chrono::microseconds spinTime{200};

private:
    struct Job {
        Task task = nullptr;
        void* context = nullptr;
        int tasks = 0;
        int claimed = 0;
        int finished = 0;
    };

    void workerLoop(int worker);
    Job& job(uint64_t ticket) { return jobs_[ticket % kMaxJobs]; }

    void finishedUpTo(uint64_t ticket);

    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable jobDone_;
    Job jobs_[kMaxJobs];
    uint64_t oldest_ = 0;     // first ticket not yet finished
    uint64_t unclaimed_ = 0;  // first ticket with tasks nobody has taken
    uint64_t next_ = 0;       // ticket of the next submitted job
    bool stopping_ = false;
    int sleepingWorkers_ = 0;
    int sleepingWaiters_ = 0;
    // Copies of next_ and oldest_ (and a bump on stopping) for the spinners,
    // who read them without the lock.
    std::atomic<uint64_t> published_{0};
    std::atomic<uint64_t> finished_{0};
    std::vector<std::thread> threads_;
};

}  // namespace velmora::fast
