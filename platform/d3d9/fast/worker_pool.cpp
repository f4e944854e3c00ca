#include "worker_pool.h"

namespace velmora::fast {

WorkerPool::WorkerPool(int workers) {
    if (workers <= 0) workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    threads_.reserve(workers);
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this, i] { workerLoop(i); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    workReady_.notify_all();
    for (std::thread& t : threads_) t.join();
}

uint64_t WorkerPool::submit(Task task, void* context, int tasks) {
    std::unique_lock lock(mutex_);
    jobDone_.wait(lock, [&] { return next_ - oldest_ < kMaxJobs; });
    uint64_t ticket = next_++;
    Job& j = job(ticket);
    j = Job{task, context, tasks, 0, 0};
    if (tasks == 0) {
        // Nothing to run: finished as soon as everything before it is.
        if (unclaimed_ == ticket) ++unclaimed_;
        if (oldest_ == ticket) {
            while (oldest_ < next_ && job(oldest_).finished == job(oldest_).tasks) ++oldest_;
            jobDone_.notify_all();
        }
        return ticket;
    }
    lock.unlock();
    workReady_.notify_all();
    return ticket;
}

void WorkerPool::wait(uint64_t ticket) {
    std::unique_lock lock(mutex_);
    jobDone_.wait(lock, [&] { return oldest_ > ticket; });
}

void WorkerPool::waitAll() {
    std::unique_lock lock(mutex_);
    jobDone_.wait(lock, [&] { return oldest_ == next_; });
}

bool WorkerPool::done(uint64_t ticket) {
    std::lock_guard lock(mutex_);
    return oldest_ > ticket;
}

void WorkerPool::workerLoop(int worker) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Skip jobs whose tasks are all taken (empty jobs included).
        while (unclaimed_ < next_ && job(unclaimed_).claimed == job(unclaimed_).tasks) ++unclaimed_;
        if (unclaimed_ == next_) {
            if (stopping_) return;
            workReady_.wait(lock);
            continue;
        }
        uint64_t ticket = unclaimed_;
        Job& j = job(ticket);
        int index = j.claimed++;
        Task task = j.task;
        void* context = j.context;
        lock.unlock();
        task(context, index, worker);
        lock.lock();
        if (++j.finished == j.tasks && ticket == oldest_) {
            while (oldest_ < next_ && job(oldest_).finished == job(oldest_).tasks) ++oldest_;
            jobDone_.notify_all();
        }
    }
}

}  // namespace velmora::fast
