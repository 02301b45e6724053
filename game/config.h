// The player's settings: the menu items that hold them, their defaults and
// limits, the settings file "config" that carries them between runs, the
// control-binding table, the stability presets and the rider setup.
#pragma once

#include "core/grow_array.h"
#include "game/menu_item.h"

#include <span>
#include <string>

struct BikeState;
struct RunOptions;
struct VelkDisplayMode;

constexpr int kGateCount = 40;
constexpr int kServerHistoryCount = 16;
constexpr int kServerNameMax = 127;
constexpr int kServerHistoryMax = 126;
constexpr int kRiderNameMax = 63;
constexpr int kRiderNumberMax = 3;
constexpr int kBikeModelCount = 17;
constexpr int kBindingCount = 20;
constexpr int kControlBindingCount = 12;
constexpr int kControlChannelCount = 9;

// The binding items: the control table's twelve rows first, then the global
// keys. The Customize Controls screen and the settings file list them in
// another order (config_binding_screen_order).
enum BindingIndex {
    kBindLeft,
    kBindRight,
    kBindThrottle,
    kBindFrontBrake,
    kBindRearBrake,
    kBindUpshift,
    kBindDownshift,
    kBindClutch,
    kBindDab,
    kBindBackUp,
    kBindLeanForward,
    kBindLeanBackward,
    kBindPause,
    kBindStep,
    kBindRewind,
    kBindSkip,
    kBindNext,
    kBindPrev,
    kBindConsole,
    kBindScreenshot,
};

// The nine per-tick control sums.
enum ControlChannel {
    kChannelSteer,
    kChannelThrottle,
    kChannelFrontBrake,
    kChannelRearBrake,
    kChannelShift,
    kChannelClutch,
    kChannelDab,
    kChannelBackUp,
    kChannelLean,
};

// One row of the control table; the table ends with a row whose binding is null.
struct ControlBinding {
    MenuBinding *binding;
    int channel;     // ControlChannel
    float direction; // +1 or -1
    float input;     // this tick's input, 0..1
};

// A "Video Mode" entry's window size; 0 x 0 for the two fixed entries.
struct VideoModeSize {
    int width, height;
};

struct Settings {
    // Race
    MenuChoice record, skill;
    MenuNumber minutes, laps;
    MenuChoice gates[kGateCount];
    MenuNumber ghost_fade_distance;
    MenuChoice time_trial_abort, playback_mode;
    MenuChoice track; // options from the track list; not saved

    // Rider
    MenuChoice bike;
    MenuText name, number;
    MenuChoice rider_texture, head_texture, bike_texture, wheel_texture;

    // Assists
    MenuNumber stability, leveling, roll_damping, roll_limit_angle, roll_limit_factor,
        steering_damping, steering_strength, max_steering_force, direct_steering,
        slow_damping_speed, slow_damping_factor, land_damping_falloff, land_damping_factor;
    MenuChoice arcade, front_brake, rear_brake, stop_wheelies, auto_shift, auto_dab, sticky_dab,
        reverse_steering, lean_indicator;
    MenuNumber auto_clutch_rpms, brake_torque, rear_brake_torque, max_dab_speed;

    // Suspension and gearing
    MenuNumber front_sprocket, rear_sprocket, fork_compression, fork_rebound, fork_spring_rate,
        fork_preload, fork_oil_level, shock_compression, shock_rebound, shock_spring_rate,
        shock_preload, rider_yspring, rider_ydamping, rider_zspring, rider_zdamping,
        rider_mass_distribution;

    // Graphics, sound, network
    MenuChoice video_mode;
    MenuNumber ground_detail, ground_texture_detail;
    MenuChoice ground_texture_dim, ground_mipmaps, use_fbo, use_shader;
    MenuNumber roost_density;
    MenuChoice lens_flare, hide_rider, rigid_camera;
    MenuNumber model_detail, model_texture_detail, fov, first_person_height, first_person_angle,
        volume;
    MenuText server_name;
    MenuText server_history[kServerHistoryCount]; // newest first

    int billboard_optimize_lookahead;

    MenuBinding bindings[kBindingCount]; // BindingIndex order

    // Storage behind the text items and the run-time option lists.
    char name_text[kRiderNameMax + 1];
    char number_text[kRiderNumberMax + 1];
    char server_text[kServerNameMax + 1];
    char history_text[kServerHistoryCount][kServerHistoryMax + 1];
    GrowArray<const char *> rider_skin_paths, rider_skin_names;
    GrowArray<const char *> head_skin_paths, head_skin_names;
    GrowArray<const char *> bike_skin_paths, bike_skin_names;
    GrowArray<const char *> wheel_skin_paths, wheel_skin_names;
    GrowArray<const char *> video_mode_names;
    GrowArray<VideoModeSize> video_mode_sizes;
};

// One key of the settings file, in the order the writer writes them.
enum class ConfigKind { Int, Number, Choice, Text, Binding };
struct ConfigKey {
    const char *key;
    ConfigKind kind;
    void *item; // int, MenuNumber, MenuChoice, MenuText or MenuBinding
};

// Every key the writer writes, in its order (built on first use).
std::span<const ConfigKey> config_keys();

// The one settings record (defaults on first use).
Settings &config();

// Every setting back to its built-in default; the run-time lists (skins,
// video modes, tracks) emptied. For start-up and tests.
void config_reset();

// The "Bike" choices and their skin prefixes ("crf250-" ...), kBikeModelCount each.
std::span<const char *const> config_bike_names();
const char *config_bike_skin_prefix(int bike_index);

// The built-in race server address (the "Server" text's default).
extern const char *const kDefaultServerName;

// Reads the settings file "@config"; a missing file keeps the defaults.
// Nothing is reported in any case.
void config_load();

// Writes "@config" through a temporary file renamed into place, so an
// interrupted write never loses the old settings. Silent when it cannot be
// written. xres, yres and the HUD read-outs come from run_options().
void config_save();

// The sorted data names of the file index, for the skin lists.
std::span<const char *const> config_data_names();

// One line of the file (without or with its line end) as config_load reads it.
void config_read_line(const char *line);

// The whole file text as config_save writes it.
std::string config_write_text();

// Sets a binding from its text form: "(k)name" or a bare key name binds a
// key; "(lo,hi)name" an axis with that range. Names are interned; the key
// code and axis handle are resolved later, at start-up.
void bind_parse(MenuBinding &binding, const char *text);

// Sets the twelve Advanced Stability values from a Stability value 0..100,
// unclamped to the items' limits.
void config_apply_stability_preset(int stability);

// Fills the four skin choices from the sorted data names: rider, helmet, the
// current bike's own prefix, wheels ("default" first).
void config_fill_skin_choices(std::span<const char *const> file_names);

// Rebuilds the "Bike Graphics" options for the chosen bike, index 0.
void config_rebuild_bike_skins(std::span<const char *const> file_names);

// The "Video Mode" choices: "Default Fullscreen" and "Windowed" (size 0 x 0),
// then, of a display-mode list (ended by an all-zero entry; null for none),
// every mode of the first mode's colour depth with a size, as "%dx%d".
void menu_build_video_mode_list(const VelkDisplayMode *modes);

// The render values of RunOptions derived from the settings once at start-up:
// terrain detail, texture skips, ground texture size, model LOD scale and
// bias, roost frequency.
void config_derive_render_options(RunOptions &options);

// The bindings in the order of the Customize Controls screen and the
// settings writer: Throttle, Front Brake, Rear Brake, Left, Right ...
std::span<const BindingIndex> config_binding_screen_order();

// The control table: 12 rows in BindingIndex order and the empty end row.
ControlBinding *controls_table();

// The rider setup as the bike setters take it, in their order of calls.
struct BikeSetupValues {
    float leveling, roll_damping, roll_limit_angle /* radians */, roll_limit_factor,
        steering_damping, steering_strength, max_steering_force;
    int arcade;
    int front_antilock, rear_antilock, stop_wheelies /* 0, 3 front and rear, 2 front */, auto_shift,
        auto_dab;
    float direct_steering, slow_damping_speed, slow_damping_factor, land_damping_falloff,
        land_damping_factor, auto_clutch_rpms, front_brake_torque, rear_brake_torque;
    float max_dab_speed;                 // ft/s
    float front_sprocket, rear_sprocket; // tooth offsets
    float fork_compression, fork_rebound, fork_spring_rate, fork_preload, fork_oil_level;
    float shock_compression, shock_rebound, shock_spring_rate, shock_preload;
    float rider_yspring, rider_zspring, rider_ydamping, rider_zdamping;
    float mass_distribution;
};

// The setup values; arcade physics is off when the race server turned it off.
BikeSetupValues config_bike_setup_values(int server_no_arcade);

// Pushes config_bike_setup_values into the bike through its setters, in
// their order (the setters clamp).
void config_apply_bike_setup(BikeState *bike, int server_no_arcade);
