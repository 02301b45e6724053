// The tile brush: paints a material's kind onto the tile map and re-chooses
// the eight neighbours of every painted tile so that transition kinds appear
// where two materials meet.
#include "editor/brush.h"

#include "core/random.h"
#include "track/terrain.h"

#include <algorithm>
#include <cmath>

namespace {

inline int kinds(const Terrain *t) {
    return std::clamp(t->kind_count, 0, kTileKinds);
}

} // namespace

int editor_tile_maximum(const Terrain *t) {
    int plain = 0;
    while (plain < kinds(t)) {
        const uint32_t code = static_cast<uint32_t>(t->transition_code[plain]);
        if (static_cast<int>(code >> 16 & 0xFF) != plain ||
            static_cast<int>(code >> 8 & 0xFF) != plain || (code >> 24) != 0)
            break;
        ++plain;
    }
    return std::max(plain - 1, 0);
}

int editor_tile_pick(const Terrain *t, int tile, Mt19937 *random) {
    int candidates[kTileKinds];
    int count = 0;
    for (int k = 0; k < kinds(t); ++k)
        if (t->transition_code[k] == t->transition_code[tile]) candidates[count++] = k;
    if (count > 1) return candidates[static_cast<int>(mt_next_state(random) >> 17) % count];
    return tile;
}

// The corner rule lives with the terrain, shared with the earth-mover.
void editor_tile_fix(Terrain *t, int x, int z, int c, int mask) {
    if (t) terrain_tile_fix(t, x, z, c, mask);
}

bool editor_tile_apply(Terrain *t, Mt19937 *random, float mx, float mz, float r, int tile,
                       EditorBox *box) {
    if (!t || !editor_brush_box(t, mx, mz, r, t->P - 2, box)) return false;
    terrain_relight_rect(t, box->x0, box->z0, box->x1, box->z1);
    const int T = terrain_tiles_per_side(t);
    if (!t->tile_map || tile < 0 || tile >= kinds(t)) return true;
    // The eight neighbours in fix-up order, with the corners of each that
    // touch the painted tile.
    struct Fix {
        int dx, dz, mask;
    };
    static constexpr Fix kFixes[8] = {{-1, -1, 1}, {0, -1, 3}, {1, -1, 2},  {-1, 0, 5},
                                      {1, 0, 0xa}, {-1, 1, 4}, {0, 1, 0xc}, {1, 1, 8}};
    const float s = t->spacing;
    // Tile centres up to and including the box's last column and row, so
    // that the map's last tiles can be painted too.
    for (int iz = box->z0 | 1; iz <= box->z1; iz += 2) {
        for (int ix = box->x0 | 1; ix <= box->x1; ix += 2) {
            const float dx = static_cast<float>(ix) * s - mx, dz = static_cast<float>(iz) * s - mz;
            if (!(dx * dx + dz * dz <= r * r)) continue;
            const int X = (ix - 1) / 2, Z = (iz - 1) / 2;
            const int kind = editor_tile_pick(t, tile, random);
            if (!t->locked && X >= 0 && X < T && Z >= 0 && Z < T) {
                t->tile_map[X + static_cast<size_t>(Z) * T] = static_cast<uint8_t>(kind);
                t->modified = 1;
            }
            for (const Fix &f : kFixes)
                editor_tile_fix(t, X + f.dx, Z + f.dz, tile, f.mask);
        }
    }
    return true;
}
