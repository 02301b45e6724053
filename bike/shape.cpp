#include "bike/shape.h"

#include "core/grow_array.h"
#include "core/mem.h"
#include "core/vfile.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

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

// A whitespace-separated number reader over text, in the C locale.
struct TextReader {
    const char *p;
    const char *end;
    bool skip() {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' ||
                           *p == '\f'))
            ++p;
        return p < end;
    }
    // The number's text copied out, so strtof never reads past the buffer.
    bool token(char *buf, size_t cap) {
        if (!skip()) return false;
        size_t n = 0;
        while (p < end && n + 1 < cap && !std::strchr(" \t\n\r\v\f", *p)) buf[n++] = *p++;
        buf[n] = 0;
        return n > 0;
    }
    bool read_int(int *out) {
        char buf[64];
        const char *save = p;
        if (!token(buf, sizeof buf)) return false;
        char *stop;
        errno = 0;
        const long v = std::strtol(buf, &stop, 10);
        if (stop == buf || errno || v < INT32_MIN || v > INT32_MAX) return false;
        // "%d" stops at the first character that is not part of the number.
        p = save;
        skip();
        p += stop - buf;
        *out = int(v);
        return true;
    }
    bool read_float(float *out) {
        char buf[64];
        const char *save = p;
        if (!token(buf, sizeof buf)) return false;
        char *stop;
        const float v = std::strtof(buf, &stop);
        if (stop == buf || !std::isfinite(v)) return false;
        p = save;
        skip();
        p += stop - buf;
        *out = v;
        return true;
    }
};

void place(Shape *s, const float pos[3], const float rot[9]) {
    const Shape *src = s->source ? s->source : s;
    for (int i = 0; i < s->count; ++i) {
        const float *c = src->spheres[i].centre;
        float *w = s->spheres[i].centre;
        w[0] = rot[0] * c[0] + rot[1] * c[1] + rot[2] * c[2] + pos[0];
        w[1] = rot[3] * c[0] + rot[4] * c[1] + rot[5] * c[2] + pos[1];
        w[2] = rot[6] * c[0] + rot[7] * c[1] + rot[8] * c[2] + pos[2];
    }
}

float dist2(const float a[3], const float b[3]) {
    const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

} // namespace

Shape *shape_parse(const char *name, const char *text, size_t length) {
    TextReader r{text, text + length};
    int count;
    if (!r.read_int(&count) || count < 0 || count > kShapeMaxSpheres) return nullptr;
    Shape *s = shape_block(name, count);
    for (int i = 0; i < count; ++i) {
        ShapeSphere &sp = s->spheres[i];
        float *fields[7] = {&sp.centre[0], &sp.centre[1], &sp.centre[2], &sp.radius,
                            &sp.friction,  &sp.spring,    &sp.damping};
        for (float *f : fields) {
            if (!r.read_float(f)) {
                std::free(s);
                return nullptr;
            }
        }
        if (sp.radius < 0.0f) {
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
    if (!name) return nullptr;
    for (int i = 0; i < g_shapes.shapes.count; ++i) {
        Shape *s = g_shapes.shapes.data[i];
        if (std::strcmp(s->name, name) == 0) return s;
    }
    VFile *f = vfile_open(name, "rb");
    if (!f) return nullptr;
    std::string text;
    char buf[4096];
    for (;;) {
        const int n = vfile_read(f, buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, size_t(n));
        if (text.size() > (1u << 20)) break; // far beyond any sphere set
    }
    vfile_close(f);
    Shape *s = shape_parse(name, text.data(), text.size());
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

void shape_instance_free(Shape *shape) { std::free(shape); }

const char *shape_get_name(const Shape *shape) { return shape->name; }
float shape_get_bound_radius(const Shape *shape) { return shape->bound_radius; }

void shape_cache_reset() {
    for (int i = 0; i < g_shapes.shapes.count; ++i) std::free(g_shapes.shapes.data[i]);
    grow_free(g_shapes.shapes);
}

int shape_cache_count() { return g_shapes.shapes.count; }

int collide_shape_shape(Shape *a, dBodyID body_a, const float pos_a[3], const float rot_a[9],
                        Shape *b, dBodyID body_b, const float pos_b[3], const float rot_b[9],
                        int direct) {
    const float reach = a->bound_radius + b->bound_radius;
    if (!(dist2(pos_a, pos_b) < reach * reach)) return 0;
    place(a, pos_a, rot_a);
    place(b, pos_b, rot_b);
    int hit = 0;
    for (int i = 0; i < a->count; ++i)
        for (int j = 0; j < b->count; ++j)
            hit |= collide_sphere_sphere(&a->spheres[i], body_a, &b->spheres[j], body_b, direct,
                                         nullptr);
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
    place(shape, pos, rot);
    int hit = 0;
    WheelContact best{};
    best.depth = 0.0f;
    for (int i = 0; i < shape->count; ++i) {
        ShapeSphere rim{};
        collide_ring_closest_point(rim.centre, M, A, wheel->ring_radius, shape->spheres[i].centre);
        rim.radius = wheel->tube_radius;
        rim.friction = 1.0f;
        rim.spring = 25000.0f;
        rim.damping = 2500.0f;
        WheelContact c{};
        if (collide_sphere_sphere(&rim, wheel->body, &shape->spheres[i], body, direct, &c)) {
            hit = 1;
            if (c.depth > best.depth) best = c;
        }
    }
    if (best.depth > 0.0f && wheel->depth == 0.0f) {
        std::memcpy(wheel->point, best.point, sizeof best.point);
        std::memcpy(wheel->point_velocity, best.point_velocity, sizeof best.point_velocity);
        std::memcpy(wheel->normal, best.normal, sizeof best.normal);
        wheel->depth = best.depth;
        std::memset(&wheel->feedback, 0, sizeof wheel->feedback);
    }
    return hit;
}

int collide_shape_ground(Shape *shape, dBodyID body, const float pos[3], const float rot[9],
                         const Terrain *terrain) {
    place(shape, pos, rot);
    int hit = 0;
    for (int i = 0; i < shape->count; ++i) {
        const ShapeSphere &s = shape->spheres[i];
        if (collide_sphere_ground(terrain, s.centre, s.radius, s.friction, body)) hit = 1;
    }
    return hit;
}
