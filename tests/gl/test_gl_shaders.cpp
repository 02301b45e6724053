/*
 * Checks, on a real GL context, how shader programs are built, selected and dropped. The usual
 * path is gl_load_extensions to detect features, then gl_caps_apply_settings to choose among them,
 * after which slots 1 to 5 hold programs and slot 0 means fixed function. Results are read back
 * from GL through uniforms, the current program and pixels, and not only from the module's own
 * counters. The remaining tests cover the settings turned off, a program that fails to compile,
 * and a driver without fragment shaders.
 */
#include "core/image.h"
#include "tests/gl/gl_fixture.h"

#include <SDL.h>

#include <cstdlib>

namespace {

// The uniform read-backs the game never needs, fetched here.
void get_uniform_iv(GLuint program, GLint location, GLint *out) {
    // The entry point is looked up on each call, which needs the test's context to be current.
    reinterpret_cast<PFNGLGETUNIFORMIVARBPROC>(SDL_GL_GetProcAddress("glGetUniformivARB"))(
        program, location, out);
}
void get_uniform_fv(GLuint program, GLint location, GLfloat *out) {
    reinterpret_cast<PFNGLGETUNIFORMFVARBPROC>(SDL_GL_GetProcAddress("glGetUniformfvARB"))(
        program, location, out);
}

GLint uniform(int program, const char *name) {
    // GL gives -1 for a name that is not an active uniform of the program, which the table of
    // samplers below relies on.
    return gl_caps().sh.glGetUniformLocationARB(shader_handle(program), name);
}

TEST_F(GlTest, FiveProgramsBuildWithTheirSamplers) {
    gl_load_extensions();
    const GlCaps &c = gl_caps();
    ASSERT_EQ(c.fragment_shader, 1);
    ASSERT_EQ(c.vertex_shader, 1);
    EXPECT_GE(c.texture_units, 2);
    EXPECT_NE(c.vendor, "NULL");
    gl_caps_apply_settings(1, 1, 1);
    ASSERT_EQ(gl_shaders_available(), 1);
    EXPECT_EQ(gl_caps_detected().fragment_shader, 1);
    EXPECT_EQ(shader_handle(0), 0u);
    // Slot numbers just outside 1 to 5 give handle 0 and not an error.
    EXPECT_EQ(shader_handle(6), 0u);
    for (int i = 1; i <= 5; ++i)
        EXPECT_NE(shader_handle(i), 0u) << i;
    // Building the programs must leave none of them selected.
    EXPECT_EQ(shader_current(), 0);
    // Where each sampler and uniform lives, and the units they were given.
    struct Row {
        int program;
        const char *name;
        bool present;
    } rows[] = {{1, "tex", true},  {1, "nmap", false},   {2, "envmat", true}, {2, "nmap", false},
                {3, "nmap", true}, {3, "envmat", false}, {4, "nmap", true},   {4, "envmat", true},
                {5, "nmap", true}, {5, "smap", true},    {3, "smap", false}};
    for (const Row &r : rows)
        EXPECT_EQ(uniform(r.program, r.name) != -1, r.present) << r.program << r.name;
    GLint unit = -1;
    // Reading the sampler's value gives its texture unit: 2 for smap and 1 for nmap. Starting from
    // -1 shows that the query wrote something.
    get_uniform_iv(shader_handle(5), uniform(5, "smap"), &unit);
    EXPECT_EQ(unit, 2);
    get_uniform_iv(shader_handle(4), uniform(4, "nmap"), &unit);
    EXPECT_EQ(unit, 1);
}

TEST_F(GlTest, SwitchCounterCountsRealSwitchesOnly) {
    gl_load_extensions();
    gl_caps_apply_settings(1, 1, 1);
    ASSERT_EQ(gl_shaders_available(), 1);
    shader_switch_count_reset();
    shader_use(3);
    // Selecting the program that is already current is not counted.
    shader_use(3);
    EXPECT_EQ(shader_switch_count(), 1u);
    // Numbers outside the slots are ignored: program 3 stays current, both in the module and in
    // GL, and the count does not move.
    shader_use(6);
    shader_use(-1);
    EXPECT_EQ(shader_current(), 3);
    EXPECT_EQ(shader_switch_count(), 1u);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), shader_handle(3));
    shader_use(0);
    EXPECT_EQ(shader_switch_count(), 2u);
    const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    shader_set_envmat(m);
    // Two switches so far and three more: from 0 to program 2, on to 4, and back to 0. Those are
    // the two programs with an envmat uniform, and setting a uniform needs its program current.
    EXPECT_EQ(shader_switch_count(), 5u);
    EXPECT_EQ(shader_current(), 0);
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    // The matrix arrives as rows were given.
    const float rows[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Nine different values make a transposed upload visible, which the identity matrix above
    // could not.
    shader_set_envmat(rows);
    float got[9] = {};
    get_uniform_fv(shader_handle(2), uniform(2, "envmat"), got);
    // Column-major storage: element (row 0, column 1) is got[3].
    EXPECT_EQ(got[3], 2.0f);
    EXPECT_EQ(got[1], 4.0f);
}

// The settings clear what is in use, while gl_caps_detected still reports what the driver has.
TEST_F(GlTest, ShaderSettingOffBuildsNothing) {
    gl_load_extensions();
    gl_caps_apply_settings(0, 0, 0);
    EXPECT_EQ(gl_caps().fragment_shader, 0);
    EXPECT_EQ(gl_caps().vertex_shader, 0);
    EXPECT_EQ(gl_caps().generate_mipmap, 0);
    EXPECT_EQ(gl_caps().framebuffer_object, 0);
    EXPECT_EQ(gl_caps_detected().fragment_shader, 1);
    EXPECT_EQ(gl_caps_detected().framebuffer_object, 1);
    EXPECT_EQ(shader_handle(1), 0u);
    // Slot 1 holds no program here, so the request changes nothing and is not counted.
    shader_use(1);
    EXPECT_EQ(shader_switch_count(), 0u);
}

// The fragment source does not compile. One failed build empties the five slots together,
// including slot 1, which was working just before.
TEST_F(GlTest, BrokenProgramLogsAndDeletesEverySlot) {
    gl_load_extensions();
    gl_caps_apply_settings(1, 1, 1);
    ASSERT_NE(shader_handle(1), 0u);
    EXPECT_EQ(shader_program_build(2, "#version 110\nvoid main() { gl_Position = ftransform(); }\n",
                                   "#version 110\nvoid main() { oops }\n", "broken"),
              0);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(shader_handle(i), 0u);
}

// "env" on a quad facing the camera, with the environment matrix of a camera
// looking straight down: the reflection goes straight up and samples the
// texture's centre.
TEST_F(GlTest, EnvProgramUpwardReflectionSamplesTheCentre) {
    gl_load_extensions();
    gl_caps_apply_settings(1, 1, 1);
    ASSERT_EQ(gl_shaders_available(), 1);
    // Blue with a red disc of radius 3 in the middle of 64 x 64.
    std::vector<uint8_t> env(img_mip_chain_pixels(64, 64) * 3);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // The centre of the picture lies between pixels 31 and 32, hence 31.5; 9 is the radius
            // squared. Pixel (31, 31) gives 0.25 + 0.25 and is red.
            const bool centre = (x - 31.5) * (x - 31.5) + (y - 31.5) * (y - 31.5) < 9;
            uint8_t *p = &env[(y * 64 + x) * 3];
            p[0] = centre ? 255 : 0;
            p[2] = centre ? 0 : 255;
        }
    img_mipchain_rgb(env.data(), 64, 64);
    const uint32_t t = tex_upload_mips(env.data(), 64, 64, 3, 0, 0);
    gl_begin_test_frame(0, 0, 0);
    // At the middle of the frame the view ray (0, 0, -1) bounces off the normal (0, 0, 1) as (0,
    // 0, 1), and the second row of this matrix turns that into world (0, 1, 0), straight up.
    const float down[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0}; // eye +z is world up
    shader_set_envmat(down);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, t);
    shader_use(kShaderEnv);
    glColor3f(1, 1, 1);
    glNormal3f(0, 0, 1);
    glBegin(GL_QUADS);
    glVertex3f(-1, -1, -2);
    glVertex3f(1, -1, -2);
    glVertex3f(1, 1, -2);
    glVertex3f(-1, 1, -2);
    glEnd();
    shader_use(0);
    uint8_t centre[3] = {}, corner[3] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(kGlTestSide / 2, kGlTestSide / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, centre);
    glReadPixels(8, 8, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, corner);
    glDisable(GL_TEXTURE_2D);
    EXPECT_GT(centre[0], 200);
    EXPECT_LT(centre[2], 50);
    EXPECT_LT(corner[0], 50); // away from the centre the reflection leans off
    EXPECT_GT(corner[2], 200);
}

// Run by its own CTest entry under Mesa overrides that take the fragment
// shader extension away; skipped elsewhere.
class GlNoFragmentShader : public GlTest {};

TEST_F(GlNoFragmentShader, CutLeavesTheFixedFunctionPath) {
    // Without the override the driver would offer fragment shaders and the expectations below
    // would not apply.
    if (!std::getenv("MESA_EXTENSION_OVERRIDE")) GTEST_SKIP() << "needs the Mesa overrides";
    gl_load_extensions();
    EXPECT_EQ(gl_caps().fragment_shader, 0);
    // Here the detected value is 0 as well, unlike with the setting turned off, so asking for
    // shaders in the next call cannot bring them back.
    EXPECT_EQ(gl_caps_detected().fragment_shader, 0);
    gl_caps_apply_settings(1, 1, 1);
    EXPECT_EQ(gl_shaders_available(), 0);
    EXPECT_EQ(shader_handle(1), 0u);
    shader_use(1);
    EXPECT_EQ(shader_current(), 0);
    EXPECT_EQ(shader_switch_count(), 0u);
}

} // namespace
