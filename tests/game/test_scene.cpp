// The world frame's arithmetic without a context: projection, ghost fades,
// flaggers, the two-bone chain, billboard keys, sorting and regrouping,
// statue culling and facing, the flare edge ramp, screenshot numbers, the
// head's look, the HUD's texts, and on three code-made gates the best laps,
// the lapping notice and the corner flaggers.
#include "game/draw_bike.h"
#include "game/hud.h"
#include "game/race.h"
#include "game/results.h"
#include "game/scene.h"
#include "bike/laps.h"
#include "track/track.h"
#include "bike/bike.h"
#include "bike/physics.h"
#include "bike/step.h"
#include "core/fs.h"
#include "tests/support/test_env.h"
#include "track/gates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <numeric>
#include <random>
#include <vector>

namespace {

TEST(Scene, ProjectionTable) {
    struct Case {
        int w, h;
        float fov, tx, ty;
    } cases[] = {
        {800, 600, 110, 1.428148f, 1.071111f},   // 4:3: horizontal fov
        {1280, 1024, 110, 1.428148f, 1.142518f}, // 5:4: horizontal fov unchanged
        {1920, 1080, 110, 1.904197f, 1.071111f}, // 16:9: 4:3's vertical extent
        {800, 600, 10, 0.087489f, 0.065617f},
        {800, 600, 170, 11.430052f, 8.572539f},
        {800, 0, 110, 856.8889f, 1.071111f}, // height 0 taken as 1
    };
    for (const Case &c : cases) {
        float tx = 0, ty = 0;
        scene_projection_extents(c.w, c.h, c.fov, &tx, &ty);
        EXPECT_TRUE(std::isfinite(tx) && std::isfinite(ty)) << c.w << "x" << c.h;
        EXPECT_NEAR(ty, c.ty, c.ty * 1e-4f) << c.w << "x" << c.h << " fov " << c.fov;
        EXPECT_NEAR(tx, c.tx, c.tx * 1e-4f) << c.w << "x" << c.h << " fov " << c.fov;
    }
}

TEST(Scene, GhostFades) {
    EXPECT_FLOAT_EQ(scene_ghost_fade(3, 10), 0);
    EXPECT_FLOAT_EQ(scene_ghost_fade(7.5f, 10), 0.5f);
    EXPECT_FLOAT_EQ(scene_ghost_fade(10, 10), 1);
    EXPECT_FLOAT_EQ(scene_ghost_fade(40, 10), 1);
    EXPECT_FLOAT_EQ(scene_ghost_fade(0, 0), 1); // no fading, no division
}

TEST(Scene, StartFlaggerOverTime) {
    // Drop at 13.9 s: D = 13, the walk (2 s) starts at 14.0 s.
    struct Case {
        double now;
        int texture;
        float walk;
    } cases[] = {{13.05, 0, 0}, {13.2, 1, 0}, {13.5, 2, 0}, {13.99, 2, 0},
                 {14.0, 3, 0}, {15.0, 3, 0.5f}, {16.0, 4, 1}, {30, 4, 1}};
    for (const Case &c : cases) {
        float walk = -1;
        EXPECT_EQ(scene_start_flagger_texture(c.now, 13.9, 2, &walk), c.texture) << c.now;
        EXPECT_NEAR(walk, c.walk, 1e-5) << c.now;
    }
    float walk = -1;
    EXPECT_EQ(scene_start_flagger_texture(14.0, 13.9, 0, &walk), 4); // walk time 0
    EXPECT_EQ(walk, 1);
    EXPECT_EQ(scene_start_flagger_texture(13.5, 13.9, -3, &walk), 2);
    EXPECT_EQ(walk, 0);
}

TEST(Scene, LapFlaggerTable) {
    EXPECT_EQ(scene_lap_flagger_texture(0, 2, 5), 0);
    EXPECT_EQ(scene_lap_flagger_texture(2, 2, 5), 1);
    EXPECT_EQ(scene_lap_flagger_texture(4, 2, 5), 2);
    EXPECT_EQ(scene_lap_flagger_texture(5, 2, 5), 3);
    EXPECT_EQ(scene_lap_flagger_texture(1, kRaceUndecidedLap, kRaceUndecidedLap), 0);
}

float dist(const float *a, const float *b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

TEST(Scene, TwoBoneChainOverRandomInputs) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-3, 3);
    for (int i = 0; i < 20000; ++i) {
        float root[3] = {u(rng), u(rng), u(rng)}, end[3], hint[3], mid[3];
        const int kind = i % 4;
        for (int k = 0; k < 3; ++k) {
            end[k] = kind == 0 ? root[k] : root[k] + u(rng) * (kind == 1 ? 0.05f : 1);
            hint[k] = kind == 2 ? root[k] + (end[k] - root[k]) * 2 : root[k] + u(rng);
        }
        const float a = i % 2 ? 0.9f : 1.328f, b = i % 2 ? 1.15f : 1.701f;
        draw_ik_two_bone(mid, root, a, end, b, hint);
        ASSERT_TRUE(std::isfinite(mid[0]) && std::isfinite(mid[1]) && std::isfinite(mid[2])) << i;
        EXPECT_NEAR(dist(mid, root), a, 2e-3f) << i;
        const float reach = dist(root, end);
        if (reach > std::fabs(a - b) + 1e-3f && reach < 0.95f * (a + b)) {
            EXPECT_NEAR(dist(mid, end), b, 2e-3f) << i;
        }
    }
    // Beyond 0.95 x (0.9 + 1.15) = 1.9475 ft the elbow bends as at the cap.
    const float root[3] = {0, 0, 0}, far[3] = {3, 0, 0}, cap[3] = {1.9475f, 0, 0},
                hint[3] = {1, -1, 0};
    float m1[3], m2[3];
    draw_ik_two_bone(m1, root, 0.9f, far, 1.15f, hint);
    draw_ik_two_bone(m2, root, 0.9f, cap, 1.15f, hint);
    EXPECT_LT(dist(m1, m2), 1e-4f);
    EXPECT_LT(m1[1], 0); // toward the hint
}

// The head's look vector: level and a little up when standing, rising with
// speed; a velocity along the body's z axis counts for nothing.
TEST(Scene, HeadLookTable) {
    struct Case {
        float Z[3], V[3], L[3];
    } cases[] = {
        // Standing, level: normalise(Z.x, 0.594167, Z.z).
        {{0.6f, 0, 0.8f}, {0, 0, 0}, {0.6f, 0.594167f, 0.8f}},
        {{0, 0, 1}, {0, 0, 5}, {0, 0.594167f, 1}},
        {{0, 0, 1}, {0, 0, -4}, {0, 0.5084803f, 0.8610737f}},
        {{0, 0, 1}, {0, 0, -40}, {0, 0.3394128f, 0.9406375f}},
        {{0, 0, 1}, {3, 0, 5}, {-0.2443839f, 0.5106428f, 0.8243303f}},
    };
    for (const Case &c : cases) {
        float want[3], got[3];
        const float n = std::sqrt(c.L[0] * c.L[0] + c.L[1] * c.L[1] + c.L[2] * c.L[2]);
        for (int i = 0; i < 3; ++i) want[i] = c.L[i] / n;
        draw_head_look(c.Z, c.V, got);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 2e-6f) << c.V[2] << " axis " << i;
    }
}

TEST(Scene, BillboardKeys) {
    EXPECT_EQ(scene_billboard_key(0), 1u << 24);
    EXPECT_EQ(scene_billboard_key(-1.0 / 1024), (1u << 24) - 1);
    EXPECT_EQ(scene_billboard_key(-1e12), 0u);
    EXPECT_EQ(scene_billboard_key(4096000.0 * 2), 4294967295u);
    EXPECT_EQ(scene_billboard_key(NAN), 0u);
}

TEST(Scene, RadixSortMatchesStableSort) {
    std::mt19937 rng(9);
    for (int round = 0; round < 20; ++round) {
        const int n = round == 0 ? 0 : 1 + int(rng() % 3000);
        std::vector<uint32_t> keys(n), idx(n), scratch(n);
        for (uint32_t &k : keys) k = round % 2 ? rng() : (1u << 24) + rng() % 64; // many ties
        std::iota(idx.begin(), idx.end(), 0u);
        std::vector<uint32_t> want = idx;
        std::stable_sort(want.begin(), want.end(),
                         [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
        scene_radix_sort(idx.data(), scratch.data(), n, keys.data());
        EXPECT_EQ(idx, want) << round;
    }
}

TEST(Scene, RegroupingXYZ) {
    // Camera at the origin looking down -z (back axis +z): billboards ahead.
    const float cam[3] = {0, 0, 0}, back[3] = {0, 0, 1};
    // X (texture 1) far, Y (2) middle, Z (1) near.
    auto run = [&](float y_x, int lookahead) {
        BillboardView v[3] = {{0, -30, 2, 1}, {y_x, -20, 2, 2}, {0, -10, 2, 1}};
        uint32_t order[3] = {0, 1, 2};
        scene_billboard_regroup(order, 3, v, cam, back, lookahead);
        return std::vector<uint32_t>(order, order + 3);
    };
    EXPECT_EQ(run(15, 8), (std::vector<uint32_t>{0, 2, 1}));      // Y apart from Z: Z moves up
    EXPECT_EQ(run(0, 8), (std::vector<uint32_t>{0, 1, 2}));       // Y covers Z: kept
    EXPECT_EQ(run(15, 1), (std::vector<uint32_t>{0, 1, 2}));      // lookahead 1: unchanged
    EXPECT_EQ(run(15, INT_MAX), (std::vector<uint32_t>{0, 2, 1})); // no overflow
    // Looking straight down still gives a level unit right vector.
    const float down[3] = {0, 1, 0}, right[3] = {0, 0, 0};
    float r[3];
    scene_billboard_right(down, right, r);
    EXPECT_FLOAT_EQ(r[0] * r[0] + r[2] * r[2], 1);
    EXPECT_EQ(r[1], 0);
}

TEST(Scene, StatueCullingAndFacing) {
    EXPECT_FALSE(scene_statue_culled(499.0f * 499, 5));
    EXPECT_TRUE(scene_statue_culled(501.0f * 501, 5));
    EXPECT_FALSE(scene_statue_culled(1e12f, 11));
    Statue s{};
    s.facing = 5; // turns once the camera is farther than 5 ft
    for (int i = 0; i < 3; ++i) s.rotation[i][i] = 1;
    const float ahead[3] = {10, 0, 0};
    scene_statue_face(&s, ahead, 1, 0);
    EXPECT_NEAR(s.rotation[0][2], 1, 1e-6); // z column toward the camera
    EXPECT_NEAR(s.rotation[2][0], -1, 1e-6);
    const float overhead[3] = {0, 50, 0};
    scene_statue_face(&s, overhead, 1, 0);
    EXPECT_NEAR(s.rotation[0][2], 1, 1e-6); // kept, not NaN
}

TEST(Scene, FlareEdgeRamp) {
    const float tx = 1.4f, ty = 1.05f, k = ty / 32;
    EXPECT_FLOAT_EQ(scene_flare_edge_intensity(0, 0, tx, ty), 1);
    EXPECT_NEAR(scene_flare_edge_intensity(-tx + k / 2, 0, tx, ty), 0.5f, 1e-4);
    EXPECT_NEAR(scene_flare_edge_intensity(0, ty - k / 4, tx, ty), 0.25f, 1e-4);
    EXPECT_FLOAT_EQ(scene_flare_edge_intensity(tx, 0, tx, ty), 0);
}

TEST(Scene, ScreenshotNumbers) {
    const char *seven[] = {"readme.txt", "screenshot003.png", "screenshot007.png", nullptr};
    EXPECT_EQ(screenshot_first_number(seven), 8);
    const char *none[] = {"screenshot-1.png", "screenshots.png", "screenshot99999999.png", nullptr};
    EXPECT_EQ(screenshot_first_number(none), 0);
    EXPECT_EQ(screenshot_number_of("shots/screenshot12.ppm"), 12);
    EXPECT_EQ(screenshot_number_of("@screenshot5x"), 5);
    EXPECT_EQ(screenshot_first_number(nullptr), 0);
}

TEST(Hud, TimesAndTexts) {
    EXPECT_EQ(hud_time_tenths(0), "0:00.0");
    EXPECT_EQ(hud_time_tenths(128 * 60 - 1), "0:59.9"); // never 0:60.0
    EXPECT_EQ(hud_time_tenths(128 * 75 + 64), "1:15.5");
    EXPECT_EQ(hud_time_tenths(-5), "0:00.0");
    EXPECT_EQ(hud_time_millis(128 * 61 + 1), "1:01.007");
    EXPECT_FLOAT_EQ(hud_intro_alpha(0), 1);
    EXPECT_FLOAT_EQ(hud_intro_alpha(2.5), 0.5f);
    EXPECT_FLOAT_EQ(hud_intro_alpha(3), 0);
    RaceClock &rc = race_clock();
    const RaceClock saved = rc;
    struct Case {
        int limit, laps;
        const char *text;
    } cases[] = {{0, 5, "5 laps"}, {128 * 600, 0, "10 minutes"}, {128 * 590, 2, "10 minutes + 2 laps"}};
    for (const Case &c : cases) {
        rc.time_limit = c.limit;
        rc.laps = c.laps;
        EXPECT_EQ(race_length_text(), c.text);
    }
    rc = saved;
}

TEST(Hud, GapTable) {
    race_reset_for_tests();
    const RunningOrderEntry one[1] = {{0, 5, 900}};
    EXPECT_EQ(hud_gap_ticks(one, 1, 0), 0);
    const RunningOrderEntry same[2] = {{0, 5, 900}, {1, 5, 1000}};
    EXPECT_EQ(hud_gap_ticks(same, 2, 1), -100); // behind
    EXPECT_EQ(hud_gap_ticks(same, 2, 0), 100);  // the leader against the second
    const RunningOrderEntry unknown[2] = {{0, 5, 0}, {1, 5, 1000}};
    EXPECT_EQ(hud_gap_ticks(unknown, 2, 1), 0);
}

// Laps on three gates: a first lap of two gates, then laps of three, so lap
// n ends at pass 1 + 3 (n - 1); two bikes with plates "7" and "12".
class ThreeGateLaps : public testing::Test {
  protected:
    BikeState *bikes[2] = {};
    void SetUp() override {
        physics_init();
        bike_step_reset_for_tests();
        race_reset_for_tests();
        std::string gates = "checkpoints:\n";
        for (int k = 0; k < 3; ++k)
            gates += "15 [ " + std::to_string(100 * k) + " 0 0 ] [ 1 0 0 ]\n";
        gates += "firstlap:\n1 2\nnormallap:\n0 1 2\n";
        const std::string path = test_support::temp_home() + "/timing_gates";
        ASSERT_TRUE(test_support::write_file(path, gates));
        gates_load(path.c_str());
        ASSERT_EQ(track_gates().first_lap_length, 2);
        ASSERT_EQ(track_gates().normal_lap_length, 3);
        const char *plates[2] = {"7", "12"};
        for (int i = 0; i < 2; ++i) {
            bikes[i] = bike_create("crf250(2009)", i, plates[i], nullptr, nullptr, nullptr, nullptr);
            ASSERT_TRUE(bikes[i]);
            race_set_slot_bike(i, bikes[i]);
        }
    }
    void TearDown() override {
        for (BikeState *b : bikes)
            if (b) bike_free(b);
        track_free();
        race_reset_for_tests();
        bike_step_reset_for_tests();
        physics_shutdown();
        fs_reset();
    }
    // A bike with these passes, pass i at ticks[i] (-1 unknown).
    static void ride(BikeState *b, const std::vector<int> &ticks) {
        lap_set_progress(b, 0);
        lap_set_progress(b, int(ticks.size()));
        for (size_t i = 0; i < ticks.size(); ++i) lap_set_crossing_tick(b, int(i), ticks[i]);
    }
};

// The first lap never counts; a lap of unknown time is skipped; a tie keeps
// the earlier lap.
TEST_F(ThreeGateLaps, BestLapTable) {
    struct Case {
        const char *what;
        std::vector<int> ticks; // per pass
        int best, best_ticks;
    } cases[] = {
        {"one lap: none", {500, 1000}, 0, 0},
        {"three laps", {500, 1000, 1300, 1600, 2000, 2300, 2600, 2800}, 3, 800},
        {"unknown laps skipped", {500, 1000, 1300, 1600, -1, 2300, 2600, 2800, 3200, 3500, 3700}, 4, 900},
        {"a tie keeps the earlier", {500, 1000, 1300, 1600, 1900, 2300, 2600, 2800}, 2, 900},
        {"a slower later lap", {500, 1000, 1300, 1600, 1800, 2300, 2600, 2900, 3200, 3500, 3900}, 2, 800},
    };
    for (const Case &c : cases) {
        ride(bikes[0], c.ticks);
        int ticks = -1;
        EXPECT_EQ(hud_best_lap(bikes[0], &ticks), c.best) << c.what;
        EXPECT_EQ(ticks, c.best_ticks) << c.what;
    }
}

// The viewed rider (slot 1) is told of a rider about to lap it: one that has
// passed the gate it passed last, less than 3 s after it.
TEST_F(ThreeGateLaps, LappingNotice) {
    race_clock().time_limit = 0;
    race_clock().laps = 100;
    auto passes = [](int n, int last) {
        std::vector<int> t(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) t[i] = last - 128 * 10 * (n - 1 - i);
        return t;
    };
    const int own_last = 128 * 100;
    struct Case {
        const char *what;
        int own_passes, leader_passes, leader_last;
        const char *notice;
    } cases[] = {
        {"a lap ahead, 1 s behind at the gate", 5, 8, own_last + 128, " 7 "},
        {"a lap ahead, 4 s behind at the gate", 5, 8, own_last + 4 * 128, ""},
        {"two laps ahead, 2 s behind", 5, 11, own_last + 2 * 128, " 7 "},
        {"ahead on the same lap", 5, 7, own_last + 128, ""},
        {"still on its first lap", 1, 5, own_last + 128, ""},
    };
    for (const Case &c : cases) {
        ride(bikes[1], passes(c.own_passes, own_last));
        ride(bikes[0], passes(c.leader_passes, c.leader_last));
        race_clock().tick = c.leader_last + 1;
        results_update();
        ASSERT_EQ(results_running_order_count(), 2);
        ASSERT_EQ(results_running_order()[0].slot, 0) << c.what;
        EXPECT_EQ(hud_lapping_notice(1), c.notice) << c.what;
        EXPECT_EQ(hud_lapping_notice(0), "") << c.what;
    }
}

// A down robot raises the yellow flag of the gate it crosses next, folded
// into the lap schedule (1 2 | 0 1 2); each corner flagger watches one gate.
TEST_F(ThreeGateLaps, CornerFlaggersWaveForADownRider) {
    TrackState &ts = track_state();
    ts.start_flagger.billboard = -1;
    ts.lap_flagger.billboard = -1;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(grow_append(ts.billboards, Billboard{}));
        ASSERT_TRUE(grow_append(ts.flaggers, Flagger{i, 10u + i, 20u + i, {i, -1, -1, -1}}));
    }
    race_clock().laps = 100;
    struct Case {
        const char *what;
        int passes, stuck, finished;
        int yellow; // the flagger waving, -1 none
    } cases[] = {
        {"before the first gate", 0, 1, 0, 1},  {"after one gate", 1, 1, 0, 2},
        {"first lap done", 2, 1, 0, 0},         {"lap 2, second gate", 6, 1, 0, 1},
        {"riding", 6, 0, 0, -1},                {"finished", 6, 1, 1, -1},
    };
    for (const Case &c : cases) {
        std::vector<int> ticks;
        for (int i = 0; i < c.passes; ++i) ticks.push_back(1000 + 500 * i);
        ride(bikes[1], ticks);
        ride(bikes[0], {1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500});
        bikes[1]->assist.stuck = c.stuck;
        bikes[1]->finished = c.finished;
        race_clock().tick = 6000;
        results_update();
        scene_update_flaggers();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ts.billboards.data[i].texture, (i == c.yellow ? 20u : 10u) + i)
                << c.what << ", flagger " << i;
    }
}

} // namespace
