#include "editor/brush.h"
#include "editor/gradient.h"
#include "tests/editor/brush_fixture.h"

#include <cmath>
#include <random>

using brush_test::EditTerrain;
using brush_test::kSpacing;

namespace {

class Brush : public EditTerrain {
  protected:
    // A stroke at the grid centre (64, 64) with a 20 ft radius.
    BrushStroke stroke(int tool, float strength, float focus) {
        BrushStroke b{};
        b.terrain = t;
        b.reference = ref.data();
        b.tool = tool;
        b.mx = b.mz = 64 * kSpacing;
        b.radius = 20.0f;
        b.inner = 20.0f * focus;
        b.strength = strength;
        b.sub_mode = kSubModeAssign;
        return b;
    }
    bool pass(const BrushStroke &b) {
        EditorBox box;
        return editor_brush_apply(b, &box);
    }
    void random_ground(unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> d(-5.0f, 5.0f);
        for (int z = 0; z < P(); ++z)
            for (int x = 0; x < P(); ++x)
                h(x, z) = r(x, z) = d(rng);
    }
};

TEST_F(Brush, RaiseStopsAtStrengthAndTheNextStrokeAddsAsMuch) {
    const BrushStroke b = stroke(kToolRaise, 8.0f, 0.5f);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(pass(b));
    EXPECT_EQ(h(64, 64), 8.0f);
    EXPECT_EQ(h(64 + 4, 64), 8.0f);  // 8 ft out: inside the full-weight disc
    EXPECT_EQ(h(64 + 10, 64), 0.0f); // 20 ft out: on the rim, untouched
    EXPECT_TRUE(t->modified);
    EXPECT_EQ(t->max_height, 8.0f);
    commit();
    pass(b);
    EXPECT_EQ(h(64, 64), 16.0f);
}

TEST_F(Brush, LowerCannotUndoARaiseInTheSameStroke) {
    pass(stroke(kToolRaise, 8.0f, 0.5f));
    const std::vector<float> raised(t->heights, t->heights + ref.size());
    pass(stroke(kToolLower, 8.0f, 0.5f)); // as far from the reference: no change
    EXPECT_EQ(std::vector<float>(t->heights, t->heights + ref.size()), raised);
    pass(stroke(kToolLower, 12.0f, 0.5f)); // further: taken
    EXPECT_EQ(h(64, 64), -12.0f);
}

TEST_F(Brush, FocusShapesTheFalloff) {
    struct Case {
        float focus, d_cells, want;
    };
    // Radius 20 ft = 10 cells, Strength 4.
    const Case cases[] = {
        {1.0f, 0, 4.0f}, {1.0f, 9, 4.0f},    {1.0f, 10, 0.0f}, // flat top, hard edge
        {0.0f, 0, 4.0f}, {0.0f, 5, 2.0f},    {0.0f, 10, 0.0f}, // bell: half way at half radius
        {0.5f, 5, 4.0f}, {0.5f, 7.5f, 2.0f},
    };
    for (const Case &c : cases) {
        std::fill(t->heights, t->heights + ref.size(), 0.0f);
        pass(stroke(kToolRaise, 4.0f, c.focus));
        if (c.d_cells == 7.5f) {
            // Between vertices: check the neighbours bracket the bell.
            EXPECT_GT(h(64 + 7, 64), 2.0f);
            EXPECT_LT(h(64 + 8, 64), 2.0f);
            continue;
        }
        EXPECT_NEAR(h(64 + static_cast<int>(c.d_cells), 64), c.want, 1e-5f)
            << "focus " << c.focus << " at " << c.d_cells;
    }
    // Focus 0 falls off smoothly all the way.
    std::fill(t->heights, t->heights + ref.size(), 0.0f);
    pass(stroke(kToolRaise, 4.0f, 0.0f));
    for (int d = 1; d < 10; ++d)
        EXPECT_LT(h(64 + d, 64), h(64 + d - 1, 64));
}

TEST_F(Brush, SmoothIsTheMeanOfTheDisc) {
    random_ground(7);
    for (const float S : {1.0f, 1.4f, 3.0f, 6.0f}) {
        for (const float cx : {64.0f, 3.0f}) { // the centre and over the border
            set_both([](int, int) { return 0.0f; });
            random_ground(7);
            BrushStroke b = stroke(kToolSmooth, S, 1.0f);
            b.mx = b.mz = cx * kSpacing;
            pass(b);
            const int rr = std::max(1, static_cast<int>(std::lround(S)));
            for (int z = 0; z < P(); z += 3) {
                for (int x = 0; x < P(); x += 1) {
                    const float dx = x * kSpacing - b.mx, dz = z * kSpacing - b.mz;
                    if (dx * dx + dz * dz >= b.radius * b.radius) {
                        ASSERT_EQ(h(x, z), r(x, z));
                        continue;
                    }
                    double sum = 0;
                    int count = 0;
                    for (int j = -(rr - 1); j <= rr - 1; ++j) {
                        const int w =
                            static_cast<int>(std::lround(std::sqrt(double(rr * rr - j * j))));
                        for (int i = -w; i <= w; ++i, ++count)
                            sum += r(std::clamp(x + i, 0, P() - 1), std::clamp(z + j, 0, P() - 1));
                    }
                    const float mean = static_cast<float>(sum / count);
                    // Smooth moves only away from the reference, which the
                    // mean is: the vertex becomes it exactly (Focus 1).
                    ASSERT_NEAR(h(x, z), mean, 1e-4f) << "S " << S << " at " << x << "," << z;
                }
            }
        }
    }
    // Strength below 1.5: one row of three.
    random_ground(9);
    pass(stroke(kToolSmooth, 1.0f, 1.0f));
    EXPECT_NEAR(h(64, 64), (r(63, 64) + r(64, 64) + r(65, 64)) / 3.0f, 1e-5f);
}

TEST_F(Brush, SubModeLimitsTheDirection) {
    BrushStroke b = stroke(kToolLower, 3.0f, 1.0f);
    b.sub_mode = kSubModeRaiseOnly;
    pass(b);
    EXPECT_EQ(h(64, 64), 0.0f);
    b = stroke(kToolRaise, 3.0f, 1.0f);
    b.sub_mode = kSubModeLowerOnly;
    pass(b);
    EXPECT_EQ(h(64, 64), 0.0f);
    b.sub_mode = kSubModeRaiseOnly;
    pass(b);
    EXPECT_EQ(h(64, 64), 3.0f);
}

TEST_F(Brush, GradientPaintStepsByStrength) {
    Gradient g{};
    g.p0[0] = 0;
    g.p0[1] = 64 * kSpacing;
    g.p1[0] = 256;
    g.p1[1] = 64 * kSpacing;
    gradient_point_insert(g, 0, {0, 10}, kSegmentLine);
    gradient_point_insert(g, 1, {256, 10}, kSegmentLine);
    BrushStroke b = stroke(kToolGradientLinearPaint, 0.5f, 1.0f);
    b.gradient = &g;
    pass(b);
    EXPECT_NEAR(h(64, 64), 5.0f, 1e-5f);
    pass(b);
    EXPECT_NEAR(h(64, 64), 10.0f, 1e-5f);
    pass(b);
    EXPECT_NEAR(h(64, 64), 10.0f, 1e-5f);
    // Add: the profile on top of the reference, at once with Strength 1.
    set_both([](int, int) { return 2.0f; });
    b.tool = kToolGradientRadialAdd;
    b.strength = 1.0f;
    pass(b);
    EXPECT_NEAR(h(64, 64), 12.0f, 1e-5f);
    // No gradient: Paint goes to 0, Add keeps the reference.
    b.gradient = nullptr;
    set_both([](int, int) { return 2.0f; });
    pass(b);
    EXPECT_EQ(h(64, 64), 2.0f);
    b.tool = kToolGradientLinearPaint;
    pass(b);
    EXPECT_EQ(h(64, 64), 0.0f);
    gradient_free_profile(g);
}

TEST_F(Brush, SmudgeDrawsTheSurfaceBehindAlongTheDrag) {
    set_both([](int x, int) { return static_cast<float>(x); }); // a ramp up along +x
    BrushStroke b = stroke(kToolSmudge, 2.0f, 1.0f);
    b.smudge_dx = 1.0f; // the anchor trails towards +x
    b.smudge_dz = 0.0f;
    pass(b);
    // Four samples at 0, 1, 2, 3 ft behind: the mean is 1.5 ft = 0.75 cells up.
    EXPECT_NEAR(h(64, 64), 64.75f, 1e-4f);
    // On rough ground: the mean of the reference surface at those points.
    random_ground(21);
    b.smudge_dx = 0.6f;
    b.smudge_dz = -0.8f;
    b.strength = 3.0f;
    pass(b);
    double mean = 0;
    for (int k = 0; k < 6; ++k)
        mean += editor_reference_height_of(t, ref.data(), t->n, 64 * kSpacing + k * 0.6f,
                                           64 * kSpacing - k * 0.8f);
    EXPECT_NEAR(h(64, 64), mean / 6, 1e-4);
    set_both([](int x, int) { return static_cast<float>(x); });
    b.strength = 0.0f; // no samples: left alone
    pass(b);
    EXPECT_EQ(h(64, 64), 64.0f);
}

TEST_F(Brush, SnapBlocksAndIsIdempotent) {
    random_ground(3);
    // Strength at most the spacing: single cells, the surface as it is.
    EXPECT_EQ(editor_snap_level(t, 2.0f), 0);
    EXPECT_EQ(editor_snap_level(t, 2.5f), 1);
    EXPECT_EQ(editor_snap_level(t, 8.0f), 2);
    EXPECT_EQ(editor_snap_level(t, 1e9f), t->n + 1);
    const std::vector<float> before(t->heights, t->heights + ref.size());
    EditorBox box;
    ASSERT_TRUE(editor_snap_block(t, 63.3f * kSpacing, 64.9f * kSpacing, 0, &box));
    EXPECT_EQ(box.x0, 63);
    EXPECT_EQ(box.x1, 64);
    editor_snap_apply(t, ref.data(), 0, box);
    EXPECT_EQ(std::vector<float>(t->heights, t->heights + ref.size()), before);
    // Level 2: a block of 4 cells follows the coarse triangles; once
    // committed, snapping again changes nothing.
    ASSERT_TRUE(editor_snap_block(t, 66.0f * kSpacing, 61.0f * kSpacing, 2, &box));
    EXPECT_EQ(box.x0, 64);
    EXPECT_EQ(box.z0, 60);
    EXPECT_EQ(box.x1, 68);
    editor_snap_apply(t, ref.data(), 2, box);
    EXPECT_EQ(h(64, 60), r(64, 60)); // corners keep their heights
    EXPECT_EQ(h(68, 64), r(68, 64));
    EXPECT_NE(h(66, 62), r(66, 62));
    commit();
    const std::vector<float> snapped(t->heights, t->heights + ref.size());
    editor_snap_apply(t, ref.data(), 2, box);
    for (size_t i = 0; i < ref.size(); ++i)
        ASSERT_NEAR(t->heights[i], snapped[i], 1e-5f);
    // At the far border the block is clamped.
    ASSERT_TRUE(editor_snap_block(t, 1e9f, 1e9f, 3, &box));
    EXPECT_EQ(box.x0, 128);
    EXPECT_EQ(box.x1, 128);
}

TEST_F(Brush, LockedTerrainKeepsItsHeights) {
    random_ground(5);
    t->locked = 1;
    Gradient g{};
    g.p1[0] = 100;
    gradient_reset_profile_of(g);
    g.points.data[1].h = 30;
    for (int tool : {kToolRaise, kToolLower, kToolSmooth, kToolSmudge, kToolGradientLinearPaint,
                     kToolGradientLinearAdd, kToolGradientRadialPaint, kToolGradientRadialAdd}) {
        BrushStroke b = stroke(tool, 8.0f, 0.5f);
        b.gradient = &g;
        b.smudge_dx = 1.0f;
        ASSERT_TRUE(pass(b));
    }
    EditorBox box;
    editor_snap_block(t, 128, 128, 3, &box);
    editor_snap_apply(t, ref.data(), 3, box);
    EXPECT_EQ(std::vector<float>(t->heights, t->heights + ref.size()), ref);
    EXPECT_EQ(t->modified, 0);
    gradient_free_profile(g);
}

TEST_F(Brush, FarOffOrNonFiniteMouseIsSafe) {
    struct Case {
        float x, z, radius;
        bool covered;
    };
    const Case cases[] = {
        {1e30f, -1e30f, 20.0f,
         true}, // clamped to the corner: the box is empty of vertices in reach
        {NAN, 10.0f, 20.0f, false},
        {10.0f, 10.0f, INFINITY, false},
        {-5.0f, -5.0f, 1e-3f, true},
    };
    for (const Case &c : cases) {
        BrushStroke b = stroke(kToolRaise, 8.0f, 0.5f);
        b.mx = c.x;
        b.mz = c.z;
        b.radius = c.radius;
        b.inner = c.radius * 0.5f;
        EXPECT_EQ(pass(b), c.covered);
    }
    EXPECT_EQ(std::vector<float>(t->heights, t->heights + ref.size()), ref);
}

} // namespace
