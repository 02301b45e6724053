// A bike built on the shipped default track, loaded from the generated base
// pack the way the game loads it.
#include "bike/bike.h"
#include "bike/physics.h"
#include "core/fs.h"
#include "core/texture.h"
#include "tools/lib/terrain_build.h"
#include "track/terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

// Each test gets its own terrain record and physics world, since googletest builds a new fixture
// object per test. ZV_HOME is set before fs_reset, and TearDown repeats the resets so that nothing
// carries over to the next test.
class RabbithillBike : public testing::Test {
  protected:
    void SetUp() override {
        setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
        fs_reset();
        shape_cache_reset();
        tex_reset();
        physics_init();
        terrain = terrain_new_record();
    }
    void TearDown() override {
        // This runs even when an ASSERT has ended the test early; if terrain_load fails, bike is
        // still null here. The bike goes while the physics world still exists, and the contact
        // joints go before physics_shutdown.
        bike_free(bike);
        dJointGroupEmpty(physics_contact_group());
        physics_shutdown();
        terrain_free(terrain);
        terrain_delete_record(terrain);
        shape_cache_reset();
        tex_reset();
        fs_reset();
    }
    Terrain *terrain = nullptr;
    BikeState *bike = nullptr;
};

// ODE stores a rotation as three rows of four values, the fourth being padding, while rot is nine
// packed floats. Row 1 is therefore read from R[4] to R[6] and written to rot[3] to rot[5].
void body_pose(dBodyID b, float pos[3], float rot[9]) {
    const dReal *p = dBodyGetPosition(b), *R = dBodyGetRotation(b);
    for (int i = 0; i < 3; ++i) {
        pos[i] = float(p[i]);
        for (int j = 0; j < 3; ++j)
            rot[i * 3 + j] = float(R[i * 4 + j]);
    }
}

TEST_F(RabbithillBike, StandsSettledOnTheStartStraight) {
    ASSERT_EQ(terrain_load(terrain, "@rabbithill"), 1);
    bike = bike_create("crf250(2008)", 0, "20", nullptr, nullptr, nullptr, nullptr);
    Shape *const shapes[] = {bike->assist.parts.frame_shape, bike->assist.parts.fork_upper_shape,
                             bike->assist.parts.fork_lower_shape, bike->assist.parts.swingarm_shape,
                             bike->assist.parts.rider_shape};
    // Runs parallel to shapes: entry k names the body that carries shapes[k], so both lists must
    // keep the same order.
    const int shaped[] = {kBodyFrame, kBodyForkUpper, kBodyForkLower, kBodySwingarm, kBodyRider};
    for (Shape *s : shapes)
        ASSERT_NE(s, nullptr); // from the base pack

    // 60 ft down the start straight, facing east along it.
    const float x = 1536 - 300 + 60, z = 1536 + 250;
    bike_rotate_layout(bike, 0, 1, 0, float(-M_PI / 2));
    // The height is taken at two points 4.89 ft apart along the bike and the higher one is used,
    // so on sloping ground neither point decides alone; 0.15 ft is left to drop.
    const float ground = std::fmax(terrain_height_at(terrain, x - 1.11f, z),
                                   terrain_height_at(terrain, x - 6.0f, z));
    bike_translate(bike, x, ground + 0.15f, z);

    // Held: brakes on both axles, the bars held straight and a hand keeping
    // the frame upright.
    dJointSetHingeParam(bike->joints[kJointFrontAxle], dParamFMax, 250);
    dJointSetHingeParam(bike->joints[kJointRearAxle], dParamFMax, 250);
    dJointSetHingeParam(bike->joints[kJointSteering], dParamFMax, 200);
    dJointID hold = dJointCreateAMotor(physics_world(), nullptr);
    // A null second body ties the motor to the fixed world. Only roll and yaw are held; pitch
    // stays free so that the bike can settle on both wheels.
    dJointAttach(hold, bike->bodies[kBodyFrame], nullptr);
    dJointSetAMotorNumAxes(hold, 2);
    dJointSetAMotorAxis(hold, 0, 1, 0, 0, 1); // the frame's own z: roll
    dJointSetAMotorAxis(hold, 1, 0, 0, 1, 0); // world y: yaw
    for (int a = 0; a < 2; ++a)
        dJointSetAMotorParam(hold, dParamFMax + a * dParamGroup, 1e5);

    int shape_hits = 0;
    for (int tick = 0; tick < 1280; ++tick) { // 10 s
        // Contacts are gathered from the current poses before the step that resolves them; the
        // spring and suspension updates follow the step.
        wheel_ground_contact(terrain, &bike->front, 1.0f);
        wheel_ground_contact(terrain, &bike->rear, 1.0f);
        for (int k = 0; k < 5; ++k) {
            float pos[3], rot[9];
            body_pose(bike->bodies[shaped[k]], pos, rot);
            shape_hits +=
                collide_shape_ground(shapes[k], bike->bodies[shaped[k]], pos, rot, terrain);
        }
        physics_step();
        bike_step_rider_springs(bike);
        bike_step_suspension(bike);
    }
    dJointDestroy(hold);

    for (dBodyID b : bike->bodies) {
        const dReal *p = dBodyGetPosition(b), *v = dBodyGetLinearVel(b), *w = dBodyGetAngularVel(b);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(std::isfinite(p[i]) && std::isfinite(v[i]) && std::isfinite(w[i]));
        }
        EXPECT_LT(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 0.05);
    }
    EXPECT_EQ(shape_hits, 0); // only the tyres touch the ground
    EXPECT_GT(bike->front.depth, 0.0f);
    EXPECT_GT(bike->rear.depth, 0.0f);
    EXPECT_LT(dJointGetSliderPosition(bike->joints[kJointFork]), -0.05);
    EXPECT_LT(dJointGetHingeAngle(bike->joints[kJointSwingarm]), -0.03);
    // Still where it was put, on the straight.
    const dReal *f = dBodyGetPosition(bike->bodies[kBodyFrame]);
    EXPECT_NEAR(f[0], x - 3.6, 0.5);
    EXPECT_NEAR(f[2], z, 0.5);
    EXPECT_NEAR(f[1], terrain_height_at(terrain, float(f[0]), float(f[2])) + 1.8, 0.4);
    // At rest the ground carries the whole bike, so the upward forces on the two tyres must add up
    // to its weight within 3 percent.
    const double weight = bike->assist.total_mass * 32.0;
    EXPECT_NEAR(bike->front.feedback.f1[1] + bike->rear.feedback.f1[1], weight, 0.03 * weight);
}

} // namespace
