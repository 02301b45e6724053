// Small terrains made by code for the bike tests.
#pragma once

#include "track/terrain.h"

#include <cstdlib>
#include <cstring>
#include <functional>

namespace test_support {

// A terrain of 2^n tiles per side at the given spacing with heights from fn(x,
// z) at the grid samples; every tile of kind 0 with the default curves
// (friction 1, rolling resistance a = 5, b = 15).
inline Terrain *make_test_terrain(int n, float spacing,
                                  const std::function<float(float, float)> &fn) {
    Terrain *t = static_cast<Terrain *>(std::calloc(1, sizeof(Terrain)));
    const int T = 1 << n, P = 2 * T + 1;
    t->n = n;
    t->P = P;
    t->spacing = spacing;
    t->tile_size = 2 * spacing;
    t->extent = spacing * float(P - 1);
    t->heights = static_cast<float *>(std::malloc(sizeof(float) * size_t(P) * size_t(P)));
    t->tile_map = static_cast<uint8_t *>(std::calloc(size_t(T) * size_t(T), 1));
    for (int z = 0; z < P; ++z)
        for (int x = 0; x < P; ++x) t->heights[x + z * P] = fn(x * spacing, z * spacing);
    for (int k = 0; k < 256; ++k) {
        for (int i = 0; i < 8; ++i) {
            t->friction_coef[k][i] = 1.0f;
            t->friction_key[k][i] = 0.0f;
            t->roll_ab[k][i][0] = 5.0f;
            t->roll_ab[k][i][1] = 15.0f;
            t->roll_key[k][i] = 0.0f;
        }
        t->friction_key[k][0] = 1.0f;
        t->roll_key[k][0] = 1.0f;
    }
    t->kind_count = 1;
    return t;
}

inline void free_test_terrain(Terrain *t) {
    if (!t) return;
    std::free(t->heights);
    std::free(t->tile_map);
    std::free(t);
}

} // namespace test_support
