// Robot riders on rabbithill from the base pack: 39 robots and one scripted
// rider race from the gate on the shipped lines. Reported: robot control per
// robot per tick and its worst tick (the first, when every robot picks a
// line at once), and the whole race tick (median and worst) beside the bare
// world step inside it; with the contact search as one pass on the race
// thread (threads 0) and on the default threads (-1).
#include "bike/bike.h"
#include "bike/physics.h"
#include "bike/shape.h"
#include "core/fs.h"
#include "game/race.h"
#include "game/race_pool.h"
#include "game/race_tick_stages.h"
#include "game/run_options.h"
#include "game/startup.h"
#include "tools/lib/race_setup.h"
#include "tools/lib/ride.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void start_race() {
    race_setup_shipped(SKORVAN_DATA_DIR, "rabbithill");
    std::vector<int> lineup(kRaceSlots, kLineupRobot);
    lineup[0] = kLineupHuman;
    race_start(lineup.data(), 0, 0, 0, 3, 2);
}

void BM_RobotRace(benchmark::State &state) {
    const int ticks = int(state.range(0));
    race_set_threads(state.range(1) < 0 ? race_pool_default_threads() : int(state.range(1)));
    for (auto _ : state) {
        start_race();
        BikeState *rider = rider_slots().bikes[0];
        ScriptedRider script;
        script.path = ride_rabbithill_route();
        script.path_index = 2;
        script.closed_path = true;
        RideCommand go = ride_command(1 << 30);
        go.steer_mode = kSteerPath;
        go.speed = 30;
        script.script.push_back(go);
        ride_stock_setup(rider);
        bike_set_auto_shift(rider, 1);
        int robots = 0;
        for (int s = 0; s < kRaceSlots; ++s)
            robots += rider_slots().kinds[s] == kSlotRobot;

        race_tick_stage_timing(1);
        RaceTickStages &st = race_tick_stages();
        st = RaceTickStages{};
        std::vector<double> tick_us, robot_us;
        double world = 0;
        for (int i = 0; i < ticks; ++i) {
            if (race_clock().tick >= race_clock().gate_drop_tick) ride_rider_tick(script, rider);
            const double r0 = st.robots;
            const auto t0 = std::chrono::steady_clock::now();
            race_tick();
            const auto t1 = std::chrono::steady_clock::now();
            tick_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            robot_us.push_back(st.robots - r0);
        }
        world = st.world;
        std::vector<double> sorted = tick_us;
        std::sort(sorted.begin(), sorted.end());
        const double total_robot = st.robots;
        state.counters["robots"] = robots;
        state.counters["control_us_per_robot_tick"] = total_robot / ticks / std::max(robots, 1);
        state.counters["control_first_tick_us"] = robot_us[0];
        state.counters["control_worst_tick_us"] =
            *std::max_element(robot_us.begin(), robot_us.end());
        state.counters["tick_median_us"] = sorted[sorted.size() / 2];
        state.counters["tick_worst_us"] = sorted.back();
        state.counters["world_step_us"] = world / ticks;
        state.counters["threads"] = race_tick_threads();
        state.counters["contacts_us_per_bike_tick"] = st.contacts / ticks / kRaceSlots;
        state.counters["tick_over_world_step"] =
            sorted[sorted.size() / 2] / std::max(world / ticks, 1e-9);
        race_tick_stage_timing(0);
        race_free_bikes();
        dJointGroupEmpty(physics_contact_group());
        physics_shutdown();
        shape_cache_reset();
        race_reset_state();
        startup_lists_reset();
        fs_reset();
    }
    race_set_threads(race_pool_default_threads());
}
// From race start through the gate drop into the first turns.
BENCHMARK(BM_RobotRace)
    ->Args({128 * 24, 0})
    ->Args({128 * 24, -1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
