/*
 * Brings the program up around the frame loop and takes it down again. main_start runs the steps
 * in a fixed order: audio and the input bindings are opened from the window, and GL is set up only
 * once that window has given a frame. The steps pass their results on through the shared MainRun
 * record, whose window, audio and axes main_shutdown closes and sets to null. With tracing on, the
 * steps add their names to a list, so a test can check the order they ran in.
 */
#include "game/main_run.h"

#include "bike/autopilot/lines.h"
#include "bike/physics.h"
#include "core/font.h"
#include "core/glcaps.h"
#include "core/texture.h"
#include "core/vfile.h"
#include "game/config.h"
#include "game/demo.h"
#include "game/engine_sound.h"
#include "platform/velk_audio.h"
#include "game/menu_state.h"
#include "game/race.h"
#include "game/results.h"
#include "game/run_options.h"
#include "net/net.h"
#include "net/udp.h"
#include "platform/velk_audio.h"
#include "platform/velk_device.h"
#include "platform/velk_input.h"
#include "platform/velk_log.h"
#include "platform/velk_message_box.h"
#include "platform/velk_window.h"
#include "track/track.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>

namespace {

bool g_trace_on = false;
std::vector<std::string> g_trace;

void trace(const char *step) {
    if (g_trace_on) g_trace.emplace_back(step);
}

constexpr int kMaxWindowSide = 16384;

// Zero or less becomes 0, which asks for the desktop's size; 20000 becomes 16384.
int window_side(int v) { return v <= 0 ? 0 : std::min(v, kMaxWindowSide); }

// Only the low byte counts: 0x118 gives 0x18, which is 24 and passes, while 12 is not in the list
// and gives 16.
int depth_bits(int depth) {
    const int d = depth & 0xff;
    return (d == 8 || d == 15 || d == 16 || d == 24 || d == 32) ? d : 16;
}

// The key name wins when a binding has both names; a binding with neither stays as it is. An axis
// opened here belongs to the binding until main_shutdown releases it.
void resolve_binding(VelkWindow *w, MenuBinding &b) {
    if (b.key_name) {
        velk_code_from_name(w, &b.key_code, b.key_name);
    } else if (b.axis_name) {
        b.axis = velk_axis_open(w, b.axis_name);
    }
}

// Takes the pointer by reference, so a later release passes null and not an axis that is already
// closed.
void release_axis(VelkAxis *&axis) {
    velk_axis_close(axis);
    axis = nullptr;
}

} // namespace

// Switching either way empties the list, so a test has to read the steps before it turns tracing
// off.
void main_trace_enable(int on) {
    g_trace_on = on != 0;
    g_trace.clear();
}
std::vector<std::string> &main_trace() { return g_trace; }

WindowRequest main_window_request(int video_mode, int colour_depth) {
    const Settings &c = config();
    const RunOptions &o = run_options();
    // The flags start as the colour depth, and the full screen bit is added to them below.
    WindowRequest r{0, 0, depth_bits(colour_depth)};
    if (video_mode == 1) {
        r.width = window_side(o.xres);
        r.height = window_side(o.yres);
        // One missing side drops both: 1280 x 0 becomes 0 x 0, the desktop's size.
        if (!r.width || !r.height) r.width = r.height = 0;
        return r;
    }
    // When there is no entry for the index, the size stays 0 x 0 and the window opens full screen
    // at the desktop's size.
    if (const VideoModeSize *m = grow_get(c.video_mode_sizes, video_mode)) {
        r.width = window_side(m->width);
        r.height = window_side(m->height);
    }
    r.flags |= VELK_OPEN_FULLSCREEN;
    return r;
}

void main_open_window(const MainFlags &flags) {
    trace("window");
    MainRun &run = main_run();
    // A copy, so a later change of the setting does not alter the record of what the window was
    // opened with.
    run.video_mode = config().video_mode.index;
    const WindowRequest r = main_window_request(run.video_mode, flags.colour_depth);
    run.window = velk_gl_window_open("Skorvan", r.width, r.height, r.flags, 0, 16, 0, 0);
    if (!run.window) {
        velk_message_box("Problem starting Skorvan", "Can't create window!\n");
        std::exit(1);
    }
}

void main_open_audio(const MainFlags &flags) {
    trace("audio");
    MainRun &run = main_run();
    if (!flags.record_audio.empty()) {
        run.audio_capture = vfile_open(flags.record_audio.c_str(), "wb");
        // 88320 / 690 = 128, so the samples of one tick cover exactly 1/128 s. This branch is
        // tested first, so recording wins over no_sound.
        run.audio = velk_audio_open_readback(run.window, kAudioCaptureRate,
                                             kAudioSamplesPerTick);
        run.audio_readback = 1;
    } else if (!flags.no_sound) {
        run.audio = velk_audio_open(run.window);
    }
    engsound_set_audio(run.audio);
}

int main_first_frame(int waits, const LoopClock &clock) {
    trace("first frame");
    MainRun &run = main_run();
    VelkFrameInfo *frame = nullptr;
    // main_start allows 162 tries; at 0.0625 s each that is just over 10 s. Without a window the
    // loop does not run and the result is 0.
    for (int i = 0; i < waits && run.window; ++i) {
        frame = velk_gl_frame_begin(run.window);
        if (frame) break;
        clock.sleep(clock.context, 0.0625);
    }
    if (!frame) return 0;

    trace("gl");
    // GL calls need a current context, so the whole set-up, fonts and pictures included, stays
    // between the frame's begin and end.
    gl_load_extensions();
    const GlCaps &caps = gl_caps();
    velk_log("GL_VENDOR: %s\n", caps.vendor.c_str());
    velk_log("GL_RENDERER: %s\n", caps.renderer.c_str());
    velk_log("GL_VERSION: %s\n", caps.version.c_str());
    velk_log("GL_EXTENSIONS: %s\n", caps.extensions.c_str());
    // Keeps the detected flags for the graphics menu, then cuts by the
    // settings and falls back to fixed function when the programs fail.
    const Settings &c = config();
    gl_caps_apply_settings(c.ground_mipmaps.index != 0, c.use_fbo.index != 0,
                           c.use_shader.index != 0);

    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.196078f, 0.6f, 0.8f, 0);
    glEnable(GL_CULL_FACE);
    // Rows of pixels are taken without padding: 5 RGB pixels are 15 bytes, where GL's default
    // alignment of 4 would make the row 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (run_options().flat_shading) glShadeModel(GL_FLAT);

    trace("fonts");
    font_init();
    for (const char *name : {"!@tach.png", "!@shifter.png", "!@pitboard.png", "!@title.ppm"})
        tex_load(name);
    return velk_gl_frame_end(run.window) ? 1 : 0;
}

void main_bind_inputs() {
    trace("input");
    MainRun &run = main_run();
    VelkWindow *w = run.window;
    run.cursor_x = velk_axis_open(w, "cursor-x");
    run.cursor_y = velk_axis_open(w, "cursor-y");
    Settings &c = config();
    for (ControlBinding *row = controls_table(); row->binding; ++row) {
        resolve_binding(w, *row->binding);
        row->input = 0;
    }
    // Walked as a range, here and in main_shutdown, so the enum values from kBindPause to
    // kBindScreenshot must stay together.
    for (int i = kBindPause; i <= kBindScreenshot; ++i) resolve_binding(w, c.bindings[i]);
    for (int i = 0; i < kMenuKeyCount; ++i) velk_code_from_name(w, &run.menu_keys[i], kMenuKeyNames[i]);
}

void main_physics_up() {
    trace("physics");
    grow_create(main_run().scratch);
    physics_init();
}

void main_first_race(const MainFlags &flags) {
    trace("first race");
    const RunOptions &o = run_options();
    bool demo = false;
    if (!o.demo_file.empty()) {
        demo_set_chosen_file(o.demo_file.c_str());
        demo = demo_playback_open() != 0;
        demo_playback_close(); // race start opens it again
    }
    race_reset_state();
    RiderSlots &rs = rider_slots();
    // The robot takes the first gate only when no demo was named. A named demo that did not open
    // leaves the line-up as the reset made it.
    if (!demo && o.demo_file.empty()) rs.grid_lineup[0] = kLineupRobot;
    demo_playback_close();
    demo_record_stop();
    if (!flags.track.empty() || demo)
        race_start(rs.grid_lineup, demo ? 1 : 0, 0, 0, 1000, config().skill.index);
}

FrameLoopState main_loop_state(const MainFlags &flags, const LoopClock &clock) {
    trace("loop state");
    FrameLoopState s = loop_state_defaults();
    RunOptions &o = run_options();
    // No frame of the loop has run yet, so the settings' size stands in for the last frame's.
    loop_window_size()[0] = o.xres;
    loop_window_size()[1] = o.yres;
    // Cleared only now, because main_first_race reads it; with the two steps swapped, the demo
    // from the command line would be lost.
    o.demo_file.clear();
    s.lock_rate = flags.lock_fps > 0 ? flags.lock_fps : 0;
    s.warp = flags.warp;
    s.record_video = flags.record_video;
    s.glfinish = flags.glfinish;
    s.show_pause = flags.show_pause;
    s.show_hud = flags.show_hud;
    if (flags.chase_center_set) std::copy(flags.chase_center, flags.chase_center + 3, s.chase.center);
    menu_open(o.connect_address.empty() ? kMenuMain : kMenuNone);
    // Read last, so the time spent on start-up is not counted into the first frame.
    s.last_frame_time = clock.now(clock.context);
    return s;
}

int main_start(const MainFlags &flags, FrameLoopState &state) {
    const LoopClock clock = loop_clock_platform();
    main_open_window(flags);
    main_open_audio(flags);
    // The state is left untouched here; main then skips the loop and goes straight to
    // main_shutdown.
    if (!main_first_frame(162, clock)) return 0;
    main_bind_inputs();
    main_physics_up();
    main_first_race(flags);
    state = main_loop_state(flags, clock);
    return 1;
}

void main_loop(FrameLoopState &state) {
    const LoopClock clock = loop_clock_platform();
    while (loop_frame(state, clock)) {
    }
}

// The order follows what rests on what: the axes and the audio were opened from the window, so
// they are closed before it, and the bikes and the track go before the physics world.
int main_shutdown() {
    MainRun &run = main_run();
    // Step 1 and 2 together: the disconnect when connected, then the reset.
    if (net_online()) trace("disconnect");
    trace("net reset");
    net_leave_server();
    trace("series");
    series_record_event_result_placeholder();
    trace("lines");
    autopilot_lines_shutdown();
    trace("contact group");
    physics_destroy_contact_group();
    trace("bikes");
    velk_log("Deallocating bikes\n");
    race_free_bikes();
    velk_log("Finished deallocating bikes\n");
    trace("demo");
    demo_playback_close();
    demo_record_stop();
    trace("track");
    track_free();
    trace("world");
    physics_destroy_world();
    physics_close();
    trace("scratch");
    grow_free(run.scratch);
    trace("axes");
    release_axis(run.cursor_x);
    release_axis(run.cursor_y);
    Settings &c = config();
    // Every axis start-up opened, the chat and screenshot bindings' too.
    for (int i = kBindPause; i <= kBindScreenshot; ++i) release_axis(c.bindings[i].axis);
    for (ControlBinding *row = controls_table(); row->binding; ++row) release_axis(row->binding->axis);
    // An unfinished rebind can still hold axes opened by bind_capture_start, so it ends while the
    // window exists.
    if (menu_state().capture) menu_capture_end(nullptr);
    trace("audio close");
    // The engine sounds let go of the device first, or they would be left holding a closed one.
    engsound_set_audio(nullptr);
    if (run.audio) velk_audio_close(run.audio);
    run.audio = nullptr;
    if (run.audio_capture) vfile_close(run.audio_capture);
    run.audio_capture = nullptr;
    trace("window close");
    velk_gl_window_close(run.window);
    run.window = nullptr;
    trace("settings");
    config_save();
    trace("udp shutdown");
    udp_shutdown();
    return 0;
}
