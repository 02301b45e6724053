// Demo recording and playback, seeking within a playing demo, and the time
// trial's lap cycle with its ghosts.
#include "game/demo.h"

#include "bike/bike.h"
#include "bike/laps.h"
#include "bike/step.h"
#include "core/console.h"
#include "core/fs.h"
#include "core/intern.h"
#include "core/vfile.h"
#include "game/engine_sound.h"
#include "game/frame_history.h"
#include "game/race.h"
#include "game/race_hooks.h"
#include "game/results.h"
#include "game/run_options.h"
#include "game/startup.h"
#include "net/net.h"
#include "platform/velk_log.h"
#include "track/gates.h"
#include "track/track.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kOnlineDelay = 127; // ticks an online recording runs behind the race

struct DemoState {
    // Recording.
    FsSafeWrite rec{};
    bool recording = false;
    std::string recording_name;
    bool recorded_slot[kDemoMaxRiders] = {};
    uint8_t last_frame[kDemoMaxRiders][kFrameSize] = {};
    std::string save_name;
    // Playback.
    VFile *play = nullptr;
    std::string chosen;
    DemoHeader header{};
    // The frame each replayed slot was last put into; the gate test follows it.
    uint8_t play_frame[kDemoMaxRiders][kFrameSize] = {};
    bool play_frame_read[kDemoMaxRiders] = {};
    std::string empty;
};

DemoState g_demo;

// The recording rule: which slots give a header line and a frame per tick.
bool slot_recorded(int slot) {
    const RiderSlots &r = rider_slots();
    if (!r.bikes[slot]) return false;
    if (!net_online()) return r.kinds[slot] == 0 || r.kinds[slot] == 2;
    if (!net_warmup()) return true;
    return r.kinds[slot] == 1 || r.kinds[slot] == 2;
}

std::string lastlap_name() { return "@" + track_state().track_folder + "/lastlap.zvdemo"; }
std::string fastlap_name() { return "@" + track_state().track_folder + "/fastlap.zvdemo"; }

// A name that can stand in a header field: no separator, no line break.
const char *field(const char *name) {
    if (!name) return "";
    for (const char *p = name; *p; ++p)
        if (*p == '|' || *p == '\n' || *p == '\r') return "";
    return name;
}

// A name read from a demo: kept only as a safe "@" data name (bike model
// names are table keys and only need to be harmless).
const char *checked_name(const std::string &text, bool data_name) {
    if (text.empty()) return nullptr;
    const char *s = text.c_str();
    const bool ok = data_name ? s[0] == '@' && fs_data_name_is_safe(s + 1) : fs_data_name_is_safe(s);
    if (!ok) {
        velk_log("Demo: ignoring the name '%.900s'\n", s);
        return nullptr;
    }
    return intern_string(s);
}

bool track_listed(const char *folder) {
    const TrackList &list = startup_tracks();
    for (int32_t i = 0; i < list.folders.count; ++i)
        if (list.folders.data[i] && std::strcmp(list.folders.data[i], folder) == 0) return true;
    return false;
}

// One header line into line (without its line feed); the line's length with
// the line feed into length. false when it is missing, too long or has no
// line feed.
bool read_line(VFile *file, std::string &line, int64_t &length) {
    char buffer[kDemoLineMax + 1];
    if (!vfile_gets(file, buffer, sizeof buffer)) return false;
    const size_t n = std::strlen(buffer);
    if (n == 0 || buffer[n - 1] != '\n') return false;
    length += int64_t(n);
    line.assign(buffer, n - 1);
    return true;
}

// Scans "ZV%d %d %d %d %d"; how many numbers converted.
int scan_first_line(const std::string &line, int v[5]) {
    if (line.size() < 2 || line[0] != 'Z' || line[1] != 'V') return 0;
    const char *p = line.c_str() + 2;
    int n = 0;
    for (; n < 5; ++n) {
        if (n > 0) {
            if (*p != ' ' && *p != '\t') break;
            while (*p == ' ' || *p == '\t') ++p;
        }
        const char *start = p;
        if (*p == '-' || *p == '+') ++p;
        long long value = 0;
        bool digits = false;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + (*p - '0');
            if (value > INT_MAX) return n; // out of range: stop here
            digits = true;
            ++p;
        }
        if (!digits) {
            p = start;
            break;
        }
        v[n] = int(*start == '-' ? -value : value);
    }
    return n;
}

int64_t frame_stride() {
    return int64_t(g_demo.header.rider_count) * frame_size_for_version(g_demo.header.version);
}

void close_playback() {
    if (g_demo.play) vfile_close(g_demo.play);
    g_demo.play = nullptr;
    g_demo.header.rider_count = 0;
    for (bool &read : g_demo.play_frame_read) read = false;
}

// Stops the recording and puts its file in place; with rename set, a save
// name moves it to "@demos/" + the name.
void stop_recording(bool rename) {
    if (!g_demo.recording) return;
    g_demo.recording = false;
    if (!fs_safe_write_commit(&g_demo.rec)) {
        console_print(("Can't write '" + g_demo.recording_name + "'\n").c_str());
        return;
    }
    if (!rename || g_demo.save_name.empty()) return;
    const std::string to = "@demos/" + g_demo.save_name;
    if (!fs_rename(g_demo.recording_name.c_str(), to.c_str()))
        console_print(("Can't rename '" + g_demo.recording_name + "' to '" + to + "'\n").c_str());
    g_demo.save_name.clear();
}

// Copies a data file to another through a temporary file, in blocks of 1024
// bytes. false when either side fails (the target is then left as it was).
bool copy_file(const std::string &from, const std::string &to) {
    VFile *in = vfile_open(from.c_str(), "rb");
    if (!in) return false;
    FsSafeWrite out{};
    if (!fs_safe_write_open(&out, to.c_str())) {
        vfile_close(in);
        return false;
    }
    uint8_t block[1024];
    bool ok = true;
    for (int n; (n = vfile_read(in, block, sizeof block)) > 0;)
        if (vfile_write(out.file, block, n) != n) {
            ok = false;
            break;
        }
    vfile_close(in);
    if (!ok) {
        fs_safe_write_abort(&out);
        return false;
    }
    return fs_safe_write_commit(&out) != 0;
}

void free_slot(int slot) {
    RiderSlots &r = rider_slots();
    EngineSound &sound = engsound_slot(slot);
    engsound_free(&sound);
    sound.gain = 0;
    bike_free(r.bikes[slot]);
    r.bikes[slot] = nullptr;
    r.kinds[slot] = kSlotOther;
}

} // namespace

// ---- State ----------------------------------------------------------------------

int demo_set_save_name(const char *name) {
    if (!name || !*name) {
        g_demo.save_name.clear();
        return 1;
    }
    std::string s = name;
    const size_t ext = std::strlen(kDemoExtension);
    if (s.size() < ext || s.compare(s.size() - ext, ext, kDemoExtension) != 0) s += kDemoExtension;
    if (s.size() > size_t(kDemoLineMax) || !fs_data_name_is_safe(("demos/" + s).c_str())) {
        console_print(("Bad demo name '" + std::string(name) + "'\n").c_str());
        return 0;
    }
    g_demo.save_name = s;
    return 1;
}

const std::string &demo_save_name() { return g_demo.save_name; }
void demo_set_chosen_file(const char *name) { g_demo.chosen = name ? name : ""; }
const DemoHeader &demo_header() { return g_demo.header; }
int demo_is_recording() { return g_demo.recording ? 1 : 0; }
int demo_is_playing() { return g_demo.play ? 1 : 0; }
const std::string &demo_recording_name() {
    return g_demo.recording ? g_demo.recording_name : g_demo.empty;
}

// ---- Recording ------------------------------------------------------------------

void demo_record_start() {
    stop_recording(true);
    const RiderSlots &r = rider_slots();
    const RaceClock &clock = race_clock();
    g_demo.recording_name = clock.single_rider ? lastlap_name() : std::string(kDemoDefaultName);
    if (!fs_safe_write_open(&g_demo.rec, g_demo.recording_name.c_str())) return;
    g_demo.recording = true;
    int count = 0;
    for (int s = 0; s < kDemoMaxRiders; ++s) {
        g_demo.recorded_slot[s] = slot_recorded(s);
        std::memset(g_demo.last_frame[s], 0, kFrameSize);
        count += g_demo.recorded_slot[s];
    }
    VFile *f = g_demo.rec.file;
    vfile_printf(f, "ZV05 %d %d %d %d\n", count, clock.time_limit, clock.laps,
                 clock.gate_drop_tick);
    vfile_printf(f, "%s\n", field(track_state().track_folder.c_str()));
    for (int s = 0; s < kDemoMaxRiders; ++s) {
        if (!g_demo.recorded_slot[s]) continue;
        const BikeState *b = r.bikes[s];
        // Online the texture names come from the client's rider information.
        const bool online = net_online();
        const NetRiderLook look = net_slot_look(s);
        char line[4 * kDemoLineMax];
        int n = std::snprintf(
            line, sizeof line, "%s|%s|%s|%s|%s\n", field(bike_get_model_name(b)),
            field(online ? look.rider_body : bike_get_rider_body_texture_name(b)),
            field(online ? look.bike_skin : bike_get_bike_texture_name(b)),
            field(online ? look.wheels : bike_get_wheels_texture_name(b)),
            field(online ? look.rider_head : bike_get_rider_head_texture_name(b)));
        if (n < 0 || n > kDemoLineMax) // keep the header readable: the model alone
            n = std::snprintf(line, sizeof line, "%.900s||||\n", field(bike_get_model_name(b)));
        vfile_puts(f, line);
        vfile_printf(f, "%s\n", field(bike_get_plate_text(b)));
    }
    vfile_flush(f);
}

void demo_record_frame() {
    if (!g_demo.recording) return;
    const RiderSlots &r = rider_slots();
    const int tick = race_clock().tick;
    const bool online = net_online();
    if (online && tick < kOnlineDelay) return;
    uint8_t frames[kDemoMaxRiders * kFrameSize];
    int n = 0;
    for (int s = 0; s < kDemoMaxRiders; ++s) {
        if (!g_demo.recorded_slot[s]) continue;
        // A rider gone since the start keeps his last frame, so the stride
        // the header promises holds.
        if (online)
            frame_history_sample(s, g_demo.last_frame[s], tick - kOnlineDelay);
        else if (r.bikes[s])
            frame_pack(r.bikes[s], g_demo.last_frame[s]);
        std::memcpy(frames + n * kFrameSize, g_demo.last_frame[s], kFrameSize);
        ++n;
    }
    vfile_write(g_demo.rec.file, frames, n * kFrameSize);
    vfile_flush(g_demo.rec.file);
}

void demo_record_stop() { stop_recording(true); }

// ---- Playback -------------------------------------------------------------------

namespace {

// Line 1's numbers within what the game itself writes; false, with the
// reason in the log, otherwise.
bool header_numbers_ok(const int v[5]) {
    const struct {
        const char *what;
        int value, lo, hi;
    } checks[] = {
        {"version", v[0], 4, 5},
        {"rider count", v[1], 0, kDemoMaxRiders},
        {"time limit", v[2], 0, kRaceMaxTicks},
        {"laps", v[3], 0, kRaceMaxLaps},
        {"gate drop", v[4], 0, kRaceMaxTicks},
    };
    for (const auto &c : checks)
        if (c.value < c.lo || c.value > c.hi) {
            velk_log("Demo header: %s %d is outside %d to %d\n", c.what, c.value, c.lo, c.hi);
            return false;
        }
    return true;
}

// The header, and line 1's numbers into v (those not given keep their value).
int read_header(VFile *file, DemoHeader &out, int v[5]) {
    out = DemoHeader{};
    std::string line;
    int64_t length = 0;
    bool ok = read_line(file, line, length) && scan_first_line(line, v) >= 3 &&
              header_numbers_ok(v);
    ok = ok && read_line(file, line, length) && !line.empty() &&
         fs_data_name_is_safe(line.c_str());
    if (ok) out.track_name = intern_string(line.c_str());
    for (int i = 0; ok && i < v[1]; ++i) {
        ok = read_line(file, line, length);
        if (!ok) break;
        std::string fields[5];
        size_t at = 0;
        int k = 0;
        for (; k < 5 && at <= line.size(); ++k) {
            const size_t bar = line.find('|', at);
            fields[k] = line.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
            if (bar == std::string::npos) {
                ++k;
                break;
            }
            at = bar + 1;
        }
        DemoRider &rider = out.riders[i];
        rider.bike_model = checked_name(fields[0], false);
        rider.rider_body_texture = checked_name(fields[1], true);
        rider.bike_texture = checked_name(fields[2], true);
        rider.wheels_texture = checked_name(fields[3], true);
        rider.head_texture = checked_name(fields[4], true);
        ok = read_line(file, line, length);
        if (ok) {
            std::strncpy(rider.plate, line.c_str(), 3);
            rider.plate[3] = '\0';
        }
    }
    if (!ok) {
        out = DemoHeader{};
        return 0;
    }
    out.version = v[0];
    out.rider_count = v[1];
    out.first_frame_offset = length;
    return 1;
}

} // namespace

int demo_read_header(VFile *file, DemoHeader &out) {
    int v[5] = {0, 0, 0, 0, kDemoDefaultGateDrop};
    return read_header(file, out, v);
}

int demo_playback_open() {
    close_playback();
    g_demo.header = DemoHeader{};
    RaceClock &r = race_clock();
    const std::string name = r.single_rider         ? fastlap_name()
                             : !g_demo.chosen.empty() ? g_demo.chosen
                                                      : std::string(kDemoDefaultName);
    VFile *f = vfile_open(name.c_str(), "rb");
    if (!f) return 0;
    DemoHeader h;
    int v[5] = {0, 0, 0, r.laps, kDemoDefaultGateDrop};
    if (!read_header(f, h, v)) {
        velk_log("Bad demo header in '%.900s'\n", name.c_str());
        vfile_close(f);
        return 0;
    }
    // A shared demo must not lead the game to a folder outside its tracks.
    if (!track_listed(h.track_name)) {
        velk_log("Demo '%.450s' names a track that is not installed: '%.450s'\n", name.c_str(),
                 h.track_name);
        vfile_close(f);
        return 0;
    }
    r.time_limit = v[2];
    r.laps = v[3];
    r.gate_drop_tick = v[4];
    g_demo.header = h;
    g_demo.play = f;
    return 1;
}

void demo_playback_close() { close_playback(); }

void demo_playback_read_tick() {
    if (!g_demo.play) return;
    const int size = frame_size_for_version(g_demo.header.version);
    int n = g_demo.header.rider_count;
    uint8_t frame[kFrameSize];
    for (int s = 0; s < kDemoMaxRiders && n > 0; ++s) {
        BikeState *b = rider_slots().bikes[s];
        if (!b || rider_slots().kinds[s] != kSlotOther) continue;
        if (vfile_read(g_demo.play, frame, size) == size) {
            frame_apply(b, frame, g_demo.header.version, 1);
            std::memcpy(g_demo.play_frame[s], frame, size_t(size));
            g_demo.play_frame_read[s] = true;
            engsound_slot(s).gain = 1.0f;
        } else {
            engsound_slot(s).gain = 0.0f;
        }
        --n;
    }
    for (; n > 0; --n) vfile_read(g_demo.play, frame, size);
}

void demo_playback_check_gates() {
    if (!g_demo.play || net_online()) return;
    RiderSlots &rs = rider_slots();
    RaceClock &clock = race_clock();
    const int tick = clock.tick;
    clock.tick = tick - 1;
    for (int s = 0; s < kDemoMaxRiders; ++s)
        if (rs.bikes[s] && rs.kinds[s] == kSlotOther)
            lap_check_gates_and_learn(rs.bikes[s],
                                      g_demo.play_frame_read[s] ? g_demo.play_frame[s] : nullptr);
    clock.tick = tick;
}

void demo_playback_seek(float seconds) {
    RiderSlots &rs = rider_slots();
    RaceClock &r = race_clock();
    if (!g_demo.play || g_demo.recording || !(seconds == seconds)) return;
    for (int s = 0; s < kDemoMaxRiders; ++s)
        if (rs.bikes[s] && rs.kinds[s] != kSlotOther) return; // "Race Against" cannot seek
    const double wanted = double(r.tick) + double(seconds) * 128;
    if (run_options().accurate_skip && seconds > 0) {
        const int target = wanted < INT_MAX ? int(wanted) : INT_MAX;
        const int rate = run_options().roost_frequency;
        run_options().roost_frequency = 0;
        while (r.tick < target) race_tick();
        run_options().roost_frequency = rate;
        return;
    }
    // Land on tick t exactly: read frames t - 1 and t, so the pose is frame
    // t's and the velocities come from the step between them; at tick 0 the
    // first frame alone.
    int t = wanted > 0 ? (wanted < INT_MAX ? int(wanted) : INT_MAX) : 0;
    const int first = t > 0 ? t - 1 : 0;
    const int64_t position = g_demo.header.first_frame_offset + int64_t(first) * frame_stride();
    // Plain files have no length the file layer knows: a position at or past
    // the end shows as nothing to read there, and the old position is kept.
    const int32_t was = g_demo.play->delivered;
    if (position > INT32_MAX || !vfile_seek(g_demo.play, int32_t(position))) return;
    if (vfile_peekc(g_demo.play) < 0) {
        vfile_seek(g_demo.play, was);
        return;
    }
    if (t < r.tick) {
        // Gate passes stamped tick t or later come from frames after t:
        // they have not happened yet.
        for (int s = 0; s < kDemoMaxRiders; ++s) {
            BikeState *b = rs.bikes[s];
            if (!b) continue;
            for (int p = lap_get_progress(b); p > 0; --p) {
                const int last = lap_get_crossing_tick(b, p - 1);
                if (last >= 0 && last < t) break;
                lap_set_progress(b, p - 1);
            }
        }
        r.results_final = 0;
        results_update();
    }
    r.tick = t;
    demo_playback_read_tick();
    if (t > 0) demo_playback_read_tick();
}

// ---- Time trial -----------------------------------------------------------------

void demo_ghost_lap_cycle() {
    RiderSlots &rs = rider_slots();
    RaceClock &r = race_clock();
    BikeState *rider = rs.bikes[0];
    const int rider_passes = rider ? lap_get_progress(rider) : -1;
    const int ghost_passes = rs.bikes[1] ? lap_get_progress(rs.bikes[1]) : -1;

    close_playback();
    stop_recording(false); // the lap just ridden stays the lastlap file
    for (int s = 1; s < kDemoMaxRiders; ++s) free_slot(s);

    const TimingGates &g = track_gates();
    if (g.gate_count <= 0) return;
    const int A = g.first_lap_length, B = g.normal_lap_length;

    VFile *probe = vfile_open(fastlap_name().c_str(), "rb");
    const bool have_fastlap = probe != nullptr;
    vfile_close(probe);

    int lap = 0;
    if (rider) {
        bool known = true;
        for (int p = A - 1; p <= A + B - 1 && known; ++p)
            known = lap_get_crossing_tick(rider, p) >= 0;
        if (known) lap = lap_get_crossing_tick(rider, A + B - 1) - lap_get_crossing_tick(rider, A - 1);
    }
    r.last_lap = lap;
    if (lap > 0 && (r.best_lap == 0 || lap < r.best_lap)) r.best_lap = lap;

    if (!have_fastlap || (rider_passes >= 0 && rider_passes > ghost_passes && lap > 0))
        if (!copy_file(lastlap_name(), fastlap_name()))
            console_print(("Can't write '" + fastlap_name() + "'\n").c_str());

    demo_playback_open();
    demo_record_start();

    const int start = A - 1 > 0 ? A - 1 : 0;
    const DemoHeader &h = g_demo.header;
    const int ghosts = h.rider_count < kDemoMaxRiders - 1 ? h.rider_count : kDemoMaxRiders - 1;
    for (int i = 0; i < ghosts; ++i) {
        const DemoRider &d = h.riders[i];
        BikeState *b = bike_create(bike_info_alias(d.bike_model ? d.bike_model : ""), i + 1,
                                   d.plate, d.rider_body_texture, d.head_texture,
                                   d.bike_texture, d.wheels_texture);
        rs.bikes[i + 1] = b;
        rs.kinds[i + 1] = kSlotOther;
        engsound_bike_init(&engsound_slot(i + 1), b, d.bike_texture);
        bike_disable(b);
        lap_set_progress(b, start);
    }
    if (rider) lap_set_progress(rider, start);
    results_update();
}

void demo_reset() {
    stop_recording(false);
    close_playback();
    g_demo.save_name.clear();
    g_demo.chosen.clear();
    g_demo.header = DemoHeader{};
    for (int s = 0; s < kDemoMaxRiders; ++s) engsound_slot(s).gain = 0;
}
