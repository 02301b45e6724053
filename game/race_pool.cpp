#include "game/race_pool.h"

#include "core/mem.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

// The stage being run. next packs the stage's serial (24 bits), its task
// count and the next task index (20 bits each), so a worker that wakes late
// for a stage already finished can never take a task of the next one.
constexpr int kIndexBits = 20;
constexpr uint64_t kIndexMask = (uint64_t(1) << kIndexBits) - 1;
constexpr uint32_t kSerialMask = (uint32_t(1) << 24) - 1;

// About 50 us of looking before a worker sleeps, and some 5 ms of waiting
// for the other threads' last tasks before the race thread yields.
constexpr int kSpins = 2000;
constexpr long kWaitSpins = 200000;
// About 300 us of looking for a stage expected at a time now past.
constexpr long kLateSpins = 12000;

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Sleeping on a word until it differs from seen, and waking one sleeper.
// Waking a sleeping thread costs the waker several microseconds (more in a
// virtual machine), so each thread wakes at most one other: the race thread
// the first worker, every worker woken the next while work is left.
#if defined(__linux__)
void word_wait(std::atomic<uint32_t> &word, uint32_t seen) {
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr,
            nullptr, 0);
}
void word_wake(std::atomic<uint32_t> &word, int count) {
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), FUTEX_WAKE_PRIVATE, count, nullptr,
            nullptr, 0);
}
void word_wait_for(std::atomic<uint32_t> &word, uint32_t seen, int64_t ns) {
    timespec t{time_t(ns / 1000000000), long(ns % 1000000000)};
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), FUTEX_WAIT_PRIVATE, seen, &t, nullptr,
            0);
}
#else
void word_wait(std::atomic<uint32_t> &word, uint32_t seen) { word.wait(seen); }
// Without a timed wait, the expected stage is waited for by looking.
void word_wait_for(std::atomic<uint32_t> &, uint32_t, int64_t) { std::this_thread::yield(); }
void word_wake(std::atomic<uint32_t> &word, int count) {
    if (count == 1)
        word.notify_one();
    else
        word.notify_all();
}
#endif
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
              std::atomic<uint32_t>::is_always_lock_free);

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint64_t pack(uint32_t serial, int count) {
    return (uint64_t(serial & kSerialMask) << (2 * kIndexBits)) | (uint64_t(count) << kIndexBits);
}
uint32_t serial_of(uint64_t v) { return uint32_t(v >> (2 * kIndexBits)); }
int count_of(uint64_t v) { return int((v >> kIndexBits) & kIndexMask); }
int index_of(uint64_t v) { return int(v & kIndexMask); }

// One stage at a time of a kind: its tasks and how many of them are done.
struct Lane {
    alignas(64) std::atomic<uint64_t> next{0};
    alignas(64) std::atomic<int> done{0};
    alignas(64) void (*fn)(int, void *) = nullptr;
    void *arg = nullptr;
    uint32_t serial = 0; // race thread: the latest stage
    int count = 0;       // race thread: its tasks
    bool open = false;   // race thread: handed out and not yet waited for

    int left() const {
        const uint64_t v = next.load(std::memory_order_relaxed);
        return std::max(count_of(v) - index_of(v), 0);
    }

    // Takes and runs one task of stage s whose index is at most last; false
    // when there is none such.
    bool take(uint32_t s, int last) {
        uint64_t v = next.load(std::memory_order_acquire);
        for (;;) {
            if (serial_of(v) != (s & kSerialMask) || index_of(v) >= count_of(v) ||
                index_of(v) > last)
                return false;
            if (next.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel)) break;
        }
        fn(index_of(v), arg);
        done.fetch_add(1, std::memory_order_release);
        return true;
    }
    // Takes and runs tasks of stage s until none is left.
    void work(uint32_t s) {
        while (take(s, INT_MAX)) {
        }
    }
};

// The stages run (the race thread waits for each), those begun in the
// background (the race thread goes on meanwhile) and those fed task by task.
enum { kRun, kBackground, kFeed, kLanes };

struct Pool {
    std::vector<std::thread> workers;
    // Bumped by every stage and every call to wake: the word the workers
    // sleep on; kQuit set tells them to end.
    static constexpr uint32_t kQuit = 1u << 31;
    alignas(64) std::atomic<uint32_t> gen{0};
    std::atomic<int> sleepers{0};
    std::atomic<bool> expecting{false}; // woken ahead of a stage
    std::atomic<int64_t> expect_at{0};  // when a stage is expected; 0 none
    Lane lanes[kLanes];
    int threads = -1; // -1: not started yet

    ~Pool() { stop(); }

    void stop() {
        finish(kBackground);
        finish(kFeed);
        gen.fetch_or(kQuit, std::memory_order_seq_cst);
        word_wake(gen, INT_MAX);
        // A worker that ends the program (out of memory) cannot wait for itself.
        for (std::thread &t : workers)
            if (t.get_id() == std::this_thread::get_id())
                t.detach();
            else
                t.join();
        workers.clear();
        gen.fetch_and(~kQuit, std::memory_order_relaxed);
    }

    // A new stage or call to wake: one sleeper woken when every worker
    // sleeps, else the workers awake pass the wake on as they see it.
    void bump() {
        gen.fetch_add(1, std::memory_order_seq_cst);
        if (sleepers.load(std::memory_order_seq_cst) >= int(workers.size())) word_wake(gen, 1);
    }

    // A worker just woken or seeing a new stage wakes the next sleeper
    // while a stage is expected or tasks are left for more than this thread.
    void pass_wake() {
        if (sleepers.load(std::memory_order_seq_cst) <= 0) return;
        if (!expecting.load(std::memory_order_relaxed) &&
            lanes[kRun].left() + lanes[kBackground].left() + lanes[kFeed].left() < 2)
            return;
        word_wake(gen, 1);
    }

    // Looks for stages to work on until none came for `spins` looks; the
    // gen value seen before the last look.
    bool look(uint32_t seen[kLanes], uint32_t &g, long spins) {
        for (long spin = 0; spin < spins;) {
            const uint32_t before = g;
            g = gen.load(std::memory_order_seq_cst);
            if (g & kQuit) return false;
            // A call to wake while this worker looks: the next sleeper too.
            if (g != before && expecting.load(std::memory_order_relaxed)) pass_wake();
            bool worked = false;
            for (int l = 0; l < kLanes && !worked; ++l) {
                const uint32_t s = serial_of(lanes[l].next.load(std::memory_order_acquire));
                // A fed stage grows while it runs.
                if (s == seen[l] && (l != kFeed || lanes[l].left() == 0)) continue;
                seen[l] = s;
                pass_wake();
                lanes[l].work(s);
                worked = true;
            }
            if (worked) {
                spin = 0;
                continue;
            }
            pause();
            ++spin;
        }
        return true;
    }

    // Sleeps until gen moves past g, or until the deadline (steady clock,
    // ns; 0 none) passes; false when told to end.
    bool sleep(uint32_t g, int64_t deadline) {
        // A stage handed out after the look that saw g bumps gen past it.
        sleepers.fetch_add(1, std::memory_order_seq_cst);
        uint32_t now;
        while ((now = gen.load(std::memory_order_seq_cst)) == g) {
            if (!deadline) {
                word_wait(gen, g);
                continue;
            }
            const int64_t left = deadline - now_ns();
            if (left <= 0) break;
            word_wait_for(gen, g, left);
        }
        sleepers.fetch_sub(1, std::memory_order_seq_cst);
        if (now & kQuit) return false;
        if (now != g) pass_wake();
        return true;
    }

    void worker_main() {
        uint32_t seen[kLanes];
        for (int l = 0; l < kLanes; ++l)
            seen[l] = serial_of(lanes[l].next.load(std::memory_order_acquire));
        uint32_t g = 0;
        for (;;) {
            // Stages come in bursts of a few per tick: look for the next one
            // a short while before sleeping.
            if (!look(seen, g, kSpins)) return;
            // One worker sleeps only until just before the stage expected,
            // and then looks for it, so that the race thread finds it awake.
            int64_t at = expect_at.load(std::memory_order_acquire);
            if (at != 0 && expect_at.compare_exchange_strong(at, 0)) {
                if (!sleep(g, at)) return;
                if (!look(seen, g, kLateSpins)) return;
            }
            if (!sleep(g, 0)) return;
        }
    }

    // A stage is expected in `us` microseconds.
    void expect(double us) {
        if (workers.empty() || !(us > 0)) return;
        expect_at.store(now_ns() + int64_t(us * 1000), std::memory_order_release);
    }

    void start(int n) {
        stop();
        threads = n;
        for (int i = 1; i < n; ++i)
            workers.emplace_back([this] { worker_main(); });
    }

    // The workers woken for a stage soon to come.
    void wake() {
        if (workers.empty()) return;
        expecting.store(true, std::memory_order_relaxed);
        bump();
    }

    // Stage f's n tasks handed out on lane l (to the race thread alone
    // without workers, when it finishes the stage or waits for a task);
    // false when there are too many to count (the caller runs them itself).
    bool hand_out(int l, int n, void (*f)(int, void *), void *a) {
        finish(l);
        if (n < 0 || n >= int(kIndexMask)) return false;
        Lane &lane = lanes[l];
        lane.serial = (lane.serial + 1) & kSerialMask;
        lane.fn = f, lane.arg = a, lane.count = n;
        lane.done.store(0, std::memory_order_relaxed);
        expecting.store(false, std::memory_order_relaxed);
        expect_at.store(0, std::memory_order_relaxed);
        lane.next.store(pack(lane.serial, n), std::memory_order_release);
        if (!workers.empty()) bump();
        lane.open = true;
        return true;
    }

    // A stage fed task by task: none of its tasks is handed out yet.
    void feed_begin(void (*f)(int, void *), void *a) {
        finish(kFeed);
        Lane &lane = lanes[kFeed];
        lane.serial = (lane.serial + 1) & kSerialMask;
        lane.fn = f, lane.arg = a, lane.count = 0;
        lane.done.store(0, std::memory_order_relaxed);
        lane.next.store(pack(lane.serial, 0), std::memory_order_release);
        lane.open = true;
    }

    // The fed stage's tasks below n handed out (n only grows, below the
    // index limit); a sleeper woken when every worker sleeps.
    void feed(int n) {
        Lane &lane = lanes[kFeed];
        if (!lane.open || n <= lane.count) return;
        lane.count = n;
        uint64_t v = lane.next.load(std::memory_order_relaxed);
        const uint64_t field = kIndexMask << kIndexBits;
        while (!lane.next.compare_exchange_weak(v, (v & ~field) | (uint64_t(n) << kIndexBits),
                                                std::memory_order_acq_rel)) {
        }
        if (!workers.empty() && sleepers.load(std::memory_order_seq_cst) >= int(workers.size()))
            bump();
    }

    // Runs what is left of lane l's stage on this thread, then waits for
    // the tasks the workers took; the stage stays open.
    void drain(int l) {
        Lane &lane = lanes[l];
        lane.work(lane.serial);
        // The last tasks run on other threads and are short: giving up the
        // core would cost far more than waiting on it, on a busy machine.
        for (long spin = 0; lane.done.load(std::memory_order_acquire) < lane.count; ++spin) {
            if (spin < kWaitSpins)
                pause();
            else
                std::this_thread::yield();
        }
    }

    // The fed stage's tasks so far run; it stays open for more.
    void feed_wait() {
        if (lanes[kFeed].open) drain(kFeed);
    }

    // Until the flag a task of lane l's stage sets is set: the stage's tasks
    // up to that one run on this thread while no other has taken them, and,
    // waiting for a background task, so do fed tasks when there is no such one.
    void wait_task(int l, int task, const std::atomic<int> &flag) {
        Lane &lane = lanes[l];
        Lane &fed = lanes[kFeed];
        for (long spin = 0; flag.load(std::memory_order_acquire) < 0;) {
            if (lane.open && lane.take(lane.serial, task)) continue;
            if (l != kFeed && fed.open && fed.take(fed.serial, INT_MAX)) continue;
            if (++spin < kWaitSpins)
                pause();
            else
                std::this_thread::yield();
        }
    }

    // Lane l's stage run to its end and closed.
    void finish(int l) {
        Lane &lane = lanes[l];
        if (!lane.open) return;
        lane.open = false;
        drain(l);
    }

    void run(int n, void (*f)(int, void *), void *a) {
        if (n <= 1 || workers.empty() || !hand_out(kRun, n, f, a)) {
            for (int t = 0; t < n; ++t)
                f(t, a);
            return;
        }
        finish(kRun);
    }
};

Pool &pool() {
    static Pool p;
    return p;
}

Pool &started_pool() {
    Pool &p = pool();
    if (p.threads < 0) p.start(race_pool_default_threads());
    return p;
}

} // namespace

int race_pool_default_threads() {
    const int cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, 8);
}

void race_pool_set_threads(int threads) {
    const int n = std::clamp(threads, 0, 64);
    Pool &p = pool();
    if (n == p.threads) return;
    p.start(n);
}

int race_pool_threads() { return started_pool().threads; }

int race_pool_workers() { return int(started_pool().workers.size()); }

void race_pool_run(int count, void (*fn)(int task, void *arg), void *arg) {
    started_pool().run(count, fn, arg);
}

void race_pool_begin(int count, void (*fn)(int task, void *arg), void *arg) {
    if (!started_pool().hand_out(kBackground, count, fn, arg))
        for (int t = 0; t < count; ++t)
            fn(t, arg);
}

void race_pool_wait_task(int task, const std::atomic<int> &flag) {
    started_pool().wait_task(kBackground, task, flag);
}

void race_pool_feed_wait_task(int task, const std::atomic<int> &flag) {
    started_pool().wait_task(kFeed, task, flag);
}

void race_pool_wake() { started_pool().wake(); }

void race_pool_expect(double us) { started_pool().expect(us); }

void race_pool_finish() { started_pool().finish(kBackground); }

void race_pool_feed_begin(void (*fn)(int task, void *arg), void *arg) {
    started_pool().feed_begin(fn, arg);
}

void race_pool_feed(int count) {
    // More tasks than a stage counts is a fault of the caller's.
    if (count >= int(kIndexMask))
        mem_fatal_exit("Error", "More tasks were fed to the race's threads than a stage holds.");
    started_pool().feed(count);
}

void race_pool_feed_wait() { started_pool().feed_wait(); }

void race_pool_feed_finish() { started_pool().finish(kFeed); }
