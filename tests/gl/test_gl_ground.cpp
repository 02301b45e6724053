// The ground on an offscreen context: what the mesh submits (captured in
// feedback mode), the ground textures rendered from tiles, decals and
// shading, their upkeep frame by frame, and pictures of the shipped tracks.
#include "core/image.h"
#include "tests/gl/gl_fixture.h"
#include "tests/support/test_env.h"
#include "tools/lib/terrain_build.h"
#include "track/gates.h"
#include "track/terrain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Walks from the furthest line asked for down to index 0 and ends each kept line with a bar. Null
// and empty lines are skipped, so fewer than n may come back.
std::string recent_console(int n = 8) {
    std::string out;
    for (int i = n - 1; i >= 0; --i) {
        const char *line = console_line_back(i);
        if (line && *line) out += std::string(line) + "|";
    }
    return out;
}

// Gives each test a fresh terrain record and a ground module reset on both sides, so no ground
// state passes from one test to the next. Tests fill the record with build() or terrain_load() and
// aim it with camera() before they draw.
class GroundTest : public GlTest {
  protected:
    Terrain *t = nullptr;
    // The base class goes first because loading GL extensions needs a current context. TearDown
    // runs the other way and leaves the base class for last.
    void SetUp() override {
        GlTest::SetUp();
        gl_load_extensions();
        terrain_ground_reset();
        t = terrain_new_record();
    }
    void TearDown() override {
        terrain_delete_record(t);
        terrain_ground_reset();
        GlTest::TearDown();
    }
    // A code-made terrain with its metric.
    void build(int n, unsigned seed, float rough) {
        ASSERT_TRUE(terrain_build(t, n, 3.0f));
        // The seed is fixed by the caller, so a test sees the same heights on every run.
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-rough, rough);
        for (int z = 0; z < t->P; ++z)
            for (int x = 0; x < t->P; ++x)
                t->heights[x + z * t->P] = 5.0f * std::sin(x * 0.08f) * std::cos(z * 0.06f) + u(rng);
        // The sine product stays within 5 and the noise within rough, so these bounds hold for
        // every height written above. They have to be changed together with the formula.
        t->min_height = -5.0f - rough;
        t->max_height = 5.0f + rough;
        t->lod_detail = 0.004f;
        // Comes after the heights and bounds are in place, since the metric is worked out from
        // them. With an unlimited budget a single call must finish and return 1.
        ASSERT_EQ(terrain_metric_update(t, kTerrainBudgetUnlimited), 1);
    }
    void camera(float x, float y, float z, float dx, float dy, float dz) {
        // The stored direction has unit length, which draw_view relies on when it uses it as a row
        // of a rotation. The direction passed in must not be zero, or the division fails.
        const float l = std::sqrt(dx * dx + dy * dy + dz * dz);
        const float p[3] = {x, y, z}, d[3] = {dx / l, dy / l, dz / l};
        std::memcpy(t->camera_pos, p, sizeof p);
        std::memcpy(t->view_dir, d, sizeof d);
    }
};

// One colour everywhere, with its mip chain.
uint32_t flat_texture(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255, int channels = 3) {
    // The buffer covers the whole mip chain and every level gets the same colour, so the result of
    // sampling doesn't depend on the level chosen. Alpha is written only for four channels.
    std::vector<uint8_t> px(img_mip_chain_pixels(8, 8) * channels);
    for (size_t i = 0; i < px.size() / channels; ++i) {
        px[i * channels] = r;
        px[i * channels + 1] = g;
        px[i * channels + 2] = b;
        if (channels == 4) px[i * channels + 3] = a;
    }
    return tex_create(px.data(), 8, 8, channels);
}

// ---- Feedback capture ----------------------------------------------------------

struct Vertex {
    // The order matters: capture() fills this by position from window x, window y and depth, and
    // window y carries the grid's z.
    float x, z, y; // x, z in grid cells; y height
};
using Triangle = std::array<Vertex, 3>;

// Draws the ground in feedback mode through a view that maps grid cells to
// window units (`cells` cells a unit) and heights to depth.
std::vector<Triangle> capture(Terrain *t, float cells) {
    // Kept between calls, as it takes 32 MiB. A triangle needs a token, a count and nine
    // coordinates, 11 floats, so about 762,000 triangles fit.
    static std::vector<GLfloat> buffer(1 << 23);
    constexpr float kDepth = 200.0f;
    glViewport(0, 0, kGlTestSide, kGlTestSide);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one window pixel, and heights between -200 and 200 survive clipping. The caller
    // must pick `cells` so that the terrain fits in kGlTestSide units, or clipping at the border
    // changes the triangles.
    glOrtho(0, kGlTestSide, 0, kGlTestSide, -kDepth, kDepth);
    glMatrixMode(GL_MODELVIEW);
    const float k = 1.0f / (t->spacing * cells);
    // Stored by columns: world x goes to eye x, world y to eye z and world z to eye y. With a
    // spacing of 3 and 2 cells a unit, k is 1/6, so 6 ft make one window unit.
    const GLfloat m[16] = {k, 0, 0, 0, 0, 0, 1, 0, 0, k, 0, 0, 0, 0, 0, 1};
    glLoadMatrixf(m);
    // The buffer must be set before feedback mode is entered. Leaving the mode returns the number
    // of floats written, or a negative number on overflow, in which case the loop below doesn't
    // run and the result is empty.
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    terrain_draw(t);
    const int used = glRenderMode(GL_RENDER);
    EXPECT_GE(used, 0) << "feedback buffer overflow";
    std::vector<Triangle> out;
    for (int i = 0; i < used;) {
        const int token = static_cast<int>(buffer[i++]);
        // An unknown token has an unknown length, so the rest of the buffer can't be parsed and
        // reading stops here.
        if (token != GL_POLYGON_TOKEN) {
            ADD_FAILURE() << "unexpected token " << token;
            break;
        }
        const int count = static_cast<int>(buffer[i++]);
        EXPECT_EQ(count, 3);
        Triangle tri;
        // The index moves on for every vertex reported, though only three are stored, so a polygon
        // of another size doesn't throw the parsing out of step. Depth is turned back into height:
        // a height of 5 gives depth 0.4875, and 200 * (1 - 0.975) is 5 again.
        for (int v = 0; v < count; ++v, i += 3)
            if (v < 3)
                tri[v] = {buffer[i] * cells, buffer[i + 1] * cells,
                          kDepth * (1.0f - 2.0f * buffer[i + 2])};
        out.push_back(tri);
    }
    return out;
}

} // namespace

TEST_F(GroundTest, MeshSamplesTheGridWithoutCracksOrOverlaps) {
    build(6, 4, 2.0f);
    // Deformed after the metric: the mesh reads the heights it draws.
    for (int z = 40; z < 60; ++z)
        for (int x = 50; x < 70; ++x) t->heights[x + z * t->P] -= 3.0f;
    camera(150.0f, 400.0f, 200.0f, 0.0f, -1.0f, 0.0f);
    const auto tris = capture(t, 1.0f);
    ASSERT_GT(tris.size(), 100u);
    const int P = t->P;
    // Keyed by the two grid indices, smaller first, so both triangles beside an edge count towards
    // the same entry whichever way they run.
    std::map<std::pair<int, int>, int> edges;
    double area = 0;
    int positive = 0;
    int emitted = 0;
    for (const Triangle &tri : tris) {
        // Every vertex must sit on a grid point and carry that point's current height. The rounded
        // position then becomes one index that names the point exactly in the edge map.
        int id[3];
        for (int v = 0; v < 3; ++v) {
            const int gx = static_cast<int>(std::lround(tri[v].x)),
                      gz = static_cast<int>(std::lround(tri[v].z));
            ASSERT_NEAR(tri[v].x, gx, 1e-3);
            ASSERT_NEAR(tri[v].z, gz, 1e-3);
            ASSERT_TRUE(gx >= 0 && gz >= 0 && gx < P && gz < P);
            ASSERT_NEAR(tri[v].y, t->heights[gx + gz * P], 0.02) << gx << "," << gz;
            id[v] = gx + gz * P;
        }
        for (int e = 0; e < 3; ++e) {
            const int a = id[e], b = id[(e + 1) % 3];
            ++edges[{std::min(a, b), std::max(a, b)}];
        }
        // The sign gives the winding and half the size gives the area in cells. The signs must all
        // agree, or back face culling would drop part of the ground.
        const double cross = (tri[1].x - tri[0].x) * (tri[2].z - tri[0].z) -
                             (tri[2].x - tri[0].x) * (tri[1].z - tri[0].z);
        area += std::fabs(cross) / 2;
        positive += cross > 0;
        ++emitted;
    }
    EXPECT_TRUE(positive == 0 || positive == emitted) << "mixed windings";
    // The total area alone could hide a gap balanced by an overlap, so the edge counts below are
    // needed as well.
    EXPECT_NEAR(area, static_cast<double>(P - 1) * (P - 1), 1e-3) << "covered exactly once";
    // An inner edge must be shared by exactly two triangles and an edge along the outer side used
    // by one. Where a long edge meets two half edges, each of the three would be counted once,
    // which fails here and marks a possible crack.
    for (const auto &[e, count] : edges) {
        const int ax = e.first % P, az = e.first / P, bx = e.second % P, bz = e.second / P;
        const bool border = (ax == bx && (ax == 0 || ax == P - 1)) ||
                            (az == bz && (az == 0 || az == P - 1));
        ASSERT_EQ(count, border ? 1 : 2) << "edge " << ax << "," << az << " - " << bx << "," << bz;
    }
    EXPECT_EQ(terrain_check_cracks(t), 0);

    // The vertex arrays and immediate mode submit the same triangles.
    run_options().no_vertex_arrays = 1;
    const auto immediate = capture(t, 1.0f);
    // Put back before the assertions, because a failing ASSERT leaves the test at once and would
    // keep the option set.
    run_options().no_vertex_arrays = 0;
    ASSERT_EQ(immediate.size(), tris.size());
    // Compares bytes, so both paths must submit the triangles in the same order with the same
    // vertex first.
    EXPECT_EQ(std::memcmp(immediate.data(), tris.data(), tris.size() * sizeof(Triangle)), 0);
}

TEST_F(GroundTest, NothingDrawnBehindTheCamera) {
    build(8, 9, 1.0f);
    const float cx = 0.5f * t->extent;
    camera(cx, 20.0f, cx, 1.0f, -0.1f, 0.2f);
    // Two cells a window unit, since this terrain is larger than the one in the mesh test and has
    // to fit in the same viewport.
    const auto tris = capture(t, 2.0f);
    ASSERT_GT(tris.size(), 100u);
    // A drawn node has a corner ahead; the largest drawn node is 128 cells.
    const float reach = 128.0f * 1.5f;
    // Takes the corner furthest along the view on the ground plane. A node 128 cells wide has a
    // diagonal of about 181 cells, so a triangle in a node with one corner ahead lies less than
    // the allowed 192 cells behind.
    for (const Triangle &tri : tris) {
        float ahead = -1e9f;
        for (const Vertex &v : tri)
            ahead = std::max(ahead, (v.x * t->spacing - cx) * t->view_dir[0] +
                                        (v.z * t->spacing - cx) * t->view_dir[2]);
        ASSERT_GT(ahead, -reach * t->spacing);
    }
}

// ---- Ground textures -------------------------------------------------------------

namespace {

const uint8_t kColours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// The pattern (x + 2z) % 4 gives each tile another colour than all eight neighbours, so a shift by
// one tile or swapped axes shows up in the pixels. Shading is written straight into memory as
// three equal bytes for each grid point.
void flat_tiles(Terrain *t, uint8_t shade) {
    for (int k = 0; k < 4; ++k)
        t->tile_texture[k] = flat_texture(kColours[k][0], kColours[k][1], kColours[k][2]);
    t->kind_count = 4;
    const int T = terrain_tiles_per_side(t);
    for (int z = 0; z < T; ++z)
        for (int x = 0; x < T; ++x) t->tile_map[x + z * T] = static_cast<uint8_t>((x + 2 * z) % 4);
    std::memset(t->shading, shade, static_cast<size_t>(t->P) * t->P * 3);
}

const uint8_t *pixel(const std::vector<uint8_t> &px, int size, int x, int y) {
    return &px[(static_cast<size_t>(y) * size + x) * 3];
}

} // namespace

TEST_F(GroundTest, GroundTextureShowsTilesShadedAtTwiceTheProduct) {
    build(6, 1, 0.0f);
    for (uint8_t shade : {uint8_t{128}, uint8_t{64}}) {
        flat_tiles(t, shade);
        // The shading array was changed directly, without terrain_relight_rect, so the textures
        // are released and prepared again for each shade.
        terrain_gpu_release(t);
        terrain_gpu_prepare(t);
        ASSERT_EQ(t->ground_texture_size, 128);
        const uint32_t tex = t->ring_textures[2][0][0];
        ASSERT_NE(tex, 0u);
        // Cleared so that the count covers this render alone.
        t->stat_ground_tiles = 0;
        terrain_ground_texture_render(t, tex, 8, 4, 4); // 4 x 4 tiles, 32 px each
        EXPECT_EQ(t->stat_ground_tiles, 16);
        const auto px = gl_level_pixels(tex, 0, 3);
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                // The same formula as in flat_tiles, moved to the square's first tile (8, 4). For
                // i = 1 and j = 1 it is (9 + 10) % 4 = 3, white.
                const int kind = ((8 + i) + 2 * (4 + j)) % 4;
                // Samples the middle of the 32 pixel tile, away from any blending at its edges.
                const uint8_t *p = pixel(px, 128, i * 32 + 16, j * 32 + 16);
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(p[c], kColours[kind][c] * shade / 128, 2)
                        << "tile " << i << "," << j << " shade " << int(shade);
            }
    }
    EXPECT_TRUE(recent_console().find("Using frame buffer objects") != std::string::npos);
}

TEST_F(GroundTest, DecalsLandOnTheirRectanglesInIndexOrder) {
    build(6, 1, 0.0f);
    flat_tiles(t, 128);
    // Slots without a texture stay 0. A white ground lets the checks below tell a decal from its
    // surroundings by colour alone.
    for (auto &k : t->tile_texture) k = k ? t->tile_texture[3] : 0; // all white
    ASSERT_TRUE(grow_create(t->decals));
    for (auto &b : t->decal_buckets) ASSERT_TRUE(grow_create(b));
    const uint32_t red = flat_texture(255, 0, 0, 255, 4), blue = flat_texture(0, 0, 255, 255, 4);
    // The decal is appended first, because the grid stores its index, count - 1. The order of the
    // calls therefore sets the drawing order that the test checks.
    auto add = [&](uint32_t tex, float x, float z, float size, float aspect, float angle) {
        Decal d{tex, x, z, angle, size, aspect, std::sin(angle), std::cos(angle)};
        ASSERT_TRUE(grow_append(t->decals, d));
        decal_grid_insert(t, t->decals.count - 1);
    };
    // The square of tiles 0..3 covers 0..24 ft: 128 px, 5.333 px a foot.
    add(red, 8.0f, 12.0f, 6.0f, 2.0f, 0.5f); // 12 x 6 ft, turned
    add(blue, 18.0f, 18.0f, 4.0f, 1.0f, 0.0f);
    add(red, 18.0f, 18.0f, 2.0f, 1.0f, 0.0f); // on top of the blue one
    terrain_gpu_prepare(t);
    const uint32_t tex = t->ring_textures[2][0][0];
    terrain_ground_texture_render(t, tex, 0, 0, 4);
    // The count takes in decals as well: 16 tiles and 3 decals.
    EXPECT_EQ(t->stat_ground_tiles, 16 + 3);
    const auto px = gl_level_pixels(tex, 0, 3);
    const float ppf = 128.0f / 24.0f;
    // Turns feet into a pixel, with z as the row: 18 ft lands on pixel 96.
    auto at = [&](float x, float z) { return pixel(px, 128, int(x * ppf), int(z * ppf)); };
    auto is = [](const uint8_t *p, int r, int g, int b) {
        return std::abs(p[0] - r) < 8 && std::abs(p[1] - g) < 8 && std::abs(p[2] - b) < 8;
    };
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    // Along the turned long side u = (cos, -sin): 5.5 ft in, 6.5 ft out.
    EXPECT_TRUE(is(at(8 + 5.5f * c, 12 - 5.5f * s), 255, 0, 0));
    EXPECT_TRUE(is(at(8 + 6.5f * c, 12 - 6.5f * s), 255, 255, 255));
    // Along the short side v = (sin, cos): 2.5 in, 3.5 out.
    EXPECT_TRUE(is(at(8 + 2.5f * s, 12 + 2.5f * c), 255, 0, 0));
    EXPECT_TRUE(is(at(8 + 3.5f * s, 12 + 3.5f * c), 255, 255, 255));
    EXPECT_TRUE(is(at(18, 18), 255, 0, 0)) << "the higher index lies on top";
    // The blue square spans 16 to 20 ft and the red one 17 to 19, so 19.5 is on blue only.
    EXPECT_TRUE(is(at(19.5f, 18), 0, 0, 255));
}

TEST_F(GroundTest, WorkaroundPiecesMatchTheWholeDecal) {
    build(6, 1, 0.0f);
    flat_tiles(t, 128);
    ASSERT_TRUE(grow_create(t->decals));
    for (auto &b : t->decal_buckets) ASSERT_TRUE(grow_create(b));
    // Has room for every mip level. The loop fills the first, and img_mipchain_rgba works on the
    // buffer once that level is complete.
    std::vector<uint8_t> grad(img_mip_chain_pixels(64, 64) * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t *p = &grad[(y * 64 + x) * 4];
            // Red rises with x and green with y, so a piece with wrong texture coordinates or a
            // wrong place differs from the whole decal.
            p[0] = static_cast<uint8_t>(x * 4);
            p[1] = static_cast<uint8_t>(y * 4);
            p[2] = 128;
            p[3] = 255;
        }
    img_mipchain_rgba(grad.data(), 64, 64);
    const uint32_t tex = tex_create(grad.data(), 64, 64, 4);
    // Larger than the block, so only the pieces' seams lie inside it.
    Decal d{tex, 192.0f, 192.0f, 0.3f, 600.0f, 1.0f, std::sin(0.3f), std::cos(0.3f)};
    // Centred on a block of 64 tiles, 384 ft wide. Turned by 0.3, the block's corners reach 192 *
    // (0.955 + 0.296), about 240 ft, along the decal's axes, inside its half size of 300.
    ASSERT_TRUE(grow_append(t->decals, d));
    decal_grid_insert(t, 0);
    terrain_gpu_prepare(t);
    const uint32_t block = t->block_textures[0];
    // Both renders go into the same texture, so the first has to be read back before the second
    // replaces it.
    terrain_ground_workaround_set(0);
    terrain_ground_texture_render(t, block, 0, 0, 64);
    const auto whole = gl_level_pixels(block, 0, 3);
    terrain_ground_workaround_set(1); // 600 / 4 = 150: 4 x 4 pieces
    terrain_ground_texture_render(t, block, 0, 0, 64);
    const auto pieces = gl_level_pixels(block, 0, 3);
    ASSERT_EQ(whole.size(), pieces.size());
    int worst = 0;
    for (size_t i = 0; i < whole.size(); ++i) worst = std::max(worst, std::abs(whole[i] - pieces[i]));
    // One step of difference is allowed for rounding in the interpolated coordinates.
    EXPECT_LE(worst, 1);
}

TEST_F(GroundTest, UpkeepRendersBlocksThenOneRingAFrameCoarsestFirst) {
    run_options().ground_texture_skip = 0; // every level
    build(8, 1, 0.0f);
    flat_tiles(t, 128);
    camera(0.5f * t->extent, 30.0f, 0.5f * t->extent, 1.0f, 0.0f, 0.0f);
    int rendered[6] = {};
    // Six levels of 16 squares at one square a frame make 96 frames.
    for (int frame = 0; frame < 96; ++frame) {
        int valid_before[6] = {};
        for (int L = 0; L < 6; ++L)
            for (int k = 0; k < 16; ++k) valid_before[L] += t->ring_valid[L][k / 4][k % 4];
        terrain_ground_textures_update(t);
        if (frame == 0) {
            EXPECT_EQ(t->block_dirty[0] & 0xf, 0) << "the four blocks at once";
        }
        // Stays -1 when no level gained or lost a valid square, which fails the check below.
        int changed = -1;
        for (int L = 0; L < 6; ++L) {
            int v = 0;
            for (int k = 0; k < 16; ++k) v += t->ring_valid[L][k / 4][k % 4];
            if (v != valid_before[L]) changed = L;
        }
        // Frames 0 to 15 must fill level 5, frames 16 to 31 level 4, and so on to level 0 in
        // frames 80 to 95.
        ASSERT_EQ(changed, 5 - frame / 16)
            << "frame " << frame << " valid " << valid_before[0] << " " << valid_before[1] << " "
            << valid_before[5];
        ++rendered[changed];
    }
    terrain_ground_textures_update(t);
    // Reading zero also shows that the count belongs to the latest update and doesn't add up over
    // frames.
    EXPECT_EQ(t->stat_ground_tiles, 0) << "nothing left to render";

    // The level-2 window moves one square (8 cells) in x: its new column only.
    uint32_t before[4][4];
    // Keeps the handles, to tell textures that moved to another slot from textures that were
    // replaced.
    std::memcpy(before, t->ring_textures[2], sizeof before);
    const int x0 = terrain_ring_origin(t, 2, t->camera_cell_x);
    t->camera_pos[0] += 8.0f * t->spacing;
    terrain_ground_textures_update(t); // renders one texture, of another level first
    ASSERT_EQ(terrain_ring_origin(t, 2, t->camera_cell_x), x0 + 1);
    // Columns 1 to 3 move down by one slot and stay valid. The texture of the column left behind
    // is used again for the new one, so nothing is created. The last column is checked for its
    // handle only, as this update spends its render on another level.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(t->ring_textures[2][r][c], before[r][c + 1]);
            EXPECT_EQ(t->ring_valid[2][r][c], 1);
        }
        EXPECT_EQ(t->ring_textures[2][r][3], before[r][0]);
    }

    // A relit rectangle near the camera: its chunk uploads the staging image
    // and the ring squares over the chunk go stale; the next call goes on
    // round robin from the chunk after it.
    ASSERT_EQ(t->shading_textures_per_side, 2);
    // Lets every ring settle after the move, so that squares going stale below come from the
    // relighting.
    for (int i = 0; i < 200; ++i) terrain_ground_textures_update(t);
    for (int i = 0; i < t->P * t->P * 3; ++i) t->shading[i] = 100;
    terrain_relight_rect(t, 300, 300, 310, 310);
    EXPECT_EQ(t->shading_dirty[0], 0x1);
    // The second argument limits how many chunks are uploaded. Bit 0 is the only dirty one, so it
    // clears and the cursor moves to chunk 1.
    terrain_shading_upload(t, 1);
    EXPECT_EQ(t->shading_dirty[0], 0);
    EXPECT_EQ(t->shading_upload_cursor, 1);
    int w = 0, h = 0;
    const auto level0 = gl_level_pixels(t->shading_textures[0], 0, 3, &w, &h);
    ASSERT_EQ(level0.size(), static_cast<size_t>(w) * h * 3);
    // The staging image still holds this chunk, so the comparison must come before another upload.
    EXPECT_EQ(std::memcmp(level0.data(), t->staging, level0.size()), 0);
    // A nonzero stamp marks a square as stale.
    int stale = 0;
    for (int L = 0; L < 6; ++L)
        for (int k = 0; k < 16; ++k) stale += t->ring_stamp[L][k / 4][k % 4] != 0;
    EXPECT_GT(stale, 0);
    terrain_relight_rect(t, 0, 0, 1000, 1000);
    EXPECT_EQ(t->shading_dirty[0], 0xf);
    terrain_shading_upload(t, 1);
    // 0xd is binary 1101: the cursor stood at 1, so bit 1 was cleared and not bit 0.
    EXPECT_EQ(t->shading_dirty[0], 0xd) << "chunk 1 next";
    // A limit of 0 takes all chunks that are left.
    terrain_shading_upload(t, 0);
    EXPECT_EQ(t->shading_dirty[0], 0);

    terrain_update_all(t);
    terrain_ground_textures_update(t);
    int valid = 0;
    for (int L = 0; L < 6; ++L)
        for (int k = 0; k < 16; ++k) valid += t->ring_valid[L][k / 4][k % 4];
    EXPECT_EQ(valid, 1) << "every ring placed anew, one rendered";
}

TEST_F(GroundTest, SkipAndSmallTerrainsLeaveLevelsUnrendered) {
    struct Case {
        int n, skip;
        int lowest, highest; // levels that must be rendered
    };
    // The first case skips the two finest levels. The second skips none, but its terrain is too
    // small for level 5.
    for (const Case &c : {Case{8, 2, 2, 5}, Case{6, 0, 0, 4}}) {
        run_options().ground_texture_skip = c.skip;
        build(c.n, 1, 0.0f);
        flat_tiles(t, 128);
        camera(0.3f * t->extent, 30.0f, 0.6f * t->extent, 0.0f, -0.5f, 1.0f);
        // More than the 96 updates that six full levels would take, so a square still invalid
        // afterwards is one that is never rendered.
        for (int i = 0; i < 120; ++i) terrain_ground_textures_update(t);
        for (int L = 0; L < 6; ++L)
            for (int k = 0; k < 16; ++k) {
                const bool used = L >= c.lowest && L <= c.highest;
                ASSERT_EQ(t->ring_valid[L][k / 4][k % 4], used ? 1 : 0) << c.n << " level " << L;
                if (!used) {
                    ASSERT_EQ(t->ring_textures[L][k / 4][k % 4], 0u);
                }
            }
        // Drawing has to cope with levels whose texture handles are 0.
        terrain_draw(t);
        // Empties the record so that the next case can build on it. The record itself lives until
        // TearDown.
        terrain_free(t);
    }
}

// ---- Pictures ------------------------------------------------------------------------

namespace {

std::vector<uint8_t> read_back() {
    std::vector<uint8_t> px(static_cast<size_t>(kGlTestSide) * kGlTestSide * 3);
    // Rows are packed without padding to match the buffer, whatever their length in bytes. The
    // first row returned is the bottom of the picture.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kGlTestSide, kGlTestSide, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    return px;
}

// A perspective frame of the ground from the terrain's camera.
void draw_view(Terrain *t, float fov_half_tan) {
    glViewport(0, 0, kGlTestSide, kGlTestSide);
    glClearColor(0.55f, 0.7f, 0.9f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double near = 0.5;
    // Scaling by the near distance makes fov_half_tan the slope at the picture's edge, so 0.8
    // shows 0.8 ft to each side for every foot ahead.
    glFrustum(-near * fov_half_tan, near * fov_half_tan, -near * fov_half_tan, near * fov_half_tan,
              near, 8000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const float *f = t->view_dir;
    // Right = f x up, up' = right x f.
    float r[3] = {-f[2], 0.0f, f[0]};
    float rl = std::sqrt(r[0] * r[0] + r[2] * r[2]);
    // Looking straight up or down leaves no horizontal part to turn into a right vector, so the x
    // axis stands in and the division below stays valid.
    if (rl < 1e-6f) {
        r[0] = 1;
        r[2] = 0;
        rl = 1;
    }
    for (float &v : r) v /= rl;
    const float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2],
                        r[0] * f[1] - r[1] * f[0]};
    // The rows of the rotation are right, up and minus forward, because GL looks along negative z,
    // but they are written out by columns. The translation is multiplied on afterwards and so acts
    // on vertices first, moving the camera to the origin before the turn.
    const GLfloat m[16] = {r[0], u[0], -f[0], 0, r[1], u[1], -f[1], 0,
                           r[2], u[2], -f[2], 0, 0,    0,    0,     1};
    glLoadMatrixf(m);
    glTranslatef(-t->camera_pos[0], -t->camera_pos[1], -t->camera_pos[2]);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    terrain_draw(t);
    glDisable(GL_TEXTURE_2D);
}

// Ground textures brought up to date for the camera, as the frame loop does.
void frames(Terrain *t, int count) {
    // The callers pass 100, enough for the 96 ring squares at one render an update, so the picture
    // is taken with the rings complete.
    for (int i = 0; i < count; ++i) {
        terrain_ground_textures_update(t);
        terrain_update_frame(t);
    }
}

void save(const std::string &name, const std::vector<uint8_t> &bottom_first) {
    std::filesystem::create_directories(SKORVAN_ARTIFACT_DIR);
    const std::string path = std::string(SKORVAN_ARTIFACT_DIR) + "/" + name;
    EXPECT_EQ(img_write_png_rgb(path.c_str(), bottom_first.data(), kGlTestSide, kGlTestSide), 1);
}

// Background pixels (the clear colour) inside the ground's part of a frame.
int holes(const std::vector<uint8_t> &px, int from_row) {
    // Rows count from the bottom of the picture, so from_row limits the search to the part below
    // the horizon.
    int count = 0;
    for (int y = 0; y < from_row; ++y)
        for (int x = 0; x < kGlTestSide; ++x) {
            const uint8_t *p = &px[(static_cast<size_t>(y) * kGlTestSide + x) * 3];
            // The clear colour from draw_view in bytes: 0.55, 0.7 and 0.9 times 255 round to 140,
            // 179 and 230. Both places must change together.
            if (std::abs(p[0] - 140) <= 1 && std::abs(p[1] - 179) <= 1 && std::abs(p[2] - 230) <= 1)
                ++count;
        }
    return count;
}

} // namespace

TEST_F(GroundTest, PicturesOfTheShippedTracks) {
    // Set before fs_reset, so that the tracks are looked up under the new home.
    setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
    fs_reset();
    tex_reset();
    gl_load_extensions();
    ASSERT_EQ(terrain_load(t, "@rabbithill"), 1) << recent_console();
    EXPECT_GE(t->decals.count, 14) << "start box, lap line and tyre marks";
    gates_load("@rabbithill/timing_gates");
    const TimingGates &g = track_gates();
    ASSERT_GT(g.start_gate_count, 0);
    const float *gate = g.start_gates[g.start_gate_count / 2];
    const float a = g.start_gate_angle[g.start_gate_count / 2];
    // Behind the gate at a rider's height, looking down the start straight.
    const float fx = -std::sin(a), fz = -std::cos(a);
    // Twelve feet back from the middle gate, against the view direction. At angle 0 the view runs
    // along negative z, so the camera stands at the gate's z plus 12.
    const float bx = gate[0] - 12.0f * fx, bz = gate[2] - 12.0f * fz;
    camera(bx, terrain_height_at(t, bx, bz) + 5.0f, bz, fx, -0.12f, fz);
    frames(t, 100);
    draw_view(t, 0.8f);
    const auto start = read_back();
    save("ground_start.png", start);
    // Only the lower third must be free of background, as the sky shows further up.
    EXPECT_EQ(holes(start, kGlTestSide / 3), 0);
    EXPECT_GT(t->stat_vertices, 100);

    // The small z part keeps the view just off vertical, so draw_view gets its right vector from
    // the direction and not from the fallback.
    camera(0.5f * t->extent, 600.0f, 0.5f * t->extent, 0.0f, -1.0f, 0.001f);
    frames(t, 100);
    draw_view(t, 0.45f);
    const auto above = read_back();
    save("ground_above.png", above);
    EXPECT_EQ(holes(above, kGlTestSide), 0);
    gates_free();
    terrain_free(t);

    ASSERT_EQ(terrain_load(t, "@meadow"), 1) << recent_console();
    camera(40.0f, terrain_height_at(t, 40.0f, 40.0f) + 60.0f, 40.0f, 1.0f, -0.35f, 1.0f);
    frames(t, 100);
    draw_view(t, 0.8f);
    save("ground_meadow.png", read_back());
    terrain_free(t);
    // Points the home back at the test's own data directory, so that later tests in this process
    // don't read the shipped tracks.
    setenv("ZV_HOME", (test_support::temp_home() + "/data").c_str(), 1);
    fs_reset();
}

TEST_F(GroundTest, PixelsShowTheTileARayThroughTheGroundHits) {
    run_options().ground_texture_skip = 0;
    build(6, 1, 0.0f);
    for (int z = 0; z < t->P; ++z)
        for (int x = 0; x < t->P; ++x)
            t->heights[x + z * t->P] = 3.0f * std::sin(x * 0.03f) + 2.0f * std::cos(z * 0.04f);
    // The two waves add up to at most 3 + 2 = 5. The metric from build() belongs to the old
    // heights and has to be computed again.
    t->min_height = -5.0f;
    t->max_height = 5.0f;
    ASSERT_EQ(terrain_metric_update(t, kTerrainBudgetUnlimited), 1);
    flat_tiles(t, 128);
    camera(60.0f, 30.0f, 70.0f, 1.0f, -0.45f, 0.8f);
    frames(t, 100);
    // Shared by the picture and the rays below. If the two differed, the rays would miss their
    // pixels.
    const float tan_half = 0.6f;
    draw_view(t, tan_half);
    const auto px = read_back();
    const float *f = t->view_dir;
    // Repeats the axes of draw_view. No fallback is needed, since this view is well off vertical.
    float r[3] = {-f[2], 0.0f, f[0]};
    const float rl = std::hypot(r[0], r[2]);
    r[0] /= rl;
    r[2] /= rl;
    const float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2],
                        r[0] * f[1] - r[1] * f[0]};
    int checked = 0, matched = 0;
    for (int py = 4; py < kGlTestSide; py += 6) {
        for (int pxl = 4; pxl < kGlTestSide; pxl += 6) {
            // The pixel centre mapped to -1..1, with y growing upwards because row 0 of the
            // picture is the bottom.
            const float nx = (pxl + 0.5f) / (kGlTestSide / 2) - 1, ny = (py + 0.5f) / (kGlTestSide / 2) - 1;
            float d[3];
            // Not normalised: its part along the view is 1, so s below measures depth along the
            // view and not length along the ray.
            for (int k = 0; k < 3; ++k) d[k] = f[k] + nx * tan_half * r[k] + ny * tan_half * u[k];
            float hit[3] = {0, 0, 0};
            bool found = false;
            // Marches in steps of 0.05 and stops at the first sample on or under the ground. A ray
            // that meets nothing within a depth of 150 is skipped.
            for (float s = 0; s < 150.0f && !found; s += 0.05f) {
                for (int k = 0; k < 3; ++k) hit[k] = t->camera_pos[k] + d[k] * s;
                found = hit[1] <= terrain_height_at(t, hit[0], hit[2]);
            }
            if (!found || hit[0] < 0 || hit[2] < 0 || hit[0] >= t->extent || hit[2] >= t->extent)
                continue;
            const float tx = hit[0] / t->tile_size, tz = hit[2] / t->tile_size;
            const float fx = tx - std::floor(tx), fz = tz - std::floor(tz);
            // Keeps only hits in the middle 40 percent of a tile both ways, where filtering, the
            // step size and a simplified mesh are unlikely to show the neighbour's colour.
            if (std::min({fx, fz, 1 - fx, 1 - fz}) < 0.3f) continue; // away from tile edges
            // The map has 64 tiles a side at this size, the same stride that flat_tiles used. At
            // shade 128 the pixel should show the tile's colour undimmed.
            const int kind = t->tile_map[static_cast<int>(tx) + static_cast<int>(tz) * 64];
            const uint8_t *p = &px[(static_cast<size_t>(py) * kGlTestSide + pxl) * 3];
            ++checked;
            matched += std::abs(p[0] - kColours[kind][0]) < 40 && std::abs(p[1] - kColours[kind][1]) < 40 &&
                       std::abs(p[2] - kColours[kind][2]) < 40;
        }
    }
    // Makes sure that enough rays count, as the ratio below would also hold for none.
    EXPECT_GT(checked, 100);
    EXPECT_GE(matched, checked * 9 / 10) << matched << " of " << checked;
}
