// A small track folder made by code, for the track tests: a 64-tile terrain
// with a texture list, and whichever course files a test hands in, written
// into the data folder (ZV_HOME) and entered in the track list.
#pragma once

#include "core/fs.h"
#include "core/texture.h"
#include "game/startup.h"
#include "tests/support/pictures.h"
#include "tests/support/test_env.h"
#include "tools/lib/terrain_build.h"
#include "track/terrain.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <span>
#include <string>

namespace test_support {

inline std::string data_dir() {
    return std::string(std::getenv("ZV_HOME"));
}

// Files of a course, by name inside the track folder; an empty map writes
// the terrain alone.
using TrackFiles = std::map<std::string, std::string>;

// A course of two start gates and four checkpoints round the middle of the
// fixture terrain, and the shapes of its statues.
inline constexpr char kGates[] = "startinggate:\n"
                                 "[ 100 0 100 ] 0\n"
                                 "[ 110 0 100 ] 0\n"
                                 "checkpoints:\n"
                                 "30 [ 192 0 100 ] [ 1 0 0 ]\n"
                                 "30 [ 280 0 192 ] [ 0 0 1 ]\n"
                                 "30 [ 192 0 280 ] [ -1 0 0 ]\n"
                                 "30 [ 100 0 192 ] [ 0 0 -1 ]\n"
                                 "firstlap:\n100001 2 3 0\n"
                                 "normallap:\n1 2 3 0\n";

inline constexpr char kRockShape[] = "2\n0 1 0 1 0.5 1000 100\n0 3 0 1 0.5 1000 100\n";
inline constexpr char kGateShape[] = "3\n-1 1 0 0.3 0.5 8000 600\n0 1 0 0.3 0.5 8000 600\n"
                                     "1 1 0 0.3 0.5 8000 600\n";

// The terrain files (rolling ground, spacing 3 ft, extent 384 ft), the
// texture list and its texture, then files; extra holds files outside the
// folder (textures, shapes) by data name without "@".
inline void write_track_folder(const std::string &folder, const TrackFiles &files,
                               const TrackFiles &extra = {}) {
    Terrain *t = terrain_new_record();
    ASSERT_TRUE(terrain_build(t, 6, 3.0f));
    for (int z = 0; z < t->P; ++z)
        for (int x = 0; x < t->P; ++x)
            t->heights[x + z * t->P] = 2.0f * std::sin(x * 0.05f) + 0.02f * z;
    const std::string path = data_dir() + "/" + folder;
    ASSERT_EQ(terrain_save(t, path.c_str()), 1);
    terrain_free(t);
    terrain_delete_record(t);
    ASSERT_TRUE(write_file(path + "/texturelist", "0.9 4 12 tex/grass.png\n"));
    ASSERT_TRUE(write_file(data_dir() + "/tex/grass.png", test_support::tiny_picture("tex/grass.png")));
    for (const auto &[name, bytes] : files)
        ASSERT_TRUE(write_file(path + "/" + name, bytes));
    for (const auto &[name, bytes] : extra)
        ASSERT_TRUE(write_file(data_dir() + "/" + name, bytes));
}

// Rebuilds the file index and the track list from it.
inline void rebuild_track_list() {
    fs_reset();
    tex_reset();
    startup_lists_reset();
    fs_index_build();
    std::span<const char *const> names(fs_name_list(), static_cast<size_t>(fs_name_count()));
    startup_build_track_list(startup_tracks(), names, 0);
}

// Loads the folder as race start does (the previous track freed first).
inline int load_track(const std::string &folder) {
    track_free();
    track_state().track_folder = folder;
    return track_load();
}

} // namespace test_support
