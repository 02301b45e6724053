// What the world frame puts on the screen, checked by pixels on the shipped
// pack: a bike's parts where their bodies are, per draw mode; the sky faces;
// billboards in their places and in depth order; the sun's flare over the
// sky and not through a statue; the HUD's rows and needle; the screenshot.
#include "bike/bike.h"
#include "core/glcaps.h"
#include "core/image.h"
#include "core/model.h"
#include "core/texture.h"
#include "core/vfile.h"
#include "game/draw_bike.h"
#include "game/hud.h"
#include "game/scene.h"
#include "platform/velk_window.h"
#include "tests/gl/gl_fixture.h"
#include "tests/gl/world_fixture.h"
#include "track/gates.h"
#include "track/lighting.h"
#include "track/terrain.h"
#include "track/track.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace test_support;

// One frame read back, RGB, bottom row first.
struct Frame {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    const uint8_t *at(int x, int y) const { return &rgb[(size_t(y) * w + x) * 3]; }
};
Frame read_frame() {
    Frame f;
    f.w = scene_state().width;
    f.h = scene_state().height;
    f.rgb.resize(size_t(f.w) * f.h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, f.w, f.h, GL_RGB, GL_UNSIGNED_BYTE, f.rgb.data());
    return f;
}
// Writes a frame as a PNG at a plain path.
void save_png(const std::string &path, const Frame &f) {
    VFile file{};
    ASSERT_TRUE(vfile_open_path(&file, path.c_str(), "wb")) << path;
    const int ok = img_write_png_rgb_to(&file, f.rgb.data(), f.w, f.h);
    EXPECT_TRUE(vfile_close_keep(&file) && ok) << path;
}
int channel_diff(const uint8_t *a, const uint8_t *b) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// Pixels that differ from a background colour.
using Mask = std::vector<uint8_t>;
Mask mask_of(const Frame &f, const uint8_t bg[3]) {
    Mask m(size_t(f.w) * f.h);
    for (int i = 0; i < f.w * f.h; ++i) m[i] = std::memcmp(&f.rgb[i * 3], bg, 3) != 0;
    return m;
}
int count(const Mask &m) { return int(std::count(m.begin(), m.end(), 1)); }
// Pixels of a with no pixel of b within one pixel.
int outside(const Mask &a, const Mask &b, int w, int h) {
    int n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!a[size_t(y) * w + x]) continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    const int u = x + dx, v = y + dy;
                    near = u >= 0 && v >= 0 && u < w && v < h && b[size_t(v) * w + u];
                }
            n += !near;
        }
    return n;
}

float vdot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void vunit(float *v) {
    const float l = std::sqrt(vdot(v, v));
    for (int i = 0; i < 3; ++i) v[i] /= l;
}
void vcross(const float *a, const float *b, float *o) {
    o[0] = a[1] * b[2] - a[2] * b[1];
    o[1] = a[2] * b[0] - a[0] * b[2];
    o[2] = a[0] * b[1] - a[1] * b[0];
}
// A camera orientation (column j = camera axis j) looking along forward.
void look_along(const float forward[3], const float up_hint[3], float o[9]) {
    float z[3] = {-forward[0], -forward[1], -forward[2]}, x[3], y[3];
    vunit(z);
    vcross(up_hint, z, x);
    vunit(x);
    vcross(z, x, y);
    for (int i = 0; i < 3; ++i) {
        o[i * 3] = x[i];
        o[i * 3 + 1] = y[i];
        o[i * 3 + 2] = z[i];
    }
}
// The world frame's projection and camera, without anything drawn.
void load_camera(const float eye[3], const float o[9]) {
    scene_set_projection(scene_state().width, scene_state().height);
    float m[16] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i * 4 + j] = o[i * 3 + j];
    m[15] = 1;
    glLoadMatrixf(m);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
}
// Window pixel of a world point for that camera.
void project(const float eye[3], const float o[9], const float p[3], float *px, float *py) {
    const float v[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
    float e[3];
    for (int j = 0; j < 3; ++j) e[j] = v[0] * o[j] + v[1] * o[3 + j] + v[2] * o[6 + j];
    const SceneState &s = scene_state();
    *px = (-e[0] / e[2] + s.tx) / (2 * s.tx) * s.width;
    *py = (-e[1] / e[2] + s.ty) / (2 * s.ty) * s.height;
}
// Multiplies the GL matrix by a rotation (row-major) and position.
void multiply_frame(const float r[9], const float p[3]) {
    float m[16] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[j * 4 + i] = r[i * 3 + j];
    m[12] = p[0], m[13] = p[1], m[14] = p[2], m[15] = 1;
    glMultMatrixf(m);
}
uint32_t white_texture() {
    std::vector<uint8_t> px(4 * 4 * 4, 255);
    return tex_create(px.data(), 4, 4, 4);
}

// ---- Bike and rider --------------------------------------------------------

enum PartId {
    kFrame, kForkUpper, kForkLower, kSwingarm, kFrontWheel, kRearWheel, kRiderBody,
    kRiderBodyFp, kHead, kFrontPlate, kSidePlates, kRiderPlate, kPartIds
};

// Each part model alone, flat black, at the pose its body (or the rider's
// pose) gives, so the masks come from the bodies and not from draw_bike.
std::vector<Mask> part_masks(BikeState *b, const float eye[3], const float o[9],
                             const uint8_t bg[3]) {
    const BikeAssets &a = b->assist.parts;
    const DrawFrame rider = draw_rider_frame(b);
    RiderPose pose{};
    DrawFrame pelvis{};
    draw_rider_pose(b, rider, pose, pelvis);
    DrawFrame head{};
    draw_rider_part_trail_pose(b, rider, head.position, head.rotation);
    auto body = [&](int i) {
        DrawFrame f{};
        const dReal *p = dBodyGetPosition(b->bodies[i]), *R = dBodyGetRotation(b->bodies[i]);
        for (int r = 0; r < 3; ++r) {
            f.position[r] = float(p[r]);
            for (int c = 0; c < 3; ++c) f.rotation[r * 3 + c] = float(R[r * 4 + c]);
        }
        return f;
    };
    struct Ref {
        Model *model;
        DrawFrame frame;
        int skinned;
    };
    const Ref refs[kPartIds] = {
        {a.frame_model, body(kBodyFrame), 0},
        {a.fork_upper_model, body(kBodyForkUpper), 0},
        {a.fork_lower_model, body(kBodyForkLower), 0},
        {a.swingarm_model, body(kBodySwingarm), 0},
        {a.front_wheel_model, body(kBodyFrontWheel), 0},
        {a.rear_wheel_model, body(kBodyRearWheel), 0},
        {a.rider_body_model, pelvis, 1},
        {a.rider_body_fp_model ? a.rider_body_fp_model : a.rider_body_model, pelvis, 1},
        {a.head_model, head, 0},
        {a.front_plate_model, body(kBodyForkUpper), 0},
        {a.side_plates_model, body(kBodyFrame), 0},
        {a.rider_plate_model, pelvis, 1},
    };
    std::vector<Mask> masks;
    for (const Ref &r : refs) {
        glClearColor(bg[0] / 255.0f, bg[1] / 255.0f, bg[2] / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        load_camera(eye, o);
        shader_use(0);
        scene_unit_texture(2, 0);
        scene_unit_texture(1, 0);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
        glDisable(GL_BLEND);
        glColor3f(0, 0, 0);
        glPushMatrix();
        multiply_frame(r.frame.rotation, r.frame.position);
        if (r.skinned)
            model_draw_lod(r.model, eye, r.frame.position, r.frame.rotation,
                           &b->info.rest_skeleton[0][0], &pose.positions[0][0],
                           &pose.rotations[0][0], kRiderBones);
        else
            model_draw(r.model, eye, r.frame.position, r.frame.rotation);
        glPopMatrix();
        masks.push_back(mask_of(read_frame(), bg));
    }
    return masks;
}

// Seen from the side, each draw mode covers the pixels of exactly the parts
// it draws (to a pixel), and those it leaves out would have shown.
TEST_F(WorldGl, BikePartsCoverTheirBodiesPixelsPerDrawMode) {
    ASSERT_TRUE(open_game(480, 360));
    auto lineup = lineup_of({kLineupRobot});
    race_start(lineup.data(), 0, 0, 0, 3, 0);
    BikeState *b = rider_slots().bikes[0];
    ASSERT_TRUE(b && b->info.rest_skeleton);
    // Plain white pictures, so no transparent texel hides a part.
    BikeAssets &a = b->assist.parts;
    const uint32_t white = white_texture();
    a.bike_texture = a.wheels_texture = a.rider_body_texture = a.head_texture = white;
    b->assist.plate_texture = white;

    const dReal *fp = dBodyGetPosition(b->bodies[kBodyFrame]);
    const dReal *fr = dBodyGetRotation(b->bodies[kBodyFrame]);
    const float side[3] = {float(fr[0]), float(fr[4]), float(fr[8])};
    const float ahead[3] = {float(fr[2]), float(fr[6]), float(fr[10])};
    const float target[3] = {float(fp[0]), float(fp[1]) + 0.8f, float(fp[2])};

    VelkFrameInfo *f = velk_gl_frame_begin(main_run().window);
    ASSERT_TRUE(f);
    scene_set_projection(f->width, f->height);
    const int w = f->width, h = f->height;
    const uint8_t bg[3] = {255, 0, 255};
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);

    struct Case {
        int mode, crashed;
        std::vector<int> drawn;
    };
    const std::vector<int> bike = {kFrame, kForkUpper, kFrontPlate, kSidePlates};
    const std::vector<int> chassis = {kForkLower, kSwingarm, kFrontWheel, kRearWheel};
    auto with = [](std::vector<int> a, const std::vector<int> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {0, 0, with(with(bike, chassis), {kRiderBody, kHead, kRiderPlate})},
        {1, 0, bike},                       // first person, rider hidden
        {2, 0, with(bike, {kRiderBodyFp})}, // first person, rider shown
        {1, 1, with(bike, chassis)},        // crashed: the whole bike again
        {2, 1, with(with(bike, chassis), {kRiderBodyFp})},
    };
    // From the side a little ahead and a little behind, so that each plate
    // faces the camera once.
    std::vector<int> seen(kPartIds, 0);
    for (const float along : {2.5f, -2.5f}) {
        float eye[3], o[9];
        for (int i = 0; i < 3; ++i)
            eye[i] = target[i] + side[i] * 5.0f + ahead[i] * along + (i == 1 ? 1.0f : 0.0f);
        const float forward[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
        const float up[3] = {0, 1, 0};
        look_along(forward, up, o);
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " crashed " << c.crashed
                                            << " view " << along);
            b->assist.crash_timer = c.crashed ? 100 : 0;
            const std::vector<Mask> parts = part_masks(b, eye, o, bg);
            Mask want(size_t(w) * h, 0), left_out(size_t(w) * h, 0);
            auto listed = [&](int i) { return std::find(c.drawn.begin(), c.drawn.end(), i) != c.drawn.end(); };
            for (int i = 0; i < kPartIds; ++i) {
                seen[i] = std::max(seen[i], count(parts[i]));
                // The two rider bodies stand for each other.
                const bool rider = (i == kRiderBody || i == kRiderBodyFp) &&
                                   (listed(kRiderBody) || listed(kRiderBodyFp));
                for (size_t k = 0; k < want.size(); ++k) {
                    if (listed(i)) want[k] |= parts[i][k];
                    if (!listed(i) && !rider) left_out[k] |= parts[i][k];
                }
            }
            glClearColor(1, 0, 1, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            load_camera(eye, o);
            draw_bike(b, c.mode, eye);
            const Mask got = mask_of(read_frame(), bg);
            EXPECT_EQ(outside(got, want, w, h), 0) << "pixels drawn where no listed part lies";
            EXPECT_EQ(outside(want, got, w, h), 0) << "pixels of a listed part not drawn";
            if (c.mode != 0) {
                EXPECT_GT(outside(left_out, want, w, h), 100) << "a left-out part would not show";
            }
        }
    }
    for (int i = 0; i < kPartIds; ++i) EXPECT_GT(seen[i], 20) << "part " << i << " never in view";
    b->assist.crash_timer = 0;
    velk_gl_frame_end(main_run().window);
}

// ---- Sky -------------------------------------------------------------------

// Looking at each of the five faces from high above the ground, every sky
// pixel shows its face's picture where the cube puts it, and neighbouring
// pixels on two faces differ no more than the sky's own gradient.
TEST_F(WorldGl, SkyFacesInFiveDirectionsMeetWithoutSeams) {
    ASSERT_TRUE(open_game(320, 240));
    auto lineup = lineup_of({kLineupRobot});
    race_start(lineup.data(), 0, 0, 0, 3, 0);
    config().lens_flare.index = 0;
    const Lighting &l = track_lighting();
    // Forward, right and up of each face as seen from inside: a picture's
    // first row is its top; the up face's top edge is to the south.
    struct Face {
        uint32_t texture;
        float f[3], r[3], u[3];
    };
    const Face faces[5] = {
        {l.sky_n, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}},  {l.sky_e, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {l.sky_s, {0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},  {l.sky_w, {-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {l.sky_u, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
    };
    const float eye[3] = {256, 2500, 256};
    {
        // The first frame uploads what the track load kept.
        VelkFrameInfo *fi = velk_gl_frame_begin(main_run().window);
        ASSERT_TRUE(fi);
        scene_set_projection(fi->width, fi->height);
        const float o[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        scene_draw_world(eye, o, -1);
        velk_gl_frame_end(main_run().window);
    }
    struct Picture {
        std::vector<uint8_t> px;
        int w = 0, h = 0;
    } pictures[5];
    for (int k = 0; k < 5; ++k) {
        ASSERT_NE(faces[k].texture, 0u);
        pictures[k].px = gl_level_pixels(faces[k].texture, 0, 3, &pictures[k].w, &pictures[k].h);
        ASSERT_GT(pictures[k].w, 0);
    }
    // The face a direction meets and the picture's texel there.
    auto face_of = [&](const float d[3], const uint8_t **texel) {
        int best = 0;
        for (int k = 1; k < 5; ++k)
            if (vdot(d, faces[k].f) > vdot(d, faces[best].f)) best = k;
        const Face &fc = faces[best];
        const float t = 1 / vdot(d, fc.f);
        const float hit[3] = {d[0] * t, d[1] * t, d[2] * t};
        const float lo = 1.0f / 128, hi = 127.0f / 128;
        const float u = lo + (vdot(hit, fc.r) + 1) / 2 * (hi - lo);
        const float v = lo + (1 - vdot(hit, fc.u)) / 2 * (hi - lo);
        const Picture &p = pictures[best];
        const int x = std::clamp(int(u * p.w), 0, p.w - 1), y = std::clamp(int(v * p.h), 0, p.h - 1);
        *texel = &p.px[(size_t(y) * p.w + x) * 3];
        return best;
    };
    int seam_pairs = 0;
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(testing::Message() << "face " << k);
        float o[9];
        const float south[3] = {0, 0, 1}, up[3] = {0, 1, 0};
        look_along(faces[k].f, k == 4 ? south : up, o);
        VelkFrameInfo *fi = velk_gl_frame_begin(main_run().window);
        ASSERT_TRUE(fi);
        scene_set_projection(fi->width, fi->height);
        scene_draw_world(eye, o, -1);
        const Frame fr = read_frame();
        velk_gl_frame_end(main_run().window);
        const SceneState &s = scene_state();
        std::vector<int> face(size_t(fr.w) * fr.h, -1);
        int sky = 0, matched = 0;
        for (int y = 0; y < fr.h; ++y)
            for (int x = 0; x < fr.w; ++x) {
                const float sx = ((x + 0.5f) / fr.w * 2 - 1) * s.tx, sy = ((y + 0.5f) / fr.h * 2 - 1) * s.ty;
                float d[3];
                for (int i = 0; i < 3; ++i) d[i] = o[i * 3] * sx + o[i * 3 + 1] * sy - o[i * 3 + 2];
                vunit(d);
                if (d[1] < 0.05f) continue; // the ground below the horizon
                const uint8_t *texel = nullptr;
                face[size_t(y) * fr.w + x] = face_of(d, &texel);
                ++sky;
                matched += channel_diff(fr.at(x, y), texel) <= 12;
            }
        ASSERT_GT(sky, fr.w * fr.h / 4);
        EXPECT_GE(matched, sky * 97 / 100) << matched << " of " << sky;
        // Neighbours on two faces step no more than neighbours on one.
        int steps = 0, across = 0;
        for (int y = 0; y + 1 < fr.h; ++y)
            for (int x = 0; x + 1 < fr.w; ++x) {
                const int a = face[size_t(y) * fr.w + x];
                if (a < 0) continue;
                for (int n = 0; n < 2; ++n) {
                    const int u = x + (n == 0), v = y + (n == 1);
                    const int b = face[size_t(v) * fr.w + u];
                    if (b < 0 || a == b) continue;
                    ++across;
                    steps += channel_diff(fr.at(x, y), fr.at(u, v)) > 6;
                }
            }
        seam_pairs += across;
        EXPECT_LE(steps, across / 100) << "a seam between two faces";
    }
    EXPECT_GT(seam_pairs, 1000);
}

// ---- Billboards ------------------------------------------------------------

// Two billboards, one in front of the other, whatever their list order: each
// at its projected rectangle, the nearer one on top where they overlap.
TEST_F(WorldGl, BillboardsAtTheirPlacesNearerOnTop) {
    ASSERT_TRUE(open_game(320, 240));
    auto lineup = lineup_of({kLineupRobot});
    race_start(lineup.data(), 0, 0, 0, 3, 0);
    GrowArray<Billboard> &bbs = track_state().billboards;
    ASSERT_GE(bbs.count, track_state().first_particle_billboard + kRoostParticleCount + 2);
    for (int i = 0; i < bbs.count; ++i) bbs.data[i].a = 0;
    const uint32_t white = white_texture();
    const float eye[3] = {300, 150, 300}, o[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // looking north
    // The nearer one lies left of and below the farther one's middle.
    const Billboard near{296, 145, 260, 10, 0, 1, 0, white, 255, 0, 0, 255};
    const Billboard far{301, 143, 230, 20, 0, 1, 0, white, 0, 255, 0, 255};
    const uint8_t bg[3] = {0, 0, 255}, red[3] = {255, 0, 0}, green[3] = {0, 255, 0};
    struct Rect {
        float x0, y0, x1, y1;
    };
    auto rect = [&](const Billboard &b) {
        const float lo[3] = {b.x - b.height / 2, b.y, b.z}, top[3] = {b.x + b.height / 2, b.y + b.height, b.z};
        Rect r;
        project(eye, o, lo, &r.x0, &r.y0);
        project(eye, o, top, &r.x1, &r.y1);
        return r;
    };
    const Rect n = rect(near), f = rect(far);
    ASSERT_TRUE(n.x0 < f.x0 && f.x0 < n.x1 && n.x1 < f.x1);
    ASSERT_TRUE(n.y0 < f.y0 && f.y0 < n.y1 && n.y1 < f.y1);
    for (int near_first = 0; near_first < 2; ++near_first) {
        SCOPED_TRACE(near_first ? "nearer one first in the list" : "nearer one last");
        bbs.data[bbs.count - 2] = near_first ? near : far;
        bbs.data[bbs.count - 1] = near_first ? far : near;
        VelkFrameInfo *fi = velk_gl_frame_begin(main_run().window);
        ASSERT_TRUE(fi);
        scene_set_projection(fi->width, fi->height);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        load_camera(eye, o);
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_FOG);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        scene_draw_billboards(eye, o);
        const Frame fr = read_frame();
        velk_gl_frame_end(main_run().window);
        struct Probe {
            float x, y;
            const uint8_t *want;
            const char *what;
        } probes[] = {
            {(f.x0 + n.x1) / 2, (f.y0 + n.y1) / 2, red, "where both lie: the nearer"},
            {(n.x0 + f.x0) / 2, (n.y0 + n.y1) / 2, red, "the nearer alone"},
            {(n.x1 + f.x1) / 2, (f.y0 + f.y1) / 2, green, "the farther alone, right"},
            {(f.x0 + f.x1) / 2, (n.y1 + f.y1) / 2, green, "the farther alone, above"},
            {n.x0 - 2, (n.y0 + n.y1) / 2, bg, "left of the nearer"},
            {(n.x0 + n.x1) / 2, n.y0 - 2, bg, "below the nearer"},
            {f.x1 + 2, (f.y0 + f.y1) / 2, bg, "right of the farther"},
            {(f.x0 + f.x1) / 2, f.y1 + 2, bg, "above the farther"},
            {n.x0 + 2, (n.y0 + n.y1) / 2, red, "just inside the nearer"},
            {f.x1 - 2, (f.y0 + f.y1) / 2, green, "just inside the farther"},
        };
        for (const Probe &p : probes) {
            const uint8_t *got = fr.at(int(p.x), int(p.y));
            EXPECT_EQ(std::memcmp(got, p.want, 3), 0)
                << p.what << ": " << int(got[0]) << " " << int(got[1]) << " " << int(got[2]);
        }
    }
}

// ---- Lens flares -----------------------------------------------------------

// Turned to the sun, the flare shows over the white disc of the sky; with
// the rabbit statue between the camera and the sun it does not.
TEST_F(WorldGl, SunFlareOverTheSkyNotThroughAStatue) {
    ASSERT_TRUE(open_game(480, 360));
    auto lineup = lineup_of({kLineupRobot});
    race_start(lineup.data(), 0, 0, 0, 3, 0);
    config().lens_flare.index = 1;
    GrowArray<LensFlare> &flares = track_state().lens_flares;
    LensFlare *sun = nullptr;
    for (int i = 0; i < flares.count && !sun; ++i)
        if (flares.data[i].kind == 1) sun = &flares.data[i];
    ASSERT_TRUE(sun);
    float dir[3] = {sun->position[0], sun->position[1], sun->position[2]};
    vunit(dir);
    const float up[3] = {0, 1, 0};
    float o[9];
    look_along(dir, up, o);
    Terrain *t = terrain_current();
    ASSERT_TRUE(t);
    // The largest statue: its model's middle lies on the line to the sun.
    const GrowArray<Statue> &statues = track_state().statues;
    const Statue *big = nullptr;
    float lo[3] = {}, hi[3] = {}, size = 0;
    for (int i = 0; i < statues.count; ++i) {
        const Statue &s = statues.data[i];
        if (!s.model) continue;
        float a[3] = {1e9f, 1e9f, 1e9f}, b[3] = {-1e9f, -1e9f, -1e9f};
        for (const Model *p = s.model; p; p = p->next)
            for (int v = 0; v < p->vertex_count; ++v)
                for (int k = 0; k < 3; ++k) {
                    a[k] = std::min(a[k], p->positions[v * 3 + k]);
                    b[k] = std::max(b[k], p->positions[v * 3 + k]);
                }
        if (b[1] - a[1] > size) {
            size = b[1] - a[1];
            big = &s;
            std::memcpy(lo, a, sizeof lo);
            std::memcpy(hi, b, sizeof hi);
        }
    }
    ASSERT_TRUE(big);
    ASSERT_GT(size, 4.0f);
    // A point of the statue's upper body (at its base's x and z).
    const float middle[3] = {big->x, big->y + lo[1] + 0.65f * size, big->z};
    float behind[3];
    for (int i = 0; i < 3; ++i) behind[i] = middle[i] - dir[i] * size * 0.5f;
    ASSERT_GT(behind[1], terrain_height_at(t, behind[0], behind[2]) + 0.5f);
    const float open[3] = {256, 1500, 256};

    struct Case {
        const char *name;
        const float *eye;
        int drawn;
    } cases[] = {{"open sky", open, 1}, {"behind the statue", behind, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Frame with, without;
        for (int on = 0; on < 2; ++on) {
            config().lens_flare.index = on;
            VelkFrameInfo *fi = velk_gl_frame_begin(main_run().window);
            ASSERT_TRUE(fi);
            scene_set_projection(fi->width, fi->height);
            scene_draw_world(c.eye, o, -1);
            (on ? with : without) = read_frame();
            velk_gl_frame_end(main_run().window);
        }
        const uint8_t *centre = without.at(without.w / 2, without.h / 2);
        int brighter = 0;
        for (size_t i = 0; i < with.rgb.size(); ++i) brighter += with.rgb[i] > without.rgb[i] + 8;
        if (c.drawn) {
            EXPECT_GT(int(std::min({centre[0], centre[1], centre[2]})), 223) << "the sun's disc";
            EXPECT_NEAR(sun->sx, 0, 1e-3);
            EXPECT_NEAR(sun->sy, 0, 1e-3);
            EXPECT_GT(sun->intensity, 0.99f);
            EXPECT_GT(brighter, 500);
        } else {
            EXPECT_EQ(sun->intensity, 0.0f);
            EXPECT_EQ(brighter, 0);
        }
        save_png(artifact(c.drawn ? "flare_open_sky.png" : "flare_behind_statue.png"), with);
    }
}

// ---- HUD -------------------------------------------------------------------

// The overlay's read-outs sit one per row of its 50 rows; the needle points
// straight up at 8000 rpm.
TEST_F(WorldGl, HudRowsAndNeedle) {
    ASSERT_TRUE(open_game(640, 500));
    auto lineup = lineup_of({kLineupRobot});
    race_start(lineup.data(), 0, 0, 0, 3, 0);
    BikeState *b = rider_slots().bikes[0];
    ASSERT_TRUE(b);
    run_options().draw_fps = 1;
    run_options().draw_time = 1;
    run_options().draw_render_stats = 1;
    hud_set_frame_time(1.0 / 60);
    console_clear();
    VelkFrameInfo *fi = velk_gl_frame_begin(main_run().window);
    ASSERT_TRUE(fi);
    scene_set_projection(fi->width, fi->height);
    glClearColor(0, 0, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    hud_draw_overlay(0);
    const Frame text = read_frame();
    save_png(artifact("hud_overlay.png"), text);
    // Rows counted from the top; a row is h / 50 pixels.
    const float row = text.h / 50.0f;
    std::vector<int> white_rows(50);
    for (int y = 0; y < text.h; ++y)
        for (int x = 0; x < text.w; ++x) {
            const uint8_t *p = text.at(x, y);
            if (p[0] > 100 && p[1] > 100) ++white_rows[std::min(49, int((text.h - 1 - y) / row))];
        }
    // FPS, Time and the six statistics lines.
    for (int r = 0; r < 8; ++r) EXPECT_GT(white_rows[r], 20) << "row " << r;
    for (int r = 8; r < 50; ++r) EXPECT_EQ(white_rows[r], 0) << "row " << r;

    // The needle: red pixels at 8000 rpm that are not red at 0 rpm.
    auto panel = [&](float rpm) {
        b->engine_speed = rpm * 2 * 3.14159265f / 60;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        hud_draw_rider_panel(0);
        return read_frame();
    };
    const float engine = b->engine_speed;
    const Frame up = panel(8000), rest = panel(0);
    b->engine_speed = engine;
    velk_gl_frame_end(main_run().window);
    const SceneState &s = scene_state();
    const float side = s.ty * 0.23340251273656992f; // the dial's half-size
    const float cx = (1 - side / s.tx) * text.w / 2 + text.w / 2.0f, cy = side / s.ty * text.h / 2;
    const float unit = side / s.ty * text.h / 2; // the dial's half-size in pixels
    auto red = [](const uint8_t *p) { return p[0] > 150 && p[1] < 60 && p[2] < 60; };
    double sx = 0, sy = 0, top = 0;
    int n = 0;
    for (int y = 0; y < up.h; ++y)
        for (int x = 0; x < up.w; ++x)
            if (red(up.at(x, y)) && !red(rest.at(x, y))) {
                sx += x + 0.5 - cx;
                sy += y + 0.5 - cy;
                top = std::max(top, (y + 0.5 - cy) / unit);
                ++n;
            }
    ASSERT_GT(n, 20);
    EXPECT_NEAR(sx / n / unit, 0, 0.03) << "the needle leans";
    EXPECT_GT(sy / n / unit, 0.3) << "the needle does not point up";
    EXPECT_NEAR(top, 0.75, 0.05) << "the needle's tip";
}

// On a track without timing gates the panel has no laps to count: two
// robots ride meadow for five seconds, drawn with the HUD every frame, and
// the pit board reads lap 1.
TEST_F(WorldGl, GatelessTrackDrawsItsPanel) {
    ASSERT_TRUE(open_game(400, 300, "meadow"));
    ASSERT_EQ(track_gates().gate_count, 0);
    ASSERT_FALSE(chase_screenshot(2, 5, "meadow_chase.png").empty());
    EXPECT_EQ(hud_best_lap(rider_slots().bikes[0], nullptr), 0);
}

// ---- Screenshot ------------------------------------------------------------

// A 1366 x 768 frame (rows of 4098 bytes, not a multiple of 4) saved as a
// screenshot holds the frame's pixels exactly.
TEST_F(WorldGl, ScreenshotAt1366x768EqualsTheFrame) {
    ASSERT_TRUE(open_game(1366, 768));
    auto lineup = lineup_of({kLineupRobot, kLineupRobot});
    race_start(lineup.data(), 0, 0, 0, 3, 0);
    BikeState *b = rider_slots().bikes[0];
    const dReal *p = dBodyGetPosition(bike_get_frame_body(b));
    const float eye[3] = {float(p[0]) + 6, float(p[1]) + 3, float(p[2]) + 12};
    const float forward[3] = {float(p[0]) - eye[0], float(p[1]) - eye[1], float(p[2]) - eye[2]};
    const float up[3] = {0, 1, 0};
    float o[9];
    look_along(forward, up, o);
    VelkFrameInfo *fi = velk_gl_frame_begin(main_run().window);
    ASSERT_TRUE(fi);
    scene_set_projection(fi->width, fi->height);
    scene_draw_world(eye, o, -1);
    hud_draw_rider_panel(0);
    const Frame fr = read_frame();
    const int n = scene_state().screenshot_counter;
    glPixelStorei(GL_PACK_ALIGNMENT, 4); // what a caller may have left
    screenshot_save();
    velk_gl_frame_end(main_run().window);
    char name[64], path[4096];
    std::snprintf(name, sizeof name, "@screenshot%03d.png", n);
    ASSERT_TRUE(fs_write_path(name, path, sizeof path));
    uint8_t *px = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(img_load_rgba(path, &px, &w, &h));
    ASSERT_EQ(w, 1366);
    ASSERT_EQ(h, 768);
    int differ = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            differ += std::memcmp(px + (size_t(h - 1 - y) * w + x) * 4, fr.at(x, y), 3) != 0;
    std::free(px);
    EXPECT_EQ(differ, 0);
}

} // namespace
