#include "game/race_islands.h"

#include "bike/physics.h"
#include "core/mem.h"
#include "game/race_pool.h"
#include "platform/velk_log.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// The engine hands the step to a threading layer as calls with dependencies:
// a call runs once its count of unfinished dependencies is zero, and it is
// finished once it has run and the dependencies added to it while it ran are
// finished too; a finished call releases the one call that depends on it.
// For the world step the engine posts one starting call per island thread;
// each goes on to take islands one at a time and to step each, splitting the
// step into calls of its own, as many as it was told there are threads.
//
// Here every call posted from inside a call stays on the lane it was posted
// from, and a lane runs on one thread from its starting call to the last call
// it made ready. So each island is stepped whole on one thread, in the
// order of the single-thread step (the split calls share their work through
// counters, and on one thread the first takes it all), and islands touch no
// common body or joint: which lane took an island changes nothing in it.

namespace {

struct Wait {
    std::atomic<int> signalled{0};
};

struct Job {
    std::atomic<size_t> deps{0}; // unfinished dependencies (1 more while it runs)
    bool started = false;        // taken to run
    std::atomic<int> fault{0};
    Job *dependent = nullptr;
    Wait *wait = nullptr;
    int *fault_out = nullptr;
    dThreadedCallFunction *fn = nullptr;
    void *context = nullptr;
    dcallindex_t index = 0;
};

// A lane's calls: kept in blocks until the step's wait has seen every call
// finished, then used again.
struct alignas(64) Lane {
    static constexpr size_t kBlock = 256;
    std::vector<std::unique_ptr<Job[]>> blocks;
    size_t used = 0;
    std::vector<Job *> ready;

    Job *take() {
        if (used == blocks.size() * kBlock) blocks.push_back(std::make_unique<Job[]>(kBlock));
        Job *j = &blocks[used / kBlock][used % kBlock];
        ++used;
        return j;
    }
    void clear() {
        used = 0;
        ready.clear();
    }
};

struct MutexGroup {
    std::unique_ptr<std::mutex[]> mutexes;
};

struct Islands {
    int threads = 0;
    Lane outside; // calls posted from outside any call (the race thread's)
    std::vector<std::unique_ptr<Lane>> lanes;
    std::vector<Job *> starts;
};
Islands g_islands;
thread_local Lane *t_lane = nullptr;

Lane &current_lane() {
    return t_lane ? *t_lane : g_islands.outside;
}

[[noreturn]] void stuck(const char *what) {
    velk_log("World step threads: %s\n", what);
    mem_fatal_exit("Error", "The physics step's threads stopped with calls left to run.");
}

void finish(Job *j);

// The call's count reached zero: it is ready to run, or (when it has run)
// finished.
void on_zero(Job *j) {
    if (!j->started)
        current_lane().ready.push_back(j);
    else
        finish(j);
}

void release(Job *j) {
    if (j->deps.fetch_sub(1, std::memory_order_acq_rel) == 1) on_zero(j);
}

void finish(Job *j) {
    for (;;) {
        const int fault = j->fault.load(std::memory_order_relaxed);
        if (j->fault_out) *j->fault_out = fault;
        Job *next = j->dependent;
        if (j->wait) j->wait->signalled.store(1, std::memory_order_release);
        if (!next) return;
        if (fault) next->fault.store(1, std::memory_order_relaxed);
        if (next->deps.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        if (!next->started) {
            current_lane().ready.push_back(next);
            return;
        }
        j = next;
    }
}

void run_one(Lane &lane) {
    Job *j = lane.ready.back();
    lane.ready.pop_back();
    j->started = true;
    j->deps.store(1, std::memory_order_relaxed);
    if (!j->fn(j->context, j->index, reinterpret_cast<dCallReleaseeID>(j)))
        j->fault.store(1, std::memory_order_relaxed);
    release(j);
}

void lane_task(int task, void *) {
    Lane &lane = *g_islands.lanes[size_t(task)];
    Lane *outer = t_lane;
    t_lane = &lane;
    // Engine data for the thread (allocated once, later calls only check).
    dAllocateODEDataForThread(dAllocateMaskAll);
    lane.ready.push_back(g_islands.starts[size_t(task)]);
    while (!lane.ready.empty())
        run_one(lane);
    t_lane = outer;
}

// --- the engine's threading functions

dMutexGroupID alloc_mutex_group(dThreadingImplementationID, dmutexindex_t count,
                                const char *const *) {
    auto *g = new MutexGroup{std::make_unique<std::mutex[]>(count)};
    return reinterpret_cast<dMutexGroupID>(g);
}
void free_mutex_group(dThreadingImplementationID, dMutexGroupID group) {
    delete reinterpret_cast<MutexGroup *>(group);
}
void lock_group_mutex(dThreadingImplementationID, dMutexGroupID group, dmutexindex_t i) {
    reinterpret_cast<MutexGroup *>(group)->mutexes[i].lock();
}
void unlock_group_mutex(dThreadingImplementationID, dMutexGroupID group, dmutexindex_t i) {
    reinterpret_cast<MutexGroup *>(group)->mutexes[i].unlock();
}

dCallWaitID alloc_call_wait(dThreadingImplementationID) {
    return reinterpret_cast<dCallWaitID>(new Wait);
}
void reset_call_wait(dThreadingImplementationID, dCallWaitID wait) {
    reinterpret_cast<Wait *>(wait)->signalled.store(0, std::memory_order_relaxed);
}
void free_call_wait(dThreadingImplementationID, dCallWaitID wait) {
    delete reinterpret_cast<Wait *>(wait);
}

void post_call(dThreadingImplementationID, int *out_fault, dCallReleaseeID *out_releasee,
               ddependencycount_t deps, dCallReleaseeID dependent, dCallWaitID wait,
               dThreadedCallFunction *fn, void *context, dcallindex_t index, const char *) {
    Lane &lane = current_lane();
    Job *j = lane.take();
    j->deps.store(deps, std::memory_order_relaxed);
    j->started = false;
    j->fault.store(0, std::memory_order_relaxed);
    j->dependent = reinterpret_cast<Job *>(dependent);
    j->wait = reinterpret_cast<Wait *>(wait);
    j->fault_out = out_fault;
    j->fn = fn;
    j->context = context;
    j->index = index;
    if (out_releasee) *out_releasee = reinterpret_cast<dCallReleaseeID>(j);
    if (deps == 0) lane.ready.push_back(j);
}

void alter_call_dependencies_count(dThreadingImplementationID, dCallReleaseeID target,
                                   ddependencychange_t change) {
    Job *j = reinterpret_cast<Job *>(target);
    if (j->deps.fetch_add(size_t(change), std::memory_order_acq_rel) + size_t(change) == 0)
        on_zero(j);
}

void wait_call(dThreadingImplementationID, int *out_status, dCallWaitID call_wait,
               const dThreadedWaitTime *, const char *) {
    Wait &w = *reinterpret_cast<Wait *>(call_wait);
    if (t_lane) {
        // A wait inside a call: its own lane's calls lead to it.
        while (!w.signalled.load(std::memory_order_acquire)) {
            if (t_lane->ready.empty()) stuck("a call waited for calls of another lane");
            run_one(*t_lane);
        }
    } else {
        Islands &s = g_islands;
        while (!s.outside.ready.empty()) {
            s.starts.swap(s.outside.ready);
            s.outside.ready.clear();
            while (s.lanes.size() < s.starts.size())
                s.lanes.push_back(std::make_unique<Lane>());
            race_pool_run(int(s.starts.size()), lane_task, nullptr);
        }
        if (!w.signalled.load(std::memory_order_acquire)) stuck("the step ended unfinished");
        // Every call has finished: the lanes start afresh.
        s.outside.clear();
        for (auto &l : s.lanes)
            l->clear();
    }
    if (out_status) *out_status = 1;
}

unsigned retrieve_thread_count(dThreadingImplementationID) {
    return unsigned(g_islands.threads);
}

int preallocate_resources_for_calls(dThreadingImplementationID, ddependencycount_t) {
    return 1;
}

const dThreadingFunctionsInfo g_functions = {
    sizeof(dThreadingFunctionsInfo),
    alloc_mutex_group,
    free_mutex_group,
    lock_group_mutex,
    unlock_group_mutex,
    alloc_call_wait,
    reset_call_wait,
    free_call_wait,
    post_call,
    alter_call_dependencies_count,
    wait_call,
    retrieve_thread_count,
    preallocate_resources_for_calls,
};

} // namespace

void race_islands_use(int threads) {
    const int n = threads >= 2 ? threads : 0;
    if (n == g_islands.threads) return;
    g_islands.threads = n;
    if (n)
        physics_set_step_threading(&g_functions,
                                   reinterpret_cast<dThreadingImplementationID>(&g_islands));
    else
        physics_set_step_threading(nullptr, nullptr);
}

int race_islands_threads() {
    return g_islands.threads;
}
