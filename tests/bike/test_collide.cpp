#include "bike/bike.h"
#include "bike/collide.h"
#include "bike/contact.h"
#include "bike/physics.h"
#include "bike/shape.h"
#include "bike/step.h"
#include "core/console.h"
#include "core/fs.h"
#include "core/texture.h"
#include "platform/velk_log.h"
#include "tests/support/test_env.h"
#include "tools/lib/bike_shapes.h"
#include "tools/lib/dpk_writer.h"
#include "tools/lib/terrain_build.h"
#include "track/object_grid.h"
#include "track/terrain.h"
#include "track/track.h"
#include "game/race.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A wall of stiff spheres across x, two rows high.
std::string wall_shape() {
    std::string s = "26\n";
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 13; ++i)
            s += std::to_string(-6 + i) + " " + std::to_string(1.5 + 2.5 * row) +
                 " 0 1.2 0.5 20000 1000\n";
    return s;
}

class Collide : public testing::Test {
  protected:
    void SetUp() override {
        velk_log_reset();
        console_clear();
        fs_reset();
        shape_cache_reset();
        physics_init();
        bike_step_reset_for_tests();
        DpkWriter pack;
        for (const ShapeFile &f : bike_shape_files())
            ASSERT_TRUE(dpk_add(pack, f.name, f.text));
        const std::string home = std::getenv("ZV_HOME");
        ASSERT_TRUE(test_support::write_file(home + "/shapes.dpk", dpk_build(pack)));
        ASSERT_TRUE(test_support::write_file(home + "/wall.shp", wall_shape()));
        std::string bar = "13\n";
        for (int i = 0; i < 13; ++i)
            bar += std::to_string(-3 + 0.5 * i) + " 5.3 0 0.5 0.5 20000 1000\n";
        ASSERT_TRUE(test_support::write_file(home + "/bar.shp", bar));
        ASSERT_TRUE(test_support::write_file(home + "/ball.shp", "1\n0 0 0 1 0.5 5000 500\n"));
        ASSERT_TRUE(test_support::write_file(home + "/big.shp", "1\n0 0 0 150 0.5 5000 500\n"));
        fs_reset();
        // Flat ground, 384 ft square, and an empty track around it.
        ASSERT_TRUE(terrain_build(terrain_current(), 6, 3.0f));
        track_free_keep_terrain();
    }
    void TearDown() override {
        for (BikeState *b : bikes)
            bike_free(b);
        dJointGroupEmpty(physics_contact_group());
        track_free();
        shape_cache_reset();
        tex_reset();
        physics_shutdown();
        bike_step_reset_for_tests();
        fs_reset();
    }
    // The object lists emptied without dropping the ground.
    static void track_free_keep_terrain() {
        TrackState &s = track_state();
        for (int i = 0; i < s.statues.count; ++i)
            shape_instance_free(s.statues.data[i].shape);
        grow_free(s.statues);
        objgrid_create();
    }
    // A bike facing -z with its frame above (x, z), wheels on the ground.
    BikeState *new_bike(float x, float z) {
        BikeState *b = bike_create("crf250(2009)", static_cast<int>(bikes.size()), "1", nullptr,
                                   nullptr, nullptr, nullptr);
        const dReal *p = dBodyGetPosition(b->bodies[kBodyFrame]);
        bike_translate(b, x - float(p[0]), 0.02f, z - float(p[2]));
        bikes.push_back(b);
        return b;
    }
    static void set_velocity(BikeState *b, float vx, float vy, float vz) {
        for (dBodyID body : b->bodies)
            dBodySetLinearVel(body, vx, vy, vz);
    }
    static float frame_z(const BikeState *b) {
        return float(dBodyGetPosition(b->bodies[kBodyFrame])[2]);
    }
    std::vector<BikeState *> bikes;
};

TEST_F(Collide, GridCellsCoverTheMiddleOfTheTerrain) {
    const float E = terrain_current()->extent;
    const struct {
        float c;
        int cell;
    } rows[] = {{0.05f * E, 0}, {0.125f * E, 0},   {0.125f * E + 3 * E / 32 + 0.01f, 1},
                {0.5f * E, 4},  {0.95f * E, 7},    {-1e30f, 0},
                {1e30f, 7},     {std::nanf(""), 0}};
    for (const auto &r : rows)
        EXPECT_EQ(objgrid_cell(r.c, E), r.cell) << r.c;

    // A statue near the west edge, one near the east, one covering all; one
    // without a shape is never entered.
    statue_add(0.05f * E, 0, 0.55f * E, 0, nullptr, nullptr, "@ball.shp");
    statue_add(0.95f * E, 0, 0.55f * E, 0, nullptr, nullptr, "@ball.shp");
    statue_add(0.5f * E, 0, 0.5f * E, 0, nullptr, nullptr, "@big.shp");
    statue_add(0.5f * E, 0, 0.5f * E, 0, nullptr, nullptr, nullptr);
    objgrid_rebuild();
    const ObjectGrid &g = objgrid_state();
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) {
            std::vector<uint32_t> want;
            if (row == 4 && col == 0) want.push_back(0);
            if (row == 4 && col == 7) want.push_back(1);
            want.push_back(2);
            const GrowArray<uint32_t> &cell = g.statue_grid[row][col];
            EXPECT_EQ(std::vector<uint32_t>(cell.data, cell.data + cell.count), want)
                << row << "," << col;
        }
}

TEST_F(Collide, BikeTestsNearbyStatuesOnceAndAfterARebuild) {
    const float E = terrain_current()->extent;
    // A ball where four cells meet, reaching into all four.
    const float corner = 0.125f * E + 3 * (3 * E / 32);
    const int ball = statue_add(corner, 1.0f, corner, 0, nullptr, nullptr, "@ball.shp");
    const int bare = statue_add(corner, 1.0f, corner, 0, nullptr, nullptr, nullptr);
    objgrid_rebuild();
    int listed = 0;
    for (auto &row : objgrid_state().statue_grid)
        for (auto &cell : row)
            listed += cell.count;
    ASSERT_EQ(listed, 4);
    BikeState *b = new_bike(corner, corner);
    race_clock().tick = 77;
    objgrid_collide_bike(b);
    const TrackState &s = track_state();
    EXPECT_EQ(s.statues.data[ball].last_hit_tick, 77);
    EXPECT_EQ(s.statues.data[bare].last_hit_tick, 0);
    for (const GrowArray<uint32_t> &scratch : objgrid_state().objgrid_scratch)
        EXPECT_LE(scratch.count, 1); // merged once, not once per cell

    // Moved far away: tested from its old cells until the grid is rebuilt.
    Statue &st = s.statues.data[ball];
    st.x = st.z = 0.9f * E;
    statue_place_on_ground(&st);
    BikeState *far = new_bike(0.9f * E, 0.9f * E);
    race_clock().tick = 90;
    objgrid_collide_bike(far);
    EXPECT_EQ(st.last_hit_tick, 77);
    objgrid_rebuild();
    objgrid_collide_bike(far);
    EXPECT_EQ(st.last_hit_tick, 90);
}

TEST_F(Collide, RiderHitsAndFallsThatCrash) {
    Shape *ball = shape_instance_new("@ball.shp");
    ASSERT_NE(ball, nullptr);
    dBodyID mover = dBodyCreate(physics_world());
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    struct Hit {
        const char *what;
        float rider_speed;  // ft/s along x
        float object_speed; // the object's body along x; NaN: no body
        float ramp;
        bool crash;
    };
    const Hit hits[] = {
        {"20 ft/s does not crash", 20.0f, NAN, 1000, false},
        {"20.1 ft/s crashes", 20.1f, NAN, 1000, true},
        {"relative to a moving object", 30.0f, 10.0f, 1000, false},
        {"a raised ramp protects", 25.0f, NAN, 1001, false},
    };
    for (const Hit &h : hits) {
        SCOPED_TRACE(h.what);
        BikeState *b = new_bike(100, 100);
        b->recovery_ramp = h.ramp;
        dBodyID rider = b->bodies[kBodyRider];
        dBodySetLinearVel(rider, h.rider_speed, 0, 0);
        const dReal *rp = dBodyGetPosition(rider);
        const float pos[3] = {float(rp[0]) + 0.5f, float(rp[1]), float(rp[2])};
        dBodyID body = std::isnan(h.object_speed) ? nullptr : mover;
        if (body) dBodySetLinearVel(mover, h.object_speed, 0, 0);
        const int bits = collide_bike_object(b, ball, body, pos, identity);
        EXPECT_TRUE(bits & kHitRider);
        EXPECT_EQ(b->assist.crash_timer > 0, h.crash);
        dJointGroupEmpty(physics_contact_group());
    }
    dBodyDestroy(mover);
    shape_instance_free(ball);

    // Thrown upside down onto the ground: above 5 ft/s he crashes.
    const struct {
        float speed;
        bool crash;
    } falls[] = {{5.5f, true}, {5.0f, false}};
    for (const auto &f : falls) {
        BikeState *b = new_bike(150, 150);
        dBodyID rider = b->bodies[kBodyRider];
        dMatrix3 R;
        dRFromAxisAndAngle(R, 0, 0, 1, M_PI);
        dBodySetRotation(rider, R);
        const dReal *p = dBodyGetPosition(rider);
        dBodySetPosition(rider, p[0], 0.3, p[2]);
        dBodySetLinearVel(rider, 0, 0, -f.speed);
        EXPECT_EQ(collide_bike_terrain(b), 1);
        EXPECT_EQ(b->assist.crash_timer > 0, f.crash) << f.speed;
        EXPECT_EQ(b->assist.stuck, 1); // a body part on the ground
        dJointGroupEmpty(physics_contact_group());
    }
    // On its wheels a bike touches the ground and is not stuck.
    BikeState *b = new_bike(200, 200);
    EXPECT_EQ(collide_bike_terrain(b), 1);
    EXPECT_EQ(b->assist.stuck, 0);
    EXPECT_EQ(b->assist.crash_timer, 0);
}

TEST_F(Collide, BikeRiddenIntoStatuesStopsOrCrashes) {
    // A low wall stops the bike at its wheel; a bar at chest height meets
    // the rider, who crashes when he hits it faster than 20 ft/s.
    const struct {
        const char *shape;
        float speed;
        bool crash;
    } rides[] = {{"@wall.shp", 8, false}, {"@wall.shp", 16, false}, {"@bar.shp", 32, true}};
    for (const auto &r : rides) {
        SCOPED_TRACE(std::string(r.shape) + " at " + std::to_string(r.speed));
        track_free_keep_terrain();
        const int statue = statue_add(192, 0, 184, 0, nullptr, nullptr, r.shape);
        objgrid_rebuild();
        BikeState *b = new_bike(192, 192);
        set_velocity(b, 0, 0, -r.speed);
        bool crashed = false;
        float closest = 1e30f;
        for (int t = 1; t <= 256; ++t) {
            race_clock().tick = t;
            objgrid_collide_bike(b);
            physics_step();
            crashed = crashed || b->assist.crash_timer > 0;
            closest = std::fmin(closest, frame_z(b));
        }
        EXPECT_GT(track_state().statues.data[statue].last_hit_tick, 0);
        EXPECT_EQ(crashed, r.crash);
        if (!r.crash) {
            // Stopped short of the statue, not through it.
            EXPECT_GT(closest, 184.0f);
            EXPECT_LT(std::fabs(dBodyGetLinearVel(b->bodies[kBodyFrame])[2]), 1.0);
        }
    }
}

// The largest spheres a shape may hold, the stiffest and the softest: a bike
// ridden into them at 60 ft/s stays finite and the physics engine reports
// nothing (its errors would end the program; a ball of 800000 ft around the
// bike made it fail an internal check).
TEST_F(Collide, BikeHitsTheLargestAcceptedStatuesAt60FeetPerSecond) {
    const struct {
        const char *text;
        float x; // statue origin; the bike rides down x = 192
        bool hit;
        bool quiet; // no solver messages
    } shapes[] = {
        // A 256 ft ball whose face stands upright across the bike's path.
        {"1\n0 0 -256 256 100 100000 10000\n", 192, true, true},
        // The farthest centre the shape may give, reaching back to the path.
        {"1\n-256 0 -256 256 100 100000 10000\n", 448, true, true},
        // Soft and slippery: the bike goes through.
        {"2\n0 1 -2 2 0 0.001 0.001\n0 3 -2 2 0 0 0\n", 192, true, true},
        // The bike starts deep inside the largest ball: the solver may report
        // trouble (logged, counted), but nothing ends or turns infinite.
        {"1\n0 0 40 256 0.5 2500 250\n", 192, true, false},
    };
    const std::string home = std::getenv("ZV_HOME");
    for (const auto &shape : shapes) {
        const int messages = physics_message_count();
        SCOPED_TRACE(shape.text);
        ASSERT_TRUE(test_support::write_file(home + "/hit.shp", shape.text));
        shape_cache_reset();
        track_free_keep_terrain();
        ASSERT_EQ(statue_add(shape.x, 0, 150, 0, nullptr, nullptr, "@hit.shp"), 0);
        ASSERT_NE(track_state().statues.data[0].shape, nullptr);
        objgrid_rebuild();
        BikeState *b = new_bike(192, 192);
        set_velocity(b, 0, 0, -60);
        for (int t = 1; t <= 256; ++t) {
            race_clock().tick = t;
            objgrid_collide_bike(b);
            physics_step();
        }
        for (dBodyID body : b->bodies)
            for (int k = 0; k < 3; ++k) {
                ASSERT_TRUE(std::isfinite(dBodyGetPosition(body)[k]));
                ASSERT_TRUE(std::isfinite(dBodyGetLinearVel(body)[k]));
            }
        EXPECT_EQ(track_state().statues.data[0].last_hit_tick > 0, shape.hit);
        if (shape.quiet) {
            EXPECT_EQ(physics_message_count(), messages);
        }
        bikes.pop_back();
        bike_free(b);
        dJointGroupEmpty(physics_contact_group());
    }
}

TEST_F(Collide, BikeAgainstBike) {
    // Which parts of each bike keep their shapes; A's part is put where B's
    // part is (B's wheel rims are always there).
    enum Part { kFrame, kFrontWheel, kForkUpper };
    struct Row {
        const char *what;
        Part a_part, b_part;
        float a_speed, b_speed;
        float a_ramp, b_ramp; // afterwards, both starting at 1000
        int bits;
    };
    const Row rows[] = {
        {"frame to frame", kFrame, kFrame, 6, 6, 1000, 1000, kHitFrame},
        {"nosing in at 4 ft/s", kFrontWheel, kFrame, 4, 0, 1000, 2000, kHitFrame},
        {"nosing in at 6 ft/s", kFrontWheel, kFrame, 6, 0, 0, 2000, kHitFrame},
        {"bars into a frame", kForkUpper, kFrame, 6, 0, 200, 1000, kHitFrame},
        {"a frame into the bars", kFrame, kForkUpper, 0, 6, 1000, 200, kHitForkUpper},
        {"a frame into the front wheel", kFrame, kFrontWheel, 0, 6, 2000, 0, kHitFrontWheel},
    };
    int tick = 500;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        BikeState *a = new_bike(100, 100);
        BikeState *b = new_bike(150, 100);
        const BikeAssets keep_a = a->assist.parts, keep_b = b->assist.parts;
        auto only = [](BikeState *bike, Part p) -> dBodyID {
            BikeAssets &s = bike->assist.parts;
            Shape *frame = s.frame_shape, *wheel = s.front_wheel_shape, *bars = s.fork_upper_shape;
            s.frame_shape = s.front_wheel_shape = s.rear_wheel_shape = s.fork_upper_shape =
                s.fork_lower_shape = s.swingarm_shape = s.rider_shape = nullptr;
            if (p == kFrame) s.frame_shape = frame;
            if (p == kFrontWheel) s.front_wheel_shape = wheel;
            if (p == kForkUpper) s.fork_upper_shape = bars;
            return bike->bodies[p == kFrame        ? kBodyFrame
                                : p == kFrontWheel ? kBodyFrontWheel
                                                   : kBodyForkUpper];
        };
        dBodyID pa = only(a, r.a_part), pb = only(b, r.b_part);
        // B's rims are never dropped: a frame aimed at B's front wheel finds
        // its rim there.
        if (r.b_part == kFrontWheel) b->assist.parts.front_wheel_shape = nullptr;
        const dReal *from = dBodyGetPosition(pb), *to = dBodyGetPosition(pa);
        bike_translate(b, float(to[0] - from[0]), float(to[1] - from[1]), float(to[2] - from[2]));
        set_velocity(a, 0, 0, -r.a_speed);
        set_velocity(b, 0, 0, -r.b_speed);
        a->assist.section_line_ids[2] = b->assist.section_line_ids[0] = 5;
        race_clock().tick = ++tick;
        EXPECT_EQ(collide_bike_bike(a, b), r.bits);
        EXPECT_EQ(a->recovery_ramp, r.a_ramp);
        EXPECT_EQ(b->recovery_ramp, r.b_ramp);
        EXPECT_EQ(a->assist.last_bike_hit_tick, tick);
        EXPECT_EQ(b->assist.last_bike_hit_tick, tick);
        EXPECT_EQ(a->assist.section_line_ids[2], 0);
        EXPECT_EQ(b->assist.section_line_ids[0], 0);
        a->assist.parts = keep_a;
        b->assist.parts = keep_b;
        dJointGroupEmpty(physics_contact_group());
    }
    // Far apart nothing is hit and nothing changes.
    BikeState *a = new_bike(50, 50), *b = new_bike(300, 300);
    EXPECT_EQ(collide_bike_bike(a, b), 0);
    EXPECT_EQ(a->assist.last_bike_hit_tick, -1);
}

// The bike-level bound and the ground probes' skipping of low cells leave
// every contact as it was: random bike pairs overlapping, touching and 20 ft
// apart over bumpy ground, tested with both on and both off, step to the
// very same states.
TEST_F(Collide, PairBoundAndLowCellsChangeNoContact) {
    Terrain *t = terrain_current();
    std::mt19937 bumps(7);
    for (int i = 0; i < t->P * t->P; ++i)
        t->heights[i] = float(bumps() % 1000) / 400.0f; // 0 .. 2.5 ft
    struct Case {
        float dx, dy, dz, va, vb;
        int bits, ground;
        std::vector<double> state;
    };
    std::mt19937 rng(11);
    auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * float(rng() % 10000) / 1e4f; };
    std::vector<Case> cases;
    for (int k = 0; k < 24; ++k) {
        const float gap = k % 3 == 0 ? uniform(0, 1.5f) : k % 3 == 1 ? uniform(1.5f, 5) : 20;
        const float angle = uniform(0, 6.2831853f);
        cases.push_back({gap * std::cos(angle), uniform(-0.5f, 0.5f), gap * std::sin(angle),
                         uniform(0, 12), uniform(0, 12), 0, 0, {}});
    }
    auto run = [&](Case &c, int on) {
        contact_skip_low_cells(on);
        BikeState *a = new_bike(190, 190), *b = new_bike(190, 190);
        bike_translate(b, c.dx, c.dy + 1.5f, c.dz);
        bike_translate(a, 0, 1.5f, 0);
        set_velocity(a, 0, -1, -c.va);
        set_velocity(b, c.vb, -1, 0);
        race_clock().tick = 900;
        c.ground = collide_bike_terrain(a) + collide_bike_terrain(b);
        c.bits = collide_bike_bike_bounded(a, b, on);
        c.state.clear();
        for (BikeState *bike : {a, b}) {
            c.state.push_back(bike->recovery_ramp);
            c.state.push_back(bike->assist.last_bike_hit_tick);
            c.state.push_back(bike->front.depth);
            c.state.push_back(bike->rear.depth);
        }
        physics_step();
        for (BikeState *bike : {a, b})
            for (dBodyID body : bike->bodies)
                for (const dReal *v : {dBodyGetPosition(body), dBodyGetLinearVel(body),
                                       dBodyGetAngularVel(body)})
                    c.state.insert(c.state.end(), v, v + 3);
        for (BikeState *bike : {a, b})
            bike_free(bike);
        bikes.clear();
        dJointGroupEmpty(physics_contact_group());
    };
    int hit = 0, apart = 0, grounded = 0;
    for (Case &c : cases) {
        Case plain = c;
        run(plain, 0);
        run(c, 1);
        EXPECT_EQ(c.bits, plain.bits);
        EXPECT_EQ(c.ground, plain.ground);
        grounded += c.ground > 0;
        ASSERT_EQ(c.state.size(), plain.state.size());
        EXPECT_EQ(0, std::memcmp(c.state.data(), plain.state.data(), c.state.size() * sizeof(double)))
            << "offset " << c.dx << " " << c.dy << " " << c.dz;
        hit += c.bits != 0;
        apart += std::hypot(c.dx, c.dz) > 19.9f;
    }
    contact_skip_low_cells(1);
    EXPECT_GE(hit, 6);
    EXPECT_GE(grounded, 6);
    EXPECT_EQ(apart, 8);
    // 20 ft apart the bound alone decides.
    BikeState *a = new_bike(100, 100), *b = new_bike(120, 100);
    EXPECT_EQ(collide_bike_bounds_overlap(a, b), 0);
    bike_translate(b, -18, 0, 0);
    EXPECT_EQ(collide_bike_bounds_overlap(a, b), 1);
}

// Two bikes caught inside each other touch for 5 s without a break; then
// they pass through each other until their bounds part, and touch again
// when they meet once more.
TEST_F(Collide, BikesCaughtInsideEachOtherPassThroughUntilTheyPart) {
    BikeState *a = new_bike(192, 192), *b = new_bike(192.5f, 192.5f);
    int t = 0;
    auto touch = [&] {
        race_clock().tick = ++t;
        const int bits = collide_bike_bike(a, b);
        dJointGroupEmpty(physics_contact_group()); // the bikes stay where they are
        return bits;
    };
    while (t < 5 * 128 + 1)
        ASSERT_NE(touch(), 0) << "tick " << t;
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(touch(), 0) << "tick " << t;
    bike_translate(b, 20, 0, 0);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(touch(), 0);
    bike_translate(b, -20, 0, 0);
    EXPECT_NE(touch(), 0) << "parted bikes touch again";
}

TEST_F(Collide, BikesSideBySidePushApart) {
    BikeState *a = new_bike(192, 192);
    BikeState *b = new_bike(192.9f, 192);
    auto gap = [&] {
        return dBodyGetPosition(b->bodies[kBodyFrame])[0] -
               dBodyGetPosition(a->bodies[kBodyFrame])[0];
    };
    const double before = gap();
    for (int t = 1; t <= 24; ++t) {
        race_clock().tick = t;
        collide_bike_terrain(a);
        collide_bike_terrain(b);
        collide_bike_bike(a, b);
        physics_step();
    }
    EXPECT_GT(gap(), before + 0.1);
    const dReal *va = dBodyGetLinearVel(a->bodies[kBodyFrame]);
    const dReal *vb = dBodyGetLinearVel(b->bodies[kBodyFrame]);
    EXPECT_LT(va[0], vb[0]); // moving apart
}

} // namespace
