// The Terrain: the ground of the loaded track. A square height grid of P x P
// samples (P = 2^(n+1) + 1, spacing s feet, from world x = z = 0 to the
// extent E = s (P - 1)), a tile map painting each 2 x 2 block of cells with
// one of up to 256 tile kinds, per-vertex shading and shadows, decals, and
// the state the terrain drawing keeps. Grids are stored row by row, x
// fastest: height index ix + iz P, tile index tx + tz T (T = 2^n).
//
// The data half (this header) loads, saves and answers queries with no GL
// context; the GPU half (shading and ground textures, the framebuffer) lives
// in the drawing functions and only reads and fills the fields named for it.
#pragma once

#include "core/grow_array.h"

#include <cstdint>

constexpr int kTerrainMinN = 6;  // the ground block textures cover 64 x 64 tiles
constexpr int kTerrainMaxN = 11; // 4097 x 4097 samples: the largest grid loaded
constexpr int kTileKinds = 256;
constexpr int kTileCurvePoints = 8;
constexpr int kRoostSlots = 4;
constexpr int kRingLevels = 6;
constexpr int kDecalBuckets = 64; // 8 x 8
constexpr int kTerrainStagingBytes = 1 << 20;

// One dirt-spray kind of a tile (fields named by their "tileinfo" keys).
struct RoostType {
    int32_t mode;     // 0 off, 1 roost, 2 splash
    uint32_t texture; // GL texture name
    float count, dig, slip_threshold;
    float slow_angle, fast_angle; // radians
    float slow_speed, fast_speed; // ft/s
    float size;                   // ft
    float grow;                   // ft/s
    float drag;                   // 1/s
    float vscale, randomize;
    uint8_t r, g, b, a;                     // starting colour
    int8_t fade_r, fade_g, fade_b, fade_a;  // colour change per tick
};

// A ground decal (written and read by the editor too).
struct Decal {
    uint32_t texture; // GL texture name
    float x, z;       // centre
    float angle;      // radians
    float size;
    float aspect;     // the second side is size * aspect
    float sin_angle, cos_angle;
};

// Where the background metric pass of the terrain mesh stands.
struct TerrainLodPass {
    int32_t change_seen; // change count seen; negative while a pass for it runs
    int32_t budget;
    int32_t level, column, row;
    int32_t triangle;    // which of the node's two triangles
    int32_t triangle_row;
    float running_max;
};

struct Terrain {
    float *heights;                   // P x P, feet
    float *lod_metric;                // floor(4 T^2 / 3), one per quadtree node
    float *lod_metric_next;           // filled by a running metric pass
    uint32_t *shading_textures;       // W x W low-detail shading textures
    uint8_t *shading;                 // P x P RGB at half intensity (128 = full)
    uint8_t *shadows;                 // P x P, 0 lit .. 255 shadowed
    uint8_t *tile_map;                // T x T tile kinds
    uint8_t *split_bits;              // a bit per quadtree node
    uint8_t *shading_dirty;           // W x W bits: shading textures to upload
    uint8_t *block_dirty;             // (T/64)^2 bits: block textures to re-render
    GrowArray<Decal> decals;          // data null when the track has no decal list
    GrowArray<uint32_t> decal_buckets[kDecalBuckets];
    GrowArray<uint32_t> decal_scratch_a, decal_scratch_b;
    uint32_t ring_textures[kRingLevels][4][4];
    uint32_t *block_textures;         // (T/64)^2, one per 64 x 64-tile block
    int32_t ring_valid[kRingLevels][4][4];
    int32_t ring_stamp[kRingLevels][4][4];
    int32_t ground_texture_size;      // pixels; 128 until load sets it
    uint32_t framebuffer;             // 0 when none
    float extent, spacing, tile_size; // feet
    float camera_pos[3], view_dir[3];
    float lod_detail;
    float max_height, min_height;
    // Tile kinds, in parallel arrays.
    float friction_coef[kTileKinds][kTileCurvePoints];
    float friction_key[kTileKinds][kTileCurvePoints];
    float roll_ab[kTileKinds][kTileCurvePoints][2];
    float roll_key[kTileKinds][kTileCurvePoints];
    RoostType roost[kTileKinds][kRoostSlots];
    float shading_texcoord_scale;
    int32_t n, P;
    int32_t camera_cell_x, camera_cell_z; // -999999: none
    uint32_t tile_texture[kTileKinds];    // 0: none
    int32_t transition_code[kTileKinds];  // base << 16 | other << 8 | corner bits
    int32_t kind_count;
    int32_t stat_vertices, stat_ground_tiles;
    int32_t view_octant;
    int32_t shading_textures_per_side; // W
    int32_t change_count;              // 1 after load; the editor advances it
    TerrainLodPass lod_pass;
    uint8_t staging[kTerrainStagingBytes];
    int32_t shading_upload_cursor;
    int32_t ground_stamp;
    int32_t modified; // heights changed since load
    int32_t locked;   // while set, terrain_deform leaves heights unchanged
};

// The values a load copies from the run options (start-up sets them; the
// defaults are the built-in ones).
struct TerrainLoadSettings {
    float lod_detail = 0.02f;
    int ground_texture_size = 128;
    int debug_level = 0;
};
void terrain_set_load_settings(const TerrainLoadSettings &settings);
const TerrainLoadSettings &terrain_load_settings();

// The program's one terrain record (static, zero until the first load).
Terrain *terrain_current();

inline int terrain_tiles_per_side(const Terrain *t) { return t->n > 0 ? 1 << t->n : 0; }
// Quadtree nodes of a terrain with T tiles a side: floor(4 T^2 / 3).
inline int64_t terrain_node_count(int tiles) { return 4LL * tiles * tiles / 3; }

// ---- Files ----------------------------------------------------------------

// Reads the terrain files of a track folder (an "@" name or a path) into the
// record. 1 on success; 0 after a message, with the record empty as after
// terrain_free.
int terrain_load(Terrain *terrain, const char *folder);

// Writes "terrain.png", "terrain.hf", "shading.ppm", "shadingx2.ppm",
// "tilemap" and (with a decal list) "decals" into the folder, each through a
// temporary file renamed into place. Recomputes min_height and max_height.
// 1 on success; 0 after "Can't open '<file>'" for the first file that cannot
// be written (later files are left as they were).
int terrain_save(Terrain *terrain, const char *folder);

// Releases the arrays (and, once the drawing exists, the GL objects) and
// resets the record to empty.
void terrain_free(Terrain *terrain);

// Opens folder + "/" + name; when it cannot be opened and required is
// non-zero, shows "Can't open '<whole name>'". Null when not opened.
struct VFile;
VFile *terrain_open_file(const char *folder, const char *name, const char *mode, int required);

// Parses an open "tileinfo" file into the tile kinds; returns 1.
int tile_info_read(Terrain *terrain, VFile *file);
// Parses an open "texturelist" file into the tile kinds; returns 1.
int tile_texture_list_read(Terrain *terrain, VFile *file);

// The transition code of the kind with short name `name` among `names`
// (count of them): base << 16 | other << 8 | corner bits; -1 without a base.
int tile_transition_code(const char *name, const char *const *names, int count);

// ---- Queries (the one triangle split every part uses) ----------------------

// Ground height in feet under world (x, z); outside the grid the border
// samples are used, each axis clamped on its own.
float terrain_height_at(const Terrain *terrain, float x, float z);

// The normal of the ground triangle under (x, z), not normalised; its y
// component is spacing^2 (> 0).
void terrain_normal_at(const Terrain *terrain, float x, float z, float out[3]);

// Weighted mean height over a disc of radius r (feet) with a soft rim one
// spacing wide.
float terrain_height_disc_average(const Terrain *terrain, float x, float z, float r);

// Orientation (columns right, up, forward) for an object standing at (x, z)
// with heading angle; the identity for angle >= 3.25, upright for angle at
// or below -2 pi.
void terrain_aligned_matrix(const Terrain *terrain, float out[3][3], float x, float z,
                            float angle);

// The lit ground colour of grid vertex (ix, iz), clamped to the grid, at half
// intensity, from the track lighting and the vertex's shadow.
void terrain_light_vertex(const Terrain *terrain, int ix, int iz, uint8_t out[3]);

// Moves the vertex's stored colour toward target (a difference from its lit
// colour) by factor, dithered.
void terrain_shading_repaint_vertex(Terrain *terrain, int ix, int iz, float factor,
                                    const int target[3]);

// Adds a smooth bump of height amount (negative digs) at (x, z), keeping
// painted colours and tinting toward dirt. Heights stay as they were while
// the terrain is locked.
void terrain_deform(Terrain *terrain, float x, float z, float amount);
