// The terrain queries in ns per call over random points of rabbithill, beside
// a plain bilinear lookup of the same grid, and rabbithill's full load in ms.
#include "core/fs.h"
#include "tools/lib/terrain_build.h"
#include "track/terrain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Keeps one loaded rabbithill record and 4096 points over it, built on first use and shared by the
// benchmarks. The height, normal and plain bilinear loops walk the same points in the same order,
// so their times compare directly. The load benchmark reads the track into that same record again.
struct Loaded {
    Terrain *t = nullptr;
    std::vector<float> xs, zs;
    Loaded() {
        setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
        setenv("XDG_DATA_HOME", "/nonexistent-skorvan-bench", 1);
        fs_reset();
        t = terrain_new_record();
        if (!terrain_load(t, "@rabbithill")) std::abort();
        // The fixed seed repeats the same points from run to run. Their count must stay a power of
        // two and match the & 4095 in the query loops, which wraps the index from 4095 back to 0.
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> u(0.0f, t->extent);
        for (int i = 0; i < 4096; ++i) {
            xs.push_back(u(rng));
            zs.push_back(u(rng));
        }
    }
};

Loaded &loaded() {
    static Loaded l;
    return l;
}

float bilinear(const Terrain *t, float x, float z) {
    const float gx = x / t->spacing, gz = z / t->spacing;
    // A cell needs a sample on its far side, so the last cell starts at P - 2. A point at gx = P -
    // 1 lands there with fx = 1 and gets the last column. Only the upper end is clamped, so x and
    // z must not be negative.
    const int ix = std::min(static_cast<int>(gx), t->P - 2), iz = std::min(static_cast<int>(gz), t->P - 2);
    const float fx = gx - ix, fz = gz - iz;
    // Rows run along x, P samples each, so h[1] is the next sample in x and h[t->P] the next in z.
    // With fx = 0.25 and fz = 0.5 the weights are 0.375, 0.125, 0.375 and 0.125.
    const float *h = t->heights + ix + static_cast<size_t>(iz) * t->P;
    return (h[0] * (1 - fx) + h[1] * fx) * (1 - fz) + (h[t->P] * (1 - fx) + h[t->P + 1] * fx) * fz;
}

void BM_TerrainHeightAt(benchmark::State &state) {
    Loaded &l = loaded();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(terrain_height_at(l.t, l.xs[i & 4095], l.zs[i & 4095]));
        ++i;
    }
}
BENCHMARK(BM_TerrainHeightAt);

void BM_TerrainNormalAt(benchmark::State &state) {
    Loaded &l = loaded();
    size_t i = 0;
    float n[3];
    for (auto _ : state) {
        terrain_normal_at(l.t, l.xs[i & 4095], l.zs[i & 4095], n);
        benchmark::DoNotOptimize(n);
        ++i;
    }
}
BENCHMARK(BM_TerrainNormalAt);

void BM_PlainBilinear(benchmark::State &state) {
    Loaded &l = loaded();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bilinear(l.t, l.xs[i & 4095], l.zs[i & 4095]));
        ++i;
    }
}
BENCHMARK(BM_PlainBilinear);

void BM_RabbithillLoad(benchmark::State &state) {
    Loaded &l = loaded();
    for (auto _ : state) {
        if (!terrain_load(l.t, "@rabbithill")) state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_RabbithillLoad)->Unit(benchmark::kMillisecond);

} // namespace
