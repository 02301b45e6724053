// The world drawn through the game loop on SDL's offscreen driver over the
// shipped pack: a rabbithill race seen from the chase camera and saved as a
// screenshot, bodies untouched by drawing, and a drawn race that gives the
// same results as the same race headless.
#include "bike/bike.h"
#include "bike/frame.h"
#include "core/image.h"
#include "game/config.h"
#include "game/demo.h"
#include "game/draw_bike.h"
#include "game/hud.h"
#include "game/loop.h"
#include "game/main_run.h"
#include "game/menu_state.h"
#include "game/race.h"
#include "game/run_options.h"
#include "game/scene.h"
#include "game/startup.h"
#include "platform/velk_window.h"
#include "tests/gl/world_fixture.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

using namespace test_support;

TEST_F(WorldGl, ChaseViewOfRabbithillSavedAsScreenshot) {
    ASSERT_TRUE(open_game(1366, 768));
    // Through the gate drop and away from the gate.
    const std::string path = chase_screenshot(4, 2, "world_chase.png");
    ASSERT_FALSE(path.empty());
    uint8_t *px = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(img_load_rgba(path.c_str(), &px, &w, &h));
    EXPECT_EQ(w, 1366);
    EXPECT_EQ(h, 768);
    // Sky (bluish) at the top middle, ground (not sky) near the bottom middle.
    auto at = [&](int x, int y) { return px + (size_t(y) * w + x) * 4; };
    const uint8_t *top = at(w / 2, 5), *low = at(w / 3, h * 3 / 4);
    EXPECT_GT(int(top[2]), int(top[0])) << int(top[0]) << " " << int(top[1]) << " " << int(top[2]);
    EXPECT_FALSE(int(low[2]) > int(low[0]) + 30 && low[2] > 150);
    std::free(px);
}

TEST_F(WorldGl, DrawingLeavesTheBodiesBitIdentical) {
    ASSERT_TRUE(open_game(320, 240));
    auto lineup = lineup_of({kLineupRobot});
    race_start(lineup.data(), 0, 0, 0, 3, 0);
    BikeState *b = rider_slots().bikes[0];
    ASSERT_TRUE(b);
    dReal before[kBikeBodyCount][7], after[kBikeBodyCount][7];
    auto take = [&](dReal out[][7]) {
        for (int i = 0; i < kBikeBodyCount; ++i) {
            std::memcpy(out[i], dBodyGetPosition(b->bodies[i]), 3 * sizeof(dReal));
            std::memcpy(out[i] + 3, dBodyGetQuaternion(b->bodies[i]), 4 * sizeof(dReal));
        }
    };
    take(before);
    VelkFrameInfo *f = velk_gl_frame_begin(main_run().window);
    ASSERT_TRUE(f);
    scene_set_projection(f->width, f->height);
    const float cam[3] = {float(before[0][0]) + 10, float(before[0][1]) + 4, float(before[0][2])};
    for (int mode = 0; mode < 3; ++mode) draw_bike(b, mode, cam);
    velk_gl_frame_end(main_run().window);
    take(after);
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
}

// Ten robots race a lap of rabbithill headless, then again from the same
// start with the world and HUD drawn every other tick: the results file
// (but for its date line) and every rider's last frame are the same.
TEST_F(WorldGl, DrawnRaceGivesTheHeadlessResults) {
    if (kSanitized) GTEST_SKIP() << "a long race; run in the plain build";
    ASSERT_TRUE(open_game(480, 270));
    const std::string results_path = temp_home() + "/xdg/Skorvan/results.txt";
    struct Outcome {
        std::string results;
        std::vector<uint8_t> frames;
    };
    FrameLoopState s = loop_state_defaults();
    s.camera_mode = kCameraChase;
    s.show_hud = 1;
    std::string shot;
    auto race = [&](bool drawn) {
        // The same roster draw and an undug track each time.
        race_free_bikes();
        track_free();
        race_reset_state();
        race_clock().tick = 0;
        std::remove(results_path.c_str());
        auto lineup = lineup_of({kLineupRobot, kLineupRobot, kLineupRobot, kLineupRobot,
                                 kLineupRobot, kLineupRobot, kLineupRobot, kLineupRobot,
                                 kLineupRobot, kLineupRobot});
        race_start(lineup.data(), 0, 0, 0, 1, 2);
        menu_open(kMenuNone);
        const int snap = race_clock().gate_drop_tick + 128 * 20;
        for (int i = 0; i < 128 * 300 && !race_clock().results_final; ++i) {
            race_tick();
            if (!drawn || race_clock().tick % 2) continue;
            VelkFrameInfo *f = velk_gl_frame_begin(main_run().window);
            if (!f) {
                ADD_FAILURE() << "no frame";
                break;
            }
            scene_set_projection(f->width, f->height);
            loop_draw_view(s);
            if (race_clock().tick == snap) {
                const int n = scene_state().screenshot_counter;
                screenshot_save();
                char name[64], path[4096];
                std::snprintf(name, sizeof name, "@screenshot%03d.png", n);
                if (fs_write_path(name, path, sizeof path)) shot = path;
            }
            velk_gl_frame_end(main_run().window);
        }
        Outcome o;
        EXPECT_EQ(race_clock().results_final, 1) << (drawn ? "drawn" : "headless");
        o.results = read_file(results_path);
        for (int slot = 0; slot < 10; ++slot) {
            uint8_t f[kFrameSize];
            frame_pack(rider_slots().bikes[slot], f);
            o.frames.insert(o.frames.end(), f, f + kFrameSize);
        }
        return o;
    };
    const Outcome headless = race(false);
    const Outcome drawn = race(true);
    ASSERT_FALSE(headless.results.empty());
    const auto body = [](const std::string &t) { return t.substr(std::min(t.find('\n'), t.size())); };
    EXPECT_EQ(body(drawn.results), body(headless.results));
    EXPECT_TRUE(drawn.frames == headless.frames);
    ASSERT_FALSE(shot.empty());
    std::filesystem::copy_file(shot, artifact("drawn_race.png"),
                               std::filesystem::copy_options::overwrite_existing);
}

} // namespace
