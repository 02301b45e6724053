/*
 * Exercises the texture cache end to end: pictures are written below the folder named by ZV_HOME,
 * loaded by request name, and judged by key, upload size, memory counter and last console line.
 * Smaller groups check extension name matching, the state without an OpenGL context, and the
 * border colour of a picture. The TextureCache tests work on global cache, file, console and
 * option state, so it is reset before each one. Within a test the cache carries on, and several
 * expectations depend on what earlier loads left there.
 */
#include "core/console.h"
#include "core/fs.h"
#include "core/glcaps.h"
#include "core/image.h"
#include "core/texture.h"
#include "game/run_options.h"
#include "tests/support/pictures.h"
#include "tests/support/test_env.h"
#include "tools/lib/gzip_writer.h"
#include "tools/lib/image_writers.h"
#include "tools/lib/seq_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads the variable at each call, so a test that moves ZV_HOME also moves where put writes. It
// must be set, because a std::string cannot be built from the null getenv gives for an unset name.
std::string data_dir() {
    return std::getenv("ZV_HOME");
}

// ASSERT_TRUE needs a void function and returns only from this helper: after a failed write the
// test is marked failed but runs on.
void put(const std::string &name, const std::string &bytes) {
    ASSERT_TRUE(test_support::write_file(data_dir() + "/" + name, bytes));
}

std::vector<uint8_t> rgba(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
    }
    return px;
}

// frames lists image indices in playing order, so {0, 1, 0, 2} plays four frames from three
// images. The pictures are passed by address, four bytes per pixel, and share one size.
std::string seq_of(const std::vector<int> &frames, int frame_time, bool loop,
                   const std::vector<std::vector<uint8_t> *> &images, int w, int h) {
    std::vector<SeqWriterImage> ims;
    for (auto *im : images)
        ims.push_back({im->data(), w, h, {}});
    return seqw_file(frames, frame_time, loop, ims);
}

// The chain's bytes for a level 0 of w x h in channels.
int64_t chain_bytes(int w, int h, int channels) {
    return static_cast<int64_t>(img_mip_chain_pixels(w, h)) * channels;
}

class TextureCache : public testing::Test {
  protected:
    void SetUp() override {
        fs_reset();
        tex_reset();
        gl_caps_reset();
        console_clear();
        run_options_reset();
    }
    void TearDown() override {
        tex_reset();
        fs_reset();
        run_options_reset();
    }
    static std::string last_message() {
        // An empty console gives null; turning it into "" lets the tables state "no message" as a
        // plain string.
        const char *line = console_line_back(0);
        return line ? line : "";
    }
};

// A name counts only as a whole token between spaces. The hard rows are a longer token that starts
// or ends with the name, and such a token ahead of the real one, where the search must go on after
// the partial hit.
TEST(GlExtensions, WholeTokensOnly) {
    struct Row {
        const char *extensions, *name;
        int offered;
    } rows[] = {
        {"GL_ARB_multitexture_ext GL_EXT_x", "GL_ARB_multitexture", 0},
        {"GL_EXT_x GL_ARB_multitexture", "GL_ARB_multitexture", 1},
        {"GL_ARB_multitexture GL_EXT_x", "GL_ARB_multitexture", 1},
        {"GL_ARB_multitexture", "GL_ARB_multitexture", 1},
        {"GL_ARB_multitexture_ext GL_ARB_multitexture", "GL_ARB_multitexture", 1},
        {"XGL_ARB_multitexture GL_EXT_x", "GL_ARB_multitexture", 0},
        {"GL_EXT_x  GL_ARB_multitexture ", "GL_ARB_multitexture", 1},
        {"GL_A GL_B", "GL_A GL_B", 0}, // a name holding a space
        {"GL_A", "", 0},
        {"", "GL_A", 0},
        {nullptr, "GL_A", 0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(gl_extension_offered(r.extensions, r.name), r.offered)
            << (r.extensions ? r.extensions : "(null)") << " / " << r.name;
}

TEST(GlExtensions, WithoutAContextNothingIsOfferedAndShadersStayOff) {
    gl_caps_reset();
    gl_load_extensions();
    const GlCaps &c = gl_caps();
    EXPECT_EQ(c.vendor, "NULL");
    EXPECT_EQ(c.extensions, "NULL");
    EXPECT_EQ(c.multitexture + c.fragment_shader + c.vertex_shader + c.framebuffer_object +
                  c.generate_mipmap,
              0);
    EXPECT_EQ(c.texture_units, 1);
    EXPECT_EQ(gl_context_ready(), 0);
    // Every setting is asked for, yet without a context shaders stay unavailable, and the calls
    // that follow must leave program 0 current and the switch count at 0.
    gl_caps_apply_settings(1, 1, 1);
    EXPECT_EQ(gl_shaders_available(), 0);
    shader_use(3);
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    shader_set_envmat(m);
    EXPECT_EQ(shader_current(), 0);
    EXPECT_EQ(shader_switch_count(), 0u);
    EXPECT_EQ(shader_handle(1), 0u);
    gl_caps_reset();
}

// All rows share one growing cache, so their order matters. "@a.png" pays for its chain; "@A.png"
// then finds the same entry, warns about the case and adds 0 bytes. Likewise "!@hud.png" is
// uploaded at its full 512 x 512, and the later "@hud.png" gets that same texture despite skip 2.
TEST_F(TextureCache, RequestsByNameSkipAndFormat) {
    // Fixtures of every format the cache reads.
    put("a.png", test_support::tiny_picture("a.png", 16, 16));
    put("hud.png", test_support::tiny_picture("hud.png", 512, 512));
    // Requested without the "!" mark, so skip 2 halves 512 twice, to 128. big4.ppm asks for skip 9
    // and still ends at 128. It needs its own file, since a cached name keeps the size of its
    // first load.
    put("big.png", test_support::tiny_picture("big.png", 512, 512));
    put("big4.ppm", test_support::tiny_picture("big4.ppm", 512, 512));
    put("wide.png", test_support::tiny_picture("wide.png", 256, 64));
    // Neither side is a power of two: 100 x 50 is expected to go up to 128 x 64, with a warning.
    put("odd.png", test_support::tiny_picture("odd.png", 100, 50));
    put("wall-repeat.ppm", test_support::tiny_picture("x.ppm", 8, 8));
    put("rope-hrepeat.png", test_support::tiny_picture("x.png", 8, 8));
    put("pole-vrepeat.png", test_support::tiny_picture("x.png", 8, 8));
    const std::vector<uint8_t> px = rgba(8, 4, 10, 20, 30);
    put("pic.q7", imgw_q6(px.data(), 8, 4, 4));
    put("pic.q6", imgw_q6(px.data(), 8, 4, 3));
    put("text.ppm", imgw_ppm(px.data(), 4, 4, false));
    // Only the .gz file exists, so "@zipped.ppm" has to be answered from the compressed file.
    put("zipped.ppm.gz", gzip_compress(test_support::tiny_picture("z.ppm", 32, 32)));
    std::vector<uint8_t> f0 = rgba(12, 12, 255, 0, 0);
    // Unlike odd.png, a 12 x 12 sequence is neither scaled up nor warned about, and skip 4 does
    // not shrink it.
    put("anim.seq", seq_of({0}, 1, true, {&f0}, 12, 12));
    put("junk.png", "HELLO world");

    struct Row {
        const char *request;
        int skip, debug;
        const char *key;     // null: 0 returned
        const char *message; // last console line, "" none
        int w, h, channels;
        int repeat_s, repeat_t;
        int64_t bytes; // counter growth
    } rows[] = {
        {"@a.png", 1, 0, "@a.png", "", 16, 16, 3, 0, 0, chain_bytes(16, 16, 3)},
        {"@A.png", 1, 0, "@a.png", "Warning: case mismatch on '@A.png'", 16, 16, 3, 0, 0, 0},
        {"!@hud.png", 2, 0, "@hud.png", "", 512, 512, 3, 0, 0, chain_bytes(512, 512, 3)},
        {"@hud.png", 2, 0, "@hud.png", "", 512, 512, 3, 0, 0, 0},
        {"@big.png", 2, 0, "@big.png", "", 128, 128, 3, 0, 0, chain_bytes(128, 128, 3)},
        {"@big4.ppm", 9, 0, "@big4.ppm", "", 128, 128, 3, 0, 0, chain_bytes(128, 128, 3)},
        {"@wide.png", 4, 0, "@wide.png", "", 256, 64, 3, 0, 0, chain_bytes(256, 64, 3)},
        {"@odd.png", 0, 0, "@odd.png", "Warning: Non power of 2 texture '@odd.png'", 128, 64, 3, 0,
         0, chain_bytes(128, 64, 3)},
        {"@wall-repeat.ppm", 0, 0, "@wall-repeat.ppm", "", 8, 8, 3, 1, 1, chain_bytes(8, 8, 3)},
        {"@rope-hrepeat.png", 0, 0, "@rope-hrepeat.png", "", 8, 8, 3, 1, 0, chain_bytes(8, 8, 3)},
        {"@pole-vrepeat.png", 0, 0, "@pole-vrepeat.png", "", 8, 8, 3, 0, 1, chain_bytes(8, 8, 3)},
        {"@pic.q7", 0, 0, "@pic.q7", "", 8, 4, 4, 0, 0, chain_bytes(8, 4, 4)},
        {"@pic.q6", 0, 0, "@pic.q6", "", 8, 4, 3, 0, 0, chain_bytes(8, 4, 3)},
        {"@text.ppm", 0, 0, "@text.ppm", "", 4, 4, 3, 0, 0, chain_bytes(4, 4, 3)},
        {"@zipped.ppm", 0, 0, "@zipped.ppm", "", 32, 32, 3, 0, 0, chain_bytes(32, 32, 3)},
        {"@anim.seq", 4, 0, "@anim.seq", "", 12, 12, 4, 0, 0, chain_bytes(12, 12, 4)},
        {"@missing.png", 0, 0, nullptr, "", 0, 0, 0, 0, 0, 0},
        {"@missing.png", 0, 1, nullptr, "Can't open texture \"@missing.png\"", 0, 0, 0, 0, 0, 0},
        {"@junk.png", 0, 1, nullptr, "", 0, 0, 0, 0, 0, 0},
        {"", 0, 1, nullptr, "", 0, 0, 0, 0, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.request);
        run_options().model_texture_skip = r.skip;
        run_options().debug_level = r.debug;
        console_clear();
        const uint64_t before = tex_memory_used();
        const uint32_t t = tex_load(r.request);
        EXPECT_EQ(last_message(), r.message);
        EXPECT_EQ(static_cast<int64_t>(tex_memory_used() - before), r.bytes);
        if (!r.key) {
            EXPECT_EQ(t, 0u);
            continue;
        }
        ASSERT_NE(t, 0u);
        EXPECT_STREQ(tex_name(t), r.key);
        TexUploadInfo info{};
        ASSERT_EQ(tex_upload_info(t, &info), 1);
        EXPECT_EQ(info.width, r.w);
        EXPECT_EQ(info.height, r.h);
        EXPECT_EQ(info.channels, r.channels);
        EXPECT_EQ(info.repeat_s, r.repeat_s);
        EXPECT_EQ(info.repeat_t, r.repeat_t);
    }
    // A repeated request finds the same name.
    EXPECT_EQ(tex_load("@a.png"), tex_load("@A.png"));
}

// Colours are expected in sevenths: in the grey row 128 * 7 / 255 is about 3.5 and comes down to
// 3, not up to 4. On equal counts the rows put red ahead of blue and blue ahead of green.
TEST(TextureBorder, DominantEdgeColourAndTies) {
    struct Row {
        const char *what;
        std::vector<uint8_t> edges; // RGB of a 2 x 2 picture (every pixel on the edge)
        float want[3];
    } rows[] = {
        {"mostly red", {255, 0, 0, 255, 0, 0, 250, 3, 0, 0, 0, 255}, {1, 0, 0}},
        {"red ties blue: red first", {255, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 255}, {1, 0, 0}},
        {"green ties blue: blue first", {0, 255, 0, 0, 0, 255, 0, 255, 0, 0, 0, 255}, {0, 0, 1}},
        {"grey levels",
         {128, 128, 128, 128, 128, 128, 128, 128, 128, 0, 0, 0},
         {3 / 7.0f, 3 / 7.0f, 3 / 7.0f}},
    };
    for (const Row &r : rows) {
        float out[4] = {-1, -1, -1, -1};
        tex_border_colour(r.edges.data(), 2, 2, out);
        EXPECT_FLOAT_EQ(out[0], r.want[0]) << r.what;
        EXPECT_FLOAT_EQ(out[1], r.want[1]) << r.what;
        EXPECT_FLOAT_EQ(out[2], r.want[2]) << r.what;
        EXPECT_EQ(out[3], 0.0f) << r.what;
    }
    // Only the edges count: a 3 x 3 picture with a blue centre and red rim.
    std::vector<uint8_t> px(27, 0);
    for (int i = 0; i < 9; ++i)
        px[i * 3] = 255;
    px[4 * 3] = 0, px[4 * 3 + 2] = 255;
    float out[4];
    tex_border_colour(px.data(), 3, 3, out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[2], 0.0f);
}

// Four frames of 16 ticks make a cycle of 64, and image_shown is the image index, not the frame
// number. Tick 48 is frame 3, image 2. At tick 80 the looped one is at frame 5 % 4 = 1, image 1,
// while the other stays on its last frame, image 2. Tick 100000 is frame 6250 % 4 = 2, image 0.
TEST_F(TextureCache, SeqScheduleLoopedAndStopped) {
    std::vector<uint8_t> a = rgba(4, 4, 255, 0, 0), b = rgba(4, 4, 0, 255, 0),
                         c = rgba(4, 4, 0, 0, 255);
    put("loop.seq", seq_of({0, 1, 0, 2}, 16, true, {&a, &b, &c}, 4, 4));
    put("once.seq", seq_of({0, 1, 0, 2}, 16, false, {&a, &b, &c}, 4, 4));
    const uint32_t loop = tex_load("@loop.seq"), once = tex_load("@once.seq");
    ASSERT_NE(loop, 0u);
    ASSERT_NE(once, 0u);
    struct Row {
        int tick, loop_image, once_image;
    } rows[] = {{0, 0, 0},  {15, 0, 0}, {16, 1, 1}, {31, 1, 1}, {32, 0, 0},
                {48, 2, 2}, {63, 2, 2}, {64, 0, 2}, {80, 1, 2}, {100000, 0, 2}};
    for (const Row &r : rows) {
        tex_anim_update(r.tick);
        EXPECT_EQ(tex_anim_find(loop)->image_shown, r.loop_image) << r.tick;
        EXPECT_EQ(tex_anim_find(once)->image_shown, r.once_image) << r.tick;
    }
    // A negative tick changes nothing; a start moves frame 0; a pause holds.
    tex_anim_update(-5);
    EXPECT_EQ(tex_anim_find(loop)->image_shown, 0);
    tex_anim_start(loop, 1000);
    tex_anim_update(1016);
    EXPECT_EQ(tex_anim_find(loop)->image_shown, 1);
    tex_anim_update(990); // before the start: frame 0
    EXPECT_EQ(tex_anim_find(loop)->image_shown, 0);
    EXPECT_EQ(tex_anim_pause(loop), 0);
    // Unpaused, 1048 would be 48 ticks in, frame 3 with image 2; the held animation still shows
    // image 0. The second start resumes it, so the same tick then gives image 2.
    tex_anim_update(1048);
    EXPECT_EQ(tex_anim_find(loop)->image_shown, 0);
    tex_anim_start(loop, 1000);
    tex_anim_update(1048);
    EXPECT_EQ(tex_anim_find(loop)->image_shown, 2);
    // Textures without an animation: nothing happens.
    tex_anim_start(12345, 0);
    tex_anim_pause(0);
    EXPECT_EQ(tex_anim_find(12345), nullptr);
}

TEST_F(TextureCache, SeqFailuresWithTheirMessages) {
    // flat differs from sq only in height, and the RGB picture below only in channel count, so the
    // size check and the depth check are each met alone.
    std::vector<uint8_t> sq = rgba(64, 64, 1, 2, 3), flat = rgba(64, 32, 1, 2, 3);
    const std::string q7 = imgw_q6(sq.data(), 64, 64, 4), q7_flat = imgw_q6(flat.data(), 64, 32, 4);
    std::vector<uint8_t> rgb(64 * 64 * 3, 90);
    put("rgb.png", test_support::png_bytes(rgb.data(), 64, 64, 3));
    put("sq.png", test_support::png_bytes(sq.data(), 64, 64, 4));
    std::vector<uint8_t> outside(4 * 4 * 4, 7);
    // Written above the data folder: the picture exists and is well formed, so the two rows naming
    // it must fail because of where it lies, not because it is missing.
    ASSERT_TRUE(test_support::write_file(test_support::temp_home() + "/outside.png",
                                         test_support::png_bytes(outside.data(), 4, 4, 4)));
    // After ANIM1 come the frame count, the image count, two more numbers and the frame list.
    // Faults up to the end of that list are refused silently; faults in the images leave a
    // message. The 8192 x 8192 row announces 256 MiB of pixels that never follow.
    struct Row {
        const char *what;
        std::string file;
        std::string message; // "" none
        bool loads;
    } rows[] = {
        {"good: Q7 then PNG", "ANIM1 2 2 8 1\n0 1\n" + q7 + "PNG  @sq.png \n", "", true},
        {"no frames", "ANIM1 0 1 1 1\n0\n" + q7, "", false},
        {"no images", "ANIM1 1 0 1 1\n0\n", "", false},
        {"short header", "ANIM1 1 1 1\n", "", false},
        {"index outside", "ANIM1 2 1 16 1\n0 1\n" + q7, "", false},
        {"frame list cut", "ANIM1 3 1 16 1\n0 0", "", false},
        {"huge frame count", "ANIM1 2000000000 1 1 1\n0\n" + q7, "", false},
        {"huge image count", "ANIM1 1 100000 1 1\n0\n" + q7, "", false},
        {"unknown image token", "ANIM1 1 1 1 1\n0\nJPG\n", "Error reading .seq frame 0", false},
        {"Q7 cut short", "ANIM1 1 1 1 1\n0\n" + q7.substr(0, 100), "Error reading .seq frame 0",
         false},
        {"Q7 too big for the budget", "ANIM1 1 1 1 1\n0\nQ7\n8192 8192\n",
         "Error reading .seq frame 0", false},
        {"second image flat", "ANIM1 2 2 1 1\n0 1\n" + q7 + q7_flat,
         "Width/height mismatch reading .seq", false},
        {"second image RGB", "ANIM1 2 2 1 1\n0 1\n" + q7 + "PNG @rgb.png\n",
         "Depth mismatch reading .seq", false},
        {"PNG line missing", "ANIM1 1 1 1 1\n0\nPNG", "EOF while reading .seq", false},
        {"PNG missing", "ANIM1 1 1 1 1\n0\nPNG @nope.png\n", "Can't read @nope.png", false},
        {"PNG path outside",
         "ANIM1 1 1 1 1\n0\nPNG " + test_support::temp_home() + "/outside.png\n",
         "Can't read " + test_support::temp_home() + "/outside.png", false},
        {"PNG climbing out", "ANIM1 1 1 1 1\n0\nPNG @../outside.png\n",
         "Can't read @../outside.png", false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        tex_reset();
        fs_reset();
        console_clear();
        const std::string name = std::string("case") + std::to_string(&r - rows) + ".seq";
        put(name, r.file);
        const uint32_t t = tex_load(("@" + name).c_str());
        EXPECT_EQ(t != 0, r.loads);
        EXPECT_EQ(tex_anim_find(t) != nullptr, r.loads);
        EXPECT_EQ(last_message(), r.message);
        // Images read before the fault must not stay in the count.
        if (!r.loads) {
            EXPECT_EQ(tex_memory_used(), 0u);
        }
    }
}

// Advancing starts a new track with its count at 0, and a request marks a texture as used in the
// current one. The purge then drops cached textures the current track did not ask for: here old
// and the animation go, shared and new stay. The earlier purge removes nothing, as both were just
// requested.
TEST_F(TextureCache, GenerationsPurgeWhatTheLastTrackDidNotUse) {
    for (const char *n : {"font.png", "old.png", "shared.png", "new.png"})
        put(n, test_support::tiny_picture(n, 8, 8));
    std::vector<uint8_t> a = rgba(4, 4, 255, 0, 0);
    put("old_anim.seq", seq_of({0}, 1, true, {&a}, 4, 4));
    const uint32_t font = tex_load("@font.png"); // before the first track: kept for ever
    tex_generation_advance();                    // first track
    const uint32_t old = tex_load("@old.png"), shared = tex_load("@shared.png");
    const uint32_t anim = tex_load("@old_anim.seq");
    ASSERT_NE(tex_anim_find(anim), nullptr);
    tex_purge();
    EXPECT_STREQ(tex_name(old), "@old.png");
    tex_generation_advance(); // second track
    EXPECT_EQ(tex_memory_used(), 0u);
    EXPECT_EQ(tex_load("@shared.png"), shared);
    // font comes back under its old number and adds nothing to the count, while shared is counted
    // again for this track: the sum below holds two 8 x 8 chains, for shared and new.
    EXPECT_EQ(tex_load("@font.png"), font);
    const uint32_t fresh = tex_load("@new.png");
    const uint32_t plate = tex_create_plate("7", 128, 128);
    // 87380 is the plate: 128 x 128 down to 1 x 1 makes 21845 pixels of four bytes.
    EXPECT_EQ(tex_memory_used(), static_cast<uint64_t>(2 * chain_bytes(8, 8, 3) + 87380));
    run_options().debug_level = 1;
    tex_purge();
    EXPECT_EQ(tex_name(old), nullptr);
    EXPECT_EQ(tex_name(anim), nullptr);
    EXPECT_EQ(tex_anim_find(anim), nullptr);
    EXPECT_STREQ(tex_name(font), "@font.png");
    EXPECT_STREQ(tex_name(shared), "@shared.png");
    EXPECT_STREQ(tex_name(fresh), "@new.png");
    EXPECT_EQ(console_line_back(0), "deleting anim 0 for tid " + std::to_string(anim));
    EXPECT_EQ(console_line_back(1), "deleting tid " + std::to_string(old) + " (@old.png)");
    EXPECT_EQ(console_line_back(2), "deleting tid " + std::to_string(anim) + " (@old_anim.seq)");
    // The purge took nothing off the second track's count; the plate's
    // owner takes exactly its bytes off.
    EXPECT_EQ(tex_memory_used(), static_cast<uint64_t>(2 * chain_bytes(8, 8, 3) + 87380));
    // A plate is not cached under a name, so the purge passes it by and its creator has to delete
    // it.
    EXPECT_EQ(tex_name(plate), nullptr);
    tex_delete(plate);
    EXPECT_EQ(tex_memory_used(), static_cast<uint64_t>(2 * chain_bytes(8, 8, 3)));
    // A purged texture loads again under a new name, never a reused one.
    const uint32_t again = tex_load("@old.png");
    // The plate was the last texture made before this, so a number above it cannot be the one
    // old.png had.
    EXPECT_GT(again, plate);
}

TEST_F(TextureCache, ScaledRefusesHugeResizesAndPlatesClearTheirEdges) {
    // 4097 wide would become 8192: refused before anything is allocated.
    std::vector<uint8_t> row(4097 * 3, 50);
    EXPECT_EQ(tex_create_scaled(row.data(), 4097, 1, 3, 0), 0u);
    EXPECT_EQ(tex_memory_used(), 0u);
    // tex_create's repeat flags ride in bit 16.
    std::vector<uint8_t> px(img_mip_chain_pixels(4, 2) * 4, 9);
    // The width argument is 4 + 65536 = 65540: the low part must come back as width 4, the high
    // bit as repeat in s only. The buffer holds the whole chain, 8 + 2 + 1 = 11 pixels.
    const uint32_t t = tex_create(px.data(), 4 | 0x10000, 2, 4);
    TexUploadInfo info{};
    ASSERT_EQ(tex_upload_info(t, &info), 1);
    EXPECT_EQ(info.width, 4);
    EXPECT_EQ(info.repeat_s, 1);
    EXPECT_EQ(info.repeat_t, 0);
    EXPECT_EQ(tex_create_plate("12", 0, 128), 0u);
}

} // namespace

namespace {

TEST_F(TextureCache, EveryBasePackTextureLoadsWithoutAWarning) {
    // The reset that follows makes the file layer start afresh in this folder, and the last line
    // puts the variable back for other tests. The checks are EXPECTs because a failed ASSERT would
    // return before that line.
    setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
    fs_reset();
    const std::vector<std::string> names = test_support::base_pack_texture_names();
    // Keeps a short or empty list from passing the loop without testing much.
    EXPECT_GT(names.size(), 40u);
    int animated = 0;
    for (const std::string &n : names) {
        console_clear();
        const uint32_t t = tex_load(n.c_str());
        EXPECT_NE(t, 0u) << n;
        EXPECT_EQ(last_message(), "") << n;
        animated += tex_anim_find(t) != nullptr;
    }
    EXPECT_EQ(animated, 2); // the banner and the finish flag
    setenv("ZV_HOME", (test_support::temp_home() + "/data").c_str(), 1);
}

} // namespace
