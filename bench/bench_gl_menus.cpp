// Menu frames on a 1280 x 720 offscreen context: New Race (47 items) and the
// console with 50 full lines, each beside a bare clear and swap and beside
// one textured batch of the same number of quads (counted from the menu's
// own drawing in GL feedback mode). Every frame reads one pixel back before
// the swap, so the work is done inside the frame measured.
#include "core/console.h"
#include "core/font.h"
#include "core/fs.h"
#include "core/glcaps.h"
#include "core/texture.h"
#include "game/config.h"
#include "game/console_cmd.h"
#include "game/loop.h"
#include "game/loop_placeholders.h"
#include "game/menu.h"
#include "game/menu_state.h"
#include "game/startup.h"
#include "game/ui_view.h"
#include "tests/support/gl_context.h"

#include <GL/gl.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kW = 1280, kH = 720;

bool context() {
    static const bool ok = [] {
        setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
        fs_reset();
        if (!test_support::gl_context_open(kW, kH)) return false;
        gl_load_extensions();
        font_init();
        const char *const *names = fs_name_list();
        startup_build_track_list(startup_tracks(), {names, size_t(fs_name_count())}, 0);
        startup_select_track(startup_tracks(), "rabbithill");
        console_clear();
        for (int i = 0; i < 60; ++i) console_print(std::string(127, char('A' + i % 26)).c_str());
        loop_window_size()[0] = kW;
        loop_window_size()[1] = kH;
        return true;
    }();
    return ok;
}

void end_frame() {
    unsigned char px[4];
    glReadPixels(kW / 2, kH / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    benchmark::DoNotOptimize(px);
    SDL_GL_SwapWindow(SDL_GL_GetCurrentWindow());
}

void menu_frame(int screen) {
    menu_open(screen);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene_set_projection_placeholder(kW, kH);
    menu_draw_current();
    end_frame();
}

// The quads one frame of the screen draws, from GL's feedback of it.
int quads_of(int screen) {
    std::vector<GLfloat> buf(1 << 22);
    glFeedbackBuffer(GLsizei(buf.size()), GL_2D, buf.data());
    glRenderMode(GL_FEEDBACK);
    menu_open(screen);
    scene_set_projection_placeholder(kW, kH);
    menu_draw_current();
    const int n = glRenderMode(GL_RENDER);
    int vertices = 0;
    for (int i = 0; i < n;) {
        const int token = int(buf[size_t(i++)]);
        if (token == GL_POLYGON_TOKEN) {
            const int count = int(buf[size_t(i++)]);
            vertices += count;
            i += count * 2;
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            i += 1;
        } else if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN ||
                   token == GL_DRAW_PIXEL_TOKEN || token == GL_COPY_PIXEL_TOKEN) {
            i += 2;
        } else {
            i += 4; // lines
        }
    }
    // Quads come back as polygons of three vertices (two triangles each).
    return vertices / 6 > 0 ? vertices / 6 : 1;
}

// The same number of glyph-sized textured, blended quads in one array.
void batch_frame(const std::vector<GLfloat> &xy, const std::vector<GLfloat> &uv) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kW, 0, kH, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, font_main().texture);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.9f, 0.9f, 0.9f, 0.8f);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, xy.data());
    glTexCoordPointer(2, GL_FLOAT, 0, uv.data());
    glDrawArrays(GL_QUADS, 0, GLsizei(xy.size() / 2));
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    end_frame();
}

void batch_of(int quads, std::vector<GLfloat> &xy, std::vector<GLfloat> &uv) {
    // Rows of 14 x 22 pixel glyphs over the window, as menu text lies.
    const float w = 14, h = 22;
    const int per_row = int(kW / w);
    for (int q = 0; q < quads; ++q) {
        const float x = float(q % per_row) * w, y = float((q / per_row) % int(kH / h)) * h;
        const GLfloat v[8] = {x, y, x + w, y, x + w, y + h, x, y + h};
        const GLfloat t[8] = {0, 1, 0.1f, 1, 0.1f, 0.9f, 0, 0.9f};
        xy.insert(xy.end(), v, v + 8);
        uv.insert(uv.end(), t, t + 8);
    }
}

void BM_ClearSwap(benchmark::State &state) {
    if (!context()) return state.SkipWithError("no GL context");
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        end_frame();
    }
}
BENCHMARK(BM_ClearSwap)->Unit(benchmark::kMillisecond);

void menu_bench(benchmark::State &state, int screen) {
    if (!context()) return state.SkipWithError("no GL context");
    state.counters["quads"] = quads_of(screen);
    for (auto _ : state) menu_frame(screen);
    menu_open(kMenuNone);
}

void batch_bench(benchmark::State &state, int screen) {
    if (!context()) return state.SkipWithError("no GL context");
    const int quads = quads_of(screen);
    menu_open(kMenuNone);
    std::vector<GLfloat> xy, uv;
    batch_of(quads, xy, uv);
    state.counters["quads"] = quads;
    for (auto _ : state) batch_frame(xy, uv);
}

void BM_MenuNewRace(benchmark::State &state) { menu_bench(state, kMenuNewRace); }
void BM_BatchNewRace(benchmark::State &state) { batch_bench(state, kMenuNewRace); }
void BM_MenuConsole(benchmark::State &state) { menu_bench(state, kMenuConsole); }
void BM_BatchConsole(benchmark::State &state) { batch_bench(state, kMenuConsole); }
BENCHMARK(BM_MenuNewRace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchNewRace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MenuConsole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchConsole)->Unit(benchmark::kMillisecond);

} // namespace
