// Lap planning: the circle through a line's end, the chaining test, the
// line costs of each plan type, and the lap plans of a hand-built store.
#include "bike/autopilot/lines.h"
#include "bike/autopilot/plan.h"
#include "tests/bike/lines_fixture.h"
#include "track/gates.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using test_support::make_line_store;
using test_support::set_samples;
using test_support::straight;

class LapPlan : public testing::Test {
  protected:
    void SetUp() override { fs_reset(); }
    void TearDown() override {
        track_free();
        fs_reset();
    }
};

RobotLineSample at(float x, float z, float speed = 30, float y = 0) {
    return {x, y, z, speed, 0};
}

TEST_F(LapPlan, CircleCentres) {
    struct Case {
        RobotLineSample a, b, c;
        double x, y, z;
    };
    const Case cases[] = {
        {at(15, 7, 0, 3), at(5, 17, 0, 9), at(-5, 7), 5, 3, 7}, // radius 10 about (5, 7)
        {at(1, 0), at(0, 1), at(-1, 0), 0, 0, 0},               // the other way round
        {at(0, 0, 0, 2), at(10, 0), at(20, 0), 5, 2, -1e7},     // collinear: far off
        {at(0, 0), at(0, 10), at(0, 20), 1e7, 0, 5},
    };
    for (const Case &c : cases) {
        double o[3];
        autopilot_circle_center(o, c.a, c.b, c.c);
        EXPECT_NEAR(o[0], c.x, 1e-6 * (1 + std::fabs(c.x))) << c.a.x << "," << c.a.z;
        EXPECT_EQ(o[1], c.y);
        EXPECT_NEAR(o[2], c.z, 1e-6 * (1 + std::fabs(c.z)));
    }
}

TEST_F(LapPlan, ChainingFollowsTheBendAndTheSpeed) {
    // A left bend on the circle of radius 40 about the origin, ending at 90
    // degrees, and lines starting from there.
    auto arc = [](float r, float from_deg, float step_deg, int n, float v) {
        std::vector<RobotLineSample> s;
        for (int i = 0; i < n; ++i) {
            const float a = (from_deg + step_deg * i) * float(M_PI) / 180;
            s.push_back(at(r * std::cos(a), r * std::sin(a), v));
        }
        return s;
    };
    RobotLine from{}, to{};
    set_samples(from, arc(40, 60, 10, 4, 50));
    struct Case {
        const char *what;
        std::vector<RobotLineSample> to;
        bool want;
    };
    const Case cases[] = {
        {"the bend continued", arc(40, 100, 10, 3, 40), true},
        {"2 ft wider", arc(42, 100, 10, 3, 40), true},
        {"3 ft wider", arc(43, 100, 10, 3, 40), false},
        {"turning out of the bend", {at(0, 41), at(-5, 44)}, false},
        {"much slower", arc(40, 100, 10, 3, 34), false},
        {"just slow enough", arc(40, 100, 10, 3, 35), true},
        {"airborne counts by its speed", arc(40, 100, 10, 3, -36), true},
        {"one sample", arc(40, 100, 10, 1, 40), false},
    };
    for (const Case &c : cases) {
        set_samples(to, c.to);
        EXPECT_EQ(autopilot_lines_chain(from, to), c.want) << c.what;
    }
    // A line needs three samples to lead anywhere.
    set_samples(to, arc(40, 100, 10, 3, 40));
    RobotLine shorter{};
    set_samples(shorter, arc(40, 70, 10, 2, 50));
    EXPECT_FALSE(autopilot_lines_chain(shorter, to));
    std::free(from.samples);
    std::free(to.samples);
    std::free(shorter.samples);
}

TEST_F(LapPlan, CostsOfThePlanTypes) {
    struct Case {
        int type, tests, fails, sum_1, want;
    };
    const Case cases[] = {
        {0, 4, 0, 4000, 1000000}, // too few tests
        {0, 5, 0, 5000, 1000},    {0, 5, 5, 5000, 1320}, {1, 4, 0, 4000, 1000000},
        {1, 5, 5, 5000, 1365},                                            // fails weigh 8/7
        {1, 5, 40, 5000, 1640},                                           // at most the penalty
        {2, 4, 0, 4000, 1000},                                            // any tested line
        {2, 1, 1, 1000, 1640},    {2, 0, 0, 0, 1000000}, {3, 0, 0, 0, 0}, // untried lines first
        {3, 1, 0, 900, 5000},     {3, 5, 0, 900, 7000},  {3, 1, 1, 900, 7000},
        {3, 1, 5, 900, 100000},                         // mostly failing
        {3, 1, 10, 900, 100000},  {3, 1, 4, 900, 9000}, // not yet six runs
    };
    for (const Case &c : cases) {
        RobotLine l{};
        l.tests = c.tests;
        l.fails = c.fails;
        l.sum_1 = c.sum_1;
        EXPECT_EQ(autopilot_line_cost(l, c.type), c.want)
            << "type " << c.type << " tests " << c.tests << " fails " << c.fails;
    }
}

// One first-lap and two normal-lap sections with straight lines in lanes 10
// ft apart: lines chain only within their lane. The lanes' statistics make
// each plan type prefer another lane.
struct Lane {
    float z;
    int tests, fails, sum_1;
};
constexpr Lane kFast = {0, 10, 0, 11000};    // 1100 ticks, never failed
constexpr Lane kRisky = {10, 7, 1, 6629};    // 947 ticks, one run in eight failed
constexpr Lane kSteady = {20, 20, 1, 20000}; // 1000 ticks, one run in 21 failed
constexpr Lane kUntried = {40, 0, 0, 0};

int slot_of(int lane, int section) {
    return (section * 7 + lane * 11) % kRobotLinesPerSection;
}

void build_lanes(int samples_in_last = 4) {
    make_line_store(1, 2);
    const Lane lanes[] = {kFast, kRisky, kSteady, kUntried};
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k < 4; ++k) {
            RobotLine &l = autopilot_section_lines(s)[slot_of(k, s)];
            set_samples(l, straight(40.0f * s, lanes[k].z, 10, 0, s == 2 ? samples_in_last : 4));
            l.tests = lanes[k].tests;
            l.fails = lanes[k].fails;
            l.sum_1 = lanes[k].sum_1;
        }
    // A cheap line that no other line leads into or out of.
    RobotLine &decoy = autopilot_section_lines(2)[40];
    set_samples(decoy, straight(80, 30, 10, 0, 4));
    decoy.tests = 10;
    decoy.sum_1 = 100;
}

std::vector<int> row(int type) {
    const int32_t *r = track_gates().lap_plan + type * 3;
    return {r[0], r[1], r[2]};
}
std::vector<int> serials(int lane) {
    std::vector<int> out;
    for (int s = 0; s < 3; ++s)
        out.push_back(autopilot_section_lines(s)[slot_of(lane, s)].serial);
    return out;
}

TEST_F(LapPlan, EachPlanTypeTakesItsChain) {
    build_lanes();
    autopilot_plan_all_skills();
    EXPECT_EQ(row(0), serials(1)); // the fastest mean with few fails: risky
    EXPECT_EQ(row(1), serials(2)); // fails weigh a little more: steady
    EXPECT_EQ(row(2), serials(0)); // fails weigh four times: fast
    // Plan type 3 goes round the untried lane.
    PlanBackTable back[2];
    PlanCostTable D;
    autopilot_plan_sections(back, D, 1, 2, 3);
    const int w = slot_of(3, 1);
    EXPECT_EQ(D[w][w], 0);
    EXPECT_EQ(back[0][w][w], slot_of(3, 2));
    EXPECT_EQ(D[slot_of(0, 1)][slot_of(0, 1)], 2 * 8000);
    EXPECT_EQ(D[slot_of(0, 1)][slot_of(1, 1)], kPlanNoChain);

    // A line with four tests is still planned for type 2 but not written.
    RobotLine &l = autopilot_section_lines(1)[slot_of(0, 1)];
    l.tests = 4;
    l.sum_1 = 4400;
    autopilot_plan_all_skills();
    const std::vector<int> fast = serials(0);
    EXPECT_EQ(row(2), (std::vector<int>{fast[0], 0, fast[2]}));
    EXPECT_EQ(row(0), serials(1));
}

TEST_F(LapPlan, ASectionWithoutLongLinesBreaksTheLap) {
    build_lanes(2);
    autopilot_plan_all_skills();
    for (int type = 0; type < 3; ++type)
        EXPECT_EQ(row(type), (std::vector<int>{0, 0, 0})) << type;
    PlanBackTable back[2];
    PlanCostTable D;
    autopilot_plan_sections(back, D, 1, 2, 0);
    for (int a = 0; a < kRobotLinesPerSection; ++a)
        for (int j = 0; j < kRobotLinesPerSection; ++j)
            ASSERT_EQ(D[a][j], kPlanNoChain);
}

} // namespace
