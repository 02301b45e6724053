// A small builder of low-poly meshes for the generated models: primitives
// with outward normals and counter-clockwise faces, each mapped into a
// rectangle of its texture, optionally weighted to bones.
#pragma once

#include "tools/lib/qd_writer.h"

#include <array>
#include <functional>
#include <vector>

using Vec3 = std::array<double, 3>;

// A texture rectangle in picture pixels (row 0 at the top) of a size x size
// texture.
struct UvRect {
    double x0, y0, x1, y1;
};

struct MeshBuilder {
    QdPart part;
    int texture_size = 512;
    Vec3 origin{0, 0, 0}; // subtracted from every position (the body's place)
    // Bone weights of a vertex from its position (before the origin is
    // taken off); empty for rigid parts.
    std::function<std::vector<float>(const Vec3 &)> weights;

    // One vertex; (s, t) in 0..1 across the rectangle, t = 0 at its top.
    int vertex(const Vec3 &p, const Vec3 &n, const UvRect &r, double s, double t);
    void triangle(int a, int b, int c);
    void quad(int a, int b, int c, int d); // a b c d counter-clockwise

    // A box with its faces along the axes.
    void box(const Vec3 &centre, const Vec3 &half, const UvRect &r);
    // A box whose long axis runs from a to b; side is the direction of its
    // width (perpendicular to a-b), height follows from both.
    void beam(const Vec3 &a, const Vec3 &b, const Vec3 &side, double half_width,
              double half_height, const UvRect &r);
    // A (possibly tapered) tube from a to b with n sides; caps optional.
    void tube(const Vec3 &a, const Vec3 &b, double ra, double rb, int sides, const UvRect &r,
              bool caps = true);
    // A tube through several points with radii (a limb), rings at each point.
    void limb(const std::vector<Vec3> &points, const std::vector<double> &radii, int sides,
              const UvRect &r, double flatten = 1.0, bool caps = true);
    // A torus around axis (unit) through centre.
    void torus(const Vec3 &centre, const Vec3 &axis, double ring, double tube_radius, int segments,
               int sides, const UvRect &r);
    // An ellipsoid.
    void ellipsoid(const Vec3 &centre, const Vec3 &radii, int segments, int rings, const UvRect &r);
    // A flat disc or annulus facing along normal.
    void annulus(const Vec3 &centre, const Vec3 &normal, double inner, double outer, int segments,
                 const UvRect &r);
    // A convex polygon in the (z, y) plane extruded across x from x0 to x1.
    void prism_x(const std::vector<std::array<double, 2>> &zy, double x0, double x1,
                 const UvRect &side, const UvRect &band);
    // A flat quad with corners counter-clockwise as seen from its front,
    // the whole texture (file v = 1 at the top edge, corners 3 and 0 ...):
    // corners given as bottom-left, bottom-right, top-right, top-left.
    void plate(const Vec3 &bl, const Vec3 &br, const Vec3 &tr, const Vec3 &tl);
};

Vec3 operator+(const Vec3 &a, const Vec3 &b);
Vec3 operator-(const Vec3 &a, const Vec3 &b);
Vec3 operator*(const Vec3 &a, double k);
Vec3 cross(const Vec3 &a, const Vec3 &b);
double dot(const Vec3 &a, const Vec3 &b);
Vec3 unit(const Vec3 &a);
