/*
 * Checks how a timing_gates text file becomes the track's gates, lap schedule, start gates and
 * their statues, and how they are written back. Each test writes its text into the temporary home,
 * loads it through the fixture and then inspects the shared state behind track_gates() and
 * track_state(). Since that state is global, it is freed before every load and after every test.
 */
#include "core/console.h"
#include "core/fs.h"
#include "platform/velk_log.h"
#include "tests/support/test_env.h"
#include "track/gates.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// TearDown also resets the file system layer, because the next test gets a different home folder.
class Gates : public testing::Test {
  protected:
    void TearDown() override {
        track_free();
        fs_reset();
    }
    // Freeing first lets one test load several files without leftovers from the one before. The
    // result of gates_load is not checked here; callers judge the load by the state it leaves.
    void load(const std::string &text) {
        track_free();
        const std::string path = test_support::temp_home() + "/timing_gates";
        ASSERT_TRUE(test_support::write_file(path, text));
        gates_load(path.c_str());
    }
};

// Gates stand 20 apart along x, so i = 3 gives "10 [ 60 0 5 ] [ 1 0 0 ]". Valid gate indices for
// the laps are 0 to n - 1.
std::string checkpoints(int n) {
    std::string s = "checkpoints:\n";
    for (int i = 0; i < n; ++i)
        s += "10 [ " + std::to_string(i * 20) + " 0 5 ] [ 1 0 0 ]\n";
    return s;
}

// Both laps lie in one array, the first lap's entries directly followed by the normal lap's.
std::vector<int> schedule() {
    const TimingGates &g = track_gates();
    return std::vector<int>(g.lap_schedule,
                            g.lap_schedule + g.first_lap_length + g.normal_lap_length);
}

TEST_F(Gates, FilesAndTheSetTheyGive) {
    struct Case {
        const char *what;
        std::string text;
        int gates, first, normal, first_sections, normal_sections, start_gates;
        std::vector<int> schedule;
    };
    const std::string ten = checkpoints(10);
    // Entries from 100000 up take a place in the lap but do not count as sections: "100003 1 2"
    // has length 3 and 2 sections. With ten gates, 250000 is cut to 100009, -4 is raised to 0 and
    // 12 is cut to 9.
    const Case cases[] = {
        {"both laps",
         "startinggate:\n[ 1 0 2 ] 0.5\n" + ten + "firstlap:\n100003 1 2\nnormallap:\n3 4 5\n",
         10,
         3,
         3,
         2,
         3,
         1,
         {100003, 1, 2, 3, 4, 5}},
        {"entries normalised",
         ten + "firstlap:\n250000 -4 12 100009\nnormallap:\n7\n",
         10,
         4,
         1,
         2,
         1,
         0,
         {100009, 0, 9, 100009, 7}},
        {"no normal lap: no gates, start gates stay",
         "startinggate:\n[ 1 0 2 ] 0\n[ 3 0 2 ] 0\n" + ten + "firstlap:\n1 2\n",
         0,
         0,
         0,
         0,
         0,
         2,
         {}},
        {"no first lap", ten + "normallap:\n1 2\n", 0, 0, 0, 0, 0, 0, {}},
        {"no counted section in the normal lap",
         ten + "firstlap:\n1\nnormallap:\n100001\n",
         0,
         0,
         0,
         0,
         0,
         0,
         {}},
        {"no checkpoints", "firstlap:\n1\nnormallap:\n1\n", 0, 0, 0, 0, 0, 0, {}},
        {"gates without a starting gate section",
         checkpoints(2) + "firstlap:\n0 1\nnormallap:\n1 0\n",
         2,
         2,
         2,
         2,
         2,
         0,
         {0, 1, 1, 0}},
        {"a record that does not parse ends the checkpoints",
         "checkpoints:\n10 [ 0 0 0 ] [ 1 0 0 ]\n10 [ 1 x ]\nfirstlap:\n0\nnormallap:\n0\n",
         0,
         0,
         0,
         0,
         0,
         0,
         {}},
        {"empty file", "", 0, 0, 0, 0, 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        load(c.text);
        const TimingGates &g = track_gates();
        EXPECT_EQ(g.gate_count, c.gates);
        EXPECT_EQ(g.first_lap_length, c.first);
        EXPECT_EQ(g.normal_lap_length, c.normal);
        EXPECT_EQ(g.first_lap_sections, c.first_sections);
        EXPECT_EQ(g.normal_lap_sections, c.normal_sections);
        EXPECT_EQ(g.start_gate_count, c.start_gates);
        // Every start gate owns one statue, even where the timing gates themselves were rejected.
        EXPECT_EQ(track_state().statues.count, c.start_gates);
        if (c.gates) {
            EXPECT_EQ(schedule(), c.schedule);
        }
        EXPECT_EQ(g.robot_lines != nullptr, c.gates > 0);
    }
}

TEST_F(Gates, StartGatesWrapAnglesAndStopAtForty) {
    std::string text = "startinggate:\n[ 10 1 20 ] 4.0\n[ 0 0 0 ] -3.5\n";
    load(text + checkpoints(1) + "firstlap:\n0\nnormallap:\n0\n");
    const TimingGates &g = track_gates();
    ASSERT_EQ(g.start_gate_count, 2);
    // Angles are brought within half a turn either way: 4.0 becomes about -2.283 and -3.5 about
    // 2.783.
    EXPECT_NEAR(g.start_gate_angle[0], 4.0 - 2 * M_PI, 1e-5);
    EXPECT_NEAR(g.start_gate_angle[1], -3.5 + 2 * M_PI, 1e-5);
    // The bar stands 3 ft ahead of the rider, at the file's y as its offset.
    const Statue &bar = track_state().statues.data[g.start_gate_statue[0]];
    const float a = g.start_gate_angle[0];
    // With a about -2.283 the sine is about -0.757, which puts the bar at x = 12.27; z comes to
    // about 21.96 in the same way.
    EXPECT_NEAR(bar.x, 10 - 3 * std::sin(a), 1e-4);
    EXPECT_NEAR(bar.z, 20 - 3 * std::cos(a), 1e-4);
    EXPECT_FLOAT_EQ(bar.y_offset, 1.0f);
    EXPECT_FLOAT_EQ(bar.angle, a);

    // 41 lines: the 41st line's first word is read as the next header.
    text = "startinggate:\n";
    for (int i = 0; i < 41; ++i)
        text += "[ " + std::to_string(i) + " 0 0 ] 0\n";
    load(text + checkpoints(2) + "firstlap:\n0\nnormallap:\n1\n");
    // The first forty start gates stay, but the sections after the surplus line yield no timing
    // gates.
    EXPECT_EQ(track_gates().start_gate_count, 40);
    EXPECT_EQ(track_gates().gate_count, 0);
}

TEST_F(Gates, LineStoreAndLapPlanFollowTheSections) {
    // 100002 and 100003 are not counted, which leaves section 3 in the first lap and 1, 2 and 4 in
    // the normal lap, 4 in all.
    load(checkpoints(5) + "firstlap:\n100002 3\nnormallap:\n1 2 100003 4\n");
    const TimingGates &g = track_gates();
    // These stop the test on a mismatch, because the loops below index robot_lines and lap_plan
    // for exactly 4 sections.
    ASSERT_EQ(g.first_lap_sections, 1);
    ASSERT_EQ(g.normal_lap_sections, 3);
    // 4 sections x 45 cleared lines and a 3 x 4 plan.
    for (int i = 0; i < 4 * kRobotLinesPerSection; ++i) {
        const RobotLine &l = g.robot_lines[i];
        EXPECT_EQ(l.samples, nullptr);
        EXPECT_EQ(l.count, 0);
        // A cleared line is not all zeros: these fields start at 1000000.
        EXPECT_EQ(l.recorded_1, 1000000);
        EXPECT_EQ(l.best_2, 1000000);
        EXPECT_EQ(l.serial, 0);
    }
    for (int i = 0; i < kLapPlanRows * 4; ++i)
        EXPECT_EQ(g.lap_plan[i], 0);
    EXPECT_EQ(g.robot_line_serial, 0);
    // Passes: the first lap, then the normal lap repeated.
    const int want[] = {100002, 3, 1, 2, 100003, 4, 1, 2};
    // The first lap has 2 entries and the normal lap 4, so index 6 is (6 - 2) % 4 = 0 in the
    // normal lap and gives 1 again. A negative index gives -1.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(gates_schedule_entry(i), want[i]) << i;
    EXPECT_EQ(gates_schedule_entry(-1), -1);
}

TEST_F(Gates, SaveAndLoadGiveTheSameGates) {
    load("startinggate:\n[ 1.5 0 2.25 ] 0.75\n[ 3 1 2 ] -1\n"
         "checkpoints:\n12.5 [ 10 1 20 ] [ 0.6 0 0.8 ]\n8 [ 30 2 40 ] [ -1 0 0 ]\n"
         "firstlap:\n100001 0\nnormallap:\n1 0\n");
    ASSERT_EQ(track_gates().gate_count, 2);
    // The folder name decides where gates_save writes, and must match the @saved path looked up
    // below.
    track_state().track_folder = "saved";
    ASSERT_EQ(gates_save(), 1);
    char path[1024];
    ASSERT_EQ(fs_write_path("@saved/timing_gates", path, sizeof path), 1);
    // 0.6 and 0.8 have no exact float, so nine digits are needed to read the same value back; 1.5
    // and 2.25 are exact and stay short.
    const std::string text = test_support::read_file(path);
    // Every float as it reads back exactly.
    EXPECT_EQ(text, "startinggate:\n[1.5 0 2.25] 0.75\n[3 1 2] -1\n"
                    "checkpoints:\n12.5 [10 1 20] [0.600000024 0 0.800000012]\n"
                    "8 [30 2 40] [-1 0 0]\nfirstlap:\n100001 0 \nnormallap:\n1 0 \n");
    const TimingGates before = track_gates();
    // The schedule and gate 1 are copied out now, because load() frees the track before it reads
    // the saved text.
    const std::vector<int> sched = schedule();
    const TimingGate g1 = before.timing_gates[1];
    load(text);
    const TimingGates &after = track_gates();
    EXPECT_EQ(after.gate_count, 2);
    EXPECT_EQ(schedule(), sched);
    EXPECT_EQ(after.start_gate_count, 2);
    EXPECT_FLOAT_EQ(after.timing_gates[1].size, g1.size);
    EXPECT_FLOAT_EQ(after.timing_gates[1].dx, g1.dx);
    EXPECT_FLOAT_EQ(after.start_gates[0][2], 2.25f);
    // Clears the global folder name this test set, so that later tests do not inherit it.
    track_state().track_folder.clear();
}

} // namespace
