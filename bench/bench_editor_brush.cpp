// A brush pass of each terrain tool at the panel's initial values (Strength
// 8, Focus 0.5, Radius 64 pixels, Zoom 1 in a 720-pixel-high window) on
// rabbithill, with the relight every pass ends with, against
// terrain_relight_rect of the same box alone. Smooth also at Strength 16
// (within a tick, 7.8 ms) and at its worst: the largest disc (1024 cells)
// under the largest brush (Zoom -2).
#include "core/fs.h"
#include "core/random.h"
#include "core/texture.h"
#include "editor/brush.h"
#include "editor/gradient.h"
#include "tools/lib/terrain_build.h"
#include "track/lighting.h"
#include "track/terrain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Times editor passes that change a shared terrain, each working on a box of vertices or tiles.
// track() loads the terrain at first use and keeps a copy of its heights, which is both the
// reference the passes read and the source restore() copies back from. stroke() turns panel values
// in pixels into world units for the brush passes. A pass that changes the ground puts it back
// outside the timing, so the next iteration and the next benchmark start from the same state.
constexpr float kWindowHeight = 720.0f;

// After a failed load t is null and reference is empty, so a benchmark has to test t before it
// calls stroke(), which reads t->extent.
struct Track {
    Terrain *t = nullptr;
    std::vector<float> reference;
    Gradient gradient{};
};

Track &track() {
    static Track tr = [] {
        Track out;
        setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
        fs_reset();
        tex_reset();
        lighting_set_defaults(track_lighting());
        out.t = terrain_new_record();
        // A failed load is kept like a good one: the static in track() is not built again, and the
        // benchmarks see the null t and skip.
        if (terrain_load(out.t, "@rabbithill") != 1) {
            terrain_delete_record(out.t);
            out.t = nullptr;
            return out;
        }
        out.reference.assign(out.t->heights,
                             out.t->heights + static_cast<size_t>(out.t->P) * out.t->P);
        // A gradient across the centre, fitted to the ground.
        const float E = out.t->extent;
        // The line runs along x over a fifth of the extent: with an extent of 1000 it goes from
        // (400, 500) to (600, 500).
        out.gradient.p0[0] = 0.4f * E;
        out.gradient.p0[1] = out.gradient.p1[1] = 0.5f * E;
        out.gradient.p1[0] = 0.6f * E;
        gradient_set_from_terrain_of(out.gradient, out.t, out.reference.data());
        return out;
    }();
    return tr;
}

// The brush at the map centre for a zoom and panel values.
BrushStroke stroke(Track &tr, int tool, float strength, float zoom) {
    // World units per pixel: the window's height spans extent / 2^zoom. With an extent of 1440,
    // Zoom 1 gives 1440 / (2 * 720) = 1 and a radius of 64; Zoom -2 gives 1440 / (0.25 * 720) = 8
    // and a radius of 512.
    const float u = tr.t->extent / (std::exp2(zoom) * kWindowHeight);
    BrushStroke b{};
    // The stroke borrows the terrain, the reference heights and the gradient from tr, so it must
    // not outlive it.
    b.terrain = tr.t;
    b.reference = tr.reference.data();
    b.tool = tool;
    b.mx = b.mz = 0.5f * tr.t->extent;
    b.radius = 64.0f * u;
    b.inner = 64.0f * 0.5f * u;
    b.strength = strength;
    b.sub_mode = kSubModeAssign;
    b.gradient = &tr.gradient;
    b.smudge_dx = 1.0f;
    return b;
}

// Puts the heights of the box back, outside the timing.
void restore(Track &tr, const EditorBox &box, benchmark::State &state) {
    state.PauseTiming();
    const int P = tr.t->P;
    // The box limits are inclusive, hence the + 1: x0 = 10 and x1 = 14 copy 5 floats per row. Rows
    // are P floats apart, so each needs its own copy, and the box must already lie inside the
    // grid.
    for (int z = box.z0; z <= box.z1; ++z)
        std::memcpy(tr.t->heights + static_cast<size_t>(z) * P + box.x0,
                    tr.reference.data() + static_cast<size_t>(z) * P + box.x0,
                    sizeof(float) * static_cast<size_t>(box.x1 - box.x0 + 1));
    state.ResumeTiming();
}

void report_box(benchmark::State &state, const EditorBox &box) {
    // The cast comes first so that the product is formed in double. Limits 0 to 9 by 0 to 4 count
    // 50 vertices.
    state.counters["vertices"] = static_cast<double>(box.x1 - box.x0 + 1) * (box.z1 - box.z0 + 1);
}

void BM_Relight(benchmark::State &state) {
    Track &tr = track();
    if (!tr.t) return state.SkipWithError("rabbithill did not load");
    EditorBox box;
    const BrushStroke b = stroke(tr, kToolRaise, 8.0f, 1.0f);
    // The box depends on the place and radius of the stroke, not on its tool. P - 1 is the last
    // vertex index along a side.
    editor_brush_box(tr.t, b.mx, b.mz, b.radius, tr.t->P - 1, &box);
    for (auto _ : state)
        terrain_relight_rect(tr.t, box.x0, box.z0, box.x1, box.z1);
    report_box(state, box);
}
BENCHMARK(BM_Relight)->Unit(benchmark::kMillisecond);

void BM_BrushPass(benchmark::State &state) {
    Track &tr = track();
    if (!tr.t) return state.SkipWithError("rabbithill did not load");
    const int tool = static_cast<int>(state.range(0));
    const float strength = static_cast<float>(state.range(1));
    const float zoom = static_cast<float>(state.range(2));
    const BrushStroke b = stroke(tr, tool, strength, zoom);
    EditorBox box{};
    for (auto _ : state) {
        // The pass fills in the box that the relight and restore() then use, so it has to come
        // first.
        editor_brush_apply(b, &box);
        terrain_relight_rect(tr.t, box.x0, box.z0, box.x1, box.z1);
        // Without this the strokes would pile up, and the result would depend on how many
        // iterations the library chooses.
        restore(tr, box, state);
    }
    report_box(state, box);
}
// Tool, Strength, Zoom.
BENCHMARK(BM_BrushPass)
    ->ArgNames({"tool", "S", "zoom"})
    ->Args({kToolRaise, 8, 1})
    ->Args({kToolLower, 8, 1})
    ->Args({kToolSmooth, 8, 1})
    ->Args({kToolSmooth, 16, 1})
    ->Args({kToolSmudge, 8, 1})
    ->Args({kToolGradientLinearPaint, 8, 1})
    ->Args({kToolGradientLinearAdd, 8, 1})
    ->Args({kToolGradientRadialPaint, 8, 1})
    ->Args({kToolGradientRadialAdd, 8, 1})
    ->Unit(benchmark::kMillisecond);
// Smooth at its worst: Strength beyond 1024 cells, Zoom -2.
BENCHMARK(BM_BrushPass)
    ->Name("BM_BrushPass_SmoothWorst")
    ->ArgNames({"tool", "S", "zoom"})
    ->Args({kToolSmooth, 4096, -2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_SnapPass(benchmark::State &state) {
    Track &tr = track();
    if (!tr.t) return state.SkipWithError("rabbithill did not load");
    const float m = 0.5f * tr.t->extent + 3.0f;
    const int k = editor_snap_level(tr.t, 8.0f);
    EditorBox block;
    editor_snap_block(tr.t, m, m, k, &block);
    for (auto _ : state) {
        editor_snap_apply(tr.t, tr.reference.data(), k, block);
        // The light is redone one vertex beyond the block on each side, while restore() and the
        // counter keep to the block itself: for x from 8 to 16, 11 columns are relit and 9 copied
        // back.
        terrain_relight_rect(tr.t, block.x0 - 1, block.z0 - 1, block.x1 + 1, block.z1 + 1);
        restore(tr, block, state);
    }
    report_box(state, block);
}
BENCHMARK(BM_SnapPass)->Unit(benchmark::kMillisecond);

void BM_TilePass(benchmark::State &state) {
    Track &tr = track();
    if (!tr.t) return state.SkipWithError("rabbithill did not load");
    const BrushStroke b = stroke(tr, kToolRaise, 8.0f, 1.0f);
    Mt19937 random{};
    // A fixed seed gives every run the same sequence. The generator is not seeded again between
    // iterations, so successive passes draw different numbers.
    mt_seed_state(&random, 1);
    const int T = terrain_tiles_per_side(tr.t);
    std::vector<uint8_t> tiles(tr.t->tile_map, tr.t->tile_map + static_cast<size_t>(T) * T);
    EditorBox box{};
    for (auto _ : state) {
        editor_tile_apply(tr.t, &random, b.mx, b.mz, b.radius, 1, &box);
        state.PauseTiming();
        // restore() handles heights, so the tile map is put back here, as a whole and not by box.
        std::memcpy(tr.t->tile_map, tiles.data(), tiles.size());
        state.ResumeTiming();
    }
    report_box(state, box);
}
BENCHMARK(BM_TilePass)->Unit(benchmark::kMillisecond);

} // namespace
