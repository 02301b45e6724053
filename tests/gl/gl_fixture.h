// The gl suite's fixture: one offscreen context for the suite, a clean
// texture cache and capabilities record per test, and read-back helpers.
#pragma once

#include "core/console.h"
#include "core/fs.h"
#include "core/glcaps.h"
#include "core/texture.h"
#include "game/run_options.h"
#include "tests/support/gl_context.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

constexpr int kGlTestSide = 256;

class GlTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(test_support::gl_context_open(kGlTestSide, kGlTestSide));
    }
    static void TearDownTestSuite() { test_support::gl_context_close(); }
    void SetUp() override {
        fs_reset();
        tex_reset();
        gl_caps_reset();
        console_clear();
        run_options_reset();
    }
    void TearDown() override {
        shader_programs_delete();
        // The cache forgets its names without GL; free them here so the next
        // test's names start on fresh objects.
        std::vector<GLuint> names(4096);
        for (size_t i = 0; i < names.size(); ++i)
            names[i] = static_cast<GLuint>(i + 1);
        glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
        tex_reset();
        gl_caps_reset();
        fs_reset();
        run_options_reset();
    }
};

// A cleared frame over the whole test window looking down -z: a frustum of
// half-extent 0.5 at depth 1, identity modelview.
inline void gl_begin_test_frame(float r, float g, float b) {
    glViewport(0, 0, kGlTestSide, kGlTestSide);
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.5, 0.5, -0.5, 0.5, 1, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Level's size, 0 x 0 when the level does not exist.
inline void gl_level_size(uint32_t texture, int level, int *w, int *h) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, h);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// A level read back in channels 3 or 4, first row first.
inline std::vector<uint8_t> gl_level_pixels(uint32_t texture, int level, int channels,
                                            int *w = nullptr, int *h = nullptr) {
    int lw = 0, lh = 0;
    gl_level_size(texture, level, &lw, &lh);
    if (w) *w = lw;
    if (h) *h = lh;
    std::vector<uint8_t> out(static_cast<size_t>(lw) * lh * channels);
    if (out.empty()) return out;
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, channels == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
                  out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}
