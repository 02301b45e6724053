// Test set-up shared by the loop tests that open a window: the platform's
// options and window state, the settings, and the loop, menu and tick state
// back to their start.
#pragma once

#include "bike/physics.h"
#include "game/config.h"
#include "game/demo.h"
#include "game/loop.h"
#include "game/main_run.h"
#include "game/menu_state.h"
#include "game/tick_loop.h"
#include "platform/velk_options.h"
#include "platform/velk_window_record.h"

#include <cstdlib>

namespace test_support {

inline void loop_test_reset() {
    unsetenv("VELK_OPTIONS");
    velk_options_reset();
    velk_window_reset_for_tests();
    config_reset();
    loop_reset();
    menu_state_reset();
    tick_reset();
}

// What a loop test leaves behind: the run shut down when a window is still
// open, the loop, menu, demo and settings state back to their start, and a
// physics world again (a shutdown ends it) for the race fixture's tear-down.
inline void loop_test_teardown() {
    if (main_run().window) main_shutdown();
    loop_reset();
    menu_state_reset();
    demo_reset();
    config_reset();
    physics_init();
}

} // namespace test_support
