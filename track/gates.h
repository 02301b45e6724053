// Timing gates: the checkpoints a rider must cross in order, the two lap
// schedules (first lap from the start gate, then the normal lap repeated),
// the starting positions, and the robot line store and lap-plan table whose
// sizes follow from the schedules. Read from the track's "timing_gates".
#pragma once

#include "bike/autopilot/robot_line.h"

#include <cstdint>

constexpr int kMaxTimingGates = 256;
constexpr int kMaxLapEntries = 256; // per schedule
constexpr int kMaxStartGates = 40;
// A schedule entry of at least this names gate (entry - 100000) and starts no
// counted section.
constexpr int kLapEntryUncounted = 100000;
constexpr int kLapPlanRows = 3;

// One checkpoint.
struct TimingGate {
    float x, y, z;       // centre
    float dx, dy, dz;    // facing, as written (not normalised)
    float size;          // horizontal reach from the centre, ft
    int32_t yellow_flag; // set each frame by the renderer
};

struct TimingGates {
    TimingGate *timing_gates; // gate_count of them; null without gates
    int32_t gate_count;       // 0: the track has no timing gates
    int32_t *lap_schedule;    // first-lap entries, then the normal-lap entries
    int32_t first_lap_length, normal_lap_length;
    int32_t first_lap_sections, normal_lap_sections; // entries below 100000
    float start_gates[kMaxStartGates][3];
    float start_gate_angle[kMaxStartGates]; // radians in [-pi, pi]
    int32_t start_gate_statue[kMaxStartGates];
    int32_t start_gate_count;
    // (first_lap_sections + normal_lap_sections) x 45, first-lap sections
    // first; null without gates.
    RobotLine *robot_lines;
    int32_t *lap_plan; // 3 rows of (first_lap_sections + normal_lap_sections)
    int32_t robot_line_serial;
};

// The gates of the loaded track.
TimingGates &track_gates();

// Reads a "timing_gates" file (a data name or a path). Without the file, or
// without at least one checkpoint and both schedules with a counted section,
// gate_count is 0 and there is no line store (start gates and their statues
// stay). Each start gate adds its statue through statue_add.
void gates_load(const char *file_name);
// Writes "@" + track folder + "/timing_gates" through a temporary file. 1, or
// 0 after "Can't open 'timing_gates'\n" on the console.
int gates_save();
// Frees the gate arrays, schedules, line store (with the lines' samples) and
// lap plan; the start gates go too. The statues are the track's.
void gates_free();

// The schedule entry of gate pass i (0-based), -1 for i < 0 or without gates.
int gates_schedule_entry(int pass);
// The checkpoint index an entry names (flag taken off).
inline int gates_entry_gate(int entry) {
    return entry >= kLapEntryUncounted ? entry - kLapEntryUncounted : entry;
}
