#include "bike/contact.h"
#include "bike/physics.h"
#include "core/random.h"
#include "tests/bike/terrain_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

struct D3 {
    double x, y, z;
};
D3 operator+(D3 a, D3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
D3 operator-(D3 a, D3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
D3 operator*(D3 a, double k) {
    return {a.x * k, a.y * k, a.z * k};
}
double dot(D3 a, D3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
D3 cross(D3 a, D3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double norm(D3 a) {
    return std::sqrt(dot(a, a));
}
D3 unit(D3 a) {
    return a * (1.0 / norm(a));
}
D3 d3(const float *p) {
    return {p[0], p[1], p[2]};
}

// Closest point of a triangle to p by its regions (vertex, edge, face).
D3 closest_on_triangle(D3 p, D3 a, D3 b, D3 c) {
    const D3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const D3 bp = p - b;
    const double d3v = dot(ab, bp), d4 = dot(ac, bp);
    if (d3v >= 0 && d4 <= d3v) return b;
    const double vc = d1 * d4 - d3v * d2;
    if (vc <= 0 && d1 >= 0 && d3v <= 0) return a + ab * (d1 / (d1 - d3v));
    const D3 cp = p - c;
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const double va = d3v * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3v) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3v) / ((d4 - d3v) + (d5 - d6)));
    const double denom = 1.0 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

// The nearest point of the ground surface to p, searching the cells around it.
D3 closest_on_ground(const Terrain *t, D3 p, int reach_cells) {
    const int ci = int(std::floor(p.x / t->spacing)), cj = int(std::floor(p.z / t->spacing));
    D3 best{0, 0, 0};
    double best_d = INFINITY;
    for (int j = cj - reach_cells; j <= cj + reach_cells; ++j)
        for (int i = ci - reach_cells; i <= ci + reach_cells; ++i)
            for (int k = 0; k < 2; ++k) {
                Triangle tri;
                terrain_cell_triangle(t, i, j, k, tri);
                const D3 q = closest_on_triangle(p, d3(tri[0]), d3(tri[1]), d3(tri[2]));
                const double d = norm(q - p);
                if (d < best_d) best_d = d, best = q;
            }
    return best;
}

struct Brute {
    double depth = 0;
    D3 point{0, 0, 0}, normal{0, 1, 0};
};

// How far a point lies inside the ground: its distance to the surface when it
// is below it, else 0.
double penetration(const Terrain *t, D3 p, D3 *push) {
    if (p.y >= terrain_height_at(t, float(p.x), float(p.z))) return 0;
    const D3 q = closest_on_ground(t, p, 2);
    *push = unit(q - p);
    return norm(q - p);
}

// The deepest point of a dense sampling of the torus surface into a plane or
// a smooth-free surface: used where the ground is one plane.
Brute brute_torus(const Terrain *t, D3 M, D3 A, double R, double r) {
    A = unit(A);
    D3 e1 = std::fabs(A.y) < 0.9 ? cross(A, D3{0, 1, 0}) : cross(A, D3{1, 0, 0});
    e1 = unit(e1);
    const D3 e2 = cross(A, e1);
    Brute b;
    const int nt = 540, np = 90;
    for (int i = 0; i < nt; ++i) {
        const double th = 2 * M_PI * i / nt;
        const D3 u = e1 * std::cos(th) + e2 * std::sin(th);
        for (int j = 0; j < np; ++j) {
            const double ph = 2 * M_PI * j / np;
            const D3 p = M + u * (R + r * std::cos(ph)) + A * (r * std::sin(ph));
            D3 push;
            const double d = penetration(t, p, &push);
            if (d > b.depth) b.depth = d, b.point = p, b.normal = push;
        }
    }
    return b;
}

// Ground of many faces: each triangle is its own contact patch, and the tyre
// tube meets it where the ring circle comes closest to it (a ring point over
// the face counts its signed height above the plane). The deepest face wins.
Brute brute_torus_faces(const Terrain *t, D3 M, D3 A, double R, double r) {
    A = unit(A);
    D3 e1 = std::fabs(A.y) < 0.9 ? cross(A, D3{0, 1, 0}) : cross(A, D3{1, 0, 0});
    e1 = unit(e1);
    const D3 e2 = cross(A, e1);
    Brute best;
    const int ci = int(std::floor(M.x / t->spacing)), cj = int(std::floor(M.z / t->spacing));
    for (int j = cj - 2; j <= cj + 2; ++j)
        for (int i = ci - 2; i <= ci + 2; ++i)
            for (int k = 0; k < 2; ++k) {
                Triangle tri;
                terrain_cell_triangle(t, i, j, k, tri);
                const D3 P0 = d3(tri[0]), P1 = d3(tri[1]), P2 = d3(tri[2]);
                const D3 n = unit(cross(P1 - P0, P2 - P0));
                const D3 P[3] = {P0, P1, P2};
                double s_min = INFINITY;
                D3 at{0, 0, 0}, push{0, 1, 0}, foot{0, 0, 0};
                bool over = false;
                for (int q = 0; q < 1440; ++q) {
                    const double th = 2 * M_PI * q / 1440;
                    const D3 c = M + (e1 * std::cos(th) + e2 * std::sin(th)) * R;
                    bool inside = true;
                    for (int e = 0; e < 3; ++e)
                        if (dot(c - P[e], cross(P[(e + 1) % 3] - P[e], n)) > 0) inside = false;
                    double s;
                    D3 dir, f{0, 0, 0};
                    if (inside) {
                        s = dot(c - P0, n);
                        dir = n;
                    } else {
                        f = closest_on_triangle(c, P0, P1, P2);
                        s = norm(c - f);
                        dir = unit(c - f);
                    }
                    if (s < s_min) s_min = s, at = c, push = dir, foot = f, over = inside;
                }
                const double depth = r - s_min;
                if (depth > best.depth) {
                    best.depth = depth;
                    best.normal = push;
                    // Over the face the point is the tube's deepest point; at
                    // an edge or a corner it is the nearest ground point.
                    best.point = over ? at - push * r : foot;
                }
            }
    return best;
}

class ContactTest : public testing::Test {
  protected:
    void SetUp() override {
        physics_init();
        body = dBodyCreate(physics_world());
    }
    void TearDown() override {
        dBodyDestroy(body);
        dJointGroupEmpty(physics_contact_group());
        physics_shutdown();
        test_support::free_test_terrain(terrain);
    }
    WheelContact wheel_at(D3 m, double yaw, double roll) {
        dBodySetPosition(body, m.x, m.y, m.z);
        dMatrix3 Ry, Rz, R;
        dRFromAxisAndAngle(Ry, 0, 1, 0, yaw);
        dRFromAxisAndAngle(Rz, 0, 0, 1, roll);
        dMultiply0_333(R, Ry, Rz);
        dBodySetRotation(body, R);
        WheelContact w{};
        w.body = body;
        w.axle[0] = 1;
        w.ring_radius = 0.8333333f;
        w.tube_radius = 0.3333333f;
        return w;
    }
    D3 world_axle() {
        dVector3 a;
        dBodyVectorToWorld(body, 1, 0, 0, a);
        return {a[0], a[1], a[2]};
    }
    dBodyID body = nullptr;
    Terrain *terrain = nullptr;
};

struct GroundCase {
    const char *name;
    std::function<float(float, float)> height;
    double depth_tol, point_tol, normal_dot;
    bool faces; // compare face by face (ground of many faces)
};

TEST_F(ContactTest, TorusMatchesDenseSamplingOnFlatSlopedAndRidgedGround) {
    const GroundCase cases[] = {
        {"flat", [](float, float) { return 5.0f; }, 0.004, 0.03, 0.9999, false},
        {"sloped", [](float x, float z) { return 5.0f + 0.3f * x - 0.2f * z; }, 0.004, 0.03, 0.9999,
         false},
        // Ridges across x every 4 ft, 1.2 ft high, and waves along z.
        {"ridged",
         [](float x, float z) {
             return 5.0f + 0.6f * std::fabs(std::fmod(x, 4.0f) - 2.0f) + 0.3f * std::sin(z);
         },
         // Along an edge the distance is flat near its minimum, so the
         // bounded root search may settle a little beside the exact point.
         0.004, 0.08, 0.98, true},
    };
    Mt19937 rng;
    mt_seed_state(&rng, 5);
    auto uniform = [&](double lo, double hi) {
        return lo + (hi - lo) * (mt_next_state(&rng) / 4294967296.0);
    };
    for (const GroundCase &c : cases) {
        SCOPED_TRACE(c.name);
        test_support::free_test_terrain(terrain);
        terrain = test_support::make_test_terrain(4, 1.0f, c.height);
        int checked = 0;
        for (int pose = 0; pose < 80; ++pose) {
            const double x = uniform(8, 24), z = uniform(8, 24);
            const double yaw = uniform(-M_PI, M_PI), roll = uniform(-0.6, 0.6);
            const double ground = terrain_height_at(terrain, float(x), float(z));
            const D3 m{x, ground + 1.1 - uniform(0, 0.25), z};
            WheelContact w = wheel_at(m, yaw, roll);
            const Brute want =
                c.faces ? brute_torus_faces(terrain, m, world_axle(), w.ring_radius, w.tube_radius)
                        : brute_torus(terrain, m, world_axle(), w.ring_radius, w.tube_radius);
            // Resting contact: the tyre deflects by less than three quarters.
            if (want.depth >= 0.75 * w.tube_radius) continue;
            float p[3], n[3], depth = 0;
            const int hit = wheel_terrain_probe(terrain, &w, p, n, &depth);
            SCOPED_TRACE("pose " + std::to_string(pose));
            if (want.depth < 0.01) {
                if (hit) {
                    EXPECT_LT(depth, 0.01 + c.depth_tol);
                }
                continue;
            }
            ++checked;
            ASSERT_EQ(hit, 1);
            EXPECT_NEAR(depth, want.depth, c.depth_tol);
            EXPECT_LT(norm(d3(p) - want.point), c.point_tol)
                << "got " << p[0] << " " << p[1] << " " << p[2] << " want " << want.point.x << " "
                << want.point.y << " " << want.point.z << " depth " << depth;
            EXPECT_GT(dot(d3(n), want.normal), c.normal_dot)
                << "got " << n[0] << " " << n[1] << " " << n[2] << " want " << want.normal.x << " "
                << want.normal.y << " " << want.normal.z;
            EXPECT_NEAR(norm(d3(n)), 1.0, 1e-5);
        }
        EXPECT_GT(checked, 25);
    }
}

TEST_F(ContactTest, SphereMatchesNearestGroundPoint) {
    const GroundCase cases[] = {
        {"flat", [](float, float) { return 5.0f; }, 1e-4, 1e-3, 0.99999, false},
        {"sloped", [](float x, float z) { return 5.0f + 0.3f * x - 0.2f * z; }, 1e-4, 1e-3, 0.99999,
         false},
        {"ridged",
         [](float x, float z) {
             return 5.0f + 0.6f * std::fabs(std::fmod(x, 4.0f) - 2.0f) + 0.3f * std::sin(z);
         },
         1e-4, 1e-3, 0.9999, false},
    };
    Mt19937 rng;
    mt_seed_state(&rng, 7);
    auto uniform = [&](double lo, double hi) {
        return lo + (hi - lo) * (mt_next_state(&rng) / 4294967296.0);
    };
    for (const GroundCase &c : cases) {
        SCOPED_TRACE(c.name);
        test_support::free_test_terrain(terrain);
        terrain = test_support::make_test_terrain(4, 1.0f, c.height);
        for (int pose = 0; pose < 200; ++pose) {
            const double r = uniform(0.1, 0.9), x = uniform(6, 26), z = uniform(6, 26);
            const double ground = terrain_height_at(terrain, float(x), float(z));
            const D3 centre{x, ground + uniform(0.05, 1.0), z};
            const float cf[3] = {float(centre.x), float(centre.y), float(centre.z)};
            // The centre is above the ground: the depth is the radius minus its
            // distance to the nearest point of the surface.
            const D3 q = closest_on_ground(terrain, d3(cf), 3);
            const double want = r - norm(q - d3(cf));
            float p[3], n[3], depth = 0;
            const int hit = collide_sphere_terrain_probe(terrain, cf, float(r), p, n, &depth);
            SCOPED_TRACE("pose " + std::to_string(pose));
            if (want <= 1e-4) {
                EXPECT_TRUE(!hit || depth < 2e-4);
                continue;
            }
            ASSERT_EQ(hit, 1);
            EXPECT_NEAR(depth, want, c.depth_tol);
            EXPECT_GT(dot(d3(n), unit(d3(cf) - q)), c.normal_dot);
            EXPECT_LT(norm(d3(p) - (d3(cf) - d3(n) * r)), c.point_tol);
        }
    }
}

TEST_F(ContactTest, DegenerateGeometryGivesNoContactOrAFiniteOne) {
    terrain = test_support::make_test_terrain(4, 1.0f, [](float, float) { return 0.0f; });
    auto finite = [](const float *v) {
        return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
    };
    struct Pose {
        const char *name;
        D3 m;
        double yaw, roll;
    } poses[] = {
        {"lying flat, sunk", {10, 0.1, 10}, 0, M_PI / 2},
        {"lying flat, touching", {10, 0.2, 10}, 0, M_PI / 2},
        {"lying flat on a grid vertex", {10, 0.2, 10}, 0.3, M_PI / 2},
        {"centre on a diagonal", {10.5, 0.9, 10.5}, M_PI / 4, 0},
        {"sunk through", {10.25, -3, 10.75}, 0.2, 0.1},
        {"beyond the grid", {-40, 1.0, 70}, 0, 0},
    };
    for (const Pose &p : poses) {
        SCOPED_TRACE(p.name);
        WheelContact w = wheel_at(p.m, p.yaw, p.roll);
        float pt[3] = {0, 0, 0}, n[3] = {0, 1, 0}, depth = 0;
        if (wheel_terrain_probe(terrain, &w, pt, n, &depth)) {
            EXPECT_TRUE(std::isfinite(depth));
            EXPECT_GT(depth, 0);
            EXPECT_TRUE(finite(pt));
            EXPECT_TRUE(finite(n));
            EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 1e-5);
        }
    }
    // A wheel sunk right through the ground is pushed straight up, by twice
    // its ring radius.
    {
        WheelContact sunk = wheel_at({10.25, -3, 10.75}, 0.2, 0.1);
        float sp[3], sn[3], sd = 0;
        ASSERT_EQ(wheel_terrain_probe(terrain, &sunk, sp, sn, &sd), 1);
        EXPECT_NEAR(sd, 2 * sunk.ring_radius, 1e-5);
        EXPECT_NEAR(sn[1], 1.0f, 1e-6);
    }
    // A wheel beyond the grid meets ground at the height of the border.
    WheelContact w = wheel_at({-40, 1.0, 70}, 0, 0);
    float pt[3], n[3], depth = 0;
    ASSERT_EQ(wheel_terrain_probe(terrain, &w, pt, n, &depth), 1);
    EXPECT_NEAR(depth, 1.1666666 - 1.0, 1e-4);
    EXPECT_NEAR(n[1], 1.0, 1e-6);

    // Non-finite positions find nothing instead of walking the grid.
    const float bad[3] = {NAN, 1, 1};
    EXPECT_EQ(collide_sphere_terrain_probe(terrain, bad, 1.0f, pt, n, &depth), 0);
    const float far[3] = {1e30f, 0, 1e30f};
    EXPECT_EQ(collide_sphere_terrain_probe(terrain, far, 1e30f, pt, n, &depth) >= 0, true);

    // Coincident sphere centres push along a fixed direction, never NaN.
    ShapeSphere a{{1, 2, 3}, 0.5f, 1, 2500, 250}, b = a;
    WheelContact out{};
    EXPECT_EQ(collide_sphere_sphere(&a, body, &b, nullptr, 0, &out), 1);
    EXPECT_TRUE(finite(out.normal));
    EXPECT_TRUE(finite(out.point));
    EXPECT_FLOAT_EQ(out.depth, 1.0f);
}

TEST_F(ContactTest, RingClosestPointAndLinePlane) {
    const float c[3] = {1, 2, 3}, axis[3] = {0, 0, 2};
    struct Case {
        float p[3], want[3];
    } cases[] = {
        {{4, 2, 9}, {2, 2, 3}}, // in the ring's direction, any height
        {{1, 0, 3}, {1, 1, 3}}, // below the centre
        {{1, 2, 7}, {2, 2, 3}}, // on the axis: first fallback direction (R, 0, 0)
    };
    for (const Case &k : cases) {
        float out[3];
        collide_ring_closest_point(out, c, axis, 1.0f, k.p);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], k.want[i], 1e-6);
    }
    float out[3];
    const float lp[3] = {0, 5, 0}, ld[3] = {0, -1, 0}, pp[3] = {3, 1, 3}, pn[3] = {0, 2, 0};
    EXPECT_EQ(collide_line_plane(out, lp, ld, pp, pn), 1);
    EXPECT_NEAR(out[1], 1.0f, 1e-6);
    const float par[3] = {1, 0, 0};
    EXPECT_EQ(collide_line_plane(out, lp, par, pp, pn), 0);
    EXPECT_FLOAT_EQ(out[1], 5.0f);
}

TEST_F(ContactTest, WheelContactSpringAndSoftness) {
    struct Case {
        float k, kp, kd;
    } cases[] = {{0, 1000, 200}, {0.5f, 4000, 487.5f}, {1, 25000, 2500}};
    for (const Case &c : cases) {
        float kp, kd;
        wheel_contact_spring(c.k, &kp, &kd);
        EXPECT_FLOAT_EQ(kp, c.kp);
        EXPECT_FLOAT_EQ(kd, c.kd);
    }
    const float h = 1.0f / 128;
    EXPECT_FLOAT_EQ(contact_soft_erp(2500, 250), h * 2500 / (h * 2500 + 250));
    EXPECT_FLOAT_EQ(contact_soft_cfm(2500, 250), 1 / (h * 2500 + 250));

    // A wheel pressed 0.1 ft into flat ground with a 0.2 ft tube: k = 0.5.
    terrain = test_support::make_test_terrain(4, 1.0f, [](float, float) { return 2.0f; });
    WheelContact w = wheel_at({10, 2.0 + 0.8 + 0.2 - 0.1, 10}, 0, 0);
    w.ring_radius = 0.8f;
    w.tube_radius = 0.2f;
    ASSERT_EQ(wheel_ground_contact(terrain, &w, 1.0f), 1);
    EXPECT_NEAR(w.depth, 0.1f, 1e-5);
    EXPECT_NEAR(w.normal[1], 1.0f, 1e-6);
    EXPECT_NEAR(w.point[1], 1.9f, 1e-5); // the deepest point of the tube
    EXPECT_EQ(dJointGetBody(dBodyGetJoint(body, 0), 0), body);

    // Lifted clear: only the depth is reset.
    dBodySetPosition(body, 10, 5, 10);
    EXPECT_EQ(wheel_ground_contact(terrain, &w, 1.0f), 0);
    EXPECT_EQ(w.depth, 0.0f);
    EXPECT_NEAR(w.point[1], 1.9f, 1e-5);
}

TEST_F(ContactTest, TileCurvesAndRollingResistance) {
    terrain = test_support::make_test_terrain(6, 1.0f, [](float, float) { return 0.0f; });
    // Kind 1: friction 0.5 up to 4 ft/s, 1.0 at 8 ft/s, 0.8 from 12 ft/s on.
    const float coef[3] = {0.5f, 1.0f, 0.8f}, key[3] = {4, 8, 12};
    for (int i = 0; i < 8; ++i) {
        terrain->friction_coef[1][i] = i < 3 ? coef[i] : 1.0f;
        terrain->friction_key[1][i] = i < 3 ? key[i] : 0.0f;
    }
    // Kind 2: one point only.
    terrain->friction_coef[2][0] = 0.3f;
    terrain->friction_key[2][0] = 5.0f;
    // Kind 3: rolling resistance (2, 6) at 1 ft/s and (4, 10) at 3 ft/s.
    terrain->roll_ab[3][0][0] = 2, terrain->roll_ab[3][0][1] = 6, terrain->roll_key[3][0] = 1;
    terrain->roll_ab[3][1][0] = 4, terrain->roll_ab[3][1][1] = 10, terrain->roll_key[3][1] = 3;
    struct Case {
        int kind;
        float speed, friction;
    } cases[] = {
        {1, 0, 0.5f},
        {1, 3.9f, 0.5f},
        {1, 4, 0.5f},
        {1, std::sqrt(40.0f), 0.75f},
        {1, 8, 1.0f},
        {1, 10, 0.91f}, // in squared speed: (100 - 64) / (144 - 64)   {1, 12, 0.8f},
                        // {1, 100, 0.8f},
        {2, 0, 0.3f},
        {2, 50, 0.3f},
        {0, 0, 1.0f},
        {0, 30, 1.0f},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(tile_friction_at(terrain, c.kind, c.speed * c.speed), c.friction, 1e-5)
            << c.kind << " at " << c.speed;
    struct Roll {
        float u, a, b;
    } rolls[] = {{0, 2, 6}, {1, 2, 6}, {2, 3, 8}, {3, 4, 10}, {9, 4, 10}};
    for (const Roll &r : rolls) {
        float a, b;
        tile_roll_resistance_at(terrain, 3, r.u, &a, &b);
        EXPECT_NEAR(a, r.a, 1e-5) << r.u;
        EXPECT_NEAR(b, r.b, 1e-5) << r.u;
    }

    // A wheel rolling at 10 ft/s with half its tube pressed in: the default
    // kind's resistance 5 + (15 - 5) x 0.5 = 10 lbf against the motion, and
    // the rolling direction is the first friction direction.
    WheelContact w = wheel_at({10, 0.8 + 0.2 - 0.1, 10}, 0, 0);
    w.ring_radius = 0.8f;
    w.tube_radius = 0.2f;
    dBodySetLinearVel(body, 0, -1, -10);
    dBodySetForce(body, 0, 0, 0);
    ASSERT_EQ(wheel_ground_contact(terrain, &w, 1.0f), 1);
    const dReal *f = dBodyGetForce(body);
    EXPECT_NEAR(f[2], 10.0, 1e-3);
    EXPECT_NEAR(f[0], 0.0, 1e-6);
    EXPECT_NEAR(f[1], 0.0, 1e-6); // the part along the normal is left out
    // Slower than 1 ft/s the resistance falls in proportion to speed.
    dBodySetLinearVel(body, 0.5, 0, 0);
    dBodySetForce(body, 0, 0, 0);
    ASSERT_EQ(wheel_ground_contact(terrain, &w, 1.0f), 1);
    EXPECT_NEAR(dBodyGetForce(body)[0], -5.0, 1e-3);
}

TEST_F(ContactTest, SpheresAgainstTheGround) {
    terrain = test_support::make_test_terrain(6, 1.0f, [](float, float) { return 1.0f; });
    const float touching[3] = {5, 1.4f, 5}, clear[3] = {5, 2.0f, 5};
    const float along[3] = {0, 0, 1}, up[3] = {0, 1, 0};
    // Without a body only a report; with one, one joint per touching call,
    // also when the second friction direction is parallel to the normal.
    EXPECT_EQ(collide_sphere_ground(terrain, touching, 0.5f, 1.0f, nullptr), 1);
    EXPECT_EQ(dBodyGetNumJoints(body), 0);
    EXPECT_EQ(collide_sphere_ground(terrain, touching, 0.5f, 1.0f, body), 1);
    EXPECT_EQ(collide_sphere_ground_dir(terrain, touching, 0.5f, 1.0f, 0.2f, along, body), 1);
    EXPECT_EQ(collide_sphere_ground_dir(terrain, touching, 0.5f, 1.0f, 0.2f, up, body), 1);
    EXPECT_EQ(dBodyGetNumJoints(body), 3);
    EXPECT_EQ(collide_sphere_ground(terrain, clear, 0.5f, 1.0f, body), 0);
    EXPECT_EQ(collide_sphere_ground_dir(terrain, clear, 0.5f, 1.0f, 0.2f, along, body), 0);
    EXPECT_EQ(dBodyGetNumJoints(body), 3);
    // A centre over a cell's diagonal touches both triangles equally and is
    // pushed straight up.
    float p[3], n[3], depth;
    const float diagonal[3] = {10.5f, 1.3f, 10.5f};
    ASSERT_EQ(collide_sphere_terrain_probe(terrain, diagonal, 0.5f, p, n, &depth), 1);
    EXPECT_NEAR(depth, 0.2f, 1e-5);
    EXPECT_NEAR(n[1], 1.0f, 1e-6);
}

TEST_F(ContactTest, SpheresAgainstSpheres) {
    dBodyID other = dBodyCreate(physics_world());
    dBodySetPosition(other, 0, 0.9, 0);
    dBodySetLinearVel(body, 0, 100, 0); // a approaches b fast: the force clamps
    ShapeSphere a{{0, 0, 0}, 0.5f, 0.8f, 1e6f, 1e6f}, b{{0, 0.9f, 0}, 0.5f, 0.3f, 2500, 250};
    WheelContact out{};
    EXPECT_EQ(collide_sphere_sphere(&a, nullptr, &b, nullptr, 0, &out), 1);
    EXPECT_EQ(out.depth, 0.0f); // static pair: no effect at all
    EXPECT_EQ(collide_sphere_sphere(&a, body, &b, other, 1, &out), 1);
    EXPECT_NEAR(out.depth, 0.1f, 1e-6);
    EXPECT_NEAR(out.normal[1], 1.0f, 1e-6);
    EXPECT_NEAR(out.point[1], 0.45f, 1e-6);
    EXPECT_NEAR(out.point_velocity[1], 100.0f, 1e-4);
    const dReal *fb = dBodyGetForce(other), *fa = dBodyGetForce(body);
    EXPECT_NEAR(fb[1], 1000.0, 1e-3);
    EXPECT_NEAR(fa[1], -1000.0, 1e-3);
    ShapeSphere far{{0, 2, 0}, 0.5f, 1, 1, 1};
    EXPECT_EQ(collide_sphere_sphere(&a, body, &far, other, 0, &out), 0);
    dBodyDestroy(other);
}

} // namespace
