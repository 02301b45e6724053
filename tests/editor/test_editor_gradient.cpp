#include "editor/gradient.h"
#include "tests/editor/brush_fixture.h"

#include <chrono>
#include <cmath>
#include <random>

using brush_test::EditTerrain;
using brush_test::kSpacing;

namespace {

struct Pt {
    float t, h;
    uint8_t type;
};

// A gradient along +x from (50, 50) with the given profile.
Gradient make(std::initializer_list<Pt> pts, float length = 20.0f) {
    Gradient g{};
    g.p0[0] = g.p0[1] = 50.0f;
    g.p1[0] = 50.0f + length;
    g.p1[1] = 50.0f;
    int i = 0;
    for (const Pt &p : pts)
        EXPECT_TRUE(gradient_point_insert(g, i++, {p.t, p.h}, p.type));
    return g;
}

constexpr uint8_t L = kSegmentLine, C = kSegmentCurve;

TEST(Gradient, ProfileHeights) {
    Gradient g = make({{0, 0, L}, {10, 5, L}, {20, 5, L}});
    struct Case {
        float t, want;
    };
    const Case cases[] = {{-1, 0}, {0, 0}, {5, 2.5f}, {10, 5}, {15, 5}, {20, 5}, {25, 5}, {NAN, 0}};
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(gradient_profile_height_of(g, c.t), c.want) << c.t;
    gradient_free_profile(g);
    Gradient none{};
    EXPECT_EQ(gradient_profile_height_of(none, 3.0f), 0.0f);
    EXPECT_EQ(gradient_linear_value_of(none, 3.0f, 1.0f), 0.0f);
}

TEST(Gradient, SlopesAndHermite) {
    // A Curve segment between two lines takes their slopes at its ends.
    Gradient g = make({{0, 0, L}, {10, 10, C}, {20, 10, L}, {30, 0, L}});
    struct SlopeCase {
        int i;
        float want;
    };
    const SlopeCase slopes[] = {{-3, 1}, {0, 1}, {1, 1}, {2, -1}, {3, -1}, {9, -1}};
    for (const SlopeCase &c : slopes)
        EXPECT_FLOAT_EQ(gradient_slope_of(g, c.i), c.want) << c.i;
    struct HermiteCase {
        int i;
        float f, want;
    };
    // m0 = 10, m1 = -10 over segment 1 (h 10 to 10).
    // 10 + 10 f - 10 f^2 + 0 f^3; past the last point, its height.
    const HermiteCase hermite[] = {{1, 0, 10},          {1, 1, 10},   {1, 0.5f, 12.5f},
                                   {1, 0.25f, 11.875f}, {3, 0.5f, 0}, {7, 0.5f, 0}};
    for (const HermiteCase &c : hermite)
        EXPECT_FLOAT_EQ(gradient_segment_height_of(g, c.i, c.f), c.want) << c.i << " " << c.f;
    // The curve leaves with the slope of the line before it.
    const float d =
        (gradient_profile_height_of(g, 10.01f) - gradient_profile_height_of(g, 10.0f)) / 0.01f;
    EXPECT_NEAR(d, 1.0f, 0.01f);
    // Two Curve neighbours: the mean of the two slopes.
    g.types.data[0] = C;
    EXPECT_FLOAT_EQ(gradient_slope_of(g, 1), 0.5f);
    gradient_free_profile(g);
}

TEST(Gradient, LinearAndRadialValues) {
    Gradient g = make({{0, 0, L}, {30, 30, L}});
    // Linear: lines across the gradient are contours.
    EXPECT_FLOAT_EQ(gradient_linear_value_of(g, 60, 50), 10);
    EXPECT_FLOAT_EQ(gradient_linear_value_of(g, 60, 90), 10);
    EXPECT_FLOAT_EQ(gradient_linear_value_of(g, 40, 10), 0);
    // Radial: circles ahead of p0, bands behind it.
    for (float d : {3.0f, 7.5f, 20.0f}) {
        const float ahead = gradient_radial_value_of(g, 50 + d, 50);
        for (float a : {-1.5f, -0.7f, 0.0f, 0.4f, 1.5f})
            EXPECT_NEAR(gradient_radial_value_of(g, 50 + d * std::cos(a), 50 + d * std::sin(a)),
                        ahead, 1e-4f);
        for (float back : {0.5f, 10.0f, 40.0f}) {
            EXPECT_NEAR(gradient_radial_value_of(g, 50 - back, 50 + d), ahead, 1e-4f);
            EXPECT_NEAR(gradient_radial_value_of(g, 50 - back, 50 - d), ahead, 1e-4f);
        }
    }
    gradient_free_profile(g);
}

TEST(Gradient, ZeroLengthsStayFinite) {
    // p1 on p0, a zero-length segment, a single point.
    Gradient g = make({{0, 4, L}, {5, 6, C}, {5, 9, C}, {10, 2, L}}, 0.0f);
    for (int i = -1; i < 6; ++i) {
        EXPECT_TRUE(std::isfinite(gradient_slope_of(g, i))) << i;
        for (float f : {0.0f, 0.5f, 1.0f})
            EXPECT_TRUE(std::isfinite(gradient_segment_height_of(g, i, f)));
    }
    for (float t = -1; t < 12; t += 0.25f)
        EXPECT_TRUE(std::isfinite(gradient_profile_height_of(g, t))) << t;
    EXPECT_EQ(gradient_linear_value_of(g, 80, 80), 4.0f); // the profile's start
    EXPECT_TRUE(std::isfinite(gradient_radial_value_of(g, 80, 80)));
    EXPECT_TRUE(std::isfinite(gradient_radial_value_of(g, 50, 50)));
    gradient_free_profile(g);
    Gradient one = make({{0, 3, L}});
    EXPECT_EQ(gradient_slope_of(one, 0), 0.0f);
    EXPECT_EQ(gradient_segment_height_of(one, 0, 0.5f), 3.0f);
    EXPECT_EQ(gradient_profile_height_of(one, 7.0f), 3.0f);
    gradient_free_profile(one);
    // Turning a shaped line onto its own start keeps the end where it was.
    Gradient s = make({{0, 0, L}, {10, 4, L}, {20, 0, L}});
    gradient_placement_drag(s, 2, 50.0f, 50.0f);
    EXPECT_EQ(s.p1[0], 70.0f);
    gradient_placement_drag(s, 2, 50.0f, 10.0f); // turns, keeps the length 20
    EXPECT_NEAR(s.p1[0], 50.0f, 1e-4f);
    EXPECT_NEAR(s.p1[1], 30.0f, 1e-4f);
    gradient_free_profile(s);
}

class GradientTerrain : public EditTerrain {};

TEST_F(GradientTerrain, ReferenceAtTheFinestLevelIsTheTerrain) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(-3, 3);
    for (int i = 0; i < P() * P(); ++i)
        t->heights[i] = ref[i] = d(rng);
    std::uniform_real_distribution<float> pos(-10, 270);
    for (int i = 0; i < 2000; ++i) {
        const float x = pos(rng), z = pos(rng);
        ASSERT_NEAR(editor_reference_height_of(t, ref.data(), t->n, x, z),
                    terrain_height_at(t, x, z), 1e-4f)
            << x << "," << z;
    }
    // A plane survives every level; a vertex reads its own height at level n.
    set_both([](int x, int z) { return 0.5f * x - 0.25f * z + 3; });
    for (int level = -1; level <= t->n; ++level)
        for (float x : {1.0f, 37.3f, 200.0f})
            EXPECT_NEAR(editor_reference_height_of(t, ref.data(), level, x, 91.7f),
                        0.25f * x - 0.125f * 91.7f + 3, 1e-3f)
                << level;
    EXPECT_EQ(editor_snap_height_of(t, ref.data(), t->n, 17, 33), r(17, 33));
}

TEST_F(GradientTerrain, SetFromTerrain) {
    // Flat ground: the two ends, the first a line.
    Gradient g = make({}, 40.0f);
    gradient_set_from_terrain_of(g, t, ref.data());
    ASSERT_EQ(g.points.count, 2);
    EXPECT_EQ(g.points.data[0].t, 0.0f);
    EXPECT_EQ(g.points.data[1].t, 40.0f);
    EXPECT_EQ(g.types.data[0], kSegmentLine);
    // A ramp and then level ground: the corner stays, the line points go.
    set_both([](int x, int) { return x < 35 ? 0.0f : (x - 35) * 1.0f; });
    g.p0[0] = 50;
    g.p1[0] = 110;
    gradient_set_from_terrain_of(g, t, ref.data());
    ASSERT_EQ(g.points.count, 3);
    EXPECT_NEAR(g.points.data[1].t, 20.0f, 1e-4f);
    EXPECT_NEAR(g.points.data[2].h, 20.0f, 1e-4f);
    for (float x = 50; x <= 110; x += 1.5f)
        EXPECT_NEAR(gradient_linear_value_of(g, x, 50), terrain_height_at(t, x, 50), 1e-3f) << x;
    // No length: one point; a length far past the map: bounded work.
    g.p1[0] = g.p0[0];
    gradient_set_from_terrain_of(g, t, ref.data());
    ASSERT_GE(g.points.count, 1);
    EXPECT_TRUE(std::isfinite(gradient_linear_value_of(g, 3, 3)));
    g.p1[0] = 1e30f;
    const auto start = std::chrono::steady_clock::now();
    gradient_set_from_terrain_of(g, t, ref.data());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_LE(g.points.data[g.points.count - 1].t, t->extent * 1.5f);
    gradient_free_profile(g);
}

TEST(GradientEdit, PickInsertDragAndDelete) {
    Gradient g = make({{0, 0, L}, {10, 5, C}, {20, 0, L}});
    int sel = -1, drag = 0;
    // The graph sits at (p0.x + t, p0.z - h); r = 1.
    EXPECT_EQ(gradient_edit_press(g, &sel, &drag, 60.2f, 45.1f, 1.0f), C);
    EXPECT_EQ(sel, 1);
    EXPECT_EQ(drag, 1);
    gradient_edit_drag(g, &sel, &drag, 63.0f, 42.0f, 0.0f);
    EXPECT_FLOAT_EQ(g.points.data[1].t, 13.0f);
    EXPECT_FLOAT_EQ(g.points.data[1].h, 8.0f);
    gradient_edit_drag(g, &sel, &drag, 61.3f, 42.4f, 0.5f); // granularity 0.5
    EXPECT_FLOAT_EQ(g.points.data[1].t, 11.5f);
    EXPECT_FLOAT_EQ(g.points.data[1].h, 7.5f);
    // End points move only up and down.
    EXPECT_EQ(gradient_edit_press(g, &sel, &drag, 70.0f, 50.0f, 1.0f), L);
    EXPECT_EQ(sel, 2);
    gradient_edit_drag(g, &sel, &drag, 90.0f, 47.0f, 0.0f);
    EXPECT_EQ(g.points.data[2].t, 20.0f);
    EXPECT_EQ(g.points.data[2].h, 3.0f);
    // A press between points inserts one with the type of the one before.
    EXPECT_EQ(gradient_edit_press(g, &sel, &drag, 55.0f, 40.0f, 1.0f), L);
    ASSERT_EQ(g.points.count, 4);
    EXPECT_EQ(sel, 1);
    EXPECT_EQ(g.points.data[1].t, 5.0f);
    EXPECT_EQ(g.points.data[1].h, 10.0f);
    // Dragged past its right neighbour (t 11.5), the point goes.
    gradient_edit_drag(g, &sel, &drag, 62.0f, 40.0f, 0.0f);
    EXPECT_EQ(g.points.count, 3);
    EXPECT_EQ(g.types.count, 3);
    EXPECT_EQ(sel, -1);
    EXPECT_EQ(drag, 0);
    EXPECT_EQ(g.points.data[1].t, 11.5f);
    // Nowhere near: nothing.
    EXPECT_EQ(gradient_edit_press(g, &sel, &drag, 0.0f, 0.0f, 1.0f), -1);
    EXPECT_EQ(drag, 0);
    gradient_free_profile(g);
}

TEST(GradientPlacement, PressDragRelease) {
    GrowArray<Gradient> list{};
    Gradient a = make({}, 20.0f);
    gradient_reset_profile_of(a);
    Gradient b = make({{0, 0, L}, {10, 6, L}}, 10.0f);
    b.p0[1] = b.p1[1] = 80.0f;
    grow_append(list, a);
    grow_append(list, b);
    int sel = -1, point = 3, drag = 9;
    gradient_placement_press(list, &sel, &point, &drag, 70.5f, 50.0f, 1.0f); // a's end
    EXPECT_EQ(sel, 0);
    EXPECT_EQ(point, -1);
    EXPECT_EQ(drag, 0);
    gradient_placement_press(list, &sel, &point, &drag, 70.5f, 50.0f, 1.0f);
    EXPECT_EQ(drag, 2);
    // A flat profile's end goes where the mouse is; release refits it.
    gradient_placement_drag(list.data[0], drag, 50.0f, 80.0f);
    gradient_placement_release(list.data[0], drag);
    EXPECT_FLOAT_EQ(list.data[0].points.data[1].t, 30.0f);
    // Both have an end here: the last one wins. A shaped profile moves
    // whole from p0.
    sel = -1;
    gradient_placement_press(list, &sel, &point, &drag, 50.0f, 80.0f, 1.0f);
    EXPECT_EQ(sel, 1);
    gradient_placement_press(list, &sel, &point, &drag, 50.0f, 80.0f, 1.0f);
    EXPECT_EQ(drag, 1);
    gradient_placement_drag(list.data[1], drag, 40.0f, 70.0f);
    EXPECT_EQ(list.data[1].p1[0], 50.0f);
    EXPECT_EQ(list.data[1].p1[1], 70.0f);
    gradient_free_profile(list.data[0]);
    gradient_free_profile(list.data[1]);
    grow_free(list);
}

} // namespace
