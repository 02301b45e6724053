// Gradient profiles, their values on the ground, the refit to the terrain,
// the placement and edit drags, and the reference surface at coarser
// triangulations.
#include "editor/gradient.h"

#include "track/terrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Lengths below this count as zero: the direction of such a line is noise.
constexpr float kTinyLength = 1e-6f;

// A list without storage counts as empty whatever its count says, so the loops and early returns
// built on this do not touch a null array.
inline int point_count(const Gradient &g) {
    return g.points.data ? g.points.count : 0;
}
inline const GradientPoint &pt(const Gradient &g, int i) {
    return g.points.data[i];
}
// The type at index i describes the segment from point i to point i + 1. A missing entry reads as
// a line, so a types list shorter than the points is still usable.
inline uint8_t type_of(const Gradient &g, int i) {
    return (g.types.data && i >= 0 && i < g.types.count) ? g.types.data[i]
                                                         : static_cast<uint8_t>(kSegmentLine);
}

// Slope of segment k, 0 for a missing or zero-length one.
float segment_slope(const Gradient &g, int k) {
    const int N = point_count(g);
    if (k < 0 || k + 1 >= N) return 0.0f;
    const float dt = pt(g, k + 1).t - pt(g, k).t;
    // Written as a negated comparison so that NaN and points out of order give 0 too, not just
    // equal distances.
    if (!(dt > 0.0f)) return 0.0f;
    return (pt(g, k + 1).h - pt(g, k).h) / dt;
}

// Distance of point b from the line through a and c in the profile plane.
float off_line(GradientPoint a, GradientPoint b, GradientPoint c) {
    const float dt = c.t - a.t, dh = c.h - a.h;
    const float len = std::sqrt(dt * dt + dh * dh);
    if (!(len > 0.0f)) return std::hypot(b.t - a.t, b.h - a.h);
    // The cross product of a-c and a-b over the length of a-c. For a (0, 0), b (1, 1), c (2, 0) it
    // is |2 * 1 - 0 * 1| / 2 = 1.
    return std::fabs(dt * (b.h - a.h) - dh * (b.t - a.t)) / len;
}

// Indices off the grid read the nearest border sample, so the surface continues level outwards. P
// must be at least 1, which the public callers check.
inline int clamp_index(int i, int P) {
    return i < 0 ? 0 : (i >= P ? P - 1 : i);
}

inline float ref_at(const Terrain *t, const float *ref, int ix, int iz) {
    return ref[clamp_index(ix, t->P) + static_cast<size_t>(clamp_index(iz, t->P)) * t->P];
}

// The corner interpolation shared by the point and vertex forms: cell size
// d, cell corner (x0, z0) a multiple of d, offsets fx, fz in grid cells.
float coarse_height(const Terrain *t, const float *ref, int d, int x0, int z0, float fx, float fz) {
    int a, b;
    float w;
    // Cells alternate their diagonal like a checkerboard, by the parity of x0 / d and z0 / d. With
    // equal parity it runs from (x0, z0) to (x0 + d, z0 + d), otherwise between the other two
    // corners. (a, c) is the right-angled corner of the triangle and w, l are the distances from
    // it along x and z.
    if (((x0 & d) != 0) == ((z0 & d) != 0)) {
        a = x0 + d;
        b = x0;
        w = static_cast<float>(d) - fx;
    } else {
        a = x0;
        b = x0 + d;
        w = fx;
    }
    int c = z0, e = z0 + d;
    float l = fz;
    const float df = static_cast<float>(d);
    // The point lies beyond the diagonal, so the same formula is used from the opposite corner.
    // With d = 1, x0 = z0 = 0, fx = 0.25 and fz = 0.5, w + l = 1.25 becomes w = 0.25, l = 0.5
    // measured from corner (0, 1).
    if (w + l > df) {
        w = df - w;
        l = df - l;
        std::swap(a, b);
        std::swap(c, e);
    }
    const float rac = ref_at(t, ref, a, c);
    return rac + w / df * (ref_at(t, ref, b, c) - rac) + l / df * (ref_at(t, ref, a, e) - rac);
}

inline int cell_size(const Terrain *t, int level) {
    // With n = 8, level 8 gives cells of 1, level 6 cells of 4 and level -1 cells of 512. The
    // result is a power of two, which the masks ~(d - 1) and the parity test in coarse_height rely
    // on.
    return 1 << std::clamp(t->n - level, 0, t->n + 1);
}

// Grid coordinate clamped in float to a range past the grid on both sides
// (beyond it the clamped samples read the border anyway).
inline float grid_coord(float v, float s, int P) {
    // The bound comes before the callers convert to int, since that conversion is undefined for
    // NaN and for values outside the range of int.
    float g = v / s;
    if (!(g >= static_cast<float>(-2 * P))) g = static_cast<float>(-2 * P); // also NaN
    if (g > static_cast<float>(2 * P)) g = static_cast<float>(2 * P);
    return g;
}

} // namespace

float gradient_length(const Gradient &g) {
    const float len = std::hypot(g.p1[0] - g.p0[0], g.p1[1] - g.p0[1]);
    return std::isfinite(len) ? len : 0.0f;
}

// Placement depends on this: a flat profile may be stretched freely, while one with a shape keeps
// its length. A profile without points counts as flat.
bool gradient_is_flat(const Gradient &g) {
    const int N = point_count(g);
    if (N > 2) return false;
    for (int i = 0; i < N; ++i)
        if (pt(g, i).h != 0.0f) return false;
    return true;
}

float gradient_segment_height_of(const Gradient &g, int i, float f) {
    const int N = point_count(g);
    if (N == 0) return 0.0f;
    if (i < 0) i = 0;
    if (i >= N - 1) return pt(g, i < N ? i : N - 1).h;
    const float L = pt(g, i + 1).t - pt(g, i).t;
    const float h0 = pt(g, i).h, h1 = pt(g, i + 1).h;
    // The slopes are per unit of t, but f runs from 0 to 1, so they are scaled by the segment's
    // length. With just the points (0, 0) and (2, 4), m0 = m1 = 4, the square and cubic terms
    // cancel and the height is 4 f, a straight line.
    const float m0 = gradient_slope_of(g, i) * L, m1 = gradient_slope_of(g, i + 1) * L;
    return h0 + m0 * f + (3.0f * (h1 - h0) - 2.0f * m0 - m1) * f * f +
           (m0 + m1 + 2.0f * (h0 - h1)) * f * f * f;
}

float gradient_slope_of(const Gradient &g, int i) {
    const int N = point_count(g);
    if (N < 2) return 0.0f;
    if (i <= 0) return segment_slope(g, 0);
    if (i >= N - 1) return segment_slope(g, N - 2);
    // A curve next to a line takes the line's slope, so the two join without a kink. Between two
    // lines the earlier one decides. Between two curves the slopes are averaged: 1 and 3 give 2.
    if (type_of(g, i - 1) != kSegmentCurve) return segment_slope(g, i - 1);
    if (type_of(g, i) != kSegmentCurve) return segment_slope(g, i);
    return 0.5f * (segment_slope(g, i - 1) + segment_slope(g, i));
}

float gradient_profile_height_of(const Gradient &g, float t) {
    const int N = point_count(g);
    if (N == 0) return 0.0f;
    if (!(t >= pt(g, 0).t)) return pt(g, 0).h; // also NaN
    for (int i = 0; i + 1 < N; ++i) {
        const float t0 = pt(g, i).t, t1 = pt(g, i + 1).t;
        // The interval is open at its end, so a segment of no length is skipped and t1 - t0 cannot
        // be 0 below. Where two points share a distance, the later one gives the height there.
        if (t0 <= t && t < t1) {
            const float f = (t - t0) / (t1 - t0);
            if (type_of(g, i) == kSegmentCurve) return gradient_segment_height_of(g, i, f);
            return pt(g, i).h + (t - t0) * (pt(g, i + 1).h - pt(g, i).h) / (t1 - t0);
        }
    }
    return pt(g, N - 1).h;
}

float gradient_linear_value_of(const Gradient &g, float x, float z) {
    if (point_count(g) == 0) return 0.0f;
    const float dx = g.p1[0] - g.p0[0], dz = g.p1[1] - g.p0[1];
    const float len = gradient_length(g);
    // A line of no length has no direction: the profile's start holds.
    if (len < kTinyLength) return gradient_profile_height_of(g, 0.0f);
    // The projection onto the line, in ground units. For p0 (0, 0) and p1 (10, 0) the point (3, 7)
    // gives t = 3: the offset sideways does not count. Points before p0 or past p1 can fall
    // outside the profile and then read its end heights.
    const float t = ((x - g.p0[0]) * dx + (z - g.p0[1]) * dz) / len;
    return gradient_profile_height_of(g, t);
}

float gradient_radial_value_of(const Gradient &g, float x, float z) {
    if (point_count(g) == 0) return 0.0f;
    const float vx = x - g.p0[0], vz = z - g.p0[1];
    const float len = gradient_length(g);
    float dist = std::hypot(vx, vz);
    if (len >= kTinyLength) {
        const float ax = (g.p1[0] - g.p0[0]) / len, az = (g.p1[1] - g.p0[1]) / len;
        const float va = vx * ax + vz * az;
        // Behind p0 the distance is taken from the line's axis, not from p0, so the profile runs
        // straight back from the half circle in front. With p0 at the origin and p1 on +x, (4, 3)
        // reads t = 5 but (-5, 3) reads t = 3. Both forms agree at va = 0.
        if (va < 0.0f) dist = std::hypot(vx - va * ax, vz - va * az);
    }
    return gradient_profile_height_of(g, dist);
}

void gradient_free_profile(Gradient &g) {
    grow_free(g.points);
    grow_free(g.types);
}

bool gradient_point_insert(Gradient &g, int i, GradientPoint p, uint8_t type) {
    const int N = point_count(g);
    if (g.types.data && g.types.count != N) g.types.count = std::min(g.types.count, N);
    i = std::clamp(i, 0, N);
    // Both lists grow before anything is shifted, so a failure can be undone by lowering the count
    // again. Padding already added to the types may stay, but a missing type reads as a line
    // anyway.
    if (!grow_append(g.points, p)) return false;
    while (g.types.count < N) // a types list shorter than the points: pad with Line
        if (!grow_append(g.types, static_cast<uint8_t>(kSegmentLine))) break;
    if (g.types.count != N || !grow_append(g.types, type)) {
        --g.points.count;
        return false;
    }
    // The ranges overlap, hence memmove. Inserting at 1 among 3 points moves two of them from 1..2
    // to 2..3; inserting at the end moves none.
    std::memmove(&g.points.data[i + 1], &g.points.data[i], sizeof(GradientPoint) * (N - i));
    g.points.data[i] = p;
    std::memmove(&g.types.data[i + 1], &g.types.data[i], static_cast<size_t>(N - i));
    g.types.data[i] = type;
    return true;
}

// Both lists must lose the same index to stay paired. The segment starting at i goes with its
// point, and the one before it now reaches the next point with its own type.
void gradient_point_remove(Gradient &g, int i) {
    grow_remove(g.points, i);
    grow_remove(g.types, i);
}

void gradient_reset_profile_of(Gradient &g) {
    grow_clear(g.points);
    grow_clear(g.types);
    // Two points at height 0 keep the profile flat, so Placement can go on changing its length
    // afterwards.
    const float L = gradient_length(g);
    gradient_point_insert(g, 0, GradientPoint{0.0f, 0.0f}, kSegmentLine);
    gradient_point_insert(g, 1, GradientPoint{L, 0.0f}, kSegmentLine);
}

void gradient_set_from_terrain_of(Gradient &g, const Terrain *terrain, const float *reference) {
    // The old profile goes before the checks, so without a terrain or reference the gradient is
    // left with no points.
    grow_clear(g.points);
    grow_clear(g.types);
    if (!terrain || !reference || terrain->P < 2) return;
    const float s = terrain->spacing;
    // The fit runs along at most the terrain's diagonal: beyond it every
    // sample reads the border, and an unbounded length would never end.
    const float diagonal = terrain->extent * std::sqrt(2.0f);
    const float full = gradient_length(g);
    const float L = std::min(full, diagonal);
    // Divided by the full length, not by the limited L, so the direction stays a unit vector when
    // the diagonal cuts the run short.
    const float dx = full > 0.0f ? (g.p1[0] - g.p0[0]) / full : 0.0f;
    const float dz = full > 0.0f ? (g.p1[1] - g.p0[1]) / full : 0.0f;
    const int level = terrain->n;
    if (L > 0.0f) {
        // One sample per grid spacing, the end excluded: L = 10 and s = 4 give t = 0, 4, 8, and
        // the end point at 10 is added after the loop.
        const int64_t steps = static_cast<int64_t>(std::ceil(static_cast<double>(L) / s));
        for (int64_t k = 0; k < steps; ++k) {
            const float t = static_cast<float>(k) * s;
            // Rounding in k * s could reach L, which would put two points at the same distance.
            if (!(t < L)) break;
            const float h = editor_reference_height_of(terrain, reference, level, g.p0[0] + t * dx,
                                                       g.p0[1] + t * dz);
            if (!gradient_point_insert(g, point_count(g), GradientPoint{t, h}, kSegmentLine))
                return;
        }
    }
    const float hend =
        editor_reference_height_of(terrain, reference, level, g.p0[0] + L * dx, g.p0[1] + L * dz);
    if (!gradient_point_insert(g, point_count(g), GradientPoint{L, hend}, kSegmentLine)) return;
    const int N0 = point_count(g);
    for (int i = 0; i < N0; ++i)
        g.types.data[i] = kSegmentCurve;
    // Points on the straight line through their neighbours go, and the
    // segment before them becomes a line.
    for (int i = point_count(g) - 2; i >= 1; --i) {
        if (i + 1 >= point_count(g)) continue;
        // Running from the back leaves the indices still to be visited unchanged by a removal, and
        // compares each point with the neighbour that survived. The end points are not candidates,
        // so the profile keeps its length.
        if (off_line(pt(g, i - 1), pt(g, i), pt(g, i + 1)) <= 1.0f / 1024.0f) {
            gradient_point_remove(g, i);
            g.types.data[i - 1] = kSegmentLine;
        }
    }
    // Curve points close to the line through their neighbours go as well.
    for (int i = point_count(g) - 2; i >= 1; --i) {
        if (i + 1 >= point_count(g)) continue;
        // The wider tolerance applies just between two curves, so the ends of the straight runs
        // found above stay where they are. The merged segment remains a curve.
        if (type_of(g, i) == kSegmentCurve && type_of(g, i - 1) == kSegmentCurve &&
            off_line(pt(g, i - 1), pt(g, i), pt(g, i + 1)) <= 0.0625f)
            gradient_point_remove(g, i);
    }
}

void gradient_profile_vertices_of(const Gradient &g, int i, std::vector<float> &out) {
    const int N = point_count(g);
    if (i < 0 || i + 1 >= N) return;
    const float t0 = pt(g, i).t, t1 = pt(g, i + 1).t;
    if (!(t1 > t0)) return;
    const int64_t steps = std::min<int64_t>(65535, static_cast<int64_t>((t1 - t0) / 0.25f));
    for (int64_t k = 0; k <= steps; ++k) {
        // The last vertex is put on the segment's end exactly. From 0 to 1.1 there are 4 steps,
        // giving t = 0, 0.25, 0.5, 0.75 and 1.1.
        const float t = k == steps ? t1 : t0 + 0.25f * static_cast<float>(k);
        out.push_back(t);
        out.push_back(0.0f);
        // At t1 itself the lookup would already read the next segment, which differs where two
        // points share a distance. The height is therefore read just below t1.
        out.push_back(-gradient_profile_height_of(g, std::min(t, std::nextafter(t1, t0))));
    }
}

float editor_reference_height_of(const Terrain *t, const float *ref, int level, float x, float z) {
    if (!t || !ref || t->P < 1) return 0.0f;
    const int d = cell_size(t, level);
    const float gx = grid_coord(x, t->spacing, t->P), gz = grid_coord(z, t->spacing, t->P);
    // Floor and mask round down to a multiple of d for negative coordinates too: with d = 4, 6.5
    // goes to 4 and -1.5 to -4, leaving an offset of 2.5 in both cases.
    const int x0 = static_cast<int>(std::floor(gx)) & ~(d - 1);
    const int z0 = static_cast<int>(std::floor(gz)) & ~(d - 1);
    return coarse_height(t, ref, d, x0, z0, gx - static_cast<float>(x0),
                         gz - static_cast<float>(z0));
}

float editor_snap_height_of(const Terrain *t, const float *ref, int level, int ix, int iz) {
    if (!t || !ref || t->P < 1) return 0.0f;
    const int d = cell_size(t, level);
    // At the finest level d is 1, both offsets are 0 and the vertex reads its own sample. At
    // coarser levels the vertices between the corners get the height of the large triangle above
    // them.
    const int x0 = ix & ~(d - 1), z0 = iz & ~(d - 1);
    return coarse_height(t, ref, d, x0, z0, static_cast<float>(ix - x0),
                         static_cast<float>(iz - z0));
}

// ---- Placement and Edit ------------------------------------------------------

namespace {
inline float dist2(float ax, float az, float bx, float bz) {
    return (ax - bx) * (ax - bx) + (az - bz) * (az - bz);
}
} // namespace

void gradient_placement_press(GrowArray<Gradient> &list, int *selected, int *selected_point,
                              int *drag, float mx, float mz, float r) {
    const float r2 = r * r;
    if (const Gradient *g = grow_get(list, *selected)) {
        // The selected gradient comes first, so it can be dragged even where another one covers
        // it. p0 is tested before p1 and wins if both are in reach.
        if (dist2(g->p0[0], g->p0[1], mx, mz) <= r2) {
            *drag = 1;
            return;
        }
        if (dist2(g->p1[0], g->p1[1], mx, mz) <= r2) {
            *drag = 2;
            return;
        }
    }
    *drag = 0;
    // The search goes on after a hit, so the last match stays selected, which is also the one
    // drawn on top. Drag stays 0: moving a newly selected gradient takes another press.
    for (int i = 0; i < list.count; ++i) {
        const Gradient &g = list.data[i];
        if (dist2(g.p0[0], g.p0[1], mx, mz) <= r2 || dist2(g.p1[0], g.p1[1], mx, mz) <= r2) {
            *selected = i;
            *selected_point = -1;
        }
    }
}

void gradient_placement_drag(Gradient &g, int drag, float mx, float mz) {
    if (!std::isfinite(mx) || !std::isfinite(mz)) return;
    const bool flat = gradient_is_flat(g);
    if (drag == 1) {
        // A shaped gradient moves as a whole, so p1 has to take the offset while p0 still holds
        // the old position. A flat one moves p0 alone and changes its length.
        if (!flat) {
            g.p1[0] += mx - g.p0[0];
            g.p1[1] += mz - g.p0[1];
        }
        g.p0[0] = mx;
        g.p0[1] = mz;
    } else if (drag == 2) {
        if (flat) {
            g.p1[0] = mx;
            g.p1[1] = mz;
            return;
        }
        // The line turns towards m and keeps its profile's length; on p0
        // itself there is no direction to turn to.
        const float dx = mx - g.p0[0], dz = mz - g.p0[1];
        const float len = std::hypot(dx, dz);
        if (!(len >= kTinyLength)) return;
        // Not being flat means there is a last point to read. With p0 (0, 0), a profile length of
        // 10 and the mouse at (3, 4), p1 lands on (6, 8): the mouse gives the direction, not the
        // length.
        const float tl = g.points.data[g.points.count - 1].t;
        g.p1[0] = g.p0[0] + dx / len * tl;
        g.p1[1] = g.p0[1] + dz / len * tl;
    }
}

void gradient_placement_release(Gradient &g, int drag) {
    // During the drag of a flat gradient the points kept their old distances; rebuilding them
    // brings the profile back in step with the line.
    if (drag != 0 && gradient_is_flat(g)) gradient_reset_profile_of(g);
}

int gradient_edit_press(Gradient &g, int *selected_point, int *drag, float mx, float mz, float r) {
    const int N = point_count(g);
    const float r2 = r * r;
    for (int i = 0; i < N; ++i) {
        // The graph is laid out from p0, with t along +x and height along -z.
        // editor_draw_profile_graph uses the same layout, so the picked spot is the drawn one.
        if (dist2(g.p0[0] + pt(g, i).t, g.p0[1] - pt(g, i).h, mx, mz) <= r2) {
            *selected_point = i;
            *drag = 1;
            return type_of(g, i);
        }
    }
    *drag = 0;
    for (int i = 1; i < N; ++i) {
        // Strict on both sides, so the new point never shares a distance with a neighbour. It
        // takes the type of the segment it splits, which leaves both halves of one kind. With p0
        // (100, 50), a press at (103, 48) inserts t = 3, h = 2.
        if (g.p0[0] + pt(g, i - 1).t < mx && mx < g.p0[0] + pt(g, i).t) {
            const uint8_t type = type_of(g, i - 1);
            if (!gradient_point_insert(g, i, GradientPoint{mx - g.p0[0], g.p0[1] - mz}, type))
                return -1;
            *selected_point = i;
            *drag = 1;
            return type;
        }
    }
    return -1;
}

void gradient_edit_drag(Gradient &g, int *selected_point, int *drag, float mx, float mz,
                        float gran) {
    const int N = point_count(g);
    const int i = *selected_point;
    if (*drag != 1 || i < 0 || i >= N) return;
    float t = mx - g.p0[0], h = g.p0[1] - mz;
    if (!std::isfinite(t) || !std::isfinite(h)) return;
    if (gran != 0.0f) {
        // Rounds to the nearest multiple, halves upwards: with a granularity of 5, 12 becomes 10
        // and 12.5 becomes 15.
        t = std::floor(t / gran + 0.5f) * gran;
        h = std::floor(h / gran + 0.5f) * gran;
    }
    // The end points move in height alone, which keeps the profile's start and length matched to
    // the line on the ground.
    if (i == 0 || i == N - 1) {
        g.points.data[i].h = h;
        return;
    }
    if (pt(g, i - 1).t < t && t < pt(g, i + 1).t) {
        g.points.data[i] = GradientPoint{t, h};
        return;
    }
    // Dragging a point onto or past a neighbour deletes it, which keeps the distances in order.
    // Clearing the drag state makes the remaining held ticks do nothing instead of moving another
    // point.
    gradient_point_remove(g, i);
    *drag = 0;
    *selected_point = -1;
}

float gradient_point_shown_slope(const Gradient &g, int i) {
    // The slope shown belongs to the segment that starts at i. For a line it is asked at i + 1,
    // because at i the segment before could decide: with lines of slope 1 and 3, the middle point
    // shows 3.
    return type_of(g, i) == kSegmentCurve ? gradient_slope_of(g, i) : gradient_slope_of(g, i + 1);
}
