// The earth-mover's ground work per physics tick (blade motion, wheel
// contacts, the blade's pass over the heights with its tile paints and
// relight) against the world step of its own 9 bodies and 8 hinges, in
// each blade mode, driving across rolling ground made by code with the
// blade set into it. Counters: work_us and step_us per tick, and their
// ratio work_over_step.
#include "bike/physics.h"
#include "bike/vehicle.h"
#include "tools/lib/terrain_build.h"
#include "track/terrain.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr float kGround = 20.0f;

void BM_VehicleWorkAgainstWorldStep(benchmark::State &state) {
    const int mode = static_cast<int>(state.range(0));
    physics_init();
    Terrain *t = terrain_new_record();
    terrain_build(t, 7, 3.0f);
    const int P = t->P;
    for (int z = 0; z < P; ++z)
        for (int x = 0; x < P; ++x)
            t->heights[x + z * P] =
                kGround + 1.5f * std::sin(0.11f * x) * std::cos(0.07f * z) + 0.3f * std::sin(0.9f * x);
    t->min_height = kGround - 2, t->max_height = kGround + 2;
    t->transition_code[0] = 0;
    t->transition_code[1] = 1 << 16 | 1 << 8;
    for (int bits = 1; bits <= 15; ++bits) t->transition_code[1 + bits] = 1 << 16 | bits;
    t->kind_count = 17;
    const int T = terrain_tiles_per_side(t);
    std::memset(t->tile_map, 1, static_cast<size_t>(T) * T);
    const std::vector<float> heights(t->heights, t->heights + P * P);
    const std::vector<uint8_t> tiles(t->tile_map, t->tile_map + T * T);

    Vehicle *v = vehicle_create();
    const float slope = mode == kBladeFill ? 0.1f : -0.45f;
    auto start = [&] {
        std::memcpy(t->heights, heights.data(), heights.size() * sizeof(float));
        std::memcpy(t->tile_map, tiles.data(), tiles.size());
        vehicle_reset(v);
        vehicle_translate(v, t->extent / 2, kGround + 1.0f, t->extent - 40);
        vehicle_set_blade_mode(v, mode);
        vehicle_set_blade_target(v, slope);
        v->blade_slope = slope;
        vehicle_drive(v, 6.0f);
    };
    start();
    using clock = std::chrono::steady_clock;
    clock::duration work{}, step{};
    int64_t ticks = 0, written = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        vehicle_update_blade(v);
        written += vehicle_dig_terrain(v, t);
        const auto t1 = clock::now();
        physics_step();
        const auto t2 = clock::now();
        work += t1 - t0;
        step += t2 - t1;
        ++ticks;
        // Back to the start before the vehicle leaves the ground made for it.
        const dReal *p = dBodyGetPosition(vehicle_get_hull_body(v));
        if (ticks % 1024 == 0 || p[2] < 40 || p[2] > t->extent - 20 || p[0] < 20 ||
            p[0] > t->extent - 20)
            start();
    }
    const double w = std::chrono::duration<double, std::micro>(work).count();
    const double s = std::chrono::duration<double, std::micro>(step).count();
    state.counters["work_us"] = ticks ? w / static_cast<double>(ticks) : 0;
    state.counters["step_us"] = ticks ? s / static_cast<double>(ticks) : 0;
    state.counters["work_over_step"] = s > 0 ? w / s : 0;
    state.counters["writes_per_tick"] = ticks ? static_cast<double>(written) / ticks : 0;
    vehicle_free(v);
    dJointGroupEmpty(physics_contact_group());
    terrain_delete_record(t);
    physics_shutdown();
}
BENCHMARK(BM_VehicleWorkAgainstWorldStep)->DenseRange(0, 3)->ArgName("mode");

} // namespace
