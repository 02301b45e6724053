// The world frame at 1280x720 offscreen: rabbithill with 40 robots, each
// frame finished with glFinish, against a bare clear and swap and against
// the ground alone, and split into its stages; one rider drawn against its
// part models drawn rigid; the overlay's text against one batch of as many
// glyph quads; the billboard sort of 2000 particles and the track's
// billboards against std::stable_sort.
#include "bench/bench_support.h"
#include "bike/bike.h"
#include "core/console.h"
#include "core/font.h"
#include "core/model.h"
#include "game/draw_bike.h"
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
#include <cstring>
#include <ctime>
#include <string>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

namespace {

// Opens a race window with kRaceSlots riders and runs the race on before any frame is timed. The
// callback fixes the start tick and the spray setting, so each benchmark here that needs the world
// asks for the same set-up. It returns false when no window opens, and then no tick is run.
bool open_world() {
    const bool open = bench_open_race_window(kRaceSlots, [] {
        race_clock().tick = 7;
        run_options().roost_frequency = 250;
    });
    // The tick loop comes after this test because it needs the race that the window set-up has
    // started.
    if (!open) return false;
    // Out of the gate, so the riders spread and the spray flies.
    while (race_clock().tick < race_clock().gate_drop_tick + 128 * 4) race_tick();
    return true;
}

// The world open for a benchmark, or the benchmark skipped.
VelkWindow *world_or_skip(benchmark::State &state) {
    // A non-null result means the race is live, and the caller must end with close_world. After a
    // null result the benchmark is already marked as skipped and only has to return.
    if (open_world()) return main_run().window;
    state.SkipWithError("no window");
    return nullptr;
}

void close_world() { bench_close_race_window(); }

// Frames in one benchmark iteration. The frame benchmarks are registered with a single iteration,
// so their medians come from 60 samples, or fewer where a pass without a frame is passed over.
constexpr int kFrames = 60;

void BM_WorldFrame(benchmark::State &state) {
    VelkWindow *w = world_or_skip(state);
    if (!w) return;
    // A rotation about the x axis that tips the view down by about 11.3 degrees (sine 0.196,
    // cosine 0.981). The rider lies at (0, -8, -30) from the camera, which turns into about (0,
    // -1.96, -30.99) in eye space: straight ahead and a little below the middle of the picture.
    const float o[9] = {1, 0, 0, 0, 0.9805807f, 0.1961161f, 0, -0.1961161f, 0.9805807f};
    std::vector<double> world, bare, ground;
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) {
            BikeState *b = rider_slots().bikes[rider_slots().viewed_slot];
            const dReal *p = dBodyGetPosition(bike_get_frame_body(b));
            const float cam[3] = {float(p[0]), float(p[1]) + 8, float(p[2]) + 30};
            // The clock starts ahead of velk_gl_frame_begin and is read after velk_gl_frame_end,
            // so the sample holds the swap as well as the drawing. The bare frame it is compared
            // with has a clear and swap too.
            auto t0 = std::chrono::steady_clock::now();
            if (VelkFrameInfo *f = velk_gl_frame_begin(w)) {
                scene_set_projection(f->width, f->height);
                scene_draw_world(cam, o, -1);
                hud_draw_rider_panel(rider_slots().viewed_slot);
                hud_draw_overlay(rider_slots().viewed_slot);
                // GL may queue commands and return early. Waiting here puts the drawing itself
                // into the sample, not just the handing over of commands.
                glFinish();
                velk_gl_frame_end(w);
            }
            world.push_back(seconds_since(t0));
            // The three kinds of frame take turns within one pass, so a slow spell of the machine
            // falls on all of them and the ratios stay comparable.
            bare.push_back(bench_bare_frame(w));
            t0 = std::chrono::steady_clock::now();
            if (VelkFrameInfo *f = velk_gl_frame_begin(w)) {
                scene_set_projection(f->width, f->height);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                // glLoadMatrixf reads columns first, so row r of o becomes column r of the matrix.
                // The fourth column and row stay zero except for m[15], which must be 1 for the
                // translation below to work.
                float m[16] = {};
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c) m[r * 4 + c] = o[r * 3 + c];
                m[15] = 1;
                glLoadMatrixf(m);
                // GL applies the last call to a vertex first: the ground is moved so that the
                // camera is the origin, and only then turned. The other order would swing the
                // camera's position around the world origin.
                glTranslatef(-cam[0], -cam[1], -cam[2]);
                glEnable(GL_DEPTH_TEST);
                glDepthFunc(GL_LEQUAL);
                if (Terrain *t = terrain_current()) terrain_draw(t);
                glFinish();
                velk_gl_frame_end(w);
            }
            ground.push_back(seconds_since(t0));
            // The race moves on outside the timed spans. Two ticks a frame at 128 ticks a second
            // match a game drawn at 64 frames a second.
            race_tick();
            race_tick();
        }
    }
    state.counters["world_ms_median"] = median(world) * 1e3;
    state.counters["bare_ms_median"] = median(bare) * 1e3;
    state.counters["ground_ms_median"] = median(ground) * 1e3;
    // A ratio of two medians, not the median of per-frame ratios, so one odd frame in either
    // series hardly moves it.
    state.counters["world_over_bare"] = median(world) / median(bare);
    state.counters["world_over_ground"] = median(world) / median(ground);
    close_world();
}
// The time the library prints covers all three kinds of frame and the ticks between them. The
// figures to read are the counters.
BENCHMARK(BM_WorldFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

// The camera of the world benchmarks: behind and above the viewed rider.
void world_camera(float cam[3]) {
    // Reads the body's position afresh on each call, so the camera follows the rider from frame to
    // frame. The viewed slot must hold a bike.
    BikeState *b = rider_slots().bikes[rider_slots().viewed_slot];
    const dReal *p = dBodyGetPosition(bike_get_frame_body(b));
    cam[0] = float(p[0]);
    cam[1] = float(p[1]) + 8;
    cam[2] = float(p[2]) + 30;
}
// The same tilt as the matrix in BM_WorldFrame, laid out in the same way; the two have to change
// together for the benchmarks to show the same view.
constexpr float kWorldView[9] = {1, 0, 0, 0, 0.9805807f, 0.1961161f, 0, -0.1961161f, 0.9805807f};

// The game thread's CPU time (its share of the work: the renderer's vertex
// stage runs on it, rasterising on the renderer's threads).
double thread_cpu_seconds() {
    timespec t{};
    // This clock counts only the thread that calls it. Two readings can be subtracted only if both
    // were taken on the same thread, as the frame's start and the stage probe are here.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Time between stage ends, each stage finished on the GPU before the next;
// wall time and the game thread's CPU time.
struct StageClock {
    // End of the stage before, or the start of the frame while no stage has ended yet. The caller
    // must set it and last_cpu before the first probe call, or the first stage gets a meaningless
    // length.
    std::chrono::steady_clock::time_point last;
    double last_cpu = 0;
    // Seconds by stage number, starting from zero for each frame because a new StageClock is made
    // each time.
    double sum[kSceneStages] = {}, cpu[kSceneStages] = {};
};
// Charges the time since the last call to the stage that has just ended. The stage number indexes
// the arrays without a check, so it must lie in 0 to kSceneStages - 1, and user must be the
// StageClock that was registered with the probe.
void stage_probe(int stage, void *user) {
    auto *c = static_cast<StageClock *>(user);
    // Comes before both clock readings: work still queued by this stage would otherwise be paid
    // for by the next one.
    glFinish();
    const auto now = std::chrono::steady_clock::now();
    const double cpu = thread_cpu_seconds();
    // Adding instead of assigning lets a stage that is reported more than once in a frame keep its
    // whole time.
    c->sum[stage] += std::chrono::duration<double>(now - c->last).count();
    c->cpu[stage] += cpu - c->last_cpu;
    c->last = now;
    c->last_cpu = cpu;
}

void BM_WorldFrameStages(benchmark::State &state) {
    VelkWindow *w = world_or_skip(state);
    if (!w) return;
    std::vector<double> stages[kSceneStages + 2]; // + HUD and the rest (set-up, fog, swap)
    std::vector<double> cpu[kSceneStages];
    std::vector<double> total;
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) {
            float cam[3];
            world_camera(cam);
            StageClock c;
            const auto t0 = std::chrono::steady_clock::now();
            // Starting from the frame's own start means that the first stage reported also carries
            // velk_gl_frame_begin and the projection set-up.
            c.last = t0;
            c.last_cpu = thread_cpu_seconds();
            // The probe holds a pointer to c, which lives for one pass of the loop only. It has to
            // be taken off again before the pass ends.
            scene_set_stage_probe(stage_probe, &c);
            double hud = 0;
            if (VelkFrameInfo *f = velk_gl_frame_begin(w)) {
                scene_set_projection(f->width, f->height);
                scene_draw_world(cam, kWorldView, -1);
                // Waits for whatever scene_draw_world queued after its last probe call, so that
                // the HUD is not charged for it. That wait ends up in the "rest" figure.
                glFinish();
                const auto h0 = std::chrono::steady_clock::now();
                hud_draw_rider_panel(rider_slots().viewed_slot);
                hud_draw_overlay(rider_slots().viewed_slot);
                glFinish();
                hud = seconds_since(h0);
                velk_gl_frame_end(w);
            }
            scene_set_stage_probe(nullptr, nullptr);
            const double all = seconds_since(t0);
            double staged = hud;
            for (int k = 0; k < kSceneStages; ++k) {
                stages[k].push_back(c.sum[k]);
                cpu[k].push_back(c.cpu[k]);
                staged += c.sum[k];
            }
            stages[kSceneStages].push_back(hud);
            // What no stage and no HUD time accounts for. With a frame of 10 ms, stages adding up
            // to 8 ms and a HUD of 1 ms, 1 ms is left for the swap and other work.
            stages[kSceneStages + 1].push_back(all - staged);
            total.push_back(all);
            race_tick();
            race_tick();
        }
    }
    // A bare clear and swap, the reference of the ratios.
    std::vector<double> bare;
    for (int i = 0; i < kFrames; ++i) bare.push_back(bench_bare_frame(w));
    // The order must follow the stage numbers passed to stage_probe, with the two extra entries
    // last. A new stage needs its name in its place: a slot left out would be null, and building a
    // std::string from null is undefined.
    const char *names[kSceneStages + 2] = {"start", "sky", "ground", "riders", "statues", "billboards",
                                           "flares", "hud", "rest"};
    const double b = median(bare);
    state.counters["bare_ms"] = b * 1e3;
    state.counters["total_ms"] = median(total) * 1e3;
    for (int k = 0; k < kSceneStages + 2; ++k) {
        state.counters[std::string(names[k]) + "_ms"] = median(stages[k]) * 1e3;
        state.counters[std::string(names[k]) + "_over_bare"] = median(stages[k]) / b;
        // CPU time is collected by the probe alone, so the last two entries have wall time only,
        // and cpu has no element for them.
        if (k < kSceneStages) state.counters[std::string(names[k]) + "_cpu_ms"] = median(cpu[k]) * 1e3;
    }
    close_world();
}
BENCHMARK(BM_WorldFrameStages)->Unit(benchmark::kMillisecond)->Iterations(1);

// Every rider drawn by draw_bike against the same bikes' part models drawn
// rigid at their bodies (the rider body unskinned), per rider.
void BM_RiderDrawing(benchmark::State &state) {
    VelkWindow *w = world_or_skip(state);
    if (!w) return;
    RiderSlots &rs = rider_slots();
    int riders = 0;
    // Slots may be empty. The comparison adds 1 for a filled slot and 0 for an empty one, and the
    // count later turns the time of a pass into time per rider.
    for (int i = 0; i < kRaceSlots; ++i) riders += rs.bikes[i] != nullptr;
    auto rigid = [](BikeState *b, const float cam[3]) {
        const BikeAssets &a = b->assist.parts;
        // Pairs each model with the body that carries it. Several models share a body: the rider's
        // body, head and plate all move with kBodyRider.
        const struct {
            Model *model;
            int body;
        } parts[] = {{a.frame_model, kBodyFrame},           {a.fork_upper_model, kBodyForkUpper},
                     {a.fork_lower_model, kBodyForkLower},  {a.swingarm_model, kBodySwingarm},
                     {a.front_wheel_model, kBodyFrontWheel}, {a.rear_wheel_model, kBodyRearWheel},
                     {a.rider_body_model, kBodyRider},      {a.head_model, kBodyRider},
                     {a.front_plate_model, kBodyForkUpper}, {a.side_plates_model, kBodyFrame},
                     {a.rider_plate_model, kBodyRider}};
        for (const auto &p : parts) {
            if (!p.model) continue;
            const DrawFrame f = draw_body_transform(b->bodies[p.body]);
            model_draw(p.model, cam, f.position, f.rotation);
            // Takes off the matrix level that the calls above leave pushed. Without it the
            // modelview stack would grow by one level with each part drawn.
            glPopMatrix();
        }
    };
    std::vector<double> posed, plain;
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) {
            float cam[3];
            world_camera(cam);
            // Both passes see the same tick and the same camera, since the race moves on only
            // after them.
            for (int pass = 0; pass < 2; ++pass) {
                VelkFrameInfo *f = velk_gl_frame_begin(w);
                if (!f) continue;
                scene_set_projection(f->width, f->height);
                scene_draw_world(cam, kWorldView, -1); // the state riders are drawn in
                // Ends the cost of the world drawing before the clock starts, so only the riders
                // drawn again below are timed.
                glFinish();
                const auto t0 = std::chrono::steady_clock::now();
                for (int k = 0; k < kRaceSlots; ++k) {
                    if (!rs.bikes[k]) continue;
                    if (pass == 0)
                        draw_bike(rs.bikes[k], 0, cam);
                    else
                        rigid(rs.bikes[k], cam);
                }
                // Brings the riders' drawing into the sample, which is then divided by the rider
                // count. The lower limit of 1 keeps an empty field from dividing by zero.
                glFinish();
                (pass == 0 ? posed : plain).push_back(seconds_since(t0) / std::max(riders, 1));
                velk_gl_frame_end(w);
            }
            race_tick();
        }
    }
    state.counters["riders"] = riders;
    state.counters["draw_bike_us"] = median(posed) * 1e6;
    state.counters["rigid_parts_us"] = median(plain) * 1e6;
    state.counters["draw_bike_over_rigid"] = median(posed) / median(plain);
    close_world();
}
BENCHMARK(BM_RiderDrawing)->Unit(benchmark::kMillisecond)->Iterations(1);

// The overlay with its read-outs, statistics and five console lines against
// one batch of as many textured quads (a glyph and its shadow each).
void BM_OverlayText(benchmark::State &state) {
    VelkWindow *w = world_or_skip(state);
    if (!w) return;
    run_options().draw_fps = 1;
    run_options().draw_time = 1;
    run_options().draw_render_stats = 1;
    hud_set_frame_time(1.0 / 60);
    // Leaves the console with just the five lines printed next, which is what the glyph count
    // below assumes.
    console_clear();
    // This text must stay equal to the string measured for the count, or the two passes no longer
    // draw like amounts.
    for (int i = 0; i < 5; ++i) console_print("Rider 12 has been penalized for cutting the track");
    // The lines the overlay draws (the figures' digits are close enough).
    const char *lines[] = {"FPS - 60", "Time - 0:04.0 ", "Ground polygons - 12345 max=12345",
                           "Model polygons - 123456 max=123456", "Billboards - 1234 max=1234",
                           "Decals - 123 max=123", "Texture Changes - 123 max=123",
                           "Shader Changes - 12 max=12"};
    int glyphs = 0;
    for (const char *l : lines) glyphs += int(std::strlen(l));
    glyphs += 5 * int(std::strlen("Rider 12 has been penalized for cutting the track"));
    const int quads = glyphs * 2;
    std::vector<double> overlay, batch;
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) {
            for (int pass = 0; pass < 2; ++pass) {
                VelkFrameInfo *f = velk_gl_frame_begin(w);
                if (!f) continue;
                scene_set_projection(f->width, f->height);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                // Finishes the clear before the clock starts, so neither pass is charged for it.
                glFinish();
                const auto t0 = std::chrono::steady_clock::now();
                if (pass == 0) {
                    hud_draw_overlay(rider_slots().viewed_slot);
                } else {
                    glEnable(GL_BLEND);
                    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                    glEnable(GL_TEXTURE_2D);
                    glBindTexture(GL_TEXTURE_2D, font_main().texture);
                    glBegin(GL_QUADS);
                    const float s = scene_state().ty / 25;
                    for (int q = 0; q < quads; ++q) {
                        // Lays the quads out in rows of 60 from the top left. Quad 61 is in column
                        // 1 of row 1, so it starts 0.6 s to the right of the left edge with its
                        // lower edge 2 s below the top.
                        const float x = -scene_state().tx + (q % 60) * s * 0.6f, y = scene_state().ty - (q / 60 + 1) * s;
                        // Each quad takes the whole font texture instead of one glyph's cell; what
                        // matches the overlay is the number of quads.
                        glTexCoord2f(0, 1);
                        glVertex3f(x, y, -1);
                        glTexCoord2f(1, 1);
                        glVertex3f(x + s * 0.6f, y, -1);
                        glTexCoord2f(1, 0);
                        glVertex3f(x + s * 0.6f, y + s, -1);
                        glTexCoord2f(0, 0);
                        glVertex3f(x, y + s, -1);
                    }
                    glEnd();
                    glDisable(GL_BLEND);
                }
                glFinish();
                (pass == 0 ? overlay : batch).push_back(seconds_since(t0));
                velk_gl_frame_end(w);
            }
        }
    }
    state.counters["glyph_quads"] = quads;
    state.counters["overlay_us"] = median(overlay) * 1e6;
    state.counters["one_batch_us"] = median(batch) * 1e6;
    state.counters["overlay_over_batch"] = median(overlay) / median(batch);
    close_world();
}
BENCHMARK(BM_OverlayText)->Unit(benchmark::kMillisecond)->Iterations(1);

// Billboard keys of 2000 particles plus a track's worth, sorted.
void sort_keys(std::vector<uint32_t> &keys) {
    // The fixed seed gives both sort benchmarks the same keys.
    std::mt19937 rng(3);
    keys.resize(2000 + 400);
    // Keys run from 16777216 to 19922943, so the top byte is 1 in all of them and only the lower
    // three bytes differ.
    for (uint32_t &k : keys) k = (1u << 24) + rng() % (3072 * 1024);
}

void BM_RadixSort(benchmark::State &state) {
    // The scratch space is as long as the key list that sort_keys makes; if that list grows, this
    // number must grow with it.
    std::vector<uint32_t> keys, idx, scratch(2400);
    sort_keys(keys);
    for (auto _ : state) {
        idx.resize(keys.size());
        // Each iteration starts again from the order 0, 1, 2 and so on. Without this the second
        // one would sort a list that is already in order. BM_StableSort pays for the same refill,
        // so the comparison stays even.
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
        // Orders indices by their keys and leaves the keys in place. Indices with equal keys stay
        // in rising order.
        std::stable_sort(idx.begin(), idx.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
        benchmark::DoNotOptimize(idx.data());
    }
}
BENCHMARK(BM_StableSort);

} // namespace


