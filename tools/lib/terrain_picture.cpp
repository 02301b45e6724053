/*
 * Both pictures map each output pixel back into a square of grid samples and write RGB rows
 * starting at z0. The height picture samples the ground and its normal in world units, while the
 * tile picture looks up the tile map directly. Without the source array the result stays black.
 */
#include "tools/lib/terrain_picture.h"

#include <algorithm>
#include <cmath>

namespace {

// Eight colours; kinds from 8 up start again at the first.
constexpr uint8_t kKindColours[][3] = {
    {80, 150, 60}, {190, 140, 90}, {120, 80, 50}, {60, 100, 40},
    {200, 200, 80}, {90, 90, 200}, {200, 90, 200}, {90, 200, 200},
};

} // namespace

void terrain_picture_heights(const Terrain *t, int x0, int z0, int side, int out_side,
                             std::vector<uint8_t> &rgb) {
    rgb.assign(static_cast<size_t>(out_side) * out_side * 3, 0);
    if (!t->heights || side < 1 || out_side < 1) return;
    const float s = t->spacing;
    float lo = t->heights[0], hi = lo;
    // The range comes from the whole terrain, not the square, so pictures of different squares
    // share one colour scale.
    for (int i = 0; i < t->P * t->P; ++i) {
        lo = std::min(lo, t->heights[i]);
        hi = std::max(hi, t->heights[i]);
    }
    // Flat ground would otherwise divide by zero below.
    const float range = hi > lo ? hi - lo : 1.0f;
    const float light[3] = {-0.5f, 0.7f, -0.5f};
    for (int py = 0; py < out_side; ++py) {
        for (int px = 0; px < out_side; ++px) {
            // Samples at the pixel's centre: with side 100 and out_side 200, pixel 0 lies at x0 +
            // 0.25.
            const float gx = x0 + (px + 0.5f) * side / out_side;
            const float gz = z0 + (py + 0.5f) * side / out_side;
            const float h = terrain_height_at(t, gx * s, gz * s);
            float n[3];
            terrain_normal_at(t, gx * s, gz * s, n);
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // The floor of 0.15 keeps slopes turned away from the light visible.
            const float shade = std::clamp(
                (n[0] * light[0] + n[1] * light[1] + n[2] * light[2]) / (len * 1.1f), 0.15f, 1.0f);
            const float e = (h - lo) / range;
            // Low ground green, high ground brown to white.
            const float base[3] = {0.35f + 0.6f * e, 0.55f + 0.3f * e, 0.25f + 0.7f * e * e};
            uint8_t *o = &rgb[(static_cast<size_t>(py) * out_side + px) * 3];
            for (int c = 0; c < 3; ++c)
                o[c] = static_cast<uint8_t>(std::clamp(base[c] * shade * 255.0f, 0.0f, 255.0f));
        }
    }
}

void terrain_picture_tiles(const Terrain *t, int x0, int z0, int side, int out_side,
                           std::vector<uint8_t> &rgb) {
    rgb.assign(static_cast<size_t>(out_side) * out_side * 3, 0);
    if (!t->tile_map || side < 1 || out_side < 1) return;
    const int T = terrain_tiles_per_side(t);
    for (int py = 0; py < out_side; ++py) {
        for (int px = 0; px < out_side; ++px) {
            const int gx = x0 + px * side / out_side, gz = z0 + py * side / out_side;
            // A tile is two samples wide, so sample 5 lies in tile 2; the clamp repeats edge tiles
            // outside the map.
            const int tx = std::clamp(gx / 2, 0, T - 1), tz = std::clamp(gz / 2, 0, T - 1);
            const uint8_t kind = t->tile_map[tx + static_cast<size_t>(tz) * T];
            const uint8_t *c = kKindColours[kind % 8];
            uint8_t *o = &rgb[(static_cast<size_t>(py) * out_side + px) * 3];
            o[0] = c[0];
            o[1] = c[1];
            o[2] = c[2];
        }
    }
}
