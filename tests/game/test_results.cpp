// Running order, penalties, the laps of timed races and the results file,
// on bikes whose gate passes are set by hand (four passes a lap).
#include "bike/laps.h"
#include "tests/game/race_fixture.h"
#include "track/gates.h"

#include <string>
#include <vector>

namespace {

using namespace test_support;

constexpr int kX = -1; // a pass without a tick

class Results : public RaceTest {
  protected:
    void SetUp() override {
        RaceTest::SetUp();
        const std::string path = temp_home() + "/gates";
        ASSERT_TRUE(write_file(path, "checkpoints:\n"
                                     "30 [100 0 100] [1 0 0]\n30 [200 0 100] [1 0 0]\n"
                                     "30 [200 0 200] [1 0 0]\n30 [100 0 200] [1 0 0]\n"
                                     "firstlap:\n0 1 2 3\nnormallap:\n0 1 2 3\n"));
        gates_load(path.c_str());
        ASSERT_EQ(track_gates().first_lap_length, 4);
        race_clock().finishing_lap = 2;
        race_clock().laps = 2;
    }
    void TearDown() override {
        race_free_bikes();
        gates_free();
        RaceTest::TearDown();
    }
    BikeState *rider(int slot, const std::vector<int> &ticks, const char *plate = "7") {
        BikeState *b = bike_create("kx250f(2009)", slot, plate, nullptr, nullptr, nullptr, nullptr);
        for (size_t i = 0; i < ticks.size(); ++i) lap_set_crossing_tick(b, int(i), ticks[i]);
        b->progress = int(ticks.size());
        rider_slots().bikes[slot] = b;
        return b;
    }
    // Passes every step ticks from first on.
    static std::vector<int> even(int n, int step, int first = 0) {
        std::vector<int> t;
        for (int i = 0; i < n; ++i) t.push_back(first + step * (i + 1));
        return t;
    }
    int final_of(int slot, int *penalty = nullptr, int *passes = nullptr) {
        for (int k = 0; k < results_final_count(); ++k) {
            if (results_final_order()[k].slot != slot) continue;
            if (penalty) *penalty = results_final_penalties()[k];
            if (passes) *passes = results_final_order()[k].passes;
            return k;
        }
        return -1;
    }
};

TEST_F(Results, RunningOrderByPassesThenTickThenSlot) {
    race_clock().finishing_lap = 100; // nobody finishes
    rider(0, {100, 200, 300, 400, 900});
    rider(1, {100, 200, 300, 400, 800});
    rider(2, {100, 200, 300, 400, 500, 1000});
    rider(3, {100, 200, 300, 400, 800});
    rider(5, {});
    results_update();
    ASSERT_EQ(results_running_order_count(), 5);
    const int want[] = {2, 1, 3, 0, 5};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(results_running_order()[k].slot, want[k]) << k;
    EXPECT_EQ(results_running_order()[4].last_tick, 0);
    EXPECT_EQ(race_clock().results_final, 0);
}

TEST_F(Results, CutTrackPenalties) {
    // Two riders at 10 s a gate; the third skips two gates of lap 2.
    const int g = 1280;
    std::vector<int> cut = even(8, g);
    cut[4] = cut[5] = kX;
    const struct {
        int sooner; // ticks the cutter arrives before the others' time
        int penalty;
    } cases[] = {{384, 384 + 128}, {0, 128}, {-1000, 0}};
    for (const auto &c : cases) {
        race_free_bikes();
        race_clock().results_final = 0;
        rider(0, even(8, g));
        rider(1, even(8, g));
        std::vector<int> t = cut;
        t[6] -= c.sooner;
        t[7] = t[6] + g;
        rider(2, t);
        results_update();
        ASSERT_EQ(race_clock().results_final, 1);
        int penalty = -1;
        ASSERT_GE(final_of(2, &penalty), 0);
        EXPECT_EQ(penalty, c.penalty) << c.sooner;
    }
}

TEST_F(Results, CutAtTheStartIsMeasuredFromTickZero) {
    // Alone: the first-lap stretch has no other rider, so 60 s is typical.
    rider(0, {kX, 1000, 2000, 3000, 5000, 7000, 9000, 11000});
    results_update();
    int penalty = -1;
    ASSERT_GE(final_of(0, &penalty), 0);
    EXPECT_EQ(penalty, 7680 + 128 - 1000);
}

TEST_F(Results, PenaltiesCostWholeBestLaps) {
    race_clock().finishing_lap = 5;
    // Lap 2 at 1000 a gate, lap 3 cut to 100 ticks, laps 4 and 5 at 1920.
    std::vector<int> t = {1920, 3840, 5760, 7680, 8680, 9680, 10680, 11680, kX, kX, kX, 11780};
    for (int i = 0; i < 8; ++i) t.push_back(11780 + 1920 * (i + 1));
    rider(0, t);
    results_update();
    int penalty = -1, passes = -1;
    ASSERT_GE(final_of(0, &penalty, &passes), 0);
    // Typical 11 -> 15 of his other laps 7680: 7808 expected, 100 ridden.
    // The best lap is the cut lap 3 (100 ticks): each 100 costs a lap down to
    // the first lap.
    EXPECT_EQ(passes, 4);
    EXPECT_EQ(penalty, 7708 - 4 * 100);
}

TEST_F(Results, ABestLapOfUnknownCrossingsStripsNoLaps) {
    race_clock().finishing_lap = 3;
    // The lap line of lap 2 was missed: neither lap 2 nor 3 has a time.
    std::vector<int> t = even(12, 1920);
    t[7] = kX;
    rider(0, t);
    results_update();
    int penalty = -1, passes = -1;
    ASSERT_GE(final_of(0, &penalty, &passes), 0);
    EXPECT_EQ(passes, 12);
    EXPECT_GT(penalty, 0);
}

TEST_F(Results, TimedRaceDecidesHalfwayAndFinishingLaps) {
    RaceClock &clock = race_clock();
    const int limit = 10 * 60 * 128;
    const struct {
        int leader_lap7_end; // tick the leader completes lap 7 (0: not yet)
        int update_tick;
        int finishing;
    } cases[] = {
        {0, limit, 9},           // on lap 7 at the time-out: 7, then 2 more
        {limit + 200, limit + 300, 9}, // lap 7 done after the time-out counts as in progress
    };
    for (const auto &c : cases) {
        race_free_bikes();
        clock.results_final = 0;
        clock.time_limit = limit;
        clock.laps = 2;
        clock.halfway_lap = clock.finishing_lap = kRaceUndecidedLap;
        // Six laps done by 9 minutes.
        std::vector<int> t = even(24, 9 * 60 * 128 / 24);
        if (c.leader_lap7_end) {
            for (int i = 0; i < 3; ++i) t.push_back(t.back() + 100);
            t.push_back(c.leader_lap7_end);
        }
        rider(0, t);
        rider(1, even(20, 9 * 60 * 128 / 20));
        clock.tick = limit / 2 - 1;
        results_update();
        EXPECT_EQ(clock.halfway_lap, kRaceUndecidedLap);
        clock.tick = limit / 2;
        results_update();
        EXPECT_EQ(clock.halfway_lap, 6 + 1);
        EXPECT_EQ(clock.finishing_lap, kRaceUndecidedLap);
        clock.tick = c.update_tick;
        results_update();
        EXPECT_EQ(clock.finishing_lap, 9);
    }
    // A lap completed before the time ran out pushes the finish on by one.
    race_free_bikes();
    clock.results_final = 0;
    clock.finishing_lap = 9;
    clock.tick = limit + 10;
    std::vector<int> t = even(28, (limit - 10) / 28);
    rider(0, t);
    results_update();
    EXPECT_EQ(clock.finishing_lap, 10);
}

TEST_F(Results, NoGatesNoLapsAndNoResults) {
    gates_free();
    race_clock().finishing_lap = 2;
    rider(0, {});
    rider(1, {});
    results_update();
    EXPECT_EQ(results_laps_of_passes(10), 0);
    EXPECT_EQ(results_running_order_count(), 2);
    EXPECT_EQ(race_clock().results_final, 0);
}

TEST_F(Results, FileHoldsTheFinishersOnce) {
    race_clock().gate_drop_tick = 128;
    track_state().track_folder = "course";
    rider(3, even(8, 1280, 128), "12");
    std::vector<int> slow = even(8, 1400, 128);
    slow[5] = kX;
    rider(1, slow, "4");
    results_update();
    ASSERT_EQ(race_clock().results_final, 1);
    const std::string path = temp_home() + "/xdg/Skorvan/results.txt";
    const std::string text = read_file(path);
    const std::string head = "Time=0.00|Laps=2|Track=course|Date=";
    ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
    const std::string rest = text.substr(text.find("\r\n") + 2);
    const std::string want =
        " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
        "  12 | kx250f(2009) |    2 |   1:20.000 |    2 |   0:40.000\r\n"
        "   4 | kx250f(2009) |    2 |   1:27.500 |    2 |   0:43.750\r\n"
        "\r\n8\r\n"
        "  10.000   20.000   30.000   40.000\r\n"
        "  50.000   60.000   70.000   80.000\r\n"
        "\r\n8\r\n"
        "  10.938   21.875   32.812   43.750\r\n"
        "  54.688       -1   76.562   87.500\r\n";
    EXPECT_EQ(rest, want);
    // Final: nothing rewrites it.
    ASSERT_TRUE(write_file(path, "x"));
    results_update();
    EXPECT_EQ(read_file(path), "x");
    track_state().track_folder.clear();
}

} // namespace
