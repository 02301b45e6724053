// The shipped tracks' ground, loaded from the generated base pack the way the
// game loads it. Writes pictures of rabbithill under build/artifacts/.
#include "core/fs.h"
#include "core/image.h"
#include "tools/lib/terrain_build.h"
#include "tools/lib/terrain_picture.h"
#include "track/terrain.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    EXPECT_EQ(t->kind_count, 19); // 4 plain kinds, 15 grass-dirt transitions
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
