// Robot riders racing on rabbithill from the base pack, on the lines datagen
// learnt for it.
#include "bike/autopilot/control.h"
#include "bike/autopilot/lines.h"
#include "bike/laps.h"
#include "tests/game/race_fixture.h"
#include "track/gates.h"

#include <cstdlib>

namespace {

using test_support::RaceTest;

class RobotRace : public RaceTest {
  protected:
    void SetUp() override {
        RaceTest::SetUp();
        setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
        use_track("rabbithill");
    }
    // Ticks until every bike has finished, or the limit; also counts the
    // longest run of ticks any bike spent below 1 ft/s after the start.
    int run(int limit, int *longest_still) {
        int still[kRaceSlots] = {};
        *longest_still = 0;
        int i = 0;
        for (; i < limit; ++i) {
            race_tick();
            if (getenv("RT_TRACE")) { BikeState *b = rider_slots().bikes[0]; static int rec = -1; static int slow = 0; const float v = ride_forward_speed(b); const bool sl = v < 3 && race_clock().tick > race_clock().gate_drop_tick + 384; const dReal *p = dBodyGetPosition(b->bodies[kBodyFrame]);
              if (b->recovery != rec || (sl && !slow) || race_clock().tick % 640 == 0) std::printf("t %.1f rec %d v %.1f pos %.0f %.0f cursor %d/%d prog %d crash %d L %.1f\n", race_clock().tick/128.0, b->recovery, v, p[0], p[2], b->cursor, b->own_line.count, b->progress, b->assist.crash_timer, b->own_line.count ? b->own_line.data[std::min(b->cursor, b->own_line.count-1)].speed : 0.f);
              rec = b->recovery; slow = sl; }
            bool all = true;
            for (int s = 0; s < kRaceSlots; ++s) {
                BikeState *b = rider_slots().bikes[s];
                if (!b) continue;
                EXPECT_TRUE(ride_bike_finite(b)) << "slot " << s << " tick " << race_clock().tick;
                if (!ride_bike_finite(b)) return i;
                all = all && b->finished;
                const bool started = race_clock().tick > race_clock().gate_drop_tick + 128 * 3;
                still[s] = started && !b->finished && std::fabs(ride_forward_speed(b)) < 1 ? still[s] + 1 : 0;
                *longest_still = std::max(*longest_still, still[s]);
            }
            if (all) break;
        }
        return i;
    }
};

TEST_F(RobotRace, OneRobotRidesThreeLaps) {
    std::vector<int> lineup = test_support::lineup_of({kLineupRobot});
    race_start(lineup.data(), 0, 0, 0, 3, 2);
    ride_start_gate_bars_placeholder();
    BikeState *b = rider_slots().bikes[0];
    ASSERT_NE(b, nullptr);
    ASSERT_GT(autopilot_section_count(), 0);
    int still = 0;
    const int ticks = run(128 * 600, &still);
    const dReal *p = dBodyGetPosition(b->bodies[kBodyFrame]);
    std::printf("ticks %d progress %d finished %d still %d at %.1f %.1f cursor %d/%d rec %d\n", ticks, b->progress, b->finished, still, p[0], p[2], b->cursor, b->own_line.count, b->recovery);
    for (int n = 1; n <= lap_laps_completed(b); ++n) std::printf("lap %d %.2f\n", n, lap_time(b, n));
    EXPECT_EQ(b->finished, 1);
}

} // namespace
