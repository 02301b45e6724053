// One physics tick of 1, 10 and 40 bikes resting on the ground with their
// wheel contacts, beside the bare world step of the same bodies and joints
// without contacts, and the wheel's contact search alone.
#include "bike/bike.h"
#include "bike/contact.h"
#include "bike/physics.h"
#include "tools/lib/terrain_build.h"
#include "track/terrain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Rolling ground, gentle enough for a bike to stand on anywhere.
Terrain *make_ground() {
    Terrain *t = terrain_new_record();
    terrain_build(t, 7, 2.0f);
    for (int z = 0; z < t->P; ++z)
        for (int x = 0; x < t->P; ++x)
            t->heights[x + z * t->P] =
                20.0f + 1.5f * std::sin(x * 0.11f) + 1.0f * std::cos(z * 0.07f);
    return t;
}

struct Field {
    Terrain *ground = nullptr;
    std::vector<BikeState *> bikes;
    std::vector<dJointID> holds;
};

// Bikes 20 ft apart, each held upright by a motor on its frame (the riding
// assists that balance a bike come with the bike step).
Field make_field(int count) {
    physics_init();
    Field f;
    f.ground = make_ground();
    for (int i = 0; i < count; ++i) {
        BikeState *b = bike_create("crf250(2009)", i, "1", nullptr, nullptr, nullptr, nullptr);
        const float x = 40.0f + 20.0f * float(i % 8), z = 40.0f + 20.0f * float(i / 8);
        bike_translate(b, x, terrain_height_at(f.ground, x, z + 3.6f) + 0.2f, z);
        dJointID hold = dJointCreateAMotor(physics_world(), nullptr);
        dJointAttach(hold, b->bodies[kBodyFrame], nullptr);
        dJointSetAMotorNumAxes(hold, 2);
        dJointSetAMotorAxis(hold, 0, 1, 0, 0, 1);
        dJointSetAMotorAxis(hold, 1, 0, 0, 1, 0);
        for (int a = 0; a < 2; ++a) dJointSetAMotorParam(hold, dParamFMax + a * dParamGroup, 1e5);
        f.bikes.push_back(b);
        f.holds.push_back(hold);
    }
    return f;
}

void free_field(Field &f) {
    for (dJointID j : f.holds) dJointDestroy(j);
    for (BikeState *b : f.bikes) bike_free(b);
    dJointGroupEmpty(physics_contact_group());
    terrain_free(f.ground);
    terrain_delete_record(f.ground);
    physics_shutdown();
}

// The bike's share of a race tick: ground contacts, the world step, then the
// springs and motors for the next step.
void tick(Field &f) {
    for (BikeState *b : f.bikes) {
        wheel_ground_contact(f.ground, &b->front, 1.0f);
        wheel_ground_contact(f.ground, &b->rear, 1.0f);
    }
    physics_step();
    for (BikeState *b : f.bikes) {
        bike_step_rider_springs(b);
        bike_step_suspension(b);
    }
}

void BM_TickWithContacts(benchmark::State &state) {
    Field f = make_field(int(state.range(0)));
    for (int i = 0; i < 512; ++i) tick(f); // settle onto the wheels
    for (auto _ : state) tick(f);
    free_field(f);
}
BENCHMARK(BM_TickWithContacts)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);

void BM_BareWorldStep(benchmark::State &state) {
    Field f = make_field(int(state.range(0)));
    for (int i = 0; i < 512; ++i) tick(f);
    // Without contacts nothing carries the bikes: no gravity, so the same
    // bodies and joints stay in place step after step.
    dWorldSetGravity(physics_world(), 0, 0, 0);
    for (BikeState *b : f.bikes)
        for (dBodyID body : b->bodies) dBodySetLinearVel(body, 0, 0, 0);
    for (auto _ : state) dWorldStep(physics_world(), kPhysicsTick);
    free_field(f);
}
BENCHMARK(BM_BareWorldStep)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);

void BM_WheelContactSearch(benchmark::State &state) {
    Field f = make_field(1);
    for (int i = 0; i < 512; ++i) tick(f);
    const WheelContact &wheel = f.bikes[0]->rear;
    float p[3], n[3], depth;
    int hits = 0;
    for (auto _ : state) {
        hits += wheel_terrain_probe(f.ground, &wheel, p, n, &depth);
        benchmark::DoNotOptimize(p);
    }
    state.counters["touching"] = hits > 0 ? 1 : 0;
    free_field(f);
}
BENCHMARK(BM_WheelContactSearch)->Unit(benchmark::kNanosecond);

} // namespace
