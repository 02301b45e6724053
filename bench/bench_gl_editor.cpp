// The editor view's frame at 1280x720 offscreen on rabbithill (Raise, with
// the brush circles at the mouse), each frame finished with glFinish,
// against a bare clear and swap; also the Decals tool, whose frame updates
// the ground textures four times.
#include "bench/bench_support.h"
#include "editor/editor.h"
#include "game/loop.h"
#include "game/run_options.h"
#include "game/scene.h"
#include "platform/velk_window.h"
#include "track/terrain.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

bool open_editor_view() {
    return bench_open_race_window(1, [] { run_options().editor = 1; }) && editor_active();
}

void close_editor_view() {
    bench_close_race_window();
    run_options().editor = 0;
}

constexpr int kFrames = 60;

// One editor frame as the frame loop draws it.
void editor_frame(VelkWindow *w) {
    if (VelkFrameInfo *f = velk_gl_frame_begin(w)) {
        loop_window_size()[0] = f->width;
        loop_window_size()[1] = f->height;
        loop_mouse_position()[0] = f->width * 2 / 3;
        loop_mouse_position()[1] = f->height / 2;
        scene_set_projection(f->width, f->height);
        editor_draw();
        glFinish();
        velk_gl_frame_end(w);
    }
    if (Terrain *t = terrain_current()) terrain_update_frame(t);
}

void BM_EditorFrame(benchmark::State &state) {
    if (!open_editor_view()) {
        state.SkipWithError("no window");
        return;
    }
    VelkWindow *w = main_run().window;
    editor_state().mode = int(state.range(0));
    for (int i = 0; i < 30; ++i) editor_frame(w); // the ground textures settle
    std::vector<double> editor, bare;
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            editor_frame(w);
            editor.push_back(seconds_since(t0));
            t0 = std::chrono::steady_clock::now();
            if (VelkFrameInfo *f = velk_gl_frame_begin(w)) {
                glViewport(0, 0, f->width, f->height);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                glFinish();
                velk_gl_frame_end(w);
            }
            bare.push_back(seconds_since(t0));
        }
    }
    if (Terrain *t = terrain_current()) state.counters["ground_vertices"] = t->stat_vertices;
    state.counters["editor_ms_median"] = median(editor) * 1e3;
    state.counters["bare_ms_median"] = median(bare) * 1e3;
    state.counters["editor_fps"] = 1 / median(editor);
    state.counters["editor_over_bare"] = median(editor) / median(bare);
    close_editor_view();
}
BENCHMARK(BM_EditorFrame)->Arg(kToolRaise)->Arg(kToolDecals)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
