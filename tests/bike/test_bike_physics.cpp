/*
 * Builds single bikes in a fresh physics world and checks their start pose, masses and joints,
 * then how they move, extrapolate and settle on flat ground. The tests store the bike and any
 * terrain in the fixture, which releases them after each test, also when an assertion ends it
 * early. Files must be in the data folder and the file layer reset before a bike is created, since
 * creation looks up its shapes and textures. Expected numbers are worked out by hand from the
 * start pose, with 128 ticks to the second and lengths in feet.
 */
#include "bike/bike.h"
#include "bike/physics.h"
#include "core/console.h"
#include "core/fs.h"
#include "core/texture.h"
#include "platform/velk_log.h"
#include "tests/bike/terrain_fixture.h"
#include "tests/support/pictures.h"
#include "tests/support/test_env.h"
#include "tools/lib/bike_shapes.h"
#include "tools/lib/dpk_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class BikePhysicsTest : public testing::Test {
  protected:
    void SetUp() override {
        velk_log_reset();
        console_clear();
        fs_reset();
        shape_cache_reset();
        physics_init();
    }
    // The bike shapes as the base pack carries them, in an archive of the
    // data folder.
    void install_shapes() {
        // A failed assertion in this helper returns from the helper alone and the calling test
        // goes on, so the caller checks the shapes it needs itself.
        DpkWriter pack;
        for (const ShapeFile &f : bike_shape_files())
            ASSERT_TRUE(dpk_add(pack, f.name, f.text));
        const char *home = std::getenv("ZV_HOME");
        ASSERT_NE(home, nullptr);
        ASSERT_TRUE(test_support::write_file(std::string(home) + "/shapes.dpk", dpk_build(pack)));
        // Without this reset the file layer could go on with what it knew before the archive was
        // written.
        fs_reset();
    }
    void TearDown() override {
        // The bike is freed while the world holding its bodies still exists, and before the shape
        // and texture caches it draws on are reset.
        bike_free(bike);
        shape_cache_reset();
        tex_reset();
        fs_reset();
        dJointGroupEmpty(physics_contact_group());
        physics_shutdown();
        // Tests that make no terrain arrive here with null, which this helper accepts.
        test_support::free_test_terrain(terrain);
        velk_log_reset();
    }
    BikeState *bike = nullptr;
    Terrain *terrain = nullptr;
};

// One NaN or infinity in a body spreads through its joints within a few steps, so each body's
// position, both velocities and rotation are looked at.
bool finite_state(const BikeState *b) {
    for (dBodyID body : b->bodies) {
        const dReal *p = dBodyGetPosition(body), *v = dBodyGetLinearVel(body),
                    *w = dBodyGetAngularVel(body), *q = dBodyGetQuaternion(body);
        for (int i = 0; i < 3; ++i)
            if (!std::isfinite(p[i]) || !std::isfinite(v[i]) || !std::isfinite(w[i])) return false;
        // The quaternion has four components, one more than the vectors above.
        for (int i = 0; i < 4; ++i)
            if (!std::isfinite(q[i])) return false;
    }
    return true;
}

float body_mass(dBodyID b) {
    dMass m;
    dBodyGetMass(b, &m);
    return float(m.mass);
}

TEST_F(BikePhysicsTest, CreatedBikeStandsInTheStartPose) {
    // Texture files present: a helmet skin (with the head model, else the
    // head falls back to its defaults) and the model's bike texture; the
    // chosen bike skin is missing and falls back, the wheels have none at all.
    const std::string home = std::getenv("ZV_HOME");
    ASSERT_TRUE(test_support::write_file(home + "/rider_head-alt1.png",
                                         test_support::tiny_picture("rider_head-alt1.png")));
    ASSERT_TRUE(test_support::write_file(home + "/rider_head.qd", "1 0\n0 0 0 0 1 0 0 0\n"));
    ASSERT_TRUE(
        test_support::write_file(home + "/kx250f.png", test_support::tiny_picture("kx250f.png")));
    ASSERT_TRUE(test_support::write_file(home + "/rider_body.png",
                                         test_support::tiny_picture("rider_body.png")));
    // Maps of the textures that loaded: the bike's normal map, the helmet
    // skin's specular map.
    ASSERT_TRUE(
        test_support::write_file(home + "/kx250f_norm.png", test_support::tiny_picture("n.png")));
    ASSERT_TRUE(test_support::write_file(home + "/rider_head-alt1_spec.ppm",
                                         test_support::tiny_picture("s.ppm")));
    // Both resets come after the files are written and before the bike is created, so that no
    // earlier lookup or cached texture hides them.
    fs_reset();
    tex_reset();
    // The plate text is one character too long and loses its last one. The skin kx250f-alt9 has no
    // file, so the bike takes kx250f.png, named after the model without its year. The null body
    // skin finds rider_body.png, while the null wheel skin finds nothing and stays without a name.
    bike = bike_create("kx250f(2009)", 3, "12345678", nullptr, "@rider_head-alt1.png",
                       "@kx250f-alt9.png", nullptr);
    const BikeAssets &parts = bike->assist.parts;
    EXPECT_STREQ(tex_name(parts.bike_normal_map), "@kx250f_norm.png");
    // No specular file was written for the bike's texture, so there is no handle.
    EXPECT_EQ(parts.bike_specular_map, 0u);
    EXPECT_STREQ(tex_name(parts.head_specular_map), "@rider_head-alt1_spec.ppm");
    // The handles are unsigned, so one sum of 0 stands for both maps being absent.
    EXPECT_EQ(parts.rider_body_normal_map + parts.wheels_normal_map, 0u);
    // The 128 x 128 plate, counted whole and not cached.
    TexUploadInfo plate{};
    ASSERT_EQ(tex_upload_info(bike->assist.plate_texture, &plate), 1);
    EXPECT_EQ(plate.width, 128);
    // Four bytes a pixel over the full mipmap chain: 16384 + 4096 + 1024 + 256 + 64 + 16 + 4 + 1 =
    // 21845 pixels, times 4 is 87380.
    EXPECT_EQ(plate.bytes, 87380);
    EXPECT_EQ(tex_name(bike->assist.plate_texture), nullptr);
    const BikeInfo &info = bike->info;
    EXPECT_STREQ(bike_get_model_name(bike), "kx250f(2009)");
    EXPECT_STREQ(bike_get_plate_text(bike), "1234567");
    EXPECT_EQ(bike->assist.slot, 3);
    EXPECT_STREQ(bike_get_rider_head_texture_name(bike), "@rider_head-alt1.png");
    EXPECT_STREQ(bike_get_bike_texture_name(bike), "@kx250f.png");
    EXPECT_STREQ(bike_get_rider_body_texture_name(bike), "@rider_body.png");
    EXPECT_EQ(bike_get_wheels_texture_name(bike), nullptr);
    // Listed in the order of the body indices, because the loop compares entry i with body i.
    const float *want[kBikeBodyCount] = {
        info.frame_pos,      info.front_wheel_pos, info.rear_wheel_pos, info.fork_upper_pos,
        info.fork_lower_pos, info.swingarm_pos,    info.rider_pos};
    for (int i = 0; i < kBikeBodyCount; ++i) {
        const dReal *p = dBodyGetPosition(bike->bodies[i]), *v = dBodyGetLinearVel(bike->bodies[i]);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(p[k], want[i][k], 1e-6) << i;
            EXPECT_EQ(v[k], 0.0) << i;
            // The stored positions must match the start pose from the outset, since extrapolation
            // begins from them and not from the bodies.
            EXPECT_FLOAT_EQ(bike->stored_positions[i][k], want[i][k]);
        }
    }
    EXPECT_EQ(bike_get_gear(bike), 0);
    EXPECT_EQ(bike->recovery_ramp, 1000.0f);
    EXPECT_EQ(bike->friction_limit_tick, -1000000);
    EXPECT_EQ(bike->assist.last_bike_hit_tick, -1);
    // 0x0d is 8 + 4 + 1: bits 0, 2 and 3 are set and bit 1 is clear.
    EXPECT_EQ(bike->option_flags, 0x0d);
    // The rider's mass is split 2/3 to the frame and 1/3 to his own body.
    EXPECT_NEAR(body_mass(bike->bodies[kBodyFrame]), 4.24 + 4.6875 * 2 / 3, 1e-5);
    EXPECT_NEAR(body_mass(bike->bodies[kBodyRider]), 4.6875 / 3, 1e-5);
    EXPECT_NEAR(body_mass(bike->bodies[kBodyFrontWheel]), 0.15625 + 0.40625, 1e-5);
    EXPECT_NEAR(body_mass(bike->bodies[kBodyRearWheel]), 0.3125 + 0.46875, 1e-5);
    EXPECT_NEAR(body_mass(bike->bodies[kBodyForkUpper]), 0.703125, 1e-5);
    EXPECT_NEAR(body_mass(bike->bodies[kBodySwingarm]), 2 * 0.504375, 1e-5);
    // The rider counts once here at his full 4.6875, although his mass is spread over two bodies.
    // The two wheels are the sums 0.5625 and 0.78125 checked above, and the whole comes to
    // 12.68625.
    const double total = 4.24 + 2 * 0.703125 + 2 * 0.504375 + 0.5625 + 0.78125 + 4.6875;
    EXPECT_NEAR(bike->assist.total_mass, total, 1e-4);
    // The joints in their order, each with its feedback record.
    const int types[kBikeJointCount] = {dJointTypeHinge,  dJointTypeHinge, dJointTypeHinge,
                                        dJointTypeSlider, dJointTypeHinge, dJointTypeHinge2};
    for (int i = 0; i < kBikeJointCount; ++i) {
        EXPECT_EQ(dJointGetType(bike->joints[i]), types[i]);
        // The solver writes each joint's forces to the record it points to, so the record must
        // belong to this same bike and joint.
        EXPECT_EQ(dJointGetFeedback(bike->joints[i]), &bike->feedback[i]);
    }
    EXPECT_EQ(dJointGetBody(bike->joints[kJointRider], 0), bike->bodies[kBodyRider]);
    // Which body is attached first decides the sign of the joint's angle, so the order is part of
    // what is checked.
    EXPECT_EQ(dJointGetBody(bike->joints[kJointSteering], 1), bike->bodies[kBodyFrame]);
    // The steering stops at 45 degrees. Slider and swingarm limits below are in feet and radians,
    // and compression runs to the negative side.
    EXPECT_NEAR(dJointGetHingeParam(bike->joints[kJointSteering], dParamLoStop), -M_PI / 4, 1e-6);
    EXPECT_NEAR(dJointGetSliderParam(bike->joints[kJointFork], dParamLoStop), -1.0, 1e-6);
    EXPECT_NEAR(dJointGetHingeParam(bike->joints[kJointSwingarm], dParamLoStop), -0.55, 1e-6);
    EXPECT_EQ(bike->front.body, bike->bodies[kBodyFrontWheel]);
    EXPECT_FLOAT_EQ(bike->rear.ring_radius, 0.75f);
}

TEST_F(BikePhysicsTest, LayoutMovesAndExtrapolation) {
    terrain = test_support::make_test_terrain(6, 2.0f, [](float, float) { return 0.0f; });
    bike = bike_create("cr125", 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    // A half turn about the vertical axis: heights stay as they were, while the rear wheel ends on
    // the negative z side.
    bike_rotate_layout(bike, 0, 1, 0, float(M_PI));
    const dReal *p = dBodyGetPosition(bike->bodies[kBodyRearWheel]);
    EXPECT_NEAR(p[2], -6.0, 1e-5);
    EXPECT_NEAR(p[1], 1.04, 1e-6);
    const dReal *R = dBodyGetRotation(bike->bodies[kBodyRider]);
    // ODE stores a rotation as rows of four, so element 10 is the z part of the body's own z axis,
    // which a half turn makes -1.
    EXPECT_NEAR(R[10], -1.0, 1e-6); // facing +z now
    bike_translate(bike, 100, 2, 50);
    p = dBodyGetPosition(bike->bodies[kBodyFrame]);
    EXPECT_NEAR(p[0], 100, 1e-5);
    // The offset is added to the turned pose: height 1.98 + 2 is 3.98, and z is -3.6 + 50.
    EXPECT_NEAR(p[1], 3.98, 1e-5);
    EXPECT_NEAR(p[2], 50 - 3.6, 1e-5);

    // Extrapolation starts from the stored positions (the reset pose) and
    // lifts the bike when the rear rim would sink into the ground.
    bike_reset(bike);
    // At 128 ticks a second this is 1 ft along x and 2 ft down per tick. It is set on the frame
    // alone, yet the whole bike is expected to move by it.
    dBodySetLinearVel(bike->bodies[kBodyFrame], 128, -256, 0);
    // Zero ticks ahead must give the stored pose itself, with the rider at 4.5 ft.
    bike_extrapolate(bike, terrain, 0);
    p = dBodyGetPosition(bike->bodies[kBodyRider]);
    EXPECT_NEAR(p[1], 4.5, 1e-5);
    bike_extrapolate(bike, terrain, 1); // 1 ft along x, 2 ft down: rim at -1.71
    p = dBodyGetPosition(bike->bodies[kBodyRearWheel]);
    EXPECT_NEAR(p[0], 1.0, 1e-5);
    // The hub would be at 1.04 - 2 = -0.96 and its rim of radius 0.75 at -1.71, so a lift of 1.71
    // puts the hub at 0.75.
    EXPECT_NEAR(p[1], 0.75, 1e-4); // the rim rests on the ground at 0
    // Extrapolation moves the bodies but leaves the stored positions alone, so a repeated call
    // starts from the same pose and does not add up.
    EXPECT_NEAR(bike->stored_positions[kBodyRearWheel][1], 1.04f, 1e-6);

    dBodySetLinearVel(bike->bodies[kBodyFrontWheel], 1, 2, 3);
    bike_save_velocities(bike);
    // Cleared in between, so that the 3.0 found afterwards can come from nothing but the saved
    // velocities.
    dBodySetLinearVel(bike->bodies[kBodyFrontWheel], 0, 0, 0);
    bike_restore_velocities(bike);
    EXPECT_NEAR(dBodyGetLinearVel(bike->bodies[kBodyFrontWheel])[2], 3.0, 1e-6);
    bike_disable(bike);
    for (dBodyID b : bike->bodies)
        EXPECT_FALSE(dBodyIsEnabled(b));
    bike_enable(bike);
    for (dBodyID b : bike->bodies)
        EXPECT_TRUE(dBodyIsEnabled(b));
}

TEST_F(BikePhysicsTest, SettlesOnBothWheelsWithTheSuspensionSagging) {
    // The archive has to be in place before bike_create, which loads the part shapes.
    install_shapes();
    // Ground at 10 ft rather than 0 shows up code that takes the ground height for granted.
    terrain = test_support::make_test_terrain(6, 2.0f, [](float, float) { return 10.0f; });
    bike = bike_create("crf250(2009)", 0, "7", nullptr, nullptr, nullptr, nullptr);
    const BikeAssets &parts = bike->assist.parts;
    Shape *const shapes[] = {parts.frame_shape,    parts.fork_upper_shape,  parts.fork_lower_shape,
                             parts.swingarm_shape, parts.front_wheel_shape, parts.rear_wheel_shape,
                             parts.rider_shape};
    for (Shape *sh : shapes)
        ASSERT_NE(sh, nullptr);
    // Set down with a 0.1 ft margin over the ground's height, well inside a terrain at least 128
    // ft wide.
    bike_translate(bike, 64, 10.1f, 64);
    // Held upright: a motor keeps the frame from rolling or turning.
    dJointID hold = dJointCreateAMotor(physics_world(), nullptr);
    // With no second body the motor holds the frame against the world. Pitch is left free, so that
    // the wheels can share the load as the springs settle.
    dJointAttach(hold, bike->bodies[kBodyFrame], nullptr);
    dJointSetAMotorNumAxes(hold, 2);
    dJointSetAMotorAxis(hold, 0, 1, 0, 0, 1); // the frame's own z: roll
    dJointSetAMotorAxis(hold, 1, 0, 0, 1, 0); // world y: yaw
    for (int a = 0; a < 2; ++a) {
        // Each further axis has its parameters one dParamGroup higher. A target speed of 0 with a
        // large torque limit makes the motor a brake on that axis.
        dJointSetAMotorParam(hold, dParamFMax + a * dParamGroup, 1e5);
        dJointSetAMotorParam(hold, dParamVel + a * dParamGroup, 0);
    }
    // Ten seconds of ticks, enough to come to rest. The wheel contacts are made before the step
    // that has to solve them, and forces added by the spring calls after it count in the next
    // step.
    for (int tick = 0; tick < 1280; ++tick) {
        wheel_ground_contact(terrain, &bike->front, 1.0f);
        wheel_ground_contact(terrain, &bike->rear, 1.0f);
        physics_step();
        bike_step_rider_springs(bike);
        bike_step_suspension(bike);
        ASSERT_TRUE(finite_state(bike)) << tick;
    }
    dJointDestroy(hold);
    EXPECT_GT(bike->front.depth, 0.0f);
    EXPECT_GT(bike->rear.depth, 0.0f);
    const float fork = float(dJointGetSliderPosition(bike->joints[kJointFork]));
    const float shock = float(dJointGetHingeAngle(bike->joints[kJointSwingarm]));
    // Both ranges exclude 0, which would mean no sag, and end short of the stops of -1.0 and -0.55
    // found on the kx250f above.
    EXPECT_LT(fork, -0.05f);
    EXPECT_GT(fork, -0.9f);
    EXPECT_LT(shock, -0.03f);
    EXPECT_GT(shock, -0.5f);
    const dReal *R = dBodyGetRotation(bike->bodies[kBodyFrame]);
    // Element 5 is the world height of the frame's own up axis. A value of 0.98 allows a tilt of
    // about 11 degrees, which bounds the free pitch.
    EXPECT_GT(R[5], 0.98); // the frame's up axis stays up
    for (dBodyID b : bike->bodies) {
        const dReal *v = dBodyGetLinearVel(b);
        EXPECT_LT(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 0.05);
    }
    // The part shapes stay clear of the ground while the bike stands.
    const int shaped[] = {kBodyFrame, kBodyForkUpper, kBodyForkLower, kBodySwingarm, kBodyRider};
    Shape *const part_shapes[] = {parts.frame_shape, parts.fork_upper_shape, parts.fork_lower_shape,
                                  parts.swingarm_shape, parts.rider_shape};
    for (int k = 0; k < 5; ++k) {
        dBodyID b = bike->bodies[shaped[k]];
        const dReal *p = dBodyGetPosition(b), *R = dBodyGetRotation(b);
        const float pos[3] = {float(p[0]), float(p[1]), float(p[2])};
        // Elements 3, 7 and 11 pad ODE's rows of four, so they are skipped to pack a plain 3 x 3
        // matrix.
        const float rot[9] = {float(R[0]), float(R[1]), float(R[2]), float(R[4]), float(R[5]),
                              float(R[6]), float(R[8]), float(R[9]), float(R[10])};
        EXPECT_EQ(collide_shape_ground(part_shapes[k], nullptr, pos, rot, terrain), 0) << k;
    }
    // At rest the two tyre contacts carry the whole bike.
    const double weight = bike->assist.total_mass * 32.0;
    // The vertical contact forces come from the last step. The holding motor gives torque but no
    // lift, so the tyres must bear the full weight, within 2 percent.
    const double carried = bike->front.feedback.f1[1] + bike->rear.feedback.f1[1];
    EXPECT_NEAR(carried, weight, 0.02 * weight);
}

} // namespace
