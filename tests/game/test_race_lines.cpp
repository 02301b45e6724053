// Race start and the robot lines: the lines a rider's race learnt are
// written back to their skill's file at the next start, which loads the
// file of its own skill.
#include "bike/autopilot/lines.h"
#include "game/race.h"
#include "tests/game/race_fixture.h"
#include "track/gates.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace test_support;

class RaceLines : public RaceTest {
  protected:
    void TearDown() override {
        autopilot_lines_reset();
        RaceTest::TearDown();
    }
    static int stored() {
        int n = 0;
        for (int s = 0; s < autopilot_section_count(); ++s)
            for (int i = 0; i < kRobotLinesPerSection; ++i)
                n += autopilot_section_lines(s)[i].count > 0;
        return n;
    }
};

TEST_F(RaceLines, RaceStartWritesBackAndLoadsBySkill) {
    use_course();
    const std::vector<int> lineup = lineup_of({kLineupHuman});
    race_start(lineup.data(), 0, 0, 0, 2, 0);
    EXPECT_EQ(autopilot_lines_loaded_skill(), 0);
    EXPECT_EQ(stored(), 0);
    make_riders();
    ASSERT_TRUE(run_to_results(128 * 120));
    // Eight passes: sections 0 to 6 were learnt.
    const int learnt = stored();
    EXPECT_GE(learnt, 6);

    const std::string folder = temp_home() + "/xdg/Skorvan/course/";
    race_start(lineup.data(), 0, 0, 0, 2, 1);
    EXPECT_EQ(autopilot_lines_loaded_skill(), 1);
    EXPECT_EQ(stored(), 0); // no amateur file yet
    const std::string novice = read_file(folder + "lines_novice");
    EXPECT_EQ(novice.rfind("ct03 8\n", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder + "lines_amateur"));

    race_start(lineup.data(), 0, 0, 0, 2, 0);
    EXPECT_EQ(read_file(folder + "lines_amateur"), "ct03 8\n0\n0\n0\n0\n0\n0\n0\n0\n");
    EXPECT_EQ(stored(), learnt);
    EXPECT_EQ(read_file(folder + "lines_novice"), novice);
}

// The largest lines file the reader takes (45 lines of the most samples in
// every section, weaving side by side so that no two cross and every pair
// must be tested) keeps race start short; the first-lap sections are thinned.
TEST_F(RaceLines, TheLargestLinesFileStartsARaceQuickly) {
    use_course();
    const std::vector<int> lineup = lineup_of({kLineupRobot});
    race_start(lineup.data(), 0, 0, 0, 2, 0);
    for (int s = 0; s < autopilot_section_count(); ++s)
        for (int i = 0; i < kRobotLinesPerSection; ++i) {
            RobotLine &l = autopilot_section_lines(s)[i];
            autopilot_line_clear(&l);
            l.samples = static_cast<RobotLineSample *>(
                std::malloc(sizeof(RobotLineSample) * kRobotLineMaxSamples));
            l.count = kRobotLineMaxSamples;
            for (int k = 0; k < l.count; ++k)
                l.samples[k] = {100.0f * float(s) + 0.5f * float(k), 1.0f,
                                0.25f * float(i) + 3.0f * std::sin(0.2f * float(k)), 30.0f, 0.0f};
            l.recorded_1 = 700 + i;
            l.recorded_2 = 1400 + i;
        }
    ASSERT_EQ(autopilot_lines_save("lines_novice"), 1);
    run_options().learn = 0; // time the reading, not the writing back
    const auto t0 = std::chrono::steady_clock::now();
    race_start(lineup.data(), 0, 0, 0, 2, 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(seconds, kSanitized ? 10.0 : 2.0);
    const TimingGates &g = track_gates();
    for (int s = 0; s < autopilot_section_count(); ++s) {
        int n = 0;
        for (int i = 0; i < kRobotLinesPerSection; ++i)
            n += autopilot_section_lines(s)[i].count == kRobotLineMaxSamples;
        EXPECT_EQ(n, s < g.first_lap_sections ? 43 : 45) << s;
    }
}

} // namespace
