/*
 * Draws one frame of the 3D view and the loading screen, and saves screenshots.
 * scene_draw_first_person works out the eye from the rider's body and hands over to
 * scene_draw_world, which updates flaggers and animated textures, then draws sky, ground, solid
 * riders, statues, billboards, faded riders and lens flares in that order. These steps share
 * g_scene, which holds the window size, view extents, fade alpha, listener and statistics, and
 * they rely on the GL state left by the step before. scene_set_projection supplies the size and
 * extents that the loading screen and screenshots use too.
 */
#include "game/scene.h"

#include "bike/bike.h"
#include "bike/laps.h"
#include "core/console.h"
#include "core/font.h"
#include "core/fs.h"
#include "core/glcaps.h"
#include "core/image.h"
#include "core/model.h"
#include "core/texture.h"
#include "core/vfile.h"
#include "game/config.h"
#include "game/draw_bike.h"
#include "game/race.h"
#include "game/results.h"
#include "game/run_options.h"
#include "game/ui_view.h"
#include "net/net.h"
#include "platform/velk_log.h"
#include "track/gates.h"
#include "track/lighting.h"
#include "track/terrain.h"
#include "track/track.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

SceneState g_scene;
// Optional hook called by stage_done() after each drawing stage; null means nobody is listening.
SceneStageProbe g_probe = nullptr;
void *g_probe_user = nullptr;
void stage_done(int stage) {
    if (g_probe) g_probe(stage, g_probe_user);
}
// The texture last bound through scene_bind_texture, kept only to count changes.
uint32_t g_bound_texture = 0;
// The box corners lie at 2886 times the square root of 3, about 4999, just inside the far plane at
// 5000. A larger box would have its corners clipped.
constexpr float kSkyHalfSize = 2886.0f;
constexpr int kParticles = kRoostParticleCount;

} // namespace

SceneState &scene_state() { return g_scene; }

void scene_set_stage_probe(SceneStageProbe probe, void *user) {
    g_probe = probe;
    g_probe_user = user;
}

void scene_reset() {
    g_scene = SceneState{};
    g_scene.tx = 1;
    g_scene.ty = 0.75f;
    g_scene.material_alpha = 1;
    g_bound_texture = 0;
    g_probe = nullptr;
    g_probe_user = nullptr;
}

// Binds even when the texture is unchanged, so a glBindTexture made elsewhere cannot leave the
// wrong one in place; only the statistic depends on g_bound_texture.
void scene_bind_texture(uint32_t texture) {
    glBindTexture(GL_TEXTURE_2D, texture);
    if (texture != g_bound_texture) ++g_scene.stats.texture_changes;
    g_bound_texture = texture;
}

// ---- Projection ------------------------------------------------------------

void scene_projection_extents(int width, int height, float fov_degrees, float *tx, float *ty) {
    // Sizes below 1 count as 1, which keeps a minimised window from dividing by zero. At 90
    // degrees, 640x480 gives tx 1 and ty 0.75; 1920x1080 keeps ty at 0.75 and widens tx to 1.333.
    // The two branches agree at exactly 4:3.
    const float w = float(std::max(width, 1)), h = float(std::max(height, 1));
    const float half = fov_degrees * 0.5f * 3.14159265358979f / 180.0f;
    // The horizontal field of view up to 4:3; wider windows keep a 4:3
    // window's vertical extent.
    if (w / h > 4.0f / 3.0f) {
        *ty = 0.75f * std::tan(half);
        *tx = *ty * w / h;
    } else {
        *tx = std::tan(half);
        *ty = *tx * h / w;
    }
}

void scene_set_projection(int width, int height) {
    // An alpha of 0 would draw nothing visible, so it is taken as not set up yet.
    if (g_scene.material_alpha == 0) g_scene.material_alpha = 1;
    height = std::max(height, 1);
    width = std::max(width, 1);
    g_scene.width = width;
    g_scene.height = height;
    glViewport(0, 0, width, height);
    scene_projection_extents(width, height, float(config().fov.value), &g_scene.tx, &g_scene.ty);
    ui_set_view_extents(g_scene.tx, g_scene.ty);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // tx and ty are half extents at distance 1. The near plane is at 0.25, hence the division by
    // 4.
    glFrustum(-g_scene.tx / 4, g_scene.tx / 4, -g_scene.ty / 4, g_scene.ty / 4, 0.25, 5000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Turns a depth buffer value into a linear distance from 0 at the near plane to 1 at the far
// plane. 1250 is near times far and 4999.75 is far minus near, so the numbers must change together
// with glFrustum above. Depth 0 gives z 0.25 and result 0; depth 1 gives z 5000 and result 1.
float scene_depth_to_distance(float depth) {
    const float z = 1250.0f / (5000.0f - 4999.75f * depth);
    return (z - 0.25f) / 4999.75f;
}

// ---- Flaggers --------------------------------------------------------------

int scene_start_flagger_texture(double now, double drop_s, float walk_time, float *walk) {
    // Everything is timed from the whole second in which the gate drops. For a drop at 30.6 s and
    // a walk of 2 s, d is 30: picture 0 before 30.1, 1 before 30.4, 2 before 31, 3 while walking
    // until 33, then 4. At 32 s the walk is half done.
    const double d = std::floor(drop_s);
    double e;
    // Without a walk time the flagger jumps to the far end at d + 1, which also avoids a division
    // by zero; picture 3 is then skipped.
    if (walk_time > 0)
        e = std::clamp((now - (d + 1)) / walk_time, 0.0, 1.0);
    else
        e = now >= d + 1 ? 1.0 : 0.0;
    if (walk) *walk = float(e);
    if (now < d + 0.1) return 0;
    if (now < d + 0.4) return 1;
    if (now < d + 1) return 2;
    if (now >= d + 1 + std::max(walk_time, 0.0f)) return 4;
    return 3;
}

int scene_lap_flagger_texture(int g, int halfway_lap, int finishing_lap) {
    // The finish is tested first, so in a short race the last lap wins over the halfway picture:
    // with halfway lap 1 and finishing lap 2, one lap done gives 2, not 1.
    if (g >= finishing_lap) return 3;
    if (g + 1 == finishing_lap) return 2;
    if (g == halfway_lap) return 1;
    return 0;
}

namespace {
// The textures the two flaggers show now, compared with the wanted ones each frame.
uint32_t g_start_flagger_texture = 0, g_lap_flagger_texture = 0;

// Acts only on a change. Restarting an animation each frame would hold it at its beginning, so it
// is started once, at the tick of the change.
void flagger_texture_change(uint32_t &current, uint32_t next, Billboard *b, int tick) {
    if (next == current) return;
    if (current) tex_anim_pause(current);
    tex_anim_start(next, tick);
    current = next;
    if (b) b->texture = next;
}
} // namespace

// Reads the running order, so results_update() should have brought that up to date first. Without
// a lap schedule nothing is touched.
void scene_update_flaggers() {
    TimingGates &g = track_gates();
    // The schedule holds the first lap followed by one normal lap, which is repeated for the later
    // laps.
    const int lap_entries = g.first_lap_length + g.normal_lap_length;
    if (!g.lap_schedule || lap_entries <= 0) return;
    TrackState &ts = track_state();
    const RaceClock &rc = race_clock();
    const Terrain *terrain = terrain_current();

    StartFlagger &sf = ts.start_flagger;
    if (Billboard *b = grow_get(ts.billboards, sf.billboard)) {
        float e = 0;
        // The race clock runs at 128 ticks per second.
        const int k = scene_start_flagger_texture(rc.tick / 128.0, rc.gate_drop_tick / 128.0,
                                                  sf.walk_time, &e);
        const float x = sf.a[0] + e * (sf.b[0] - sf.a[0]), z = sf.a[2] + e * (sf.b[2] - sf.a[2]);
        b->x = x;
        b->z = z;
        // The walk is a straight line in x and z; the height follows the ground, with the offset
        // above it blended from a to b.
        b->y = (terrain ? terrain_height_at(terrain, x, z) : 0) + sf.a[1] + e * (sf.b[1] - sf.a[1]);
        flagger_texture_change(g_start_flagger_texture, sf.textures[k], b, rc.tick);
    }

    const int count = results_running_order_count();
    const RunningOrderEntry *order = results_running_order();
    LapFlagger &lf = ts.lap_flagger;
    if (Billboard *b = grow_get(ts.billboards, lf.billboard)) {
        // The rider in front decides the picture; with an empty order it is that of 0 laps.
        const int laps = count > 0 ? results_laps_of_passes(order[0].passes) : 0;
        const int k = scene_lap_flagger_texture(laps, rc.halfway_lap, rc.finishing_lap);
        flagger_texture_change(g_lap_flagger_texture, lf.textures[k], b, rc.tick);
    }

    // The flags are rebuilt from nothing each frame: clear all gates, mark those with a rider in
    // need, then let the flaggers read them. Without the clearing a yellow flag would stay up.
    for (int i = 0; i < g.gate_count; ++i) g.timing_gates[i].yellow_flag = 0;
    const int A = g.first_lap_length, B = g.normal_lap_length;
    for (int i = 0; i < count; ++i) {
        const BikeState *bike = race_slot_bike(order[i].slot);
        if (!bike || !draw_bike_needs_flag(bike)) continue;
        int index = order[i].passes;
        // Folds later laps back onto the normal lap part. With a first lap of 5 entries and a
        // normal lap of 4, 11 passes give 5 + 6 % 4 = 7.
        if (index >= A && B > 0) index = A + (index - A) % B;
        if (index < 0 || index >= lap_entries) continue;
        int gate = g.lap_schedule[index];
        // Uncounted entries store the gate number with this offset added; taking it off gives the
        // index into timing_gates.
        if (gate >= kLapEntryUncounted) gate -= kLapEntryUncounted;
        if (gate >= 0 && gate < g.gate_count) g.timing_gates[gate].yellow_flag = 1;
    }
    for (int i = 0; i < ts.flaggers.count; ++i) {
        Flagger &f = ts.flaggers.data[i];
        int yellow = 0;
        // A flagger may watch several gates, and one yellow among them is enough. Numbers outside
        // the gate list are passed over.
        for (int c : f.checkpoints)
            if (c >= 0 && c < g.gate_count && g.timing_gates[c].yellow_flag) yellow = 1;
        if (Billboard *b = grow_get(ts.billboards, f.billboard))
            b->texture = yellow ? f.yellow_texture : f.normal_texture;
    }
}

// ---- Riders ----------------------------------------------------------------

float scene_ghost_fade(float d, float fade_distance) {
    // Written as a negated test so that a NaN also counts as no fading. With a fade distance of
    // 10, a bike is gone up to 5, half there at 7.5 and solid from 10.
    if (!(fade_distance > 0)) return 1;
    const float h = fade_distance / 2;
    return std::clamp((d - h) / h, 0.0f, 1.0f);
}

namespace {

// Fades of every slot for this frame (1 = drawn with the others).
void rider_fades(float fades[kRaceSlots]) {
    RiderSlots &rs = rider_slots();
    // The first local rider is the one that distances are measured from.
    int local = -1;
    for (int i = 0; i < kRaceSlots; ++i)
        if (rs.bikes[i] && rs.kinds[i] == kSlotLocal) {
            local = i;
            break;
        }
    const int online = net_online();
    const NetClient &nc = net_client();
    const float fade_distance = float(config().ghost_fade_distance.value);
    for (int i = 0; i < kRaceSlots; ++i) {
        fades[i] = 1;
        if (!rs.bikes[i] || rs.kinds[i] != kSlotOther) continue;
        // Offline, other riders fade as they come close to the local one. Without a local rider
        // they stay solid.
        if (!online && local >= 0) {
            const dReal *a = dBodyGetPosition(bike_get_frame_body(rs.bikes[i]));
            const dReal *b = dBodyGetPosition(bike_get_frame_body(rs.bikes[local]));
            const float d = float(std::sqrt((a[0] - b[0]) * (a[0] - b[0]) +
                                            (a[1] - b[1]) * (a[1] - b[1]) +
                                            (a[2] - b[2]) * (a[2] - b[2])));
            fades[i] = scene_ghost_fade(d, fade_distance);
        } else if (online && i != nc.own_slot) {
            // Online, a rider whose last state is a second (128 ticks) old or more is hidden
            // altogether. The 64-bit difference cannot overflow.
            const int64_t since = int64_t(race_clock().tick) - int64_t(net_slots().last_state_tick[i]);
            if (since >= 128) fades[i] = 0;
        }
    }
}

void draw_racing_lines(const float camera[3]) {
    const TimingGates &g = track_gates();
    if (!g.robot_lines) return;
    const int lines = (g.first_lap_sections + g.normal_lap_sections) * kRobotLinesPerSection;
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The lines are tested against depth but do not write it, so overlapping see-through lines do
    // not cut each other off.
    glDepthMask(GL_FALSE);
    for (int l = 0; l < lines; ++l) {
        const RobotLine &line = g.robot_lines[l];
        if (!line.samples || line.count <= 0) continue;
        glBegin(GL_LINE_STRIP);
        for (int i = 0; i < line.count; ++i) {
            const RobotLineSample &s = line.samples[i];
            const float dx = s.x - camera[0], dy = s.y - camera[1], dz = s.z - camera[2];
            // Fades with the squared distance: 0.9 at 10 units, 0.375 at 25, and the floor of
            // 0.0625 from about 31 on, so distant lines stay faintly visible.
            const float a = std::clamp(1 - (dx * dx + dy * dy + dz * dz) * 0.001f, 0.0625f, 1.0f);
            glColor4f(1, 1, 1, a);
            glVertex3f(s.x, s.y, s.z);
        }
        glEnd();
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
}

// Must run while the modelview matrix holds only the camera rotation, so that the box stays
// centred on the eye however far the camera moves.
void draw_sky(const Lighting &l) {
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // The texture coordinates stop 1/128 short of the border, so filtering does not blend in the
    // opposite edge and show a seam.
    const float s = kSkyHalfSize, lo = 1.0f / 128, hi = 127.0f / 128;
    // Corners top-left, bottom-left, bottom-right, top-right as seen from
    // inside; the up face has its top edge to the south.
    struct Face {
        uint32_t texture;
        float v[4][3];
    };
    const Face faces[5] = {
        {l.sky_n, {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}}},
        {l.sky_e, {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}}},
        {l.sky_s, {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}}},
        {l.sky_w, {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}}},
        {l.sky_u, {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}}},
    };
    const float uv[4][2] = {{lo, lo}, {lo, hi}, {hi, hi}, {hi, lo}};
    glColor4f(1, 1, 1, 1);
    for (const Face &f : faces) {
        scene_bind_texture(f.texture);
        glBegin(GL_QUADS);
        for (int i = 0; i < 4; ++i) {
            glTexCoord2fv(uv[i]);
            glVertex3f(f.v[i][0] * s, f.v[i][1] * s, f.v[i][2] * s);
        }
        glEnd();
    }
}

void set_fog(const Lighting &l) {
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, l.fog_density);
    glFogfv(GL_FOG_COLOR, l.fog_color);
    // Density 0 would leave the colours unchanged, so fog is switched off instead.
    if (l.fog_density > 0)
        glEnable(GL_FOG);
    else
        glDisable(GL_FOG);
}

void set_sun(const Lighting &l) {
    glEnable(GL_LIGHT0);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    const float global[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2], 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    // The w of 0 makes this a direction, so the camera translation does not affect it. GL turns it
    // by the modelview matrix current at this call, so the camera rotation has to be loaded
    // before.
    const float pos[4] = {l.sun_vector[0], l.sun_vector[1], l.sun_vector[2], 0};
    glLightfv(GL_LIGHT0, GL_POSITION, pos);
    const float amb[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
    const float sun[4] = {l.sun_color[0], l.sun_color[1], l.sun_color[2], 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, amb);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
    glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    // Drops pixels with an alpha of 0.75 or less, for the solid riders and statues drawn next;
    // scene_draw_world switches the test off again before anything see-through.
    glAlphaFunc(GL_GREATER, 0.75f);
}

} // namespace

void scene_draw_world(const float position[3], const float orientation[9], int first_person_slot) {
    SceneState &s = g_scene;
    s.stats = RenderStats{};
    // Forgets the last frame's texture, so the first bind of this frame counts as a change.
    g_bound_texture = 0;
    shader_switch_count_reset();
    scene_update_flaggers();
    tex_anim_update(race_clock().tick);

    std::memcpy(s.listener.position, position, sizeof s.listener.position);
    std::memcpy(s.listener.orientation, orientation, sizeof s.listener.orientation);
    Terrain *terrain = terrain_current();
    if (terrain) {
        for (int i = 0; i < 3; ++i) {
            terrain->camera_pos[i] = position[i];
            // The camera looks along its negative z axis, which is the negated third column of the
            // orientation.
            terrain->view_dir[i] = -orientation[i * 3 + 2];
        }
        terrain_ground_textures_update(terrain);
    }

    scene_set_projection(s.width, s.height);
    float m[16] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i * 4 + j] = orientation[i * 3 + j];
    m[15] = 1;
    glLoadMatrixf(m);
    if (gl_shaders_available()) shader_set_envmat(orientation);

    const Lighting &l = track_lighting();
    // The sky box has no floor: clear what lies past the terrain's edge.
    glClearColor(l.fog_color[0], l.fog_color[1], l.fog_color[2], 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    // The sky is drawn without comparing depths; set_sun() goes over to GL_LEQUAL for the objects.
    glDepthFunc(GL_ALWAYS);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glDisable(GL_LIGHTING);
    glDisable(GL_ALPHA_TEST);
    stage_done(kStageStart);
    if (!run_options().flat_shading) draw_sky(l);
    stage_done(kStageSky);
    set_fog(l);

    // Only now does the matrix take in the camera position, since the sky above must not move with
    // it.
    glTranslatef(-position[0], -position[1], -position[2]);
    if (terrain) {
        terrain_draw(terrain);
        s.stats.ground_polygons = terrain->stat_vertices;
        s.stats.decals = terrain->stat_ground_tiles;
    }
    stage_done(kStageGround);
    set_sun(l);

    float fades[kRaceSlots];
    rider_fades(fades);
    RiderSlots &rs = rider_slots();
    const int hide = config().hide_rider.index == 1;
    // Mode 0 is a rider seen from outside. The rider whose eyes are used gets 1 when the hide
    // setting is on, else 2.
    auto mode_of = [&](int i) { return i == first_person_slot ? (hide ? 1 : 2) : 0; };
    for (int i = 0; i < kRaceSlots; ++i)
        if (rs.bikes[i] && fades[i] >= 1) draw_bike(rs.bikes[i], mode_of(i), position);
    stage_done(kStageRiders);

    scene_draw_statues(position);
    stage_done(kStageStatues);
    glDisable(GL_ALPHA_TEST);
    scene_draw_billboards(position, orientation);
    stage_done(kStageBillboards);
    // A rider of fade 0 would still write depth (and hide a flare).
    for (int i = 0; i < kRaceSlots; ++i)
        if (rs.bikes[i] && fades[i] > 0 && fades[i] < 1) {
            s.material_alpha = fades[i];
            draw_bike(rs.bikes[i], mode_of(i), position);
            s.material_alpha = 1;
        }
    stage_done(kStageRiders);
    if (gl_shaders_available()) shader_use(0);
    if (run_options().debug_level >= 2) draw_racing_lines(position);

    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    // The flares are placed without the camera matrix and over everything, so matrix and depth
    // test are set aside first.
    glLoadIdentity();
    glDepthFunc(GL_ALWAYS);
    scene_draw_lens_flares(position, orientation);
    stage_done(kStageFlares);
    long triangles = 0, vertices = 0;
    model_render_stats_take(&triangles, &vertices);
    // The counters are long, which may be wider than the 32-bit statistic, so the value is capped.
    s.stats.model_polygons = int32_t(std::min<long>(triangles, INT32_MAX));
    s.stats.shader_changes = shader_switch_count();
    glDisable(GL_CULL_FACE);
}

void scene_draw_first_person(BikeState *bike, int slot) {
    dBodyID body = bike_get_rider_body(bike);
    const float h = float(config().first_person_height.value);
    // The height setting slides the eye from p1 at 0 to p2 at 1, in the rider's own coordinates;
    // 0.5 gives about (0, 0.78, -0.80).
    const float p1[3] = {0, 0.5f, -0.4f}, p2[3] = {0, 1.0583830f, -1.1933695f};
    dVector3 eye;
    dBodyGetRelPointPos(body, p1[0] + (p2[0] - p1[0]) * h, p1[1] + (p2[1] - p1[1]) * h,
                        p1[2] + (p2[2] - p1[2]) * h, eye);
    const float a = float(config().first_person_angle.value) * 3.14159265358979f / 180;
    const dReal *R = dBodyGetRotation(body);
    float o[9];
    for (int i = 0; i < 3; ++i) {
        // Each row of an ODE rotation matrix takes four numbers, hence the stride of 4 against 3
        // in the result.
        const float x = float(R[i * 4]), y = float(R[i * 4 + 1]), z = float(R[i * 4 + 2]);
        o[i * 3] = x;
        // Turns the view about the body's x axis. At angle 0 it looks along the body's negative z;
        // a positive angle tips it towards negative y.
        o[i * 3 + 1] = y * std::cos(a) - z * std::sin(a);
        o[i * 3 + 2] = y * std::sin(a) + z * std::cos(a);
    }
    const dReal *v = dBodyGetLinearVel(body);
    // Set here because scene_draw_world fills in only the listener's position and orientation.
    for (int i = 0; i < 3; ++i) g_scene.listener.velocity[i] = float(v[i]);
    const float pos[3] = {float(eye[0]), float(eye[1]), float(eye[2])};
    scene_draw_world(pos, o, slot);
}

void scene_draw_loading_screen(const char *message) {
    SceneState &s = g_scene;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor4f(0, 0, 0, 1);
    glBegin(GL_QUADS);
    // At distance 1 the extents tx and ty reach exactly to the window's edges, so the black quad
    // covers everything. It relies on the projection being set already.
    glVertex3f(-s.tx, -s.ty, -1);
    glVertex3f(s.tx, -s.ty, -1);
    glVertex3f(s.tx, s.ty, -1);
    glVertex3f(-s.tx, s.ty, -1);
    glEnd();
    if (uint32_t title = tex_load("!@title.ppm")) {
        // Half the view's half height: the title is a square as high as half the window, in the
        // middle. If it cannot be loaded, the screen does without it.
        const float h = s.ty / 2;
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        scene_bind_texture(title);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 1);
        glVertex3f(-h, -h, -1);
        glTexCoord2f(1, 1);
        glVertex3f(h, -h, -1);
        glTexCoord2f(1, 0);
        glVertex3f(h, h, -1);
        glTexCoord2f(0, 0);
        glVertex3f(-h, h, -1);
        glEnd();
        // Back to modulate, as GL_REPLACE would make textured drawing ignore the current colour.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    if (message && *message) {
        velk_log("%s\n", message);
        ui_begin_overlay(25);
        text_draw(1, 1, 1, 1, message);
        ui_end_view();
    }
    // The build tag, right-aligned in the bottom-right corner.
    const float th = s.ty / 16;
    glPushMatrix();
    glTranslatef(s.tx, -s.ty, -1);
    glScalef(th, th, 1);
    text_draw_right_shadow(0.75f, 0.75f, 0.75f, 1, -0.25f, "2010-12-22 snapshot");
    glPopMatrix();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
}

// ---- Screenshots -----------------------------------------------------------

namespace {
int g_screenshot_pending = 0;
}

void screenshot_request() { g_screenshot_pending = 1; }

void screenshot_take_pending() {
    // A request is only noted, and the picture is taken when this is called, so it should follow a
    // completed frame. Several requests before that give one file.
    if (!g_screenshot_pending) return;
    g_screenshot_pending = 0;
    screenshot_save();
}

// Takes the digits after "screenshot", ignoring folders and one leading "@":
// "data/@screenshot012.png" gives 12. Names without a digit there, or with a number above 999999,
// give -1; the limit also keeps n from overflowing.
int screenshot_number_of(const char *name) {
    if (!name) return -1;
    const char *base = std::strrchr(name, '/');
    base = base ? base + 1 : name;
    if (*base == '@') ++base;
    if (std::strncmp(base, "screenshot", 10) != 0) return -1;
    const char *p = base + 10;
    if (*p < '0' || *p > '9') return -1;
    long n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        if (n > 999999) return -1;
    }
    return int(n);
}

int screenshot_first_number(const char *const *names) {
    int highest = -1;
    for (const char *const *n = names; n && *n; ++n) highest = std::max(highest, screenshot_number_of(*n));
    // One above the highest number in use, so gaps are not filled. An empty or null list gives 0.
    return highest + 1;
}

void screenshot_save() {
    SceneState &s = g_scene;
    // 0 means the names have not been searched yet; after that the counter simply goes on.
    if (s.screenshot_counter == 0) s.screenshot_counter = screenshot_first_number(fs_name_list());
    const int w = std::max(s.width, 1), h = std::max(s.height, 1);
    std::vector<uint8_t> pixels(size_t(w) * h * 3);
    // Rows must be packed without padding to fit the buffer. With GL's default alignment of 4, a
    // width of 641 would take 1924 bytes a row instead of 1923 and run past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // The writer takes the read-back's bottom row first.
    // A file already there (written by another run) is never overwritten.
    for (int tries = 0; tries < 1000000 && s.screenshot_counter <= 999999; ++tries) {
        // The number is used up even if this try fails, so the next try or screenshot moves on.
        const int number = s.screenshot_counter++;
        char name[64], path[4096];
        std::snprintf(name, sizeof name, "@screenshot%03d.png", number);
        if (!fs_write_path(name, path, sizeof path)) break;
        // The "x" makes the open fail if the file exists, so testing the name and claiming it are
        // one step. The empty file is then reopened for the picture.
        FILE *probe = std::fopen(path, "wbx");
        if (!probe) {
            if (errno == EEXIST) continue;
            break;
        }
        std::fclose(probe);
        auto file = std::make_unique<VFile>();
        int ok = vfile_open_path(file.get(), path, "wb");
        if (ok) {
            ok = img_write_png_rgb_to(file.get(), pixels.data(), w, h);
            // The close comes first in the condition so that it happens even after a failed write;
            // its own result counts as well.
            ok = vfile_close_keep(file.get()) && ok;
        }
        if (!ok) {
            velk_log("Can't write '%s'\n", path);
            return;
        }
        char text[64];
        std::snprintf(text, sizeof text, "Saved \"screenshot%03d.png\"", number);
        console_print(text);
        return;
    }
    velk_log("No screenshot name is free\n");
}
