// One physics tick of 1, 10 and 40 bikes resting on rabbithill's start
// straight with their wheel contacts, beside the bare world step of the same
// bodies and joints without contacts, and the wheel's contact search alone.
#include "bike/bike.h"
#include "bike/contact.h"
#include "bike/physics.h"
#include "core/fs.h"
#include "tools/lib/terrain_build.h"
#include "track/terrain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

Terrain *load_ground() {
    setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
    setenv("XDG_DATA_HOME", "/nonexistent-skorvan-bench", 1);
    fs_reset();
    Terrain *t = terrain_new_record();
    if (!terrain_load(t, "@rabbithill")) std::abort();
    return t;
}

struct Field {
    Terrain *ground = nullptr;
    std::vector<BikeState *> bikes;
    std::vector<dJointID> holds;
};

// Bikes on the wide start area, five abreast 8 ft apart in rows 12 ft apart,
// facing east along the straight; each held with its brakes on, its bars
// straight and a motor keeping the frame upright (the riding assists that
// balance a bike come with the bike step).
Field make_field(int count) {
    physics_init();
    Field f;
    f.ground = load_ground();
    for (int i = 0; i < count; ++i) {
        BikeState *b = bike_create("crf250(2009)", i, "1", nullptr, nullptr, nullptr, nullptr);
        const float x = 1536 - 270 + 12.0f * float(i / 5),
                    z = 1536 + 250 - 16 + 8.0f * float(i % 5);
        bike_rotate_layout(b, 0, 1, 0, float(-M_PI / 2));
        // Clear of the ground under both tyres, across their width too.
        float ground = -1e9f;
        for (float wx : {x - 1.11f, x - 6.0f})
            for (float dz : {-0.4f, 0.0f, 0.4f})
                ground = std::fmax(ground, terrain_height_at(f.ground, wx, z + dz));
        bike_translate(b, x, ground + 0.15f, z);
        dJointSetHingeParam(b->joints[kJointFrontAxle], dParamFMax, 250);
        dJointSetHingeParam(b->joints[kJointRearAxle], dParamFMax, 250);
        dJointSetHingeParam(b->joints[kJointSteering], dParamFMax, 200);
        dJointID hold = dJointCreateAMotor(physics_world(), nullptr);
        dJointAttach(hold, b->bodies[kBodyFrame], nullptr);
        dJointSetAMotorNumAxes(hold, 2);
        dJointSetAMotorAxis(hold, 0, 1, 0, 0, 1);
        dJointSetAMotorAxis(hold, 1, 0, 0, 1, 0);
        for (int a = 0; a < 2; ++a)
            dJointSetAMotorParam(hold, dParamFMax + a * dParamGroup, 1e5);
        f.bikes.push_back(b);
        f.holds.push_back(hold);
    }
    return f;
}

void free_field(Field &f) {
    for (dJointID j : f.holds)
        dJointDestroy(j);
    for (BikeState *b : f.bikes)
        bike_free(b);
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
    for (int i = 0; i < 512; ++i)
        tick(f); // settle onto the wheels
    for (auto _ : state)
        tick(f);
    // The share of wheels still on the ground: the bikes stayed at rest.
    int down = 0;
    for (BikeState *b : f.bikes) {
        down += (b->front.depth > 0) + (b->rear.depth > 0);
    }
    state.counters["wheels_down"] = double(down) / (2.0 * double(f.bikes.size()));
    free_field(f);
}
BENCHMARK(BM_TickWithContacts)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);

void BM_BareWorldStep(benchmark::State &state) {
    Field f = make_field(int(state.range(0)));
    for (int i = 0; i < 512; ++i)
        tick(f);
    // Without contacts nothing carries the bikes: no gravity, so the same
    // bodies and joints stay in place step after step.
    dWorldSetGravity(physics_world(), 0, 0, 0);
    for (BikeState *b : f.bikes)
        for (dBodyID body : b->bodies)
            dBodySetLinearVel(body, 0, 0, 0);
    for (auto _ : state)
        dWorldStep(physics_world(), kPhysicsTick);
    free_field(f);
}
BENCHMARK(BM_BareWorldStep)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);

void BM_WheelContactSearch(benchmark::State &state) {
    Field f = make_field(1);
    for (int i = 0; i < 512; ++i)
        tick(f);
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
