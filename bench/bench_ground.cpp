// The ground on a 1280 x 720 offscreen context: rabbithill's full metric pass
// against a plain read of its samples; terrain_draw from behind the start
// gate and from mid-track against a bare clear (each frame forced by a
// one-pixel read); one ring texture against one batch of as many quads;
// the first frame after a load (every block texture) against the same
// quads drawn to the window; fans in immediate mode against vertex arrays.
#include "core/fs.h"
#include "core/glcaps.h"
#include "core/texture.h"
#include "game/run_options.h"
#include "tests/support/gl_context.h"
#include "tools/lib/terrain_build.h"
#include "track/gates.h"
#include "track/terrain.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The size of the context, also used for the viewport and for the aspect ratio in view.
constexpr int kWidth = 1280, kHeight = 720;

struct Ground {
    // Stays null when the context or the level can't be had. Each benchmark tests it first and
    // skips.
    Terrain *t = nullptr;
    float gate[3] = {};
    float gate_angle = 0.0f;
};

// The context, rabbithill and its ground textures, made once.
Ground &ground() {
    // Runs on the first call only, and the benchmarks then share one terrain. What one of them
    // changes in it, such as the camera, the dirty bits or a ring texture, is still there for the
    // next. The context comes first because GL calls need a current one.
    static Ground g = [] {
        Ground out;
        if (!test_support::gl_context_open(kWidth, kHeight)) return out;
        setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
        fs_reset();
        tex_reset();
        gl_load_extensions();
        out.t = terrain_new_record();
        if (terrain_load(out.t, "@rabbithill") != 1) {
            // A failed load drops the record and clears the pointer, so that callers see null and
            // not a half-filled terrain.
            terrain_delete_record(out.t);
            out.t = nullptr;
            return out;
        }
        gates_load("@rabbithill/timing_gates");
        const TimingGates &tg = track_gates();
        // Takes the gate in the middle of the row: with 40 gates that is index 20. Without gates
        // the position and angle stay zero.
        if (tg.start_gate_count > 0) {
            std::memcpy(out.gate, tg.start_gates[tg.start_gate_count / 2], sizeof out.gate);
            out.gate_angle = tg.start_gate_angle[tg.start_gate_count / 2];
        }
        return out;
    }();
    return g;
}

void frame_end() {
    uint8_t px[4];
    // The pixel has to arrive in px before the call returns, so the drawing it depends on must be
    // carried out first. The value itself is not used.
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
}

// Sets the camera both in the terrain record and in GL. The direction should have a length near 1,
// since it goes into the matrix as it is, and it must not point straight up or down: the right
// vector would then have length zero and the division below would fail.
void view(Terrain *t, const float pos[3], const float dir[3]) {
    std::memcpy(t->camera_pos, pos, sizeof t->camera_pos);
    std::memcpy(t->view_dir, dir, sizeof t->view_dir);
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Half the width of the near plane for a horizontal view of 110 degrees: 0.25 * tan(55) is
    // about 0.357. The height follows from 720 / 1280, which gives a vertical view of about 78
    // degrees.
    const double near = 0.25, w = near * std::tan(55.0 * 3.14159265 / 180.0);
    glFrustum(-w, w, -w * kHeight / kWidth, w * kHeight / kWidth, near, 8000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const float *f = dir;
    // The direction crossed with the world's up axis. Looking along (0, 0, -1) gives (1, 0, 0),
    // and the up vector built from the two below is then (0, 1, 0).
    float r[3] = {-f[2], 0.0f, f[0]};
    const float rl = std::sqrt(r[0] * r[0] + r[2] * r[2]);
    for (float &v : r) v /= rl;
    const float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2],
                        r[0] * f[1] - r[1] * f[0]};
    // Written column by column, so right, up and backward form the rows of the rotation. The eye
    // looks along its negative z axis, hence the minus signs on f.
    const GLfloat m[16] = {r[0], u[0], -f[0], 0, r[1], u[1], -f[1], 0,
                           r[2], u[2], -f[2], 0, 0,    0,    0,     1};
    glLoadMatrixf(m);
    glTranslatef(-pos[0], -pos[1], -pos[2]);
    glEnable(GL_DEPTH_TEST);
}

// Settles the ground textures for a camera, as frames would.
void settle(Terrain *t, const float pos[3]) {
    std::memcpy(t->camera_pos, pos, sizeof t->camera_pos);
    // Many updates at one fixed camera let texture work that is spread over frames finish here, so
    // it doesn't fall into the timed loop.
    for (int i = 0; i < 120; ++i) terrain_ground_textures_update(t);
}

void camera_at(const Ground &g, bool start, float pos[3], float dir[3]) {
    Terrain *t = g.t;
    if (start) {
        // Forward on the ground plane. An angle of 0 faces negative z, so with a gate at x 100, z
        // 200 the camera stands at x 100, z 212, which is 12 units behind it.
        const float fx = -std::sin(g.gate_angle), fz = -std::cos(g.gate_angle);
        pos[0] = g.gate[0] - 12.0f * fx;
        pos[2] = g.gate[2] - 12.0f * fz;
        pos[1] = terrain_height_at(t, pos[0], pos[2]) + 5.0f;
        // 0.0144 is 0.12 squared, the downward part of the direction. The length is therefore
        // about 1.007, and dividing by it gives a unit vector that looks down by about 7 degrees.
        const float l = std::sqrt(fx * fx + fz * fz + 0.0144f);
        dir[0] = fx / l;
        dir[1] = -0.12f / l;
        dir[2] = fz / l;
    } else {
        // The middle of the square terrain, 6 units above the ground there. The fixed direction
        // has a length of about 0.999, so it is not scaled.
        pos[0] = 0.5f * t->extent;
        pos[2] = 0.5f * t->extent;
        pos[1] = terrain_height_at(t, pos[0], pos[2]) + 6.0f;
        dir[0] = 0.8f;
        dir[1] = -0.1f;
        dir[2] = -0.59f;
    }
}

void BM_MetricFullPass(benchmark::State &state) {
    Ground &g = ground();
    if (!g.t) return state.SkipWithError("no rabbithill");
    for (auto _ : state) {
        // Marks the ground as changed before each call, so that every iteration has the full pass
        // to do and doesn't find its result already up to date.
        ++g.t->change_count;
        benchmark::DoNotOptimize(terrain_metric_update(g.t, kTerrainBudgetUnlimited));
    }
}
BENCHMARK(BM_MetricFullPass)->Unit(benchmark::kMillisecond);

void BM_PlainReadOfTheSamples(benchmark::State &state) {
    Ground &g = ground();
    if (!g.t) return state.SkipWithError("no rabbithill");
    // Widened before the multiplication, so the product is formed in size_t and not in the
    // narrower type of P.
    const size_t samples = static_cast<size_t>(g.t->P) * g.t->P;
    for (auto _ : state) {
        double sum = 0;
        for (size_t i = 0; i < samples; ++i) sum += g.t->heights[i];
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PlainReadOfTheSamples)->Unit(benchmark::kMillisecond);

void BM_ClearAndFrame(benchmark::State &state) {
    if (!ground().t) return state.SkipWithError("no context");
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        frame_end();
    }
}
BENCHMARK(BM_ClearAndFrame)->Unit(benchmark::kMillisecond);

// arg 0: start gate, 1: mid-track; arg 1: 1 = immediate mode.
void BM_GroundDraw(benchmark::State &state) {
    Ground &g = ground();
    if (!g.t) return state.SkipWithError("no rabbithill");
    float pos[3], dir[3];
    camera_at(g, state.range(0) == 0, pos, dir);
    // Must come before the timed loop, or the first frames would also pay for rendering ground
    // textures.
    settle(g.t, pos);
    run_options().no_vertex_arrays = static_cast<int>(state.range(1));
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        view(g.t, pos, dir);
        terrain_draw(g.t);
        frame_end();
    }
    // The option is shared by the whole program, so it is put back for the benchmarks that run
    // later.
    run_options().no_vertex_arrays = 0;
    const TerrainDrawStats s = terrain_draw_stats();
    state.counters["fans"] = s.fans;
    state.counters["binds"] = s.binds;
    state.counters["vertices"] = g.t->stat_vertices;
}
BENCHMARK(BM_GroundDraw)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"mid", "immediate"})
    ->Unit(benchmark::kMillisecond);

// One level-5 ring texture (32 x 32 tiles with shading) into its texture.
void BM_RingTextureRender(benchmark::State &state) {
    Ground &g = ground();
    if (!g.t) return state.SkipWithError("no rabbithill");
    float pos[3], dir[3];
    camera_at(g, true, pos, dir);
    settle(g.t, pos);
    const uint32_t tex = g.t->ring_textures[5][1][1];
    // The origins depend on the camera's cell, so they are read after settle. The added 1 in each
    // direction goes with the [1][1] texture picked above.
    const int x0 = terrain_ring_origin(g.t, 5, g.t->camera_cell_x) + 1;
    const int z0 = terrain_ring_origin(g.t, 5, g.t->camera_cell_z) + 1;
    for (auto _ : state) {
        // The shift turns ring cells of 32 tiles into tile coordinates: cell 3 begins at tile 96.
        terrain_ground_texture_render(g.t, tex, x0 << 5, z0 << 5, 32);
        frame_end();
    }
}
BENCHMARK(BM_RingTextureRender)->Unit(benchmark::kMicrosecond);

// The reference: as many textured quads (1024) in one batch into the same
// texture through the framebuffer.
void BM_QuadBatch1024(benchmark::State &state) {
    Ground &g = ground();
    // The framebuffer name is 0 where none was made, and drawing into a texture this way is then
    // not possible.
    if (!g.t || !g.t->framebuffer) return state.SkipWithError("no framebuffer");
    const uint32_t tex = g.t->ring_textures[5][1][1];
    const GlFramebufferProcs &fbo = gl_caps().fbo;
    for (auto _ : state) {
        fbo.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, g.t->framebuffer);
        // Makes the ring texture the drawing target. Its contents are overwritten, so the shared
        // terrain no longer holds real ground there until it is rendered again.
        fbo.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                      tex, 0);
        glViewport(0, 0, g.t->ground_texture_size, g.t->ground_texture_size);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, g.t->tile_texture[0]);
        glBegin(GL_QUADS);
        for (int i = 0; i < 32; ++i)
            for (int j = 0; j < 32; ++j) {
                // 32 quads of 0.0625 span the range from -1 to 1: j = 0 covers -1 to -0.9375 and j
                // = 31 covers 0.9375 to 1.
                const float x0 = j / 16.0f - 1, y0 = i / 16.0f - 1, x1 = x0 + 0.0625f, y1 = y0 + 0.0625f;
                glTexCoord2f(0, 0);
                glVertex2f(x0, y0);
                glTexCoord2f(1, 0);
                glVertex2f(x1, y0);
                glTexCoord2f(1, 1);
                glVertex2f(x1, y1);
                glTexCoord2f(0, 1);
                glVertex2f(x0, y1);
            }
        glEnd();
        // Goes back to the window's framebuffer before frame_end, which reads from whatever is
        // bound.
        fbo.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        frame_end();
    }
}
BENCHMARK(BM_QuadBatch1024)->Unit(benchmark::kMicrosecond);

// The first frame after a load: all 64 block textures and one ring.
void BM_FirstFrameBlocks(benchmark::State &state) {
    Ground &g = ground();
    if (!g.t) return state.SkipWithError("no rabbithill");
    // With 512 tiles a side this is 8 * 8 = 64 blocks.
    const int blocks = (terrain_tiles_per_side(g.t) / 64) * (terrain_tiles_per_side(g.t) / 64);
    for (auto _ : state) {
        // One bit for each block, eight to a byte: block 10 is bit 2 of byte 1.
        for (int b = 0; b < blocks; ++b) g.t->block_dirty[b >> 3] |= static_cast<uint8_t>(1 << (b & 7));
        // A cell the camera can't be in, so the update takes the camera as moved and renders the
        // ring again as well.
        g.t->camera_cell_x = -999999;
        terrain_ground_textures_update(g.t);
        frame_end();
    }
    state.counters["blocks"] = blocks;
}
BENCHMARK(BM_FirstFrameBlocks)->Unit(benchmark::kMillisecond)->Iterations(3);

// The reference: the same 262144 tile quads drawn to the window, bound as
// the tile map changes.
void BM_BlockQuadsToTheWindow(benchmark::State &state) {
    Ground &g = ground();
    if (!g.t) return state.SkipWithError("no rabbithill");
    const int T = terrain_tiles_per_side(g.t);
    for (auto _ : state) {
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // One unit for each tile. With 512 tiles a side, a quad covers 2.5 by about 1.4 pixels of
        // the window.
        glOrtho(0, T, 0, T, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        uint32_t bound = 0;
        bool open = false;
        for (int z = 0; z < T; ++z)
            for (int x = 0; x < T; ++x) {
                const uint32_t tex = g.t->tile_texture[g.t->tile_map[x + z * T]];
                // A texture can't be bound between glBegin and glEnd, so each change of tile
                // texture closes the running batch. The open flag covers the first tile, when
                // there is no batch to close yet.
                if (!open || tex != bound) {
                    if (open) glEnd();
                    glBindTexture(GL_TEXTURE_2D, tex);
                    bound = tex;
                    glBegin(GL_QUADS);
                    open = true;
                }
                // Keeps the texture coordinates a sixteenth away from each edge, so a quad shows
                // the inner 14/16 of its tile texture.
                glTexCoord2f(0.0625f, 0.0625f);
                glVertex2f(x, z);
                glTexCoord2f(0.9375f, 0.0625f);
                glVertex2f(x + 1, z);
                glTexCoord2f(0.9375f, 0.9375f);
                glVertex2f(x + 1, z + 1);
                glTexCoord2f(0.0625f, 0.9375f);
                glVertex2f(x, z + 1);
            }
        // Closes the last batch, which the loop leaves open.
        if (open) glEnd();
        frame_end();
    }
}
BENCHMARK(BM_BlockQuadsToTheWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
