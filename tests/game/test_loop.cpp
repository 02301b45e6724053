// Frame time, the server clock stretch, the camera mode rules and the chase
// and free cameras, as functions fed by tables.
#include "game/camera.h"
#include "game/loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A clock that moves only when told, and by a whole frame's work.
struct FakeClock {
    double t = 100.0;
    double work = 0.0; // seconds each frame takes before it asks the clock
    std::vector<double> sleeps;
};
double fake_now(void *c) { return static_cast<FakeClock *>(c)->t; }
void fake_sleep(void *c, double s) {
    auto *f = static_cast<FakeClock *>(c);
    f->sleeps.push_back(s);
    f->t += s;
}
LoopClock clock_of(FakeClock &f) { return LoopClock{fake_now, fake_sleep, &f}; }

// Runs frames like the loop does: work, measure, ticks to the target.
int ticks_of_frame(FrameLoopState &s, FakeClock &f) {
    f.t += f.work;
    const double dt = loop_frame_time(s, clock_of(f));
    s.last_frame_time = s.now;
    s.target_time += dt;
    int n = 0;
    while (s.simulated_time < s.target_time) {
        s.simulated_time += kTickSeconds;
        ++n;
    }
    return n;
}

FrameLoopState fresh_state(FakeClock &f) {
    FrameLoopState s = loop_state_defaults();
    s.last_frame_time = f.t;
    loop_frame_time_stats() = FrameTimeStats{1.0, 0.0};
    return s;
}

TEST(FrameTime, StallShortFramesLockedAndWarp) {
    {
        FakeClock f;
        FrameLoopState s = fresh_state(f);
        f.work = 0.3; // a stall: capped at 16 ticks, not 38
        EXPECT_EQ(ticks_of_frame(s, f), 16);
        EXPECT_NEAR(loop_frame_time_stats().longest, 0.3, 1e-9);
    }
    {
        FakeClock f;
        FrameLoopState s = fresh_state(f);
        f.work = 0.001; // short frames sleep out the rest of a tick
        for (int i = 0; i < 20; ++i) EXPECT_EQ(ticks_of_frame(s, f), 1) << i;
        ASSERT_FALSE(f.sleeps.empty());
        EXPECT_NEAR(f.sleeps.back(), kTickSeconds - 0.001, 1e-9);
        EXPECT_NEAR(loop_frame_time_stats().shortest, 0.001, 1e-9);
    }
    {
        FakeClock f;
        FrameLoopState s = fresh_state(f);
        s.lock_rate = 30;
        for (double work : {0.001, 0.01, 0.2}) { // fast or slow, exactly 1/30
            f.work = work;
            f.t += work;
            const double dt = loop_frame_time(s, clock_of(f));
            s.last_frame_time = s.now;
            EXPECT_EQ(dt, 1.0 / 30.0);
        }
        int total = 0;
        FrameLoopState t = fresh_state(f);
        t.lock_rate = 30;
        for (int i = 0; i < 30; ++i) total += ticks_of_frame(t, f);
        EXPECT_EQ(total, 128); // one second of race in 30 frames
    }
    {
        FakeClock f;
        FrameLoopState s = fresh_state(f);
        s.warp = 1;
        f.work = 0.0001;
        EXPECT_EQ(ticks_of_frame(s, f), 100);
        EXPECT_TRUE(f.sleeps.empty()); // warp never sleeps
    }
}

TEST(FrameTime, ServerClockStretch) {
    const int drop = 2000;
    struct Row {
        int server, local;
        double factor;
    } rows[] = {
        {1000 + 256 + 1, 1000, 4.0},  // 2 s behind before the drop
        {1000 + 64 + 1, 1000, 2.5},   // 0.5 s behind before the drop
        {3000 + 256 + 1, 3000, 1.125}, // behind after the drop: at most 12.5 %
        {3000 + 8 + 1, 3000, 1.0625},
        {1000 + 1, 1000, 1.0},        // in step
        {1000 - 64 + 1, 1000, 0.75},  // 0.5 s ahead
        {1000 - 128 + 1, 1000, 0.5},  // 1 s ahead
        {1000 - 512, 1000, 0.5},
    };
    for (const Row &r : rows)
        EXPECT_NEAR(loop_clock_stretch(0.01, r.server, r.local, drop), 0.01 * r.factor, 1e-12)
            << r.server << " " << r.local;
}

TEST(CameraModes, FixUpsAndTab) {
    struct Fix {
        int mode, track, kind, bike, want;
    } fixes[] = {
        {kCameraTitle, 1, 2, 1, kCameraRider},  {kCameraFree, 1, 0, 1, kCameraRider},
        {kCameraChase, 1, 0, 1, kCameraChase},  {kCameraEditor, 1, 0, 1, kCameraEditor},
        {kCameraFree, 1, 2, 1, kCameraFree},    {kCameraRider, 1, 2, 0, kCameraFree},
        {kCameraChase, 0, 2, 1, kCameraTitle},  {kCameraTitle, 0, 1, 0, kCameraTitle},
    };
    for (const Fix &f : fixes)
        EXPECT_EQ(camera_fix_mode(f.mode, f.track, f.kind, f.bike), f.want)
            << f.mode << " " << f.track << " " << f.kind << " " << f.bike;
    struct Tab {
        int mode, editor, want;
    } tabs[] = {
        {kCameraRider, 0, kCameraChase}, {kCameraRider, 1, kCameraEditor},
        {kCameraChase, 0, kCameraFree},  {kCameraFree, 0, kCameraRider},
        {kCameraEditor, 1, kCameraChase}, {kCameraTitle, 1, kCameraTitle},
    };
    for (const Tab &t : tabs) EXPECT_EQ(camera_tab_next(t.mode, t.editor), t.want);
}

float flat_ground(float, float) { return 0.0f; }
float high_ground(float, float) { return 20.0f; } // the camera stands in a hollow's rim

float horizontal_distance(const CameraView &v, const ChaseTarget &t) {
    return std::hypot(v.position[0] - t.center[0], v.position[2] - t.center[2]);
}

TEST(ChaseCamera, OwnBikeDirectionRigidAndGround) {
    // Facing -z; the camera stands 10 ft back along the blended direction.
    struct Row {
        float vx, vz;
        int rigid;
        float want_x, want_z; // camera offset from the centre
    } rows[] = {
        {0, 0, 0, 0, 10},      // still: behind the bike
        {20, 0, 0, 0, 0},      // halfway: checked below
        {40, 0, 0, -10, 0},    // fast: along the velocity
        {40, 0, 1, 0, 10},     // rigid: the bike's heading whatever the velocity
    };
    for (const Row &r : rows) {
        ChaseCamera chase = camera_chase_defaults();
        ChaseTarget t{{100, 50, 100}, {0, 0, -1}, {r.vx, 0, r.vz}, 1, r.rigid};
        const CameraView v = camera_chase_place(chase, t, flat_ground);
        EXPECT_NEAR(horizontal_distance(v, t), 10, 1e-4);
        EXPECT_NEAR(v.position[1], 55, 1e-4);
        if (r.vx == 20) {
            // 20 ft/s: halfway between heading (0,-1) and velocity (20,0).
            const float dx = 10, dz = -0.5f, len = std::hypot(dx, dz);
            EXPECT_NEAR(v.position[0] - 100, -10 * dx / len, 1e-3);
            EXPECT_NEAR(v.position[2] - 100, -10 * dz / len, 1e-3);
        } else {
            EXPECT_NEAR(v.position[0] - 100, r.want_x, 1e-4);
            EXPECT_NEAR(v.position[2] - 100, r.want_z, 1e-4);
        }
        EXPECT_EQ(v.velocity[0], r.vx); // the listener moves with the bike
    }
    // A hollow: the camera keeps 5 ft over the ground behind the bike.
    ChaseCamera chase = camera_chase_defaults();
    ChaseTarget t{{100, 10, 100}, {0, 0, -1}, {0, 0, 0}, 1, 0};
    EXPECT_NEAR(camera_chase_place(chase, t, high_ground).position[1], 25, 1e-4);
}

TEST(ChaseCamera, VerticalBikeStaysFiniteAndWatchedBikeOrbit) {
    ChaseCamera chase = camera_chase_defaults();
    ChaseTarget t{{0, 5, 0}, {1, 0, 0}, {0, 0, 0}, 1, 0};
    camera_chase_place(chase, t, flat_ground); // heading +x remembered
    t.forward[0] = 0;
    t.forward[1] = 1; // nose straight up, standing still
    for (int rigid : {0, 1}) {
        t.rigid = rigid;
        const CameraView v = camera_chase_place(chase, t, flat_ground);
        for (float x : v.position) EXPECT_TRUE(std::isfinite(x));
        for (float x : v.orientation) EXPECT_TRUE(std::isfinite(x));
        EXPECT_NEAR(v.position[0], -10, 1e-4); // still behind the last heading
    }
    // Someone else's bike: yaw, distance and height from the controls.
    ChaseCamera c = camera_chase_defaults();
    float ch[9] = {};
    ch[0] = 1;   // steer: pi/512 a tick
    ch[1] = 1;   // throttle: closer by 1/64 a tick
    ch[4] = 1;   // shift: higher by 1/128 a tick
    for (int i = 0; i < 128; ++i) camera_chase_controls(c, ch);
    EXPECT_NEAR(c.yaw, 3.14159265f / 4, 1e-4);
    EXPECT_NEAR(c.distance, 8, 1e-4);
    EXPECT_NEAR(c.height, 6, 1e-4);
    for (int i = 0; i < 2000; ++i) camera_chase_controls(c, ch);
    EXPECT_FLOAT_EQ(c.distance, 0.25f);
    EXPECT_LE(std::fabs(c.yaw), 3.14159266f);
    ChaseTarget other{{0, 5, 0}, {0, 0, -1}, {0, 0, 0}, 0, 0};
    c = camera_chase_defaults();
    c.yaw = 3.14159265f / 2;
    const CameraView v = camera_chase_place(c, other, flat_ground);
    EXPECT_NEAR(v.position[0], 10, 1e-4);
    EXPECT_NEAR(v.position[1], 10, 1e-4);
    // The camera looks at the centre: back points from it to the camera.
    EXPECT_NEAR(v.orientation[0 * 3 + 2], 10 / std::hypot(10.0f, 5.0f), 1e-4);
}

TEST(FreeCamera, FliesAndTracksAPassingBike) {
    FreeCamera c{{0, 10, 0}, 0, 0, 0, 0, 0};
    float ch[9] = {};
    ch[1] = 1; // throttle: faster by (80 - 60)/128 a tick
    for (int i = 0; i < 128; ++i) camera_free_controls(c, ch, FreeTarget{}, 0, flat_ground);
    EXPECT_NEAR(c.speed, 20, 1e-3);
    EXPECT_GT(c.position[2], 9); // looking along +z at yaw 0
    ch[1] = 0;
    for (int i = 0; i < 128 * 3; ++i) camera_free_controls(c, ch, FreeTarget{}, 0, flat_ground);
    EXPECT_EQ(c.speed, 0); // friction stops it without going backwards

    // A bike passes at 40 ft/s 50 ft away; holding sit/dab keeps it in view.
    FreeCamera cam{{0, 10, 0}, 0, 0, 0, 0, 0};
    float track[9] = {};
    track[6] = 1;
    FreeTarget bike{1, {-100, 0, 50}, {40, 0, 0}};
    float worst_late = 0;
    for (int i = 0; i < 128 * 5; ++i) {
        camera_free_controls(cam, track, bike, 0, flat_ground);
        for (int k = 0; k < 3; ++k) bike.position[k] += bike.velocity[k] / 128;
        const float bearing = std::atan2(bike.position[0] - cam.position[0],
                                         bike.position[2] - cam.position[2]);
        if (i > 128 * 2) worst_late = std::max(worst_late, std::fabs(camera_wrap_angle(bearing - cam.yaw)));
    }
    EXPECT_LT(worst_late, 0.05f);
    EXPECT_LT(cam.pitch, 0); // it looks down at the bike
    const CameraView v = camera_free_view(cam);
    // back is minus the view direction
    EXPECT_NEAR(v.orientation[2], -std::sin(cam.yaw) * std::cos(cam.pitch), 1e-5);
}

} // namespace

#include "game/config.h"
#include "game/main_run.h"
#include "game/run_options.h"
#include "platform/velk_window.h"

namespace {

// The window asked for: the size from the settings or the mode, the depth
// only in the low byte of the flags.
TEST(WindowRequest, SizesDepthsAndModes) {
    config_reset();
    const VelkDisplayMode modes[] = {{800, 600, 24}, {0, 0, 0}};
    menu_build_video_mode_list(modes);
    struct Row {
        int mode, xres, yres, depth;
        WindowRequest want;
    } rows[] = {
        {1, 800, 600, 16, {800, 600, 16}},
        {1, 0, 600, 16, {0, 0, 16}},            // no width: the desktop's size
        {1, -5, -5, 24, {0, 0, 24}},
        {1, 100000, 20000, 32, {16384, 16384, 32}},
        {1, 640, 480, 256, {640, 480, 16}},     // never VELK_OPEN_FIXED_SIZE
        {1, 640, 480, 512 + 24, {640, 480, 24}}, // nor full screen
        {1, 640, 480, 17, {640, 480, 16}},
        {0, 640, 480, 16, {0, 0, 16 | VELK_OPEN_FULLSCREEN}},
        {2, 640, 480, 15, {800, 600, 15 | VELK_OPEN_FULLSCREEN}},
    };
    for (const Row &r : rows) {
        run_options().xres = r.xres;
        run_options().yres = r.yres;
        const WindowRequest got = main_window_request(r.mode, r.depth);
        EXPECT_EQ(got.width, r.want.width) << r.mode << " " << r.xres << " " << r.depth;
        EXPECT_EQ(got.height, r.want.height) << r.mode << " " << r.yres;
        EXPECT_EQ(got.flags, r.want.flags) << r.mode << " " << r.depth;
    }
    config_reset();
    run_options_reset();
}

} // namespace
