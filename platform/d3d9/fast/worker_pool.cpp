#include "worker_pool.h"

#include <csignal>

namespace velmora::fast {
namespace {

// Tells the processor that this is a spin-wait (x86 PAUSE, arm64 YIELD), so
// that it eases off the core's other hardware thread and the memory bus.
inline void spinPause() {
#if defined(VELMORA_X86)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

// Spins until `ready` or spinTime has passed; whether it became ready. It
// yields the processor between looks, so that on a machine with more
// runnable threads than cores the spinners do not hold up the threads with
// work.
template <class Ready>
bool spinUntil(Ready ready) {
    const auto end = std::chrono::steady_clock::now() + WorkerPool::spinTime;
    for (;;) {
        for (int i = 0; i < 16; ++i) {
            if (ready()) return true;
            spinPause();
        }
        std::this_thread::yield();
        if (std::chrono::steady_clock::now() >= end) return ready();
    }
}

}  // namespace

WorkerPool::WorkerPool(int workers) {
    if (workers <= 0) workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    threads_.reserve(workers);
    // The workers leave every signal to the program's own thread, whose
    // handlers can then count on what that thread holds back (an output's
    // temporary file is noted with signals held).
    sigset_t all;
    sigfillset(&all);
    for (int i = 0; i < workers; ++i)
        threads_.emplace_back([this, i, all] {
            pthread_sigmask(SIG_BLOCK, &all, nullptr);
            workerLoop(i);
        });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        published_.fetch_add(1, std::memory_order_release);
    }
    workReady_.notify_all();
    for (std::thread& t : threads_) t.join();
}

uint64_t WorkerPool::submit(Task task, void* context, int tasks) {
    std::unique_lock lock(mutex_);
    while (next_ - oldest_ >= kMaxJobs) {
        const uint64_t oldest = oldest_;
        lock.unlock();
        wait(oldest);
        lock.lock();
    }
    uint64_t ticket = next_++;
    Job& j = job(ticket);
    j = Job{task, context, tasks, 0, 0};
    if (tasks == 0) {
        // Nothing to run: finished as soon as everything before it is.
        if (unclaimed_ == ticket) ++unclaimed_;
        if (oldest_ == ticket) finishedUpTo(ticket);
        return ticket;
    }
    published_.store(next_, std::memory_order_release);
    // As many sleepers as there are tasks: a set-up job wakes one.
    const int sleeping = sleepingWorkers_;
    lock.unlock();
    if (tasks >= sleeping) {
        if (sleeping > 0) workReady_.notify_all();
    } else {
        for (int i = 0; i < tasks; ++i) workReady_.notify_one();
    }
    return ticket;
}

// With the lock held: `ticket` is finished and it was the oldest.
void WorkerPool::finishedUpTo(uint64_t ticket) {
    oldest_ = ticket;
    while (oldest_ < next_ && job(oldest_).finished == job(oldest_).tasks) ++oldest_;
    finished_.store(oldest_, std::memory_order_release);
    if (sleepingWaiters_ > 0) jobDone_.notify_all();
}

void WorkerPool::wait(uint64_t ticket) {
    if (spinUntil([&] { return finished_.load(std::memory_order_acquire) > ticket; })) return;
    std::unique_lock lock(mutex_);
    ++sleepingWaiters_;
    jobDone_.wait(lock, [&] { return oldest_ > ticket; });
    --sleepingWaiters_;
}

void WorkerPool::waitAll() {
    uint64_t last;
    {
        std::lock_guard lock(mutex_);
        if (oldest_ == next_) return;
        last = next_ - 1;
    }
    wait(last);
}

bool WorkerPool::done(uint64_t ticket) { return finished_.load(std::memory_order_acquire) > ticket; }

void WorkerPool::workerLoop(int worker) {
    std::unique_lock lock(mutex_);
    bool spun = false;
    for (;;) {
        // Skip jobs whose tasks are all taken (empty jobs included).
        while (unclaimed_ < next_ && job(unclaimed_).claimed == job(unclaimed_).tasks) ++unclaimed_;
        if (unclaimed_ == next_) {
            if (stopping_) return;
            if (!spun) {
                const uint64_t seen = published_.load(std::memory_order_relaxed);
                lock.unlock();
                spinUntil([&] { return published_.load(std::memory_order_acquire) != seen; });
                lock.lock();
                spun = true;
                continue;
            }
            ++sleepingWorkers_;
            workReady_.wait(lock);
            --sleepingWorkers_;
            spun = false;
            continue;
        }
        spun = false;
        uint64_t ticket = unclaimed_;
        Job& j = job(ticket);
        int index = j.claimed++;
        Task task = j.task;
        void* context = j.context;
        lock.unlock();
        task(context, index, worker);
        lock.lock();
        if (++j.finished == j.tasks && ticket == oldest_) finishedUpTo(ticket);
    }
}

}  // namespace velmora::fast
