// Models without GL: reading the rider's ".qd" file against a strtof pass
// over the same text; a 40-bike race start's part models, first load and
// cached; skinning 40 riders against a rigid 3 x 3 transform of the same
// vertices.
#include "bike/autopilot/roster.h"
#include "bike/bike.h"
#include "bike/bike_info.h"
#include "core/fs.h"
#include "core/model.h"
#include "core/texture.h"
#include "core/vfile.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The static's initialiser runs once per process, so later calls change nothing. ZV_HOME is set
// before the reset, so that lookups after it find the new value.
void use_pack() {
    static const bool done = [] {
        setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
        fs_reset();
        return true;
    }();
    (void)done;
}

// Reads in 64 KiB pieces until vfile_read returns zero or less. A file that can't be opened gives
// an empty string, the same as an empty file.
std::string file_text(const char *name) {
    std::string bytes;
    VFile *f = vfile_open(name, "rb");
    if (!f) return bytes;
    char buffer[65536];
    for (int n; (n = vfile_read(f, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, size_t(n));
    vfile_close(f);
    return bytes;
}

void BM_ReadRiderModel(benchmark::State &state) {
    use_pack();
    for (auto _ : state) {
        Model *m = model_read_file("@rider_body.qd");
        if (!m) state.SkipWithError("no rider model");
        benchmark::DoNotOptimize(m);
        // The free is inside the timed loop, so the figure is for reading plus freeing.
        model_free_lods(m);
    }
}
BENCHMARK(BM_ReadRiderModel)->Unit(benchmark::kMicrosecond);

// The reference: the same file read, then every number in it by strtof.
void BM_ReadRiderStrtofReference(benchmark::State &state) {
    use_pack();
    for (auto _ : state) {
        const std::string text = file_text("@rider_body.qd");
        const char *p = text.c_str();
        p += 3; // "QD2"
        float sum = 0;
        // Each try starts where the last one ended. In "12 ab 3" strtof takes 12, then converts
        // nothing at " ab 3" and leaves end equal to p, so the scan moves on to the 3. At the
        // terminating zero the loop ends.
        for (char *end = nullptr;; p = end) {
            const float v = std::strtof(p, &end);
            if (end == p) {
                while (*end && !(*end == '-' || (*end >= '0' && *end <= '9'))) ++end;
                if (!*end) break;
                continue;
            }
            sum += v;
        }
        // Keeps the sum in use, so the compiler can't drop the parsing.
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReadRiderStrtofReference)->Unit(benchmark::kMicrosecond);

// The part models of 40 roster bikes, as bike creation loads them.
void load_start_models() {
    // 40 rows of 12 names make 480 calls. Neither lookup is checked, so the first 40 roster rows
    // must exist and name known bikes.
    for (int row = 0; row < 40; ++row) {
        const RosterEntry *e = autopilot_roster_entry(row);
        const BikeInfo *info = bike_info_lookup(e->bike);
        const BikeFileNames &f = info->files;
        for (const char *name : {f.frame_model, f.side_plates_model, f.fork_upper_model, f.front_plate_model,
                                 f.fork_lower_model, f.swingarm_model, f.front_wheel_model,
                                 f.rear_wheel_model, f.rider_plate_model, f.rider_body_model,
                                 f.rider_body_fp_model, f.head_model})
            benchmark::DoNotOptimize(bike_load_variant_model(name, e->bike_skin, 0));
    }
}

void BM_StartModelsFirstLoad(benchmark::State &state) {
    use_pack();
    for (auto _ : state) {
        // Emptying the cache is kept out of the time, yet must come before each load, or later
        // iterations would measure cached models.
        state.PauseTiming();
        model_reset();
        state.ResumeTiming();
        load_start_models();
    }
    // Read before the reset below, while the last iteration's models are still loaded.
    state.counters["models"] = model_cache_count();
    model_reset();
}
BENCHMARK(BM_StartModelsFirstLoad)->Unit(benchmark::kMillisecond);

void BM_StartModelsCached(benchmark::State &state) {
    use_pack();
    // One untimed load after the reset fills the cache, so that the loop sees only repeat
    // requests.
    model_reset();
    load_start_models();
    for (auto _ : state)
        load_start_models();
    model_reset();
}
BENCHMARK(BM_StartModelsCached)->Unit(benchmark::kMicrosecond);

// Forty riders with their elbows bent: every bone turned a little.
struct Riders {
    // Owned here: read in the constructor and freed in the destructor.
    std::vector<Model *> bodies;
    // Sized for nine bones: three floats each for the rest and posed positions, nine for each
    // rotation.
    float rest[27], positions[27], rotations[81];
    Riders() {
        use_pack();
        const BikeInfo &in = *bike_info_at(0);
        std::memcpy(rest, in.rest_skeleton, sizeof rest);
        std::memcpy(positions, rest, sizeof positions);
        for (int b = 0; b < 9; ++b) {
            // 0.96 squared plus 0.28 squared is 1, so the matrix turns about the third axis (by
            // some 16 degrees) without scaling.
            const float c = 0.96f, s = 0.28f;
            const float r[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
            std::memcpy(rotations + 9 * b, r, sizeof r);
            positions[3 * b + 1] += 0.05f;
        }
        // One read per rider rather than one shared model, so the loops walk forty separate sets
        // of vertex arrays.
        for (int i = 0; i < 40; ++i)
            bodies.push_back(model_read_file("@rider_body.qd"));
    }
    ~Riders() {
        for (Model *m : bodies)
            model_free_lods(m);
    }
};

void BM_SkinFortyRiders(benchmark::State &state) {
    Riders r;
    if (!r.bodies[0]) state.SkipWithError("no rider model");
    for (auto _ : state)
        for (Model *m : r.bodies)
            model_skin(m, r.rest, r.positions, r.rotations, 9);
    // All bodies come from the same file, so the first one's count times 40 is the work of one
    // iteration.
    state.counters["vertices"] = double(r.bodies[0] ? r.bodies[0]->vertex_count * 40 : 0);
}
BENCHMARK(BM_SkinFortyRiders)->Unit(benchmark::kMicrosecond);

// The reference: one rigid 3 x 3 turn of the same positions, normals and
// tangents from the rest copies.
void BM_RigidFortyRidersReference(benchmark::State &state) {
    Riders r;
    if (!r.bodies[0]) state.SkipWithError("no rider model");
    const float *R = r.rotations;
    for (auto _ : state) {
        for (Model *m : r.bodies) {
            const size_t V = size_t(m->vertex_count);
            float *arrays[3] = {m->positions, m->normals, m->tangents};
            for (float *a : arrays) {
                // Each array holds V posed vertices followed by V rest ones. Reading from the rest
                // half keeps the turn from adding up over iterations.
                const float *rest = a + 3 * V;
                for (size_t i = 0; i < V; ++i) {
                    const float *p = rest + 3 * i;
                    // The matrix is stored by columns: with the values from Riders, (1, 0, 0)
                    // becomes (0.96, 0.28, 0).
                    for (int k = 0; k < 3; ++k)
                        a[3 * i + size_t(k)] = R[k] * p[0] + R[3 + k] * p[1] + R[6 + k] * p[2];
                }
            }
        }
        // Makes the compiler treat the written vertices as read, so the stores stay.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RigidFortyRidersReference)->Unit(benchmark::kMicrosecond);

} // namespace
