// Headless rides on code-made ground: the scripted rider feeds the controls,
// the tick loop runs contacts, world step and bike step.
#include "tests/bike/ride_fixture.h"
#include "game/race.h"

#include <cmath>

namespace {

using test_support::RideTest;

constexpr int kSecond = 128;
constexpr float kPi = 3.1415927f;

float wrap(float a) {
    return std::remainder(a, 2 * kPi);
}

float up_y(const BikeState *b) {
    return float(dBodyGetRotation(b->bodies[kBodyFrame])[5]);
}

float rider_speed(const BikeState *b) {
    const dReal *v = dBodyGetLinearVel(b->bodies[kBodyRider]);
    return float(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
}

RideCommand hold(int ticks, float speed, float heading) {
    RideCommand c = ride_command(ticks);
    c.speed = speed;
    c.steer_mode = kSteerHeading;
    c.heading = heading;
    return c;
}

// Full throttle from a standstill with automatic shifting: every shift is
// made on a 32nd tick with the rear wheel turning the engine past the
// upshift rpm, up to the top gear the model has and no further.
TEST_F(RideTest, AutomaticShiftingUpThroughTheGears) {
    BikeState *b = place("crf250(2009)", 100, 100, 0);
    bike_set_auto_shift(b, 1);
    bike_set_stop_wheelies(b, 3);
    ScriptedRider r;
    RideCommand c = hold(12 * kSecond, 0, 0);
    c.channel[kChanThrottle] = 1;
    r.script.push_back(c);
    int gear = 0, shifts = 0;
    float last_speed = 0;
    for (int i = 0; i < 12 * kSecond; ++i) {
        ride_rider_tick(r, b);
        const int at = race_clock().tick;
        const float ratio = bike_overall_ratio(b, b->gear);
        tick();
        ASSERT_TRUE(ride_bike_finite(b));
        if (b->gear != gear) {
            EXPECT_EQ(b->gear, gear + 1) << "tick " << at;
            EXPECT_EQ(at % 32, 0);
            const float wheel_rpm =
                float(dJointGetHingeAngleRate(b->joints[kJointRearAxle])) * ratio * 9.549296f;
            EXPECT_GT(wheel_rpm, b->info.upshift_rpm);
            EXPECT_LT(wheel_rpm, b->info.max_rpm + 1000); // within a check of the threshold
            gear = b->gear;
            ++shifts;
        }
        if (i % kSecond == 0 && i > 0) {
            if (gear < 4) {
                EXPECT_GT(ride_forward_speed(b), last_speed + 1) << i;
            }
            last_speed = ride_forward_speed(b);
        }
    }
    EXPECT_EQ(shifts, 4);
    EXPECT_EQ(b->gear, 4); // no sixth gear on this model
    EXPECT_EQ(b->assist.crash_timer, 0);
}

// Top speed in each gear: the engine runs up to where the full-throttle
// torque falls to 0, and the rear wheel turns at that speed through the
// gearing.
TEST_F(RideTest, TopSpeedInEachGearFollowsTheGearingAndTorqueCurve) {
    struct Case {
        const char *model;
        int gear;
    };
    const Case cases[] = {{"crf250(2009)", 0}, {"crf250(2009)", 2}, {"crf250(2009)", 4},
                          {"kx125", 1},        {"kx125", 3},        {"kx125", 5}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.model << " gear " << k.gear + 1);
        BikeState *b = place(k.model, 100, 100, 0);
        bike_set_auto_shift(b, 1);
        bike_set_stop_wheelies(b, 3);
        ScriptedRider r;
        RideCommand c = hold(30 * kSecond, 0, 0);
        c.channel[kChanThrottle] = 1;
        r.script.push_back(c);
        float before = -1;
        for (int i = 0; i < 30 * kSecond; ++i) {
            ride_rider_tick(r, b);
            tick();
            ASSERT_TRUE(ride_bike_finite(b));
            if (b->gear >= k.gear) bike_set_auto_shift(b, 0);
            if (b->gear == k.gear && i % kSecond == 0) {
                const float v = ride_forward_speed(b);
                if (std::fabs(v - before) < 0.002f * v) break;
                before = v;
            }
        }
        ASSERT_EQ(b->gear, k.gear);
        int top = 5;
        while (top < 49 && b->info.torque_open[top] > 0)
            ++top;
        const float engine = (top - 0.5f) * 500 * 2 * kPi / 60; // rad/s
        const float radius = b->info.rear_ring_radius + b->info.rear_tube_radius;
        const float expected = engine / bike_overall_ratio(b, k.gear) * radius;
        EXPECT_NEAR(ride_forward_speed(b), expected, 0.03f * expected);
        EXPECT_EQ(b->assist.crash_timer, 0);
        bike_free(b);
        bikes.clear();
    }
}

// From 40 mph the brakes stop the bike on the flat, both together in the
// shortest distance, and the bike stays up.
TEST_F(RideTest, BrakesStopTheBikeFromFortyMph) {
    struct Case {
        float front, rear;
    };
    const Case cases[] = {{1, 0}, {0, 1}, {1, 1}};
    float distance[3];
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        BikeState *b = place("yz250f(2009)", 100, 100, 0);
        bike_set_auto_shift(b, 1);
        ScriptedRider r;
        r.script.push_back(hold(6 * kSecond, 40 * 22.0f / 15, 0));
        RideCommand stop = hold(8 * kSecond, 0, 0);
        stop.channel[kChanFrontBrake] = cases[k].front;
        stop.channel[kChanRearBrake] = cases[k].rear;
        stop.channel[kChanClutch] = 1;
        r.script.push_back(stop);
        ride(r, 6 * kSecond);
        EXPECT_NEAR(bike_get_speed_mph(b), 40, 1.5);
        const dReal *p = dBodyGetPosition(b->bodies[kBodyFrame]);
        const float z0 = float(p[2]);
        int stopped = -1;
        float most_lean = 0;
        ride(r, 8 * kSecond, [&](int i) {
            if (stopped < 0 && std::fabs(ride_forward_speed(b)) < 0.5f) stopped = i;
            if (stopped < 0) // once stopped without a foot down it may topple
                most_lean = std::fmax(most_lean, std::fabs(bike_lean_angle(b->bodies[kBodyFrame])));
        });
        EXPECT_GE(stopped, 0);
        EXPECT_LT(most_lean, 0.3f);
        EXPECT_EQ(b->assist.crash_timer, 0);
        distance[k] = z0 - float(dBodyGetPosition(b->bodies[kBodyFrame])[2]);
        EXPECT_GT(distance[k], 20.0f);
        bike_free(b);
        bikes.clear();
    }
    EXPECT_LT(distance[2], distance[0]);
    EXPECT_LT(distance[2], distance[1]);
}

// Steering at speed leans the bike into the turn; a 90-degree turn and back
// is ridden without a crash.
TEST_F(RideTest, NinetyDegreeTurnAndBack) {
    BikeState *b = place("crf250(2009)", 100, 100, 0);
    bike_set_auto_shift(b, 1);
    ScriptedRider r;
    r.script.push_back(hold(4 * kSecond, 40, 0));
    r.script.push_back(hold(5 * kSecond, 40, kPi / 2));
    r.script.push_back(hold(5 * kSecond, 40, 0));
    ride(r, 4 * kSecond);
    float most_left = 0, most_right = 0;
    ride(r, 5 * kSecond,
         [&](int) { most_left = std::fmax(most_left, bike_lean_angle(b->bodies[kBodyFrame])); });
    EXPECT_GT(most_left, 0.2f); // leaned left into a left turn
    EXPECT_NEAR(wrap(ride_heading(b) - kPi / 2), 0, 0.15f);
    ride(r, 5 * kSecond,
         [&](int) { most_right = std::fmin(most_right, bike_lean_angle(b->bodies[kBodyFrame])); });
    EXPECT_LT(most_right, -0.2f);
    EXPECT_NEAR(wrap(ride_heading(b)), 0, 0.15f);
    EXPECT_NEAR(ride_forward_speed(b), 40, 4);
    EXPECT_EQ(b->assist.crash_timer, 0);
    EXPECT_GT(up_y(b), 0.9f);
}

// A bike brought to a stop with dab when stopped puts a foot down, holds
// itself with both brakes and stays up.
TEST_F(RideTest, StoppedBikeDabsAndStaysUp) {
    BikeState *b = place("cr125", 100, 100, 0.5f);
    bike_set_dab_when_stopped(b, 1);
    ScriptedRider r;
    r.script.push_back(hold(3 * kSecond, 15, 0.5f));
    RideCommand coast = ride_command(8 * kSecond);
    coast.channel[kChanRearBrake] = 0.3f;
    r.script.push_back(coast);
    ride(r, 11 * kSecond);
    EXPECT_LT(std::fabs(ride_forward_speed(b)), 0.5f);
    EXPECT_EQ(b->assist.crash_timer, 0);
    EXPECT_GT(up_y(b), 0.85f);
    EXPECT_GT(b->dab, 0.5f);
    float left[3], right[3], wl, wr;
    bike_rider_foot_points(b, left, &wl, right, &wr);
    EXPECT_GT(std::fmax(wl, wr), 0.5f);
    EXPECT_LT(std::fmin(left[1], right[1]), 0.5f); // a foot on the ground
    // The assist's brakes last for its step only.
    EXPECT_FLOAT_EQ(b->front_brake, 0.0f);
    EXPECT_NEAR(dJointGetHingeParam(b->joints[kJointFrontAxle], dParamFMax),
                b->assist.front_brake_torque, 1e-3);
}

// Backing up at a standstill creeps backward in pulses of at most 4 ft/s.
TEST_F(RideTest, BackingUpCreepsBackward) {
    BikeState *b = place("kx250f(2009)", 100, 100, 0.3f);
    bike_set_dab_when_stopped(b, 1);
    ScriptedRider r;
    r.script.push_back(ride_command(kSecond));
    RideCommand back = ride_command(3 * kSecond);
    back.channel[kChanBackUp] = 1;
    r.script.push_back(back);
    ride(r, kSecond);
    const double x0 = dBodyGetPosition(b->bodies[kBodyFrame])[0];
    const double z0 = dBodyGetPosition(b->bodies[kBodyFrame])[2];
    float fastest = 0;
    ride(r, 3 * kSecond, [&](int) { fastest = std::fmin(fastest, ride_forward_speed(b)); });
    EXPECT_LT(fastest, -1.0f);
    EXPECT_GT(fastest, -4.75f);
    // Moved backward: along the frame's own +z.
    const dReal *R = dBodyGetRotation(b->bodies[kBodyFrame]);
    const dReal *p = dBodyGetPosition(b->bodies[kBodyFrame]);
    EXPECT_GT((p[0] - x0) * R[2] + (p[2] - z0) * R[10], 2.0);
    EXPECT_EQ(b->assist.crash_timer, 0);
}

// Landing a jump: a drop the suspension and the rider's springs absorb rides
// away; a drop that throws the rider against his seat faster than 31 ft/s
// crashes him, and the crash timer then puts him back on the bike.
TEST_F(RideTest, LandingJumpsCrashTimerAndRecovery) {
    struct Case {
        float height;
        bool crash;
    };
    const Case cases[] = {{6, false}, {18, false}, {40, true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.height);
        BikeState *b = place("rmz250(2009)", 100, 100, 0);
        bike_translate(b, 0, k.height, 0);
        for (dBodyID body : b->bodies)
            dBodySetLinearVel(body, 0, 0, -40);
        ScriptedRider r;
        r.script.push_back(hold(4 * kSecond, 40, 0));
        RideCommand rest = ride_command(20 * kSecond);
        rest.channel[kChanClutch] = 1;
        r.script.push_back(rest);
        int crashed_at = -1, back_at = -1, last_timer = 0;
        auto watch = [&](int i) {
            const int timer = b->assist.crash_timer;
            if (crashed_at < 0 && timer > 0) {
                crashed_at = i;
                EXPECT_EQ(timer, 512);
                EXPECT_EQ(dJointGetBody(b->joints[kJointRider], 0), nullptr);
            }
            if (crashed_at >= 0 && back_at < 0 && timer == 0) back_at = i;
            // The timer runs down only while the rider is nearly still.
            if (timer < last_timer && timer > 0) {
                EXPECT_LT(rider_speed(b), 2.0f) << i;
            }
            last_timer = timer;
        };
        ride(r, 4 * kSecond, watch);
        EXPECT_EQ(crashed_at >= 0, k.crash);
        if (!k.crash) { // rode away
            EXPECT_NEAR(ride_forward_speed(b), 40, 4);
            EXPECT_GT(up_y(b), 0.9f);
            bike_free(b);
            bikes.clear();
            continue;
        }
        ride(r, 20 * kSecond, [&](int i) { watch(4 * kSecond + i); });
        ASSERT_GE(back_at, crashed_at + 511);
        EXPECT_EQ(dJointGetBody(b->joints[kJointRider], 0), b->bodies[kBodyRider]);
        EXPECT_EQ(dJointGetBody(b->joints[kJointRider], 1), b->bodies[kBodyFrame]);
        bike_free(b);
        bikes.clear();
    }
}

// A locked front wheel in a turn (front antilock off) washes the front out:
// the tyre skids and the bike goes down with its rider.
TEST_F(RideTest, LockedFrontWheelInATurnGoesDown) {
    BikeState *b = place("crf250(2009)", 100, 100, 0);
    bike_set_auto_shift(b, 1);
    bike_set_front_brake_antilock(b, 0);
    bike_set_front_brake_torque(b, 500);
    ScriptedRider r;
    r.script.push_back(hold(5 * kSecond, 60, 0));
    r.script.push_back(hold(2 * kSecond, 60, kPi / 2));
    RideCommand grab = hold(4 * kSecond, 0, kPi);
    grab.channel[kChanFrontBrake] = 1;
    grab.channel[kChanClutch] = 1;
    r.script.push_back(grab);
    ride(r, 7 * kSecond);
    EXPECT_GT(bike_lean_angle(b->bodies[kBodyFrame]), 0.3f);
    bool skid = false;
    float lowest_rider = 1e9f;
    ride(r, 4 * kSecond, [&](int) {
        const float *v = b->front.point_velocity;
        if (b->front.depth > 0 && v[0] * v[0] + v[2] * v[2] > 100) skid = true;
        lowest_rider = std::fmin(lowest_rider, float(dBodyGetPosition(b->bodies[kBodyRider])[1]));
    });
    EXPECT_TRUE(skid);
    EXPECT_GT(std::fabs(bike_lean_angle(b->bodies[kBodyFrame])), 1.2f);
    EXPECT_LT(lowest_rider, 1.5f); // on the ground beside his bike
}

} // namespace
