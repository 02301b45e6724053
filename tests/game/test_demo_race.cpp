// A whole race recorded through race start and the race tick, then played
// back the same way: every frame and the results file come out the same.
#include "bike/laps.h"
#include "game/demo.h"
#include "tests/game/race_fixture.h"
#include "tools/lib/frame_compare.h"

#include <algorithm>

#include <cmath>
#include <cstdlib>

namespace {

using test_support::kSanitized;
using test_support::RaceTest;

TEST_F(RaceTest, DemoOfARaceReproducesItsFramesAndResults) {
    demo_reset();
    use_course();
    const int kRiders = 4;
    std::vector<int> lineup = test_support::lineup_of({2, 2, 2, 2});
    race_start(lineup.data(), 0, 1, 0, 2, 0);
    ASSERT_TRUE(demo_is_recording());
    // The robots are recorded as robots, but the test's scripts ride them:
    // robot control knows no lines on this course.
    for (int s = 0; s < kRiders; ++s) rider_slots().kinds[s] = kSlotLocal;
    make_riders();
    std::vector<std::vector<uint8_t>> recorded; // per tick, every rider's frame
    auto keep = [&](std::vector<std::vector<uint8_t>> &into) {
        std::vector<uint8_t> all(kRiders * kFrameSize);
        for (int s = 0; s < kRiders; ++s) frame_pack(rider_slots().bikes[s], &all[s * kFrameSize]);
        into.push_back(all);
    };
    keep(recorded);
    bool final_seen = false;
    for (int i = 0; i < 128 * 120 && !final_seen; ++i) {
        tick();
        keep(recorded);
        final_seen = race_clock().results_final != 0;
    }
    ASSERT_TRUE(final_seen);
    const int ticks = race_clock().tick;
    const std::string results_path = std::string(fs_search_folder(0)) + "results.txt";
    const std::string results = test_support::read_file(results_path);
    ASSERT_FALSE(results.empty());
    std::remove(results_path.c_str());

    // Playback: every Empty slot takes the next demo rider.
    std::vector<int> empty(kRaceSlots, kLineupEmpty);
    race_start(empty.data(), 1, 0, 0, 5, 0);
    ASSERT_TRUE(demo_is_playing());
    EXPECT_FALSE(demo_is_recording());
    EXPECT_EQ(race_clock().laps, 2);
    EXPECT_EQ(rider_slots().demo_riders, kRiders);
    for (int s = 0; s < kRiders; ++s) {
        ASSERT_NE(rider_slots().bikes[s], nullptr) << s;
        EXPECT_EQ(rider_slots().kinds[s], kSlotOther);
    }
    EXPECT_EQ(rider_slots().bikes[kRiders], nullptr);
    std::vector<std::vector<uint8_t>> played;
    keep(played);
    while (race_clock().tick < ticks) {
        race_tick();
        keep(played);
    }
    ASSERT_EQ(played.size(), recorded.size());
    for (size_t t = 0; t < played.size(); ++t)
        for (int r = 0; r < kRiders; ++r)
            ASSERT_LT(frame_difference(&recorded[t][size_t(r) * kFrameSize],
                                       &played[t][size_t(r) * kFrameSize]),
                      0)
                << "tick " << t << " rider " << r;
    EXPECT_EQ(race_clock().results_final, 1);
    // The file's first line carries the time of writing; the rest is the same.
    const std::string replayed = test_support::read_file(results_path);
    const auto date = [](const std::string &t) { return t.find("|Date="); };
    ASSERT_NE(date(replayed), std::string::npos);
    EXPECT_EQ(replayed.substr(0, date(replayed)), results.substr(0, date(results)));
    EXPECT_EQ(replayed.substr(replayed.find('\n')), results.substr(results.find('\n')));
}

// The time trial on the course: every completed lap is recorded; the first
// full lap becomes fastlap, a faster one replaces it, a slower one does not,
// and the ghost of the next lap rides the fastlap file's frames.
TEST_F(RaceTest, TimeTrialGhostRidesTheFastestLap) {
    demo_reset();
    results_clear();
    use_course();
    race_start(nullptr, 0, 1, 0, 1000, 0); // lap after lap
    ASSERT_NE(rider_slots().bikes[0], nullptr);
    ASSERT_EQ(race_clock().tick, kRaceSingleRiderStartTick);
    make_riders();
    BikeState *rider = rider_slots().bikes[0];
    {
        // The reset put the rider at a checkpoint of the ring: aim ahead of it.
        const dReal *p = dBodyGetPosition(bike_get_frame_body(rider));
        float deg = std::atan2(float(p[2]) - course.cz, float(p[0]) - course.cx) * 180 / 3.14159265f;
        if (deg < 0) deg += 360;
        riders[0].path_index = (size_t(deg / 5) + 2) % 72;
    }
    const std::string fastlap = std::string(fs_search_folder(0)) + "course/fastlap.zvdemo";
    // Speeds of the partial first lap, then laps A (slow), B (fast), C (slow).
    const float speeds[] = {35, 30, 40, 30};
    std::vector<std::vector<uint8_t>> lap_frames[4], ghost_frames[4];
    std::string fastlap_after[4];
    int lap_ticks[4] = {};
    int cycle = 0;
    riders[0].script[1].speed = speeds[0];
    auto pack = [](const BikeState *b) {
        std::vector<uint8_t> f(kFrameSize);
        frame_pack(b, f.data());
        return f;
    };
    for (int i = 0; i < 128 * 200 && cycle < 4; ++i) {
        // The lap-end pass A - 1 gets a new tick exactly when the lap cycle
        // runs (the rider is put back to it and passes it again).
        const int before = lap_get_crossing_tick(rider, 3);
        tick();

        if (lap_get_crossing_tick(rider, 3) != before) { // the lap cycle ran in this tick
            lap_ticks[cycle] = race_clock().last_lap;
            fastlap_after[cycle] = test_support::read_file(fastlap);
            ++cycle;
            if (cycle < 4) riders[0].script[1].speed = speeds[cycle];
            continue;
        }
        lap_frames[cycle].push_back(pack(rider));
        if (BikeState *ghost = rider_slots().bikes[1]) ghost_frames[cycle].push_back(pack(ghost));
    }
    ASSERT_EQ(cycle, 4);
    // The partial lap was not recorded (the reset stopped the recording race
    // start began): fastlap becomes a header alone and its ghost stands still.
    EXPECT_EQ(lap_ticks[0], 0);
    EXPECT_EQ(fastlap_after[0].substr(0, 7), "ZV05 1 ");
    EXPECT_LT(fastlap_after[0].size(), 100u);
    ASSERT_FALSE(ghost_frames[1].empty());
    for (const auto &f : ghost_frames[1]) ASSERT_EQ(f, ghost_frames[1][0]);
    // Lap A becomes fastlap: its ghost rides lap B with it frame for frame.
    EXPECT_GT(lap_ticks[1], lap_ticks[2]);
    EXPECT_FALSE(fastlap_after[1].empty());
    ASSERT_GE(ghost_frames[2].size(), lap_frames[2].size() - 1);
    for (size_t k = 0; k < lap_frames[2].size(); ++k)
        for (int b : {kFramePosX, kFramePosY, kFramePosZ, kFrameSteer, kFrameFork})
            ASSERT_EQ(ghost_frames[2][k][size_t(b)], lap_frames[1][k][size_t(b)]) << "tick " << k;
    // Lap B was faster: it replaced fastlap, and its ghost rides lap C.
    EXPECT_NE(fastlap_after[2], fastlap_after[1]);
    EXPECT_EQ(race_clock().best_lap, lap_ticks[2]);
    for (size_t k = 0; k < lap_frames[2].size() && k < lap_frames[3].size(); ++k)
        ASSERT_EQ(ghost_frames[3][k][kFramePosX], lap_frames[2][k][kFramePosX]) << "tick " << k;
    // Lap C was slower: the ghost finished first and fastlap stays lap B.
    EXPECT_GT(lap_ticks[3], lap_ticks[2]);
    EXPECT_EQ(fastlap_after[3], fastlap_after[2]);
}

// Every occupied slot's frame and lap progress after a tick.
struct RaceMoment {
    std::vector<uint8_t> frames;
    std::vector<int> progress;
};

RaceMoment moment(int riders) {
    RaceMoment m;
    m.frames.resize(size_t(riders) * kFrameSize);
    for (int s = 0; s < riders; ++s) {
        frame_pack(rider_slots().bikes[s], &m.frames[size_t(s) * kFrameSize]);
        m.progress.push_back(lap_get_progress(rider_slots().bikes[s]));
    }
    return m;
}

// The first rider whose frame differs from the moment's beyond repacking, or -1.
int differing_rider(const RaceMoment &want, const RaceMoment &got, int riders) {
    for (int s = 0; s < riders; ++s)
        if (frame_difference(&want.frames[size_t(s) * kFrameSize],
                             &got.frames[size_t(s) * kFrameSize]) >= 0)
            return s;
    return -1;
}

// Ten robots race two laps of rabbithill on the shipped lines, recorded; the
// demo played back gives every frame and the very results file again, and
// seeks by a second either way land where playing from the start gets to.
TEST_F(RaceTest, DemoOfTenRobotsOnRabbithillReplaysExactly) {
    if (kSanitized) GTEST_SKIP() << "a long race; run in the plain build";
    setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
    demo_reset();
    use_track("rabbithill");
    const int kRiders = 10;
    std::vector<int> lineup(kRaceSlots, kLineupEmpty);
    for (int s = 0; s < kRiders; ++s) lineup[size_t(s)] = kLineupRobot;
    race_start(lineup.data(), 0, 1, 0, 2, 2);
    ASSERT_TRUE(demo_is_recording());
    std::vector<RaceMoment> live{moment(kRiders)};
    while (!race_clock().results_final && live.size() < 128 * 600) {
        race_tick();
        live.push_back(moment(kRiders));
    }
    ASSERT_EQ(race_clock().results_final, 1) << "the race did not finish";
    const std::string results_path = std::string(fs_search_folder(0)) + "results.txt";
    const std::string results = test_support::read_file(results_path);
    std::remove(results_path.c_str());

    std::vector<int> empty(kRaceSlots, kLineupEmpty);
    race_start(empty.data(), 1, 0, 0, 5, 0);
    ASSERT_TRUE(demo_is_playing());
    ASSERT_EQ(rider_slots().demo_riders, kRiders);
    for (size_t t = 0; t < live.size(); ++t) {
        if (t > 0) race_tick();
        const RaceMoment now = moment(kRiders);
        const int s = differing_rider(live[t], now, kRiders);
        ASSERT_LT(s, 0) << "tick " << t << " rider " << s;
        ASSERT_EQ(now.progress, live[t].progress) << "tick " << t;
    }
    EXPECT_EQ(race_clock().results_final, 1);
    const std::string replayed = test_support::read_file(results_path);
    const auto body = [](const std::string &t) { return t.substr(std::min(t.find('\n'), t.size())); };
    ASSERT_FALSE(replayed.empty());
    EXPECT_EQ(body(replayed), body(results));

    // Seeks in a fresh playback: played on to a second past each point, back
    // a second, then forward a second again, each compared with the race at
    // the tick it lands on. Going back forgets the passes after that tick.
    race_start(empty.data(), 1, 0, 0, 5, 0);
    ASSERT_TRUE(demo_is_playing());
    const int last = int(live.size()) - 1;
    for (int at : {600, 2400, 5000, last / 2, last - 300}) {
        while (race_clock().tick < at + 128) race_tick();
        demo_playback_seek(-1.0f);
        ASSERT_EQ(race_clock().tick, at);
        const RaceMoment back = moment(kRiders);
        EXPECT_LT(differing_rider(live[size_t(at)], back, kRiders), 0) << "back to tick " << at;
        EXPECT_EQ(back.progress, live[size_t(at)].progress) << "back to tick " << at;
        demo_playback_seek(1.0f);
        ASSERT_EQ(race_clock().tick, at + 128);
        EXPECT_LT(differing_rider(live[size_t(at + 128)], moment(kRiders), kRiders), 0)
            << "on from tick " << at;
    }
}

} // namespace
