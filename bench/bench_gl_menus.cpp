// Menu frames on a 1280 x 720 offscreen context: New Race (47 items), the
// console with 50 full lines and the standings of a 40-entrant 40-event
// series, each beside a bare clear and swap and beside
// one textured batch of the same quads (taken from the menu's own drawing in
// GL feedback mode). Every frame reads one pixel back before
// the swap, so the work is done inside the frame measured.
#include "core/console.h"
#include "core/font.h"
#include "core/fs.h"
#include "core/glcaps.h"
#include "core/intern.h"
#include "core/texture.h"
#include "game/config.h"
#include "game/console_cmd.h"
#include "game/loop.h"
#include "game/scene.h"
#include "game/series.h"
#include "game/menu.h"
#include "game/menu_series.h"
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
        // 39 opponents and the player over 40 one-event rounds, all run.
        Series series{};
        series.title = intern_string("Forty");
        series.opponent_count = 39;
        for (int k = 0; k < 39; ++k) series.opponents[k] = 20 + k;
        series.event_count = series.completed = 40;
        series.events.assign(40, SeriesEvent{});
        for (int i = 0; i < 40; ++i) {
            SeriesEvent &e = series.events[size_t(i)];
            e.name = intern_string("Event");
            for (int p = 0; p < 40; ++p) e.moto_points[p] = e.round_points[p] = 40 - p;
            for (int k = 0; k < 40; ++k) e.positions[k] = (k + i) % 40;
        }
        series_compute_round_ranks(series);
        series_list().push_back(series);
        menu_series_select(0);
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
    scene_set_projection(kW, kH);
    menu_draw_current();
    end_frame();
}

// The triangles one frame of the screen draws, in window pixels, from GL's
// feedback of it (quads come back as two triangles).
std::vector<GLfloat> triangles_of(int screen) {
    std::vector<GLfloat> buf(1 << 22), xy;
    glFeedbackBuffer(GLsizei(buf.size()), GL_2D, buf.data());
    glRenderMode(GL_FEEDBACK);
    menu_open(screen);
    scene_set_projection(kW, kH);
    menu_draw_current();
    const int n = glRenderMode(GL_RENDER);
    for (int i = 0; i < n;) {
        const int token = int(buf[size_t(i++)]);
        if (token == GL_POLYGON_TOKEN) {
            const int count = int(buf[size_t(i++)]);
            // A fan over the polygon's vertices.
            for (int v = 1; v + 1 < count; ++v)
                for (int k : {0, v, v + 1}) {
                    xy.push_back(buf[size_t(i + 2 * k)]);
                    xy.push_back(buf[size_t(i + 2 * k + 1)]);
                }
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
    return xy;
}

// The same triangles, textured and blended, in one array.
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
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(xy.size() / 2));
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    end_frame();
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
    state.counters["quads"] = double(triangles_of(screen).size() / 12);
    for (auto _ : state) menu_frame(screen);
    menu_open(kMenuNone);
}

void batch_bench(benchmark::State &state, int screen) {
    if (!context()) return state.SkipWithError("no GL context");
    const std::vector<GLfloat> xy = triangles_of(screen);
    menu_open(kMenuNone);
    // Texture coordinates from the window position: the font spread over it.
    std::vector<GLfloat> uv(xy.size());
    for (size_t i = 0; i < xy.size(); i += 2) {
        uv[i] = xy[i] / kW;
        uv[i + 1] = xy[i + 1] / kH;
    }
    state.counters["quads"] = double(xy.size() / 12);
    for (auto _ : state) batch_frame(xy, uv);
}

void BM_MenuNewRace(benchmark::State &state) { menu_bench(state, kMenuNewRace); }
void BM_BatchNewRace(benchmark::State &state) { batch_bench(state, kMenuNewRace); }
void BM_MenuConsole(benchmark::State &state) { menu_bench(state, kMenuConsole); }
void BM_BatchConsole(benchmark::State &state) { batch_bench(state, kMenuConsole); }
void BM_MenuStandings(benchmark::State &state) { menu_bench(state, kMenuStandings); }
void BM_BatchStandings(benchmark::State &state) { batch_bench(state, kMenuStandings); }
BENCHMARK(BM_MenuStandings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchStandings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MenuNewRace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchNewRace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MenuConsole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchConsole)->Unit(benchmark::kMillisecond);

} // namespace
