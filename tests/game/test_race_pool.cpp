#include "game/race_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

struct Counts {
    std::vector<std::atomic<int>> runs;
    explicit Counts(int n) : runs(size_t(n)) {}
    static void task(int t, void *arg) {
        static_cast<Counts *>(arg)->runs[size_t(t)].fetch_add(1, std::memory_order_relaxed);
    }
    bool each_once(int n) const {
        for (int t = 0; t < n; ++t)
            if (runs[size_t(t)].load() != 1) return false;
        return true;
    }
    void clear() {
        for (auto &r : runs) r.store(0);
    }
};

class RacePool : public ::testing::Test {
  protected:
    void TearDown() override { race_pool_set_threads(race_pool_default_threads()); }
};

// Stage after stage of every size, with pauses that let the workers fall
// asleep between some of them: every task runs exactly once, and no stage
// waits for a wake-up that never comes (a lost one hangs the test).
TEST_F(RacePool, EveryTaskOfEveryStageRunsOnce) {
    for (const int threads : {0, 1, 2, 8}) {
        race_pool_set_threads(threads);
        EXPECT_EQ(race_pool_workers(), threads > 1 ? threads - 1 : 0);
        Counts c(300);
        for (int stage = 0; stage < 3000; ++stage) {
            const int n = (stage * 37) % 300;
            if (stage % 500 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
            if (stage % 7 == 0) race_pool_wake();
            c.clear();
            race_pool_run(n, Counts::task, &c);
            ASSERT_TRUE(c.each_once(n)) << threads << " threads, stage " << stage << " of " << n;
            for (int t = n; t < 300; ++t) ASSERT_EQ(c.runs[size_t(t)].load(), 0);
        }
    }
}

// A stage in the background, waited for task by task in order as the race
// tick does, with the expected stage coming before, at and long after the
// time the pool was told, and stages run beside it; a change of threads
// finishes it.
struct Flags {
    std::vector<std::atomic<int>> done;
    std::vector<std::atomic<int>> runs;
    explicit Flags(int n) : done(size_t(n)), runs(size_t(n)) {}
    static void task(int t, void *arg) {
        Flags &f = *static_cast<Flags *>(arg);
        f.runs[size_t(t)].fetch_add(1, std::memory_order_relaxed);
        f.done[size_t(t)].store(t, std::memory_order_release);
    }
    void clear() {
        for (auto &d : done) d.store(-1);
        for (auto &r : runs) r.store(0);
    }
};

TEST_F(RacePool, BackgroundStagesWaitedForTaskByTask) {
    constexpr int kTasks = 40;
    for (const int threads : {0, 1, 4, 8}) {
        race_pool_set_threads(threads);
        Flags f(kTasks);
        for (int round = 0; round < 300; ++round) {
            f.clear();
            race_pool_expect(double(round % 5) * 100.0);
            if (round % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(round % 700));
            race_pool_begin(kTasks, Flags::task, &f);
            for (int t = 0; t < kTasks; t += 1 + round % 3) {
                race_pool_wait_task(t, f.done[size_t(t)]);
                ASSERT_EQ(f.done[size_t(t)].load(), t);
            }
            if (round % 4 == 1) {
                Counts c(10);
                race_pool_run(10, Counts::task, &c); // beside the stage begun
                ASSERT_TRUE(c.each_once(10));
                race_pool_finish();
            } else if (round % 4 == 2) {
                race_pool_set_threads(threads == 8 ? 3 : 8); // finishes it as well
                race_pool_set_threads(threads);
            } else {
                race_pool_finish();
            }
            for (int t = 0; t < kTasks; ++t)
                ASSERT_EQ(f.runs[size_t(t)].load(), 1) << threads << " threads, round " << round;
            race_pool_finish(); // nothing begun: returns at once
        }
    }
}

// A stage fed task by task beside a background stage, as the race tick
// feeds the bike steps while it waits for the robots: no task runs before it
// is fed or twice, a wait for a fed task or for all fed so far returns only
// once they ran, and the finish or a change of threads runs the rest.
TEST_F(RacePool, FedStagesRunEachTaskOnceAfterItIsFed) {
    constexpr int kTasks = 40;
    for (const int threads : {0, 1, 4, 8}) {
        race_pool_set_threads(threads);
        Flags fed(kTasks), background(kTasks);
        for (int round = 0; round < 300; ++round) {
            fed.clear();
            background.clear();
            if (round % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(round % 400));
            race_pool_begin(kTasks, Flags::task, &background);
            race_pool_feed_begin(Flags::task, &fed);
            for (int t = 0; t < kTasks; ++t) {
                race_pool_wait_task(t, background.done[size_t(t)]);
                for (int k = t; k < kTasks; ++k)
                    ASSERT_EQ(fed.runs[size_t(k)].load(), 0) << "task " << k << " ran unfed";
                race_pool_feed(t + 1);
                if (t % 7 == round % 7) {
                    race_pool_feed_wait_task(t, fed.done[size_t(t)]);
                    ASSERT_EQ(fed.done[size_t(t)].load(), t);
                }
                if (t % 11 == round % 11) {
                    race_pool_feed_wait();
                    for (int k = 0; k <= t; ++k) ASSERT_EQ(fed.runs[size_t(k)].load(), 1);
                }
            }
            if (round % 6 == 5) {
                race_pool_set_threads(threads == 8 ? 3 : 8); // finishes both
                race_pool_set_threads(threads);
            } else {
                race_pool_feed_finish();
                race_pool_finish();
            }
            for (int t = 0; t < kTasks; ++t) {
                ASSERT_EQ(fed.runs[size_t(t)].load(), 1) << threads << " threads, round " << round;
                ASSERT_EQ(background.runs[size_t(t)].load(), 1);
            }
            race_pool_feed_finish(); // nothing fed: returns at once
        }
    }
}

} // namespace
