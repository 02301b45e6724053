// The terrain, gradient and tile tools driven as a player drives them:
// mouse, buttons and ticks through editor_input and editor_update.
#include "tests/editor/editor_fixture.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using editor_test::EditorTest;

class EditorTools : public EditorTest {
  protected:
    // The vertex nearest to world (x, z).
    float &vertex(float x, float z) {
        const Terrain *t = terrain();
        const int ix = int(std::lround(x / t->spacing)), iz = int(std::lround(z / t->spacing));
        return t->heights[ix + size_t(iz) * t->P];
    }
    void stroke(float x, float z, int n) {
        mouse_at_map(x, z);
        left(1);
        ticks(n);
        left(0);
    }
    void click(const MenuRect &r) {
        layout();
        mouse_on(r);
        left(1);
        left(0);
    }
    // The map point under the mouse.
    void at_mouse(float m[2]) { ASSERT_TRUE(editor_mouse_map(m)); }
};

TEST_F(EditorTools, RaiseStrokeReachesStrengthAndUndoTakesItBack) {
    const float x = 192, z = 192;
    mouse_at_map(x, z);
    float m[2];
    at_mouse(m);
    const float start = vertex(m[0], m[1]);
    const int changes = terrain()->change_count;
    const size_t PP = size_t(terrain()->P) * terrain()->P;
    const std::vector<uint8_t> shade(terrain()->shading, terrain()->shading + 3 * PP);
    stroke(x, z, 100); // passes on ticks 0, 32, 64, 96
    EXPECT_EQ(terrain()->change_count, changes + 4);
    // The slopes of the disc's rim are lit anew.
    EXPECT_NE(std::memcmp(shade.data(), terrain()->shading, shade.size()), 0);
    EXPECT_FLOAT_EQ(vertex(m[0], m[1]), start + 8);
    EXPECT_STREQ(ed().status, "OK"); // the release committed
    EXPECT_EQ(ed().reference_dirty, 0);
    EXPECT_EQ(ed().undo_levels, 2);
    stroke(x, z, 1);
    EXPECT_FLOAT_EQ(vertex(m[0], m[1]), start + 16);
    key(8);
    EXPECT_FLOAT_EQ(vertex(m[0], m[1]), start + 8);
    // Held still within a stroke: passes do not keep digging.
    mouse_at_map(x, z);
    left(1);
    ticks(1);
    ticks(200);
    EXPECT_FLOAT_EQ(vertex(m[0], m[1]), start + 16);
    EXPECT_STREQ(ed().status, "Update needed!");
    left(0);
}

TEST_F(EditorTools, LockedTerrainStillRelights) {
    terrain()->locked = 1;
    const std::vector<float> before(terrain()->heights,
                                    terrain()->heights + size_t(terrain()->P) * terrain()->P);
    for (int tool : {kToolRaise, kToolSmooth, kToolSnap}) {
        editor_select_tool(tool);
        const int changes = terrain()->change_count;
        stroke(150, 170, 2);
        EXPECT_EQ(terrain()->change_count, changes + 1) << tool;
    }
    EXPECT_EQ(std::memcmp(before.data(), terrain()->heights, before.size() * sizeof(float)), 0);
    EXPECT_EQ(terrain()->modified, 0);
}

TEST_F(EditorTools, GradientPlaceEditFitAndPaint) {
    const float E = terrain()->extent;
    editor_select_tool(kToolGradientPlacement);
    click(panel().new_gradient.rect);
    ASSERT_EQ(ed().gradients.count, 1);
    EXPECT_EQ(ed().selected_gradient, 0);
    EXPECT_FLOAT_EQ(editor_gradient_length(), 0.0625f * E);
    // Drag the end out: a flat profile follows to the new length.
    mouse_at_map(0.5625f * E, 0.5f * E);
    left(1);
    EXPECT_EQ(ed().drag_state, 2);
    mouse_at_map(0.75f * E, 0.5f * E);
    ticks(1);
    left(0);
    const Gradient &g = ed().gradients.data[0];
    EXPECT_NEAR(g.points.data[g.points.count - 1].t, 0.25f * E, 1.0f);
    // Set From Terrain fits the profile to the reference with far fewer
    // points than samples (each dropped point was within 1/16 ft of its
    // neighbours' line when it went, so the error can add up a little);
    // Flatten resets it.
    editor_select_tool(kToolGradientEdit);
    click(panel().set_from_terrain.rect);
    EXPECT_EQ(ed().selected_point, -1);
    EXPECT_LT(g.points.count, 0.25f * E / terrain()->spacing / 4);
    for (float t = 0; t < 0.25f * E; t += 7)
        EXPECT_NEAR(gradient_linear_value(0.5f * E + t, 0.5f * E),
                    editor_reference_height_at(terrain()->n, 0.5f * E + t, 0.5f * E), 0.3f)
            << t;
    click(panel().flatten.rect);
    EXPECT_EQ(g.points.count, 2);
    // Edit: a press between the two points adds one, 10 ft up.
    editor_select_tool(kToolGradientEdit);
    mouse_at_map(0.6f * E, 0.5f * E - 10);
    left(1);
    EXPECT_EQ(ed().selected_point, 1);
    EXPECT_EQ(g.points.count, 3);
    ticks(1);
    left(0);
    EXPECT_NEAR(g.points.data[1].h, 10.0f, 1.0f);
    // The segment type follows the choice.
    panel().segment_type.index = kSegmentCurve;
    editor_gradient_segment_type_changed();
    EXPECT_EQ(g.types.data[1], kSegmentCurve);
    EXPECT_EQ(editor_gradient_selected_slope(), gradient_slope(1));
    // Paint it radially: the ground around p0 takes the profile.
    editor_select_tool(kToolGradientRadialPaint);
    panel().strength.value = 1;
    stroke(0.5f * E + 30, 0.5f * E, 1);
    EXPECT_NEAR(vertex(0.5f * E + 30, 0.5f * E), gradient_profile_height(30), 1e-3f);
}

TEST_F(EditorTools, TileStrokePaintsTheMaterial) {
    Terrain *t = terrain();
    // A second plain kind, and the maximum as loading sets it.
    t->kind_count = 2;
    t->transition_code[1] = 1 << 16 | 1 << 8;
    EXPECT_EQ(editor_tile_maximum(t), 1);
    panel().tile.maximum = 1;
    panel().tile.value = 1;
    editor_select_tool(kToolTilemapEdit);
    stroke(249, 207, 1); // the centre of tile (41, 34); the brush reaches 20 ft
    const int T = terrain_tiles_per_side(t);
    EXPECT_EQ(t->tile_map[41 + 34 * T], 1);
    EXPECT_EQ(t->tile_map[44 + 34 * T], 1); // 18 ft away
    EXPECT_EQ(t->tile_map[45 + 34 * T], 0); // 24 ft away
    EXPECT_EQ(t->tile_map[0], 0);
    EXPECT_EQ(t->modified, 1);
}

} // namespace
