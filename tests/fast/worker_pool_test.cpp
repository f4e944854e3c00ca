#include "worker_pool.h"
#include "tile_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <vector>

using velmora::fast::WorkerPool;

namespace {

struct Counts {
    std::vector<std::atomic<int>> runs;
    std::atomic<int> maxWorker{-1};
    explicit Counts(int n) : runs(n) {}
};

void countTask(void* context, int task, int worker) {
    auto* c = static_cast<Counts*>(context);
    c->runs[task].fetch_add(1);
    int seen = c->maxWorker.load();
    while (worker > seen && !c->maxWorker.compare_exchange_weak(seen, worker)) {
    }
}

// Records the order in which two jobs' tasks finish relative to a shared clock.
struct Ordered {
    std::atomic<int>* clock;
    std::vector<int> stamps;
};

void stampTask(void* context, int task, int) {
    auto* o = static_cast<Ordered*>(context);
    o->stamps[task] = o->clock->fetch_add(1);
}

}  // namespace

TEST(WorkerPool, RunsEveryTaskExactlyOnceAtAnySize) {
    for (int workers : {1, 2, 7}) {
        WorkerPool pool(workers);
        EXPECT_EQ(pool.size(), workers);
        for (int tasks : {0, 1, 3, 130, 1000}) {
            Counts counts(tasks);
            pool.wait(pool.submit(countTask, &counts, tasks));
            for (int i = 0; i < tasks; ++i) ASSERT_EQ(counts.runs[i].load(), 1) << workers << " " << tasks << " " << i;
            EXPECT_LT(counts.maxWorker.load(), workers);
        }
    }
}

TEST(WorkerPool, ZeroMeansOneWorkerPerHardwareThread) {
    WorkerPool pool(0);
    EXPECT_EQ(pool.size(), static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}

TEST(WorkerPool, MoreJobsThanSlotsAllFinishAndWaitCoversEarlierJobs) {
    WorkerPool pool(3);
    constexpr int kJobs = WorkerPool::kMaxJobs * 3;
    std::deque<Counts> counts;  // stable addresses while the pool runs
    uint64_t last = 0;
    for (int j = 0; j < kJobs; ++j) {
        counts.emplace_back(17 + j % 5);
        last = pool.submit(countTask, &counts.back(), 17 + j % 5);
    }
    pool.wait(last);
    EXPECT_TRUE(pool.done(last));
    for (auto& c : counts)
        for (auto& r : c.runs) ASSERT_EQ(r.load(), 1);
}

TEST(WorkerPool, OneWorkerFinishesJobsInSubmissionOrder) {
    WorkerPool pool(1);
    std::atomic<int> clock{0};
    Ordered first{&clock, std::vector<int>(50)};
    Ordered second{&clock, std::vector<int>(50)};
    pool.submit(stampTask, &first, 50);
    uint64_t t = pool.submit(stampTask, &second, 50);
    pool.wait(t);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(first.stamps[i], i);
        EXPECT_EQ(second.stamps[i], 50 + i);
    }
}

TEST(WorkerPool, DestructionFinishesQueuedWork) {
    Counts counts(200);
    {
        WorkerPool pool(2);
        pool.submit(countTask, &counts, 200);
    }
    for (auto& r : counts.runs) EXPECT_EQ(r.load(), 1);
}

namespace {

// Tasks of job j record j in their tile's list in turn; early jobs are made
// slower so that, without the ordering, later jobs would overtake them.
struct OrderedJob {
    velmora::fast::TileOrder* order;
    std::vector<std::vector<int>>* seen;
    int job;
};

// Job j draws its tile when due; a job left with the tile is drawn by the
// task that passes the tile to it, as the rasterizer's tiles do.
void orderedTask(void* context, int tile, int) {
    auto* j = static_cast<OrderedJob*>(context);
    if (!j->order->claim(size_t(tile), uint64_t(j->job), j)) return;
    for (const OrderedJob* next = j; next;) {
        volatile int spin = 0;
        for (int i = 0; i < (next->job % 2 ? 0 : 20000); ++i) spin = spin + 1;
        (*next->seen)[size_t(tile)].push_back(next->job);
        next = static_cast<const OrderedJob*>(next->order->pass(size_t(tile), uint64_t(next->job)));
    }
}

}  // namespace

TEST(TileOrder, EveryTileSeesItsJobsInSubmissionOrder) {
    constexpr int kTiles = 3, kJobs = 40;
    for (int workers : {2, 6}) {
        WorkerPool pool(workers);
        velmora::fast::TileOrder order(kTiles);
        std::vector<std::vector<int>> seen(kTiles);
        std::deque<OrderedJob> jobs;
        for (int j = 0; j < kJobs; ++j) {
            jobs.push_back({&order, &seen, j});
            pool.submit(orderedTask, &jobs.back(), kTiles);
        }
        pool.waitAll();
        for (const auto& tile : seen) {
            ASSERT_EQ(tile.size(), size_t(kJobs));
            for (int j = 0; j < kJobs; ++j) EXPECT_EQ(tile[size_t(j)], j) << workers << " workers";
        }
    }
}

// The hand-over on one thread: the batch after the one being drawn is left
// with the tile and comes back from the pass; the tiles are independent.
TEST(TileOrder, NextBatchIsLeftWithTheTileAndReturnedByThePass) {
    velmora::fast::TileOrder order(2);
    int first = 0, second = 0, third = 0;
    EXPECT_TRUE(order.claim(0, 0, &first));
    EXPECT_FALSE(order.claim(0, 1, &second));
    EXPECT_TRUE(order.claim(1, 0, &first));
    EXPECT_EQ(order.pass(1, 0), nullptr);
    EXPECT_EQ(order.pass(0, 0), &second);
    EXPECT_FALSE(order.claim(0, 2, &third));
    EXPECT_EQ(order.pass(0, 1), &third);
    EXPECT_EQ(order.pass(0, 2), nullptr);
    EXPECT_TRUE(order.claim(0, 3, &first));
    EXPECT_TRUE(order.claim(1, 1, &second));
}

// Batches further ahead are left too, in any order of arrival, and the
// passes hand them back one by one in submission order.
TEST(TileOrder, BatchesSeveralAheadAreLeftAndReturnedInOrder) {
    velmora::fast::TileOrder order(1);
    int work[9] = {};
    EXPECT_TRUE(order.claim(0, 0, &work[0]));
    for (int b : {3, 1, 8, 2, 5, 7, 4, 6}) EXPECT_FALSE(order.claim(0, uint64_t(b), &work[b])) << b;
    for (int b = 0; b < 8; ++b) EXPECT_EQ(order.pass(0, uint64_t(b)), &work[b + 1]) << b;
    EXPECT_EQ(order.pass(0, 8), nullptr);
    EXPECT_TRUE(order.claim(0, 9, &work[0]));
}
