// The ".qd" models: bike parts per file stem, the shared wheels, the rider
// with its bone weights, the helmeted head, and the course statues. Every
// part is built in world coordinates at the bike's start pose (facing -z, y
// up, +x the rider's right) and stored relative to its body's position.
#include "tools/datagen/art.h"
#include "tools/datagen/datagen.h"

#include "bike/bike_info.h"

#include <cmath>
#include <cstdio>

namespace {

using namespace bike_uv;

constexpr double kPi = 3.14159265358979323846;

// Material of lit plastic and metal, and of the shiny overlay parts.
constexpr float kSpecular[3] = {0.35f, 0.35f, 0.35f};

MeshBuilder lit(const Vec3 &origin, float shininess = 24) {
    MeshBuilder m;
    m.texture_size = kArtTextureSize;
    m.origin = origin;
    m.part.shininess = shininess;
    for (int k = 0; k < 3; ++k)
        m.part.colour[k] = kSpecular[k];
    return m;
}

// The same geometry again as a reflective (environment-mapped) part.
QdPart reflective(const QdPart &shape, float reflectivity, float r, float g, float b) {
    QdPart p = shape;
    p.shininess = -1;
    p.reflectivity = reflectivity;
    p.colour[0] = r, p.colour[1] = g, p.colour[2] = b;
    return p;
}

Vec3 to_vec(const float p[3]) {
    return {p[0], p[1], p[2]};
}

// The fork's axis, from the steering body's centre toward the slider's.
Vec3 fork_axis(const BikeInfo &info) {
    return unit(to_vec(info.fork_lower_pos) - to_vec(info.fork_upper_pos));
}

// The near level, or the far one (64 ft) with fewer sides and without the
// small pieces.
struct Detail {
    bool extras;
};

constexpr Detail kNear{true};
constexpr Detail kFar{false};

// ---- Bike parts ------------------------------------------------------------

std::vector<QdPart> frame_parts(const BikeInfo &info, bool two_stroke, const Detail &d) {
    const Vec3 o = to_vec(info.frame_pos);
    MeshBuilder m = lit(o);
    // Tank between the shrouds, the shrouds with their graphics, radiators.
    m.prism_x({{2.55, 3.25}, {3.05, 3.5}, {3.7, 3.55}, {3.9, 3.3}, {3.6, 2.95}, {2.7, 2.9}}, -0.4, 0.4,
              kPlastic, kPlastic);
    for (int s = -1; s <= 1; s += 2) {
        m.prism_x({{2.45, 3.35}, {3.2, 3.42}, {3.4, 2.95}, {2.95, 2.35}, {2.45, 2.55}},
                  s < 0 ? -0.62 : 0.36, s < 0 ? -0.36 : 0.62, kShroud, kPlastic);
        if (d.extras) m.box({0.3 * s, 2.8, 2.95}, {0.06, 0.38, 0.28}, kRadiator);
        if (!d.extras) continue;
    }
    // Seat, side panels (their flat sides carry the plate backgrounds),
    // rear fender.
    m.prism_x({{3.5, 3.62}, {5.3, 3.64}, {5.65, 3.52}, {5.2, 3.36}, {3.6, 3.4}}, -0.33, 0.33, kSeat,
              kSeat);
    m.prism_x({{4.4, 3.42}, {5.5, 3.46}, {5.35, 2.75}, {4.5, 2.8}}, -0.45, 0.45, kPlateBack,
              kSecondary);
    m.prism_x({{5.3, 3.52}, {6.95, 3.78}, {7.05, 3.64}, {5.5, 3.3}}, -0.36, 0.36, kSecondary,
              kSecondary);
    // Engine: a four-stroke with its tall head, or a two-stroke's finned
    // cylinder; the clutch cover on the right.
    if (!d.extras) {
        m.box({0, 2.0, 3.5}, {0.28, 0.6, 0.5}, kEngine);
    } else if (two_stroke) {
        m.box({0, 1.82, 3.65}, {0.27, 0.4, 0.45}, kEngine);
        m.box({0, 2.42, 3.35}, {0.22, 0.24, 0.22}, kEngine);
    } else {
        m.box({0, 1.85, 3.6}, {0.3, 0.45, 0.5}, kEngine);
        m.box({0, 2.5, 3.3}, {0.25, 0.25, 0.3}, kEngine);
    }
    if (d.extras) m.tube({0.3, 1.8, 3.8}, {0.4, 1.8, 3.8}, 0.28, 0.26, 6, kEngine);
    // Frame: head tube, twin spars down to the pivot, cradle, subframe.
    const Vec3 axis = fork_axis(info);
    const Vec3 head = {0, 3.15, 2.42};
    if (d.extras) m.tube(head - axis * 0.3, head + axis * 0.3, 0.12, 0.12, 6, kFrame, false);
    for (int s = -1; s <= 1; s += 2) {
        m.limb({{0.1 * s, 3.25, 2.5}, {0.33 * s, 2.98, 3.9}, {0.34 * s, 2.0, 4.2}, {0.3 * s, 1.35, 4.05}},
               {0.07, 0.07, 0.07, 0.07}, d.extras ? 5 : 3, kFrame, 1.0, false);
        if (!d.extras) continue;
        m.limb({{0.3 * s, 2.98, 3.9}, {0.28 * s, 3.38, 5.7}}, {0.05, 0.04}, 4, kFrame, 1.0, false);
        // Foot pegs.
        const Vec3 peg = o + to_vec(info.peg_points[s < 0 ? 0 : 1]);
        m.box(peg, {0.14, 0.04, 0.09}, kDark);
    }
    // Shock: the spring between its mounts.
    if (d.extras) m.tube({0, 3.2, 4.1}, {0, 1.75, 4.5}, 0.15, 0.15, 6, kSpring, false);
    // Exhaust, lit, then again as the shiny overlay drawn by the reflective
    // pass (parts after a reflective one are not lit, so it comes last).
    MeshBuilder pipe = lit(o, 64);
    if (!d.extras) {
        pipe.tube({0.4, 2.2, 3.2}, {0.45, 2.95, 6.0}, 0.15, 0.18, 4, kChrome, false);
    } else if (two_stroke) {
        pipe.limb({{0, 2.4, 3.05}, {0.05, 2.1, 2.75}, {0.2, 1.6, 2.9}, {0.3, 1.55, 3.6}, {0.36, 2.1, 4.3}, {0.42, 2.5, 4.7}},
                  {0.09, 0.15, 0.21, 0.21, 0.14, 0.08}, 6, kChrome, 1.0, false);
        pipe.tube({0.42, 2.5, 4.65}, {0.42, 2.95, 6.0}, 0.16, 0.15, 6, kChrome);
    } else {
        pipe.limb({{0, 2.55, 3.05}, {0.2, 2.35, 2.85}, {0.38, 2.0, 3.2}, {0.42, 2.15, 3.9}, {0.45, 2.45, 4.5}},
                  {0.075, 0.075, 0.075, 0.075, 0.075}, 5, kChrome, 1.0, false);
        pipe.tube({0.45, 2.45, 4.45}, {0.45, 2.95, 6.1}, 0.19, 0.18, 6, kChrome);
    }
    return {m.part, pipe.part, reflective(pipe.part, 0.5f, 0.9f, 0.9f, 0.95f)};
}

std::vector<QdPart> fork_upper_parts(const BikeInfo &info, const Detail &d) {
    const Vec3 o = to_vec(info.fork_upper_pos);
    const Vec3 axis = fork_axis(info);
    MeshBuilder m = lit(o);
    // Triple clamps, bar mounts, the bar through both grips, the grips.
    m.box({0, 3.52, 2.5}, {0.55, 0.06, 0.16}, kEngine);
    if (d.extras) m.box({0, 3.0, 2.25}, {0.55, 0.08, 0.18}, kEngine);
    const float *gl = info.grip_points[0], *gr = info.grip_points[1];
    const Vec3 grip_l = o + to_vec(gl), grip_r = o + to_vec(gr);
    for (int s = -1; s <= 1; s += 2) {
        if (!d.extras) continue;
        m.tube({0.18 * s, 3.57, 2.5}, {0.2 * s, 3.98, 2.82}, 0.05, 0.05, 4, kDark, false);
        const Vec3 g = s < 0 ? grip_l : grip_r;
        m.tube(g + Vec3{-0.2 * s, 0, 0}, g + Vec3{0.12 * s, 0, 0}, 0.075, 0.075, 5, kDark, false);
    }
    m.limb({grip_l + Vec3{-0.1, 0, 0}, {-0.6, grip_l[1] - 0.03, grip_l[2] - 0.04}, {0, grip_l[1] - 0.06, grip_l[2] - 0.07},
            {0.6, grip_r[1] - 0.03, grip_r[2] - 0.04}, grip_r + Vec3{0.1, 0, 0}},
           {0.045, 0.05, 0.05, 0.05, 0.045}, d.extras ? 4 : 3, kEngine, 1.0, false);
    if (d.extras) m.box({0, 4.02, 2.84}, {0.28, 0.05, 0.06}, kDark);
    // Front fender under the lower clamp, in two sloping pieces.
    m.beam({0, 2.92, 2.4}, {0, 2.7, 1.3}, {1, 0, 0}, 0.3, 0.05, kPlastic);
    if (d.extras) m.beam({0, 2.7, 1.3}, {0, 2.5, 0.55}, {1, 0, 0}, 0.27, 0.05, kPlastic);
    // The front plate's background in front of the bars.
    m.box({0, 3.5, 2.22}, {0.45, 0.36, 0.025}, kPlateBack);
    // Outer fork tubes, from the top clamp down the fork's axis.
    for (int s = -1; s <= 1; s += 2) {
        const double t = (3.62 - o[1]) / axis[1];
        const Vec3 top = o + axis * t + Vec3{info.fork_spacing / 2 * s, 0, 0};
        m.tube(top, top + axis * 1.35, 0.13, 0.125, d.extras ? 6 : 4, kForkOuter, false);
    }
    return {m.part};
}

std::vector<QdPart> fork_lower_parts(const BikeInfo &info, const Detail &d) {
    const Vec3 o = to_vec(info.fork_lower_pos);
    const Vec3 axle = to_vec(info.front_wheel_pos);
    const Vec3 up = to_vec(info.fork_upper_pos);
    const Vec3 axis = fork_axis(info);
    MeshBuilder lugs = lit(o);
    MeshBuilder tubes = lit(o, 64);
    for (int s = -1; s <= 1; s += 2) {
        const Vec3 side{info.fork_spacing / 2 * s, 0, 0};
        if (d.extras) lugs.box(axle + side + Vec3{0, 0.08, 0.03}, {0.09, 0.16, 0.1}, kEngine);
        // The stanchion from the axle lug up into its outer tube.
        const double t = (3.62 - up[1]) / axis[1];
        const Vec3 outer_bottom = up + axis * (t + 1.35) + side;
        const Vec3 bottom = axle + side + Vec3{0, 0.2, 0.08};
        tubes.tube(bottom, outer_bottom + (outer_bottom - bottom) * 0.1, 0.085, 0.085,
                   d.extras ? 6 : 4, kChrome, false);
    }
    lugs.tube(axle + Vec3{-0.5, 0, 0}, axle + Vec3{0.5, 0, 0}, 0.05, 0.05, 4, kEngine, false);
    if (d.extras) lugs.box(axle + Vec3{-0.5, 0.25, 0.25}, {0.06, 0.12, 0.1}, kDark); // caliper
    return {lugs.part, tubes.part, reflective(tubes.part, 0.6f, 0.95f, 0.95f, 1.0f)};
}

std::vector<QdPart> swingarm_parts(const BikeInfo &info, const Detail &d) {
    const Vec3 o = to_vec(info.swingarm_pos);
    const Vec3 pivot = to_vec(info.swingarm_pivot), axle = to_vec(info.rear_wheel_pos);
    MeshBuilder m = lit(o);
    const double w = info.frame_size[0] / 2 + 0.02;
    for (int s = -1; s <= 1; s += 2) {
        const Vec3 side{w * s, 0, 0};
        m.beam(pivot + side + (axle - pivot) * 0.05, axle + side + (axle - pivot) * 0.08, {1, 0, 0}, 0.05,
               0.13, kEngine);
    }
    m.tube(pivot + Vec3{-w - 0.05, 0, 0}, pivot + Vec3{w + 0.05, 0, 0}, 0.1, 0.1, d.extras ? 6 : 4, kEngine,
           d.extras);
    if (d.extras) m.box(pivot + (axle - pivot) * 0.3 + Vec3{0, -0.05, 0}, {w, 0.07, 0.1}, kEngine);
    if (d.extras) {
        // Chain slider on the left.
        m.beam(pivot + Vec3{-w - 0.06, 0.05, 0.1}, pivot + (axle - pivot) * 0.45 + Vec3{-w - 0.06, 0.08, 0},
               {1, 0, 0}, 0.02, 0.08, kDark);
    }
    return {m.part};
}

// The plate quads: white digits on transparent, just outside the dark plate
// backgrounds painted on the frame and the fork.
std::vector<QdPart> side_plates(const BikeInfo &info) {
    MeshBuilder m = lit(to_vec(info.frame_pos));
    m.texture_size = 1;
    const double x = 0.462, y0 = 2.96, y1 = 3.4, z0 = 4.6, z1 = 5.3;
    m.plate({-x, y0, z0}, {-x, y0, z1}, {-x, y1, z1}, {-x, y1, z0}); // read from the left
    m.plate({x, y0, z1}, {x, y0, z0}, {x, y1, z0}, {x, y1, z1});     // and from the right
    return {m.part};
}

std::vector<QdPart> front_plate(const BikeInfo &info) {
    MeshBuilder m = lit(to_vec(info.fork_upper_pos));
    m.texture_size = 1;
    const double x = 0.42, y0 = 3.17, y1 = 3.83, z = 2.19;
    m.plate({x, y0, z}, {-x, y0, z}, {-x, y1, z}, {x, y1, z}); // read from the front
    return {m.part};
}

// ---- Wheels ----------------------------------------------------------------

std::vector<QdPart> wheel_parts(const Vec3 &centre, double ring, double tube, bool front,
                                const Detail &d) {
    using namespace wheel_uv;
    MeshBuilder m = lit(centre, 8);
    const Vec3 x{1, 0, 0};
    const int segments = d.extras ? 10 : 6;
    // The knobby tyre: a ring of tube cross-sections, narrower than tall.
    {
        std::vector<std::vector<int>> grid(size_t(segments + 1));
        const int sides = d.extras ? 4 : 3;
        for (int i = 0; i <= segments; ++i) {
            const double th = 2 * kPi * i / segments;
            const Vec3 radial{0, std::cos(th), std::sin(th)};
            for (int j = 0; j <= sides; ++j) {
                const double ph = 2 * kPi * j / sides;
                const Vec3 n = unit(radial * std::cos(ph) + x * std::sin(ph) * 1.5);
                const Vec3 p = centre + radial * (ring + tube * std::cos(ph)) + x * (tube * 0.66 * std::sin(ph));
                grid[size_t(i)].push_back(m.vertex(p, n, kTyre, double(i) / segments, double(j) / sides));
            }
        }
        for (int i = 0; i < segments; ++i)
            for (int j = 0; j < sides; ++j)
                m.quad(grid[size_t(i)][size_t(j)], grid[size_t(i + 1)][size_t(j)],
                       grid[size_t(i + 1)][size_t(j + 1)], grid[size_t(i)][size_t(j + 1)]);
    }
    const double rim = ring - tube * 0.7;
    m.tube(centre + Vec3{-0.2, 0, 0}, centre + Vec3{0.2, 0, 0}, 0.13, 0.13, d.extras ? 6 : 4, kHub,
           d.extras);
    if (d.extras) {
        // Spokes as thin ribbons seen from either side.
        for (int k = 0; k < 6; ++k) {
            const double th = 2 * kPi * (k + 0.25 * (k % 2)) / 6;
            const Vec3 radial{0, std::cos(th), std::sin(th)}, across{0, -std::sin(th), std::cos(th)};
            const double sx = k % 2 ? 0.14 : -0.14;
            const Vec3 a = centre + radial * 0.13 + Vec3{sx, 0, 0}, b = centre + radial * (rim - 0.02) + Vec3{sx * 0.4, 0, 0};
            const Vec3 wdt = across * 0.02;
            for (int face = 0; face < 2; ++face) {
                const Vec3 n = x * (face ? -1.0 : 1.0);
                const int v0 = m.vertex(a - wdt, n, kSpoke, 0, 1), v1 = m.vertex(b - wdt, n, kSpoke, 1, 1);
                const int v2 = m.vertex(b + wdt, n, kSpoke, 1, 0), v3 = m.vertex(a + wdt, n, kSpoke, 0, 0);
                if (face)
                    m.quad(v0, v1, v2, v3);
                else
                    m.quad(v0, v3, v2, v1);
            }
        }
        // Brake disc: left at the front, right at the rear.
        const double dx = front ? -0.22 : 0.22;
        m.annulus(centre + Vec3{dx, 0, 0}, {dx, 0, 0}, 0.2, front ? 0.45 : 0.38, 8, kDisc);
    }
    return {m.part};
}

// ---- Rider -----------------------------------------------------------------

enum Bone { kLeftForearm, kRightForearm, kLeftUpperArm, kRightUpperArm, kLeftShin, kRightShin,
            kLeftThigh, kRightThigh, kPelvis, kBones };

std::vector<float> only(int bone) {
    std::vector<float> w(kBones, 0.0f);
    w[size_t(bone)] = 1;
    return w;
}

std::vector<float> half(int a, int b) {
    std::vector<float> w(kBones, 0.0f);
    w[size_t(a)] = 0.5f;
    w[size_t(b)] = 0.5f;
    return w;
}

// Bone weights by position in the rest pose (upright, arms along x, legs
// along -y): rings at a joint are shared half and half.
std::vector<float> rider_weights(const Vec3 &p, const float rest[9][3]) {
    const double ax = std::fabs(p[0]);
    const bool left = p[0] < 0;
    const double shoulder = std::fabs(rest[2][0]), elbow = std::fabs(rest[0][0]);
    const double hip = rest[6][1], knee = rest[4][1];
    if (ax > shoulder - 0.06 && p[1] > 0.55) { // arm
        const int upper = left ? kLeftUpperArm : kRightUpperArm;
        const int fore = left ? kLeftForearm : kRightForearm;
        if (std::fabs(ax - shoulder) < 0.01) return half(upper, kPelvis);
        if (ax < shoulder) return only(kPelvis);
        if (std::fabs(ax - elbow) < 0.02) return half(upper, fore);
        return only(ax < elbow ? upper : fore);
    }
    if (p[1] < hip + 0.03) { // leg
        const int thigh = left ? kLeftThigh : kRightThigh;
        const int shin = left ? kLeftShin : kRightShin;
        if (p[1] > hip - 0.01) return half(thigh, kPelvis);
        if (std::fabs(p[1] - knee) < 0.02) return half(thigh, shin);
        return only(p[1] > knee ? thigh : shin);
    }
    return only(kPelvis);
}

void rider_limbs(MeshBuilder &m, const float rest[9][3], const Detail &d) {
    using namespace rider_uv;
    const int sides = d.extras ? 6 : 4;
    for (int s = -1; s <= 1; s += 2) {
        const int i = s < 0 ? 0 : 1;
        const double y = rest[2 + i][1], z = rest[2 + i][2];
        const double shoulder = rest[2 + i][0], elbow = rest[i][0];
        const double hand = elbow + s * 1.15;
        m.limb({{0.42 * s, y, z}, {shoulder, y, z}, {elbow, y, z}, {hand - s * 0.25, y, z}},
               {0.17, 0.16, 0.13, 0.1}, sides, kSleeve, 1.0, false);
        m.box({hand - s * 0.12, y, z}, {0.13, 0.085, 0.11}, kGloves);
        const double hx = rest[6 + i][0], hip = rest[6 + i][1], knee = rest[4 + i][1];
        const double foot = knee - 1.701;
        m.limb({{hx, hip + 0.02, z}, {hx, hip, z}, {hx, knee, z}, {hx, foot + 0.35, z}},
               {0.25, 0.25, 0.17, 0.15}, sides, kPants, 1.0, false);
        m.box({hx, foot + 0.18, z - 0.1}, {0.16, 0.2, 0.3}, kBoots);
    }
}

std::vector<QdPart> rider_body(const BikeInfo &info, bool first_person, const Detail &d) {
    using namespace rider_uv;
    MeshBuilder m = lit({0, 0, 0}, 8);
    const float(*rest)[3] = info.rest_skeleton;
    m.weights = [rest](const Vec3 &p) { return rider_weights(p, rest); };
    if (!first_person) {
        // Torso from below the hips to the neck; its depth is 2/3 of its width.
        const double hip = rest[8][1], shoulder = rest[2][1];
        m.limb({{0, hip + 0.05, 0}, {0, hip + 0.4, 0}, {0, 0.2, 0}, {0, shoulder, 0}, {0, shoulder + 0.25, 0}},
               {0.28, 0.24, 0.3, 0.3, 0.13}, d.extras ? 8 : 4, kJersey, 1.5, false);
        if (d.extras) m.box({0, 0.35, 0.29}, {0.33, 0.33, 0.02}, rider_uv::kPlateBack);
    }
    rider_limbs(m, rest, d);
    return {m.part};
}

std::vector<QdPart> rider_plate(const BikeInfo &info) {
    MeshBuilder m = lit({0, 0, 0}, 8);
    m.texture_size = 1;
    m.weights = [](const Vec3 &) { return only(kPelvis); };
    (void)info;
    m.plate({-0.3, 0.05, 0.32}, {0.3, 0.05, 0.32}, {0.3, 0.65, 0.32}, {-0.3, 0.65, 0.32}); // read from behind
    return {m.part};
}

std::vector<QdPart> rider_head(const Detail &d) {
    using namespace head_uv;
    MeshBuilder m = lit({0, 0, 0}, 48);
    const int seg = d.extras ? 8 : 5, rings = d.extras ? 5 : 3;
    m.ellipsoid({0, 0.05, 0.05}, {0.42, 0.46, 0.5}, seg, rings, kHelmet);
    if (d.extras) m.ellipsoid({0, -0.28, -0.3}, {0.3, 0.17, 0.24}, 6, 3, kChin);
    m.beam({0, 0.42, -0.3}, {0, 0.5, -0.78}, {1, 0, 0}, 0.3, 0.02, kPeak);
    m.box({0, 0.08, -0.43}, {0.3, 0.09, 0.07}, kLens);
    if (d.extras) m.box({0, 0.08, 0.0}, {0.43, 0.05, 0.3}, kStrap);
    return {m.part};
}

// ---- Statues ---------------------------------------------------------------

MeshBuilder statue(int texture_size) {
    MeshBuilder m = lit({0, 0, 0}, 8);
    m.texture_size = texture_size;
    return m;
}

std::string start_gate() {
    // The bar lies flush with the ground when dropped: a plate hinged at the
    // origin reaching back over z 0..2.1.
    MeshBuilder m = statue(32);
    const UvRect all{0, 0, 32, 32};
    m.box({0, -0.08, 1.05}, {1.8, 0.08, 1.05}, all);
    m.tube({-1.85, -0.08, 0}, {1.85, -0.08, 0}, 0.1, 0.1, 6, {0, 0, 8, 32});
    return qd_write({m.part});
}

std::string hay_bale() {
    MeshBuilder m = statue(64);
    m.box({0, 1.0, 0}, {1.0, 1.0, 2.5}, {0, 0, 64, 64});
    return qd_write({m.part});
}

std::string tyre_stack() {
    MeshBuilder m = statue(64);
    const double tube = 3.5 / 6;
    for (int i = 0; i < 3; ++i)
        m.torus({0, tube * (1 + 2 * i), 0}, {0, 1, 0}, 1.3 - tube, tube, 12, 6, {0, 0, 64, 64});
    return qd_write({m.part});
}

std::string rabbit() {
    // A stone rabbit sitting on a plinth, facing -z, ears near 10 ft.
    MeshBuilder m = statue(64);
    const UvRect stone{0, 0, 64, 64};
    m.box({0, 0.75, 0}, {2.3, 0.75, 2.3}, stone);
    m.ellipsoid({0, 4.0, 0.35}, {2.0, 2.6, 2.4}, 12, 8, stone);
    m.ellipsoid({0, 7.2, -0.7}, {1.35, 1.45, 1.55}, 10, 6, stone);
    for (int s = -1; s <= 1; s += 2) {
        m.ellipsoid({0.6 * s, 9.3, -0.25}, {0.32, 1.25, 0.2}, 6, 4, stone);
        m.ellipsoid({0.9 * s, 1.9, -1.6}, {0.45, 0.35, 0.8}, 6, 3, stone); // fore paws
        m.ellipsoid({1.5 * s, 2.4, 0.9}, {0.6, 0.9, 1.3}, 6, 4, stone);     // haunches
    }
    m.ellipsoid({0, 2.6, 2.7}, {0.55, 0.55, 0.5}, 6, 4, stone); // tail
    return qd_write({m.part});
}

} // namespace

const BikeStem kBikeStems[9] = {{"crf250", false}, {"kx250f", false}, {"rmz250", false},
                                {"yz250f", false}, {"cr125", true},   {"kx125", true},
                                {"rm125", true},   {"yz125", true},   {"125sx", true}};

bool datagen_write_models(Datagen &g) {
    const BikeInfo *info = bike_info_find("crf250(2009)");
    if (!info) return false;
    auto add = [&](const std::string &name, const std::string &bytes) { return dpk_add(g.pack, name, bytes); };
    bool ok = true;
    for (const BikeStem &b : kBikeStems) {
        const std::string s = b.stem;
        for (int far = 0; far < 2; ++far) {
            const Detail &d = far ? kFar : kNear;
            const std::string lod = far ? "_lod6" : "";
            ok = ok && add(s + "_frame" + lod + ".qd", qd_write(frame_parts(*info, b.two_stroke, d)));
            ok = ok && add(s + "_fork_upper" + lod + ".qd", qd_write(fork_upper_parts(*info, d)));
            ok = ok && add(s + "_fork_lower" + lod + ".qd", qd_write(fork_lower_parts(*info, d)));
            ok = ok && add(s + "_swingarm" + lod + ".qd", qd_write(swingarm_parts(*info, d)));
        }
        ok = ok && add(s + "_side_plates.qd", qd_write(side_plates(*info)));
        ok = ok && add(s + "_front_plate.qd", qd_write(front_plate(*info)));
    }
    for (int far = 0; far < 2; ++far) {
        const Detail &d = far ? kFar : kNear;
        const std::string lod = far ? "_lod6" : "";
        ok = ok && add("front_wheel" + lod + ".qd",
                       qd_write(wheel_parts(to_vec(info->front_wheel_pos), info->front_ring_radius,
                                            info->front_tube_radius, true, d)));
        ok = ok && add("rear_wheel" + lod + ".qd",
                       qd_write(wheel_parts(to_vec(info->rear_wheel_pos), info->rear_ring_radius,
                                            info->rear_tube_radius, false, d)));
        ok = ok && add("rider_body" + lod + ".qd", qd_write(rider_body(*info, false, d), kBones));
        ok = ok && add("rider_head" + lod + ".qd", qd_write(rider_head(d)));
    }
    ok = ok && add("rider_body_fp.qd", qd_write(rider_body(*info, true, kNear), kBones));
    ok = ok && add("rider_plate.qd", qd_write(rider_plate(*info), kBones));
    ok = ok && add("startgate.qd", start_gate());
    ok = ok && add("statues/haybale.qd", hay_bale());
    ok = ok && add("statues/tyres.qd", tyre_stack());
    ok = ok && add("statues/rabbit.qd", rabbit());
    return ok;
}
