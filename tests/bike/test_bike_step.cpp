// The pieces of the bike step one at a time, on a bike standing on flat
// ground (or held in the air), with the state each case needs set by hand.
#include "tests/bike/ride_fixture.h"
#include "track/gates.h"

#include <cmath>

namespace {

using test_support::RideTest;

constexpr float kPi = 3.1415927f;
// Rpm per radian per second, 60 / (2 pi). The cases speak rpm while engine_speed is in radians per
// second, so 9000 rpm goes in as about 942.5.
constexpr float kRpm = 9.549296f;

// ODE adds up the forces and torques on a body until the world steps or they are set. Tests that
// call a step function repeatedly without stepping the world must zero them, or one case's torque
// would be counted into the next.
void clear_accumulators(BikeState *b) {
    for (dBodyID body : b->bodies) {
        dBodySetForce(body, 0, 0, 0);
        dBodySetTorque(body, 0, 0, 0);
    }
}

float length(const dReal *v) {
    return float(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
}

// The expected entry is int(rpm * 0.002 + 0.5), one entry per 500 rpm: 249.9 gives 0.9998 and
// entry 0, 250.1 gives 1.0002 and entry 1, 6100 gives 12.7 and entry 12. The result is held to
// 0..49, and a negative or NAN speed must land on entry 0.
TEST_F(RideTest, EngineTorqueTakesTheNearestTableEntryWithoutInterpolation) {
    BikeState *b = place("crf250(2009)", 100, 100, 0.4f);
    b->front.depth = b->rear.depth = 0.1f;
    struct Case {
        float rpm;
        int entry;
    };
    const Case cases[] = {{0, 0},      {249.9f, 0},    {250.1f, 1}, {749.9f, 1}, {6100, 12},
                          {24240, 48}, {24250.5f, 49}, {1e7f, 49},  {-300, 0},   {NAN, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rpm);
        b->engine_speed = c.rpm / kRpm;
        const float open = b->info.torque_open[c.entry], closed = b->info.torque_closed[c.entry];
        for (float throttle : {0.0f, 0.25f, 1.0f}) {
            b->throttle = throttle;
            EXPECT_FLOAT_EQ(bike_get_engine_torque(b), closed + (open - closed) * throttle);
        }
    }
}

TEST_F(RideTest, StopWheeliesCutsOnlyTheDriveOfARisingFrontWheel) {
    BikeState *b = place("kx125", 100, 100, 0.4f);
    bike_set_stop_wheelies(b, 1);
    // At 9000 rpm the kx125 is on entry 18, where full throttle gives about 15.9, so a torque of
    // exactly 0 below has to come from the cut.
    b->engine_speed = 9000 / kRpm;
    struct Case {
        float front, rear, pitch_rate, throttle;
        bool cut;
    };
    const Case cases[] = {
        {0, 0.1f, 0, 1, true},      // wheelie: no drive
        {0, 0.1f, 0.5f, 1, true},   // nose still rising
        {0, 0.1f, -0.5f, 1, false}, // nose dropping: drive allowed
        {0.1f, 0.1f, 0, 1, false},  // both wheels down
        {0, 0, 0, 1, false},        // in the air
    };
    for (const Case &c : cases) {
        b->front.depth = c.front;
        b->rear.depth = c.rear;
        dBodySetAngularVel(b->bodies[kBodyFrame], 0, 0, 0);
        dVector3 w;
        // ODE takes angular velocity in world axes, and this bike stands turned by 0.4, so a pitch
        // rate about the frame's own x axis has to be rotated first.
        dBodyVectorToWorld(b->bodies[kBodyFrame], c.pitch_rate, 0, 0, w);
        dBodySetAngularVel(b->bodies[kBodyFrame], w[0], w[1], w[2]);
        b->throttle = c.throttle;
        EXPECT_EQ(bike_get_engine_torque(b) == 0, c.cut) << c.front << " " << c.pitch_rate;
    }
    // Engine braking stays in a wheelie.
    b->front.depth = 0;
    // Front up and rear down is again the pose that lost its drive above. With the throttle shut
    // at 12000 rpm the torque comes from entry 24 of the closed table, about -11, and must get
    // through.
    b->rear.depth = 0.1f;
    dBodySetAngularVel(b->bodies[kBodyFrame], 0, 0, 0);
    b->throttle = 0;
    b->engine_speed = 12000 / kRpm;
    EXPECT_LT(bike_get_engine_torque(b), 0);
}

// Below the clutch's threshold the wheel gets no torque and the engine feels no load, even at full
// throttle. The cases place that threshold between 4900 and 8000 rpm without pinning it down.
TEST_F(RideTest, AutoClutchHoldsTheEngineOffTheWheelBelowItsRpm) {
    BikeState *b = place("yz250f(2009)", 100, 100, 0.4f);
    struct Case {
        float rpm;
        bool drives;
    };
    for (const Case c : {Case{0, false}, Case{4900, false}, Case{8000, true}}) {
        SCOPED_TRACE(c.rpm);
        clear_accumulators(b);
        b->clutch = 1;
        b->throttle = 1;
        b->wheel_phase = float(dJointGetHingeAngle(b->joints[kJointRearAxle]));
        b->engine_speed = c.rpm / kRpm;
        const float before = b->engine_speed;
        bike_step_engine(b);
        const float torque = length(dBodyGetTorque(b->bodies[kBodyRearWheel]));
        if (c.drives) {
            EXPECT_GT(torque, 100);
        } else {
            EXPECT_EQ(torque, 0);
            // Free engine: full-throttle torque alone spins it up.
            const int i = int(std::fmin(c.rpm * 0.002f + 0.5f, 49));
            // One tick adds tick length times torque over inertia. At 4900 rpm, 9.8 + 0.5 is cut
            // to 10, so the open-throttle torque of entry 10 is the one expected.
            EXPECT_NEAR(b->engine_speed - before,
                        kBikeTick * b->info.torque_open[i] / b->engine_inertia, 1e-3);
        }
    }
}

// The option bits can be read off the cases: 0x08 lets the front brake go in a skid, 0x10 does so
// for the rear, and 0x04 drops the front brake when just the rear wheel is up. A slip of 1 still
// counts as grip and 3 as a skid.
TEST_F(RideTest, BrakesWithAntilockAndStopStoppies) {
    BikeState *b = place("rm125", 100, 100, 0.4f);
    struct Case {
        uint8_t options;
        float front_depth, front_slip, rear_depth, rear_slip;
        float front_torque, rear_torque;
    };
    const Case cases[] = {
        {0x0d, 0.1f, 1, 0.1f, 1, 250, 250}, // gripping
        {0x0d, 0.1f, 3, 0.1f, 3, 0, 250},   // front skids: antilock lets go
        {0x05, 0.1f, 3, 0.1f, 3, 250, 250}, // no antilock
        {0x1d, 0.1f, 1, 0.1f, 3, 250, 0},   // rear antilock
        {0x0d, 0.1f, 1, 0, 0, 0, 250},      // rear in the air: stop stoppies
        {0x09, 0.1f, 1, 0, 0, 250, 250},    // without stop stoppies
        {0x0d, 0, 3, 0, 3, 250, 250},       // both in the air
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << int(c.options) << " " << c.front_slip << " " << c.rear_depth);
        b->option_flags = c.options;
        b->front.depth = c.front_depth;
        b->rear.depth = c.rear_depth;
        b->front.point_velocity[0] = c.front_slip;
        b->rear.point_velocity[2] = c.rear_slip;
        b->front_brake = b->rear_brake = 1;
        bike_step_engine(b);
        // A brake here is the axle hinge's motor, with target speed 0 and FMax as the greatest
        // torque it may use to get there. Releasing the brake means FMax 0, which leaves the motor
        // without effect.
        EXPECT_FLOAT_EQ(dJointGetHingeParam(b->joints[kJointFrontAxle], dParamFMax),
                        c.front_torque);
        EXPECT_FLOAT_EQ(dJointGetHingeParam(b->joints[kJointRearAxle], dParamFMax), c.rear_torque);
        EXPECT_EQ(dJointGetHingeParam(b->joints[kJointFrontAxle], dParamVel), 0);
    }
}

// The ramp climbs 0.25 a tick up to 40 and 4 a tick after that: 160 ticks reach 40, and 240 more
// add 960 to make 1000. From above it loses 1 a tick, and at 1000 it rests.
TEST_F(RideTest, RecoveryRampRisesSlowlyThenFastAndFallsFromAbove) {
    BikeState *b = place("cr125", 100, 100, 0.4f);
    bike_translate(b, 0, 50, 0); // nothing touches: only the step runs
    struct Case {
        float start;
        int ticks;
        float expected;
    };
    const Case cases[] = {{0, 160, 40},      {0, 400, 1000},     {0, 399, 996},
                          {2000, 999, 1001}, {2000, 1000, 1000}, {1000, 50, 1000}};
    for (const Case &c : cases) {
        b->recovery_ramp = c.start;
        for (int i = 0; i < c.ticks; ++i) {
            bike_step(b, 1);
            // The world is not stepped in this test, so contact joints and forces left by
            // bike_step have to be dropped by hand or they would pile up over hundreds of ticks.
            dJointGroupEmpty(physics_contact_group());
            clear_accumulators(b);
        }
        EXPECT_FLOAT_EQ(b->recovery_ramp, c.expected) << c.start << " + " << c.ticks;
    }
    EXPECT_EQ(b->assist.crash_timer, 0);
}

TEST_F(RideTest, InactiveStepOnlyClearsForces) {
    BikeState *b = place("cr125", 100, 100, 0.4f);
    // An active step would raise the ramp from 0 to 0.25, so a ramp still at 0 shows that the step
    // was skipped.
    b->recovery_ramp = 0;
    b->dab = 0.5f;
    dBodyAddForce(b->bodies[kBodyFrame], 10, 20, 30);
    dBodyAddTorque(b->bodies[kBodyRider], 1, 2, 3);
    bike_step(b, 0);
    EXPECT_EQ(length(dBodyGetForce(b->bodies[kBodyFrame])), 0);
    EXPECT_EQ(length(dBodyGetTorque(b->bodies[kBodyRider])), 0);
    EXPECT_EQ(b->recovery_ramp, 0);
    EXPECT_EQ(b->dab, 0.5f);
}

// Both limits are strict: 31 against the frame keeps the rider on and 31.01 throws him, and
// likewise 44 and 44.01 for the knock. Protection begins above a ramp of 1000, so 1000 itself
// still lets him fall.
TEST_F(RideTest, EjectionAtThirtyOneFeetPerSecondOrAFortyThreeGKnock) {
    struct Case {
        float rider_vel[3], frame_vel[3];
        float ramp;
        bool crash;
    };
    const Case cases[] = {
        {{0, 0, 31}, {0, 0, 0}, 1000, false},
        {{0, 0, 31.01f}, {0, 0, 0}, 1000, true},
        {{0, 31.01f, 0}, {0, 0, 0}, 1001, false}, // protected by the ramp
        {{0, 0, 31.01f}, {0, 0, 0}, 200, true},
        // Both falling together: only the change over four ticks counts.
        {{0, -44, 0}, {0, -44, 0}, 1000, false},
        {{0, -44.01f, 0}, {0, -44.01f, 0}, 1000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rider_vel[1] << " " << c.rider_vel[2] << " " << c.ramp);
        // Each case needs a fresh bike: an ejection detaches the rider's joint and starts the
        // crash timer, and the knock is measured against earlier velocities, which have to start
        // at rest.
        BikeState *b = place("kx250f(2008)", 100, 100, 0);
        dBodySetLinearVel(b->bodies[kBodyRider], c.rider_vel[0], c.rider_vel[1], c.rider_vel[2]);
        dBodySetLinearVel(b->bodies[kBodyFrame], c.frame_vel[0], c.frame_vel[1], c.frame_vel[2]);
        b->recovery_ramp = c.ramp;
        EXPECT_EQ(bike_check_ejection(b), c.crash ? 1 : 0);
        EXPECT_EQ(b->assist.crash_timer, c.crash ? 512 : 0);
        EXPECT_EQ(dJointGetBody(b->joints[kJointRider], 0) == nullptr, c.crash);
        if (c.crash) { // the limbs start at the feet, with the rider's velocity
            float left[3], right[3];
            // With the timer running, the foot points come from limb_points themselves and the
            // comparison would prove nothing. Zero brings back the feet's place on the bike.
            b->assist.crash_timer = 0;
            bike_rider_foot_points(b, left, nullptr, right, nullptr);
            b->assist.crash_timer = 512;
            for (int k = 0; k < 3; ++k) {
                // limb_points is indexed by side (0 left, 1 right), then position (0) or velocity
                // (1), then axis.
                EXPECT_FLOAT_EQ(b->limb_points[0][0][k], left[k]);
                EXPECT_FLOAT_EQ(b->limb_points[1][0][k], right[k]);
                EXPECT_NEAR(b->limb_points[0][1][k], c.rider_vel[k], 1e-4);
            }
        }
        bike_free(b);
        bikes.clear();
    }
}

TEST_F(RideTest, LeanAngleIsTheRollFiniteInEveryPose) {
    BikeState *b = place("cr125", 100, 100, 0);
    dBodyID frame = b->bodies[kBodyFrame];
    struct Case {
        float yaw, pitch, roll; // applied roll, then pitch, then yaw
        float lean;
    };
    // Yaw must drop out of the result. With the nose straight up or down, roll and yaw turn about
    // the same vertical line, so the lean is taken as 0 even when 0.3 of roll went in. Upside down
    // gives 0 as well.
    const Case cases[] = {{0, 0, 0, 0},
                          {0, 0, 0.3f, 0.3f},
                          {0, 0, -0.5f, -0.5f},
                          {2.0f, 0, 0.4f, 0.4f},
                          {-1.0f, 0, -1.2f, -1.2f},
                          {0, kPi / 2, 0.3f, 0},
                          {0, -kPi / 2, 0, 0},
                          {0, 0, kPi, 0}};
    for (const Case &c : cases) {
        dMatrix3 Ry, Rx, Rz, A, R;
        dRFromAxisAndAngle(Ry, 0, 1, 0, c.yaw);
        dRFromAxisAndAngle(Rx, 1, 0, 0, c.pitch);
        dRFromAxisAndAngle(Rz, 0, 0, 1, c.roll);
        // dMultiply0_333 multiplies its second argument by its third, so R is Ry * Rx * Rz and a
        // vector meets the roll first. In another order the roll would not turn about the bike's
        // own long axis.
        dMultiply0_333(A, Rx, Rz);
        dMultiply0_333(R, Ry, A);
        dBodySetRotation(frame, R);
        const float t = bike_lean_angle(frame);
        EXPECT_TRUE(std::isfinite(t));
        EXPECT_NEAR(t, c.lean, 2e-4) << c.yaw << " " << c.pitch << " " << c.roll;
    }
}

TEST_F(RideTest, SteerCommandAndLeanLimitTables) {
    BikeState *b = place("cr125", 100, 100, 0);
    struct Steer {
        float target, command;
    };
    // A target of 0.03 is inside the dead band of 1/32. At 0.1 the command is 0.5 * (0.55 -
    // 0.0004), about 0.275, and at 1 it stops at 2/3, where the same line would have given 3.87.
    // The sign follows the target.
    const Steer steer[] = {{0, 0},
                           {0.03f, 0},
                           {0.1f, 0.5f * (8 * (0.1f - 1.0f / 32) - 1.0f / 2400)},
                           {1, 2.0f / 3},
                           {-1, -2.0f / 3}};
    for (const Steer &s : steer)
        EXPECT_NEAR(bike_steer_command(b, s.target), s.command, 1e-5) << s.target;

    const float roll = b->assist.roll_limit_angle, top = 30 * 30;
    struct Limit {
        float l;
        int p;
        float expected;
    };
    // Up to 225, a quarter of top, the limit follows the power curve: 100 with p = 4 gives 1 -
    // (8/9)^4, about 0.376 of roll. Past 225 a straight line without p runs from roll to a full
    // turn: 400 is 175/675 of the way, and from 900 on the limit stays at 2 pi.
    const Limit limits[] = {
        {-1, 4, 0},
        {0, 4, 0},
        {100, 4, (1 - std::pow(1 - 100 / top, 4.0f)) * roll},
        {100, 32, (1 - std::pow(1 - 100 / top, 32.0f)) * roll},
        {225, 4, (1 - std::pow(1 - 225 / top, 4.0f)) * roll},
        {400, 4, roll + (2 * kPi - roll) * (175 / (top - 225))},
        {900, 32, 2 * kPi},
        {5000, 4, 2 * kPi},
    };
    for (const Limit &c : limits)
        EXPECT_NEAR(bike_lean_limit(b, c.l, c.p), c.expected, 1e-5) << c.l;
}

TEST_F(RideTest, SteeringTorqueIsCappedByTheRecoveryRamp) {
    BikeState *b = place("crf250(2009)", 100, 100, 0.2f);
    bike_set_steering_strength(b, 200);
    struct Case {
        float ramp, front_depth;
        int airborne_steering;
        float torque;
    };
    const Case cases[] = {
        {1000, 0.1f, 1, 300}, // 1.5 x strength x steer
        {200, 0.1f, 1, 200},  // capped by the ramp
        {1000, 0, 1, 300},    // front up, direct steering kept
        {1000, 0, 0, 0},      // front up, direct steering dropped
    };
    for (const Case &c : cases) {
        clear_accumulators(b);
        b->recovery_ramp = c.ramp;
        b->front.depth = c.front_depth;
        bike_set_airborne_steering(b, c.airborne_steering);
        b->steer = 1;
        // Rolling: the front wheel spins forward, the frame neither rolls nor leans.
        dVector3 w;
        dBodyVectorToWorld(b->bodies[kBodyFrontWheel], -10, 0, 0, w);
        dBodySetAngularVel(b->bodies[kBodyFrontWheel], w[0], w[1], w[2]);
        bike_step_steering(b);
        EXPECT_NEAR(length(dBodyGetTorque(b->bodies[kBodyFrontWheel])), c.torque, 0.5f)
            << c.ramp << " " << c.front_depth;
    }
}

TEST_F(RideTest, FeetOnPegsOnTheGroundAndAtTheLimbs) {
    BikeState *b = place("yz125", 100, 100, 0.7f);
    float left[3], right[3], wl = -1, wr = -1;
    bike_rider_foot_points(b, left, &wl, right, &wr);
    dVector3 peg;
    dBodyGetRelPointPos(b->bodies[kBodyFrame], b->info.peg_points[0][0], b->info.peg_points[0][1],
                        b->info.peg_points[0][2], peg);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(left[k], peg[k], 1e-5);
    EXPECT_EQ(wl, 0);
    EXPECT_EQ(wr, 0);

    // Dabbing upright at a standstill: both feet down half a hip spacing
    // outside their hips.
    b->dab = 1;
    bike_rider_foot_points(b, left, &wl, right, &wr);
    dVector3 hl, hr;
    dBodyGetRelPointPos(b->bodies[kBodyRider], b->info.hip_points[0][0], b->info.hip_points[0][1],
                        b->info.hip_points[0][2], hl);
    dBodyGetRelPointPos(b->bodies[kBodyRider], b->info.hip_points[1][0], b->info.hip_points[1][1],
                        b->info.hip_points[1][2], hr);
    EXPECT_FLOAT_EQ(wl, 1);
    EXPECT_FLOAT_EQ(wr, 1);
    EXPECT_NEAR(left[1], 0.125f, 1e-5);
    EXPECT_NEAR(right[1], 0.125f, 1e-5);
    // The hips are 0.538 apart, so each foot stands 0.269 farther out than its hip. The bike is
    // turned by 0.7, which spreads that offset over x and z; one axis is checked for each side.
    EXPECT_NEAR(left[0], hl[0] - 0.5 * (hr[0] - hl[0]), 1e-4);
    EXPECT_NEAR(right[2], hr[2] + 0.5 * (hr[2] - hl[2]), 1e-4);

    // Crashed: at the limb points at the crash start, nearly back at the
    // pegs from timer 64 on.
    b->dab = 0;
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < 3; ++k)
            b->limb_points[s][0][k] = 50.0f + s;
    b->assist.crash_timer = 512;
    bike_rider_foot_points(b, left, &wl, right, &wr);
    EXPECT_FLOAT_EQ(left[0], 50);
    EXPECT_FLOAT_EQ(right[2], 51);
    EXPECT_EQ(wl, 1);
    // By 64 the feet have blended most of the way back: of the roughly 50 between limb point and
    // peg, less than 2.5 may remain in height and more than 40 must have been covered in x.
    b->assist.crash_timer = 64;
    bike_rider_foot_points(b, left, nullptr, right, nullptr);
    EXPECT_LT(std::fabs(left[1] - float(peg[1])), 2.5f);
    EXPECT_GT(std::fabs(left[0] - 50), 40);
}

TEST_F(RideTest, LimbPointsStayAboveGroundAndWithinLegsReach) {
    BikeState *b = place("cr125", 100, 100, 0);
    dBodyID rider = b->bodies[kBodyRider];
    // The two constraints on their own, with the body at rest.
    const float anchor[3] = {0, 0, 0};
    float p[3] = {3, 0, 0}, v[3] = {5, 1, 0};
    // The point is pulled from 3 back to the reach of 2, and just the outward part of its velocity
    // goes: 5 becomes 0 while the sideways 1 stays.
    bike_limb_keep_within(rider, anchor, 2, p, v);
    EXPECT_FLOAT_EQ(p[0], 2);
    EXPECT_FLOAT_EQ(v[0], 0);
    EXPECT_FLOAT_EQ(v[1], 1);
    float q[3] = {0, 0, 0}, w[3] = {1, 1, 1};
    // At zero distance there is no direction to pull along, and dividing by the length would give
    // NAN, so the result is checked for being finite.
    bike_limb_keep_within(rider, anchor, 0, q, w); // no reach: stays at the anchor
    EXPECT_TRUE(std::isfinite(q[0]) && std::isfinite(w[0]));
    const float plane[3] = {0, 1, 0}, up[3] = {0, 1, 0};
    float r[3] = {1, 0.5f, 0}, u[3] = {0, -3, 2};
    // The same idea against a plane at height 1: the point at 0.5 is lifted to 1, the -3 into the
    // plane is removed and the 2 along it is kept.
    bike_limb_keep_above_plane(rider, plane, up, r, u);
    EXPECT_FLOAT_EQ(r[1], 1);
    EXPECT_FLOAT_EQ(u[1], 0);
    EXPECT_FLOAT_EQ(u[2], 2);

    // A crashed rider's limbs: one under the ground, one far out of reach.
    b->assist.crash_timer = 300;
    const dReal *rp = dBodyGetPosition(rider);
    b->limb_points[0][0][0] = float(rp[0]);
    b->limb_points[0][0][1] = -2;
    b->limb_points[0][0][2] = float(rp[2]);
    b->limb_points[0][1][1] = -10;
    dVector3 hip;
    dBodyGetRelPointPos(rider, b->info.hip_points[1][0], b->info.hip_points[1][1],
                        b->info.hip_points[1][2], hip);
    // The offset is sqrt(14), about 3.74 long, and a stretched leg 1.328 + 1.701 = 3.029, so the
    // point has to come in by about 0.7.
    const float out[3] = {2, -3, 1}; // beyond reach, below the hip
    for (int k = 0; k < 3; ++k)
        b->limb_points[1][0][k] = float(hip[k]) + out[k];
    bike_step_limbs(b);
    EXPECT_GE(b->limb_points[0][0][1], 0.25f - 1e-5f);
    EXPECT_EQ(b->limb_points[0][1][1], 0);
    const float d[3] = {b->limb_points[1][0][0] - float(hip[0]),
                        b->limb_points[1][0][1] - float(hip[1]),
                        b->limb_points[1][0][2] - float(hip[2])};
    EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]),
                b->info.thigh_length + b->info.shin_length, 1e-3);
}

// Lying over at a standstill after the first gate pass, the bike turns about
// the vertical toward the racing line ahead.
TEST_F(RideTest, TurnAroundTowardTheLineAhead) {
    struct Case {
        int gates;
        float target_x; // the target beside the bike: + right, - left
        float ramp;
        float yaw_rate;
    };
    // Turning needs a gate already passed. Facing -z, a right turn is negative about the vertical,
    // so a target at +30 gives -pi / 2 a second; a ramp above 1000 doubles the rate.
    const Case cases[] = {
        {1, 30, 1000, -kPi / 2}, {1, 30, 1001, -kPi}, {1, -30, 1000, kPi / 2}, {0, 30, 1000, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.gates << " " << c.target_x << " " << c.ramp);
        BikeState *b = place("crf250(2009)", 0, 0, 0);
        bike_rotate_layout(b, 0, 0, 1, 0.5f); // leaning 0.5 rad to the left
        bike_translate(b, 100, 30, 100);      // held clear of the ground
        for (dBodyID body : b->bodies)
            dBodySetLinearVel(body, 0, 0, -2);
        // The lifted bike touches nothing, so the wheels are marked as down by hand.
        b->front.depth = b->rear.depth = 0.1f;
        track_gates().gate_count = c.gates; // only the count is read here
        const dReal *p = dBodyGetPosition(b->bodies[kBodyFrame]);
        // A robot heads for its line's cursor sample.
        const RobotLineSample at = {float(p[0]) + c.target_x, float(p[1]), float(p[2]), 20, 0};
        b->personality = 1;
        grow_append(b->own_line, at);
        b->cursor = 0;
        b->progress = 1;
        b->recovery_ramp = c.ramp;
        bike_set_dab_when_stopped(b, 1);
        b->sit_dab = 1;
        EXPECT_NEAR(bike_lean_angle(b->bodies[kBodyFrame]), 0.5f, 1e-4);
        for (int i = 0; i < 8; ++i) { // the motor's torque limit takes a few ticks
            b->sit_dab = 1;
            bike_step_dab(b);
            physics_step();
        }
        EXPECT_NEAR(dBodyGetAngularVel(b->bodies[kBodyFrame])[1], c.yaw_rate, 0.05);
        EXPECT_GT(b->dab, 0);
        // The gate count outlives the case, so it goes back to 0 before anything else can read it.
        track_gates().gate_count = 0;
        bike_free(b);
        bikes.clear();
    }
}

} // namespace

namespace {

// The rider's height over his seat along the frame's up axis (positive
// below the seat).
float rider_below_seat(const BikeState *b) {
    dBodyID frame = b->bodies[kBodyFrame];
    const dReal *R = dBodyGetRotation(frame);
    dVector3 seat;
    // The info positions share one model space, so the difference is the seat in the frame's own
    // coordinates: 4.5 - 1.98 = 2.52 up and 4.12 - 3.6 = 0.52 back.
    dBodyGetRelPointPos(frame, b->info.rider_pos[0] - b->info.frame_pos[0],
                        b->info.rider_pos[1] - b->info.frame_pos[1],
                        b->info.rider_pos[2] - b->info.frame_pos[2], seat);
    const dReal *r = dBodyGetPosition(b->bodies[kBodyRider]);
    // ODE stores a rotation in rows of four, so entries 1, 5 and 9 are the frame's up axis in
    // world space. The dot product with it drops any shift forward or sideways.
    return float((seat[0] - r[0]) * R[1] + (seat[1] - r[1]) * R[5] + (seat[2] - r[2]) * R[9]);
}

// Built square to the world axes (facing exactly -z), fully extended on fork
// and shock, with the rider drawn into his seat: the solver once failed every
// step here and the bike fell through the ground.
TEST_F(RideTest, ABikeFacingMinusZSettlesWithTheRiderSeatedAndNoSolverMessage) {
    for (float sit : {1.0f, 0.5f}) {
        SCOPED_TRACE(sit);
        BikeState *b = place("crf250", 100, 100 + 20 * sit, 0);
        ASSERT_EQ(dBodyGetRotation(b->bodies[kBodyFrame])[10], 1.0); // exactly facing -z
        const int before = physics_solver_messages();
        for (int i = 0; i < 128 * 2; ++i) {
            bike_set_sit_dab(b, sit);
            tick();
        }
        EXPECT_EQ(physics_solver_messages(), before);
        EXPECT_GT(b->front.depth, 0);
        EXPECT_GT(b->rear.depth, 0);
        EXPECT_GT(dBodyGetPosition(b->bodies[kBodyFrame])[1], 1.0);
        // The bar moves with the request: at sit 1 the rider must be more than 0.5 below the seat
        // point, at sit 0.5 more than 0.25.
        EXPECT_GT(rider_below_seat(b), 0.5f - 0.5f * (1 - sit)) << "drawn into his seat";
        bike_free(b);
        bikes.clear();
    }
}

// Standing on the pegs with his feet up (the frame held upright): the rider
// keeps his height over the seat.
TEST_F(RideTest, AStandingRiderKeepsHisHeight) {
    BikeState *b = place("kx250f", 100, 100, 0.4f);
    // With a null second body the joint ties the frame to the world. dJointSetFixed freezes the
    // pose held at that moment, so it must come after the attach.
    dJointID hold = dJointCreateFixed(physics_world(), nullptr);
    dJointAttach(hold, b->bodies[kBodyFrame], nullptr);
    dJointSetFixed(hold);
    // The rider comes to rest first; a baseline taken earlier would count the settling as drift.
    for (int i = 0; i < 128; ++i)
        tick();
    const float settled = rider_below_seat(b);
    float lo = settled, hi = settled;
    for (int i = 0; i < 128 * 20; ++i) {
        bike_set_sit_dab(b, 0);
        tick();
        lo = std::fmin(lo, rider_below_seat(b));
        hi = std::fmax(hi, rider_below_seat(b));
    }
    EXPECT_LT(hi - lo, 0.05f) << "settled " << settled;
    dJointDestroy(hold);
}

} // namespace
