// Dirt particles: the pool, their flight and landing, the ground they move
// with erode on, and what a wheel on the ground throws.
#include "bike/bike.h"
#include "bike/physics.h"
#include "bike/roost_emit.h"
#include "bike/shape.h"
#include "core/random.h"
#include "game/race.h"
#include "game/run_options.h"
#include "tests/support/test_env.h"
#include "tools/lib/ride.h"
#include "tools/lib/terrain_build.h"
#include "track/roost.h"
#include "track/terrain.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Starts from a zeroed RoostType, so any field not set here is 0. The tests lean on these numbers:
// size 0.25 is the cap for a thrown size, grow 4 adds 4 ft of height per second, and fade_a -2
// takes 2 off the alpha each tick, so 255 reaches 1 after 127 ticks.
RoostType dirt_type() {
    RoostType r{};
    r.mode = 1;
    r.texture = 7;
    r.count = 10;
    r.dig = 1;
    r.slip_threshold = 4;
    r.slow_angle = 1.5f;
    r.fast_angle = 0.2f;
    r.slow_speed = 0;
    r.fast_speed = 64;
    r.size = 0.25f;
    r.grow = 4;
    r.drag = 0.5f;
    r.vscale = 1;
    r.randomize = 15;
    r.r = r.g = r.b = r.a = 255;
    r.fade_a = -2;
    return r;
}

// Gives each test flat ground, a billboard for each pool entry and an empty pool. The ground is
// the current terrain shared by the program, not a record owned here, so TearDown frees its
// contents and leaves t itself alone.
class Roost : public testing::Test {
  protected:
    Terrain *t = nullptr;
    void SetUp() override {
        run_options_reset();
        t = terrain_current();
        ASSERT_TRUE(terrain_build(t, 6, 4.0f));
        // Billboards for the particles, as a track load makes them.
        for (int i = 0; i < kRoostPoolSize; ++i)
            roost_set_billboard(i, billboard_add(0, 0, 0, 1, 1, nullptr));
        // Runs once the billboards are assigned, since a reset also clears the texture of the
        // particles' billboards.
        roost_reset();
    }
    void TearDown() override {
        // The pool is reset while its billboards still exist. The indices then go to -1 before the
        // array is freed, so no particle keeps an index into a freed array.
        roost_reset();
        for (int i = 0; i < kRoostPoolSize; ++i) roost_set_billboard(i, -1);
        grow_free(track_state().billboards);
        terrain_free(t);
        run_options_reset();
    }
    // Returns a copy of the P x P samples, so a snapshot taken before some particles fly is not
    // changed by them.
    std::vector<float> heights() const { return {t->heights, t->heights + t->P * t->P}; }
    // The reference points into the growable billboard array, so use it before anything adds
    // another billboard.
    Billboard &board(int particle) {
        return *grow_get(track_state().billboards, roost_state().roost_pool[particle].billboard);
    }
};

TEST_F(Roost, PoolSpawnsUntilFullThenRefuses) {
    const RoostType type = dirt_type();
    const float p[3] = {50, 1, 50}, v[3] = {0, 10, 0};
    // The ASSERT stops at the first refusal, so the pool must give out exactly kRoostPoolSize
    // entries. The next throw returns 0 and the free list's head reads -1, its end mark.
    for (int i = 0; i < kRoostPoolSize; ++i) ASSERT_EQ(roost_spawn(p, v, 0.1f, &type), 1);
    EXPECT_EQ(roost_active_count(), kRoostPoolSize);
    EXPECT_EQ(roost_spawn(p, v, 0.1f, &type), 0);
    EXPECT_EQ(roost_state().roost_free, -1);
    roost_reset();
    EXPECT_EQ(roost_active_count(), 0);
    EXPECT_EQ(roost_state().roost_free, 0);
    EXPECT_EQ(board(0).texture, 0u);
}

TEST_F(Roost, SizeIsClampedAndNonFiniteThrowsAreRefused) {
    const RoostType type = dirt_type();
    const float p[3] = {50, 1, 50}, v[3] = {0, 10, 0};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float size;
        int byte;
    } cases[] = {{0.3f, 255}, {0.25f, 255}, {0.1f, 102}, {-1.0f, 0}, {nan, 0}};
    // The size is stored as a byte, a fraction of the type's 0.25: 0.1 / 0.25 x 255 = 102. Larger
    // sizes clamp to 255, and negative or NaN sizes become 0 but still spawn. The billboard's
    // starting height comes from the type, so it is 0.25 in each case.
    for (const auto &c : cases) {
        roost_reset();
        ASSERT_EQ(roost_spawn(p, v, c.size, &type), 1);
        const int i = roost_state().roost_active;
        EXPECT_EQ(roost_state().roost_pool[i].size, c.byte) << c.size;
        EXPECT_EQ(board(i).texture, 7u);
        EXPECT_FLOAT_EQ(board(i).height, 0.25f);
    }
    roost_reset();
    const float bad_v[3] = {0, nan, 0}, bad_p[3] = {std::numeric_limits<float>::infinity(), 0, 0};
    EXPECT_EQ(roost_spawn(p, bad_v, 0.1f, &type), 0);
    EXPECT_EQ(roost_spawn(bad_p, v, 0.1f, &type), 0);
    EXPECT_EQ(roost_active_count(), 0);
}

TEST_F(Roost, StraightUpFliesFadesAndLandsOnTheGround) {
    RoostType type = dirt_type();
    // Without drag the flight time has a simple closed form to compare with.
    type.drag = 0;
    const float p[3] = {60, 0.5f, 60}, v[3] = {0, 40, 0};
    ASSERT_EQ(roost_spawn(p, v, 0.1f, &type), 1);
    const int i = roost_state().roost_active;
    int ticks = 0;
    // The limit of 1000 ticks turns a particle that never lands into a failure instead of an
    // endless loop.
    while (roost_active_count() == 1 && ticks < 1000) {
        roost_update();
        ++ticks;
        if (ticks == 127) {
            // 255 - 2 x 127 = 1. One more step would give -1, which has to be held at 0 and not
            // wrap round to an opaque byte.
            EXPECT_EQ(board(i).a, 1);
        }
        if (ticks >= 128) {
            EXPECT_EQ(board(i).a, 0); // and never wraps
        }
    }
    // Up and back down through the ground at y = 0: about 2 x 40 / 32 s.
    EXPECT_NEAR(ticks, 2 * 40 * 128 / 32, 3);
    EXPECT_EQ(board(i).texture, 0u);
    EXPECT_EQ(roost_state().roost_free, i);
    // Landing clears the texture but leaves the height readable: about 320 ticks at 4 / 128 ft
    // each add some 10 ft.
    EXPECT_NEAR(board(i).height, 0.25f + ticks * 4.0f / 128, 1e-3);
}

TEST_F(Roost, ErodeDigsWhereThrownAndFillsWhereLanded) {
    const RoostType type = dirt_type();
    const float from[3] = {40, 0.1f, 64}, v[3] = {30, 20, 0};
    for (float erode : {0.0f, 1.0f}) {
        // The ground is built anew for each setting, so the run with erosion starts flat too.
        ASSERT_TRUE(terrain_build(t, 6, 4.0f));
        run_options().erode = erode;
        const std::vector<float> before = heights();
        for (int k = 0; k < 200; ++k) {
            ASSERT_EQ(roost_spawn(from, v, 0.25f, &type), 1);
            roost_update();
        }
        // 400 ticks are a little over 3 s, longer than the flight, so even the last particle
        // thrown has landed before the ground is measured.
        for (int k = 0; k < 400; ++k) roost_update();
        ASSERT_EQ(roost_active_count(), 0);
        if (erode == 0) {
            EXPECT_EQ(heights(), before);
            EXPECT_EQ(t->modified, 0);
            continue;
        }
        // In the air for about 1.2 s, slowed by drag: some 28 ft further on.
        EXPECT_LT(terrain_height_at(t, 40, 64), -0.1f);
        float top = 0;
        // The scan starts at x = 50 to keep clear of the hole dug around x = 40.
        for (float x = 50; x <= 76; x += 1) top = std::max(top, terrain_height_at(t, x, 64));
        EXPECT_GT(top, 0.1f);
    }
}

// Adds a placed bike on ground whose tiles are all of kind 1, with dirt in that kind's first roost
// slot. The random generator is seeded, so the counts repeat from run to run.
class RoostEmit : public Roost {
  protected:
    BikeState *bike = nullptr;
    void SetUp() override {
        Roost::SetUp();
        ASSERT_TRUE(ride_install_bike_shapes(test_support::temp_home() + "/data"));
        physics_init();
        race_reset_state();
        bike = ride_place_bike("crf250", 0, t, 64, 64, 0);
        ASSERT_NE(bike, nullptr);
        for (int i = 0; i < terrain_tiles_per_side(t) * terrain_tiles_per_side(t); ++i)
            t->tile_map[i] = 1;
        t->roost[1][0] = dirt_type();
        mt_seed(1);
    }
    void TearDown() override {
        // The bike goes before the physics world that holds its bodies, and the base fixture,
        // which frees the terrain under it, goes last.
        bike_free(bike);
        physics_shutdown();
        shape_cache_reset();
        Roost::TearDown();
    }
    // Both wheels touching, their tread slipping backward at speed.
    void touch(WheelContact &w, float slip) {
        const dReal *b = dBodyGetPosition(w.body);
        w.point[0] = float(b[0]);
        // The contact is the lowest point of an upright tyre: the wheel's centre less the ring and
        // tube radii.
        w.point[1] = float(b[1]) - w.ring_radius - w.tube_radius;
        w.point[2] = float(b[2]);
        w.normal[0] = w.normal[2] = 0;
        w.normal[1] = 1;
        w.depth = 0.05f;
        w.point_velocity[0] = w.point_velocity[1] = 0;
        // Only z carries slip. The tests pass 20, above the dirt type's threshold of 4, or 1,
        // below it.
        w.point_velocity[2] = slip;
    }
};

TEST_F(RoostEmit, ParticlesPerHundredTicksFollowTheDensity) {
    const struct {
        int density, low, high;
    } cases[] = {{0, 0, 0}, {250, 400, 600}, {1000, 2000, 2000}};
    for (const auto &c : cases) {
        roost_reset();
        run_options().roost_frequency = c.density;
        // Full density gives 2 wheels x 10 particles x 100 ticks = 2000. A density of 250 gives a
        // quarter of that, about 500, with room for chance. roost_update is not called, so nothing
        // lands and the active count is the total thrown.
        for (int k = 0; k < 100; ++k) {
            touch(bike->front, 20);
            touch(bike->rear, 20);
            bike_emit_roost(bike, 1);
        }
        const int n = roost_active_count();
        EXPECT_GE(n, c.low) << c.density;
        EXPECT_LE(n, c.high) << c.density;
    }
}

TEST_F(RoostEmit, SlotsSlipAndSplashDecideWhatIsThrown) {
    const struct {
        int mode0, mode1;
        float count, slip;
        int low, high; // particles from one wheel at n = 10
    } cases[] = {
        {0, 1, 10, 20, 0, 0},    // the first slot off: nothing from any slot
        {1, 1, 2.5f, 20, 4, 6},  // two roost slots of 2 or 3 each
        {1, 0, 10, 1, 0, 0},     // rolling without slip throws no roost
        {2, 0, 10, 1, 10, 10},   // a splash sprays anyway, even at no speed
    };
    for (const auto &c : cases) {
        roost_reset();
        // Both slots are written afresh because each case changes their mode and count.
        t->roost[1][0] = dirt_type();
        t->roost[1][1] = dirt_type();
        t->roost[1][0].mode = c.mode0;
        t->roost[1][1].mode = c.mode1;
        t->roost[1][0].count = t->roost[1][1].count = c.count;
        touch(bike->rear, c.slip);
        wheel_emit_roost(&bike->rear, 1, 10, float(2 * M_PI));
        const int n = roost_active_count();
        EXPECT_GE(n, c.low) << c.mode0 << c.mode1 << c.count;
        EXPECT_LE(n, c.high) << c.mode0 << c.mode1 << c.count;
        // Follows the active list through next until a negative index ends it.
        for (int i = roost_state().roost_active; i >= 0; i = roost_state().roost_pool[i].next) {
            const RoostParticle &p = roost_state().roost_pool[i];
            EXPECT_TRUE(std::isfinite(p.vx) && std::isfinite(p.vy) && std::isfinite(p.vz));
        }
    }
    // Off the ground: probed anew, nothing thrown.
    roost_reset();
    bike_translate(bike, 0, 20, 0);
    wheel_emit_roost(&bike->rear, 0, 10, float(2 * M_PI));
    // The last case set a depth of 0.05, so 0 here shows that the old contact was replaced and not
    // reused.
    EXPECT_EQ(bike->rear.depth, 0);
    EXPECT_EQ(roost_active_count(), 0);
}

} // namespace
