// The game loop with a GL window on SDL's offscreen driver: start-up and
// shutdown in order, the first-frame wait giving up on a hidden window, the
// video stream, and a ride keyed through SDL events.
#include "bike/bike.h"
#include "game/config.h"
#include "game/demo.h"
#include "game/loop.h"
#include "game/main_run.h"
#include "game/menu_state.h"
#include "game/run_options.h"
#include "game/tick_loop.h"
#include "platform/velk_options.h"
#include "platform/velk_window.h"
#include "platform/velk_window_record.h"
#include "tests/game/loop_fixture.h"
#include "tests/game/race_fixture.h"
#include "tests/gl/world_fixture.h"
#include "tools/lib/ride.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using namespace test_support;

// A clock that moves only by what the loop sleeps and what the test adds.
struct StepClock {
    double t = 50.0;
    int sleeps = 0;
};
double step_now(void *c) { return static_cast<StepClock *>(c)->t; }
void step_sleep(void *c, double s) {
    auto *k = static_cast<StepClock *>(c);
    k->t += s;
    ++k->sleeps;
}

class GameLoopGl : public RaceTest {
  protected:
    void SetUp() override {
        RaceTest::SetUp();
        loop_test_reset();
        demo_reset();
        Settings &c = config();
        c.video_mode.index = 1; // Windowed
        run_options().xres = 320;
        run_options().yres = 240;
    }
    void TearDown() override {
        loop_test_teardown();
        RaceTest::TearDown();
    }
};

TEST_F(GameLoopGl, StartUpAndShutdownInOrder) {
    use_course();
    MainFlags flags = main_flags_defaults();
    flags.track = "course";
    flags.no_sound = 1;
    main_trace_enable(1);
    FrameLoopState state;
    ASSERT_EQ(main_start(flags, state), 1);
    EXPECT_EQ(loop_window_size()[0], 320);
    EXPECT_EQ(menu_state().screen, kMenuMain); // the first race runs behind the main menu
    ASSERT_NE(rider_slots().bikes[0], nullptr);
    EXPECT_EQ(rider_slots().kinds[0], kSlotRobot);
    EXPECT_EQ(race_clock().laps, 1000);
    StepClock clock;
    state.last_frame_time = clock.t;
    const LoopClock lc{step_now, step_sleep, &clock};
    for (int i = 0; i < 5; ++i) {
        clock.t += 0.02;
        ASSERT_EQ(loop_frame(state, lc), 1);
    }
    EXPECT_GT(race_clock().tick, 0); // robots race behind the menu
    EXPECT_EQ(main_shutdown(), 0);
    const std::vector<std::string> want = {
        "window", "audio",  "first frame", "gl",     "fonts",       "input",
        "physics", "first race", "loop state", "net reset", "series", "lines",
        "contact group", "bikes", "demo", "track", "world", "scratch", "axes",
        "audio close", "window close", "settings", "udp shutdown"};
    EXPECT_EQ(main_trace(), want);
    main_trace_enable(0);
    const std::string log = read_file(temp_home() + "/log.txt");
    for (const char *line : {"GL_VENDOR: ", "GL_RENDERER: ", "GL_VERSION: ", "GL_EXTENSIONS: ",
                             "Resetting...", "Loading track...", "Loading bikes...",
                             "Deallocating bikes", "Finished deallocating bikes"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_NE(read_file(temp_home() + "/xdg/Skorvan/config").find("xres=320"), std::string::npos);

    // A shutdown with nothing started tolerates every missing part.
    main_trace_enable(1);
    EXPECT_EQ(main_shutdown(), 0);
    EXPECT_EQ(main_trace().size(), want.size() - 9);
    main_trace_enable(0);
}

TEST_F(GameLoopGl, HiddenWindowFirstFrameWaitGivesUp) {
    main_open_window(main_flags_defaults());
    ASSERT_NE(main_run().window, nullptr);
    SDL_HideWindow(static_cast<SDL_Window *>(velk_window_hwnd(main_run().window)));
    velk_pump_messages(main_run().window);
    StepClock clock;
    EXPECT_EQ(main_first_frame(162, LoopClock{step_now, step_sleep, &clock}), 0);
    EXPECT_EQ(clock.sleeps, 162);
    EXPECT_NEAR(clock.t - 50.0, 162 * 0.0625, 1e-9); // about ten seconds
    EXPECT_EQ(main_shutdown(), 0);
    EXPECT_EQ(main_run().window, nullptr);
}

// The PPM stream: header, size, rows top first; nothing while paused or on
// the title screen.
TEST_F(GameLoopGl, VideoCapture) {
    use_course();
    main_open_window(main_flags_defaults());
    StepClock clock;
    const LoopClock lc{step_now, step_sleep, &clock};
    ASSERT_EQ(main_first_frame(10, lc), 1);
    VelkFrameInfo *f = velk_gl_frame_begin(main_run().window);
    ASSERT_NE(f, nullptr);
    const int w = f->width, h = f->height;
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, h - 1, w, 1); // the top row red
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    const std::string path = temp_home() + "/video.ppm";
    FILE *out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(loop_capture_frame(out, w, h), 1);
    std::fclose(out);
    velk_gl_frame_end(main_run().window);
    const std::string ppm = read_file(path);
    const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    ASSERT_EQ(ppm.size(), header.size() + size_t(w) * h * 3);
    EXPECT_EQ(ppm.substr(0, header.size()), header);
    EXPECT_EQ(uint8_t(ppm[header.size()]), 255);          // first row: red
    EXPECT_EQ(uint8_t(ppm[header.size() + 2]), 0);
    EXPECT_EQ(uint8_t(ppm[ppm.size() - 1]), 255);         // last row: blue
    EXPECT_EQ(uint8_t(ppm[ppm.size() - 3]), 0);

    // Through the loop: one frame a pass, none while paused.
    main_bind_inputs();
    main_physics_up();
    auto lineup = lineup_of({kLineupRobot});
    race_start(lineup.data(), 0, 0, 0, 3, 0);
    menu_open(kMenuNone);
    FrameLoopState s = loop_state_defaults();
    s.record_video = 1;
    s.lock_rate = 30;
    s.last_frame_time = clock.t;
    s.camera_mode = kCameraChase;
    out = std::fopen(path.c_str(), "wb");
    loop_set_video_output(out);
    s.paused = 1;
    ASSERT_EQ(loop_frame(s, lc), 1);
    std::fflush(out);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    s.paused = 0;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(loop_frame(s, lc), 1);
    std::fclose(out);
    loop_set_video_output(nullptr);
    EXPECT_EQ(std::filesystem::file_size(path), 3 * (header.size() + size_t(w) * h * 3));
    // 1/30 s of race a frame: 18 ticks in four frames, the paused one's 5 not raced.
    EXPECT_EQ(race_clock().tick, 13);

    // A hidden window draws nothing, but the race goes on.
    SDL_HideWindow(static_cast<SDL_Window *>(velk_window_hwnd(main_run().window)));
    velk_pump_messages(main_run().window);
    out = std::fopen(path.c_str(), "wb");
    loop_set_video_output(out);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(loop_frame(s, lc), 1);
    std::fclose(out);
    loop_set_video_output(nullptr);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    EXPECT_EQ(race_clock().tick, 25); // seven frames: 30 ticks, 5 of them paused
}

// The keyed ride: SDL key events pushed between frames of a locked rate ride
// the local rider out of the gate, left and back right, among five robots.
struct Ride {
    std::vector<RideSample> path;
    std::vector<std::vector<RideSample>> all;
    std::string demo;
    float speed_after_throttle = 0;
    float yaw_left = 0, yaw_right = 0; // heading change in each phase, + = to the left
};

float yaw_of(const BikeState *b) {
    const dReal *R = dBodyGetRotation(bike_get_frame_body(b));
    return std::atan2(float(R[2]), float(R[10])); // forward = -z axis
}

void push_key(SDL_Scancode code, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    SDL_PushEvent(&e);
}

Ride keyed_ride(bool plot) {
    Ride ride;
    StepClock clock;
    const LoopClock lc{step_now, step_sleep, &clock};
    if (!game_open_shipped(320, 240, lc)) return ride;
    race_reset_state();
    auto lineup = lineup_of({kLineupHuman, kLineupRobot, kLineupRobot, kLineupRobot, kLineupRobot,
                             kLineupRobot});
    race_start(lineup.data(), 0, 1, 0, 3, 1);
    menu_open(kMenuNone);
    FrameLoopState s = loop_state_defaults();
    s.lock_rate = 32; // 4 ticks a frame
    s.last_frame_time = clock.t;
    BikeState *me = rider_slots().bikes[0];
    ride.all.assign(kRaceSlots, {});
    const int drop = race_clock().gate_drop_tick;
    // Phases in ticks after the gate drop: throttle, then Left, then Right.
    const int t_left = drop + 128 * 3, t_right = t_left + 128, t_end = t_right + 192;
    float yaw0 = 0;
    bool throttle = false, left = false, right = false, pushed = false;
    while (race_clock().tick < t_end) {
        const int tick = race_clock().tick;
        if (!throttle && tick >= drop) {
            push_key(SDL_SCANCODE_X, true);
            throttle = pushed = true;
        }
        if (!left && tick >= t_left) {
            ride.speed_after_throttle = bike_get_speed_mph(me);
            yaw0 = yaw_of(me);
            push_key(SDL_SCANCODE_LEFT, true);
            left = pushed = true;
        }
        if (!right && tick >= t_right) {
            const float y = yaw_of(me);
            ride.yaw_left = camera_wrap_angle(y - yaw0);
            yaw0 = y;
            push_key(SDL_SCANCODE_LEFT, false);
            push_key(SDL_SCANCODE_RIGHT, true);
            right = pushed = true;
        }
        // Every key pushed reaches the queue before the frame: its ticks
        // then take it on the frame's last tick, the same in every run.
        if (pushed) {
            SDL_Delay(2);
            velk_pump_messages(main_run().window);
            pushed = false;
        }
        if (!loop_frame(s, lc)) break;
        for (int k = 0; k < kRaceSlots; ++k)
            if (BikeState *b = rider_slots().bikes[k]) ride_trace_add(ride.all[size_t(k)], b, tick);
    }
    ride.yaw_right = camera_wrap_angle(yaw_of(me) - yaw0);
    push_key(SDL_SCANCODE_RIGHT, false);
    push_key(SDL_SCANCODE_X, false);
    ride.path = ride.all[0];
    if (plot) {
        const std::string dir = std::string(SKORVAN_DATA_DIR) + "/../artifacts";
        std::filesystem::create_directories(dir);
        std::vector<std::vector<RideSample>> shown;
        for (const auto &t : ride.all)
            if (!t.empty()) shown.push_back(t);
        const std::vector<uint8_t> png = ride_traces_plot_png(shown, terrain_current());
        std::ofstream(dir + "/keyed_ride.png", std::ios::binary)
            .write(reinterpret_cast<const char *>(png.data()), std::streamsize(png.size()));
        const std::vector<uint8_t> own = ride_trace_plot_png(ride.path, terrain_current());
        std::ofstream(dir + "/keyed_ride_rider.png", std::ios::binary)
            .write(reinterpret_cast<const char *>(own.data()), std::streamsize(own.size()));
    }
    demo_record_stop();
    ride.demo = read_file(temp_home() + "/xdg/Skorvan/demos/default.zvdemo");
    main_shutdown();
    physics_init();
    return ride;
}

TEST_F(GameLoopGl, KeyedRide) {
    if (kSanitized) GTEST_SKIP() << "a long ride; run in the plain build";
    const Ride a = keyed_ride(true);
    ASSERT_FALSE(a.path.empty());
    std::printf("  speed %.1f mph, yaw %.3f rad left then %.3f rad right\n", a.speed_after_throttle,
                a.yaw_left, a.yaw_right);
    EXPECT_GT(a.speed_after_throttle, 15.0f) << "the throttle gains speed";
    EXPECT_GT(a.yaw_left, 0.2f) << "Left curves to the rider's left";
    EXPECT_LT(a.yaw_right, -0.2f) << "Right curves back";
    for (const RideSample &p : a.path) EXPECT_FALSE(p.crashed) << p.tick;
    const Ride b = keyed_ride(false);
    ASSERT_FALSE(a.demo.empty());
    EXPECT_TRUE(a.demo == b.demo) << "the same keys give the same demo";
}

} // namespace
