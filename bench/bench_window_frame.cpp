// The frame bracket around a clear at 640x480 on SDL's offscreen driver,
// beside a bare clear and swap of the same window. Each frame is finished, so
// the clear is really drawn rather than queued behind the next.
#include "platform/velk_window.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

VelkWindow *bench_window() {
    static VelkWindow *window = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        return velk_gl_window_open("bench", 640, 480, 16, 0, 16, 0, 0);
    }();
    return window;
}

void BM_BareClearSwap(benchmark::State &state) {
    VelkWindow *w = bench_window();
    if (!w) return state.SkipWithError("no window");
    SDL_Window *sdl = static_cast<SDL_Window *>(velk_window_hwnd(w));
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SDL_GL_SwapWindow(sdl);
        glFinish();
    }
}
BENCHMARK(BM_BareClearSwap)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FrameBracketClear(benchmark::State &state) {
    VelkWindow *w = bench_window();
    if (!w) return state.SkipWithError("no window");
    for (auto _ : state) {
        if (velk_gl_frame_begin(w)) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            velk_gl_frame_end(w);
        }
        glFinish();
    }
}
BENCHMARK(BM_FrameBracketClear)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
