#include "bike/autopilot/learn.h"

#include "bike/autopilot/lines.h"
#include "bike/bike.h"
#include "bike/laps.h"
#include "core/mem.h"
#include "game/run_options.h"
#include "platform/velk_log.h"
#include "track/gates.h"
#include "game/race.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

// Samples of a repeated ride agree this closely (ft, ft/s).
constexpr float kDuplicateDistance2 = 1.0f / 256;
constexpr float kDuplicateSpeed = 1.0f / 16;

// The stored line of race section k with this serial; null for serial 0.
RobotLine *line_by_serial(int k, int serial) {
    RobotLine *lines = autopilot_section_lines(autopilot_fold_section(k));
    if (!lines || serial == 0) return nullptr;
    for (int i = 0; i < kRobotLinesPerSection; ++i)
        if (lines[i].serial == serial) return &lines[i];
    return nullptr;
}

// The pass that ended the section before the one ending at `pass`, -1 with
// none.
int previous_section_end(int pass) {
    for (int q = pass - 1; q >= 0; --q)
        if (gates_schedule_entry(q) < kLapEntryUncounted) return q;
    return -1;
}

// The three last section ends and the two times of a completed section.
struct SectionTimes {
    int i0, i1, i2;
    bool all_recorded; // every pass from max(i0, 0) to i2 has a tick
    int c1, c2;        // ticks: section sec - 1, sections sec - 1 and sec
};

SectionTimes section_times(const BikeState *bike, int pass) {
    SectionTimes t{};
    t.i2 = pass;
    t.i1 = previous_section_end(pass);
    t.i0 = t.i1 >= 0 ? previous_section_end(t.i1) : -1;
    t.all_recorded = t.i1 >= 0;
    for (int q = std::max(t.i0, 0); q <= t.i2 && t.all_recorded; ++q)
        t.all_recorded = lap_get_crossing_tick(bike, q) != -1;
    if (!t.all_recorded) return t;
    // The first section is timed from the gate drop, not from the race's
    // first tick, so the wait behind the gate is not part of its time.
    const int t0 =
        t.i0 >= 0 ? lap_get_crossing_tick(bike, t.i0) : race_clock().gate_drop_tick;
    t.c1 = lap_get_crossing_tick(bike, t.i1) - t0;
    t.c2 = lap_get_crossing_tick(bike, t.i2) - t0;
    return t;
}

bool same_path(const RobotLine &l, const GrowArray<RobotLineSample> &path) {
    if (l.count != path.count) return false;
    for (int i = 0; i < l.count; ++i) {
        const RobotLineSample &a = l.samples[i], &b = path.data[i];
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        if (dx * dx + dy * dy + dz * dz > kDuplicateDistance2 ||
            std::fabs(a.speed - b.speed) > kDuplicateSpeed)
            return false;
    }
    return true;
}

void debug_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
void debug_log(const char *format, ...) {
    if (run_options().debug_level == 0) return;
    va_list args;
    va_start(args, format);
    velk_log_v(format, args);
    va_end(args);
}

// Horizontal forward of the frame: minus its body z axis.
void frame_forward(const BikeState *bike, double out[2]) {
    const dReal *r = dBodyGetRotation(bike->bodies[kBodyFrame]);
    out[0] = -r[2];
    out[1] = -r[10];
}

// Distance from p to the straight line through a and b (to a when they
// coincide).
double distance_to_line(const dReal *p, const RobotLineSample &a, const RobotLineSample &b) {
    const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
    const double wx = p[0] - a.x, wy = p[1] - a.y, wz = p[2] - a.z;
    const double uu = ux * ux + uy * uy + uz * uz;
    const double s = uu > 0 ? (wx * ux + wy * uy + wz * uz) / uu : 0;
    const double dx = wx - s * ux, dy = wy - s * uy, dz = wz - s * uz;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

void autopilot_clear_line_ids(BikeState *bike) {
    for (int32_t &id : bike->assist.section_line_ids)
        id = 0;
}

void autopilot_line_fail(BikeState *bike, int k) {
    if (k < 0) return;
    int32_t &entry = bike->assist.section_line_ids[k % 4];
    const int id = entry;
    entry = 0;
    if (RobotLine *line = line_by_serial(k, id)) {
        ++line->fails;
        autopilot_lines_changed();
    }
}

float autopilot_line_position(const BikeState *bike) {
    const GrowArray<RobotLineSample> &line = bike->own_line;
    const int cursor = bike->cursor;
    if (cursor <= 0 || line.count <= 0) return static_cast<float>(cursor);
    double fwd[2];
    frame_forward(bike, fwd);
    const dReal *p = dBodyGetPosition(bike->bodies[kBodyFrame]);
    auto ahead = [&](int i) {
        const RobotLineSample &s = line.data[i];
        return (s.x - p[0]) * fwd[0] + (s.z - p[2]) * fwd[1];
    };
    int i = std::min(cursor, line.count) - 1;
    if (ahead(i) < 0) return static_cast<float>(cursor);
    while (i >= 0 && ahead(i) >= 0)
        --i;
    if (i < 0) return 0;
    const double fi = ahead(i), fn = ahead(i + 1);
    return static_cast<float>((i + 1) + std::clamp(fi / (fi - fn), 0.0, 1.0));
}

void autopilot_learn_section(BikeState *bike, int pass, int sec) {
    if (sec < 1 || autopilot_section_count() == 0) return;
    const SectionTimes t = section_times(bike, pass);
    if (!t.all_recorded) return;
    const GrowArray<RobotLineSample> &path = bike->path_samples[(sec - 1) % 2];
    const int s = autopilot_fold_section(sec - 1);
    RobotLine *lines = autopilot_section_lines(s);
    // A path longer than a lines file may hold would spoil the file for
    // every section after it.
    if (path.count == 0 || path.count > kRobotLineMaxSamples ||
        (bike->path_spoiled & (1 << ((sec - 1) % 2)))) {
        debug_log("auto pilot: %d canceled\n", s);
        return;
    }
    for (int i = 0; i < kRobotLinesPerSection; ++i)
        if (lines[i].count > 0 && same_path(lines[i], path)) {
            debug_log("auto pilot: %d rejected (duplicate)\n", s);
            return;
        }
    int slot = -1;
    for (int i = 0; i < kRobotLinesPerSection && slot < 0; ++i)
        if (lines[i].count == 0) slot = i;
    if (slot < 0) slot = autopilot_pick_evict_slot(lines);
    // With every slot taken and each one spared there is nothing to replace.
    const int expected = slot >= 0 ? autopilot_line_expected_time(&lines[slot]) : 0;
    if (slot < 0 || int64_t(expected) < int64_t(t.c2) * 5 / 4) {
        debug_log("auto pilot: %d rejected (too slow)\n", s);
        return;
    }
    RobotLine &l = lines[slot];
    const double mean_1 = l.tests > 0 ? (l.sum_1 / l.tests) / 128.0 : 0;
    const double mean_2 = l.tests > 0 ? (l.sum_2 / l.tests) / 128.0 : 0;
    debug_log("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n",
              s, l.recorded_1 / 128.0, l.recorded_2 / 128.0, l.tests, l.fails, mean_1, mean_2,
              t.c1 / 128.0, t.c2 / 128.0);
    autopilot_line_clear(&l);
    l.samples = static_cast<RobotLineSample *>(
        mem_alloc_or_exit(sizeof(RobotLineSample) * static_cast<size_t>(path.count)));
    std::memcpy(l.samples, path.data, sizeof(RobotLineSample) * static_cast<size_t>(path.count));
    l.count = path.count;
    autopilot_lines_changed();
    l.recorded_1 = t.c1;
    l.recorded_2 = t.c2;
    l.serial = ++track_gates().robot_line_serial;
}

void autopilot_robot_statistics(BikeState *bike, int pass, int sec) {
    if (sec < 1 || autopilot_section_count() == 0) return;
    // 1. Still on the line it follows?
    const GrowArray<RobotLineSample> &own = bike->own_line;
    bool on_line = false;
    if (own.count > 0) {
        const int p = static_cast<int>(autopilot_line_position(bike));
        const RobotLineSample &a = own.data[std::clamp(p - 1, 0, own.count - 1)];
        const RobotLineSample &b = own.data[std::clamp(p, 0, own.count - 1)];
        const dReal *pos = dBodyGetPosition(bike->bodies[kBodyFrame]);
        const dReal *vel = dBodyGetLinearVel(bike->bodies[kBodyFrame]);
        const double v = std::sqrt(vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2]);
        on_line = distance_to_line(pos, a, b) <= 4 &&
                  (v * 15 / 16 <= std::fabs(a.speed) || v * 15 / 16 <= std::fabs(b.speed));
    }
    if (!on_line) {
        autopilot_line_fail(bike, sec);
        autopilot_clear_line_ids(bike);
    }
    // 2. A skipped gate in the section before fails the line of its section.
    const SectionTimes t = section_times(bike, pass);
    if (t.i1 >= 0) {
        for (int q = t.i0 + 1; q <= t.i1; ++q)
            if (lap_get_crossing_tick(bike, q) == -1) {
                autopilot_line_fail(bike, lap_sections_passed(q));
                autopilot_clear_line_ids(bike);
                return;
            }
    }
    // 3. Credit the line of the section before with both sections' times.
    if (!t.all_recorded) return;
    RobotLine *line = line_by_serial(sec - 1, bike->assist.section_line_ids[(sec - 1) % 4]);
    if (!line) return;
    ++line->tests;
    autopilot_lines_changed();
    line->best_1 = std::min(line->best_1, t.c1);
    line->best_2 = std::min(line->best_2, t.c2);
    line->sum_1 += t.c1;
    line->sum_2 += t.c2;
}
