// The menu screens drawn over the running game: the two dispatchers the
// frame and tick loops call, the backdrop, and the screens that start races
// or lead to them (main menu, New Race, the list chooser, Playback Race,
// Time Trial, Customize Controls with the binding capture, the exit
// confirmation). The console is screen 15 (game/console_cmd.h). The open
// screen and its selection are in game/menu_state.h.
#pragma once

#include "game/menu_item.h"

// Screen numbers (kMenuNone, kMenuMain, kMenuConsole and kMenuExit are in
// game/menu_state.h).
enum MenuScreen {
    kMenuNewRace = 1,
    kMenuChooser = 2,
    kMenuPlayback = 3,
    kMenuSeriesList = 4,
    kMenuStandings = 5,
    kMenuTimeTrial = 6,
    kMenuBikeSetup = 7,
    kMenuSuspension = 8,
    kMenuStability = 9,
    kMenuControls = 10,
    kMenuGraphics = 11,
    kMenuMultiplayer = 12,
};

constexpr int kMenuListEntries = 20;
constexpr const char *kMenuBuildTag = "2010-12-22 snapshot";

// Draws the open screen; nothing when no menu is open.
void menu_draw_current();
// One pressed key, character, mouse button or the drag code 16 for the open
// screen; ignored while the screen-changed flag is set.
void menu_handle_key(int code);
// The translucent backdrop with the build tag, drawn first by every screen
// but the console.
void menu_draw_backdrop();
// Starts capturing a key or axis for the binding: axes resting off centre
// are not watched.
void bind_capture_start(MenuBinding *binding);

// The open screen's items in selection order (null for a screen without).
MenuPage menu_page(int screen);
MenuPage menu_current_page();
// 1 while the selected item of the open screen is a text field: a key
// press then goes no further than the menus.
int menu_selected_is_text();

// Opens the chooser for a choice from the open screen (which it returns to).
void menu_open_chooser(MenuChoice &choice, const char *title);
// The list pages: the chooser's and the playback list's.
int menu_chooser_page();
int menu_playback_page();

// A "--rotate-lineup" count as a move of 0..39 gates.
int menu_lineup_rotation(int count);

// The screens' drawings and key handlers.
void menu_draw_main();
void menu_draw_new_race();
void menu_draw_chooser();
void menu_draw_playback();
void menu_draw_time_trial();
void menu_draw_controls();
void menu_draw_exit();
void menu_keys_main(int code);
void menu_keys_new_race(int code);
void menu_keys_chooser(int code);
void menu_keys_playback(int code);
void menu_keys_time_trial(int code);
void menu_keys_controls(int code);
void menu_keys_exit(int code);

// Pages, chooser and list state back to the start. For tests.
void menu_screens_reset();
