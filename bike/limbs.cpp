// The rider's feet: on the pegs while riding, swung down to the ground on the
// low side while dabbing, and free limb points held within leg's reach of the
// hips while crashed.
#include "bike/step.h"

#include "track/terrain.h"

#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;

void to_world(dBodyID body, const float p[3], float out[3]) {
    dVector3 w;
    dBodyGetRelPointPos(body, p[0], p[1], p[2], w);
    for (int k = 0; k < 3; ++k)
        out[k] = float(w[k]);
}

// Takes p as a world point, whereas to_world takes one in the body's own coordinates.
void body_point_velocity(dBodyID body, const float p[3], float out[3]) {
    dVector3 v;
    dBodyGetPointVel(body, p[0], p[1], p[2], v);
    for (int k = 0; k < 3; ++k)
        out[k] = float(v[k]);
}

// Without a terrain or its heights the ground counts as height 0, so the feet still find a floor.
float ground_height(float x, float z) {
    const Terrain *t = terrain_current();
    return t && t->heights ? terrain_height_at(t, x, z) : 0.0f;
}

void move_toward(float p[3], const float target[3], float w) {
    for (int k = 0; k < 3; ++k)
        p[k] += (target[k] - p[k]) * w;
}

} // namespace

// Builds each foot in layers: the peg carried by the frame, then the pull to the dab target, then
// the pull to the crash limb point. Each layer moves the result of the one before, so their order
// counts. Either weight pointer may be null.
void bike_rider_foot_points(const BikeState *bike, float left[3], float *left_weight,
                            float right[3], float *right_weight) {
    const BikeInfo &info = bike->info;
    dBodyID frame = bike->bodies[kBodyFrame], rider = bike->bodies[kBodyRider];
    const int timer = bike->assist.crash_timer;

    // Pegs; a crashed rider's feet spread and rise as he is drawn back.
    float pegs[2][3];
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < 3; ++k)
            pegs[s][k] = info.peg_points[s][k];
    // The offsets are in frame coordinates, so they must be added before to_world. At timer 96, b
    // and k are 1 and a is 0.25: each foot sits 1.75 up, 1 back along +z and 0.25 further out.
    if (timer >= 1) {
        const float c = float(timer > 128 ? 128 : timer);
        const float a = bike_clamp01((c / 128 - 0.5f) * 2) * 0.5f;
        const float b = bike_clamp01(c / 64);
        const float k = bike_clamp01(c * 4 / 3 / 128);
        pegs[0][0] -= a, pegs[1][0] += a;
        for (int s = 0; s < 2; ++s)
            pegs[s][1] += 1.75f * b, pegs[s][2] += k;
    }
    to_world(frame, pegs[0], left);
    to_world(frame, pegs[1], right);
    float wl = 0, wr = 0;

    // Dab: the foot on the low side (both when upright) swings to the ground.
    if (bike->dab != 0 && timer < 128) {
        float hl[3], hr[3];
        to_world(rider, info.hip_points[0], hl);
        to_world(rider, info.hip_points[1], hr);
        const dReal *R = dBodyGetRotation(frame);
        const dReal *v = dBodyGetLinearVel(frame);
        const float fwd_x = float(-R[2]), fwd_z = float(-R[10]);
        const float forward_speed = float(-(R[2] * v[0] + R[6] * v[1] + R[10] * v[2]));
        const float g = bike_clamp01(forward_speed / 15);
        const float t = bike_lean_angle(frame);
        const float K = bike_clamp01(std::fabs(t) * 4 / kPi);
        // At full lean L runs from -0.625 at a standstill, behind the hip, to 2.5 ahead of it at
        // speed 15 or more; upright it is 0.
        const float L = (1.25f * g - 0.25f) * K * 2.5f;
        const float S = 1 - bike->dab;
        const float ex = hr[0] - hl[0], ez = hr[2] - hl[2];
        // Between -0.1 and 0.1 both branches run and both feet go down. Upright, the target lies
        // half the hip spacing outside the hip; it moves in under the hip as K reaches 1.
        if (t > -0.1f) {
            float target[3] = {hl[0] + ex * (0.5f * K - 0.5f) + L * fwd_x, 0,
                               hl[2] + ez * (0.5f * K - 0.5f) + L * fwd_z};
            target[1] = ground_height(target[0], target[2]) + 0.125f;
            // With t above -0.1 the clamp gives 1, so the weight equals dab: a dab of 0.3 makes S
            // 0.7 and wl 0.3.
            wl = 1 - bike_clamp01((t + 0.5f) * 2.5f) * S;
            move_toward(left, target, wl);
        }
        if (t < 0.1f) {
            float target[3] = {hr[0] + ex * (0.5f - 0.5f * K) + L * fwd_x, 0,
                               hr[2] + ez * (0.5f - 0.5f * K) + L * fwd_z};
            target[1] = ground_height(target[0], target[2]) + 0.125f;
            wr = 1 - S * bike_clamp01((0.5f - t) * 2.5f);
            move_toward(right, target, wr);
        }
    }

    // Crashed: the feet follow the limb points, fully at the crash start.
    if (timer > 0) {
        // Timer 128 or more gives 1, 96 gives 0.5, and from 64 down m stays at 1/128, though both
        // weights still read 1.
        const float m = bike_clampf(2.0f * float(timer) - 128, 1, 128) / 128;
        move_toward(left, bike->limb_points[0][0], m);
        move_toward(right, bike->limb_points[1][0], m);
        wl = wr = 1;
    }
    if (left_weight) *left_weight = wl;
    if (right_weight) *right_weight = wr;
}

// Puts the point back on the sphere of radius r and replaces its speed along the spoke with the
// body's, keeping the sideways part. With r 2.5, a point 3 away lands at 2.5. The anchor is a
// world point; a NaN distance changes nothing.
void bike_limb_keep_within(dBodyID body, const float anchor[3], float r, float point[3],
                           float velocity[3]) {
    const float d[3] = {point[0] - anchor[0], point[1] - anchor[1], point[2] - anchor[2]};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(len >= r)) return;
    if (!(len > 1e-12f)) { // at the anchor with no reach: nothing to point along
        for (int k = 0; k < 3; ++k)
            point[k] = anchor[k];
        return;
    }
    const float u[3] = {d[0] / len, d[1] / len, d[2] / len};
    float bv[3];
    body_point_velocity(body, anchor, bv);
    const float along = velocity[0] * u[0] + velocity[1] * u[1] + velocity[2] * u[2];
    const float body_along = bv[0] * u[0] + bv[1] * u[1] + bv[2] * u[2];
    for (int k = 0; k < 3; ++k) {
        point[k] = anchor[k] + r * u[k];
        velocity[k] += (body_along - along) * u[k];
    }
}

// n must have unit length, or the shift by s would miss the plane. The body's velocity is read
// after the shift, at the point's new place.
void bike_limb_keep_above_plane(dBodyID body, const float plane_point[3], const float n[3],
                                float point[3], float velocity[3]) {
    const float s = (point[0] - plane_point[0]) * n[0] + (point[1] - plane_point[1]) * n[1] +
                    (point[2] - plane_point[2]) * n[2];
    if (!(s < 0)) return;
    for (int k = 0; k < 3; ++k)
        point[k] -= s * n[k];
    float bv[3];
    body_point_velocity(body, point, bv);
    const float along = velocity[0] * n[0] + velocity[1] * n[1] + velocity[2] * n[2];
    const float body_along = bv[0] * n[0] + bv[1] * n[1] + bv[2] * n[2];
    for (int k = 0; k < 3; ++k)
        velocity[k] += (body_along - along) * n[k];
}

void bike_step_limbs(BikeState *bike) {
    // This runs before the crash test, so a dab fades during a crash too.
    bike->dab = std::fmax(bike->dab - 4 * kBikeTick, 0.0f);
    if (bike->assist.crash_timer <= 0) return;
    const BikeInfo &info = bike->info;
    dBodyID rider = bike->bodies[kBodyRider];
    const dReal *R = dBodyGetRotation(rider);
    const float down[3] = {float(-R[1]), float(-R[5]), float(-R[9])};
    float hips[2][3];
    to_world(rider, info.hip_points[0], hips[0]);
    to_world(rider, info.hip_points[1], hips[1]);
    // One plane serves both feet, 1 along the rider's own down axis from hip 0. Its normal is that
    // axis, so "above" it means further from the hips.
    const float plane[3] = {hips[0][0] + down[0], hips[0][1] + down[1], hips[0][2] + down[2]};
    const float reach = info.thigh_length + info.shin_length;
    for (int s = 0; s < 2; ++s) {
        float *p = bike->limb_points[s][0], *v = bike->limb_points[s][1];
        for (int k = 0; k < 3; ++k)
            p[k] += v[k] * kBikeTick;
        v[1] -= 32 * kBikeTick;
        const float h = ground_height(p[0], p[2]) + 0.25f;
        if (p[1] < h) {
            p[1] = h;
            v[0] = v[1] = v[2] = 0;
        }
        for (int k = 0; k < 3; ++k)
            v[k] *= 0.9375f;
        // Reach comes first, so the plane has the last word on the position.
        bike_limb_keep_within(rider, hips[s], reach, p, v);
        bike_limb_keep_above_plane(rider, plane, down, p, v);
    }
}
