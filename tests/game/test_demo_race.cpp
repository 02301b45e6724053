// A whole race recorded through race start and the race tick, then played
// back the same way: every frame and the results file come out the same.
#include "game/demo.h"
#include "tests/game/race_fixture.h"

#include <cstdlib>

namespace {

using test_support::RaceTest;

TEST_F(RaceTest, DemoOfARaceReproducesItsFramesAndResults) {
    use_course();
    const int kRiders = 4;
    std::vector<int> lineup = test_support::lineup_of({2, 2, 2, 2});
    race_start(lineup.data(), 0, 1, 0, 2, 0);
    ASSERT_TRUE(demo_is_recording());
    make_riders();
    for (auto &r : riders) // dab while waiting for the gate drop, so no bike tips over
        if (!r.script.empty()) r.script[0].channel[kChanSitDab] = 1;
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
        for (int b = 0; b < kRiders * kFrameSize; ++b) {
            const int in_frame = b % kFrameSize;
            const bool quat = (in_frame >= kFrameQuat && in_frame < kFrameQuat + 8) ||
                              (in_frame >= kFrameRiderQuat && in_frame < kFrameRiderQuat + 8);
            if (quat) continue; // compared as whole components below
            // A replayed dab fades over two frames (the live one may end at
            // once): the dab bit is the one status bit that may differ.
            const int mask = in_frame == kFrameStatus ? 0xF7 : 0xFF;
            ASSERT_EQ(played[t][size_t(b)] & mask, recorded[t][size_t(b)] & mask)
                << "tick " << t << " rider " << b / kFrameSize << " byte " << in_frame;
        }
    for (size_t t = 0; t < played.size(); ++t)
        for (int r = 0; r < kRiders; ++r)
            for (int q : {kFrameQuat, kFrameRiderQuat})
                for (int c = 0; c < 4; ++c) {
                    const size_t at = size_t(r * kFrameSize + q + 2 * c);
                    const int want = recorded[t][at] | recorded[t][at + 1] << 8;
                    const int got = played[t][at] | played[t][at + 1] << 8;
                    ASSERT_LE(std::abs(want - got), 1) << "tick " << t << " rider " << r;
                }
    EXPECT_EQ(race_clock().results_final, 1);
    // The file's first line carries the time of writing.
    auto without_date = [](std::string text) {
        const size_t at = text.find("|Date=");
        return at == std::string::npos ? text : text.erase(at, text.find('\r', at) - at);
    };
    const std::string replayed = test_support::read_file(results_path);
    EXPECT_EQ(without_date(replayed), without_date(results));
    EXPECT_NE(replayed.find("|Date="), std::string::npos);
}

} // namespace
