// The corner rule of the tile kinds: which kind fits where two materials
// meet, shared by the editor's tile brush and the earth-mover's blade.
#include "track/terrain.h"

#include <algorithm>

namespace {

// Position c here goes with entry c of the corners arrays below.
constexpr int kCornerBits[4] = {1, 2, 4, 8};

} // namespace

int tile_corner_material(const Terrain *t, int kind, int bit) {
    if (kind < 0 || kind >= kTileKinds) return -1;
    // The low bits say which corners have the first material, held in bits 8 to 15; the others
    // take bits 16 to 23. Code 0x020103 puts material 1 on corners 1 and 2 and material 2 on
    // corners 4 and 8.
    const int code = t->transition_code[kind];
    return (code & bit) ? (code >> 8 & 0xff) : (code >> 16 & 0xff);
}

int tile_kind_with_corners(const Terrain *t, const int corners[4]) {
    const int count = std::clamp(t->kind_count, 0, kTileKinds);
    for (int k = 0; k < count; ++k) {
        bool fits = true;
        // All four corners must agree, and the lowest-numbered kind that fits wins.
        for (int c = 0; c < 4 && fits; ++c)
            fits = tile_corner_material(t, k, kCornerBits[c]) == corners[c];
        if (fits) return k;
    }
    return -1;
}

int terrain_tile_fix(Terrain *t, int tx, int tz, int material, int mask) {
    const int T = terrain_tiles_per_side(t);
    if (!t->tile_map || T <= 0) return 0;
    // A tile off the map is judged by the nearest border tile, though the write below refuses it.
    const int cx = std::clamp(tx, 0, T - 1), cz = std::clamp(tz, 0, T - 1);
    const int current = t->tile_map[cx + static_cast<size_t>(cz) * T];
    int wanted[4];
    bool already = true;
    for (int c = 0; c < 4; ++c) {
        const int have = tile_corner_material(t, current, kCornerBits[c]);
        const bool masked = (mask & kCornerBits[c]) != 0;
        if (masked && have != material) already = false;
        // Corners outside the mask keep their material. If the current kind is unknown they are
        // -1, which no kind matches, so nothing changes.
        wanted[c] = masked ? material : have;
    }
    if (already) return 0;
    const int kind = tile_kind_with_corners(t, wanted);
    if (kind < 0) return 0;
    if (tx < 0 || tz < 0 || tx >= T || tz >= T || t->locked) return 0;
    t->tile_map[tx + static_cast<size_t>(tz) * T] = static_cast<uint8_t>(kind);
    t->modified = 1;
    return 1;
}
