// The overlays of the gradient tools and Snap, drawn from above over a
// 256-pixel view of the whole map: gradient lines and end rings, the
// profile graph of Gradient Edit and the Snap block outline land where the
// map puts them. The frame goes to build/artifacts/editor_overlays.png.
#include "editor/gradient.h"
#include "tests/editor/editor_fixture.h"
#include "tests/gl/gl_fixture.h"
#include "tests/support/pictures.h"
#include "tests/support/test_env.h"

#include <filesystem>
#include <string>

namespace {

class EditorOverlaysGl : public editor_test::EditorTest {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(test_support::gl_context_open(kGlTestSide, kGlTestSide));
    }
    static void TearDownTestSuite() { test_support::gl_context_close(); }

    // The square (x0, z0) .. (x0 + side, z0 + side) of the map seen from
    // above: x to the right, z downward.
    float X0 = 0, Z0 = 0, side = 0;
    void begin_map_frame(float x0, float z0, float size) {
        X0 = x0;
        Z0 = z0;
        side = size;
        glViewport(0, 0, kGlTestSide, kGlTestSide);
        glClearColor(0.3f, 0.3f, 0.3f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(x0, x0 + size, -(z0 + size), -z0, -1000, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(90, 1, 0, 0); // (x, 0, z) to (x, -z)
    }
    std::vector<uint8_t> frame;
    void read() {
        frame.assign(size_t(kGlTestSide) * kGlTestSide * 3, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kGlTestSide, kGlTestSide, GL_RGB, GL_UNSIGNED_BYTE, frame.data());
    }
    // The grey level of the pixel over world (x, z).
    int pixel(int px, int py) const {
        px = std::clamp(px, 0, kGlTestSide - 1);
        py = std::clamp(py, 0, kGlTestSide - 1);
        const uint8_t *p = &frame[(size_t(kGlTestSide - 1 - py) * kGlTestSide + px) * 3];
        return (p[0] + p[1] + p[2]) / 3;
    }
    int at(float x, float z) const {
        return pixel(int((x - X0) / side * kGlTestSide), int((z - Z0) / side * kGlTestSide));
    }
    // The brightest pixel within one of the one over (x, z): lines one
    // pixel wide may fall either side of a rounded position.
    int near_max(float x, float z) const {
        const int px = int((x - X0) / side * kGlTestSide), py = int((z - Z0) / side * kGlTestSide);
        int best = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                best = std::max(best, pixel(px + dx, py + dy));
        return best;
    }
    void save(const char *name) {
        std::vector<uint8_t> top(frame.size());
        const size_t row = size_t(kGlTestSide) * 3;
        for (int y = 0; y < kGlTestSide; ++y)
            std::copy_n(&frame[(kGlTestSide - 1 - y) * row], row, &top[y * row]);
        std::filesystem::create_directories(SKORVAN_ARTIFACT_DIR);
        test_support::write_file(std::string(SKORVAN_ARTIFACT_DIR) + "/" + name,
                                 test_support::png_bytes(top.data(), kGlTestSide, kGlTestSide, 3));
    }
};

TEST_F(EditorOverlaysGl, GradientsProfileGraphAndSnapBlock) {
    panel().zoom.value = -2; // a pick radius of 7.68 ft, some pixels wide
    const float r = editor_pick_radius();
    ASSERT_GT(r, 5.0f);
    editor_new_gradient();
    Gradient &g = ed().gradients.data[0];
    g.p0[0] = 100;
    g.p0[1] = 250;
    g.p1[0] = 300;
    g.p1[1] = 250;
    gradient_reset_profile();
    gradient_point_insert(g, 1, {100, 60}, kSegmentCurve);
    ed().selected_point = 1;
    ed().mode = kToolGradientEdit;
    const float E = terrain()->extent;
    begin_map_frame(0, 0, E);
    editor_draw_gradients();
    editor_draw_profile_graph();
    read();
    save("editor_overlays.png");
    const int background = at(20, 360);
    EXPECT_EQ(background, at(360, 20));
    // The graph's band over the line, brighter than the ground; nothing
    // below the line nor above 100 ft.
    EXPECT_GT(at(250, 250 - 80), background);
    EXPECT_EQ(at(250, 250 + 40), background);
    EXPECT_EQ(at(250, 250 - 120), background);
    // Close up (4 pixels a foot): the end rings white inside, black
    // outside; the selected point's ring white in black at (p0.x + t, p0.z - h).
    begin_map_frame(g.p1[0] - 32, g.p1[1] - 32, 64);
    editor_draw_gradients();
    read();
    EXPECT_GT(at(g.p1[0] + 0.5f * r, g.p1[1]), 200);
    EXPECT_LT(at(g.p1[0] + r, g.p1[1]), 30);
    EXPECT_EQ(at(g.p1[0] + 1.5f * r, g.p1[1]), 76);
    begin_map_frame(200 - 32, 250 - 60 - 32, 64);
    editor_draw_profile_graph();
    read();
    EXPECT_GT(at(200 + 0.5f * r, 250 - 60), 200);
    EXPECT_LT(at(200 + r, 250 - 60), 30);

    // Snap at Strength 24: blocks of 8 cells (24 ft) under the mouse.
    ed().mode = kToolSnap;
    panel().strength.value = 24;
    mouse_at_map(130, 130);
    float m[2];
    ASSERT_TRUE(editor_mouse_map(m));
    const float block = terrain()->spacing * 8;
    const float x0 = std::floor(m[0] / block) * block, z0 = std::floor(m[1] / block) * block;
    begin_map_frame(x0 - block / 2, z0 - block / 2, 2 * block);
    editor_draw_snap_outline();
    read();
    save("editor_snap_outline.png");
    for (float f : {0.1f, 0.5f, 0.9f}) {
        EXPECT_GT(near_max(x0 + f * block, z0), 200) << f;
        EXPECT_GT(near_max(x0 + f * block, z0 + block), 200) << f;
        EXPECT_GT(near_max(x0, z0 + f * block), 200) << f;
        EXPECT_GT(near_max(x0 + block, z0 + f * block), 200) << f;
    }
    EXPECT_EQ(at(x0 + block / 2, z0 + block / 2), 76); // hollow
}

} // namespace
