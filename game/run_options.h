// RunOptions: the run values set once at start-up from the settings and the
// command line, read by the renderer, terrain, models, network, demos and
// menus; and the command-line matcher.
#pragma once

#include <string>

struct RunOptions {
    int xres, yres;          // window size in "Windowed" mode (saved)
    int flat_shading;        // --fugly
    int no_vertex_arrays;    // --novertexarrays
    int roost_frequency;     // dirt particles per 100 ticks per wheel
    int debug_level;         // 0..2
    int practice;            // robots use the least-tested lines
    int model_texture_skip;  // mip levels left out of model textures, 0..10
    int ground_texture_skip; // 0..10
    int ground_texture_size; // pixels, 32..1024
    float erode;             // 0..1
    float terrain_detail;    // copied into each loaded terrain
    float model_lod_scale;
    float model_lod_bias;
    int learn;                          // 0: robot lines are never written
    int draw_fps, draw_time, draw_ping; // HUD read-outs (saved)
    int draw_render_stats;
    int accurate_skip; // demo seeking steps the race
    int editor;        // the editor view exists
    int lineup_rotation;
    double fake_lag;             // seconds, 0..1
    int fake_loss;               // percent, 0..100
    std::string connect_address; // empty = none
    std::string password;        // empty = none; never logged
    std::string demo_file;       // the file argument; empty = none
    int spy;
};

// The values that main alone keeps; the frame loop reads them.
struct MainFlags {
    int colour_depth; // 16 unless --depth
    int no_sound;
    int warp;
    std::string record_audio; // capture file; empty = none
    int record_video;
    float lock_fps; // 0 or less: not locked
    int chase_center_set;
    float chase_center[3];
    int show_pause;
    int show_hud;
    int glfinish;
    std::string track; // folder to start with; empty = none
};

// The one record; read everywhere.
RunOptions &run_options();

// The values before settings and options (the record's initial state).
void run_options_reset();
MainFlags main_flags_defaults();

// The matcher's state over the arguments after the program name.
struct ArgCursor {
    char **arg; // the current argument
    int left;   // arguments left
    int options_ended;
};

// 1 when the current argument is the option name, consuming it and its
// value; else 0, consuming nothing (except a "--", which ends the options
// and is consumed when a value option is tried). value null: a flag option.
// A value option given last has *value set to null.
int main_match_option(ArgCursor &cursor, const char *name, const char **value);

// The outcome of parsing the command line.
enum class OptionsOutcome {
    Run,      // go on with start-up
    Fail,     // message on standard error, exit status 1
    OpenHome, // open the home data folder and end with status 0
};

struct OptionsResult {
    OptionsOutcome outcome;
    std::string message; // for standard error; may be set with Run ("--bikes")
};

// Parses argv[1..argc-1] into options and flags; later options override
// earlier ones. The fields options already hold (from the settings) are the
// values before the command line.
OptionsResult main_parse_options(int argc, char **argv, RunOptions &options, MainFlags &flags);

// The lowest locked frame rate: below it one frame would stand for more
// than the longest frame time of 0.125 s.
constexpr float kLockFpsMinimum = 8.0f;
