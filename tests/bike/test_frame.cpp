// Packed rider frames: pack and apply agree field by field, any bytes decode
// to a finite pose with unit quaternions, and the status byte's table.
#include "bike/frame.h"
#include "tests/bike/ride_fixture.h"
#include "game/race.h"

#include <cmath>
#include <cstring>
#include <random>

namespace {

using test_support::RideTest;

uint32_t le(const uint8_t *p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}
void put(uint8_t *p, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A unit quaternion in the frame's encoding.
void put_random_quat(std::mt19937 &rng, uint8_t *p) {
    std::normal_distribution<double> g;
    double q[4], len = 0;
    for (double &c : q) c = g(rng), len += c * c;
    len = std::sqrt(len);
    for (int i = 0; i < 4; ++i) put(p + 2 * i, uint32_t(std::floor((q[i] / len + 1) / 2 * 65535)), 2);
}

// A frame of a riding pose: random fields, unit quaternions, status riding.
void random_riding_frame(std::mt19937 &rng, uint8_t f[kFrameSize]) {
    for (int i = 0; i < kFrameSize; ++i) f[i] = uint8_t(rng());
    put_random_quat(rng, f + kFrameQuat);
    put_random_quat(rng, f + kFrameRiderQuat);
    f[kFrameStatus] = uint8_t((rng() % 5) | (rng() % 16) << 4); // gears the model has, no dab
}

bool body_sane(dBodyID b) {
    const dReal *p = dBodyGetPosition(b), *q = dBodyGetQuaternion(b);
    const dReal *v = dBodyGetLinearVel(b), *w = dBodyGetAngularVel(b);
    double len = 0;
    for (int k = 0; k < 4; ++k) {
        if (!std::isfinite(q[k])) return false;
        len += q[k] * q[k];
    }
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(p[k]) || !std::isfinite(v[k]) || !std::isfinite(w[k])) return false;
    return std::fabs(len - 1) < 1e-6;
}

// Apply then pack gives the bytes back: exactly, except that a quaternion
// component may move one step (the decoded quaternion is normalised) and an
// axle angle of -pi may come back as +pi.
TEST_F(RideTest, FrameApplyThenPackGivesTheFrameBack) {
    BikeState *b = place("crf250(2009)", 100, 100, 0);
    race_clock().tick = 10;
    std::mt19937 rng(11);
    for (int round = 0; round < 500; ++round) {
        uint8_t f[kFrameSize], g[kFrameSize];
        random_riding_frame(rng, f);
        frame_apply(b, f, 5, 1);
        frame_pack(b, g);
        for (int at : {kFramePosX, kFramePosY, kFramePosZ})
            ASSERT_EQ(le(g + at, 3), le(f + at, 3)) << "round " << round << " byte " << at;
        for (int at : {kFrameQuat, kFrameRiderQuat})
            for (int c = 0; c < 4; ++c)
                ASSERT_LE(std::abs(int(le(g + at + 2 * c, 2)) - int(le(f + at + 2 * c, 2))), 1)
                    << "round " << round << " byte " << at + 2 * c;
        for (int at : {kFrameSteer, kFrameSwingarm, kFrameFork, kFrameStatus})
            ASSERT_EQ(g[at], f[at]) << "round " << round << " byte " << at;
        for (int at : {kFrameFrontAxle, kFrameRearAxle})
            ASSERT_EQ(g[at] % 255, f[at] % 255) << "round " << round << " byte " << at;
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(le(g + kFrameRiderOffset + 2 * c, 2), le(f + kFrameRiderOffset + 2 * c, 2));
        ASSERT_EQ(le(g + kFrameRpm, 2), le(f + kFrameRpm, 2)) << "round " << round;
    }
}

// A live pose packs and applies back within one step of every field's
// resolution.
TEST_F(RideTest, FramePackThenApplyKeepsThePose) {
    BikeState *b = place("kx250f(2009)", 120, 90, 0.7f);
    ScriptedRider r;
    RideCommand c = ride_command(3 * 128);
    c.channel[kChanThrottle] = 0.6f;
    c.channel[kChanSteer] = 0.2f;
    r.script.push_back(c);
    ride(r, 3 * 128);
    const float S = terrain_current()->extent;
    double before[kBikeBodyCount][3];
    for (int i = 0; i < kBikeBodyCount; ++i)
        for (int k = 0; k < 3; ++k) before[i][k] = dBodyGetPosition(b->bodies[i])[k];
    const float rpm = b->engine_speed;
    uint8_t f[kFrameSize];
    frame_pack(b, f);
    frame_apply(b, f, 5, 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(dBodyGetPosition(b->bodies[kBodyFrame])[k], before[kBodyFrame][k],
                    S / 16777215.0 + 1e-9);
    // Other bodies follow from the joint values: within a fraction of a foot.
    for (int i = 0; i < kBikeBodyCount; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(dBodyGetPosition(b->bodies[i])[k], before[i][k], 0.1) << "body " << i;
    EXPECT_NEAR(b->engine_speed, rpm, 32768 * 2 * 3.1416 / 60 / 65535 + 1e-3);
}

// Random bytes of either format never give a non-finite value or a zero
// quaternion, with and without velocities from the previous frame.
TEST_F(RideTest, FrameFuzzAlwaysDecodesToAFinitePose) {
    BikeState *b = place("cr125", 100, 100, 0);
    race_clock().tick = 5;
    std::mt19937 rng(7);
    uint8_t f[kFrameSize];
    for (int round = 0; round < 2000; ++round) {
        const int version = round & 1 ? 4 : 5;
        const int size = frame_size_for_version(version);
        for (int i = 0; i < size; ++i) f[i] = uint8_t(rng());
        if (round % 7 == 0) // quaternion bytes at the middle: almost zero before normalising
            for (int i = kFrameQuat; i < kFrameQuat + 8; ++i) f[i] = i & 1 ? 0x7F : 0xFF;
        if (round % 11 == 0) std::memset(f, round % 22 ? 0xFF : 0, size);
        frame_apply(b, f, version, int(rng() % 3));
        for (int i = 0; i < kBikeBodyCount; ++i)
            ASSERT_TRUE(body_sane(b->bodies[i])) << "round " << round << " body " << i;
        ASSERT_TRUE(std::isfinite(b->engine_speed) && std::isfinite(b->throttle) &&
                    std::isfinite(b->dab));
        ASSERT_TRUE(b->assist.crash_timer >= 0 && b->assist.crash_timer <= 128);
        ASSERT_TRUE(b->gear >= 0 && b->gear <= 5);
    }
    EXPECT_EQ(frame_size_for_version(4), 26);
    EXPECT_EQ(frame_size_for_version(5), 39);
    EXPECT_EQ(frame_size_for_version(3), 0);
    EXPECT_EQ(frame_size_for_version(6), 0);
    EXPECT_EQ(frame_apply(b, f, 6, 0), 0);
}

// The status byte, applied and packed.
TEST_F(RideTest, FrameStatusByte) {
    struct Case {
        uint8_t status;
        int crash_timer, gear;
        float throttle, dab;
        uint8_t packs_as;
    } const cases[] = {
        {0x17, 9, -1, 0, 8.0f / 128, 0x07},       // crash code 1; timer 9 packs as code 0
        {0xF7, 128, -1, 0, 8.0f / 128, 0xF7},     // crash code 15
        {0x56, 0, 4, 1.0f / 3, 0, 0x54},          // no sixth gear on this model
        {0x0A, 0, 2, 0, 8.0f / 128, 0x0A},        // dab bit: +8 dt after the decay
        {0xF0, 0, 0, 1, 0, 0xF0},
    };
    for (const Case &c : cases) {
        BikeState *b = place("crf250(2009)", 100, 100 + 10 * float(bikes.size()), 0);
        race_clock().tick = 3;
        uint8_t f[kFrameSize];
        frame_pack(b, f);
        f[kFrameStatus] = c.status;
        frame_apply(b, f, 5, 0);
        EXPECT_EQ(b->assist.crash_timer, c.crash_timer) << int(c.status);
        if (c.gear >= 0) {
            EXPECT_EQ(b->gear, c.gear) << int(c.status);
        }
        EXPECT_FLOAT_EQ(b->throttle, c.throttle) << int(c.status);
        EXPECT_FLOAT_EQ(b->dab, c.dab) << int(c.status);
        EXPECT_EQ(dJointGetBody(b->joints[kJointRider], 0) != nullptr, c.crash_timer == 0);
        uint8_t g[kFrameSize];
        frame_pack(b, g);
        EXPECT_EQ(g[kFrameStatus], c.packs_as) << int(c.status);
        // A riding frame afterwards puts the rider back on the bike.
        f[kFrameStatus] = 0x01;
        frame_apply(b, f, 5, 0);
        EXPECT_EQ(b->assist.crash_timer, 0);
        EXPECT_NE(dJointGetBody(b->joints[kJointRider], 0), nullptr);
        EXPECT_EQ(b->gear, 1);
    }
}

// Values outside their ranges pack at the clamped ends.
TEST_F(RideTest, FramePackClampsOutOfRangeValues) {
    BikeState *b = place("crf250(2009)", 100, 100, 0);
    const Terrain *t = terrain_current();
    struct Case {
        double x, y, z;
        uint32_t px, py, pz;
    } const cases[] = {
        {-50, t->min_height - 10, t->extent + 30, 0, 0, 0xFFFFFF},
        {t->extent + 1, t->min_height + t->extent + 5, -1, 0xFFFFFF, 0xFFFFFF, 0},
        {NAN, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        dBodySetPosition(b->bodies[kBodyFrame], c.x, c.y, c.z);
        uint8_t f[kFrameSize];
        frame_pack(b, f);
        EXPECT_EQ(le(f + kFramePosX, 3), c.px);
        EXPECT_EQ(le(f + kFramePosY, 3), c.py);
        EXPECT_EQ(le(f + kFramePosZ, 3), c.pz);
    }
    // A rider thrown 40 ft: the offset packs at +16 ft, the far end.
    dBodySetPosition(b->bodies[kBodyFrame], 100, 5, 100);
    dBodySetPosition(b->bodies[kBodyRider], 140, 5, 60);
    b->engine_speed = 1e9f;
    uint8_t f[kFrameSize];
    frame_pack(b, f);
    EXPECT_EQ(le(f + kFrameRiderOffset, 2), 0xFFFFu);
    EXPECT_EQ(le(f + kFrameRiderOffset + 4, 2), 0u);
    EXPECT_EQ(le(f + kFrameRpm, 2), 0xFFFFu);
}

// Velocities come from the change between frames n ticks apart; n = 0 or the
// race's tick 0 leave them as they were.
TEST_F(RideTest, FrameApplyVelocitiesFromTheStep) {
    BikeState *b = place("crf250(2009)", 100, 100, 0);
    uint8_t f[kFrameSize];
    frame_pack(b, f);
    const double S = terrain_current()->extent;
    struct Case {
        int tick, n;
        bool sets;
    } const cases[] = {{5, 2, true}, {5, 0, false}, {0, 1, false}};
    for (const Case &c : cases) {
        race_clock().tick = c.tick;
        frame_apply(b, f, 5, 0);
        for (dBodyID body : b->bodies) dBodySetLinearVel(body, 1, 2, 3);
        uint8_t g[kFrameSize];
        std::memcpy(g, f, sizeof g);
        put(g + kFramePosX, le(f + kFramePosX, 3) + 1000, 3);
        frame_apply(b, g, 5, c.n);
        const dReal *v = dBodyGetLinearVel(b->bodies[kBodyFrame]);
        if (c.sets) {
            EXPECT_NEAR(v[0], 1000 * S / 16777215 * 128 / c.n, 1e-6);
            EXPECT_NEAR(v[1], 0, 1e-9);
            EXPECT_NEAR(dBodyGetAngularVel(b->bodies[kBodyFrame])[0], 0, 1e-9);
        } else {
            EXPECT_EQ(v[0], 1);
            EXPECT_EQ(v[2], 3);
        }
        for (int i = 0; i < kBikeBodyCount; ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_FLOAT_EQ(b->stored_positions[i][k], float(dBodyGetPosition(b->bodies[i])[k]));
    }
}

// Format 4 places the rider on the offset axis with the frame's rotation.
TEST_F(RideTest, FrameVersion4RiderOnTheOffsetAxis) {
    BikeState *b = place("crf250(2009)", 100, 100, 0);
    uint8_t f5[kFrameSize], f4[kFrameSizeV4];
    frame_pack(b, f5);
    std::memcpy(f4, f5, 20);
    f4[21] = f5[kFrameFrontAxle], f4[22] = f5[kFrameRearAxle], f4[23] = 0x32;
    f4[24] = f5[kFrameRpm], f4[25] = f5[kFrameRpm + 1];
    for (int byte : {0, 255}) {
        f4[20] = uint8_t(byte);
        frame_apply(b, f4, 4, 0);
        const BikeInfo &in = b->info;
        const float k = byte ? in.rider_offset_max : in.rider_offset_min;
        const float *a = in.rider_offset_axis;
        const float len = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        dVector3 want;
        dBodyGetRelPointPos(b->bodies[kBodyFrame],
                            in.rider_pos[0] - in.frame_pos[0] + k * a[0] / len,
                            in.rider_pos[1] - in.frame_pos[1] + k * a[1] / len,
                            in.rider_pos[2] - in.frame_pos[2] + k * a[2] / len, want);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(dBodyGetPosition(b->bodies[kBodyRider])[c], want[c], 1e-6);
        const dReal *qr = dBodyGetQuaternion(b->bodies[kBodyRider]);
        const dReal *qf = dBodyGetQuaternion(b->bodies[kBodyFrame]);
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(qr[c], qf[c], 1e-12);
        EXPECT_EQ(b->gear, 2);
        EXPECT_FLOAT_EQ(b->throttle, 0.2f);
    }
}

// The plain snapshot round-trips and refuses non-finite values.
TEST_F(RideTest, FrameSnapshotRoundTrip) {
    BikeState *b = place("crf250(2009)", 100, 100, 0.3f);
    b->throttle = 0.5f;
    b->engine_speed = 600;
    float s[kFrameSnapshotFloats], t[kFrameSnapshotFloats];
    frame_snapshot_save(b, s);
    EXPECT_EQ(frame_snapshot_load(b, s), 1);
    frame_snapshot_save(b, t);
    for (int i = 0; i < kFrameSnapshotFloats; ++i) EXPECT_NEAR(s[i], t[i], 1e-4) << i;
    s[3] = NAN;
    EXPECT_EQ(frame_snapshot_load(b, s), 0);
}

} // namespace
