// The gl suite's world fixture: the game started on the shipped pack with an
// offscreen window of a chosen size, a stepped clock, and the folder for
// pictures a person should look at.
#pragma once

#include "core/font.h"
#include "core/fs.h"
#include "core/glcaps.h"
#include "core/model.h"
#include "core/texture.h"
#include "game/config.h"
#include "game/demo.h"
#include "game/loop.h"
#include "game/main_run.h"
#include "game/menu_state.h"
#include "game/race.h"
#include "game/run_options.h"
#include "game/scene.h"
#include "game/startup.h"
#include "tests/game/loop_fixture.h"
#include "tests/game/race_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

struct WorldClock {
    double t = 50.0;
};
inline double world_clock_now(void *c) { return static_cast<WorldClock *>(c)->t; }
inline void world_clock_sleep(void *c, double s) { static_cast<WorldClock *>(c)->t += s; }

// The game's start-up on the shipped pack, windowed at w x h, on a shipped
// track, up to the physics; false when the first frame did not come.
inline bool game_open_shipped(int w, int h, const LoopClock &lc, const char *track = "rabbithill") {
    config_reset();
    config().video_mode.index = 1;
    run_options().xres = w;
    run_options().yres = h;
    run_options().learn = 0;
    setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
    fs_reset();
    const char *const *names = fs_name_list();
    startup_lists_reset();
    startup_build_track_list(startup_tracks(), {names, size_t(fs_name_count())}, 0);
    startup_select_track(startup_tracks(), track);
    MainFlags flags = main_flags_defaults();
    flags.no_sound = 1;
    main_open_window(flags);
    if (!main_first_frame(10, lc)) return false;
    main_bind_inputs();
    main_physics_up();
    return true;
}

class WorldGl : public RaceTest {
  protected:
    WorldClock clock;
    LoopClock lc{world_clock_now, world_clock_sleep, &clock};

    void SetUp() override {
        RaceTest::SetUp();
        // Names, lists and programs of an earlier test's context mean
        // nothing in this one's.
        gl_caps_reset();
        tex_reset();
        model_reset();
        font_reset();
        loop_test_reset();
        demo_reset();
        scene_reset();
    }
    void TearDown() override {
        loop_test_teardown();
        RaceTest::TearDown();
    }
    bool open_game(int w, int h, const char *track = "rabbithill") {
        if (!game_open_shipped(w, h, lc, track)) return false;
        race_reset_state();
        return true;
    }
    // A race of robots through the frame loop in the chase view until some
    // seconds after the gate drop, then a screenshot of the next frame,
    // copied to the artifacts under a name; its path, empty on failure.
    std::string chase_screenshot(int robots, int seconds, const char *name) {
        std::vector<int> lineup(kRaceSlots, kLineupEmpty);
        std::fill(lineup.begin(), lineup.begin() + robots, kLineupRobot);
        race_start(lineup.data(), 0, 0, 0, 3, 0);
        menu_open(kMenuNone);
        FrameLoopState s = loop_state_defaults();
        s.lock_rate = 16;
        s.last_frame_time = clock.t;
        s.camera_mode = kCameraChase;
        while (race_clock().tick < race_clock().gate_drop_tick + 128 * seconds)
            if (loop_frame(s, lc) != 1) return {};
        screenshot_request();
        if (loop_frame(s, lc) != 1) return {};
        char path[4096];
        if (!fs_write_path("@screenshot000.png", path, sizeof path) || !std::filesystem::exists(path))
            return {};
        std::filesystem::copy_file(path, artifact(name), std::filesystem::copy_options::overwrite_existing);
        return path;
    }
    std::string artifact(const char *name) {
        std::filesystem::create_directories(SKORVAN_ARTIFACT_DIR);
        return std::string(SKORVAN_ARTIFACT_DIR) + "/" + name;
    }
};

} // namespace test_support
