/*
 * Checks the bike record through its setters, and the names of the files that skin it, without
 * advancing the physics world. The fixture tests build one bike each and work on it from top to
 * bottom, so a later expectation often rests on state left by the calls before it. The two name
 * tests need no bike; the second writes small pictures into folders under ZV_HOME, which must
 * already be set, and checks which one each loader picks.
 */
#include "bike/bike.h"
#include "bike/physics.h"
#include "core/console.h"
#include "core/fs.h"
#include "core/texture.h"
#include "platform/velk_log.h"
#include "tests/support/pictures.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// A fresh bike per test keeps clamped settings, option bits and gears from leaking from one test
// into the next.
class BikeRecordTest : public testing::Test {
  protected:
    void SetUp() override {
        velk_log_reset();
        console_clear();
        physics_init();
        bike = bike_create("yz250f(2008)", 1, "42", nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        bike_free(bike);
        physics_shutdown();
        velk_log_reset();
    }
    BikeState *bike = nullptr;
};

using Setter = float (*)(BikeState *, float);

TEST_F(BikeRecordTest, SettersClampBelowInsideAboveAndNaN) {
    struct Row {
        const char *name;
        Setter set;
        float lo, hi;
    } rows[] = {
        {"throttle", bike_set_throttle, 0, 1},
        {"clutch", bike_set_clutch, 0, 1},
        {"front_brake", bike_set_front_brake, 0, 1},
        {"rear_brake", bike_set_rear_brake, 0, 1},
        {"steer", bike_set_steer, -1, 1},
        {"sit_dab", bike_set_sit_dab, 0, 1},
        {"back_up", bike_set_back_up, 0, 1},
        {"lean", bike_set_lean, -1, 1},
        {"leveling", bike_set_leveling, 0, 200},
        {"roll_damping", bike_set_roll_damping, 0, 200},
        {"roll_limit_angle", bike_set_roll_limit_angle, 0, 3.1415927f},
        {"roll_limit_factor", bike_set_roll_limit_factor, 0, 64},
        {"steering_damping", bike_set_steering_damping, 0, 100},
        {"steering_strength", bike_set_steering_strength, 0, 200},
        {"max_steering_force", bike_set_max_steering_force, 0, 1000},
        {"direct_steering", bike_set_direct_steering, 0, 1},
        {"slow_damping_speed", bike_set_slow_damping_speed, 0, 100},
        {"slow_damping_factor", bike_set_slow_damping_factor, 1, 10},
        {"landing_damping_falloff", bike_set_landing_damping_falloff, 0, 1},
        {"landing_damping_factor", bike_set_landing_damping_factor, 1, 3},
        {"auto_clutch_rpm", bike_set_auto_clutch_rpm, 0, 5000},
        {"front_brake_torque", bike_set_front_brake_torque, 0, 500},
        {"rear_brake_torque", bike_set_rear_brake_torque, 0, 500},
        {"max_dab_speed", bike_set_max_dab_speed, 16, 30},
    };
    // Drives each setter past both ends of its range. For max_dab_speed, -984 comes back as 16, 23
    // as itself, and both 1030 and infinity as 30.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const float mid = (r.lo + r.hi) / 2;
        EXPECT_EQ(r.set(bike, r.lo - 1000), r.lo);
        EXPECT_EQ(r.set(bike, mid), mid);
        EXPECT_EQ(r.set(bike, r.hi + 1000), r.hi);
        EXPECT_EQ(r.set(bike, INFINITY), r.hi);
        // NaN fails every ordered comparison, so a clamp must send it to one end on purpose. As
        // the last call it also leaves each setting at its low end.
        EXPECT_EQ(r.set(bike, NAN), r.lo);
    }
    EXPECT_EQ(bike->assist.max_dab_speed, 16.0f); // NaN landed on the low end
    EXPECT_EQ(bike_set_max_dab_speed(bike, 0), 16.0f);
    EXPECT_EQ(bike_set_max_dab_speed(bike, 100), 30.0f);

    // While crashed the rider's own inputs are held at 0; steering still works.
    bike->assist.crash_timer = 512;
    EXPECT_EQ(bike_set_throttle(bike, 1), 0.0f);
    EXPECT_EQ(bike_set_sit_dab(bike, 1), 0.0f);
    EXPECT_EQ(bike_set_back_up(bike, 1), 0.0f);
    EXPECT_EQ(bike_set_lean(bike, -1), 0.0f);
    EXPECT_EQ(bike_set_steer(bike, -0.5f), -0.5f);
    EXPECT_EQ(bike_set_clutch(bike, 0.5f), 0.5f);
}

TEST_F(BikeRecordTest, DefaultsAndSetupRanges) {
    const BikeInfo &i = bike->info;
    EXPECT_FLOAT_EQ(bike->final_drive, 48.0f / 13.0f);
    EXPECT_FLOAT_EQ(bike->fork_compression, 60);
    EXPECT_FLOAT_EQ(bike->fork_spring, (i.fork_spring_min + i.fork_spring_max) / 2);
    EXPECT_FLOAT_EQ(bike->fork_oil_level, i.fork_oil_min);
    EXPECT_FLOAT_EQ(bike->shock_preload, i.shock_preload_max / 2);
    EXPECT_FLOAT_EQ(bike->rider_zdamping, 0.5f);
    const BikeAssist &a = bike->assist;
    // want and got are matched by position and a failure prints only the index k, so a new setting
    // must take the same place in both lists.
    const float want[] = {60, 20,    10, 3.1415927f / 4, 45,  75,  400, 1, 0,
                          1,  0.25f, 2,  5000,           250, 250, 30};
    const float got[] = {a.roll_damping,         a.leveling,
                         a.roll_limit_factor,    a.roll_limit_angle,
                         a.steering_damping,     a.steering_strength,
                         a.max_steering_force,   a.direct_steering,
                         a.slow_damping_speed,   a.slow_damping_factor,
                         a.land_damping_falloff, a.land_damping_factor,
                         a.auto_clutch_rpm,      a.front_brake_torque,
                         a.rear_brake_torque,    a.max_dab_speed};
    for (size_t k = 0; k < sizeof want / sizeof want[0]; ++k)
        EXPECT_FLOAT_EQ(got[k], want[k]) << k;

    // The arguments are fractions clamped to 0..1 and scaled into each setting's range: 3 becomes
    // 1 and gives a compression of 120, -1 becomes 0, and 0.5 lands midway between the spring
    // limits.
    bike_set_fork(bike, 3, -1, 0.5f, 2, 0);
    EXPECT_FLOAT_EQ(bike->fork_compression, 120);
    EXPECT_FLOAT_EQ(bike->fork_rebound, 0);
    EXPECT_FLOAT_EQ(bike->fork_spring, (i.fork_spring_min + i.fork_spring_max) / 2);
    EXPECT_FLOAT_EQ(bike->fork_preload, i.fork_preload_max);
    EXPECT_FLOAT_EQ(bike->fork_oil_level, i.fork_oil_min);
    bike_set_shock(bike, NAN, 0.5f, -1, NAN);
    EXPECT_FLOAT_EQ(bike->shock_compression, 0);
    EXPECT_FLOAT_EQ(bike->shock_rebound, 300);
    EXPECT_FLOAT_EQ(bike->shock_spring, i.shock_spring_min);
    EXPECT_FLOAT_EQ(bike->shock_preload, i.shock_preload_min);
    bike_set_rider_springs(bike, 2, NAN);
    EXPECT_EQ(bike->rider_yspring, 1.0f);
    EXPECT_EQ(bike->rider_zspring, 0.0f);

    // cs and rear are offsets added to 13 and 48, so 1 and -2 give 46/14. With -20 and -50 both
    // sums would be negative; each stops at 3 and the ratio is 1. A NaN offset counts as 0, which
    // leaves 13.
    struct Gearing {
        float cs, rear, want;
    } gearing[] = {
        {0, 0, 48.0f / 13}, {1, -2, 46.0f / 14}, {-20, -50, 3.0f / 3}, {NAN, 2, 50.0f / 13}};
    for (const Gearing &g : gearing)
        EXPECT_FLOAT_EQ(bike_set_gearing(bike, g.cs, g.rear), g.want);
}

// The setting is the share of the rider's mass that the rider body keeps; the rest goes to the
// frame body, so the sum stays the same. ODE needs a positive mass, so an input of 0 still leaves
// 1/64. NaN gives 1/3 here, not the low end.
TEST_F(BikeRecordTest, MassDistributionNeverEmptiesABody) {
    const float rider = bike->info.rider_mass, frame = bike->info.frame_mass;
    struct Case {
        float x, used;
    } cases[] = {{1.0f / 3, 1.0f / 3}, {0.5f, 0.5f}, {0, 1.0f / 64},
                 {-3, 1.0f / 64},      {1, 1},       {5, 1},
                 {NAN, 1.0f / 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_FLOAT_EQ(bike_set_mass_distribution(bike, c.x), c.used);
        dMass m;
        dBodyGetMass(bike->bodies[kBodyRider], &m);
        EXPECT_NEAR(m.mass, c.used * rider, 1e-5);
        EXPECT_GT(m.mass, 0);
        dBodyGetMass(bike->bodies[kBodyFrame], &m);
        EXPECT_NEAR(m.mass, frame + (1 - c.used) * rider, 1e-5);
    }
}

// The setters return all the option bits together, so each line also shows that the other bits
// kept their state. Stop wheelies occupies bits 1 and 2: 3 sets 0x06, 2 sets only 0x04, and 0
// clears both, which leaves 0x09.
TEST_F(BikeRecordTest, OptionBitsAndGears) {
    EXPECT_EQ(bike_set_stop_wheelies(bike, 3), 0x0f);
    EXPECT_EQ(bike_get_stop_wheelies(bike), 3);
    EXPECT_EQ(bike_set_stop_wheelies(bike, 2), 0x0d);
    EXPECT_EQ(bike_set_stop_wheelies(bike, 0), 0x09);
    EXPECT_EQ(bike_set_auto_shift(bike, 3), 0x29);
    EXPECT_EQ(bike_set_arcade_physics(bike, 1), 0xa9);
    EXPECT_EQ(bike_get_arcade_physics(bike), 1);
    EXPECT_EQ(bike_set_front_brake_antilock(bike, 0), 0xa1);
    EXPECT_EQ(bike_set_dab_when_stopped(bike, 1), 0xe1);
    EXPECT_EQ(bike_set_airborne_steering(bike, 2), 0xe0);
    EXPECT_EQ(bike_set_rear_brake_antilock(bike, 1), 0xf0);

    // One shift per press; never past the fifth gear on a five-speed.
    struct Step {
        // Gears count from 0, so 4 is the fifth. A held 1 shifts once, and a 0 in between arms the
        // next shift. Going straight from 2 to -1 counts as a new press, while -2 after a release
        // shifts nothing.
        int input, gear;
    } steps[] = {{1, 1}, {1, 1}, {1, 1}, {0, 1}, {1, 2},  {0, 2},  {1, 3}, {0, 3}, {1, 4},
                 {0, 4}, {1, 4}, {0, 4}, {2, 4}, {-1, 3}, {-1, 3}, {0, 3}, {-2, 3}};
    for (const Step &s : steps)
        EXPECT_EQ(bike_shift_gear(bike, s.input), s.gear) << s.input;
    EXPECT_EQ(bike_set_gear(bike, 9), 4);
    EXPECT_EQ(bike_set_gear(bike, -3), 0);
    bike->assist.crash_timer = 10;
    EXPECT_EQ(bike_shift_gear(bike, 1), 0);
}

TEST_F(BikeRecordTest, PersonalityByName) {
    EXPECT_EQ(bike->personality, 0);
    EXPECT_EQ(bike_set_personality(bike, "fane"), 3);
    EXPECT_EQ(bike->personality, 3);
    // An unknown name selects 1, not the starting 0, and writes the log line checked below;
    // bike_reset then brings back 0.
    EXPECT_EQ(bike_set_personality(bike, "nobody"), 1);
    bike_reset(bike);
    EXPECT_EQ(bike->personality, 0);
    EXPECT_NE(test_support::read_file(test_support::temp_home() + "/log.txt")
                  .find("auto pilot personality 'nobody' not found\n"),
              std::string::npos);
}

// The variant comes from the texture's file name up to its last hyphen: rider_body-blue-1 gives
// rider_body-blue. The texture's folder is dropped and the ending comes from ext, not from path.
// Fewer than two hyphens in the file name, or no extension on the path's last part, gives null.
TEST(BikeNames, VariantPathsAndSuffixes) {
    struct Case {
        const char *path, *texture, *ext, *want;
    } cases[] = {
        {"@rider_body.qd", "rider_body-blue-1.png", ".qd", "@rider_body-blue.qd"},
        {"@rider_body.png", "skins/rider_body-blue-1.png", ".foo", "@rider_body-blue.foo"},
        {"@crf250_frame.qd", "@crf250-alt1.png", ".qd", nullptr}, // one hyphen: no variant
        {"@a.b/frame", "x-y-z.png", ".qd", nullptr},              // no extension
        {"@frame", "x-y-z.png", ".qd", nullptr},
        {"@frame.qd", "a-b-c/d.png", ".qd", nullptr}, // hyphens only in the folder
    };
    for (const Case &c : cases) {
        char *got = bike_variant_path(c.path, c.texture, c.ext);
        if (c.want) {
            ASSERT_NE(got, nullptr) << c.path;
            EXPECT_STREQ(got, c.want);
        } else {
            EXPECT_EQ(got, nullptr) << c.path;
        }
        std::free(got);
    }
    char *s = bike_path_replace_suffix("rider_body-blue-1.png", ".png", "_norm.seq");
    EXPECT_STREQ(s, "rider_body-blue-1_norm.seq");
    std::free(s);
    EXPECT_EQ(bike_path_replace_suffix("a.png", ".ppm", "_x"), nullptr);
    // The name is shorter than the suffix, so it cannot end in it.
    EXPECT_EQ(bike_path_replace_suffix("png", ".png", "_x"), nullptr);
}

TEST(BikeNames, NormalAndSpecularMapsInTheirSearchOrder) {
    // The variant texture's own maps come first, then the stem's.
    char *stem = bike_map_stem("@rider_body.png", "@rider_body-blue-1.png");
    // With a variant the stem ends in .foo, and without one it is the path unchanged; the caller
    // frees the string either way.
    EXPECT_STREQ(stem, "@rider_body-blue.foo");
    char *plain = bike_map_stem("@rider_body.png", "@rider_body.png");
    EXPECT_STREQ(plain, "@rider_body.png");
    const std::string home = std::getenv("ZV_HOME");
    // Each case names the file that must win. The texture's own maps beat the stem's, with .png
    // ahead of .ppm; among the stem's, .seq comes ahead of .png.
    struct Case {
        const char *files[2]; // the maps present
        const char *want, *want_spec;
    } cases[] = {
        {{"rider_body-blue-1_norm.ppm", "rider_body-blue_norm.seq"},
         "@rider_body-blue-1_norm.ppm",
         nullptr},
        {{"rider_body-blue-1_norm.png", "rider_body-blue-1_norm.ppm"},
         "@rider_body-blue-1_norm.png",
         nullptr},
        {{"rider_body-blue_norm.png", "rider_body-blue_norm.seq"},
         "@rider_body-blue_norm.seq",
         nullptr},
        {{"rider_body-blue_norm.png", "rider_body-blue_spec.ppm"},
         "@rider_body-blue_norm.png",
         "@rider_body-blue_spec.ppm"},
        {{"unrelated", nullptr}, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        // The case's index in the array names its own folder, case0 to case4, so files written for
        // an earlier case cannot be picked up.
        const std::string dir = home + "/case" + std::to_string(&c - cases);
        fs_reset();
        tex_reset();
        setenv("ZV_HOME", dir.c_str(), 1);
        for (const char *f : c.files) {
            if (f) {
                ASSERT_TRUE(test_support::write_file(dir + "/" + f, test_support::tiny_picture(f)));
            }
        }
        const uint32_t t = bike_load_normal_map("@rider_body-blue-1.png", stem);
        if (c.want) {
            EXPECT_STREQ(tex_name(t), c.want);
        } else {
            EXPECT_EQ(t, 0u);
        }
        // A null want_spec matches only a null name, so the first three cases also show that a
        // normal map is not taken for a specular one.
        EXPECT_STREQ(tex_name(bike_load_specular_map("@rider_body-blue-1.png", stem)), c.want_spec);
    }
    // The environment belongs to the whole process, so the old ZV_HOME is put back for the tests
    // that run later.
    setenv("ZV_HOME", home.c_str(), 1);
    fs_reset();
    tex_reset();
    std::free(stem);
    std::free(plain);
}

} // namespace
