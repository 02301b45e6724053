#include "editor/brush.h"
#include "tests/editor/brush_fixture.h"

#include <cmath>
#include <set>

using brush_test::EditTerrain;
using brush_test::kSpacing;

namespace {

class TileBrush : public EditTerrain {
  protected:
    Mt19937 random{};
    void SetUp() override {
        EditTerrain::SetUp();
        mt_seed_state(&random, 1234);
    }
    // One pass with a radius that reaches only the centre of tile (X, Z).
    void paint(int X, int Z, int material) {
        EditorBox box;
        ASSERT_TRUE(editor_tile_apply(t, &random, (2 * X + 1) * kSpacing, (2 * Z + 1) * kSpacing,
                                      1.0f, material, &box));
    }
};

TEST_F(TileBrush, MaximumCountsTheLeadingPlainKinds) {
    EXPECT_EQ(editor_tile_maximum(t), 1);
    t->kind_count = 1;
    EXPECT_EQ(editor_tile_maximum(t), 0);
    t->kind_count = 0;
    EXPECT_EQ(editor_tile_maximum(t), 0);
}

TEST_F(TileBrush, PaintingDirtOnGrassMakesTransitions) {
    paint(10, 20, 1);
    EXPECT_EQ(tile(10, 20), 1);
    // Each neighbour takes the kind with dirt on the touching corners
    // (bits: 1 high x high z, 2 low x high z, 4 high x low z, 8 low x low z).
    struct Case {
        int x, z;
        const char *kind;
    };
    const Case cases[] = {
        {9, 19, "grass-dirt-0001.png"},  {10, 19, "grass-dirt-0011.png"},
        {11, 19, "grass-dirt-0010.png"}, {9, 20, "grass-dirt-0101.png"},
        {11, 20, "grass-dirt-1010.png"}, {9, 21, "grass-dirt-0100.png"},
        {10, 21, "grass-dirt-1100.png"}, {11, 21, "grass-dirt-1000.png"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tile(c.x, c.z), kind(c.kind)) << c.x << "," << c.z;
    EXPECT_EQ(tile(12, 20), 0);
    EXPECT_EQ(tile(10, 22), 0);
    EXPECT_TRUE(t->modified);
    // Painting the right neighbour too: the tiles above keep the dirt
    // already there and gain it on the newly touching corner.
    paint(11, 20, 1);
    EXPECT_EQ(tile(11, 19), kind("grass-dirt-0011.png"));
    EXPECT_EQ(tile(10, 19), kind("grass-dirt-0011.png"));
    EXPECT_EQ(tile(12, 19), kind("grass-dirt-0010.png"));
}

TEST_F(TileBrush, NeighbourWithTheMaterialKeepsItsKind) {
    tile(11, 20) = 1; // dirt already
    tile(9, 20) = 1;
    // Dirt on both corners that touch the tile below, and one more.
    tile(10, 19) = static_cast<uint8_t>(kind("grass-dirt-1011.png"));
    paint(10, 20, 1);
    EXPECT_EQ(tile(11, 20), 1);
    EXPECT_EQ(tile(9, 20), 1);
    EXPECT_EQ(tile(10, 19), kind("grass-dirt-1011.png"));
    // Without a kind that fits, the neighbour stays as it was.
    t->kind_count = 3;
    paint(30, 30, 1);
    EXPECT_EQ(tile(30, 30), 1);
    EXPECT_EQ(tile(31, 30), 0);
}

TEST_F(TileBrush, MapEdgesPaintOnlyInside) {
    const int T = P() / 2;
    std::vector<uint8_t> before(t->tile_map, t->tile_map + T * T);
    paint(0, 0, 1);
    paint(T - 1, T - 1, 1);
    EXPECT_EQ(tile(0, 0), 1);
    EXPECT_EQ(tile(1, 0), kind("grass-dirt-1010.png"));
    EXPECT_EQ(tile(0, 1), kind("grass-dirt-1100.png"));
    EXPECT_EQ(tile(T - 1, T - 1), 1);
    EXPECT_EQ(tile(T - 2, T - 2), kind("grass-dirt-0001.png"));
    int changed = 0;
    for (int i = 0; i < T * T; ++i)
        changed += t->tile_map[i] != before[i];
    EXPECT_EQ(changed, 8);
    // A brush far off the map and one too small for any tile centre.
    EditorBox box;
    EXPECT_TRUE(editor_tile_apply(t, &random, -1e30f, 1e30f, 5.0f, 1, &box));
    EXPECT_TRUE(editor_tile_apply(t, &random, 40.0f, 40.0f, 0.5f, 1, &box));
    EXPECT_FALSE(editor_tile_apply(t, &random, std::nanf(""), 40.0f, 5.0f, 1, &box));
    changed = 0;
    for (int i = 0; i < T * T; ++i)
        changed += t->tile_map[i] != before[i];
    EXPECT_EQ(changed, 8);
    // Fix-ups outside the map read the border and write nothing.
    editor_tile_fix(t, -1, 5, 1, 0xf);
    editor_tile_fix(t, T, T, 1, 0xf);
    changed = 0;
    for (int i = 0; i < T * T; ++i)
        changed += t->tile_map[i] != before[i];
    EXPECT_EQ(changed, 8);
}

TEST_F(TileBrush, AlternatesAreDrawnAtRandom) {
    std::set<int> kinds;
    for (int i = 0; i < 40; ++i) {
        paint(20, 20, 0);
        kinds.insert(tile(20, 20));
    }
    EXPECT_EQ(kinds, (std::set<int>{0, kind("grass-alt1.png")}));
    // The same seed, the same choices.
    Mt19937 a{}, b{};
    mt_seed_state(&a, 5);
    mt_seed_state(&b, 5);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(editor_tile_pick(t, 0, &a), editor_tile_pick(t, 0, &b));
    EXPECT_EQ(editor_tile_pick(t, 1, &a), 1); // dirt has no alternate
}

TEST_F(TileBrush, LockedTerrainKeepsItsTiles) {
    t->locked = 1;
    paint(10, 10, 1);
    editor_tile_fix(t, 11, 10, 1, 0xa);
    EXPECT_EQ(tile(10, 10), 0);
    EXPECT_EQ(tile(11, 10), 0);
    EXPECT_FALSE(t->modified);
}

} // namespace
