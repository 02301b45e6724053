// The editor view drawn on an offscreen context: the map from above with a
// known tile patch at the far corner, the panel's dark band, and the brush
// circles around the mouse. Writes build/artifacts/editor_map.png.
#include "core/glcaps.h"
#include "core/image.h"
#include "game/scene.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/gl_context.h"

#include <GL/gl.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

constexpr int W = 320, H = 240;

class EditorGl : public editor_test::EditorTest {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(test_support::gl_context_open(W, H)); }
    static void TearDownTestSuite() { test_support::gl_context_close(); }
    void SetUp() override {
        gl_caps_reset();
        terrain_ground_reset();
        EditorTest::SetUp();
        ui_set_layout_only(0);
        loop_window_size()[0] = W;
        loop_window_size()[1] = H;
    }
    void before_load() override { gl_load_extensions(); }
    void TearDown() override {
        EditorTest::TearDown();
        terrain_ground_reset();
        shader_programs_delete();
        gl_caps_reset();
    }
    std::vector<uint8_t> frame() {
        for (int i = 0; i < 40; ++i) {
            scene_set_projection(W, H);
            editor_draw();
            terrain_update_frame(terrain());
        }
        scene_set_projection(W, H);
        editor_draw();
        std::vector<uint8_t> px(size_t(W) * H * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    // The pixel at window point (x, y), y down.
    static const uint8_t *at(const std::vector<uint8_t> &px, int x, int y) {
        return &px[(size_t(H - 1 - y) * W + x) * 3];
    }
    static int brightness(const uint8_t *p) { return p[0] + p[1] + p[2]; }
};

uint32_t flat_texture(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> px(img_mip_chain_pixels(8, 8) * 3);
    for (size_t i = 0; i < px.size() / 3; ++i) {
        px[i * 3] = r;
        px[i * 3 + 1] = g;
        px[i * 3 + 2] = b;
    }
    return tex_create(px.data(), 8, 8, 3);
}

TEST_F(EditorGl, MapPanelAndBrush) {
    Terrain *t = terrain();
    // A red patch of 4 x 4 tiles in the far corner (high x, high z).
    t->tile_texture[0] = flat_texture(30, 90, 30);
    t->tile_texture[1] = flat_texture(120, 10, 10);
    t->kind_count = std::max(t->kind_count, 2);
    const int T = terrain_tiles_per_side(t);
    for (int z = T - 4; z < T; ++z)
        for (int x = T - 4; x < T; ++x) t->tile_map[x + z * T] = 1;
    // Zoom 0: the window's height shows the whole extent, centred.
    panel().zoom.value = 0;
    const int cx = W / 2, patch = H * 4 / T; // pixels of the patch's side
    mouse(cx + 40, H / 2);
    const std::vector<uint8_t> px = frame();

    std::filesystem::create_directories(SKORVAN_ARTIFACT_DIR);
    const std::string path = std::string(SKORVAN_ARTIFACT_DIR) + "/editor_map.png";
    EXPECT_EQ(img_write_png_rgb(path.c_str(), px.data(), W, H), 1);

    // The far corner of the map is at x = W/2 + H/2, y = H.
    const int right = cx + H / 2;
    const uint8_t *red = at(px, right - patch / 2, H - patch / 2);
    EXPECT_GT(red[0], 2 * red[1]) << int(red[0]) << " " << int(red[1]) << " " << int(red[2]);
    const uint8_t *grass = at(px, right - patch * 2, H - patch * 2);
    EXPECT_LT(grass[0], 2 * grass[1]);
    const uint8_t *past = at(px, right + 4, H - patch / 2); // beyond the map: cleared black
    EXPECT_LT(brightness(past), 30);

    // The band: darker inside its 21/64 of the height than just outside, low
    // in the window where no item is drawn.
    const int band = 21 * H / 64;
    const uint8_t *inside = at(px, band - 2, H - 3), *outside = at(px, band + 3, H - 3);
    EXPECT_LT(brightness(inside) * 10, brightness(outside) * 7)
        << brightness(inside) << " " << brightness(outside);

    // The brush circles: Radius 64 pixels and Focus 0.5 around the mouse.
    auto white_near = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const uint8_t *p = at(px, x + dx, y + dy);
                if (p[0] > 235 && p[1] > 235 && p[2] > 235) return true;
            }
        return false;
    };
    const int mx = cx + 40, my = H / 2;
    EXPECT_TRUE(white_near(mx + 64, my));
    EXPECT_TRUE(white_near(mx, my - 64));
    EXPECT_TRUE(white_near(mx - 32, my));
    EXPECT_FALSE(white_near(mx + 48, my));
    EXPECT_FALSE(white_near(mx, my));
}

} // namespace
