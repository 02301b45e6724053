// Riding assists and steering control: one steering input, a lean input and
// a sit/dab button balance and steer the bike through a torque about the
// steering axis; the assists hold it up when it stops, back it up and turn it
// round at a standstill.
#include "bike/step.h"

#include "bike/autopilot/control.h"
#include "bike/contact.h"
#include "bike/physics.h"
#include "track/terrain.h"
#include "bike/laps.h"
#include "game/race.h"
#include "track/gates.h"

#include <cmath>
#include <initializer_list>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kFreeDabSpeed = 15; // ft/s: below it the dab applies freely
constexpr float kStoppedSpeed = 5;  // ft/s: below it the bike counts as stopped

bool crashed(const BikeState *bike) {
    return bike->assist.crash_timer > 0;
}
bool touching(const WheelContact &w) {
    return w.depth > 0;
}

// Squared, so callers compare it with squared thresholds and need no square root.
float speed_sq(dBodyID body) {
    const dReal *v = dBodyGetLinearVel(body);
    return float(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// In the body's own axes, so component 2 of out is the roll rate about the frame's z axis however
// the bike is pitched or heading.
void own_angular_velocity(dBodyID body, dVector3 out) {
    const dReal *w = dBodyGetAngularVel(body);
    dBodyVectorFromWorld(body, w[0], w[1], w[2], out);
}

// Takes a dead band off x: values within band of 0 become 0, others move band
// toward 0.
float dead_band(float x, float band) {
    if (std::fabs(x) <= band) return 0;
    return x > 0 ? x - band : x + band;
}

// An angular motor on the frame alone about one world axis, living in the
// contact group until it is emptied after the next world step.
void frame_motor(BikeState *bike, const dReal axis[3], float velocity, float fmax) {
    bike_make_frame_motor(bike->bodies[kBodyFrame], axis, velocity, fmax);
}

void frame_yaw_motor(BikeState *bike, float velocity, float fmax) {
    const dReal up[3] = {0, 1, 0};
    frame_motor(bike, up, velocity, fmax);
}

float max_dab_sq(const BikeState *bike) {
    return bike->assist.max_dab_speed * bike->assist.max_dab_speed;
}

// The arcade steering: a motor rolls the frame toward the lean the bars ask
// for, the front wheel follows its travel.
void arcade_steering(BikeState *bike) {
    // Nothing here applies the roll damping or leveling torque: the motor alone sets the lean, and
    // the bars are steered separately to follow the front wheel's travel.
    dBodyID frame = bike->bodies[kBodyFrame];
    const float t = bike_lean_angle(frame);
    // Maps roll_damping 40..80 to 0..1, which slows the roll motor's top speed from 1.5 to 1
    // rad/s.
    const float n = bike_clamp01((bike->assist.roll_damping - 40) * 0.025f);
    const float P = -bike->steer * kPi / 4;
    // Full roll speed until the lean is within 1/16 rad of P, then in proportion to the error, so
    // the motor eases in instead of hunting around P. With n = 0 and an error of 1/32 rad it is
    // 0.75 rad/s.
    float s = (1.5f - 0.5f * n) * std::fmin(std::fabs(t - P), 0.0625f) * 16;
    if (!(t < P)) s = -s;
    const dReal *R = dBodyGetRotation(frame);
    const dReal z[3] = {R[2], R[6], R[10]};
    frame_motor(bike, z, s, 1000);
    bike_apply_steer_torque(bike,
                            bike_steer_command(bike, bike_travel_angle(bike) - 0.5f * bike->steer) *
                                bike->assist.steering_strength);
    // A drag on a point 20 ft behind the frame (its forward is -z) works like a tail fin: swinging
    // the bike in yaw or pitch moves that point fast, so the drag damps it.
    dVector3 v;
    dBodyGetRelPointVel(frame, 0, 0, 20, v);
    dBodyAddForceAtRelPos(frame, -0.25 * v[0], -0.25 * v[1], -0.25 * v[2], 0, 0, 20);
}

// The steering-torque control: leveling, roll damping with its landing boost,
// the roll limit and either direct steering or a target lean.
void steering_torque_control(BikeState *bike) {
    // Collects two torques: base, which balances the bike, and direct, which carries the rider's
    // steering. They are summed, scaled and capped at the end. Positive lean and positive bars
    // have opposite signs.
    BikeAssist &a = bike->assist;
    dBodyID frame = bike->bodies[kBodyFrame];
    const float t = bike_lean_angle(frame);
    const float l = speed_sq(frame);
    float direct = a.steering_strength * bike->steer * a.direct_steering;
    float base;
    // With the front wheel in the air, barely turning or rolling backward, steering cannot balance
    // the bike, so the bars are only sprung back to the centre.
    if (!touching(bike->front) ||
        dJointGetHingeAngleRate(bike->joints[kJointFrontAxle]) <= kPi / 4) {
        // Rearmed on each such tick, so the next touchdown starts with the full landing boost.
        a.land_damping_level = a.land_damping_factor;
        base = -50 * float(dJointGetHingeAngle(bike->joints[kJointSteering]));
        if (!(bike->option_flags & kOptAirborneSteering)) direct = 0;
    } else {
        dVector3 w;
        own_angular_velocity(frame, w);
        const float wz = float(w[2]);
        float damp = wz * a.roll_damping * a.land_damping_level;
        // The boost falls linearly to 1 over land_damping_falloff seconds. A factor of 3 with a
        // falloff of 0.5 loses 4 per second. A falloff of 0 or less ends it after one tick, which
        // also avoids dividing by zero.
        if (a.land_damping_level > 1) {
            if (a.land_damping_falloff > 0)
                a.land_damping_level -=
                    (a.land_damping_factor - 1) * kBikeTick / a.land_damping_falloff;
            else
                a.land_damping_level = 1;
            if (a.land_damping_level < 1) a.land_damping_level = 1;
        }
        base = a.leveling * t;
        const float speed = std::sqrt(l);
        if (speed < a.slow_damping_speed) {
            // Weakens leveling and damping at low speed: a slow_damping_factor of 0.5 at half of
            // slow_damping_speed gives 0.75. The test above guarantees a positive divisor.
            const float m = a.slow_damping_factor + (1 - a.slow_damping_factor) *
                                                        bike_clamp01(speed / a.slow_damping_speed);
            base *= m;
            damp *= m;
        }
        // Only while the bike is rolling further over, not while it comes back up. A lean 0.5 rad
        // past the limit with a roll_limit_factor of 4 triples the damping.
        if ((wz < 0) == (t < 0) && std::fabs(t) > a.roll_limit_angle)
            damp *= (std::fabs(t) - a.roll_limit_angle) * a.roll_limit_factor + 1;
        base += damp;
        if (a.direct_steering < 1) {
            // The lean error becomes a wanted roll rate, 2.5 rad/s per radian. Coming upright may
            // be 2.5 times as fast as leaning over.
            float r = (bike_lean_limit(bike, l, 4) * -bike->steer - t) * 2.5f;
            const bool toward_upright = (t >= 0 && r < 0) || (t < 0 && r >= 0);
            const float limit = toward_upright ? 9.817477f : 3.926991f;
            r = bike_clampf(r, -limit, limit);
            // Roll rate errors up to 1/8 rad/s are ignored; from 3/8 rad/s on, the correction has
            // its full steering_strength.
            const float q = dead_band(wz - r, 0.125f);
            const float V = bike_clampf(4 * q, -1, 1) * a.steering_strength;
            // Blends toward the lean control: a direct_steering of 0 leaves V alone, and 1 skips
            // this block.
            direct = (direct - V) * a.direct_steering + V;
        }
    }
    // A low recovery_ramp holds the steering torque down even when the bike's own maximum is
    // higher.
    const float cap = std::fmin(a.max_steering_force, bike->recovery_ramp);
    bike_apply_steer_torque(bike, bike_clampf((base + direct) * 1.5f, -cap, cap));
}

} // namespace

// The largest lean, in radians, for a squared speed l; p sets how steeply it rises from
// standstill. With a max_dab_speed of 30 and 15 ft/s, p = 4 gives 1 - 0.75^4 = 0.68 of
// roll_limit_angle, while p = 32 gives nearly all of it.
float bike_lean_limit(const BikeState *bike, float l, int p) {
    const float roll = bike->assist.roll_limit_angle;
    const float top = max_dab_sq(bike);
    if (!(l > 0)) return 0;
    if (l <= kFreeDabSpeed * kFreeDabSpeed)
        return (1 - std::pow(1 - bike_clamp01(l / top), float(p))) * roll;
    // If top is at or below the squared free dab speed this range is empty, so the divisor is
    // positive whenever it is used. A limit of a full turn is in effect no limit.
    if (l < top)
        return roll + (2 * kPi - roll) * bike_clamp01((l - kFreeDabSpeed * kFreeDabSpeed) /
                                                      (top - kFreeDabSpeed * kFreeDabSpeed));
    return 2 * kPi;
}

// Turns the front wheel about the fork's line and the frame by the opposite amount, so the pair
// adds no net torque to the bike as a whole. Fork points that coincide give no axis and no torque.
void bike_apply_steer_torque(BikeState *bike, float torque) {
    const BikeInfo &info = bike->info;
    float a[3] = {info.fork_upper_pos[0] - info.fork_lower_pos[0],
                  info.fork_upper_pos[1] - info.fork_lower_pos[1],
                  info.fork_upper_pos[2] - info.fork_lower_pos[2]};
    const float len = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    if (!(len > 0)) return;
    dVector3 w;
    dBodyVectorToWorld(bike->bodies[kBodyFrame], a[0] / len, a[1] / len, a[2] / len, w);
    dBodyAddTorque(bike->bodies[kBodyFrontWheel], w[0] * torque, w[1] * torque, w[2] * torque);
    dBodyAddTorque(bike->bodies[kBodyFrame], -w[0] * torque, -w[1] * torque, -w[2] * torque);
}

// The direction the front wheel moves in, measured about the steering axis in the upper fork's
// coordinates. Straight ahead is 0 and drifting toward +x is negative: b = 2 with c = -2 gives
// -pi/4.
float bike_travel_angle(const BikeState *bike) {
    const BikeInfo &info = bike->info;
    float a[3] = {info.fork_upper_pos[0] - info.fork_lower_pos[0],
                  info.fork_upper_pos[1] - info.fork_lower_pos[1],
                  info.fork_upper_pos[2] - info.fork_lower_pos[2]};
    const float len = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    if (len > 0)
        for (float &x : a)
            x /= len;
    const dReal *v = dBodyGetLinearVel(bike->bodies[kBodyFrontWheel]);
    dVector3 f;
    dBodyVectorFromWorld(bike->bodies[kBodyForkUpper], v[0], v[1], v[2], f);
    const float b = float(f[0]);
    const float c = float(-a[2] * f[1] + a[1] * f[2]);
    // At 1 ft/s or less across the axis the direction is mostly noise, so it counts as straight
    // ahead.
    return b * b + c * c > 1 ? -std::atan2(b, -c) : 0.0f;
}

// A spring on the bars' angle error less a damper on their rate, giving -2/3..2/3. With the bars
// at rest, an error of 0.1 rad becomes 0.069 after the dead band and a command of about 0.27.
float bike_steer_command(const BikeState *bike, float target) {
    dJointID steering = bike->joints[kJointSteering];
    const float e = dead_band(
        bike_clampf(target - float(dJointGetHingeAngle(steering)), -0.25f, 0.25f), 1.0f / 32);
    const float u = dead_band(8 * e - float(dJointGetHingeAngleRate(steering)), 1.0f / 2400);
    return bike_clampf(0.5f * u, -2.0f / 3, 2.0f / 3);
}

// Overwrites the rider's sit_dab and brake inputs. bike_step_dab reads sit_dab, so what is set
// here decides whether the foot comes down.
void bike_step_stopped_assists(BikeState *bike) {
    dBodyID frame = bike->bodies[kBodyFrame];
    const dReal *v = dBodyGetLinearVel(frame);
    const float l = speed_sq(frame);
    if (bike->back_up > 0 && l < kStoppedSpeed * kStoppedSpeed) {
        // Back up: a pulse every 128 ticks pushes the bike backward, the bars
        // turn it on the spot.
        bike->sit_dab = crashed(bike) ? 0.0f : 1.0f;
        // Swings between 0 and 4 ft/s, averaging about 2; the sine is 0 at both ends of the tick
        // range, so the pulse repeats without a jump.
        const float k =
            2 * (std::sin(2 * kPi / 127 * float(race_clock().tick & 127)) + 1);
        const dReal *R = dBodyGetRotation(frame);
        const float target[3] = {float(R[2]) * k, float(R[6]) * k, float(R[10]) * k};
        bike_force_toward_velocity(frame, 2000, target);
        frame_yaw_motor(bike, -bike->steer * kPi / 4, 2000);
        return;
    }
    if (!(bike->option_flags & kOptDabWhenStopped)) return;
    const float t = bike_lean_angle(frame);
    const bool idle = bike->throttle == 0 || bike->clutch == 0;
    if (l <= max_dab_sq(bike) &&
        (idle || l < kStoppedSpeed * kStoppedSpeed || std::fabs(t) > kPi / 16)) {
        const float speed = float(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
        // Keeps a stronger input from the rider. With a max_dab_speed of 20, a bike at 5 ft/s gets
        // at least 0.75.
        bike->sit_dab =
            crashed(bike)
                ? 0.0f
                : std::fmax(bike->sit_dab, bike_clamp01(1 - speed / bike->assist.max_dab_speed));
        // Held still only with no drive and both wheels down, so opening the throttle with the
        // clutch engaged releases the bike.
        if (l < kStoppedSpeed * kStoppedSpeed && idle && touching(bike->front) &&
            touching(bike->rear)) {
            bike->front_brake = bike->rear_brake = 1;
            const float still[3] = {0, 0, 0};
            bike_force_toward_velocity(frame, 1000, still);
        }
    }
}

// Arcade steering keeps running through a crash; the torque control stops, leaving a fallen bike
// unbalanced.
void bike_step_steering(BikeState *bike) {
    if (bike->option_flags & kOptArcadePhysics)
        arcade_steering(bike);
    else if (!crashed(bike))
        steering_torque_control(bike);
}

// Repeats the speed, lean (22.5 to 63 degrees), gate and progress tests of the turn in
// bike_step_dab. That turn has further conditions, so 1 means it may happen, not that it will.
int bike_dab_may_turn_round(const BikeState *bike) {
    dBodyID frame = bike->bodies[kBodyFrame];
    if (!(speed_sq(frame) < kStoppedSpeed * kStoppedSpeed)) return 0;
    const float t = std::fabs(bike_lean_angle(frame));
    return kPi / 8 < t && t < 1.0995574f && track_gates().gate_count > 0 && bike->progress >= 1;
}

void bike_step_dab(BikeState *bike) {
    BikeAssist &a = bike->assist;
    if (crashed(bike)) {
        // The foot takes 1/8 s to come fully down. In a crash it moves without pushing on the
        // bike.
        bike->dab = std::fmin(bike->dab + 8 * kBikeTick, 1.0f);
        return;
    }
    if (bike->sit_dab == 0) return;
    dBodyID frame = bike->bodies[kBodyFrame];
    if (!touching(bike->front)) {
        // In the air the foot only helps near the ground.
        const Terrain *terrain = terrain_current();
        if (!terrain || !terrain->heights) return;
        const dReal *rp = dBodyGetPosition(bike->bodies[kBodyRider]);
        const float centre[3] = {float(rp[0]), float(rp[1]), float(rp[2])};
        float point[3], normal[3], depth;
        // The sphere around the rider stands for the foot's reach; if it misses the ground there
        // is no dab.
        if (!collide_sphere_terrain_probe(terrain, centre, bike->info.rider_pos[1] + 1, point,
                                          normal, &depth))
            return;
    }
    const float l = speed_sq(frame);
    const float t = bike_lean_angle(frame);
    if (l > max_dab_sq(bike)) return;
    // Above 15 ft/s the foot helps only a bike with both wheels down that already leans 33.75
    // degrees or more.
    if (!(l <= kFreeDabSpeed * kFreeDabSpeed ||
          (touching(bike->front) && touching(bike->rear) && std::fabs(t) >= 0.5890486f)))
        return;
    bike->dab = std::fmin(bike->dab + 8 * kBikeTick, 1.0f);
    if (bike->option_flags & kOptArcadePhysics) return;

    const dReal *R = dBodyGetRotation(frame);
    if (l < kStoppedSpeed * kStoppedSpeed) {
        // Turning round toward the racing line, for a rider who has started
        // his laps and lies over at a standstill.
        if (kPi / 8 < std::fabs(t) && std::fabs(t) < 1.0995574f &&
            (track_gates().gate_count > 0) && bike->progress >= 1 &&
            !lap_check_finished(bike) && (bike->option_flags & kOptDabWhenStopped) &&
            bike->back_up <= 0.125f) {
            const float Y = bike->recovery_ramp > 1000 ? kPi : kPi / 2;
            float target[3];
            autopilot_target_ahead(bike, target, 0);
            const dReal *p = dBodyGetPosition(frame);
            const float dx = target[0] - float(p[0]), dz = target[2] - float(p[2]);
            float hx = float(R[2]), hz = float(R[10]);
            const float h2 = hx * hx + hz * hz;
            // A frame pointing almost straight up or down has no usable heading, so the turn is
            // left out and the foot push below still runs.
            if (h2 > 1.0f / 1024) {
                const float hl = std::sqrt(h2);
                hx /= hl, hz /= hl;
                const float N = dx * hx + dz * hz; // positive: the target is behind
                // Positive when the target lies to the right of the heading; the yaw's sign then
                // turns the bike that way.
                const float G = dx * hz - dz * hx;
                const float yaw = G >= 0 ? -Y : Y;
                // True when the target is behind or more than about 14 degrees off the heading.
                // The lift takes load off the tyres, whose grip would resist the turn, and the
                // return leaves the bike lying over until it faces the target.
                if (N >= 0 || std::fabs(G) >= -N / 4) {
                    frame_yaw_motor(bike, yaw, a.total_mass * 320);
                    for (const WheelContact *w : {&bike->front, &bike->rear})
                        if (touching(*w)) dBodyAddForce(w->body, 0, a.total_mass * 32, 0);
                    return;
                }
                // Nearly lined up: N is negative here, and the motor's strength fades to 0 with
                // the remaining angle while the foot lifts the bike below.
                frame_yaw_motor(bike, yaw, std::fabs(G / (N / 4)) * a.total_mass * 320);
            }
        }
    } else if (bike->recovery_ramp < 40) {
        return;
    }

    // The foot pushes the bike back up.
    dVector3 w;
    own_angular_velocity(frame, w);
    const float wz = float(w[2]);
    // E is the roll rate wanted toward upright. The foot pushes only while the bike rises slower
    // than that, so it is not thrown over to the other side.
    float E = t >= 0 ? -kPi / 8 : kPi / 8;
    if ((bike->option_flags & kOptDabWhenStopped) && bike->recovery_ramp > 1000) E *= 4;
    if (std::fabs(t) < kPi / 16) E *= std::fabs(t) * 16 / kPi;
    float f = 0;
    if (E > 0 && wz < E)
        f = -400;
    else if (E < 0 && wz > E)
        f = 400;
    // Rate and force both fade near upright: at a lean of pi/64 the wanted rate is a quarter and
    // the force a half.
    if (std::fabs(t) < kPi / 32) f *= std::fabs(t) * 32 / kPi;
    const float e = bike_lean_limit(bike, l, 32);
    const float I = bike_clamp01(((E >= 0 ? -bike->steer : bike->steer) - 0.5f) * 2);
    const float J = bike_clamp01((std::fabs(t) - 1.25f * e) / 0.25f);
    f *= J + I * (1 - J);
    if (f == 0) return;
    dVector3 top;
    dBodyGetRelPointPos(frame, 0, 4, 0, top);
    // R[5] is the upward part of the frame's y axis. Within 45 degrees of upright a sideways push
    // rights the bike, with an eighth as much lift; lying lower, it is lifted straight up by its
    // top.
    if (R[5] >= 0.707) {
        dBodyAddForceAtPos(frame, 0, std::fabs(f) / 8, 0, top[0], top[1], top[2]);
        dBodyAddRelForceAtRelPos(frame, f, 0, 0, 0, 4, 0);
    } else {
        dBodyAddForceAtPos(frame, 0, std::fabs(f), 0, top[0], top[1], top[2]);
    }
}
