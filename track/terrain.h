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
    int32_t gpu_prepared; // the drawing's GL objects exist (terrain_gpu_prepare ran)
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

// Releases the arrays and the GL objects the drawing made, and resets the
// record to empty.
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

// ---- Tile corners (the border rule of the tile brush and the earth-mover) --
// Corner bits of a tile: 1 high x high z, 2 low x high z, 4 high x low z,
// 8 low x low z (x east, z south). The material at a corner of kind k is
// the code's other kind when the corner's bit is set, else its base kind.

// The material at the corner named by bit (1, 2, 4 or 8) of tile kind kind.
int tile_corner_material(const Terrain *terrain, int kind, int bit);
// The first kind (0 .. kind_count - 1) whose corners hold the materials
// corners[0..3] (bits 1, 2, 4, 8); -1 when no kind fits.
int tile_kind_with_corners(const Terrain *terrain, const int corners[4]);
// Re-chooses tile (tx, tz) after material was painted next to it: the
// corners named by mask take material, the others keep theirs, and the
// tile becomes the first kind that fits. The tile read is clamped into the
// map; nothing changes when the masked corners hold material already, when
// no kind fits, outside the map or while the terrain is locked. 1 when the
// tile was written (modified is then set).
int terrain_tile_fix(Terrain *terrain, int tx, int tz, int material, int mask);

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

// ---- Drawing: the level-of-detail mesh ----------------------------------
// Everything below needs a current GL context except the metric, the split
// decision and the decal index; loading a terrain never calls the GL half.

// A metric pass without a budget.
constexpr int kTerrainBudgetUnlimited = 0x7fffffff;

// Advances the background metric pass by budget cost units (10 a triangle
// plus each scanned row's length less 2). 1 when lod_metric is current for
// change_count, 0 while the pass must go on. A change of change_count during
// a pass is taken by the next pass.
int terrain_metric_update(Terrain *terrain, int budget);

// Once per frame, after the frame: the GL objects on the first call after a
// load, a metric slice of 1000 units and at most one shading upload.
void terrain_update_frame(Terrain *terrain);

// A complete metric pass, one shading upload, and every ring texture placed
// anew on the next upkeep (after the editor view).
void terrain_update_all(Terrain *terrain);

// Rebuilds split_bits for camera_pos (steps of the split decision, no GL):
// 0 when the camera position is not finite (nothing to draw).
int terrain_split_update(Terrain *terrain);

// Draws the ground for camera_pos and view_dir. Depth test and projection
// are the caller's; binding a ground texture turns blending off, 2-D
// texturing on and the environment to replace. Vertex arrays unless
// "--novertexarrays".
void terrain_draw(Terrain *terrain);

// What the last terrain_draw submitted (fans, ground-texture binds).
struct TerrainDrawStats {
    int32_t fans, binds;
};
TerrainDrawStats terrain_draw_stats();

// One fan of node (depth, x, z): the centre and `count` boundary points from
// direction `first`, textured for ground-texture level `level`.
void terrain_fan_immediate(Terrain *terrain, int depth, int x, int z, int first, int count,
                           int level);
void terrain_fan_arrays(Terrain *terrain, int depth, int x, int z, int first, int count,
                        int level);

// Debug walk of the last split decision: logs "Found a crack!" once when an
// unsplit drawn node borders nodes two levels deeper. Returns the count.
int terrain_check_cracks(Terrain *terrain);

// Bit index of node (depth, x, z): offset(depth) + x + z 2^depth.
inline int64_t terrain_node_index(int depth, int x, int z) {
    return ((int64_t{1} << (2 * depth)) - 1) / 3 + x + (int64_t{z} << depth);
}
inline int terrain_node_split(const Terrain *t, int64_t index) {
    return t->split_bits[index >> 3] >> (index & 7) & 1;
}

// ---- Drawing: ground textures, decal index, shading -----------------------

// Ground-texture ring window of level L for a camera cell: its first square
// on one axis. Only levels with at least 4 squares a side have rings.
int terrain_ring_origin(const Terrain *terrain, int level, int camera_cell);
int terrain_ring_level_used(const Terrain *terrain, int level);

// Flags the ground textures under a rectangle of grid cells: dirty blocks,
// current ring squares stale (touching edges count).
void terrain_ground_flag_rect(Terrain *terrain, float x0, float z0, float x1, float z1);

void decal_flag_dirty(Terrain *terrain, int decal);
void decal_grid_insert(Terrain *terrain, int decal);
void decal_grid_remove(Terrain *terrain, int decal);
void decal_grid_rebuild(Terrain *terrain);
// Ascending decal indices whose buckets touch the world rectangle (feet),
// without duplicates; valid until the next query. Null without a decal list.
const GrowArray<uint32_t> *decal_grid_query(Terrain *terrain, float x0, float z0, float x1,
                                            float z1);

// The GL half of a load: shading textures, the framebuffer and the ground
// texture size, ring and block placeholders, every block dirty. Run by the
// first upkeep or frame update after a load; nothing when done already.
void terrain_gpu_prepare(Terrain *terrain);

// Once per drawn frame before the terrain is drawn: dirty blocks, the ring
// windows moved to the camera, at most one ring texture rendered.
void terrain_ground_textures_update(Terrain *terrain);

// Renders tiles (a, b) .. (a + tiles - 1, b + tiles - 1) with their decals
// and shading into texture (ground_texture_size square).
void terrain_ground_texture_render(Terrain *terrain, uint32_t texture, int a, int b, int tiles);

// Binds the ground texture of level (0..5 ring, 6 block) for node
// (depth, x, z); nothing when that texture and level are bound already.
void terrain_bind_ground_texture(Terrain *terrain, int depth, int x, int z, int level);
// Forgets the bound texture (each terrain draw starts so).
void terrain_bind_reset();
// Binds made since the start of the run.
int64_t terrain_bind_count();

void terrain_shading_flag_dirty(Terrain *terrain, int x0, int z0, int x1, int z1);
void terrain_relight_rect(Terrain *terrain, int x0, int z0, int x1, int z1);
// Uploads up to count flagged shading textures (0 = all), round robin.
void terrain_shading_upload(Terrain *terrain, int count);

// The ATI workaround flag (-1 undecided, 0, 1) and the module reset; tests
// force the flag.
void terrain_ground_workaround_set(int flag);
void terrain_ground_reset();
// Deletes what terrain_gpu_prepare made (terrain_free calls it).
void terrain_gpu_release(Terrain *terrain);
