/*
 * Turns key codes into edits of one input line, and an entered line into either a local command or
 * a queued chat message, then draws the message ring above that line. All state sits in g_c, which
 * ensure_ready fills on demand, so the entry points that touch the field call it first. Enter
 * leads through run_line to run_command or run_chat, whose result says whether the line was
 * answered. An answered line moves into the history and empties the field; a refused one stays
 * there to be corrected.
 */
#include "game/hud.h"
#include "game/console_cmd.h"

#include "bike/bike.h"
#include "core/console.h"
#include "core/font.h"
#include "core/fs.h"
#include "core/text_scan.h"
#include "core/vfile.h"
#include "game/camera.h"
#include "game/config.h"
#include "game/demo.h"
#include "game/engine_sound.h"
#include "game/frame_clock.h"
#include "game/loop.h"
#include "net/net.h"
#include "game/race.h"
#include "game/run_options.h"
#include "game/ui_view.h"
#include "net/net.h"
#include "platform/velk_log.h"
#include "track/gates.h"
#include "track/track.h"

#include <GL/gl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kNameWordMax = 1016;
constexpr float kConsoleWidth = 70.666664f;

// The input item and the page list hold pointers into this same object, so it must stay where it
// is and not be copied. The count starts at 1 because entry 0, the draft, exists from the
// beginning.
struct ConsoleModule {
    char field[kConsoleInputMax + 1];
    MenuText input;
    char history[kConsoleHistory][kConsoleInputMax + 1];
    int count = 1;  // used history entries, 1..100
    int browse = 0; // 0 = the line being edited
    int scroll = 0;
    double last_chat = 0;
    MenuRect *page[2];
    bool ready = false;
};
ConsoleModule g_c;

// Clearing the ready flag is what makes the next call wipe the text again; otherwise this returns
// at once. The page list ends with a null pointer.
void ensure_ready() {
    if (g_c.ready) return;
    g_c.ready = true;
    std::memset(g_c.field, 0, sizeof g_c.field);
    std::memset(g_c.history, 0, sizeof g_c.history);
    g_c.input = MenuText{"> ", kConsoleInputMax, g_c.field, 0, 1, kMenuRectHidden};
    g_c.page[0] = &g_c.input.rect;
    g_c.page[1] = nullptr;
}

// A key code of 0 in the run's table matches nothing, even when the incoming code is 0.
bool key_is(int code, MenuKey which) {
    const int k = main_run().menu_keys[which];
    return k != 0 && code == k;
}

void copy_entry(char *to, const char *from) {
    std::strncpy(to, from, kConsoleInputMax);
    // strncpy adds no terminator when the source fills all 119 characters, so the last byte is set
    // by hand. The target must hold kConsoleInputMax + 1 bytes.
    to[kConsoleInputMax] = 0;
}

void show_entry(int b) {
    ui_text_set(g_c.input, g_c.history[b]);
    g_c.input.cursor = int(std::strlen(g_c.field));
}

void enter_into_history(const std::string &line) {
    g_c.count = std::min(g_c.count + 1, kConsoleHistory);
    // The count has already grown, so the top slot is free to shift into, and going downward
    // copies each entry before it is overwritten. With three entries used, the count becomes 4,
    // entry 2 moves to 3, entry 1 to 2, and the new line takes 1. At 100 the oldest line, in entry
    // 99, is lost.
    for (int k = g_c.count - 1; k >= 2; --k) std::memcpy(g_c.history[k], g_c.history[k - 1], kConsoleInputMax + 1);
    copy_entry(g_c.history[1], line.c_str());
    g_c.history[0][0] = 0;
    g_c.browse = 0;
    ui_text_set(g_c.input, "");
    g_c.input.cursor = 0;
}

// "%d" with the end of the number; 0 when none.
int scan_int(const char *p, int *out, const char **end) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    const char *q = p;
    if (*q == '+' || *q == '-') ++q;
    // A sign without a digit after it is no number. On any failure the caller's value and end
    // pointer stay untouched, which the commands rely on to keep their defaults.
    if (*q < '0' || *q > '9') return 0;
    errno = 0;
    char *e = nullptr;
    const long v = std::strtol(p, &e, 10);
    // Where long is 32 bits wide an overflow shows only in errno; where it is wider, the
    // comparison with the int limits catches it.
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return 0;
    *out = int(v);
    *end = e;
    return 1;
}

// Null both for a slot outside the race slots and for an empty one, so a non-null result also
// proves that viewed_slot is a valid index.
BikeState *viewed_bike() {
    const RiderSlots &rs = rider_slots();
    const int s = rs.viewed_slot;
    return s >= 0 && s < kRaceSlots ? rs.bikes[s] : nullptr;
}

bool track_loaded() {
    const TrackState &t = track_state();
    return t.track_hash_valid && !t.track_folder.empty();
}

void save_track_info() {
    if (!track_loaded()) return;
    const TrackState &t = track_state();
    const TimingGates &g = track_gates();
    const std::string file = t.track_folder + ".trackinfo";
    const std::string name = "@" + file;
    FsSafeWrite w{};
    if (!fs_safe_write_open(&w, name.c_str())) {
        velk_log("Can't write '%.900s'\n", name.c_str());
        return;
    }
    vfile_printf(w.file, "dir=%s\n", t.track_folder.c_str());
    vfile_printf(w.file, "longname=%s\n",
                 (t.track_display_name.empty() ? t.track_folder : t.track_display_name).c_str());
    vfile_printf(w.file, "firstlap=%d\n", g.first_lap_length);
    vfile_printf(w.file, "normallap=%d\n", g.normal_lap_length);
    vfile_printf(w.file, "hash=");
    for (uint8_t b : t.track_hash) vfile_printf(w.file, "%02x", b);
    vfile_printf(w.file, "\n");
    // Reported only once the file is really in place.
    if (!fs_safe_write_commit(&w)) {
        velk_log("Can't write '%.900s'\n", name.c_str());
        return;
    }
    console_print(("Track info saved to " + file).c_str());
}

// Takes the first word and ignores what follows. With no word at all the empty name clears the
// stored one, which also counts as an update.
void name_demo(const char *rest) {
    if (!demo_is_recording() || demo_is_playing()) {
        console_print("Not currently recording a demo");
        return;
    }
    while (*rest == ' ' || *rest == '\t') ++rest;
    size_t n = 0;
    while (rest[n] && rest[n] != ' ' && rest[n] != '\t' && rest[n] != '\n' && rest[n] != '\r') ++n;
    if (n > size_t(kNameWordMax)) {
        console_print("Name too long");
        return;
    }
    // Names that would leave the demo folder are refused (with a message).
    if (demo_set_save_name(std::string(rest, n).c_str())) console_print("Demo name updated");
}

// 1 when the command ran (the line goes into the history).
int run_command(const char *cmd) {
    // Matches a bare prefix with no word boundary, so "fov90" and "fov 90" both reach the same
    // command. A new command must not begin with the name of one tested earlier.
    const auto starts = [&](const char *name, const char **rest) {
        const size_t n = std::strlen(name);
        if (std::strncmp(cmd, name, n) != 0) return false;
        *rest = cmd + n;
        return true;
    };
    const char *rest = nullptr;
    char msg[128];
    if (std::strcmp(cmd, "savetrackinfo") == 0) {
        save_track_info();
        return 1;
    }
    if (std::strcmp(cmd, "renderstats") == 0) {
        run_options().draw_render_stats = 1;
        hud_render_stats_reset();
        return 1;
    }
    if (std::strcmp(cmd, "togglespy") == 0) {
        int &spy = run_options().spy;
        spy = !spy;
        console_print(spy ? "Spy mode ON" : "Spy mode OFF");
        return 1;
    }
    if (starts("bbopt", &rest)) {
        int &v = config().billboard_optimize_lookahead;
        const char *end = nullptr;
        int n = 0;
        // Without a readable number the value stays, and the message below then simply reports the
        // current one.
        if (scan_int(rest, &n, &end)) v = n;
        std::snprintf(msg, sizeof msg, "Billboard optimization window is now %d", v);
        console_print(msg);
        return 1;
    }
    if (starts("pipe", &rest)) {
        BikeState *bike = viewed_bike();
        if (!bike) return 0;
        const bool two = bike_is_two_stroke(bike) != 0;
        // Defaults by engine type. Arguments replace them from left to right, and scanning stops
        // at the first that fails: "pipe 4" on a two-stroke still uses -0.75 and the taps 0 and
        // 15.
        float f[3] = {two ? 1.75f : 5.0f, two ? 0.3f : 0.9182072f, two ? -0.75f : -0.85f};
        int taps[2] = {0, 15};
        const char *p = rest;
        bool more = true;
        for (float &x : f)
            if (more) more = text_scan_float(p, &x, &p) != 0;
        for (int &x : taps)
            if (more) more = scan_int(p, &x, &p) != 0;
        engsound_set_pipe_taps(&engsound_slot(rider_slots().viewed_slot).params, f[0], f[1], f[2],
                               taps[0], taps[1]);
        console_print("Pipe updated");
        return 1;
    }
    if (starts("namedemo", &rest)) {
        name_demo(rest);
        return 1;
    }
    if (starts("camangle", &rest)) {
        if (!viewed_bike()) return 0;
        float yaw = 0, pitch = 0;
        const char *p = rest;
        // Both angles must scan before the camera is touched. They are typed in degrees and stored
        // in radians, so 90 becomes about 1.5708.
        if (text_scan_float(p, &yaw, &p) && text_scan_float(p, &pitch, &p)) {
            FreeCamera &cam = camera_free();
            cam.yaw = float(yaw * 0.017453292519943295);
            cam.pitch = float(pitch * 0.017453292519943295);
            cam.yaw_rate = cam.pitch_rate = 0;
            console_print("Camera aimed");
        } else {
            console_print("Usage: camangle <yaw> <pitch>");
        }
        return 1;
    }
    if (starts("fov", &rest)) {
        console_print(ui_number_set_from_string(config().fov, rest) ? "fov set"
                                                                   : "Usage: fov <degrees>");
        return 1;
    }
    // An unknown command prints nothing and stays in the field.
    return 0;
}

// 1 when the line was answered (it goes into the history).
int run_chat(const std::string &line) {
    const double now = frame_clock_now();
    // Exactly two seconds is still too soon: after a chat at 10.0, one at 12.0 is refused and one
    // at 12.1 passes. The time is stored before the connection test, so an offline attempt starts
    // the wait too.
    if (now <= g_c.last_chat + 2.0) {
        console_print("No one likes a spammer");
        return 0;
    }
    g_c.last_chat = now;
    if (!net_online()) {
        console_print("Not connected to server");
        return 1;
    }
    const int n = std::min(int(line.size()), kChatPayloadMax);
    net_queue_reliable(kNetChatSubType, line.data(), n);
    return 1;
}

void run_line() {
    const std::string line = g_c.field;
    int ran;
    if (!line.empty() && (line[0] == '/' || line[0] == '\\')) {
        ran = run_command(line.c_str() + 1);
    } else {
        ran = run_chat(line);
    }
    if (ran) enter_into_history(line);
}

} // namespace

MenuText &console_input() {
    ensure_ready();
    return g_c.input;
}

MenuPage console_page() {
    ensure_ready();
    return g_c.page;
}

int console_history_count() { return g_c.count; }
int console_history_index() { return g_c.browse; }
// The pointer leads into the live history, so its text changes when a later line shifts the
// entries.
const char *console_history_entry(int index) {
    ensure_ready();
    return index >= 0 && index < g_c.count ? g_c.history[index] : nullptr;
}
int console_scroll_back() { return g_c.scroll; }
double console_last_chat_time() { return g_c.last_chat; }

int console_ring_line(int write_index, int line, int scroll_back) {
    const int v = (write_index + line - scroll_back - kConsoleShownLines) % kConsoleLines;
    return v < 0 ? v + kConsoleLines : v;
}

void console_cmd_handle_key(int code) {
    ensure_ready();
    if (key_is(code, kKeyEnter) || key_is(code, kKeyKeypadEnter)) {
        run_line();
    } else if (key_is(code, kKeyUp) || key_is(code, kKeyDown)) {
        // The text on show is stored back before moving, so a draft survives browsing and edits to
        // an earlier line stay in that entry.
        copy_entry(g_c.history[g_c.browse], g_c.field);
        g_c.browse = key_is(code, kKeyUp) ? std::min(g_c.browse + 1, g_c.count - 1)
                                          : std::max(g_c.browse - 1, 0);
        show_entry(g_c.browse);
    } else if (key_is(code, kKeyPageUp)) {
        // At the limit of 950 the top line reaches back 1000 entries, once round the ring; further
        // would show the newest lines again.
        g_c.scroll = std::min(g_c.scroll + 1, kConsoleScrollMax);
    } else if (key_is(code, kKeyPageDown)) {
        g_c.scroll = std::max(g_c.scroll - 1, 0);
    } else {
        ui_text_key(g_c.input, code);
    }
}

void menu_draw_console() {
    ensure_ready();
    UiPen pen;
    UiScale scale;
    ui_fill_view(0, 0, 0, 0.75f);
    ui_begin_menu_view(53, 0.67f, -1, pen, scale);
    if (!ui_layout_only()) {
        const ConsoleRing &ring = console_ring();
        for (int i = 0; i < kConsoleShownLines; ++i) {
            glPushMatrix();
            glTranslatef(0, -float(i), 0);
            // While scrolled back, the bottom row gives up its message to a row of carets, as a
            // sign that newer lines lie below.
            if (i == kConsoleShownLines - 1 && g_c.scroll > 0) {
                text_draw_centred_shadow(0.75f, 0.75f, 0.75f, 1, 0, kConsoleWidth,
                                         "^    ^    ^    ^    ^");
            } else {
                const int at = console_ring_line(ring.write_index, i, g_c.scroll);
                text_draw_shadow(0.75f, 0.75f, 0.75f, 1, ring.lines[at]);
            }
            glPopMatrix();
        }
    }
    ui_translate(pen, scale, 0, -float(kConsoleShownLines));
    ui_draw_text(g_c.input, 1, pen, scale, kConsoleWidth, 0, 0.009481132f);
    ui_end_view();
}

void console_cmd_reset() {
    g_c.ready = false;
    g_c.count = 1;
    g_c.browse = 0;
    g_c.scroll = 0;
    g_c.last_chat = 0;
    ensure_ready();
}
