/*
 * Holds the one menu state that callers read and change through a reference. Opening a screen sets
 * the selection back to the first item but leaves a running capture and its watched axes as they
 * are.
 */
#include "game/menu_state.h"

#include "game/menu.h"
#include "game/run_options.h"
#include "platform/velk_device.h"
#include "platform/velk_log.h"

namespace {
MenuState g_menu{kMenuNone, 0, 0, nullptr, {}};
}

MenuState &menu_state() { return g_menu; }

void menu_open(int screen) {
    g_menu.screen = screen;
    g_menu.selected = 0;
}

// With null for keep, every watched axis is closed.
void menu_capture_end(VelkAxis *keep) {
    for (const WatchedAxis &w : g_menu.watched)
        if (w.axis != keep) velk_axis_close(w.axis);
    g_menu.watched.clear();
    g_menu.watched.shrink_to_fit();
    g_menu.capture = nullptr;
    if (run_options().debug_level >= 1) velk_log("Done watching pots\n");
}

int menu_holds_rider_info() {
    return g_menu.screen == kMenuChooser || g_menu.screen == kMenuBikeSetup;
}

void menu_state_reset() {
    g_menu.screen = kMenuNone;
    g_menu.selected = 0;
    g_menu.screen_changed = 0;
    g_menu.capture = nullptr;
    g_menu.watched.clear();
}
