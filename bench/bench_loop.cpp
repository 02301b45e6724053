// The game loop's own cost. warp: ten robots on rabbithill run in warp
// through the frame loop (100 ticks a frame, nothing drawn) against the same
// race's bare race_tick calls as racesim makes them, same lineup and seed.
// loop: one drawn frame of the start-up race at 640x480 offscreen against a
// bare clear and swap plus the same ticks' race_tick. pacing: "--lock-fps 60"
// frame periods against 16.667 ms, and unlocked frames against one tick.
#include "game/loop.h"
#include "game/main_run.h"
#include "game/menu_state.h"
#include "game/race.h"
#include "game/run_options.h"
#include "game/tick_loop.h"
#include "platform/velk_window.h"
#include "tools/lib/race_setup.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kSeed = 7;

void start_race(int robots) {
    setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
    setenv("XDG_DATA_HOME", "/nonexistent-skorvan-bench", 1);
    std::string error;
    if (!race_setup_data("rabbithill", error)) std::abort();
    run_options().learn = 0;
    race_reset_state();
    int lineup[kRaceSlots];
    race_setup_lineup(robots, false, lineup);
    race_clock().tick = kSeed;
    race_start(lineup, 0, 0, 0, 1000, 1);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

constexpr int kWarpFrames = 20; // 2000 ticks

void BM_WarpThroughLoop(benchmark::State &state) {
    double total = 0;
    for (auto _ : state) {
        start_race(10);
        loop_reset();
        menu_state_reset();
        tick_reset();
        FrameLoopState s = loop_state_defaults();
        s.warp = 1;
        s.camera_mode = kCameraChase;
        const LoopClock clock = loop_clock_platform();
        s.last_frame_time = clock.now(nullptr);
        const auto t0 = std::chrono::steady_clock::now();
        for (int f = 0; f < kWarpFrames; ++f) loop_frame(s, clock);
        total += seconds_since(t0);
        race_setup_teardown();
    }
    state.counters["ticks_per_s"] = kWarpFrames * 100 * double(state.iterations()) / total;
}

void BM_WarpRacesim(benchmark::State &state) {
    double total = 0;
    for (auto _ : state) {
        start_race(10);
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kWarpFrames * 100; ++i) race_tick();
        total += seconds_since(t0);
        race_setup_teardown();
    }
    state.counters["ticks_per_s"] = kWarpFrames * 100 * double(state.iterations()) / total;
}

BENCHMARK(BM_WarpThroughLoop)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WarpRacesim)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
