/*
 * Finds how deep wheels and spheres sit in the terrain or in each other and turns that into ODE
 * contact joints and forces for the next world step. A ground probe walks the grid cells under a
 * round shape, runs a torus or sphere test on their triangles and keeps the single deepest
 * contact. The wheel path then adds friction and rolling resistance from the tile under the
 * contact and a spring that stiffens with depth. When a thread has a sink set, joints, forces and
 * wheel records are queued there instead, and contact_sink_replay applies them in the order they
 * were pushed. Depths of 0 or less mean no contact throughout.
 */
#include "bike/contact.h"

#include "bike/bike_info.h"
#include "bike/physics.h"
#include "core/mem.h"
#include "track/terrain.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

struct V3 {
    float x, y, z;
};
inline V3 v3(const float *p) {
    return {p[0], p[1], p[2]};
}
inline V3 v3(const dReal *p) {
    return {float(p[0]), float(p[1]), float(p[2])};
}
inline void store(float *out, V3 v) {
    out[0] = v.x, out[1] = v.y, out[2] = v.z;
}
inline V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 operator-(V3 a) {
    return {-a.x, -a.y, -a.z};
}
inline V3 operator*(V3 a, float k) {
    return {a.x * k, a.y * k, a.z * k};
}
inline float dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline V3 cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float len2(V3 a) {
    return dot(a, a);
}
inline float len(V3 a) {
    return std::sqrt(dot(a, a));
}

constexpr float kTwoPow20 = 1.0f / 1048576.0f;    // 2^-20
constexpr float kTwoPow30 = 1.0f / 1073741824.0f; // 2^-30
constexpr float kTwoPow10 = 1.0f / 1024.0f;       // 2^-10
constexpr int kMaxCellsPerSide = 64;              // a probe never walks more cells than this

bool g_skip_low_cells = true; // off only in tests that compare

// Each thread has its own sink, so part tests can run side by side without touching the world.
// Null means that contacts are applied at once.
thread_local ContactSink *t_sink = nullptr;

// The parts of the terrain the contact code reads.
struct GroundView {
    const float *heights;
    int P;   // samples per side
    int T;   // tiles per side
    float s; // grid spacing
    const uint8_t *tile_map;
    const Terrain *terrain;
};

GroundView ground_view(const Terrain *t) {
    GroundView g{};
    g.heights = t->heights;
    g.P = t->P;
    g.T = 1 << t->n;
    g.s = t->spacing;
    g.tile_map = t->tile_map;
    g.terrain = t;
    return g;
}

// Indices are clamped to the grid, so the ground goes on beyond the edge at the height of the
// border sample: with 129 samples, index 200 reads sample 128. Without heights the ground is flat
// at 0.
float ground_height(const GroundView &g, int a, int b) {
    if (!g.heights || g.P <= 0) return 0.0f;
    const int ia = a < 0 ? 0 : a >= g.P ? g.P - 1 : a;
    const int ib = b < 0 ? 0 : b >= g.P ? g.P - 1 : b;
    return g.heights[ia + ib * g.P];
}

void corner(const GroundView &g, int a, int b, float out[3]) {
    out[0] = float(a) * g.s;
    out[1] = ground_height(g, a, b);
    out[2] = float(b) * g.s;
}

void cell_triangle(const GroundView &g, int i, int j, int t, Triangle out) {
    // The diagonal alternates like a chessboard. Cell (0, 0) is split from (0, 0) to (1, 1), and
    // cell (1, 0) from (2, 0) to (1, 1). Both triangles are wound so that cross(P1 - P0, P2 - P0)
    // points up, and the tests below rely on that to tell above from below.
    const int f = ((i ^ j) & 1) == 0 ? 1 : 0; // same parity
    if (t == 0) {
        corner(g, i, j, out[0]);
        corner(g, i, j + 1, out[1]);
        corner(g, i + 1, j + f, out[2]);
    } else {
        corner(g, i + 1, j + 1, out[0]);
        corner(g, i + 1, j, out[1]);
        corner(g, i, j + 1 - f, out[2]);
    }
}

// Cell index of a coordinate, clamped in floating point before conversion so
// no position (huge or not finite) can overflow the int.
int cell_floor(float x) {
    // Written as a negated comparison so that NaN takes this branch too.
    if (!(x > -1e6f)) return -1000000;
    if (x > 1e6f) return 1000000;
    return int(std::floor(x));
}
int cell_ceil(float x) {
    if (!(x > -1e6f)) return -1000000;
    if (x > 1e6f) return 1000000;
    return int(std::ceil(x));
}

bool finite3(V3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A triangle test gets the best depth so far: a triangle that cannot beat
// it may be skipped (return 0), since only a strictly deeper one counts.
using TriangleTest = float (*)(float point[3], float normal[3], const void *arg, const Triangle tri,
                               float best);

// The deepest contact over the triangles under a square of half-side reach
// around (x, z): j outer, i inner, triangle 1 before 2; the first of equal
// depths stays.
int probe_ground(const GroundView &g, V3 centre, float reach, TriangleTest test, const void *arg,
                 float point[3], float normal[3], float *depth) {
    if (!finite3(centre) || !(reach >= 0.0f) || !(g.s > 0.0f) || !g.heights) return 0;
    // The last cell is the ceiling minus one, so a square that ends exactly on a grid line does
    // not take in the next cell. With spacing 4, centre 10 and reach 2 the square runs from 8 to
    // 12 and covers only cell 2.
    int i0 = cell_floor((centre.x - reach) / g.s), i1 = cell_ceil((centre.x + reach) / g.s) - 1;
    int j0 = cell_floor((centre.z - reach) / g.s), j1 = cell_ceil((centre.z + reach) / g.s) - 1;
    // An oversized reach keeps the cells from the low side and drops the rest, which bounds the
    // work to 64 by 64 cells.
    if (i1 - i0 >= kMaxCellsPerSide) i1 = i0 + kMaxCellsPerSide - 1;
    if (j1 - j0 >= kMaxCellsPerSide) j1 = j0 + kMaxCellsPerSide - 1;
    // Starting from 0 means that a triangle which is only just touched, at depth 0, is no contact.
    float best = 0.0f, best_point[3] = {0, 0, 0}, best_normal[3] = {0, 1, 0};
    // Every point of a cell whose four corners lie lower than this is more
    // than reach from the centre, so its triangles give no depth above 0 and
    // cannot change the result. The slack is far above the rounding of the
    // triangle tests.
    const float low = centre.y - reach - (0.01f + 1e-5f * std::fabs(centre.y));
    for (int j = j0; j <= j1; ++j) {
        for (int i = i0; i <= i1; ++i) {
            if (g_skip_low_cells) {
                const float top = std::fmax(
                    std::fmax(ground_height(g, i, j), ground_height(g, i + 1, j)),
                    std::fmax(ground_height(g, i, j + 1), ground_height(g, i + 1, j + 1)));
                if (top < low) continue;
            }
            for (int t = 0; t < 2; ++t) {
                Triangle tri;
                cell_triangle(g, i, j, t, tri);
                float p[3], n[3];
                const float d = test(p, n, arg, tri, best);
                if (d > best) {
                    best = d;
                    std::memcpy(best_point, p, sizeof p);
                    std::memcpy(best_normal, n, sizeof n);
                }
            }
        }
    }
    if (!(best > 0.0f) || !std::isfinite(best)) return 0;
    // The edge and vertex cases of the torus test can hand back a normal of any length, so it is
    // made unit length here; one without a usable length becomes straight up.
    V3 n = v3(best_normal);
    const float l = len(n);
    n = (l > 0.0f && std::isfinite(l)) ? n * (1.0f / l) : V3{0, 1, 0};
    store(point, v3(best_point));
    store(normal, n);
    *depth = best;
    return 1;
}

// Squared distance from p to the nearest point of a triangle, by its
// vertex, edge and face regions.
float triangle_distance2(V3 p, V3 a, V3 b, V3 c) {
    // The d values project the vectors from a, b and c to p onto the two sides, and the first test
    // that holds names the region. For a = (0,0,0), b = (1,0,0), c = (0,0,1) and p = (2,1,0), d3 =
    // 1 and d4 = 0 pick corner b, with a squared distance of 2.
    const V3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return len2(p - a);
    const V3 bp = p - b;
    const float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return len2(p - b);
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return len2(p - (a + ab * (d1 / (d1 - d3))));
    const V3 cp = p - c;
    const float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return len2(p - c);
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return len2(p - (a + ac * (d2 / (d2 - d6))));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return len2(p - (b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)))));
    // Inside the face the three values are the unscaled weights of the corners, so dividing by
    // their sum gives the nearest point.
    const float denom = va + vb + vc;
    if (!(denom != 0.0f)) return 0.0f; // collapsed triangle: let the full test decide
    return len2(p - (a + ab * (vb / denom) + ac * (vc / denom)));
}

// R runs from the wheel centre to the middle of the tube and r is the radius of the tube, so the
// wheel reaches R + r from its centre.
struct TorusArg {
    V3 centre, axis;
    float R, r;
};
float torus_test(float point[3], float normal[3], const void *arg, const Triangle tri, float best) {
    const TorusArg &a = *static_cast<const TorusArg *>(arg);
    // With the wheel centre above the triangle's plane no part of the torus
    // reaches deeper than (R + r) minus the centre's distance to the
    // triangle, so a triangle that cannot beat the best so far skips the full
    // test and its root search. A centre below the plane keeps the full test:
    // a wheel sunk through the ground still finds its way up.
    const float reach = a.R + a.r;
    const V3 P0 = v3(tri[0]), P1 = v3(tri[1]), P2 = v3(tri[2]);
    if (dot(a.centre - P0, cross(P1 - P0, P2 - P0)) >= 0.0f) {
        const float bound = reach - std::sqrt(triangle_distance2(a.centre, P0, P1, P2));
        // With a reach of 1 and a triangle 0.8 away the depth cannot exceed 0.2, so a best of 0.3
        // rules it out. Returning 0 loses in probe_ground because the best is at least 0.
        if (bound <= best) return 0.0f;
    }
    float c[3], ax[3];
    store(c, a.centre);
    store(ax, a.axis);
    return collide_torus_triangle(point, normal, c, ax, a.R, a.r, tri);
}

struct SphereArg {
    V3 centre;
    float r;
};
float sphere_test(float point[3], float normal[3], const void *arg, const Triangle tri,
                  float /*best*/) {
    const SphereArg &a = *static_cast<const SphereArg *>(arg);
    float c[3];
    store(c, a.centre);
    return collide_sphere_triangle(point, normal, c, a.r, tri);
}

V3 body_vector_to_world(dBodyID body, const float v[3]) {
    dVector3 out;
    dBodyVectorToWorld(body, v[0], v[1], v[2], out);
    return v3(out);
}

// No body stands for the static world, which does not move.
V3 body_point_velocity(dBodyID body, V3 p) {
    if (!body) return {0, 0, 0};
    dVector3 out;
    dBodyGetPointVel(body, p.x, p.y, p.z, out);
    return v3(out);
}

// A contact joint in the contact group between b1 and b2 (either may be null
// for the static world); null when the spring and damper give no softness.
dJointID engine_contact(dBodyID b1, dBodyID b2, int mode, float mu, float mu2, const V3 *fdir,
                        float kp, float kd, V3 point, V3 normal, float depth) {
    const float denom = float(kPhysicsTick) * kp + kd;
    // With neither spring nor damping the softness below would divide by zero, so no joint is
    // made.
    if (!(denom > 0.0f) || !std::isfinite(denom) || !physics_world()) return nullptr;
    dContact c;
    std::memset(&c, 0, sizeof c);
    c.surface.mode = mode;
    c.surface.mu = mu;
    c.surface.mu2 = mu2;
    c.surface.soft_erp = contact_soft_erp(kp, kd);
    c.surface.soft_cfm = contact_soft_cfm(kp, kd);
    c.geom.pos[0] = point.x, c.geom.pos[1] = point.y, c.geom.pos[2] = point.z;
    c.geom.normal[0] = normal.x, c.geom.normal[1] = normal.y, c.geom.normal[2] = normal.z;
    c.geom.depth = depth;
    // ODE reads this direction only when the mode has dContactFDir1, so a caller that passes a
    // direction must set the flag as well.
    if (fdir) c.fdir1[0] = fdir->x, c.fdir1[1] = fdir->y, c.fdir1[2] = fdir->z;
    dJointID j = dJointCreateContact(physics_world(), physics_contact_group(), &c);
    dJointAttach(j, b1, b2);
    return j;
}

// The contact joint, or into this thread's sink with the feedback record to
// register with it.
void make_contact(dBodyID b1, dBodyID b2, int mode, float mu, float mu2, const V3 *fdir, float kp,
                  float kd, V3 point, V3 normal, float depth, dJointFeedback *feedback = nullptr) {
    // The op keeps the bare feedback pointer, so the record it points to has to stay in place
    // until the sink is replayed.
    if (t_sink) {
        ContactOp op{};
        op.kind = ContactOp::kJoint;
        op.b1 = b1, op.b2 = b2, op.mode = mode, op.mu = mu, op.mu2 = mu2, op.kp = kp, op.kd = kd;
        op.has_fdir = fdir ? 1 : 0;
        if (fdir) store(op.fdir, *fdir);
        store(op.point, point);
        store(op.normal, normal);
        op.depth = depth;
        op.target = feedback;
        contact_sink_push(t_sink, op);
        return;
    }
    dJointID j = engine_contact(b1, b2, mode, mu, mu2, fdir, kp, kd, point, normal, depth);
    if (j && feedback) dJointSetFeedback(j, feedback);
}

void add_force(dBodyID body, V3 f) {
    if (t_sink) {
        ContactOp op{};
        op.kind = ContactOp::kForce;
        op.b1 = body;
        store(op.vector, f);
        contact_sink_push(t_sink, op);
        return;
    }
    dBodyAddForce(body, f.x, f.y, f.z);
}

// The end of a sphere pair's contact: a joint between the bodies, or with
// direct a spring-damper force pair on the enabled ones.
void sphere_contact(dBodyID body_a, dBodyID body_b, int direct, float mu, float kp, float kd,
                    V3 point, V3 n, float depth) {
    // The normal runs from a to b and ODE wants it to point into the joint's first body, which is
    // why body_b is passed first. Swapping the two would pull them together.
    if (!direct) {
        make_contact(body_b, body_a, kContactModeBase, mu, 0.0f, nullptr, kp, kd, point, n, depth);
        return;
    }
    const V3 va = body_point_velocity(body_a, point), vb = body_point_velocity(body_b, point);
    // The first term is the speed at which the bodies close along n. A depth of 0.1 with kp 2500
    // and a closing speed of 2 with kd 100 give 250 + 200 = 450. The clamp keeps one deep or fast
    // touch from throwing a body away.
    const float F = bike_clampf((dot(va, n) - dot(vb, n)) * kd + depth * kp, -1000.0f, 1000.0f);
    const V3 f = n * F;
    if (body_b && dBodyIsEnabled(body_b))
        dBodyAddForceAtPos(body_b, f.x, f.y, f.z, point.x, point.y, point.z);
    if (body_a && dBodyIsEnabled(body_a))
        dBodyAddForceAtPos(body_a, -f.x, -f.y, -f.z, point.x, point.y, point.z);
}

// Friction of a tile kind's curve at squared speed v2.
float friction_at(const float coef[8], const float key[8], float v2) {
    // The table holds up to eight rising speeds and ends early at a zero key. Keys are squared for
    // the comparison, so no root is needed and the blend is linear in squared speed. Keys 10 and
    // 20 with friction 1.0 and 0.6 at v2 = 250 give t = 150 / 300 and friction 0.8. Outside the
    // keys the nearest end value holds.
    int i = 0;
    while (i < 8 && key[i] != 0.0f && !(key[i] * key[i] > v2))
        ++i;
    if (i == 0) return coef[0];
    if (i == 8 || key[i] == 0.0f) return coef[i - 1];
    const float k0 = key[i - 1] * key[i - 1], k1 = key[i] * key[i];
    const float t = bike_clamp01((v2 - k0) / (k1 - k0));
    return coef[i - 1] + (coef[i] - coef[i - 1]) * t;
}

// Rolling resistance pair (a, b) of a kind's curve at speed u.
void roll_at(const float ab[8][2], const float key[8], float u, float *a, float *b) {
    // The same kind of table as in friction_at, but compared and blended by plain speed: between
    // keys 10 and 20 a speed of 15 lies halfway.
    int i = 0;
    while (i < 8 && key[i] != 0.0f && !(key[i] > u))
        ++i;
    if (i == 0 || i == 8 || key[i] == 0.0f) {
        const int k = i == 0 ? 0 : i - 1;
        *a = ab[k][0], *b = ab[k][1];
        return;
    }
    const float t = bike_clamp01((u - key[i - 1]) / (key[i] - key[i - 1]));
    *a = ab[i - 1][0] + (ab[i][0] - ab[i - 1][0]) * t;
    *b = ab[i - 1][1] + (ab[i][1] - ab[i - 1][1]) * t;
}

} // namespace

// This switch is shared by all threads, unlike the sink. It changes only how many triangles are
// tested, not the contact that comes out.
void contact_skip_low_cells(int on) {
    g_skip_low_cells = on != 0;
}

// This and contact_soft_cfm are the usual ODE conversion of a spring and damper over one step h.
// With h * kp = 20 and kd = 20 they give an ERP of 0.5 and a CFM of 0.025. The sum h * kp + kd
// must be above 0; engine_contact checks that before it calls them.
float contact_soft_erp(float kp, float kd) {
    const float h = float(kPhysicsTick);
    return h * kp / (h * kp + kd);
}
float contact_soft_cfm(float kp, float kd) {
    const float h = float(kPhysicsTick);
    return 1.0f / (h * kp + kd);
}

float tile_friction_at(const Terrain *terrain, int kind, float v2) {
    return friction_at(terrain->friction_coef[kind & 255], terrain->friction_key[kind & 255], v2);
}

void tile_roll_resistance_at(const Terrain *terrain, int kind, float u, float *a, float *b) {
    roll_at(terrain->roll_ab[kind & 255], terrain->roll_key[kind & 255], u, a, b);
}

// The cube keeps a light touch soft and stiffens quickly near full depth. k = 0 gives 1000 and
// 200, k = 0.5 gives 4000 and 487.5, and k = 1 gives 25000 and 2500.
void wheel_contact_spring(float k, float *kp, float *kd) {
    const float k3 = k * k * k;
    *kp = 1000.0f + 24000.0f * k3;
    *kd = 200.0f + 2300.0f * k3;
}

void terrain_cell_triangle(const Terrain *terrain, int i, int j, int t, Triangle out) {
    cell_triangle(ground_view(terrain), i, j, t, out);
}

// Flattens the point into the wheel plane and stretches the result to length R. For a centre at
// the origin, axis (1,0,0) and R = 2, the point (5,3,4) flattens to (0,3,4) and gives (0,1.2,1.6).
// The axis may have any length, because g divides it out.
void collide_ring_closest_point(float out[3], const float centre[3], const float axis[3], float R,
                                const float point[3]) {
    const V3 M = v3(centre), A = v3(axis);
    const float aa = dot(A, A);
    const float g = aa > 0.0f ? 1.0f / aa : 0.0f;
    auto flat = [&](V3 v) { return v - A * (dot(v, A) * g); };
    V3 d = flat(v3(point) - M);
    const V3 fallback[7] = {{R, 0, 0}, {0, R, 0}, {R, R, 0}, {0, 0, R},
                            {R, 0, R}, {0, R, R}, {R, R, R}};
    // A point on the axle has no direction in the wheel plane, so fixed directions are tried until
    // one is not parallel to the axis. With axis (1,0,0) the first flattens to nothing and the
    // second is used.
    for (int k = 0; k < 7 && len2(d) < 1e-6f * R; ++k)
        d = flat(fallback[k]);
    const float l = len(d);
    if (!(l > 0.0f) || !std::isfinite(l)) {
        store(out, M); // no ring (R = 0) or no plane: the centre
        return;
    }
    store(out, M + d * (R / l));
}

// Returns 0 and the line's own point when the line runs parallel to the plane, so out is filled in
// either case.
int collide_line_plane(float out[3], const float line_point[3], const float line_dir[3],
                       const float plane_point[3], const float plane_normal[3]) {
    const V3 p = v3(line_point), d = v3(line_dir), n = v3(plane_normal);
    const float denom = dot(d, n);
    const float t = denom != 0.0f ? dot(v3(plane_point) - p, n) / denom : 0.0f;
    if (denom == 0.0f || !std::isfinite(t)) {
        store(out, p);
        return 0;
    }
    store(out, p + d * t);
    return 1;
}

// The point is both input and output: it moves to the nearest point of the ring circle and then
// back along the vector by amount.
void collide_ring_point_offset(float point[3], const float vector[3], const float centre[3],
                               const float axis[3], float R, float amount) {
    float q[3];
    collide_ring_closest_point(q, centre, axis, R, point);
    store(point, v3(q) - v3(vector) * amount);
}

float collide_torus_triangle_edges(float point[3], float normal[3], const float centre[3],
                                   const float axis[3], float R, float r, const Triangle tri,
                                   const float tri_normal[3]) {
    const V3 M = v3(centre), A = v3(axis), N = v3(tri_normal);
    const V3 P[3] = {v3(tri[0]), v3(tri[1]), v3(tri[2])};
    const float aa = dot(A, A);
    const float g = aa > 0.0f ? 1.0f / aa : 0.0f;
    float best = INFINITY;
    int best_index = -1; // 0..2 edges, 3..5 vertices
    V3 best_point = P[0];
    float best_t = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const V3 S = P[k], e = P[(k + 1) % 3] - S, w = M - S;
        const float a = dot(e, e);
        if (!(a > 0.0f)) continue; // a collapsed edge has no line
        const float b = dot(e, w), c = dot(e, A), d = dot(w, w), f = dot(w, A);
        const float R2 = R * R;
        // These are the coefficients of a quartic in t that is zero where the distance from the
        // edge point S + e * t to the ring circle stops changing. Squaring removed a root, so a
        // zero need not be a minimum; that is why both candidates are measured again below.
        const float k4 = a * a * c * c * g - a * a * a;
        const float k3 = 4 * a * a * b - 2 * a * a * c * f * g - 2 * a * b * c * c * g;
        const float k2 = a * a * f * f * g + a * a * R2 - a * a * d - 5 * a * b * b +
                         4 * a * b * c * f * g + b * b * c * c * g - 2 * a * c * c * g * R2 +
                         c * c * c * c * g * g * R2;
        const float k1 = 2 * a * c * f * g * R2 + 2 * b * b * b - 2 * a * b * R2 + 2 * a * b * d +
                         2 * b * c * c * g * R2 - 2 * a * b * f * f * g - 2 * b * b * c * f * g -
                         2 * c * c * c * f * g * g * R2;
        const float k0 = c * c * f * f * g * g * R2 + b * b * f * f * g + b * b * R2 - b * b * d -
                         2 * b * c * f * g * R2;
        auto Q = [&](float t) { return (((k4 * t + k3) * t + k2) * t + k1) * t + k0; };
        auto dQ = [&](float t) { return ((4 * k4 * t + 3 * k3) * t + 2 * k2) * t + k1; };
        const float t0 = b / a;
        const V3 U = cross(cross(e, A), A);
        const float uu = len2(U);
        // The search starts on both sides of t0, the edge point nearest the wheel centre, because
        // an edge can pass close to the ring twice. For an edge of length 4 in the wheel plane and
        // R = 1 the step is 0.25, one unit of length each way. An edge nearly parallel to the axle
        // gets a tiny step instead.
        const float delta =
            uu >= 1e-6f * R ? std::fabs(dot(U * (R / std::sqrt(uu)), e)) / a : 0.001f * R;
        float cand_dist[2], cand_t[2];
        for (int s = 0; s < 2; ++s) {
            float t = s == 0 ? t0 - delta : t0 + delta;
            for (int step = 0; step < 4; ++step) { // at most 4 accepted Newton steps
                const float q1 = dQ(t);
                // A nearly flat slope would send the Newton step far off, so the search stops with
                // the t it has. The next check likewise refuses a step that makes Q larger.
                if (!(std::fabs(q1) >= kTwoPow30)) break;
                const float tn = t - Q(t) / q1;
                if (!std::isfinite(tn) || std::fabs(Q(tn)) > std::fabs(Q(t))) break;
                t = tn;
            }
            // A root beyond either end is pulled back to the end of the edge before its distance
            // is measured.
            t = bike_clamp01(t);
            const V3 x = S + e * t;
            float q[3], xp[3];
            store(xp, x);
            collide_ring_closest_point(q, centre, axis, R, xp);
            cand_dist[s] = len(x - v3(q));
            cand_t[s] = t;
        }
        const int win = cand_dist[1] < cand_dist[0] ? 1 : 0;
        if (cand_dist[win] < best) {
            best = cand_dist[win];
            best_index = k;
            best_t = cand_t[win];
            best_point = S + e * best_t;
        }
    }
    // Corners are measured against the filled disc, not just the ring: only a point outside the
    // circle is pulled in to R. A corner 0.1 off the wheel plane and halfway to the hub therefore
    // has distance 0.1, so a peak between hub and rim is still found.
    for (int k = 0; k < 3; ++k) {
        const V3 v = P[k];
        V3 q = (v - M) - A * (dot(v - M, A) * g);
        const float ql = len(q);
        if (ql > R && ql > 0.0f) q = q * (R / ql);
        const float dist = len(M + q - v);
        if (dist < best) {
            best = dist;
            best_index = 3 + k;
            best_point = v;
        }
    }
    if (best_index < 0) { // every edge collapsed and no vertex finite
        store(point, P[0]);
        store(normal, V3{0, 1, 0});
        return INFINITY;
    }
    if (best_index < 3) {
        const int k = best_index;
        const V3 e = P[(k + 1) % 3] - P[k];
        float q[3], xp[3];
        store(xp, best_point);
        collide_ring_closest_point(q, centre, axis, R, xp);
        const V3 Qp = v3(q);
        // While there is a measurable gap, the normal is simply the direction from the edge to the
        // ring. Once the ring touches the edge that direction vanishes, and the normal is built
        // from the edge and the ring's tangent instead.
        if (best > kTwoPow20) {
            V3 n = Qp - best_point;
            if (!(len2(n) > 0.0f)) n = N;
            store(point, best_point);
            store(normal, n);
        } else { // the edge passes through the ring circle
            V3 T = cross(Qp - M, A);
            if (dot(T, N) < 0.0f) T = -T;
            V3 n = cross(e, T);
            if (len2(n) < kTwoPow20) n = N;
            const float nl = len(n);
            n = nl > 0.0f ? n * (1.0f / nl) : V3{0, 1, 0};
            store(point, Qp - n * r);
            store(normal, n);
        }
    } else {
        const V3 v = best_point;
        // A corner pushes the wheel sideways along its axle, away from the side the corner is on.
        V3 n = A;
        if (dot(v - M, A) > 0.0f) n = -n;
        store(point, v);
        store(normal, n);
    }
    return best;
}

// Finds the ring points lowest and highest against the triangle's plane, L and H, and splits by
// where they lie: L above the plane is an ordinary touch of the tube, L below with H above means
// that the ring cuts the plane, and both below means a sunken wheel. Where the triangle itself is
// missed, the edge test usually decides.
float collide_torus_triangle(float point[3], float normal[3], const float centre[3],
                             const float axis[3], float R, float r, const Triangle tri) {
    const V3 M = v3(centre), A = v3(axis);
    const V3 P[3] = {v3(tri[0]), v3(tri[1]), v3(tri[2])};
    const V3 N = cross(P[1] - P[0], P[2] - P[0]);
    const float nl = len(N);
    if (!(nl > 0.0f) || !std::isfinite(nl)) return 0.0f; // no plane: no contact
    const V3 nn = N * (1.0f / nl);
    V3 E[3];
    // Each E points out of the triangle across its edge, so a point is inside when no product is
    // positive; the border counts as inside.
    for (int k = 0; k < 3; ++k)
        E[k] = cross(P[(k + 1) % 3] - P[k], N);
    auto inside_all = [&](V3 X) {
        for (int k = 0; k < 3; ++k)
            if (dot(X - P[k], E[k]) > 0.0f) return false;
        return true;
    };
    float tri_normal[3];
    store(tri_normal, N);
    auto edge_test = [&]() {
        const float d =
            collide_torus_triangle_edges(point, normal, centre, axis, R, r, tri, tri_normal);
        return r - d;
    };

    // Crossing twice with the axis leaves the part of N that lies in the wheel plane, and the flip
    // makes it point down. For an upright wheel on level ground D is straight down and L is the
    // bottom of the ring.
    V3 D = cross(cross(N, A), A);
    if (dot(D, N) > 0.0f) D = -D;
    float dl = len(D);
    if (!(dl > 1e-6f * nl * std::sqrt(dot(A, A)))) {
        // The wheel lies flat on the plane: every ring point is equally low;
        // take a fixed direction in the wheel plane.
        float q[3], cp[3];
        store(cp, M + V3{1, 0, 0});
        collide_ring_closest_point(q, centre, axis, 1.0f, cp);
        D = v3(q) - M;
        dl = len(D);
        if (!(dl > 0.0f)) return 0.0f;
    }
    D = D * (1.0f / dl);
    const V3 L = M + D * R, H = M - D * R;

    if (dot(L - P[0], N) > 0.0f) {
        if (!inside_all(L)) return edge_test();
        // The tube hangs r below the ring, so with r = 0.3 and L 0.2 above the plane the depth is
        // 0.1; a height above r gives a negative depth and so no contact.
        const float above = dot(L - P[0], nn);
        const V3 F = L - nn * above;
        float q[3], fp[3];
        store(fp, F);
        collide_ring_closest_point(q, centre, axis, R, fp);
        store(point, v3(q) - nn * r);
        store(normal, nn);
        return r - std::fabs(above);
    }
    if (dot(H - P[0], N) > 0.0f) {
        float x[3], mp[3], dp[3], p0[3];
        store(mp, M), store(dp, D), store(p0, P[0]);
        collide_line_plane(x, mp, dp, p0, tri_normal);
        const V3 X = v3(x);
        if (inside_all(X)) {
            // The sinking is added to the tube radius, so the depth runs on smoothly from the case
            // above: with r = 0.3 and L 0.1 below the plane it is 0.4.
            const float below = -dot(L - P[0], nn);
            float q[3], lp[3];
            store(lp, L);
            collide_ring_closest_point(q, centre, axis, R, lp);
            store(point, v3(q) - nn * r);
            store(normal, nn);
            return r + below;
        }
        // The ring cuts the plane outside this triangle, but one of its edges may still pass
        // through the wheel. Such an edge must have its ends on opposite sides of the wheel plane
        // and cross it inside the circle.
        for (int k = 0; k < 3; ++k) {
            const V3 a = P[k], b = P[(k + 1) % 3];
            if (dot(X - a, E[k]) <= 0.0f) continue;
            const bool side_a = dot(A, a - M) <= 0.0f, side_b = dot(A, b - M) <= 0.0f;
            if (side_a == side_b) continue;
            float y[3], ap[3], ep[3];
            store(ap, a), store(ep, b - a);
            collide_line_plane(y, ap, ep, centre, axis);
            const V3 Y = v3(y);
            if (!(len(Y - M) < R)) continue;
            V3 T = cross(Y - M, A);
            if (dot(T, N) < 0.0f) T = -T;
            V3 n = cross(b - a, T);
            const float l = len(n);
            n = l > 0.0f ? n * (1.0f / l) : nn;
            float q[3];
            collide_ring_closest_point(q, centre, axis, R, y);
            store(point, v3(q) - n * r);
            store(normal, n);
            // Slightly less than r, so a neighbouring triangle that the ring really cuts, with a
            // depth of r or more, wins in probe_ground.
            return r - kTwoPow20;
        }
        return edge_test();
    }
    // The whole ring circle has sunk below the plane.
    const V3 up{0, 1, 0};
    // Seen from above, the centre must lie within the triangle's outline. Then the wheel is pushed
    // straight up with a depth of 2R, which outweighs the ordinary touches of nearby triangles.
    for (int k = 0; k < 3; ++k) {
        const V3 Eu = cross(P[(k + 1) % 3] - P[k], up);
        if (dot(M - P[k], Eu) > 0.0f) return edge_test();
    }
    store(point, L);
    store(normal, up);
    return 2.0f * R;
}

// Uses the face when the centre lies over the triangle, else the nearest edge or corner. The
// contact point is on the surface of the sphere, r from its centre against the normal, not on the
// triangle.
float collide_sphere_triangle(float point[3], float normal[3], const float centre[3], float r,
                              const Triangle tri) {
    const V3 c = v3(centre);
    const V3 P[3] = {v3(tri[0]), v3(tri[1]), v3(tri[2])};
    const V3 N = cross(P[1] - P[0], P[2] - P[0]);
    const float nl = len(N);
    if (!(nl > 0.0f) || !std::isfinite(nl)) return 0.0f;
    const V3 n = N * (1.0f / nl);
    bool outside[3], any_outside = false;
    for (int k = 0; k < 3; ++k) {
        const V3 e = P[(k + 1) % 3] - P[k];
        outside[k] = dot(c - P[k], cross(e, N)) > 0.0f;
        any_outside = any_outside || outside[k];
    }
    if (any_outside) {
        // The nearest point of the triangle: on an edge the centre lies
        // outside of, when its projection falls on that edge, else a vertex.
        for (int j = 0; j < 3; ++j) {
            if (!outside[j]) continue;
            const V3 e = P[(j + 1) % 3] - P[j];
            const float ee = dot(e, e);
            if (!(ee > 0.0f)) continue;
            const float t = dot(c - P[j], e) / ee;
            // The projection falls beyond the ends of this edge, so another edge or, failing that,
            // a corner is nearest.
            if (t < 0.0f || t > 1.0f) continue;
            const V3 delta = (c - P[j]) - e * t;
            const float dl = len(delta);
            const V3 nrm = dl > 0.0f ? delta * (1.0f / dl) : n;
            store(normal, nrm);
            store(point, c - nrm * r);
            return r - dl;
        }
        int k = 0;
        float kd = len2(c - P[0]);
        for (int v = 1; v < 3; ++v) {
            const float d2 = len2(c - P[v]);
            if (d2 < kd) kd = d2, k = v;
        }
        const float dl = std::sqrt(kd);
        const V3 nrm = dl > 0.0f ? (c - P[k]) * (1.0f / dl) : n;
        store(normal, nrm);
        store(point, c - nrm * r);
        return r - dl;
    }
    // The height is signed, so the depth keeps growing as the centre sinks: with r = 1, a centre
    // 0.4 above the plane gives 0.6 and one 0.5 below gives 1.5.
    const float depth = r - dot(n, c - P[0]);
    if (depth > 2.0f * r) {
        // The centre is more than r below the plane: a contact only under the
        // triangle's outline seen from above.
        const V3 up{0, 1, 0};
        for (int k = 0; k < 3; ++k) {
            const V3 Eu = cross(P[(k + 1) % 3] - P[k], up);
            if (dot(c - P[k], Eu) > 0.0f) return 0.0f;
        }
    }
    store(normal, n);
    store(point, c - n * r);
    return depth;
}

int wheel_terrain_probe(const Terrain *terrain, const WheelContact *wheel, float point[3],
                        float normal[3], float *depth) {
    if (!terrain || !wheel || !wheel->body) return 0;
    TorusArg arg;
    arg.centre = v3(dBodyGetPosition(wheel->body));
    // The axle is stored in the wheel body's own frame and has to be turned into the world for the
    // torus test.
    arg.axis = body_vector_to_world(wheel->body, wheel->axle);
    arg.R = wheel->ring_radius;
    arg.r = wheel->tube_radius;
    return probe_ground(ground_view(terrain), arg.centre, arg.R + arg.r, torus_test, &arg, point,
                        normal, depth);
}

int collide_sphere_terrain_probe(const Terrain *terrain, const float centre[3], float radius,
                                 float point[3], float normal[3], float *depth) {
    if (!terrain) return 0;
    SphereArg arg{v3(centre), radius};
    return probe_ground(ground_view(terrain), arg.centre, radius, sphere_test, &arg, point, normal,
                        depth);
}

int wheel_ground_contact(const Terrain *terrain, WheelContact *wheel, float grip) {
    float p[3], n[3], depth = 0.0f;
    if (!wheel_terrain_probe(terrain, wheel, p, n, &depth)) {
        // On a miss only the depth is cleared; point, normal and velocity keep their old values. A
        // reader must therefore check the depth before using them, as contact_wheel_take does.
        wheel->depth = 0.0f;
        return 0;
    }
    const V3 P = v3(p), Nrm = v3(n);
    const V3 pv = body_point_velocity(wheel->body, P);
    store(wheel->point, P);
    store(wheel->point_velocity, pv);
    store(wheel->normal, Nrm);
    wheel->depth = depth;

    const GroundView g = ground_view(terrain);
    // A tile spans two grid cells. With spacing 2 a tile is 4 wide and x = 9 falls in column 2;
    // positions off the map use the border tile.
    const float tile = 2.0f * g.s;
    const float hi = float(g.T - 1);
    const int col = int(bike_clampf(P.x / tile, 0.0f, hi));
    const int row = int(bike_clampf(P.z / tile, 0.0f, hi));
    const int kind = g.tile_map ? g.tile_map[row * g.T + col] : 0;

    const float mu =
        friction_at(terrain->friction_coef[kind], terrain->friction_key[kind], len2(pv)) * grip;
    // The share of the tube that is pressed in, held at 1 once the depth reaches the tube radius.
    // It sets both the spring and the blend of rolling resistance below.
    const float k = std::fmin(depth / wheel->tube_radius, 1.0f);
    float kp, kd;
    wheel_contact_spring(k, &kp, &kd);

    // The first friction direction lies in the surface, across the motion of the contact point.
    // When that point hardly moves, as with a wheel that rolls cleanly or stands still, the
    // direction comes from the axle and runs along the tread.
    V3 fdir = cross(Nrm, pv);
    if (len2(fdir) < kTwoPow10) fdir = cross(Nrm, body_vector_to_world(wheel->body, wheel->axle));
    int mode = kContactModeBase;
    const float fl = len(fdir);
    if (fl > 0.0f) {
        fdir = fdir * (1.0f / fl);
        mode |= dContactFDir1;
    }
    // ODE writes the joint's forces here during the world step, so old values are cleared first.
    // The joint keeps the pointer, and the wheel must not move in memory before that step.
    std::memset(&wheel->feedback, 0, sizeof wheel->feedback);
    make_contact(wheel->body, nullptr, mode, mu, 0.0f, &fdir, kp, kd, P, Nrm, depth,
                 &wheel->feedback);

    V3 v = v3(dBodyGetLinearVel(wheel->body));
    v = v - Nrm * dot(v, Nrm);
    const float u = len(v);
    float a, b;
    roll_at(terrain->roll_ab[kind], terrain->roll_key[kind], u, &a, &b);
    // Above speed 1 only the direction of v is kept, so the force comes from the curve alone;
    // below that it fades to 0 and cannot jerk a standing wheel. With a = 10, b = 30 and k = 0.5
    // the force is 20 at speed 8 and 10 at speed 0.5.
    if (u > 1.0f) v = v * (1.0f / u);
    const V3 force = v * -(a + (b - a) * k);
    add_force(wheel->body, force);
    return 1;
}

int collide_sphere_ground(const Terrain *terrain, const float centre[3], float radius, float mu,
                          dBodyID body) {
    float p[3], n[3], depth;
    if (!collide_sphere_terrain_probe(terrain, centre, radius, p, n, &depth)) return 0;
    // Without a body the call is a plain test: it still reports the touch but makes no joint.
    if (body)
        make_contact(body, nullptr, kContactModeBase, mu, 0.0f, nullptr, 2500.0f, 250.0f, v3(p),
                     v3(n), depth);
    return 1;
}

int collide_sphere_ground_dir(const Terrain *terrain, const float centre[3], float radius, float mu,
                              float mu2, const float direction[3], dBodyID body) {
    float p[3], n[3], depth;
    if (!collide_sphere_terrain_probe(terrain, centre, radius, p, n, &depth)) return 0;
    if (!body) return 1;
    // Friction mu acts along this direction, across the one given, and mu2 acts along the given
    // one as far as it lies in the surface. When the given direction is parallel to the normal
    // there is no such split, and the contact falls back to mu alone.
    V3 f = cross(v3(n), v3(direction));
    const float fl = len(f);
    if (fl > 0.0f && std::isfinite(fl)) {
        f = f * (1.0f / fl);
        make_contact(body, nullptr, kContactModeBase | dContactMu2 | dContactFDir1, mu, mu2, &f,
                     2500.0f, 250.0f, v3(p), v3(n), depth);
    } else {
        make_contact(body, nullptr, kContactModeBase, mu, 0.0f, nullptr, 2500.0f, 250.0f, v3(p),
                     v3(n), depth);
    }
    return 1;
}

int collide_sphere_sphere(const ShapeSphere *a, dBodyID body_a, const ShapeSphere *b,
                          dBodyID body_b, int direct, WheelContact *contact) {
    const V3 ca = v3(a->centre), cb = v3(b->centre);
    const V3 d = cb - ca;
    const float reach = a->radius + b->radius;
    if (!(len2(d) < reach * reach)) return 0;
    // With no body on either side there is nothing to push, so only the overlap is reported and
    // the contact record stays untouched.
    if (!body_a && !body_b) return 1;
    const float dist = len(d);
    // Coincident centres have no direction between them: push b up.
    const V3 n = dist > 0.0f ? d * (1.0f / dist) : V3{0, 1, 0};
    const float depth = reach - dist;
    // The middle of the overlap: two spheres of radius 1 whose centres are 1.6 apart overlap by
    // 0.4, and the point lies 0.8 from a.
    const V3 point = ca + n * (a->radius - depth * 0.5f);
    // The record is written at once even when a sink is set, so a caller that defers must pass a
    // record of its own.
    if (contact) {
        store(contact->point, point);
        store(contact->point_velocity, body_point_velocity(body_a, point));
        store(contact->normal, n);
        contact->depth = depth;
        std::memset(&contact->feedback, 0, sizeof contact->feedback);
    }
    // The softer and more slippery of the two spheres decides each value.
    const float kp = std::fmin(a->spring, b->spring);
    const float kd = std::fmin(a->damping, b->damping);
    const float mu = std::fmin(a->friction, b->friction);
    if (t_sink) {
        ContactOp op{};
        op.kind = ContactOp::kSphere;
        // The direct value is stored as given, so kContactDirectLater stays open until the replay
        // settles it.
        op.b1 = body_a, op.b2 = body_b, op.direct = direct;
        op.mu = mu, op.kp = kp, op.kd = kd, op.depth = depth;
        store(op.point, point);
        store(op.normal, n);
        contact_sink_push(t_sink, op);
        return 1;
    }
    sphere_contact(body_a, body_b, direct, mu, kp, kd, point, n, depth);
    return 1;
}

void contact_wheel_take(WheelContact *wheel, const WheelContact &best) {
    if (!(best.depth > 0.0f)) return;
    // Whether the wheel still has room for this contact depends on the contacts applied before it,
    // so a queued one leaves that question to the replay.
    if (t_sink) {
        ContactOp op{};
        op.kind = ContactOp::kWheel;
        op.target = wheel;
        std::memcpy(op.point, best.point, sizeof op.point);
        std::memcpy(op.vector, best.point_velocity, sizeof op.vector);
        std::memcpy(op.normal, best.normal, sizeof op.normal);
        op.depth = best.depth;
        contact_sink_push(t_sink, op);
        return;
    }
    // A wheel that already has a contact keeps it, so the ground contact, or the first shape
    // taken, wins over later ones.
    if (wheel->depth != 0.0f) return;
    std::memcpy(wheel->point, best.point, sizeof best.point);
    std::memcpy(wheel->point_velocity, best.point_velocity, sizeof best.point_velocity);
    std::memcpy(wheel->normal, best.normal, sizeof best.normal);
    wheel->depth = best.depth;
    std::memset(&wheel->feedback, 0, sizeof wheel->feedback);
}

void contact_sink_set(ContactSink *sink) {
    t_sink = sink;
}

ContactSink *contact_sink_current() {
    return t_sink;
}

// Only the count is reset; the buffer stays allocated for the next round.
void contact_sink_clear(ContactSink *sink) {
    sink->count = 0;
}

void contact_sink_free(ContactSink *sink) {
    std::free(sink->ops);
    *sink = ContactSink{};
}

// The buffer starts at 64 ops and doubles when full. Growing may move it, so op must not refer to
// an entry of the same sink, and pointers into ops do not last beyond a push.
void contact_sink_push(ContactSink *sink, const ContactOp &op) {
    if (sink->count == sink->capacity) {
        const int cap = sink->capacity ? sink->capacity * 2 : 64;
        sink->ops = static_cast<ContactOp *>(
            mem_realloc_or_exit(sink->ops, size_t(cap) * sizeof(ContactOp)));
        sink->capacity = cap;
    }
    sink->ops[sink->count++] = op;
}

// Call this with no sink set on the thread: joint and wheel ops go back through make_contact and
// contact_wheel_take, which would queue them again instead of applying them. The bodies and
// targets held in the ops must still exist.
void contact_sink_replay(const ContactSink &sink, int direct, int tick) {
    for (int i = 0; i < sink.count; ++i) {
        const ContactOp &op = sink.ops[i];
        switch (op.kind) {
        case ContactOp::kJoint: {
            const V3 fdir = v3(op.fdir);
            make_contact(op.b1, op.b2, op.mode, op.mu, op.mu2, op.has_fdir ? &fdir : nullptr, op.kp,
                         op.kd, v3(op.point), v3(op.normal), op.depth,
                         static_cast<dJointFeedback *>(op.target));
            break;
        }
        case ContactOp::kForce:
            dBodyAddForce(op.b1, op.vector[0], op.vector[1], op.vector[2]);
            break;
        case ContactOp::kSphere:
            // Only contacts queued as kContactDirectLater take the direct value given to the
            // replay; the others keep the one they were queued with.
            sphere_contact(op.b1, op.b2, op.direct == kContactDirectLater ? direct : op.direct,
                           op.mu, op.kp, op.kd, v3(op.point), v3(op.normal), op.depth);
            break;
        case ContactOp::kWheel: {
            WheelContact best{};
            std::memcpy(best.point, op.point, sizeof best.point);
            std::memcpy(best.point_velocity, op.vector, sizeof best.point_velocity);
            std::memcpy(best.normal, op.normal, sizeof best.normal);
            best.depth = op.depth;
            contact_wheel_take(static_cast<WheelContact *>(op.target), best);
            break;
        }
        // The target receives the tick given to the replay, not one from the time the op was
        // queued.
        case ContactOp::kStatueHit:
            *static_cast<int32_t *>(op.target) = tick;
            break;
        }
    }
}
