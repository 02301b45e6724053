// The game loop's own cost. warp: ten robots on rabbithill run in warp
// through the frame loop (100 ticks a frame, nothing drawn) against the same
// race's bare race_tick calls as racesim makes them, same lineup and seed.
// loop: one drawn frame of the start-up race at 640x480 offscreen against a
// bare clear and swap plus the same ticks' race_tick. pacing: "--lock-fps 60"
// frame periods against 16.667 ms, and unlocked frames against one tick.
#include "game/config.h"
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
    race_setup_shipped(SKORVAN_DATA_DIR, "rabbithill");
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

// A clock that moves by exactly one locked frame each time it is asked after
// a frame, so the loop never waits and every frame runs the same ticks.
struct FrameStepClock {
    double t = 1000.0;
};
double step_now(void *c) { return static_cast<FrameStepClock *>(c)->t; }
void step_sleep(void *c, double s) { static_cast<FrameStepClock *>(c)->t += s; }

// The start-up race (one robot behind the main menu) in a 640x480 window.
bool open_window_race() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    loop_reset();
    menu_state_reset();
    tick_reset();
    start_race(1);
    config().video_mode.index = 1;
    run_options().xres = 640;
    run_options().yres = 480;
    main_open_window(main_flags_defaults());
    FrameStepClock clock;
    if (!main_first_frame(10, LoopClock{step_now, step_sleep, &clock})) return false;
    main_bind_inputs();
    menu_open(kMenuMain);
    return true;
}

void close_window_race() {
    velk_gl_window_close(main_run().window);
    main_run().window = nullptr;
    race_setup_teardown();
}

constexpr int kFrames = 400;

// Locked at 64 frames a second: two ticks a frame in both.
void BM_LoopFrame(benchmark::State &state) {
    if (!open_window_race()) {
        state.SkipWithError("no window");
        return;
    }
    FrameStepClock clock;
    const LoopClock lc{step_now, step_sleep, &clock};
    FrameLoopState s = loop_state_defaults();
    s.lock_rate = 64;
    s.last_frame_time = clock.t;
    double loop_s = 0, bare_s = 0;
    // Frames of the two kinds take turns, so neither gains from a warmer
    // cache or a quieter machine.
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            loop_frame(s, lc);
            glFinish();
            loop_s += seconds_since(t0);
            t0 = std::chrono::steady_clock::now();
            if (velk_gl_frame_begin(main_run().window)) {
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                velk_gl_frame_end(main_run().window);
            }
            race_tick();
            race_tick();
            glFinish();
            bare_s += seconds_since(t0);
        }
    }
    const double n = double(kFrames) * double(state.iterations());
    state.counters["loop_frame_us"] = loop_s / n * 1e6;
    state.counters["bare_frame_us"] = bare_s / n * 1e6;
    state.counters["loop_share"] = (loop_s - bare_s) / loop_s;
    close_window_race();
}
BENCHMARK(BM_LoopFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Frame periods on the real clock: locked at 60, and unlocked.
void BM_Pacing(benchmark::State &state) {
    if (!open_window_race()) {
        state.SkipWithError("no window");
        return;
    }
    const LoopClock clock = loop_clock_platform();
    for (auto _ : state) {
        for (float rate : {60.0f, 0.0f}) {
            FrameLoopState s = loop_state_defaults();
            s.lock_rate = rate;
            s.last_frame_time = clock.now(nullptr);
            // Periods on a clock finer than the platform's milliseconds.
            std::vector<double> periods;
            auto last = std::chrono::steady_clock::now();
            for (int i = 0; i < 150; ++i) {
                loop_frame(s, clock);
                const auto now = std::chrono::steady_clock::now();
                periods.push_back(std::chrono::duration<double, std::milli>(now - last).count());
                last = now;
            }
            periods.erase(periods.begin()); // the first frame starts from set-up
            const std::string k = rate > 0 ? "locked60_" : "unlocked_";
            state.counters[k + "median_ms"] = percentile(periods, 0.5);
            state.counters[k + "p99_ms"] = percentile(periods, 0.99);
            state.counters[k + "min_ms"] = percentile(periods, 0.0);
            double sum = 0;
            for (double p : periods) sum += p;
            state.counters[k + "mean_ms"] = sum / double(periods.size());
        }
    }
    state.counters["reference_ms"] = 1000.0 / 60.0;
    state.counters["tick_ms"] = 1000.0 / 128.0;
    close_window_race();
}
BENCHMARK(BM_Pacing)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
