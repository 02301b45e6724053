// The frame bracket around a clear at 640x480 on SDL's offscreen driver,
// beside a bare clear and swap of the same window. The two kinds of frame
// alternate, so a busy machine slows both alike; each frame is finished, so
// the clear is really drawn rather than queued behind the next. Counters:
// microseconds per frame of each kind and their ratio.
#include "platform/velk_window.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace {

VelkWindow *bench_window() {
    static VelkWindow *window = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        return velk_gl_window_open("bench", 640, 480, 16, 0, 16, 0, 0);
    }();
    return window;
}

void BM_FrameBracketBesideBareClearSwap(benchmark::State &state) {
    VelkWindow *w = bench_window();
    if (!w) return state.SkipWithError("no window");
    SDL_Window *sdl = static_cast<SDL_Window *>(velk_window_hwnd(w));
    using Clock = std::chrono::steady_clock;
    Clock::duration bare{}, bracket{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SDL_GL_SwapWindow(sdl);
        glFinish();
        const auto t1 = Clock::now();
        if (velk_gl_frame_begin(w)) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            velk_gl_frame_end(w);
        }
        glFinish();
        const auto t2 = Clock::now();
        bare += t1 - t0;
        bracket += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    const double bare_us = std::chrono::duration<double, std::micro>(bare).count() / n;
    const double bracket_us = std::chrono::duration<double, std::micro>(bracket).count() / n;
    state.counters["bare_us"] = bare_us;
    state.counters["bracket_us"] = bracket_us;
    state.counters["ratio"] = bracket_us / bare_us;
}
BENCHMARK(BM_FrameBracketBesideBareClearSwap)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
