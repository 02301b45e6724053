// One tick's axis reads: the 12 control rows bound to virtual joystick axes
// read through velk_axis_read, beside SDL_JoystickGetAxis on the same axes.
#include "platform/velk_device.h"
#include "platform/velk_window.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Compares reading 12 joystick axes through velk_axis_read with asking SDL directly. A rig built
// on first use attaches two virtual joysticks of six axes, opens a window and binds one named axis
// per row; both benchmarks then sum the same 12 axes.
constexpr int kRows = 12;

struct Rig {
    VelkWindow *window = nullptr;
    std::vector<VelkAxis *> axes;
    std::vector<SDL_Joystick *> joysticks;
};

Rig &rig() {
    static Rig r = [] {
        Rig r;
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 0);
        // An early return leaves the vectors empty. The benchmarks check their sizes before timing
        // and skip with an error, so a failed rig is not measured.
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return r;
        for (int j = 0; j < 2; ++j)
            SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 4, 0);
        r.window = velk_window_open("bench", 320, 240, 16);
        if (!r.window) return r;
        for (int j = 0; j < 2; ++j)
            r.joysticks.push_back(SDL_JoystickOpen(j));
        for (int i = 0; i < kRows; ++i) {
            char name[64];
            // Names count joysticks from 1, while the vector counts from 0. Row 7 is "Joystick2
            // axis 1", which is joysticks[1], axis 1, set to 7000. The largest value, 11000 for
            // row 11, fits in Sint16.
            std::snprintf(name, sizeof name, "Joystick%d axis %d", 1 + i / 6, i % 6);
            r.axes.push_back(velk_axis_open(r.window, name));
            SDL_JoystickSetVirtualAxis(r.joysticks[static_cast<size_t>(i / 6)], i % 6,
                                       static_cast<Sint16>(1000 * i));
        }
        // SDL applies values set on a virtual joystick at its next joystick update, which pumping
        // events runs. Without it the loops would read the axes as they were before the values
        // were set.
        SDL_PumpEvents();
        return r;
    }();
    return r;
}

void BM_SdlJoystickGetAxis12(benchmark::State &state) {
    Rig &r = rig();
    if (r.joysticks.size() != 2 || !r.joysticks[0]) return state.SkipWithError("no joysticks");
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < kRows; ++i)
            sum += SDL_JoystickGetAxis(r.joysticks[static_cast<size_t>(i / 6)], i % 6);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SdlJoystickGetAxis12);

void BM_VelkAxisRead12(benchmark::State &state) {
    Rig &r = rig();
    if (r.axes.size() != kRows) return state.SkipWithError("no axes");
    // Checked here once, so the timed loop holds nothing but the reads and the sum.
    for (VelkAxis *a : r.axes) {
        if (!a) return state.SkipWithError("axis not opened");
    }
    for (auto _ : state) {
        int sum = 0;
        for (VelkAxis *a : r.axes)
            sum += velk_axis_read(a);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_VelkAxisRead12);

} // namespace
