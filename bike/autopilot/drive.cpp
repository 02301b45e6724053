/*
 * Rides a robot along its own line for one tick by turning the line, the ground and the bikes
 * nearby into steer, throttle, brake and clutch inputs. The driving routine works from the heading
 * frame: it takes a speed limit from the line, lowers it behind a slower bike, picks a point to
 * head for, and converts the turn toward that point into a target lean. Grip, low speed and a
 * coming jump then adjust lean and limit before steering is set. The pedals and clutch are set
 * last from the final limit, and the throttle is smoothed with state kept on the bike between
 * ticks.
 */
#include "bike/autopilot/control.h"

#include "bike/autopilot/learn.h"
#include "bike/bike.h"
#include "bike/step.h"
#include "game/race.h"
#include "track/terrain.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTick = 1.0f / 128.0f;
// Turning radii beyond this are straight on; keeps 1/tan(0) finite.
constexpr float kStraight = 1e6f;
// Below this a driving robot puts its feet down, as it does while it holds
// at the gate or has no line left: braked to a crawl behind another bike it
// would otherwise topple over with its feet on the pegs.
constexpr float kFeetDownSpeed = 5; // ft/s, the assists' "stopped"

float clamp01(float x) {
    return std::clamp(x, 0.0f, 1.0f);
}
float dot3(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// The sign bit of a sample's speed marks flight, so even -0.0 counts as airborne, and the speed
// itself has to be read through fabs.
bool airborne(const RobotLineSample &s) {
    return std::signbit(s.speed);
}

void to_f(const dReal *p, float out[3]) {
    for (int k = 0; k < 3; ++k)
        out[k] = float(p[k]);
}

// Indices off either end give the end sample, so callers may look ahead freely. The line must hold
// at least one sample, since the clamp needs an upper bound of 0 or more; autopilot_drive returns
// early on an empty line.
const RobotLineSample &sample(const BikeState *b, int i) {
    return b->own_line.data[std::clamp(i, 0, b->own_line.count - 1)];
}

// The point at fractional line position p, linear between its samples.
void point_at(const BikeState *b, float p, float out[3]) {
    // floor keeps f within 0 to 1. Past the last sample both ends clamp to the same sample, so the
    // point stays at the end of the line.
    const int i = int(std::floor(p));
    const float f = p - float(i);
    const RobotLineSample &a = sample(b, i), &c = sample(b, i + 1);
    out[0] = a.x + (c.x - a.x) * f;
    out[1] = a.y + (c.y - a.y) * f;
    out[2] = a.z + (c.z - a.z) * f;
}

// The tile kind's first friction coefficient under (x, z).
float ground_friction(const Terrain *t, float x, float z) {
    const int T = terrain_tiles_per_side(t);
    if (!t->tile_map || T <= 0) return t->friction_coef[0][0];
    // A tile spans two height spacings. Positions off the map take the nearest edge tile, and
    // clamping before the cast to int keeps huge values from overflowing it.
    const float tile = 2.0f * t->spacing;
    const float hi = float(T - 1);
    const int tx = int(std::clamp(std::isfinite(x) ? x / tile : 0.0f, 0.0f, hi));
    const int tz = int(std::clamp(std::isfinite(z) ? z / tile : 0.0f, 0.0f, hi));
    return t->friction_coef[t->tile_map[tz * T + tx]][0];
}

} // namespace

// The frame follows the motion, not the way the bike points. right is not normalised: its length
// is the horizontal part of back, so on a 45 degree climb it is about 0.71, and in vertical motion
// it is zero.
void autopilot_heading_frame(const float V[3], AutopilotFrame *f) {
    const float v = std::sqrt(dot3(V, V));
    if (v > 0 && std::isfinite(v)) {
        for (int k = 0; k < 3; ++k)
            f->back[k] = -V[k] / v;
    } else {
        f->back[0] = 0, f->back[1] = 0, f->back[2] = 1;
    }
    f->right[0] = f->back[2], f->right[1] = 0, f->right[2] = -f->back[0];
    f->up[0] = 0, f->up[1] = 1, f->up[2] = 0;
    for (int k = 0; k < 3; ++k)
        f->forward[k] = -f->back[k];
}

void autopilot_box_corners(float out[4][2], const float c[3], const AutopilotFrame &f, float a,
                           float b, float cc, float d) {
    const float st[4][2] = {{a, b}, {a, d}, {cc, d}, {cc, b}};
    for (int i = 0; i < 4; ++i) {
        out[i][0] = c[0] + f.right[0] * st[i][0] + f.back[0] * st[i][1];
        out[i][1] = c[2] + f.right[2] * st[i][0] + f.back[2] * st[i][1];
    }
}

bool autopilot_boxes_overlap(const float a[4][2], const float b[4][2]) {
    // Separating axes: the edge normals of both.
    const float(*polys[2])[2] = {a, b};
    for (const auto *poly : polys) {
        for (int i = 0; i < 4; ++i) {
            const int j = (i + 1) & 3;
            const float nx = poly[j][1] - poly[i][1], nz = poly[i][0] - poly[j][0];
            // A zero-length edge has no normal: everything would project to 0 on it and prove
            // nothing, so it is skipped.
            if (nx == 0 && nz == 0) continue;
            float amin = INFINITY, amax = -INFINITY, bmin = INFINITY, bmax = -INFINITY;
            for (int k = 0; k < 4; ++k) {
                const float pa = a[k][0] * nx + a[k][1] * nz, pb = b[k][0] * nx + b[k][1] * nz;
                amin = std::fmin(amin, pa), amax = std::fmax(amax, pa);
                bmin = std::fmin(bmin, pb), bmax = std::fmax(bmax, pb);
            }
            // One axis with a gap proves the quadrilaterals apart. The strict comparison makes a
            // shared edge or corner an overlap.
            if (amax < bmin || bmax < amin) return false;
        }
    }
    return true;
}

// Works in (lat, fwd) coordinates with the bike at the origin and the present turn's centre at (R,
// 0). If the target already lies on that circle the error is zero and the result is R again, so a
// correct turn is held.
float autopilot_steer_curvature(const BikeState *b, const float T[3], float R,
                                const AutopilotFrame &f) {
    float P[3];
    to_f(dBodyGetPosition(b->bodies[kBodyFrame]), P);
    const float off[3] = {T[0] - P[0], T[1] - P[1], T[2] - P[2]};
    const float lat = dot3(off, f.right), fwd = dot3(off, f.forward);
    if (!(fwd > 0)) return lat >= 0 ? 10.0f : -10.0f;
    R = std::clamp(std::isfinite(R) ? R : kStraight, -kStraight, kStraight);
    // The point of the present turning circle nearest the target, mirrored
    // through the target: aim past it by the circle's error.
    const float ox = R - lat, oz = -fwd;
    const float ol = std::hypot(ox, oz);
    float qx = lat, qz = fwd;
    if (ol > 1e-6f) qx = R - std::fabs(R) * ox / ol, qz = 0 - std::fabs(R) * oz / ol;
    // The aim point moves past the target by twice its distance from the circle. Riding straight
    // with a target 1 ft right and 10 ft ahead, the circle's point is about (0, 10), the aim
    // becomes (3, 10) and the radius 109 / 6, about 18 ft, against 50.5 ft for the bare target.
    float lat2 = lat + 2 * (lat - qx);
    const float fwd2 = fwd + 2 * (fwd - qz);
    if (std::fabs(lat2) < 1e-6f) lat2 = std::signbit(lat2) ? -1e-6f : 1e-6f;
    // Radius of the circle that leaves the origin along the heading and passes through the aim
    // point. Its sign is that of lat2, which was kept off zero above to avoid dividing by it.
    return (lat2 * lat2 + fwd2 * fwd2) / (2 * lat2);
}

float autopilot_follow_speed(BikeState *b, float R, const AutopilotFrame &f, float v, float L,
                             const BikeState *other) {
    const RaceClock &clock = race_clock();
    const float tau = std::fmin(float(clock.tick - clock.gate_drop_tick) * kTick, 100.0f);
    // w is 0 for the first 3 s after the gate drop, rises to 1 at 5 s, holds until 20 s and then
    // falls to 0.2 at 100 s, where tau stops. The gap kept therefore runs from 12 ft in the
    // opening rush to 20 ft.
    const float w = clamp01((tau - 3) / 2) * clamp01((120 - tau) / 100);
    const float gap = 8 * w + 12;
    float P[3], Q[3], U[3];
    to_f(dBodyGetPosition(b->bodies[kBodyFrame]), P);
    to_f(dBodyGetPosition(other->bodies[kBodyFrame]), Q);
    to_f(dBodyGetLinearVel(other->bodies[kBodyFrame]), U);
    const float d = std::sqrt((Q[0] - P[0]) * (Q[0] - P[0]) + (Q[1] - P[1]) * (Q[1] - P[1]) +
                              (Q[2] - P[2]) * (Q[2] - P[2]));
    R = std::clamp(std::isfinite(R) ? R : kStraight, -kStraight, kStraight);
    // The other's speed round the centre of the robot's present turn.
    float r[3];
    for (int k = 0; k < 3; ++k)
        r[k] = Q[k] - (P[k] + f.right[k] * R);
    const float rl2 = dot3(r, r);
    if (rl2 > 1e-12f) {
        const float along = dot3(U, r) / rl2;
        // Removing the part of U along the radius leaves the motion round the turn's centre, so a
        // bike drifting in or out of the turn does not count as faster than it is.
        for (int k = 0; k < 3; ++k)
            U[k] -= along * r[k];
    }
    // A bike moving against the robot's heading counts as standing still.
    const float so = dot3(U, f.back) < 0 ? std::sqrt(dot3(U, U)) : 0.0f;
    // Inside the gap the robot drops below the other's speed to open it again: 75% of it at w = 1,
    // the same speed at w = 0.
    if (d < gap) return std::fmin(L, (1 - w / 4) * so);
    if (so < L) {
        const float a = (v - so) / 5;
        // x is the ground gained while slowing from v to so at 5 ft/s², less the present distance.
        // With v = 40, so = 30 and d = 25, a is 2 s, the robot gains 70 - 60 = 10 ft and x is -15.
        // For a gap of 20 that leaves 5 ft too little, so L drops all the way to 30; at d = 29 it
        // drops by a third.
        const float x = (v * a - 2.5f * a * a) - (a * so + d);
        if (x > -gap) {
            L += (so - L) * clamp01((x + gap) / 3);
            for (int32_t &id : b->assist.section_line_ids)
                id = 0;
        }
    }
    return L;
}

void autopilot_launch_and_wheelie(BikeState *b, float v, float L) {
    // Flight is judged by the rear wheel alone, so this branch also runs while just the front
    // wheel touches.
    if (b->rear.depth <= 0) {
        // In the air: level the bike with the throttle and the rear brake.
        bike_set_front_brake(b, 0);
        bike_set_rear_brake(b, 0);
        bike_set_clutch(b, 1);
        dBodyID frame = b->bodies[kBodyFrame];
        const dReal *W = dBodyGetAngularVel(frame);
        dVector3 w;
        dBodyVectorFromWorld(frame, W[0], W[1], W[2], w);
        const float pitch = float(w[0]);
        const float fy = float(dBodyGetPosition(b->bodies[kBodyFrontWheel])[1]);
        const float ry = float(dBodyGetPosition(b->bodies[kBodyRearWheel])[1]);
        // pitch is a rate in the frame body's own axes, negative as the nose drops. The throttle
        // is cut unless the nose falls faster than 45 degrees per second, or falls at all with the
        // rear wheel the higher one.
        if ((!(ry > fy) || pitch >= 0) && pitch >= -kPi / 4) {
            bike_set_throttle(b, 0);
            // With the front wheel over 1 ft higher and the nose not already falling quickly,
            // braking the spinning rear wheel pulls the nose down.
            if (fy > ry + 1 && pitch >= -kPi / 8) {
                bike_set_clutch(b, 0);
                bike_set_rear_brake(b, 1);
            } else {
                bike_set_clutch(b, 0.125f);
            }
        } else {
            // The nose drops: the throttle lifts it through the reaction of
            // the spinning-up rear wheel on the frame. Through a clutch of
            // 1/8 the spring passes 1/64 of its torque and the throttle did
            // nothing; with the clutch in it brings the rear wheel of a
            // front-first landing down before the bike goes over the bars.
            bike_set_throttle(b, 1);
            bike_set_clutch(b, 1);
        }
        return;
    }
    // Throttle and brakes each work over a 1 ft/s band around L. With L = 40, 38 gives full
    // throttle, 39.5 half throttle and 40.5 half of both brakes.
    if (v < L - 1) {
        bike_set_throttle(b, 1);
        bike_set_front_brake(b, 0);
        bike_set_rear_brake(b, 0);
    } else if (v < L) {
        bike_set_throttle(b, clamp01(L - v));
        bike_set_front_brake(b, 0);
        bike_set_rear_brake(b, 0);
    } else {
        bike_set_throttle(b, 0);
        bike_set_front_brake(b, clamp01(v - L));
        bike_set_rear_brake(b, clamp01(v - L));
    }
    if (b->gear > 0) {
        bike_set_clutch(b, 1);
    } else {
        // Outside the forward gears the clutch comes in over the last 1000 rpm below
        // downshift_rpm, which keeps a slow engine from being loaded at once.
        const float rpm = b->engine_speed * 60.0f / (2 * kPi);
        bike_set_clutch(b, clamp01((rpm - (b->info.downshift_rpm - 1000)) / 1000));
    }
}

// L, target, F and A are worked out early and then adjusted step by step, so a later step outranks
// an earlier one. Moving a step changes which rule wins.
void autopilot_drive(BikeState *b) {
    const int tick = race_clock().tick;
    if (tick - b->last_advance_tick > 3 * 128) {
        b->recovery = 3; // no progress along the line for 3 s
        return;
    }
    if (b->own_line.count <= 0) return;
    dBodyID frame = b->bodies[kBodyFrame];
    bike_set_sit_dab(b, 0);
    const float p = autopilot_line_position(b);
    const int i0 = int(p);
    const float f = p - float(i0);
    const RobotLineSample &S0 = sample(b, i0);
    const int count = b->own_line.count;

    float P[3], V[3];
    to_f(dBodyGetPosition(frame), P);
    to_f(dBodyGetLinearVel(frame), V);
    AutopilotFrame hf;
    autopilot_heading_frame(V, &hf);
    const float v = std::sqrt(dot3(V, V));
    if (v < kFeetDownSpeed) bike_set_sit_dab(b, 1);
    const float lean = bike_lean_angle(frame);
    dVector3 wv;
    {
        const dReal *W = dBodyGetAngularVel(frame);
        dBodyVectorFromWorld(frame, W[0], W[1], W[2], wv);
    }
    const float omega = float(wv[2]);

    float L = std::fabs(S0.speed) + (std::fabs(sample(b, i0 + 1).speed) - std::fabs(S0.speed)) * f;

    // A jump ahead on the line.
    int k = -1;
    // Two airborne samples in a row are needed, so a single one is not taken for a jump.
    for (int i = std::max(i0, 0); i < std::min(i0 + 20, count) && i + 1 < count; ++i)
        if (airborne(b->own_line.data[i]) && airborne(b->own_line.data[i + 1])) {
            k = i;
            break;
        }
    // Without a jump the time stays huge, so each test on t_jump below fails and k = -1 is never
    // used as an index.
    float t_jump = 1e6f;
    if (k >= 0) {
        const float dx = S0.x - P[0], dy = S0.y - P[1], dz = S0.z - P[2];
        const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Samples count as 0.25 s apart, plus the time to reach the current sample at the present
        // speed.
        t_jump = std::fmin(float(k - i0) * 0.25f + dist / std::fmax(v, 1e-3f), 1e6f);
    }

    // Load on the wheels in g, and the turn the present lean makes.
    float fy = 0;
    if (b->front.depth > 0) fy += float(b->front.feedback.f1[1]);
    if (b->rear.depth > 0) fy += float(b->rear.feedback.f1[1]);
    float g1 = fy / (32 * b->assist.total_mass);
    if (!std::isfinite(g1)) g1 = 1;
    // Extra load tightens the turn a lean can hold, but G stays 1 until the wheels carry more than
    // 2 g; 3 g gives 2.
    const float G = std::fmax(g1 - 1, 1.0f);
    const float tl = std::tan(lean);
    // Negative lean turns right, giving a positive radius. At 32 ft/s, G = 1 and a lean of -45
    // degrees, Rt is 32 ft.
    float Rt = std::fabs(tl) > 1e-9f ? -v * v / (32 * G * tl)
                                     : (std::signbit(tl) ? kStraight : -kStraight);
    Rt = std::clamp(std::isfinite(Rt) ? Rt : kStraight, -kStraight, kStraight);
    float A = kPi / G;

    // The nearest bike ahead in the robot's lane.
    {
        float box[4][2];
        const float c0[3] = {P[0], 0, P[2]};
        // The lane is 4 ft wide and runs from 4 ft behind to 4 ft plus one second of travel ahead.
        autopilot_box_corners(box, c0, hf, -2, -4 - v, 2, 4);
        const BikeState *ahead = nullptr;
        float nearest = INFINITY;
        const RiderSlots &rs = rider_slots();
        for (int s = 0; s < kRaceSlots; ++s) {
            const BikeState *o = rs.bikes[s];
            if (!o || o == b) continue;
            float Q[3], U[3];
            to_f(dBodyGetPosition(o->bodies[kBodyFrame]), Q);
            to_f(dBodyGetLinearVel(o->bodies[kBodyFrame]), U);
            const float dx = Q[0] - P[0], dz = Q[2] - P[2];
            const float h = std::hypot(dx, dz);
            // A cheap test before the overlap. The two boxes reach less than 12 + v + |U| ft
            // between them, so no overlapping pair is lost here.
            if (h > 2 * (8 + v + std::sqrt(dot3(U, U))) || !(h < nearest)) continue;
            AutopilotFrame of;
            autopilot_heading_frame(U, &of);
            const float us = std::sqrt(dot3(U, U));
            float obox[4][2];
            const float c1[3] = {Q[0], 0, Q[2]};
            autopilot_box_corners(obox, c1, of, -2, -4 - us, 2, 4);
            if (!autopilot_boxes_overlap(box, obox)) continue;
            const float sx = hf.forward[0] + of.forward[0], sz = hf.forward[2] + of.forward[2];
            // Ahead is judged along the sum of both headings, so of two bikes side by side on
            // similar headings at most one yields to the other.
            if (!(dx * sx + dz * sz > 0)) continue;
            nearest = h;
            ahead = o;
        }
        if (ahead) L = autopilot_follow_speed(b, Rt, hf, v, L, ahead);
    }

    // The point to head for and the steering gain.
    float T[3], K;
    if (b->progress < 1) {
        point_at(b, p + 4, T);
        K = 4;
    } else {
        int n = 0;
        for (int i = i0 + 1; i <= i0 + 6 && i < count; ++i) {
            const RobotLineSample &s = b->own_line.data[std::max(i, 0)];
            const float off[3] = {s.x - P[0], s.y - P[1], s.z - P[2]};
            const float fw = dot3(off, hf.forward), lt = dot3(off, hf.right);
            if (fw > 0 && std::fabs(lt) <= fw / 8) ++n;
        }
        // n counts the next six samples lying nearly straight ahead. Up to 3 leave c at 1; all 6
        // give 14/17, softening gain and lean rate on a straight.
        const float c = std::fmin(1.0f, float(20 - n) / 17);
        K = 4 * c;
        A = c * kPi / G;
        if (t_jump >= 2) {
            point_at(b, p + (n > 4 && std::fabs(lean) < kPi / 8 ? 3.0f : 2.0f), T);
        } else {
            // Line up with the jump's direction.
            const float q = clamp01(2 * (2 - t_jump));
            const RobotLineSample &T0 = sample(b, i0 + 3), &Ck = sample(b, k),
                                  &Bk = sample(b, k + 3);
            // The aim slides from the line to a point offset from the robot by the line's own step
            // across the takeoff. By 1.5 s before the jump the robot rides parallel to the line
            // instead of swerving back onto it.
            T[0] = T0.x + ((Bk.x + P[0] - Ck.x) - T0.x) * q;
            T[1] = T0.y + ((Bk.y + P[1] - Ck.y) - T0.y) * q;
            T[2] = T0.z + ((Bk.z + P[2] - Ck.z) - T0.z) * q;
        }
    }

    const float Rc = autopilot_steer_curvature(b, T, Rt, hf);
    // The lean that balances the turn: at 32 ft/s on a 64 ft right turn with G = 1 it is atan(-16
    // / 32), about -27 degrees.
    float target = std::atan2(-v * v / Rc, 32 * G);

    // Grip and slope along the next samples and under the front wheel.
    const Terrain *terrain = terrain_current();
    if (terrain && terrain->heights) {
        const float before = target;
        auto limit_at = [&](float x, float z) {
            float n[3];
            terrain_normal_at(terrain, x, z, n);
            dVector3 nb;
            dBodyVectorFromWorld(frame, n[0], n[1], n[2], nb);
            const float s = lean - std::atan2(float(nb[0]), float(nb[1]));
            // A friction coefficient of 1 allows 45 degrees either side of s; the cap is 67.5
            // degrees however grippy the tile.
            const float a = std::fmin(std::atan(ground_friction(terrain, x, z)), 3 * kPi / 8);
            target = std::clamp(target, s - a, s + a);
        };
        // Runs from far to near, then under the front wheel a quarter second on. Where the ranges
        // disagree the last clamp holds, so the nearest ground decides.
        for (int i = i0 + 4; i >= i0; --i)
            limit_at(sample(b, i).x, sample(b, i).z);
        float fw[3], fv[3];
        to_f(dBodyGetPosition(b->bodies[kBodyFrontWheel]), fw);
        to_f(dBodyGetLinearVel(b->bodies[kBodyFrontWheel]), fv);
        limit_at(fw[0] + 0.25f * fv[0], fw[2] + 0.25f * fv[2]);
        if (target != before) {
            // The speed at which the limited lean still holds radius Rc: 45 degrees on 50 ft with
            // G = 1 allows 40 ft/s. The tick recorded next changes the throttle smoothing at the
            // end.
            L = std::fmin(L, std::sqrt(std::tan(std::fabs(target)) * G * std::fabs(Rc) * 32));
            b->friction_limit_tick = tick;
        }
    }

    const float sf = std::sqrt(dot3(b->front.point_velocity, b->front.point_velocity));
    float F = clamp01((16 - sf) / 16);
    // Too slow to balance by leaning, the bike is held upright with full throttle allowed; the
    // blend up to 10 ft/s avoids a jump in either value.
    if (v < 7.5f) {
        target = 0;
        F = 1;
    } else if (v < 10) {
        const float q = clamp01(0.4f * (v - 7.5f));
        target *= q;
        F = 1 - (1 - F) * q;
    }
    if (t_jump < 3) {
        const float q = clamp01((3 - t_jump) / 2);
        F += (1 - F) * q;
        // Nearing the takeoff, the limit rises to at least the present speed and 2 ft/s over the
        // line's, overriding the grip and following limits so that the robot does not brake and
        // fall short.
        L += (std::fmax(v, std::fabs(S0.speed) + 2) - L) * q;
        const float m = kPi / 2 - 7 * kPi / 16 * q;
        // The permitted lean narrows to pi/16, about 11 degrees, from 1 s before the jump.
        target = std::clamp(target, -m, m);
        A += (kPi / 8 - A) * clamp01((3 - t_jump) / 3);
    }

    // E is the wanted lean rate. Its cap A doubles when the rate brings the bike back toward
    // upright, so it recovers faster than it tips in.
    float E = K * (target - lean);
    if ((E < 0 && lean >= 0) || (lean < 0 && E >= 0)) A *= 2;
    E = std::clamp(E, -A, A);

    const float steer_b = bike_steer_command(b, bike_travel_angle(b));
    if (b->front.depth > 0) {
        // delta makes a dead band of 0.125 rad/s around the wanted rate. An error of 0.375 leaves
        // 0.25, which times 4 is already full steer.
        const float delta = std::clamp(E - omega, -0.125f, 0.125f);
        const float steer_a = 4 * (omega - (E - delta));
        // Lean-rate steering fades out as the front point's speed goes from 0 to 4 ft/s, leaving
        // bike_steer_command's answer.
        const float bb = clamp01((4 - sf) / 4);
        bike_set_steer(b, std::clamp(bb * steer_a + (1 - bb) * steer_b, -1.0f, 1.0f));
    } else {
        bike_set_steer(b, std::clamp(steer_b, -1.0f, 1.0f));
    }

    // Has to come before the smoothing, which starts from the throttle chosen here.
    autopilot_launch_and_wheelie(b, v, L);

    // Throttle: rises at once and falls slowly, except just after a grip
    // limit, when it may fall at once and rises slowly.
    float x = F * b->throttle;
    // A step of 1/32 per tick takes full throttle to zero in 32 ticks, a quarter second. For 16
    // ticks after a grip limit the slow direction is upward instead.
    if (float(tick) * kTick >= float(b->friction_limit_tick) * kTick + 0.125f)
        x = std::fmin(std::fmax(x, b->smoothed_throttle - 1.0f / 32), 1.0f);
    else
        x = std::clamp(x, 0.0f, b->smoothed_throttle + 1.0f / 32);
    // The stored value feeds the next tick's smoothing, so it has to stay finite.
    if (!std::isfinite(x)) x = 0;
    b->smoothed_throttle = x;
    bike_set_throttle(b, clamp01(x));
}
