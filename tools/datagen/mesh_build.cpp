/*
 * Turns simple solids and flat shapes into textured triangles that are appended to one part. Each
 * primitive works out positions, outward normals and (s, t) places, passes them through vertex(),
 * and joins the returned indices with triangle() or quad(). Several primitives can therefore go
 * into the same part one after another. The origin, texture size and weight function are read anew
 * for every vertex, so they must be set before the first primitive is added.
 */
#include "tools/datagen/mesh_build.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Two unit vectors u, v with u x v = d.
void basis(const Vec3 &d, Vec3 *u, Vec3 *v) {
    // The reference axis must not be nearly parallel to d, or the projection below would leave
    // almost nothing to normalise. For d = (0, 1, 0) the y axis is rejected and z is used, giving
    // u = (0, 0, 1) and v = (1, 0, 0).
    const Vec3 ref = std::fabs(d[1]) < 0.9 ? Vec3{0, 1, 0} : Vec3{0, 0, 1};
    *u = unit(ref - d * dot(ref, d));
    *v = cross(d, *u);
}

} // namespace

// Vec3 is an alias of std::array, so argument-dependent lookup does not find these global
// operators. Code in a namespace with its own operator+ would hide this one.
Vec3 operator+(const Vec3 &a, const Vec3 &b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec3 operator-(const Vec3 &a, const Vec3 &b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 operator*(const Vec3 &a, double k) {
    return {a[0] * k, a[1] * k, a[2] * k};
}
Vec3 cross(const Vec3 &a, const Vec3 &b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3 &a, const Vec3 &b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec3 unit(const Vec3 &a) {
    const double l = std::sqrt(dot(a, a));
    // A zero vector comes back as zero instead of NaN, so a degenerate direction or normal passes
    // through silently.
    return l > 0 ? a * (1 / l) : Vec3{0, 0, 0};
}

// Appends without looking for an equal vertex and returns the new index. Callers rely on this to
// give faces that meet at an edge their own normals and texture places. The normal may have any
// length, since it is normalised here.
int MeshBuilder::vertex(const Vec3 &p, const Vec3 &n, const UvRect &r, double s, double t) {
    QdVertex v{};
    const Vec3 q = p - origin;
    const Vec3 m = unit(n);
    for (int k = 0; k < 3; ++k) {
        v.p[k] = float(q[size_t(k)]);
        v.n[k] = float(m[size_t(k)]);
    }
    const double size = texture_size;
    v.uv[0] = float((r.x0 + s * (r.x1 - r.x0)) / size);
    // Picture rows count downward while v counts upward, hence the flip. With a 512 texture and
    // the rectangle (0, 0, 256, 128), s = 1 and t = 1 give uv = (0.5, 0.75).
    v.uv[1] = float(1 - (r.y0 + t * (r.y1 - r.y0)) / size);
    // Takes p and not q, because the weight function works on positions that still include the
    // origin.
    if (weights) v.w = weights(p);
    part.vertices.push_back(v);
    return int(part.vertices.size()) - 1;
}

void MeshBuilder::triangle(int a, int b, int c) {
    part.triangles.push_back({a, b, c});
}

// Splits along the diagonal a-c, and both halves keep the winding of the quad. A quad that is not
// flat folds along that diagonal.
void MeshBuilder::quad(int a, int b, int c, int d) {
    triangle(a, b, c);
    triangle(a, c, d);
}

namespace {

// The axes must be unit length, perpendicular and right-handed, as the winding depends on it;
// half[i] belongs to axes[i]. The six faces share no corners, so a box adds 24 vertices and 12
// triangles, and every face shows the whole rectangle r.
void oriented_box(MeshBuilder &m, const Vec3 &c, const Vec3 axes[3], const Vec3 &half,
                  const UvRect &r) {
    for (int i = 0; i < 3; ++i) {
        for (int s = -1; s <= 1; s += 2) {
            const Vec3 n = axes[i] * double(s);
            Vec3 t1 = axes[(i + 1) % 3] * half[size_t((i + 1) % 3)];
            Vec3 t2 = axes[(i + 2) % 3] * half[size_t((i + 2) % 3)];
            // t1 x t2 points along +axes[i]. Swapping them for the negative face turns the product
            // around, so the corner order below stays counter-clockwise from outside.
            if (s < 0) std::swap(t1, t2);
            const Vec3 f = c + n * half[size_t(i)];
            const int a = m.vertex(f - t1 - t2, n, r, 0, 1);
            const int b = m.vertex(f + t1 - t2, n, r, 1, 1);
            const int cc = m.vertex(f + t1 + t2, n, r, 1, 0);
            const int d = m.vertex(f - t1 + t2, n, r, 0, 0);
            m.quad(a, b, cc, d);
        }
    }
}

} // namespace

void MeshBuilder::box(const Vec3 &centre, const Vec3 &half, const UvRect &r) {
    const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    oriented_box(*this, centre, axes, half, r);
}

void MeshBuilder::beam(const Vec3 &a, const Vec3 &b, const Vec3 &side, double half_width,
                       double half_height, const UvRect &r) {
    const Vec3 L = unit(b - a);
    // Removes any part of side that runs along the beam, so side need not be exactly
    // perpendicular. It must not be parallel to a-b, or W and H become zero and the box collapses.
    const Vec3 W = unit(side - L * dot(side, L));
    // L x W makes W, H, L right-handed, which oriented_box() needs.
    const Vec3 H = cross(L, W);
    const Vec3 axes[3] = {W, H, L};
    const double half_length = std::sqrt(dot(b - a, b - a)) / 2;
    oriented_box(*this, (a + b) * 0.5, axes, {half_width, half_height, half_length}, r);
}

// The ends a and b must differ, since the slope of the normal divides by their distance, and sides
// must be at least 3 to enclose a volume. The wall has t = 1 at a and t = 0 at b.
void MeshBuilder::tube(const Vec3 &a, const Vec3 &b, double ra, double rb, int sides,
                       const UvRect &r, bool caps) {
    const Vec3 d = unit(b - a);
    Vec3 u, v;
    basis(d, &u, &v);
    std::vector<int> ring_a, ring_b;
    // Runs to sides inclusive: the last vertex lies on the first but has s = 1. Without it the
    // final quad would squeeze the texture backward from near 1 to 0.
    for (int k = 0; k <= sides; ++k) {
        const double th = 2 * kPi * k / sides;
        const Vec3 dir = u * std::cos(th) + v * std::sin(th);
        // The normal leans with the taper.
        const Vec3 n = unit(dir + d * ((ra - rb) / std::sqrt(dot(b - a, b - a))));
        ring_a.push_back(vertex(a + dir * ra, n, r, double(k) / sides, 1));
        ring_b.push_back(vertex(b + dir * rb, n, r, double(k) / sides, 0));
    }
    for (int k = 0; k < sides; ++k)
        quad(ring_a[size_t(k)], ring_a[size_t(k + 1)], ring_b[size_t(k + 1)], ring_b[size_t(k)]);
    if (!caps) return;
    // Caps get their own vertices because their normals point along the axis, not outward from the
    // wall. Their texture places form a disc around the middle of r.
    const int ca = vertex(a, d * -1.0, r, 0.5, 0.5), cb = vertex(b, d, r, 0.5, 0.5);
    std::vector<int> cap_a, cap_b;
    for (int k = 0; k <= sides; ++k) {
        const double th = 2 * kPi * k / sides;
        const Vec3 dir = u * std::cos(th) + v * std::sin(th);
        cap_a.push_back(vertex(a + dir * ra, d * -1.0, r, 0.5 + 0.5 * std::cos(th), 0.5 + 0.5 * std::sin(th)));
        cap_b.push_back(vertex(b + dir * rb, d, r, 0.5 + 0.5 * std::cos(th), 0.5 + 0.5 * std::sin(th)));
    }
    for (int k = 0; k < sides; ++k) {
        // The cap at a faces against d, so its fan runs the opposite way round from the one at b.
        triangle(ca, cap_a[size_t(k + 1)], cap_a[size_t(k)]);
        triangle(cb, cap_b[size_t(k)], cap_b[size_t(k + 1)]);
    }
}

// Needs at least two points, a radius for every point and a flatten that is not zero. Ring
// directions must not run parallel to the common reference, or their u vector vanishes.
void MeshBuilder::limb(const std::vector<Vec3> &points, const std::vector<double> &radii,
                       int sides, const UvRect &r, double flatten, bool caps) {
    const size_t n = points.size();
    // One reference for every ring, so the limb does not twist.
    const Vec3 along = unit(points[n - 1] - points[0]);
    const Vec3 ref = std::fabs(along[1]) < 0.9 ? Vec3{0, 1, 0} : Vec3{0, 0, -1};
    std::vector<std::vector<int>> rings(n);
    std::vector<Vec3> axis(n);
    double total = 0;
    std::vector<double> station(n, 0);
    // Distances along the path set t, so texture spacing follows length and not point count.
    // Segments of length 1 and 3 give stations 0, 1, 4 and t = 0, 0.25, 1.
    for (size_t i = 1; i < n; ++i) {
        total += std::sqrt(dot(points[i] - points[i - 1], points[i] - points[i - 1]));
        station[i] = total;
    }
    for (size_t i = 0; i < n; ++i) {
        // An inner ring faces along the line between its two neighbours, which shares a bend
        // between both segments. The clamped indices make the end rings use their single segment.
        const Vec3 d = unit(points[std::min(i + 1, n - 1)] - points[i ? i - 1 : 0]);
        axis[i] = d;
        const Vec3 u = unit(ref - d * dot(ref, d));
        const Vec3 v = cross(d, u);
        for (int k = 0; k <= sides; ++k) {
            const double th = 2 * kPi * k / sides;
            const Vec3 dir = u * std::cos(th) + v * (std::sin(th) * flatten);
            // The normal of an ellipse scales inversely to its axes, so flatten multiplies the
            // position and divides the normal. With flatten 0.5 the v part is halved in dir and
            // doubled here. Taper between radii is not included.
            const Vec3 nrm = u * std::cos(th) + v * (std::sin(th) / flatten);
            rings[i].push_back(vertex(points[i] + dir * radii[i], nrm, r, double(k) / sides,
                                      total > 0 ? station[i] / total : 0));
        }
    }
    for (size_t i = 0; i + 1 < n; ++i)
        for (int k = 0; k < sides; ++k)
            quad(rings[i][size_t(k)], rings[i][size_t(k + 1)], rings[i + 1][size_t(k + 1)],
                 rings[i + 1][size_t(k)]);
    // End caps as fans.
    for (int end = 0; end < (caps ? 2 : 0); ++end) {
        const size_t i = end == 0 ? 0 : n - 1;
        const Vec3 out = axis[i] * (end == 0 ? -1.0 : 1.0);
        const int c = vertex(points[i], out, r, 0.5, end == 0 ? 0.0 : 1.0);
        std::vector<int> cap;
        for (int k = 0; k <= sides; ++k) {
            const QdVertex &src = part.vertices[size_t(rings[i][size_t(k)])];
            // Stored positions have the origin taken off, so it is added back before vertex()
            // subtracts it again and computes weights. The copy also matters because vertex() may
            // reallocate the list and leave src dangling.
            const Vec3 p{src.p[0] + origin[0], src.p[1] + origin[1], src.p[2] + origin[2]};
            cap.push_back(vertex(p, out, r, double(k) / sides, end == 0 ? 0.0 : 1.0));
        }
        for (int k = 0; k < sides; ++k) {
            if (end == 0)
                triangle(c, cap[size_t(k + 1)], cap[size_t(k)]);
            else
                triangle(c, cap[size_t(k)], cap[size_t(k + 1)]);
        }
    }
}

// Walks a circle of radius ring and places a small circle of tube_radius at every step. The axis
// may have any non-zero length. The first and last rows of the grid coincide in both directions,
// to close the texture seams.
void MeshBuilder::torus(const Vec3 &centre, const Vec3 &axis, double ring, double tube_radius,
                        int segments, int sides, const UvRect &r) {
    const Vec3 A = unit(axis);
    Vec3 u, v;
    basis(A, &u, &v);
    std::vector<std::vector<int>> grid(size_t(segments + 1));
    for (int i = 0; i <= segments; ++i) {
        const double th = 2 * kPi * i / segments;
        const Vec3 radial = u * std::cos(th) + v * std::sin(th);
        for (int j = 0; j <= sides; ++j) {
            const double ph = 2 * kPi * j / sides;
            const Vec3 n = radial * std::cos(ph) + A * std::sin(ph);
            grid[size_t(i)].push_back(vertex(centre + radial * ring + n * tube_radius, n, r,
                                             double(i) / segments, double(j) / sides));
        }
    }
    for (int i = 0; i < segments; ++i)
        for (int j = 0; j < sides; ++j)
            quad(grid[size_t(i)][size_t(j)], grid[size_t(i + 1)][size_t(j)],
                 grid[size_t(i + 1)][size_t(j + 1)], grid[size_t(i)][size_t(j + 1)]);
}

// Rows run from the +y pole (j = 0) to the -y pole. The radii must not be zero because the normals
// divide by them, and at least two rings are needed to get any triangles.
void MeshBuilder::ellipsoid(const Vec3 &c, const Vec3 &radii, int segments, int rings,
                            const UvRect &r) {
    std::vector<std::vector<int>> grid(size_t(rings + 1));
    for (int j = 0; j <= rings; ++j) {
        const double ph = kPi * j / rings;
        for (int k = 0; k <= segments; ++k) {
            const double th = 2 * kPi * k / segments;
            const Vec3 s{std::sin(ph) * std::cos(th), std::cos(ph), std::sin(ph) * std::sin(th)};
            const Vec3 p{c[0] + radii[0] * s[0], c[1] + radii[1] * s[1], c[2] + radii[2] * s[2]};
            const Vec3 n{s[0] / radii[0], s[1] / radii[1], s[2] / radii[2]};
            grid[size_t(j)].push_back(vertex(p, n, r, double(k) / segments, double(j) / rings));
        }
    }
    for (int j = 0; j < rings; ++j)
        for (int k = 0; k < segments; ++k) {
            const int a = grid[size_t(j)][size_t(k)], b = grid[size_t(j)][size_t(k + 1)];
            const int cc = grid[size_t(j + 1)][size_t(k + 1)], d = grid[size_t(j + 1)][size_t(k)];
            // In the first row a and b are both the pole, and in the last row cc and d are, so one
            // triangle of each such quad would have no area and is left out. With 8 segments and 4
            // rings this leaves 48 triangles.
            if (j > 0) triangle(a, b, cc);
            if (j + 1 < rings) triangle(a, cc, d);
        }
}

void MeshBuilder::annulus(const Vec3 &centre, const Vec3 &normal, double inner, double outer,
                          int segments, const UvRect &r) {
    const Vec3 N = unit(normal);
    Vec3 u, v;
    basis(N, &u, &v);
    std::vector<int> in, out;
    for (int k = 0; k <= segments; ++k) {
        const double th = 2 * kPi * k / segments;
        const Vec3 dir = u * std::cos(th) + v * std::sin(th);
        // Scales the inner texture circle like the geometry, so the picture lies flat across the
        // ring. For inner 1 and outer 4, f is 0.25 and the inner s spans 0.375 to 0.625. The outer
        // radius must not be zero.
        const double f = inner / outer;
        in.push_back(vertex(centre + dir * inner, N, r, 0.5 + 0.5 * f * std::cos(th),
                            0.5 + 0.5 * f * std::sin(th)));
        out.push_back(vertex(centre + dir * outer, N, r, 0.5 + 0.5 * std::cos(th),
                             0.5 + 0.5 * std::sin(th)));
    }
    for (int k = 0; k < segments; ++k) {
        // With inner 0 the inner vertices all sit at the centre, so a single triangle fills each
        // segment.
        if (inner > 0)
            quad(in[size_t(k)], out[size_t(k)], out[size_t(k + 1)], in[size_t(k + 1)]);
        else
            triangle(in[size_t(k)], out[size_t(k)], out[size_t(k + 1)]);
    }
}

// Expects x0 < x1, because the end at x1 gets the +x normal, and a polygon with some extent in
// both z and y, because texture places divide by them. Either winding is accepted. The fans and
// the outward test rely on it being convex.
void MeshBuilder::prism_x(const std::vector<std::array<double, 2>> &zy, double x0, double x1,
                          const UvRect &side, const UvRect &band) {
    std::vector<std::array<double, 2>> poly = zy;
    double area = 0, cz = 0, cy = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        const auto &p = poly[i], &q = poly[(i + 1) % poly.size()];
        // Sums to twice the signed area, of which only the sign is used. The square (0,0), (1,0),
        // (1,1), (0,1) gives +2 and is reversed below.
        area += p[0] * q[1] - q[0] * p[1];
        cz += p[0] / double(poly.size());
        cy += p[1] / double(poly.size());
    }
    // Clockwise in (z, y) is counter-clockwise seen from +x.
    if (area > 0) std::reverse(poly.begin(), poly.end());
    double zmin = 1e9, zmax = -1e9, ymin = 1e9, ymax = -1e9;
    for (const auto &p : poly) {
        zmin = std::min(zmin, p[0]), zmax = std::max(zmax, p[0]);
        ymin = std::min(ymin, p[1]), ymax = std::max(ymax, p[1]);
    }
    const size_t n = poly.size();
    for (int end = 0; end < 2; ++end) {
        const double x = end == 0 ? x1 : x0;
        const Vec3 normal{end == 0 ? 1.0 : -1.0, 0, 0};
        std::vector<int> idx;
        for (const auto &p : poly) {
            // Each side reads left to right from where it is seen.
            const double s = (p[0] - zmin) / (zmax - zmin);
            // Seen from +x with y up, z grows to the left, so s is mirrored on that end.
            idx.push_back(vertex({x, p[1], p[0]}, normal, side, end == 0 ? 1 - s : s,
                                 (ymax - p[1]) / (ymax - ymin)));
        }
        for (size_t i = 1; i + 1 < n; ++i) {
            if (end == 0)
                triangle(idx[0], idx[i], idx[i + 1]);
            else
                triangle(idx[0], idx[i + 1], idx[i]);
        }
    }
    double perimeter = 0;
    for (size_t i = 0; i < n; ++i) {
        const auto &p = poly[i], &q = poly[(i + 1) % n];
        perimeter += std::hypot(q[0] - p[0], q[1] - p[1]);
    }
    double at = 0;
    for (size_t i = 0; i < n; ++i) {
        const auto &p = poly[i], &q = poly[(i + 1) % n];
        const double len = std::hypot(q[0] - p[0], q[1] - p[1]);
        // Outward: away from the centroid, across the edge.
        Vec3 nrm = unit(Vec3{0, -(q[0] - p[0]), q[1] - p[1]});
        const Vec3 mid{0, (p[1] + q[1]) / 2 - cy, (p[0] + q[0]) / 2 - cz};
        if (dot(nrm, mid) < 0) nrm = nrm * -1.0;
        // The band wraps once around the outline, each edge taking a share equal to its length. On
        // a unit square the first edge covers s from 0 to 0.25.
        const double s0 = at / perimeter, s1 = (at + len) / perimeter;
        at += len;
        const int a = vertex({x0, p[1], p[0]}, nrm, band, s0, 1);
        const int b = vertex({x0, q[1], q[0]}, nrm, band, s1, 1);
        const int c = vertex({x1, q[1], q[0]}, nrm, band, s1, 0);
        const int d = vertex({x1, p[1], p[0]}, nrm, band, s0, 0);
        // Keep the face toward its normal.
        const QdVertex &va = part.vertices[size_t(a)], &vb = part.vertices[size_t(b)],
                       &vc = part.vertices[size_t(c)];
        // Differences of stored positions are enough here, since the origin cancels out. The
        // references stay valid because no vertex is added after they are taken.
        const Vec3 e1{vb.p[0] - va.p[0], vb.p[1] - va.p[1], vb.p[2] - va.p[2]};
        const Vec3 e2{vc.p[0] - va.p[0], vc.p[1] - va.p[1], vc.p[2] - va.p[2]};
        if (dot(cross(e1, e2), nrm) >= 0)
            quad(a, b, c, d);
        else
            quad(a, d, c, b);
    }
}

// The normal comes from three corners, so tr should lie in their plane. The bottom edge gets v = 0
// and the top edge v = 1.
void MeshBuilder::plate(const Vec3 &bl, const Vec3 &br, const Vec3 &tr, const Vec3 &tl) {
    const Vec3 n = unit(cross(br - bl, tl - bl));
    const UvRect whole{0, 0, double(texture_size), double(texture_size)};
    const int a = vertex(bl, n, whole, 0, 1), b = vertex(br, n, whole, 1, 1);
    const int c = vertex(tr, n, whole, 1, 0), d = vertex(tl, n, whole, 0, 0);
    quad(a, b, c, d);
}
