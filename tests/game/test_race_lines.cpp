// Race start and the robot lines: the lines a rider's race learnt are
// written back to their skill's file at the next start, which loads the
// file of its own skill.
#include "bike/autopilot/lines.h"
#include "game/race.h"
#include "tests/game/race_fixture.h"
#include "track/gates.h"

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

} // namespace
