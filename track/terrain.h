// Stand-in until the terrain record lands from its own branch: only the
// fields and the height query the bike code reads, with the record's names.
#pragma once

#include <cmath>
#include <cstdint>

struct Terrain {
    float *heights;    // P x P, x fastest
    uint8_t *tile_map; // T x T tile kinds, T = 2^n
    float extent, spacing, tile_size;
    float max_height, min_height;
    float friction_coef[256][8];
    float friction_key[256][8];
    float roll_ab[256][8][2];
    float roll_key[256][8];
    int32_t n, P;
    int32_t kind_count;
};

// Ground height under (x, z) on the checkerboard triangle split.
inline float terrain_height_at(const Terrain *t, float x, float z) {
    const float gx = x / t->spacing, gz = z / t->spacing;
    const float fgx = std::floor(gx), fgz = std::floor(gz);
    const int ix = int(fgx), iz = int(fgz);
    const float fx = gx - fgx, fz = gz - fgz;
    auto H = [&](int a, int b) {
        a = a < 0 ? 0 : a >= t->P ? t->P - 1 : a;
        b = b < 0 ? 0 : b >= t->P ? t->P - 1 : b;
        return t->heights[a + b * t->P];
    };
    int c0, c1;
    float f;
    if (((ix + iz) & 1) != 0) c0 = ix, c1 = ix + 1, f = fx;
    else c0 = ix + 1, c1 = ix, f = 1 - fx;
    if (fz + f <= 1) return H(c0, iz) + f * (H(c1, iz) - H(c0, iz)) + fz * (H(c0, iz + 1) - H(c0, iz));
    return H(c1, iz + 1) + (1 - f) * (H(c0, iz + 1) - H(c1, iz + 1)) +
           (1 - fz) * (H(c1, iz) - H(c1, iz + 1));
}
