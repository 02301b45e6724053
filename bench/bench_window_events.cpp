// A key event from SDL's queue to the game: SDL_PushEvent then velk_event_get
// (pump, translate, queue, pop) beside SDL_PushEvent then SDL_PollEvent of
// the same event, on SDL's dummy video driver.
#include "platform/velk_input.h"
#include "platform/velk_window.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

VelkWindow *bench_window() {
    static VelkWindow *window = [] {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        return velk_window_open("bench", 320, 240, 16);
    }();
    return window;
}

SDL_Event key_x() {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = SDL_SCANCODE_X;
    e.key.keysym.sym = 'x';
    return e;
}

void BM_SdlPushPoll(benchmark::State &state) {
    if (!bench_window()) return state.SkipWithError("no window");
    SDL_Event e = key_x(), out;
    for (auto _ : state) {
        SDL_PushEvent(&e);
        benchmark::DoNotOptimize(SDL_PollEvent(&out));
    }
}
BENCHMARK(BM_SdlPushPoll);

void BM_SdlPushVelkEventGet(benchmark::State &state) {
    VelkWindow *w = bench_window();
    if (!w) return state.SkipWithError("no window");
    SDL_Event e = key_x();
    int code = 0, pressed = 0;
    for (auto _ : state) {
        SDL_PushEvent(&e);
        benchmark::DoNotOptimize(velk_event_get(w, &code, &pressed));
    }
    if (code != 0x102d) state.SkipWithError("wrong event");
}
BENCHMARK(BM_SdlPushVelkEventGet);

} // namespace
