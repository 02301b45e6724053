// The world frame at 1280x720 offscreen: rabbithill with 40 robots, each
// frame finished with glFinish, against a bare clear and swap and against
// the ground alone, with the frame split into its stages; the billboard sort
// of 2000 particles and the track's billboards against std::stable_sort.
#include "bench/bench_support.h"
#include "bike/bike.h"
#include "game/config.h"
#include "game/hud.h"
#include "game/loop.h"
#include "game/main_run.h"
#include "game/menu_state.h"
#include "game/race.h"
#include "game/run_options.h"
#include "game/scene.h"
#include "game/tick_loop.h"
#include "platform/velk_window.h"
#include "tools/lib/race_setup.h"
#include "track/terrain.h"
#include "track/track.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

namespace {

bool open_world() {
    const bool open = bench_open_race_window(kRaceSlots, [] {
        race_clock().tick = 7;
        run_options().roost_frequency = 250;
    });
    if (!open) return false;
    // Out of the gate, so the riders spread and the spray flies.
    while (race_clock().tick < race_clock().gate_drop_tick + 128 * 4) race_tick();
    return true;
}

void close_world() { bench_close_race_window(); }

constexpr int kFrames = 60;

void BM_WorldFrame(benchmark::State &state) {
    if (!open_world()) {
        state.SkipWithError("no window");
        return;
    }
    VelkWindow *w = main_run().window;
    const float o[9] = {1, 0, 0, 0, 0.9805807f, 0.1961161f, 0, -0.1961161f, 0.9805807f};
    std::vector<double> world, bare, ground;
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) {
            BikeState *b = rider_slots().bikes[rider_slots().viewed_slot];
            const dReal *p = dBodyGetPosition(bike_get_frame_body(b));
            const float cam[3] = {float(p[0]), float(p[1]) + 8, float(p[2]) + 30};
            auto t0 = std::chrono::steady_clock::now();
            if (VelkFrameInfo *f = velk_gl_frame_begin(w)) {
                scene_set_projection(f->width, f->height);
                scene_draw_world(cam, o, -1);
                hud_draw_rider_panel(rider_slots().viewed_slot);
                hud_draw_overlay(rider_slots().viewed_slot);
                glFinish();
                velk_gl_frame_end(w);
            }
            world.push_back(seconds_since(t0));
            t0 = std::chrono::steady_clock::now();
            if (VelkFrameInfo *f = velk_gl_frame_begin(w)) {
                glViewport(0, 0, f->width, f->height);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                glFinish();
                velk_gl_frame_end(w);
            }
            bare.push_back(seconds_since(t0));
            t0 = std::chrono::steady_clock::now();
            if (VelkFrameInfo *f = velk_gl_frame_begin(w)) {
                scene_set_projection(f->width, f->height);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                float m[16] = {};
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c) m[r * 4 + c] = o[r * 3 + c];
                m[15] = 1;
                glLoadMatrixf(m);
                glTranslatef(-cam[0], -cam[1], -cam[2]);
                glEnable(GL_DEPTH_TEST);
                glDepthFunc(GL_LEQUAL);
                if (Terrain *t = terrain_current()) terrain_draw(t);
                glFinish();
                velk_gl_frame_end(w);
            }
            ground.push_back(seconds_since(t0));
            race_tick();
            race_tick();
        }
    }
    state.counters["world_ms_median"] = median(world) * 1e3;
    state.counters["bare_ms_median"] = median(bare) * 1e3;
    state.counters["ground_ms_median"] = median(ground) * 1e3;
    state.counters["world_over_bare"] = median(world) / median(bare);
    state.counters["world_over_ground"] = median(world) / median(ground);
    close_world();
}
BENCHMARK(BM_WorldFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

// Billboard keys of 2000 particles plus a track's worth, sorted.
void sort_keys(std::vector<uint32_t> &keys) {
    std::mt19937 rng(3);
    keys.resize(2000 + 400);
    for (uint32_t &k : keys) k = (1u << 24) + rng() % (3072 * 1024);
}

void BM_RadixSort(benchmark::State &state) {
    std::vector<uint32_t> keys, idx, scratch(2400);
    sort_keys(keys);
    for (auto _ : state) {
        idx.resize(keys.size());
        std::iota(idx.begin(), idx.end(), 0u);
        scene_radix_sort(idx.data(), scratch.data(), int(idx.size()), keys.data());
        benchmark::DoNotOptimize(idx.data());
    }
}
BENCHMARK(BM_RadixSort);

void BM_StableSort(benchmark::State &state) {
    std::vector<uint32_t> keys, idx;
    sort_keys(keys);
    for (auto _ : state) {
        idx.resize(keys.size());
        std::iota(idx.begin(), idx.end(), 0u);
        std::stable_sort(idx.begin(), idx.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
        benchmark::DoNotOptimize(idx.data());
    }
}
BENCHMARK(BM_StableSort);

} // namespace


