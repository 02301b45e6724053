// Running order, the final order with its cut-track penalties, the halfway
// and finishing laps of timed races, and the results file "results.txt".
#pragma once

#include "bike/laps.h" // RunningOrderEntry, results_running_order

struct BikeState;

// Rebuilds the running order and decides the halfway and finishing laps;
// once every rider is done, computes the penalties and the final order,
// writes "@results.txt" (when the winner finished) and marks the results
// final. Does nothing while the results are final.
void results_update();
// sort_heap comparator over RunningOrderEntry: more passes first, then the
// earlier last pass, then the lower slot.
int results_compare_running_order(const void *a, const void *b);
// Typical ticks from gate pass start to gate pass end over the riders of the
// running order; 7680 (60 s) when no rider has such a stretch.
int results_typical_gate_time(int start, int end);

// The final order (valid once the results are final): passes and tick
// include the penalties; penalty ticks per entry in the same order.
int results_final_count();
const RunningOrderEntry *results_final_order();
const int *results_final_penalties();
// Empties the running and final orders (race start).
void results_clear();

// Laps of p passes: 0 below the first lap's passes, else counted by the
// normal lap; 0 without timing gates.
int results_laps_of_passes(int passes);

// Cut-track penalty ticks of the first passes of a bike: for each run of
// passes without a tick, the ride from the pass before the run to the next
// known one must take at least the typical time plus 1 s.
int results_cut_penalty(const BikeState *bike, int passes);
