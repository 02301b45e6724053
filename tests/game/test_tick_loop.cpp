// The tick loop's channel rules and its decisions about whether the race
// runs, on the small test course.
#include "game/loop.h"
#include "game/menu_state.h"
#include "game/tick_loop.h"
#include "tests/game/race_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace test_support;

TEST(TickRules, ClutchStickyDabShiftAndAxisRange) {
    // Releasing the clutch key: engaged again over 32 ticks, let go at once.
    float clutch = tick_clutch_value(1.0f, 1.0f);
    EXPECT_EQ(clutch, 0.0f);
    int ticks = 0;
    while (clutch < 1.0f && ticks < 100) {
        clutch = std::min(tick_clutch_value(0.0f, clutch), 1.0f); // the setter clamps
        ++ticks;
    }
    EXPECT_EQ(ticks, 32);
    EXPECT_EQ(tick_clutch_value(0.5f, 1.0f), 1 - 0.5f * 8 / 7);

    tick_reset();
    EXPECT_EQ(tick_sit_dab(0.7f, 0), 0.7f); // not sticky: as summed
    const float presses[] = {0, 1, 1, 0, 0.6f, 0.2f, 1};
    const float toggled[] = {0, 1, 1, 1, 0, 0, 1};
    for (size_t i = 0; i < std::size(presses); ++i)
        EXPECT_EQ(tick_sit_dab(presses[i], 1), toggled[i]) << i;

    struct Shift {
        float channel;
        int want;
    } shifts[] = {{1, 1}, {-1, -1}, {0, 0}, {0.5f, 0}, {1 - 1, 0}, {-0.6f, -1}};
    for (const Shift &s : shifts) EXPECT_EQ(tick_shift_input(s.channel), s.want) << s.channel;

    // A stick bound over (1/16, 15/16): nothing at rest, all from 15/16 on.
    struct Axis {
        int value;
        float lo, hi, want;
    } axes[] = {
        {0, 0.0625f, 0.9375f, 0},       {2048, 0.0625f, 0.9375f, 0},
        {16384, 0.0625f, 0.9375f, 0.5f}, {30720, 0.0625f, 0.9375f, 1},
        {32767, 0.0625f, 0.9375f, 1},   {-32767, 0.0625f, 0.9375f, 0},
        {-30720, -0.0625f, -0.9375f, 1}, {100, 0.5f, 0.5f, 0},
    };
    for (const Axis &a : axes)
        EXPECT_NEAR(tick_axis_input(a.value, a.lo, a.hi), a.want, 1e-5) << a.value;
}

class TickLoopRace : public RaceTest {
  protected:
    FrameLoopState state = loop_state_defaults();
    void SetUp() override {
        RaceTest::SetUp();
        loop_reset();
        menu_state_reset();
        tick_reset();
    }
    void TearDown() override {
        menu_state_reset();
        RaceTest::TearDown();
    }
    // Runs n ticks as the frame loop does, without a window.
    void run_ticks(int n) {
        state.target_time += n * kTickSeconds;
        while (state.simulated_time < state.target_time) tick_run(state);
    }
};

TEST_F(TickLoopRace, MenuOverLocalRiderStopsTheRaceOverRobotsItRuns) {
    use_course();
    auto lineup = lineup_of({kLineupHuman, kLineupRobot});
    race_start(lineup.data(), 0, 0, 0, 3, 0);
    ASSERT_EQ(rider_slots().kinds[rider_slots().viewed_slot], kSlotLocal);
    menu_open(kMenuMain);
    const int before = race_clock().tick;
    run_ticks(64);
    EXPECT_EQ(race_clock().tick, before);
    menu_open(kMenuNone);
    run_ticks(64);
    EXPECT_EQ(race_clock().tick, before + 64);

    lineup = lineup_of({kLineupRobot, kLineupRobot});
    race_start(lineup.data(), 0, 0, 0, 3, 0);
    menu_open(kMenuMain);
    run_ticks(64);
    EXPECT_EQ(race_clock().tick, 64);
    // Paused, no tick runs; the title screen runs none either.
    state.paused = 1;
    run_ticks(10);
    EXPECT_EQ(race_clock().tick, 64);
}

TEST_F(TickLoopRace, WarpNeverRestartsWithoutGates) {
    course.gates = false; // no laps can be completed here
    use_course();
    auto lineup = lineup_of({kLineupRobot, kLineupRobot});
    race_start(lineup.data(), 0, 0, 0, 1, 0);
    state.warp = 1;
    LoopClock still{[](void *) { return 0.0; }, [](void *, double) {}, nullptr};
    for (int frame = 0; frame < 4; ++frame) ASSERT_EQ(loop_frame(state, still), 1);
    EXPECT_EQ(race_clock().tick, 400); // 100 ticks a frame, and no restart
    EXPECT_FALSE(loop_warp_race_done());
}

} // namespace
