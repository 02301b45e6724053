// Rabbithill's robot line store filled to 45 lines in every section (40
// samples each, weaving so that many cross): reading its lines file, the
// pruning after the read, writing the file, and the lap plans of every plan
// type that race start makes. And race start itself when the lines file is
// the largest the reader accepts (45 lines of the most samples a line may
// hold in every section, weaving side by side without crossing, so every
// pair must be tested), against race start with the shipped lines: learning
// off (read, prune, plan), and on (the previous race's store is written back
// first as well).
#include "bike/autopilot/lines.h"
#include "bike/autopilot/plan.h"
#include "core/fs.h"
#include "core/mem.h"
#include "core/texture.h"
#include "game/race.h"
#include "game/run_options.h"
#include "game/startup.h"
#include "tools/lib/race_setup.h"
#include "track/gates.h"
#include "track/track.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr int kSamples = 40;

// The pack as the data folder, a scratch folder as the user's, rabbithill
// loaded. false when it does not load.
bool open_rabbithill() {
    static std::string home;
    if (home.empty()) {
        char pattern[] = "/tmp/skorvan-bench-XXXXXX";
        if (!mkdtemp(pattern)) return false;
        home = pattern;
    }
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
    fs_reset();
    tex_reset();
    startup_lists_reset();
    std::span<const char *const> names(fs_name_list(), static_cast<size_t>(fs_name_count()));
    startup_build_track_list(startup_tracks(), names, 0);
    track_free();
    track_state().track_folder = "rabbithill";
    return track_load() == 1 && autopilot_section_count() > 0;
}

// Every slot of every section holds a line of samples samples with made-up
// statistics: weaving lines cross each other (phase steps from line to line)
// or run side by side (phase 0); straight ones, half a foot apart, lead into
// those of the next section within 2.5 ft.
void fill_store(bool weave = true, int samples = kSamples, float phase = 0.7f) {
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int s = 0; s < autopilot_section_count(); ++s) {
        RobotLine *lines = autopilot_section_lines(s);
        for (int i = 0; i < kRobotLinesPerSection; ++i) {
            RobotLine &l = lines[i];
            autopilot_line_clear(&l);
            l.samples = static_cast<RobotLineSample *>(
                mem_alloc_or_exit(sizeof(RobotLineSample) * size_t(samples)));
            l.count = samples;
            for (int k = 0; k < samples; ++k) {
                const float along = 100.0f * s + 8.0f * k;
                const float across =
                    0.5f * i + (weave ? 6.0f * std::sin(0.25f * k + phase * i) : 0.0f);
                l.samples[k] = {along, 10.0f, across, 30.0f + 0.1f * k, 0.01f * (k % 7)};
            }
            l.recorded_1 = 600 + next() % 400;
            l.recorded_2 = l.recorded_1 + 600 + next() % 400;
            l.tests = next() % 30;
            l.fails = next() % 4;
            l.sum_1 = l.tests * l.recorded_1;
            l.sum_2 = l.tests * l.recorded_2;
            l.best_1 = l.recorded_1;
            l.best_2 = l.recorded_2;
            l.serial = ++track_gates().robot_line_serial;
        }
    }
}

void BM_LinesLoad(benchmark::State &state) {
    if (!open_rabbithill()) {
        state.SkipWithError("rabbithill does not load");
        return;
    }
    fill_store();
    autopilot_lines_save("lines_novice");
    int lines = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(lines = autopilot_lines_read("lines_novice"));
    state.counters["lines"] = lines;
    track_free();
}
BENCHMARK(BM_LinesLoad)->Unit(benchmark::kMillisecond);

void BM_LinesPrune(benchmark::State &state) {
    if (!open_rabbithill()) {
        state.SkipWithError("rabbithill does not load");
        return;
    }
    fill_store();
    autopilot_lines_save("lines_novice");
    for (auto _ : state) {
        state.PauseTiming();
        autopilot_lines_read("lines_novice");
        state.ResumeTiming();
        autopilot_lines_prune();
    }
    int left = 0;
    for (int i = 0; i < kRobotLinesPerSection; ++i)
        left += autopilot_section_lines(0)[i].count > 0;
    state.counters["first_section_lines"] = left;
    track_free();
}
BENCHMARK(BM_LinesPrune)->Unit(benchmark::kMillisecond);

void BM_LinesSave(benchmark::State &state) {
    if (!open_rabbithill()) {
        state.SkipWithError("rabbithill does not load");
        return;
    }
    fill_store();
    for (auto _ : state)
        benchmark::DoNotOptimize(autopilot_lines_save("lines_novice"));
    state.counters["sections"] = autopilot_section_count();
    track_free();
}
BENCHMARK(BM_LinesSave)->Unit(benchmark::kMillisecond);

void BM_PlanAllSkills(benchmark::State &state) {
    if (!open_rabbithill()) {
        state.SkipWithError("rabbithill does not load");
        return;
    }
    fill_store(false);
    for (auto _ : state) {
        autopilot_plan_all_skills();
        benchmark::DoNotOptimize(track_gates().lap_plan[0]);
    }
    int planned = 0;
    for (int i = 0; i < autopilot_section_count(); ++i)
        planned += track_gates().lap_plan[i] != 0;
    state.counters["planned_type0"] = planned;
    track_free();
}
BENCHMARK(BM_PlanAllSkills)->Unit(benchmark::kMillisecond);

void race_start_bench(benchmark::State &state, bool largest, bool learn) {
    std::string error;
    if (!open_rabbithill() || !race_setup_data("rabbithill", error)) {
        state.SkipWithError("rabbithill does not load");
        return;
    }
    // The shipped expert lines (no benchmark here writes them), or the
    // largest novice file.
    const int skill = largest ? 0 : 2;
    std::vector<int> lineup(kRaceSlots);
    race_setup_lineup(10, false, lineup.data());
    race_start(lineup.data(), 0, 0, 0, 3, skill); // loads the track
    if (largest) {
        fill_store(true, kRobotLineMaxSamples, 0.0f);
        run_options().learn = 1;
        autopilot_lines_save("lines_novice"); // the user's, before the pack's
    }
    run_options().learn = learn;
    race_start(lineup.data(), 0, 0, 0, 3, skill);
    int lines = 0;
    for (auto _ : state) {
        race_start(lineup.data(), 0, 0, 0, 3, skill);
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
