// Small pieces the frame benchmarks share: wall time, the median of a run,
// and a frame clock that the loop advances itself, so no frame waits.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct StepClock {
    double t = 1000.0;
};
inline double step_now(void *c) { return static_cast<StepClock *>(c)->t; }
inline void step_sleep(void *c, double s) { static_cast<StepClock *>(c)->t += s; }

// ---- A drawn race on rabbithill ----------------------------------------------
// Needs the game's headers below; SKORVAN_DATA_DIR is the built pack's folder.

#include "game/config.h"
#include "game/loop.h"
#include "game/main_run.h"
#include "game/menu_state.h"
#include "game/race.h"
#include "game/run_options.h"
#include "game/tick_loop.h"
#include "platform/velk_window.h"
#include "tools/lib/race_setup.h"

#include <cstdlib>
#include <functional>

// rabbithill from the built pack with riders robots, in a 1280x720 window of
// SDL's offscreen driver; options runs after the run options are reset, before
// the window opens. false when no window could be made.
inline bool bench_open_race_window(int riders, const std::function<void()> &options) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("LP_NUM_THREADS", "8", 0);
    loop_reset();
    menu_state_reset();
    tick_reset();
    race_setup_shipped(SKORVAN_DATA_DIR, "rabbithill");
    int lineup[kRaceSlots];
    race_setup_lineup(riders, false, lineup);
    config().video_mode.index = 1;
    run_options().xres = 1280;
    run_options().yres = 720;
    if (options) options();
    main_open_window(main_flags_defaults());
    StepClock clock;
    if (!main_first_frame(10, LoopClock{step_now, step_sleep, &clock})) return false;
    main_bind_inputs();
    race_start(lineup, 0, 0, 0, 1000, 1);
    return true;
}

inline void bench_close_race_window() {
    velk_gl_window_close(main_run().window);
    main_run().window = nullptr;
    race_setup_teardown();
}
