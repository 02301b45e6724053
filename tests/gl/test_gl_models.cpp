// Models and text drawn on an offscreen context: the three drawing paths
// agree, reflective parts only in their pass, texture rows the right way up,
// plate digits upright, text lines. Writes build/artifacts/art.png: the
// generated bikes, the rider, statues, HUD pictures, plates and text.
#include "bike/bike_info.h"
#include "core/console.h"
#include "core/font.h"
#include "core/fs.h"
#include "core/glcaps.h"
#include "core/image.h"
#include "core/model.h"
#include "core/texture.h"
#include "game/run_options.h"
#include "tests/support/gl_context.h"
#include "tools/lib/qd_writer.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Size of the offscreen context and the default size for read_frame. The art sheet is laid out
// from it too: 1280 / 5 gives cells 256 pixels wide.
constexpr int kW = 1280, kH = 960;

// One GL context serves the whole suite, so enables, matrices and bindings set by one test are
// still there in the next. The fixture resets the engine's modules around each test, while GL
// state is left to the tests, which set what they depend on.
class GlModels : public testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(test_support::gl_context_open(kW, kH)); }
    static void TearDownTestSuite() { test_support::gl_context_close(); }
    void SetUp() override {
        // The last argument replaces a ZV_HOME already in the environment, so the tests read the
        // generated data directory whatever the shell had set.
        setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
        fs_reset();
        tex_reset();
        model_reset();
        gl_caps_reset();
        console_clear();
        run_options_reset();
        // Comes after gl_caps_reset, so each test starts from freshly loaded extensions.
        gl_load_extensions();
        glViewport(0, 0, kW, kH);
    }
    void TearDown() override {
        model_reset();
        font_reset();
        // Textures are cleared by name range, 1 to 4096, so tests need not remember what they
        // loaded. GL ignores names in the list that are not in use.
        std::vector<GLuint> names(4096);
        for (size_t i = 0; i < names.size(); ++i)
            names[i] = GLuint(i + 1);
        glDeleteTextures(GLsizei(names.size()), names.data());
        tex_reset();
        gl_caps_reset();
        fs_reset();
    }
};

// The frame as RGB, first row at the top (or as GL reads it, bottom row
// first, which is what the screenshot writer takes).
std::vector<uint8_t> read_frame(bool gl_order = false, int w = kW, int h = kH) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 3), flipped(px.size());
    // Rows are packed without padding, as the size of px assumes. With GL's default alignment of
    // 4, a width whose row is not a multiple of 4 bytes would overrun the buffer; 1280 * 3 = 3840
    // happens to be one.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    if (gl_order) return px;
    const size_t row = size_t(w) * 3;
    // Row r comes from row h - 1 - r: with 960 rows, output row 0 is GL's row 959.
    for (int r = 0; r < h; ++r)
        std::memcpy(&flipped[size_t(r) * row], &px[size_t(h - 1 - r) * row], row);
    return flipped;
}

// Symmetric, so it reads the same whether a callee takes matrices by rows or by columns.
const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// A perspective camera at eye looking at target (y up).
void camera(const float eye[3], const float target[3], float fov_y, float aspect) {
    // Replaces both matrices and ends in modelview mode, so the pushes, translations and light
    // directions that follow act on the view. The field of view is in radians. Eye and target must
    // differ and must not lie on one vertical, or a length below becomes zero and is divided by.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // t is half the height of the near plane: for a field of view of 0.8 it is 0.5 * tan(0.4),
    // about 0.211. The aspect widens only the x extent.
    const float n = 0.5f, f = 500, t = n * std::tan(fov_y / 2);
    glFrustum(-t * aspect, t * aspect, -t, t, n, f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The z axis points from the target back to the eye, because GL looks along negative z.
    float z[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
    float l = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
    for (float &c : z)
        c /= l;
    float x[3] = {z[2], 0, -z[0]}; // up x z
    l = std::sqrt(x[0] * x[0] + x[2] * x[2]);
    x[0] /= l, x[2] /= l;
    // z cross x; both are unit length and perpendicular, so y needs no normalising.
    const float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    // GL reads this by columns, which puts the three axes in the rows: the matrix turns world
    // directions into eye directions.
    const float m[16] = {x[0], y[0], z[0], 0, x[1], y[1], z[1], 0, x[2], y[2], z[2], 0, 0, 0, 0, 1};
    glMultMatrixf(m);
    // Multiplied in last, so it applies to a vertex first: the eye moves to the origin before the
    // rotation.
    glTranslatef(-eye[0], -eye[1], -eye[2]);
}

// Call after camera. The state is only partly covered: blending and the depth function stay as
// they were, so a caller that changes them must put them back.
void lit_state() {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const float dir[4] = {-0.4f, 0.8f, -0.45f, 0}, diffuse[4] = {0.85f, 0.85f, 0.8f, 1},
                ambient[4] = {0.35f, 0.35f, 0.4f, 1}, white[4] = {1, 1, 1, 1};
    // The w of 0 makes this a direction rather than a point. GL transforms it by the modelview
    // matrix current at this call, so with the camera already loaded the light stays fixed in the
    // world.
    glLightfv(GL_LIGHT0, GL_POSITION, dir);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, white);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    // White ambient and diffuse let the texture alone give the surface colour once it is
    // multiplied by the light. Specular and shininess belong to the model parts and are not set
    // here.
    glMaterialfv(GL_FRONT, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_CULL_FACE);
}

// With lighting off, glColor sets the tint and alpha, and later draws cover earlier ones because
// there is no depth test.
void plain_state() {
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// Pixel space, y down, for 2D pictures.
void pixel_space() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom is kH and top is 0, which turns y downwards: (0, 0) is the top left corner and one
    // unit is one pixel.
    glOrtho(0, kW, kH, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// A picture with its first row at the top.
void picture(uint32_t texture, float x, float y, float w, float h) {
    // Texture coordinate t = 0, the first row uploaded, goes to y, which is the upper edge in
    // pixel_space. White keeps the picture's colours unchanged under GL_MODULATE.
    glBindTexture(GL_TEXTURE_2D, texture);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(x, y);
    glTexCoord2f(0, 1), glVertex2f(x, y + h);
    glTexCoord2f(1, 1), glVertex2f(x + w, y + h);
    glTexCoord2f(1, 0), glVertex2f(x + w, y);
    glEnd();
}

void rect(float x, float y, float w, float h, float r, float g, float b, float a) {
    // Texturing is off for the fill, or the bound texture would be multiplied into the flat
    // colour; it goes back on so that picture can follow directly.
    glDisable(GL_TEXTURE_2D);
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex2f(x, y), glVertex2f(x, y + h), glVertex2f(x + w, y + h), glVertex2f(x + w, y);
    glEnd();
    glEnable(GL_TEXTURE_2D);
}

// A number plate as the bike record makes it: digits blitted into a clear
// 128 x 128 picture with its mip chain.
uint32_t plate_texture(const char *text) {
    // Room for the eight levels from 128 x 128 down to 1 x 1, 21845 pixels of four bytes. It
    // starts as zeros, so alpha is 0 wherever no digit is blitted.
    std::vector<uint8_t> px(img_mip_chain_pixels(128, 128) * 4, 0);
    // Clear pixels are made white rather than black, so filtering across a digit's edge mixes
    // white with white and leaves no dark rim. Only the base level is filled here.
    for (size_t i = 0; i < 128 * 128 * 4; i += 4)
        px[i] = px[i + 1] = px[i + 2] = 255;
    text_blit_rgba(px.data(), 128, 128, 1, 1, 1, 1, text);
    // Must follow the blit: the smaller levels are computed from the finished base level.
    img_mipchain_rgba(px.data(), 128, 128);
    return tex_create(px.data(), 128, 128, 4);
}

// A failed load is recorded but does not stop the test, since ASSERT macros cannot be used in a
// function that returns a value. The null pointer is handed on: draw_at skips it, and tests that
// read through the pointer assert first.
Model *must_load(const char *name) {
    Model *m = model_load(name);
    EXPECT_NE(m, nullptr) << name;
    return m;
}

// The entries come straight from must_load, so one of them can be null after a failed load.
struct BikeParts {
    Model *frame, *fork_upper, *fork_lower, *swingarm, *front, *rear, *side_plates, *front_plate;
};

BikeParts bike_parts(const std::string &stem) {
    // The order must match the fields of BikeParts, as nothing names them here. Six files are
    // built from the stem, so "crf250" gives "@crf250_frame.qd"; the two wheels are the same for
    // every bike.
    return {must_load(("@" + stem + "_frame.qd").c_str()),    must_load(("@" + stem + "_fork_upper.qd").c_str()),
            must_load(("@" + stem + "_fork_lower.qd").c_str()), must_load(("@" + stem + "_swingarm.qd").c_str()),
            must_load("@front_wheel.qd"),                      must_load("@rear_wheel.qd"),
            must_load(("@" + stem + "_side_plates.qd").c_str()), must_load(("@" + stem + "_front_plate.qd").c_str())};
}

void draw_at(Model *m, const float pos[3], const float eye[3], bool reflective = false) {
    if (!m) return;
    glPushMatrix();
    // The position moves the GL matrix and is also passed to the model call along with the
    // world-space eye, so both must describe the same place.
    glTranslatef(pos[0], pos[1], pos[2]);
    if (reflective)
        model_draw_reflective_simple(m, eye, pos, kIdentity);
    else
        model_draw(m, eye, pos, kIdentity);
    glPopMatrix();
}

// A bike at its start pose from its parts, with the plate texture on its
// plates and the environment pass over the shiny parts.
void draw_bike(const BikeParts &b, uint32_t bike_tex, uint32_t wheels_tex, uint32_t plate_tex,
               uint32_t env_tex, const float eye[3]) {
    // The part positions come from bike record 0 whichever stem is drawn. The camera must already
    // be set, because lit_state places the light through it.
    const BikeInfo &in = *bike_info_at(0);
    lit_state();
    glBindTexture(GL_TEXTURE_2D, bike_tex);
    draw_at(b.frame, in.frame_pos, eye);
    draw_at(b.fork_upper, in.fork_upper_pos, eye);
    draw_at(b.fork_lower, in.fork_lower_pos, eye);
    draw_at(b.swingarm, in.swingarm_pos, eye);
    glBindTexture(GL_TEXTURE_2D, wheels_tex);
    draw_at(b.front, in.front_wheel_pos, eye);
    draw_at(b.rear, in.rear_wheel_pos, eye);
    // Plates are blended after the solid parts, so their clear areas show the bike already in the
    // frame.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, plate_tex);
    // Each plate is placed at the position of the part that carries it: the front plate at the
    // upper fork, the side plates at the frame.
    draw_at(b.front_plate, in.fork_upper_pos, eye);
    draw_at(b.side_plates, in.frame_pos, eye);
    // The shiny parts: unlit, added on top.
    glDisable(GL_LIGHTING);
    glBlendFunc(GL_ONE, GL_ONE);
    // The shiny pass may land at depths the solid parts have already written, and the default
    // GL_LESS would reject an equal depth.
    glDepthFunc(GL_LEQUAL);
    glBindTexture(GL_TEXTURE_2D, env_tex);
    draw_at(b.frame, in.frame_pos, eye, true);
    draw_at(b.fork_lower, in.fork_lower_pos, eye, true);
    // Blending and the depth function go back to their defaults because lit_state touches neither
    // and the next bike starts with it. Lighting stays off until then.
    glDisable(GL_BLEND);
    glDepthFunc(GL_LESS);
}

void bones_rest(const BikeInfo &in, float positions[27], float rotations[81]) {
    // Nine bones, with three floats of position and nine of rotation each. The size is written out
    // because an array parameter is a pointer, whose sizeof would be wrong; kIdentity is a real
    // array, so sizeof works on it.
    std::memcpy(positions, in.rest_skeleton, sizeof(float) * 27);
    for (int b = 0; b < 9; ++b)
        std::memcpy(rotations + 9 * b, kIdentity, sizeof kIdentity);
}

bool write_png(const std::string &path, const std::vector<uint8_t> &rgb, int w, int h) {
    // Creates missing directories above the file and accepts existing ones; a failure throws
    // instead of returning false.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    return img_write_png_rgb(path.c_str(), rgb.data(), w, h) == 1;
}

} // namespace

// Draws the same parts through model_draw_part, model_draw_arrays and model_draw_immediate, under
// identical state, and demands identical bytes.
TEST_F(GlModels, DrawingPathsGiveTheSameFrame) {
    Model *m = must_load("@kx250f_frame.qd");
    ASSERT_NE(m, nullptr);
    const uint32_t tex = tex_load("@kx250f.png");
    const float eye[3] = {-7, 4, 1}, at[3] = {0, 2, 3.6f};
    const BikeInfo &in = *bike_info_at(0);
    std::vector<uint8_t> frames[3];
    for (int way = 0; way < 3; ++way) {
        glClearColor(0.2f, 0.3f, 0.4f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        camera(eye, at, 0.8f, float(kW) / kH);
        lit_state();
        glBindTexture(GL_TEXTURE_2D, tex);
        glPushMatrix();
        glTranslatef(in.frame_pos[0], in.frame_pos[1], in.frame_pos[2]);
        // A shininess of -1 marks a reflective part, and the walk stops at the first one, so just
        // the lit parts before it are compared.
        for (Model *p = m; p && p->shininess != -1.0f; p = p->next) {
            // The part drawing calls get only the part, so the test sets its material here, the
            // same way for the three paths.
            glMaterialfv(GL_FRONT, GL_SPECULAR, p->colour);
            glMaterialf(GL_FRONT, GL_SHININESS, p->shininess);
            if (way == 0) model_draw_part(p);
            if (way == 1) model_draw_arrays(p);
            if (way == 2) model_draw_immediate(p);
        }
        glPopMatrix();
        frames[way] = read_frame();
    }
    EXPECT_NE(m->display_list, 0u); // compiled at the first draw
    EXPECT_TRUE(frames[0] == frames[1]);
    EXPECT_TRUE(frames[0] == frames[2]);
    // Guards against three equal but empty frames. The clear colour's blue is 0.4 * 255, stored as
    // 102; pixels with another blue count as drawn, and more than 1280 * 960 / 50 = 24576 are
    // needed.
    size_t drawn = 0;
    for (size_t i = 0; i < frames[0].size(); i += 3)
        drawn += frames[0][i + 2] != uint8_t(0.4f * 255 + 0.5f);
    EXPECT_GT(drawn, size_t(kW) * kH / 50);
    // lit_state turned culling on, and the shared context would carry it into the next test.
    glDisable(GL_CULL_FACE);
}

// The two passes are told apart by colour: the lit quad takes the current red, the reflective one
// its own green.
TEST_F(GlModels, ReflectivePartsOnlyInTheirPass) {
    // A red lit quad, then a reflective one beside it.
    auto quad = [](float x0, float shininess) {
        QdPart p;
        p.shininess = shininess;
        p.reflectivity = 1;
        p.colour[0] = 0, p.colour[1] = 1, p.colour[2] = 0;
        // Four corners of a unit square starting at x0, counter-clockwise as seen from positive z,
        // where the camera stands.
        for (auto c : {std::array<float, 2>{0, 0}, {1, 0}, {1, 1}, {0, 1}})
            p.vertices.push_back({{x0 + c[0], c[1], 0}, {0, 0, 1}, {0.5f, 0.5f}});
        p.triangles = {{0, 1, 2}, {0, 2, 3}};
        return p;
    };
    // The quads cover x from -1.5 to -0.5 and from 0.5 to 1.5, so neither can hide the other. The
    // -1 makes the second one reflective.
    const std::string text = qd_write({quad(-1.5f, 8), quad(0.5f, -1)});
    Model *m = model_read_memory(text.data(), text.size(), "pair");
    ASSERT_NE(m, nullptr);
    const float eye[3] = {0, 0.5f, 5}, pos[3] = {0, 0, 0};
    auto frame = [&](bool reflective) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        camera(eye, pos, 0.8f, float(kW) / kH);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glColor4f(1, 0, 0, 1);
        // Both calls get the whole model; choosing the parts is the behaviour under test.
        if (reflective)
            model_draw_reflective_simple(m, eye, pos, kIdentity);
        else
            model_draw(m, eye, pos, kIdentity);
        return read_frame();
    };
    auto count = [](const std::vector<uint8_t> &f, int channel) {
        size_t n = 0;
        for (size_t i = 0; i < f.size(); i += 3)
            n += f[i + size_t(channel)] > 128;
        return n;
    };
    const std::vector<uint8_t> lit = frame(false), shiny = frame(true);
    // Five units away with this field of view a unit is about 227 pixels, so a visible quad covers
    // some 50,000 pixels and passes 1000 easily.
    EXPECT_GT(count(lit, 0), 1000u); // the lit quad in the current colour
    EXPECT_EQ(count(lit, 1), 0u);
    EXPECT_EQ(count(shiny, 0), 0u); // the reflective one in its colour only
    EXPECT_GT(count(shiny, 1), 1000u);
    // This model was read from memory and not through must_load; the test frees it itself.
    model_free_lods(m);
    glEnable(GL_TEXTURE_2D);
}

TEST_F(GlModels, FileVOneIsTheTexturesFirstRow) {
    // A 1 x 2 texture: red first row, blue second; the quad's file v = 1 at
    // its top edge.
    std::vector<uint8_t> px(img_mip_chain_pixels(1, 2) * 4);
    const uint8_t rows[2][4] = {{255, 0, 0, 255}, {0, 0, 255, 255}};
    // The eight bytes are the two base pixels; the chain has a third pixel, the 1 x 1 level,
    // filled by the next call.
    std::memcpy(px.data(), rows, 8);
    img_mipchain_rgba(px.data(), 1, 2);
    const uint32_t tex = tex_create(px.data(), 1, 2, 4);
    QdPart p;
    p.vertices = {{{-1, -1, 0}, {0, 0, 1}, {0, 0}}, {{1, -1, 0}, {0, 0, 1}, {1, 0}},
                  {{1, 1, 0}, {0, 0, 1}, {1, 1}}, {{-1, 1, 0}, {0, 0, 1}, {0, 1}}};
    p.triangles = {{0, 1, 2}, {0, 2, 3}};
    const std::string text = qd_write({p});
    Model *m = model_read_memory(text.data(), text.size(), "quad");
    ASSERT_NE(m, nullptr);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // With both matrices at identity the quad's corners at -1 and 1 are the corners of the clip
    // volume, so it fills the frame.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    plain_state();
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, tex);
    glColor4f(1, 1, 1, 1);
    model_draw_part(m);
    const std::vector<uint8_t> f = read_frame();
    // Samples the middle column at rows 120 and 840, far from the centre where filtering mixes red
    // and blue. read_frame puts the top row first, so the smaller row is the upper one.
    const uint8_t *top = &f[(size_t(kH / 8) * kW + kW / 2) * 3];
    const uint8_t *bottom = &f[(size_t(kH * 7 / 8) * kW + kW / 2) * 3];
    EXPECT_GT(top[0], 200);
    EXPECT_LT(top[2], 50);
    EXPECT_GT(bottom[2], 200);
    EXPECT_LT(bottom[0], 50);
    model_free_lods(m);
}

// Checks the digit's shape in the rendered frame, which catches a plate that is upside down or
// mirrored by its texture coordinates.
TEST_F(GlModels, PlateDigitIsUpright) {
    font_init();
    const uint32_t plate = plate_texture("7");
    Model *front = must_load("@kx250f_front_plate.qd");
    ASSERT_NE(front, nullptr);
    const BikeInfo &in = *bike_info_at(0);
    // Seen from in front of the bike, on black.
    const float eye[3] = {0, 3.5f, -3}, at[3] = {0, 3.5f, 2.2f};
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The eye looks along positive z here, so camera gives an x axis of (-1, 0, 0): the world's
    // positive x lies on the left of the picture.
    camera(eye, at, 0.5f, float(kW) / kH);
    plain_state();
    // The clear part of the plate has alpha 0 and leaves the black background as it is, so bright
    // pixels belong to the digit.
    glBindTexture(GL_TEXTURE_2D, plate);
    glColor4f(1, 1, 1, 1);
    draw_at(front, in.fork_upper_pos, eye);
    const std::vector<uint8_t> f = read_frame();
    // The 7's bar is its widest white row and lies at the top of the digit;
    // its stem leans to the left at the bottom.
    int top = -1, bottom = -1, widest_row = -1, widest = 0;
    std::vector<int> left(kH, -1);
    for (int y = 0; y < kH; ++y) {
        int n = 0;
        for (int x = 0; x < kW; ++x)
            if (f[(size_t(y) * kW + size_t(x)) * 3] > 128) {
                // Keeps the first lit x of each row; -1 stands for a row with none.
                if (left[size_t(y)] < 0) left[size_t(y)] = x;
                ++n;
            }
        if (n && top < 0) top = y;
        if (n) bottom = y;
        // Strictly greater, so among equally wide rows the topmost is kept.
        if (n > widest) widest = n, widest_row = y;
    }
    ASSERT_GE(top, 0);
    // For a digit 100 rows tall, the widest row must be fewer than 20 rows below the top. An
    // upside-down 7 has it near the bottom.
    EXPECT_LT(widest_row - top, (bottom - top) / 5);
    // The last row may start at most one pixel to the right of the row a third of the way down; a
    // mirrored stem would run the other way.
    EXPECT_LT(left[size_t(bottom)], left[size_t(top + (bottom - top) / 3)] + 2);
    tex_delete(plate);
}

TEST_F(GlModels, TextLines) {
    font_init();
    ASSERT_NE(font_main().texture, 0u);
    const float line = 48; // pixels
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one text line of 48 pixels, which makes the view 20 lines high, with y upwards.
    glOrtho(0, kW / line, 0, kH / line, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The text starts 2 units in, at pixel 96, which is what the left edge checks below expect.
    glTranslatef(2, 10, 0);
    text_draw(1, 1, 1, 1, "A\nB");
    // The state the drawing leaves.
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GLint bound = 0, mode = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    EXPECT_EQ(uint32_t(bound), font_main().texture);
    EXPECT_EQ(mode, GL_MODULATE);
    const std::vector<uint8_t> f = read_frame();
    // Lit rows of the two letters: B's rows start one line (48 px) below A's.
    struct Extent {
        // The huge start value lets std::min take the first real column.
        int top = -1, bottom = -1, left = 1 << 30;
    } letters[2];
    int letter = -1;
    bool in_letter = false;
    for (int y = 0; y < kH; ++y) {
        int first = -1;
        for (int x = 0; x < kW; ++x)
            if (f[(size_t(y) * kW + size_t(x)) * 3] > 100) {
                first = x;
                break;
            }
        // A lit row after a blank one opens a new letter. This works because A and B have no blank
        // row inside them and the line gap leaves some between them.
        if (first >= 0 && !in_letter) ++letter, in_letter = true;
        if (first < 0) in_letter = false;
        // Further runs are still counted but not stored, so stray pixels cannot write past the
        // array; the assertion on letter then reports them.
        if (first >= 0 && letter < 2) {
            Extent &e = letters[letter];
            if (e.top < 0) e.top = y;
            e.bottom = y;
            e.left = std::min(e.left, first);
        }
    }
    // The count starts at -1, so 1 means exactly two runs.
    ASSERT_EQ(letter, 1);
    EXPECT_NEAR(letters[1].top - letters[0].top, line, 2);
    EXPECT_NEAR(letters[0].left, 2 * line, 6);
    EXPECT_NEAR(letters[1].left, 2 * line, 6);
}

TEST_F(GlModels, ArtSheet) {
    font_init();
    const BikeInfo &in = *bike_info_at(0);
    const uint32_t env = tex_load("@sky-env.ppm"), wheels = tex_load("@wheels.png");
    const uint32_t plate27 = plate_texture("27"), plate100 = plate_texture("100");
    glClearColor(0.55f, 0.7f, 0.85f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Ten bikes: every file stem with its own texture, and the special
    // edition; the four-strokes from the left, the two-strokes from the right.
    const char *looks[10][2] = {{"crf250", "@crf250.png"}, {"kx250f", "@kx250f.png"}, {"rmz250", "@rmz250.png"},
                                {"yz250f", "@yz250f.png"}, {"yz250f", "@yz250f_se.png"}, {"cr125", "@cr125.png"},
                                {"kx125", "@kx125.png"},   {"rm125", "@rm125.png"},   {"yz125", "@yz125.png"},
                                {"125sx", "@125sx.png"}};
    const int cell_w = kW / 5, cell_h = 240;
    for (int i = 0; i < 10; ++i) {
        // Viewports are measured from the bottom left, so rows are counted down from kH. Bike 7 is
        // in column 2 of the second row: x = 512, y = 960 - 480 = 480.
        glViewport((i % 5) * cell_w, kH - (i / 5 + 1) * cell_h, cell_w, cell_h);
        // glClear ignores the viewport and empties the depth of the whole frame. Cells already
        // drawn keep their colours, which is why only depth is cleared.
        glClear(GL_DEPTH_BUFFER_BIT);
        // Left side for the first row, right side (the exhaust) for the second.
        const float eye[3] = {i < 5 ? -8.5f : 8.5f, 4.2f, 0.6f}, at[3] = {0, 2.1f, 3.6f};
        camera(eye, at, 0.62f, float(cell_w) / cell_h);
        draw_bike(bike_parts(looks[i][0]), tex_load(looks[i][1]), wheels, i % 2 ? plate100 : plate27, env, eye);
    }
    // The rider in the rest pose and with the left forearm raised, helmets on.
    Model *body = must_load("@rider_body.qd"), *head = must_load("@rider_head.qd");
    Model *back = must_load("@rider_plate.qd");
    float rest[27], rot[81];
    bones_rest(in, rest, rot);
    for (int pose = 0; pose < 2; ++pose) {
        // The riders fill the first two columns of a band 300 high below the bikes, from y = 180
        // to 480, and leave 180 rows for the pictures.
        glViewport(pose * cell_w, kH - 2 * cell_h - 300, cell_w, 300);
        glClear(GL_DEPTH_BUFFER_BIT);
        const float eye[3] = {pose ? -3.5f : 3.5f, 0.5f, pose ? 7.0f : -7.0f}, at[3] = {0, -1.1f, 0};
        camera(eye, at, 0.75f, float(cell_w) / 300);
        float r[81];
        // Each pose starts from a fresh copy of the rest rotations, so a change does not carry
        // over.
        std::memcpy(r, rot, sizeof r);
        if (pose) {
            // A quarter turn about z, copied over the first nine floats only, which are the
            // rotation of bone 0.
            const float up[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1}; // left forearm turned to point up
            std::memcpy(r, up, sizeof up);
        }
        lit_state();
        glBindTexture(GL_TEXTURE_2D, tex_load(pose ? "@rider_body-alt1.png" : "@rider_body.png"));
        const float origin[3] = {0, 0, 0};
        // The same rest array fills both position arguments, so the two poses differ only in r.
        model_draw_lod(body, eye, origin, kIdentity, rest, rest, r, 9);
        glBindTexture(GL_TEXTURE_2D, plate27);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        model_draw_lod(back, eye, origin, kIdentity, rest, rest, r, 9);
        glDisable(GL_BLEND);
        glBindTexture(GL_TEXTURE_2D, tex_load(pose ? "@rider_head-alt1.png" : "@rider_head.png"));
        const float head_at[3] = {0, 1.55f, 0};
        draw_at(head, head_at, eye);
    }
    // Statues: start-gate bar, hay bale, tyre stack, rabbit.
    const struct {
        const char *model, *texture;
        float scale;
    } statues[4] = {{"@startgate.qd", "@startgate.ppm", 1.6f},
                    {"@statues/haybale.qd", "@statues/haybale.png", 1.2f},
                    {"@statues/tyres.qd", "@statues/tyres.png", 1.3f},
                    {"@statues/rabbit.qd", "@statues/rabbit.png", 0.45f}};
    for (int i = 0; i < 4; ++i) {
        // Four cells of 256 * 3 / 4 = 192 pixels, starting at x = 512, end exactly at 1280.
        glViewport(2 * cell_w + i * (cell_w * 3 / 4), kH - 2 * cell_h - 300, cell_w * 3 / 4, 300);
        glClear(GL_DEPTH_BUFFER_BIT);
        const float eye[3] = {-7, 4.5f, -6}, at[3] = {0, 1.5f, 0};
        camera(eye, at, 0.8f, float(cell_w * 3 / 4) / 300);
        lit_state();
        // Has to follow lit_state, which turns culling on; the statues are drawn with both faces.
        glDisable(GL_CULL_FACE);
        glBindTexture(GL_TEXTURE_2D, tex_load(statues[i].texture));
        glPushMatrix();
        glScalef(statues[i].scale, statues[i].scale, statues[i].scale);
        const float origin[3] = {0, 0, 0};
        draw_at(must_load(statues[i].model), origin, eye);
        glPopMatrix();
    }
    // HUD pictures, plates and a paragraph of text along the bottom.
    glViewport(0, 0, kW, kH);
    pixel_space();
    plain_state();
    // Measured from the top in pixel_space: 480 + 300 + 10 = 790. The backdrop starts ten pixels
    // higher and reaches the bottom edge.
    const float y0 = float(2 * cell_h + 300 + 10);
    rect(0, y0 - 10, kW, kH - y0 + 10, 0.12f, 0.12f, 0.14f, 1);
    picture(tex_load("!@tach.png"), 10, y0, 170, 170);
    picture(tex_load("!@shifter.png"), 190, y0, 170, 170);
    picture(tex_load("!@pitboard.png"), 370, y0, 170, 170);
    picture(tex_load("!@title.ppm"), 550, y0, 170, 170);
    for (int k = 0; k < 2; ++k) {
        rect(730 + k * 100, y0 + 20, 90, 90, 0.1f, 0.15f, 0.5f, 1);
        picture(k ? plate100 : plate27, 730 + k * 100, y0 + 20, 90, 90);
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const float line = 22;
    // Switches from pixels to units of a 22 pixel text line, with y = 0 at the top and negative
    // downwards, so pixel row p is at -p / 22.
    glOrtho(0, kW / line, -kH / line, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Starts at pixel column 940, with the extra -1 placing the origin one line below pixel row
    // 798.
    glTranslatef(940 / line, -(y0 + 8) / line - 1, 0);
    text_draw_shadow_white("Skorvan motocross\nRabbithill, 3 laps\t40 riders\n"
                           "0123456789 !\"#$%&'()*+,-./:;<=>?@\n"
                           "ABCDEFGHIJKLMNOPQRSTUVWXYZ [\\]^_`\nabcdefghijklmnopqrstuvwxyz {|}~");
    const std::vector<uint8_t> f = read_frame(true);
    const std::string path = std::string(SKORVAN_ARTIFACT_DIR) + "/art.png";
    EXPECT_TRUE(write_png(path, f, kW, kH)) << path;
    // GL holds an error until it is read, so one check at the end covers the drawing of the whole
    // sheet.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    tex_delete(plate27);
    tex_delete(plate100);
}
