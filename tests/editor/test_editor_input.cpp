// The editor's state after loading, its keys, the panel and the view,
// driven headless through editor_input and editor_update.
#include "tests/editor/editor_fixture.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

using editor_test::EditorTest;
using editor_test::kHeight;
using editor_test::kWidth;

std::vector<float> heights_of(const Terrain *t) {
    return std::vector<float>(t->heights, t->heights + size_t(t->P) * t->P);
}

TEST_F(EditorTest, LoadingSetsTheEditorUp) {
    const EditorState &e = ed();
    EXPECT_EQ(e.terrain, terrain());
    EXPECT_EQ(e.mode, kToolRaise);
    EXPECT_EQ(e.held, 0);
    EXPECT_FLOAT_EQ(e.view_centre[0], terrain()->extent / 2);
    EXPECT_FLOAT_EQ(e.view_centre[1], terrain()->extent / 2);
    EXPECT_EQ(e.selected_gradient, -1);
    EXPECT_EQ(e.selected_gate, -1);
    EXPECT_EQ(e.last_sprayed_billboard, -1);
    EXPECT_EQ(e.selected_billboard, 0);
    EXPECT_EQ(e.selected_statue, 0);
    EXPECT_EQ(e.undo_levels, 1);
    EXPECT_STREQ(e.status, "OK");
    EXPECT_EQ(std::memcmp(e.reference, terrain()->heights,
                          sizeof(float) * size_t(terrain()->P) * terrain()->P),
              0);
    // The panel: every item in page order, the dummy item last.
    const EditorPanel &p = panel();
    for (int i = 0; i < kEditorToolCount; ++i) EXPECT_EQ(p.page[i], &p.tools[i].rect);
    EXPECT_EQ(p.page[kWidgetTile], &p.tile.rect);
    EXPECT_EQ(p.page[kWidgetDummy], &p.dummy.rect);
    EXPECT_EQ(p.page[kEditorWidgetCount], nullptr);
    EXPECT_STREQ(p.tools[kToolDecals].label, "Decals");
    EXPECT_STREQ(ui_choice_text(p.orientation), "Flow");
    EXPECT_DOUBLE_EQ(p.decal_spacing.value, 0.75);
    track_free();
    EXPECT_FALSE(editor_active());
}

TEST_F(EditorTest, ZoomKeysAndTheirLimits) {
    mouse(kWidth - 10, kHeight / 2); // over the map
    for (int i = 0; i < 20; ++i) EXPECT_EQ(key('='), 1);
    EXPECT_DOUBLE_EQ(panel().zoom.value, 11); // beyond the slider's 8
    for (int i = 0; i < 60; ++i) key('=');
    EXPECT_DOUBLE_EQ(panel().zoom.value, 20); // capped: 2^Zoom stays a usable scale
    EXPECT_GT(editor_units_per_pixel(), 0);
    for (int i = 0; i < 60; ++i) key('-');
    EXPECT_DOUBLE_EQ(panel().zoom.value, -2);
    // Strength doubles and halves within 0..E.
    for (int i = 0; i < 10; ++i) key(']');
    EXPECT_DOUBLE_EQ(panel().strength.value, terrain()->extent);
    panel().strength.value = 8;
    key('[');
    EXPECT_DOUBLE_EQ(panel().strength.value, 4);
}

TEST_F(EditorTest, KeyTable) {
    mouse(kWidth - 10, kHeight / 2);
    struct Case {
        int mode, code, used, mode_after;
    };
    const Case cases[] = {
        {kToolRaise, 'q', 0, kToolRaise},         {kToolRaise, '1', 1, kToolSmooth},
        {kToolRaise, '2', 1, kToolSnap},          {kToolRaise, '7', 1, kToolGradientPlacement},
        {kToolRaise, '9', 1, kToolTimingGate},    {kToolRaise, 'x', 0, kToolRaise},
        {kToolStatues, 'x', 1, kToolStatues},     {kToolBillboards, 127, 1, kToolBillboards},
        {kToolRaise, 'X', 0, kToolRaise},         {kToolDecals, 'X', 1, kToolDecals},
        {kToolRaise, 'd', 0, kToolRaise},         {kToolStatues, 'd', 1, kToolStatues},
        {kToolRaise, 'u', 1, kToolRaise},         {kToolRaise, 'f', 1, kToolRaise},
        {kToolRaise, 9, 0, kToolRaise},
    };
    for (const Case &c : cases) {
        ed().mode = c.mode;
        EXPECT_EQ(key(c.code), c.used) << c.code;
        EXPECT_EQ(ed().mode, c.mode_after) << c.code;
    }
    EXPECT_EQ(editor_input('q', 0), 0); // a release of a character
    key('q');
    EXPECT_STREQ(ed().status, "Pressed 0x71 ('q')");
    key(1);
    EXPECT_STREQ(ed().status, "Pressed 0x01");
    // The arrows move the view a quarter of the shown height.
    const float step = terrain()->extent / std::exp2(float(panel().zoom.value)) * 0.25f;
    const float x = ed().view_centre[0], z = ed().view_centre[1];
    EXPECT_EQ(key(main_run().menu_keys[kKeyRight]), 1);
    EXPECT_EQ(key(main_run().menu_keys[kKeyUp]), 1);
    EXPECT_FLOAT_EQ(ed().view_centre[0], x + step);
    EXPECT_FLOAT_EQ(ed().view_centre[1], z - step);
}

TEST_F(EditorTest, ToolChangeCommitsAStroke) {
    mouse(kWidth - 10, kHeight / 2);
    terrain()->heights[5] += 3;
    ed().reference_dirty = 1;
    key('1'); // another tool: the stroke is committed
    EXPECT_EQ(ed().undo_levels, 2);
    EXPECT_FLOAT_EQ(ed().reference[5], terrain()->heights[5]);
    terrain()->heights[5] += 3;
    ed().reference_dirty = 1;
    key('1'); // the same tool: nothing committed
    EXPECT_EQ(ed().undo_levels, 2);
}

TEST_F(EditorTest, PanelClicksNeverReachTheMap) {
    const std::vector<float> before = heights_of(terrain());
    // Below the last item, inside the strip: the dummy item.
    mouse(20, kHeight - 5);
    EXPECT_EQ(left(1), 0);
    EXPECT_EQ(ed().hovered_widget, kWidgetDummy);
    EXPECT_EQ(ed().held, kWidgetDummy + kEditorHeldWidget);
    ticks(40);
    EXPECT_EQ(left(0), 1);
    EXPECT_EQ(ed().held, 0);
    EXPECT_EQ(heights_of(terrain()), before);
    // Over the panel every key goes to the hovered item: 's' saves nothing.
    EXPECT_EQ(key('s'), 1);
    EXPECT_EQ(key(8), 1);
    EXPECT_STRNE(ed().status, "Saved!");
    EXPECT_TRUE(written_file("edinfo").empty() ||
                !std::filesystem::exists(written_file("edinfo")));
    // A tool button takes the click.
    mouse_on(panel().tools[kToolSmudge].rect);
    left(1);
    left(0);
    EXPECT_EQ(ed().mode, kToolSmudge);
    // A map press starts a stroke.
    mouse(kWidth - 100, kHeight / 2);
    EXPECT_EQ(left(1), 1);
    EXPECT_EQ(ed().held, 1);
    left(0);
}

TEST_F(EditorTest, ToolItemsShowAndHighlightOnlyInTheirTool) {
    struct Case {
        int mode, widget;
    };
    const Case cases[] = {{kToolTilemapEdit, kWidgetTile},
                          {kToolDecals, kWidgetDecalSpacing},
                          {kToolDecals, kWidgetOrientation},
                          {kToolBillboards, kWidgetBillboardHeight},
                          {kToolGradientPlacement, kWidgetNewGradient},
                          {kToolGradientEdit, kWidgetFlatten}};
    for (const Case &c : cases) {
        ed().mode = c.mode;
        layout();
        const MenuRect &r = *panel().page[c.widget];
        ASSERT_LT(r.x0, r.x1) << c.widget;
        mouse(kWidth - 1, kHeight - 1); // the hover is checked when the mouse moves
        editor_update();
        mouse_on(r);
        editor_update();
        EXPECT_EQ(ed().hovered_widget, c.widget);
        // Another tool hides it: the mouse no longer finds it there.
        const int x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
        ed().mode = c.mode == kToolDecals ? kToolRaise : kToolDecals;
        layout();
        EXPECT_EQ(r.x0, -1);
        mouse(kWidth - 1, kHeight - 1);
        editor_update();
        mouse(x, y);
        editor_update();
        EXPECT_NE(ed().hovered_widget, c.widget);
        EXPECT_GE(ed().hovered_widget, 0); // over the strip something is always hovered
    }
    // The band is 21/64 of the height wide.
    EXPECT_EQ(panel().dummy.rect.x1, int(21.0f * kHeight / 64));
}

TEST_F(EditorTest, AHeldSliderFollowsTheMouse) {
    const MenuNumber &zoom = panel().zoom;
    mouse(zoom.bar_x0 + 2, (zoom.rect.y0 + zoom.rect.y1) / 2);
    left(1);
    const double start = zoom.value;
    EXPECT_LT(start, -1.5); // near the bar's left end
    for (int x = zoom.bar_x0 + 2; x < zoom.bar_x1; x += 8) {
        mouse(x, (zoom.rect.y0 + zoom.rect.y1) / 2);
        editor_update();
    }
    EXPECT_GT(zoom.value, 6);
    const double held = zoom.value;
    mouse(zoom.bar_x0 + 2, zoom.rect.y1 + 30); // off the slider
    ticks(3);
    EXPECT_DOUBLE_EQ(zoom.value, held);
    left(0);
}

TEST_F(EditorTest, ScreenToMapAndPanning) {
    const float centre[2] = {kWidth / 2, kHeight / 2};
    float m[2];
    ASSERT_TRUE(editor_screen_to_map(centre, m));
    EXPECT_FLOAT_EQ(m[0], ed().view_centre[0]);
    EXPECT_FLOAT_EQ(m[1], ed().view_centre[1]);
    const float below[2] = {kWidth / 2, kHeight};
    ASSERT_TRUE(editor_screen_to_map(below, m));
    EXPECT_FLOAT_EQ(m[1], ed().view_centre[1] + terrain()->extent / 2 / 2); // Zoom 1: E/2 shown
    EXPECT_FLOAT_EQ(editor_pick_radius(), std::max(1.0f, terrain()->extent / 2 * 0.01f) / 2);
    // Dragging with the right button moves the map with the mouse.
    mouse(400, 300);
    editor_input(VELK_CODE_MOUSE_RIGHT, 1);
    mouse(410, 280);
    const float u = editor_units_per_pixel();
    const float x = ed().view_centre[0], z = ed().view_centre[1];
    editor_update();
    EXPECT_FLOAT_EQ(ed().view_centre[0], x - 10 * u);
    EXPECT_FLOAT_EQ(ed().view_centre[1], z + 20 * u);
    editor_input(VELK_CODE_MOUSE_RIGHT, 0);
    EXPECT_EQ(ed().panning, 0);
    // A window without height: no map position, no drawing, no pass.
    loop_window_size()[1] = 0;
    EXPECT_FALSE(editor_screen_to_map(centre, m));
    EXPECT_EQ(editor_units_per_pixel(), 0);
    mouse(700, 0);
    EXPECT_EQ(left(1), 1);
    ticks(3);
    left(0);
    editor_draw();
}

TEST_F(EditorTest, RandomNumbersAreTheEditorsOwnAndSeeded) {
    editor_seed_random(7);
    std::vector<int> a;
    for (int i = 0; i < 100; ++i) a.push_back(editor_rand());
    editor_seed_random(7);
    for (int i = 0; i < 100; ++i) {
        const int v = editor_rand();
        EXPECT_EQ(v, a[size_t(i)]);
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 32767);
    }
}

} // namespace
