// Rabbithill's full track load (terrain, gates, objects, lighting, statue
// grid and hash) from the base pack, with the textures cached and with an
// empty texture cache, and the per-tick collision step of one
// bike against the ground and rabbithill's statues through the statue grid:
// riding beside the hay bales of the first turn, and where grid cells meet.
#include "bike/bike.h"
#include "bike/physics.h"
#include "bike/shape.h"
#include "core/fs.h"
#include "core/texture.h"
#include "game/startup.h"
#include "tools/lib/ride.h"
#include "track/object_grid.h"
#include "track/terrain.h"
#include "track/track.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <span>

namespace {

void open_pack() {
    setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
    fs_reset();
    tex_reset();
    startup_lists_reset();
    std::span<const char *const> names(fs_name_list(), static_cast<size_t>(fs_name_count()));
    startup_build_track_list(startup_tracks(), names, 0);
}

int load_rabbithill() {
    track_free();
    track_state().track_folder = "rabbithill";
    return track_load();
}

void BM_TrackLoadRabbithill(benchmark::State &state) {
    open_pack();
    for (auto _ : state) {
        if (!load_rabbithill()) {
            state.SkipWithError("rabbithill does not load");
            break;
        }
        benchmark::DoNotOptimize(track_state().track_hash[0]);
    }
    state.counters["statues"] = track_state().statues.count;
    track_free();
}
BENCHMARK(BM_TrackLoadRabbithill)->Unit(benchmark::kMillisecond);

// The same as race start loads it headless, with an empty texture cache:
// every texture decoded again, the generation stepped, the rest purged.
void BM_TrackLoadRabbithillColdCache(benchmark::State &state) {
    open_pack();
    for (auto _ : state) {
        tex_reset();
        tex_generation_advance();
        if (!load_rabbithill()) {
            state.SkipWithError("rabbithill does not load");
            break;
        }
        tex_purge();
    }
    state.counters["texture_MB"] = static_cast<double>(tex_memory_used()) / (1 << 20);
    track_free();
    tex_reset();
}
BENCHMARK(BM_TrackLoadRabbithillColdCache)->Unit(benchmark::kMillisecond);

// arg 0: beside the first hay bale; 1: where four grid cells meet.
void BM_ObjgridCollideBike(benchmark::State &state) {
    open_pack();
    if (!load_rabbithill()) {
        state.SkipWithError("rabbithill does not load");
        return;
    }
    physics_init();
    const TrackState &s = track_state();
    const Statue &bale = s.statues.data[s.first_user_statue];
    float x = bale.x - 3, z = bale.z - 3;
    if (state.range(0) == 1) {
        const float E = terrain_current()->extent;
        x = z = 0.125f * E + 4 * (3 * E / 32);
    }
    BikeState *bike = ride_place_bike("crf250(2008)", 0, terrain_current(), x, z, 0);
    int cell_statues = 0;
    for (auto &row : objgrid_state().statue_grid)
        for (auto &cell : row)
            cell_statues += cell.count;
    for (auto _ : state) {
        objgrid_collide_bike(bike);
        dJointGroupEmpty(physics_contact_group());
    }
    state.counters["statues"] = s.statues.count;
    state.counters["grid_entries"] = cell_statues;
    bike_free(bike);
    physics_shutdown();
    track_free();
    shape_cache_reset();
}
BENCHMARK(BM_ObjgridCollideBike)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
