// The generator of the base data pack. Each asset family has one source file
// with one function, listed in main's table in a fixed order, that adds its
// members to the pack. Everything is deterministic: fixed seeds, no clocks,
// no dependence on the scratch folder's name.
#pragma once

#include "tools/lib/dpk_writer.h"

#include <string>

struct Datagen {
    DpkWriter pack;      // members added in memory with dpk_add(g.pack, ...)
    std::string scratch; // an empty folder for writers that only write files; removed at the end
    // "@" data names resolve inside the scratch folder only (never the
    // user's own data): writes land in this folder, search folder 0.
    std::string data_folder;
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
