// Packing a bike into a rider frame and putting a bike into a frame's pose.
#include "bike/frame.h"

#include "bike/bike.h"
#include "bike/step.h"
#include "track/terrain.h"
#include "game/race.h"

#include <cmath>

namespace {

// Converts between a bike's live physics bodies and joints and packed fixed-point fields. Packing
// scales poses and joint values into 0 to 1 and rounds them down to whole steps. Applying a frame
// works down a chain, because each part is placed from one already posed: the frame body, then the
// upper fork and swingarm, then the lower fork, then the wheels. frame_front_wheel_point follows
// the fork part of that chain with plain matrices and moves no body. Positions are scaled by the
// loaded terrain, so packing and unpacking must happen on the same one.
constexpr double kPi = 3.14159265358979323846;

// floor(f x max) of f clamped to [0, 1]; NaN gives 0. A value within 1/64
// of a step below the next step counts as that step, so that a decoded field
// packs back to the same bytes despite float rounding on the way.
uint32_t encode(double f, uint32_t max) {
    if (!(f > 0)) return 0;
    if (f >= 1) return max;
    const double v = std::floor(f * max + 1.0 / 64);
    // The added 1/64 can lift an f just under 1 to the top step: with max 255, f = 0.99995 gives
    // 254.987 + 0.016, floored to 255.
    return v >= max ? max : uint32_t(v);
}

// The fraction of x within [lo, lo + span], clamped.
double fraction(double x, double lo, double span) {
    // A span of zero or less, such as a fork without travel, gives 0 instead of a division by
    // zero. encode cuts off results outside 0 to 1.
    return span > 0 ? (x - lo) / span : 0.0;
}

// Lowest byte first, whatever the machine's own byte order: 0x123456 in 3 bytes is stored as 56 34
// 12. Bits above the given width are dropped.
void put_le(uint8_t *p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t get_le(const uint8_t *p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

// The inverse of encode for 1, 2 or 3 bytes. Dividing by the largest field value, not by a power
// of two, lets a field of all ones decode to exactly 1.
double decode(const uint8_t *p, int bytes) {
    const uint32_t max = bytes == 3 ? 0xFFFFFFu : bytes == 2 ? 0xFFFFu : 0xFFu;
    return double(get_le(p, bytes)) / max;
}

// S is the side of the square that x, z and height are scaled by, and B the height its vertical
// range starts from. Each keeps its default unless the terrain has a usable value, so S stays
// above 0 and can be divided by.
void terrain_square(double &S, double &B) {
    const Terrain *t = terrain_current();
    S = 1, B = 0;
    if (t && std::isfinite(t->extent) && t->extent > 0) S = t->extent;
    if (t && std::isfinite(t->min_height)) B = t->min_height;
}

void put_quat(uint8_t *p, const dReal *q) {
    // Maps -1..1 to 0..1. Zero falls between two steps: 0.5 * 65535 = 32767.5 is stored as 32767
    // and decodes to about -0.000015, so get_quat has to normalise again.
    for (int i = 0; i < 4; ++i) put_le(p + 2 * i, encode((double(q[i]) + 1) / 2, 0xFFFF), 2);
}

// Decoded components normalised; a (nearly) zero one becomes the identity.
void get_quat(const uint8_t *p, dQuaternion q) {
    double len = 0;
    for (int i = 0; i < 4; ++i) {
        q[i] = 2 * decode(p + 2 * i, 2) - 1;
        len += q[i] * q[i];
    }
    len = std::sqrt(len);
    if (!(len > 1e-6)) {
        q[0] = 1, q[1] = q[2] = q[3] = 0;
        return;
    }
    for (int i = 0; i < 4; ++i) q[i] /= len;
}

// a and b are points of the bike's model at rest, so a - b is an offset in the body's own axes.
// The result uses the body's present position and rotation, so the body must already be posed.
void body_point(dBodyID body, const float a[3], const float b[3], double extra_scale,
                const float *extra, dVector3 out) {
    double d[3];
    for (int k = 0; k < 3; ++k) d[k] = double(a[k]) - b[k] + (extra ? extra_scale * extra[k] : 0);
    dBodyGetRelPointPos(body, d[0], d[1], d[2], out);
}

void unit(const float v[3], float out[3]) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int k = 0; k < 3; ++k) out[k] = len > 0 ? v[k] / len : 0;
}

// A times B applies B in A's own axes. out must be a different matrix from A and B, since it is
// written while they are still being read.
void mul_rot(const dReal *A, const dMatrix3 B, dMatrix3 out) { dMultiply0(out, A, B, 3, 3, 3); }

void set_pose(dBodyID body, const dVector3 p, const dMatrix3 R) {
    dBodySetPosition(body, p[0], p[1], p[2]);
    dBodySetRotation(body, R);
}

// The rotation vector of the turn from orientation a to orientation b.
void rotation_vector(const dReal *qa, const dReal *qb, double out[3]) {
    // r = b * conj(a)
    const double aw = qa[0], ax = -qa[1], ay = -qa[2], az = -qa[3];
    // ax, ay and az above already hold the negated vector part of a. As b = r * a, the turn r is
    // in world axes, which is what dBodySetAngularVel expects.
    const double bw = qb[0], bx = qb[1], by = qb[2], bz = qb[3];
    double rw = bw * aw - bx * ax - by * ay - bz * az;
    double rx = bw * ax + bx * aw + by * az - bz * ay;
    double ry = bw * ay - bx * az + by * aw + bz * ax;
    double rz = bw * az + bx * ay - by * ax + bz * aw;
    // r and -r are the same rotation. Taking the one with rw >= 0 gives the shorter way round, at
    // most half a turn.
    if (rw < 0) rw = -rw, rx = -rx, ry = -ry, rz = -rz;
    const double s = std::sqrt(rx * rx + ry * ry + rz * rz);
    if (!(s > 0)) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    // Half the angle has sine s and cosine rw. For a quarter turn both are 0.7071, atan2 gives
    // pi/4 and the angle is pi/2.
    const double angle = 2 * std::atan2(s, rw);
    out[0] = rx / s * angle, out[1] = ry / s * angle, out[2] = rz / s * angle;
}


// The frame body's position from the frame's 24-bit fields.
void decode_position(const uint8_t *f, double P[3]) {
    double S, B;
    terrain_square(S, B);
    P[0] = S * decode(f + kFramePosX, 3);
    P[1] = B + S * decode(f + kFramePosY, 3);
    P[2] = S * decode(f + kFramePosZ, 3);
}

// The upper fork's turn about the steering axis by the frame's angle.
void steering_turn(const BikeInfo &info, const uint8_t *f, dMatrix3 turn) {
    // Byte 0 is -45 degrees and 255 is +45. Straight ahead packs as 127, which decodes to about
    // -0.18 degrees.
    const double steer = decode(f + kFrameSteer, 1) * kPi / 2 - kPi / 4;
    dRFromAxisAndAngle(turn, info.fork_upper_pos[0] - info.fork_lower_pos[0],
                       info.fork_upper_pos[1] - info.fork_lower_pos[1],
                       info.fork_upper_pos[2] - info.fork_lower_pos[2], steer);
}

// The lower fork's travel along the slider, and the slider's unit axis w.
double fork_slide(const BikeInfo &info, const uint8_t *f, float w[3]) {
    const float axis[3] = {info.fork_lower_pos[0] - info.fork_upper_pos[0],
                           info.fork_lower_pos[1] - info.fork_upper_pos[1],
                           info.fork_lower_pos[2] - info.fork_upper_pos[2]};
    unit(axis, w);
    const double L = info.fork_travel;
    // The result runs from -L for byte 0 to 0 for byte 255. As w points from the upper fork to the
    // lower, a negative slide draws the lower fork up: L = 0.3 and byte 204 give 0.24 - 0.3 =
    // -0.06.
    return decode(f + kFrameFork, 1) * L - L;
}

} // namespace

int frame_size_for_version(int version) {
    return version == 4 ? kFrameSizeV4 : version == 5 ? kFrameSize : 0;
}

// Steering, swingarm, fork and axle values come from the joints, while the frame and rider poses
// come from their bodies. The other bodies need no fields, since frame_apply rebuilds them from
// these.
void frame_pack_pose(const BikeState *bike, uint8_t out[kFrameSize]) {
    double S, B;
    terrain_square(S, B);
    const BikeInfo &info = bike->info;
    dBodyID frame = bike->bodies[kBodyFrame], rider = bike->bodies[kBodyRider];
    const dReal *p = dBodyGetPosition(frame);
    put_le(out + kFramePosX, encode(fraction(p[0], 0, S), 0xFFFFFF), 3);
    put_le(out + kFramePosY, encode(fraction(p[1], B, S), 0xFFFFFF), 3);
    put_le(out + kFramePosZ, encode(fraction(p[2], 0, S), 0xFFFFFF), 3);
    put_quat(out + kFrameQuat, dBodyGetQuaternion(frame));
    const double steer = dJointGetHingeAngle(bike->joints[kJointSteering]);
    out[kFrameSteer] = uint8_t(encode(fraction(steer, -kPi / 4, kPi / 2), 0xFF));
    // The range of both is -T..0 and -L..0, so a joint past its zero position packs as 255.
    const double T = info.swingarm_travel, L = info.fork_travel;
    out[kFrameSwingarm] =
        uint8_t(encode(fraction(dJointGetHingeAngle(bike->joints[kJointSwingarm]), -T, T), 0xFF));
    out[kFrameFork] =
        uint8_t(encode(fraction(dJointGetSliderPosition(bike->joints[kJointFork]), -L, L), 0xFF));
    // The rider is stored relative to the frame body but along world axes, so frame_apply adds the
    // offset without turning it. Over a span of 32, one step is about 0.0005.
    const dReal *rp = dBodyGetPosition(rider);
    for (int k = 0; k < 3; ++k)
        put_le(out + kFrameRiderOffset + 2 * k,
               encode(fraction(double(rp[k]) - p[k], -16, 32), 0xFFFF), 2);
    put_quat(out + kFrameRiderQuat, dBodyGetQuaternion(rider));
    out[kFrameFrontAxle] = uint8_t(
        encode(fraction(dJointGetHingeAngle(bike->joints[kJointFrontAxle]), -kPi, 2 * kPi), 0xFF));
    out[kFrameRearAxle] = uint8_t(
        encode(fraction(dJointGetHingeAngle(bike->joints[kJointRearAxle]), -kPi, 2 * kPi), 0xFF));
}

void frame_pack(const BikeState *bike, uint8_t out[kFrameSize]) {
    frame_pack_pose(bike, out);
    uint8_t status;
    const int timer = bike->assist.crash_timer;
    if (timer > 0) {
        // A timer of 1 gives code 0 and one of 128 or more gives 15. frame_apply turns code c back
        // into c * 127 / 15 + 1, so 64 packs as 7 and returns as 60.
        const long code = (15L * timer - 15) / 127;
        status = uint8_t(7 | (code < 15 ? code : 15) << 4);
    } else {
        // Gear stops at 6 because 7 in the low three bits marks a crash.
        const int gear = bike->gear < 0 ? 0 : bike->gear > 6 ? 6 : bike->gear;
        const uint32_t throttle = encode(double(bike->throttle), 15);
        status = uint8_t(gear | (bike->dab > 0 ? 8 : 0) | throttle << 4);
    }
    out[kFrameStatus] = status;
    // engine_speed is in radians per second. A speed of 100 is 954.9 rpm, stored as 1909, and one
    // step is about half an rpm.
    const double rpm = double(bike->engine_speed) * 60 / (2 * kPi);
    put_le(out + kFrameRpm, encode(rpm / 32768, 0xFFFF), 2);
}

int frame_apply(BikeState *bike, const uint8_t *f, int version, int n) {
    if (version != 4 && version != 5) return 0;
    const bool v5 = version == 5;
    const BikeInfo &info = bike->info;
    dBodyID *bodies = bike->bodies;
    // The old poses are copied because ODE's getters return pointers into the bodies, whose
    // contents change as soon as the new pose is set.
    const bool have_tick = race_clock().tick > 0;
    dVector3 old_pos[kBikeBodyCount];
    dQuaternion old_q[kBikeBodyCount];
    if (have_tick)
        for (int i = 0; i < kBikeBodyCount; ++i) {
            const dReal *p = dBodyGetPosition(bodies[i]), *q = dBodyGetQuaternion(bodies[i]);
            for (int k = 0; k < 3; ++k) old_pos[i][k] = p[k];
            for (int k = 0; k < 4; ++k) old_q[i][k] = q[k];
        }

    // Frame body.
    dBodyID frame = bodies[kBodyFrame];
    double P[3];
    decode_position(f, P);
    dBodySetPosition(frame, P[0], P[1], P[2]);
    dQuaternion q;
    get_quat(f + kFrameQuat, q);
    dBodySetQuaternion(frame, q);
    // This points at the frame body's live matrix, so it is right only after the orientation has
    // been set above.
    const dReal *frame_R = dBodyGetRotation(frame);

    // Upper fork about the steering axis.
    dVector3 p;
    dMatrix3 R, turn;
    body_point(frame, info.fork_upper_pos, info.frame_pos, 0, nullptr, p);
    steering_turn(info, f, turn);
    // The steering axis is given in the frame's axes, so the turn goes on the right of the frame's
    // rotation.
    mul_rot(frame_R, turn, R);
    set_pose(bodies[kBodyForkUpper], p, R);

    // Swingarm about its pivot.
    const double T = info.swingarm_travel;
    const double arm = decode(f + kFrameSwingarm, 1) * T - T;
    dRFromAxisAndAngle(turn, 1, 0, 0, arm);
    {
        double d[3], r[3];
        for (int k = 0; k < 3; ++k) d[k] = double(info.swingarm_pos[k]) - info.swingarm_pivot[k];
        // The arm swings about its pivot, not its centre, so its offset from the pivot is turned
        // before the pivot is added back. Rows of a dMatrix3 are four values apart, hence 4 * k.
        for (int k = 0; k < 3; ++k)
            r[k] = turn[4 * k] * d[0] + turn[4 * k + 1] * d[1] + turn[4 * k + 2] * d[2];
        dBodyGetRelPointPos(frame, info.swingarm_pivot[0] + r[0] - info.frame_pos[0],
                            info.swingarm_pivot[1] + r[1] - info.frame_pos[1],
                            info.swingarm_pivot[2] + r[2] - info.frame_pos[2], p);
    }
    mul_rot(frame_R, turn, R);
    set_pose(bodies[kBodySwingarm], p, R);

    // Lower fork along the slider.
    {
        float w[3];
        const double slide = fork_slide(info, f, w);
        body_point(bodies[kBodyForkUpper], info.fork_lower_pos, info.fork_upper_pos, slide, w, p);
    }
    // The lower fork only slides, so it shares the upper fork's rotation.
    set_pose(bodies[kBodyForkLower], p, dBodyGetRotation(bodies[kBodyForkUpper]));

    // Rider.
    dBodyID rider = bodies[kBodyRider];
    // Kept as a lambda because it runs a second time when a crash ends.
    auto place_rider = [&] {
        if (v5) {
            const dReal *fp = dBodyGetPosition(frame);
            dBodySetPosition(rider, fp[0] + decode(f + kFrameRiderOffset, 2) * 32 - 16,
                             fp[1] + decode(f + kFrameRiderOffset + 2, 2) * 32 - 16,
                             fp[2] + decode(f + kFrameRiderOffset + 4, 2) * 32 - 16);
            dQuaternion rq;
            get_quat(f + kFrameRiderQuat, rq);
            dBodySetQuaternion(rider, rq);
        } else {
            // Format 4 has one byte for the rider: 0 is rider_offset_min and 255 is
            // rider_offset_max along the offset axis. The rider then takes the frame's
            // orientation.
            const double k = info.rider_offset_min +
                             (double(info.rider_offset_max) - info.rider_offset_min) *
                                 decode(f + kFrameRiderOffset, 1);
            float v[3];
            unit(info.rider_offset_axis, v);
            dVector3 rp;
            body_point(frame, info.rider_pos, info.frame_pos, k, v, rp);
            set_pose(rider, rp, frame_R);
        }
    };
    place_rider();

    // Wheels.
    const int front_byte = v5 ? kFrameFrontAxle : 21, rear_byte = v5 ? kFrameRearAxle : 22;
    // Both formats share bytes 0 to 19. With a one-byte rider offset at 20 and no rider
    // orientation, format 4 has its axles at 21 and 22, status at 23 and rpm at 24 and 25.
    const double front = decode(f + front_byte, 1) * 2 * kPi - kPi;
    const double rear = decode(f + rear_byte, 1) * 2 * kPi - kPi;
    body_point(bodies[kBodyForkLower], info.front_wheel_pos, info.fork_lower_pos, 0, nullptr, p);
    dRFromAxisAndAngle(turn, -1, 0, 0, front);
    mul_rot(dBodyGetRotation(bodies[kBodyForkLower]), turn, R);
    set_pose(bodies[kBodyFrontWheel], p, R);
    body_point(bodies[kBodySwingarm], info.rear_wheel_pos, info.swingarm_pos, 0, nullptr, p);
    dRFromAxisAndAngle(turn, -1, 0, 0, rear);
    mul_rot(dBodyGetRotation(bodies[kBodySwingarm]), turn, R);
    set_pose(bodies[kBodyRearWheel], p, R);

    // Status.
    const int status = f[v5 ? kFrameStatus : 23];
    const bool crash_frame = (status & 7) == 7;
    if (crash_frame) {
        // Started only on the first frame of a crash. The timer is set afterwards from the status,
        // and its + 1 keeps it above 0 even for code 0, so the next crash frame does not start the
        // crash again.
        if (bike->assist.crash_timer <= 0) bike_crash_start(bike);
        bike->throttle = 0;
        bike->assist.crash_timer = ((status >> 4) * 127) / 15 + 1;
    } else {
        if (bike->assist.crash_timer > 0) {
            // Seat the rider so the hinge-2 attaches in its riding pose.
            bike_seat_rider(bike);
            // Seating may have moved the rider, so the frame's own rider pose is put back before
            // velocities are worked out.
            place_rider();
        }
        bike->assist.crash_timer = 0;
        const int gear = status & 7;
        bike_set_gear(bike, gear < 5 ? gear : 5);
        bike->throttle = float(status >> 4) / 15;
    }
    bike_step_limbs(bike);
    // A packed crash status leaves bit 3 clear, so crash_frame is tested as well. dab rises by a
    // fixed amount per applied frame, whatever n is, and stops at 1.
    if ((status & 8) || crash_frame) bike->dab = std::fmin(bike->dab + 8 * kBikeTick, 1.0f);

    bike->engine_speed = float(decode(f + (v5 ? kFrameRpm : 24), 2) * 32768 * 2 * kPi / 60);

    // Velocities from the change since the previous frame.
    if (n > 0 && have_tick) {
        const double dt = n * double(kBikeTick);
        for (int i = 0; i < kBikeBodyCount; ++i) {
            const dReal *np = dBodyGetPosition(bodies[i]);
            dBodySetLinearVel(bodies[i], (np[0] - old_pos[i][0]) / dt, (np[1] - old_pos[i][1]) / dt,
                              (np[2] - old_pos[i][2]) / dt);
            double w[3];
            rotation_vector(old_q[i], dBodyGetQuaternion(bodies[i]), w);
            dBodySetAngularVel(bodies[i], w[0] / dt, w[1] / dt, w[2] / dt);
        }
    }
    // Done even when the velocities are left alone, so the stored positions match the new pose in
    // either case.
    for (int i = 0; i < kBikeBodyCount; ++i) {
        const dReal *np = dBodyGetPosition(bodies[i]);
        for (int k = 0; k < 3; ++k) bike->stored_positions[i][k] = float(np[k]);
    }
    return 1;
}

void frame_front_wheel_point(const BikeState *bike, const uint8_t *f, double out[3]) {
    const BikeInfo &info = bike->info;
    double P[3];
    decode_position(f, P);
    dQuaternion q;
    get_quat(f + kFrameQuat, q);
    dMatrix3 R, turn, Ru;
    dQtoR(q, R);
    steering_turn(info, f, turn);
    mul_rot(R, turn, Ru);
    float w[3];
    const double slide = fork_slide(info, f, w);
    // Frame to the top of the fork, then down the turned fork to the axle.
    double a[3], b[3];
    for (int k = 0; k < 3; ++k) {
        a[k] = double(info.fork_upper_pos[k]) - info.frame_pos[k];
        // The lower fork shares the upper fork's rotation, so its own position cancels out of the
        // sum and only the slide remains. Any change to how frame_apply places the fork must be
        // made here too.
        b[k] = double(info.front_wheel_pos[k]) - info.fork_upper_pos[k] + slide * w[k];
    }
    for (int k = 0; k < 3; ++k)
        out[k] = P[k] + R[4 * k] * a[0] + R[4 * k + 1] * a[1] + R[4 * k + 2] * a[2] +
                 Ru[4 * k] * b[0] + Ru[4 * k + 1] * b[1] + Ru[4 * k + 2] * b[2];
}

void frame_snapshot_save(const BikeState *bike, float out[kFrameSnapshotFloats]) {
    // Seven values for each of seven bodies make 49, and throttle and rpm bring it to 51.
    // frame_snapshot_load reads in this same order.
    float *o = out;
    for (dBodyID b : bike->bodies) {
        const dReal *p = dBodyGetPosition(b), *q = dBodyGetQuaternion(b);
        for (int k = 0; k < 3; ++k) *o++ = float(p[k]);
        for (int k = 0; k < 4; ++k) *o++ = float(q[k]);
    }
    *o++ = bike->throttle;
    *o = float(double(bike->engine_speed) * 60 / (2 * kPi));
}

int frame_snapshot_load(BikeState *bike, const float in[kFrameSnapshotFloats]) {
    // Checking all values before the first body is touched is what leaves the bike unchanged on
    // refusal.
    for (int i = 0; i < kFrameSnapshotFloats; ++i)
        if (!std::isfinite(in[i])) return 0;
    const float *s = in;
    for (dBodyID b : bike->bodies) {
        dBodySetPosition(b, s[0], s[1], s[2]);
        double len = 0;
        dQuaternion q;
        for (int k = 0; k < 4; ++k) q[k] = s[3 + k], len += q[k] * q[k];
        // ODE normalises the quaternion it is given, so only one too short to have a direction
        // needs replacing.
        if (len > 1e-12) {
            dBodySetQuaternion(b, q);
        } else {
            const dQuaternion id = {1, 0, 0, 0};
            dBodySetQuaternion(b, id);
        }
        s += 7;
    }
    // s has moved past the bodies' 49 values, so s[0] is the throttle and s[1] the rpm.
    bike->throttle = bike_clamp01(s[0]);
    bike->engine_speed = float(double(s[1]) * 2 * kPi / 60);
    return 1;
}
