// Race start on rabbithill when its lines file is the largest the reader
// accepts: 45 lines of the most samples a line may hold in every section,
// weaving side by side without crossing (every pair must be tested), against
// race start with the shipped lines. Learning off: the file is read, pruned
// and planned; with learning on the previous race's store is written back
// first as well.
#include "bike/autopilot/lines.h"
#include "core/mem.h"
#include "game/race.h"
#include "game/run_options.h"
#include "tools/lib/race_setup.h"
#include "track/gates.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void setup_data() {
    static std::string home;
    if (home.empty()) {
        char pattern[] = "/tmp/skorvan-bench-lines-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        home = pattern;
    }
    setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    std::string error;
    if (!race_setup_data("rabbithill", error)) std::abort();
}

std::vector<int> lineup() {
    std::vector<int> l(kRaceSlots);
    race_setup_lineup(10, false, l.data());
    return l;
}

// Fills every section with 45 lines of kRobotLineMaxSamples samples and
// writes the store as the user's lines_novice (it comes before the pack's).
void write_largest_file() {
    for (int s = 0; s < autopilot_section_count(); ++s) {
        RobotLine *lines = autopilot_section_lines(s);
        for (int i = 0; i < kRobotLinesPerSection; ++i) {
            RobotLine &l = lines[i];
            autopilot_line_clear(&l);
            l.samples = static_cast<RobotLineSample *>(
                mem_alloc_or_exit(sizeof(RobotLineSample) * kRobotLineMaxSamples));
            l.count = kRobotLineMaxSamples;
            for (int k = 0; k < l.count; ++k) {
                const float along = 100.0f * float(s) + 0.5f * float(k);
                const float across = 0.25f * float(i) + 3.0f * std::sin(0.2f * float(k));
                l.samples[k] = {along, 10.0f, across, 30.0f, 0.01f * float(k % 7)};
            }
            l.recorded_1 = 700 + i;
            l.recorded_2 = 1400 + 2 * i;
            l.serial = ++track_gates().robot_line_serial;
        }
    }
    run_options().learn = 1;
    if (!autopilot_lines_save("lines_novice")) std::abort();
}

void race_start_bench(benchmark::State &state, bool largest, bool learn) {
    setup_data();
    const std::vector<int> l = lineup();
    race_start(l.data(), 0, 0, 0, 3, 0); // loads the track
    if (largest) write_largest_file();
    run_options().learn = learn;
    race_start(l.data(), 0, 0, 0, 3, 0);
    int lines = 0;
    for (auto _ : state) {
        race_start(l.data(), 0, 0, 0, 3, 0);
        lines = 0;
        for (int s = 0; s < autopilot_section_count(); ++s)
            for (int i = 0; i < kRobotLinesPerSection; ++i)
                lines += autopilot_section_lines(s)[i].count > 0;
    }
    state.counters["lines"] = lines;
    state.counters["samples_per_line"] = largest ? kRobotLineMaxSamples : 0;
    race_setup_teardown();
}

void BM_RaceStartShippedLines(benchmark::State &state) { race_start_bench(state, false, false); }
void BM_RaceStartLargestLines(benchmark::State &state) { race_start_bench(state, true, false); }
void BM_RaceStartLargestLinesWriteBack(benchmark::State &state) {
    race_start_bench(state, true, true);
}
BENCHMARK(BM_RaceStartShippedLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_RaceStartLargestLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RaceStartLargestLinesWriteBack)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace
