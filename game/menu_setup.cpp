/*
 * Draws the bike, suspension, stability, graphics and multiplayer settings screens and handles
 * their keys. The values live in config(), while g_s holds the buttons, the place in the server
 * history and, for each screen, a null-ended list of item rects. A key function first offers the
 * key to move_selection and, if it was no step, gives it to the selected item; a change that
 * matters at once is then passed on to the ridden bike, the net client or the run options. An item
 * is known only by its number, so the draw function, the key function and the page list of a
 * screen must keep the same order.
 */
#include "game/menu_setup.h"

#include "bike/bike.h"
#include "core/font.h"
#include "core/glcaps.h"
#include "game/config.h"
#include "game/loop.h"
#include "game/main_run.h"
#include "game/menu_layout.h"
#include "game/menu.h"
#include "game/menu_state.h"
#include "game/race.h"
#include "game/run_options.h"
#include "game/ui_view.h"
#include "net/net.h"
#include "platform/velk_window.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using namespace menu_layout;

// Layout, in menu units.
constexpr float kReadoutX0 = 20.998335f;
constexpr float kGroupGap = 0.5f;
constexpr float kStatusRowWidth = 31.67f;
// Puts the split of the narrower status rows at 31.67 * 0.66303545 = 20.998, the middle of a
// full-width row, so their values line up with those of the rows split at 0.5.
constexpr float kStatusRowSplit = 0.66303545f;
constexpr float kNoteCentre = 21.003334f;
constexpr float kServerX = 16.0f / 3.0f;
constexpr float kServerWidth = 32;
// Degrees to radians: pi / 180.
constexpr double kDegrees = 0.017453292519943295;

// These are the numbers of the last items, counted from 0. A page list takes two more slots than
// that: 23 here means 24 items and a closing null.
constexpr int kBikeSetupLast = 23;
constexpr int kSuspensionLast = 16;
constexpr int kStabilityLast = 12;
constexpr int kGraphicsLast = 18;
constexpr int kMultiplayerLast = 3;

// The page lists point both into this object and into the Settings that config() returns, so
// neither may move once the lists are filled.
struct SetupScreens {
    bool ready = false;
    MenuButton bike_back, to_suspension, to_stability;
    MenuButton suspension_back, stability_back;
    MenuButton graphics_back, switch_mode;
    MenuButton multi_back, connect, restart;
    // Which history address was last brought into the server field: 0 is the newest, -1 none.
    int history_index = -1;
    std::array<MenuRect *, kBikeSetupLast + 2> page_bike;
    std::array<MenuRect *, kSuspensionLast + 2> page_suspension;
    std::array<MenuRect *, kStabilityLast + 2> page_stability;
    std::array<MenuRect *, kGraphicsLast + 2> page_graphics;
    std::array<MenuRect *, kMultiplayerLast + 2> page_multiplayer;
};
SetupScreens g_s;

// The numbers of Suspension and Gearing in selection order, and the group
// each starts (a half-unit gap before a new group).
MenuNumber *suspension_item(Settings &c, int i) {
    // The index is the item number less one, as item 0 is Back. The order must match the groups in
    // suspension_group.
    MenuNumber *items[kSuspensionLast] = {
        &c.fork_compression,  &c.fork_rebound,    &c.fork_spring_rate, &c.fork_preload,
        &c.fork_oil_level,    &c.shock_compression, &c.shock_rebound,  &c.shock_spring_rate,
        &c.shock_preload,     &c.front_sprocket,  &c.rear_sprocket,    &c.rider_yspring,
        &c.rider_ydamping,    &c.rider_zspring,   &c.rider_zdamping,   &c.rider_mass_distribution};
    return i >= 0 && i < kSuspensionLast ? items[i] : nullptr;
}
int suspension_group(int i) {
    // The group number is also the count of gaps above the item: index 9, the front sprocket, is
    // in group 2 and sits 2 * 0.5 = 1 unit lower than its row alone would put it. The index is not
    // checked, so it must be 0..15.
    constexpr int kGroupOf[kSuspensionLast] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5};
    return kGroupOf[i];
}

// The Advanced Stability numbers in selection order with their setters.
struct StabilityItem {
    // A pointer to member, so the table can be constant and is applied to config() only when an
    // item is drawn or changed.
    MenuNumber Settings::*item;
    float (*setter)(BikeState *, float);
    double factor; // setting to setter units
};
// The order gives both the rows and the item numbers, entry 0 being item 1. Only the roll limit
// angle is converted: a setting of 45 reaches its setter as about 0.785.
constexpr StabilityItem kStabilityItems[kStabilityLast] = {
    {&Settings::leveling, bike_set_leveling, 1},
    {&Settings::roll_damping, bike_set_roll_damping, 1},
    {&Settings::roll_limit_angle, bike_set_roll_limit_angle, kDegrees},
    {&Settings::roll_limit_factor, bike_set_roll_limit_factor, 1},
    {&Settings::steering_damping, bike_set_steering_damping, 1},
    {&Settings::steering_strength, bike_set_steering_strength, 1},
    {&Settings::max_steering_force, bike_set_max_steering_force, 1},
    {&Settings::direct_steering, bike_set_direct_steering, 1},
    {&Settings::slow_damping_speed, bike_set_slow_damping_speed, 1},
    {&Settings::slow_damping_factor, bike_set_slow_damping_factor, 1},
    {&Settings::land_damping_falloff, bike_set_landing_damping_falloff, 1},
    {&Settings::land_damping_factor, bike_set_landing_damping_factor, 1},
};

// Graphics/Sound rows 3..18 in order.
enum GraphicsRowKind { kRowNumber, kRowChoice, kRowStatus };
// One of the two pointers is set and the other null. Number rows use number, choice and status
// rows use choice; kind must agree, as drawing and keys follow kind while ensure_ready tests the
// pointer.
struct GraphicsRow {
    int kind;
    MenuNumber Settings::*number;
    MenuChoice Settings::*choice;
};
constexpr GraphicsRow kGraphicsRows[kGraphicsLast - 2] = {
    {kRowNumber, &Settings::ground_detail, nullptr},
    {kRowNumber, &Settings::ground_texture_detail, nullptr},
    {kRowChoice, nullptr, &Settings::ground_texture_dim},
    {kRowChoice, nullptr, &Settings::ground_mipmaps},
    {kRowStatus, nullptr, &Settings::use_fbo},
    {kRowStatus, nullptr, &Settings::use_shader},
    {kRowNumber, &Settings::model_detail, nullptr},
    {kRowNumber, &Settings::model_texture_detail, nullptr},
    {kRowNumber, &Settings::roost_density, nullptr},
    {kRowChoice, nullptr, &Settings::lens_flare},
    {kRowChoice, nullptr, &Settings::hide_rider},
    {kRowChoice, nullptr, &Settings::rigid_camera},
    {kRowNumber, &Settings::fov, nullptr},
    {kRowNumber, &Settings::first_person_height, nullptr},
    {kRowNumber, &Settings::first_person_angle, nullptr},
    {kRowNumber, &Settings::volume, nullptr},
};
// Entry 8 of kGraphicsRows plus the 3 items before the table. It must follow if a row is added or
// moved above it.
constexpr int kRoostRow = 11; // item index of "Roost Density"

// The Bike Setup items from 3 on in selection order.
MenuRect *bike_setup_rect(Settings &c, int i) {
    // The order must match the case numbers of menu_keys_bike_setup. The index is not checked here
    // and must be 3..23.
    MenuRect *rects[kBikeSetupLast - 2] = {
        &c.bike.rect,          &c.name.rect,         &c.number.rect,
        &c.rider_texture.rect, &c.head_texture.rect, &c.bike_texture.rect,
        &c.wheel_texture.rect, &c.stability.rect,    &c.auto_clutch_rpms.rect,
        &c.brake_torque.rect,  &c.rear_brake_torque.rect, &c.max_dab_speed.rect,
        &c.arcade.rect,        &c.front_brake.rect,  &c.rear_brake.rect,
        &c.stop_wheelies.rect, &c.auto_shift.rect,   &c.auto_dab.rect,
        &c.sticky_dab.rect,    &c.reverse_steering.rect, &c.lean_indicator.rect};
    return rects[i - 3];
}

// The null goes into the last slot, so the array must be exactly one longer than the items.
template <size_t N> void page_end(std::array<MenuRect *, N> &page) { page[N - 1] = nullptr; }

// Does its work once; later calls return at the flag, which lets each entry point call it first at
// little cost.
void ensure_ready() {
    if (g_s.ready) return;
    g_s.ready = true;
    Settings &c = config();
    g_s.bike_back = button("Back to Main Menu");
    g_s.to_suspension = button("Suspension and Gearing");
    g_s.to_stability = button("Advanced Stability Setup");
    g_s.suspension_back = button("Back to Bike Setup Menu");
    g_s.stability_back = button("Back to Bike Setup Menu");
    g_s.graphics_back = button("Back to Main Menu");
    g_s.switch_mode = button("Switch To Selected Mode Now");
    g_s.multi_back = button("Back to Main Menu");
    g_s.connect = button("Connect");
    g_s.restart = button("Request Restart");
    g_s.history_index = -1;

    g_s.page_bike[0] = &g_s.bike_back.rect;
    g_s.page_bike[1] = &g_s.to_suspension.rect;
    g_s.page_bike[2] = &g_s.to_stability.rect;
    for (int i = 3; i <= kBikeSetupLast; ++i) g_s.page_bike[size_t(i)] = bike_setup_rect(c, i);
    page_end(g_s.page_bike);

    g_s.page_suspension[0] = &g_s.suspension_back.rect;
    for (int i = 0; i < kSuspensionLast; ++i)
        g_s.page_suspension[size_t(i + 1)] = &suspension_item(c, i)->rect;
    page_end(g_s.page_suspension);

    g_s.page_stability[0] = &g_s.stability_back.rect;
    for (int i = 0; i < kStabilityLast; ++i)
        g_s.page_stability[size_t(i + 1)] = &(c.*kStabilityItems[i].item).rect;
    page_end(g_s.page_stability);

    g_s.page_graphics[0] = &g_s.graphics_back.rect;
    g_s.page_graphics[1] = &c.video_mode.rect;
    g_s.page_graphics[2] = &g_s.switch_mode.rect;
    for (int i = 0; i < kGraphicsLast - 2; ++i) {
        const GraphicsRow &r = kGraphicsRows[i];
        // Going by the pointer rather than by kind covers the status rows too, since they carry a
        // choice.
        g_s.page_graphics[size_t(i + 3)] = r.number ? &(c.*r.number).rect : &(c.*r.choice).rect;
    }
    page_end(g_s.page_graphics);

    g_s.page_multiplayer = {&g_s.multi_back.rect, &g_s.connect.rect, &g_s.restart.rect,
                            &c.server_name.rect, nullptr};
}

// Only raises a flag on the net client; nothing is sent from here.
void rider_info_changed() { net_client().rider_info_changed = 1; }

// A number's keys; true when its value changed.
bool number_changed(MenuNumber &n, int code) {
    // Comparing the value before and after means a key that leaves the number as it was does not
    // count as a change, so callers do no further work for it.
    const double before = n.value;
    ui_number_key(n, code);
    return n.value != before;
}

// A choice's keys; true when its index changed.
bool choice_changed(MenuChoice &c, int code) {
    const int before = c.index;
    ui_choice_key(c, code);
    return c.index != before;
}

// The bike settings into the ridden bike, when there is one.
void apply_bike_setup() {
    // Without a local bike in view the change stays in the settings alone.
    if (BikeState *bike = menu_viewed_local_bike()) config_apply_bike_setup(bike, net_client().no_arcade);
}

// ---- Drawing helpers ----------------------------------------------------------------

// Grey text centred over the right half of a row.
void draw_readout(const char *format, double value) {
    // The text is placed relative to the row the pen stands on, so the caller must have moved
    // there first. The format must take exactly one double.
    if (ui_layout_only()) return;
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    text_draw_centred(0.5f, 0.5f, 0.5f, 0.8f, kReadoutX0, kFullWidth, text);
}

} // namespace

// ---- Shared ---------------------------------------------------------------------------------

MenuPage menu_setup_page(int screen) {
    // The lists are filled before a pointer is handed out. A screen that is not one of these five
    // gives null.
    ensure_ready();
    switch (screen) {
    case kMenuBikeSetup: return g_s.page_bike.data();
    case kMenuSuspension: return g_s.page_suspension.data();
    case kMenuStability: return g_s.page_stability.data();
    case kMenuGraphics: return g_s.page_graphics.data();
    case kMenuMultiplayer: return g_s.page_multiplayer.data();
    default: return nullptr;
    }
}

// Items 4 and 5 of Bike Setup are the name and the number, item 3 of Multiplayer is the server
// address. These numbers must follow when items are moved.
int menu_setup_selected_is_text() {
    const MenuState &m = menu_state();
    if (m.screen == kMenuBikeSetup) return m.selected == 4 || m.selected == 5;
    if (m.screen == kMenuMultiplayer) return m.selected == 3;
    return 0;
}

int menu_server_history_index() { return g_s.history_index; }

BikeState *menu_viewed_local_bike() {
    const RiderSlots &rs = rider_slots();
    const int s = rs.viewed_slot;
    // The slot is range-checked before it is used as an index. A bike that is not a local rider's
    // gives null, so the menus never write settings into it.
    if (s < 0 || s >= kRaceSlots || rs.kinds[s] != kSlotLocal) return nullptr;
    return rs.bikes[s];
}

// Builds again at once, so the page lists are filled when this returns.
void menu_setup_reset() {
    g_s = SetupScreens{};
    ensure_ready();
}

// ---- Bike Setup -----------------------------------------------------------------------------

void menu_draw_bike_setup() {
    ensure_ready();
    Settings &c = config();
    menu_draw_backdrop();
    Layout l = begin_screen();
    draw_title(l, "Bike Setup");
    MenuButton *buttons[3] = {&g_s.bike_back, &g_s.to_suspension, &g_s.to_stability};
    // Button i is item i and stands in row i + 1, below the title.
    for (int i = 0; i < 3; ++i) {
        l.row(0, i + 1);
        ui_draw_button(*buttons[i], is_selected(i), l.pen, l.scale, kButtonWidth, 0);
    }
    l.row(kSecondColumn, 1);
    ui_draw_choice(c.bike, is_selected(3), l.pen, l.scale, kHalfWidth, 0, 0.33f);
    l.row(kSecondColumn, 2);
    ui_draw_text(c.name, is_selected(4), l.pen, l.scale, kHalfWidth, 0, 0.33f);
    l.row(kSecondColumn, 3);
    ui_draw_text(c.number, is_selected(5), l.pen, l.scale, kHalfWidth, 0, 0.33f);
    MenuChoice *skins[4] = {&c.rider_texture, &c.head_texture, &c.bike_texture, &c.wheel_texture};
    for (int i = 0; i < 4; ++i) {
        l.row(0, 4 + i);
        ui_draw_choice(*skins[i], is_selected(6 + i), l.pen, l.scale, kFullWidth, 0, 0.33f);
    }
    MenuNumber *numbers[5] = {&c.stability, &c.auto_clutch_rpms, &c.brake_torque,
                              &c.rear_brake_torque, &c.max_dab_speed};
    // Items 10..14 in rows 8..12.
    for (int i = 0; i < 5; ++i) {
        l.row(0, 8 + i);
        ui_draw_number(*numbers[i], is_selected(10 + i), l.pen, l.scale, kFullWidth, 0, 0.5f);
    }
    MenuChoice *left[5] = {&c.arcade, &c.front_brake, &c.rear_brake, &c.stop_wheelies,
                           &c.auto_shift};
    MenuChoice *right[4] = {&c.auto_dab, &c.sticky_dab, &c.reverse_steering, &c.lean_indicator};
    // Both columns start at row 13. The left one holds items 15..19 and the right one 20..23, so
    // the selection runs down the left column and then goes on at the top of the right.
    for (int i = 0; i < 5; ++i) {
        l.row(0, 13 + i);
        ui_draw_choice(*left[i], is_selected(15 + i), l.pen, l.scale, kHalfWidth, 0, 0.67f);
    }
    for (int i = 0; i < 4; ++i) {
        l.row(kSecondColumn, 13 + i);
        ui_draw_choice(*right[i], is_selected(20 + i), l.pen, l.scale, kHalfWidth, 0, 0.67f);
    }
    ui_end_view();
}

void menu_keys_bike_setup(int code) {
    ensure_ready();
    Settings &c = config();
    MenuState &m = menu_state();
    // An up or down key is used up here even at the first or last item, where the clamp leaves the
    // selection in place.
    if (move_selection(code, kBikeSetupLast)) return;
    BikeState *bike = menu_viewed_local_bike();
    const int no_arcade = net_client().no_arcade;
    switch (m.selected) {
    case 0:
        if (ui_item_activated(g_s.bike_back.rect, code)) menu_open(kMenuMain);
        break;
    case 1:
        if (ui_item_activated(g_s.to_suspension.rect, code)) menu_open(kMenuSuspension);
        break;
    case 2:
        if (ui_item_activated(g_s.to_stability.rect, code)) menu_open(kMenuStability);
        break;
    case 3:
        if (choice_changed(c.bike, code)) {
            // The skin choices are rebuilt for the new bike before the rider info is flagged as
            // changed.
            config_rebuild_bike_skins(config_data_names());
            rider_info_changed();
        }
        break;
    case 4:
    case 5: {
        MenuText &t = m.selected == 4 ? c.name : c.number;
        char before[kRiderNameMax + 1];
        // ui_text_key edits in place, so the old text is kept to compare. A key that changes no
        // character does not flag the rider info.
        std::snprintf(before, sizeof before, "%s", t.text);
        ui_text_key(t, code);
        if (std::strcmp(before, t.text) != 0) rider_info_changed();
        break;
    }
    case 6:
    case 7:
    case 8:
    case 9: {
        static constexpr const char *kTitles[4] = {"Choose Riding Gear", "Choose Helmet",
                                                   "Choose Bike Graphics", "Choose Wheel Graphics"};
        MenuChoice *skins[4] = {&c.rider_texture, &c.head_texture, &c.bike_texture,
                                &c.wheel_texture};
        MenuChoice &skin = *skins[m.selected - 6];
        // Left and right step through the skins in place, while an opening key leads to the
        // chooser. Other keys do nothing.
        if (key_is(code, kKeyLeft) || key_is(code, kKeyRight)) {
            ui_choice_key(skin, code);
            rider_info_changed();
        } else if (key_opens(code)) {
            rider_info_changed();
            menu_open_chooser(skin, kTitles[m.selected - 6]);
        }
        break;
    }
    case 10: {
        // '*' goes straight to the values Stability sets.
        if (code == '*') {
            menu_open(kMenuStability);
            break;
        }
        // A preset is applied only when the whole part changes: 3.2 to 3.4 keeps the advanced
        // values as they are, 3.9 to 4.0 loads preset 4 over them.
        const double before = std::floor(c.stability.value);
        if (!number_changed(c.stability, code)) break;
        if (std::floor(c.stability.value) != before)
            config_apply_stability_preset(int(c.stability.value));
        // Comes after the preset, so that it works from the settings the preset has written.
        apply_bike_setup();
        break;
    }
    case 11:
        if (number_changed(c.auto_clutch_rpms, code)) apply_bike_setup();
        break;
    case 12:
        if (number_changed(c.brake_torque, code)) apply_bike_setup();
        break;
    case 13:
        if (number_changed(c.rear_brake_torque, code)) apply_bike_setup();
        break;
    case 14:
        if (number_changed(c.max_dab_speed, code)) apply_bike_setup();
        break;
    case 15:
        ui_choice_key(c.arcade, code);
        // While no_arcade is set the bike gets 0 whatever is chosen, but the choice itself is kept
        // in the settings.
        if (bike) bike_set_arcade_physics(bike, no_arcade ? 0 : c.arcade.index);
        break;
    case 16:
        ui_choice_key(c.front_brake, code);
        if (bike) bike_set_front_brake_antilock(bike, c.front_brake.index);
        break;
    case 17:
        ui_choice_key(c.rear_brake, code);
        if (bike) bike_set_rear_brake_antilock(bike, c.rear_brake.index);
        break;
    case 18: {
        // The menu's order differs from the bike's codes: choice 1 sends 3 and choice 2 sends 2.
        // The index is clamped before it is used on the table.
        constexpr int kStopWheelieCodes[3] = {0, 3, 2};
        ui_choice_key(c.stop_wheelies, code);
        if (bike) bike_set_stop_wheelies(bike, kStopWheelieCodes[std::clamp(c.stop_wheelies.index, 0, 2)]);
        break;
    }
    case 19:
        ui_choice_key(c.auto_shift, code);
        if (bike) bike_set_auto_shift(bike, c.auto_shift.index);
        break;
    case 20:
        ui_choice_key(c.auto_dab, code);
        if (bike) bike_set_dab_when_stopped(bike, c.auto_dab.index);
        break;
    // This choice and the two below only change the settings; the bike is not told from here.
    case 21: ui_choice_key(c.sticky_dab, code); break;
    case 22: ui_choice_key(c.reverse_steering, code); break;
    case 23: ui_choice_key(c.lean_indicator, code); break;
    default: break;
    }
}

// ---- Suspension and Gearing -----------------------------------------------------------------

void menu_draw_suspension() {
    ensure_ready();
    Settings &c = config();
    menu_draw_backdrop();
    Layout l = begin_screen();
    draw_title(l, "Suspension and Gearing");
    l.row(0, 1);
    ui_draw_button(g_s.suspension_back, is_selected(0), l.pen, l.scale, kButtonWidth, 0);
    // Looked up at each draw, so the readouts follow the chosen bike. With no info for it the
    // numbers are still drawn, without readouts.
    const BikeInfo *info = bike_info_find(ui_choice_text(c.bike));
    for (int i = 0; i < kSuspensionLast; ++i) {
        MenuNumber &n = *suspension_item(c, i);
        // Items start in row 2, below Back. The front sprocket, index 9, lands at -1.375 * 11 -
        // 0.5 * 2 = -16.125.
        l.at(0, -kRowStep * float(i + 2) - kGroupGap * float(suspension_group(i)));
        ui_draw_number(n, is_selected(i + 1), l.pen, l.scale, kFullWidth, 0, 0.5f);
        if (!info) continue;
        // The fork and shock settings are percentages for the bike info functions: 50 becomes 0.5.
        // The sprockets below use the plain value instead, as teeth added to the bike's own count.
        const float x = float(n.value * 0.01);
        // The items are told apart by address, so their order can change without touching these
        // tests.
        if (&n == &c.fork_spring_rate) draw_readout("%.3f kg/mm", bike_info_fork_spring_kgmm(info, x));
        if (&n == &c.fork_preload) draw_readout("%.2f mm", bike_info_fork_preload_mm(info, x));
        if (&n == &c.fork_oil_level) draw_readout("%.2f mm", bike_info_fork_oil_level_mm(info, x));
        if (&n == &c.shock_spring_rate) draw_readout("%.2f kg/mm", bike_info_shock_spring_kgmm(info, x));
        if (&n == &c.shock_preload) draw_readout("%.2f mm", bike_info_shock_preload_mm(info, x));
        if (&n == &c.front_sprocket)
            draw_readout("%.2f teeth", bike_info_countershaft_teeth(info) + n.value);
        if (&n == &c.rear_sprocket)
            draw_readout("%.2f teeth", bike_info_rear_sprocket_teeth(info) + n.value);
    }
    ui_end_view();
}

void menu_keys_suspension(int code) {
    ensure_ready();
    MenuState &m = menu_state();
    if (move_selection(code, kSuspensionLast)) return;
    if (m.selected == 0) {
        if (ui_item_activated(g_s.suspension_back.rect, code)) menu_open(kMenuBikeSetup);
        return;
    }
    MenuNumber *n = suspension_item(config(), m.selected - 1);
    // Any changed number sends the whole bike setup to the bike, not just that one value.
    if (n && number_changed(*n, code)) apply_bike_setup();
}

// ---- Advanced Stability Setup ---------------------------------------------------------------

void menu_draw_stability() {
    ensure_ready();
    Settings &c = config();
    menu_draw_backdrop();
    Layout l = begin_screen();
    draw_title(l, "Advanced Stability Setup");
    l.row(0, 1);
    ui_draw_button(g_s.stability_back, is_selected(0), l.pen, l.scale, kButtonWidth, 0);
    for (int i = 0; i < kStabilityLast; ++i) {
        // Table entry i is item i + 1 in row i + 2, as the title and Back come first.
        l.row(0, i + 2);
        ui_draw_number(c.*kStabilityItems[i].item, is_selected(i + 1), l.pen, l.scale, kFullWidth,
                       0, 0.5f);
    }
    ui_end_view();
}

void menu_keys_stability(int code) {
    ensure_ready();
    MenuState &m = menu_state();
    if (move_selection(code, kStabilityLast)) return;
    if (m.selected == 0) {
        if (ui_item_activated(g_s.stability_back.rect, code)) menu_open(kMenuBikeSetup);
        return;
    }
    // The selection is shared menu state, so it is checked again before it is used as an index
    // into the table.
    if (m.selected < 1 || m.selected > kStabilityLast) return;
    const StabilityItem &item = kStabilityItems[m.selected - 1];
    MenuNumber &n = config().*item.item;
    if (!number_changed(n, code)) return;
    // Only the setter of the changed item is called. The factor is applied to the value passed on,
    // so the setting keeps the unit the menu shows.
    if (BikeState *bike = menu_viewed_local_bike()) item.setter(bike, float(n.value * item.factor));
}

// ---- Graphics/Sound Setup -------------------------------------------------------------------

void menu_draw_graphics() {
    ensure_ready();
    Settings &c = config();
    menu_draw_backdrop();
    Layout l = begin_screen();
    draw_title(l, "Graphics/Sound Setup");
    l.row(0, 1);
    ui_draw_button(g_s.graphics_back, is_selected(0), l.pen, l.scale, kButtonWidth, 0);
    l.row(kSecondColumn, 1);
    ui_draw_choice(c.video_mode, is_selected(1), l.pen, l.scale, kHalfWidth, 0, 0.5f);
    l.row(kSecondColumn, 2);
    ui_draw_button(g_s.switch_mode, is_selected(2), l.pen, l.scale, kHalfWidth, 0);
    const GlCapsDetected &detected = gl_caps_detected();
    // One counter serves as both row and item number, as the table's first entry is item 3 in row
    // 3.
    int row = 3;
    for (const GraphicsRow &r : kGraphicsRows) {
        l.row(0, row);
        if (r.kind == kRowNumber) {
            ui_draw_number(c.*r.number, is_selected(row), l.pen, l.scale, kFullWidth, 0, 0.5f);
        } else if (r.kind == kRowChoice) {
            ui_draw_choice(c.*r.choice, is_selected(row), l.pen, l.scale, kFullWidth, 0, 0.5f);
        } else {
            ui_draw_choice(c.*r.choice, is_selected(row), l.pen, l.scale, kStatusRowWidth, 0,
                           kStatusRowSplit);
            // The row's member pointer tells which capability it reports. The text shows what was
            // detected, whatever the player has chosen beside it.
            const bool yes = r.choice == &Settings::use_fbo ? detected.framebuffer_object != 0
                                                            : detected.fragment_shader != 0;
            const char *text = yes ? "Detected" : "Not Detected";
            const UiColourPair &p = yes ? kUiPositiveColours : kUiNegativeColours;
            // The box fills the rest of the row, the text centred in it.
            l.at(kStatusRowWidth + 2 * kUiBorder, -kRowStep * float(row));
            if (!ui_layout_only())
                ui_text_box(text, p.text, p.box, kFullWidth - kStatusRowWidth - 2 * kUiBorder, 0.5f);
        }
        ++row;
    }
    if (!ui_layout_only()) {
        const GlCaps &caps = gl_caps();
        // After the loop row is one past the last item, 19, which puts the note at -26.375.
        l.at(kNoteCentre, -kRowStep * float(row) - 0.25f);
        text_draw_centred(1, 0, 0, 1, -12.5f, 12.5f,
                          "Some settings will not take effect until next restart");
        const char *lines[4] = {"Driver info:", caps.vendor.c_str(), caps.renderer.c_str(),
                                caps.version.c_str()};
        for (int i = 0; i < 4; ++i) {
            l.at(kNoteCentre, -kRowStep * float(row) - 0.25f - 0.75f * float(i + 1));
            // The scale is undone before the pen moves again, as ui_translate works in unscaled
            // units. Dividing the bounds by 0.75 keeps the text centred in the same 25 units.
            glPushMatrix();
            glScalef(0.75f, 0.75f, 1);
            text_draw_centred(1, 1, 1, 1, -12.5f / 0.75f, 12.5f / 0.75f, lines[i]);
            glPopMatrix();
        }
    }
    ui_end_view();
}

void menu_keys_graphics(int code) {
    ensure_ready();
    Settings &c = config();
    MenuState &m = menu_state();
    if (move_selection(code, kGraphicsLast)) return;
    switch (m.selected) {
    case 0:
        if (ui_item_activated(g_s.graphics_back.rect, code)) menu_open(kMenuMain);
        return;
    // Only picks a mode; the window changes when the button of item 2 is used.
    case 1: ui_choice_key(c.video_mode, code); return;
    case 2: {
        if (!ui_item_activated(g_s.switch_mode.rect, code)) return;
        // "Windowed" takes the configured window size, the others their
        // mode's (0 x 0: the desktop) full screen.
        const int mode = std::clamp(c.video_mode.index, 0, std::max(c.video_mode.count - 1, 0));
        const WindowRequest r = main_window_request(mode, 0);
        velk_set_fullscreen(main_run().window, r.width, r.height, r.flags & ~VELK_OPEN_DEPTH_MASK);
        // Records the mode asked for in the run's state, which the menu choice alone does not
        // change.
        main_run().video_mode = mode;
        return;
    }
    default: break;
    }
    // Guards the table index below, which is the item number less 3.
    if (m.selected < 3 || m.selected > kGraphicsLast) return;
    const GraphicsRow &r = kGraphicsRows[m.selected - 3];
    if (r.kind == kRowNumber) {
        MenuNumber &n = c.*r.number;
        ui_number_key(n, code);
        // The roost density is also copied to the run options, with its fraction cut off: 7.9
        // becomes 7. The other numbers are only stored in the settings.
        if (m.selected == kRoostRow) run_options().roost_frequency = int(n.value);
    } else {
        ui_choice_key(c.*r.choice, code);
    }
}

// ---- Multiplayer ----------------------------------------------------------------------------

namespace {

// The newest address first; one already newest, or too long to keep, is not
// entered again.
void history_push(const char *text) {
    Settings &c = config();
    // Only the newest address is compared, so one that stands further down is entered again at the
    // front and its older copy stays.
    if (!text[0] || std::strcmp(text, c.server_history[0].text) == 0) return;
    if (std::strlen(text) > size_t(kServerHistoryMax)) return;
    // Runs from the oldest slot up, so each address is copied before it is overwritten. Pushing D
    // onto A, B, C gives D, A, B, with the last one lost when the list is full.
    for (int i = kServerHistoryCount - 1; i > 0; --i)
        ui_text_set(c.server_history[i], c.server_history[i - 1].text);
    ui_text_set(c.server_history[0], text);
    // The next Page Up starts from the newest address again.
    g_s.history_index = -1;
}

// Page Up goes to older addresses and Page Down to newer ones. Other keys leave the field and the
// index alone.
void history_page_key(int code) {
    Settings &c = config();
    MenuText &field = c.server_name;
    int &i = g_s.history_index;
    if (key_is(code, kKeyPageUp)) {
        i = std::min(i + 1, kServerHistoryCount - 1);
        // The newest address is already in the field, so showing it would look as if the key did
        // nothing; the one after it is taken.
        if (i == 0 && std::strcmp(c.server_history[0].text, field.text) == 0) i = 1;
        // An empty slot ends the history, so the step is taken back and the field keeps its text.
        // With one address that is already in the field, the index goes from -1 to 0, to 1, and
        // back to 0.
        if (!c.server_history[i].text[0]) {
            --i;
        } else {
            ui_text_set(field, c.server_history[i].text);
        }
    } else if (key_is(code, kKeyPageDown)) {
        // Below the newest the index returns to -1, but the field keeps the address it shows.
        if (i == 0) {
            i = -1;
        } else if (i > 0) {
            --i;
            ui_text_set(field, c.server_history[i].text);
        }
    } else {
        return;
    }
    // The address put in may be shorter than the old text, which would leave the cursor past its
    // end.
    field.cursor = std::min(field.cursor, int(std::strlen(field.text)));
}

bool racing_online() { return net_online() && net_client().state == kNetRacing; }

// The riders of the server's race: slot, ping, plate number, bike, name.
void draw_riders_table(Layout &l, int first_row) {
    if (ui_layout_only()) return;
    const NetSlotTables &t = net_slots();
    int riders = 0;
    // Counted ahead of the drawing because the row height depends on it. The test must match the
    // one in the loop below, or the rows would not fit the height.
    for (int s = 0; s < kNetSlots; ++s)
        if (t.lineup[s] == kLineupHuman || t.lineup[s] == kLineupRemote) ++riders;
    // Rows of one unit while they fit the screen, smaller beyond.
    const float top = -kRowStep * float(first_row);
    const float room = 30.5f + top;
    // The extra row is the header. From row 6 the top is -8.25 and the room 22.25: 21 riders keep
    // rows of one unit, while 30 get 22.25 / 31, about 0.72.
    const float h = std::min(1.0f, room / float(riders + 1));
    constexpr float kColumns[6] = {0.5f, 4, 8, 12, 20, 39.5f};
    // The pen moves before the scale is set, so smaller text still starts at the same columns. The
    // pop puts the scale back for the next move.
    const auto cells = [&](float y, const char *const texts[5]) {
        for (int k = 0; k < 5; ++k) {
            l.at(kColumns[k], y);
            glPushMatrix();
            glScalef(h, h, 1);
            text_draw_shadow(1, 1, 1, 1, texts[k]);
            glPopMatrix();
        }
    };
    l.at(0, top);
    ui_fill_rect(0, 0, 0, 0.25f, 0, 0, kColumns[5], h);
    const char *header[5] = {"Slot", "Ping", "No.", "Bike", "Name"};
    cells(top, header);
    int row = 0;
    for (int s = 0; s < kNetSlots; ++s) {
        if (t.lineup[s] != kLineupHuman && t.lineup[s] != kLineupRemote) continue;
        // Counts riders shown, not slots, so gaps in the slots leave no empty rows and the bands
        // alternate evenly.
        ++row;
        const float y = top - h * float(row);
        if (row % 2 == 0) {
            l.at(0, y);
            ui_fill_rect(1, 1, 1, 0.25f, 0, 0, kColumns[5], h);
        }
        char slot[16], ping[24];
        std::snprintf(slot, sizeof slot, "%d", s);
        std::snprintf(ping, sizeof ping, "%lld", static_cast<long long>(net_ping_ms(t.ping[s])));
        // A slot with no bike or name set is drawn with an empty text in that column.
        const char *texts[5] = {slot, ping, t.race_number[s],
                                t.bike_model[s] ? t.bike_model[s] : "",
                                t.rider_name[s] ? t.rider_name[s] : ""};
        cells(y, texts);
    }
}

} // namespace

void menu_draw_multiplayer() {
    ensure_ready();
    Settings &c = config();
    menu_draw_backdrop();
    Layout l = begin_screen();
    draw_title(l, "Multiplayer");
    // Set at each draw, as the connection can change while the screen is open.
    g_s.connect.label = net_online() ? "Disconnect" : "Connect";
    MenuButton *buttons[3] = {&g_s.multi_back, &g_s.connect, &g_s.restart};
    for (int i = 0; i < 3; ++i) {
        l.row(0, i + 1);
        ui_draw_button(*buttons[i], is_selected(i), l.pen, l.scale, kButtonWidth, 0);
    }
    l.row(kServerX, 4);
    ui_draw_text(c.server_name, is_selected(3), l.pen, l.scale, kServerWidth, 0, 0.1875f);
    // The table is drawn only during a race online; row 6 leaves a free row below the server
    // field.
    if (racing_online()) draw_riders_table(l, 6);
    ui_end_view();
}

void menu_keys_multiplayer(int code) {
    ensure_ready();
    Settings &c = config();
    MenuState &m = menu_state();
    if (move_selection(code, kMultiplayerLast)) return;
    switch (m.selected) {
    case 0:
        if (ui_item_activated(g_s.multi_back.rect, code)) menu_open(kMenuMain);
        break;
    case 1:
        if (!ui_item_activated(g_s.connect.rect, code)) break;
        // The same call serves both directions, so the state is read before it. Disconnecting
        // leaves the menu open; connecting enters the address in the history first and then closes
        // the menu.
        if (net_online()) {
            net_disconnect_button(c.server_name.text);
            break;
        }
        history_push(c.server_name.text);
        net_disconnect_button(c.server_name.text);
        menu_open(kMenuNone);
        break;
    case 2:
        if (!ui_item_activated(g_s.restart.rect, code)) break;
        // The request goes out only while racing online, but the menu closes either way.
        if (racing_online()) net_request_restart();
        menu_open(kMenuNone);
        break;
    case 3:
        // The history comes first, so ui_text_key then works on the address just brought in, with
        // its cursor already within the text.
        history_page_key(code);
        ui_text_key(c.server_name, code);
        break;
    default: break;
    }
}
