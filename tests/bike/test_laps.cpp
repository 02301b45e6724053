#include "bike/bike.h"
#include "bike/laps.h"
#include "bike/physics.h"
#include "bike/step.h"
#include "core/fs.h"
#include "tests/support/test_env.h"
#include "track/gates.h"
#include "track/track.h"
#include "game/race.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Six gates on a loop of radius 100 ft round (200, 200), each facing the
// way round; the first lap starts between gates 1 and 2.
std::string loop_gates() {
    std::string s = "checkpoints:\n";
    for (int k = 0; k < 6; ++k) {
        const double a = k * M_PI / 3;
        char line[160];
        std::snprintf(line, sizeof line, "15 [ %.4f 0 %.4f ] [ %.6f 0 %.6f ]\n",
                      200 + 100 * std::sin(a), 200 - 100 * std::cos(a), std::cos(a), std::sin(a));
        s += line;
    }
    return s + "firstlap:\n2 3 4 5 0\nnormallap:\n1 2 3 4 5 0\n";
}
const std::string kLoop = loop_gates();

class Laps : public testing::Test {
  protected:
    void SetUp() override {
        physics_init();
        bike_step_reset_for_tests();
        race_reset_for_tests();
    }
    void TearDown() override {
        for (BikeState *b : bikes)
            bike_free(b);
        track_free();
        race_reset_for_tests();
        bike_step_reset_for_tests();
        physics_shutdown();
        fs_reset();
    }
    void load_gates(const std::string &text) {
        track_free();
        const std::string path = test_support::temp_home() + "/timing_gates";
        ASSERT_TRUE(test_support::write_file(path, text));
        gates_load(path.c_str());
    }
    BikeState *new_bike(int slot) {
        BikeState *b = bike_create("crf250(2009)", slot, "1", nullptr, nullptr, nullptr, nullptr);
        bikes.push_back(b);
        race_set_slot_bike(slot, b);
        return b;
    }
    // Puts the front wheel at (x, z), the bike moving at 20 ft/s (not stuck).
    static void put_front_wheel(BikeState *b, float x, float z) {
        const dReal *w = dBodyGetPosition(b->bodies[kBodyFrontWheel]);
        bike_translate(b, x - float(w[0]), 0, z - float(w[2]));
        for (dBodyID body : b->bodies)
            dBodySetLinearVel(body, 20, 0, 0);
    }
    // Where a gate visit puts the front wheel: 'i'n the gate (just past its
    // line), 'o'utside it (beyond its size), 'b'ehind its line.
    static void visit(BikeState *b, int gate, char how, int tick) {
        const TimingGate &g = track_gates().timing_gates[gate];
        float x = g.x + 2 * g.dx, z = g.z + 2 * g.dz;
        if (how == 'o') {
            x += 1.5f * g.size * g.dz;
            z -= 1.5f * g.size * g.dx;
        } else if (how == 'b') {
            x = g.x - 2 * g.dx;
            z = g.z - 2 * g.dz;
        }
        put_front_wheel(b, x, z);
        race_clock().tick = tick;
        lap_check_gates_and_learn(b);
    }
    std::vector<BikeState *> bikes;
};

TEST_F(Laps, GatePassesThroughTheSchedule) {
    struct Visit {
        int gate;
        char how;
        int progress; // after the visit
    };
    struct Ride {
        const char *what;
        std::vector<Visit> visits;
        std::vector<int> ticks; // crossing ticks afterwards (-1 unknown)
    };
    // Visit k happens at tick 1000 + 500 k.
    const Ride rides[] = {
        {"in order",
         {{2, 'i', 1},
          {3, 'i', 2},
          {4, 'i', 3},
          {5, 'i', 4},
          {0, 'i', 5},
          {1, 'i', 6},
          {2, 'i', 7}},
         {1000, 1500, 2000, 2500, 3000, 3500, 4000}},
        {"gate 1 is not in the first lap", {{1, 'i', 0}, {2, 'i', 1}}, {1500}},
        {"outside the gate and behind its line", {{2, 'o', 0}, {2, 'b', 0}, {2, 'i', 1}}, {2000}},
        {"a skipped gate leaves its pass unknown", {{2, 'i', 1}, {4, 'i', 3}}, {1000, -1, 1500}},
        {"beyond an unpassed lap line nothing counts",
         {{2, 'i', 1}, {3, 'i', 2}, {4, 'i', 3}, {1, 'i', 3}, {2, 'i', 3}},
         {1000, 1500, 2000}},
        {"ridden backwards through the passed gates",
         {{2, 'i', 1},
          {3, 'i', 2},
          {4, 'i', 3},
          {5, 'i', 4},
          {0, 'i', 5},
          {1, 'i', 6},
          {0, 'i', 6},
          {5, 'i', 6}},
         {1000, 1500, 2000, 2500, 3000, 3500}},
        {"going back for a missed gate",
         {{2, 'i', 1}, {4, 'i', 3}, {3, 'i', 2}, {4, 'i', 3}},
         {1000, 2000, 2500}},
    };
    load_gates(kLoop);
    ASSERT_EQ(track_gates().gate_count, 6);
    for (const Ride &r : rides) {
        SCOPED_TRACE(r.what);
        BikeState *b = new_bike(static_cast<int>(bikes.size()));
        int tick = 1000;
        for (const Visit &v : r.visits) {
            visit(b, v.gate, v.how, tick);
            EXPECT_EQ(lap_get_progress(b), v.progress) << "gate " << v.gate << " at " << tick;
            tick += 500;
        }
        std::vector<int> ticks;
        for (int i = 0; i < b->crossing_ticks.count; ++i)
            ticks.push_back(lap_get_crossing_tick(b, i));
        EXPECT_EQ(ticks, r.ticks);
        race_set_slot_bike(static_cast<int>(bikes.size()) - 1, nullptr);
    }
}

TEST_F(Laps, LapsAndLapTimesOfACarriedBike) {
    load_gates(kLoop);
    race_clock().gate_drop_tick = 200;
    BikeState *b = new_bike(0);
    const int order[] = {2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0};
    int tick = 1000;
    for (int gate : order) {
        visit(b, gate, 'i', tick);
        tick += 640; // 5 s per gate
    }
    EXPECT_EQ(lap_get_progress(b), 17);
    EXPECT_EQ(lap_laps_completed(b), 3);
    // Lap 1 from the gate drop to the lap line (three gates, the first lap's
    // schedule); laps 2 and 3 of four gates each.
    EXPECT_FLOAT_EQ(lap_time(b, 1), (1000 + 4 * 640 - 200) / 128.0f);
    EXPECT_FLOAT_EQ(lap_time(b, 2), 6 * 5.0f);
    EXPECT_FLOAT_EQ(lap_time(b, 3), 6 * 5.0f);
    EXPECT_FLOAT_EQ(lap_time(b, -1), 6 * 5.0f);
    EXPECT_EQ(lap_time(b, 4), 0.0f);
    EXPECT_EQ(lap_time(b, 0), 0.0f);
    EXPECT_EQ(lap_gate_in_lap(b), 1);
    EXPECT_EQ(lap_sections_passed(17), 17);
    // The running order follows every pass.
    ASSERT_EQ(results_running_order_count(), 1);
    EXPECT_EQ(results_running_order()[0].passes, 17);
    EXPECT_EQ(results_running_order()[0].last_tick, 1000 + 16 * 640);
}

TEST_F(Laps, LapArithmetic) {
    // A = 3, B = 5.
    load_gates("checkpoints:\n" + std::string(8, ' ') +
               "9 [ 0 0 0 ] [ 1 0 0 ]\n9 [ 1 0 0 ] [ 1 0 0 ]\n9 [ 2 0 0 ] [ 1 0 0 ]\n"
               "9 [ 3 0 0 ] [ 1 0 0 ]\n9 [ 4 0 0 ] [ 1 0 0 ]\n9 [ 5 0 0 ] [ 1 0 0 ]\n"
               "9 [ 6 0 0 ] [ 1 0 0 ]\n9 [ 7 0 0 ] [ 1 0 0 ]\n"
               "firstlap:\n0 100001 2\nnormallap:\n3 4 100005 6 7\n");
    ASSERT_EQ(track_gates().first_lap_length, 3);
    BikeState *b = new_bike(0);
    const struct {
        int progress, laps, gate_in_lap, sections;
    } rows[] = {{0, 0, 0, 0}, {2, 0, 2, 1}, {3, 1, 1, 2},
                {7, 1, 5, 5}, {8, 2, 1, 6}, {13, 3, 1, 10}};
    for (const auto &r : rows) {
        lap_set_progress(b, r.progress);
        EXPECT_EQ(lap_laps_completed(b), r.laps) << r.progress;
        EXPECT_EQ(lap_gate_in_lap(b), r.gate_in_lap) << r.progress;
        EXPECT_EQ(lap_sections_passed(r.progress), r.sections) << r.progress;
    }
    race_clock().gate_drop_tick = 100;
    for (int i = 0; i < 8; ++i)
        lap_set_crossing_tick(b, i, 1000 + 128 * i);
    lap_set_progress(b, 8);
    EXPECT_FLOAT_EQ(lap_time(b, 1), (1000 + 256 - 100) / 128.0f); // crossing[2] - drop
    EXPECT_FLOAT_EQ(lap_time(b, 2), 5.0f);                        // crossing[7] - crossing[2]
    lap_set_crossing_tick(b, 2, -1);
    EXPECT_EQ(lap_time(b, 1), 0.0f);
    EXPECT_EQ(lap_time(b, 2), 0.0f);

    // The crossing list grows with unknown ticks, never below 0 or past its
    // bound (a reset sends -1, a server anything).
    BikeState *c = new_bike(1);
    lap_set_crossing_tick(c, 10, 77);
    ASSERT_EQ(c->crossing_ticks.count, 11);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(lap_get_crossing_tick(c, i), -1);
    EXPECT_EQ(lap_get_crossing_tick(c, 10), 77);
    for (int bad : {-1, -100000, kLapMaxCrossings, 2000000000}) {
        lap_set_crossing_tick(c, bad, 5);
        EXPECT_EQ(c->crossing_ticks.count, 11) << bad;
        EXPECT_EQ(lap_get_crossing_tick(c, bad), -1);
    }
    // Setting the progress back clears the finish and cuts the list.
    c->finished = 1;
    c->assist.stuck = 2;
    lap_set_progress(c, 4);
    EXPECT_EQ(c->finished, 1);
    EXPECT_EQ(c->crossing_ticks.count, 4);
    lap_set_progress(c, 0);
    EXPECT_EQ(c->finished, 0);
    EXPECT_EQ(c->crossing_ticks.count, 0);
    EXPECT_EQ(c->assist.stuck, 0);
    lap_set_progress(c, -5);
    EXPECT_EQ(lap_get_progress(c), 0);

    // Without timing gates: no laps, no lap times, nothing checked.
    track_free();
    lap_set_progress(b, 8);
    EXPECT_EQ(lap_laps_completed(b), 0);
    EXPECT_EQ(lap_time(b, 1), 0.0f);
    EXPECT_EQ(lap_gate_in_lap(b), 0);
    EXPECT_EQ(lap_sections_passed(8), 0);
    lap_check_gates_and_learn(b);
    EXPECT_EQ(lap_get_progress(b), 8);
}

TEST_F(Laps, EveryRiderFinishesOnTheFirstLapLineAfterTheLeader) {
    load_gates(kLoop);
    race_clock().finishing_lap = 2;
    BikeState *leader = new_bike(0);
    BikeState *other = new_bike(1);
    const int order[] = {2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0};
    int tick = 1000;
    for (int gate : order) {
        visit(leader, gate, 'i', tick);
        visit(other, gate, 'i', tick + 100);
        tick += 500;
        if (gate == 0 && lap_get_progress(leader) == 5) {
            EXPECT_EQ(leader->finished, 0);
            EXPECT_EQ(lap_check_finished(other), 0);
        }
    }
    // The leader completed lap 2; the other rider crossed the line after him.
    EXPECT_EQ(leader->finished, 1);
    EXPECT_EQ(other->finished, 1);
    EXPECT_EQ(lap_check_finished(other), 1);
    // A finished bike counts no more gates.
    visit(leader, 1, 'i', tick);
    EXPECT_EQ(lap_get_progress(leader), 11);

    // A third rider a lap down finishes at his next lap line.
    BikeState *slow = new_bike(2);
    for (int gate : {2, 3, 4, 5, 0})
        visit(slow, gate, 'i', tick += 500);
    EXPECT_EQ(slow->finished, 1);
    EXPECT_EQ(lap_laps_completed(slow), 1);
}

TEST_F(Laps, StuckRidersAndPathSamples) {
    load_gates(kLoop);
    BikeState *b = new_bike(0);
    put_front_wheel(b, 50, 50);
    // Every 32 ticks a sample of a rider who is no robot.
    for (int t = 1; t <= 128; ++t) {
        race_clock().tick = t;
        lap_check_gates_and_learn(b);
    }
    EXPECT_EQ(b->path_samples[0].count, 4);
    EXPECT_FLOAT_EQ(b->path_samples[0].data[0].speed, -20.0f); // both wheels in the air
    EXPECT_EQ(b->assist.stuck, 0);
    // Slower than 5 ft/s more than 2 s after the gate drop: stuck, counted.
    for (dBodyID body : b->bodies)
        dBodySetLinearVel(body, 1, 0, 0);
    b->assist.section_line_ids[1] = 9;
    race_clock().tick = 300;
    lap_check_gates_and_learn(b);
    EXPECT_EQ(b->assist.stuck, 2);
    EXPECT_EQ(b->assist.section_line_ids[1], 0);
    // The pass that follows spoils the section and ends the stuck state.
    visit(b, 2, 'i', 400);
    EXPECT_EQ(lap_get_progress(b), 1);
    EXPECT_EQ(b->path_spoiled & 1, 1);
    EXPECT_EQ(b->assist.stuck, 0);
    EXPECT_EQ(b->path_samples[1].count, 0);
}

TEST_F(Laps, AStuckRobotFailsTheLinesItFollowed) {
    load_gates(kLoop);
    TimingGates &g = track_gates();
    // Lines of serial 7 in section 1 and 8 in section 2 of the store.
    g.robot_lines[1 * kRobotLinesPerSection + 3].serial = 7;
    g.robot_lines[2 * kRobotLinesPerSection + 0].serial = 8;
    BikeState *b = new_bike(0);
    b->personality = 1;
    visit(b, 2, 'i', 1000);
    visit(b, 3, 'i', 1100); // in section 2 now, pass 1 less than 1 s ago
    b->assist.section_line_ids[1] = 7;
    b->assist.section_line_ids[2] = 8;
    b->assist.section_line_ids[3] = 5;
    b->assist.stuck = 1;                  // a body part touched the ground
    race_clock().tick = 1152; // a sample tick
    lap_check_gates_and_learn(b);
    EXPECT_EQ(b->assist.stuck, 2);
    EXPECT_EQ(g.robot_lines[2 * kRobotLinesPerSection].fails, 1);     // the current section
    EXPECT_EQ(g.robot_lines[1 * kRobotLinesPerSection + 3].fails, 1); // the one just ended
    for (int id : b->assist.section_line_ids)
        EXPECT_EQ(id, 0);
    // Robots record no path samples.
    EXPECT_EQ(b->path_samples[0].count + b->path_samples[1].count, 0);
}

} // namespace
