/*
 * Decides which camera mode a frame uses and computes where that camera stands. The chase path
 * reads a bike's ODE body into a ChaseTarget, from which camera_chase_place builds the view; the
 * free path integrates a FreeCamera tick by tick and camera_free_view turns it into axes. Both
 * paths hand back a CameraView by value, leaving the shared listener untouched. Chase placement
 * also writes its last usable heading and right axis into the ChaseCamera, so the same object must
 * be passed from frame to frame.
 */
#include "game/camera.h"

#include "bike/bike.h"
#include "track/terrain.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTick = 1.0f / 128.0f;
constexpr float kTiny = 1e-6f;

// Starts at the origin with identity axes, so it is a valid orientation before a camera has been
// placed.
CameraView g_listener{{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
FreeCamera g_free{{0, 0, 0}, 0, 0, 0, 0, 0};

float length3(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Columns right, up, back into the row-major matrix.
void set_axes(CameraView &view, const float right[3], const float up[3], const float back[3]) {
    for (int r = 0; r < 3; ++r) {
        view.orientation[r * 3 + 0] = right[r];
        view.orientation[r * 3 + 1] = up[r];
        view.orientation[r * 3 + 2] = back[r];
    }
}

// Moves rate toward target by at most step, never past it.
float approach(float rate, float target, float step) {
    // The min and max stop an overshoot: from 0 toward 0.01 with a step of 0.02 the result is
    // 0.01, so the rate settles instead of oscillating.
    if (rate < target) return std::min(rate + step, target);
    return std::max(rate - step, target);
}

// The lead rate is kept only when it turns the same way as the error.
float lead_plus(float lead, float error) {
    // An opposing lead is dropped so that it can't cancel the correction; the caller adds the
    // error term itself. With an error of 0 the lead passes through.
    if ((lead > 0 && error < 0) || (lead < 0 && error > 0)) return 0;
    return lead;
}

} // namespace

CameraView &camera_listener() { return g_listener; }

float camera_ground_height(float x, float z) {
    const Terrain *t = terrain_current();
    // Low enough that the callers' std::max against their own height ignores the ground.
    if (!t || !t->heights) return -1e30f;
    return terrain_height_disc_average(t, x, z, 10.0f);
}

float camera_wrap_angle(float a) {
    // A NaN or infinity would otherwise stay in the stored yaw for good, since each tick adds to
    // the previous value.
    if (!std::isfinite(a)) return 0;
    a = std::remainder(a, 2 * kPi);
    return std::clamp(a, -kPi, kPi);
}

// Later rules override earlier ones. With no track loaded the result is the title whatever the
// other arguments say, and a missing bike turns even the editor mode into the free camera.
int camera_fix_mode(int mode, int track_loaded, int viewed_kind, int viewed_has_bike) {
    if (track_loaded && mode == kCameraTitle) mode = kCameraRider;
    if (viewed_kind == 0 && mode != kCameraEditor && mode != kCameraRider && mode != kCameraChase)
        mode = kCameraRider;
    if (!viewed_has_bike) mode = kCameraFree;
    if (!track_loaded) mode = kCameraTitle;
    return mode;
}

int camera_tab_next(int mode, int editor) {
    switch (mode) {
    case kCameraRider: return editor ? kCameraEditor : kCameraChase;
    case kCameraChase: return kCameraFree;
    case kCameraFree: return kCameraRider;
    case kCameraEditor: return kCameraChase;
    default: return mode;
    }
}

// The fallback direction and right axis agree with yaw 0: heading along -z puts the camera on the
// +z side, where right is +x.
ChaseCamera camera_chase_defaults() {
    return ChaseCamera{0, 10, 5, {0, 2.52f, 0.52f}, {0, -1}, {1, 0, 0}};
}

ChaseTarget camera_chase_target(const BikeState *bike, const float center[3], int own,
                                int rigid) {
    ChaseTarget t{};
    dBodyID frame = bike_get_frame_body(bike);
    dVector3 p;
    dBodyGetRelPointPos(frame, center[0], center[1], center[2], p);
    const dReal *R = dBodyGetRotation(frame);
    const dReal *v = dBodyGetLinearVel(frame);
    for (int i = 0; i < 3; ++i) {
        t.center[i] = float(p[i]);
        // ODE stores rotations as three rows of four, so i * 4 + 2 walks down the third column,
        // the body's z axis.
        t.forward[i] = -float(R[i * 4 + 2]);
        t.velocity[i] = float(v[i]);
    }
    t.own = own;
    t.rigid = rigid;
    return t;
}

CameraView camera_chase_place(ChaseCamera &chase, const ChaseTarget &t, CameraGround ground) {
    CameraView view{};
    const float *P = t.center;
    float cam[3];
    float height;
    if (t.own) {
        height = 5;
        const float fx = t.forward[0], fz = t.forward[2];
        float dx, dz;
        if (t.rigid) {
            dx = fx;
            dz = fz;
        } else {
            const float vx = t.velocity[0], vz = t.velocity[2];
            const float speed_sq = vx * vx + vz * vz;
            // 900 is 30 ft/s squared, where the blend below reaches exactly 1, so the direction
            // doesn't jump at the threshold.
            if (speed_sq >= 900) {
                dx = vx;
                dz = vz;
            } else {
                // Up to 10 ft/s the camera follows the frame's heading, then leans toward the
                // direction of travel: 20 ft/s gives s = 0.5. This keeps a nearly stationary
                // bike's jittery velocity from swinging the view.
                const float s = std::clamp((std::sqrt(speed_sq) - 10) * 0.05f, 0.0f, 1.0f);
                dx = fx + s * (vx - fx);
                dz = fz + s * (vz - fz);
            }
        }
        float len = std::sqrt(dx * dx + dz * dz);
        // A bike pointing straight up or down has no horizontal heading: the
        // last one stands.
        if (!(len >= kTiny)) {
            dx = chase.last_dir[0];
            dz = chase.last_dir[1];
            len = std::sqrt(dx * dx + dz * dz);
        } else {
            chase.last_dir[0] = dx / len;
            chase.last_dir[1] = dz / len;
        }
        cam[0] = P[0] - 10 * dx / len;
        cam[2] = P[2] - 10 * dz / len;
    } else {
        height = chase.height;
        cam[0] = P[0] + chase.distance * std::sin(chase.yaw);
        cam[2] = P[2] + chase.distance * std::cos(chase.yaw);
    }
    // The ground is sampled under the camera, not the bike, so a slope behind the bike lifts the
    // view.
    cam[1] = std::max(P[1] + height, ground(cam[0], cam[2]) + 5);

    float back[3] = {cam[0] - P[0], cam[1] - P[1], cam[2] - P[2]};
    const float bl = length3(back);
    if (bl >= kTiny) {
        for (float &c : back) c /= bl;
    } else {
        back[0] = 0, back[1] = 0, back[2] = 1;
    }
    // World up crossed with back, which keeps the horizon level. It vanishes when the camera is
    // directly above or below the centre, hence the stored axis.
    float right[3] = {back[2], 0, -back[0]};
    const float rl = length3(right);
    if (rl >= kTiny) {
        for (float &c : right) c /= rl;
        std::copy(right, right + 3, chase.last_right);
    } else {
        std::copy(chase.last_right, chase.last_right + 3, right);
    }
    float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                   back[0] * right[1] - back[1] * right[0]};
    const float ul = length3(up);
    if (ul >= kTiny)
        for (float &c : up) c /= ul;
    std::copy(cam, cam + 3, view.position);
    set_axes(view, right, up, back);
    std::copy(t.velocity, t.velocity + 3, view.velocity);
    return view;
}

// Runs once per 1/128 s tick: a full channel 0 turns pi/4 rad/s, and channels 1 and 2 move the
// camera 2 ft/s in or out.
void camera_chase_controls(ChaseCamera &c, const float ch[9]) {
    c.yaw = camera_wrap_angle(c.yaw + ch[0] * kPi / 512);
    if (ch[1] > 0.5f) c.distance = std::max(c.distance - 1.0f / 64, 0.25f);
    if (ch[2] > 0.5f) c.distance += 1.0f / 64;
    c.height += ch[4] * kTick;
}

FreeCamera &camera_free() { return g_free; }

// Only the position changes; angles, turn rates and speed carry over.
void camera_free_move(const float position[3]) { std::copy(position, position + 3, g_free.position); }

FreeTarget camera_free_target(const BikeState *bike) {
    FreeTarget t{};
    if (!bike) return t;
    dBodyID frame = bike_get_frame_body(bike);
    const dReal *p = dBodyGetPosition(frame);
    const dReal *v = dBodyGetLinearVel(frame);
    t.has = 1;
    for (int i = 0; i < 3; ++i) {
        t.position[i] = float(p[i]);
        t.velocity[i] = float(v[i]);
    }
    return t;
}

// Sets target turn rates, from the channels or from tracking, eases the actual rates toward them,
// then integrates angles, speed and position in that order.
void camera_free_controls(FreeCamera &c, const float ch[9], const FreeTarget &t, int paused,
                          CameraGround ground) {
    float yaw_target = ch[0] * 3 * kPi / 8;
    float pitch_target = ch[4] * kPi / 4;
    if (ch[6] > 0.125f && t.has) {
        const float *p = t.position, *v = t.velocity, *cp = c.position;
        const float ahead[3] = {p[0] + v[0] * kTick, p[1] + v[1] * kTick, p[2] + v[2] * kTick};
        const float a0 = std::atan2(p[0] - cp[0], p[2] - cp[2]);
        const float a1 = std::atan2(ahead[0] - cp[0], ahead[2] - cp[2]);
        // The bike's bearing now and one tick ahead give its angular rate in rad/s. The difference
        // is wrapped before scaling, or a bike crossing the ±pi bearing would read as nearly a
        // full turn in one tick. While paused the bike doesn't advance, so only the error steers.
        float lead = paused ? 0 : std::clamp(camera_wrap_angle(a1 - a0) * 128, -2 * kPi, 2 * kPi);
        float error = camera_wrap_angle(a0 - c.yaw);
        yaw_target = lead_plus(lead, error) + std::clamp(error, -kPi / 2, kPi / 2);

        const auto elevation = [&](const float q[3]) {
            const float h = std::hypot(q[0] - cp[0], q[2] - cp[2]);
            return std::atan2(q[1] - cp[1], h);
        };
        const float e0 = elevation(p), e1 = elevation(ahead);
        lead = paused ? 0 : std::clamp((e1 - e0) * 128, -2 * kPi, 2 * kPi);
        error = e0 - c.pitch;
        pitch_target = lead_plus(lead, error) + error * kPi / 4;
    }
    // Limits angular acceleration to pi rad/s², so the view eases in and out of turns.
    c.yaw_rate = approach(c.yaw_rate, yaw_target, kPi * kTick);
    c.pitch_rate = approach(c.pitch_rate, pitch_target, kPi * kTick);
    c.yaw = camera_wrap_angle(c.yaw + c.yaw_rate * kTick);
    c.pitch = std::clamp(c.pitch + c.pitch_rate * kTick, -kPi / 2, kPi / 2);

    if (ch[1] > 0.5f) c.speed = std::min(c.speed + 80 * kTick, 100.0f);
    if (ch[2] > 0.5f) c.speed = std::max(c.speed - 80 * kTick, -100.0f);
    // Drag applies even while a channel is held, so the net gain is 80 - 60 = 20 ft/s². Stopping
    // at 0 keeps drag from reversing the motion.
    c.speed = c.speed > 0 ? std::max(c.speed - 60 * kTick, 0.0f) : std::min(c.speed + 60 * kTick, 0.0f);
    if (std::fabs(c.speed) > 0.0001f) {
        const float step = c.speed * kTick;
        c.position[0] += step * std::sin(c.yaw) * std::cos(c.pitch);
        c.position[1] += step * std::sin(c.pitch);
        c.position[2] += step * std::cos(c.yaw) * std::cos(c.pitch);
        // Applied after the horizontal move, so the ground is read at the new spot. A camera at
        // rest skips this.
        c.position[1] = std::max(c.position[1], ground(c.position[0], c.position[2]) + 2);
    }
}

CameraView camera_free_view(const FreeCamera &c) {
    CameraView view{};
    const float sy = std::sin(c.yaw), cy = std::cos(c.yaw);
    const float sp = std::sin(c.pitch), cp = std::cos(c.pitch);
    // Taken from yaw alone, so it keeps unit length even when looking straight up or down.
    const float right[3] = {-cy, 0, sy};
    const float up[3] = {-sy * sp, cp, -cy * sp};
    const float back[3] = {-sy * cp, -sp, -cy * cp};
    std::copy(c.position, c.position + 3, view.position);
    set_axes(view, right, up, back);
    return view;
}
