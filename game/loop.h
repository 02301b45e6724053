// The frame loop: what one pass does (draw for the camera, present, engine
// sounds, frame time, the server clock stretch, mouse, ticks, warp restart,
// terrain and message upkeep), the resources main holds for the run, and the
// one-frame loading screen.
#pragma once

#include "core/grow_array.h"
#include "game/camera.h"

#include <cstdint>
#include <cstdio>

struct VelkWindow;
struct VelkAudio;
struct VelkAxis;
struct VFile;

constexpr double kTickSeconds = 1.0 / 128.0;
constexpr double kFrameTimeCap = 0.125;   // measured time per frame, at most
constexpr double kWarpFrameTime = 100.0 / 128.0;
constexpr int kAudioCaptureRate = 88320;  // 690 samples per tick
constexpr int kAudioSamplesPerTick = 690;

// The fixed menu keys, looked up by name once at start-up.
enum MenuKey {
    kKeyUp,
    kKeyDown,
    kKeyLeft,
    kKeyRight,
    kKeyEnter,
    kKeyKeypadEnter,
    kKeyEsc,
    kKeyPause,
    kKeyCursorLeft,
    kKeyCursorRight,
    kKeyPageUp,
    kKeyPageDown,
    kMenuKeyCount,
};
extern const char *const kMenuKeyNames[kMenuKeyCount];

// What main holds for the whole run; null or 0 for what never started.
struct MainRun {
    VelkWindow *window;
    VelkAudio *audio;
    VFile *audio_capture;  // the raw sound file of --record-audio
    int audio_readback;    // audio is the read-back driver (--record-audio)
    int video_mode;        // the "Video Mode" index the window opened with
    GrowArray<int32_t> scratch; // the object query's work list
    int menu_keys[kMenuKeyCount];
    VelkAxis *cursor_x, *cursor_y;
};
MainRun &main_run();

// The loop state main keeps.
struct FrameLoopState {
    int camera_mode;       // CameraMode
    int paused, show_pause, show_hud;
    double simulated_time; // s the ticks have covered
    double target_time;    // s the ticks must reach
    double last_frame_time;
    double now;            // this frame's measurement; the ticks are stamped from it
    float lock_rate;       // frames per s, 0 = not locked
    int warp, record_video, glfinish;
    ChaseCamera chase;
    int mouse_held;
    int mouse_last[2];  // the previous frame's position
    int hover_last[2];  // the position at the last hover check
};
FrameLoopState loop_state_defaults();

// The frame clock's source and sleep; tests give their own.
struct LoopClock {
    double (*now)(void *context);
    void (*sleep)(void *context, double seconds);
    void *context;
};
LoopClock loop_clock_platform();

// The frame's simulated time from the clock: locked, exactly 1/F after
// sleeping out the rest of the frame; warp, 100 ticks; else at least one tick
// (sleeping until it has passed) and at most 0.125 s. Sets state.now; the
// frame-time extremes take every time measured.
double loop_frame_time(FrameLoopState &state, const LoopClock &clock);

// The frame time stretched to follow a race server: behind before the gate
// drop up to 4x, behind after it up to 1.125x, ahead down to half.
double loop_clock_stretch(double dt, int server_tick, int local_tick, int gate_drop_tick);

// Shortest and longest measured frame times (start 1 and 0).
struct FrameTimeStats {
    double shortest, longest;
};
FrameTimeStats &loop_frame_time_stats();

// The quit flag: the loop ends at the next pass.
void loop_quit();
int loop_quit_requested();

// The client size of the last frame and the mouse position.
int *loop_window_size();
int *loop_mouse_position();

// Where "--record-video" writes its frames (standard output unless a test
// gives another). A failed write ends the stream for the run.
void loop_set_video_output(FILE *out);
// Writes the frame of the current GL context as a PPM: header, then rows top
// first. 0 when the write failed.
int loop_capture_frame(FILE *out, int width, int height);

// One pass of the loop. 0 when the loop ends (the quit flag, a failed frame
// end).
int loop_frame(FrameLoopState &state, const LoopClock &clock);

// One frame of the loading screen with its message, when the window gives
// a frame; nothing without a window.
void scene_loading_frame(const char *message);

// The mode's camera placed and drawn (modes 0, 2, 3, 4, 5), then the HUD.
void loop_draw_view(FrameLoopState &state);

// Warp restart: the leader has done the finishing lap (never without timing
// gates, nor while the finishing lap is undecided).
int loop_warp_race_done();

// Everything back to the start values. For tests.
void loop_reset();
