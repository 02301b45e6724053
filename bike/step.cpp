// The per-tick step of one bike: the recovery ramp, crash detection, the
// crashed rider drawn back onto his bike, then assists, rider springs,
// suspension, steering, engine, steering damping and the joint reaction.
#include "bike/step.h"
#include "bike/shape.h"
#include "game/race.h"

#include "bike/physics.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.1415927f;

struct StepModule {
    int tick = 0;
};
StepModule g_step;

// The log the joints of this thread's bike step go into; null: the engine.
thread_local BikeJointLog *t_joint_log = nullptr;

// The timer doubles as the state: above 0 the rider is off the bike, at 0 he rides.
// bike_crash_start sets it, and crashed_rider counts it down.
bool crashed(const BikeState *bike) {
    return bike->assist.crash_timer > 0;
}

float len_sq(const float v[3]) {
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

// The static world has no pose, so for a null body the point is taken to be in world coordinates
// already. That lets a tether hold a body to a fixed place.
void to_world(dBodyID body, const float p[3], float out[3]) {
    if (!body) {
        for (int k = 0; k < 3; ++k)
            out[k] = p[k];
        return;
    }
    dVector3 w;
    dBodyGetRelPointPos(body, p[0], p[1], p[2], w);
    for (int k = 0; k < 3; ++k)
        out[k] = float(w[k]);
}



// One tick for a rider who was already down when the step began. The first half decides whether
// the timer runs; the later parts test its new value in the same tick, so the pull toward the
// seat, the climbing foot and the reseating all follow from that countdown.
void crashed_rider(BikeState *bike) {
    const BikeInfo &info = bike->info;
    BikeAssist &a = bike->assist;
    dBodyID frame = bike->bodies[kBodyFrame], rider = bike->bodies[kBodyRider],
            fork = bike->bodies[kBodyForkUpper];
    const dReal *rv = dBodyGetLinearVel(rider);
    // Squared speed against 2 squared: from 2 ft/s up the timer stands still, so a long slide
    // delays the return for as long as it lasts. Once he is slow, 512 ticks at 1/128 s make 4
    // seconds.
    if (rv[0] * rv[0] + rv[1] * rv[1] + rv[2] * rv[2] >= 4) {
        // Still sliding: the hands stay within reach of the bars.
        const float slack = (info.upper_arm_length + info.forearm_length) * 0.875f;
        for (int s = 0; s < 2; ++s)
            bike_tether_points(rider, info.hand_points[s], fork, info.grip_points[s], slack);
        // Holds only until the first slow tick takes the timer below its starting value. The x of
        // both points is 0, so the pull acts on the midline and favours neither hip.
        if (a.crash_timer == kBikeCrashTicks) {
            const float hip[3] = {0, info.hip_points[0][1], info.hip_points[0][2]};
            const float ahead[3] = {0, info.grip_points[0][1], info.grip_points[0][2] + 10};
            bike_tether_points(rider, hip, fork, ahead, 8);
        }
        if (a.parts.rider_shape) {
            float rp[3], rr[9];
            shape_body_pose(rider, rp, rr);
            Shape *parts[2] = {a.parts.frame_shape, a.parts.fork_upper_shape};
            dBodyID bodies[2] = {frame, fork};
            for (int i = 0; i < 2; ++i) {
                if (!parts[i]) continue;
                float pp[3], pr[9];
                shape_body_pose(bodies[i], pp, pr);
                collide_shape_shape(parts[i], bodies[i], pp, pr, a.parts.rider_shape, rider, rp, rr,
                                    0);
            }
        }
    } else {
        --a.crash_timer;
    }

    // The rider's place in frame coordinates when seated. Point q + o on the frame and point o on
    // the rider then coincide, which is what the tethers below work toward.
    const float q[3] = {info.rider_pos[0] - info.frame_pos[0],
                        info.rider_pos[1] - info.frame_pos[1],
                        info.rider_pos[2] - info.frame_pos[2]};
    // For example, timer 320 gives (320 - 128) / 384 = 0.5 and so 2.5 ft of slack; from 128 down
    // the slack is 0.
    if (a.crash_timer < kBikeCrashTicks) {
        // Drawn back into the seat: the slack shrinks from 5 ft to 0 between
        // timer 512 and 128.
        const float r = 5 * bike_clamp01((float(a.crash_timer) - 128) / 384);
        // Three points that are not in one line fix the rider's orientation as well as his
        // position. A single tether would let him arrive at the seat turned any way round.
        static constexpr float kOffsets[3][3] = {{0, 0, 0}, {-5, 10, 0}, {5, 10, 0}};
        for (const auto &o : kOffsets) {
            const float fp[3] = {q[0] + o[0], q[1] + o[1], q[2] + o[2]};
            bike_tether_points(frame, fp, rider, o, r);
        }
    }
    if (a.crash_timer < 320) {
        // The foot on the side of the lean climbs back to its peg.
        const int side = bike_lean_angle(frame) >= 0 ? 1 : 0;
        const float *peg = info.peg_points[side];
        const float local[3] = {peg[0], peg[1] + 3, peg[2] + 1};
        float target[3];
        to_world(frame, local, target);
        // Position and velocity of the limb point. Only the velocity is set here; the point itself
        // is not moved.
        float *p = bike->limb_points[side][0], *v = bike->limb_points[side][1];
        const float d[3] = {target[0] - p[0], target[1] - p[1], target[2] - p[2]};
        const float dl = std::sqrt(len_sq(d));
        if (dl > 0) {
            // The foot travels at 4 ft/s until it is 1/32 ft away, the distance covered in one
            // tick. Closer in, the speed is 128 x dl, so one tick covers just the rest: 1/64 ft
            // gives 2 ft/s, and the foot does not overshoot.
            const float k = 4 * std::fmin(32 * dl, 1.0f) / dl;
            for (int i = 0; i < 3; ++i)
                v[i] = k * d[i];
        }
    }
    // Reached once per crash: on the next tick the timer is already 0, so bike_step no longer
    // calls this function.
    if (a.crash_timer == 0) bike_seat_rider(bike);
}

} // namespace

void bike_step_reset_for_tests() {
    g_step = StepModule{};
    race_clock().tick = 0;
}

float bike_lean_angle(dBodyID body) {
    // The matrix is stored as rows of four, the fourth value being padding, so a column is read at
    // steps of 4.
    const dReal *R = dBodyGetRotation(body);
    // Columns of the rotation: the body's up axis and its forward (-z).
    const float u[3] = {float(R[1]), float(R[5]), float(R[9])};
    const float fx = float(-R[2]), fz = float(-R[10]);
    const float hl = std::sqrt(fx * fx + fz * fz);
    // Pointing straight up or down the heading is the up axis itself, about
    // which there is no roll.
    if (!(hl > 1e-6f)) return 0;
    const float hx = fx / hl, hz = fz / hl;
    // The up axis along the horizontal direction to the right of the heading: the sine of the lean
    // to the right. At 0.5 the result is acos(0.5) - pi/2, or -30 degrees.
    const float s = u[2] * hx - u[0] * hz;
    // Rounding can carry the sine slightly past 1, where acos would return NaN; the clamp prevents
    // that.
    return std::acos(bike_clampf(s, -1, 1)) - kPi / 2;
}

// The strength fades in with the velocity error: nothing at 0.25 ft/s, 0.4 of it at 0.75 and the
// whole from 1.5 up. The vertical error counts toward that size although no vertical force is
// added, so a falling body gets a smaller horizontal share.
void bike_force_toward_velocity(dBodyID body, float strength, const float target[3]) {
    const dReal *v = dBodyGetLinearVel(body);
    const float d[3] = {float(v[0]) - target[0], float(v[1]) - target[1], float(v[2]) - target[2]};
    const float d2 = len_sq(d);
    if (d2 < 0.0625f) return;
    const float dl = std::sqrt(d2);
    const float k = bike_clamp01((dl - 0.25f) * 0.8f);
    const float s = -(k * strength / dl);
    dBodyAddForce(body, s * d[0], 0, s * d[2]);
}

void bike_tether_points(dBodyID a, const float pa[3], dBodyID b, const float pb[3], float r) {
    float wa[3], wb[3];
    to_world(a, pa, wa);
    to_world(b, pb, wb);
    const float v[3] = {wb[0] - wa[0], wb[1] - wa[1], wb[2] - wa[2]};
    const float v2 = len_sq(v);
    // This also catches coincident points with no slack, which would otherwise give a contact with
    // a zero normal.
    if (v2 <= r * r) return;
    // The normal is the difference vector itself, unnormalised: the pull
    // grows with the stretch.
    dContact c;
    // The whole struct may be copied into a joint log, so fields not set below must hold zeros and
    // not stack leftovers.
    std::memset(&c, 0, sizeof c);
    c.surface.mode = dContactSoftERP | dContactSoftCFM;
    c.surface.mu = 0;
    const float kp = 5000, kd = 500;
    // The usual conversion of a spring kp and damper kd to ERP and CFM for one tick: kp / 128 is
    // about 39, so ERP is 39 / 539 = 0.072 and CFM 1 / 539. Both depend on the tick length.
    c.surface.soft_erp = kBikeTick * kp / (kBikeTick * kp + kd);
    c.surface.soft_cfm = 1 / (kBikeTick * kp + kd);
    // A contact pushes its first body along the normal. Here the normal runs from a to b, so the
    // push draws the two points together; swapping the bodies without turning the normal would
    // drive them apart.
    for (int k = 0; k < 3; ++k)
        c.geom.pos[k] = wa[k], c.geom.normal[k] = v[k];
    c.geom.depth = std::sqrt(v2) - r;
    bike_make_contact_joint(a, b, c);
}

void bike_joint_log_set(BikeJointLog *log) { t_joint_log = log; }

void bike_make_contact_joint(dBodyID a, dBodyID b, const dContact &c) {
    if (t_joint_log) {
        BikeJointOp op;
        op.kind = BikeJointOp::kContact;
        op.b1 = a, op.b2 = b;
        // Copied by value, because the caller's contact is usually a local that is gone by the
        // time the log is replayed.
        op.contact = c;
        t_joint_log->ops.push_back(op);
        return;
    }
    dJointID j = dJointCreateContact(physics_world(), physics_contact_group(), &c);
    dJointAttach(j, a, b);
}

void bike_make_frame_motor(dBodyID body, const dReal axis[3], dReal velocity, dReal fmax) {
    if (t_joint_log) {
        BikeJointOp op;
        op.kind = BikeJointOp::kFrameMotor;
        op.b1 = body, op.b2 = nullptr;
        for (int k = 0; k < 3; ++k) op.axis[k] = axis[k];
        op.velocity = velocity, op.fmax = fmax;
        t_joint_log->ops.push_back(op);
        return;
    }
    dJointID m = dJointCreateAMotor(physics_world(), physics_contact_group());
    // With no second body the motor works against the static world, so the bike gets no opposite
    // torque from it.
    dJointAttach(m, body, nullptr);
    dJointSetAMotorMode(m, dAMotorUser);
    dJointSetAMotorNumAxes(m, 1);
    dJointSetAMotorAxis(m, 0, 0, axis[0], axis[1], axis[2]);
    dJointSetAMotorParam(m, dParamVel, velocity);
    dJointSetAMotorParam(m, dParamFMax, fmax);
}

void bike_joint_log_replay(BikeJointLog &log) {
    BikeJointLog *const was = t_joint_log;
    // The two make functions must see no log here. Otherwise they would append to one again
    // instead of making joints, and if it were the log being replayed, the vector would grow under
    // the loop.
    t_joint_log = nullptr;
    for (const BikeJointOp &op : log.ops)
        if (op.kind == BikeJointOp::kContact)
            bike_make_contact_joint(op.b1, op.b2, op.contact);
        else
            bike_make_frame_motor(op.b1, op.axis, op.velocity, op.fmax);
    log.ops.clear();
    t_joint_log = was;
}

// A crash that starts inside the coming step need not be foreseen: bike_step runs crashed_rider
// only for a rider who was down on entry.
int bike_step_reads_race(const BikeState *bike) {
    return crashed(bike) || bike_dab_may_turn_round(bike);
}

void bike_crash_start(BikeState *bike) {
    dBodyID rider = bike->bodies[kBodyRider];
    // Detaching from both bodies keeps the joint object but takes it out of the simulation, so it
    // can be attached again when the rider is back.
    dJointAttach(bike->joints[kJointRider], nullptr, nullptr);
    float feet[2][3];
    bike_rider_foot_points(bike, feet[0], nullptr, feet[1], nullptr);
    for (int s = 0; s < 2; ++s) {
        dVector3 v;
        // The velocity at the foot includes the rider's spin, so the limb points leave with the
        // motion the feet really had.
        dBodyGetPointVel(rider, feet[s][0], feet[s][1], feet[s][2], v);
        for (int k = 0; k < 3; ++k) {
            bike->limb_points[s][0][k] = feet[s][k];
            bike->limb_points[s][1][k] = float(v[k]);
        }
    }
    bike->assist.crash_timer = kBikeCrashTicks;
}

int bike_check_ejection(BikeState *bike) {
    dBodyID frame = bike->bodies[kBodyFrame], rider = bike->bodies[kBodyRider];
    const dReal *rp = dBodyGetPosition(rider), *rv = dBodyGetLinearVel(rider);
    dVector3 seat_v;
    // The frame's velocity at the rider's centre, its rotation included. A bike pitching or
    // rolling with the rider on it therefore does not count as throwing him off.
    dBodyGetPointVel(frame, rp[0], rp[1], rp[2], seat_v);
    const float rel[3] = {float(rv[0] - seat_v[0]), float(rv[1] - seat_v[1]),
                          float(rv[2] - seat_v[2])};
    // bike_step fills this slot at its end, so at this point it still holds the velocity of four
    // ticks ago.
    const float *old = bike->rider_velocity_ring[race_clock().tick & 3];
    // Four ticks are 1/32 s, hence the factor 32. Free fall changes the vertical speed by -32 ft/s
    // each second, which the added 32 brings to 0. A change of 43 ft/s within the four ticks is
    // just the limit, 43 x 32 = 1376.
    const float acc[3] = {(float(rv[0]) - old[0]) * 32, (float(rv[1]) - old[1]) * 32 + 32,
                          (float(rv[2]) - old[2]) * 32};
    const bool thrown = len_sq(rel) > 961 || len_sq(acc) > 1893376;
    // bike_step lowers the ramp by 1 before this test, so a ramp of 1128 protects the rider for
    // 127 ticks, about a second.
    if (!thrown || bike->recovery_ramp > 1000) return 0;
    bike_crash_start(bike);
    return 1;
}

// Adds up what the joints did to both of their bodies, with moments taken about the frame's
// position. Equal and opposite pairs cancel in the sums, so what is left is their net effect on
// the bike as a whole, and the frame gets the opposite.
void bike_apply_joint_reaction(BikeState *bike) {
    const dReal *pf = dBodyGetPosition(bike->bodies[kBodyFrame]);
    double F[3] = {0, 0, 0}, T[3] = {0, 0, 0};
    for (int i = 0; i < kBikeJointCount; ++i) {
        dJointID j = bike->joints[i];
        dBodyID b1 = dJointGetBody(j, 0), b2 = dJointGetBody(j, 1);
        // One joint lacking a body, such as a detached rider hinge, drops the whole correction:
        // the sums mean nothing unless each joint is in them.
        if (!b1 || !b2) return;
        const dJointFeedback &fb = bike->feedback[i];
        const dReal *p1 = dBodyGetPosition(b1), *p2 = dBodyGetPosition(b2);
        const double r1[3] = {p1[0] - pf[0], p1[1] - pf[1], p1[2] - pf[2]};
        const double r2[3] = {p2[0] - pf[0], p2[1] - pf[1], p2[2] - pf[2]};
        for (int k = 0; k < 3; ++k) {
            // The cyclic indices of a cross product: for k = 0 they are 1 and 2, giving the x part
            // of r x f.
            const int a = (k + 1) % 3, b = (k + 2) % 3;
            F[k] += fb.f1[k] + fb.f2[k];
            T[k] += fb.t1[k] + fb.t2[k] + (r1[a] * fb.f1[b] - r1[b] * fb.f1[a]) +
                    (r2[a] * fb.f2[b] - r2[b] * fb.f2[a]);
        }
    }
    dBodyAddForce(bike->bodies[kBodyFrame], -F[0], -F[1], -F[2]);
    dBodyAddTorque(bike->bodies[kBodyFrame], -T[0], -T[1], -T[2]);
}

void bike_step(BikeState *bike, int active) {
    if (!active) {
        for (dBodyID b : bike->bodies) {
            dBodySetForce(b, 0, 0, 0);
            dBodySetTorque(b, 0, 0, 0);
        }
        return;
    }
    const int tick = race_clock().tick;

    // 1. The recovery ramp drifts back to 1000.
    float &ramp = bike->recovery_ramp;
    // From 0 the climb takes 160 ticks to reach 40 and 240 more to reach 1000, about 3 seconds in
    // total.
    if (ramp > 1000)
        ramp = std::fmax(ramp - 1, 1000.0f);
    else if (ramp < 1000)
        ramp = std::fmin(ramp + (ramp < 40 ? 0.25f : 4.0f), 1000.0f);

    // 2-3. Crash detection, and the crashed rider's way back.
    const bool was_crashed = crashed(bike);
    // Both tests use the state on entry. A crash found now leaves the tethers to the next tick,
    // and a rider reseated now is not tested for ejection until then.
    if (!was_crashed) bike_check_ejection(bike);
    if (was_crashed) crashed_rider(bike);

    // 4. Back up and dab when stopped change these for this step only.
    const float sit_dab = bike->sit_dab, front_brake = bike->front_brake,
                rear_brake = bike->rear_brake;
    bike_step_stopped_assists(bike);

    // 5-7. Rider springs and suspension.
    bike_step_rider_springs(bike);
    bike_step_suspension(bike);

    // 8-9. Steering, then engine, clutch, gearbox and brakes.
    bike_step_steering(bike);
    bike_step_engine(bike);

    // 10. Steering damping: every turn of the front wheel but its spin.
    {
        dBodyID wheel = bike->bodies[kBodyFrontWheel];
        const dReal *R = dBodyGetRotation(wheel), *w = dBodyGetAngularVel(wheel);
        // The wheel's own x axis, which is its axle, in world coordinates. Subtracting the angular
        // velocity along it leaves the spin undamped, while turning and tipping are slowed.
        const dReal n[3] = {R[0], R[4], R[8]};
        const dReal nw = n[0] * w[0] + n[1] * w[1] + n[2] * w[2];
        const dReal k = bike->assist.steering_damping;
        const dReal T[3] = {(n[0] * nw - w[0]) * k, (n[1] * nw - w[1]) * k, (n[2] * nw - w[2]) * k};
        dBodyAddTorque(wheel, T[0], T[1], T[2]);
        // The opposite torque on the frame keeps the damping internal to the bike, so it cannot
        // turn the whole bike.
        dBodyAddTorque(bike->bodies[kBodyFrame], -T[0], -T[1], -T[2]);
    }

    // 11. The joints' reaction on the frame.
    if (tick >= 2 && !crashed(bike)) bike_apply_joint_reaction(bike);

    // 12. Dab and turn-around; then the inputs the assists changed go back.
    bike_step_dab(bike);
    // This has to wait until the dab is done, because steering, engine and dab run on the values
    // the stopped assists chose.
    bike->sit_dab = sit_dab;
    bike->front_brake = front_brake;
    bike->rear_brake = rear_brake;

    // 13-14. Limbs, and the rider's velocity for the crash test.
    bike_step_limbs(bike);
    const dReal *rv = dBodyGetLinearVel(bike->bodies[kBodyRider]);
    // Written last, since the ejection test needed the old value in this same slot. It is also
    // kept up during a crash, so the ring holds recent velocities when the rider is back.
    float *slot = bike->rider_velocity_ring[tick & 3];
    for (int k = 0; k < 3; ++k)
        slot[k] = float(rv[k]);
}
