// The collision shapes of the bike parts: sphere sets in each body's own
// frame, placed on the geometry of the bike table (every model shares it) so
// that a bike standing on its wheels keeps all of them clear of the ground.
#include "tools/lib/bike_shapes.h"

#include "bike/bike_info.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Sphere {
    float x, y, z, radius, friction, spring, damping;
};

std::string shp_text(const std::vector<Sphere> &spheres) {
    std::string out = std::to_string(spheres.size()) + "\n";
    char line[160];
    for (const Sphere &s : spheres) {
        std::snprintf(line, sizeof line, "%.4f %.4f %.4f %.4f %.3f %.1f %.1f\n", s.x, s.y, s.z,
                      s.radius, s.friction, s.spring, s.damping);
        out += line;
    }
    return out;
}

// Hard parts of the bike: stiff, fairly slippery.
Sphere part(float x, float y, float z, float r) {
    return {x, y, z, r, 0.6f, 5000, 500};
}
// The rider: softer and grippier.
Sphere body(float x, float y, float z, float r) {
    return {x, y, z, r, 0.8f, 2500, 250};
}

std::vector<Sphere> frame_spheres() {
    // Engine low in the middle, radiator shrouds ahead, tank and seat on top,
    // rear fender behind (the bike faces -z).
    return {part(0, -0.2f, 0, 0.5f),    part(0, 0.05f, -0.75f, 0.4f), part(0, 0.55f, -0.45f, 0.35f),
            part(0, 0.5f, 0.4f, 0.35f), part(0, 0.55f, 1.2f, 0.3f),   part(0, 0.6f, 1.8f, 0.25f)};
}

std::vector<Sphere> fork_upper_spheres(const BikeInfo &b) {
    // Triple clamp at the steering head, bar centre and both bar ends beside
    // the grips.
    const float *g = b.grip_points[1];
    return {part(0, 0, 0, 0.3f), part(0, g[1] * 0.85f, g[2] * 0.8f, 0.25f),
            part(-g[0] * 0.9f, g[1], g[2], 0.18f), part(g[0] * 0.9f, g[1], g[2], 0.18f)};
}

std::vector<Sphere> fork_lower_spheres(const BikeInfo &b) {
    // Two sliders, each from the body centre toward the axle, and the fender
    // above the tyre.
    const float half = b.fork_spacing / 2;
    const float ay = (b.front_wheel_pos[1] - b.fork_lower_pos[1]) * 0.6f;
    const float az = (b.front_wheel_pos[2] - b.fork_lower_pos[2]) * 0.6f;
    return {part(-half, 0, 0, 0.15f), part(half, 0, 0, 0.15f), part(-half, ay, az, 0.15f),
            part(half, ay, az, 0.15f), part(0, 0.35f, -0.35f, 0.2f)};
}

std::vector<Sphere> swingarm_spheres(const BikeInfo &b) {
    // Both side members from the pivot to the axle, at the frame's sides.
    const float half = b.frame_size[0] / 2;
    std::vector<Sphere> s;
    for (int k = 0; k < 3; ++k) {
        const float t = 0.2f + 0.3f * k; // along pivot -> axle, clear of the hub
        const float y = (b.swingarm_pivot[1] + t * (b.rear_wheel_pos[1] - b.swingarm_pivot[1])) -
                        b.swingarm_pos[1];
        const float z = (b.swingarm_pivot[2] + t * (b.rear_wheel_pos[2] - b.swingarm_pivot[2])) -
                        b.swingarm_pos[2];
        s.push_back(part(-half, y, z, 0.14f));
        s.push_back(part(half, y, z, 0.14f));
    }
    return s;
}

std::vector<Sphere> wheel_spheres(float ring, float tube) {
    // Eight tube spheres around the axle (x), in the wheel plane.
    std::vector<Sphere> s;
    for (int k = 0; k < 8; ++k) {
        const double a = k * M_PI / 4;
        s.push_back(
            {0, float(ring * std::cos(a)), float(ring * std::sin(a)), tube, 1.0f, 25000, 2500});
    }
    return s;
}

std::vector<Sphere> rider_spheres(const BikeInfo &b) {
    // Torso and head, hips over the seat, hands at the grips, knees and feet
    // toward the pegs. The rider body's centre is rider_pos.
    std::vector<Sphere> s = {body(0, 0.25f, 0, 0.55f), body(0, 1.35f, -0.3f, 0.42f),
                             body(0, -0.55f, 0.55f, 0.5f)};
    for (int side = 0; side < 2; ++side) {
        const float *h = b.hand_points[side];
        s.push_back(body(h[0], h[1], h[2], 0.2f));
        // The peg in the rider body's frame: frame point + frame pos - rider pos.
        const float *p = b.peg_points[side];
        const float px = p[0] + b.frame_pos[0] - b.rider_pos[0];
        const float py = p[1] + b.frame_pos[1] - b.rider_pos[1] + 0.35f;
        const float pz = p[2] + b.frame_pos[2] - b.rider_pos[2];
        s.push_back(body(px, py, pz, 0.22f));
        s.push_back(body(px * 0.9f, -1.7f, -0.45f, 0.25f)); // knee
    }
    return s;
}

} // namespace

std::vector<ShapeFile> bike_shape_files() {
    const BikeInfo &b = *bike_info_at(0);
    const struct {
        const char *name;
        std::vector<Sphere> spheres;
    } files[] = {
        {"generic_frame.shp", frame_spheres()},
        {"generic_fork_upper.shp", fork_upper_spheres(b)},
        {"generic_fork_lower.shp", fork_lower_spheres(b)},
        {"generic_swingarm.shp", swingarm_spheres(b)},
        {"front_wheel.shp", wheel_spheres(b.front_ring_radius, b.front_tube_radius)},
        {"rear_wheel.shp", wheel_spheres(b.rear_ring_radius, b.rear_tube_radius)},
        {"generic_rider.shp", rider_spheres(b)},
    };
    std::vector<ShapeFile> out;
    for (const auto &f : files)
        out.push_back({f.name, shp_text(f.spheres)});
    return out;
}
