/*
 * Checks what the terrain answers about a point or vertex: height, normal, disc average, aligned
 * matrix and lit colour, and how repainting and deforming change the stored data. The fixture
 * builds a fresh 129 by 129 grid of random heights for each test, and many tests then overwrite
 * the heights with a plane or level ground whose answer can be worked out by hand. Lighting is
 * shared outside the terrain, so it is set back to its defaults before each test.
 */
#include "track/lighting.h"
#include "track/terrain.h"
#include "tools/lib/terrain_build.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

class TerrainQuery : public testing::Test {
  protected:
    Terrain *t = nullptr;
    // Sample positions are multiples of 2.5, which float holds exactly at this size, so tests can
    // ask for exact equality at the samples.
    const float s = 2.5f;
    void SetUp() override {
        // Must run per test, because the colour test changes the shared sun vector and the change
        // would otherwise carry over.
        lighting_set_defaults(track_lighting());
        t = terrain_new_record();
        ASSERT_TRUE(terrain_build(t, 6, s));
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> h(-20.0f, 40.0f);
        for (int i = 0; i < t->P * t->P; ++i) t->heights[i] = h(rng);
        // The bounds are set by hand to match the random range, as writing heights directly does
        // not update them.
        t->min_height = -20.0f;
        t->max_height = 40.0f;
    }
    void TearDown() override { terrain_delete_record(t); }
    // Samples are stored row by row along x, so one step in z skips P entries.
    float H(int ix, int iz) const { return t->heights[ix + iz * t->P]; }
    // Levels the heights only; the height bounds, shading and shadows keep their values.
    void flat(float h) {
        for (int i = 0; i < t->P * t->P; ++i) t->heights[i] = h;
    }
};

// At a sample the height must come back unrounded. Outside the grid a point takes the height of
// the nearest edge sample.
TEST_F(TerrainQuery, ExactAtGridSamplesAndClampedOutside) {
    for (int iz = 0; iz < t->P; iz += 3)
        for (int ix = 0; ix < t->P; ix += 5)
            ASSERT_EQ(terrain_height_at(t, ix * s, iz * s), H(ix, iz)) << ix << "," << iz;
    const int last = t->P - 1;
    struct {
        // Far values such as 1e9 and -1e30 do not fit a grid index and have to be limited first. A
        // NaN coordinate is expected to act like 0.
        float x, z, want;
    } outside[] = {
        {-50.0f, 3 * s, H(0, 3)},
        {1e9f, 7 * s, H(last, 7)},
        {4 * s, -1e30f, H(4, 0)},
        {-1.0f, -1.0f, H(0, 0)},
        {NAN, 2 * s, H(0, 2)},
    };
    for (const auto &o : outside) EXPECT_FLOAT_EQ(terrain_height_at(t, o.x, o.z), o.want);
}

// A cell is even when ix + iz is even: (4, 6) sums to 10, (5, 6) to 11. Raising one sample to 8
// lifts just the triangles that use it. At (0.75, 0.25) in the even cell, raising (5, 6) gives
// 0.75 * 8 - 0.25 * 8 = 4, while raising (4, 7) gives 0. With the other diagonal, (4, 7) would
// give 2 there and fail.
TEST_F(TerrainQuery, TheDiagonalAlternatesLikeACheckerboard) {
    // A bump at one corner shows which triangle a point falls in.
    struct Case {
        int ix, iz;      // cell
        float fx, fz;    // fractions
        int bx, bz;      // the one raised sample
        bool in_triangle; // whether the point's triangle uses it
    } cases[] = {
        // Even cell: diagonal (ix, iz)-(ix+1, iz+1); (0.75, 0.25) is in the
        // triangle (ix, iz), (ix+1, iz), (ix+1, iz+1).
        {4, 6, 0.75f, 0.25f, 4, 7, false},
        {4, 6, 0.75f, 0.25f, 5, 6, true},
        {4, 6, 0.25f, 0.75f, 5, 6, false},
        // Odd cell: diagonal (ix+1, iz)-(ix, iz+1).
        {5, 6, 0.25f, 0.25f, 6, 7, false},
        {5, 6, 0.75f, 0.75f, 5, 6, false},
        {5, 6, 0.75f, 0.75f, 6, 7, true},
    };
    for (const Case &c : cases) {
        flat(0.0f);
        t->heights[c.bx + c.bz * t->P] = 8.0f;
        const float h = terrain_height_at(t, (c.ix + c.fx) * s, (c.iz + c.fz) * s);
        EXPECT_EQ(h > 0.0f, c.in_triangle) << c.ix << " " << c.fx << "," << c.fz;
    }
}

// Steps a little to both sides of an edge and expects almost the same height, so a wrong triangle
// choice would show as a jump.
TEST_F(TerrainQuery, ContinuousAcrossEveryEdge) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const float e = 1e-3f;
    for (int i = 0; i < 2000; ++i) {
        const float cx = std::floor(u(rng) * 60.0f) + 1.0f, cz = std::floor(u(rng) * 60.0f) + 1.0f;
        const float f = u(rng);
        // Points on a cell's x edge, z edge and both diagonals, approached from two sides.
        const float on[4][2] = {{cx, cz + f}, {cx + f, cz}, {cx + f, cz + f}, {cx + f, cz + 1 - f}};
        // The steps go across the edge, not along it: (e, -e) crosses the rising diagonal and (e,
        // e) the falling one. Both are tried in each cell, though the cell is divided by just one.
        const float across[4][2] = {{e, 0}, {0, e}, {e, -e}, {e, e}};
        for (int k = 0; k < 4; ++k) {
            const float x = on[k][0] * s, z = on[k][1] * s;
            const float a = terrain_height_at(t, x - across[k][0] * s, z - across[k][1] * s);
            const float b = terrain_height_at(t, x + across[k][0] * s, z + across[k][1] * s);
            // Heights differ by at most 60 over a cell. The two points are 2e apart on up to two
            // axes, so the slope alone may explain 60 * 4 * e = 0.24.
            ASSERT_NEAR(a, b, 60.0f * 4 * e) << k << " at " << on[k][0] << "," << on[k][1];
        }
    }
}

// Compares the normal with slopes measured by central differences of the height query.
TEST_F(TerrainQuery, NormalMatchesTheSlope) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(2.0f, 120.0f);
    for (int i = 0; i < 500; ++i) {
        const float gx = u(rng), gz = u(rng);
        const float fx = gx - std::floor(gx), fz = gz - std::floor(gz);
        // The samples lie 0.01 of a cell from the point, well inside the margin of 0.05. Both
        // diagonals are avoided, because which one divides the cell depends on its parity.
        if (fx < 0.05f || fx > 0.95f || fz < 0.05f || fz > 0.95f ||
            std::fabs(fx + fz - 1) < 0.05f || std::fabs(fx - fz) < 0.05f)
            continue; // stay inside one triangle for the differences
        const float x = gx * s, z = gz * s, d = 0.01f * s;
        const float dhdx = (terrain_height_at(t, x + d, z) - terrain_height_at(t, x - d, z)) / (2 * d);
        const float dhdz = (terrain_height_at(t, x, z + d) - terrain_height_at(t, x, z - d)) / (2 * d);
        float n[3];
        terrain_normal_at(t, x, z, n);
        // The normal is not unit length: its y part is the cell area, 2.5 * 2.5 = 6.25. Dividing
        // by it turns the other parts into negated slopes.
        ASSERT_FLOAT_EQ(n[1], s * s);
        // The tolerance grows with the slope, since rounding in the differences matters more on
        // steep ground.
        EXPECT_NEAR(-n[0] / n[1], dhdx, 1e-2f * (1 + std::fabs(dhdx)));
        EXPECT_NEAR(-n[2] / n[1], dhdz, 1e-2f * (1 + std::fabs(dhdz)));
    }
    flat(3.0f);
    float n[3];
    terrain_normal_at(t, 10.3f, 20.7f, n);
    EXPECT_EQ(n[0], 0.0f);
    EXPECT_EQ(n[1], s * s);
    EXPECT_EQ(n[2], 0.0f);
}

TEST_F(TerrainQuery, DiscAverage) {
    // On a plane the symmetric weights give the centre height.
    for (int iz = 0; iz < t->P; ++iz)
        for (int ix = 0; ix < t->P; ++ix) t->heights[ix + iz * t->P] = 0.5f * ix - 0.25f * iz;
    // The centre lies on sample (40, 30), where the plane has 20 - 7.5 = 12.5. Radius 0 must give
    // this too, though the disc then has no area.
    for (float r : {0.0f, 1.0f, 7.5f, 20.0f})
        EXPECT_NEAR(terrain_height_disc_average(t, 40 * s, 30 * s, r), 0.5f * 40 - 0.25f * 30, 1e-4f) << r;
    // A negative radius beyond one spacing has no weight: the box's low corner.
    EXPECT_FLOAT_EQ(terrain_height_disc_average(t, 40 * s, 30 * s, -2 * s),
                    H(static_cast<int>(std::floor(42.0f)), 32));
}

TEST_F(TerrainQuery, AlignedMatrix) {
    float m[3][3];
    // The ground is still random here and the angle, 3.25, lies above pi. The result is the exact
    // identity, with neither turn nor tilt.
    terrain_aligned_matrix(t, m, 30.0f, 40.0f, 3.25f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(m[i][j], i == j ? 1.0f : 0.0f);
    // Turned by the angle; upright below -2 pi, on the ground's normal otherwise.
    for (int iz = 0; iz < t->P; ++iz)
        for (int ix = 0; ix < t->P; ++ix) t->heights[ix + iz * t->P] = 0.3f * ix * s - 0.2f * iz * s;
    for (float angle : {-7.0f, 0.4f}) {
        terrain_aligned_matrix(t, m, 30.0f, 40.0f, angle);
        // The axes are the columns of the matrix, and column 1 is up.
        float up[3] = {m[0][1], m[1][1], m[2][1]};
        if (angle < -6.3f) {
            EXPECT_FLOAT_EQ(up[1], 1.0f);
            EXPECT_NEAR(m[0][0], std::cos(angle), 1e-6f);
            EXPECT_NEAR(m[2][0], -std::sin(angle), 1e-6f);
        } else {
            float n[3];
            terrain_normal_at(t, 30.0f, 40.0f, n);
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // The normal has to be divided by its length first. A dot product of 1 then means that
            // both directions agree.
            EXPECT_NEAR((up[0] * n[0] + up[1] * n[1] + up[2] * n[2]) / len, 1.0f, 1e-5f);
        }
        // The columns must stay unit length and at right angles in both cases, so tilting to the
        // ground adds no scale or shear.
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) {
                float dot = 0;
                for (int i = 0; i < 3; ++i) dot += m[i][a] * m[i][b];
                EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-5f);
            }
        }
    }
}

TEST_F(TerrainQuery, LitColourOfFlatGround) {
    flat(0.0f);
    Lighting &l = track_lighting();
    l.sun_vector[0] = 0.0f;
    l.sun_vector[1] = 1.0f;
    l.sun_vector[2] = 0.0f;
    uint8_t c[3];
    terrain_light_vertex(t, 10, 10, c);
    EXPECT_EQ(c[0], 191); // (1 + 0.5) * 0.5 * 255, truncated
    t->shadows[10 + 10 * t->P] = 255;
    terrain_light_vertex(t, 10, 10, c);
    // Full shadow removes the sun's share and leaves the ambient 0.5: 0.5 * 0.5 * 255 = 63.75,
    // truncated.
    EXPECT_EQ(c[0], 63);
    // A slope facing away from the sun is darker than one facing it.
    for (int iz = 0; iz < t->P; ++iz)
        for (int ix = 0; ix < t->P; ++ix) t->heights[ix + iz * t->P] = 1.0f * ix;
    // Ground rising with x has a normal that leans towards -x, so a sun at -0.6 faces it and one
    // at 0.6 does not. Both vectors have unit length, so only the direction changes.
    l.sun_vector[0] = -0.6f;
    l.sun_vector[1] = 0.8f;
    uint8_t facing[3], away[3];
    terrain_light_vertex(t, 20, 20, facing);
    l.sun_vector[0] = 0.6f;
    terrain_light_vertex(t, 20, 20, away);
    EXPECT_GT(facing[0], away[0]);
    terrain_light_vertex(t, -5, 1000, c); // clamped to the grid
}

// Painted colour is kept as an offset from the computed light. When the ground changes, the stored
// colour must follow the new light with the same offset.
TEST_F(TerrainQuery, RepaintKeepsThePaintedDifference) {
    uint8_t lit[3];
    terrain_light_vertex(t, 12, 9, lit);
    uint8_t *stored = t->shading + (12 + 9 * t->P) * 3;
    const int diff[3] = {5, -3, 2};
    for (int c = 0; c < 3; ++c) stored[c] = static_cast<uint8_t>(lit[c] + diff[c]);
    // Raises the neighbour in x, not the vertex itself: the light depends on the slope around it.
    t->heights[13 + 9 * t->P] += 6.0f; // relights the vertex
    terrain_shading_repaint_vertex(t, 12, 9, 1.0f, diff);
    terrain_light_vertex(t, 12, 9, lit);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(stored[c], lit[c] + diff[c]);
}

TEST_F(TerrainQuery, DeformationAndItsLock) {
    // The point is at grid position (20.3, 17.6), between samples, so several vertices share the
    // change.
    const float x = 20.3f * s, z = 17.6f * s;
    std::vector<float> before(t->heights, t->heights + t->P * t->P);
    std::vector<uint8_t> shade(t->shading, t->shading + t->P * t->P * 3);

    // The locked case runs first, while the snapshots still describe the untouched terrain.
    t->locked = 1;
    terrain_deform(t, x, z, 2.0f);
    EXPECT_EQ(0, std::memcmp(before.data(), t->heights, before.size() * 4));
    EXPECT_EQ(t->modified, 0);
    EXPECT_NE(0, std::memcmp(shade.data(), t->shading, shade.size())); // still tinted

    t->locked = 0;
    terrain_deform(t, x, z, 2.0f);
    EXPECT_EQ(t->modified, 1);
    double added = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        const int ix = static_cast<int>(i) % t->P, iz = static_cast<int>(i) / t->P;
        const double d = t->heights[i] - before[i];
        // Only the 4 by 4 block from one sample below the point's cell to two above its low corner
        // may change: 19 to 22 in x and 16 to 19 in z.
        if (ix < 19 || ix > 22 || iz < 16 || iz > 19) {
            ASSERT_EQ(d, 0.0) << ix << "," << iz;
        }
        added += d;
    }
    EXPECT_NEAR(added, 2.0, 1e-4); // the weights share the amount out
    EXPECT_GT(t->heights[20 + 18 * t->P], before[20 + 18 * t->P]);
    // The opposite amount at the same place undoes the change up to rounding, so the weights
    // cannot depend on the heights.
    terrain_deform(t, x, z, -2.0f);
    for (size_t i = 0; i < before.size(); ++i) ASSERT_NEAR(t->heights[i], before[i], 1e-4f);

    // At the corner only vertices inside the grid move, and the bounds widen.
    flat(0.0f);
    // Both bounds start at the level ground, so any later difference comes from the deformation.
    t->max_height = t->min_height = 0.0f;
    terrain_deform(t, 0.0f, 0.0f, 5.0f);
    EXPECT_GT(t->heights[0], 0.0f);
    EXPECT_EQ(t->max_height, std::max({t->heights[0], t->heights[1], t->heights[t->P]}));
    terrain_deform(t, t->extent, t->extent, -5.0f);
    EXPECT_LT(t->min_height, 0.0f);
    terrain_deform(t, NAN, 3.0f, 1.0f); // ignored
}

} // namespace
