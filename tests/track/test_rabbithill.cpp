// The shipped tracks' ground, loaded from the generated base pack the way the
// game loads it. Writes pictures of rabbithill under build/artifacts/.
#include "bike/vehicle.h"
#include "core/fs.h"
#include "core/image.h"
#include "core/texture.h"
#include "tools/lib/terrain_build.h"
#include "tools/lib/terrain_picture.h"
#include "track/terrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class ShippedTrack : public testing::Test {
  protected:
    Terrain *t = nullptr;
    void SetUp() override {
        setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
        fs_reset();
        t = terrain_new_record();
    }
    void TearDown() override {
        terrain_delete_record(t);
        fs_reset();
    }
};

bool is_track(uint8_t kind) { return kind == 1 || kind == 2; }

// Components of the tiles that match (8-neighbours for the track, 4 for the rest).
int components(const Terrain *t, bool track) {
    const int T = terrain_tiles_per_side(t);
    std::vector<int> label(static_cast<size_t>(T) * T, 0);
    int count = 0;
    std::vector<int> stack;
    for (int start = 0; start < T * T; ++start) {
        if (label[start] || is_track(t->tile_map[start]) != track) continue;
        ++count;
        stack.push_back(start);
        label[start] = count;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            const int x = i % T, z = i / T;
            for (int dz = -1; dz <= 1; ++dz) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (!track && dx != 0 && dz != 0) continue;
                    const int nx = x + dx, nz = z + dz;
                    if (nx < 0 || nz < 0 || nx >= T || nz >= T) continue;
                    const int j = nx + nz * T;
                    if (label[j] || is_track(t->tile_map[j]) != track) continue;
                    label[j] = count;
                    stack.push_back(j);
                }
            }
        }
    }
    return count;
}

void write_picture(const std::string &name, std::vector<uint8_t> rgb, int side) {
    // The writer takes rows bottom first; the picture has z = 0 on top.
    for (int y = 0; y < side / 2; ++y)
        std::swap_ranges(rgb.begin() + y * side * 3, rgb.begin() + (y + 1) * side * 3,
                         rgb.begin() + (side - 1 - y) * side * 3);
    const std::string dir = std::string(SKORVAN_DATA_DIR) + "/../artifacts";
    std::filesystem::create_directories(dir);
    ASSERT_EQ(img_write_png_rgb((dir + "/" + name).c_str(), rgb.data(), side, side), 1);
}

TEST_F(ShippedTrack, RabbithillIsAClosedDirtLoopOnRollingGround) {
    ASSERT_EQ(terrain_load(t, "@rabbithill"), 1);
    EXPECT_EQ(t->n, 9);
    EXPECT_EQ(t->P, 1025);
    EXPECT_EQ(t->extent, 3072.0f);
    EXPECT_EQ(t->kind_count, 20); // 4 plain kinds, 15 grass-dirt transitions, dirt's alternate
    for (int bits = 1; bits <= 15; ++bits) EXPECT_EQ(t->transition_code[3 + bits], 1 << 8 | bits);
    EXPECT_NE(t->tile_texture[1], 0u);
    // One connected ribbon of dirt that splits the grass into an inside and an outside.
    EXPECT_EQ(components(t, true), 1);
    EXPECT_GE(components(t, false), 2);
    const int T = terrain_tiles_per_side(t);
    int track_tiles = 0;
    for (int i = 0; i < T * T; ++i) track_tiles += is_track(t->tile_map[i]);
    // 1500 to 3000 ft of a 24 ft track, in 6 ft tiles (plus the wide start).
    EXPECT_GT(track_tiles, 1500 * 24 / 36);
    int edge_tiles = 0;
    for (int i = 0; i < T * T; ++i) edge_tiles += t->tile_map[i] >= 4;
    EXPECT_GT(edge_tiles, 1500 * 2 / 6) << "transition tiles line both edges";
    EXPECT_LT(track_tiles, 3000 * 36 / 36);
    EXPECT_GT(t->max_height - t->min_height, 40.0f);
    // The dirt kinds grip better than grass and throw roost.
    EXPECT_GT(t->friction_coef[1][0], t->friction_coef[0][0]);
    EXPECT_EQ(t->roost[1][0].mode, 1);
    EXPECT_EQ(t->roost[3][0].mode, 0);

    std::vector<uint8_t> rgb;
    terrain_picture_heights(t, 0, 0, t->P, 1024, rgb);
    write_picture("rabbithill_heights.png", rgb, 1024);
    // The track itself, 4 pixels a sample.
    terrain_picture_heights(t, 372, 390, 256, 1024, rgb);
    write_picture("rabbithill_track_heights.png", rgb, 1024);
    terrain_picture_heights(t, 372, 540, 96, 768, rgb);
    write_picture("rabbithill_start_heights.png", rgb, 768);
    terrain_picture_tiles(t, 372, 390, 256, 1024, rgb);
    write_picture("rabbithill_track_tiles.png", rgb, 1024);
}

// A picture of any size with z = 0 (the first row) on top.
void write_picture_rect(const std::string &name, std::vector<uint8_t> rgb, int width, int height) {
    for (int y = 0; y < height / 2; ++y)
        std::swap_ranges(rgb.begin() + y * width * 3, rgb.begin() + (y + 1) * width * 3,
                         rgb.begin() + (height - 1 - y) * width * 3);
    const std::string dir = std::string(SKORVAN_DATA_DIR) + "/../artifacts";
    std::filesystem::create_directories(dir);
    ASSERT_EQ(img_write_png_rgb((dir + "/" + name).c_str(), rgb.data(), width, height), 1);
}

// The pixels of every tile kind's texture (RGBA, first row at z = 0), by kind.
std::vector<std::vector<uint8_t>> kind_pictures(const Terrain *t, int *side) {
    std::vector<std::vector<uint8_t>> out;
    for (int k = 0; k < t->kind_count; ++k) {
        const char *name = tex_name(t->tile_texture[k]);
        uint8_t *px = nullptr;
        int w = 0, h = 0;
        if (!name || !img_load_rgba(name, &px, &w, &h) || w != h) {
            ADD_FAILURE() << "kind " << k << " has no square texture";
            return {};
        }
        *side = w;
        out.emplace_back(px, px + static_cast<size_t>(w) * h * 4);
        std::free(px);
    }
    return out;
}

// Dirt shows red over green, grass green over red.
bool looks_like_dirt(const std::vector<uint8_t> &rgba, int side, int x0, int y0, int n) {
    long r = 0, g = 0;
    for (int y = y0; y < y0 + n; ++y)
        for (int x = x0; x < x0 + n; ++x) {
            r += rgba[(static_cast<size_t>(y) * side + x) * 4];
            g += rgba[(static_cast<size_t>(y) * side + x) * 4 + 1];
        }
    return r > g;
}

// The transition kinds carry dirt in exactly the corners their names give;
// the alternate is dirt in all but its look; painting dirt across grass by
// the corner rule leaves every grid vertex with one material on all four
// tiles that share it.
TEST_F(ShippedTrack, RabbithillTileKindsMeetAtTheirCorners) {
    ASSERT_EQ(terrain_load(t, "@rabbithill"), 1);
    // The editor's Tile choice runs over the leading plain kinds.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(t->transition_code[k], k << 16 | k << 8) << k;
    EXPECT_NE(t->transition_code[4], 4 << 16 | 4 << 8);
    constexpr int kAlt = 19;
    EXPECT_STREQ(tex_name(t->tile_texture[kAlt]), "@ground/dirt-alt1.png");
    EXPECT_EQ(t->transition_code[kAlt], t->transition_code[1]);
    EXPECT_EQ(std::memcmp(t->friction_coef[kAlt], t->friction_coef[1], sizeof t->friction_coef[1]), 0);
    EXPECT_EQ(std::memcmp(t->friction_key[kAlt], t->friction_key[1], sizeof t->friction_key[1]), 0);
    EXPECT_EQ(std::memcmp(t->roll_ab[kAlt], t->roll_ab[1], sizeof t->roll_ab[1]), 0);
    EXPECT_EQ(std::memcmp(t->roll_key[kAlt], t->roll_key[1], sizeof t->roll_key[1]), 0);
    EXPECT_EQ(t->roost[kAlt][0].mode, t->roost[1][0].mode);
    EXPECT_EQ(t->roost[kAlt][0].count, t->roost[1][0].count);
    const int T = terrain_tiles_per_side(t);
    for (int i = 0; i < T * T; ++i) ASSERT_NE(t->tile_map[i], kAlt) << "the shipped map keeps its kinds";

    int side = 0;
    const std::vector<std::vector<uint8_t>> pictures = kind_pictures(t, &side);
    ASSERT_EQ(static_cast<int>(pictures.size()), t->kind_count);
    const int n = side / 8, far = side - n;
    for (int k = 4; k < 19; ++k) {
        const int bits = t->transition_code[k] & 15;
        SCOPED_TRACE(k);
        EXPECT_EQ(looks_like_dirt(pictures[k], side, far, far, n), (bits & 1) != 0);
        EXPECT_EQ(looks_like_dirt(pictures[k], side, 0, far, n), (bits & 2) != 0);
        EXPECT_EQ(looks_like_dirt(pictures[k], side, far, 0, n), (bits & 4) != 0);
        EXPECT_EQ(looks_like_dirt(pictures[k], side, 0, 0, n), (bits & 8) != 0);
    }
    EXPECT_TRUE(looks_like_dirt(pictures[kAlt], side, 0, 0, side));
    EXPECT_NE(pictures[kAlt], pictures[1]);

    // Dirt painted on grass: a blob, a diagonal, a lone tile, a tile at the edge.
    constexpr int M = 12;
    Terrain *g = terrain_new_record();
    ASSERT_TRUE(terrain_build(g, 6, 3.0f));
    std::memcpy(g->transition_code, t->transition_code, sizeof g->transition_code);
    g->kind_count = t->kind_count;
    const int G = terrain_tiles_per_side(g);
    constexpr std::array<std::array<int, 2>, 14> kDirt = {{{2, 2}, {3, 2}, {2, 3}, {3, 3}, {4, 3},
                                                           {7, 1}, {8, 2}, {9, 3}, {10, 4},
                                                           {5, 8}, {0, 10}, {0, 11}, {1, 11},
                                                           {8, 8}}};
    for (const auto &c : kDirt) vehicle_paint_tile(g, c[0], c[1], 1);
    auto corner = [&](int tx, int tz, int bit) {
        return tile_corner_material(g, g->tile_map[tx + tz * G], bit);
    };
    for (int vz = 1; vz < M; ++vz) {
        for (int vx = 1; vx < M; ++vx) {
            // The four tiles around vertex (vx, vz) and their touching corners.
            const int a = corner(vx - 1, vz - 1, 1), b = corner(vx, vz - 1, 2),
                      c = corner(vx - 1, vz, 4), d = corner(vx, vz, 8);
            EXPECT_TRUE(a == b && b == c && c == d) << "vertex " << vx << ", " << vz;
        }
    }

    // Pictures to look at: every kind in index order (two rows of ten), and
    // the painted corner of the map at half size.
    std::vector<uint8_t> strip(static_cast<size_t>(10 * side) * 2 * side * 3);
    for (int k = 0; k < t->kind_count && k < 20; ++k)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    strip[((static_cast<size_t>(k / 10) * side + y) * 10 * side + (k % 10) * side + x) * 3 + ch] =
                        pictures[k][(static_cast<size_t>(y) * side + x) * 4 + ch];
    write_picture_rect("rabbithill_tile_kinds.png", strip, 10 * side, 2 * side);
    const int half = side / 2;
    std::vector<uint8_t> mosaic(static_cast<size_t>(M * half) * M * half * 3);
    for (int tz = 0; tz < M; ++tz)
        for (int tx = 0; tx < M; ++tx)
            for (int y = 0; y < half; ++y)
                for (int x = 0; x < half; ++x)
                    for (int ch = 0; ch < 3; ++ch)
                        mosaic[((static_cast<size_t>(tz) * half + y) * M * half + tx * half + x) * 3 + ch] =
                            pictures[g->tile_map[tx + tz * G]][(static_cast<size_t>(2 * y) * side + 2 * x) * 4 + ch];
    write_picture_rect("rabbithill_tile_corners.png", mosaic, M * half, M * half);
    terrain_delete_record(g);
}

TEST_F(ShippedTrack, MeadowLoads) {
    ASSERT_EQ(terrain_load(t, "@meadow"), 1);
    EXPECT_EQ(t->P, 129);
    EXPECT_EQ(components(t, true), 1);
    EXPECT_GE(components(t, false), 2);
    std::vector<uint8_t> rgb;
    terrain_picture_tiles(t, 0, 0, t->P, 512, rgb);
    write_picture("meadow_tiles.png", rgb, 512);
}

} // namespace
