// Models: triangle meshes read from ".qd" text files, with parts, vertex
// weights for skinning, tangents and a chain of coarser levels of detail,
// cached by name with generations.
//
// ".qd" text (numbers separated by white space):
//   "QD1" (rigid parts) or "QD2" then "W word" (W weights per vertex);
//   parts back to back: "shininess reflectivity red green blue V T", V
//   vertices "x y z nx ny nz u v" (QD2: then W weights), T triangles "i j k".
//   Without "QD" at the first byte: "V T", vertices and triangles of one
//   rigid part (colour 1, 1, 1, 1, shininess 32).
//
// Loading and parsing need no GL: a part's display list is compiled at its
// first draw, once a context exists.
#pragma once

#include <cstddef>
#include <cstdint>

struct VFile;

// Bounds on what a file may ask for; beyond them the part is refused before
// anything is allocated.
constexpr int kModelMaxVertices = 1 << 20;
constexpr int kModelMaxTriangles = 1 << 21;
constexpr int kModelMaxWeights = 16;
constexpr int kModelMaxParts = 4096;

// One part of a model; the model handle is its first part, which also holds
// the cache and level-of-detail fields. A part is one allocation holding its
// arrays and name.
struct Model {
    const char *name;        // the name it was loaded under (same for every part)
    Model *next;             // next part of the same level, null at the end
    int32_t generation;      // first part: the generation it was last used in
    uint32_t has_reflective; // this part is reflective; first part: any part is
    uint32_t display_list;   // GL list name, 0 = none (compiled at first draw)
    int32_t vertex_count;
    int32_t triangle_count;
    int32_t weights_per_vertex; // W bones move the part; 0 = rigid
    float colour[4];            // specular colour; a = 1, or the reflectivity
    float shininess;            // exactly -1: reflective (environment mapped)
    // 3 floats a vertex; weighted parts keep a rest copy right after the
    // current one (positions + 3 V .. positions + 6 V), which skinning reads.
    float *positions;
    float *normals;
    float *tangents;
    float *texcoords; // 2 floats a vertex, v stored as 1 - v of the file
    float *weights;   // W floats a vertex, summing to 1; null when rigid
    int32_t *triangles; // 3 vertex indices each
    float lod_distance; // first part of a lower level: 2^N from its name
    Model *next_level;  // first part of each level: the next coarser level
};

// A cursor over ".qd" text in memory; the byte at end must be a NUL. Numbers
// are read by the program's own number rules, as the formatted file reader
// reads "%f" and "%d".
struct ModelText {
    const char *at;
    const char *end;
};

// ---- Reading -------------------------------------------------------------

// One part at the cursor, W weights a vertex (0..kModelMaxWeights). Null when
// the part cannot be read in full (a missing number, an index outside 0..V-1,
// V or T out of bounds); the cursor is then left anywhere.
Model *model_read_part(ModelText *text, const char *name, int weights_per_vertex);

// A whole ".qd" file held in memory: the parts up to the first that cannot be
// read (at most kModelMaxParts). Null when the header or the first part
// cannot be read. The model is not cached.
Model *model_read_memory(const char *data, size_t size, const char *name);

// Reads one ".qd" file (a data name or a path; ".gz" read decompressed) with
// model_read_memory. Null when it cannot be opened or read. Not cached.
Model *model_read_file(const char *name);

// The cache's front door: the cached model of that name (an entry differing
// only in ASCII case is returned with "Warning: case mismatch on '%.900s'"),
// else the file read and cached with its "_lod<N>" levels (data names only).
// Either way the model takes the current generation. Null when it cannot be
// read.
Model *model_load(const char *name);

// ---- Queries -------------------------------------------------------------

const char *model_name(const Model *model);
int model_has_reflective(const Model *model);

// The level drawn for position seen from eye: from the base model down the
// chain while each level's (distance - bias) is not positive or the scaled
// distance reaches it. Scale and bias from the run options.
const Model *model_choose_level(const Model *model, const float eye[3], const float position[3]);

// ---- Geometry ------------------------------------------------------------

// Recomputes the tangents from positions and texture coordinates (copied to
// the rest copy of weighted parts). Every tangent stays finite.
void model_compute_tangents(Model *part);

// Poses a weighted part: each vertex from its rest copy, by the bones'
// rest positions, positions and rotations (9 floats each, applied as
// (r0 x + r3 y + r6 z, r1 x + r4 y + r7 z, r2 x + r5 y + r8 z)). Nothing when
// count differs from the part's W.
void model_skin(Model *part, const float *rest_positions, const float *positions,
                const float *rotations, int count);

// Environment-map texture coordinates of a reflective part for the eye,
// without shader programs (written over the part's texture coordinates).
void model_environment_map(Model *part, const float eye[3], const float position[3],
                           const float rotation[9]);

// The environment-map coordinates of a unit world direction: up gives
// (0.5, 0.5); always finite.
void model_environment_uv(const float direction[3], float uv[2]);

// Writes the part as a POV-Ray "mesh2" block. 1 when every write succeeded.
int model_write_pov_mesh2(const Model *part, VFile *file);

// ---- Drawing (GL context current) ------------------------------------------
// The caller sets the transform, textures, blending and program; eye,
// position and rotation serve the level choice and environment mapping.

void model_draw(Model *model, const float eye[3], const float position[3],
                const float rotation[9]);
void model_draw_lod(Model *model, const float eye[3], const float position[3],
                    const float rotation[9], const float *bone_rest, const float *bone_positions,
                    const float *bone_rotations, int bone_count);
void model_draw_reflective_simple(Model *model, const float eye[3], const float position[3],
                                  const float rotation[9]);
void model_draw_reflective(Model *model, const float eye[3], const float position[3],
                           const float rotation[9], const float *bone_rest,
                           const float *bone_positions, const float *bone_rotations,
                           int bone_count);
// One part in its stored form (display list, immediate mode or arrays),
// counted in the render statistics.
void model_draw_part(Model *part);
void model_draw_arrays(Model *part);
void model_draw_immediate(Model *part);
void model_draw_wire(const Model *part);

// Triangles and vertices drawn since the last call (the render statistics).
void model_render_stats_take(long *triangles, long *vertices);

// ---- Lifetime ------------------------------------------------------------

// Advances the model generation (race start, with the texture generation).
void model_generation_advance();
int model_generation();

// Frees the cached models not used in the current generation (generation 0
// never); at debug level "deleting model %.900s".
void model_purge();

// Frees a part chain, or a level chain with each level's parts; display
// lists are deleted when a context exists. Null does nothing.
void model_free_parts(Model *part);
void model_free_lods(Model *level);

// The number of cached models.
int model_cache_count();

// Frees every cached model and restarts the generation. For tests.
void model_reset();
