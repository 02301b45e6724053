// Robot control on hand-built lines: the driving controller's geometry, the
// bike-ahead boxes, and the controls a robot sets at rest and on a line.
#include "bike/autopilot/control.h"
#include "bike/autopilot/learn.h"
#include "game/race.h"
#include "tests/bike/ride_fixture.h"

#include <cmath>

namespace {

using test_support::RideTest;

bool finite_controls(const BikeState *b) {
    const float v[] = {b->throttle, b->clutch,  b->front_brake,      b->rear_brake,
                       b->steer,    b->sit_dab, b->smoothed_throttle};
    for (float x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

// A straight line of samples heading -z (the bike's forward) from (x, z).
void straight_line(BikeState *b, float x, float z, int n, float spacing, float speed) {
    grow_clear(b->own_line);
    for (int i = 0; i < n; ++i) {
        const RobotLineSample s = {x, 1.5f, z - spacing * float(i), speed, 0};
        grow_append(b->own_line, s);
    }
}

TEST(AutopilotGeometry, HeadingFrameAndCurvature) {
    AutopilotFrame f;
    const float rest[3] = {0, 0, 0};
    autopilot_heading_frame(rest, &f);
    EXPECT_EQ(f.back[2], 1.0f); // at rest the heading is (0, 0, 1)
    EXPECT_EQ(f.right[0], 1.0f);
    const float east[3] = {10, 0, 0};
    autopilot_heading_frame(east, &f);
    EXPECT_FLOAT_EQ(f.forward[0], 1);
    EXPECT_FLOAT_EQ(f.right[2], 1); // right of east is +z
}

TEST_F(RideTest, SteerCurvatureToTargets) {
    BikeState *b = place("crf250(2009)", 100, 100, 0); // facing -z, at rest
    const dReal *p = dBodyGetPosition(b->bodies[kBodyFrame]);
    AutopilotFrame f;
    const float V[3] = {0, 0, -20};
    autopilot_heading_frame(V, &f);
    struct Case {
        float dx, dz, R;
        float lo, hi; // expected radius range
    };
    const Case cases[] = {
        {0, -30, 1e6f, 1e8f, INFINITY}, // straight on
        {20, 10, 50, 10, 10},           // behind, right: full lock right
        {-20, 10, 50, -10, -10},        // behind, left
        {10, -30, 1e6f, 1, 200},        // ahead to the right: a right turn
        {-10, -30, 1e6f, -200, -1},     // ahead to the left
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << " " << c.dz);
        const float T[3] = {float(p[0]) + c.dx, float(p[1]), float(p[2]) + c.dz};
        const float r = autopilot_steer_curvature(b, T, c.R, f);
        EXPECT_TRUE(std::isfinite(r));
        if (std::isinf(c.hi))
            EXPECT_GT(std::fabs(r), c.lo);
        else
            EXPECT_TRUE(r >= c.lo && r <= c.hi) << r;
    }
}

TEST(AutopilotGeometry, BoxesOverlap) {
    AutopilotFrame north, east;
    const float vn[3] = {0, 0, -20}, ve[3] = {20, 0, 0};
    autopilot_heading_frame(vn, &north);
    autopilot_heading_frame(ve, &east);
    struct Case {
        const char *what;
        float bx, bz;
        const AutopilotFrame *other;
        bool meet;
    };
    // The robot's box: 4 ft wide, from 4 ft behind to 24 ft ahead of (0, 0).
    const Case cases[] = {
        {"same lane 10 ft ahead (no edges cross)", 0, -10, &north, true},
        {"beside, 5 ft across", 5, 0, &north, false},
        {"crossing ahead", -8, -15, &east, true},
        {"far ahead", 0, -60, &north, false},
        {"behind", 0, 40, &north, false},
    };
    const float c0[3] = {0, 0, 0};
    float a[4][2];
    autopilot_box_corners(a, c0, north, -2, -4 - 20, 2, 4);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const float c1[3] = {c.bx, 0, c.bz};
        float b[4][2];
        autopilot_box_corners(b, c1, *c.other, -2, -4 - 20, 2, 4);
        EXPECT_EQ(autopilot_boxes_overlap(a, b), c.meet);
    }
}

// A robot resting at the start of a straight line, its target at the bike:
// every control it sets is finite and it rides off along the line.
TEST_F(RideTest, RobotRidesAlongAStraightLine) {
    race_reset_state();
    BikeState *b = place("crf250(2009)", 100, 400, 0);
    rider_slots().bikes[0] = b;
    b->personality = 1;
    const dReal *at = dBodyGetPosition(b->bodies[kBodyFrame]);
    const float p[3] = {float(at[0]), float(at[1]), float(at[2])};
    // The first sample lies at the bike itself.
    straight_line(b, p[0], p[2], 40, 8, 30);
    b->cursor = 1;
    race_clock().gate_drop_tick = -128 * 10; // long after the start
    race_clock().tick = 0;
    b->last_advance_tick = 0;
    for (int i = 0; i < 128 * 6; ++i) {
        autopilot_control(b);
        ASSERT_TRUE(finite_controls(b)) << i;
        tick();
        race_clock().tick = race_clock().tick;
        ASSERT_TRUE(ride_bike_finite(b)) << i;
    }
    const dReal *q = dBodyGetPosition(b->bodies[kBodyFrame]);
    EXPECT_LT(q[2], p[2] - 60); // well along the line
    EXPECT_NEAR(q[0], p[0], 4); // and on it
    EXPECT_EQ(b->recovery, 0);
    EXPECT_EQ(b->assist.crash_timer, 0);
    rider_slots().bikes[0] = nullptr;
}

// Following a slower bike in the same lane caps the robot's speed limit at
// that bike's forward speed, in the first seconds after the drop.
TEST_F(RideTest, FollowingASlowerBike) {
    race_reset_state();
    BikeState *robot = place("crf250(2009)", 100, 400, 0);
    BikeState *other = place("crf250(2009)", 100, 390, 0);
    for (dBodyID body : robot->bodies)
        dBodySetLinearVel(body, 0, 0, -30);
    for (dBodyID body : other->bodies)
        dBodySetLinearVel(body, 0, 0, -12);
    race_clock().gate_drop_tick = 0;
    race_clock().tick = 128; // 1 s after the drop: gap 12 ft
    AutopilotFrame f;
    const float V[3] = {0, 0, -30};
    autopilot_heading_frame(V, &f);
    EXPECT_NEAR(autopilot_follow_speed(robot, 1e6f, f, 30, 35, other), 12, 0.01);
    // Far ahead and just as fast: nothing changes.
    for (dBodyID body : other->bodies)
        dBodySetLinearVel(body, 0, 0, -40);
    EXPECT_EQ(autopilot_follow_speed(robot, 1e6f, f, 30, 35, other), 35);
}

// No line at all: the robot stays put with both brakes on.
TEST_F(RideTest, RobotWithoutALineHolds) {
    race_reset_state();
    BikeState *b = place("crf250(2009)", 100, 400, 0);
    b->personality = 3;
    race_clock().gate_drop_tick = 128;
    for (int i = 0; i < 128 * 10; ++i) {
        race_clock().tick = i;
        autopilot_control(b);
        ASSERT_EQ(b->throttle, 0);
        ASSERT_EQ(b->front_brake, 1);
        ASSERT_EQ(b->rear_brake, 1);
        ASSERT_EQ(b->sit_dab, 1);
        EXPECT_EQ(b->gate_timer, 0); // never starts the scripted start
    }
}

// The point-ahead query of a robot: its cursor sample, then the next gate.
TEST_F(RideTest, TargetAheadOfARobot) {
    BikeState *b = place("crf250(2009)", 100, 400, 0);
    b->personality = 1;
    straight_line(b, 100, 400, 10, 8, 30);
    b->cursor = 3;
    float out[3];
    autopilot_target_ahead(b, out, 0);
    EXPECT_EQ(out[2], 400 - 24.0f);
    b->cursor = 10; // beyond the line, no gates: the bike's own position
    autopilot_target_ahead(b, out, 0);
    const dReal *p = dBodyGetPosition(b->bodies[kBodyFrame]);
    EXPECT_EQ(out[0], float(p[0]));
}

} // namespace
