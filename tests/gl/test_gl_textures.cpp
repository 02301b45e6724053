/*
 * Checks textures by reading their levels and parameters back from GL and comparing them with the
 * source pixels. Pictures are made in memory, some written as files into the data directory and
 * loaded by name, others handed straight to the upload call. The tests follow a texture through
 * its life: upload with a full mip chain, loading before GL is ready, replacement by animation
 * ticks, and deletion. Loading before gl_load_extensions is a supported order, and that call is
 * what moves such textures into GL.
 */
#include "core/image.h"
#include "tests/gl/gl_fixture.h"
#include "tests/support/pictures.h"
#include "tests/support/test_env.h"
#include "tools/lib/seq_writer.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string data_dir() {
    // ZV_HOME must be set before this is called, since a std::string cannot be built from the null
    // pointer getenv gives for a missing variable.
    return std::getenv("ZV_HOME");
}

std::vector<uint8_t> solid_rgba(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4)
        px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
    return px;
}

GLint tex_param(uint32_t t, GLenum which) {
    GLint v = 0;
    // Binds the texture to query it and leaves 0 bound, so callers must bind again before asking
    // GL for anything else.
    glBindTexture(GL_TEXTURE_2D, t);
    glGetTexParameteriv(GL_TEXTURE_2D, which, &v);
    glBindTexture(GL_TEXTURE_2D, 0);
    return v;
}

TEST_F(GlTest, LevelsWrapsFiltersAndBorderAsUploaded) {
    gl_load_extensions();
    ASSERT_EQ(gl_context_ready(), 1);
    // A 4 x 1 RGBA chain whose levels are not averages of each other: each
    // level must come from its own pixels.
    const uint8_t chain[7 * 4] = {10,  20,  30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140,
                                  150, 160, 1,  2,  3,  4,  5,  6,  7,  8,   200, 201, 202, 203};
    // The last two arguments are the repeat flags: 0 clamps S and 1 repeats T, as the checks below
    // confirm.
    const uint32_t t = tex_upload_mips(chain, 4, 1, 4, 0, 1);
    ASSERT_NE(t, 0u);
    const int sizes[3][2] = {{4, 1}, {2, 1}, {1, 1}};
    const uint8_t *at = chain;
    for (int level = 0; level < 3; ++level) {
        int w = 0, h = 0;
        const std::vector<uint8_t> px = gl_level_pixels(t, level, 4, &w, &h);
        EXPECT_EQ(w, sizes[level][0]);
        EXPECT_EQ(h, sizes[level][1]);
        ASSERT_EQ(px.size(), static_cast<size_t>(w) * 4);
        EXPECT_EQ(std::memcmp(px.data(), at, px.size()), 0) << "level " << level;
        // Moves to the next level in the packed chain: 16, then 8, then 4 bytes, 28 in all.
        at += px.size();
    }
    int w = -1, h = -1;
    // A 4 x 1 picture ends at level 2, so GL reports a width of 0 for level 3.
    gl_level_size(t, 3, &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(tex_param(t, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(tex_param(t, GL_TEXTURE_WRAP_T), GL_REPEAT);
    EXPECT_EQ(tex_param(t, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(tex_param(t, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    // Filled with 9 so that the zeros checked below must have come from GL.
    float border[4] = {9, 9, 9, 9};
    glBindTexture(GL_TEXTURE_2D, t);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    for (float b : border)
        EXPECT_EQ(b, 0.0f);

    // RGB with odd rows (3 x 3: 9-byte rows, 3-byte rows below): read back
    // whole, so no row was padded; red edges give a red border.
    std::vector<uint8_t> rgb(img_mip_chain_pixels(3, 3) * 3);
    // Ten pixels, nine for the base and one for the 1 x 1 level. Green takes the byte offset, so a
    // shifted or padded row would show as a mismatch.
    for (size_t i = 0; i < rgb.size(); i += 3)
        rgb[i] = 255, rgb[i + 1] = uint8_t(i), rgb[i + 2] = 0;
    const uint32_t r = tex_upload_mips(rgb.data(), 3, 3, 3, 1, 1);
    EXPECT_EQ(gl_level_pixels(r, 0, 3), std::vector<uint8_t>(rgb.begin(), rgb.begin() + 27));
    EXPECT_EQ(gl_level_pixels(r, 1, 3), std::vector<uint8_t>(rgb.begin() + 27, rgb.end()));
    EXPECT_EQ(tex_param(r, GL_TEXTURE_WRAP_S), GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, r);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    EXPECT_EQ(border[0], 1.0f);
    // The border's alpha is 0 although the edge pixels are opaque; adding the three values checks
    // them together, as GL's results here are not negative.
    EXPECT_EQ(border[1] + border[2] + border[3], 0.0f);
    glBindTexture(GL_TEXTURE_2D, 0);
}

TEST_F(GlTest, TexturesLoadedBeforeTheContextKeepTheirNames) {
    test_support::write_file(data_dir() + "/p.png", test_support::tiny_picture("p.png", 8, 8, 77));
    const std::vector<uint8_t> a = solid_rgba(4, 4, 255, 0, 0), b = solid_rgba(4, 4, 0, 255, 0);
    test_support::write_file(
        data_dir() + "/q.seq",
        seqw_file({0, 1}, 16, true, {{a.data(), 4, 4, {}}, {b.data(), 4, 4, {}}}));
    const uint32_t p = tex_load("@p.png"), q = tex_load("@q.seq");
    const uint32_t plate = tex_create_plate("3", 32, 32);
    ASSERT_NE(p, 0u);
    ASSERT_NE(q, 0u);
    // The loader has given out a name, but GL has no such texture yet.
    EXPECT_EQ(glIsTexture(p), GL_FALSE);
    // Each entry lasts 16 ticks, so tick 16 is the start of the second one, and the upload that
    // follows must use it and not the first image.
    tex_anim_update(16); // moved on while headless: image 1
    const uint64_t counted = tex_memory_used();

    gl_load_extensions();
    // Loading again after the upload finds the same entry: the name is unchanged and the memory is
    // not counted twice.
    EXPECT_EQ(tex_load("@p.png"), p);
    EXPECT_EQ(tex_memory_used(), counted);
    uint8_t *want = nullptr;
    int w = 0, h = 0, ch = 0;
    ASSERT_EQ(img_png_load_mips("@p.png", &want, &w, &h, &ch), 1);
    // 64 + 16 + 4 + 1 = 85 pixels over four levels, 255 bytes of RGB.
    const size_t chain = img_mip_chain_pixels(8, 8) * 3;
    std::vector<uint8_t> got;
    for (int level = 0; level < 4; ++level) {
        const std::vector<uint8_t> px = gl_level_pixels(p, level, 3);
        got.insert(got.end(), px.begin(), px.end());
    }
    EXPECT_EQ(got, std::vector<uint8_t>(want, want + chain));
    // The decoded chain belongs to the caller.
    std::free(want);
    EXPECT_EQ(gl_level_pixels(q, 0, 4), b);
    EXPECT_EQ(gl_level_pixels(plate, 0, 4).size(), 32u * 32 * 4);
}

TEST_F(GlTest, AnimationReplacesItsLevelsByTick) {
    gl_load_extensions();
    const std::vector<uint8_t> a = solid_rgba(8, 8, 255, 0, 0), b = solid_rgba(8, 8, 0, 255, 0),
                               c = solid_rgba(8, 8, 0, 0, 255);
    test_support::write_file(
        data_dir() + "/banner.seq",
        seqw_file({0, 1, 0, 2}, 16, true,
                  {{a.data(), 8, 8, {}}, {b.data(), 8, 8, {}}, {c.data(), 8, 8, {}}}));
    const uint32_t t = tex_load("@banner.seq");
    ASSERT_NE(t, 0u);
    const struct {
        int tick;
        const std::vector<uint8_t> *image;
    } rows[] = {{0, &a}, {16, &b}, {48, &c}, {64, &a}};
    for (const auto &r : rows) {
        tex_anim_update(r.tick);
        EXPECT_EQ(gl_level_pixels(t, 0, 4), *r.image) << r.tick;
        // The smallest level follows too.
        const std::vector<uint8_t> one = gl_level_pixels(t, 3, 4);
        EXPECT_EQ(std::vector<uint8_t>(one.begin(), one.begin() + 4),
                  std::vector<uint8_t>(r.image->begin(), r.image->begin() + 4))
            << r.tick;
    }
}

TEST_F(GlTest, EveryPlateLevelHasTransparentWhiteEdges) {
    gl_load_extensions();
    const uint32_t t = tex_create_plate("42", 128, 128);
    ASSERT_NE(t, 0u);
    EXPECT_EQ(tex_param(t, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(tex_param(t, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    // Eight levels, from 128 down to 1. With clamped wrapping the edge pixels are what is drawn
    // beyond the picture, so a coloured edge on a small level would smear.
    for (int level = 0; level < 8; ++level) {
        int w = 0, h = 0;
        const std::vector<uint8_t> px = gl_level_pixels(t, level, 4, &w, &h);
        ASSERT_EQ(w, 128 >> level);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Only the outer ring is checked. In the 2 x 2 and 1 x 1 levels that is the whole
                // picture, so no trace of the digits may reach them.
                if (x != 0 && y != 0 && x != w - 1 && y != h - 1) continue;
                const uint8_t *p = &px[(static_cast<size_t>(y) * w + x) * 4];
                ASSERT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 0)
                    << "level " << level << " at " << x << "," << y;
            }
    }
    tex_delete(t);
    EXPECT_EQ(glIsTexture(t), GL_FALSE);
    // The plate was the only texture in this test, so deleting it must bring the count back to
    // zero.
    EXPECT_EQ(tex_memory_used(), 0u);
}

} // namespace
