/*
 * Ranks the riders while a race runs and settles the final result once all of them are done. Each
 * results_update rebuilds and sorts the running order from the lap module's gate passes, sets the
 * halfway and finishing laps in the race clock, and stops there while a rider is still racing.
 * After that it builds the final order, charges penalties for missed gates, sorts again, may write
 * the results file and hands over to the series. The penalties compare a rider with the field
 * through the stored running order, so that order must be built before they are worked out.
 */
#include "game/results.h"
#include "net/net.h"

#include "bike/bike.h"
#include "bike/laps.h"
#include "core/fs.h"
#include "core/sort.h"
#include "core/vfile.h"
#include "game/race.h"
#include "game/series.h"
#include "track/gates.h"
#include "track/track.h"

#include <cstdint>
#include <climits>
#include <ctime>

namespace {

// The running order is rewritten by each update until the result is final; the final arrays are
// filled once, then. final_penalty[k] belongs to final_order[k], so the two must be moved
// together.
struct ResultsModule {
    RunningOrderEntry order[kRaceSlots];
    int order_count;
    RunningOrderEntry final_order[kRaceSlots];
    int final_penalty[kRaceSlots];
    int final_count;
};
ResultsModule g_results{};

int first_lap() { return track_gates().first_lap_length; }
int normal_lap() { return track_gates().normal_lap_length; }
bool have_gates() { return track_gates().gate_count > 0 && normal_lap() > 0; }

BikeState *slot_bike(int slot) {
    return slot >= 0 && slot < kRaceSlots ? rider_slots().bikes[slot] : nullptr;
}

void build_order(RunningOrderEntry *out, int *count) {
    *count = 0;
    for (int s = 0; s < kRaceSlots; ++s) {
        const BikeState *bike = rider_slots().bikes[s];
        if (!bike) continue;
        const int passes = lap_get_progress(bike);
        // A rider without a pass gets tick 0, so such riders tie and rank by slot.
        const int tick = passes > 0 ? lap_get_crossing_tick(bike, passes - 1) : 0;
        out[(*count)++] = {s, passes, tick};
    }
}

// Ticks of passes from..to all known (from < 0 stands for the race start).
bool ticks_known(const BikeState *bike, int from, int to) {
    for (int i = from < 0 ? 0 : from; i <= to; ++i)
        if (lap_get_crossing_tick(bike, i) == -1) return false;
    return true;
}

// The pass that ends lap n (n >= 1).
int64_t lap_end_pass(int64_t n) { return first_lap() + normal_lap() * (n - 1) - 1; }

// The leader's completed laps, leaving out laps completed at or after the
// time limit (the update may run long after time ran out).
int laps_before_time_out(const BikeState *bike, int time_limit) {
    // Counts back from the laps completed now to those completed in time. With a limit of 7680, a
    // lap 5 ended at 7700 is dropped and a lap 4 ended at 7000 stops the search, giving 4.
    int L = lap_laps_completed(bike);
    while (L > 0) {
        const int t = lap_get_crossing_tick(bike, int(lap_end_pass(L)));
        if (t < time_limit) break; // unknown (-1) counts as before
        --L;
    }
    return L;
}


// The best lap (laps from 2 on), 0 when none.
int best_lap(BikeState *bike) {
    const int n = lap_laps_completed(bike);
    if (n < 2) return 0;
    // A time of 0 counts as unknown and loses to any later lap. Times of 0, 61.5 and 60.9 for laps
    // 2 to 4 move h from 2 to 3 to 4. Equal times keep the earlier lap; if all are 0 the last lap
    // is returned.
    int h = 2;
    for (int d = 3; d <= n; ++d) {
        if (lap_time(bike, h) == 0)
            h = d;
        else if (lap_time(bike, d) == 0)
            continue;
        else if (lap_time(bike, h) > lap_time(bike, d))
            h = d;
    }
    return h;
}

void write_time(VFile *f, int64_t ms) {
    if (ms < 0) ms = 0;
    // 95250 ms comes out as 1:35.250.
    vfile_printf(f, "%3d:%02d.%03d", int(ms / 60000), int(ms / 1000 % 60), int(ms % 1000));
}

void write_results_file() {
    const RaceClock &clock = race_clock();
    FsSafeWrite w;
    if (!fs_safe_write_open(&w, "@results.txt")) return;
    VFile *f = w.file;
    vfile_printf(f, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", clock.time_limit / 128.0, clock.laps,
                 track_state().track_folder.c_str(), long(std::time(nullptr)));
    vfile_printf(f, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time",
                 "BLap", "Best Time");
    for (int k = 0; k < g_results.final_count; ++k) {
        const RunningOrderEntry &e = g_results.final_order[k];
        BikeState *bike = slot_bike(e.slot);
        // Riders who went silent before finishing are in the final order but get no row.
        if (!bike || !lap_check_finished(bike)) continue;
        vfile_printf(f, "%4s | %12s | %4d | ", bike_get_plate_text(bike), bike_get_model_name(bike),
                     results_laps_of_passes(e.passes));
        // last_tick already holds the time penalty and e.passes the laps taken off, so this row
        // shows the penalised result. The gate times further down are the raw crossings.
        const double total = (double(e.last_tick) - clock.gate_drop_tick) / 128.0;
        write_time(f, int64_t(total * 1000.0));
        const int h = best_lap(bike);
        vfile_printf(f, " | %4d | ", h);
        write_time(f, int64_t(double(lap_time(bike, h)) * 1000.0));
        vfile_puts(f, "\r\n");
    }
    const int A = first_lap(), B = normal_lap();
    // Groups the crossings into one text line per lap. With A = 10 and B = 8, passes 0 to 9 give
    // 0, 10 to 17 give 1 and 18 starts 2.
    auto lap_of = [&](int i) { return i < A ? 0 : (i - A) / B + 1; };
    for (int k = 0; k < g_results.final_count; ++k) {
        BikeState *bike = slot_bike(g_results.final_order[k].slot);
        if (!bike || !lap_check_finished(bike)) continue;
        const int n = lap_get_progress(bike);
        vfile_printf(f, "\r\n%d\r\n", n);
        for (int i = 0; i < n; ++i) {
            const int t = lap_get_crossing_tick(bike, i);
            if (t == -1)
                vfile_printf(f, "%8d", -1);
            else
                vfile_printf(f, "%8.3f", (double(t) - clock.gate_drop_tick) / 128.0);
            vfile_puts(f, i + 1 < n && lap_of(i + 1) == lap_of(i) ? " " : "\r\n");
        }
    }
    fs_safe_write_commit(&w);
}

} // namespace

// Walks the passes, keeping the last known tick T and the number g of unknown passes since. The
// next known pass closes the gap and is charged for being faster than the field's typical time
// plus one second (128 ticks). For ticks 1000, -1, -1, 1200 and a typical 600, 728 - 200 adds 528.
// Unknown passes at the end are not charged.
int results_cut_penalty(const BikeState *bike, int passes) {
    int penalty = 0, T = 0, g = 0;
    for (int i = 0; i < passes; ++i) {
        const int t = lap_get_crossing_tick(bike, i);
        if (t == -1) {
            ++g;
            continue;
        }
        if (g > 0) {
            // i - g - 1 is the last known pass, or -1 when none was known yet; T is then still 0,
            // matching the race start.
            const int expected = results_typical_gate_time(i - g - 1, i) + 128;
            const int actual = t - T;
            if (expected > actual) penalty += expected - actual;
        }
        T = t;
        g = 0;
    }
    return penalty;
}

int results_compare_running_order(const void *pa, const void *pb) {
    const auto *a = static_cast<const RunningOrderEntry *>(pa);
    const auto *b = static_cast<const RunningOrderEntry *>(pb);
    if (a->passes != b->passes) return a->passes > b->passes ? -1 : 1;
    if (a->last_tick != b->last_tick) return a->last_tick < b->last_tick ? -1 : 1;
    // The slot decides last, so no two riders compare equal and the order does not hang on how the
    // sort treats ties.
    return a->slot < b->slot ? -1 : (a->slot > b->slot ? 1 : 0);
}

int results_laps_of_passes(int passes) {
    // The gate check also keeps the division below from a zero lap length. With laps of 10 then 8
    // passes, 9 passes give 0 laps, 10 give 1 and 18 give 2.
    if (!have_gates() || passes < first_lap()) return 0;
    return (passes - first_lap()) / normal_lap() + 1;
}

int results_typical_gate_time(int start, int end) {
    const int A = first_lap(), B = normal_lap();
    int64_t sum = 0;
    int contributors = 0;
    for (int k = 0; k < g_results.order_count; ++k) {
        const BikeState *bike = slot_bike(g_results.order[k].slot);
        if (!bike) continue;
        const int passes = lap_get_progress(bike);
        // A stretch starting in the first lap happens once per rider, so each gives one sample at
        // most.
        if (start < A || B <= 0) {
            if (end >= passes || !ticks_known(bike, start, end)) continue;
            const int t0 = start < 0 ? 0 : lap_get_crossing_tick(bike, start);
            const int time = lap_get_crossing_tick(bike, end) - t0;
            if (time < 0) continue;
            sum += time;
            ++contributors;
        } else {
            int64_t total = 0;
            int count = 0;
            // Later stretches recur every B passes, so all of a rider's laps are sampled, from the
            // earliest. With A = 10, B = 8 and 27 to 29 asked for, s starts at 11 and e at 13,
            // then 19 and 21, then 27 and 29.
            for (int s = A + (start - A) % B, e = end + s - start; e < passes; s += B, e += B) {
                if (!ticks_known(bike, s, e)) continue;
                const int time = lap_get_crossing_tick(bike, e) - lap_get_crossing_tick(bike, s);
                if (time < 0) continue;
                total += time;
                ++count;
            }
            if (count == 0) continue;
            // Each rider's own mean counts once, so one with more laps weighs no more than the
            // rest.
            sum += total / count;
            ++contributors;
        }
    }
    // Without a sample, a minute is assumed: 7680 ticks at 128 a second.
    return contributors ? int(sum / contributors) : 7680;
}

void results_update() {
    RaceClock &clock = race_clock();
    if (clock.results_final) return;

    build_order(g_results.order, &g_results.order_count);
    sort_heap(g_results.order, g_results.order_count, sizeof(RunningOrderEntry),
              results_compare_running_order);
    BikeState *leader = g_results.order_count ? slot_bike(g_results.order[0].slot) : nullptr;
    // A time limit of 0 means no cut-off here, so every completed lap of the leader counts.
    const int L = leader ? laps_before_time_out(leader, clock.time_limit ? clock.time_limit : INT32_MAX) : 0;

    if (clock.halfway_lap == kRaceUndecidedLap && clock.tick >= clock.time_limit / 2)
        clock.halfway_lap = L + 1;
    if (clock.tick >= clock.time_limit) {
        if (clock.finishing_lap == kRaceUndecidedLap) {
            // The lap the leader is on plus the extra laps: with L = 3 and 2 extra laps, 6.
            clock.finishing_lap = L + clock.laps + 1;
        } else if (clock.finishing_lap > clock.laps && have_gates()) {
            // Once set, the finishing lap still moves up if anyone turns out to have ended the lap
            // taken as current before time ran out. It rises by one per update at most, and an
            // unknown tick does not count.
            const int64_t o = lap_end_pass(clock.finishing_lap - clock.laps);
            for (int k = 0; k < g_results.order_count && o >= 0; ++k) {
                const BikeState *bike = slot_bike(g_results.order[k].slot);
                const int t = bike ? lap_get_crossing_tick(bike, int(o)) : -1;
                if (t > 0 && t < clock.time_limit) {
                    ++clock.finishing_lap;
                    break;
                }
            }
        }
    }

    for (int k = 0; k < g_results.order_count; ++k) {
        const int slot = g_results.order[k].slot;
        BikeState *bike = slot_bike(slot);
        // Online, a rider silent for a second counts as done.
        if (!bike || (!lap_check_finished(bike) && !net_rider_silent(slot))) return;
    }

    build_order(g_results.final_order, &g_results.final_count);
    const int A = first_lap(), B = normal_lap();
    for (int k = 0; k < g_results.final_count; ++k) {
        RunningOrderEntry &e = g_results.final_order[k];
        BikeState *bike = slot_bike(e.slot);
        int penalty = results_cut_penalty(bike, e.passes);
        const int h = best_lap(bike);
        if (h >= 2 && B > 0) {
            const int t1 = lap_get_crossing_tick(bike, int(lap_end_pass(h)));
            const int t0 = lap_get_crossing_tick(bike, int(lap_end_pass(h - 1)));
            // A best lap needs both of its ticks; one from unknown crossings
            // would cost laps for nothing.
            const int D = (t1 != -1 && t0 != -1) ? t1 - t0 : 0;
            // A penalty longer than the best lap is paid in whole laps, the rest in time. With D =
            // 7680, a penalty of 16000 takes two laps and leaves 640 ticks; one of exactly 7680
            // stays as time.
            while (D > 0 && penalty > D && e.passes > A) {
                e.passes -= B;
                penalty -= D;
            }
        }
        e.last_tick += penalty;
        g_results.final_penalty[k] = penalty;
    }
    // The penalties follow their entries through the sort.
    struct Pair {
        // Must stay the first member: the comparison reads each Pair through a pointer to
        // RunningOrderEntry.
        RunningOrderEntry e;
        int penalty;
    } pairs[kRaceSlots];
    for (int k = 0; k < g_results.final_count; ++k) pairs[k] = {g_results.final_order[k], g_results.final_penalty[k]};
    sort_heap(pairs, g_results.final_count, sizeof(Pair), results_compare_running_order);
    for (int k = 0; k < g_results.final_count; ++k) {
        g_results.final_order[k] = pairs[k].e;
        g_results.final_penalty[k] = pairs[k].penalty;
    }

    // With no riders the loop above passes at once and the result becomes final without a file;
    // this test keeps the empty order from being read.
    if (g_results.order_count > 0) {
        BikeState *winner = slot_bike(g_results.final_order[0].slot);
        if (winner && lap_check_finished(winner)) write_results_file();
    }
    // Makes later updates return at the top, so the file and the series entry are not made again.
    clock.results_final = 1;
    series_record_event_result();
}

int results_running_order_count() { return g_results.order_count; }
const RunningOrderEntry *results_running_order() { return g_results.order; }
int results_final_count() { return g_results.final_count; }
const RunningOrderEntry *results_final_order() { return g_results.final_order; }
const int *results_final_penalties() { return g_results.final_penalty; }
// Empties both orders only; results_final lives in the race clock and keeps its value.
void results_clear() { g_results = ResultsModule{}; }
