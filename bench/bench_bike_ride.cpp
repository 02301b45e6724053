// One race tick's bike work (contacts, world step, bike step) for 1, 10 and
// 40 bikes riding rabbithill under scripted riders, beside the bare world
// step of the same bikes; and a pile-up of 10 and 20 bikes pressed into one
// cluster, worst and median microseconds per tick against the tick budget of
// 1/128 s.
#include "bike/physics.h"
#include "bike/step.h"
#include "core/fs.h"
#include "tools/lib/ride.h"
#include "track/terrain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr double kTickBudgetUs = 1e6 / 128;

struct Field {
    std::vector<BikeState *> bikes;
    std::vector<ScriptedRider> riders;
};

Terrain *ground() {
    setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
    setenv("XDG_DATA_HOME", "/nonexistent-skorvan-bench", 1);
    fs_reset();
    Terrain *t = terrain_current();
    if (!terrain_load(t, "@rabbithill")) std::abort();
    return t;
}

// Bikes spread evenly round the loop, each facing along it with a rider
// following it at a steady pace, so they ride rather than pile up.
Field make_field(const Terrain *t, int count) {
    physics_init();
    bike_step_reset_for_tests();
    Field f;
    const std::vector<float> route = ride_rabbithill_route();
    const size_t n = route.size() / 2;
    std::vector<float> at(n + 1, 0); // distance along the loop to each point
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        at[i + 1] =
            at[i] + std::hypot(route[2 * j] - route[2 * i], route[2 * j + 1] - route[2 * i + 1]);
    }
    for (int k = 0; k < count; ++k) {
        const float s = at[n] * float(k) / float(count) + 40;
        size_t i = 0;
        while (i + 1 < n && at[i + 1] < s)
            ++i;
        const size_t j = (i + 1) % n;
        const float u = (s - at[i]) / (at[i + 1] - at[i]);
        const float dx = route[2 * j] - route[2 * i], dz = route[2 * j + 1] - route[2 * i + 1];
        const float x = route[2 * i] + u * dx, z = route[2 * i + 1] + u * dz;
        BikeState *b = ride_place_bike("crf250(2008)", k, t, x, z, std::atan2(-dx, -dz));
        bike_set_auto_shift(b, 1);
        bike_set_stop_wheelies(b, 3);
        f.bikes.push_back(b);
        ScriptedRider r;
        r.path = route;
        r.path_index = j;
        r.closed_path = true;
        RideCommand c = ride_command(1 << 30);
        c.steer_mode = kSteerPath;
        c.speed = 24;
        r.script.push_back(c);
        f.riders.push_back(r);
    }
    return f;
}

void free_field(Field &f) {
    for (BikeState *b : f.bikes)
        bike_free(b);
    dJointGroupEmpty(physics_contact_group());
    physics_shutdown();
}

void riders_tick(Field &f) {
    for (size_t i = 0; i < f.bikes.size(); ++i)
        ride_rider_tick(f.riders[i], f.bikes[i]);
}

double now_us() {
    return std::chrono::duration<double, std::micro>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Contacts, world step, bike step: the riders' own work is left out.
void BM_RideTick(benchmark::State &state) {
    const Terrain *t = ground();
    Field f = make_field(t, int(state.range(0)));
    for (int i = 0; i < 256; ++i) { // under way first
        riders_tick(f);
        ride_tick(t, f.bikes.data(), int(f.bikes.size()), 1);
    }
    for (auto _ : state) {
        riders_tick(f);
        const double t0 = now_us();
        ride_tick(t, f.bikes.data(), int(f.bikes.size()), 1);
        state.SetIterationTime((now_us() - t0) * 1e-6);
    }
    state.counters["bikes"] = double(state.range(0));
    free_field(f);
    terrain_free(terrain_current());
}
BENCHMARK(BM_RideTick)->Arg(1)->Arg(10)->Arg(40)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The bare world step of the same bikes, without contacts or bike step.
void BM_BareWorldStep(benchmark::State &state) {
    const Terrain *t = ground();
    Field f = make_field(t, int(state.range(0)));
    for (auto _ : state) {
        const double t0 = now_us();
        dWorldStep(physics_world(), kPhysicsTick);
        state.SetIterationTime((now_us() - t0) * 1e-6);
        // Keep them in place so the step stays the same work.
        for (BikeState *b : f.bikes)
            for (dBodyID body : b->bodies) {
                dBodySetLinearVel(body, 0, 0, 0);
                dBodySetAngularVel(body, 0, 0, 0);
            }
    }
    free_field(f);
    terrain_free(terrain_current());
}
BENCHMARK(BM_BareWorldStep)
    ->Arg(1)
    ->Arg(10)
    ->Arg(40)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// A pile-up: bikes side by side 3 ft apart in rows 7.5 ft apart; the front
// row brakes and the rows behind ride into it, so their contacts join one
// island. Timed once the cluster has formed.
void BM_PileUp(benchmark::State &state) {
    const Terrain *t = ground();
    physics_init();
    bike_step_reset_for_tests();
    const int count = int(state.range(0));
    const std::vector<float> route = ride_rabbithill_route();
    std::vector<BikeState *> bikes;
    for (int i = 0; i < count; ++i) {
        const float x = route[0] + 100 - 7.5f * float(i / 5),
                    z = route[1] - 6 + 3.0f * float(i % 5);
        BikeState *b = ride_place_bike("kx250f(2008)", i, t, x, z,
                                       -float(M_PI) / 2 + 0.15f * float(i % 3 - 1));
        // The front row brakes, the rows behind ride into it.
        bike_set_clutch(b, 1);
        if (i < 5) {
            bike_set_front_brake(b, 1);
            bike_set_rear_brake(b, 1);
        } else {
            bike_set_throttle(b, 1);
        }
        bikes.push_back(b);
    }
    for (int i = 0; i < 192; ++i)
        ride_tick(t, bikes.data(), count, 1); // into one cluster
    std::vector<double> times;
    for (auto _ : state) {
        const double t0 = now_us();
        ride_tick(t, bikes.data(), count, 1);
        const double us = now_us() - t0;
        state.SetIterationTime(us * 1e-6);
        times.push_back(us);
    }
    std::sort(times.begin(), times.end());
    state.counters["median_us"] = times[times.size() / 2];
    state.counters["worst_us"] = times.back();
    state.counters["budget_us"] = kTickBudgetUs;
    for (BikeState *b : bikes)
        bike_free(b);
    dJointGroupEmpty(physics_contact_group());
    physics_shutdown();
    terrain_free(terrain_current());
}
BENCHMARK(BM_PileUp)->Arg(10)->Arg(20)->Iterations(48)->UseManualTime()->Unit(
    benchmark::kMicrosecond);

} // namespace
