// The generator of the base data pack. Each asset family has one source file
// with one function, listed in main's table in a fixed order, that adds its
// members to the pack. Everything is deterministic: fixed seeds, no clocks,
// no dependence on the scratch folder's name.
#pragma once

#include "tools/lib/dpk_writer.h"

#include <string>
#include <vector>

// A track's course as written: its centre line, one sample per foot in riding
// order (a closed loop), and the half width of the track at each sample.
struct CourseLine {
    std::string folder; // the track folder, without "@"
    std::vector<double> x, z, half_width;
};

struct Datagen {
    DpkWriter pack;      // members added in memory with dpk_add(g.pack, ...)
    std::string scratch; // an empty folder for writers that only write files; removed at the end
    // "@" data names resolve inside the scratch folder only (never the
    // user's own data): writes land in this folder, search folder 0.
    std::string data_folder;
    std::vector<CourseLine> courses; // of the tracks generated so far
    // Threads of the race tick for the races of many robots (the lines'
    // rating races); -1 = the race's default. Every count gives the same pack.
    int race_threads = -1;
    bool rate_lines = true; // false: the robot lines are shipped as learnt, untested
};

// Adds the file at path as the member name. false when it cannot be read or
// the name is taken.
bool datagen_add_file(Datagen &g, const std::string &name, const std::string &path);

// "base/version": which generation of the base data this pack is.
bool datagen_write_base(Datagen &g);

// The ".shp" collision shapes of the bike parts and the rider.
bool datagen_write_shapes(Datagen &g);

// The shipped tracks' ground ("rabbithill", "meadow") and the shared tile
// textures ("ground/").
bool datagen_write_tracks(Datagen &g);

// The robot lines of every shipped track with timing gates, one lines file
// per robot skill, learnt from a scripted rider's races (after the tracks,
// shapes and course files are in the pack).
bool datagen_write_lines(Datagen &g);

// The engine sound's exhaust files: "default125.pipeinfo",
// "default250f.pipeinfo" and one per bike graphics stem of the bike table.
bool datagen_write_sounds(Datagen &g);

// The shipped demo of robot riders on rabbithill (after the lines).
bool datagen_write_demos(Datagen &g);

// The points series on rabbithill: a novice cup and an expert series.
bool datagen_write_series(Datagen &g);

#include <vector>

// What a track's course objects are placed from: its centre line and the
// ground's plan.
struct CoursePlan {
    const char *folder;       // the track folder, without "@"
    const char *display_name; // first line of "desc"
    std::vector<double> x, z; // centre line, one sample per foot, riding order, closed
    std::vector<double> half_width; // track half width at each sample, ft
    struct Turn {
        double start, end; // stations, ft
        double amount;     // > 0 berm, < 0 off-camber
    };
    std::vector<Turn> turns;
    float extent;          // ft
    float sun_vector[3], sun_color[3], ambient[3];
    bool timing_gates;     // false: a practice track without laps
};

// The course files of a track, written into its folder ("@" + folder):
// "timing_gates" (with timing gates), "flaggers", "billboards", "statues",
// "lighting", "desc" and "map.png".
bool datagen_write_course(const CoursePlan &plan);

// The files the course objects of every track share: the start-gate bar,
// statue shapes and textures, billboard and flagger pictures, sky and flares.
bool datagen_write_course_shared(Datagen &g);

// The ".qd" models: bike parts per file stem (with "_lod6" levels), the
// wheels, the rider body with its bone weights, head, plates, statues.
bool datagen_write_models(Datagen &g);

// The textures of the models and their skins, the HUD pictures and the font
// images.
bool datagen_write_art(Datagen &g);
