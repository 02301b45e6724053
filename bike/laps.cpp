/*
 * Follows each bike through the timing gates and derives laps, lap times, sections and the finish
 * from that. Passes are numbered from 0 over the whole race, the first lap having A of them and
 * each later lap B, and progress is the pass expected next. lap_gate_test finds a pass without
 * changing the bike, and lap_check_gates_tested then records it, feeds the autopilot's learning
 * and decides the finish. Crossing ticks are kept per pass, with -1 for unknown. The examples
 * below use A = 5 and B = 4.
 */
#include "bike/laps.h"

#include "bike/autopilot/control.h"
#include "bike/autopilot/learn.h"
#include "bike/bike.h"
#include "bike/frame.h"
#include "bike/step.h"
#include "core/sort.h"
#include "game/race.h"
#include "game/results.h"
#include "track/gates.h"
#include "track/terrain.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace {


bool is_lap_end(int pass) {
    const TimingGates &g = track_gates();
    // Passes 4, 8 and 12 end laps. The lap length must not be 0, so gate_count is checked before
    // this is called.
    const int k = pass + 1 - g.first_lap_length;
    return k >= 0 && k % g.normal_lap_length == 0;
}

float frame_speed(const BikeState *bike) {
    const dReal *v = dBodyGetLinearVel(bike->bodies[kBodyFrame]);
    return static_cast<float>(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
}


const RunningOrderEntry *leader() {
    return results_running_order_count() > 0 ? &results_running_order()[0] : nullptr;
}

} // namespace

// ---- Race slots ----------------------------------------------------------------

void race_set_slot_bike(int slot, BikeState *bike) {
    if (slot >= 0 && slot < kRaceSlots) rider_slots().bikes[slot] = bike;
}
BikeState *race_slot_bike(int slot) {
    return slot >= 0 && slot < kRaceSlots ? rider_slots().bikes[slot] : nullptr;
}
// No race: a time limit no test reaches (the longest a race may have) keeps
// the finish undecided.
void race_reset_for_tests() {
    race_reset_state();
    race_clock().time_limit = kRaceMaxTicks;
}

// ---- Lap progress ------------------------------------------------------------

int lap_get_progress(const BikeState *bike) {
    return bike->progress;
}

void lap_set_progress(BikeState *bike, int n) {
    if (n < 0) n = 0;
    if (n > kLapMaxCrossings) n = kLapMaxCrossings;
    // Compared with the old progress, so it must come before the assignment below. Moving back
    // reopens a finished race for this bike.
    if (n < bike->progress) bike->finished = 0;
    // Ticks of passes that now lie ahead are dropped, or lap_gate_test would take them as already
    // recorded.
    if (bike->crossing_ticks.count > n) bike->crossing_ticks.count = n;
    bike->progress = n;
    bike->assist.stuck = 0;
}

void lap_set_crossing_tick(BikeState *bike, int i, int tick) {
    if (i < 0 || i >= kLapMaxCrossings) return;
    GrowArray<int32_t> &list = bike->crossing_ticks;
    const int32_t unknown = -1;
    // Pads the list with -1 up to i, so skipped passes read as unknown: with 3 entries and i = 5,
    // entries 3, 4 and 5 are appended and then 5 is set. If an append fails, the tick is not
    // stored.
    while (list.count <= i)
        if (!grow_append(list, unknown)) break;
    if (i < list.count) list.data[i] = tick;
}

int lap_get_crossing_tick(const BikeState *bike, int i) {
    const int32_t *t = grow_get(bike->crossing_ticks, i);
    return t ? *t : -1;
}

int lap_laps_completed(const BikeState *bike) {
    const TimingGates &g = track_gates();
    if (g.gate_count == 0 || bike->progress < g.first_lap_length) return 0;
    // Progress 5 to 8 gives 1 lap and 9 gives 2.
    return (bike->progress - g.first_lap_length) / g.normal_lap_length + 1;
}

int lap_gate_in_lap(const BikeState *bike) {
    const TimingGates &g = track_gates();
    if (g.gate_count == 0) return 0;
    if (bike->progress < g.first_lap_length) return bike->progress;
    // Runs from 1 to B in later laps, while the first lap runs from 0 to A - 1: progress 4 gives
    // 4, 5 gives 1, 8 gives 4 and 9 gives 1 again.
    return (bike->progress - g.first_lap_length) % g.normal_lap_length + 1;
}

float lap_time(const BikeState *bike, int n) {
    const TimingGates &g = track_gates();
    if (g.gate_count == 0) return 0;
    const int A = g.first_lap_length, B = g.normal_lap_length;
    const int done = lap_laps_completed(bike);
    // A negative n asks for the last completed lap. Laps not completed give 0.
    if (n < 0) n = done;
    if (n <= 0 || n > done) return 0;
    // The first lap runs from the gate drop, later ones from the pass that ended the lap before.
    // Lap 3 runs from pass 8 to pass 12.
    const int start = n == 1 ? race_clock().gate_drop_tick
                             : lap_get_crossing_tick(bike, A - 1 + B * (n - 2));
    const int end = lap_get_crossing_tick(bike, A - 1 + B * (n - 1));
    if (start == -1 || end == -1) return 0;
    return static_cast<float>(end - start) * kBikeTick;
}

int lap_check_finished(BikeState *bike) {
    if (bike->finished) return 1;
    const TimingGates &g = track_gates();
    const RunningOrderEntry *lead = leader();
    if (g.gate_count == 0 || !lead) return 0;
    const int64_t A = g.first_lap_length, B = g.normal_lap_length;
    const int64_t F = race_clock().finishing_lap;
    // The pass that completes lap F: 12 for F = 3. The 64-bit sum keeps a large lap count from
    // overflowing before the range check.
    const int64_t finish_pass = A + B * (F - 1) - 1;
    if (finish_pass < 0 || finish_pass >= kLapMaxCrossings) return 0;
    if (lead->passes <= finish_pass) return 0;
    const BikeState *leader_bike = race_slot_bike(lead->slot);
    if (!leader_bike) return 0;
    const int leader_tick = lap_get_crossing_tick(leader_bike, static_cast<int>(finish_pass));
    if (leader_tick == -1) return 0;
    if (bike->progress < A) return 0;
    // The bike's latest lap-ending pass: progress 10 gives pass 8. If it was made at or after the
    // leader's finishing tick, the bike is done, so a lapped rider finishes at the next line
    // crossing without riding the missing laps.
    const int64_t line_pass = A - 1 + B * ((bike->progress - A) / B);
    if (lap_get_crossing_tick(bike, static_cast<int>(line_pass)) >= leader_tick) {
        bike->finished = 1;
        return 1;
    }
    return 0;
}

int lap_sections_passed(int n) {
    const TimingGates &g = track_gates();
    if (n <= 0 || g.gate_count == 0) return 0;
    const int A = g.first_lap_length, B = g.normal_lap_length;
    int count = 0;
    if (n < A) {
        for (int i = 0; i < n; ++i)
            if (g.lap_schedule[i] < kLapEntryUncounted) ++count;
        return count;
    }
    // Whole laps use the stored totals and only the rest is walked. For n = 12 that is the first
    // lap, one normal lap and the 3 schedule entries from index 5.
    count = g.first_lap_sections + ((n - A) / B) * g.normal_lap_sections;
    const int rest = (n - A) % B;
    for (int i = 0; i < rest; ++i)
        if (g.lap_schedule[A + i] < kLapEntryUncounted) ++count;
    return count;
}

LapGateTest lap_gate_test(const BikeState *bike, const uint8_t *rider_frame) {
    const TimingGates &g = track_gates();
    LapGateTest test;
    if (g.gate_count == 0) return test;
    double w[3];
    const Terrain *ground = terrain_current();
    if (ground->heights && ground->extent > 0) {
        // The pose alone: the wheel point needs nothing of the riding state.
        uint8_t own[kFrameSize] = {};
        if (!rider_frame) frame_pack_pose(bike, own);
        frame_front_wheel_point(bike, rider_frame ? rider_frame : own, w);
    } else {
        const dReal *body = dBodyGetPosition(bike->bodies[kBodyFrontWheel]);
        for (int k = 0; k < 3; ++k) w[k] = body[k];
    }
    bool missing = false;
    // Offsets from the expected pass. -1, normally the pass just made, is not tried, so a wheel
    // still inside that gate's circle does not record it again.
    for (const int d : {-3, -2, 0, 1, 2}) {
        const int gi = bike->progress + d;
        if (gi < 0) continue;
        if (lap_get_crossing_tick(bike, gi) == -1) missing = true;
        const TimingGate &gate = g.timing_gates[gates_entry_gate(gates_schedule_entry(gi))];
        // Height is ignored. The wheel must be within the gate's radius and not behind it along
        // its direction: with size 5 and direction (1, 0), offset (3, 4) passes and (-3, 4) does
        // not.
        const double ox = w[0] - gate.x, oz = w[2] - gate.z;
        const bool passed = ox * ox + oz * oz <= static_cast<double>(gate.size) * gate.size &&
                            ox * gate.dx + oz * gate.dz >= 0;
        if (!passed) {
            // An unrecorded lap end cannot be skipped: at progress 8, passes 9 and 10 are not
            // tried until the wheel has made pass 8.
            if (is_lap_end(gi) && lap_get_crossing_tick(bike, gi) == -1) break;
            continue;
        }
        // An earlier gate counts only if it, or one tried before it, has no tick. At progress 10
        // with pass 7 unknown, riding through that gate returns pass 7 with delta -3, and progress
        // then drops back to 8.
        if (d >= 0 || missing) {
            test.pass = gi;
            test.delta = d;
            break;
        }
    }
    return test;
}

void lap_check_gates_and_learn(BikeState *bike, const uint8_t *rider_frame) {
    const TimingGates &g = track_gates();
    if (g.gate_count == 0 || bike->finished) return;
    lap_check_gates_tested(bike, lap_gate_test(bike, rider_frame));
}

// The test must have been made at the bike's present progress, since delta is relative to it.
void lap_check_gates_tested(BikeState *bike, const LapGateTest &test) {
    const TimingGates &g = track_gates();
    if (g.gate_count == 0 || bike->finished) return;
    const int A = g.first_lap_length, B = g.normal_lap_length;
    const int tick = race_clock().tick;
    const bool robot = bike->personality != 0;
    dBodyID frame = bike->bodies[kBodyFrame];
    const float v = frame_speed(bike);

    // 1. Path sample.
    if (tick % 32 == 0 && !robot) {
        const dReal *p = dBodyGetPosition(frame);
        RobotLineSample s;
        s.x = static_cast<float>(p[0]);
        s.y = static_cast<float>(p[1]);
        s.z = static_cast<float>(p[2]);
        // A negative speed marks a sample taken with neither wheel in the ground.
        s.speed = (bike->front.depth <= 0 && bike->rear.depth <= 0) ? -v : v;
        s.lean = bike_lean_angle(frame);
        // Two buffers alternate by section, so a finished section's path is still there when its
        // last gate is recorded.
        grow_append(bike->path_samples[lap_sections_passed(bike->progress) % 2], s);
    }

    // 2. Stuck.
    int32_t &stuck = bike->assist.stuck;
    // 0 is moving, 1 is newly stuck and 2 is already dealt with, so one stop is charged to the
    // robot's line once. The 256 ticks after the gate drop allow for the start.
    if (stuck == 0 && tick - race_clock().gate_drop_tick > 256 && v < 5) stuck = 1;
    if (stuck == 1) {
        stuck = 2;
        if (robot) {
            autopilot_line_fail(bike, lap_sections_passed(bike->progress));
            const int last = lap_get_crossing_tick(bike, bike->progress - 1);
            // A stop within 128 ticks of the last pass is also charged to the line for the section
            // count before that pass.
            if (bike->progress > 0 && last != -1 && tick - last < 128)
                autopilot_line_fail(bike, lap_sections_passed(bike->progress - 1));
        }
        autopilot_clear_line_ids(bike);
    }

    // 3. Gate test, made before.
    const int pass = test.pass, delta = test.delta;
    if (pass < 0 || pass >= kLapMaxCrossings) return;

    // 4. Recording.
    if (stuck != 0) bike->path_spoiled |= 1 << (lap_sections_passed(bike->progress) % 2);
    // The spoiled bit above belongs to the section just ridden, so it has to be set before
    // progress changes.
    bike->progress = pass;
    lap_set_crossing_tick(bike, pass, tick);

    // 5. A section-ending gate.
    if (gates_schedule_entry(pass) < kLapEntryUncounted) {
        // sec leaves out this pass, so it is the number of the section ending here, and the next
        // one is sec + 1.
        const int sec = lap_sections_passed(pass);
        if (!robot) {
            // Any other delta means that gates were skipped or gone back to, so neither buffer
            // holds one whole section.
            if (delta == 0) {
                if (sec > 0 && g.robot_lines) autopilot_learn_section(bike, pass, sec);
                // Frees the buffer the next section will write to: after section 3, buffer 0 still
                // holds section 2 and is cleared for section 4.
                grow_clear(bike->path_samples[(sec + 1) % 2]);
                bike->path_spoiled &= ~(1 << ((sec + 1) % 2));
            } else {
                // A spoiled flag goes with its path, so a fresh path is
                // not refused for the old one's stop.
                grow_clear(bike->path_samples[0]);
                grow_clear(bike->path_samples[1]);
                bike->path_spoiled = 0;
            }
        } else {
            if (sec > 0 && g.robot_lines) autopilot_robot_statistics(bike, pass, sec);
            grow_clear(bike->path_samples[0]);
            grow_clear(bike->path_samples[1]);
            bike->path_spoiled = 0;
        }
    }

    // 6. Lap and finish.
    bike->progress = pass + 1;
    const int k = bike->progress - A;
    if (k >= 0 && k % B == 0 && !bike->finished) {
        const int64_t F = race_clock().finishing_lap;
        const int64_t fi = F == 0 ? 0 : A - 1 + static_cast<int64_t>(B) * (F - 1);
        const RunningOrderEntry *lead = leader();
        // The running order is not yet updated for this pass, so a leader finishes by the second
        // test, on completing F laps. Once the leader's passes exceed fi, any lap end finishes the
        // other bikes too.
        if ((lead && lead->passes > fi) || k / B + 1 >= F) {
            bike->finished = 1;
            if (robot) autopilot_slow_line_after_finish(bike);
        }
    }

    // 7. Running order.
    results_update();
    // Reached only when a pass was recorded, so a stuck bike stays marked until its next gate.
    stuck = 0;
}
