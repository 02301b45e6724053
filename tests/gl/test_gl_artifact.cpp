// The picture a person looks at: every base-pack texture read back from GL,
// the animated textures frame by frame, and a lit quad per shader program.
#include "core/image.h"
#include "tests/gl/gl_fixture.h"
#include "tests/support/pictures.h"
#include "tests/support/test_env.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int kTile = 64, kColumns = 12;

// An RGB canvas, first row at the top.
struct Canvas {
    int width, height;
    std::vector<uint8_t> rgb;
    Canvas(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, 40) {}
    // Pixels (channels 3 or 4, first row first) scaled by nearest sampling
    // into w x h at (x0, y0); alpha shows over a checkerboard.
    void put(const std::vector<uint8_t> &px, int pw, int ph, int channels, int x0, int y0, int w,
             int h) {
        for (int y = 0; y < h && y0 + y < height; ++y)
            for (int x = 0; x < w && x0 + x < width; ++x) {
                const uint8_t *s =
                    &px[(static_cast<size_t>(y * ph / h) * pw + x * pw / w) * channels];
                uint8_t *d = &rgb[(static_cast<size_t>(y0 + y) * width + x0 + x) * 3];
                const int a = channels == 4 ? s[3] : 255;
                const int back = ((x / 8 + y / 8) % 2) ? 90 : 160;
                for (int c = 0; c < 3; ++c)
                    d[c] = static_cast<uint8_t>((s[c] * a + back * (255 - a)) / 255);
            }
    }
};

std::vector<uint8_t> read_frame() {
    std::vector<uint8_t> px(static_cast<size_t>(kGlTestSide) * kGlTestSide * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kGlTestSide, kGlTestSide, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    // Frame-buffer rows come bottom first.
    std::vector<uint8_t> top(px.size());
    const size_t row = static_cast<size_t>(kGlTestSide) * 3;
    for (int y = 0; y < kGlTestSide; ++y)
        std::copy_n(&px[(kGlTestSide - 1 - y) * row], row, &top[y * row]);
    return top;
}

void bind_unit(int unit, uint32_t texture) {
    gl_caps().mt.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    if (texture)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
    gl_caps().mt.glActiveTextureARB(GL_TEXTURE0_ARB);
}

// A quad facing the camera, lit by a low light from the upper left so a
// normal map's relief shows, drawn with one program.
std::vector<uint8_t> lit_quad(int program, uint32_t tex, uint32_t nmap, uint32_t smap) {
    gl_begin_test_frame(0.1f, 0.1f, 0.12f);
    const float light[4] = {-0.8f, 0.5f, 0.35f, 0}, white[4] = {1, 1, 1, 1},
                dim[4] = {0.25f, 0.25f, 0.25f, 1}, shine[4] = {0.6f, 0.6f, 0.6f, 1};
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_AMBIENT, dim);
    glLightfv(GL_LIGHT0, GL_SPECULAR, white);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
    glMaterialfv(GL_FRONT, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT, GL_SPECULAR, shine);
    glMaterialf(GL_FRONT, GL_SHININESS, 24);
    glFogf(GL_FOG_DENSITY, 0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    bind_unit(0, tex);
    bind_unit(1, program >= kShaderNormLit ? nmap : 0);
    bind_unit(2, program == kShaderNormSpecLit ? smap : 0);
    const float m[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};
    shader_set_envmat(m);
    shader_use(program);
    const float tangent[3] = {1, 0, 0};
    glColor3f(1, 1, 1);
    glNormal3f(0, 0, 1);
    glBegin(GL_QUADS);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto &c : corners) {
        // File rows run top down: t = 0 at the top of the quad.
        glTexCoord2f((c[0] + 1) / 2, (1 - c[1]) / 2);
        gl_caps().mt.glMultiTexCoord3fvARB(GL_TEXTURE1_ARB, tangent);
        glVertex3f(c[0], c[1], -2);
    }
    glEnd();
    shader_use(0);
    glDisable(GL_LIGHTING);
    bind_unit(2, 0);
    bind_unit(1, 0);
    bind_unit(0, 0);
    return read_frame();
}

double mean_abs_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(a[i] - b[i]);
    return sum / static_cast<double>(a.size());
}

TEST_F(GlTest, BasePackTexturesAnimationsAndProgramsPicture) {
    setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
    fs_reset();
    gl_load_extensions();
    gl_caps_apply_settings(1, 1, 1);
    ASSERT_EQ(gl_shaders_available(), 1);
    const std::vector<std::string> names = test_support::base_pack_texture_names();
    std::vector<uint32_t> textures;
    for (const std::string &n : names)
        textures.push_back(tex_load(n.c_str()));

    const int texture_rows = (static_cast<int>(names.size()) + kColumns - 1) / kColumns;
    std::vector<uint32_t> animated;
    for (uint32_t t : textures)
        if (tex_anim_find(t)) animated.push_back(t);
    ASSERT_EQ(animated.size(), 2u);
    const int quad_tile = kTile * 2;
    // Animation frames at full size (up to 128 x 128), one row each.
    const int frame_tile = 2 * kTile;
    Canvas canvas(kColumns * kTile, texture_rows * kTile + 2 * frame_tile + quad_tile);

    // Every texture, level 0 as GL holds it.
    for (size_t i = 0; i < textures.size(); ++i) {
        TexUploadInfo info{};
        ASSERT_EQ(tex_upload_info(textures[i], &info), 1) << names[i];
        int w = 0, h = 0;
        const std::vector<uint8_t> px = gl_level_pixels(textures[i], 0, info.channels, &w, &h);
        ASSERT_EQ(w, info.width) << names[i];
        const int tw = w >= h ? kTile : kTile * w / h, th = h >= w ? kTile : kTile * h / w;
        canvas.put(px, w, h, info.channels, static_cast<int>(i % kColumns) * kTile,
                   static_cast<int>(i / kColumns) * kTile, std::max(tw, 1), std::max(th, 1));
    }
    // Each animation's frames in order, one row each.
    for (size_t a = 0; a < animated.size(); ++a) {
        const SeqAnimation *anim = tex_anim_find(animated[a]);
        std::vector<uint8_t> previous;
        for (int f = 0; f < anim->frame_count; ++f) {
            tex_anim_update(f * std::max(1, anim->frame_time));
            const SeqImage &im = anim->images[anim->image_shown];
            int w = 0, h = 0;
            const std::vector<uint8_t> px = gl_level_pixels(animated[a], 0, im.channels, &w, &h);
            EXPECT_NE(px, previous) << "frame " << f << " of animation " << a;
            previous = px;
            const int tw = std::min(w, frame_tile), th = std::min(h, frame_tile);
            canvas.put(px, w, h, im.channels, f * (tw + 4),
                       texture_rows * kTile + static_cast<int>(a) * frame_tile, tw, th);
        }
    }
    // A lit quad per program, 0 (fixed function) to 5.
    const uint32_t stone = tex_load("@statues/rabbit.png"),
                   nmap = tex_load("@statues/rabbit_norm.png"),
                   smap = tex_load("@statues/rabbit_spec.png"), env = tex_load("@sky-env.ppm");
    ASSERT_TRUE(stone && nmap && smap && env);
    std::vector<std::vector<uint8_t>> quads;
    for (int p = 0; p <= kShaderNormSpecLit; ++p) {
        const bool env_program = p == kShaderEnv || p == kShaderNormEnv;
        quads.push_back(lit_quad(p, env_program ? env : stone, nmap, smap));
        canvas.put(quads.back(), kGlTestSide, kGlTestSide, 3, p * quad_tile,
                   texture_rows * kTile + 2 * frame_tile, quad_tile, quad_tile);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The normal map changes the lit picture; the specular map changes it again.
    EXPECT_GT(mean_abs_difference(quads[kShaderLit], quads[kShaderNormLit]), 2.0);
    EXPECT_GT(mean_abs_difference(quads[kShaderNormLit], quads[kShaderNormSpecLit]), 0.5);
    EXPECT_GT(mean_abs_difference(quads[kShaderEnv], quads[kShaderNormEnv]), 0.5);

    std::filesystem::create_directories(SKORVAN_ARTIFACT_DIR);
    // The writer takes frame-buffer order (bottom row first).
    std::vector<uint8_t> bottom_first(canvas.rgb.size());
    const size_t row = static_cast<size_t>(canvas.width) * 3;
    for (int y = 0; y < canvas.height; ++y)
        std::copy_n(&canvas.rgb[(canvas.height - 1 - y) * row], row, &bottom_first[y * row]);
    const std::string path = std::string(SKORVAN_ARTIFACT_DIR) + "/gl_textures.png";
    EXPECT_EQ(img_write_png_rgb(path.c_str(), bottom_first.data(), canvas.width, canvas.height), 1);
    setenv("ZV_HOME", (test_support::temp_home() + "/data").c_str(), 1);
}

} // namespace
