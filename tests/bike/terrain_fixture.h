// Small terrains made by code for the bike tests.
#pragma once

#include "tools/lib/terrain_build.h"
#include "track/terrain.h"

#include <functional>

namespace test_support {

// A terrain of 2^n tiles per side (n at least the smallest a track may have)
// at the given spacing, heights from fn(x, z) at the grid samples, every tile
// of kind 0 with the default curves.
inline Terrain *make_test_terrain(int n, float spacing,
                                  const std::function<float(float, float)> &fn) {
    Terrain *t = terrain_new_record();
    if (!terrain_build(t, n < kTerrainMinN ? kTerrainMinN : n, spacing)) {
        terrain_delete_record(t);
        return nullptr;
    }
    for (int z = 0; z < t->P; ++z)
        for (int x = 0; x < t->P; ++x)
            t->heights[x + z * t->P] = fn(x * spacing, z * spacing);
    return t;
}

inline void free_test_terrain(Terrain *t) {
    if (!t) return;
    terrain_free(t);
    terrain_delete_record(t);
}

} // namespace test_support
