// Models: ".qd" parsing, the cache with its generations and levels of
// detail, tangents, skinning, environment mapping and the POV-Ray export.
// Drawing is in model_draw.cpp.
#include "core/model.h"

#include "core/console.h"
#include "core/fs.h"
#include "core/grow_array.h"
#include "core/mem.h"
#include "core/text_scan.h"
#include "core/vfile.h"
#include "game/run_options.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The cache owns its models. An entry is the first part of level 0: further parts hang off next,
// coarser levels off next_level, and neither has a cache entry of its own.
struct ModelState {
    GrowArray<Model *> cache;
    int generation = 0;
};

ModelState g_model;

constexpr float kTiny = 1.0f / 1048576.0f; // 2^-20

// Spelled out instead of calling isspace, so the locale and negative char values play no part.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void skip_space(ModelText *t) {
    while (t->at < t->end && is_space(*t->at))
        ++t->at;
}

// "%f" by the program's own number rules. The text always ends in a NUL
// (model_read_memory keeps a terminated copy), so the scanner stops there.
bool read_float(ModelText *t, float *out) {
    skip_space(t);
    if (t->at >= t->end) return false;
    const char *end = nullptr;
    // The scanner knows only the NUL, so its end is checked against the text's end as well. The
    // cursor moves only on success.
    if (!text_scan_float(t->at, out, &end) || end > t->end) return false;
    t->at = end;
    return true;
}

// "%d": optional sign, decimal digits, fitting an int.
bool read_int(ModelText *t, int *out) {
    skip_space(t);
    const char *p = t->at;
    bool negative = false;
    if (p < t->end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p >= t->end || *p < '0' || *p > '9') return false;
    long long v = 0;
    for (; p < t->end && *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Lets 2147483648 through because "-2147483648" is a valid int; the check after the sign
        // refuses it when positive. Leaving at once also keeps v from overflowing on a long run of
        // digits.
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v > INT_MAX || v < INT_MIN) return false;
    *out = static_cast<int>(v);
    t->at = p;
    return true;
}

// The bytes still unread could hold n numbers (each at least one character
// and a separator): a cheap refusal of counts the text cannot back up.
bool room_for(const ModelText *t, size_t n) {
    // The + 1 is there because the last number needs no separator: "1 2 3" has 5 characters and
    // holds 3 numbers, 5 + 1 >= 6.
    return n == 0 || static_cast<size_t>(t->end - t->at) + 1 >= 2 * n;
}

float length3(const float *v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Normalises v; a zero vector stays zero.
void normalise_or_keep(float *v) {
    const float l = length3(v);
    if (l > 0 && std::isfinite(l)) {
        v[0] /= l, v[1] /= l, v[2] /= l;
    }
}

// out must not be the same array as a or b, since they are still read after its first element is
// written.
void cross(const float *a, const float *b, float *out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// A unit vector perpendicular to n (any, (1, 0, 0) for a zero n): the tangent
// of a vertex no triangle gives a direction.
void perpendicular(const float *n, float *out) {
    // Crosses n with the x axis, or with y when n lies close to x, where the product would nearly
    // vanish. For n = (1, 0, 0) the axis is (0, 1, 0) and the result (0, 0, 1).
    const float axis[3] = {std::fabs(n[0]) < 0.9f ? 1.0f : 0.0f, std::fabs(n[0]) < 0.9f ? 0.0f : 1.0f,
                           0.0f};
    cross(n, axis, out);
    const float l = length3(out);
    // Written as a negated comparison so that a NaN length takes this branch too.
    if (!(l > 1e-12f)) {
        out[0] = 1, out[1] = 0, out[2] = 0;
        return;
    }
    out[0] /= l, out[1] /= l, out[2] /= l;
}

bool same_ignoring_case(const char *a, const char *b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
        if (!x) return true;
    }
}

bool prefix_ignoring_case(const char *text, const char *prefix, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(text[i]), y = static_cast<unsigned char>(prefix[i]);
        // The text ended inside the prefix. Stopping here also lets lod_number step over
        // base_length characters of the entry afterwards.
        if (!x) return false;
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// The level number of a file-name-list entry: base directly followed by
// "_lod" and a number (read by the program's number rules, finite, within
// -16..30). false for any other name.
bool lod_number(const char *entry, const char *base, size_t base_length, double *n) {
    if (!prefix_ignoring_case(entry, base, base_length)) return false;
    const char *rest = entry + base_length;
    // Unlike the base name before it, the "_lod" mark must match in case.
    if (std::strncmp(rest, "_lod", 4) != 0) return false;
    rest += 4;
    // The number must start right there: the reader would skip white space.
    if (!((*rest >= '0' && *rest <= '9') || *rest == '-' || *rest == '+' || *rest == '.')) return false;
    double v = 0;
    if (!text_scan_double(rest, &v)) return false;
    // The negated form refuses a NaN too. The bounds keep the distance 2^n between 2^-16 and 2^30,
    // well inside a float.
    if (!(v >= -16 && v <= 30)) return false;
    *n = v;
    return true;
}

// Puts a level into the chain after base in ascending order of distance,
// before any level of equal distance.
void insert_level(Model *base, Model *level) {
    // With levels at 4 and 8, a new level at 8 goes between them. The base itself is never
    // compared, so it stays at the head whatever its distance.
    Model *at = base;
    while (at->next_level && at->next_level->lod_distance < level->lod_distance)
        at = at->next_level;
    level->next_level = at->next_level;
    at->next_level = level;
}

// Builds the chain behind a model whose name starts with '@' by matching the file name list. The
// levels are read with model_read_file, not model_load, so they stay out of the cache and belong
// to the base model.
void load_levels(Model *model, const char *name) {
    if (name[0] != '@') return;
    const char *plain = name + 1;
    // The base is the name without '@' and without its last extension: "@tree.qd" gives "tree". A
    // name with no dot gets no levels.
    const char *dot = std::strrchr(plain, '.');
    if (!dot) return;
    const std::string base(plain, size_t(dot - plain));
    const char *const *names = fs_name_list();
    if (!names) return;
    for (const char *const *entry = names; *entry; ++entry) {
        double n = 0;
        if (!lod_number(*entry, base.c_str(), base.size(), &n)) continue;
        std::string level_name = std::string("@") + *entry;
        // List entries lack the '@' and may carry ".gz", which is dropped: "tree_lod3.qd.gz" is
        // opened as "@tree_lod3.qd". With n = 3 its distance becomes 8.
        if (level_name.size() > 3 && level_name.compare(level_name.size() - 3, 3, ".gz") == 0)
            level_name.resize(level_name.size() - 3);
        // A level that cannot be read is left out, and the remaining ones still join the chain.
        Model *level = model_read_file(level_name.c_str());
        if (!level) continue;
        level->lod_distance = static_cast<float>(std::pow(2.0, n));
        level->next_level = nullptr;
        insert_level(model, level);
    }
}

} // namespace

namespace {

struct PartHeader {
    float shininess, reflectivity, red, green, blue;
    int V, T;
};

// Reads the vertices and triangles of one part into a single block. Returning null means nothing
// stays allocated, though the text cursor may have moved.
Model *read_part_body(ModelText *text, const char *name, int W, const PartHeader &h) {
    const float shininess = h.shininess, reflectivity = h.reflectivity;
    const float red = h.red, green = h.green, blue = h.blue;
    const int V = h.V, T = h.T;
    // Bounded before anything is allocated: a part needs at least one vertex.
    if (V < 1 || V > kModelMaxVertices || T < 0 || T > kModelMaxTriangles) return nullptr;
    // A vertex takes 3 position, 3 normal and 2 texture numbers plus W weights, and a triangle 3
    // indices. V = 3, T = 1, W = 0 makes 27 numbers, so at least 53 characters must remain.
    const size_t v = static_cast<size_t>(V), t = static_cast<size_t>(T), w = static_cast<size_t>(W);
    if (!room_for(text, v * (8 + w) + t * 3)) return nullptr;

    // A skinned part stores positions, normals and tangents twice: first the current pose, then
    // the rest pose that model_skin starts from.
    const size_t copies = W > 0 ? 2 : 1;
    const size_t vec3 = v * 3 * copies;
    // Three doubled arrays, then texture coordinates and weights, which exist once. V = 4 and W =
    // 2 give vec3 = 24 and 72 + 8 + 8 = 88 floats.
    const size_t floats = vec3 * 3 + v * 2 + v * w;
    const size_t name_bytes = std::strlen(name) + 1;
    // Struct, arrays and name share one allocation, so one free releases the lot and none of the
    // pointers set below may be freed alone. The name comes last because characters need no
    // alignment.
    const size_t bytes = sizeof(Model) + floats * sizeof(float) + t * 3 * sizeof(int32_t) + name_bytes;
    char *block = static_cast<char *>(mem_alloc_or_exit(bytes));
    Model *part = reinterpret_cast<Model *>(block);
    std::memset(part, 0, sizeof *part);
    float *f = reinterpret_cast<float *>(block + sizeof(Model));
    part->positions = f;
    part->normals = f + vec3;
    part->tangents = f + 2 * vec3;
    part->texcoords = f + 3 * vec3;
    part->weights = W > 0 ? part->texcoords + v * 2 : nullptr;
    part->triangles = reinterpret_cast<int32_t *>(f + floats);
    char *stored_name = reinterpret_cast<char *>(part->triangles + t * 3);
    std::memcpy(stored_name, name, name_bytes);
    part->name = stored_name;
    part->vertex_count = V;
    part->triangle_count = T;
    part->weights_per_vertex = W;
    part->shininess = shininess;
    // A shininess of exactly -1 marks the part as reflective. For a negative shininess the
    // reflectivity becomes the fourth colour component; otherwise that is 1.
    part->has_reflective = shininess == -1.0f;
    part->colour[0] = red, part->colour[1] = green, part->colour[2] = blue;
    part->colour[3] = shininess >= 0 ? 1.0f : reflectivity;

    for (size_t i = 0; i < v; ++i) {
        float *p = part->positions + 3 * i, *n = part->normals + 3 * i, *uv = part->texcoords + 2 * i;
        if (!read_float(text, p) || !read_float(text, p + 1) || !read_float(text, p + 2) ||
            !read_float(text, n) || !read_float(text, n + 1) || !read_float(text, n + 2) ||
            !read_float(text, uv) || !read_float(text, uv + 1)) {
            std::free(block);
            return nullptr;
        }
        // Turns the second texture coordinate over: 0.25 in the file is stored as 0.75.
        uv[1] = 1 - uv[1];
        if (W == 0) continue;
        // Vertex i of the rest copy sits V vertices further on, at index V + i. Rigid parts have
        // left the loop body by now, as they have no second half.
        std::memcpy(p + 3 * v, p, 3 * sizeof(float));
        std::memcpy(n + 3 * v, n, 3 * sizeof(float));
        float *wt = part->weights + w * i;
        double sum = 0;
        for (size_t k = 0; k < w; ++k) {
            if (!read_float(text, wt + k)) {
                std::free(block);
                return nullptr;
            }
            // A negative weight would let the others grow without bound.
            if (!(wt[k] > 0)) wt[k] = 0;
            sum += wt[k];
        }
        // Scales the weights to sum to 1, which model_skin relies on: 1 and 3 become 0.25 and
        // 0.75. If none is positive, the W bones share the vertex equally.
        for (size_t k = 0; k < w; ++k)
            wt[k] = sum > 0 ? static_cast<float>(wt[k] / sum) : 1.0f / static_cast<float>(W);
    }
    for (size_t i = 0; i < t * 3; ++i) {
        int index = 0;
        // Checked here once, because the tangent code uses the indices as array offsets without
        // looking again.
        if (!read_int(text, &index) || index < 0 || index >= V) {
            std::free(block);
            return nullptr;
        }
        part->triangles[i] = index;
    }
    // Must come last: it needs the positions, texture coordinates, normals and triangles, and it
    // fills the rest copy of the tangents as well.
    model_compute_tangents(part);
    return part;
}

} // namespace

// Reads the seven header numbers in file order, then the body. W belongs to the whole file and is
// passed in, so parts read from one file share it.
Model *model_read_part(ModelText *text, const char *name, int W) {
    if (W < 0 || W > kModelMaxWeights) return nullptr;
    PartHeader h{};
    if (!read_float(text, &h.shininess) || !read_float(text, &h.reflectivity) ||
        !read_float(text, &h.red) || !read_float(text, &h.green) || !read_float(text, &h.blue) ||
        !read_int(text, &h.V) || !read_int(text, &h.T))
        return nullptr;
    return read_part_body(text, name, W, h);
}

namespace {

// The whole file in a terminated string: the number scanner stops at the NUL.
Model *parse_file_text(const std::string &copy, const char *name) {
    ModelText text{copy.c_str(), copy.c_str() + copy.size()};
    int W = 0;
    // Version 1 leaves W at 0, a rigid model; version 2 states its own W. Text without the "QD"
    // mark is taken as the headerless form below.
    if (copy.size() >= 2 && copy[0] == 'Q' && copy[1] == 'D') {
        text.at += 2;
        int version = 0;
        if (!read_int(&text, &version) || (version != 1 && version != 2)) return nullptr;
        if (version == 2) {
            if (!read_int(&text, &W) || W < 0 || W > kModelMaxWeights) return nullptr;
            // The word after W is read and not used ("%1023s").
            skip_space(&text);
            int taken = 0;
            while (text.at < text.end && !is_space(*text.at) && taken < 1023)
                ++text.at, ++taken;
            if (taken == 0) return nullptr;
        }
    } else {
        // The headerless form: one rigid part, colour (1, 1, 1, 1), shininess 32.
        PartHeader h{32, 0, 1, 1, 1, 0, 0};
        if (!read_int(&text, &h.V) || !read_int(&text, &h.T)) return nullptr;
        Model *part = read_part_body(&text, name, 0, h);
        if (part) part->generation = g_model.generation;
        return part;
    }
    Model *first = model_read_part(&text, name, W);
    if (!first) return nullptr;
    Model *last = first;
    // Starts at 1 because the first part is already read. Whatever stops a later part from parsing
    // ends the list, and the parts read before it are kept.
    for (int parts = 1; parts < kModelMaxParts; ++parts) {
        Model *part = model_read_part(&text, name, W);
        if (!part) break;
        last->next = part;
        last = part;
        // The first part answers for the whole model, as model_has_reflective looks no further
        // than the pointer it is given.
        first->has_reflective |= part->has_reflective;
    }
    first->generation = g_model.generation;
    return first;
}

} // namespace

Model *model_read_memory(const char *data, size_t size, const char *name) {
    if (!data || !name) return nullptr;
    return parse_file_text(std::string(data, size), name);
}

Model *model_read_file(const char *name) {
    if (!name) return nullptr;
    VFile *file = vfile_open(name, "rb");
    if (!file) return nullptr;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const int n = vfile_read(file, buffer, sizeof buffer);
        // The end of the file and a read error both end the loop; what was read so far is then
        // parsed.
        if (n <= 0) break;
        bytes.append(buffer, size_t(n));
    }
    vfile_close(file);
    return parse_file_text(bytes, name);
}

// Returns a pointer the cache owns, valid until model_purge or model_reset drops the model. A hit
// stamps it with the current generation, which is what keeps it through the next purge.
Model *model_load(const char *name) {
    if (!name || !*name) return nullptr;
    for (int i = 0; i < g_model.cache.count; ++i) {
        Model *m = g_model.cache.data[i];
        if (std::strcmp(m->name, name) == 0) {
            m->generation = g_model.generation;
            return m;
        }
        if (same_ignoring_case(m->name, name)) {
            char line[1024];
            // The precision 900 leaves room for the fixed words, so the closing quote survives a
            // very long name.
            std::snprintf(line, sizeof line, "Warning: case mismatch on '%.900s'", name);
            console_print(line);
            m->generation = g_model.generation;
            return m;
        }
    }
    Model *model = model_read_file(name);
    if (!model) return nullptr;
    model->lod_distance = 0;
    model->next_level = nullptr;
    model->generation = g_model.generation;
    // The model enters the cache before its levels are read. They are attached through the
    // pointer, so the cached entry gains them too.
    if (!grow_append(g_model.cache, model)) mem_out_of_memory_exit();
    load_levels(model, name);
    return model;
}

const char *model_name(const Model *model) {
    return model ? model->name : nullptr;
}

int model_has_reflective(const Model *model) {
    return model && model->has_reflective ? 1 : 0;
}

// Moves down the chain while the scaled distance reaches the next level's threshold. With scale 1,
// bias 0 and levels at 4 and 8, a distance of 5 passes 4 and stops before 8. Stopping at the first
// miss relies on the ascending order kept by insert_level.
const Model *model_choose_level(const Model *model, const float eye[3], const float position[3]) {
    if (!model) return nullptr;
    const RunOptions &o = run_options();
    const float dx = position[0] - eye[0], dy = position[1] - eye[1], dz = position[2] - eye[2];
    const float sd = o.model_lod_scale * std::sqrt(dx * dx + dy * dy + dz * dz);
    const Model *level = model;
    while (level->next_level) {
        const float t = level->next_level->lod_distance - o.model_lod_bias;
        // A bias that brings the threshold to zero or below makes the level count as reached at
        // any distance.
        if (t > 0 && sd * sd < t * t) break;
        level = level->next_level;
    }
    return level;
}

// Adds up one direction per triangle at its three corners, then normalises the sum at each vertex,
// so neighbouring triangles that share a vertex are smoothed together.
void model_compute_tangents(Model *part) {
    const int V = part->vertex_count;
    float *tan = part->tangents;
    std::memset(tan, 0, sizeof(float) * 3 * size_t(V));
    const float *P = part->positions, *UV = part->texcoords;
    for (int i = 0; i < part->triangle_count; ++i) {
        const int32_t *tri = part->triangles + 3 * i;
        const float *p0 = P + 3 * tri[0], *p1 = P + 3 * tri[1], *p2 = P + 3 * tri[2];
        const float *t0 = UV + 2 * tri[0], *t1 = UV + 2 * tri[1], *t2 = UV + 2 * tri[2];
        const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        const float ds1 = t1[0] - t0[0], dt1 = t1[1] - t0[1];
        const float ds2 = t2[0] - t0[0], dt2 = t2[1] - t0[1];
        const float det = ds1 * dt2 - ds2 * dt1;
        float T[3];
        // T and B solve e1 = ds1 T + dt1 B and e2 = ds2 T + dt2 B. A determinant near zero means
        // the triangle has almost no area in the texture, and dividing by it would blow the result
        // up.
        if (std::fabs(det) >= kTiny) {
            float B[3];
            for (int k = 0; k < 3; ++k) {
                T[k] = (e1[k] * dt2 - e2[k] * dt1) / det;
                B[k] = (e2[k] * ds1 - e1[k] * ds2) / det;
            }
            float tb[3], e21[3];
            cross(T, B, tb);
            cross(e2, e1, e21);
            // Flips T where the texture is mirrored on the triangle. With e1 = (1, 0, 0), e2 = (0,
            // 1, 0), ds1 = -1, dt2 = 1 and the other two 0, T comes out as (-1, 0, 0) and is
            // turned to (1, 0, 0).
            if (tb[0] * e21[0] + tb[1] * e21[1] + tb[2] * e21[2] >= 0)
                T[0] = -T[0], T[1] = -T[1], T[2] = -T[2];
        } else {
            // Falls back to the longer edge, scaled down to 2^-20. That hardly sways a vertex with
            // a proper tangent from another triangle, yet still gives a direction where there is
            // none.
            const float l1 = length3(e1), l2 = length3(e2);
            const float *e = l1 > l2 ? e1 : e2;
            const float l = l1 > l2 ? l1 : l2;
            if (l > 0) {
                for (int k = 0; k < 3; ++k)
                    T[k] = kTiny * e[k] / l;
            } else {
                T[0] = kTiny, T[1] = 0, T[2] = 0;
            }
        }
        for (int c = 0; c < 3; ++c) {
            float *d = tan + 3 * tri[c];
            d[0] += T[0], d[1] += T[1], d[2] += T[2];
        }
    }
    for (int i = 0; i < V; ++i) {
        float *t = tan + 3 * i;
        const float l = length3(t);
        // A vertex no triangle gives a direction (or whose sums cancel) gets
        // any unit vector across its normal instead of a division by zero.
        if (l > 0 && std::isfinite(l)) {
            t[0] /= l, t[1] /= l, t[2] /= l;
        } else {
            perpendicular(part->normals + 3 * i, t);
        }
    }
    // The rest copy is taken after normalising, so model_skin starts from finished tangents.
    if (part->weights_per_vertex > 0)
        std::memcpy(tan + 3 * size_t(V), tan, sizeof(float) * 3 * size_t(V));
}

// Computes the current pose in the first half of the arrays from the rest pose in the second. The
// rest pose is never written, so repeated calls do not build up error. Rigid parts and a bone
// count other than the part's own are ignored.
void model_skin(Model *part, const float *rest_positions, const float *positions,
                const float *rotations, int count) {
    if (!part || count != part->weights_per_vertex || count <= 0) return;
    const size_t V = size_t(part->vertex_count), W = size_t(count);
    const float *rest_p = part->positions + 3 * V, *rest_n = part->normals + 3 * V,
                *rest_t = part->tangents + 3 * V;
    for (size_t i = 0; i < V; ++i) {
        // In double: the rest pose then gives back the rest positions exactly
        // for weights that sum to 1 in binary (1, or halves).
        double p[3] = {0, 0, 0}, n[3] = {0, 0, 0}, t[3] = {0, 0, 0};
        const float *w = part->weights + W * i;
        const float *rp = rest_p + 3 * i, *rn = rest_n + 3 * i, *rt = rest_t + 3 * i;
        for (size_t b = 0; b < W; ++b) {
            const double wb = w[b];
            if (!(wb > 0)) continue;
            // R holds three triples, the images of the x, y and z axes. With a rest bone at (1, 0,
            // 0), the bone now at (5, 0, 0) and x turned to (0, 1, 0), the vertex (2, 0, 0) gives
            // d = (1, 0, 0) and lands on (5, 1, 0).
            const float *R = rotations + 9 * b, *o = rest_positions + 3 * b, *q = positions + 3 * b;
            const double d[3] = {double(rp[0]) - o[0], double(rp[1]) - o[1], double(rp[2]) - o[2]};
            for (int k = 0; k < 3; ++k) {
                p[k] += wb * (R[k] * d[0] + R[3 + k] * d[1] + R[6 + k] * d[2] + q[k]);
                // Normals and tangents are directions, so they are turned but not moved by the
                // bone positions.
                n[k] += wb * (double(R[k]) * rn[0] + double(R[3 + k]) * rn[1] + double(R[6 + k]) * rn[2]);
                t[k] += wb * (double(R[k]) * rt[0] + double(R[3 + k]) * rt[1] + double(R[6 + k]) * rt[2]);
            }
        }
        for (int k = 0; k < 3; ++k) {
            part->positions[3 * i + k] = float(p[k]);
            part->normals[3 * i + k] = float(n[k]);
            part->tangents[3 * i + k] = float(t[k]);
        }
        // Blending differently turned unit vectors shortens them, so the length is restored here.
        normalise_or_keep(part->normals + 3 * i);
        normalise_or_keep(part->tangents + 3 * i);
    }
}

// Maps a unit direction into a disc around (0.5, 0.5), with the angle from straight up as the
// radius. Up gives radius 0, level 0.25, and near straight down almost 0.5; (1, 0, 0) maps to
// (0.75, 0.5).
void model_environment_uv(const float direction[3], float uv[2]) {
    float y = direction[1];
    // acos returns NaN outside -1..1, and rounding can push a unit vector slightly past either
    // end.
    if (!(y >= -1)) y = -1; // also a NaN
    if (y > 1) y = 1;
    const float k = std::acos(y) / (2 * 3.14159265f);
    const float h = std::sqrt(direction[0] * direction[0] + direction[2] * direction[2]);
    // Straight up or down has no horizontal direction: the centre.
    if (!(h >= 1e-6f) || !std::isfinite(h)) {
        uv[0] = 0.5f, uv[1] = 0.5f;
        return;
    }
    uv[0] = k * direction[0] / h + 0.5f;
    uv[1] = k * direction[2] / h + 0.5f;
}

// Overwrites the part's texture coordinates from the current positions and normals, so a skinned
// part must be posed first, and a new eye or rotation needs another call.
void model_environment_map(Model *part, const float eye[3], const float position[3],
                           const float rotation[9]) {
    const float *r = rotation;
    const float w[3] = {position[0] - eye[0], position[1] - eye[1], position[2] - eye[2]};
    // Eye-to-position turned into model space (the rotation transposed).
    const float e[3] = {r[0] * w[0] + r[3] * w[1] + r[6] * w[2], r[1] * w[0] + r[4] * w[1] + r[7] * w[2],
                        r[2] * w[0] + r[5] * w[1] + r[8] * w[2]};
    for (int i = 0; i < part->vertex_count; ++i) {
        const float *p = part->positions + 3 * i, *n = part->normals + 3 * i;
        const float v[3] = {e[0] + p[0], e[1] + p[1], e[2] + p[2]};
        const float vn = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
        // Mirrors the view direction at the vertex normal, which must have unit length: v = (1,
        // -1, 0) on n = (0, 1, 0) has vn = -1 and gives (1, 1, 0).
        const float m[3] = {v[0] - 2 * vn * n[0], v[1] - 2 * vn * n[1], v[2] - 2 * vn * n[2]};
        // Turned back into world space, so the reflection stays fixed to the surroundings when the
        // model rotates.
        float world[3] = {r[0] * m[0] + r[1] * m[1] + r[2] * m[2], r[3] * m[0] + r[4] * m[1] + r[5] * m[2],
                          r[6] * m[0] + r[7] * m[1] + r[8] * m[2]};
        normalise_or_keep(world);
        model_environment_uv(world, part->texcoords + 2 * i);
    }
}

// Writes the given part alone, in its current pose; the parts behind next need calls of their own.
int model_write_pov_mesh2(const Model *part, VFile *file) {
    if (!part || !file) return 0;
    bool ok = true;
    // Remembers the first failure. The later lines are still attempted, but cannot turn the result
    // back to success.
    auto put = [&](int r) { ok = ok && r >= 0; };
    const int V = part->vertex_count, T = part->triangle_count;
    put(vfile_printf(file, "mesh2 {\n"));
    const char *blocks[2] = {"vertex_vectors", "normal_vectors"};
    const float *arrays[2] = {part->positions, part->normals};
    for (int b = 0; b < 2; ++b) {
        put(vfile_printf(file, "\t%s {\n", blocks[b]));
        put(vfile_printf(file, "\t\t%d\n", V));
        for (int i = 0; i < V; ++i) {
            const float *p = arrays[b] + 3 * i;
            // Elements are separated by commas, so the last one goes without.
            put(vfile_printf(file, "\t\t<%f,%f,%f>%s\n", p[0], p[1], p[2], i + 1 < V ? "," : ""));
        }
        put(vfile_printf(file, "\t}\n"));
    }
    put(vfile_printf(file, "\tuv_vectors {\n"));
    put(vfile_printf(file, "\t\t%d\n", V));
    for (int i = 0; i < V; ++i) {
        const float *uv = part->texcoords + 2 * i;
        put(vfile_printf(file, "\t\t<%f,%f>%s\n", uv[0], uv[1], i + 1 < V ? "," : ""));
    }
    put(vfile_printf(file, "\t}\n"));
    put(vfile_printf(file, "\tface_indices {\n"));
    put(vfile_printf(file, "\t\t%d\n", T));
    for (int i = 0; i < T; ++i) {
        const int32_t *t = part->triangles + 3 * i;
        put(vfile_printf(file, "\t\t<%d,%d,%d>%s\n", t[0], t[1], t[2], i + 1 < T ? "," : ""));
    }
    put(vfile_printf(file, "\t}\n"));
    put(vfile_printf(file, "}\n"));
    return ok ? 1 : 0;
}

// Starts a new round: models loaded or found again by model_load from here on carry the new
// number, and model_purge drops those left with an older one.
void model_generation_advance() {
    ++g_model.generation;
}

int model_generation() {
    return g_model.generation;
}

void model_purge() {
    // Runs backwards so that removing an entry does not make the loop skip one it has not yet
    // looked at.
    for (int i = g_model.cache.count - 1; i >= 0; --i) {
        Model *m = g_model.cache.data[i];
        // Generation 0 marks models loaded before the first advance. They are kept, unless a later
        // model_load has given them a newer number.
        if (m->generation == 0 || m->generation == g_model.generation) continue;
        if (run_options().debug_level > 0) {
            char line[1024];
            std::snprintf(line, sizeof line, "deleting model %.900s", m->name);
            console_print(line);
        }
        // Comes after the message, because the name lies in the memory being released, and before
        // the removal, which drops the cache's pointer.
        model_free_lods(m);
        grow_remove(g_model.cache, i);
    }
}

void model_free_lods(Model *level) {
    while (level) {
        // Fetched first, because the link lies inside the level about to be freed.
        Model *next = level->next_level;
        model_free_parts(level);
        level = next;
    }
}

int model_cache_count() {
    return g_model.cache.count;
}

// Frees the models, then the list, and leaves it empty and ready for the next model_load. Pointers
// obtained earlier from model_load are dangling afterwards, including those to generation 0
// models.
void model_reset() {
    for (int i = 0; i < g_model.cache.count; ++i)
        model_free_lods(g_model.cache.data[i]);
    std::free(g_model.cache.data);
    g_model.cache = GrowArray<Model *>{};
    g_model.generation = 0;
}
