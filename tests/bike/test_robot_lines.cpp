// The robot line store: lines files written and read back, damaged files,
// the range clamping of statistics, the expected time, the eviction choice,
// the straddle test and the pruning after a load.
#include "bike/autopilot/lines.h"
#include "core/fs.h"
#include "core/vfile.h"
#include "game/run_options.h"
#include "tests/bike/lines_fixture.h"
#include "tests/support/test_env.h"
#include "track/gates.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using test_support::make_line_store;
using test_support::set_samples;
using test_support::straight;

// Brings the file system, run options and line store to a known state around each test, because
// all three are global and would otherwise carry over from one test to the next.
class RobotLines : public testing::Test {
  protected:
    void SetUp() override {
        fs_reset();
        run_options_reset();
        autopilot_lines_reset();
    }
    // The track is freed first, while the line store, options and file system are still up; the
    // resets then run in the reverse order of SetUp.
    void TearDown() override {
        track_free();
        autopilot_lines_reset();
        run_options_reset();
        fs_reset();
    }
    // Writes text as the lines file of the test track.
    void write_lines(const char *name, const std::string &text) {
        // A fatal assertion leaves only this helper, not the calling test, which would go on with
        // whatever file is there.
        ASSERT_TRUE(test_support::write_file(test_support::lines_path(name), text));
    }
    // Counts the occupied slots of section s. A slot with count 0 is empty, and occupied slots
    // need not be adjacent, so all of them are looked at.
    static int live(int s) {
        int n = 0;
        const RobotLine *l = autopilot_section_lines(s);
        for (int i = 0; i < kRobotLinesPerSection; ++i)
            n += l[i].count > 0;
        return n;
    }
};

// One line as the writer lays it out.
std::string line_text(int count, const std::string &stats = "100 200 3 90 180 300 600 1",
                      const std::string &sample = "[1.5 2.25 -3.125] 30.5 0.125") {
    // The header is the sample count followed by eight numbers: recorded_1, recorded_2, tests,
    // best_1, best_2, sum_1, sum_2, fails. Each sample is then [x y z] speed lean. The count
    // always matches the samples written, so cases that need a mismatch spell out their text by
    // hand.
    std::string s = std::to_string(count) + " " + stats + "\n";
    for (int i = 0; i < count; ++i)
        s += sample + "\n";
    return s;
}

// Fills each slot of each section with distinct values, saves, clears, reads back and compares
// field by field, then saves again to show that reading and writing lose nothing.
TEST_F(RobotLines, AFullStoreRoundTripsThroughItsFile) {
    // Two first-lap sections and three others give the five sections that the file header names
    // below.
    make_line_store(2, 3);
    const int sections = autopilot_section_count();
    for (int s = 0; s < sections; ++s) {
        RobotLine *lines = autopilot_section_lines(s);
        for (int i = 0; i < kRobotLinesPerSection; ++i) {
            // Every float survives the text exactly, even those six
            // decimals cannot hold.
            std::vector<RobotLineSample> samples =
                straight(s * 100 + i * 0.25f, -i * 1.5f, 3.125f, 0.5f, 1 + (i + s) % 5, 20 + i);
            // The lengths run from 1 to 5 samples, so no slot is empty and even a one-sample line
            // has to survive. The first sample therefore exists in all of them, while the second
            // needs the check on the next line.
            samples[0].lean = -0.375f;
            if (samples.size() > 1) samples[1].lean = 0.0123456789f * float(i + 1);
            // In section 0 this is 1e-7, which six decimals would turn into 0.
            samples.back().y = 1e-7f + float(s);
            if (i % 3 == 0) samples[0].speed = -samples[0].speed; // airborne
            // Slot 7 is not a multiple of 3, so the negation above leaves it alone. Negative zero
            // equals zero in a comparison, which is why the reload check also looks at the sign
            // bit.
            if (i == 7) samples[0].speed = -0.0f;                 // airborne at rest
            set_samples(lines[i], samples);
            RobotLine &l = lines[i];
            // The values differ between fields and between slots, so two fields swapped in the
            // file would show. They are also small enough that the range clamping on reading
            // leaves them unchanged.
            l.recorded_1 = 1000 + i;
            l.recorded_2 = 2000 + i + s;
            l.tests = i;
            l.best_1 = 900 + i;
            l.best_2 = 1800 + i;
            l.sum_1 = 1000 * i;
            l.sum_2 = 2000 * i + s;
            l.fails = i % 4;
            l.last_picked = 77;
        }
    }
    // A copy of what was stored, to compare after the reload.
    std::vector<RobotLine> before(track_gates().robot_lines,
                                  track_gates().robot_lines + sections * kRobotLinesPerSection);
    // The samples go into vectors of their own, so the comparison does not depend on what the
    // copied structs' samples refer to once the store has been cleared and refilled.
    std::vector<std::vector<RobotLineSample>> before_samples;
    for (const RobotLine &l : before)
        before_samples.emplace_back(l.samples, l.samples + l.count);

    ASSERT_EQ(autopilot_lines_save("lines_expert"), 1);
    const std::string first = test_support::read_file(test_support::lines_path("lines_expert"));
    // rfind with position 0 is a prefix test: the format tag with the section count, then the 45
    // lines of the first section.
    ASSERT_EQ(first.rfind("ct03 5\n45\n", 0), 0u);
    // The speed follows the closing bracket of the position, so this text can only be a speed of
    // negative zero.
    EXPECT_NE(first.find("] -0 "), std::string::npos); // the airborne sign kept
    EXPECT_FALSE(std::filesystem::exists(test_support::lines_path("lines_expert") + ".tmp"));

    autopilot_lines_clear_all();
    EXPECT_EQ(autopilot_lines_read("lines_expert"), sections * kRobotLinesPerSection);
    // Serials are not in the file. Reading gives every line a new one that is not zero, and the
    // set ends with 225 entries for 5 x 45 lines only if no two are equal.
    std::set<int> serials;
    // Walks the slots of all sections as one flat array, so k also tells the section (k / 45) and
    // the slot (k % 45) when a check fails.
    for (int k = 0; k < sections * kRobotLinesPerSection; ++k) {
        const RobotLine &a = before[k], &b = track_gates().robot_lines[k];
        SCOPED_TRACE(k);
        ASSERT_EQ(b.count, a.count);
        EXPECT_EQ(b.recorded_1, a.recorded_1);
        EXPECT_EQ(b.recorded_2, a.recorded_2);
        EXPECT_EQ(b.tests, a.tests);
        EXPECT_EQ(b.best_1, a.best_1);
        EXPECT_EQ(b.best_2, a.best_2);
        EXPECT_EQ(b.sum_1, a.sum_1);
        EXPECT_EQ(b.sum_2, a.sum_2);
        EXPECT_EQ(b.fails, a.fails);
        EXPECT_EQ(b.last_picked, 77); // not stored, kept by the clear
        for (int i = 0; i < a.count; ++i) {
            const RobotLineSample &p = before_samples[k][i], &q = b.samples[i];
            EXPECT_EQ(q.x, p.x);
            EXPECT_EQ(q.y, p.y);
            EXPECT_EQ(q.z, p.z);
            EXPECT_EQ(q.speed, p.speed);
            EXPECT_EQ(std::signbit(q.speed), std::signbit(p.speed)) << "sample " << i;
            EXPECT_EQ(q.lean, p.lean);
        }
        EXPECT_NE(b.serial, 0);
        serials.insert(b.serial);
    }
    EXPECT_EQ(serials.size(), before.size());
    // Written again, the file is the same.
    ASSERT_EQ(autopilot_lines_save("lines_expert"), 1);
    EXPECT_EQ(test_support::read_file(test_support::lines_path("lines_expert")), first);
}

// Reading stops at the first thing it cannot accept and keeps the whole lines stored up to there.
// A broken line is dropped entirely, and sections after it stay empty even if their own text is
// good.
TEST_F(RobotLines, DamagedFilesKeepWhatCameBefore) {
    const std::string good = line_text(2);
    struct Case {
        const char *what;
        std::string text;
        std::vector<int> lines; // per section afterwards
    };
    // More lines than a section has slots are not damage: the surplus five are read past, so the
    // next section's count is still found in its place.
    std::string fifty;
    for (int i = 0; i < 50; ++i)
        fifty += good;
    // After the tag and section count, each section is a line count followed by that many lines.
    // The counts are bounded by what is really there: a claim of 2000000000 lines with two present
    // keeps those two.
    const Case cases[] = {
        {"another section count", "ct03 4\n1\n" + good + "0\n0\n0\n", {0, 0, 0}},
        {"no header", "ct02 3\n1\n" + good + "0\n0\n", {0, 0, 0}},
        {"huge sample count",
         "ct03 3\n1\n" + good + "1\n1048576 100 200 3 90 180 300 600 1\n[1 2 3] 4 5\n0\n",
         {1, 0, 0}},
        {"the most samples a line may hold",
         "ct03 3\n1\n" + good + "1\n" + line_text(kRobotLineMaxSamples) + "0\n", {1, 1, 0}},
        {"one sample more",
         "ct03 3\n1\n" + good + "1\n" + line_text(kRobotLineMaxSamples + 1) + "1\n" + good,
         {1, 0, 0}},
        {"huge line count", "ct03 3\n2000000000\n" + good + good, {2, 0, 0}},
        {"negative line count", "ct03 3\n1\n" + good + "-1\n" + good + "0\n", {1, 0, 0}},
        {"negative fails",
         "ct03 3\n1\n" + good + "2\n" + good + line_text(2, "100 200 3 90 180 300 600 -1") + "0\n",
         {1, 1, 0}},
        {"a value beyond a float",
         "ct03 3\n1\n" + good + "1\n" +
             line_text(2, "100 200 3 90 180 300 600 1", "[1e999 0 0] 3 0") + "1\n" + good,
         {1, 0, 0}},
        {"nan",
         "ct03 3\n1\n" + good + "1\n" + line_text(1, "1 2 0 9 9 0 0 0", "[0 nan 0] 3 0"),
         {1, 0, 0}},
        {"a line cut short",
         "ct03 3\n1\n" + good + "1\n3 100 200 3 90 180 300 600 1\n[1 2 3] 4 5\n",
         {1, 0, 0}},
        {"a header cut short", "ct03 3\n1\n" + good + "1\n5 100 200", {1, 0, 0}},
        {"an empty line", "ct03 3\n1\n" + good + "1\n" + line_text(0) + "1\n" + good, {1, 0, 0}},
        {"fifty lines keep 45 and the next section",
         "ct03 3\n50\n" + fifty + "1\n" + good + "0\n",
         {45, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new store for each case, so lines kept by the case before cannot be counted again. It
        // has three sections, matching the "ct03 3" headers.
        make_line_store(1, 2);
        write_lines("lines_novice", c.text);
        autopilot_lines_read("lines_novice");
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(live(s), c.lines[s]) << "section " << s;
        // What was kept is whole.
        const RobotLine &l = autopilot_section_lines(0)[0];
        // The first line of section 0 is the same good text in each case that keeps anything, so
        // one set of values serves for all: 600 is its seventh statistic, -3.125 the z of its
        // samples.
        if (c.lines[0] > 0) {
            EXPECT_EQ(l.count, 2);
            EXPECT_EQ(l.sum_2, 600);
            EXPECT_EQ(l.samples[1].z, -3.125f);
        }
    }
}

// Statistics too large for their range are accepted and scaled down, not treated as damage; the
// line itself is kept.
TEST_F(RobotLines, ReadStatisticsAreBroughtIntoRange) {
    struct Case {
        int tests, sum_1, sum_2, fails;
        int want_tests, want_sum_1, want_sum_2, want_fails;
    };
    // Scaling keeps the ratios. In the second row everything is divided by 16, so the means stay
    // 10 and 20 and the fails stay a fifth of the tests. In the first, tests drop from 3 to 1 and
    // sum_1 from 3000 to 1000, the same mean. 2000000000 divided by 32768 gives 61035, rounded
    // down. In the last row only sum_1 is too large, and it is capped at 100000000 while tests
    // stay 2.
    const Case cases[] = {
        {3, 3000, 300000000, 0, 1, 1000, 100000000, 0},
        {1000000, 10000000, 20000000, 200000, 62500, 625000, 1250000, 12500},
        {1, 0, 150000000, 0, 1, 0, 100000000, 0},
        {0, 0, 0, 2000000000, 0, 0, 0, 61035},
        {2000000000, 0, 0, 0, 61035, 0, 0, 0},
        {2, 2000000000, 10, 7, 2, 100000000, 10, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tests);
        make_line_store(1, 1);
        const std::string stats = "100 200 " + std::to_string(c.tests) + " 90 180 " +
                                  std::to_string(c.sum_1) + " " + std::to_string(c.sum_2) + " " +
                                  std::to_string(c.fails);
        write_lines("lines_novice", "ct03 2\n1\n" + line_text(1, stats) + "0\n");
        ASSERT_EQ(autopilot_lines_read("lines_novice"), 1);
        const RobotLine &l = autopilot_section_lines(0)[0];
        EXPECT_EQ(l.tests, c.want_tests);
        EXPECT_EQ(l.sum_1, c.want_sum_1);
        EXPECT_EQ(l.sum_2, c.want_sum_2);
        EXPECT_EQ(l.fails, c.want_fails);
    }
}

// Follows the saving conditions one at a time: learning switched on, a known file name, and a
// track with a store. A refused save returns 0.
TEST_F(RobotLines, SavingNeedsAStoreAndLearning) {
    make_line_store(1, 1);
    set_samples(autopilot_section_lines(0)[0], straight(0, 0, 1, 0, 3));
    const std::string path = test_support::lines_path("lines_amateur");
    // Learning off: the file is left as it was.
    write_lines("lines_amateur", "old");
    run_options().learn = 0;
    EXPECT_EQ(autopilot_lines_save("lines_amateur"), 0);
    EXPECT_EQ(test_support::read_file(path), "old");
    // Learning has to be on again from here, or the refusals and the shutdown below would be
    // decided by the option and not by what they are meant to show.
    run_options().learn = 1;
    // Only the three names are lines files.
    EXPECT_EQ(autopilot_lines_save("../timing_gates"), 0);
    EXPECT_EQ(autopilot_lines_save(nullptr), 0);

    // Race start loads a skill, shutdown writes that skill's file back.
    ASSERT_TRUE(std::filesystem::remove(path));
    // Skill 1 goes with lines_amateur. The line put into section 0 above is gone after the load,
    // because loading empties the store even when there is no file to read.
    autopilot_lines_load(1);
    EXPECT_EQ(autopilot_lines_loaded_skill(), 1);
    EXPECT_EQ(live(0), 0); // no file: an empty store
    // Only occupied slots are written, without their index: section 0 becomes a count of 0 and
    // slot 4 of section 1 becomes the single line of a count of 1. The 1000000 values are the
    // recorded and best times of a slot that never got any.
    set_samples(autopilot_section_lines(1)[4], straight(0, 0, 1, 0, 3));
    autopilot_lines_shutdown();
    // Shutdown empties the store after writing it.
    EXPECT_EQ(live(1), 0);
    EXPECT_EQ(test_support::read_file(path),
              "ct03 2\n0\n1\n3 1000000 1000000 0 1000000 1000000 0 0 0\n"
              "[0 1 0] 30 0\n"
              "[1 1 0] 30 0\n"
              "[2 1 0] 30 0\n");
    EXPECT_FALSE(std::filesystem::exists(test_support::lines_path("lines_novice")));

    // A track that failed to load has no store: nothing is written.
    ASSERT_TRUE(std::filesystem::remove(path));
    track_free();
    autopilot_lines_remember();
    autopilot_lines_shutdown();
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Expected time is the recorded time x 5/4 for an untested line and sum_2 / tests for a tested
// one, plus a penalty of up to 640 for fails.
TEST_F(RobotLines, ExpectedTimes) {
    struct Case {
        int recorded_2, tests, sum_2, fails, want;
    };
    // A tested line pays the penalty by fails out of all attempts: 3 tests and 1 fail give 15000 /
    // 3 + 640 x 1/4 = 5160. The last row would be 2500000000, beyond a 32-bit int, so it is held
    // at the maximum.
    const Case cases[] = {
        {4000, 0, 0, 0, 5000},            // untested: recorded x 5/4
        {4000, 0, 0, 1, 5640},            // and the penalty once it failed
        {4000, 0, 0, 9, 5640},            // once, however often
        {4001, 0, 0, 0, 5001},            // integer division
        {4000, 4, 20000, 0, 5000},        // tested: the mean
        {4000, 3, 15000, 1, 5160},        // plus the penalty by the share of fails
        {1000000, 0, 0, 0, 1250000},      // an empty slot
        {2000000000, 0, 0, 0, INT32_MAX}, // stays in range
    };
    for (const Case &c : cases) {
        RobotLine l{};
        l.recorded_2 = c.recorded_2;
        l.tests = c.tests;
        l.sum_2 = c.sum_2;
        l.fails = c.fails;
        EXPECT_EQ(autopilot_line_expected_time(&l), c.want) << c.recorded_2 << " " << c.tests;
    }
}

// Builds one section step by step; each check depends on the lines added before it.
TEST_F(RobotLines, EvictionPicksTheWorstUnprovenLine) {
    make_line_store(1, 1);
    RobotLine *lines = autopilot_section_lines(0);
    EXPECT_EQ(autopilot_pick_evict_slot(lines), -1); // nothing to evict
    // By default the line is untested, so its expected time is recorded_2 x 5/4. Calling it again
    // for a slot replaces that line.
    auto add = [&](int slot, float x, int recorded_2, int tests = 0, int sum_2 = 0, int fails = 0) {
        set_samples(lines[slot], straight(x, 0, 1, 0, 3));
        lines[slot].recorded_2 = recorded_2;
        lines[slot].tests = tests;
        lines[slot].sum_2 = sum_2;
        lines[slot].fails = fails;
    };
    // Slot 2 expects 5000 but starts beside slot 3, so it scores in full;
    // slot 0, alone, expects 6000 and scores 4500.
    add(0, 0, 4800);
    add(2, 100, 4000);
    add(3, 101.5f, 800);
    // Slot 3 expects only 1000, so of the two neighbours slot 2 with 5000 is the worse, and 5000
    // beats the 4500 of slot 0.
    EXPECT_EQ(autopilot_pick_evict_slot(lines), 2);
    // Equal scores: the first.
    add(5, 200, 4800);
    // Brings slot 2 down to an expected 1000, leaving slots 0 and 5 tied at 4500.
    add(2, 100, 800);
    EXPECT_EQ(autopilot_pick_evict_slot(lines), 0);
    // Proven lines (fewer fails than tests) are spared while fewer than 23.
    for (int i = 10; i < 32; ++i)
        add(i, 300 + 10 * i, 0, 2, 900000, 1);
    // The 22 proven lines in slots 10 to 31 average 450000, far worse than slot 0, and are still
    // passed over.
    EXPECT_EQ(autopilot_pick_evict_slot(lines), 0);
    add(32, 900, 0, 2, 900000, 1); // the 23rd proven line
    // With 23 proven lines they compete too, and slot 10 is the first of them.
    EXPECT_EQ(autopilot_pick_evict_slot(lines), 10);
}

TEST_F(RobotLines, StraddleAndCrossing) {
    // Only x and z matter to the straddle test, so height, speed and lean stay 0.
    auto p = [](float x, float z) { return RobotLineSample{x, 0, z, 0, 0}; };
    struct Case {
        RobotLineSample a, b, c, d;
        bool want;
    };
    // a and b give an endless line, c and d must lie on different sides of it. A point exactly on
    // the line counts with one fixed side, so a path that has a sample on the line is counted as
    // crossing on one of its two segments, not on both or neither.
    const Case cases[] = {
        {p(0, 0), p(10, 0), p(5, -1), p(5, 1), true},
        {p(0, 0), p(10, 0), p(5, 1), p(5, 2), false},
        {p(0, 0), p(10, 0), p(-50, 1), p(70, -3), true}, // the line, not the segment
        {p(0, 0), p(10, 0), p(5, 0), p(5, 1), false},    // on the line: the non-negative side
        {p(0, 0), p(10, 0), p(5, 0), p(5, -1), true},
        {p(0, 0), p(0, 10), p(-1, 5), p(1, 5), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(autopilot_points_straddle_line(c.a, c.b, c.c, c.d), c.want)
            << c.c.x << "," << c.c.z << " " << c.d.x << "," << c.d.z;

    make_line_store(1, 1);
    RobotLine *lines = autopilot_section_lines(0);
    // Runs along z 0 from x 0 to 40. The line at x 50 straddles its extension, but no segment of
    // this one straddles the line at x 50, so a crossing needs the straddle both ways.
    set_samples(lines[0], straight(0, 0, 10, 0, 5));
    set_samples(lines[1], straight(15, -10, 0, 10, 3)); // crosses at x 15
    set_samples(lines[2], straight(50, -10, 0, 10, 3)); // beyond the last segment
    EXPECT_TRUE(autopilot_lines_cross(lines[0], lines[1]));
    EXPECT_TRUE(autopilot_lines_cross(lines[1], lines[0]));
    EXPECT_FALSE(autopilot_lines_cross(lines[0], lines[2]));
}

// Pruning removes lines until 43 are left, crossed ones before slow ones, and only in first-lap
// sections.
TEST_F(RobotLines, PruningThinsFirstLapSectionsBelow44) {
    make_line_store(1, 1);
    // 44 parallel lines in both sections, 3 ft apart, and in the first-lap
    // section a 45th crossing all of them.
    for (int s = 0; s < 2; ++s) {
        RobotLine *lines = autopilot_section_lines(s);
        for (int i = 0; i < 44; ++i) {
            set_samples(lines[i], straight(0, 3.0f * i, 10, 0, 4));
            lines[i].recorded_2 = 5000 + i;
        }
        // Covers z -5 to 145 at x 15, while the parallels lie at z 0 to 129 and span x 0 to 30, so
        // it meets every one. With 100 recorded it is by far the fastest, which shows that
        // crossing outweighs time.
        set_samples(lines[44], straight(15, -5, 0, 50, 4));
        lines[44].recorded_2 = 100;
    }
    autopilot_lines_analyze();
    EXPECT_EQ(live(0), 43);
    EXPECT_EQ(autopilot_section_lines(0)[44].count, 0); // the crossed one
    EXPECT_EQ(autopilot_section_lines(0)[43].count, 0); // the slowest
    EXPECT_EQ(live(1), 45);

    // 45 lines without crossings: the eviction alone thins them to 43.
    make_line_store(1, 1);
    // The store was made anew, so the section's lines are fetched again.
    RobotLine *lines = autopilot_section_lines(0);
    for (int i = 0; i < 45; ++i) {
        set_samples(lines[i], straight(0, 3.0f * i, 10, 0, 4));
        lines[i].recorded_2 = 5000 + i;
    }
    autopilot_lines_prune();
    EXPECT_EQ(live(0), 43);
    EXPECT_EQ(lines[44].count + lines[43].count, 0);
}

TEST_F(RobotLines, PruningTiesAmongCrossedLines) {
    // Two lines crossing only each other among 42 parallel slow ones: which
    // of the two goes first.
    struct Stats {
        int tests, sum_2, recorded_2;
    };
    struct Case {
        const char *what;
        Stats a, b;
        int gone; // 0: a, 1: b
    };
    // Among crossed lines the one with the smaller time goes, the opposite of the eviction choice.
    // Having tests counts before time: in the third row b goes with a mean of 1200 although a
    // would expect 1125.
    const Case cases[] = {
        {"untested: the smaller recorded time", {0, 0, 1001}, {0, 0, 1000}, 1},
        {"untested, equal: the earlier", {0, 0, 1000}, {0, 0, 1000}, 0},
        {"a tested line before an untested one", {0, 0, 900}, {2, 2400, 0}, 1},
        {"tested: the smaller mean", {2, 1800, 0}, {3, 3000, 0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        make_line_store(1, 1);
        RobotLine *lines = autopilot_section_lines(0);
        // 42 parallels and the crossing pair make 44, so exactly one line has to go. The parallels
        // are the slowest, so a choice by time alone would take one of them.
        for (int i = 0; i < 42; ++i) {
            set_samples(lines[i], straight(0, 10.0f + 3.0f * i, 10, 0, 4));
            lines[i].recorded_2 = 9000;
        }
        const Stats *st[2] = {&c.a, &c.b};
        // The pair meets at x 20, z -4 and stays below z 10, where the parallels begin, so neither
        // touches any other line.
        set_samples(lines[42], straight(0, -8, 10, 2, 4));
        set_samples(lines[43], straight(0, 0, 10, -2, 4));
        for (int k = 0; k < 2; ++k) {
            lines[42 + k].tests = st[k]->tests;
            lines[42 + k].sum_2 = st[k]->sum_2;
            lines[42 + k].recorded_2 = st[k]->recorded_2;
        }
        ASSERT_TRUE(autopilot_lines_cross(lines[42], lines[43]));
        autopilot_lines_prune();
        EXPECT_EQ(lines[42 + c.gone].count, 0);
        // 43 - gone is the other of the pair: slot 43 when a goes, slot 42 when b goes.
        EXPECT_GT(lines[43 - c.gone].count, 0);
    }
}

} // namespace
