// Models and text on a 1280 x 720 offscreen context: 40 bikes with their
// riders (display lists, then vertex arrays) against a bare clear and
// finish; a 50-line text overlay through text_draw against one
// glDrawArrays of the same quads.
#include "bike/bike_info.h"
#include "core/font.h"
#include "core/fs.h"
#include "core/glcaps.h"
#include "core/model.h"
#include "core/texture.h"
#include "tests/support/gl_context.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Times fixed-function OpenGL drawing of models and text, with a glFinish in every frame so that
// the time covers the drawing and not just the queuing of commands. context() must succeed before
// scene() or the font is used, since textures need a current context. A frame is cleared by
// begin_frame(), then lit_view() or text_view() sets the matrices and switches. GL state outlives
// a benchmark, so each view sets again what the other one changes.
constexpr int kW = 1280, kH = 720;
const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

bool context() {
    // Tried once per process: a failure is remembered too, and all later benchmarks skip without
    // another attempt.
    static const bool ok = [] {
        setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
        fs_reset();
        if (!test_support::gl_context_open(kW, kH)) return false;
        gl_load_extensions();
        // Comes after the context is open and the extensions are loaded, as the font brings a
        // texture with it.
        font_init();
        return true;
    }();
    return ok;
}

struct Scene {
    Model *parts[6] = {};
    // Points into the bike's info record, which must stay in place as long as the scene is used.
    const float *at[6] = {};
    Model *body = nullptr, *head = nullptr;
    uint32_t bike_tex = 0, wheels_tex = 0, rider_tex = 0, head_tex = 0;
    // Nine skeleton entries, with three floats of position and a 3 x 3 rotation each.
    float rest[27], rotations[81];
};

Scene &scene() {
    static Scene s = [] {
        Scene s;
        const BikeInfo &in = *bike_info_at(0);
        // The order matters to draw_bikes(), which gives the first four parts the bike texture and
        // the last two the wheel texture. The positions below follow the same order.
        const char *names[6] = {"@crf250_frame.qd", "@crf250_fork_upper.qd", "@crf250_fork_lower.qd",
                                "@crf250_swingarm.qd", "@front_wheel.qd", "@rear_wheel.qd"};
        const float *at[6] = {in.frame_pos, in.fork_upper_pos, in.fork_lower_pos, in.swingarm_pos,
                              in.front_wheel_pos, in.rear_wheel_pos};
        for (int i = 0; i < 6; ++i) {
            s.parts[i] = model_load(names[i]);
            s.at[i] = at[i];
        }
        s.body = model_load("@rider_body.qd");
        s.head = model_load("@rider_head.qd");
        s.bike_tex = tex_load("@crf250.png");
        s.wheels_tex = tex_load("@wheels.png");
        s.rider_tex = tex_load("@rider_body.png");
        s.head_tex = tex_load("@rider_head.png");
        std::memcpy(s.rest, in.rest_skeleton, sizeof s.rest);
        // Identity rotations leave the skeleton unturned.
        for (int b = 0; b < 9; ++b)
            std::memcpy(s.rotations + 9 * b, kIdentity, sizeof kIdentity);
        return s;
    }();
    return s;
}

void begin_frame() {
    glViewport(0, 0, kW, kH);
    glClearColor(0.5f, 0.7f, 0.9f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void lit_view() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The width follows the window's shape, 1280 / 720 = 1.78 to a height of 1, so nothing is
    // stretched. Half a unit up at distance 1 makes a vertical view of about 53 degrees.
    glFrustum(-0.5f * kW / kH, 0.5f * kW / kH, -0.5f, 0.5f, 1, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // GL applies the last call first: the world is moved so that the point (20, 25, 60) becomes
    // the origin, then tilted so that the view looks 20 degrees down.
    glRotatef(20, 1, 0, 0);
    glTranslatef(-20, -25, -60);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);
}

// Forty bikes in a 8 x 5 grid, each part at its body, the rider skinned.
void draw_bikes(bool arrays) {
    Scene &s = scene();
    // The viewpoint of lit_view(), with the signs of its translation reversed. The two have to be
    // changed together.
    const float eye[3] = {20, 25, 60};
    for (int i = 0; i < 40; ++i) {
        // The division of i is an integer one, which gives the row: bike 13 stands in column 5 of
        // row 1, at x = 30 and z = 9.
        const float x = float(i % 8) * 6, z = float(i / 8) * 9;
        for (int k = 0; k < 6; ++k) {
            glBindTexture(GL_TEXTURE_2D, k < 4 ? s.bike_tex : s.wheels_tex);
            glPushMatrix();
            glTranslatef(x + s.at[k][0], s.at[k][1], z + s.at[k][2]);
            // The model calls take the world position as well as the matrix, so this repeats the
            // translation above.
            const float pos[3] = {x + s.at[k][0], s.at[k][1], z + s.at[k][2]};
            if (arrays) {
                // Walks the chain of models by hand. An entry with a shininess of -1 ends the walk
                // and is not drawn.
                for (Model *p = s.parts[k]; p && p->shininess != -1.0f; p = p->next)
                    model_draw_arrays(p);
            } else {
                model_draw(s.parts[k], eye, pos, kIdentity);
            }
            glPopMatrix();
        }
        const float rider[3] = {x, 4.5f, z + 4.12f};
        glPushMatrix();
        glTranslatef(rider[0], rider[1], rider[2]);
        glBindTexture(GL_TEXTURE_2D, s.rider_tex);
        // The rest skeleton is passed twice, with identity rotations, so the rider is shown in its
        // rest pose. Rider and head are drawn the same way in both modes; the arrays flag changes
        // just the six bike parts.
        model_draw_lod(s.body, eye, rider, kIdentity, s.rest, s.rest, s.rotations, 9);
        // Adds to the rider's own translation, which puts the head at a height of 4.5 + 1.55 =
        // 6.05.
        glTranslatef(0, 1.55f, 0);
        glBindTexture(GL_TEXTURE_2D, s.head_tex);
        model_draw(s.head, eye, rider, kIdentity);
        glPopMatrix();
    }
}

void BM_BareFrame(benchmark::State &state) {
    if (!context()) return state.SkipWithError("no GL context");
    for (auto _ : state) {
        begin_frame();
        glFinish();
    }
}
BENCHMARK(BM_BareFrame)->Unit(benchmark::kMillisecond);

void BM_FortyBikesLists(benchmark::State &state) {
    if (!context()) return state.SkipWithError("no GL context");
    for (auto _ : state) {
        begin_frame();
        lit_view();
        draw_bikes(false);
        glFinish();
    }
    long tris = 0;
    model_render_stats_take(&tris, nullptr);
    // Divided by the number of iterations, so the counter shows triangles per frame: 5000000 over
    // 100 frames reads as 50000.
    state.counters["triangles"] = benchmark::Counter(double(tris), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FortyBikesLists)->Unit(benchmark::kMillisecond);

void BM_FortyBikesArrays(benchmark::State &state) {
    if (!context()) return state.SkipWithError("no GL context");
    for (auto _ : state) {
        begin_frame();
        lit_view();
        draw_bikes(true);
        glFinish();
    }
}
BENCHMARK(BM_FortyBikesArrays)->Unit(benchmark::kMillisecond);

std::string overlay_text() {
    std::string text;
    for (int i = 0; i < 50; ++i)
        text += "Line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog 0123\n";
    return text;
}

void text_view() {
    // Lighting, depth test and culling may still be on from lit_view().
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one line of text: 50 lines from top to bottom, and 50 * 1280 / 720 = 88.9 units
    // across.
    glOrtho(0, 50.0 * kW / kH, -50, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Characters reach from y to y + 1, so the first line, at y = 0, has to move down by one to be
    // inside the view. The last one, at y = -49, then ends exactly at the lower edge.
    glTranslatef(0, -1, 0);
}

void BM_TextOverlay50Lines(benchmark::State &state) {
    if (!context()) return state.SkipWithError("no GL context");
    // Built ahead of the loop, so that putting the string together is not timed.
    const std::string text = overlay_text();
    for (auto _ : state) {
        begin_frame();
        text_view();
        text_draw(1, 1, 1, 1, text.c_str());
        glFinish();
    }
}
BENCHMARK(BM_TextOverlay50Lines)->Unit(benchmark::kMillisecond);

// The reference: the same quads built once, drawn by one glDrawArrays.
void BM_TextQuadsDrawArraysReference(benchmark::State &state) {
    if (!context()) return state.SkipWithError("no GL context");
    const Font &f = font_main();
    std::vector<float> xy, uv;
    float x = 0, y = 0;
    // Unsigned, because the character is used as an index into the font's tables.
    for (const unsigned char c : overlay_text()) {
        if (c == '\n') {
            y -= 1, x = 0;
            continue;
        }
        // A space moves the pen on but adds no quad.
        if (c == ' ') {
            x += f.advances[' '];
            continue;
        }
        const float *g = f.glyphs[c], a = f.advances[c];
        // Corners run from upper left down and round to upper right, and the texture coordinates
        // follow the same order, with g holding left, top, right and bottom. At x = 2, y = -1 and
        // a = 0.5 they are (2, 0), (2, -1), (2.5, -1) and (2.5, 0).
        const float q[8] = {x, y + 1, x, y, x + a, y, x + a, y + 1};
        const float t[8] = {g[0], g[1], g[0], g[3], g[2], g[3], g[2], g[1]};
        xy.insert(xy.end(), q, q + 8);
        uv.insert(uv.end(), t, t + 8);
        x += a;
    }
    for (auto _ : state) {
        begin_frame();
        text_view();
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, f.texture);
        glColor4f(1, 1, 1, 1);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        // GL reads straight from the vectors when it draws, so they must not change or go away
        // before glDrawArrays.
        glVertexPointer(2, GL_FLOAT, 0, xy.data());
        glTexCoordPointer(2, GL_FLOAT, 0, uv.data());
        glDrawArrays(GL_QUADS, 0, GLsizei(xy.size() / 2));
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glFinish();
    }
    // Four corners of two floats make 8 per quad. The text has 45 or 46 visible characters a line,
    // 2290 quads in all.
    state.counters["quads"] = double(xy.size() / 8);
}
BENCHMARK(BM_TextQuadsDrawArraysReference)->Unit(benchmark::kMillisecond);

} // namespace
