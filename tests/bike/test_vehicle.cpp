// The earth-mover on flat ground made by code: what each blade mode does
// to the heights and tiles, the lock, a hull in poses with no heading on
// the ground, the map's borders, and the vehicle driving on ODE.
#include "bike/vehicle.h"

#include "bike/physics.h"
#include "tests/bike/terrain_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Tile kinds of the fixture: 0 dirt, 1 grass, then the grass-dirt
// transitions 2 + bits - 1 (bits: the corners that are dirt).
constexpr int kDirt = 0, kGrass = 1;
int transition(int bits) { return 1 + bits; }

constexpr float kGround = 10.0f;

struct VehicleTest : ::testing::Test {
    Terrain *t = nullptr;
    Vehicle *v = nullptr;

    void SetUp() override {
        physics_init();
        t = test_support::make_test_terrain(6, 3.0f, [](float, float) { return kGround; });
        ASSERT_NE(t, nullptr);
        t->transition_code[kDirt] = 0;
        t->transition_code[kGrass] = 1 << 16 | 1 << 8;
        for (int bits = 1; bits <= 15; ++bits)
            t->transition_code[transition(bits)] = 1 << 16 | 0 << 8 | bits;
        t->kind_count = 17;
        std::memset(t->tile_map, kGrass, static_cast<size_t>(tiles()) * tiles());
        t->min_height = t->max_height = kGround;
        v = vehicle_create();
        ASSERT_NE(v, nullptr);
    }
    void TearDown() override {
        vehicle_free(v);
        dJointGroupEmpty(physics_contact_group());
        test_support::free_test_terrain(t);
        physics_shutdown();
    }

    int tiles() const { return terrain_tiles_per_side(t); }
    float h(int ix, int iz) const { return t->heights[ix + iz * t->P]; }
    int tile(int tx, int tz) const { return t->tile_map[tx + tz * tiles()]; }
    double height_sum() const {
        double sum = 0;
        for (int i = 0; i < t->P * t->P; ++i) sum += t->heights[i];
        return sum;
    }
    bool heights_finite() const {
        for (int i = 0; i < t->P * t->P; ++i)
            if (!std::isfinite(t->heights[i])) return false;
        return true;
    }
    // The blade held at a slope: the target too, so the blade stays there.
    void set_blade(float slope, int mode) {
        v->blade_slope = slope;
        vehicle_set_blade_target(v, slope);
        vehicle_set_blade_mode(v, mode);
    }
    // The vehicle pushed along -z (its heading) a foot a tick, its wheels on
    // the ground, working the ground each tick. Heights written.
    int sweep(float x, float z, int ticks) {
        vehicle_translate(v, x, kGround, z);
        int written = 0;
        for (int i = 0; i < ticks; ++i) {
            written += vehicle_dig_terrain(v, t);
            dJointGroupEmpty(physics_contact_group());
            vehicle_translate(v, 0, 0, -1.0f);
        }
        return written;
    }
};

// The blade's lowest line with the hull level on the ground at kGround:
// the set-back point 2 ft up, then 7 k along (f.x, slope, f.z).
float blade_height(float slope) {
    return kGround + kVehicleHullHeight + kVehicleBladeReach * slope / std::sqrt(1 + slope * slope);
}

TEST_F(VehicleTest, BladeModesOnFlatGround) {
    struct Case {
        const char *name;
        int mode;
        float slope;
        int sum_sign;       // how the sum of heights changes: -1, 0, +1
        float path_height;  // a vertex the blade went over, afterwards
        bool paints;        // the worked tiles become dirt
    };
    const float low = -0.5f, high = -0.2f;
    const Case cases[] = {
        {"cut and push", kBladeCutPush, low, 0, blade_height(low), true},
        {"cut", kBladeCut, low, -1, blade_height(low), true},
        {"fill", kBladeFill, high, +1, blade_height(high), true},
        {"smooth", kBladeSmooth, low, 0, kGround, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const double before = height_sum();
        set_blade(c.slope, c.mode);
        const int written = sweep(192, 280, 120);
        EXPECT_TRUE(heights_finite());
        const double change = height_sum() - before;
        if (c.sum_sign == 0) {
            EXPECT_NEAR(change, 0.0, 0.05) << "dirt made or lost";
        } else {
            EXPECT_GT(change * c.sum_sign, 50.0);
        }
        // The middle of the path (x = 192, z = 210 .. 240, vertices 70 .. 80).
        for (int iz = 70; iz <= 80; iz += 5) EXPECT_NEAR(h(64, iz), c.path_height, 0.05) << iz;
        // Far beside the path nothing changed.
        EXPECT_EQ(h(40, 75), kGround);
        EXPECT_EQ(h(88, 75), kGround);
        if (c.paints) {
            EXPECT_GT(written, 0);
            EXPECT_EQ(t->modified, 1);
            EXPECT_GT(t->change_count, 1);
            EXPECT_EQ(tile(32, 37), kDirt);
            EXPECT_EQ(tile(20, 37), kGrass);
            // The grass beside the dirt became transition tiles: dirt on the
            // corners toward the path, the far side kept.
            int edge_x = 32;
            while (edge_x > 0 && tile(edge_x - 1, 37) == kDirt) --edge_x;
            EXPECT_EQ(tile(edge_x - 1, 37), transition(1 | 4)) << "high-x corners dirt";
            int right = 32;
            while (right + 1 < tiles() && tile(right + 1, 37) == kDirt) ++right;
            EXPECT_EQ(tile(right + 1, 37), transition(2 | 8)) << "low-x corners dirt";
        } else {
            EXPECT_EQ(tile(32, 37), kGrass);
        }
    }
}

// The dirt the blade cuts is walked off the cut toward the lower ground
// and banks up as a windrow beside the trench, a spacing and a half high
// at most above what it rests on.
TEST_F(VehicleTest, CutAndPushLeavesAWindrow) {
    set_blade(-0.5f, kBladeCutPush);
    sweep(192, 280, 60);
    float highest = kGround;
    int column = -1;
    for (int iz = 40; iz < 100; ++iz)
        for (int ix = 40; ix < 90; ++ix)
            if (h(ix, iz) > highest) highest = h(ix, iz), column = ix;
    EXPECT_GT(highest, kGround + 1.0f);
    EXPECT_TRUE(column < 62 || column > 66) << "the windrow lies in the trench, column " << column;
    EXPECT_GE(t->max_height, highest);
    EXPECT_LE(t->min_height, blade_height(-0.5f) + 0.03f);
}

TEST_F(VehicleTest, LockedGroundStays) {
    const std::vector<float> heights(t->heights, t->heights + t->P * t->P);
    const std::vector<uint8_t> tilemap(t->tile_map, t->tile_map + tiles() * tiles());
    t->locked = 1;
    for (int mode : {kBladeCutPush, kBladeCut, kBladeFill, kBladeSmooth}) {
        SCOPED_TRACE(mode);
        vehicle_reset(v);
        set_blade(mode == kBladeFill ? -0.2f : -0.5f, mode);
        EXPECT_EQ(sweep(192, 280, 40), 0);
    }
    const float dir[3] = {1, 0, 1};
    vehicle_slide_dirt(t, 64, 64, dir, 5.0f, 0);
    vehicle_paint_tile(t, 10, 10, kDirt);
    EXPECT_TRUE(std::equal(heights.begin(), heights.end(), t->heights));
    EXPECT_TRUE(std::equal(tilemap.begin(), tilemap.end(), t->tile_map));
    EXPECT_EQ(t->modified, 0);
    EXPECT_EQ(t->change_count, 1);
}

// Hull poses, each as a rotation of the whole vehicle about its centre:
// on its side, nose straight up and down, upside down.
TEST_F(VehicleTest, HullInAnyPoseGivesFiniteGround) {
    struct Pose {
        const char *name;
        double ax, ay, az, angle;
        bool blade_works; // a heading on the ground exists
    };
    const Pose poses[] = {
        {"on its side", 0, 0, 1, M_PI / 2, true},
        {"nose up", 1, 0, 0, M_PI / 2, false},
        {"nose down", 1, 0, 0, -M_PI / 2, false},
        {"upside down", 0, 0, 1, M_PI, true},
    };
    for (const Pose &p : poses) {
        SCOPED_TRACE(p.name);
        TearDown();
        SetUp();
        vehicle_translate(v, 192, kGround + 1, 192);
        dMatrix3 R;
        dRFromAxisAndAngle(R, p.ax, p.ay, p.az, p.angle);
        const dReal *c = dBodyGetPosition(vehicle_get_hull_body(v));
        const double cx = c[0], cy = c[1], cz = c[2];
        for (dBodyID b : v->wheels) {
            const dReal *q = dBodyGetPosition(b);
            const double d[3] = {q[0] - cx, q[1] - cy, q[2] - cz};
            dBodySetPosition(b, cx + R[0] * d[0] + R[1] * d[1] + R[2] * d[2],
                             cy + R[4] * d[0] + R[5] * d[1] + R[6] * d[2],
                             cz + R[8] * d[0] + R[9] * d[1] + R[10] * d[2]);
            dBodySetRotation(b, R);
        }
        dBodySetRotation(vehicle_get_hull_body(v), R);
        set_blade(-1.0f, kBladeCutPush);
        // Without a heading on the ground the blade does nothing.
        const int first = vehicle_dig_terrain(v, t);
        if (!p.blade_works) {
            EXPECT_EQ(first, 0);
        }
        for (int i = 0; i < 64; ++i) {
            vehicle_dig_terrain(v, t);
            vehicle_update_blade(v);
            physics_step();
        }
        EXPECT_TRUE(heights_finite());
        EXPECT_TRUE(std::isfinite(v->blade_slope));
        const dReal *after = dBodyGetPosition(vehicle_get_hull_body(v));
        EXPECT_TRUE(std::isfinite(after[0]) && std::isfinite(after[1]) && std::isfinite(after[2]));
    }
}

// At the borders and far off the map: only grid vertices and map tiles are
// written, and cut-and-push loses no dirt over the edge.
TEST_F(VehicleTest, NoWriteOutsideTheMap) {
    const float E = t->extent;
    struct Place {
        const char *name;
        float x, z;
        bool works;
    };
    const Place places[] = {
        {"low corner", 4, 14, true},
        {"high x edge", E - 1, E / 2, true},
        {"high corner", E + 3, E + 8, true},
        {"far off", 1e9f, -1e9f, false},
    };
    for (const Place &p : places) {
        SCOPED_TRACE(p.name);
        for (int mode : {kBladeCutPush, kBladeFill, kBladeSmooth}) {
            SCOPED_TRACE(mode);
            TearDown();
            SetUp();
            const double before = height_sum();
            set_blade(mode == kBladeFill ? -0.2f : -0.5f, mode);
            const int written = sweep(p.x, p.z, 24);
            EXPECT_TRUE(heights_finite());
            if (mode == kBladeCutPush) {
                EXPECT_NEAR(height_sum(), before, 0.05);
            }
            if (!p.works) {
                EXPECT_EQ(written, 0);
                EXPECT_EQ(t->modified, 0);
            } else if (mode != kBladeSmooth) {
                EXPECT_GT(written, 0);
            }
        }
    }
    // Painting outside the map and fix-ups of border tiles stay inside.
    vehicle_paint_tile(t, -1, 0, kDirt);
    vehicle_paint_tile(t, tiles(), 0, kDirt);
    vehicle_paint_tile(t, 0, 0, kDirt);
    EXPECT_EQ(tile(0, 0), kDirt);
    EXPECT_EQ(tile(1, 0), transition(2 | 8));
    EXPECT_EQ(tile(0, 1), transition(4 | 8));
    EXPECT_EQ(tile(1, 1), transition(8));
}

TEST_F(VehicleTest, SlideDirtEndsAndKeepsTheAmount) {
    struct Case {
        const char *name;
        float amount;
        int first;
        float dx, dz;
        bool moves;
    };
    const Case cases[] = {
        {"pile", 20.0f, 0, 1, 1, true},
        {"pushed on", 20.0f, 1, -1, 1, true},
        {"toward a corner", 1e6f, 0, -1, -1, true},
        {"nan", NAN, 0, 1, 1, false},
        {"infinite", INFINITY, 1, 1, -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const double before = height_sum();
        const float dir[3] = {c.dx, 0, c.dz};
        vehicle_slide_dirt(t, 64, 64, dir, c.amount, c.first);
        EXPECT_TRUE(heights_finite());
        if (c.moves) {
            EXPECT_NEAR(height_sum() - before, c.amount, c.amount * 1e-6 + 1e-3);
            EXPECT_EQ(t->modified, 1);
        } else {
            EXPECT_EQ(height_sum(), before);
        }
    }
    // A pile on flat ground: a terraced ramp falling toward the direction.
    TearDown();
    SetUp();
    const float dir[3] = {1, 0, 1};
    vehicle_slide_dirt(t, 64, 64, dir, 6.0f, 0);
    EXPECT_NEAR(h(64, 64), kGround + 1.5f, 1e-4);
    EXPECT_GT(h(64, 64), kGround);
}

TEST_F(VehicleTest, BladeFollowsItsTarget) {
    struct Case {
        float slope, target, rate, speed;
        float expect;
    };
    const float dt = static_cast<float>(kPhysicsTick);
    const Case cases[] = {
        // At rest the slope stays; moving it closes on the target from below.
        {0.0f, 0.5f, 0.0f, 0.0f, 0.0f},
        {0.0f, 0.5f, 0.0f, 70.0f, 70.0f * dt * 0.5f / 7 / 2},
        {0.49f, 0.5f, 0.0f, 700.0f, 0.5f},
        // Above the target with g >= 0 it drops to the target.
        {0.9f, 0.5f, 0.0f, 7.0f, 0.5f},
        // Manual motion, clamped to -1..1.
        {0.5f, 0.5f, 64.0f, 0.0f, 1.0f},
        {0.5f, 0.5f, -1.0f, 0.0f, 0.5f - dt},
        {-0.9f, -0.9f, -64.0f, 0.0f, -1.0f},
        // A negative target: g < 0 and the slope stays at or above it.
        {-0.2f, -0.5f, 0.0f, 7.0f, -0.2f - 7.0f * dt * 0.5f / 7 / 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.slope << " -> " << c.target << " rate " << c.rate);
        vehicle_reset(v);
        v->blade_slope = c.slope;
        vehicle_set_blade_target(v, c.target);
        vehicle_set_blade_rate(v, c.rate);
        dBodySetLinearVel(vehicle_get_hull_body(v), 0, 0, -c.speed);
        vehicle_update_blade(v);
        EXPECT_NEAR(v->blade_slope, c.expect, 1e-6);
    }
}

TEST_F(VehicleTest, CreatedAsLaidOutAndDrivesOnTheGround) {
    const dReal *hull = dBodyGetPosition(vehicle_get_hull_body(v));
    EXPECT_DOUBLE_EQ(hull[1], 2.0);
    const float z[4] = {-5, -5.0f / 3, 5.0f / 3, 5};
    for (int i = 0; i < kVehicleWheels; ++i) {
        const dReal *p = dBodyGetPosition(v->wheels[i]);
        EXPECT_FLOAT_EQ(static_cast<float>(p[0]), i % 2 == 0 ? -5.0f : 5.0f) << i;
        EXPECT_FLOAT_EQ(static_cast<float>(p[2]), z[i / 2]) << i;
    }
    dMass m;
    dBodyGetMass(vehicle_get_hull_body(v), &m);
    EXPECT_NEAR(m.mass, 7.8125, 1e-9);
    EXPECT_EQ(v->blade_slope, 0.5f);
    EXPECT_EQ(v->blade_mode, kBladeCutPush);

    // Blade up, drive: the vehicle rolls along its heading and stays level;
    // a turn spins it round.
    vehicle_translate(v, 192, kGround, 192);
    vehicle_set_blade_target(v, 1.0f);
    vehicle_drive(v, -4.0f);
    for (int i = 0; i < 384; ++i) {
        vehicle_update_blade(v);
        vehicle_dig_terrain(v, t);
        physics_step();
    }
    hull = dBodyGetPosition(vehicle_get_hull_body(v));
    const float moved = static_cast<float>(hull[2] - 192);
    EXPECT_GT(std::fabs(moved), 5.0f) << "the vehicle did not drive";
    EXPECT_LT(std::fabs(hull[0] - 192), 1.0);
    dVector3 up;
    dBodyVectorToWorld(vehicle_get_hull_body(v), 0, 1, 0, up);
    EXPECT_GT(up[1], 0.95);
    EXPECT_NEAR(hull[1], kGround + 2.0, 0.5);
    EXPECT_GT(v->blade_slope, 0.5f);
    EXPECT_EQ(height_sum(), static_cast<double>(kGround) * t->P * t->P) << "a raised blade cut";

    vehicle_set_turn(v, 3.0f);
    vehicle_drive(v, 0.0f);
    dVector3 fw0;
    dBodyVectorToWorld(vehicle_get_hull_body(v), 0, 0, -1, fw0);
    for (int i = 0; i < 256; ++i) {
        vehicle_dig_terrain(v, t);
        physics_step();
    }
    dVector3 fw1;
    dBodyVectorToWorld(vehicle_get_hull_body(v), 0, 0, -1, fw1);
    EXPECT_LT(fw0[0] * fw1[0] + fw0[2] * fw1[2], 0.99) << "the turn did not turn it";
}

} // namespace
