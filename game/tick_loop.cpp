/*
 * Carries one simulation step from input to race. tick_run drains the due window events through
 * handle_event, which updates the control rows, menus, camera mode and pause flag, then sums the
 * rows into the channels and passes those to the viewed local bike or to a camera before the
 * network and race steps. Row inputs persist between ticks because keys report only changes,
 * whereas the channel sums start from zero each tick. Several early returns end a tick before the
 * race step, so the order of the stages decides what still runs under a menu or in the editor.
 */
#include "game/tick_loop.h"

#include "bike/bike.h"
#include "bike/collide.h"
#include "bike/physics.h"
#include "game/config.h"
#include "game/demo.h"
#include "game/loop.h"
#include "editor/editor.h"
#include "game/menu.h"
#include "game/menu_state.h"
#include "game/race.h"
#include "game/results.h"
#include "game/run_options.h"
#include "game/scene.h"
#include "track/terrain.h"
#include "net/net.h"
#include "platform/velk_audio.h"
#include "platform/velk_device.h"
#include "platform/velk_input.h"
#include "platform/velk_log.h"
#include "track/terrain.h"
#include "core/vfile.h"

#include <algorithm>
#include <cmath>

namespace {

// State that outlives a tick: the sums handed out by tick_channels, and the sticky toggle with the
// previous dab value needed to detect a rise.
struct TickModule {
    float channels[kControlChannelCount];
    int sticky_toggle;
    float last_dab;
};
TickModule g_ticks{};

// A terrain object without heights counts as no track.
int track_loaded() {
    const Terrain *t = terrain_current();
    return t && t->heights;
}

// Judged by the configured address, not by the state of the link, so the online rules apply as
// soon as an address is given.
bool connected() { return !run_options().connect_address.empty(); }

// A global binding pressed: its key code, never an unbound 0.
bool global_pressed(int index, int code, int pressed) {
    const int k = config().bindings[index].key_code;
    return pressed && k != 0 && code == k;
}

// Leaving the editor view: the edited ground is brought up to date and every
// bike lifted clear of it.
void leave_editor() {
    // The heights must be current before the collision tests below read them.
    if (Terrain *t = terrain_current()) terrain_update_all(t);
    RiderSlots &rs = rider_slots();
    for (BikeState *bike : rs.bikes) {
        if (!bike) continue;
        // The test is made 0.125 ft above the place where the bike will end. A bike that needs no
        // step returns to its old height, and one that needs three ends 0.75 ft higher.
        bike_translate(bike, 0, 0.125f, 0);
        // 4000 steps are 1000 ft: however the ground was raised, enough.
        for (int i = 0; i < 4000 && collide_bike_terrain(bike); ++i) {
            bike_translate(bike, 0, 0.25f, 0);
            // Contacts left by one test are dropped before the next, so they do not pile up over
            // the steps or reach the physics later.
            dJointGroupEmpty(physics_contact_group());
        }
        bike_translate(bike, 0, -0.125f, 0);
    }
    dJointGroupEmpty(physics_contact_group());
}

void switch_bike(int step) {
    RiderSlots &rs = rider_slots();
    const int count = results_running_order_count();
    if (count <= 0) return;
    const int viewed = rs.viewed_slot;
    // While a local rider is in view, switching is allowed only in warm-up or when spying.
    if (viewed >= 0 && viewed < kRaceSlots && rs.kinds[viewed] == kSlotLocal) {
        if (!net_warmup() && !run_options().spy) return;
    }
    const RunningOrderEntry *order = results_running_order();
    // A viewed slot that is missing from the order starts one past the end, so either step lands
    // on the last entry: with three riders, 3 - 1 is 2 and 3 + 1 is clamped to 2. The ends do not
    // wrap round.
    int pos = count;
    for (int i = 0; i < count; ++i)
        if (order[i].slot == viewed) pos = i;
    pos = std::clamp(pos + step, 0, count - 1);
    rs.viewed_slot = order[pos].slot;
}

// A pressed code becomes the captured binding's key, when it has a name.
void capture_key(int code) {
    MenuState &menu = menu_state();
    MainRun &run = main_run();
    // Esc cancels the capture and leaves the old binding as it was, so it cannot be bound here.
    if (code == run.menu_keys[kKeyEsc]) {
        menu_capture_end(nullptr);
        return;
    }
    const char *name = velk_code_name(run.window, code);
    if (!name) return; // characters and unnamed buttons: the capture goes on
    MenuBinding &b = *menu.capture;
    b.key_name = name;
    b.key_code = code;
    // A binding holds either a key or an axis; taking one clears the other, here and in
    // capture_axes.
    b.axis_name = nullptr;
    velk_axis_close(b.axis);
    b.axis = nullptr;
    menu_capture_end(nullptr);
}

void capture_axes() {
    MenuState &menu = menu_state();
    if (!menu.capture || menu.watched.empty()) return;
    const WatchedAxis *best = nullptr;
    float best_move = 0;
    for (const WatchedAxis &w : menu.watched) {
        // Moved from where it rested, so a trigger resting at one end is not
        // taken before it is touched.
        const float move = float(velk_axis_read(w.axis) - w.rest) / 32768.0f;
        if (!best || std::fabs(move) > std::fabs(best_move)) {
            best = &w;
            best_move = move;
        }
    }
    // The axis that moved furthest wins, but only past half of full scale, so jitter and slight
    // touches are ignored.
    if (!best || !(std::fabs(best_move) > 0.5f)) return;
    MenuBinding &b = *menu.capture;
    b.key_name = nullptr;
    b.key_code = 0;
    b.axis_name = best->name;
    velk_axis_close(b.axis);
    b.axis = best->axis;
    const float sign = best_move > 0 ? 1.0f : -1.0f;
    const float rest = float(best->rest) / 32768.0f;
    // The sixteenth at each end is slack, so that full input is reached before the mechanical
    // stop. A trigger resting at -1 and pressed upwards gets lo = -0.9375 and hi = 0.9375.
    if (std::fabs(rest) > 0.5f) {
        // An axis resting at one end runs from that end to the other.
        b.lo = (rest > 0 ? 1.0f : -1.0f) + sign / 16;
        b.hi = sign * 15 / 16;
    } else {
        // A centred stick pushed to the negative side gets lo = -0.0625 and hi = -0.9375; the
        // reversed range is intended and tick_axis_input handles it.
        b.lo = sign / 16;
        b.hi = sign * 15 / 16;
    }
    menu_capture_end(b.axis);
}

// One event of the tick. Returns when the event is used up.
void handle_event(FrameLoopState &s, int code, int pressed, int &remembered_screen) {
    MenuState &menu = menu_state();
    MainRun &run = main_run();
    // An earlier event of the same tick may have changed the screen, so the comparison is made per
    // event and the flag is raised once per change.
    if (menu.screen != remembered_screen) {
        remembered_screen = menu.screen;
        menu.screen_changed = 1;
    }
    // Unbound rows hold code 0, which no event may set.
    for (ControlBinding *row = controls_table(); row->binding; ++row)
        if (code != 0 && row->binding->key_code == code) row->input = pressed ? 1.0f : 0.0f;
    // The rows above and this flag are updated before any return below, so a key or button
    // released while a menu is open does not stay held.
    if (code == run.menu_keys[kKeyCursorLeft] && code != 0) s.mouse_held = pressed;

    // The window's Close button ends the game through the normal shutdown.
    if (code == VELK_CODE_CLOSE && pressed) {
        loop_quit();
        return;
    }
    if (menu.capture && pressed) {
        capture_key(code);
        return;
    }
    if (code == run.menu_keys[kKeyEsc] && pressed && code != 0) {
        menu_open(menu.screen == kMenuNone ? kMenuMain : kMenuNone);
    }
    if (menu.screen != kMenuNone) {
        // Character 16 is also Ctrl+P; only the frame loop's drag may
        // reach the menus as 16.
        if (pressed && code != kUiDragCode) {
            menu_handle_key(code);
            if (!track_loaded()) s.camera_mode = kCameraTitle;
        }
        return;
    }
    if (s.camera_mode != kCameraEditor && global_pressed(kBindConsole, code, pressed)) {
        menu_open(kMenuConsole);
        return;
    }
    if (s.camera_mode == kCameraTitle) return;
    // The editor has first claim on an event; what it does not use goes on to the global keys.
    if (s.camera_mode == kCameraEditor && editor_input(code, pressed)) return;
    if (global_pressed(kBindPause, code, pressed) && !connected()) s.paused = !s.paused;
    // Stepping runs a race tick directly, because tick_run skips its own while paused.
    if (global_pressed(kBindStep, code, pressed) && s.paused) race_tick();
    // Code 9 is Tab. The editor is left while its mode is still set, and only then does the new
    // mode take over.
    if (code == 9 && pressed) {
        const int next = camera_tab_next(s.camera_mode, run_options().editor);
        if (s.camera_mode == kCameraEditor) leave_editor();
        s.camera_mode = next;
    }
    if (global_pressed(kBindRewind, code, pressed)) demo_playback_seek(-1);
    if (global_pressed(kBindSkip, code, pressed)) demo_playback_seek(1);
    if (global_pressed(kBindPrev, code, pressed)) switch_bike(-1);
    if (global_pressed(kBindNext, code, pressed)) switch_bike(1);
    if (global_pressed(kBindScreenshot, code, pressed) && s.camera_mode != kCameraEditor)
        screenshot_request();
}

void append_audio_fragment() {
    MainRun &run = main_run();
    if (!run.audio || !run.audio_readback) return;
    const unsigned char *fragment = velk_audio_read_back(run.audio);
    if (fragment && run.audio_capture)
        vfile_write(run.audio_capture, fragment, kAudioSamplesPerTick * 2);
}

} // namespace

const float *tick_channels() { return g_ticks.channels; }

// Only the rise counts, not the time held: with sticky on, channel values 0, 1, 1, 0, 1 return 0,
// 1, 1, 1, 0. With sticky off, the toggle and the last value stay untouched.
float tick_sit_dab(float channel, int sticky) {
    if (!sticky) return channel;
    if (g_ticks.last_dab < 0.5f && channel >= 0.5f) g_ticks.sticky_toggle = !g_ticks.sticky_toggle;
    g_ticks.last_dab = channel;
    return g_ticks.sticky_toggle ? 1.0f : 0.0f;
}

// A channel of 7/8 or more gives a target of 0. From there, releasing the control brings the value
// back to 1 in 32 ticks, a quarter of a second.
float tick_clutch_value(float channel, float current) {
    const float target = std::clamp(1 - channel * 8.0f / 7.0f, 0.0f, 1.0f);
    return target > current ? current + 4.0f / 128.0f : target;
}

// Exactly 0.5 either way is still neutral.
int tick_shift_input(float channel) { return channel > 0.5f ? 1 : (channel < -0.5f ? -1 : 0); }

// Works for a range running downwards too, as both differences are then negative: value -16384
// with lo -0.0625 and hi -0.9375 gives -0.4375 / -0.875 = 0.5.
float tick_axis_input(int value, float lo, float hi) {
    const float v = float(value) / 32768.0f;
    // A range of no width is a switch at lo.
    if (hi == lo) return (hi >= 0 ? v >= lo : v <= lo) ? 1.0f : 0.0f;
    return std::clamp((v - lo) / (hi - lo), 0.0f, 1.0f);
}

void tick_apply_controls(BikeState *bike, const float ch[9]) {
    const Settings &c = config();
    bike_set_steer(bike, c.reverse_steering.index == 1 ? -ch[kChannelSteer] : ch[kChannelSteer]);
    bike_set_front_brake(bike, ch[kChannelFrontBrake]);
    bike_set_rear_brake(bike, ch[kChannelRearBrake]);
    bike_set_throttle(bike, ch[kChannelThrottle]);
    bike_set_sit_dab(bike, tick_sit_dab(ch[kChannelDab], c.sticky_dab.index == 1));
    bike_set_back_up(bike, ch[kChannelBackUp]);
    bike_set_lean(bike, ch[kChannelLean]);
    // The ramp continues from the value the bike itself holds, so no clutch state is kept here.
    bike_set_clutch(bike, tick_clutch_value(ch[kChannelClutch], bike_get_clutch(bike)));
    bike_shift_gear(bike, tick_shift_input(ch[kChannelShift]));
}

void tick_run(FrameLoopState &s) {
    MainRun &run = main_run();
    MenuState &menu = menu_state();
    RiderSlots &rs = rider_slots();
    s.simulated_time += kTickSeconds;
    // The real time this tick stands for: with simulated time still 2/128 s short of the target, t
    // lies 2/128 s before now.
    const double t = s.now - (s.target_time - s.simulated_time);
    float *ch = g_ticks.channels;
    std::fill(ch, ch + kControlChannelCount, 0.0f);
    int remembered = menu.screen;

    if (run.window) {
        // Earlier ticks take only events stamped up to their own time; the last one takes whatever
        // is queued, so nothing waits for the next frame without need.
        const bool last_tick = t >= s.now;
        const double whole = std::floor(t);
        const int sec = int(whole);
        const int usec = std::clamp(int((t - whole) * 1e6), 0, 999999);
        int code = 0, pressed = 0;
        // At most a queue's worth a tick: a flood waits for the next one.
        for (int n = 0; n < VELK_QUEUE_SIZE; ++n) {
            const int got = last_tick ? velk_event_get(run.window, &code, &pressed)
                                      : velk_event_get_due(run.window, &code, &pressed, sec, usec);
            if (!got) break;
            handle_event(s, code, pressed, remembered);
        }
    }

    capture_axes();

    for (ControlBinding *row = controls_table(); row->binding; ++row) {
        MenuBinding &b = *row->binding;
        // Axis rows are read afresh each tick, while key rows keep what handle_event stored.
        // Opposite directions held together cancel in the sum.
        if (b.axis) row->input = tick_axis_input(velk_axis_read(b.axis), b.lo, b.hi);
        ch[row->channel] += row->direction * row->input;
    }

    // Read after the events, since switch_bike may have changed the view.
    const int viewed = rs.viewed_slot;
    const bool view_local = viewed >= 0 && viewed < kRaceSlots && rs.kinds[viewed] == kSlotLocal;
    // Offline, a menu over a local rider freezes the game; online, or when watching another rider,
    // the network and race steps go on.
    if (menu.screen != kMenuNone && view_local && !connected()) return;
    bool controls = true;
    if (s.camera_mode == kCameraEditor) {
        editor_update();
        // Online the race continues behind the editor, but the channels reach neither bike nor
        // camera.
        if (!connected()) return;
        controls = false;
    }
    if (controls && menu.screen == kMenuNone && s.camera_mode != kCameraTitle) {
        BikeState *bike = viewed >= 0 && viewed < kRaceSlots ? rs.bikes[viewed] : nullptr;
        if (view_local) {
            if (race_clock().single_rider && ch[kChannelBackUp] > 0.5f &&
                config().time_trial_abort.index == 1)
                race_reset_single_rider();
            // Fetched again because the reset above may have changed the slot's bike.
            bike = rs.bikes[viewed];
            if (bike) tick_apply_controls(bike, ch);
        } else if (s.camera_mode == kCameraChase) {
            camera_chase_controls(s.chase, ch);
        } else if (s.camera_mode == kCameraFree) {
            camera_free_controls(camera_free(), ch, camera_free_target(bike), s.paused,
                                 camera_ground_height);
        }
    }

    if (connected()) s.paused = 0;
    net_update();
    // Falling back to the title view also keeps the race tick below from running without ground.
    if (!track_loaded()) s.camera_mode = kCameraTitle;
    if (!s.paused && s.camera_mode != kCameraTitle) {
        if (!net_race_may_run()) return; // online, the server's tick not known yet
        race_tick();
        append_audio_fragment();
    }
}

void tick_reset() { g_ticks = TickModule{}; }
