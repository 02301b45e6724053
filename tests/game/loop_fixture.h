// Test set-up shared by the loop tests that open a window: the platform's
// options and window state, the settings, and the loop, menu and tick state
// back to their start.
#pragma once

#include "bike/physics.h"
#include "game/config.h"
#include "game/demo.h"
#include "game/loop.h"
#include "game/main_run.h"
#include "game/menu.h"
#include "game/menu_state.h"
#include "game/tick_loop.h"
#include "game/ui_view.h"
#include "platform/velk_input.h"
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

// Menu tests without GL: the loop state reset, the screens back to their
// start, the menu keys resolved from their names (the left button as the
// mouse's), and the layout of an 800 x 600 window.
inline void menu_test_setup() {
    loop_test_reset();
    menu_screens_reset();
    for (int i = 0; i < kMenuKeyCount; ++i)
        velk_code_from_name(nullptr, &main_run().menu_keys[i], kMenuKeyNames[i]);
    main_run().menu_keys[kKeyCursorLeft] = VELK_CODE_MOUSE_LEFT;
    ui_set_layout_only(1);
    ui_set_view_extents(1, 0.75f);
    loop_window_size()[0] = 800;
    loop_window_size()[1] = 600;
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
