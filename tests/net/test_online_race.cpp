// The online race: the server's lineup on the grid, remote riders shown from
// their history or carried on from their last state, contacts only with
// riders heard within a second, the false start, silent riders counted as
// done, and an online demo played back offline.
#include "bike/laps.h"
#include "game/config.h"
#include "net/net.h"
#include "tests/net/net_fixture.h"
#include "tools/lib/frame_compare.h"
#include "track/gates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace test_support;

class OnlineRace : public NetTest {
  protected:
    static std::array<double, 3> position(const BikeState *b) {
        const dReal *p = dBodyGetPosition(bike_get_frame_body(b));
        return {p[0], p[1], p[2]};
    }
    static double distance(const std::array<double, 3> &a, const std::array<double, 3> &b) {
        return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                         (a[2] - b[2]) * (a[2] - b[2]));
    }
    BikeState *own() { return rider_slots().bikes[net_client().own_slot]; }
};

TEST_F(OnlineRace, TheServersLineupOnTheGrid) {
    server.start_position = 5;
    add_riders({0, 9});
    for (ServerRider &r : server.riders) r.silent = true; // no states yet
    ASSERT_TRUE(join());
    const RiderSlots &rs = rider_slots();
    // Remote riders wait at x = 25 slot + 25 until their states come; the
    // own bike stands on grid spot 5.
    const TimingGates &g = track_gates();
    const auto p = position(rs.bikes[3]);
    int nearest = -1;
    double best = 1e9;
    for (int k = 0; k < kRaceSlots; ++k) {
        float spot[3];
        race_grid_spot(k, g.start_gate_count, g.start_gates, g.start_gate_angle,
                       terrain_current()->extent, spot);
        const double d = std::hypot(p[0] - spot[0], p[2] - spot[1]);
        if (d < best) best = d, nearest = k;
    }
    EXPECT_EQ(nearest, 5);
    for (int s : {0, 9}) {
        const auto r = position(rs.bikes[s]);
        EXPECT_NEAR(r[0], 25.0 * s + 25, 4) << s;
        EXPECT_NEAR(r[2], 25, 4) << s;
    }
    EXPECT_STREQ(bike_get_plate_text(rs.bikes[9]), "19");
    EXPECT_EQ(rs.kinds[0], kSlotOther);
}

TEST_F(OnlineRace, WarmupShowsRidersASecondBackThenCarriesThemOn) {
    server.start_position = 40;
    add_riders({1});
    ASSERT_TRUE(join());
    for (int i = 0; i < 300; ++i) game_tick();
    BikeState *remote = rider_slots().bikes[1];
    ASSERT_NE(remote, nullptr);
    uint8_t want[kFrameSize], got[kFrameSize];
    frame_history_sample(1, want, race_clock().tick - 1 - 127);
    frame_pack(remote, got);
    EXPECT_LT(frame_difference(want, got), 0);
    // The newest state is far from what is shown.
    frame_history_sample(1, want, int(net_slots().last_state_tick[1]));
    EXPECT_GE(frame_difference(want, got), 0);

    // In the race: a silent rider is carried on at most 64 ticks.
    net_reset_for_tests();
    server.start_position = 0;
    server.ready = false;
    ASSERT_TRUE(join());
    for (int i = 0; i < 64; ++i) game_tick();
    server.riders[0].silent = true;
    for (int i = 0; i < 8; ++i) game_tick();
    remote = rider_slots().bikes[1];
    const auto early = position(remote);
    for (int i = 0; i < 92; ++i) game_tick();
    const auto at100 = position(remote);
    for (int i = 0; i < 100; ++i) game_tick();
    const auto at200 = position(remote);
    EXPECT_GT(distance(early, at100), 0.5);
    EXPECT_LT(distance(at100, at200), 1e-3);
    EXPECT_TRUE(ride_bike_finite(remote));
}

TEST_F(OnlineRace, ContactsOnlyWithRidersHeardWithinASecond) {
    server.start_position = 0;
    server.gate_drop = 128 * 60; // nobody leaves
    add_riders({1});
    ASSERT_TRUE(join());
    for (int i = 0; i < 32; ++i) game_tick();
    // The remote rider's state puts him on the own bike.
    Frame f;
    frame_pack(own(), f.data());
    server.riders[0].frames = {f};
    for (int i = 0; i < 8; ++i) game_tick();
    server.riders[0].silent = true; // his last state stays where it was
    const auto before = position(own());
    for (int i = 0; i < 24; ++i) game_tick();
    EXPECT_GT(distance(before, position(own())), 0.05) << "pushed by a rider heard just now";

    // Silent for more than a second, he is no longer there for the own bike.
    for (int i = 0; i < 160; ++i) game_tick();
    race_drop_bike(own(), float(before[0]), float(before[2]), 0);
    for (int i = 0; i < 128; ++i) game_tick();
    const auto settled = position(own());
    for (int i = 0; i < 24; ++i) game_tick();
    EXPECT_LT(distance(settled, position(own())), 0.05);
}

TEST_F(OnlineRace, FalseStartHoldsTheRiderUntilFifteenSecondsAfterTheDrop) {
    server.start_position = 0;
    server.gate_drop = 600;
    ASSERT_TRUE(join());
    for (int i = 0; i < 16; ++i) game_tick();
    console_clear();
    bike_translate(own(), 0, 0, -4); // over the line early
    for (int i = 0; i < 4; ++i) game_tick();
    int messages = 0;
    for (const std::string &l : console_lines())
        messages += l.find("15 second false start penalty") != std::string::npos;
    EXPECT_EQ(messages, 1);
    // Held through the gate drop and up to 15 s after it.
    const int release = race_clock().gate_drop_tick + 15 * 128;
    while (race_clock().tick < release - 2) {
        bike_set_throttle(own(), 1);
        game_tick();
        ASSERT_EQ(own()->throttle, 0.0f) << race_clock().tick;
        ASSERT_EQ(own()->front_brake, 1.0f);
        ASSERT_EQ(own()->sit_dab, 1.0f);
    }
    for (int i = 0; i < 4; ++i) game_tick();
    bike_set_throttle(own(), 1);
    game_tick();
    EXPECT_GT(own()->throttle, 0.0f);
    messages = 0;
    for (const std::string &l : console_lines())
        messages += l.find("15 second false start penalty") != std::string::npos;
    EXPECT_EQ(messages, 1);
}

TEST_F(OnlineRace, ASilentRiderCountsAsDone) {
    server.start_position = 0;
    server.laps = 1;
    add_riders({1});
    ASSERT_TRUE(join());
    for (int i = 0; i < 16; ++i) game_tick();
    // The own rider has ridden the whole race.
    const TimingGates &g = track_gates();
    ASSERT_GT(g.gate_count, 0);
    const int finish = g.first_lap_length - 1 + g.normal_lap_length * (race_clock().finishing_lap - 1);
    for (int i = 0; i <= finish; ++i) lap_set_crossing_tick(own(), i, race_clock().tick - 10 + i / 100);
    lap_set_progress(own(), finish + 1);
    game_tick();
    results_update();
    EXPECT_EQ(race_clock().results_final, 0) << "the remote rider is still riding";
    server.riders[0].silent = true;
    for (int i = 0; i < 140 && !race_clock().results_final; ++i) {
        game_tick();
        results_update();
    }
    EXPECT_EQ(race_clock().results_final, 1);
}

TEST_F(OnlineRace, AnOnlineDemoPlaysBackOffline) {
    config().record.index = 1;
    server.start_position = 0;
    add_riders({1, 5});
    ASSERT_TRUE(join());
    ASSERT_TRUE(demo_is_recording());
    // What the recording writes each tick: every rider 127 ticks back.
    std::vector<std::vector<uint8_t>> written;
    for (int i = 0; i < 400; ++i) {
        game_tick();
        if (race_clock().tick < 127) continue;
        std::vector<uint8_t> all(3 * kFrameSize);
        const int slots[3] = {1, 3, 5};
        for (int k = 0; k < 3; ++k)
            frame_history_sample(slots[k], &all[size_t(k) * kFrameSize], race_clock().tick - 127);
        written.push_back(all);
    }
    net_leave_server();
    demo_record_stop();
    config().record.index = 0;

    std::vector<int> empty(kRaceSlots, kLineupEmpty);
    race_start(empty.data(), 1, 0, 0, 5, 0);
    ASSERT_TRUE(demo_is_playing());
    EXPECT_EQ(demo_header().rider_count, 3);
    EXPECT_STREQ(demo_header().riders[0].plate, "11");
    EXPECT_STREQ(demo_header().riders[2].plate, "15");
    EXPECT_STREQ(demo_header().track_name, "rabbithill");
    // The first frame is the state of tick 0; then tick by tick.
    int compared = 0;
    for (size_t t = 1; t < written.size(); ++t) {
        race_tick();
        for (int k = 0; k < 3; ++k) {
            uint8_t got[kFrameSize];
            frame_pack(rider_slots().bikes[k], got);
            ASSERT_LT(frame_difference(&written[t][size_t(k) * kFrameSize], got), 0)
                << "tick " << t << " rider " << k;
            ++compared;
        }
    }
    EXPECT_GT(compared, 3 * 200);
}

} // namespace
