// The shipped tracks as race courses, loaded from the generated base pack
// the way race start loads them; the scripted rider rides three laps of
// rabbithill through its timing gates.
#include "bike/collide.h"
#include "bike/laps.h"
#include "bike/physics.h"
#include "bike/shape.h"
#include "bike/step.h"
#include "core/console.h"
#include "core/fs.h"
#include "core/texture.h"
#include "game/startup.h"
#include "platform/velk_log.h"
#include "tools/lib/ride.h"
#include "track/gates.h"
#include "track/object_grid.h"
#include "track/terrain.h"
#include "track/track.h"
#include "game/race.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <span>
#include <string>

namespace {

class ShippedCourse : public testing::Test {
  protected:
    void SetUp() override {
        setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
        fs_reset();
        tex_reset();
        console_clear();
        startup_lists_reset();
        std::span<const char *const> names(fs_name_list(), static_cast<size_t>(fs_name_count()));
        ASSERT_GE(startup_build_track_list(startup_tracks(), names, 0), 2);
        physics_init();
        bike_step_reset_for_tests();
        race_reset_for_tests();
    }
    void TearDown() override {
        bike_free(bike);
        dJointGroupEmpty(physics_contact_group());
        track_free();
        physics_shutdown();
        shape_cache_reset();
        tex_reset();
        startup_lists_reset();
        race_reset_for_tests();
        bike_step_reset_for_tests();
        fs_reset();
    }
    static int load(const char *folder) {
        track_free();
        track_state().track_folder = folder;
        return track_load();
    }
    BikeState *bike = nullptr;
};

TEST_F(ShippedCourse, RabbithillAndMeadowLoadWithEveryObject) {
    ASSERT_EQ(load("rabbithill"), 1);
    const TrackState &s = track_state();
    const TimingGates &g = track_gates();
    EXPECT_EQ(s.track_display_name, "Rabbit Hill");
    EXPECT_EQ(s.track_hash_valid, 1);
    // Ten bars and four rows behind them: room for 40 riders.
    EXPECT_EQ(g.start_gate_count, 10);
    EXPECT_GE(g.gate_count, 10);
    // The first lap holds the holeshot gate the normal lap leaves out.
    EXPECT_EQ(g.first_lap_length, g.normal_lap_length + 1);
    EXPECT_EQ(g.lap_schedule[0], kLapEntryUncounted + 1);
    EXPECT_EQ(g.first_lap_sections, g.normal_lap_sections);
    EXPECT_NE(g.lap_schedule[g.first_lap_length], g.lap_schedule[0]);
    EXPECT_EQ(g.lap_schedule[g.first_lap_length - 1], 0); // both end at the lap line
    EXPECT_NE(g.robot_lines, nullptr);
    EXPECT_GT(s.statues.count - s.first_user_statue, 20);
    for (int i = 0; i < s.statues.count; ++i) {
        EXPECT_NE(s.statues.data[i].shape, nullptr) << i;
        EXPECT_NE(s.statues.data[i].texture, 0u) << i;
    }
    EXPECT_NE(s.start_flagger.billboard, -1);
    EXPECT_NE(s.lap_flagger.billboard, -1);
    EXPECT_GE(s.flaggers.count, 5);
    for (int i = 0; i < s.flaggers.count; ++i) {
        EXPECT_NE(s.flaggers.data[i].yellow_texture, 0u);
        EXPECT_GE(s.flaggers.data[i].checkpoints[0], 0);
    }
    for (int i = s.first_user_billboard; i < s.billboards.count; ++i)
        EXPECT_NE(s.billboards.data[i].texture, 0u) << i;
    EXPECT_GT(s.billboards.count - s.first_user_billboard, 40);
    const Lighting &l = track_lighting();
    EXPECT_NEAR(std::hypot(l.sun_vector[0], l.sun_vector[1], l.sun_vector[2]), 1.0, 1e-5);
    EXPECT_LT(l.sun_vector[0], 0.0f);
    for (uint32_t sky : {l.sky_n, l.sky_e, l.sky_s, l.sky_w, l.sky_u, l.sky_env})
        EXPECT_NE(sky, 0u);
    EXPECT_EQ(s.lens_flares.count, 1);
    EXPECT_NE(s.map_texture, 0u);
    const std::string console = console_line_back(0) ? console_line_back(0) : "";
    EXPECT_EQ(console.find("Warning"), std::string::npos) << console;

    ASSERT_EQ(load("meadow"), 1);
    EXPECT_EQ(track_state().track_display_name, "Meadow");
    EXPECT_EQ(track_gates().gate_count, 0);
    EXPECT_EQ(track_gates().start_gate_count, 0);
    EXPECT_GT(track_state().statues.count, 0);
}

// Done when: the scripted rider rides three laps of rabbithill from the
// start gate through all its timing gates, and lap progress reads three
// laps with plausible lap times.
// The scene export names a model and a billboard texture by their file
// stem: on the shipped tracks no statue model shares one with a billboard
// texture, so every name the export declares stands for one thing.
TEST_F(ShippedCourse, NoModelSharesAStemWithABillboardTexture) {
    auto stem = [](std::string name) {
        const size_t slash = name.rfind('/');
        if (slash != std::string::npos) name = name.substr(slash + 1);
        const size_t dot = name.rfind('.');
        return dot == std::string::npos ? name : name.substr(0, dot);
    };
    for (const char *folder : {"rabbithill", "meadow"}) {
        SCOPED_TRACE(folder);
        ASSERT_EQ(load(folder), 1);
        const TrackState &s = track_state();
        std::set<std::string> models, textures;
        for (int i = 0; i < s.statues.count; ++i)
            if (s.statues.data[i].model_name) models.insert(stem(s.statues.data[i].model_name));
        for (int i = 0; i < s.billboards.count; ++i)
            if (const char *name = tex_name(s.billboards.data[i].texture)) textures.insert(stem(name));
        EXPECT_FALSE(models.empty());
        EXPECT_FALSE(textures.empty());
        for (const std::string &m : models) EXPECT_EQ(textures.count(m), 0u) << m;
    }
}

TEST_F(ShippedCourse, ScriptedRiderRidesThreeLapsThroughTheGates) {
    ASSERT_EQ(load("rabbithill"), 1);
    const TimingGates &g = track_gates();
    TrackState &s = track_state();
    // Slot 4 of the grid: the middle of the front row, 0.625 ft behind its
    // gate as race start places it.
    const int slot = 4;
    const float a = g.start_gate_angle[slot];
    const float x = g.start_gates[slot][0] + std::sin(a) * 0.0625f * 10;
    const float z = g.start_gates[slot][2] + std::cos(a) * 0.0625f * 10;
    bike = ride_place_bike("crf250(2008)", slot, terrain_current(), x, z, a);
    bike_set_auto_shift(bike, 1);
    bike_set_stop_wheelies(bike, 3);
    race_set_slot_bike(slot, bike);
    race_clock().finishing_lap = 3;

    // The gate drops: its bars sink out of the way.
    for (int i = 0; i < g.start_gate_count; ++i) {
        Statue &bar = s.statues.data[g.start_gate_statue[i]];
        bar.y_offset -= 4;
        statue_place_on_ground(&bar);
    }
    const int drop = 128;
    race_clock().gate_drop_tick = drop;

    ScriptedRider rider = ride_rabbithill_rider(128 * 600);

    const int A = g.first_lap_length, B = g.normal_lap_length;
    int tick = 0, crashes = 0, statue_hits = 0;
    bool was_crashed = false;
    for (; tick < 128 * 600 && !bike->finished; ++tick) {
        race_clock().tick = tick;
        if (tick >= drop) ride_rider_tick(rider, bike);
        objgrid_collide_bike(bike);
        physics_step();
        bike_step(bike, 1);
        lap_check_gates_and_learn(bike);
        ASSERT_TRUE(ride_bike_finite(bike)) << "tick " << tick;
        const bool crashed = bike->assist.crash_timer > 0;
        if (crashed && !was_crashed) ++crashes;
        was_crashed = crashed;
    }
    for (int i = s.first_user_statue; i < s.statues.count; ++i)
        if (s.statues.data[i].last_hit_tick > 0) ++statue_hits;

    std::printf("  lap | passes | time (s)\n");
    for (int n = 1; n <= lap_laps_completed(bike); ++n)
        std::printf("  %3d | %6d | %8.2f\n", n, n == 1 ? A : B, lap_time(bike, n));
    std::printf("  %d ticks, %d crashes, %d statues touched\n", tick, crashes, statue_hits);

    EXPECT_EQ(bike->finished, 1) << "progress " << lap_get_progress(bike) << " after " << tick;
    EXPECT_EQ(lap_laps_completed(bike), 3);
    EXPECT_EQ(lap_get_progress(bike), A + 2 * B);
    // Every scheduled gate was passed, none skipped.
    for (int i = 0; i < lap_get_progress(bike); ++i)
        EXPECT_NE(lap_get_crossing_tick(bike, i), -1) << i;
    for (int n = 1; n <= 3; ++n) {
        EXPECT_GT(lap_time(bike, n), 45.0f) << n;
        EXPECT_LT(lap_time(bike, n), 150.0f) << n;
    }
    // Laps 2 and 3 are ridden the same way: within a few seconds.
    EXPECT_NEAR(lap_time(bike, 2), lap_time(bike, 3), 8.0f);
    EXPECT_EQ(results_running_order_count(), 1);
    EXPECT_EQ(results_running_order()[0].slot, slot);
}

} // namespace
