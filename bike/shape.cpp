#include "bike/shape.h"

#include "core/console.h"
#include "core/fs.h"
#include "core/grow_array.h"
#include "core/mem.h"
#include "core/vfile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct ShapeCache {
    GrowArray<Shape *> shapes;
};
ShapeCache g_shapes;

// Points name and spheres into the block at its own address.
void shape_fix_pointers(Shape *s) {
    char *base = reinterpret_cast<char *>(s);
    s->spheres = reinterpret_cast<ShapeSphere *>(base + sizeof(Shape));
    s->name = base + sizeof(Shape) + size_t(s->count) * sizeof(ShapeSphere);
}

Shape *shape_block(const char *name, int count) {
    const size_t name_len = std::strlen(name);
    const size_t size = sizeof(Shape) + size_t(count) * sizeof(ShapeSphere) + name_len + 1;
    Shape *s = static_cast<Shape *>(mem_alloc_or_exit(size));
    std::memset(s, 0, size);
    s->count = count;
    s->block_size = size;
    shape_fix_pointers(s);
    std::memcpy(s->name, name, name_len + 1);
    return s;
}

// Spheres placed by a thread that defers its contacts: two per thread, as a
// test places at most two shapes at once.
struct PlacedSpheres {
    ShapeSphere *spheres[2] = {nullptr, nullptr};
    int capacity[2] = {0, 0};
    ~PlacedSpheres() {
        for (ShapeSphere *p : spheres)
            std::free(p);
    }
};
thread_local PlacedSpheres t_placed;

// The shape's spheres at world centres rotation x (cached centre) +
// position: written into the shape itself, or, while this thread defers its
// contacts, into the thread's buffer slot so other threads may place the
// same shape at the same time.
const ShapeSphere *place(Shape *s, const float pos[3], const float rot[9], int slot) {
    const Shape *src = s->source ? s->source : s;
    ShapeSphere *out = s->spheres;
    if (contact_sink_current()) {
        if (t_placed.capacity[slot] < s->count) {
            t_placed.spheres[slot] = static_cast<ShapeSphere *>(mem_realloc_or_exit(
                t_placed.spheres[slot], size_t(s->count) * sizeof(ShapeSphere)));
            t_placed.capacity[slot] = s->count;
        }
        out = t_placed.spheres[slot];
        std::memcpy(out, s->spheres, size_t(s->count) * sizeof(ShapeSphere));
    }
    for (int i = 0; i < s->count; ++i) {
        const float *c = src->spheres[i].centre;
        float *w = out[i].centre;
        w[0] = rot[0] * c[0] + rot[1] * c[1] + rot[2] * c[2] + pos[0];
        w[1] = rot[3] * c[0] + rot[4] * c[1] + rot[5] * c[2] + pos[1];
        w[2] = rot[6] * c[0] + rot[7] * c[1] + rot[8] * c[2] + pos[2];
    }
    return out;
}

float dist2(const float a[3], const float b[3]) {
    const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

} // namespace

namespace {

// What a sphere may be. A bike part or a statue is a few feet across; the
// largest statue of a sane track (a rock, a building) stays well inside
// 256 ft of its origin and 256 ft of radius, which keeps every contact the
// float geometry builds precise to a small fraction of an inch. Beyond that
// the physics engine's solver meets singular systems. Friction is a contact
// mu (the game's own spheres use 0.5 to 1). Spring (kp) and damping (kd) are
// 0 for none or at least 0.001, so the contact softness 1 / (kp / 128 + kd)
// stays finite; the game's stiffest spheres, the tyres, use 25000 and 2500.
constexpr float kShapeMaxCentre = 256.0f;
constexpr float kShapeMaxRadius = 256.0f;
constexpr float kShapeMaxFriction = 100.0f;
constexpr float kShapeMaxSpring = 100000.0f;
constexpr float kShapeMaxDamping = 10000.0f;
constexpr float kShapeMinConstant = 0.001f;

bool constant_ok(float v, float max) {
    return v == 0.0f || (v >= kShapeMinConstant && v <= max);
}

// Why a sphere cannot be used, or null.
const char *sphere_fault(const ShapeSphere &sp) {
    for (float c : sp.centre)
        if (!(std::fabs(c) <= kShapeMaxCentre)) return "centre beyond 256 ft";
    if (!(sp.radius >= 0.0f && sp.radius <= kShapeMaxRadius)) return "radius outside 0 to 256 ft";
    if (!(sp.friction >= 0.0f && sp.friction <= kShapeMaxFriction))
        return "friction outside 0 to 100";
    if (!constant_ok(sp.spring, kShapeMaxSpring)) return "spring not 0 or 0.001 to 100000";
    if (!constant_ok(sp.damping, kShapeMaxDamping)) return "damping not 0 or 0.001 to 10000";
    return nullptr;
}

void refuse(const char *name, int sphere, const char *why) {
    char line[1100];
    std::snprintf(line, sizeof line, "Bad shape file %.900s: sphere %d: %s", name, sphere + 1,
                  why);
    console_print(line);
}

} // namespace

Shape *shape_read(VFile *file, const char *name) {
    int count;
    if (vfile_scanf(file, "%d", &count) != 1 || count < 0 || count > kShapeMaxSpheres)
        return nullptr;
    Shape *s = shape_block(name, count);
    for (int i = 0; i < count; ++i) {
        ShapeSphere &sp = s->spheres[i];
        const bool ok = vfile_scanf(file, "%f", &sp.centre[0]) == 1 &&
                        vfile_scanf(file, "%f", &sp.centre[1]) == 1 &&
                        vfile_scanf(file, "%f", &sp.centre[2]) == 1 &&
                        vfile_scanf(file, "%f %f %f %f", &sp.radius, &sp.friction, &sp.spring,
                                    &sp.damping) == 4;
        const char *fault = ok ? sphere_fault(sp) : nullptr;
        if (!ok || fault) {
            if (fault) refuse(name, i, fault);
            std::free(s);
            return nullptr;
        }
        const float c = std::sqrt(sp.centre[0] * sp.centre[0] + sp.centre[1] * sp.centre[1] +
                                  sp.centre[2] * sp.centre[2]);
        if (c + sp.radius > s->bound_radius) s->bound_radius = c + sp.radius;
    }
    return s;
}

Shape *shape_load(const char *name) {
    // Shape names also come from track files: only data names inside the
    // data folders are opened, never a path.
    if (!name || name[0] != '@' || !fs_data_name_is_safe(name + 1)) return nullptr;
    for (int i = 0; i < g_shapes.shapes.count; ++i) {
        Shape *s = g_shapes.shapes.data[i];
        if (std::strcmp(s->name, name) == 0) return s;
    }
    VFile *f = vfile_open(name, "rb");
    if (!f) return nullptr;
    Shape *s = shape_read(f, name);
    vfile_close(f);
    if (!s) return nullptr;
    grow_append(g_shapes.shapes, s); // a failed grow returns it uncached
    return s;
}

Shape *shape_instance_new(const char *name) {
    Shape *cached = shape_load(name);
    if (!cached) return nullptr;
    Shape *copy = static_cast<Shape *>(mem_alloc_or_exit(cached->block_size));
    std::memcpy(copy, cached, cached->block_size);
    shape_fix_pointers(copy);
    copy->source = cached;
    return copy;
}

void shape_instance_free(Shape *shape) {
    std::free(shape);
}

const char *shape_get_name(const Shape *shape) {
    return shape->name;
}
float shape_get_bound_radius(const Shape *shape) {
    return shape->bound_radius;
}

void shape_cache_reset() {
    for (int i = 0; i < g_shapes.shapes.count; ++i)
        std::free(g_shapes.shapes.data[i]);
    grow_free(g_shapes.shapes);
}

int shape_cache_count() {
    return g_shapes.shapes.count;
}

int collide_shape_shape(Shape *a, dBodyID body_a, const float pos_a[3], const float rot_a[9],
                        Shape *b, dBodyID body_b, const float pos_b[3], const float rot_b[9],
                        int direct) {
    const float reach = a->bound_radius + b->bound_radius;
    if (!(dist2(pos_a, pos_b) < reach * reach)) return 0;
    const ShapeSphere *sa = place(a, pos_a, rot_a, 0);
    const ShapeSphere *sb = place(b, pos_b, rot_b, 1);
    int hit = 0;
    for (int i = 0; i < a->count; ++i)
        for (int j = 0; j < b->count; ++j)
            hit |= collide_sphere_sphere(&sa[i], body_a, &sb[j], body_b, direct, nullptr);
    return hit;
}

int collide_shape_wheel(Shape *shape, dBodyID body, const float pos[3], const float rot[9],
                        WheelContact *wheel, int direct) {
    const dReal *mp = dBodyGetPosition(wheel->body);
    const float M[3] = {float(mp[0]), float(mp[1]), float(mp[2])};
    const float reach = wheel->tube_radius + wheel->ring_radius + shape->bound_radius;
    if (!(dist2(M, pos) < reach * reach)) return 0;
    dVector3 aw;
    dBodyVectorToWorld(wheel->body, wheel->axle[0], wheel->axle[1], wheel->axle[2], aw);
    const float A[3] = {float(aw[0]), float(aw[1]), float(aw[2])};
    const ShapeSphere *sp = place(shape, pos, rot, 0);
    int hit = 0;
    WheelContact best{};
    best.depth = 0.0f;
    for (int i = 0; i < shape->count; ++i) {
        ShapeSphere rim{};
        collide_ring_closest_point(rim.centre, M, A, wheel->ring_radius, sp[i].centre);
        rim.radius = wheel->tube_radius;
        rim.friction = 1.0f;
        rim.spring = 25000.0f;
        rim.damping = 2500.0f;
        WheelContact c{};
        if (collide_sphere_sphere(&rim, wheel->body, &sp[i], body, direct, &c)) {
            hit = 1;
            if (c.depth > best.depth) best = c;
        }
    }
    contact_wheel_take(wheel, best);
    return hit;
}

int collide_shape_ground(Shape *shape, dBodyID body, const float pos[3], const float rot[9],
                         const Terrain *terrain) {
    const ShapeSphere *sp = place(shape, pos, rot, 0);
    int hit = 0;
    for (int i = 0; i < shape->count; ++i) {
        const ShapeSphere &s = sp[i];
        if (collide_sphere_ground(terrain, s.centre, s.radius, s.friction, body)) hit = 1;
    }
    return hit;
}

void shape_body_pose(dBodyID body, float pos[3], float rot[9]) {
    const dReal *p = dBodyGetPosition(body), *R = dBodyGetRotation(body);
    for (int k = 0; k < 3; ++k)
        pos[k] = float(p[k]);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rot[r * 3 + c] = float(R[r * 4 + c]);
}
