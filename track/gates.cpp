/*
 * Reads a track's start gates, timing gates and lap order from a text file into one global store,
 * tells which schedule entry belongs to a given pass, and writes the store back in the same
 * format. Loading empties the store first, parses into temporary vectors, and fills the heap
 * arrays only when gates and both laps are usable; start gates are stored as they are read and do
 * not depend on that. Lookup and saving work on whatever the last load left. Pointers taken from
 * the store's arrays die with the next load or free.
 */
#include "track/gates.h"

#include "core/console.h"
#include "core/fs.h"
#include "core/mem.h"
#include "core/vfile.h"
#include "game/run_options.h"
#include "platform/velk_log.h"
#include "track/track.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

TimingGates g_gates{};

// A cleared line with last_picked 0, as a new store starts.
RobotLine empty_line() {
    RobotLine l{};
    l.recorded_1 = l.recorded_2 = 1000000;
    l.best_1 = l.best_2 = 1000000;
    return l;
}

// Works on an empty store too, as freeing null does nothing. The section counts must still be
// those robot_lines was allocated with, so the samples are released before the counts are cleared.
// Start gates are left to the callers, which reset start_gate_count themselves.
void free_store(TimingGates &g) {
    if (g.robot_lines) {
        const int n = (g.first_lap_sections + g.normal_lap_sections) * kRobotLinesPerSection;
        for (int i = 0; i < n; ++i)
            std::free(g.robot_lines[i].samples);
    }
    std::free(g.robot_lines);
    std::free(g.lap_plan);
    std::free(g.timing_gates);
    std::free(g.lap_schedule);
    g.robot_lines = nullptr;
    g.lap_plan = nullptr;
    g.timing_gates = nullptr;
    g.lap_schedule = nullptr;
    g.gate_count = 0;
    g.first_lap_length = g.normal_lap_length = 0;
    g.first_lap_sections = g.normal_lap_sections = 0;
    g.robot_line_serial = 0;
}

// Brings an angle in radians into -pi to pi; values already there come back unchanged. For 4.0, u
// is about 1.137, its fraction 0.137 maps to -2.283, which is 4 - 2 pi. Using floor rather than
// truncation makes negative input wrap correctly as well.
float wrap_angle(float a) {
    if (a >= -kPi && a <= kPi) return a;
    const double u = (a + kPi) / (2 * kPi);
    return static_cast<float>((u - std::floor(u)) * 2 * kPi - kPi);
}

bool read_header(VFile *f, char word[81]) {
    // Cleared first so that a failed read matches no heading, instead of leaving the previous word
    // to match again. The width 80 leaves room for the terminator.
    word[0] = 0;
    return vfile_scanf(f, " %80s ", word) == 1;
}

// Reads "%d" entries into list, counting those below 100000.
void read_entries(VFile *f, std::vector<int> &list, int &sections) {
    while (static_cast<int>(list.size()) < kMaxLapEntries) {
        int e = 0;
        // The list carries no length; the first text that is not an integer, such as the next
        // heading, ends it.
        if (vfile_scanf(f, "%d", &e) != 1) break;
        list.push_back(e);
        if (e < kLapEntryUncounted) ++sections;
    }
}

// Limits an entry to an existing gate while keeping its uncounted mark. With 5 gates, 7 becomes 4,
// 100007 becomes 100004 and -3 becomes 0. An entry never crosses the 100000 border, so section
// counts taken before this step stay right. The result is meaningful only for gate_count of at
// least 1.
int normalise_entry(int e, int gate_count) {
    if (e < 0) return 0;
    const int flag = e >= kLapEntryUncounted ? kLapEntryUncounted : 0;
    int rest = e % kLapEntryUncounted;
    if (rest > gate_count - 1) rest = gate_count - 1;
    return flag + rest;
}

} // namespace

TimingGates &track_gates() {
    return g_gates;
}

void gates_free() {
    free_store(g_gates);
    g_gates.start_gate_count = 0;
}

// Passes run through the first lap once and then repeat the normal lap. With lengths 3 and 4, pass
// 2 reads index 2, pass 7 wraps to index 3 and pass 8 reads index 4. The entry may still carry the
// 100000 mark. A negative pass or an empty store gives -1, and the length test also keeps the
// modulo from dividing by zero.
int gates_schedule_entry(int pass) {
    const TimingGates &g = g_gates;
    if (pass < 0 || g.gate_count == 0 || g.normal_lap_length <= 0) return -1;
    if (pass < g.first_lap_length) return g.lap_schedule[pass];
    return g.lap_schedule[g.first_lap_length + (pass - g.first_lap_length) % g.normal_lap_length];
}

void gates_load(const char *file_name) {
    TimingGates &g = g_gates;
    // Done before the file is opened, so a missing file leaves no gates rather than those of the
    // previous track.
    free_store(g);
    g.start_gate_count = 0;
    VFile *f = vfile_open(file_name, "rb");
    if (!f) return;

    char word[81];
    read_header(f, word);
    if (std::strcmp(word, "startinggate:") == 0) {
        while (g.start_gate_count < kMaxStartGates) {
            float x, y, z, a;
            if (vfile_scanf(f, " [ %f %f %f ] %f ", &x, &y, &z, &a) != 4) break;
            a = wrap_angle(a);
            const int i = g.start_gate_count++;
            g.start_gates[i][0] = x;
            g.start_gates[i][1] = y;
            g.start_gates[i][2] = z;
            g.start_gate_angle[i] = a;
            // The statue stands 3 units from the gate, against the direction (sin a, cos a): at
            // angle 0 only z drops by 3.
            g.start_gate_statue[i] =
                statue_add(x - 3 * std::sin(a), y, z - 3 * std::cos(a), a, "@startgate.qd",
                           "@startgate.ppm", "@startgate.shp");
        }
        read_header(f, word);
    }
    std::vector<TimingGate> gates;
    std::vector<int> first, normal;
    int first_sections = 0, normal_sections = 0;
    // If there was no start section, word still holds the file's first heading, so that section is
    // optional. Lap lists are looked for only after a checkpoints section.
    if (std::strcmp(word, "checkpoints:") == 0) {
        while (static_cast<int>(gates.size()) < kMaxTimingGates) {
            TimingGate t{};
            if (vfile_scanf(f, "%f [ %f %f %f ] [ %f %f %f ] ", &t.size, &t.x, &t.y, &t.z, &t.dx,
                            &t.dy, &t.dz) != 7)
                break;
            gates.push_back(t);
        }
        read_header(f, word);
        if (std::strcmp(word, "firstlap:") == 0) {
            read_entries(f, first, first_sections);
            read_header(f, word);
        }
        if (std::strcmp(word, "normallap:") == 0) read_entries(f, normal, normal_sections);
    }
    vfile_close(f);

    const int count = static_cast<int>(gates.size());
    for (int &e : first)
        e = normalise_entry(e, count);
    for (int &e : normal)
        e = normalise_entry(e, count);
    // All or nothing: without gates, or with a lap that is empty or has only uncounted entries,
    // the arrays stay null and the counts zero. Start gates read above are kept.
    if (count < 1 || first.empty() || normal.empty() || first_sections < 1 || normal_sections < 1)
        return;

    const int sections = first_sections + normal_sections;
    const size_t lines = static_cast<size_t>(sections) * kRobotLinesPerSection;
    g.robot_lines = static_cast<RobotLine *>(mem_alloc_or_exit(lines * sizeof(RobotLine)));
    // Every line is initialised, since free_store later frees the samples pointer of each one.
    for (size_t i = 0; i < lines; ++i)
        g.robot_lines[i] = empty_line();
    g.lap_plan = static_cast<int32_t *>(
        mem_alloc_or_exit(static_cast<size_t>(kLapPlanRows) * sections * sizeof(int32_t)));
    std::memset(g.lap_plan, 0, static_cast<size_t>(kLapPlanRows) * sections * sizeof(int32_t));
    g.timing_gates =
        static_cast<TimingGate *>(mem_alloc_or_exit(gates.size() * sizeof(TimingGate)));
    std::memcpy(g.timing_gates, gates.data(), gates.size() * sizeof(TimingGate));
    const size_t entries = first.size() + normal.size();
    // Both laps share one array, the first lap in front; gates_schedule_entry and gates_save rely
    // on first_lap_length as the offset of the normal lap.
    g.lap_schedule = static_cast<int32_t *>(mem_alloc_or_exit(entries * sizeof(int32_t)));
    for (size_t i = 0; i < first.size(); ++i)
        g.lap_schedule[i] = first[i];
    for (size_t i = 0; i < normal.size(); ++i)
        g.lap_schedule[first.size() + i] = normal[i];
    g.gate_count = count;
    g.first_lap_length = static_cast<int>(first.size());
    g.normal_lap_length = static_cast<int>(normal.size());
    g.first_lap_sections = first_sections;
    g.normal_lap_sections = normal_sections;
    g.robot_line_serial = 0;
    if (run_options().debug_level)
        velk_log("Found %d timing gates, first lap has %d gates, normal lap has %d\n", count,
                 g.first_lap_length, g.normal_lap_length);
}

// Returns 1 on success, or 0 after a console message. Sections are written in the order gates_load
// expects them, and empty ones are left out. Lap entries go out as normalised on loading, so a
// file that held 7 with only 5 gates is saved with 4.
int gates_save() {
    const TimingGates &g = g_gates;
    const std::string name = std::string("@") + track_state().track_folder + "/timing_gates";
    FsSafeWrite w;
    if (!fs_safe_write_open(&w, name.c_str())) {
        console_print("Can't open 'timing_gates'\n");
        return 0;
    }
    VFile *f = w.file;
    if (g.start_gate_count > 0) {
        vfile_printf(f, "startinggate:\n");
        for (int i = 0; i < g.start_gate_count; ++i) {
            // Nine significant digits are enough for a float to read back as exactly the same
            // value.
            vfile_printf(f, "[%.9g %.9g %.9g]", g.start_gates[i][0], g.start_gates[i][1],
                         g.start_gates[i][2]);
            vfile_printf(f, " %.9g\n", g.start_gate_angle[i]);
        }
    }
    if (g.gate_count > 0) {
        vfile_printf(f, "checkpoints:\n");
        for (int i = 0; i < g.gate_count; ++i) {
            const TimingGate &t = g.timing_gates[i];
            vfile_printf(f, "%.9g ", t.size);
            vfile_printf(f, "[%.9g %.9g %.9g]", t.x, t.y, t.z);
            vfile_printf(f, " ");
            vfile_printf(f, "[%.9g %.9g %.9g]", t.dx, t.dy, t.dz);
            vfile_printf(f, "\n");
        }
    }
    if (g.first_lap_length > 0) {
        vfile_printf(f, "firstlap:\n");
        for (int i = 0; i < g.first_lap_length; ++i)
            vfile_printf(f, "%d ", g.lap_schedule[i]);
        vfile_printf(f, "\n");
    }
    if (g.normal_lap_length > 0) {
        vfile_printf(f, "normallap:\n");
        for (int i = 0; i < g.normal_lap_length; ++i)
            vfile_printf(f, "%d ", g.lap_schedule[g.first_lap_length + i]);
        vfile_printf(f, "\n");
    }
    // Success is reported only after the commit; a failure here gives the same message as a failed
    // open.
    if (!fs_safe_write_commit(&w)) {
        console_print("Can't open 'timing_gates'\n");
        return 0;
    }
    return 1;
}
