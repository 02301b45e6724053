#include "game/race_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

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

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

uint64_t pack(uint32_t serial, int count) {
    return (uint64_t(serial & kSerialMask) << (2 * kIndexBits)) | (uint64_t(count) << kIndexBits);
}
struct Pool {
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable wake;
    uint32_t serial = 0; // under mutex: the latest stage
    bool quit = false;   // under mutex
    std::atomic<uint64_t> next{0};
    std::atomic<int> done{0};
    void (*fn)(int, void *) = nullptr;
    void *arg = nullptr;
    int threads = -1; // -1: not started yet

    ~Pool() { stop(); }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
        }
        wake.notify_all();
        // A worker that ends the program (out of memory) cannot wait for itself.
        for (std::thread &t : workers)
            if (t.get_id() == std::this_thread::get_id())
                t.detach();
            else
                t.join();
        workers.clear();
        quit = false;
    }

    // Takes and runs tasks of stage s until none is left.
    void work(uint32_t s) {
        uint64_t v = next.load(std::memory_order_acquire);
        for (;;) {
            const int count = int((v >> kIndexBits) & kIndexMask), index = int(v & kIndexMask);
            if (uint32_t(v >> (2 * kIndexBits)) != (s & kSerialMask) || index >= count) return;
            if (!next.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel)) continue;
            fn(index, arg);
            done.fetch_add(1, std::memory_order_release);
            v = next.load(std::memory_order_acquire);
        }
    }

    void worker_main() {
        uint32_t seen = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            seen = serial;
        }
        for (;;) {
            // Stages come in bursts of a few per tick: look for the next one
            // a short while before sleeping.
            for (int spin = 0; spin < kSpins; ++spin) {
                const uint64_t v = next.load(std::memory_order_acquire);
                if (uint32_t(v >> (2 * kIndexBits)) != (seen & kSerialMask)) break;
                pause();
            }
            uint32_t s;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return quit || serial != seen; });
                if (quit) return;
                s = seen = serial;
            }
            work(s);
        }
    }

    void start(int n) {
        stop();
        threads = n;
        for (int i = 1; i < n; ++i)
            workers.emplace_back([this] { worker_main(); });
    }

    void run(int n, void (*f)(int, void *), void *a) {
        if (workers.empty() || n <= 1 || n >= int(kIndexMask)) {
            for (int t = 0; t < n; ++t)
                f(t, a);
            return;
        }
        uint32_t s;
        {
            std::lock_guard<std::mutex> lock(mutex);
            s = ++serial;
            fn = f, arg = a;
            done.store(0, std::memory_order_relaxed);
            next.store(pack(s, n), std::memory_order_release);
        }
        wake.notify_all();
        work(s);
        // The last tasks run on other threads and are short: giving up the
        // core would cost far more than waiting on it, on a busy machine.
        for (long spin = 0; done.load(std::memory_order_acquire) < n; ++spin) {
            if (spin < kWaitSpins)
                pause();
            else
                std::this_thread::yield();
        }
    }
};

Pool &pool() {
    static Pool p;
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

int race_pool_threads() {
    Pool &p = pool();
    if (p.threads < 0) p.start(race_pool_default_threads());
    return p.threads;
}

void race_pool_run(int count, void (*fn)(int task, void *arg), void *arg) {
    Pool &p = pool();
    if (p.threads < 0) p.start(race_pool_default_threads());
    p.run(count, fn, arg);
}
