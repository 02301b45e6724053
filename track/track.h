// The track as a race course: the loader that turns a track folder into the
// terrain, timing gates, object lists, lighting and statue grid, the track
// hash over the files that decide how the track rides, and the track
// objects (billboards, statues, flaggers, lens flares) with the functions
// the editor uses to add and save them.
//
// Track files are "@" + track folder + "/" + name. Every name read from a
// track file (textures, models, shapes) must be an "@" data name that stays
// inside the data folders; others are ignored with a warning.
#pragma once

#include "core/grow_array.h"
#include "track/lighting.h"

#include <cstdint>
#include <string>

struct Model; // a loaded ".qd" mesh, owned by the model cache
struct Shape;

// A textured upright quad standing on the ground.
struct Billboard {
    float x, y, z; // y = ground height + y offset, set when added
    float height;
    float y_offset;
    float width_ratio;  // width = ratio x height
    float depth_key;    // written by the world renderer for sorting
    uint32_t texture;   // GL name, 0 = not drawn
    uint8_t r, g, b, a; // 255 each by default
};

// A placed 3-D object.
struct Statue {
    Model *model;                               // null allowed
    Shape *shape;                               // this statue's own copy; null = no collisions
    uint32_t texture, normal_map, specular_map; // GL names, 0 = none
    float x, y, z;                              // y = ground height + y offset
    float y_offset;
    float angle;            // radians
    float rotation[3][3];   // terrain_aligned_matrix: columns right, up, forward
    float facing;           // 2^angle for angle >= 3.25, else 0; non-zero faces the camera
    int32_t last_hit_tick;  // written by the collision code
    const char *model_name; // interned name as read (saved by the editor); null = none
};

// A corner flagger; shows the yellow texture while a watched gate is yellow.
struct Flagger {
    int32_t billboard;
    uint32_t normal_texture, yellow_texture;
    int32_t checkpoints[4]; // -1 = none
};

struct StartFlagger {
    int32_t billboard;    // -1 = none
    uint32_t textures[5]; // the first is also the billboard's
    float a[3], b[3];     // walk from A to B
    float walk_time;      // seconds
};

struct LapFlagger {
    int32_t billboard;    // -1 = none
    uint32_t textures[4]; // normal, halfway lap, last lap, finished
};

constexpr int kLensFlareElements = 8;

struct LensFlare {
    float position[3];                      // a point (kind 0) or a direction (kind 1)
    float sx, sy;                           // screen position, written by the renderer
    float placement[kLensFlareElements][2]; // across and along the line through the centre
    float color[kLensFlareElements][3];     // default 1, 1, 1
    float size[kLensFlareElements];         // default 1
    uint32_t texture[kLensFlareElements];
    int32_t element_count;
    int32_t kind;    // 0 point in the world, 1 direction
    float intensity; // written by the renderer
};

constexpr int kTrackStatueGridSide = 8;
constexpr int kRoostParticleCount = 2000;

// The loaded track's globals.
struct TrackState {
    std::string track_folder;       // set by race start or the network client
    std::string track_display_name; // the track list's name for it, or the folder
    uint8_t track_hash[20];         // digest of the last successful load
    int32_t track_hash_valid;       // 0 before a load and after a failed one
    uint32_t map_texture;           // "map.png", 0 when absent
    GrowArray<Billboard> billboards;
    GrowArray<uint32_t> billboard_order; // two entries per billboard, for the renderer
    GrowArray<Statue> statues;
    GrowArray<Flagger> flaggers;
    GrowArray<LensFlare> lens_flares;
    int32_t first_user_statue, first_user_billboard;
    // The roost particles' billboards are the kRoostParticleCount entries
    // from here (placeholder until the particles keep their own index).
    int32_t first_particle_billboard;
    StartFlagger start_flagger;
    LapFlagger lap_flagger;
};

TrackState &track_state();

// Loads track_folder: terrain, gates, objects, lighting, map, statue grid
// and the track hash. 1 on success; 0 when the folder is not one of the track
// list's folders or the terrain cannot be loaded (then track_folder and
// track_display_name are cleared and the hash is invalid). Call track_free
// of the previous track first.
int track_load();
// Releases everything track_load made (also after a failed load).
void track_free();

// Appends a billboard standing on the ground at (x, z); texture may be null.
// A name "#rrggbb#name" sets the colour. The index of the new billboard (of
// the last one when the list cannot grow).
int billboard_add(float x, float y_offset, float z, float height, float width_ratio,
                  const char *texture);
// Writes the user billboards to "billboards" in the track folder. 1, or 0
// after "Can't open 'billboards'\n".
int billboard_save_all();
// Appends a statue; any name may be null (shape null = no collisions). The
// index of the new statue (of the last one when the list cannot grow).
int statue_add(float x, float y_offset, float z, float angle, const char *model,
               const char *texture, const char *shape);
// y and rotation again from the ground (after the editor moves or turns it).
void statue_place_on_ground(Statue *statue);
// The texture named by name with its suffix replaced, when name ends with
// suffix and that texture loads; 0 otherwise.
uint32_t statue_texture_variant(const char *name, const char *suffix, const char *replacement);
// Writes the user statues to "statues" in the track folder. 1, or 0 after
// "Can't open 'statues'\n".
int statue_save_all();
// Reads a "lighting" file into track_lighting() and the lens flares; a file
// that cannot be opened leaves the defaults.
void lighting_load(const char *file_name);

// 1 when name is one a track file may name: an "@" data name (a texture may
// start with "!") that stays inside the data folders.
int track_file_name_ok(const char *name);
// A file name read from a track file, as it may be used: null for none
// (empty, "null", "NULL") and for a name track_file_name_ok refuses, which
// warns "Warning: ignoring file name '%.900s'" on the console. Every reader
// of a track folder passes the names it reads through here.
const char *track_checked_name(const char *name);

// Track hashing: feeds the whole contents of the file into the digest in
// 1024-byte reads; a missing file adds nothing. 1 when it was found.
struct Rmd160State;
int track_hash_file(Rmd160State *state, const char *name);
