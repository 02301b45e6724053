#include "bike/physics.h"
#include "bike/shape.h"
#include "core/console.h"
#include "core/fs.h"
#include "platform/velk_log.h"
#include "tests/bike/terrain_fixture.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

class ShapeTest : public testing::Test {
  protected:
    void SetUp() override {
        fs_reset();
        shape_cache_reset();
        physics_init();
    }
    void TearDown() override {
        shape_cache_reset();
        fs_reset();
        dJointGroupEmpty(physics_contact_group());
        physics_shutdown();
        test_support::free_test_terrain(terrain);
    }
    // Writes a file into the data folder; returns its data name.
    std::string write(const std::string &name, const std::string &text) {
        EXPECT_TRUE(
            test_support::write_file(std::string(std::getenv("ZV_HOME")) + "/" + name, text));
        return "@" + name;
    }
    Terrain *terrain = nullptr;
};

TEST_F(ShapeTest, LoadsWellFormedFilesAndRefusesMalformedOnes) {
    struct Case {
        const char *name, *text;
        int count; // -1: refused
        float bound;
    } cases[] = {
        {"two.shp", "2\n0 1 0  0.5 0.8 2500 250\n3 0 4 1 1 1 1\n", 2, 6},
        {"spaced.shp", "1 0 0 -2\t0.25\n0.5 100 10 trailing words", 1, 2.25f},
        {"empty.shp", "0\n", 0, 0},
        {"short.shp", "1\n0 0 0 1 1 1\n", -1, 0},   // damping missing
        {"nan.shp", "1\n0 nan 0 1 1 1 1\n", -1, 0}, // not finite
        {"inf.shp", "1\n0 0 0 inf 1 1 1\n", -1, 0},
        {"negative.shp", "-1\n", -1, 0},
        {"huge.shp", "1000000000\n", -1, 0}, // beyond the sphere bound
        {"radius.shp", "1\n0 0 0 -1 1 1 1\n", -1, 0},
        {"words.shp", "two\n", -1, 0},
        {"largest.shp", "1\n256 -256 256 256 100 100000 10000\n", 1, 256 * std::sqrt(3.0f) + 256},
        {"none.shp", "1\n0 0 0 0 0 0 0\n", 1, 0}, // touches nothing, pushes nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, c.text);
        Shape *s = shape_instance_new(path.c_str());
        if (c.count < 0) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->count, c.count);
        EXPECT_FLOAT_EQ(shape_get_bound_radius(s), c.bound);
        EXPECT_EQ(std::string(shape_get_name(s)), path);
        EXPECT_NE(s->source, nullptr);
        EXPECT_EQ(s->source->source, nullptr);
        shape_instance_free(s);
    }
    Shape *s = shape_instance_new("@two.shp");
    EXPECT_FLOAT_EQ(s->spheres[0].friction, 0.8f);
    EXPECT_FLOAT_EQ(s->spheres[0].spring, 2500);
    EXPECT_FLOAT_EQ(s->spheres[0].damping, 250);
    shape_instance_free(s);
    EXPECT_EQ(shape_instance_new("@missing.shp"), nullptr);
    // Only data names inside the data folders: never a path or a way out.
    const std::string outside = test_support::temp_home() + "/outside.shp";
    ASSERT_TRUE(test_support::write_file(outside, "0\n"));
    const char *refused[] = {outside.c_str(), "two.shp", "@../outside.shp",
                             "@\\two.shp",    "@",       nullptr};
    for (const char *name : refused)
        EXPECT_EQ(shape_instance_new(name), nullptr) << (name ? name : "null");
}

// Spheres no bike part or statue can be are refused whole, with the sphere
// and the fault on the console: the physics would otherwise meet singular
// systems (huge spheres, negative or vanishing softness) and abort.
TEST_F(ShapeTest, RefusesSpheresOutsideWhatAPartOrStatueCanBe) {
    struct Case {
        const char *sphere, *message;
    } cases[] = {
        {"0 0 0 10000 0.5 5000 500", "sphere 2: radius outside 0 to 256 ft"},
        {"0 0 0 800000 0.5 5000 500", "sphere 2: radius outside 0 to 256 ft"},
        {"0 0 0 256.1 0.5 5000 500", "sphere 2: radius outside 0 to 256 ft"},
        {"0 300 0 1 0.5 5000 500", "sphere 2: centre beyond 256 ft"},
        {"0 0 -1e30 1 0.5 5000 500", "sphere 2: centre beyond 256 ft"},
        {"0 0 0 1 -0.5 5000 500", "sphere 2: friction outside 0 to 100"},
        {"0 0 0 1 101 5000 500", "sphere 2: friction outside 0 to 100"},
        {"0 0 0 1 0.5 -5000 500", "sphere 2: spring not 0 or 0.001 to 100000"},
        {"0 0 0 1 0.5 1e-30 500", "sphere 2: spring not 0 or 0.001 to 100000"},
        {"0 0 0 1 0.5 200000 500", "sphere 2: spring not 0 or 0.001 to 100000"},
        {"0 0 0 1 0.5 5000 -500", "sphere 2: damping not 0 or 0.001 to 10000"},
        {"0 0 0 1 0.5 5000 1e-40", "sphere 2: damping not 0 or 0.001 to 10000"},
        {"0 0 0 1 0.5 5000 20000", "sphere 2: damping not 0 or 0.001 to 10000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sphere);
        console_clear();
        const std::string name =
            write("bad.shp", std::string("2\n0 0 0 1 0.5 5000 500\n") + c.sphere + "\n");
        EXPECT_EQ(shape_instance_new(name.c_str()), nullptr);
        EXPECT_EQ(std::string(console_line_back(0)),
                  ("Bad shape file @bad.shp: " + std::string(c.message)).substr(0, 127));
    }
    EXPECT_EQ(shape_cache_count(), 0);
}

// The engine's messages are counted in the log; its errors and failed
// internal checks end the program through the fatal exit with the reason.
TEST_F(ShapeTest, PhysicsEngineReportsGoToTheLogAndTheFatalExit) {
    velk_log_reset(); // this test's log file
    const int before = physics_message_count();
    dMessage(3, "LCP internal error, s <= 0 (s=%.4e)", -1.0);
    EXPECT_EQ(physics_message_count(), before + 1);
    EXPECT_NE(test_support::read_file(test_support::temp_home() + "/log.txt").find("LCP internal error, s <= 0 (s=-1.0000e+00)"),
              std::string::npos);
    EXPECT_EXIT(dError(1, "bad thing %d", 7), testing::ExitedWithCode(1),
                "Physics engine error: bad thing 7");
    EXPECT_EXIT(dDebug(2, "assertion \"d[i] != dReal(0.0)\" failed"), testing::ExitedWithCode(1),
                "Physics engine internal error: assertion");
}

TEST_F(ShapeTest, CacheSharesOneShapeAndRetriesFailures) {
    const std::string name = write("a.shp", "1\n0 0 0 1 1 1 1\n");
    Shape *a = shape_instance_new(name.c_str());
    // The second request reads no file: it is gone and the copy still comes.
    std::remove((std::string(std::getenv("ZV_HOME")) + "/a.shp").c_str());
    Shape *b = shape_instance_new(name.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->source, b->source);
    EXPECT_EQ(shape_cache_count(), 1);
    // Copies own their spheres: placing one leaves the other alone.
    a->spheres[0].centre[0] = 9;
    EXPECT_EQ(b->spheres[0].centre[0], 0);
    EXPECT_EQ(a->source->spheres[0].centre[0], 0);
    shape_instance_free(a);
    shape_instance_free(b);

    const std::string bad = write("b.shp", "1\n0 0 0 1 1 1\n");
    EXPECT_EQ(shape_instance_new(bad.c_str()), nullptr);
    write("b.shp", "1\n0 0 0 1 1 1 1\n");
    Shape *fixed = shape_instance_new(bad.c_str());
    EXPECT_NE(fixed, nullptr);
    EXPECT_EQ(shape_cache_count(), 2);
    shape_instance_free(fixed);
}

TEST_F(ShapeTest, ShapesAgainstShapesWheelsAndGround) {
    const std::string path =
        write("ball.shp", "2\n0 0 0 0.5 0.7 2500 250\n0 1 0 0.5 0.7 2500 250\n");
    Shape *a = shape_instance_new(path.c_str());
    Shape *b = shape_instance_new(path.c_str());
    ASSERT_NE(a, nullptr);
    dBodyID body = dBodyCreate(physics_world());

    // Beyond the bounding spheres nothing is placed or touched.
    const float pa[3] = {0, 0, 0}, far[3] = {0, 0, 3.1f}, near[3] = {0.9f, 0, 0};
    EXPECT_EQ(collide_shape_shape(a, nullptr, pa, kIdentity, b, nullptr, far, kIdentity, 0), 0);
    EXPECT_EQ(b->spheres[0].centre[2], 0.0f);
    EXPECT_EQ(collide_shape_shape(a, body, pa, kIdentity, b, nullptr, near, kIdentity, 0), 1);
    EXPECT_FLOAT_EQ(b->spheres[1].centre[0], 0.9f); // world centres placed
    EXPECT_FLOAT_EQ(b->spheres[1].centre[1], 1.0f);
    EXPECT_EQ(dBodyGetNumJoints(body), 2); // the two facing pairs touch
    // A rotation turns the body-frame centres: 90 degrees about z.
    const float rz[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    collide_shape_shape(a, nullptr, pa, rz, b, nullptr, near, kIdentity, 0);
    EXPECT_NEAR(a->spheres[1].centre[0], -1.0f, 1e-6);

    // Ground: without a body only a report; with one a joint per sphere.
    terrain = test_support::make_test_terrain(4, 1.0f, [](float, float) { return 1.0f; });
    const float on[3] = {8, 1.25f, 8};
    const int before = dBodyGetNumJoints(body);
    EXPECT_EQ(collide_shape_ground(a, nullptr, on, kIdentity, terrain), 1);
    EXPECT_EQ(dBodyGetNumJoints(body), before);
    EXPECT_EQ(collide_shape_ground(a, body, on, kIdentity, terrain), 1);
    EXPECT_EQ(dBodyGetNumJoints(body), before + 1); // only the lower sphere is in the ground
    const float up[3] = {8, 3, 8};
    EXPECT_EQ(collide_shape_ground(a, body, up, kIdentity, terrain), 0);

    // A wheel: the shape's contact fills the WheelContact only without ground.
    dBodyID wheel_body = dBodyCreate(physics_world());
    dBodySetPosition(wheel_body, 0, 0, 0);
    WheelContact wheel{};
    wheel.body = wheel_body;
    wheel.axle[0] = 1;
    wheel.ring_radius = 0.8f;
    wheel.tube_radius = 0.3f;
    // The upper sphere at y -0.5 sits inside the ring, 0.3 ft above its lowest
    // rim point: the deepest of the two contacts.
    const float under[3] = {0, -1.5f, 0};
    EXPECT_EQ(collide_shape_wheel(a, nullptr, under, kIdentity, &wheel, 0), 1);
    EXPECT_NEAR(wheel.depth, 0.3f + 0.5f - 0.3f, 1e-5);
    EXPECT_NEAR(wheel.normal[1], 1.0f, 1e-5); // from the rim toward the shape
    wheel.depth = 0.05f;                      // ground contact this tick wins
    EXPECT_EQ(collide_shape_wheel(a, nullptr, under, kIdentity, &wheel, 0), 1);
    EXPECT_EQ(wheel.depth, 0.05f);
    const float away[3] = {0, -5, 0};
    EXPECT_EQ(collide_shape_wheel(a, nullptr, away, kIdentity, &wheel, 0), 0);

    dBodyDestroy(wheel_body);
    dBodyDestroy(body);
    shape_instance_free(a);
    shape_instance_free(b);
}

} // namespace
