// A headless 39-rider race on rabbithill recorded as a demo, then played back
// headless: the time of each and whether the replay writes the same results
// file. Scripted riders stand in for the robots. Minutes of work: only with
// SKORVAN_FULL_RACE set, so CTest's brief run leaves it out.
#include "bike/physics.h"
#include "core/fs.h"
#include "bike/bike.h"
#include "game/demo.h"
#include "game/race.h"
#include "game/results.h"
#include "game/run_options.h"
#include "game/startup.h"
#include "tools/lib/race_ride.h"
#include "tools/lib/race_setup.h"
#include "track/track.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A file that can't be opened gives an empty string, which the comparison of results relies on.
std::string read_all(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The results file without its first line (it carries the time of writing).
std::string body(const std::string &text) {
    // The newline itself is kept: "time\nA\n" becomes "\nA\n". Text without a newline comes back
    // whole.
    const size_t at = text.find('\n');
    return at == std::string::npos ? text : text.substr(at);
}

void BM_DemoOfA39RiderRace(benchmark::State &state) {
    for (auto _ : state) {
        char pattern[] = "/tmp/skorvan-bench-demo-race-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
        setenv("XDG_DATA_HOME", pattern, 1);
        std::string error;
        if (!race_setup_data("rabbithill", error)) std::abort();
        // Slots from 39 up stay empty.
        std::vector<int> lineup(kRaceSlots, kLineupEmpty);
        for (int s = 0; s < 39; ++s) lineup[size_t(s)] = kLineupRobot;
        // The second and third arguments are 0, 1 for the recorded race and 1, 0 for the playback
        // below.
        race_start(lineup.data(), 0, 1, 0, 2, 0);
        RaceRiders r = race_riders_make(ride_rabbithill_route(), 24, 0.5f, 8, 64);
        // Ten minutes after the gate drop, 76800 ticks, so a race whose results never become final
        // still ends; race_finished then reports 0.
        const int limit = race_clock().gate_drop_tick + 128 * 60 * 10;
        auto t0 = std::chrono::steady_clock::now();
        while (!race_clock().results_final && race_clock().tick < limit) race_riders_tick(r);
        const double record_s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Kept now because the second race_start reuses the same clock; the playback runs to this
        // tick.
        const int ticks = race_clock().tick;
        const bool finished = race_clock().results_final != 0;
        const std::string path = std::string(pattern) + "/Skorvan/results.txt";
        const std::string live = read_all(path);
        // Both runs write to the same path. With the live file gone, a playback that writes
        // nothing reads back as empty instead of matching the old results.
        std::remove(path.c_str());

        // No robots are lined up, as the riders of this run come from the demo, and plain
        // race_tick drives it without the scripted riders.
        std::vector<int> empty(kRaceSlots, kLineupEmpty);
        race_start(empty.data(), 1, 0, 0, 2, 0);
        t0 = std::chrono::steady_clock::now();
        while (race_clock().tick < ticks) race_tick();
        const double play_s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const std::string replayed = read_all(path);

        // Only the two tick loops count; setup, race starts and file reading stay outside the
        // time.
        state.SetIterationTime(record_s + play_s);
        state.counters["ticks"] = ticks;
        state.counters["record_s"] = record_s;
        state.counters["playback_s"] = play_s;
        state.counters["race_finished"] = finished;
        int riders_done = 0;
        // Slots may hold no bike. This counts the played-back riders and has to run before
        // race_free_bikes.
        for (int s = 0; s < kRaceSlots; ++s)
            if (rider_slots().bikes[s] && rider_slots().bikes[s]->finished) ++riders_done;
        state.counters["replay_riders_finished"] = riders_done;
        // Two missing files would compare equal, so an empty live file counts as a failure.
        state.counters["results_equal"] = !live.empty() && body(live) == body(replayed);
        if (body(live) != body(replayed)) {
            std::fprintf(stderr, "live results:\n%s\nreplayed results:\n%s\n", live.c_str(),
                         replayed.c_str());
        }
        race_free_bikes();
        track_free();
        physics_shutdown();
        race_reset_state();
        demo_reset();
    }
}

// Registration happens while statics are initialised, before main runs the benchmarks. Only the
// variable's presence is tested, so even a value of 0 turns the race on.
const bool g_registered = [] {
    if (getenv("SKORVAN_FULL_RACE"))
        benchmark::RegisterBenchmark("BM_DemoOfA39RiderRace", BM_DemoOfA39RiderRace)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    return true;
}();

} // namespace
