// Lap progress: a bike's gate passes through the lap schedule of the timing
// gates, the tick of each pass, laps, lap times and the finish; and the
// per-tick gate test that detects and records each pass. Ticks are 1/128 s.
//
// Pass i (0-based) belongs to schedule entry i for i < A (first-lap length),
// else to entry A + (i - A) mod B (B = normal-lap length). The pass that
// completes lap n >= 1 is A - 1 + B (n - 1).
#pragma once

#include <cstdint>

struct BikeState;

// Crossing lists never grow past this many passes (1000 laps of the longest
// schedule fit); indices beyond it, like negative ones, are ignored.
constexpr int kLapMaxCrossings = 1 << 18;

int lap_get_progress(const BikeState *bike);
// Cuts the crossing list to n entries; a lower progress clears `finished`;
// `stuck` = 0. n is clamped to 0..kLapMaxCrossings.
void lap_set_progress(BikeState *bike, int n);
// Extends the list with -1 up to index i and stores the tick there; an index
// outside 0..kLapMaxCrossings-1 is ignored.
void lap_set_crossing_tick(BikeState *bike, int i, int tick);
// The tick of pass i, -1 when unknown or outside the list.
int lap_get_crossing_tick(const BikeState *bike, int i);
// 0 without timing gates or before the first lap is done; else
// (progress - A) / B + 1.
int lap_laps_completed(const BikeState *bike);
// The gate within the lap: progress below A, else (progress - A) mod B + 1;
// 0 without gates.
int lap_gate_in_lap(const BikeState *bike);
// Lap n in seconds (n < 0: the last completed lap); 0 without gates, for a
// lap not completed or when a tick is unknown.
float lap_time(const BikeState *bike, int n);
// The finish test: a bike has finished on the first lap line it crosses at
// or after the leader's finish. Sets and keeps `finished`.
int lap_check_finished(BikeState *bike);
// Counted line sections among the first n passes.
int lap_sections_passed(int n);

// Once per tick after the bike's step: path samples, the stuck state, the
// gate test and the recording of a pass, the finish and the running order.
// Does nothing without timing gates or once the bike has finished. The gate
// test follows the front wheel as the rider frame of this tick places it:
// `frame` for a rider put into a frame this tick (format 4 or 5), else the
// frame the bike's own pose packs to; without a loaded terrain (no frame can
// hold a position) the front wheel body itself.
void lap_check_gates_and_learn(BikeState *bike, const uint8_t *frame = nullptr);
// The gate test alone, as lap_check_gates_and_learn would make it now: the
// pass it finds (-1 none) and its place against the progress. It reads only
// the bike's progress, crossings and pose, so it may run beside the race;
// lap_check_gates_tested then does the rest with it in the race's order, as
// long as nothing changed those between.
struct LapGateTest {
    int pass = -1, delta = 0;
};
LapGateTest lap_gate_test(const BikeState *bike, const uint8_t *frame = nullptr);
void lap_check_gates_tested(BikeState *bike, const LapGateTest &test);

// ---- What lap progress asks of the race ------------------------------------

// The bike of slot 0..39 (null = none, and for any other slot), as the
// running order sees them.
void race_set_slot_bike(int slot, BikeState *bike);
BikeState *race_slot_bike(int slot);

// One entry of the running order.
struct RunningOrderEntry {
    int32_t slot;
    int32_t passes;    // the bike's progress
    int32_t last_tick; // tick of the last pass, 0 with none
};

// Placeholder until the results: the running order's rebuild (every slot
// with a bike, more passes first, then the earlier last pass, then the lower
// slot). Halfway and finishing laps, penalties and the results file come
// with the race.
int results_running_order_count();
const RunningOrderEntry *results_running_order(); // count entries, leader first
// Back to no slots, an empty running order, gate drop 0, finishing lap
// 1000000. For tests.
void race_reset_for_tests();
