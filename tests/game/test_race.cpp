// Race start, the grid and roster, the race tick and a whole race of scripted
// riders on a course made by code.
#include "bike/autopilot/roster.h"
#include "bike/laps.h"
#include "core/texture.h"
#include "tests/game/race_fixture.h"
#include "tests/support/pictures.h"
#include "track/gates.h"

#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace {

using namespace test_support;

// Rider g stands behind gate g % gates, and each full set of riders starts another row 10 further
// back, the first row being 0.625 behind the gates. With 4 gates, rider 9 is behind gate 1 in row
// 2, at 20.625.
TEST(RaceGrid, RowsBehindTheStartGates) {
    float gates[8][3], angle[8];
    for (int i = 0; i < 8; ++i) {
        gates[i][0] = 100 + 5.0f * i;
        gates[i][1] = 0;
        gates[i][2] = 200;
        angle[i] = 0; // facing -z: behind is +z
    }
    // The last row may be short: 10 riders at 4 gates give rows of 4, 4 and 2.
    const struct {
        int gates, riders;
        std::vector<int> rows; // riders per row
    } cases[] = {{4, 1, {1}},   {4, 10, {4, 4, 2}}, {4, 40, std::vector<int>(10, 4)},
                 {8, 1, {1}},   {8, 10, {8, 2}},    {8, 40, std::vector<int>(5, 8)}};
    for (const auto &c : cases) {
        std::vector<int> rows;
        for (int g = 0; g < c.riders; ++g) {
            float spot[3];
            race_grid_spot(g, c.gates, gates, angle, 1024, spot);
            const float behind = spot[1] - 200;
            // The row is recovered by rounding, which would hide a small misplacement, so the next
            // check holds the distance itself to within 1e-4.
            const int row = int(std::lround((behind - 0.625f) / 10));
            EXPECT_NEAR(behind, 0.625f + 10 * row, 1e-4) << g;
            EXPECT_FLOAT_EQ(spot[0], gates[g % c.gates][0]);
            EXPECT_FLOAT_EQ(spot[2], 0);
            if (int(rows.size()) <= row) rows.resize(size_t(row) + 1);
            ++rows[size_t(row)];
        }
        EXPECT_EQ(rows, c.rows) << c.gates << " gates, " << c.riders << " riders";
    }
    // Turned a quarter: behind lies along +x.
    angle[0] = float(M_PI / 2);
    float spot[3];
    // Rider 4 of 4 gates wraps round to gate 0 in the second row, so the offset is 0.625 + 10
    // along x while z stays that of the gate.
    race_grid_spot(4, 4, gates, angle, 1024, spot);
    EXPECT_NEAR(spot[0], 100 + 10.625f, 1e-4);
    EXPECT_NEAR(spot[1], 200, 1e-4);
    // No start gates: a line from the middle of the ground.
    race_grid_spot(3, 0, gates, angle, 1024, spot);
    // The ground is 1024 wide, so the line starts at 512 and rider 3 stands three steps of 5 along
    // x.
    EXPECT_FLOAT_EQ(spot[0], 512 + 15);
    EXPECT_FLOAT_EQ(spot[1], 512);
}

TEST(RaceRoster, ShuffleAndPicks) {
    int order[80];
    race_shuffle_roster(7, order);
    std::set<int> seen(order, order + 80);
    // Eighty different values in the set mean that no robot is drawn twice.
    EXPECT_EQ(seen.size(), 80u);
    int again[80];
    race_shuffle_roster(7, again);
    EXPECT_TRUE(std::equal(order, order + 80, again));

    auto bike_of = [](int row) { return std::string(autopilot_roster_entry(row)->bike); };
    int o[80];
    // The picks below share this one order, and a pick may move entries within it. They have to
    // run with the counter going up, as each relies on what the earlier ones left behind.
    race_shuffle_roster(1, o);
    EXPECT_EQ(race_pick_robot(kLineupRobot, o, 0), o[0]);
    EXPECT_NE(bike_of(race_pick_robot(kLineupRobot2Stroke, o, 1)).find("125"), std::string::npos);
    EXPECT_NE(bike_of(race_pick_robot(kLineupRobot4Stroke, o, 2)).find("250"), std::string::npos);
    // Roster number 42 comes to the front; one not in the roster takes the next.
    const int row = race_pick_robot(kLineupRosterNumber + 42, o, 3);
    EXPECT_STREQ(autopilot_roster_entry(row)->number, "42");
    // Read before the call, since a pick may rearrange the order it is given.
    const int next = o[4];
    EXPECT_EQ(race_pick_robot(kLineupRosterNumber + 7, o, 4), next);
    EXPECT_EQ(race_pick_robot(kLineupHuman, o, 5), -1);
    // With nothing untaken behind the counter, the robot there rides.
    EXPECT_EQ(race_pick_robot(kLineupRobot2Stroke, o, 79), o[79]);
}

class Race : public RaceTest {};

TEST_F(Race, StartLineupsClockAndGrid) {
    use_course();
    const struct {
        std::vector<int> lineup;
        int laps, time_limit;
        std::vector<int> kinds; // first slots
        // The viewed slot is that of the first human, slot 1 in the first case, and slot 0 when
        // nobody in the lineup is human.
        int viewed;
        // Halfway is half the laps rounded up: 5 laps give 3 and 1000 give 500. A race run on time
        // alone has neither lap settled at the start.
        int halfway, finishing;
    } cases[] = {
        {lineup_of({kLineupEmpty, kLineupHuman, kLineupHuman, kLineupRobot}), 5, 0,
         {kSlotOther, kSlotLocal, kSlotOther, kSlotRobot}, 1, 3, 5},
        {lineup_of({}), 0, 10 * 60 * 128, {kSlotRobot, kSlotOther}, 0, kRaceUndecidedLap,
         kRaceUndecidedLap},
        // Laps and time limits beyond what a race holds are brought into it.
        {lineup_of({kLineupRobot}), 2147483647, -5, {kSlotRobot}, 0, 500, 1000},
    };
    for (const auto &c : cases) {
        race_start(c.lineup.data(), 0, 0, c.time_limit, c.laps, 1);
        const RaceClock &clock = race_clock();
        EXPECT_EQ(clock.laps, std::clamp(c.laps, 0, kRaceMaxLaps));
        EXPECT_EQ(clock.time_limit, std::max(c.time_limit, 0));
        // The drop is drawn from a range, so just its bounds can be checked: at 128 ticks a
        // second, 13 seconds up to just under 15.
        EXPECT_GE(clock.gate_drop_tick, 1664);
        EXPECT_LE(clock.gate_drop_tick, 1919);
        EXPECT_EQ(clock.tick, 0);
        EXPECT_EQ(clock.flagger_tick, 640);
        EXPECT_EQ(clock.halfway_lap, c.halfway);
        EXPECT_EQ(clock.finishing_lap, c.finishing);
        EXPECT_EQ(rider_slots().viewed_slot, c.viewed);
        for (size_t s = 0; s < c.kinds.size(); ++s) {
            EXPECT_EQ(rider_slots().kinds[s], c.kinds[s]) << s;
            // An empty place and a second human both become kSlotOther and get no bike; the first
            // human and the robots get one.
            EXPECT_EQ(rider_slots().bikes[s] != nullptr, c.kinds[s] != kSlotOther) << s;
        }
        for (int g = 0; g < course.start_gates; ++g) EXPECT_EQ(clock.start_gate_bars[g], 1.0f);
        // Each bike stands just behind its start gate, on the ground.
        for (int s = 0; s < kRaceSlots; ++s) {
            const BikeState *b = rider_slots().bikes[s];
            if (!b) continue;
            const dReal *p = dBodyGetPosition(bike_get_frame_body(b));
            // The gate follows from the slot number and not from a count of the bikes, so the
            // empty slot 0 of the first case leaves its gate free.
            const float gx = track_gates().start_gates[s % 4][0];
            EXPECT_NEAR(p[0], gx, 0.5) << s;
            EXPECT_LT(p[2], course.cz + 2) << s;
            EXPECT_GT(p[1], 0.5);
            EXPECT_LT(p[1], 4.0);
        }
    }
}

TEST_F(Race, OneRiderTwoLapsToTheResults) {
    use_course();
    const std::vector<int> lineup = lineup_of({kLineupHuman});
    race_start(lineup.data(), 0, 0, 0, 2, 0);
    ASSERT_NE(rider_slots().bikes[0], nullptr);
    make_riders();
    const int drop = race_clock().gate_drop_tick;
    // The loop ends with the clock one past the drop tick and the bars still fully up, so they
    // start to fall on a later tick. The 16 ticks after it, an eighth of a second, must bring them
    // all the way down.
    while (race_clock().tick <= drop) {
        tick();
        ASSERT_EQ(race_clock().start_gate_bars[0], 1.0f);
    }
    for (int i = 0; i < 16; ++i) tick();
    for (int g = 0; g < 4; ++g) EXPECT_EQ(race_clock().start_gate_bars[g], 0.0f);

    ASSERT_TRUE(run_to_results(128 * 120));
    BikeState *b = rider_slots().bikes[0];
    EXPECT_TRUE(ride_bike_finite(b));
    EXPECT_EQ(lap_get_progress(b), 8);
    EXPECT_EQ(lap_laps_completed(b), 2);
    EXPECT_TRUE(b->finished);
    // The eight passes have indices 0 to 7, so crossing 7 is the finish that the race time below
    // is taken from.
    for (int i = 0; i < 8; ++i) EXPECT_GT(lap_get_crossing_tick(b, i), drop) << i;

    const std::string path = temp_home() + "/xdg/Skorvan/results.txt";
    const std::string text = read_file(path);
    ASSERT_FALSE(text.empty());
    // rfind with position 0 tests for a prefix, which leaves the date after it open.
    EXPECT_EQ(text.rfind("Time=0.00|Laps=2|Track=course|Date=", 0), 0u);
    char line[128];
    // Race time runs from the gate drop and not from tick 0. A finish 9700 ticks after the drop is
    // 75781 ms and prints as 1:15.781.
    const int total_ms = int((lap_get_crossing_tick(b, 7) - drop) / 128.0 * 1000);
    std::snprintf(line, sizeof line, " 999 | %12s |    2 | %3d:%02d.%03d |    2 | ",
                  bike_get_model_name(b), total_ms / 60000, total_ms / 1000 % 60, total_ms % 1000);
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n\r\n8\r\n"), std::string::npos);

    // Written once: the race goes on, the file stays.
    ASSERT_TRUE(write_file(path, "x"));
    for (int i = 0; i < 2000; ++i) tick();
    EXPECT_EQ(read_file(path), "x");
}

TEST_F(Race, TimeTrialStartsTwoGatesBeforeTheFirstLapLine) {
    use_course();
    // A null lineup is what asks for a time trial: one bike in slot 0, and a clock that begins at
    // its own start tick instead of 0.
    race_start(nullptr, 0, 0, 0, 1000, 0);
    EXPECT_EQ(race_clock().single_rider, 1);
    EXPECT_EQ(race_clock().tick, kRaceSingleRiderStartTick);
    BikeState *b = rider_slots().bikes[0];
    ASSERT_NE(b, nullptr);
    // Progress 2 has to agree with the place checked below, timing gate 2, or the rider would be
    // waiting for a gate other than the next one on the course.
    EXPECT_EQ(lap_get_progress(b), 2);
    for (int s = 1; s < kRaceSlots; ++s) EXPECT_EQ(rider_slots().bikes[s], nullptr);
    const TimingGate &c = track_gates().timing_gates[2];
    const dReal *p = dBodyGetPosition(bike_get_frame_body(b));
    EXPECT_LT(std::hypot(p[0] - c.x, p[2] - c.z), 5.0); // the frame sits forward of the layout origin
}

TEST_F(Race, GatelessCourseRunsWithoutLaps) {
    // The course is changed before use_course() puts it to use.
    course.gates = false;
    course.start_gates = 0;
    use_course();
    const std::vector<int> lineup = lineup_of({kLineupRobot, kLineupRobot, kLineupRobot});
    race_start(lineup.data(), 0, 0, 0, 3, 0);
    const float mid = terrain_current()->extent / 2;
    for (int s = 0; s < 3; ++s) {
        const BikeState *b = rider_slots().bikes[s];
        ASSERT_NE(b, nullptr);
        const dReal *p = dBodyGetPosition(bike_get_frame_body(b));
        // Without start gates the slots line up from the middle of the ground, 5 apart along x, as
        // in the grid test.
        EXPECT_NEAR(p[0], mid + 5 * s, 1.0);
        EXPECT_NEAR(p[2], mid, 5.0);
    }
    // Default riders stand in for make_riders() here, one for each slot, and race_tick() is called
    // directly for two seconds of race.
    for (auto &r : riders) r = ScriptedRider{};
    riders.resize(kRaceSlots);
    for (int i = 0; i < 256; ++i) race_tick();
    EXPECT_EQ(race_clock().tick, 256);
    EXPECT_EQ(results_running_order_count(), 3);
    EXPECT_EQ(race_clock().results_final, 0);
    for (int s = 0; s < 3; ++s) {
        EXPECT_TRUE(ride_bike_finite(rider_slots().bikes[s]));
        EXPECT_EQ(lap_laps_completed(rider_slots().bikes[s]), 0);
    }
}

TEST_F(Race, RestartOnTheSameTrackKeepsTheDugGround) {
    use_course();
    const std::vector<int> lineup = lineup_of({kLineupHuman});
    race_start(lineup.data(), 0, 0, 0, 1, 0);
    Terrain *t = terrain_current();
    terrain_deform(t, 100, 100, -1.0f);
    const float dug = terrain_height_at(t, 100, 100);
    // Shows that the dig took effect; otherwise the comparison after the restart would also pass
    // on untouched ground.
    ASSERT_LT(dug, -0.1f);
    race_start(lineup.data(), 0, 0, 0, 1, 0);
    // The terrain is fetched again because the pointer from before the restart may no longer be
    // the current one.
    EXPECT_FLOAT_EQ(terrain_height_at(terrain_current(), 100, 100), dug);
    EXPECT_EQ(roost_active_count(), 0);
}

// Over two track loads: what only the first track used is deleted, what was
// loaded before any track stays, and the counter holds the second track's
// bytes, as if it had been loaded first.
TEST_F(Race, ANewTrackPurgesTheOldTracksTextures) {
    setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
    ASSERT_TRUE(test_support::write_file(temp_home() + "/xdg/Skorvan/hud.png",
                                         test_support::tiny_picture("hud.png")));
    const std::vector<int> lineup = lineup_of({kLineupHuman});
    use_track("rabbithill");
    // Textures start from nothing here, so the count taken after the start is what this track's
    // race needs by itself. It is the figure expected at the end.
    tex_reset();
    race_start(lineup.data(), 0, 0, 0, 1, 0);
    const uint64_t rabbithill_bytes = tex_memory_used();
    ASSERT_GT(rabbithill_bytes, 0u);

    // Bikes, track and textures from the measuring run are all dropped, so the second part begins
    // without leftovers.
    race_free_bikes();
    track_free();
    tex_reset();
    // Loaded before either track, so this id has to outlive the purge. The name it is kept under
    // lacks the leading exclamation mark.
    const uint32_t hud = tex_load("!@hud.png");
    ASSERT_NE(hud, 0u);
    use_track("meadow");
    race_start(lineup.data(), 0, 0, 0, 1, 0);
    const uint32_t meadow_map = track_state().map_texture;
    // Proves that the id is in use before the change of track, so the null name further down can
    // be put down to the purge.
    ASSERT_STREQ(tex_name(meadow_map), "@meadow/map.png");
    use_track("rabbithill");
    race_start(lineup.data(), 0, 0, 0, 1, 0);
    EXPECT_EQ(tex_generation(), 2);
    EXPECT_EQ(tex_name(meadow_map), nullptr);
    EXPECT_STREQ(tex_name(hud), "@hud.png");
    EXPECT_EQ(tex_memory_used(), rabbithill_bytes);
}

} // namespace
