// The world frame: projection, sky, fog, terrain, sun, riders, statues,
// billboards, flaggers, the racing-line view and lens flares; the
// first-person camera, the loading screen and screenshots. Drawing reads the
// race and the bodies and never writes either.
#pragma once

#include <cstdint>
#include <string>

struct BikeState;
struct Statue;

// Counters of one world frame, read by the HUD.
struct RenderStats {
    int32_t ground_polygons, model_polygons, billboards, decals, texture_changes,
        shader_changes;
};

// The listener: camera position, orientation (row-major, column j = camera
// axis j in world space) and velocity in ft/s.
struct SceneListener {
    float position[3], orientation[9], velocity[3];
};

struct SceneState {
    float tx, ty;               // projection half extents at depth 1
    SceneListener listener;
    RenderStats stats;
    int32_t width, height;      // window size of the last projection
    int32_t screenshot_counter; // next number, 0 before the first screenshot
    float material_alpha;       // 1 except while a faded rider is drawn
};
SceneState &scene_state();
// Back to the start of a run (tests).
void scene_reset();

// Viewport, projection and identity modelview for a window; a height of 0
// is taken as 1.
void scene_set_projection(int width, int height);
// The half extents for a window and field of view (degrees), in float.
void scene_projection_extents(int width, int height, float fov_degrees, float *tx, float *ty);

// The world frame's stages, in drawing order, for timing it (the start:
// flaggers, animations, ground textures, clear): when a probe is set, it is
// called at the end of each stage (riders twice: the opaque
// ones before the statues, the faded ones after the billboards).
enum SceneStage { kStageStart, kStageSky, kStageGround, kStageRiders, kStageStatues, kStageBillboards,
                  kStageFlares, kSceneStages };
using SceneStageProbe = void (*)(int stage, void *user);
void scene_set_stage_probe(SceneStageProbe probe, void *user);

void scene_draw_world(const float position[3], const float orientation[9], int first_person_slot);
void scene_draw_first_person(BikeState *bike, int slot);
void scene_draw_loading_screen(const char *message);
// Linear depth fraction of a depth-buffer value for the scene projection.
float scene_depth_to_distance(float depth);

// Reads the frame (call before the swap) and writes the next
// "@screenshot%03d.png"; the console tells the name.
void screenshot_save();
// The Screenshot key: the next drawn frame is saved before its swap.
void screenshot_request();
void screenshot_take_pending();
// The number a file name gives: "screenshot" then plain digits (up to
// 999999); -1 for anything else.
int screenshot_number_of(const char *name);
// The first number of a run from the indexed names: highest + 1, 0 without.
int screenshot_first_number(const char *const *names);

// ---- Pieces of the frame, exposed for tests --------------------------------

// Ghost fade for a distance d and fade distance f: 1 when f <= 0.
float scene_ghost_fade(float d, float fade_distance);
// The start flagger at time now (s) with the gate drop at drop_s: which of
// the five textures and how far along its walk (0..1). A walk time <= 0
// walks at once from D + 1 s.
int scene_start_flagger_texture(double now, double drop_s, float walk_time, float *walk);
// The lap flagger's texture index for the leader's laps g.
int scene_lap_flagger_texture(int g, int halfway_lap, int finishing_lap);
// Start, lap and corner flaggers for the current tick.
void scene_update_flaggers();

// Billboard depth key: floor(v x 1024 + 2^24) computed in double and
// clamped to 0 .. 2^32 - 1.
uint32_t scene_billboard_key(double v);
// Stable LSD radix sort of count indices by key (four byte passes); scratch
// holds count entries.
void scene_radix_sort(uint32_t *indices, uint32_t *scratch, int count, const uint32_t *keys);
// One billboard as the regrouping sees it.
struct BillboardView {
    float x, z;  // position
    float width; // width ratio x height
    uint32_t texture;
};
// Regroups a sorted list so that same-texture neighbours share a bind where
// no billboard in between overlaps on screen; lookahead <= 1 keeps it.
void scene_billboard_regroup(uint32_t *order, int count, const BillboardView *views,
                             const float camera[3], const float back_axis[3], int lookahead);
// The horizontal right vector of a billboard for the camera's back axis z
// and right axis x: finite when looking straight up or down.
void scene_billboard_right(const float z[3], const float x[3], float r[3]);

// 1 when a statue at squared distance d2 is culled at this model detail.
int scene_statue_culled(float d2, float model_detail);
// Turns a facing statue toward the camera when due; an overhead camera keeps
// the rotation.
void scene_statue_face(Statue *statue, const float camera[3], float lod_scale, float lod_bias);
void scene_draw_statue(Statue *statue, const float camera[3], int reflective);
void scene_draw_statues(const float camera[3]);
void scene_draw_billboards(const float camera[3], const float orientation[9]);

// Edge ramp of a flare at (sx, sy) in projection units.
float scene_flare_edge_intensity(float sx, float sy, float tx, float ty);
void scene_draw_lens_flares(const float camera[3], const float orientation[9]);

// Binds texture on a texture unit with 2-D texturing on, or turns texturing
// off there for 0; unit 0 is current afterwards.
void scene_unit_texture(int unit, uint32_t texture);
// Binds a 2-D texture on the current unit, counted in the render statistics
// when it changes.
void scene_bind_texture(uint32_t texture);
