// The terrain mesh: a quadtree over the tiles, split near the camera and
// where the ground is rough, drawn back to front as triangle fans that leave
// no cracks between coarse and fine parts. The split rests on a per-node
// metric computed ahead of time (a slice per frame after edits).
#include "track/terrain.h"

#include "core/console.h"
#include "game/run_options.h"
#include "platform/velk_log.h"

#include <GL/gl.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Boundary directions around a node's centre, in steps of half its span:
// even k edge midpoints, odd k corners.
constexpr int kDirX[8] = {0, -1, -1, -1, 0, 1, 1, 1};
// Consecutive k are neighbouring points on the boundary, so a run of them after the centre forms a
// triangle fan. k = 1, the (-1, -1) corner, belongs to child 0, and k = 7, 5 and 3 to children 1,
// 3 and 2.
constexpr int kDirZ[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

// Children nearest first, by c = (centre x <= cell x) + 2 (centre z <= cell z);
// children numbered 0 (0,0), 1 (1,0), 2 (0,1), 3 (1,1).
constexpr int kNearness[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
// Turns a sequence written for c = 0 to the real nearest child. For c = 1 that is child 1, whose
// corner is k = 7, and (1 + 6) & 7 = 7; the other three children land on their corners by the same
// shift.
constexpr int kRotation[4] = {0, 6, 2, 4};

// One step of a node's drawing: a fan of this node (first direction, points)
// or the recursion into child N[child].
struct FanStep {
    int child; // -1: a fan
    // count includes both ends, so 4 points starting at 3 are 3, 4, 5 and 6. fan_build may leave
    // edge midpoints out of the run.
    int first, count;
};
constexpr FanStep F(int first, int count) { return {-1, first, count}; }
constexpr FanStep N(int child) { return {child, 0, 0}; }
// Entry 0 has no steps because node_draw handles a node with no split child itself, as one closed
// fan. In the other entries the fans and the children together go round the node exactly once.
struct FanSequence {
    int steps;
    FanStep step[5];
};
// By the set of split children (bit k = N_k), back to front.
constexpr FanSequence kSequences[16] = {
    {0, {}},
    {2, {F(2, 7), N(0)}},
    {3, {F(3, 4), N(1), F(0, 4)}},
    {3, {F(2, 5), N(1), N(0)}},
    {3, {F(4, 4), N(2), F(7, 4)}},
    {3, {F(4, 5), N(2), N(0)}},
    {4, {F(4, 3), N(1), N(2), F(0, 3)}},
    {4, {F(4, 3), N(2), N(1), N(0)}},
    {2, {N(3), F(6, 7)}},
    {4, {N(3), F(6, 3), F(2, 3), N(0)}},
    {3, {N(3), N(1), F(0, 5)}},
    {4, {N(3), N(1), F(2, 3), N(0)}},
    {3, {N(3), N(2), F(6, 5)}},
    {4, {N(3), N(2), F(6, 3), N(0)}},
    {4, {N(3), N(2), N(1), F(0, 3)}},
    {4, {N(3), N(2), N(1), N(0)}},
};

// The vertex-array form's buffer: the largest fan is the centre and 9 points.
struct FanBuffer {
    float vertex[10][3];
    float texcoord[10][2];
    uint8_t colour[10][4];
};

// State shared by the split, the fans and the statistics. terrain_split_update sets the camera
// cell that node_draw reads, and the array form points GL straight at fan, so this object must
// stay at one address while a terrain is drawn.
struct MeshModule {
    FanBuffer fan;
    // The cell behind the current split bits; it may lie outside the grid. Ground textures go by
    // the terrain's own camera_cell_x and camera_cell_z instead, so the two pairs can differ.
    int camera_cell_x = 0, camera_cell_z = 0;
    bool use_arrays = true;
    TerrainDrawStats stats{};
};
MeshModule g_mesh;

// Rows run along x. There is no bounds check: x and z must be in 0 .. P - 1.
inline float height(const Terrain *t, int x, int z) {
    return t->heights[x + static_cast<size_t>(z) * t->P];
}

// Lowest bit first within a byte: index 10 sets the bit of value 4 in byte 1. Bits are only added
// here, so clearing is left to the memset in terrain_split_update.
void bit_set(Terrain *t, int64_t index) {
    t->split_bits[index >> 3] |= static_cast<uint8_t>(1 << (index & 7));
}

// The detail a metric divides by: 0, negative or NaN is the finest.
float effective_detail(const Terrain *t) {
    // The comparison is written so that NaN fails it. Dividing by so small a number makes any real
    // error enormous, while a perfectly flat node keeps just its radius term.
    return t->lod_detail > 0.0f ? t->lod_detail : FLT_MIN;
}

// Clamped in floating point so any finite camera gives a usable cell.
int cell_of(float world, float spacing) {
    // Converting an out-of-range float to int is undefined, so the clamp has to come first. Both
    // limits are powers of two and exact as floats.
    const float c = std::clamp(std::floor(world / spacing), -1048576.0f, 1048576.0f);
    return static_cast<int>(c);
}

} // namespace

// ---- Error metric ------------------------------------------------------------

int terrain_metric_update(Terrain *t, int budget) {
    // The pass runs from the finest level up, since a node's metric needs those of the level
    // below. All loop positions live in s, so a call that runs out of budget returns 0 and the
    // next one re-enters the loops where it stopped. The result is 1 when nothing is left to do.
    TerrainLodPass &s = t->lod_pass;
    if (!t->heights || !t->lod_metric || !t->lod_metric_next) return 1;
    if (s.change_seen == t->change_count) return 1;
    // A count of zero or more means no pass is running, and a negated count marks one in progress.
    // An edit during a pass does not restart it: a pass begun at count 7 ends by recording 7, and
    // if the count is 8 by then the next call starts again.
    if (s.change_seen >= 0) {
        s = TerrainLodPass{};
        s.change_seen = -t->change_count;
        s.level = t->n;
    }
    const int n = t->n;
    const double detail = effective_detail(t);
    const double extent = t->extent;
    int64_t left = budget;
    for (; s.level >= 0; --s.level) {
        const int i = s.level;
        const int side = 1 << i;
        // Grid cells along a node's side. P - 1 has to be a multiple of 1 << n, or the nodes of a
        // level would not reach the far border.
        const int span = (t->P - 1) >> i;
        // Half the diagonal of a square of side extent / 2^i, the distance from a node's centre to
        // its corners. A side of 100 gives about 70.7.
        const double r = extent * std::ldexp(1.0, -i) / std::sqrt(2.0);
        for (; s.row < side; ++s.row) {
            for (; s.column < side; ++s.column) {
                const int j = s.column, k = s.row;
                const int x0 = j * span, z0 = k * span, x1 = x0 + span, z1 = z0 + span;
                const double h00 = height(t, x0, z0), h10 = height(t, x1, z0);
                const double h01 = height(t, x0, z1), h11 = height(t, x1, z1);
                // The diagonals alternate like a chessboard: node (0, 0) has this one, while (1,
                // 0) and (0, 1) have the other.
                const bool anti = ((j ^ k) & 1) == 0; // diagonal (x1, z0) - (x0, z1)
                for (; s.triangle < 2; ++s.triangle) {
                    // A flat charge for starting a triangle. It is tied to row 0 so that a
                    // triangle resumed in the middle is not charged twice.
                    if (s.triangle_row == 0) left -= 10;
                    while (s.triangle_row <= span) {
                        const int v = s.triangle_row;
                        int u0, u1;
                        if (anti) {
                            // With span 4 and v = 1 the first triangle takes columns 0 to 3 and
                            // the second 3 to 4. Points on the diagonal are measured in both,
                            // which cannot change a maximum.
                            u0 = s.triangle == 0 ? 0 : span - v;
                            u1 = s.triangle == 0 ? span - v : span;
                        } else {
                            u0 = s.triangle == 0 ? v : 0;
                            u1 = s.triangle == 0 ? span : v;
                        }
                        double worst = s.running_max;
                        const double fv = static_cast<double>(v) / span;
                        for (int u = u0; u <= u1; ++u) {
                            const double fu = static_cast<double>(u) / span;
                            double plane;
                            if (anti) {
                                // Each plane starts from the triangle's right-angle corner, h00 or
                                // h11, and adds the slopes along its two short sides, so it meets
                                // the three corner heights exactly.
                                plane = s.triangle == 0
                                            ? h00 + (h10 - h00) * fu + (h01 - h00) * fv
                                            : h11 + (h01 - h11) * (1.0 - fu) + (h10 - h11) * (1.0 - fv);
                            } else {
                                // Here the plane is followed from h00 along two sides to h11:
                                // first along x and then z for one triangle, the other way round
                                // for the second.
                                plane = s.triangle == 0 ? h00 + (h10 - h00) * fu + (h11 - h10) * fv
                                                        : h00 + (h01 - h00) * fv + (h11 - h01) * fu;
                            }
                            worst = std::max(worst, std::fabs(height(t, x0 + u, z0 + v) - plane));
                        }
                        // Saved after each row, so the worst error so far survives a pause; it
                        // carries over from the first triangle to the second.
                        s.running_max = static_cast<float>(worst);
                        // A row costs its points less two. At span 2 the rows of 3, 2 and 1 points
                        // cost 1, 0 and -1, which leaves the flat 10 for a triangle and 20 for a
                        // node.
                        left -= (u1 - u0 + 1) - 2;
                        ++s.triangle_row;
                        // Tested after the row has been counted, so even a budget of 0 moves the
                        // pass on by a row. If that was the last row, the saved value is span + 1
                        // and the next call goes straight past the while loop.
                        if (left < 0) {
                            s.budget = 0;
                            return 0;
                        }
                    }
                    // The counters are cleared after their loops, not before them: clearing on
                    // entry would throw away the position of a resumed pass.
                    s.triangle_row = 0;
                }
                s.triangle = 0;
                const double e = s.running_max;
                s.running_max = 0.0f;
                // The distance from the centre within which the node's own error calls for a
                // split, squared below to compare with a squared distance. An error of 0.5 with
                // detail 0.01 and r = 20 gives 70, so a metric of 4900.
                const double own = e / detail + r;
                double metric = own * own;
                if (i < n) {
                    // The eight nodes one level down that share an edge with this node's 2 x 2
                    // children. If one of them were split while this node was not, sizes two
                    // levels apart would meet at that edge, which the fans cannot join.
                    static constexpr int kAround[8][2] = {{0, -1}, {1, -1}, {2, 0},  {2, 1},
                                                          {1, 2},  {0, 2},  {-1, 1}, {-1, 0}};
                    const int child_side = side * 2;
                    double around = 0.0;
                    for (const auto &o : kAround) {
                        const int cx = 2 * j + o[0], cz = 2 * k + o[1];
                        // Along the terrain's border some of these neighbours do not exist.
                        if (cx < 0 || cz < 0 || cx >= child_side || cz >= child_side) continue;
                        around = std::max(
                            around, static_cast<double>(
                                        t->lod_metric_next[terrain_node_index(i + 1, cx, cz)]));
                    }
                    // From this node's centre to the centre of such a neighbour is (0.5, 1.5)
                    // child sides, or sqrt(10) / 2 = 1.5811 of them. The factor just above one
                    // half makes it 1.5827, which leaves a little room for rounding.
                    const double margin =
                        std::ldexp(1.0, -(i + 1)) * extent * 3.1622777 * 0.50048828125;
                    // By the triangle inequality, a camera close enough to split the neighbour is
                    // also within sqrt(around) + margin of this centre, so this node splits too.
                    double m = std::sqrt(around) + margin;
                    m *= m;
                    // The metric is also kept no smaller than that of any child.
                    for (int c = 0; c < 4; ++c)
                        m = std::max(m, static_cast<double>(t->lod_metric_next[terrain_node_index(
                                            i + 1, 2 * j + (c & 1), 2 * k + (c >> 1))]));
                    metric = std::max(metric, m);
                }
                t->lod_metric_next[terrain_node_index(i, j, k)] = static_cast<float>(metric);
            }
            s.column = 0;
        }
        s.row = 0;
    }
    // The split reads lod_metric alone, so it sees the previous complete metric until this
    // exchange. The old array becomes the space for the next pass.
    std::swap(t->lod_metric, t->lod_metric_next);
    // Taken before the reset below, which would wipe it.
    const int32_t started = -s.change_seen;
    s = TerrainLodPass{};
    s.change_seen = started;
    s.level = n;
    return 1;
}

// ---- Split decision ------------------------------------------------------------

int terrain_split_update(Terrain *t) {
    // A return of 0 makes terrain_draw skip the frame. The least n also matters for the shift by 2
    // * (n - 5) below, which must not be negative.
    if (!t->split_bits || !t->lod_metric || t->n < kTerrainMinN) return 0;
    const float cam_x = t->camera_pos[0], cam_z = t->camera_pos[2];
    // Checked before the bits are cleared, so a bad camera leaves the last split as it was.
    if (!std::isfinite(cam_x) || !std::isfinite(t->camera_pos[1]) || !std::isfinite(cam_z))
        return 0;
    const int n = t->n;
    const int cx = cell_of(cam_x, t->spacing), cz = cell_of(cam_z, t->spacing);
    g_mesh.camera_cell_x = cx;
    g_mesh.camera_cell_z = cz;
    const int64_t nodes = terrain_node_count(1 << n);
    std::memset(t->split_bits, 0, static_cast<size_t>((nodes + 7) / 8));
    // Every node of depths 0 .. n-6 and the first of depth n-5: nothing drawn
    // is larger than a 64 x 64-tile block texture.
    const int64_t first = ((int64_t{1} << (2 * (n - 5))) - 1) / 3 + 1;
    // Whole bytes first, then the remaining bits. For n = 8, first is (64 - 1) / 3 + 1 = 22: bytes
    // 0 and 1 are filled and bits 16 to 21 set singly.
    for (int64_t b = 0; b < first / 8; ++b) t->split_bits[b] = 0xff;
    for (int64_t b = first / 8 * 8; b < first; ++b) bit_set(t, b);

    // Ring windows, finest first; each coarser window holds the parents of
    // the finer window's neighbours, and every window stays inside its level.
    int prev_x0 = 0, prev_x1 = 0, prev_z0 = 0, prev_z1 = 0;
    // Finest first, because each window is fitted to the one before it. These bits go in whatever
    // the metric says, so the ground around the camera is fine even where it is flat.
    for (int i = n; i >= 1; --i) {
        const int side = 1 << i;
        int x0 = 0, x1 = side, z0 = 0, z1 = side;
        if (side >= 4) {
            // Centres four nodes on the node boundary nearest the camera. At i = n, cell 21 gives
            // (21 - 1) >> 1 = 10, less 1 is 9: nodes 9 to 12, or cells 18 to 25 at two cells a
            // node. A camera off the grid gets the four nodes at that border.
            const int u = std::clamp(((cx - (1 << (n - i))) >> (n - i + 1)) - 1, 0, side - 4);
            const int v = std::clamp(((cz - (1 << (n - i))) >> (n - i + 1)) - 1, 0, side - 4);
            x0 = u;
            x1 = u + 4;
            z0 = v;
            z1 = v + 4;
            if (i < n) {
                // This window covers finer columns 2u to 2u + 7. With u = 3 and a finer window
                // starting at 6, its outside neighbour is 5, whose parent 2 lies just before the
                // window, so the window grows by one. The other three sides follow the same rule.
                if (prev_x0 == 2 * u) --x0;
                if (prev_x1 == 2 * u + 8) ++x1;
                if (prev_z0 == 2 * v) --z0;
                if (prev_z1 == 2 * v + 8) ++z1;
            }
            // The growth can step past the border, and bits outside the level would belong to
            // other nodes.
            x0 = std::max(x0, 0);
            z0 = std::max(z0, 0);
            x1 = std::min(x1, side);
            z1 = std::min(z1, side);
        }
        for (int z = z0; z < z1; ++z)
            for (int x = x0; x < x1; ++x) bit_set(t, terrain_node_index(i, x, z));
        // The widened and trimmed bounds are kept, since the next level must surround what was
        // really set.
        prev_x0 = x0;
        prev_x1 = x1;
        prev_z0 = z0;
        prev_z1 = z1;
    }

    // Metric test from the root: split where the squared horizontal distance
    // to the node's centre is within the node's metric.
    struct Walk {
        Terrain *t;
        float x, z;
        // Adds bits to those already set and goes down only from nodes that pass. A failed test
        // leaves the ring bits beneath it in place.
        void test(int d, int a, int b) {
            const int64_t index = terrain_node_index(d, a, b);
            const int h = (t->P - 1) >> (d + 1);
            const float xc = static_cast<float>((2 * a + 1) * h) * t->spacing;
            const float zc = static_cast<float>((2 * b + 1) * h) * t->spacing;
            const float D = (xc - x) * (xc - x) + (zc - z) * (zc - z);
            // Negated so that a NaN metric counts as no split.
            if (!(t->lod_metric[index] > D)) return;
            bit_set(t, index);
            // The finest nodes have a bit but no children. For them it means that the node is
            // drawn by its own fan, not as a quarter of its parent's.
            if (d >= t->n) return;
            for (int c = 0; c < 4; ++c) test(d + 1, 2 * a + (c & 1), 2 * b + (c >> 1));
        }
    } walk{t, cam_x, cam_z};
    walk.test(0, 0, 0);
    return 1;
}

// ---- Fans ------------------------------------------------------------------

namespace {

// Whether boundary point k of node (d, a, b) is emitted: corners always, an
// edge midpoint when the same-depth neighbour across it is outside or split.
bool point_emitted(const Terrain *t, int d, int a, int b, int k) {
    if (k & 1) return true;
    const int na = a + kDirX[k], nb = b + kDirZ[k];
    const int side = 1 << d;
    // No neighbour shares the terrain's outer edge, so an extra point there cannot open a gap.
    if (na < 0 || nb < 0 || na >= side || nb >= side) return true;
    // An unset neighbour is covered by a quarter of its parent's fan, whose side here is one
    // straight line. A midpoint at another height would leave a crack, so it is dropped; a set
    // neighbour applies the same test and keeps the same point.
    return terrain_node_split(t, terrain_node_index(d, na, nb)) != 0;
}

// Fills the fan buffer; returns the vertex count (centre included).
int fan_build(Terrain *t, int d, int a, int b, int first, int count, int level) {
    const int h = (t->P - 1) >> (d + 1);
    const int cx = (2 * a + 1) * h, cz = (2 * b + 1) * h;
    const int w = 2 << level; // grid cells a side of one ground texture
    // The texture is picked from the centre, which is inside the node, because a point on its far
    // edge could already round into the next texture. At level 0, w is 2: a centre at 7 gives
    // origin 6, and points 6, 7 and 8 get coordinates 0, 0.5 and 1.
    const int ox = cx / w * w, oz = cz / w * w;
    const float inv_w = 1.0f / static_cast<float>(w);
    int vertices = 0;
    // Appends one vertex without a bounds check; count must not exceed 9, which with the centre
    // fills the buffer.
    auto put = [&](int gx, int gz) {
        FanBuffer &f = g_mesh.fan;
        f.vertex[vertices][0] = static_cast<float>(gx) * t->spacing;
        f.vertex[vertices][1] = height(t, gx, gz);
        f.vertex[vertices][2] = static_cast<float>(gz) * t->spacing;
        f.texcoord[vertices][0] = static_cast<float>(gx - ox) * inv_w;
        f.texcoord[vertices][1] = static_cast<float>(gz - oz) * inv_w;
        std::memset(f.colour[vertices], 255, 4);
        ++vertices;
    };
    // The centre has to come first, as GL uses the first vertex of a fan in all its triangles.
    put(cx, cz);
    for (int p = 0; p < count; ++p) {
        // The wrap lets a run pass k = 7. First 1 with count 9 ends on point 1 again and closes
        // the fan.
        const int k = (first + p) & 7;
        if (!point_emitted(t, d, a, b, k)) continue;
        put(cx + kDirX[k] * h, cz + kDirZ[k] * h);
        ++t->stat_vertices;
    }
    return vertices;
}

// Both forms build their vertices with fan_build, so they draw the same shape.
void fan_draw(Terrain *t, int d, int a, int b, int first, int count, int level) {
    ++g_mesh.stats.fans;
    if (g_mesh.use_arrays) terrain_fan_arrays(t, d, a, b, first, count, level);
    else terrain_fan_immediate(t, d, a, b, first, count, level);
}

// The finest ground-texture level that covers the node and holds its image.
int node_texture_level(const Terrain *t, int d, int a, int b) {
    const int n = t->n;
    const int tx = a << (n - d), tz = b << (n - d);
    const int skip = std::max(0, run_options().ground_texture_skip);
    // A texture of level L covers 2^L tiles a side and the node 2^(n - d), so no level below n - d
    // can hold it. For a node wider than 32 tiles the loop does not run and the result is 6, as it
    // is when no level has the image.
    for (int L = std::max(n - d, skip); L <= 5; ++L) {
        if (!terrain_ring_level_used(t, L)) continue;
        const int x0 = terrain_ring_origin(t, L, t->camera_cell_x);
        const int z0 = terrain_ring_origin(t, L, t->camera_cell_z);
        const int sx = tx >> L, sz = tz >> L;
        // A level holds 4 x 4 textures from its origin; a node outside that window tries the next
        // coarser one.
        if (sx < x0 || sx >= x0 + 4 || sz < z0 || sz >= z0 + 4) continue;
        if (t->ring_valid[L][(sz - z0) & 3][(sx - x0) & 3]) return L;
    }
    return 6;
}

// Draws a node and, through its split children, all beneath it. An unsplit child gets no call of
// its own: it is a quarter of this node's fan.
void node_draw(Terrain *t, int d, int a, int b) {
    const int n = t->n;
    const int span = (t->P - 1) >> d;
    // Cull: the corner farthest along the view, at the height that way.
    const float *v = t->view_dir;
    // If even this corner is behind the plane through the camera, so is the whole node. Using the
    // height limits of the whole terrain keeps nodes that could be dropped but loses none in front
    // of the plane.
    const int gx = a * span + (v[0] >= 0.0f ? span : 0);
    const int gz = b * span + (v[2] >= 0.0f ? span : 0);
    const float corner[3] = {static_cast<float>(gx) * t->spacing,
                             v[1] >= 0.0f ? t->max_height : t->min_height,
                             static_cast<float>(gz) * t->spacing};
    const float dot = (corner[0] - t->camera_pos[0]) * v[0] +
                      (corner[1] - t->camera_pos[1]) * v[1] +
                      (corner[2] - t->camera_pos[2]) * v[2];
    // This also drops the children, which lie within the same bounds.
    if (dot < 0.0f) return;

    const int level = node_texture_level(t, d, a, b);
    int split = 0;
    const int h = span / 2;
    const int c = (((2 * a + 1) * h <= g_mesh.camera_cell_x) ? 1 : 0) +
                  (((2 * b + 1) * h <= g_mesh.camera_cell_z) ? 2 : 0);
    const int *order = kNearness[c];
    if (d < n) {
        for (int k = 0; k < 4; ++k) {
            // Bit k stands for the k-th nearest child, not for child k. With c = 1 and child 3
            // alone split, k is 1 and split is 2: a fan from (3 + 6) & 7 = 1 over 4 points, then
            // child 3, then 4 points from 6. The gap between points 4 and 6 is child 3's quarter.
            const int child = order[k];
            if (terrain_node_split(t, terrain_node_index(d + 1, 2 * a + (child & 1),
                                                         2 * b + (child >> 1))))
                split |= 1 << k;
        }
    }
    if (!split) {
        terrain_bind_ground_texture(t, d, a, b, level);
        fan_draw(t, d, a, b, 1, 9, level);
        return;
    }
    const FanSequence &seq = kSequences[split];
    for (int s = 0; s < seq.steps; ++s) {
        const FanStep &step = seq.step[s];
        if (step.child >= 0) {
            const int child = order[step.child];
            node_draw(t, d + 1, 2 * a + (child & 1), 2 * b + (child >> 1));
        } else {
            // Bound again before each fan, because a child drawn in between may have left another
            // texture bound.
            terrain_bind_ground_texture(t, d, a, b, level);
            fan_draw(t, d, a, b, (step.first + kRotation[c]) & 7, step.count, level);
        }
    }
}

} // namespace

void terrain_fan_immediate(Terrain *t, int d, int a, int b, int first, int count, int level) {
    const int vertices = fan_build(t, d, a, b, first, count, level);
    const FanBuffer &f = g_mesh.fan;
    glColor4ub(255, 255, 255, 255);
    glBegin(GL_TRIANGLE_FAN);
    for (int i = 0; i < vertices; ++i) {
        glTexCoord2fv(f.texcoord[i]);
        glVertex3fv(f.vertex[i]);
    }
    glEnd();
}

void terrain_fan_arrays(Terrain *t, int d, int a, int b, int first, int count, int level) {
    const int vertices = fan_build(t, d, a, b, first, count, level);
    // Relies on the array pointers set in terrain_draw. GL has read client arrays by the time this
    // call returns, so the next fan may overwrite the buffer.
    glDrawArrays(GL_TRIANGLE_FAN, 0, vertices);
}

void terrain_draw(Terrain *t) {
    // On failure the counters, the statistics and the stamp keep their values from the last frame
    // drawn.
    if (!terrain_split_update(t)) return;
    t->stat_vertices = 0;
    // One bit for each axis, set when the direction is not negative: (+, -, +) gives 1 + 4 = 5.
    t->view_octant = (t->view_dir[0] >= 0.0f ? 1 : 0) | (t->view_dir[1] >= 0.0f ? 2 : 0) |
                     (t->view_dir[2] >= 0.0f ? 4 : 0);
    terrain_bind_reset();
    g_mesh.stats = TerrainDrawStats{};
    // The difference from this count after drawing is the number of binds in this frame.
    const int64_t binds = terrain_bind_count();
    g_mesh.use_arrays = !run_options().no_vertex_arrays;
    glColor4ub(255, 255, 255, 255);
    // The pointers are set once because all fans reuse one buffer. The colour array stays off, so
    // the white set above applies to each vertex.
    if (g_mesh.use_arrays) {
        glVertexPointer(3, GL_FLOAT, 0, g_mesh.fan.vertex);
        glTexCoordPointer(2, GL_FLOAT, 0, g_mesh.fan.texcoord);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, g_mesh.fan.colour);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
    }
    node_draw(t, 0, 0, 0);
    g_mesh.stats.binds = static_cast<int32_t>(terrain_bind_count() - binds);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    // Wraps to 1 before the signed count could overflow, so it does not return to 0.
    t->ground_stamp = t->ground_stamp >= INT_MAX ? 1 : t->ground_stamp + 1;
}

TerrainDrawStats terrain_draw_stats() { return g_mesh.stats; }

// ---- Frame updates -------------------------------------------------------------

void terrain_update_frame(Terrain *t) {
    // The metric advances by a budget of 1000 a frame. Its result can be ignored: an unfinished
    // pass goes on in the next frame, and drawing uses the old metric meanwhile.
    if (!t->heights) return;
    terrain_gpu_prepare(t);
    terrain_metric_update(t, 1000);
    terrain_shading_upload(t, 1);
}

void terrain_update_all(Terrain *t) {
    if (!t->heights) return;
    terrain_gpu_prepare(t);
    // Intended to finish the metric within this call, where the per-frame form spreads it out.
    terrain_metric_update(t, kTerrainBudgetUnlimited);
    terrain_shading_upload(t, 1);
    // A cell far off the grid. node_texture_level takes its ring origins from this field, so it
    // has to be set again before the textures near the camera can be found.
    t->camera_cell_x = -999999;
}

// ---- Crack check ---------------------------------------------------------------

int terrain_check_cracks(Terrain *t) {
    // Reads the split bits as they stand, so it reports on the last terrain_split_update. The
    // result counts offending children, and one edge can add two.
    if (!t->split_bits || t->n < kTerrainMinN) return 0;
    const int n = t->n;
    int cracks = 0;
    // Every drawn unsplit node: a child, not split, of a split node.
    for (int d = 1; d <= n; ++d) {
        const int side = 1 << d;
        for (int b = 0; b < side; ++b) {
            for (int a = 0; a < side; ++a) {
                if (!terrain_node_split(t, terrain_node_index(d - 1, a >> 1, b >> 1))) continue;
                const bool self = terrain_node_split(t, terrain_node_index(d, a, b));
                if (self || d >= n) continue; // split: its own children are checked

                for (int k = 0; k < 8; k += 2) {
                    const int na = a + kDirX[k], nb = b + kDirZ[k];
                    if (na < 0 || nb < 0 || na >= side || nb >= side) continue;
                    if (!terrain_node_split(t, terrain_node_index(d, na, nb))) continue;
                    // The two children of the neighbour along the shared edge.
                    for (int e = 0; e < 2; ++e) {
                        int ca = 2 * na, cb = 2 * nb;
                        // Picks the row or column of children that touches this node. For node (4,
                        // 4) and neighbour (4, 3) the children are in rows 6 and 7, and row 7 lies
                        // on the shared edge.
                        if (kDirX[k] == 0) {
                            ca += e;
                            cb += kDirZ[k] < 0 ? 1 : 0;
                        } else {
                            cb += e;
                            ca += kDirX[k] < 0 ? 1 : 0;
                        }
                        // A split child here puts nodes two levels apart side by side: its
                        // midpoint on the edge has no partner in the larger node's fan.
                        if (terrain_node_split(t, terrain_node_index(d + 1, ca, cb))) {
                            if (cracks == 0) velk_log("Found a crack!\n");
                            ++cracks;
                        }
                    }
                }
            }
        }
    }
    return cracks;
}
