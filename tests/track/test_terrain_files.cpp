/*
 * Checks that terrain written by terrain_save comes back through terrain_load, and that odd or
 * damaged files give a known result. write_track lays down a good folder from a generated hill;
 * the load tests then replace or remove single files, load into the fixture's record, and look at
 * its fields, the console and the log. Textures are looked up in the data folder under the
 * temporary home, so their files have to exist before the load that names them. Console, log,
 * textures and load settings are shared by the program, so the fixture resets them before each
 * test.
 */
#include "core/console.h"
#include "core/hash.h"
#include "core/image.h"
#include "core/texture.h"
#include "core/vfile.h"
#include "platform/velk_log.h"
#include "tests/support/pictures.h"
#include "tests/support/test_env.h"
#include "tools/lib/image_writers.h"
#include "tools/lib/terrain_build.h"
#include "track/terrain.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fsys = std::filesystem;

std::string home() { return test_support::temp_home(); }
std::string data_dir() { return home() + "/data"; }

// The newest console lines, newest last, joined by "|".
std::string recent_console(int n = 8) {
    std::string out;
    // console_line_back(0) is the newest line, so counting down puts the oldest first. Null and
    // empty lines are skipped. A search for "a|b|" therefore matches only when b was the next line
    // printed after a.
    for (int i = n - 1; i >= 0; --i) {
        const char *line = console_line_back(i);
        if (line && *line) out += std::string(line) + "|";
    }
    return out;
}

// Reads the file anew at each call, for messages that go to the log and not to the console.
std::string log_text() { return test_support::read_file(home() + "/log.txt"); }

// A 129 x 129 terrain with a hill, painted shading and three tile kinds.
void fill_terrain(Terrain *t) {
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_TRUE(terrain_build(t, 6, 3.0f));
    const int P = t->P;
    for (int z = 0; z < P; ++z) {
        for (int x = 0; x < P; ++x) {
            // Heights run from about -9 to 15 ft, so both signs are covered and the 16-bit picture
            // has to scale them.
            t->heights[x + z * P] = 10.0f * std::sin(x * 0.1f) * std::cos(z * 0.07f) + 0.05f * x;
            uint8_t *c = t->shading + (x + z * P) * 3;
            // Values stay below 128 because the record holds shading at half intensity. Doubled
            // for shading.ppm they reach at most 254, so nothing is capped and the round trip can
            // be exact.
            c[0] = static_cast<uint8_t>(x % 128);
            c[1] = static_cast<uint8_t>(z % 128);
            c[2] = static_cast<uint8_t>((x + z) % 128);
        }
    }
    const int T = terrain_tiles_per_side(t);
    // Runs of seven tiles: 0 to 6 are kind 0, 7 to 13 kind 1, 14 to 20 kind 2, then 0 again. The
    // three kinds match the three entries of write_track's texture list.
    for (int i = 0; i < T * T; ++i) t->tile_map[i] = static_cast<uint8_t>((i / 7) % 3);
}

// Writes a whole track folder: terrain files through terrain_save, a texture
// list and the textures it names.
void write_track(const std::string &folder) {
    // A record of its own, deleted after the save. fill_terrain gives the same values each time,
    // so a test can fill another record and compare the loaded one with it.
    Terrain *t = terrain_new_record();
    fill_terrain(t);
    ASSERT_EQ(terrain_save(t, folder.c_str()), 1);
    terrain_delete_record(t);
    // The list mixes forms the reader has to accept: a blank line, leading spaces, a CRLF ending,
    // and a name without numbers, which gets default values. Names here have no leading "@".
    ASSERT_TRUE(test_support::write_file(folder + "/texturelist",
                                         "0.9 4 12 tex/grass.png\n\n  tex/dirt.png\r\n"
                                         "1.2 5 16 tex/grass-dirt-0110.png\n"));
    for (const char *name : {"grass.png", "dirt.png", "grass-dirt-0110.png", "roost.png"})
        ASSERT_TRUE(test_support::write_file(data_dir() + "/tex/" + name, test_support::tiny_picture(name)));
    ASSERT_TRUE(test_support::write_file(data_dir() + "/roost.png", test_support::tiny_picture("roost.png")));
}

// The files a save writes for a terrain without shadows or decals. The texture list is not among
// them.
std::vector<std::string> kFiles = {"terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm",
                                   "tilemap"};

// Each test owns a fresh, empty record in t and a folder path that does not exist until the test
// makes it.
class TerrainFiles : public testing::Test {
  protected:
    Terrain *t = nullptr;
    std::string folder;
    void SetUp() override {
        velk_log_reset();
        console_clear();
        tex_reset();
        // Load settings outlive a load and one test here changes them, so they go back to their
        // defaults before each test.
        terrain_set_load_settings(TerrainLoadSettings{});
        t = terrain_new_record();
        folder = home() + "/trk";
    }
    void TearDown() override {
        terrain_delete_record(t);
        velk_log_reset();
    }
    // What a failed load has to leave: no arrays and zero sizes, so nothing half read can be used.
    void expect_empty() {
        EXPECT_EQ(t->heights, nullptr);
        EXPECT_EQ(t->shading, nullptr);
        EXPECT_EQ(t->tile_map, nullptr);
        EXPECT_EQ(t->P, 0);
        EXPECT_EQ(t->kind_count, 0);
    }
};

TEST_F(TerrainFiles, LoadSaveLoadKeepsTheRecord) {
    write_track(folder);
    Terrain *original = terrain_new_record();
    fill_terrain(original);

    ASSERT_EQ(terrain_load(t, folder.c_str()), 1) << recent_console();
    // The exponent n = 6 gives 2^7 = 128 cells a side and P = 129 samples. With a spacing of 3 the
    // extent is 128 x 3 = 384, and a tile spans two cells, 6 ft, which makes 64 tiles a side.
    EXPECT_EQ(t->n, 6);
    EXPECT_EQ(t->P, 129);
    EXPECT_EQ(t->spacing, 3.0f);
    EXPECT_EQ(t->extent, 384.0f);
    EXPECT_EQ(t->tile_size, 6.0f);
    EXPECT_EQ(t->change_count, 1);
    EXPECT_EQ(t->kind_count, 3);
    EXPECT_EQ(t->shading_textures_per_side, 1);
    EXPECT_EQ(t->shading_texcoord_scale, 1.0f / 256.0f);
    EXPECT_EQ(t->ground_texture_size, 128);
    EXPECT_EQ(t->camera_cell_x, -999999);
    EXPECT_EQ(t->block_dirty[0] & 1, 1);
    float lo = original->heights[0], hi = lo;
    for (int i = 0; i < 129 * 129; ++i) {
        lo = std::min(lo, original->heights[i]);
        hi = std::max(hi, original->heights[i]);
    }
    // The picture holds 16-bit samples, so a height is only as fine as the range over 65535: about
    // 25 ft / 65535, or 0.0004 ft. Shading and tile kinds are bytes and must match exactly.
    const float step = (hi - lo) / 65535.0f;
    for (int i = 0; i < t->P * t->P; ++i)
        ASSERT_NEAR(t->heights[i], original->heights[i], step) << i;
    EXPECT_EQ(0, std::memcmp(t->shading, original->shading, 129 * 129 * 3));
    EXPECT_EQ(0, std::memcmp(t->tile_map, original->tile_map, 64 * 64));

    // Saved again, and once more: the same bytes each time.
    const std::string second = home() + "/again", third = home() + "/third";
    ASSERT_EQ(terrain_save(t, second.c_str()), 1);
    ASSERT_EQ(terrain_save(t, third.c_str()), 1);
    // Heights that have been through the picture once lie on its steps, so the picture is the same
    // at each later save. terrain.hf, which holds the height range, is compared only between the
    // two later saves and not with the first folder.
    for (const std::string &f : kFiles) {
        const std::string a = test_support::read_file(second + "/" + f);
        ASSERT_FALSE(a.empty()) << f;
        EXPECT_EQ(a, test_support::read_file(third + "/" + f)) << f;
        if (f != "terrain.hf") {
            EXPECT_EQ(a, test_support::read_file(folder + "/" + f)) << f;
        }
    }
    // A record without decals writes no decals file, and the picture's temporary name must be gone
    // once the save is done.
    EXPECT_FALSE(fsys::exists(second + "/decals"));
    EXPECT_FALSE(fsys::exists(second + "/terrain.png.tmp"));

    Terrain *reloaded = terrain_new_record();
    // terrain_save does not write the texture list, and a load without one fails, so it is copied
    // over by hand.
    std::filesystem::copy_file(folder + "/texturelist", second + "/texturelist");
    ASSERT_EQ(terrain_load(reloaded, second.c_str()), 1);
    // The tolerance is tighter than one step of the picture: a second pass must not move a height
    // to a neighbouring step.
    for (int i = 0; i < t->P * t->P; ++i) ASSERT_NEAR(reloaded->heights[i], t->heights[i], 1e-4f);
    EXPECT_EQ(0, std::memcmp(reloaded->shading, t->shading, 129 * 129 * 3));
    EXPECT_EQ(0, std::memcmp(reloaded->friction_coef, t->friction_coef, sizeof t->friction_coef));
    terrain_delete_record(reloaded);
    terrain_delete_record(original);
}

TEST_F(TerrainFiles, MissingAndBrokenFiles) {
    write_track(folder);
    const std::string pristine = home() + "/pristine";
    // A good copy to restore from, so that the damage of one case does not carry over into the
    // next.
    fsys::copy(folder, pristine, fsys::copy_options::recursive);
    const std::string q = "'";
    // damage runs on a freshly restored folder. message is searched for in the joined console
    // lines, where "|" ends a line, so a two-part message also fixes the order of its lines. With
    // log_only set it is looked for in the log instead.
    struct Case {
        const char *what;
        std::function<void()> damage;
        std::string message;
        bool log_only;
    } cases[] = {
        {"no terrain.hf", [&] { fsys::remove(folder + "/terrain.hf"); },
         "Can't open '" + folder + "/terrain.hf'", false},
        {"garbage header", [&] { test_support::write_file(folder + "/terrain.hf", "six 3 0 1\n"); },
         "Bad height field parameters|Error reading heights|", false},
        {"short header", [&] { test_support::write_file(folder + "/terrain.hf", "6 3 0\n"); },
         "Bad height field parameters|Error reading heights|", false},
        {"exponent too large", [&] { test_support::write_file(folder + "/terrain.hf", "30 3 0 1\n"); },
         "Bad height field parameters|Error reading heights|", false},
        {"exponent too small", [&] { test_support::write_file(folder + "/terrain.hf", "5 3 0 1\n"); },
         "Bad height field parameters|Error reading heights|", false},
        {"negative spacing", [&] { test_support::write_file(folder + "/terrain.hf", "6 -3 0 1\n"); },
         "Bad height field parameters|Error reading heights|", false},
        {"min above max", [&] { test_support::write_file(folder + "/terrain.hf", "6 3 5 1\n"); },
         "Bad height field parameters|Error reading heights|", false},
        {"infinite height", [&] { test_support::write_file(folder + "/terrain.hf", "6 3 0 inf\n"); },
         "Bad height field parameters|Error reading heights|", false},
        {"cut inline heights",
         [&] { test_support::write_file(folder + "/terrain.hf", "6 3 0 1\n:" + std::string(100, 'x')); },
         "Error reading heights|", false},
        {"no shading", [&] {
             // Both forms have to go: the load falls back to shading.ppm when shadingx2.ppm is
             // absent, and the message names that second file.
             fsys::remove(folder + "/shadingx2.ppm");
             fsys::remove(folder + "/shading.ppm");
         }, "Can't open '" + folder + "/shading.ppm'", false},
        {"shading unreadable", [&] { test_support::write_file(folder + "/shadingx2.ppm", "P6 12"); },
         "Error reading shading|", false},
        {"shading wrong size", [&] {
             // A well-formed picture of 5 x 4, so it passes the reader and fails only on its size.
             const std::vector<uint8_t> px(5 * 4 * 3, 9);
             test_support::write_file(folder + "/shadingx2.ppm", imgw_ppm(px.data(), 5, 4));
         }, "Bad shading dimensions (5x4)|", false},
        {"no tile kinds", [&] { fsys::remove(folder + "/texturelist"); },
         "Can't open '" + folder + "/texturelist'", false},
        {"no tilemap", [&] { fsys::remove(folder + "/tilemap"); },
         "Can't open '" + folder + "/tilemap'", false},
        {"shadows unreadable", [&] { test_support::write_file(folder + "/shadows.pgm", "P5 1 1"); },
         "Error reading shadows|", false},
        {"shadows wrong size", [&] {
             // Shadows are optional, as the good folder has none, but a file that is there has to
             // be 129 x 129.
             const std::vector<uint8_t> px(9, 9);
             test_support::write_file(folder + "/shadows.pgm", imgw_pgm(px.data(), 3, 3));
         }, "Bad shadow dimensions (3x3)\n", true},
    };
    for (const Case &c : cases) {
        fsys::remove_all(folder);
        fsys::copy(pristine, folder, fsys::copy_options::recursive);
        c.damage();
        // Cleared after the damage, so that a message from an earlier case cannot satisfy this
        // one.
        console_clear();
        // From the second case on, t still holds the good terrain loaded at the end of the
        // previous round. A failed load therefore has to drop the old data as well as its own.
        ASSERT_EQ(terrain_load(t, folder.c_str()), 0) << c.what;
        expect_empty();
        if (c.log_only) {
            EXPECT_NE(log_text().find(c.message), std::string::npos) << c.what;
        } else {
            EXPECT_NE(recent_console().find(c.message), std::string::npos)
                << c.what << ": " << recent_console();
        }
        // The record loads again from good files after a failure.
        fsys::remove_all(folder);
        fsys::copy(pristine, folder, fsys::copy_options::recursive);
        ASSERT_EQ(terrain_load(t, folder.c_str()), 1) << c.what;
    }
}

TEST_F(TerrainFiles, HeightSourcesAndTheirDigest) {
    write_track(folder);
    // Inline samples after ":".
    std::string raw;
    // One 16-bit sample per grid point, low byte first, holding its own index. The largest index,
    // 16640, fits without wrapping.
    for (int i = 0; i < 129 * 129; ++i) {
        raw += static_cast<char>(i & 0xff);
        raw += static_cast<char>((i >> 8) & 0xff);
    }
    // The header is exponent, spacing, lowest and highest height. The ":" on the next line means
    // that the samples follow at once, and they are used although write_track also left a
    // terrain.png.
    ASSERT_TRUE(test_support::write_file(folder + "/terrain.hf", "6 2 -1 64\n:" + raw));
    terrain_set_load_settings(TerrainLoadSettings{0.02f, 128, 2});
    ASSERT_EQ(terrain_load(t, folder.c_str()), 1) << recent_console();
    // Sample 0 stands for the minimum and 65535 for the maximum, so sample 300 gives -1 + 300 x 65
    // / 65535, about -0.70.
    EXPECT_FLOAT_EQ(t->heights[300], -1.0f + 300.0f * 65.0f / 65535.0f);
    uint8_t digest[20];
    // The digest covers the sample bytes alone, without the header or the ":", and is logged as 40
    // lower-case hex digits.
    rmd160_of(raw.data(), raw.size(), digest);
    char hex[41];
    // Each call writes two digits and a terminator that the next call overwrites. The last one
    // starts at 38 and ends at index 40, which just fits.
    for (int i = 0; i < 20; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    EXPECT_NE(log_text().find(std::string(hex) + "\n"), std::string::npos);

    // A smaller picture repeats its last column and row.
    std::vector<uint16_t> small(3 * 2);
    // Row 0 holds 1000, 2000, 3000 and row 1 holds 4000, 5000, 6000. With the range 0 to 65535
    // below, a height equals its sample.
    for (int i = 0; i < 6; ++i) small[i] = static_cast<uint16_t>(1000 * (i + 1));
    ASSERT_EQ(img_write_png_grey16((folder + "/terrain.png").c_str(), small.data(), 3, 2), 1);
    ASSERT_TRUE(test_support::write_file(folder + "/terrain.hf", "6 2 0 65535\n"));
    ASSERT_EQ(terrain_load(t, folder.c_str()), 1);
    EXPECT_FLOAT_EQ(t->heights[0], 1000.0f);
    EXPECT_FLOAT_EQ(t->heights[2], 3000.0f);
    // Column 128 is past the picture's three columns and takes the last one, 3000. In the next
    // check row 128 takes the last row, whose second sample is 5000.
    EXPECT_FLOAT_EQ(t->heights[128], 3000.0f);
    EXPECT_FLOAT_EQ(t->heights[128 * 129 + 1], 5000.0f);

    // Without a readable picture the ground is flat at the minimum.
    fsys::remove(folder + "/terrain.png");
    // There is no ":" after the header, so the picture is looked for. Its absence is not a
    // failure: the load returns 1 and the maximum of 9 goes unused.
    ASSERT_TRUE(test_support::write_file(folder + "/terrain.hf", "6 2 7.5 9"));
    ASSERT_EQ(terrain_load(t, folder.c_str()), 1);
    EXPECT_EQ(t->heights[0], 7.5f);
    EXPECT_EQ(t->heights[129 * 129 - 1], 7.5f);
}

TEST_F(TerrainFiles, ShadingShadowsAndTileMapValues) {
    write_track(folder);
    // The full-intensity form is halved; shadows are inverted; tiles above the
    // last kind become the last kind; a short map leaves kind 0.
    fsys::remove(folder + "/shadingx2.ppm");
    // shadingx2.ppm had to be removed first, since it is taken before shading.ppm. In the halved
    // form 255 becomes 127, and 3 becomes 1.
    std::vector<uint8_t> shade(129 * 129 * 3, 255);
    shade[0] = 0;
    shade[1] = 3;
    ASSERT_TRUE(test_support::write_file(folder + "/shading.ppm", imgw_ppm(shade.data(), 129, 129)));
    std::vector<uint8_t> shadows(129 * 129, 255);
    // Inverted, 255 - 55 = 200, and the 255 elsewhere becomes 0.
    shadows[5] = 55;
    ASSERT_TRUE(test_support::write_file(folder + "/shadows.pgm", imgw_pgm(shadows.data(), 129, 129)));
    // Three bytes for 4096 tiles. With kinds 0 to 2, the byte 0xff is cut to 2, and the tiles from
    // the fourth on stay at 0.
    ASSERT_TRUE(test_support::write_file(folder + "/tilemap", std::string("\x01\xff\x02", 3)));
    ASSERT_EQ(terrain_load(t, folder.c_str()), 1) << recent_console();
    EXPECT_EQ(t->shading[0], 0);
    EXPECT_EQ(t->shading[1], 1);
    EXPECT_EQ(t->shading[2], 127);
    EXPECT_EQ(t->shadows[0], 0);
    EXPECT_EQ(t->shadows[5], 200);
    EXPECT_EQ(t->tile_map[0], 1);
    EXPECT_EQ(t->tile_map[1], 2);
    EXPECT_EQ(t->tile_map[2], 2);
    EXPECT_EQ(t->tile_map[3], 0);
    // Saving doubles back (the low bit is lost) and caps at 255.
    ASSERT_EQ(terrain_save(t, folder.c_str()), 1);
    const std::string saved = test_support::read_file(folder + "/shading.ppm");
    const std::string header = "P6\n129 129\n255\n";
    ASSERT_EQ(saved.substr(0, header.size()), header);
    // The second byte of the first pixel went in as 3, was held as 1 and comes out as 2. The third
    // went in as 255, was held as 127 and comes out as 254.
    EXPECT_EQ(static_cast<uint8_t>(saved[header.size() + 1]), 2);
    EXPECT_EQ(static_cast<uint8_t>(saved[header.size() + 2]), 254);

    // With no kinds at all every tile becomes 255.
    ASSERT_TRUE(test_support::write_file(folder + "/tileinfo", "\n"));
    // tileinfo is used in place of the texture list, which is still in the folder. A blank one
    // gives zero kinds, and that is not an error.
    ASSERT_EQ(terrain_load(t, folder.c_str()), 1);
    EXPECT_EQ(t->tile_map[0], 255);
}

TEST_F(TerrainFiles, TextureListKinds) {
    write_track(folder);
    ASSERT_EQ(terrain_load(t, folder.c_str()), 1);
    // One row per texture list entry: the coefficient and the two roll values it should give, then
    // the transition code. Kind 1 has no numbers in the list and shows the defaults 1, 5 and 15. A
    // plain kind's code holds its own index twice; kind 2 joins kinds 0 and 1 with the pattern
    // 0110, which is 6.
    struct {
        int kind;
        float c, a, b;
        int code;
    } want[] = {
        {0, 0.9f, 4, 12, 0},
        {1, 1.0f, 5, 15, 1 << 16 | 1 << 8},
        {2, 1.2f, 5, 16, 0 << 16 | 1 << 8 | 6},
    };
    for (const auto &w : want) {
        // Point 3 and roll entry 5 are read to show that the list's values go past the first
        // entry, while the last friction key stays 0.
        EXPECT_EQ(t->friction_coef[w.kind][3], w.c);
        EXPECT_EQ(t->friction_key[w.kind][0], 1.0f);
        EXPECT_EQ(t->friction_key[w.kind][7], 0.0f);
        EXPECT_EQ(t->roll_ab[w.kind][5][0], w.a);
        EXPECT_EQ(t->roll_ab[w.kind][5][1], w.b);
        EXPECT_EQ(t->roost[w.kind][0].mode, 1);
        EXPECT_EQ(t->roost[w.kind][0].count, 10.0f);
        EXPECT_EQ(t->roost[w.kind][0].fade_a, -2);
        EXPECT_NE(t->roost[w.kind][0].texture, 0u);
        EXPECT_EQ(t->roost[w.kind][1].mode, 0);
        EXPECT_EQ(t->transition_code[w.kind], w.code) << w.kind;
        EXPECT_NE(t->tile_texture[w.kind], 0u);
    }
    // Names from the list get an "@" in front, which makes them data names.
    EXPECT_STREQ(tex_name(t->tile_texture[1]), "@tex/dirt.png");
}

TEST_F(TerrainFiles, TileInfoGrammar) {
    write_track(folder);
    ASSERT_TRUE(test_support::write_file(data_dir() + "/my roost.png", test_support::tiny_picture("my roost.png")));
    // Good and bad lines are mixed on purpose, as a bad line must cost only itself. Each addtile
    // closes the kind described so far. Eight friction lines are valid before "9 9", and there are
    // five roost lines for four slots. Quotes let a roost parameter hold a space.
    std::string info =
        "  texture @tex/grass.png\n"
        "friction 0.8 2\nfriction nope\nfriction -1 0\nfriction 0.5 1\n"
        "friction 1 3\nfriction 1 4\nfriction 1 5\nfriction 1 6\nfriction 1 7\nfriction 9 9\n"
        "roll_resist 1 2 3\nroll_resist -4 5 0.5\nroll_resist 1 2\n"
        "roost count=20 \"texture=@my roost.png\" fade_a=-256 r=300 slow_angle=x\n"
        "roost splash=1 fade_r=-100 a=-1 colour=3\n"
        "roost\nroost\nroost\n"
        "bogus 1\n"
        "addtile\n"
        "\n"
        "texture @tex/dirt.png\n"
        "addtile\n"
        "addtile\n";
    ASSERT_TRUE(test_support::write_file(folder + "/tileinfo", info));
    ASSERT_EQ(terrain_load(t, folder.c_str()), 1);
    // Three addtile lines make three kinds, even though the last has nothing before it.
    EXPECT_EQ(t->kind_count, 3);
    // Friction points sorted by key; -1 stores 0, key 0 stores 2^-20; the ninth is refused.
    const float keys[8] = {1.0f / 1048576.0f, 1, 2, 3, 4, 5, 6, 7};
    const float coefs[8] = {0, 0.5f, 0.8f, 1, 1, 1, 1, 1};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(t->friction_key[0][i], keys[i]) << i;
        EXPECT_EQ(t->friction_coef[0][i], coefs[i]) << i;
    }
    // Roll points are sorted by key too, so 0.5 comes before 3 although it was given second. Its
    // -4 is raised to 0, and the malformed third line adds no point: key 2 stays 0 and its entry
    // keeps the default 5.
    EXPECT_EQ(t->roll_key[0][0], 0.5f);
    EXPECT_EQ(t->roll_ab[0][0][0], 0.0f);
    EXPECT_EQ(t->roll_ab[0][0][1], 5.0f);
    EXPECT_EQ(t->roll_key[0][1], 3.0f);
    EXPECT_EQ(t->roll_key[0][2], 0.0f);
    EXPECT_EQ(t->roll_ab[0][2][0], 5.0f);
    const RoostType &r0 = t->roost[0][0];
    EXPECT_EQ(r0.mode, 1);
    EXPECT_EQ(r0.count, 20.0f);
    EXPECT_STREQ(tex_name(r0.texture), "@my roost.png");
    // Fades are given per second and held per tick: -256 / 128 = -2.
    EXPECT_EQ(r0.fade_a, -2);
    // Colours keep only the low byte, so 300 becomes 44 and the -1 given for the second type's
    // alpha becomes 255.
    EXPECT_EQ(r0.r, 300 & 0xff);
    // The unreadable slow_angle leaves the default, a quarter turn, in place.
    EXPECT_FLOAT_EQ(r0.slow_angle, 3.14159265f / 2);
    const RoostType &r1 = t->roost[0][1];
    EXPECT_EQ(r1.mode, 2);
    // -100 per second is less than one whole step per tick, so it is cut to 0 and this colour does
    // not fade.
    EXPECT_EQ(r1.fade_r, 0);
    EXPECT_EQ(r1.a, 255);
    // The last slot is filled by the second of the three plain roost lines; the third is the one
    // refused.
    EXPECT_EQ(t->roost[0][3].mode, 1);
    // A kind without roost lines sprays nothing; one without a texture has none.
    for (int s = 0; s < 4; ++s) EXPECT_EQ(t->roost[1][s].mode, 0);
    // The third kind does not inherit the texture of the kind before it.
    EXPECT_EQ(t->tile_texture[2], 0u);
    EXPECT_EQ(t->friction_key[1][0], 1.0f);
    // Seven different warnings are expected, so the default eight lines could lose the first ones
    // to other output.
    const std::string said = recent_console(20);
    for (const char *m : {"tileinfo warning: too many friction points\n",
                          "tileinfo warning: bad friction parameters\n",
                          "tileinfo warning: bad roll_resist parameters\n",
                          "tileinfo warning: bad slow_angle\n",
                          "tileinfo warning: unknown roost parameter 'colour=3'\n",
                          "tileinfo warning: too many roost types\n",
                          "tileinfo warning: Unknown identifier 'bogus'\n"})
        EXPECT_NE(said.find(m), std::string::npos) << m;

    // The kinds are reset at every load: a track with fewer kinds keeps none of these.
    ASSERT_TRUE(test_support::write_file(folder + "/tileinfo", "addtile\n"));
    ASSERT_EQ(terrain_load(t, folder.c_str()), 1);
    EXPECT_EQ(t->kind_count, 1);
    // Point 1 held 0.5 after the previous load, so 1 shows that it went back to the default.
    EXPECT_EQ(t->friction_coef[0][1], 1.0f);
    EXPECT_EQ(t->friction_key[0][0], 1.0f);
    EXPECT_EQ(t->roost[0][0].mode, 0);
}

// Texture names in "tileinfo", its roost parameters and "decals" that would
// leave the data folders are ignored with the warning every track reader
// gives; a folder or a FIFO among the data files is refused at once, never
// waited on. The load finishes either way.
TEST_F(TerrainFiles, HostileTextureNamesAreIgnored) {
    write_track(folder);
    const std::string outside = home() + "/outside.png";
    // The file exists, so a refusal comes from its name and not from a missing file.
    ASSERT_TRUE(test_support::write_file(outside, "x"));
    fsys::create_directories(data_dir() + "/tex/folder.png");
    // Opening a FIFO for reading normally waits for a writer, so a reader that tried it would hang
    // this test, not just fail it.
    ASSERT_EQ(::mkfifo((data_dir() + "/tex/fifo.png").c_str(), 0600), 0);
    const std::string names[] = {outside, "@../outside.png", "@tex/folder.png", "@tex/fifo.png"};
    std::string info, decals;
    for (const std::string &n : names) {
        // Each name is tried as a ground texture, a roost texture and a decal. Kinds 0 to 3 carry
        // the bad names, and a fifth kind and decal with good ones show that reading goes on after
        // them.
        info += "texture " + n + "\nroost \"texture=" + n + "\"\naddtile\n";
        decals += "[ 10 20 ] 0.5 4 2 " + n + "\n";
    }
    info += "texture @tex/grass.png\nroost texture=@tex/dirt.png\naddtile\n";
    decals += "[ 30 40 ] 0.5 4 2 @tex/dirt.png\n";
    ASSERT_TRUE(test_support::write_file(folder + "/tileinfo", info));
    ASSERT_TRUE(test_support::write_file(folder + "/decals", decals));
    ASSERT_EQ(terrain_load(t, folder.c_str()), 1) << recent_console();
    ASSERT_EQ(t->kind_count, 5);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(t->tile_texture[k], 0u) << names[k];
        EXPECT_EQ(t->roost[k][0].texture, 0u) << names[k];
    }
    EXPECT_STREQ(tex_name(t->tile_texture[4]), "@tex/grass.png");
    EXPECT_STREQ(tex_name(t->roost[4][0].texture), "@tex/dirt.png");
    // Refused decals are dropped and leave no empty entry, so the good one, at x = 30, comes
    // first.
    ASSERT_EQ(t->decals.count, 1);
    EXPECT_EQ(t->decals.data[0].x, 30.0f);
    const std::string said = recent_console(20);
    for (const std::string &n : {outside, std::string("@../outside.png")})
        EXPECT_NE(said.find("Warning: ignoring file name '" + n + "'"), std::string::npos) << said;
    // The texture list's names go through the same check.
    fsys::remove(folder + "/tileinfo");
    // tileinfo had to be removed, as it would be read in place of this list. The warning shows the
    // name with the "@" that the list reader puts in front.
    ASSERT_TRUE(test_support::write_file(folder + "/texturelist", "../outside.png\ntex/fifo.png\n"));
    ASSERT_EQ(terrain_load(t, folder.c_str()), 1);
    EXPECT_EQ(t->tile_texture[0], 0u);
    EXPECT_EQ(t->tile_texture[1], 0u);
    EXPECT_NE(recent_console().find("Warning: ignoring file name '@../outside.png'"),
              std::string::npos);
}

// What the terrain writer puts out reads back as it was: a spacing of 1e-7 ft
// (once written as 0, so the saved track no longer loaded) or 3.3 ft, and
// decals at values six decimals cannot hold.
TEST_F(TerrainFiles, SavedFloatsReadBackExactly) {
    write_track(folder);
    ASSERT_TRUE(test_support::write_file(data_dir() + "/ruts.png", test_support::tiny_picture("ruts.png")));
    for (float spacing : {0.0000001f, 3.3f}) {
        SCOPED_TRACE(spacing);
        Terrain *src = terrain_new_record();
        ASSERT_TRUE(terrain_build(src, 6, spacing));
        ASSERT_EQ(terrain_save(src, folder.c_str()), 1);
        // Written after the save, since src has no decals of its own. The values are either too
        // small or have too many digits for six decimals.
        ASSERT_TRUE(test_support::write_file(
            folder + "/decals", "[ 0.1 1234.5678 ] 0.0000001 3.3 0.333333343 @ruts.png\n"));
        ASSERT_EQ(terrain_load(t, folder.c_str()), 1) << recent_console();
        EXPECT_EQ(t->spacing, spacing);
        EXPECT_EQ(t->extent, src->extent);
        ASSERT_EQ(t->decals.count, 1);
        // A copy and not a reference, because the second load replaces the decal array.
        const Decal before = t->decals.data[0];
        ASSERT_EQ(terrain_save(t, folder.c_str()), 1);
        ASSERT_EQ(terrain_load(t, folder.c_str()), 1);
        EXPECT_EQ(t->spacing, spacing);
        ASSERT_EQ(t->decals.count, 1);
        const Decal &after = t->decals.data[0];
        // Compared exactly and not within a tolerance: the text has to carry enough digits to give
        // back the same float.
        EXPECT_EQ(after.x, before.x);
        EXPECT_EQ(after.z, before.z);
        EXPECT_EQ(after.angle, before.angle);
        EXPECT_EQ(after.size, before.size);
        EXPECT_EQ(after.aspect, before.aspect);
        terrain_delete_record(src);
    }
}

TEST_F(TerrainFiles, TransitionCodes) {
    // codes[i] is the result expected for names[i] within the whole list. A transition packs the
    // first base's index from bit 16, the second's from bit 8 and the pattern read as binary
    // below, so 1001 gives 9. A leading slash is ignored. "sand-alt2" finds only its base, kind 0.
    // A second base not in the list, or a name without a pattern part, gives 0xFFFFFF00; a pattern
    // that is not binary counts as 0; an unlisted first base gives -1.
    struct Case {
        std::vector<const char *> names;
        std::vector<int> codes; // -1: no base
    } cases[] = {
        {{"grass.png", "dirt.png", "grass-dirt-0110.png"}, {-1, -1, 0 << 16 | 1 << 8 | 6}},
        {{"/grass.png", "/dirt.png", "/grass-dirt-1001.png"}, {-1, -1, 0 << 16 | 1 << 8 | 9}},
        {{"sand.png", "sand-alt2.png"}, {-1, 0}},
        {{"sand.png", "sand-mud-0110.png"}, {-1, static_cast<int>(0xFFFFFF00u)}},
        {{"sand.png", "mud.png", "sand-mud-x.png"}, {-1, -1, 1 << 8}},
        {{"sand.png", "mud.png", "sand-mud.png"}, {-1, -1, static_cast<int>(0xFFFFFF00u)}},
        {{"rock-dirt-0000.png", "dirt.png"}, {-1, -1}},
    };
    // Needs no record or files: the code is worked out from the names alone.
    for (const Case &c : cases) {
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(tile_transition_code(c.names[i], c.names.data(), static_cast<int>(c.names.size())),
                      c.codes[i])
                << c.names[i];
    }
}

TEST_F(TerrainFiles, DecalsReadDropAndSave) {
    write_track(folder);
    ASSERT_TRUE(test_support::write_file(data_dir() + "/ruts.png", test_support::tiny_picture("ruts.png")));
    // The decal with a missing picture is skipped and reading goes on; the brackets need no inner
    // spaces. The malformed "[ 5 ]" ends the reading, so the good line after it is lost too and
    // two decals remain.
    ASSERT_TRUE(test_support::write_file(folder + "/decals",
                                         "[ 10 20 ] 0.5 4 2 @ruts.png\n"
                                         "[ 1 2 ] 0 1 1 @missing.png\n"
                                         "[30 40] 1.5 3 0.5 @ruts.png\n"
                                         "[ 5 ] 1 1 1 @ruts.png\n"
                                         "[ 50 60 ] 0 1 1 @ruts.png\n"));
    ASSERT_EQ(terrain_load(t, folder.c_str()), 1);
    ASSERT_EQ(t->decals.count, 2);
    EXPECT_EQ(t->decals.data[1].x, 30.0f);
    // The angle is in radians, and its sine and cosine are worked out at load time.
    EXPECT_FLOAT_EQ(t->decals.data[1].sin_angle, std::sin(1.5f));
    EXPECT_FLOAT_EQ(t->decals.data[0].cos_angle, std::cos(0.5f));
    ASSERT_EQ(terrain_save(t, folder.c_str()), 1);
    // Only the decals that were kept are written back, in one form without spaces inside the
    // brackets.
    EXPECT_EQ(test_support::read_file(folder + "/decals"),
              "[10 20] 0.5 4 2 @ruts.png\n"
              "[30 40] 1.5 3 0.5 @ruts.png\n");
}

TEST_F(TerrainFiles, SaveReportsTheFileItCannotWrite) {
    Terrain *src = terrain_new_record();
    fill_terrain(src);
    // A folder where the picture's name is taken by a folder: the heights
    // cannot be written, and the header is not written either.
    fsys::create_directories(folder + "/terrain.png");
    // The picture is written before the header, so a failure there leaves no terrain.hf describing
    // heights that were not saved.
    EXPECT_EQ(terrain_save(src, folder.c_str()), 0);
    EXPECT_NE(recent_console().find("Can't open 'terrain.png'"), std::string::npos) << recent_console();
    EXPECT_FALSE(fsys::exists(folder + "/terrain.hf"));
    fsys::remove(folder + "/terrain.png");
    // Now the picture and header succeed and the tile map fails. The save returns 0 but does not
    // undo what it has written, so terrain.hf is there afterwards.
    fsys::create_directories(folder + "/tilemap");
    EXPECT_EQ(terrain_save(src, folder.c_str()), 0);
    EXPECT_NE(recent_console().find("Can't open 'tilemap'"), std::string::npos);
    EXPECT_TRUE(fsys::exists(folder + "/terrain.hf"));
    // Through a data name the files land in the first search folder.
    ASSERT_EQ(terrain_save(src, "@saved"), 1);
    EXPECT_TRUE(fsys::exists(home() + "/xdg/Skorvan/saved/terrain.png"));
    terrain_delete_record(src);
}

} // namespace
