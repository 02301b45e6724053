/*
 * Keeps one process-wide set of game settings as menu items and moves them between defaults,
 * "key=value" text and the values the renderer and bikes use. The first access through config()
 * fills in the defaults, and build_keys then makes a table that ties each key to the address and
 * kind of its item. config_read_line and config_write_text both walk that table, so its order is
 * the order of the written file, and some keys must come before others. The skin and video mode
 * choices point into growable lists and have to be re-pointed when a list is rebuilt. At the far
 * end, config_derive_render_options and config_bike_setup_values turn menu numbers into working
 * units.
 */
#include "game/config.h"

#include "bike/bike.h"

#include "core/intern.h"
#include "core/skin_list.h"
#include "core/text_scan.h"
#include "game/run_options.h"
#include "platform/velk_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

const char *const kDefaultServerName = "localhost";

namespace {

// The position doubles as the flag value: index 0 is off and 1 is on, and config_bike_setup_values
// passes such an index straight on. Swapping the two would invert those settings.
constexpr const char *kNoYes[] = {"No", "Yes"};
constexpr const char *kSkills[] = {"Novice", "Amateur", "Expert"};
// config_reset picks entries here by number (0, 1 and 2), so new kinds belong at the end.
constexpr const char *kGateKinds[] = {"Empty", "Human", "Robot", "Robot (2 stroke)",
                                      "Robot (4 stroke)"};
constexpr const char *kPlaybackModes[] = {"Playback Only", "Race Against"};
constexpr const char *kBrakes[] = {"Normal", "Antilock"};
// The order is tied to kStopWheelieCodes in config_bike_setup_values, which maps these three
// positions to the codes 0, 3 and 2.
constexpr const char *kStopWheelies[] = {"No", "Yes", "Front Only"};
// Each entry doubles the one before it, because config_derive_render_options computes the size as
// 32 shifted left by the index. Index 2 gives 32 << 2 = 128.
constexpr const char *kTextureDims[] = {"32x32",   "64x64",   "128x128",
                                        "256x256", "512x512", "1024x1024"};
// Runs parallel to kBikePrefixes: an index into one must mean the same bike in the other. The
// settings file holds the choice as text, so changing a name here also affects files already
// written with it.
constexpr const char *kBikes[kBikeModelCount] = {
    "crf250(2009)", "kx250f(2009)", "rmz250(2009)",    "yz250f(2009)", "crf250(2008)",
    "kx250f(2008)", "rmz250(2008)", "yz250f(2008)",    "crf250(2007)", "kx250f(2007)",
    "rmz250(2007)", "yz250f(2007)", "yz250f_se(2006)", "cr125",        "kx125",
    "rm125",        "yz125"};
// Model years of the same bike share a prefix, so indices 0, 4 and 8 all give "crf250-" and list
// the same skins.
constexpr const char *kBikePrefixes[kBikeModelCount] = {
    "crf250-",    "kx250f-", "rmz250-", "yz250f-", "crf250-", "kx250f-",
    "rmz250-",    "yz250f-", "crf250-", "kx250f-", "rmz250-", "yz250f-",
    "yz250f_se-", "cr125-",  "kx125-",  "rm125-",  "yz125-"};
// Names from files before the model years were added.
constexpr const char *kBikeAliases[][2] = {{"crf250", "crf250(2008)"},
                                           {"kx250f", "kx250f(2008)"},
                                           {"rmz250", "rmz250(2008)"},
                                           {"yz250f", "yz250f(2008)"}};
// One placeholder entry, so that a choice with a count of 0 still has a non-null options pointer.
constexpr const char *kEmptyOptions[] = {""};

// One row per binding: the key used in the settings file, the label shown in the menu, and the
// name of the key it is bound to by default.
struct BindingDefault {
    const char *key;
    const char *label;
    const char *default_key;
};
// Rows are looked up by BindingIndex, so they must stand in that enum's order. The first twelve
// must also match kControlDefaults row for row, since config_reset joins the two tables by
// position.
constexpr BindingDefault kBindingDefaults[kBindingCount] = {
    {"left_key", "Left", "left"},
    {"right_key", "Right", "right"},
    {"throttle_key", "Throttle", "x"},
    {"front_brake_key", "Front Brake", "c"},
    {"rear_brake_key", "Rear Brake", "v"},
    {"upshift_key", "Upshift", "up"},
    {"downshift_key", "Downshift", "down"},
    {"clutch_key", "Clutch", "z"},
    {"dab_key", "Sit/Dab", "right ctrl"},
    {"back_up_key", "Back up", "b"},
    {"lean_forward_key", "Lean Forward", "n"},
    {"lean_backward_key", "Lean Backward", "m"},
    {"pause_key", "Pause", "pause"},
    {"step_key", "Step", "."},
    {"rewind_key", "Rewind", "\\"},
    {"skip_key", "Skip", "/"},
    {"next_key", "Next Bike", "]"},
    {"prev_key", "Previous Bike", "["},
    {"console_key", "Chat", "t"},
    {"screenshot_key", "Screenshot", "s"},
};
// The writer's order of the bindings.
constexpr BindingIndex kBindingWriteOrder[kBindingCount] = {
    kBindThrottle,    kBindFrontBrake,   kBindRearBrake, kBindLeft,    kBindRight,
    kBindClutch,      kBindUpshift,      kBindDownshift, kBindDab,     kBindBackUp,
    kBindLeanForward, kBindLeanBackward, kBindPause,     kBindStep,    kBindRewind,
    kBindSkip,        kBindPrev,         kBindNext,      kBindConsole, kBindScreenshot};

// Tells which channel a binding drives and with which sign.
struct ControlDefault {
    int channel;
    float direction;
};
// Two bindings can share a channel with opposite signs: left steers with +1 and right with -1, and
// lean forward is -1 while lean backward is +1. The rows follow the first rows of
// kBindingDefaults.
constexpr ControlDefault kControlDefaults[kControlBindingCount] = {
    {kChannelSteer, 1},     {kChannelSteer, -1}, {kChannelThrottle, 1}, {kChannelFrontBrake, 1},
    {kChannelRearBrake, 1}, {kChannelShift, 1},  {kChannelShift, -1},   {kChannelClutch, 1},
    {kChannelDab, 1},       {kChannelBackUp, 1}, {kChannelLean, -1},    {kChannelLean, 1}};

// Stability preset columns 0..5 for the twelve Advanced Stability values,
// in the order they are set.
constexpr double kPreset[12][6] = {
    {20, 20, 20, 20, 20, 20},           // Leveling
    {40, 50, 60, 70, 75, 80},           // Roll Damping
    {90, 45, 45, 40, 35, 35},           // Roll Limit Angle
    {0, 5, 10, 32, 32, 32},             // Roll Limit Factor
    {45, 45, 45, 45, 45, 45},           // Steering Damping
    {75, 75, 75, 75, 75, 75},           // Steering Strength
    {1, 1, 1, 1, 1, 0},                 // Direct Steering
    {400, 400, 400, 400, 400, 400},     // Max Steering Force
    {40, 40, 40, 40, 40, 40},           // Slow Damping Speed
    {1, 1, 1.5, 2, 2, 2},               // Slow Damping Factor
    {0, 0.125, 0.25, 0.25, 0.25, 0.25}, // Landing Damping Falloff
    {1, 1.5, 2, 2, 2, 2},               // Landing Damping Factor
};

// The settings together with the storage they point into. Menu items, the key table and the
// control table hold raw pointers to members of this struct, so it must stay in one place and not
// be copied or moved.
struct State {
    Settings settings;
    bool ready = false;
    // Backing text for the gate choices' labels. "Gate " plus two digits and the terminator fills
    // exactly 8 bytes, so a three-digit gate number would be cut.
    char gate_labels[kGateCount][8];
    char gate_keys[kGateCount][8];
    char history_keys[kServerHistoryCount][24];
    // Built by build_keys. Its key pointers lead to string literals or to the two key arrays
    // above, and its item pointers to settings or run options.
    std::vector<ConfigKey> keys;
    // One slot more than there are control bindings, for the closing entry with a null binding.
    ControlBinding controls[kControlBindingCount + 1];
};
State g;

// Takes the count from the array's own type, so adding an option to a table needs no change at the
// call.
template <size_t N>
MenuChoice make_choice(const char *label, const char *const (&options)[N], int index) {
    return MenuChoice{label, options, static_cast<int>(N), index, kMenuRectHidden};
}
// The arguments after the label are value, step, lowest and highest. Nothing is clamped here, so a
// default has to lie within its own range.
MenuNumber make_number(const char *label, double value, double step, double lo, double hi) {
    return MenuNumber{label, value, step, lo, hi, kMenuRectHidden, 0, 0};
}
// The item keeps a pointer to the caller's buffer, so the storage must live at least as long as
// the item. The buffers passed in here are members of Settings.
MenuText make_text(const char *label, int max, char *storage, const char *value) {
    MenuText t{label, max, storage, 0, 1, kMenuRectHidden};
    ui_text_set(t, value);
    return t;
}

// Borrows the list's data pointer and count instead of copying the names. Call it again after each
// change to the list, because growing may move the data. An index outside the new list falls back
// to 0: index 5 with three names becomes 0, while index 2 is kept.
void choice_from_list(MenuChoice &choice, const GrowArray<const char *> &names) {
    choice.options = names.data;
    choice.count = names.count;
    if (choice.index < 0 || choice.index >= choice.count) choice.index = 0;
}

// Rebuilds the key table. Each entry holds the address of a live item, so reading a line through
// the table changes the setting directly. The order of the calls is the order of the lines in the
// written file.
void build_keys() {
    Settings &s = g.settings;
    RunOptions &o = run_options();
    std::vector<ConfigKey> &k = g.keys;
    k.clear();
    // The item's type is lost here, and readers cast it back going by the kind alone. A kind that
    // doesn't fit the item would make that cast wrong.
    const auto add = [&](const char *key, ConfigKind kind, void *item) {
        k.push_back({key, kind, item});
    };
    // These wrappers take a typed reference, so the compiler checks that the kind and the item
    // agree.
    const auto num = [&](const char *key, MenuNumber &n) { add(key, ConfigKind::Number, &n); };
    const auto cho = [&](const char *key, MenuChoice &c) { add(key, ConfigKind::Choice, &c); };
    const auto txt = [&](const char *key, MenuText &t) { add(key, ConfigKind::Text, &t); };
    const auto integer = [&](const char *key, int &i) { add(key, ConfigKind::Int, &i); };

    // These integers live in the run options, not in Settings. config_reset therefore leaves their
    // values as they are.
    integer("xres", o.xres);
    integer("yres", o.yres);
    integer("draw_fps", o.draw_fps);
    integer("draw_time", o.draw_time);
    integer("draw_ping", o.draw_ping);
    integer("spy", o.spy);
    cho("record", s.record);
    cho("skill", s.skill);
    num("minutes", s.minutes);
    num("laps", s.laps);
    for (int i = 0; i < kGateCount; ++i)
        cho(g.gate_keys[i], s.gates[i]);
    num("ghost_fade_distance", s.ghost_fade_distance);
    cho("time_trial_abort", s.time_trial_abort);
    // Must come before bike_texture. Reading the bike rebuilds the list of bike skins and sets the
    // skin back to index 0, so a skin read earlier would be lost.
    cho("bike", s.bike);
    txt("name", s.name);
    txt("number", s.number);
    cho("rider_texture", s.rider_texture);
    cho("head_texture", s.head_texture);
    cho("bike_texture", s.bike_texture);
    cho("wheel_texture", s.wheel_texture);
    // Must come before the twelve values that follow. Reading stability overwrites them from the
    // preset table, and their own lines then put back values that were tuned by hand. With
    // stability last, each load would discard that tuning.
    num("stability", s.stability);
    num("leveling", s.leveling);
    num("roll_damping", s.roll_damping);
    num("roll_limit_angle", s.roll_limit_angle);
    num("roll_limit_factor", s.roll_limit_factor);
    num("steering_damping", s.steering_damping);
    num("steering_strength", s.steering_strength);
    num("max_steering_force", s.max_steering_force);
    num("direct_steering", s.direct_steering);
    num("slow_damping_speed", s.slow_damping_speed);
    num("slow_damping_factor", s.slow_damping_factor);
    num("land_damping_falloff", s.land_damping_falloff);
    num("land_damping_factor", s.land_damping_factor);
    cho("arcade", s.arcade);
    cho("front_brake", s.front_brake);
    cho("rear_brake", s.rear_brake);
    cho("stop_wheelies", s.stop_wheelies);
    cho("auto_shift", s.auto_shift);
    cho("auto_dab", s.auto_dab);
    cho("sticky_dab", s.sticky_dab);
    cho("reverse_steering", s.reverse_steering);
    cho("lean_indicator", s.lean_indicator);
    num("auto_clutch_rpms", s.auto_clutch_rpms);
    num("brake_torque", s.brake_torque);
    num("rear_brake_torque", s.rear_brake_torque);
    num("max_dab_speed", s.max_dab_speed);
    num("front_sprocket_adjustment", s.front_sprocket);
    num("rear_sprocket_adjustment", s.rear_sprocket);
    num("fork_compression_adjustment", s.fork_compression);
    num("fork_rebound_adjustment", s.fork_rebound);
    num("fork_spring_rate_adjustment", s.fork_spring_rate);
    num("fork_preload_adjustment", s.fork_preload);
    num("fork_oil_level_adjustment", s.fork_oil_level);
    num("shock_compression_adjustment", s.shock_compression);
    num("shock_rebound_adjustment", s.shock_rebound);
    num("shock_spring_rate_adjustment", s.shock_spring_rate);
    num("shock_preload_adjustment", s.shock_preload);
    num("rider_yspring", s.rider_yspring);
    num("rider_ydamping", s.rider_ydamping);
    num("rider_zspring", s.rider_zspring);
    num("rider_zdamping", s.rider_zdamping);
    num("rider_mass_distribution", s.rider_mass_distribution);
    cho("video_mode", s.video_mode);
    txt("server_name", s.server_name);
    for (int i = 0; i < kServerHistoryCount; ++i)
        txt(g.history_keys[i], s.server_history[i]);
    num("ground_detail", s.ground_detail);
    num("ground_texture_detail", s.ground_texture_detail);
    cho("ground_texture_dim", s.ground_texture_dim);
    cho("ground_mipmaps", s.ground_mipmaps);
    cho("use_fbo", s.use_fbo);
    cho("use_shader", s.use_shader);
    num("roost_density", s.roost_density);
    cho("lens_flare", s.lens_flare);
    cho("hide_rider", s.hide_rider);
    cho("rigid_camera", s.rigid_camera);
    num("model_detail", s.model_detail);
    num("model_texture_detail", s.model_texture_detail);
    num("fov", s.fov);
    num("first_person_height", s.first_person_height);
    num("first_person_angle", s.first_person_angle);
    num("volume", s.volume);
    cho("playback_mode", s.playback_mode);
    integer("billboard_optimize_lookahead", s.billboard_optimize_lookahead);
    // Goes by kBindingWriteOrder, not by index, which changes only the order of the lines: the key
    // and the item are both taken with the same index b.
    for (BindingIndex b : kBindingWriteOrder) {
        add(kBindingDefaults[b].key, ConfigKind::Binding, &s.bindings[b]);
    }
}

// Fills in the defaults on first use. Code that runs inside config_reset before the ready flag is
// set must use g.settings directly, because calling config() there would start the reset again
// without end.
void ensure_ready() {
    if (!g.ready) config_reset();
}

bool text_is(const char *a, const char *b) {
    return std::strcmp(a, b) == 0;
}

// Writes up to nine significant digits and no trailing zeros, so 5 becomes "5" and 0.03125 stays
// "0.03125".
void append_number(std::string &out, const char *key, double value) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s=%.9g\n", key, value);
    out += buf;
}

} // namespace

Settings &config() {
    ensure_ready();
    return g.settings;
}

// config_reset clears and refills the vector behind this span, so take a new span after a reset.
std::span<const ConfigKey> config_keys() {
    ensure_ready();
    return g.keys;
}

// Puts the settings back to their defaults and rebuilds what depends on them. It can run more than
// once: the lists are emptied first, since the steps below append to them, and the key table is
// made last.
void config_reset() {
    Settings &s = g.settings;
    // Keep the list storage across resets; only the lists' contents go.
    GrowArray<const char *> *lists[] = {
        &s.rider_skin_paths, &s.rider_skin_names, &s.head_skin_paths,
        &s.head_skin_names,  &s.bike_skin_paths,  &s.bike_skin_names,
        &s.wheel_skin_paths, &s.wheel_skin_names, &s.video_mode_names};
    for (GrowArray<const char *> *l : lists)
        grow_clear(*l);
    grow_clear(s.video_mode_sizes);

    // Labels count from 1 and keys from 0, so the gate shown as "Gate 20" is stored under
    // "slot19".
    for (int i = 0; i < kGateCount; ++i) {
        std::snprintf(g.gate_labels[i], sizeof g.gate_labels[i], "Gate %d", i + 1);
        std::snprintf(g.gate_keys[i], sizeof g.gate_keys[i], "slot%02d", i);
    }
    for (int i = 0; i < kServerHistoryCount; ++i) {
        std::snprintf(g.history_keys[i], sizeof g.history_keys[i], "server_name_hist%02d", i);
    }

    s.record = make_choice("Record Demo", kNoYes, 0);
    s.skill = make_choice("Robot Skill", kSkills, 0);
    s.minutes = make_number("Minutes", 0, 1, 0, 60);
    s.laps = make_number("Laps", 5, 1, 0, 50);
    for (int i = 0; i < kGateCount; ++i) {
        // Gates 18, 19, 21, 22, 23 robots, gate 20 the player.
        const int gate = i + 1;
        // The number is an index into kGateKinds: 1 is "Human", 2 is "Robot" and 0 is "Empty".
        const int kind = gate == 20                                                 ? 1
                         : (gate == 18 || gate == 19 || (gate >= 21 && gate <= 23)) ? 2
                                                                                    : 0;
        s.gates[i] = make_choice(g.gate_labels[i], kGateKinds, kind);
    }
    s.ghost_fade_distance = make_number("Ghost Fade Distance", 10, 1, 0, 40);
    s.time_trial_abort = make_choice("Backing Up Aborts Attempt", kNoYes, 1);
    s.playback_mode = make_choice("Playback Mode", kPlaybackModes, 0);
    // The track has no entry in build_keys, so it is neither read from nor written to the settings
    // text.
    s.track = MenuChoice{"Track", kEmptyOptions, 0, 0, kMenuRectHidden};

    s.bike = make_choice("Bike", kBikes, 0);
    s.name = make_text("Name", kRiderNameMax, s.name_text, "Joe Motocross");
    s.number = make_text("Number", kRiderNumberMax, s.number_text, "999");
    // The four skin choices start without options. They get them from choice_from_list below, once
    // each list holds its first name.
    s.rider_texture = MenuChoice{"Riding Gear", nullptr, 0, 0, kMenuRectHidden};
    s.head_texture = MenuChoice{"Helmet", nullptr, 0, 0, kMenuRectHidden};
    s.bike_texture = MenuChoice{"Bike Graphics", nullptr, 0, 0, kMenuRectHidden};
    s.wheel_texture = MenuChoice{"Wheel Graphics", nullptr, 0, 0, kMenuRectHidden};
    // Only "default" (no path) until the skins are listed at start-up.
    const std::pair<GrowArray<const char *> *, GrowArray<const char *> *> skin_lists[] = {
        {&s.rider_skin_paths, &s.rider_skin_names},
        {&s.head_skin_paths, &s.head_skin_names},
        {&s.bike_skin_paths, &s.bike_skin_names},
        {&s.wheel_skin_paths, &s.wheel_skin_names}};
    // Paths and names are parallel lists, so each append to one needs its partner in the other.
    // The null path at index 0 belongs to the name "default".
    for (const auto &[paths, names] : skin_lists) {
        grow_append(*paths, static_cast<const char *>(nullptr));
        grow_append(*names, intern_string("default"));
    }
    choice_from_list(s.rider_texture, s.rider_skin_names);
    choice_from_list(s.head_texture, s.head_skin_names);
    choice_from_list(s.bike_texture, s.bike_skin_names);
    choice_from_list(s.wheel_texture, s.wheel_skin_names);

    // Setting the default here does not run the preset. The twelve values below stand on their
    // own: the preset for stability 100 would give a roll damping of 80, while the default is 60.
    s.stability = make_number("Stability", 100, 1, 0, 100);
    s.leveling = make_number("Leveling", 20, 1, 0, 100);
    s.roll_damping = make_number("Roll Damping", 60, 1, 0, 100);
    s.roll_limit_angle = make_number("Roll Limit Angle", 45, 1, 0, 180);
    s.roll_limit_factor = make_number("Roll Limit Factor", 10, 1, 0, 64);
    s.steering_damping = make_number("Steering Damping", 45, 1, 0, 100);
    s.steering_strength = make_number("Steering Strength", 75, 1, 0, 100);
    s.max_steering_force = make_number("Max Steering Force", 400, 5, 0, 1000);
    s.direct_steering = make_number("Direct Steering", 1, 0.125, 0, 1);
    s.slow_damping_speed = make_number("Slow Damping Speed", 40, 1, 0, 100);
    s.slow_damping_factor = make_number("Slow Damping Factor", 2, 0.25, 1, 10);
    s.land_damping_falloff = make_number("Landing Damping Falloff", 0.25, 0.0625, 0, 0.5);
    s.land_damping_factor = make_number("Landing Damping Factor", 2, 0.25, 1, 3);
    s.arcade = make_choice("Arcade Physics", kNoYes, 1);
    s.front_brake = make_choice("Front Brake", kBrakes, 1);
    s.rear_brake = make_choice("Rear Brake", kBrakes, 0);
    s.stop_wheelies = make_choice("Stop Wheelies", kStopWheelies, 0);
    s.auto_shift = make_choice("Automatic Shifting", kNoYes, 1);
    s.auto_dab = make_choice("Dab When Stopped", kNoYes, 1);
    s.sticky_dab = make_choice("Sticky Sit/Dab", kNoYes, 0);
    s.reverse_steering = make_choice("Reversed Steering", kNoYes, 1);
    s.lean_indicator = make_choice("Lean Indicator", kNoYes, 1);
    s.auto_clutch_rpms = make_number("Auto Clutch RPMs", 5000, 100, 0, 5000);
    s.brake_torque = make_number("Braking Torque (Front)", 250, 10, 0, 500);
    s.rear_brake_torque = make_number("Braking Torque (Rear)", 250, 10, 0, 500);
    s.max_dab_speed = make_number("Max Dab Speed (MPH)", 20, 1, 10, 20);

    s.front_sprocket = make_number("Countershaft Sprocket", 0, 1, -2, 2);
    s.rear_sprocket = make_number("Rear Sprocket", 0, 1, -2, 2);
    s.fork_compression = make_number("Fork Compression Damping", 50, 1, 0, 100);
    s.fork_rebound = make_number("Fork Rebound Damping", 50, 1, 0, 100);
    s.fork_spring_rate = make_number("Fork Spring Rate", 50, 1, 0, 100);
    s.fork_preload = make_number("Fork Preload", 50, 1, 0, 100);
    s.fork_oil_level = make_number("Fork Oil Level", 50, 1, 0, 100);
    s.shock_compression = make_number("Shock Compression Damping", 50, 1, 0, 100);
    s.shock_rebound = make_number("Shock Rebound Damping", 50, 1, 0, 100);
    s.shock_spring_rate = make_number("Shock Spring Rate", 50, 1, 0, 100);
    s.shock_preload = make_number("Shock Preload", 50, 1, 0, 100);
    s.rider_yspring = make_number("Rider Vertical Spring", 50, 1, 0, 100);
    s.rider_ydamping = make_number("Rider Vertical Damping", 50, 1, 0, 100);
    s.rider_zspring = make_number("Rider Forward Spring", 50, 1, 0, 100);
    s.rider_zdamping = make_number("Rider Forward Damping", 50, 1, 0, 100);
    s.rider_mass_distribution = make_number("Rider Mass Distribution", 0.33, 0.01, 0.33, 0.5);

    s.video_mode = MenuChoice{"Video Mode", nullptr, 0, 0, kMenuRectHidden};
    s.ground_detail = make_number("Ground Geometric Detail", 50, 1, 0, 100);
    s.ground_texture_detail = make_number("Ground Texture Levels", 9, 1, 0, 10);
    s.ground_texture_dim = make_choice("Ground Texture Resolution", kTextureDims, 2);
    s.ground_mipmaps = make_choice("Enable Ground Mipmaps", kNoYes, 0);
    s.use_fbo = make_choice("Use Framebuffer Objects", kNoYes, 0);
    s.use_shader = make_choice("Use Shader Programs", kNoYes, 0);
    s.roost_density = make_number("Roost Density", 250, 10, 0, 1000);
    s.lens_flare = make_choice("Enable Lens Flares", kNoYes, 1);
    s.hide_rider = make_choice("Hide 1st Person Rider", kNoYes, 0);
    s.rigid_camera = make_choice("Rigid 3rd person camera", kNoYes, 0);
    s.model_detail = make_number("Model Geometric Detail", 50, 1, 0, 100);
    s.model_texture_detail = make_number("Model Texture Detail", 9, 1, 0, 10);
    s.fov = make_number("Field Of View", 110, 1, 10, 170);
    s.first_person_height = make_number("1st Person Height", 0, 0.03125, 0, 1);
    s.first_person_angle = make_number("1st Person Angle", 0, 1, 0, 40);
    s.volume = make_number("Volume", 10, 1, 0, 10);
    s.server_name = make_text("Server", kServerNameMax, s.server_text, kDefaultServerName);
    // The history entries have no label of their own, and each starts out empty in its own buffer.
    for (int i = 0; i < kServerHistoryCount; ++i) {
        s.server_history[i] = make_text(nullptr, kServerHistoryMax, s.history_text[i], "");
    }
    s.billboard_optimize_lookahead = 8;

    for (int i = 0; i < kBindingCount; ++i) {
        MenuBinding &b = s.bindings[i];
        // Clears both the key and the axis side and sets the range to 0..1. Only the key's name is
        // filled in afterwards, so the key code stays 0 here.
        b = MenuBinding{
            kBindingDefaults[i].label, nullptr, 0, nullptr, nullptr, 0, 1, kMenuRectHidden};
        b.key_name = intern_string(kBindingDefaults[i].default_key);
    }
    // Each control points at the binding inside Settings, so a key changed from the menu or the
    // file takes effect here without rebuilding this table.
    for (int i = 0; i < kControlBindingCount; ++i) {
        g.controls[i] = ControlBinding{&s.bindings[i], kControlDefaults[i].channel,
                                       kControlDefaults[i].direction, 0.0f};
    }
    // The closing entry: its null binding marks the end for code that gets the table from
    // controls_table, which returns no count.
    g.controls[kControlBindingCount] = ControlBinding{nullptr, 0, 0.0f, 0.0f};

    // Without a mode list this leaves just the two fixed entries, "Default Fullscreen" and
    // "Windowed".
    menu_build_video_mode_list(nullptr);
    g.ready = true;
    build_keys();
}

std::span<const char *const> config_bike_names() {
    return kBikes;
}

// An index out of range gets the first bike's prefix, so the result is never null.
const char *config_bike_skin_prefix(int bike_index) {
    if (bike_index < 0 || bike_index >= kBikeModelCount) return kBikePrefixes[0];
    return kBikePrefixes[bike_index];
}

// Reads three forms: "(lo,hi)name" for an axis, "(k)name" for a key, and a bare name, also taken
// as a key. "(-1,1)stick" gives the range -1..1 and the axis name "stick", and "(k)z" gives the
// key "z". Null counts as empty text. The old binding is cleared before parsing, so a key and an
// axis are not left set together, and text that names nothing unbinds the control.
void bind_parse(MenuBinding &b, const char *text) {
    if (!text) text = "";
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\v' || *text == '\f' ||
           *text == '\r') {
        ++text;
    }
    b.key_name = nullptr;
    b.key_code = 0;
    b.axis_name = nullptr;
    b.axis = nullptr;
    b.lo = 0;
    b.hi = 1;
    // A leading parenthesis alone does not make it an axis, as "(k)z" has one too. Only two
    // numbers with a comma between them do. Anything else drops through to the key handling below.
    const char *close = std::strchr(text, ')');
    if (text[0] == '(' && close) {
        float lo = 0, hi = 0;
        const char *p = nullptr;
        if (text_scan_float(text + 1, &lo, &p) && *p == ',' && text_scan_float(p + 1, &hi, &p)) {
            // An empty range would divide by zero when the input is folded.
            if (lo != hi) {
                b.lo = lo;
                b.hi = hi;
                b.axis_name = intern_string(close + 1);
            }
            // Returns even when the range was empty, so that the text is not then taken for a key
            // name.
            return;
        }
    }
    if (std::strncmp(text, "(k)", 3) == 0) text += 3;
    // An empty name binds nothing, so the binding is not written back.
    if (*text) b.key_name = intern_string(text);
}

// Spreads stability 0..100 over the six preset columns and blends the two nearest. For 50 the
// level is 2.5, so i is 2 and f is 0.5, and roll damping becomes 60 + 0.5 * (70 - 60) = 65. The
// stability item itself is not changed.
void config_apply_stability_preset(int stability) {
    Settings &s = config();
    const double level = std::clamp(stability * 5 * 0.01, 0.0, 5.0);
    // Stops at 4 so that column i + 1 still exists. At 100 the level is 5, which gives i = 4 and f
    // = 1, and that is exactly the last column.
    const int i = std::min(static_cast<int>(std::floor(level)), 4);
    const double f = level - i;
    // Must list the items in the row order of kPreset. Direct steering comes before max steering
    // force here, unlike in config_reset and build_keys.
    MenuNumber *items[12] = {&s.leveling,
                             &s.roll_damping,
                             &s.roll_limit_angle,
                             &s.roll_limit_factor,
                             &s.steering_damping,
                             &s.steering_strength,
                             &s.direct_steering,
                             &s.max_steering_force,
                             &s.slow_damping_speed,
                             &s.slow_damping_factor,
                             &s.land_damping_falloff,
                             &s.land_damping_factor};
    for (int row = 0; row < 12; ++row) {
        items[row]->value = kPreset[row][i] + f * (kPreset[row][i + 1] - kPreset[row][i]);
    }
}

// Rebuilds the lists from the file names and then re-points the choices at them, since the old
// data pointers may no longer hold. Rider, helmet and wheel keep their index if it still fits,
// while the bike skin goes back to the first entry.
void config_fill_skin_choices(std::span<const char *const> file_names) {
    Settings &s = config();
    tex_list_choices(s.rider_skin_paths, s.rider_skin_names, "rider_body-", file_names);
    tex_list_choices(s.head_skin_paths, s.head_skin_names, "rider_head-", file_names);
    tex_list_choices(s.wheel_skin_paths, s.wheel_skin_names, "wheels-", file_names);
    choice_from_list(s.rider_texture, s.rider_skin_names);
    choice_from_list(s.head_texture, s.head_skin_names);
    choice_from_list(s.wheel_texture, s.wheel_skin_names);
    config_rebuild_bike_skins(file_names);
}

// The prefix comes from the bike chosen now, so set the bike before calling this.
void config_rebuild_bike_skins(std::span<const char *const> file_names) {
    Settings &s = config();
    tex_list_choices(s.bike_skin_paths, s.bike_skin_names, config_bike_skin_prefix(s.bike.index),
                     file_names);
    // The list may now belong to another bike, where the old index would stand for a different
    // skin.
    s.bike_texture.index = 0;
    choice_from_list(s.bike_texture, s.bike_skin_names);
}

// Builds the names and sizes in step, so that the index of the chosen name also finds its size.
// The two fixed entries carry the size 0 x 0. A null mode list is allowed.
void menu_build_video_mode_list(const VelkDisplayMode *modes) {
    // Uses g.settings and not config(), because config_reset calls this before the ready flag is
    // set.
    Settings &s = g.settings;
    grow_clear(s.video_mode_names);
    grow_clear(s.video_mode_sizes);
    grow_append(s.video_mode_names, intern_string("Default Fullscreen"));
    grow_append(s.video_mode_sizes, VideoModeSize{0, 0});
    grow_append(s.video_mode_names, intern_string("Windowed"));
    grow_append(s.video_mode_sizes, VideoModeSize{0, 0});
    // The mode array has no count. It ends at an entry whose width, height and depth are all zero,
    // so a 0 x 0 mode with a depth does not end it.
    const auto end = [](const VelkDisplayMode *m) { return !m->width && !m->height && !m->bits; };
    for (const VelkDisplayMode *m = modes; m && !end(m); ++m) {
        // Only the first mode's depth; a mode without a size (an offscreen
        // display lists 0 x 0) is no window size.
        if (m->bits != modes[0].bits || m->width <= 0 || m->height <= 0) continue;
        char text[32];
        std::snprintf(text, sizeof text, "%dx%d", m->width, m->height);
        // The size goes in first. If the name then fails to go in, the size is taken off again,
        // and the modes listed so far are kept.
        if (!grow_append(s.video_mode_sizes, VideoModeSize{m->width, m->height})) break;
        if (!grow_append(s.video_mode_names, intern_string(text))) {
            s.video_mode_sizes.count--; // keep the two lists in step
            break;
        }
    }
    choice_from_list(s.video_mode, s.video_mode_names);
}

// Turns the detail settings, where higher means finer, into the figures in the run options,
// several of which run the other way.
void config_derive_render_options(RunOptions &o) {
    const Settings &s = config();
    const double ground = s.ground_detail.value;
    // A detail of 50 gives 0.125 / 50 = 0.0025, and lower detail gives a larger figure. Zero is
    // handled apart to avoid the division and becomes infinity.
    o.terrain_detail = ground == 0 ? INFINITY : static_cast<float>(0.125 / ground);
    // Inverts the level: 10 skips nothing, the default 9 skips 1, and 0 skips 10.
    o.ground_texture_skip =
        static_cast<int>(std::clamp(10 - s.ground_texture_detail.value, 0.0, 10.0));
    // The clamp keeps the result between 32 and 1024, the sizes named in kTextureDims.
    o.ground_texture_size = 32 << std::clamp(s.ground_texture_dim.index, 0, 5);
    const double model = s.model_detail.value;
    // Detail 100 gives 0, 50 gives 1 and 0 gives 2. Cubing only above 1 makes the low end steeper
    // without a jump at 50: detail 25 gives 1.5, which becomes 3.375, and detail 0 ends at 8.
    double scale = 0.02 * std::clamp(100 - model, 0.0, 100.0);
    if (scale > 1) scale = scale * scale * scale;
    o.model_lod_scale = static_cast<float>(scale);
    // Falls from 50 at detail 10 or below to 0 at detail 30 or above. Detail 20 is halfway and
    // gives 25.
    o.model_lod_bias = static_cast<float>(50 - 50 * std::clamp((model - 10) * 0.05, 0.0, 1.0));
    o.model_texture_skip =
        static_cast<int>(std::clamp(10 - s.model_texture_detail.value, 0.0, 10.0));
    o.roost_frequency = static_cast<int>(std::clamp(s.roost_density.value, 0.0, 1000.0));
}

std::span<const BindingIndex> config_binding_screen_order() { return kBindingWriteOrder; }

// The entries can be changed by the caller, and the table ends at the entry whose binding is null.
ControlBinding *controls_table() {
    ensure_ready();
    return g.controls;
}

// Converts the menu's numbers into the units the bike setters are given, without touching a bike.
// A non-zero server_no_arcade turns arcade physics off whatever the player chose.
BikeSetupValues config_bike_setup_values(int server_no_arcade) {
    const Settings &s = config();
    const auto f = [](const MenuNumber &n) { return static_cast<float>(n.value); };
    const auto pct = [](const MenuNumber &n) { return static_cast<float>(n.value / 100); };
    // Maps 0..100 to 0.5..1.5, so the menu's middle value of 50 gives a factor of exactly 1.
    const auto damping = [](const MenuNumber &n) {
        return static_cast<float>(0.5 + n.value / 100);
    };
    // Indexed by the position in kStopWheelies: "No" is 0, "Yes" is 3 and "Front Only" is 2. The
    // codes do not rise with the index, so the index cannot be passed on as it is.
    constexpr int kStopWheelieCodes[] = {0, 3, 2};
    BikeSetupValues v{};
    v.leveling = f(s.leveling);
    v.roll_damping = f(s.roll_damping);
    // Degrees to radians: the default of 45 becomes about 0.785.
    v.roll_limit_angle = static_cast<float>(s.roll_limit_angle.value * 0.017453292519943295);
    v.roll_limit_factor = f(s.roll_limit_factor);
    v.steering_damping = f(s.steering_damping);
    v.steering_strength = f(s.steering_strength);
    v.max_steering_force = f(s.max_steering_force);
    v.arcade = server_no_arcade ? 0 : s.arcade.index;
    v.front_antilock = s.front_brake.index;
    v.rear_antilock = s.rear_brake.index;
    v.stop_wheelies = kStopWheelieCodes[std::clamp(s.stop_wheelies.index, 0, 2)];
    v.auto_shift = s.auto_shift.index;
    v.auto_dab = s.auto_dab.index;
    v.direct_steering = f(s.direct_steering);
    v.slow_damping_speed = f(s.slow_damping_speed);
    v.slow_damping_factor = f(s.slow_damping_factor);
    v.land_damping_falloff = f(s.land_damping_falloff);
    v.land_damping_factor = f(s.land_damping_factor);
    v.auto_clutch_rpms = f(s.auto_clutch_rpms);
    v.front_brake_torque = f(s.brake_torque);
    v.rear_brake_torque = f(s.rear_brake_torque);
    // Miles per hour to feet per second, as 15 mph is 22 ft/s. The default of 20 becomes about
    // 29.33.
    v.max_dab_speed = static_cast<float>(s.max_dab_speed.value * 22 / 15);
    v.front_sprocket = f(s.front_sprocket);
    v.rear_sprocket = f(s.rear_sprocket);
    v.fork_compression = damping(s.fork_compression);
    v.fork_rebound = damping(s.fork_rebound);
    v.fork_spring_rate = pct(s.fork_spring_rate);
    v.fork_preload = pct(s.fork_preload);
    v.fork_oil_level = pct(s.fork_oil_level);
    v.shock_compression = damping(s.shock_compression);
    v.shock_rebound = damping(s.shock_rebound);
    v.shock_spring_rate = pct(s.shock_spring_rate);
    v.shock_preload = pct(s.shock_preload);
    v.rider_yspring = pct(s.rider_yspring);
    v.rider_zspring = pct(s.rider_zspring);
    v.rider_ydamping = pct(s.rider_ydamping);
    v.rider_zdamping = pct(s.rider_zdamping);
    v.mass_distribution = f(s.rider_mass_distribution);
    return v;
}

// Pushes a snapshot of the settings into one bike. Later changes to the settings are not passed on
// by this function until it is called again. A null bike is ignored.
void config_apply_bike_setup(BikeState *bike, int server_no_arcade) {
    if (!bike) return;
    const BikeSetupValues v = config_bike_setup_values(server_no_arcade);
    bike_set_leveling(bike, v.leveling);
    bike_set_roll_damping(bike, v.roll_damping);
    bike_set_roll_limit_angle(bike, v.roll_limit_angle);
    bike_set_roll_limit_factor(bike, v.roll_limit_factor);
    bike_set_steering_damping(bike, v.steering_damping);
    bike_set_steering_strength(bike, v.steering_strength);
    bike_set_max_steering_force(bike, v.max_steering_force);
    bike_set_arcade_physics(bike, v.arcade);
    bike_set_front_brake_antilock(bike, v.front_antilock);
    bike_set_rear_brake_antilock(bike, v.rear_antilock);
    bike_set_stop_wheelies(bike, v.stop_wheelies);
    bike_set_auto_shift(bike, v.auto_shift);
    bike_set_dab_when_stopped(bike, v.auto_dab);
    bike_set_direct_steering(bike, v.direct_steering);
    bike_set_slow_damping_speed(bike, v.slow_damping_speed);
    bike_set_slow_damping_factor(bike, v.slow_damping_factor);
    bike_set_landing_damping_falloff(bike, v.land_damping_falloff);
    bike_set_landing_damping_factor(bike, v.land_damping_factor);
    bike_set_auto_clutch_rpm(bike, v.auto_clutch_rpms);
    bike_set_front_brake_torque(bike, v.front_brake_torque);
    bike_set_rear_brake_torque(bike, v.rear_brake_torque);
    bike_set_max_dab_speed(bike, v.max_dab_speed);
    // From here on some setters take several values at once, so the order of the arguments
    // matters: for the rider, y comes before z.
    bike_set_gearing(bike, v.front_sprocket, v.rear_sprocket);
    bike_set_fork(bike, v.fork_compression, v.fork_rebound, v.fork_spring_rate, v.fork_preload,
                  v.fork_oil_level);
    bike_set_shock(bike, v.shock_compression, v.shock_rebound, v.shock_spring_rate,
                   v.shock_preload);
    bike_set_rider_springs(bike, v.rider_yspring, v.rider_zspring);
    bike_set_rider_damping(bike, v.rider_ydamping, v.rider_zdamping);
    bike_set_mass_distribution(bike, v.mass_distribution);
}

// Applies one "key=value" line to the live settings. Null, a line without "=" and an unknown key
// change nothing. The key must match exactly, so "xres = 800" is ignored because its key ends in a
// space.
void config_read_line(const char *line) {
    ensure_ready();
    if (!line) return;
    // Splits at the first "=", so the value itself may contain more of them.
    const char *eq = std::strchr(line, '=');
    if (!eq) return;
    const std::string key(line, static_cast<size_t>(eq - line));
    std::string value(eq + 1);
    // Drops only line ends, so a line from a file with CR LF endings works. Trailing spaces stay
    // part of the value.
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
        value.pop_back();
    const char *v = value.c_str();
    Settings &s = g.settings;

    if (key == "ground_texture_distance") return; // an old key, accepted and ignored
    // Handled ahead of the table, although these keys are in it too, because here an entry that is
    // too long must be left out. The return keeps them from reaching the general text case below.
    for (int i = 0; i < kServerHistoryCount; ++i) {
        if (key == g.history_keys[i]) {
            // A longer entry is left out, not cut.
            if (value.size() <= static_cast<size_t>(kServerHistoryMax)) {
                ui_text_set(s.server_history[i], v);
            }
            return;
        }
    }
    for (const ConfigKey &k : g.keys) {
        if (key != k.key) continue;
        switch (k.kind) {
        case ConfigKind::Int:
            text_scan_int(v, static_cast<int *>(k.item));
            break;
        case ConfigKind::Number: {
            MenuNumber &n = *static_cast<MenuNumber *>(k.item);
            // Only the stability item sets off the preset, and only when its text was accepted.
            // The fraction is dropped, so 62.5 uses the preset for 62.
            if (ui_number_set_from_string(n, v) && &n == &s.stability) {
                config_apply_stability_preset(static_cast<int>(n.value));
            }
            break;
        }
        case ConfigKind::Choice: {
            MenuChoice &c = *static_cast<MenuChoice *>(k.item);
            if (&c == &s.bike) {
                // Maps an old name such as "crf250" to "crf250(2008)" before the lookup, as the
                // bare names are not in kBikes.
                for (const auto &alias : kBikeAliases) {
                    if (text_is(v, alias[0])) v = alias[1];
                }
                // An unknown bike name leaves the skin list alone. A known one refills it for the
                // new bike, so that a later bike_texture line is looked up in the right list.
                if (ui_choice_set_by_text(c, v)) config_rebuild_bike_skins(config_data_names());
            } else {
                ui_choice_set_by_text(c, v);
            }
            break;
        }
        case ConfigKind::Text:
            ui_text_set(*static_cast<MenuText *>(k.item), v);
            break;
        case ConfigKind::Binding:
            bind_parse(*static_cast<MenuBinding *>(k.item), v);
            break;
        }
        // The first matching key ends the search.
        return;
    }
}

// The counterpart of config_read_line: one line per key in table order, except that a binding with
// neither key nor axis gives no line.
std::string config_write_text() {
    ensure_ready();
    std::string out;
    // Holds only numbers and short keys. Lines with names or typed text are built in the string
    // instead, so their length is not bounded by this buffer.
    char buf[1400];
    for (const ConfigKey &k : g.keys) {
        switch (k.kind) {
        case ConfigKind::Int:
            std::snprintf(buf, sizeof buf, "%s=%d\n", k.key, *static_cast<const int *>(k.item));
            out += buf;
            break;
        case ConfigKind::Number:
            append_number(out, k.key, static_cast<const MenuNumber *>(k.item)->value);
            break;
        case ConfigKind::Choice: {
            // A choice without a text is still written, with nothing after the "=".
            const char *text = ui_choice_text(*static_cast<const MenuChoice *>(k.item));
            out += std::string(k.key) + "=" + (text ? text : "") + "\n";
            break;
        }
        case ConfigKind::Text:
            out += std::string(k.key) + "=" + static_cast<const MenuText *>(k.item)->text + "\n";
            break;
        case ConfigKind::Binding: {
            const MenuBinding &b = *static_cast<const MenuBinding *>(k.item);
            // The key wins if both names are set. The "(k)" mark is the one bind_parse strips
            // again, so the default throttle is written as "throttle_key=(k)x".
            if (b.key_name) {
                out += std::string(k.key) + "=(k)" + b.key_name + "\n";
            } else if (b.axis_name) {
                // Must stay in the form bind_parse reads, with the range in parentheses and the
                // axis name right after it. Nine significant digits are enough to get a float back
                // exactly.
                std::snprintf(buf, sizeof buf, "=(%.9g,%.9g)", b.lo, b.hi);
                out += std::string(k.key) + buf + b.axis_name + "\n";
            }
            break;
        }
        }
    }
    return out;
}
