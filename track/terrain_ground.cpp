// Ground textures rendered at run time: six rings of 4 x 4 textures around
// the camera (each level twice the ground of the one below) and one texture
// per 64 x 64-tile block, each composed of the tile images, the decals on it
// and the vertex shading. Also the decal index (8 x 8 buckets) and the
// low-detail shading textures.
#include "track/terrain.h"

#include "core/console.h"
#include "core/glcaps.h"
#include "core/image.h"
#include "core/texture.h"
#include "game/run_options.h"
#include "platform/velk_log.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A shading texture has at most 512 texels a side. Taking off a 32-texel border on both sides
// leaves 448 cells of its own, so neighbours overlap by 64 samples and filtering at a seam finds
// real data.
constexpr int kChunk = 448;        // grid cells of one shading texture
// A tile is two grid cells wide, so a block spans 128 grid cells.
constexpr int kBlockTiles = 64;    // tiles a side of a block texture
constexpr int kMaxDecalPieces = 64; // the workaround's pieces a side, at most

// State shared by whichever terrains are drawn. bound_texture and bound_level together remember
// the last ground bind so that a repeat can be skipped; level -1 means nothing is remembered.
struct GroundModule {
    uint32_t bound_texture = 0;
    int bound_level = -1;
    int workaround = -1; // ATI Radeon X1270: -1 undecided
    int64_t binds = 0;
};
GroundModule g_ground;

// Bit i sits in byte i / 8, lowest bit first: i = 10 reads bit 2 of byte 1.
bool bit_get(const uint8_t *bits, int i) { return bits[i >> 3] >> (i & 7) & 1; }
void bit_put(uint8_t *bits, int i, bool on) {
    if (on) bits[i >> 3] |= static_cast<uint8_t>(1 << (i & 7));
    else bits[i >> 3] &= static_cast<uint8_t>(~(1 << (i & 7)));
}

// Ring levels below this one are not rendered; a negative option counts as 0.
int skip_level() { return std::max(0, run_options().ground_texture_skip); }
int blocks_per_side(const Terrain *t) { return terrain_tiles_per_side(t) / kBlockTiles; }

// Axis-aligned half extents of a decal.
void decal_half_extents(const Decal &d, float *hx, float *hz) {
    // size is the decal's height and size * aspect its width. For size 2, aspect 3 and a quarter
    // turn the width is 6, giving hx = 1 and hz = 3.
    const float w = d.size * d.aspect;
    *hx = std::fabs(w * d.cos_angle) / 2 + std::fabs(d.size * d.sin_angle) / 2;
    *hz = std::fabs(w * d.sin_angle) / 2 + std::fabs(d.size * d.cos_angle) / 2;
}

// Maps a world coordinate to one of 8 strips. With an extent of 4096, c = 1000 gives 1.95 and so
// strip 1. Positions off the terrain fall into strip 0 or 7.
int bucket_of(const Terrain *t, float c) {
    const float b = std::floor(c / t->extent * 8.0f);
    // NaN fails b == b and becomes 0. The clamp comes before the cast because converting an
    // out-of-range float to int is undefined.
    return static_cast<int>(std::clamp(b == b ? b : 0.0f, 0.0f, 7.0f));
}

// Fills r with the first x, first z, last x and last z bucket, both ends included. Insert and
// remove both rely on it giving the same range for an unchanged decal.
void decal_bucket_range(const Terrain *t, const Decal &d, int r[4]) {
    float hx, hz;
    decal_half_extents(d, &hx, &hz);
    r[0] = bucket_of(t, d.x - hx);
    r[1] = bucket_of(t, d.z - hz);
    r[2] = bucket_of(t, d.x + hx);
    r[3] = bucket_of(t, d.z + hz);
}

// One step of an insertion sort: append, then shift larger entries up. The ascending order is what
// decal_grid_query merges by and what fixes the drawing order of overlapping decals. Duplicates
// are not looked for.
void list_insert_sorted(GrowArray<uint32_t> &list, uint32_t value) {
    if (!grow_append(list, value)) return;
    int i = list.count - 1;
    while (i > 0 && list.data[i - 1] > value) {
        list.data[i] = list.data[i - 1];
        --i;
    }
    list.data[i] = value;
}

// The shading image of chunk (column j, row i) into staging with its mip
// chain: power-of-two sides up to 512, a 32-sample border, clamped samples.
void shading_chunk_image(Terrain *t, int j, int i, int *w_out, int *h_out) {
    // Texel (u, v) holds grid sample (448 j - 32 + u, 448 i - 32 + v). With P = 1025, chunk 0
    // would need 1088 texels and is capped at 512, while chunk 2 needs 1024 - 896 + 64 = 192 and
    // gets 256.
    const int P = t->P;
    auto side = [&](int c) {
        int s = 1;
        while (s < (P - 1) - kChunk * c + 64 && s < 512) s <<= 1;
        return s;
    };
    const int w = side(j), h = side(i);
    for (int v = 0; v < h; ++v) {
        // Border texels that fall outside the field repeat its edge sample.
        const int gz = std::clamp(kChunk * i - 32 + v, 0, P - 1);
        for (int u = 0; u < w; ++u) {
            const int gx = std::clamp(kChunk * j - 32 + u, 0, P - 1);
            std::memcpy(t->staging + (static_cast<size_t>(v) * w + u) * 3,
                        t->shading + (gx + static_cast<size_t>(gz) * P) * 3, 3);
        }
    }
    // The smaller levels follow the full image in staging, tightly packed; terrain_shading_upload
    // walks them in that order.
    img_mipchain_rgb(t->staging, w, h);
    *w_out = w;
    *h_out = h;
}

// A checkerboard of ground_texture_size pixels scaled by grey / 255.
uint32_t placeholder_texture(Terrain *t, int check, int grey) {
    // check is the side of one checker square in pixels and must be above zero. A grey of 0 gives
    // a plain black texture.
    const int size = t->ground_texture_size;
    std::vector<uint8_t> px(img_mip_chain_pixels(size, size) * 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const uint8_t v = ((x / check) ^ (y / check)) & 1 ? static_cast<uint8_t>(grey) : 0;
            std::memset(&px[(static_cast<size_t>(y) * size + x) * 3], v, 3);
        }
    img_mipchain_rgb(px.data(), size, size);
    const uint32_t name = tex_create(px.data(), size, size, 3);
    glBindTexture(GL_TEXTURE_2D, name);
    // The filter depends on whether the mip levels will follow later renders. With a framebuffer
    // object, terrain_ground_texture_render regenerates them itself after drawing.
    if (t->framebuffer) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    } else if (gl_caps().generate_mipmap) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        // In the copy path the driver rebuilds the smaller levels whenever level 0 is written, so
        // glCopyTexSubImage2D is enough.
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
    } else {
        // Nothing would refresh the smaller levels here and they would go on showing the
        // checkerboard, so sampling is kept to level 0.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

// Quad corners in the ground texture's [-1, 1] square, x = ground x, y = z.
struct Square {
    float x0, z0, x1, z1; // world rectangle
    // x0 maps to -1 and x1 to 1: in a square from 0 to 256, x = 64 gives -0.5. Points outside the
    // square land beyond that range and are clipped.
    float map_x(float x) const { return (x - x0) * 2.0f / (x1 - x0) - 1.0f; }
    float map_z(float z) const { return (z - z0) * 2.0f / (z1 - z0) - 1.0f; }
};

// Blends the decals over the tiles already drawn. They come in ascending index order, so a higher
// index covers a lower one. The list is chosen by bucket and may hold decals that miss the square;
// clipping drops those.
void draw_decals(Terrain *t, const Square &sq) {
    const GrowArray<uint32_t> *list = decal_grid_query(t, sq.x0, sq.z0, sq.x1, sq.z1);
    if (!list) return;
    t->stat_ground_tiles += list->count;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4ub(255, 255, 255, 255);
    uint32_t bound = 0;
    bool open = false;
    for (int k = 0; k < list->count; ++k) {
        const Decal &d = t->decals.data[list->data[k]];
        // A texture cannot be bound between glBegin and glEnd, so a change of texture closes the
        // batch. Testing open as well makes the first decal start a batch even if its texture is
        // 0.
        if (!open || d.texture != bound) {
            if (open) glEnd();
            glBindTexture(GL_TEXTURE_2D, d.texture);
            bound = d.texture;
            glBegin(GL_QUADS);
            open = true;
        }
        // u and v are the decal's half-width and half-height vectors on the ground, turned by its
        // angle.
        const float ux = d.cos_angle * d.size * d.aspect / 2, uz = -d.sin_angle * d.size * d.aspect / 2;
        const float vx = d.sin_angle * d.size / 2, vz = d.cos_angle * d.size / 2;
        int pieces = 1;
        // The workaround splits a large decal into a grid of smaller quads, doubling until a piece
        // is at most 256 units or the limit is reached. A size of 1000 goes to 2 pieces of 500,
        // then 4 of 250. The picture stays the same because the pieces share the texture's
        // coordinates.
        if (g_ground.workaround == 1 && d.size > 256.0f) {
            pieces = 2;
            while (d.size / static_cast<float>(pieces) > 256.0f && pieces < kMaxDecalPieces)
                pieces *= 2;
        }
        const float step = 1.0f / static_cast<float>(pieces);
        for (int q = 0; q < pieces; ++q) {
            for (int p = 0; p < pieces; ++p) {
                const float s0 = p * step, s1 = (p + 1) * step, t0 = q * step, t1 = (q + 1) * step;
                // Texture (s, t) sits at centre + (2s - 1) u + (2t - 1) v.
                auto corner = [&](float s, float tt) {
                    const float x = d.x + (2 * s - 1) * ux + (2 * tt - 1) * vx;
                    const float z = d.z + (2 * s - 1) * uz + (2 * tt - 1) * vz;
                    glTexCoord2f(s, tt);
                    glVertex3f(sq.map_x(x), sq.map_z(z), -1.0f);
                };
                corner(s0, t0);
                corner(s1, t0);
                corner(s1, t1);
                corner(s0, t1);
            }
        }
    }
    if (open) glEnd();
}

void draw_shading(Terrain *t, int a, int b, int tiles, const Square &sq) {
    const int W = t->shading_textures_per_side;
    if (W <= 0 || !t->shading_textures) return;
    glEnable(GL_BLEND);
    // These factors add source * destination twice, so the result is 2 * shading * ground: a
    // shading value of one half leaves the ground as it is, lower darkens and higher brightens.
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // From tiles to grid cells, two to a tile.
    const int g0x = 2 * a, g0z = 2 * b, g1x = 2 * (a + tiles), g1z = 2 * (b + tiles);
    // Texture coordinate of grid sample g: skip the 32-texel border, then add half a texel to hit
    // the centre. Sample 448 is 480.5 / 512 in chunk 0 and 32.5 / 512 in chunk 1, the same sample
    // from either side. The last chunk may have a smaller texture and so has its own scale.
    auto coord = [&](int g, int chunk) {
        const float scale = chunk == W - 1 ? t->shading_texcoord_scale : 1.0f / 512.0f;
        return (static_cast<float>(g - kChunk * chunk) + 32.5f) * scale;
    };
    // Steps to the next multiple of 64 cells. As 448 is 7 * 64, no quad crosses from one shading
    // texture into the next, which matters because a quad is drawn with a single texture.
    for (int pz = g0z; pz < g1z; pz = (pz / 64 + 1) * 64) {
        const int ez = std::min(g1z, (pz / 64 + 1) * 64);
        const int cz = std::min(pz / kChunk, W - 1);
        for (int px = g0x; px < g1x; px = (px / 64 + 1) * 64) {
            const int ex = std::min(g1x, (px / 64 + 1) * 64);
            const int cx = std::min(px / kChunk, W - 1);
            glBindTexture(GL_TEXTURE_2D, t->shading_textures[cz * W + cx]);
            const float x0 = sq.map_x(px * t->spacing), x1 = sq.map_x(ex * t->spacing);
            const float z0 = sq.map_z(pz * t->spacing), z1 = sq.map_z(ez * t->spacing);
            const float s0 = coord(px, cx), s1 = coord(ex, cx);
            const float t0 = coord(pz, cz), t1 = coord(ez, cz);
            glBegin(GL_QUADS);
            glTexCoord2f(s0, t0);
            glVertex3f(x0, z0, -1.0f);
            glTexCoord2f(s1, t0);
            glVertex3f(x1, z0, -1.0f);
            glTexCoord2f(s1, t1);
            glVertex3f(x1, z1, -1.0f);
            glTexCoord2f(s0, t1);
            glVertex3f(x0, z1, -1.0f);
            glEnd();
        }
    }
}

} // namespace

// ---- Ring geometry -------------------------------------------------------------

int terrain_ring_level_used(const Terrain *t, int L) {
    // A ring needs 4 squares a side: smaller levels are left to the blocks.
    return L >= skip_level() && L <= 5 && t->n - L >= 2;
}

// First column or row of the 4 x 4 ring, in squares of 2 << L grid cells. Taking off half a square
// before the shift keeps the camera within half a square of the ring's middle: at L = 0, cell 10
// gives 3, so the ring covers cells 6 to 14. The clamp holds the ring on the terrain near its
// edges.
int terrain_ring_origin(const Terrain *t, int L, int cell) {
    const int v = ((cell - (1 << L)) >> (L + 1)) - 1;
    return std::clamp(v, 0, std::max(0, (1 << (t->n - L)) - 4));
}

// Marks the ground images that show a rectangle, given in grid cells, as out of date. Nothing is
// drawn here; terrain_ground_textures_update does that later.
void terrain_ground_flag_rect(Terrain *t, float x0, float z0, float x1, float z1) {
    if (!t->block_dirty || t->n < kTerrainMinN) return;
    // Written with negations so that a NaN corner is rejected as well as an inverted rectangle.
    if (!(x0 <= x1) || !(z0 <= z1)) return;
    const int B = blocks_per_side(t);
    auto block = [&](float g) {
        // 128 grid cells are one block of 64 tiles. A rectangle beyond the terrain still marks the
        // nearest edge block.
        return static_cast<int>(std::clamp(std::floor(g / 128.0f), 0.0f, static_cast<float>(B - 1)));
    };
    for (int bz = block(z0); bz <= block(z1); ++bz)
        for (int bx = block(x0); bx <= block(x1); ++bx) bit_put(t->block_dirty, bz * B + bx, true);
    for (int L = 0; L <= 5; ++L) {
        if (!terrain_ring_level_used(t, L)) continue;
        // Uses the camera cell of the last update, which is the one the ring arrays are currently
        // laid out for.
        const int sx0 = terrain_ring_origin(t, L, t->camera_cell_x);
        const int sz0 = terrain_ring_origin(t, L, t->camera_cell_z);
        const float w = static_cast<float>(2 << L);
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                const float gx = (sx0 + c) * w, gz = (sz0 + r) * w;
                // Squares that merely touch the rectangle count as hit, since filtering can carry
                // a change across the edge.
                if (gx > x1 || gx + w < x0 || gz > z1 || gz + w < z0) continue;
                // A square that is already stale keeps its stamp, and the smallest stamp is
                // redrawn first, so repeated changes do not send it to the back of the queue.
                int &stamp = t->ring_stamp[L][r][c];
                // A stamp of 0 reads as current: before the first draw the
                // stamp is still 0, so stale squares take 1.
                if (stamp == 0) stamp = std::max(t->ground_stamp, 1);
            }
        }
    }
}

// ---- Decal index ---------------------------------------------------------------

void decal_flag_dirty(Terrain *t, int i) {
    const Decal *d = grow_get(t->decals, i);
    // The spacing divides below; zero, negative and NaN all fail this test.
    if (!d || !(t->spacing > 0.0f)) return;
    float hx, hz;
    decal_half_extents(*d, &hx, &hz);
    const float s = t->spacing;
    terrain_ground_flag_rect(t, (d->x - hx) / s, (d->z - hz) / s, (d->x + hx) / s, (d->z + hz) / s);
}

// Lists the decal in each bucket its bounding box touches and marks the ground under it. It does
// not check whether the index is already listed, so insert a decal once, after its position, size
// and angle are set.
void decal_grid_insert(Terrain *t, int i) {
    const Decal *d = grow_get(t->decals, i);
    if (!d) return;
    decal_flag_dirty(t, i);
    int r[4];
    decal_bucket_range(t, *d, r);
    for (int bz = r[1]; bz <= r[3]; ++bz)
        for (int bx = r[0]; bx <= r[2]; ++bx)
            list_insert_sorted(t->decal_buckets[bz * 8 + bx], static_cast<uint32_t>(i));
}

// Call this before moving, turning or resizing the decal: the buckets are worked out from its
// present values, and changed ones would leave entries behind in the old buckets. The decal record
// itself stays.
void decal_grid_remove(Terrain *t, int i) {
    const Decal *d = grow_get(t->decals, i);
    if (!d) return;
    decal_flag_dirty(t, i);
    int r[4];
    decal_bucket_range(t, *d, r);
    for (int bz = r[1]; bz <= r[3]; ++bz) {
        for (int bx = r[0]; bx <= r[2]; ++bx) {
            GrowArray<uint32_t> &list = t->decal_buckets[bz * 8 + bx];
            for (int k = 0; k < list.count; ++k) {
                if (list.data[k] != static_cast<uint32_t>(i)) continue;
                grow_remove(list, k);
                break;
            }
        }
    }
}

// Going up by index means each insertion lands at the end of its lists, so nothing has to be
// shifted. The ground under the decals is marked for redrawing too.
void decal_grid_rebuild(Terrain *t) {
    for (auto &b : t->decal_buckets) grow_clear(b);
    for (int i = 0; i < t->decals.count; ++i) decal_grid_insert(t, i);
}

// Returns decal indices in ascending order without repeats between buckets, or null when there is
// no decal storage. The result is either a live bucket or a scratch list that the next query
// overwrites, so use it before querying or editing the index again.
const GrowArray<uint32_t> *decal_grid_query(Terrain *t, float x0, float z0, float x1, float z1) {
    if (!t->decals.data) return nullptr;
    const int bx0 = bucket_of(t, x0), bz0 = bucket_of(t, z0);
    const int bx1 = bucket_of(t, x1), bz1 = bucket_of(t, z1);
    if (bx0 == bx1 && bz0 == bz1) return &t->decal_buckets[bz0 * 8 + bx0];
    // Two scratch lists take turns: one holds the result so far, the other receives its merge with
    // the next bucket.
    GrowArray<uint32_t> *merged = &t->decal_scratch_a, *other = &t->decal_scratch_b;
    grow_clear(*merged);
    for (int bz = bz0; bz <= bz1; ++bz) {
        for (int bx = bx0; bx <= bx1; ++bx) {
            const GrowArray<uint32_t> &bucket = t->decal_buckets[bz * 8 + bx];
            grow_clear(*other);
            int p = 0, q = 0;
            while (p < merged->count || q < bucket.count) {
                uint32_t v;
                // Ordinary merge of two sorted lists: {1, 4} with bucket {2, 4} gives {1, 2, 4}.
                if (q >= bucket.count || (p < merged->count && merged->data[p] < bucket.data[q])) {
                    v = merged->data[p++];
                } else if (p >= merged->count || bucket.data[q] < merged->data[p]) {
                    v = bucket.data[q++];
                } else {
                    // Both lists hold this decal because it spans several buckets. It is taken
                    // once and both sides advance; otherwise it would be blended twice and look
                    // too strong.
                    v = merged->data[p++];
                    ++q;
                }
                grow_append(*other, v);
            }
            std::swap(merged, other);
        }
    }
    return merged;
}

// ---- GL half of the record -------------------------------------------------------

void terrain_gpu_prepare(Terrain *t) {
    // Runs once per terrain and needs a current GL context. If the heights or shading are not
    // there yet, the flag stays clear and a later call tries again.
    if (t->gpu_prepared || !t->heights || !t->shading || !t->shading_textures) return;
    t->gpu_prepared = 1;
    const int debug = terrain_load_settings().debug_level;
    const int W = t->shading_textures_per_side;
    if (debug >= 1) velk_log("%dx%d low detail textures needed for %dx%d field\n", W, W, t->P, t->P);
    for (int i = 0; i < W; ++i) {
        for (int j = 0; j < W; ++j) {
            int w = 0, h = 0;
            shading_chunk_image(t, j, i, &w, &h);
            t->shading_textures[i * W + j] = tex_create(t->staging, w, h, 3);
        }
    }
    if (debug >= 1)
        velk_log("%lu bytes texture memory used after low detail ground textures\n",
                 static_cast<unsigned long>(tex_memory_used()));

    const int wanted = terrain_load_settings().ground_texture_size;
    if (gl_caps().framebuffer_object) {
        gl_caps().fbo.glGenFramebuffersEXT(1, &t->framebuffer);
        t->ground_texture_size = wanted;
        console_print("Using frame buffer objects");
    } else {
        // Rendered in the back buffer and copied: no larger than the window.
        GLint view[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, view);
        const int room = std::max(1, std::min(view[2], view[3]));
        // Halving keeps a power-of-two size: with 512 wanted and a 1024 x 200 window, 256 becomes
        // 128.
        int size = std::min(wanted, 256);
        while (size > room && size > 1) size /= 2;
        t->ground_texture_size = size;
    }
    for (int L = 0; L < kRingLevels; ++L) {
        // 255 at level 0, 212 at level 1, down to 42 at level 5.
        const int grey = (1530 - 255 * L) / 6;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                // Levels that are never rendered keep no texture.
                t->ring_textures[L][r][c] =
                    terrain_ring_level_used(t, L) ? placeholder_texture(t, 64 >> L, grey) : 0;
                // Not valid puts the square in line for its first render.
                t->ring_valid[L][r][c] = 0;
                t->ring_stamp[L][r][c] = 0;
            }
    }
    const int blocks = blocks_per_side(t) * blocks_per_side(t);
    for (int b = 0; b < blocks; ++b) {
        t->block_textures[b] = placeholder_texture(t, 16, 0);
        // Marking the block dirty makes the update that called this function render it straight
        // away, replacing the black placeholder.
        bit_put(t->block_dirty, b, true);
    }
}

void terrain_gpu_release(Terrain *t) {
    if (!t->gpu_prepared) return;
    if (t->framebuffer) gl_caps().fbo.glDeleteFramebuffersEXT(1, &t->framebuffer);
    t->framebuffer = 0;
    for (auto &level : t->ring_textures)
        for (auto &row : level)
            for (uint32_t &name : row) {
                // The names are cleared because ring slots are read again by the binding code,
                // where 0 stands for no texture.
                tex_delete(name);
                name = 0;
            }
    const int blocks = blocks_per_side(t) * blocks_per_side(t);
    for (int b = 0; b < blocks && t->block_textures; ++b) tex_delete(t->block_textures[b]);
    const int W = t->shading_textures_per_side;
    for (int i = 0; i < W * W && t->shading_textures; ++i) tex_delete(t->shading_textures[i]);
    t->gpu_prepared = 0;
    // The remembered texture may just have been deleted, and GL can hand out the same name again.
    // A stale match would then skip a bind that is needed.
    if (g_ground.bound_level >= 0) terrain_bind_reset();
}

// ---- Upkeep ----------------------------------------------------------------------

void terrain_ground_textures_update(Terrain *t) {
    // Order matters here: create the textures, note the old ring origins, render dirty blocks,
    // move the camera cell, shift the rings to match, then render at most one ring square.
    if (!t->heights) return;
    terrain_gpu_prepare(t);
    // Decided at the first update, when a renderer name can be read. A value set earlier through
    // terrain_ground_workaround_set is not negative and is left alone.
    if (g_ground.workaround < 0) {
        g_ground.workaround = gl_caps().renderer.find("ATI Radeon X1270") != std::string::npos;
        if (g_ground.workaround) velk_log("Working around ATI Radeon X1270 bug\n");
    }
    int old_x[kRingLevels], old_z[kRingLevels];
    // A cell this far out means the rings have not been placed yet. The fake old origins make the
    // shift below so large that no square is kept.
    const bool fresh = t->camera_cell_x <= -999999 || t->camera_cell_z <= -999999;
    for (int L = 0; L < kRingLevels; ++L) {
        old_x[L] = fresh ? -999999 : terrain_ring_origin(t, L, t->camera_cell_x);
        old_z[L] = fresh ? -999999 : terrain_ring_origin(t, L, t->camera_cell_z);
    }
    const int B = blocks_per_side(t);
    // Dirty blocks are rendered in this one call, unlike ring squares, so a change over a wide
    // area costs its full price in a single frame.
    for (int b = 0; b < B * B; ++b) {
        if (!bit_get(t->block_dirty, b)) continue;
        bit_put(t->block_dirty, b, false);
        terrain_ground_texture_render(t, t->block_textures[b], (b % B) * kBlockTiles,
                                      (b / B) * kBlockTiles, kBlockTiles);
    }
    // Cleared after the blocks, so their tiles are left out of the figure.
    t->stat_ground_tiles = 0;
    // With no usable camera position the rings stay where they were.
    if (!std::isfinite(t->camera_pos[0]) || !std::isfinite(t->camera_pos[2])) return;
    t->camera_cell_x = static_cast<int>(
        std::clamp(std::floor(t->camera_pos[0] / t->spacing), -1048576.0f, 1048576.0f));
    t->camera_cell_z = static_cast<int>(
        std::clamp(std::floor(t->camera_pos[2] / t->spacing), -1048576.0f, 1048576.0f));
    for (int L = 5; L >= 0; --L) {
        if (!terrain_ring_level_used(t, L)) continue;
        // How many squares the ring has moved since the last update.
        const int dx = terrain_ring_origin(t, L, t->camera_cell_x) - old_x[L];
        const int dz = terrain_ring_origin(t, L, t->camera_cell_z) - old_z[L];
        if (dx == 0 && dz == 0) continue;
        // Copies are needed because the loop below writes the slots it would otherwise still have
        // to read.
        uint32_t names[4][4];
        int valid[4][4], stamp[4][4];
        std::memcpy(names, t->ring_textures[L], sizeof names);
        std::memcpy(valid, t->ring_valid[L], sizeof valid);
        std::memcpy(stamp, t->ring_stamp[L], sizeof stamp);
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                // Wrapping with & 3 only permutes the 16 names, so no texture is lost. With dx =
                // 1, column 0 takes over old column 1, and column 3 gets the texture of old column
                // 0.
                const int orow = (r + dz) & 3, ocol = (c + dx) & 3;
                t->ring_textures[L][r][c] = names[orow][ocol];
                // Slots that did not wrap still show the right ground. Wrapped ones now stand for
                // new ground and must be rendered again.
                const bool kept = r + dz >= 0 && r + dz < 4 && c + dx >= 0 && c + dx < 4;
                t->ring_valid[L][r][c] = kept ? valid[orow][ocol] : 0;
                t->ring_stamp[L][r][c] = kept ? stamp[orow][ocol] : 0;
            }
        }
    }
    // One ring texture a frame: the first missing one, coarsest level first,
    // else the stalest.
    int pick_l = -1, pick_r = 0, pick_c = 0;
    for (int L = 5; L >= 0 && pick_l < 0; --L) {
        if (!terrain_ring_level_used(t, L)) continue;
        for (int r = 0; r < 4 && pick_l < 0; ++r)
            for (int c = 0; c < 4 && pick_l < 0; ++c)
                if (!t->ring_valid[L][r][c]) {
                    pick_l = L;
                    pick_r = r;
                    pick_c = c;
                }
    }
    if (pick_l < 0) {
        int best = 0;
        for (int L = 0; L <= 5; ++L) {
            if (!terrain_ring_level_used(t, L)) continue;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) {
                    const int s = t->ring_stamp[L][r][c];
                    // Zero means up to date. The strict comparison lets the finer level win when
                    // stamps are equal.
                    if (s != 0 && (best == 0 || s < best)) {
                        best = s;
                        pick_l = L;
                        pick_r = r;
                        pick_c = c;
                    }
                }
        }
    }
    if (pick_l < 0) return;
    // Marked as current before drawing, so the next update moves on to another square.
    t->ring_valid[pick_l][pick_r][pick_c] = 1;
    t->ring_stamp[pick_l][pick_r][pick_c] = 0;
    const int x0 = terrain_ring_origin(t, pick_l, t->camera_cell_x);
    const int z0 = terrain_ring_origin(t, pick_l, t->camera_cell_z);
    // Squares to tiles: at level 3, origin 5 and column 2 give tile 7 * 8 = 56, and the texture
    // covers 8 tiles.
    terrain_ground_texture_render(t, t->ring_textures[pick_l][pick_r][pick_c],
                                  (x0 + pick_c) << pick_l, (z0 + pick_r) << pick_l, 1 << pick_l);
}

// ---- Rendering one ground texture ---------------------------------------------------

void terrain_ground_texture_render(Terrain *t, uint32_t texture, int a, int b, int tiles) {
    // Composes one image of tiles x tiles ground tiles starting at column a, row b. The viewport,
    // both matrices and the disabled depth test are left as set here, so a caller must set its own
    // before drawing the world.
    const int T = terrain_tiles_per_side(t);
    // A square reaching past the terrain would read outside the tile map, so it is not drawn.
    if (!texture || tiles <= 0 || a < 0 || b < 0 || a + tiles > T || b + tiles > T) return;
    const int size = t->ground_texture_size;
    const GlFramebufferProcs &fbo = gl_caps().fbo;
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, size, size);
    if (t->framebuffer) {
        fbo.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, t->framebuffer);
        fbo.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                      texture, 0);
        const GLenum status = fbo.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
        if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
            char line[64];
            std::snprintf(line, sizeof line, "Framebuffer error %x", status);
            console_print(line);
            fbo.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            glDepthMask(GL_TRUE);
            return;
        }
    }
    // The world's per-frame state must not reach the ground image.
    const GLboolean fog = glIsEnabled(GL_FOG), lighting = glIsEnabled(GL_LIGHTING);
    const GLboolean cull = glIsEnabled(GL_CULL_FACE), alpha = glIsEnabled(GL_ALPHA_TEST);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // At depth 1, twice the near distance, the view is twice as wide as at the near plane: exactly
    // -1 to 1. Quads drawn at z = -1 in that range fill the image.
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);

    // Tiles.
    glDisable(GL_BLEND);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4ub(255, 255, 255, 255);
    const float step = 2.0f / static_cast<float>(tiles);
    uint32_t bound = 0;
    bool open = false;
    for (int i = 0; i < tiles; ++i) {
        // Row 0 lies at the bottom, so z grows with the texture's t. With 4 tiles the step is 0.5
        // and row 1 spans -0.5 to 0.
        const float y0 = i * step - 1.0f, y1 = (i + 1) * step - 1.0f;
        const uint8_t *row = t->tile_map + static_cast<size_t>(b + i) * T + a;
        for (int j = 0; j < tiles; ++j) {
            const uint32_t tex = t->tile_texture[row[j]];
            if (!open || tex != bound) {
                if (open) glEnd();
                glBindTexture(GL_TEXTURE_2D, tex);
                bound = tex;
                glBegin(GL_QUADS);
                open = true;
            }
            const float x0 = j * step - 1.0f, x1 = (j + 1) * step - 1.0f;
            // The outer sixteenth of a tile image is left out on each side, so filtering at a seam
            // stays inside the image.
            glTexCoord2f(0.0625f, 0.0625f);
            glVertex3f(x0, y0, -1.0f);
            glTexCoord2f(0.9375f, 0.0625f);
            glVertex3f(x1, y0, -1.0f);
            glTexCoord2f(0.9375f, 0.9375f);
            glVertex3f(x1, y1, -1.0f);
            glTexCoord2f(0.0625f, 0.9375f);
            glVertex3f(x0, y1, -1.0f);
        }
    }
    if (open) glEnd();
    t->stat_ground_tiles += tiles * tiles;

    const Square sq{2.0f * a * t->spacing, 2.0f * b * t->spacing, 2.0f * (a + tiles) * t->spacing,
                    2.0f * (b + tiles) * t->spacing};
    // Decals come before the shading so that they are lit and darkened along with the tiles.
    if (t->decals.data) draw_decals(t, sq);
    draw_shading(t, a, b, tiles, sq);
    glDisable(GL_BLEND);

    if (t->framebuffer) {
        // The texture must no longer be the render target when its mip levels are built from it.
        fbo.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glBindTexture(GL_TEXTURE_2D, texture);
        fbo.glGenerateMipmapEXT(GL_TEXTURE_2D);
    } else {
        glBindTexture(GL_TEXTURE_2D, texture);
        // The image was drawn into the window's own buffer, bottom left corner. In this mode the
        // update must therefore run before the world is drawn in a frame, or it would paint over
        // it.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, size, size);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    if (fog) glEnable(GL_FOG);
    if (lighting) glEnable(GL_LIGHTING);
    if (cull) glEnable(GL_CULL_FACE);
    if (alpha) glEnable(GL_ALPHA_TEST);
    glDepthMask(GL_TRUE);
    // The bindings and blend state changed behind the cache, so the next ground bind must not be
    // skipped.
    terrain_bind_reset();
}

// ---- Binding ------------------------------------------------------------------------

void terrain_bind_reset() {
    // No level is -1, so the next terrain_bind_ground_texture cannot match and sets the GL state
    // again.
    g_ground.bound_texture = 0;
    g_ground.bound_level = -1;
}

void terrain_bind_ground_texture(Terrain *t, int d, int a, int b, int L) {
    const int n = t->n;
    // Brings cell (a, b) of a 2^d grid to tile units: with n = 10 and d = 7, a = 5 is tile 40.
    const int tx = a << (n - d), tz = b << (n - d);
    uint32_t texture = 0;
    if (L <= 5) {
        const int x0 = terrain_ring_origin(t, L, t->camera_cell_x);
        const int z0 = terrain_ring_origin(t, L, t->camera_cell_z);
        // Tile 40 at level 3 is square 5; with the ring starting at 4 that is column 1. The & 3
        // merely keeps the index in range, so the caller must choose a level whose ring covers the
        // place.
        texture = t->ring_textures[L][((tz >> L) - z0) & 3][((tx >> L) - x0) & 3];
    } else if (t->block_textures) {
        texture = t->block_textures[(tz >> 6) * blocks_per_side(t) + (tx >> 6)];
    }
    // A repeat skips the state calls below too, so blending and texture mode must not have changed
    // since the last bind.
    if (texture == g_ground.bound_texture && L == g_ground.bound_level) return;
    g_ground.bound_texture = texture;
    g_ground.bound_level = L;
    ++g_ground.binds;
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The shading is already part of the image, so it is shown unmodified.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

// ---- Shading textures -----------------------------------------------------------------

void terrain_shading_flag_dirty(Terrain *t, int x0, int z0, int x1, int z1) {
    // Takes grid samples, with the corners in either order. Samples 440 to 460 mark chunks 0 and
    // 1.
    const int W = t->shading_textures_per_side;
    if (W <= 0 || !t->shading_dirty) return;
    auto chunk = [&](int g) { return std::clamp(g / kChunk, 0, W - 1); };
    for (int r = chunk(std::min(z0, z1)); r <= chunk(std::max(z0, z1)); ++r)
        for (int c = chunk(std::min(x0, x1)); c <= chunk(std::max(x0, x1)); ++c)
            bit_put(t->shading_dirty, r * W + c, true);
}

// Recomputes the vertex shading in memory, edges included, and marks the chunks. The textures
// change when terrain_shading_upload next reaches them.
void terrain_relight_rect(Terrain *t, int x0, int z0, int x1, int z1) {
    if (!t->shading) return;
    const int P = t->P;
    x0 = std::clamp(x0, 0, P - 1);
    x1 = std::clamp(x1, 0, P - 1);
    z0 = std::clamp(z0, 0, P - 1);
    z1 = std::clamp(z1, 0, P - 1);
    for (int z = std::min(z0, z1); z <= std::max(z0, z1); ++z)
        for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x)
            terrain_light_vertex(t, x, z, t->shading + (x + static_cast<size_t>(z) * P) * 3);
    terrain_shading_flag_dirty(t, x0, z0, x1, z1);
}

// Sends up to count dirty chunks to GL; zero or less means no limit. The cursor carries on from
// the previous call, so with a small count the chunks still get their turn in a circle.
void terrain_shading_upload(Terrain *t, int count) {
    const int W = t->shading_textures_per_side;
    if (W <= 0 || !t->shading_dirty || !t->shading) return;
    const int chunks = W * W;
    if (count <= 0) count = chunks;
    int uploaded = 0;
    // Testing each chunk at most once ends the loop when fewer than count are dirty.
    for (int tested = 0; tested < chunks && uploaded < count; ++tested) {
        const int i = t->shading_upload_cursor;
        t->shading_upload_cursor = (i + 1) % chunks;
        if (!bit_get(t->shading_dirty, i)) continue;
        bit_put(t->shading_dirty, i, false);
        ++uploaded;
        const int c = i % W, r = i / W;
        // Ground images have the shading baked in, so those over this chunk must be rendered
        // again.
        terrain_ground_flag_rect(t, static_cast<float>(kChunk * c), static_cast<float>(kChunk * r),
                                 static_cast<float>(kChunk * c + kChunk),
                                 static_cast<float>(kChunk * r + kChunk));
        // Without a texture there is nothing to update. Dropping the dirty bit loses nothing
        // before preparation, since terrain_gpu_prepare builds the textures from the current
        // shading.
        if (!t->gpu_prepared || !t->shading_textures[i]) continue;
        int w = 0, h = 0;
        shading_chunk_image(t, c, r, &w, &h);
        // Rows are packed with 3 bytes a pixel. A 2-pixel row is 6 bytes, which the default
        // alignment of 4 would read as 8.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glBindTexture(GL_TEXTURE_2D, t->shading_textures[i]);
        const uint8_t *level = t->staging;
        // Each pass sends one level, then halves the sides, holding a side at 1 once it gets
        // there: 256 x 64 goes on to 4 x 1, 2 x 1 and 1 x 1.
        for (int l = 0;; ++l) {
            glTexSubImage2D(GL_TEXTURE_2D, l, 0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, level);
            if (w == 1 && h == 1) break;
            // The pointer moves by the current level's size, so this comes before the halving.
            level += static_cast<size_t>(w) * h * 3;
            w = std::max(1, w / 2);
            h = std::max(1, h / 2);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

// Counts binds that were carried out; skipped repeats are not included.
int64_t terrain_bind_count() { return g_ground.binds; }

// 1 turns the splitting of large decals on and 0 off; -1 lets the next update decide from the
// renderer name.
void terrain_ground_workaround_set(int flag) { g_ground.workaround = flag; }

void terrain_ground_reset() {
    // The bind count survives the reset. The rest returns to its start values, so the renderer is
    // checked again.
    const int64_t binds = g_ground.binds;
    g_ground = GroundModule{};
    g_ground.binds = binds;
}
