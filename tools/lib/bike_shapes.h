// The ".shp" collision shapes of the bike parts and the rider, as datagen
// packs them (tests load the same files).
#pragma once

#include <string>
#include <vector>

struct ShapeFile {
    std::string name; // data name without "@"
    std::string text; // the ".shp" contents
};

// The seven shapes the bike table names, in a fixed order.
std::vector<ShapeFile> bike_shape_files();
