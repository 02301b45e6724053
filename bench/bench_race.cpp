// The whole race tick of 1, 10 and 40 scripted riders on rabbithill at roost
// density 250: microseconds per tick (median and worst), split by stage, and
// as a ratio to the bare world step of the same bikes; each with the contact
// search and the world step as one pass on the race thread (threads 0) and on
// the default threads (-1). And a whole 3-lap race of 40 riders to its results, with its
// worst tick.
#include "bike/bike.h"
#include "bike/laps.h"
#include "bike/physics.h"
#include "core/fs.h"
#include "game/race.h"
#include "game/race_islands.h"
#include "game/race_pool.h"
#include "game/race_tick_stages.h"
#include "game/results.h"
#include "game/run_options.h"
#include "game/startup.h"
#include "tools/lib/race_ride.h"
#include "tools/lib/race_setup.h"
#include "track/roost.h"
#include "track/track.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double now_us() {
    return std::chrono::duration<double, std::micro>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// rabbithill from the base pack; results go to a scratch folder.
void setup_data() {
    static std::string home;
    if (home.empty()) {
        char pattern[] = "/tmp/skorvan-bench-race-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        home = pattern;
    }
    setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    std::string error;
    if (!race_setup_data("rabbithill", error)) std::abort();
    run_options().roost_frequency = 250;
}

void teardown() { race_setup_teardown(); }

RaceRiders start(int riders, int laps) {
    std::vector<int> lineup(kRaceSlots);
    race_setup_lineup(riders, true, lineup.data());
    race_start(lineup.data(), 0, 0, 0, laps, 0);
    if (!rider_slots().bikes[0]) std::abort();
    return race_riders_make(ride_rabbithill_route(), 24, 0.5f, 8, riders > 1 ? 64 : 0);
}

bool all_finite() {
    for (BikeState *b : rider_slots().bikes)
        if (b && !ride_bike_finite(b)) return false;
    return true;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// The threads of a benchmark's second argument: -1 the default ones.
int threads_arg(int64_t a) { return a < 0 ? race_pool_default_threads() : int(a); }

void BM_RaceTick(benchmark::State &state) {
    setup_data();
    race_set_threads(threads_arg(state.range(1)));
    RaceRiders r = start(int(state.range(0)), 1000);
    // Under way: the gate drop and a few seconds of racing.
    while (race_clock().tick < race_clock().gate_drop_tick + 512) race_riders_tick(r);
    race_tick_stages() = RaceTickStages{};
    race_tick_stage_timing(1);
    std::vector<double> ticks;
    for (auto _ : state) {
        const double t0 = now_us();
        race_riders_tick(r);
        const double dt = now_us() - t0;
        ticks.push_back(dt);
        state.SetIterationTime(dt * 1e-6);
    }
    race_tick_stage_timing(0);
    const double n = double(ticks.size());
    const RaceTickStages &s = race_tick_stages();
    state.counters["median_us"] = median(ticks);
    state.counters["worst_us"] = *std::max_element(ticks.begin(), ticks.end());
    state.counters["threads"] = race_tick_threads();
    state.counters["contacts_us"] = s.contacts / n;
    state.counters["contacts_us_per_bike"] = s.contacts / n / double(state.range(0));
    state.counters["roost_us"] = s.roost / n;
    state.counters["world_us"] = s.world / n;
    state.counters["bikes_us"] = s.bikes / n;
    state.counters["results_us"] = s.results / n;
    state.counters["particles_us"] = s.particles / n;
    state.counters["particles"] = roost_active_count();
    if (!all_finite()) state.SkipWithError("a bike's state is not finite");
    race_set_threads(race_pool_default_threads());
    teardown();
}
BENCHMARK(BM_RaceTick)
    ->ArgsProduct({{1, 10, 40}, {0, -1}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The bare world step of the same race's bikes, for the ratio: on the
// engine's own thread (threads 0) and with its islands on the default threads
// (-1).
void BM_RaceBareWorldStep(benchmark::State &state) {
    setup_data();
    race_set_threads(threads_arg(state.range(1)));
    RaceRiders r = start(int(state.range(0)), 1000);
    while (race_clock().tick < race_clock().gate_drop_tick + 512) race_riders_tick(r);
    for (auto _ : state) {
        const double t0 = now_us();
        dWorldStep(physics_world(), kPhysicsTick);
        state.SetIterationTime((now_us() - t0) * 1e-6);
        for (BikeState *b : rider_slots().bikes)
            if (b)
                for (dBodyID body : b->bodies) {
                    dBodySetLinearVel(body, 0, 0, 0);
                    dBodySetAngularVel(body, 0, 0, 0);
                }
    }
    state.counters["threads"] = race_islands_threads();
    race_set_threads(race_pool_default_threads());
    teardown();
}
BENCHMARK(BM_RaceBareWorldStep)
    ->ArgsProduct({{1, 10, 40}, {0, -1}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// 40 riders, 3 laps, to the results file. They leave the line half a second
// apart (a 24 ft/s column of 40 scripted riders through the first turn
// mostly crashes).
void BM_Race40ThreeLaps(benchmark::State &state) {
    for (auto _ : state) {
        setup_data();
        race_set_threads(threads_arg(state.range(0)));
        RaceRiders r = start(40, 3);
        std::vector<double> ticks;
        const int limit = race_clock().gate_drop_tick + 128 * 60 * 8;
        while (!race_clock().results_final && race_clock().tick < limit) {
            const double t0 = now_us();
            race_riders_tick(r);
            ticks.push_back(now_us() - t0);
        }
        state.SetIterationTime(0);
        state.counters["ticks"] = double(ticks.size());
        state.counters["median_us"] = median(ticks);
        state.counters["worst_us"] = *std::max_element(ticks.begin(), ticks.end());
        int finished = 0;
        for (BikeState *b : rider_slots().bikes)
            if (b && b->finished) ++finished;
        state.counters["finished"] = finished;
        state.counters["marshalled"] = r.marshalled;
        const std::string results = std::string(getenv("XDG_DATA_HOME")) + "/Skorvan/results.txt";
        FILE *f = std::fopen(results.c_str(), "rb");
        state.counters["results_file"] = f ? 1 : 0;
        if (f) std::fclose(f);
        if (!race_clock().results_final) state.SkipWithError("the race did not finish");
        if (!all_finite()) state.SkipWithError("a bike's state is not finite");
        race_set_threads(race_pool_default_threads());
        teardown();
    }
}
// Minutes of work: only with SKORVAN_FULL_RACE set, so CTest's brief run
// leaves it out.
const bool g_full_race = [] {
    if (getenv("SKORVAN_FULL_RACE"))
        benchmark::RegisterBenchmark("BM_Race40ThreeLaps", BM_Race40ThreeLaps)
            ->Arg(0)
            ->Arg(-1)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
