/*
 * Sizes and fills the arrays of a terrain record from the exponent n, with T = 2^n tiles and P =
 * 2T + 1 samples per side. A record comes from terrain_new_record, may be built repeatedly because
 * terrain_build frees the old arrays first, and ends in terrain_delete_record.
 */
#include "tools/lib/terrain_build.h"

#include "core/mem.h"

#include <cstdlib>
#include <cstring>

namespace {

// The extra byte keeps the request above zero when count is 0.
template <typename T> T *zeroed(size_t count) {
    T *p = static_cast<T *>(mem_alloc_or_exit(count * sizeof(T) + 1));
    std::memset(static_cast<void *>(p), 0, count * sizeof(T));
    return p;
}

} // namespace

Terrain *terrain_new_record() {
    Terrain *t = static_cast<Terrain *>(std::calloc(1, sizeof(Terrain)));
    if (!t) mem_out_of_memory_exit();
    terrain_free(t); // puts the record in its empty state
    return t;
}

void terrain_delete_record(Terrain *t) {
    if (!t) return;
    terrain_free(t);
    std::free(t);
}

bool terrain_build(Terrain *t, int n, float spacing) {
    terrain_free(t);
    // Written as a negation so that a NaN spacing fails too; the old arrays are already gone by
    // then.
    if (n < kTerrainMinN || n > kTerrainMaxN || !(spacing > 0.0f)) return false;
    const int T = 1 << n, P = 2 * T + 1;
    const size_t samples = static_cast<size_t>(P) * P;
    t->n = n;
    t->P = P;
    t->spacing = spacing;
    t->tile_size = 2.0f * spacing;
    t->extent = spacing * static_cast<float>(P - 1);
    t->change_count = 1;
    t->heights = zeroed<float>(samples);
    t->shading = zeroed<uint8_t>(samples * 3);
    std::memset(t->shading, 64, samples * 3);
    t->shadows = zeroed<uint8_t>(samples);
    t->tile_map = zeroed<uint8_t>(static_cast<size_t>(T) * T);
    const size_t nodes = static_cast<size_t>(terrain_node_count(T));
    t->split_bits = zeroed<uint8_t>((nodes + 7) / 8);
    t->lod_metric = zeroed<float>(nodes);
    t->lod_metric_next = zeroed<float>(nodes);
    t->kind_count = 1;
    t->lod_detail = terrain_load_settings().lod_detail;
    t->lod_pass.level = n;
    // What the drawing needs, as a load leaves it.
    const int W = ((P - 1) / 64 + 6) / 7;
    // Each texture spans 448 samples. For n = 8, P - 1 = 512 gives W = (8 + 6) / 7 = 2, and the
    // loop below needs L >= 512 - 896 + 512 = 128.
    t->shading_textures_per_side = W;
    int L = 1;
    while (L < (P - 1) - W * 448 + 512) L <<= 1;
    t->shading_texcoord_scale = 1.0f / static_cast<float>(L < 512 ? L : 512);
    t->shading_textures = zeroed<uint32_t>(static_cast<size_t>(W) * W);
    t->shading_dirty = zeroed<uint8_t>((static_cast<size_t>(W) * W + 7) / 8);
    const size_t blocks = static_cast<size_t>(T / 64) * (T / 64);
    t->block_textures = zeroed<uint32_t>(blocks);
    t->block_dirty = zeroed<uint8_t>((blocks + 7) / 8);
    for (size_t i = 0; i < blocks; ++i) t->block_dirty[i / 8] |= static_cast<uint8_t>(1 << (i % 8));
    return true;
}
