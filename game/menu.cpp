/*
 * Draws the menu screens and turns key codes into changed settings, other screens and new races.
 * The open screen is a number in menu_state, and menu_page, menu_draw_current and menu_handle_key
 * each switch on it. Buttons and lists live in one static record that ensure_ready builds on first
 * use, while choices, numbers and bindings belong to config, so one track choice can serve two
 * screens. An item goes by the same number in its page, in the drawing code's is_selected call and
 * in the key handler, so the three must change together.
 */
#include "game/menu.h"

#include "core/console.h"
#include "core/font.h"
#include "game/config.h"
#include "game/console_cmd.h"
#include "game/demo.h"
#include "game/frame_clock.h"
#include "game/loop.h"
#include "game/menu_layout.h"
#include "game/menu_series.h"
#include "game/menu_setup.h"
#include "game/menu_state.h"
#include "game/race.h"
#include "game/run_options.h"
#include "game/startup.h"
#include "game/ui_view.h"
#include "net/net.h"
#include "platform/velk_device.h"
#include "platform/velk_log.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace menu_layout;

// Layout of the screens, in menu units.
constexpr float kMainFirstRow = -4.5f;
constexpr float kNewRaceColumn = 15.5f;
constexpr float kNewRaceWidth = 27.166666f; // 42.666668 - 15 - 4B
constexpr float kGateUnits = 42;
constexpr float kGateWidth = 18.666666f;
constexpr float kGateSecondColumn = 28;
// The lists (Prev Page, 20 entries, Next Page) are taller than the screen's
// rows allow under a title, so they sit in a menu space of their own, with
// the rows scaled to fit; the gates of New Race do the same.
constexpr float kListUnits = 36;
constexpr float kListFirstRow = -4.5f;

constexpr const char *kMainLabels[9] = {"New Race",    "Playback Race",        "Points Series",
                                        "Time Trial",  "Multiplayer",          "Bike Setup",
                                        "Graphics/Sound Setup", "Customize Controls", "Quit"};
// Entry i is the screen that kMainLabels[i] opens, so the two tables must keep the same order.
constexpr int kMainTargets[9] = {kMenuNewRace, kMenuPlayback,    kMenuSeriesList,
                                 kMenuTimeTrial, kMenuMultiplayer, kMenuBikeSetup,
                                 kMenuGraphics, kMenuControls,    kMenuExit};

// The entries' labels are borrowed from the option or demo names, and a null label marks an empty
// row. The page counts from 0.
struct ListState {
    MenuButton prev, entries[kMenuListEntries], next;
    int page;
};

// The page arrays point at rects inside this record and inside config, so neither may move while a
// page is in use.
struct Screens {
    bool ready = false;
    MenuButton main[9];
    MenuButton new_race_back, start;
    MenuButton chooser_cancel;
    ListState chooser;
    // Borrowed from the caller of menu_open_chooser; while it is null the chooser's list is simply
    // empty.
    MenuChoice *chooser_target = nullptr;
    int chooser_return = -1;
    const char *chooser_title = "";
    MenuButton playback_back;
    ListState playback;
    MenuButton time_trial_back;
    MenuButton controls_back;
    // Pages: the screens' rects in selection order, null-terminated.
    std::array<MenuRect *, 10> page_main;
    // Seven fixed items, 40 gates and the closing null make 48.
    std::array<MenuRect *, 48> page_new_race;
    // Cancel, Prev Page, 20 entries, Next Page and the closing null make 24; playback has one more
    // item before its list.
    std::array<MenuRect *, 24> page_chooser;
    std::array<MenuRect *, 25> page_playback;
    std::array<MenuRect *, 6> page_time_trial;
    std::array<MenuRect *, 22> page_controls;
};
Screens g_s;

void list_init(ListState &l) {
    l.prev = button("Prev Page");
    l.next = button("Next Page");
    for (MenuButton &e : l.entries) e = button(nullptr);
    l.page = 0;
}

// Fills the rest of the page with null, which both ends it and leaves room for the caller to write
// more rects behind the given ones. There must be fewer rects than N, or no null is left to end
// the page.
template <size_t N> void page_list(std::array<MenuRect *, N> &page, std::initializer_list<MenuRect *> rects) {
    size_t i = 0;
    for (MenuRect *r : rects) page[i++] = r;
    while (i < N) page[i++] = nullptr;
}

// The work is done once; later calls return at the flag, so an entry point can call this without
// knowing whether it is the first.
void ensure_ready() {
    if (g_s.ready) return;
    g_s.ready = true;
    Settings &c = config();
    for (int i = 0; i < 9; ++i) g_s.main[i] = button(kMainLabels[i]);
    g_s.new_race_back = button("Back to Main Menu");
    g_s.start = button("Start");
    g_s.chooser_cancel = button("Cancel");
    list_init(g_s.chooser);
    g_s.playback_back = button("Back to Main Menu");
    list_init(g_s.playback);
    g_s.time_trial_back = button("Back to Main Menu");
    g_s.controls_back = button("Back to Main Menu");

    for (int i = 0; i < 9; ++i) g_s.page_main[size_t(i)] = &g_s.main[i].rect;
    g_s.page_main[9] = nullptr;

    page_list(g_s.page_new_race, {&g_s.new_race_back.rect, &g_s.start.rect, &c.track.rect,
                                  &c.record.rect, &c.skill.rect, &c.minutes.rect, &c.laps.rect});
    // Gate 0 is item 7 and the last gate item 46; menu_keys_new_race takes off the same 7 to get
    // back to the gate.
    for (int i = 0; i < kGateCount; ++i) g_s.page_new_race[size_t(7 + i)] = &c.gates[i].rect;

    // Writes 22 rects from first on. In the chooser first is 1, so the entries are items 2 to 21
    // and Next Page is 22; in playback each is one higher. The drawing and list_key are given the
    // same first.
    const auto list_page = [](auto &page, size_t first, ListState &l) {
        page[first] = &l.prev.rect;
        for (int i = 0; i < kMenuListEntries; ++i) page[first + 1 + size_t(i)] = &l.entries[i].rect;
        page[first + 1 + kMenuListEntries] = &l.next.rect;
    };
    page_list(g_s.page_chooser, {&g_s.chooser_cancel.rect});
    list_page(g_s.page_chooser, 1, g_s.chooser);
    page_list(g_s.page_playback, {&g_s.playback_back.rect, &c.playback_mode.rect});
    list_page(g_s.page_playback, 2, g_s.playback);

    // The start button and the track choice are shared with New Race. Only one of the two screens
    // is open at a time, so they can share the rects as well.
    page_list(g_s.page_time_trial, {&g_s.time_trial_back.rect, &g_s.start.rect, &c.track.rect,
                                    &c.ghost_fade_distance.rect, &c.time_trial_abort.rect});
    page_list(g_s.page_controls, {&g_s.controls_back.rect});
    int k = 1;
    // Item k is the binding at place k - 1 of the screen order; the drawing and the keys of this
    // screen count the same way.
    for (BindingIndex b : config_binding_screen_order()) g_s.page_controls[size_t(k++)] = &c.bindings[b].rect;
}

// Skips empty list entries first..first+19 in the direction of motion; the
// Next Page button follows them.
void skip_empty_entries(int step, int first, const ListState &l) {
    MenuState &m = menu_state();
    const int next = first + kMenuListEntries;
    if (!step) return;
    // With five entries in the chooser, items 2 to 6 are filled. Moving down from 6 reaches 7,
    // which is empty, and runs on to 22, Next Page; moving up from there runs back to 6.
    while (m.selected >= first && m.selected < next && !l.entries[m.selected - first].label) {
        m.selected += step;
    }
    m.selected = std::clamp(m.selected, 0, next);
}

// Rounds up: 20 entries give 1 page and 41 give 3. An empty list still counts as one page, because
// the callers clamp to this minus 1, and an upper bound of -1 below the lower bound 0 is not
// allowed.
int list_pages(int count) { return std::max((count + kMenuListEntries - 1) / kMenuListEntries, 1); }

void list_fill(ListState &l, const char *const *texts, int count) {
    // The list may have become shorter since the page was set, so the page is brought back into
    // range before it is used.
    l.page = std::clamp(l.page, 0, list_pages(count) - 1);
    for (int i = 0; i < kMenuListEntries; ++i) {
        const int j = l.page * kMenuListEntries + i;
        l.entries[i].label = texts && j < count ? texts[j] : nullptr;
        // The rect goes with the label, so a click cannot land where an entry of another page
        // stood.
        if (!l.entries[i].label) ui_rect_clear(l.entries[i].rect);
    }
}

void chooser_fill() {
    const MenuChoice *c = g_s.chooser_target;
    list_fill(g_s.chooser, c ? c->options : nullptr, c ? c->count : 0);
}

void playback_fill() {
    const DemoList &d = startup_demos();
    // The names are what the player sees, while start_playback opens the file with the same index,
    // so the two arrays must run in parallel.
    list_fill(g_s.playback, d.names.data, d.names.count);
}

// Both are below zero, so they cannot be taken for an index into the list.
constexpr int kListHandled = -2, kListOther = -1;

// The keys of a list screen whose Prev Page is item first: "up" / "down"
// with the skips, Prev and Next Page (refill then refills the entries). An
// activated entry gives its index into the whole list; kListHandled when the
// key was used, kListOther when the selection is not on the list (or the
// entry lies beyond it).
int list_key(int code, ListState &l, int first, int count, void (*refill)()) {
    const int next = first + 1 + kMenuListEntries;
    const int step = move_selection(code, next);
    if (step) {
        skip_empty_entries(step, first + 1, l);
        return kListHandled;
    }
    const int s = menu_state().selected;
    if (s == first || s == next) {
        // On these two buttons a key that does not activate them is still reported as handled, so
        // the caller does nothing more with it.
        if (!ui_item_activated(s == first ? l.prev.rect : l.next.rect, code)) return kListHandled;
        // Prev Page on the first page and Next Page on the last stay where they are.
        l.page = std::clamp(l.page + (s == first ? -1 : 1), 0, list_pages(count) - 1);
        refill();
        return kListHandled;
    }
    if (s > first && s < next) {
        if (!ui_item_activated(l.entries[s - first - 1].rect, code)) return kListHandled;
        // With page at 2 in the chooser, where first is 1, item 5 gives 5 - 1 - 1 + 40 = 43.
        const int index = s - first - 1 + kMenuListEntries * l.page;
        return index < count ? index : kListHandled; // an entry beyond the list does nothing
    }
    return kListOther;
}

// A choice that opens the chooser: "left" / "right" step it in place, the
// other opening keys open the chooser (the mouse anywhere).
void chooser_choice_key(MenuChoice &choice, int code, const char *title) {
    if (key_is(code, kKeyLeft) || key_is(code, kKeyRight)) {
        ui_choice_key(choice, code);
    } else if (key_opens(code)) {
        menu_open_chooser(choice, title);
    }
}

// ---- Drawing helpers ----------------------------------------------------------------

// The list views sit below two rows of the screen.
Layout begin_list_view() {
    // The origin is converted from screen units to list units, so the view starts at the same
    // height although its units are smaller.
    return begin_view(kListUnits, 0, kScreenOriginY * kListUnits / kScreenUnits);
}

void draw_start(Layout &l, int item) {
    const UiColourPair &p = is_selected(item) ? kUiStartSelectedColours : kUiStartColours;
    ui_draw_label(g_s.start, l.pen, l.scale, kButtonWidth, 0, p.text, p.box);
}

// Prev Page, the entries (empty ones hidden) and Next Page from row 0 of
// the list view; first is the item index of Prev Page.
void draw_list(Layout &l, ListState &list, int first, float x) {
    // Scaled by the same ratio as the units, so the list comes out as wide as a full row of the
    // normal screen.
    const float width = kFullWidth * kListUnits / kScreenUnits;
    l.at(x, kListFirstRow);
    ui_draw_button(list.prev, is_selected(first), l.pen, l.scale, width, 0);
    for (int i = 0; i < kMenuListEntries; ++i) {
        MenuButton &e = list.entries[i];
        if (!e.label) {
            ui_rect_clear(e.rect);
            continue;
        }
        l.at(x, kListFirstRow - kRowStep * float(i + 1));
        ui_draw_list_entry(e, is_selected(first + 1 + i), l.pen, l.scale, width, 0, i);
    }
    l.at(x, kListFirstRow - kRowStep * float(kMenuListEntries + 1));
    ui_draw_button(list.next, is_selected(first + 1 + kMenuListEntries), l.pen, l.scale, width, 0);
}

void text_centred_white(float alpha, float x0, float x1, const char *text) {
    if (ui_layout_only()) return;
    text_draw_centred_shadow(1, 1, 1, alpha, x0, x1, text);
}

// ---- Starting races ---------------------------------------------------------------------

void start_new_race() {
    Settings &c = config();
    menu_open(kMenuNone);
    int lineup[kGateCount];
    for (int i = 0; i < kGateCount; ++i) lineup[i] = c.gates[i].index;
    // Any server is left before the local race starts; playback and time trial do the same.
    net_leave_server();
    // Minutes become ticks of 1/128 s: 10 minutes are 10 * 60 * 128 = 76800 ticks.
    race_start(lineup, 0, c.record.index, int(c.minutes.value * 60 * 128), int(c.laps.value),
               c.skill.index);
    // The race already has its line-up, so the rotation only changes the settings for the next
    // one. With r = 3 the rider of gate 0 moves to gate 3, and the one of gate 39 wraps round to
    // gate 2.
    const int r = menu_lineup_rotation(run_options().lineup_rotation);
    int rotated[kGateCount];
    for (int i = 0; i < kGateCount; ++i) rotated[(i + r) % kGateCount] = lineup[i];
    for (int i = 0; i < kGateCount; ++i) c.gates[i].index = rotated[i];
}

void start_playback(int index) {
    const DemoList &demos = startup_demos();
    if (index < 0 || index >= demos.files.count) return; // an entry beyond the list
    Settings &c = config();
    const std::string name = std::string("@") + demos.files.data[index];
    int lineup[kGateCount] = {};
    int record = 0;
    // Mode 1 puts the player into the race, at the first gate that New Race sets to a human, or at
    // gate 0 when there is none. In the other modes the line-up stays all zero and nothing is
    // recorded.
    if (c.playback_mode.index == 1) {
        int gate = 0;
        for (int i = 0; i < kGateCount; ++i) {
            if (c.gates[i].index == kLineupHuman) {
                gate = i;
                break;
            }
        }
        lineup[gate] = kLineupHuman;
        record = c.record.index;
        // Recording onto the demo being played would destroy it, so the race goes ahead without a
        // recording.
        if (record && name == kDemoDefaultName) {
            console_print("Can't record and play from same file - recording disabled");
            record = 0;
        }
    }
    menu_open(kMenuNone);
    net_leave_server();
    // The choice is set just for race_start and dropped right after it, so it does not carry over
    // to a later race.
    demo_set_chosen_file(name.c_str());
    race_start(lineup, 1, record, 0, 10, c.skill.index);
    demo_set_chosen_file(nullptr);
}

} // namespace

// ---- The dispatchers ---------------------------------------------------------------------

MenuPage menu_page(int screen) {
    // A page can be asked for before anything has been drawn, so the arrays are built here if need
    // be. The exit screen has no case and gives null, as it has no items to select.
    ensure_ready();
    switch (screen) {
    case kMenuMain: return g_s.page_main.data();
    case kMenuNewRace: return g_s.page_new_race.data();
    case kMenuChooser: return g_s.page_chooser.data();
    case kMenuPlayback: return g_s.page_playback.data();
    case kMenuTimeTrial: return g_s.page_time_trial.data();
    case kMenuControls: return g_s.page_controls.data();
    case kMenuConsole: return console_page();
    case kMenuSeriesList: return menu_series_list_page();
    case kMenuStandings: return menu_series_standings_page();
    case kMenuBikeSetup:
    case kMenuSuspension:
    case kMenuStability:
    case kMenuGraphics:
    case kMenuMultiplayer: return menu_setup_page(screen);
    default: return nullptr;
    }
}

MenuPage menu_current_page() { return menu_page(menu_state().screen); }

int menu_selected_is_text() {
    return menu_state().screen == kMenuConsole || menu_setup_selected_is_text();
}

void menu_draw_current() {
    ensure_ready();
    switch (menu_state().screen) {
    case kMenuMain: menu_draw_main(); break;
    case kMenuNewRace: menu_draw_new_race(); break;
    case kMenuChooser: menu_draw_chooser(); break;
    case kMenuPlayback: menu_draw_playback(); break;
    case kMenuTimeTrial: menu_draw_time_trial(); break;
    case kMenuControls: menu_draw_controls(); break;
    case kMenuConsole: menu_draw_console(); break;
    case kMenuExit: menu_draw_exit(); break;
    case kMenuBikeSetup: menu_draw_bike_setup(); break;
    case kMenuSuspension: menu_draw_suspension(); break;
    case kMenuStability: menu_draw_stability(); break;
    case kMenuGraphics: menu_draw_graphics(); break;
    case kMenuMultiplayer: menu_draw_multiplayer(); break;
    case kMenuSeriesList: menu_draw_series_list(); break;
    case kMenuStandings: menu_draw_series_standings(); break;
    default: break;
    }
}

void menu_handle_key(int code) {
    ensure_ready();
    MenuState &m = menu_state();
    // While the flag is up keys are dropped, so the press that opened a screen cannot also act on
    // it.
    if (m.screen_changed) return;
    switch (m.screen) {
    case kMenuMain: menu_keys_main(code); break;
    case kMenuNewRace: menu_keys_new_race(code); break;
    case kMenuChooser: menu_keys_chooser(code); break;
    case kMenuPlayback: menu_keys_playback(code); break;
    case kMenuTimeTrial: menu_keys_time_trial(code); break;
    case kMenuControls: menu_keys_controls(code); break;
    case kMenuConsole: console_cmd_handle_key(code); break;
    case kMenuExit: menu_keys_exit(code); break;
    case kMenuBikeSetup: menu_keys_bike_setup(code); break;
    case kMenuSuspension: menu_keys_suspension(code); break;
    case kMenuStability: menu_keys_stability(code); break;
    case kMenuGraphics: menu_keys_graphics(code); break;
    case kMenuMultiplayer: menu_keys_multiplayer(code); break;
    case kMenuSeriesList: menu_keys_series_list(code); break;
    case kMenuStandings: menu_keys_series_standings(code); break;
    default: break;
    }
}

void menu_draw_backdrop() {
    // Nothing in the backdrop has a rect, so a pass that only places items can leave it out.
    if (ui_layout_only()) return;
    const UiViewExtents e = ui_view_extents();
    ui_fill_view(0.2f, 0.2f, 0.2f, 0.5f);
    // The build tag: the window height holds 32 units, origin bottom right.
    ui_begin_plain_view();
    glTranslatef(e.w, -e.h, -1);
    // The view reaches from -e.h to e.h, hence 2 * e.h for its full height.
    glScalef(2 * e.h / 32, 2 * e.h / 32, 1);
    text_draw_right_shadow(0.75f, 0.75f, 0.75f, 1, 0, kMenuBuildTag);
    ui_end_view();
}

// Opens the axes the window names and keeps those near their centre, each with its present
// reading, for the capture to watch. They stay open after this returns.
void bind_capture_start(MenuBinding *binding) {
    MenuState &m = menu_state();
    // A capture still under way is ended first, so its watched axes do not mix with the new ones.
    if (m.capture) menu_capture_end(nullptr);
    m.capture = binding;
    VelkWindow *w = main_run().window;
    const int debug = run_options().debug_level;
    const char *const *names = velk_axis_names(w);
    if (debug >= 1) velk_log("Watching pots\n");
    // The list of names may be null, and a null name ends it.
    for (const char *const *n = names; n && *n; ++n) {
        VelkAxis *axis = velk_axis_open(w, *n);
        if (axis) {
            const int v = velk_axis_read(axis);
            if (std::abs(v) > 0x4000) {
                // Held off centre: moving it back must not bind it.
                if (debug >= 1) velk_log("\t%s Ignored (not centered)\n", *n);
                velk_axis_close(axis);
                continue;
            }
            // The present reading is kept with the axis because rest need not be zero: up to 16384
            // to either side is accepted as centred.
            m.watched.push_back(WatchedAxis{axis, *n, v});
        }
        if (debug >= 1) velk_log("\t%s %s\n", *n, axis ? "Ok" : "Failed");
    }
}

void menu_open_chooser(MenuChoice &choice, const char *title) {
    ensure_ready();
    // Taken before menu_open changes the screen; afterwards it would name the chooser itself, and
    // Cancel would lead back to the chooser.
    g_s.chooser_return = menu_state().screen;
    g_s.chooser_title = title;
    // Only the address is kept, so the choice must live at least until the chooser closes and
    // writes the picked index into it.
    g_s.chooser_target = &choice;
    g_s.chooser.page = 0;
    chooser_fill();
    menu_open(kMenuChooser);
}

int menu_chooser_page() { return g_s.chooser.page; }
int menu_playback_page() { return g_s.playback.page; }

// In C++ the remainder keeps the sign of the count, so the gate count is added and the remainder
// taken again. With 40 gates, -3 gives -3, then 37; 40 gives 0.
int menu_lineup_rotation(int count) {
    return ((count % kGateCount) + kGateCount) % kGateCount;
}

void menu_screens_reset() {
    // Replacing the whole record also clears its ready flag, so the ensure_ready call below builds
    // the pages again.
    g_s = Screens{};
    menu_series_reset();
    ensure_ready();
    menu_setup_reset();
}

// ---- Main menu -----------------------------------------------------------------------------

void menu_draw_main() {
    menu_draw_backdrop();
    Layout l = begin_screen();
    for (int i = 0; i < 9; ++i) {
        l.at(0, kMainFirstRow - kRowStep * float(i));
        ui_draw_button(g_s.main[i], is_selected(i), l.pen, l.scale, kButtonWidth, 0);
    }
    ui_end_view();
    // The note shows in full until the frame clock reaches 9, then fades and is gone at 10; at
    // 9.25 alpha is 0.75.
    const float alpha = float(std::clamp(10 - frame_clock_now(), 0.0, 1.0));
    if (alpha > 0 && !ui_layout_only()) {
        // The view is 40 units high and the two lines stand at 38 and 39, just above its lower
        // edge.
        ui_begin_overlay(40);
        glTranslatef(0, -38, 0);
        text_centred_white(alpha, 0, 53.333332f,
                           "Although this software depicts real objects and places, it is not");
        glTranslatef(0, -1, 0);
        text_centred_white(alpha, 0, 53.333332f,
                           "endorsed by or affiliated with any of the subjects depicted.");
        ui_end_view();
    }
}

void menu_keys_main(int code) {
    MenuState &m = menu_state();
    if (move_selection(code, 8)) return;
    // Keeps the index within the nine buttons and targets even if the selection holds some other
    // value.
    const int i = std::clamp(m.selected, 0, 8);
    if (!ui_item_activated(g_s.main[i].rect, code)) return;
    menu_open(kMainTargets[i]);
    // The key that chose Quit must not also answer the exit screen.
    if (kMainTargets[i] == kMenuExit) m.screen_changed = 1;
}

// ---- New Race -------------------------------------------------------------------------------

void menu_draw_new_race() {
    Settings &c = config();
    menu_draw_backdrop();
    Layout l = begin_screen();
    draw_title(l, "New Race");
    l.row(0, 1);
    ui_draw_button(g_s.new_race_back, is_selected(0), l.pen, l.scale, kButtonWidth, 0);
    l.row(0, 2);
    draw_start(l, 1);
    l.row(kNewRaceColumn, 1);
    ui_draw_choice(c.track, is_selected(2), l.pen, l.scale, kNewRaceWidth, 0, 0.375f);
    l.row(kNewRaceColumn, 2);
    ui_draw_choice(c.record, is_selected(3), l.pen, l.scale, kNewRaceWidth, 0, 0.375f);
    l.row(kNewRaceColumn, 3);
    ui_draw_choice(c.skill, is_selected(4), l.pen, l.scale, kNewRaceWidth, 0, 0.375f);
    l.row(kNewRaceColumn, 4);
    ui_draw_number(c.minutes, is_selected(5), l.pen, l.scale, kNewRaceWidth, 0, 0.375f);
    l.row(kNewRaceColumn, 5);
    ui_draw_number(c.laps, is_selected(6), l.pen, l.scale, kNewRaceWidth, 0, 0.375f);
    ui_end_view();

    // The gates below, in two columns of 20, at 42 units per height.
    Layout g = begin_view(kGateUnits, 0, kScreenOriginY * kGateUnits / kScreenUnits);
    // Six screen rows are converted to gate units, so the gates start below the settings above
    // them, with one more unit as a gap.
    const float first = -kRowStep * 6 * kGateUnits / kScreenUnits - 1;
    for (int i = 0; i < kGateCount; ++i) {
        // Gates 0 to 19 fill the left column and 20 to 39 the right; gate 23 stands in the right
        // column at row 3.
        g.at(i < 20 ? 0 : kGateSecondColumn, first - kRowStep * float(i % 20));
        ui_draw_choice(c.gates[i], is_selected(7 + i), g.pen, g.scale, kGateWidth, 0, 0.33f);
    }
    ui_end_view();
}

void menu_keys_new_race(int code) {
    Settings &c = config();
    MenuState &m = menu_state();
    // The last item is 46: seven fixed items, then 40 gates counted from 7.
    if (move_selection(code, 46)) return;
    switch (m.selected) {
    case 0:
        if (ui_item_activated(g_s.new_race_back.rect, code)) menu_open(kMenuMain);
        break;
    case 1:
        if (ui_item_activated(g_s.start.rect, code)) start_new_race();
        break;
    case 2: chooser_choice_key(c.track, code, "Choose Track"); break;
    case 3: ui_choice_key(c.record, code); break;
    case 4: ui_choice_key(c.skill, code); break;
    case 5: ui_number_key(c.minutes, code); break;
    case 6: ui_number_key(c.laps, code); break;
    default:
        if (m.selected >= 7 && m.selected < 7 + kGateCount) ui_choice_key(c.gates[m.selected - 7], code);
        break;
    }
}

// ---- List chooser ---------------------------------------------------------------------------

void menu_draw_chooser() {
    // Filled again for each draw, so the rows match the options the choice has now.
    chooser_fill();
    menu_draw_backdrop();
    Layout l = begin_screen();
    draw_title(l, g_s.chooser_title);
    l.row(0, 1);
    ui_draw_button(g_s.chooser_cancel, is_selected(0), l.pen, l.scale, kButtonWidth, 0);
    ui_end_view();
    Layout list = begin_list_view();
    draw_list(list, g_s.chooser, 1, 0.33f);
    ui_end_view();
}

void menu_keys_chooser(int code) {
    chooser_fill();
    MenuChoice *c = g_s.chooser_target;
    const int index = list_key(code, g_s.chooser, 1, c ? c->count : 0, chooser_fill);
    if (index >= 0) {
        // Only picking an entry writes to the choice; Cancel goes back and leaves the index as it
        // was.
        c->index = index;
        menu_open(g_s.chooser_return);
    } else if (index == kListOther && menu_state().selected == 0 &&
               ui_item_activated(g_s.chooser_cancel.rect, code)) {
        menu_open(g_s.chooser_return);
    }
}

// ---- Playback Race --------------------------------------------------------------------------

void menu_draw_playback() {
    Settings &c = config();
    playback_fill();
    menu_draw_backdrop();
    Layout l = begin_screen();
    draw_title(l, "Playback Race");
    l.row(0, 1);
    ui_draw_button(g_s.playback_back, is_selected(0), l.pen, l.scale, kButtonWidth, 0);
    l.row(kSecondColumn, 1);
    ui_draw_choice(c.playback_mode, is_selected(1), l.pen, l.scale, kHalfWidth, 0, 0.5f);
    ui_end_view();
    Layout list = begin_list_view();
    draw_list(list, g_s.playback, 2, 0);
    ui_end_view();
}

void menu_keys_playback(int code) {
    playback_fill();
    // The count is that of the files, the array start_playback indexes.
    const int index = list_key(code, g_s.playback, 2, startup_demos().files.count, playback_fill);
    if (index >= 0) {
        start_playback(index);
    } else if (index == kListOther) {
        // Items 0 and 1 come before the list, so list_key passes them back and they are dealt with
        // here.
        const int s = menu_state().selected;
        if (s == 0 && ui_item_activated(g_s.playback_back.rect, code)) menu_open(kMenuMain);
        if (s == 1) ui_choice_key(config().playback_mode, code);
    }
}

// ---- Time Trial -----------------------------------------------------------------------------

void menu_draw_time_trial() {
    Settings &c = config();
    menu_draw_backdrop();
    Layout l = begin_screen();
    draw_title(l, "Time Trial");
    l.row(0, 1);
    ui_draw_button(g_s.time_trial_back, is_selected(0), l.pen, l.scale, kButtonWidth, 0);
    l.row(0, 2);
    draw_start(l, 1);
    l.row(0.33f, 3);
    ui_draw_choice(c.track, is_selected(2), l.pen, l.scale, kFullWidth, 0, 0.4f);
    l.row(0.33f, 4);
    ui_draw_number(c.ghost_fade_distance, is_selected(3), l.pen, l.scale, kFullWidth, 0, 0.4f);
    l.row(0.33f, 5);
    ui_draw_choice(c.time_trial_abort, is_selected(4), l.pen, l.scale, kFullWidth, 0, 0.4f);
    ui_end_view();
}

void menu_keys_time_trial(int code) {
    Settings &c = config();
    MenuState &m = menu_state();
    if (move_selection(code, 4)) return;
    switch (m.selected) {
    case 0:
        if (ui_item_activated(g_s.time_trial_back.rect, code)) menu_open(kMenuMain);
        break;
    case 1:
        if (!ui_item_activated(g_s.start.rect, code)) break;
        menu_open(kMenuNone);
        net_leave_server();
        // There is no line-up to pass, so it is null; the race has no recording and no minutes,
        // and runs for 1000 laps.
        race_start(nullptr, 0, 0, 0, 1000, c.skill.index);
        break;
    case 2: chooser_choice_key(c.track, code, "Choose Track"); break;
    case 3: ui_number_key(c.ghost_fade_distance, code); break;
    case 4: ui_choice_key(c.time_trial_abort, code); break;
    default: break;
    }
}

// ---- Customize Controls ---------------------------------------------------------------------

void menu_draw_controls() {
    Settings &c = config();
    menu_draw_backdrop();
    Layout l = begin_screen();
    draw_title(l, "Customize Controls");
    l.row(0, 1);
    ui_draw_button(g_s.controls_back, is_selected(0), l.pen, l.scale, kButtonWidth, 0);
    // Row 1 holds the Back button, which is item 0, so the binding on row 2 is item 1 and an item
    // is always its row less one.
    int row = 2;
    for (BindingIndex b : config_binding_screen_order()) {
        l.row(0, row);
        menu_draw_binding_row(c.bindings[b], is_selected(row - 1), l.pen, l.scale, kFullWidth, 0,
                              0.25f);
        ++row;
    }
    ui_end_view();
}

void menu_keys_controls(int code) {
    MenuState &m = menu_state();
    // Back takes item 0, so the last binding is item kBindingCount and not one less.
    if (move_selection(code, kBindingCount)) return;
    if (m.selected == 0) {
        if (ui_item_activated(g_s.controls_back.rect, code)) menu_open(kMenuMain);
        return;
    }
    if (m.selected < 1 || m.selected > kBindingCount) return;
    // The item counts along the order on the screen, which need not be that of the bindings array,
    // so it is looked up there first.
    MenuBinding &b = config().bindings[config_binding_screen_order()[size_t(m.selected - 1)]];
    // Enter or a click on the row; not the space, which may be the key wanted.
    const bool enter = key_is(code, kKeyEnter) || key_is(code, kKeyKeypadEnter);
    // A click has to land on the row itself, while enter takes the selected row wherever the mouse
    // is.
    if (enter || (key_is(code, kKeyCursorLeft) && ui_mouse_in_rect(b.rect))) bind_capture_start(&b);
}

// ---- Exit confirmation ----------------------------------------------------------------------

void menu_draw_exit() {
    menu_draw_backdrop();
    if (ui_layout_only()) return;
    UiPen pen;
    UiScale scale;
    // With 25 units of height a 4:3 view is 33.33 wide; 16.67 is the middle of that, and the text
    // is centred about it from -12.5 to 12.5.
    ui_begin_menu_view(25, 16.666666f, -10, pen, scale);
    text_centred_white(1, -12.5f, 12.5f, "Skorvan");
    glTranslatef(0, -4, 0);
    text_centred_white(1, -12.5f, 12.5f, "Press any key to exit or ESC to keep playing");
    ui_end_view();
}

void menu_keys_exit(int code) {
    // A drag is the mouse still held from the click on Quit, not an answer.
    if (code == kUiDragCode) return;
    // This only raises the quit flag. The loop ends at its next pass, and main then runs the
    // shutdown, which saves the settings.
    loop_quit();
}

