/*
 * Runs one pass of the main loop at a time: draw, measure or wait out the frame time, then
 * simulate until the game time has caught up. A frame therefore shows the state left by the
 * previous pass's ticks. The caller's FrameLoopState carries the times, camera and switches from
 * pass to pass, while one module object holds the window, mouse, quit flag and video output. The
 * clock is handed in as functions, so the pacing can run on another time source. A result of 0
 * from loop_frame ends the loop.
 */
#include "game/loop.h"

#include "bike/bike.h"
#include "core/console.h"
#include "game/config.h"
#include "game/frame_clock.h"
#include "game/hud.h"
#include "editor/editor.h"
#include "game/menu.h"
#include "game/engine_sound.h"
#include "platform/velk_audio.h"
#include "game/menu_state.h"
#include "game/race.h"
#include "game/results.h"
#include "game/run_options.h"
#include "game/scene.h"
#include "game/tick_loop.h"
#include "game/ui_view.h"
#include "core/font.h"
#include "net/net.h"
#include "platform/velk_audio.h"
#include "platform/velk_device.h"
#include "platform/velk_log.h"
#include "platform/velk_time.h"
#include "platform/velk_window.h"
#include "track/gates.h"
#include "track/terrain.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

// A key added to kMenuKeyCount without a name here would leave a null pointer at the end.
const char *const kMenuKeyNames[kMenuKeyCount] = {
    "up",  "down",  "left",        "right",        "enter",   "keypad enter",
    "esc", "pause", "cursor-left", "cursor-right", "page up", "page down",
};

namespace {

struct LoopModule {
    MainRun run{};
    // The shortest time starts high and the longest at 0, so measured frames can move both.
    FrameTimeStats stats{1.0, 0.0};
    int quit = 0;
    int window_size[2] = {0, 0};
    int mouse[2] = {0, 0};
    FILE *video_out = nullptr; // null: standard output
    // Set by the first failed write; no further frame is captured until a new output is set or the
    // module is reset.
    int video_failed = 0;
};
LoopModule g_loop;

double platform_now(void *) {
    int s = 0, us = 0;
    velk_time(&s, &us);
    return double(s) + double(us) * 1e-6;
}

void platform_sleep(void *, double seconds) {
    // Refuses a NaN as well as zero and negative times, which can't be split into whole seconds
    // and microseconds. 1.25 becomes 1 and 250000.
    if (!(seconds > 0)) return;
    const int s = int(seconds);
    velk_sleep(s, int((seconds - s) * 1e6));
}

void note_frame_time(double d) {
    g_loop.stats.shortest = std::min(g_loop.stats.shortest, d);
    g_loop.stats.longest = std::max(g_loop.stats.longest, d);
}

int track_loaded() {
    const Terrain *t = terrain_current();
    return t && t->heights;
}

// The range test must come first, as the viewed slot may lie outside the table.
int viewed_is_local() {
    const RiderSlots &rs = rider_slots();
    return rs.viewed_slot >= 0 && rs.viewed_slot < kRaceSlots &&
           rs.kinds[rs.viewed_slot] == kSlotLocal;
}

} // namespace

MainRun &main_run() { return g_loop.run; }

FrameLoopState loop_state_defaults() {
    // Everything not named below starts at zero, the three running times included.
    FrameLoopState s{};
    s.camera_mode = kCameraRider;
    s.show_pause = 1;
    s.show_hud = 1;
    s.chase = camera_chase_defaults();
    return s;
}

LoopClock loop_clock_platform() { return LoopClock{platform_now, platform_sleep, nullptr}; }

// Returns the time the game is to advance, which may differ from the time that really passed. It
// stores the reading in s.now but leaves last_frame_time alone; the caller copies it over
// afterwards, or the next frame would be measured from the wrong start.
double loop_frame_time(FrameLoopState &s, const LoopClock &clock) {
    double now = clock.now(clock.context);
    double d = now - s.last_frame_time;
    double dt;
    if (s.lock_rate > 0) {
        const double period = 1.0 / double(s.lock_rate);
        if (d < period) {
            clock.sleep(clock.context, period - d);
            now = clock.now(clock.context);
            d = now - s.last_frame_time;
        }
        note_frame_time(d);
        // A locked rate advances by exactly one period even when the frame took longer. At 25
        // frames a second each adds 0.04 seconds, so recorded video stays even.
        dt = period;
    } else if (s.warp) {
        note_frame_time(d);
        // Warp never sleeps: each frame counts as the same fixed time however fast it was drawn.
        dt = kWarpFrameTime;
    } else {
        note_frame_time(d);
        // A clock that stands still would hold the frame for ever: a
        // thousand sleeps of a tick are plenty for any real one.
        for (int i = 0; d < kTickSeconds && i < 1000; ++i) {
            // Each sleep asks only for what is still missing, since a sleep may end early.
            clock.sleep(clock.context, kTickSeconds - d);
            now = clock.now(clock.context);
            d = now - s.last_frame_time;
            note_frame_time(d);
        }
        // The lower bound lets the game go on even if the clock never moved. The cap keeps a long
        // stall from demanding a great burst of ticks in one frame.
        dt = std::min(std::max(d, kTickSeconds), kFrameTimeCap);
    }
    s.now = now;
    return dt;
}

double loop_clock_stretch(double dt, int server_tick, int local_tick, int gate_drop_tick) {
    return dt * net_clock_factor(server_tick, local_tick, gate_drop_tick);
}

FrameTimeStats &loop_frame_time_stats() { return g_loop.stats; }
// Only raises the flag; the pass under way runs to its end and then reports 0.
void loop_quit() { g_loop.quit = 1; }
int loop_quit_requested() { return g_loop.quit; }
int *loop_window_size() { return g_loop.window_size; }
int *loop_mouse_position() { return g_loop.mouse; }

// The stream is neither opened nor closed here. A new output also gets a fresh chance after an
// earlier failure.
void loop_set_video_output(FILE *out) {
    g_loop.video_out = out;
    g_loop.video_failed = 0;
}

// Writes the frame as a binary PPM picture. Returns 0 only when writing failed; an empty size or a
// lack of memory skips the frame and returns 1, so capture continues.
int loop_capture_frame(FILE *out, int width, int height) {
    if (width <= 0 || height <= 0) return 1;
    const size_t row = size_t(width) * 3;
    std::vector<unsigned char> pixels;
    try {
        pixels.resize(row * size_t(height));
    } catch (...) {
        return 1; // no room this frame: the capture skips it
    }
    // Rows are packed without padding. With OpenGL's default alignment of 4, a width of 5 would
    // take 16 bytes a row instead of 15 and run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    if (std::fprintf(out, "P6\n%d %d\n255\n", width, height) < 0) return 0;
    // The read-back gives the bottom row first.
    for (int y = height - 1; y >= 0; --y)
        if (std::fwrite(pixels.data() + size_t(y) * row, 1, row, out) != row) return 0;
    // Flushing makes a full disk or closed pipe show up with this frame rather than a later one.
    return std::fflush(out) == 0;
}

// Draws a complete frame of its own, so a message can appear while the main loop isn't running.
// Without a window it does nothing.
void scene_loading_frame(const char *message) {
    VelkWindow *w = g_loop.run.window;
    if (!w) return;
    VelkFrameInfo *f = velk_gl_frame_begin(w);
    if (!f) return;
    scene_set_projection(f->width, f->height);
    scene_draw_loading_screen(message);
    velk_gl_frame_end(w);
}

// Draws the scene for the current camera and, in the rider, chase and free modes, places the sound
// listener too. Without a bike the listener stays where it was.
void loop_draw_view(FrameLoopState &s) {
    RiderSlots &rs = rider_slots();
    const int slot = rs.viewed_slot;
    BikeState *bike = slot >= 0 && slot < kRaceSlots ? rs.bikes[slot] : nullptr;
    CameraView &listener = camera_listener();
    switch (s.camera_mode) {
    case kCameraRider:
        if (bike) {
            // The rider hears from his own head.
            dBodyID rider = bike_get_rider_body(bike);
            const dReal *p = dBodyGetPosition(rider), *R = dBodyGetRotation(rider),
                        *v = dBodyGetLinearVel(rider);
            for (int i = 0; i < 3; ++i) {
                listener.position[i] = float(p[i]);
                listener.velocity[i] = float(v[i]);
                // ODE's rotation has four numbers to a row; the listener takes the first three of
                // each.
                for (int j = 0; j < 3; ++j) listener.orientation[i * 3 + j] = float(R[i * 4 + j]);
            }
            scene_draw_first_person(bike, slot);
        }
        if (s.show_hud) hud_draw_rider_panel(slot);
        break;
    case kCameraChase:
        if (bike) {
            const int own = viewed_is_local();
            const ChaseTarget t =
                camera_chase_target(bike, s.chase.center, own, config().rigid_camera.index == 1);
            // The chase camera is both eye and ear, so the scene is drawn straight from the
            // listener.
            listener = camera_chase_place(s.chase, t, camera_ground_height);
            scene_draw_world(listener.position, listener.orientation, -1);
        }
        if (s.show_hud) hud_draw_rider_panel(slot);
        break;
    case kCameraFree:
        listener = camera_free_view(camera_free());
        scene_draw_world(listener.position, listener.orientation, -1);
        break;
    case kCameraEditor:
        editor_draw();
        break;
    default:
        scene_draw_loading_screen("");
        break;
    }
    if (s.show_hud) hud_draw_overlay(slot);
}

// The race counts as done once the leader has completed the finishing lap; the riders behind are
// not waited for.
int loop_warp_race_done() {
    if (results_running_order_count() <= 0) return 0;
    const int finishing = race_clock().finishing_lap;
    // The finishing lap isn't known yet, as in a timed race still running.
    if (finishing >= kRaceUndecidedLap) return 0;
    const TimingGates &g = track_gates();
    if (g.gate_count <= 0) return 0; // a track without gates has no laps
    return results_laps_of_passes(results_running_order()[0].passes) >= finishing;
}

namespace {

// Starts the next race with the line-up moved on by one place, the last entry coming to the front:
// a, b, c becomes c, a, b. The copy is needed because rotating in place would overwrite entries
// not yet read.
void warp_restart() {
    RiderSlots &rs = rider_slots();
    int rotated[kRaceSlots];
    for (int i = 0; i < kRaceSlots; ++i) rotated[(i + 1) % kRaceSlots] = rs.grid_lineup[i];
    std::copy(rotated, rotated + kRaceSlots, rs.grid_lineup);
    const Settings &c = config();
    race_start(rs.grid_lineup, 0, c.record.index, int(c.minutes.value * 60 / kTickSeconds),
               int(c.laps.value), c.skill.index);
}

void draw_overlays(FrameLoopState &s, int width, int height) {
    // The overlay is 30 units high, so its width follows from the window's shape: 1920 by 1080
    // gives about 53.3. A height of 0 must not be divided by.
    const float right = height > 0 ? 30.0f * float(width) / float(height) : 30.0f;
    if (s.paused && s.show_pause) {
        ui_begin_overlay(30);
        glTranslatef(0, -1, 0);
        text_draw_centred_shadow(1, 1, 1, 1, 0, right, "Paused");
        ui_end_view();
    }
    if (viewed_is_local() && net_warmup()) {
        ui_begin_overlay(30);
        glTranslatef(0, -28, 0);
        text_draw_centred_shadow(1, 1, 1, 1, 0, right, "Warmup mode - collisions disabled");
        ui_end_view();
    }
}

void update_engine_sounds(const FrameLoopState &s) {
    MainRun &run = g_loop.run;
    if (!run.audio) return;
    const RiderSlots &rs = rider_slots();
    float factor = 1;
    // Silence is a volume of 0, not a skipped update, so the streams are still told to go quiet.
    if (s.paused || s.camera_mode == kCameraEditor) {
        factor = 0;
    } else if (menu_state().screen != kMenuNone) {
        // An open menu mutes the engines while a local rider is viewed and otherwise turns them
        // down to a quarter.
        factor = viewed_is_local() ? 0.0f : 0.25f;
    }
    const float volume = factor * float(config().volume.value) * 0.1f;
    for (int slot = 0; slot < kRaceSlots; ++slot)
        if (rs.bikes[slot] && engsound_slot(slot).stream)
            engsound_update(rs.bikes[slot], &engsound_slot(slot), slot, volume);
    velk_audio_update(run.audio);
}

void update_mouse(FrameLoopState &s) {
    MainRun &run = g_loop.run;
    int *m = g_loop.mouse;
    if (run.cursor_x) m[0] = velk_axis_read(run.cursor_x);
    if (run.cursor_y) m[1] = velk_axis_read(run.cursor_y);
    MenuState &menu = menu_state();
    if (menu.screen != kMenuNone) {
        // Compared with the last frame's position, whereas hovering uses a position of its own.
        const bool moved = m[0] != s.mouse_last[0] || m[1] != s.mouse_last[1];
        if (s.mouse_held && moved) {
            menu_handle_key(kUiDragCode); // a drag: the sliders follow it
        } else if (!s.mouse_held && !menu.capture &&
                   (m[0] != s.hover_last[0] || m[1] != s.hover_last[1])) {
            s.hover_last[0] = m[0];
            s.hover_last[1] = m[1];
            const int item = ui_item_under_mouse(menu_current_page());
            if (item >= 0) menu.selected = item;
        }
    }
    s.mouse_last[0] = m[0];
    s.mouse_last[1] = m[1];
    // Cleared once the menu has been handled, so the mark lasts no longer than this frame.
    menu.screen_changed = 0;
}

} // namespace

int loop_frame(FrameLoopState &s, const LoopClock &clock) {
    if (g_loop.quit) return 0;
    MainRun &run = g_loop.run;
    RiderSlots &rs = rider_slots();
    {
        const int slot = rs.viewed_slot;
        const int kind = slot >= 0 && slot < kRaceSlots ? rs.kinds[slot] : kSlotOther;
        const int has_bike = slot >= 0 && slot < kRaceSlots && rs.bikes[slot];
        // Done before drawing, because the track or the viewed bike may have gone since the camera
        // mode was chosen.
        s.camera_mode = camera_fix_mode(s.camera_mode, track_loaded(), kind, has_bike);
    }

    if (VelkFrameInfo *f = run.window ? velk_gl_frame_begin(run.window) : nullptr) {
        g_loop.window_size[0] = f->width;
        g_loop.window_size[1] = f->height;
        // In this mode the window's real size is written back to the options.
        if (run.video_mode == 1) {
            run_options().xres = f->width;
            run_options().yres = f->height;
        }
        scene_set_projection(f->width, f->height);
        loop_draw_view(s);
        // Captured before the pause text, the warmup notice and the menu are drawn, so the video
        // has none of them; the HUD is already in it.
        if (s.record_video && !s.paused && s.camera_mode != kCameraTitle && !g_loop.video_failed) {
            if (!loop_capture_frame(g_loop.video_out ? g_loop.video_out : stdout, f->width,
                                    f->height)) {
                g_loop.video_failed = 1;
                velk_log("Video capture stopped: the frame could not be written\n");
            }
        }
        draw_overlays(s, f->width, f->height);
        menu_draw_current();
        // A screenshot asked for by a key reads this frame before the swap.
        screenshot_take_pending();
        if (s.glfinish) glFinish();
        if (!velk_gl_frame_end(run.window)) return 0;
    }

    update_engine_sounds(s);

    // The wait comes after the frame has been handed over, so it doesn't delay the picture.
    double dt = loop_frame_time(s, clock);
    hud_set_frame_time(dt);
    if (net_online()) {
        const RaceClock &rc = race_clock();
        // Online, the time is stretched or shrunk by a factor from the server's and the local
        // tick, which changes how many ticks run below.
        dt = loop_clock_stretch(dt, net_client().estimated_server_tick, rc.tick, rc.gate_drop_tick);
    }
    s.last_frame_time = s.now;
    // Raises the goal that the tick loop below works towards. It may run no tick or several, and
    // what is left over carries into the next frame.
    s.target_time += dt;
    frame_clock_advance(dt);

    update_mouse(s);

    while (s.simulated_time < s.target_time) tick_run(s);

    // Checked after the ticks, so a race decided in this frame restarts at once.
    if (s.warp && s.camera_mode != kCameraTitle && loop_warp_race_done()) warp_restart();

    if (s.camera_mode != kCameraTitle) {
        if (Terrain *t = terrain_current()) terrain_update_frame(t);
        console_expire(frame_clock_now());
    }
    // Read again because a tick or a menu key may have asked to quit during this pass.
    return g_loop.quit ? 0 : 1;
}

// Forgets the window, audio and video handles without closing them; whoever opened them must do
// that first.
void loop_reset() {
    g_loop.run = MainRun{};
    g_loop.stats = FrameTimeStats{1.0, 0.0};
    g_loop.quit = 0;
    g_loop.window_size[0] = g_loop.window_size[1] = 0;
    g_loop.mouse[0] = g_loop.mouse[1] = 0;
    g_loop.video_out = nullptr;
    g_loop.video_failed = 0;
}
