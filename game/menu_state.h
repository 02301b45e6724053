// The menu state the frame and tick loops share with the menus: the open
// screen, its selected item, the screen-changed flag and a running binding
// capture with the axes it watches.
#pragma once

#include <vector>

struct MenuBinding;
struct VelkAxis;

constexpr int kMenuNone = -1;
constexpr int kMenuMain = 0;
constexpr int kMenuConsole = 15;
constexpr int kMenuExit = 17;

// An axis the binding capture watches, with the name it binds under and its
// reading when the capture began (gamepad triggers rest at one end, not in
// the middle).
struct WatchedAxis {
    VelkAxis *axis;
    const char *name;
    int rest;
};

struct MenuState {
    int screen;         // kMenuNone when no menu is open
    int selected;       // index into the open screen's items
    int screen_changed; // keys are ignored while set (cleared every frame)
    MenuBinding *capture; // the binding being captured, or null
    std::vector<WatchedAxis> watched;
};

MenuState &menu_state();

// Opens a screen (kMenuNone closes the menu); the selected item becomes 0.
void menu_open(int screen);

// Ends a running capture: every watched axis is released (except keep, which
// the binding now owns) and "Done watching pots\n" is logged at debug level.
void menu_capture_end(VelkAxis *keep);

// 1 while the chooser or the Bike Setup screen is open: rider information
// changed there is sent to a race server once the screen closes.
int menu_holds_rider_info();

// No menu, no capture. For tests.
void menu_state_reset();
