// The terrain mesh without GL: the background metric pass, the split
// decision and its ring windows, the crack check, and the decal index.
#include "tools/lib/terrain_build.h"
#include "track/terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace {

// Ties a terrain record to a scope, so it is deleted even when an ASSERT returns from a test
// early. Use it as a plain local and don't copy it: a copy would hold the same pointer and the
// record would be deleted twice.
struct Record {
    Terrain *t = terrain_new_record();
    ~Record() { terrain_delete_record(t); }
};

// Rough random ground: a few bumps and noise.
void rough_ground(Terrain *t, unsigned seed, float noise = 1.5f) {
    // The generator is seeded on each call, so two terrains of the same size filled with the same
    // seed and noise get identical heights. The tests that compare two records depend on this.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-noise, noise);
    for (int z = 0; z < t->P; ++z)
        for (int x = 0; x < t->P; ++x)
            t->heights[x + z * t->P] = 6.0f * std::sin(x * 0.07f) * std::cos(z * 0.05f) + u(rng);
    // The waves stay within 6 and the noise is added on top, so these bounds leave a margin of 2.
    // With noise 1.5 the heights lie within 7.5 of zero and the bounds are at 9.5.
    t->min_height = -8.0f - noise;
    t->max_height = 8.0f + noise;
}

// Expects one call without a budget to finish the pass. The ASSERT leaves only this helper on
// failure; the calling test goes on.
void full_pass(Terrain *t) { ASSERT_EQ(terrain_metric_update(t, kTerrainBudgetUnlimited), 1); }

// Runs a pass in slices of budget 1000 and returns the number of calls, counting the one that
// reports the end.
int sliced_pass(Terrain *t) {
    int calls = 1;
    while (!terrain_metric_update(t, 1000)) ++calls;
    return calls;
}

// Moves the camera, keeping its height at 10, updates the split and returns a copy of the bits, so
// results for several cameras or terrains can be compared later.
std::vector<uint8_t> split_of(Terrain *t, float x, float z) {
    t->camera_pos[0] = x;
    t->camera_pos[1] = 10.0f;
    t->camera_pos[2] = z;
    EXPECT_EQ(terrain_split_update(t), 1);
    // One bit per node, rounded up to whole bytes: 13 nodes would take 2 bytes and leave 3 spare
    // bits.
    const size_t bytes = static_cast<size_t>((terrain_node_count(1 << t->n) + 7) / 8);
    return std::vector<uint8_t>(t->split_bits, t->split_bits + bytes);
}

} // namespace

// Two equal terrains are measured, one in a single call and one in slices, and the metrics must
// agree bit for bit. The second half repeats this after heights change under a running pass.
TEST(TerrainMetric, SlicedPassEqualsTheUnlimitedOneAndTakesChangesNext) {
    Record a, b;
    ASSERT_TRUE(terrain_build(a.t, 6, 3.0f));
    ASSERT_TRUE(terrain_build(b.t, 6, 3.0f));
    rough_ground(a.t, 1);
    rough_ground(b.t, 1);
    full_pass(a.t);
    // More than 50 calls shows that the budget really cuts the work up, so the comparison below
    // covers many stops and resumes.
    EXPECT_GT(sliced_pass(b.t), 50);
    const size_t nodes = static_cast<size_t>(terrain_node_count(64));
    EXPECT_EQ(std::memcmp(a.t->lod_metric, b.t->lod_metric, nodes * sizeof(float)), 0);
    EXPECT_EQ(terrain_metric_update(b.t, 1000), 1); // current: nothing to do

    // A change in the middle of a pass: the running pass ends on the old
    // count, the next one takes the new heights.
    ++b.t->change_count;
    // The raised count starts a new pass, and the result 0 confirms that it is still running when
    // the heights change below.
    ASSERT_EQ(terrain_metric_update(b.t, 1000), 0);
    for (int i = 0; i < b.t->P; ++i) b.t->heights[i * 7 % (b.t->P * b.t->P)] += 5.0f;
    // Without this second count the pass already running would be taken as current when it ends,
    // and the new heights might never be measured in full.
    ++b.t->change_count;
    while (!terrain_metric_update(b.t, 1000)) {}
    EXPECT_EQ(terrain_metric_update(b.t, 1000), 0) << "the second change starts a new pass";
    while (!terrain_metric_update(b.t, 1000)) {}
    std::memcpy(a.t->heights, b.t->heights, sizeof(float) * a.t->P * a.t->P);
    // Copying the heights alone does not announce a change. The count has to move too, or the
    // metric of the first terrain would still pass for current.
    ++a.t->change_count;
    full_pass(a.t);
    EXPECT_EQ(std::memcmp(a.t->lod_metric, b.t->lod_metric, nodes * sizeof(float)), 0);

    // Every node's metric covers its children's.
    for (int d = 0; d < a.t->n; ++d)
        for (int z = 0; z < (1 << d); ++z)
            for (int x = 0; x < (1 << d); ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_GE(a.t->lod_metric[terrain_node_index(d, x, z)],
                              a.t->lod_metric[terrain_node_index(d + 1, 2 * x + (c & 1),
                                                                 2 * z + (c >> 1))]);
}

// The three terrains share the seed and differ only in detail, so any difference in their splits
// comes from that value. It is set before the pass that computes the metric.
TEST(TerrainMetric, HigherDetailNeverSplitsMoreAndZeroIsTheFinest) {
    Record fine, coarse, zero;
    for (Terrain *t : {fine.t, coarse.t, zero.t}) {
        ASSERT_TRUE(terrain_build(t, 7, 3.0f));
        rough_ground(t, 7);
    }
    fine.t->lod_detail = 0.01f;
    coarse.t->lod_detail = 0.05f;
    zero.t->lod_detail = 0.0f; // "no limit": finest, never NaN
    for (Terrain *t : {fine.t, coarse.t, zero.t}) full_pass(t);
    for (size_t i = 0; i < static_cast<size_t>(terrain_node_count(128)); ++i)
        ASSERT_FALSE(std::isnan(zero.t->lod_metric[i]));
    std::mt19937 rng(3);
    // With n = 7 and spacing 3 the extent is 768, so cameras also land up to 100 outside on either
    // side.
    std::uniform_real_distribution<float> pos(-100.0f, 868.0f);
    for (int k = 0; k < 20; ++k) {
        const float x = pos(rng), z = pos(rng);
        const auto f = split_of(fine.t, x, z), c = split_of(coarse.t, x, z);
        const auto z0 = split_of(zero.t, x, z);
        for (size_t i = 0; i < f.size(); ++i) {
            // Compares eight nodes at once: bits set in the coarse split but clear in the fine one
            // survive the mask. Coarse 0110 against fine 0111 gives 0, while coarse 1000 against
            // it gives 1000 and fails. Together with the next check this orders the splits as
            // coarse within fine within zero.
            ASSERT_EQ(c[i] & ~f[i], 0) << "coarser detail split a node the finer did not";
            ASSERT_EQ(f[i] & ~z0[i], 0);
        }
    }
}

TEST(TerrainSplit, WindowsStayInsideTheTreeAndSplitToTilesNearTheCamera) {
    for (int n = 6; n <= 9; ++n) {
        Record r;
        ASSERT_TRUE(terrain_build(r.t, n, 3.0f));
        Terrain *t = r.t;
        // No metric: only the block rule and the ring windows split.
        const int64_t nodes = terrain_node_count(1 << n);
        const int cells = t->P - 1;
        // The cells cover far outside, just outside, the edges and the middle. As z runs opposite
        // to x, a camera near the low x edge is near the high z edge.
        for (int cell : {-5000, -3, 0, 1, 7, cells / 2, cells - 9, cells - 1, cells, cells + 40}) {
            // The fractions 0.25 and 0.5 leave room for the later shift by 0.7 and 0.45, which
            // ends at 0.95 on both axes, still in the same cell.
            const float x = (cell + 0.25f) * t->spacing, z = (cells - cell + 0.5f) * t->spacing;
            const auto bits = split_of(t, x, z);
            for (int64_t i = nodes; i < static_cast<int64_t>(bits.size()) * 8; ++i)
                ASSERT_EQ(bits[i >> 3] >> (i & 7) & 1, 0) << "bit past the node count";
            // Within the cell: the same windows.
            EXPECT_EQ(split_of(t, x + 0.7f * t->spacing, z + 0.45f * t->spacing), bits) << n;
            if (cell < 0 || cell >= cells) continue;
            // A tile is two cells wide. For n = 6 and cell 7 the tile is (3, 60); shifting right
            // by n - d gives its ancestors, (1, 30) at depth 5 and (0, 0) at the root, and the
            // whole chain must be split. Cell 0 puts z at tile 64, one past the end, hence the min
            // with 63.
            const int tx = cell / 2, tz = (cells - cell) / 2;
            for (int d = 0; d <= n; ++d)
                ASSERT_TRUE(terrain_node_split(
                    t, terrain_node_index(d, tx >> (n - d), std::min(tz, (1 << n) - 1) >> (n - d))))
                    << "n " << n << " cell " << cell << " depth " << d;
        }
    }
}

// Strong noise and a small detail value make neighbouring areas split to different depths, the
// situation in which cracks could appear.
TEST(TerrainSplit, NoCracksForRandomCamerasOverRandomGround) {
    std::mt19937 rng(11);
    for (int n : {6, 7, 8}) {
        Record r;
        ASSERT_TRUE(terrain_build(r.t, n, 3.0f));
        rough_ground(r.t, 100 + n, 3.0f);
        r.t->lod_detail = 0.004f;
        full_pass(r.t);
        // Reaches a fifth of the extent beyond each side, so views from outside the terrain are
        // checked as well.
        std::uniform_real_distribution<float> pos(-0.2f * r.t->extent, 1.2f * r.t->extent);
        for (int k = 0; k < 60; ++k) {
            // Called for its effect on the terrain's split bits; the returned copy is not needed
            // here.
            split_of(r.t, pos(rng), pos(rng));
            ASSERT_EQ(terrain_check_cracks(r.t), 0) << "n " << n << " camera " << k;
        }
    }
}

// ---- Decal index -------------------------------------------------------------

namespace {

// The reference for the grid query: walks the decals in index order and keeps those whose box
// shares a bucket range with the query. It compares buckets, not feet, so a decal at 140 matches a
// query from 100 to 110, both being in bucket 2 of a 384 ft terrain.
std::vector<uint32_t> brute_force(const Terrain *t, float x0, float z0, float x1, float z1) {
    auto bucket = [&](float c) {
        // Clamps while still in float, because converting something like 1e30 to int is undefined.
        // With extent 384, 100 gives 2, -500 gives 0 and 384 itself gives 7.
        return static_cast<int>(std::clamp(std::floor(c / t->extent * 8.0f), 0.0f, 7.0f));
    };
    const int qx0 = bucket(x0), qz0 = bucket(z0), qx1 = bucket(x1), qz1 = bucket(z1);
    std::vector<uint32_t> out;
    for (int i = 0; i < t->decals.count; ++i) {
        const Decal &d = t->decals.data[i];
        if (d.size < 0) continue; // removed
        const float w = d.size * d.aspect;
        // Half the width of the upright box around the turned rectangle. The absolute values are
        // needed because sine and cosine can be negative. Size 2, aspect 1.5 and angle 0 give 1.5
        // in x and 1 in z.
        const float hx = std::fabs(w * d.cos_angle) / 2 + std::fabs(d.size * d.sin_angle) / 2;
        const float hz = std::fabs(w * d.sin_angle) / 2 + std::fabs(d.size * d.cos_angle) / 2;
        if (bucket(d.x + hx) < qx0 || bucket(d.x - hx) > qx1 || bucket(d.z + hz) < qz0 ||
            bucket(d.z - hz) > qz1)
            continue;
        out.push_back(static_cast<uint32_t>(i));
    }
    return out;
}

// A null list counts as an empty result.
std::vector<uint32_t> listed(const GrowArray<uint32_t> *l) {
    return l ? std::vector<uint32_t>(l->data, l->data + l->count) : std::vector<uint32_t>{};
}

} // namespace

// The same queries run after inserting, after removing and after a rebuild, each time against the
// brute force filter.
TEST(DecalIndex, QueriesMatchABruteForceFilter) {
    Record r;
    ASSERT_TRUE(terrain_build(r.t, 6, 3.0f)); // extent 384: buckets of 48 ft
    Terrain *t = r.t;
    ASSERT_TRUE(grow_create(t->decals));
    for (auto &b : t->decal_buckets) ASSERT_TRUE(grow_create(b));
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-20.0f, 404.0f), size(1.0f, 60.0f), ang(-3.0f, 3.0f);
    auto add = [&](float x, float z, float s, float a) {
        Decal d{};
        d.texture = 1;
        d.x = x;
        d.z = z;
        d.size = s;
        d.aspect = 1.5f;
        d.angle = a;
        d.sin_angle = std::sin(a);
        d.cos_angle = std::cos(a);
        ASSERT_TRUE(grow_append(t->decals, d));
        // The decal must be in the array first, since the grid is given only its index.
        decal_grid_insert(t, t->decals.count - 1);
    };
    add(96.0f, 20.0f, 2.0f, 0.0f); // on the border of buckets 1 and 2 in x
    for (int i = 0; i < 150; ++i) add(pos(rng), pos(rng), size(rng), ang(rng));
    // Decal 0 spans 94.5 to 97.5 in x across the border at 96, so both buckets list it, and first,
    // as it was inserted first.
    EXPECT_EQ(listed(&t->decal_buckets[1]).front(), 0u);
    EXPECT_EQ(listed(&t->decal_buckets[2]).front(), 0u);

    struct Query {
        float x0, z0, x1, z1;
    };
    // The query from 90 to 100 covers both buckets that hold decal 0, so it shows whether a decal
    // found twice is reported once.
    const Query queries[] = {
        {100, 100, 110, 110},    // one bucket
        {40, 40, 60, 60},        // across borders
        {0, 0, 384, 384},        // the whole terrain
        {-500, -500, -400, -400}, // outside: the corner bucket
        {90, 0, 100, 30},
        {1e30f, 5, 2e30f, 6},     // far out, clamped in float
    };
    auto check_all = [&](const char *when) {
        for (const Query &q : queries) {
            const auto got = listed(decal_grid_query(t, q.x0, q.z0, q.x1, q.z1));
            EXPECT_EQ(got, brute_force(t, q.x0, q.z0, q.x1, q.z1))
                << when << " query " << q.x0 << "," << q.z0;
            EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
            EXPECT_EQ(std::set<uint32_t>(got.begin(), got.end()).size(), got.size());
        }
    };
    check_all("inserted");
    for (int i = 3; i < 150; i += 4) {
        // Taken out of the grid before its size is overwritten, so the grid still sees the decal
        // as it was inserted.
        decal_grid_remove(t, i);
        t->decals.data[i].size = -1.0f; // gone for the brute force
    }
    check_all("removed");
    // The editor deletes a decal: indices shift and the grid is rebuilt.
    for (int i = t->decals.count - 1; i >= 0; --i)
        if (t->decals.data[i].size < 0) grow_remove(t->decals, i);
    // With decal 3 gone, the old decal 4 is now 3, so indices stored in the buckets no longer fit
    // the array until this call.
    decal_grid_rebuild(t);
    check_all("rebuilt");
}
