// The ground of the shipped tracks: height field, tile map, tile kinds, tile
// textures, sun shading and shadows, written through terrain_save and the
// image writers and packed under "<track>/".
//
// A track is planned as a closed centre line through control points with
// features placed by distance along it (station, feet): jumps and whoops
// shape the grade along the line, turns are banked (berms) or tilted
// outward (off-camber) across it, and the track blends into the natural
// ground over grassy shoulders.
#include "tools/datagen/datagen.h"

#include "core/image.h"
#include "core/vfile.h"
#include "tools/lib/gzip_writer.h"
#include "tools/lib/image_writers.h"
#include "tools/lib/terrain_build.h"
#include "track/lighting.h"
#include "track/terrain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Vec2 {
    double x, z;
};

// Tile kinds, in "tileinfo" order.
enum TileKindIndex : uint8_t { kGrass = 0, kDirt = 1, kLoam = 2, kRough = 3 };

enum class FeatureKind { tabletop, double_jump, whoops, step_up };

// A shape on the grade, from station `start` on.
struct Feature {
    FeatureKind kind;
    double start;  // feet along the line from the first control point
    double height; // feet
    double a, b, c; // lengths: see feature_height
    int count;      // whoops
};

// A turn between two stations: amount > 0 raises the outside edge (a berm),
// amount < 0 lowers it (off-camber).
struct Turn {
    double start, end;
    double amount; // feet at the outside edge
};

struct TrackPlan {
    const char *folder;
    const char *display_name; // the "desc" line
    bool timing_gates;        // false: a practice loop without laps
    int n;
    float spacing;
    Vec2 centre;                 // the control points are relative to it
    std::vector<Vec2> controls;  // closed loop, in riding order
    double half_width;           // feet
    double start_half_width;     // the wide start area
    double start_area_length;    // feet of the wide start area from station 0
    double shoulder;             // feet over which the track meets the ground
    std::vector<Feature> features;
    std::vector<Turn> turns;
    // Natural ground.
    double bowl_rise;  // feet the ground rises toward the border
    double roll_amplitude;
    std::vector<Vec2> hills; // relative to centre; each a soft hill
    double hill_height, hill_radius;
    // The sun the shading is lit with; the track's lighting must carry the
    // same values.
    float sun_vector[3], sun_color[3], ambient[3];
    unsigned seed;
};

// The centre line sampled every foot.
struct Centreline {
    std::vector<Vec2> p, t; // position (world), unit tangent
    std::vector<double> k;  // signed curvature, smoothed (1/ft; > 0 turns toward +normal)
    double length = 0;
};

double smoothstep(double u) {
    u = std::clamp(u, 0.0, 1.0);
    return u * u * (3 - 2 * u);
}

// ---- Noise ------------------------------------------------------------------

uint32_t hash2(int x, int z, unsigned seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(z) * 668265263u +
                 seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Smooth value noise in -1..1; with period > 0 it wraps every period cells.
double value_noise(double x, double z, unsigned seed, int period = 0) {
    const double fx = std::floor(x), fz = std::floor(z);
    int ix = static_cast<int>(fx), iz = static_cast<int>(fz);
    const double u = smoothstep(x - fx), v = smoothstep(z - fz);
    auto at = [&](int a, int b) {
        if (period > 0) {
            a = ((a % period) + period) % period;
            b = ((b % period) + period) % period;
        }
        return (hash2(a, b, seed) & 0xffff) / 32767.5 - 1.0;
    };
    const double n00 = at(ix, iz), n10 = at(ix + 1, iz), n01 = at(ix, iz + 1),
                 n11 = at(ix + 1, iz + 1);
    return (n00 * (1 - u) + n10 * u) * (1 - v) + (n01 * (1 - u) + n11 * u) * v;
}

// ---- Centre line ------------------------------------------------------------

Vec2 catmull_rom(const Vec2 &p0, const Vec2 &p1, const Vec2 &p2, const Vec2 &p3, double u) {
    const double u2 = u * u, u3 = u2 * u;
    auto f = [&](double a, double b, double c, double d) {
        return 0.5 * (2 * b + (-a + c) * u + (2 * a - 5 * b + 4 * c - d) * u2 +
                      (-a + 3 * b - 3 * c + d) * u3);
    };
    return {f(p0.x, p1.x, p2.x, p3.x), f(p0.z, p1.z, p2.z, p3.z)};
}

Centreline build_centreline(const TrackPlan &plan) {
    const int m = static_cast<int>(plan.controls.size());
    std::vector<Vec2> dense;
    for (int i = 0; i < m; ++i) {
        const Vec2 &p0 = plan.controls[(i + m - 1) % m], &p1 = plan.controls[i],
                   &p2 = plan.controls[(i + 1) % m], &p3 = plan.controls[(i + 2) % m];
        for (int j = 0; j < 256; ++j) {
            const Vec2 q = catmull_rom(p0, p1, p2, p3, j / 256.0);
            dense.push_back({q.x + plan.centre.x, q.z + plan.centre.z});
        }
    }
    // Resample by arc length, one foot apart.
    Centreline c;
    std::vector<double> acc(dense.size() + 1, 0.0);
    for (size_t i = 0; i < dense.size(); ++i) {
        const Vec2 &a = dense[i], &b = dense[(i + 1) % dense.size()];
        acc[i + 1] = acc[i] + std::hypot(b.x - a.x, b.z - a.z);
    }
    c.length = acc.back();
    const int samples = static_cast<int>(std::floor(c.length));
    size_t seg = 0;
    for (int i = 0; i < samples; ++i) {
        const double s = i * c.length / samples;
        while (seg + 1 < dense.size() && acc[seg + 1] < s) ++seg;
        const Vec2 &a = dense[seg], &b = dense[(seg + 1) % dense.size()];
        const double len = acc[seg + 1] - acc[seg];
        const double u = len > 0 ? (s - acc[seg]) / len : 0;
        c.p.push_back({a.x + (b.x - a.x) * u, a.z + (b.z - a.z) * u});
    }
    const int N = static_cast<int>(c.p.size());
    std::vector<double> heading(N);
    for (int i = 0; i < N; ++i) {
        const Vec2 &a = c.p[(i + N - 1) % N], &b = c.p[(i + 1) % N];
        const double dx = b.x - a.x, dz = b.z - a.z, l = std::hypot(dx, dz);
        c.t.push_back({dx / l, dz / l});
        heading[i] = std::atan2(dz, dx);
    }
    std::vector<double> raw(N);
    for (int i = 0; i < N; ++i) {
        double d = heading[(i + 1) % N] - heading[(i + N - 1) % N];
        while (d > kPi) d -= 2 * kPi;
        while (d < -kPi) d += 2 * kPi;
        raw[i] = d / 2.0; // per foot
    }
    // Smoothed over +-10 ft so the banking follows the turn, not the knots.
    c.k.assign(N, 0.0);
    for (int i = 0; i < N; ++i) {
        double sum = 0;
        for (int j = -10; j <= 10; ++j) sum += raw[(i + j + N) % N];
        c.k[i] = sum / 21.0;
    }
    return c;
}

// ---- Shapes -----------------------------------------------------------------

// The feature's height at station s (0 outside it).
double feature_height(const Feature &f, double s) {
    const double x = s - f.start;
    switch (f.kind) {
    case FeatureKind::tabletop: {
        // a: take-off face, b: table, c: landing.
        const double a = f.a, b = f.b, c = f.c;
        if (x < 0 || x > a + b + c) return 0;
        if (x < a) {
            const double u = x / a;
            return f.height * u * u; // steepening face, kicking at the lip
        }
        if (x < a + b) return f.height;
        return f.height * (1 - smoothstep((x - a - b) / c));
    }
    case FeatureKind::double_jump: {
        // a: take-off face, then a short back face, gap b, landing ramp c.
        const double a = f.a, back = 8.0, gap = f.b, c = f.c;
        if (x < 0) return 0;
        if (x < a) {
            const double u = x / a;
            return f.height * u * u;
        }
        if (x < a + back) {
            const double u = (x - a) / back;
            return f.height * (1 - u) * (1 - u);
        }
        if (x < a + back + gap) return 0;
        const double y = x - a - back - gap;
        const double rise = 10.0;
        if (y < rise) return f.height * smoothstep(y / rise);
        if (y < rise + c) return f.height * (1 - smoothstep((y - rise) / c));
        return 0;
    }
    case FeatureKind::whoops: {
        const double length = f.a * f.count;
        if (x < 0 || x > length) return 0;
        return f.height * 0.5 * (1 - std::cos(2 * kPi * x / f.a));
    }
    case FeatureKind::step_up: {
        // a: face up to the upper deck, b: deck, c: slope back down.
        if (x < 0 || x > f.a + f.b + f.c) return 0;
        if (x < f.a) return f.height * smoothstep(x / f.a);
        if (x < f.a + f.b) return f.height;
        return f.height * (1 - smoothstep((x - f.a - f.b) / f.c));
    }
    }
    return 0;
}

// How steep the features are at s (for painting the worked faces as loam).
double feature_slope(const TrackPlan &plan, double s) {
    double h0 = 0, h1 = 0;
    for (const Feature &f : plan.features) {
        h0 += feature_height(f, s - 1);
        h1 += feature_height(f, s + 1);
    }
    return std::fabs(h1 - h0) / 2;
}

// Banking at s: feet at the outside edge (berms > 0, off-camber < 0),
// faded in and out over 25 ft.
double turn_amount(const TrackPlan &plan, double length, double station) {
    // A turn near the end of the lap may run on past the line.
    for (double s : {station, station + length, station - length}) {
        for (const Turn &t : plan.turns) {
            if (s < t.start - 25 || s > t.end + 25) continue;
            const double in = smoothstep((s - (t.start - 25)) / 25);
            const double out = 1 - smoothstep((s - t.end) / 25);
            return t.amount * std::min(in, out);
        }
    }
    return 0;
}

double half_width_at(const TrackPlan &plan, double length, double s) {
    double w = smoothstep((s - plan.start_area_length) / 60);
    // The wide start area opens out over the last 50 ft before the line.
    if (plan.start_area_length > 0 && s > length - 50) w = std::min(w, smoothstep((length - s) / 50));
    return plan.start_half_width * (1 - w) + plan.half_width * w;
}

double natural_ground(const TrackPlan &plan, float extent, double x, double z) {
    const double half = extent / 2.0;
    // A rounded square bowl: no creases along the diagonals.
    const double ux = (x - half) / half, uz = (z - half) / half;
    const double r = std::pow(std::pow(ux, 4) + std::pow(uz, 4), 0.25);
    double h = plan.bowl_rise * smoothstep((r - 0.4) / 0.6);
    h += plan.roll_amplitude * value_noise(x / 320.0, z / 320.0, plan.seed);
    // The finer octave turned 30 degrees so the two lattices do not line up.
    const double rx = 0.866 * x - 0.5 * z, rz = 0.5 * x + 0.866 * z;
    h += plan.roll_amplitude * 0.35 * value_noise(rx / 95.0, rz / 95.0, plan.seed + 1);
    for (const Vec2 &hill : plan.hills) {
        const double dx = x - (plan.centre.x + hill.x), dz = z - (plan.centre.z + hill.z);
        h += plan.hill_height * std::exp(-(dx * dx + dz * dz) / (plan.hill_radius * plan.hill_radius));
    }
    return h;
}

// ---- Building the ground ---------------------------------------------------

struct Nearest {
    float distance = 1e30f; // feet from the centre line
    int index = -1;         // centre-line sample
};

// Grass tiles along the dirt become transition tiles: kind
// kFirstTransition + bits - 1, the corner bits naming the corners that touch
// the track (1 high x high z, 2 low x high z, 4 high x low z, 8 low x low z).
constexpr int kFirstTransition = 4;
constexpr int kDirtAlternate = kFirstTransition + 15; // after the transitions
bool is_track_kind(uint8_t k) { return k == kDirt || k == kLoam; }

void add_transition_tiles(Terrain *t) {
    const int T = terrain_tiles_per_side(t);
    const std::vector<uint8_t> plain(t->tile_map, t->tile_map + static_cast<size_t>(T) * T);
    auto track_at = [&](int x, int z) {
        return x >= 0 && z >= 0 && x < T && z < T && is_track_kind(plain[x + static_cast<size_t>(z) * T]);
    };
    for (int z = 0; z < T; ++z) {
        for (int x = 0; x < T; ++x) {
            if (plain[x + static_cast<size_t>(z) * T] != kGrass) continue;
            int bits = 0;
            for (int c = 0; c < 4; ++c) {
                const int dx = (c == 0 || c == 2) ? 1 : -1; // bits 1, 4: high x
                const int dz = c < 2 ? 1 : -1;              // bits 1, 2: high z
                if (track_at(x + dx, z) || track_at(x, z + dz) || track_at(x + dx, z + dz))
                    bits |= 1 << c;
            }
            if (bits)
                t->tile_map[x + static_cast<size_t>(z) * T] =
                    static_cast<uint8_t>(kFirstTransition + bits - 1);
        }
    }
}

bool shape_ground(const TrackPlan &plan, Terrain *t, const Centreline &line) {
    const int P = t->P;
    const float s = t->spacing;
    const int N = static_cast<int>(line.p.size());

    // Nearest centre-line sample of every grid sample near the track.
    std::vector<Nearest> near(static_cast<size_t>(P) * P);
    const double reach = plan.start_half_width + plan.shoulder + 6;
    for (int i = 0; i < N; ++i) {
        const Vec2 &c = line.p[i];
        const int x0 = std::max(0, static_cast<int>((c.x - reach) / s));
        const int x1 = std::min(P - 1, static_cast<int>((c.x + reach) / s) + 1);
        const int z0 = std::max(0, static_cast<int>((c.z - reach) / s));
        const int z1 = std::min(P - 1, static_cast<int>((c.z + reach) / s) + 1);
        for (int iz = z0; iz <= z1; ++iz) {
            for (int ix = x0; ix <= x1; ++ix) {
                const float d = static_cast<float>(std::hypot(ix * s - c.x, iz * s - c.z));
                Nearest &nb = near[ix + static_cast<size_t>(iz) * P];
                if (d < nb.distance) nb = {d, i};
            }
        }
    }

    // The grade: the natural ground under the line, averaged over +-80 ft.
    std::vector<double> under(N), grade(N);
    for (int i = 0; i < N; ++i) under[i] = natural_ground(plan, t->extent, line.p[i].x, line.p[i].z);
    for (int i = 0; i < N; ++i) {
        double sum = 0;
        for (int j = -80; j <= 80; ++j) sum += under[(i + j + N) % N];
        grade[i] = sum / 161.0;
    }
    std::vector<double> along(N), bank(N);
    for (int i = 0; i < N; ++i) {
        const double st = i * line.length / N;
        double f = 0;
        for (const Feature &feat : plan.features) f += feature_height(feat, st);
        along[i] = grade[i] + f;
        bank[i] = turn_amount(plan, line.length, st);
    }

    for (int iz = 0; iz < P; ++iz) {
        for (int ix = 0; ix < P; ++ix) {
            const double x = ix * s, z = iz * s;
            const double ground = natural_ground(plan, t->extent, x, z);
            const Nearest &nb = near[ix + static_cast<size_t>(iz) * P];
            double h = ground;
            if (nb.index >= 0) {
                const int i = nb.index;
                const double st = i * line.length / N;
                const double hw = half_width_at(plan, line.length, st);
                const Vec2 &c = line.p[i], &tg = line.t[i];
                const double lat = (x - c.x) * -tg.z + (z - c.z) * tg.x; // along the left normal
                // The outside of the turn is away from the curvature.
                const double outward = line.k[i] >= 0 ? -lat : lat;
                const double o = std::clamp(outward, -hw, hw);
                const double edge_surface = along[i] + bank[i] * (o + hw) / (2 * hw);
                const double off = std::fabs(lat) - hw;
                if (off <= 0) {
                    h = edge_surface;
                } else {
                    const double w = smoothstep(off / plan.shoulder);
                    h = edge_surface * (1 - w) + ground * w;
                    // A low grass bank lines the track.
                    const double ridge = off - 5.0;
                    if (std::fabs(ridge) < 3.0) h += 1.2 * 0.5 * (1 + std::cos(kPi * ridge / 3.0));
                }
            }
            t->heights[ix + static_cast<size_t>(iz) * P] = static_cast<float>(h);
        }
    }

    // Tiles: dirt on the track, loam on worked faces and berm tops, grass
    // beside it, rough grass far from it.
    const int T = terrain_tiles_per_side(t);
    for (int tz = 0; tz < T; ++tz) {
        for (int tx = 0; tx < T; ++tx) {
            const int ix = 2 * tx + 1, iz = 2 * tz + 1;
            const Nearest &nb = near[ix + static_cast<size_t>(iz) * P];
            uint8_t kind = kRough;
            if (nb.index >= 0) {
                const double st = nb.index * line.length / N;
                const double hw = half_width_at(plan, line.length, st);
                const double roughness = value_noise(tx * 0.7, tz * 0.7, plan.seed + 9);
                if (nb.distance <= hw + 0.5 * roughness) {
                    const bool worked = feature_slope(plan, st) > 0.25 ||
                                        (std::fabs(bank[nb.index]) > 1.5 && nb.distance > hw * 0.45);
                    kind = worked ? kLoam : kDirt;
                } else if (nb.distance < hw + plan.shoulder + 25 + 8 * roughness) {
                    kind = kGrass;
                }
            }
            t->tile_map[tx + static_cast<size_t>(tz) * T] = kind;
        }
    }
    add_transition_tiles(t);
    return true;
}

// Cast shadows from the sun, marched over the grid, then softened; the file
// form (white = lit).
std::vector<uint8_t> sun_shadows(const Terrain *t, const float sun[3]) {
    const int P = t->P;
    const float s = t->spacing;
    const double horizontal = std::hypot(sun[0], sun[2]);
    std::vector<uint8_t> lit(static_cast<size_t>(P) * P, 255);
    if (horizontal < 1e-6) return lit;
    const double dx = sun[0] / horizontal, dz = sun[2] / horizontal;
    const double rise = sun[1] / horizontal; // feet up per foot along
    float top = t->heights[0];
    for (int i = 0; i < P * P; ++i) top = std::max(top, t->heights[i]);
    for (int iz = 0; iz < P; ++iz) {
        for (int ix = 0; ix < P; ++ix) {
            const double h0 = t->heights[ix + static_cast<size_t>(iz) * P] + 0.05;
            for (int k = 1; k < 120; ++k) {
                const double d = k * s;
                const double ray = h0 + rise * d;
                if (ray > top) break;
                const double x = ix * s + dx * d, z = iz * s + dz * d;
                if (x < 0 || z < 0 || x > t->extent || z > t->extent) break;
                if (terrain_height_at(t, static_cast<float>(x), static_cast<float>(z)) > ray) {
                    lit[ix + static_cast<size_t>(iz) * P] = 0;
                    break;
                }
            }
        }
    }
    std::vector<uint8_t> soft(lit.size());
    for (int iz = 0; iz < P; ++iz) {
        for (int ix = 0; ix < P; ++ix) {
            int sum = 0, count = 0;
            for (int b = -1; b <= 1; ++b)
                for (int a = -1; a <= 1; ++a) {
                    const int x = std::clamp(ix + a, 0, P - 1), z = std::clamp(iz + b, 0, P - 1);
                    sum += lit[x + static_cast<size_t>(z) * P];
                    ++count;
                }
            // Shadows are never fully black: sky light fills them a little.
            soft[ix + static_cast<size_t>(iz) * P] = static_cast<uint8_t>(64 + (sum / count) * 191 / 255);
        }
    }
    return soft;
}

void shade_ground(const TrackPlan &plan, Terrain *t, const std::vector<uint8_t> &shadow_file) {
    Lighting &l = track_lighting();
    const Lighting saved = l;
    lighting_set_defaults(l);
    const float len = std::sqrt(plan.sun_vector[0] * plan.sun_vector[0] +
                                plan.sun_vector[1] * plan.sun_vector[1] +
                                plan.sun_vector[2] * plan.sun_vector[2]);
    for (int i = 0; i < 3; ++i) {
        l.sun_vector[i] = plan.sun_vector[i] / len;
        l.sun_color[i] = plan.sun_color[i];
        l.ambient[i] = plan.ambient[i];
    }
    const size_t samples = static_cast<size_t>(t->P) * t->P;
    for (size_t i = 0; i < samples; ++i) t->shadows[i] = static_cast<uint8_t>(255 - shadow_file[i]);
    for (int iz = 0; iz < t->P; ++iz)
        for (int ix = 0; ix < t->P; ++ix)
            terrain_light_vertex(t, ix, iz, t->shading + (ix + static_cast<size_t>(iz) * t->P) * 3);
    l = saved;
}

// ---- Ground textures --------------------------------------------------------

struct GroundLook {
    const char *name;
    uint8_t base[3], dark[3], speck[3];
    double speck_rate;
    unsigned seed;
};

constexpr GroundLook kLooks[] = {
    {"grass", {74, 116, 46}, {52, 88, 34}, {110, 140, 60}, 0.10, 11},
    {"dirt", {150, 112, 74}, {118, 84, 54}, {182, 160, 130}, 0.05, 12},
    {"loam", {104, 72, 46}, {78, 52, 34}, {140, 110, 80}, 0.03, 13},
    {"rough", {96, 112, 52}, {60, 74, 34}, {150, 146, 80}, 0.14, 14},
};

// Dirt's alternate: the same colours, worked by more wheels (more pebbles
// turned up, a coarser grain).
constexpr GroundLook kDirtAlternateLook = {"dirt-alt1", {150, 112, 74}, {112, 80, 50},
                                           {186, 166, 138}, 0.09, 15};

// A seamless 128 x 128 picture: two octaves of wrapping noise between the
// base and dark colours, with specks (grass blades, pebbles).
std::vector<uint8_t> ground_picture(const GroundLook &look) {
    constexpr int kSide = 128;
    std::vector<uint8_t> px(kSide * kSide * 3);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const double n = 0.6 * value_noise(x / 16.0, y / 16.0, look.seed, kSide / 16) +
                             0.4 * value_noise(x / 4.0, y / 4.0, look.seed + 100, kSide / 4);
            const double w = std::clamp(0.5 + 0.5 * n, 0.0, 1.0);
            const bool speck = (hash2(x, y, look.seed + 7) & 0xffff) / 65536.0 < look.speck_rate;
            for (int c = 0; c < 3; ++c) {
                double v = look.base[c] * (1 - w) + look.dark[c] * w;
                if (speck) v = look.speck[c];
                px[(y * kSide + x) * 3 + c] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
            }
        }
    }
    return px;
}

// Friction by contact speed (coefficient, ft/s), rolling resistance (a, b,
// ft/s) and the dirt each kind throws.
const char kGrassSurface[] =
    "friction 0.85 10\n"
    "friction 0.75 60\n"
    "roll_resist 6 18 10\n"
    "roost count=4 dig=0.2 size=0.2 r=88 g=104 b=50 fade_a=-256\n";
const char kDirtSurface[] =
    "friction 1.1 10\n"
    "friction 1.0 60\n"
    "roll_resist 4 12 10\n"
    "roost count=10 dig=1 r=146 g=110 b=74 fade_a=-256\n";
const char kLoamSurface[] =
    "friction 1.0 10\n"
    "friction 0.9 60\n"
    "roll_resist 7 22 10\n"
    "roost count=16 dig=1.6 size=0.3 r=104 g=74 b=48 fade_a=-256\n";
const char kRoughSurface[] =
    "friction 0.7 10\n"
    "friction 0.6 60\n"
    "roll_resist 12 30 10\n";

// The corner bits of a transition kind as its name gives them, the first
// character the most significant.
std::string corner_bits_name(int bits) {
    std::string out;
    for (int b = 3; b >= 0; --b) out += (bits >> b & 1) ? '1' : '0';
    return out;
}

// The plain kinds; the grass-dirt transitions with grass's surface values
// (a rider feels the grass they mostly are); then an alternate look of dirt
// with dirt's values, which the track editor's tile brush picks among.
// Kinds keep their indices: tile maps name them by index.
std::string tile_info_text() {
    auto kind = [](const std::string &texture, const char *surface) {
        return "texture @ground/" + texture + "\n" + surface + "addtile\n";
    };
    std::string out = kind("grass.png", kGrassSurface) + kind("dirt.png", kDirtSurface) +
                      kind("loam.png", kLoamSurface) + kind("rough.png", kRoughSurface);
    for (int bits = 1; bits <= 15; ++bits)
        out += kind("grass-dirt-" + corner_bits_name(bits) + ".png", kGrassSurface);
    out += kind("dirt-alt1.png", kDirtSurface);
    return out;
}

bool write_text(const std::string &name, const std::string &text) {
    VFile *f = vfile_open(name.c_str(), "wb");
    if (!f) return false;
    const bool ok = vfile_write(f, text.data(), static_cast<int>(text.size())) ==
                    static_cast<int>(text.size());
    return vfile_close(f) && ok;
}

// Adds every file of a generated folder to the pack; the large uncompressed
// ones as gzip members, which the file layer reads decompressed.
bool pack_folder(Datagen &g, const std::string &folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(g.data_folder + folder, ec))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    if (ec) return false;
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        const std::string path = g.data_folder + folder + "/" + name;
        const bool squeeze = name.size() > 4 && (name.ends_with(".ppm") || name.ends_with(".pgm") ||
                                                 name == "tilemap");
        if (!squeeze) {
            if (!datagen_add_file(g, folder + "/" + name, path)) return false;
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (!in || !dpk_add(g.pack, folder + "/" + name + ".gz", gzip_compress(bytes.str())))
            return false;
    }
    return true;
}

// The course objects (timing gates, flaggers, billboards, statues,
// lighting with the plan's sun, map, desc) along the centre line.
bool write_track_objects(const TrackPlan &plan, const Centreline &line, const Terrain *t,
                         CourseLine &course) {
    CoursePlan c;
    c.folder = plan.folder;
    c.display_name = plan.display_name;
    for (size_t i = 0; i < line.p.size(); ++i) {
        c.x.push_back(line.p[i].x);
        c.z.push_back(line.p[i].z);
        c.half_width.push_back(half_width_at(plan, line.length,
                                             i * line.length / static_cast<double>(line.p.size())));
    }
    for (const Turn &turn : plan.turns) c.turns.push_back({turn.start, turn.end, turn.amount});
    c.extent = t->extent;
    for (int k = 0; k < 3; ++k) {
        c.sun_vector[k] = plan.sun_vector[k];
        c.sun_color[k] = plan.sun_color[k];
        c.ambient[k] = plan.ambient[k];
    }
    c.timing_gates = plan.timing_gates;
    course = {plan.folder, c.x, c.z, c.half_width};
    return datagen_write_course(c);
}

bool generate_track(Datagen &g, const TrackPlan &plan) {
    Terrain *t = terrain_new_record();
    bool ok = terrain_build(t, plan.n, plan.spacing);
    const Centreline line = build_centreline(plan);
    if (ok) ok = shape_ground(plan, t, line);
    std::vector<uint8_t> shadows;
    if (ok) {
        shadows = sun_shadows(t, plan.sun_vector);
        shade_ground(plan, t, shadows);
        t->kind_count = kDirtAlternate + 1;
    }
    const std::string folder = std::string("@") + plan.folder;
    if (ok) ok = terrain_save(t, folder.c_str()) == 1;
    if (ok) ok = write_text(folder + "/shadows.pgm", imgw_pgm(shadows.data(), t->P, t->P));
    if (ok) ok = write_text(folder + "/tileinfo", tile_info_text());
    CourseLine course;
    if (ok) ok = write_track_objects(plan, line, t, course);
    if (ok) g.courses.push_back(course);
    // The ground must load back as the game loads it.
    if (ok) ok = terrain_load(t, folder.c_str()) == 1;
    if (ok) {
        std::printf("datagen: %s: %.0f ft of track on %.0f ft of ground\n", plan.folder,
                    line.length, t->extent);
    }
    terrain_delete_record(t);
    return ok && pack_folder(g, plan.folder);
}

// The station of every control point, to place features by section.
std::vector<double> control_stations(const TrackPlan &p) {
    const Centreline line = build_centreline(p);
    const int m = static_cast<int>(p.controls.size());
    std::vector<double> at(m, 0.0);
    for (int i = 0; i < m; ++i) {
        const Vec2 c{p.controls[i].x + p.centre.x, p.controls[i].z + p.centre.z};
        double best = 1e30;
        for (size_t j = 0; j < line.p.size(); ++j) {
            const double d = std::hypot(line.p[j].x - c.x, line.p[j].z - c.z);
            if (d < best) {
                best = d;
                at[i] = static_cast<double>(j) * line.length / static_cast<double>(line.p.size());
            }
        }
    }
    return at;
}

// "rabbithill": about 2000 ft of dirt on a 3072 ft square. A wide start
// straight with a roller into a bermed turn, a tabletop and a double up the
// east side, a bermed hairpin, a big double down the middle, an off-camber
// turn, whoops and a small table heading west, a second off-camber turn and
// a last berm onto the start straight.
TrackPlan rabbithill_plan() {
    TrackPlan p{};
    p.folder = "rabbithill";
    p.display_name = "Rabbit Hill";
    p.timing_gates = true;
    p.n = 9;
    p.spacing = 3.0f;
    p.centre = {1536, 1536};
    p.controls = {
        // Start straight, heading east.
        {-300, 250}, {-200, 250}, {-100, 250}, {0, 250}, {100, 250}, {160, 250},
        // Turn 1: berm, around to the north.
        {210, 236.6}, {246.6, 200}, {260, 150},
        // East side: tabletop.
        {260, 50}, {260, -50}, {260, -150},
        // Hairpin: berm.
        {239.5, -199.5}, {190, -220}, {140.5, -199.5}, {120, -150},
        // Down the middle: the double.
        {120, -80}, {120, 0},
        // Turn 3: off-camber, round to the west.
        {112, 30}, {90, 52}, {60, 60},
        // Whoops, heading west.
        {-20, 60}, {-100, 60}, {-180, 60}, {-240, 60}, {-300, 60},
        // Turn 4: berm, to the south.
        {-330, 68}, {-352, 90}, {-360, 120}, {-360, 190},
        // Turn 5: berm, back onto the start straight.
        {-352, 220}, {-330, 242},
    };
    p.half_width = 12;
    p.start_half_width = 24;
    p.start_area_length = 140;
    p.shoulder = 30;
    p.bowl_rise = 90;
    p.roll_amplitude = 7;
    p.hills = {{-70, -120}, {420, -60}, {-420, 320}};
    p.hill_height = 22;
    p.hill_radius = 95;
    p.sun_vector[0] = -0.45f;
    p.sun_vector[1] = 0.75f;
    p.sun_vector[2] = -0.48f;
    for (float &c : p.sun_color) c = 0.92f;
    p.ambient[0] = 0.42f;
    p.ambient[1] = 0.44f;
    p.ambient[2] = 0.48f;
    p.seed = 4242;

    const std::vector<double> at = control_stations(p);
    // Sections by their control points (indices above).
    const double east = at[9] - 40, middle = at[15], west = at[21];
    p.features = {
        // A low roller on the start straight once the field has spread out.
        {FeatureKind::step_up, at[3] + 20, 2.5, 14, 10, 20, 0},
        {FeatureKind::tabletop, east, 8.0, 26, 40, 34, 0},
        // A smaller double before the hairpin.
        {FeatureKind::double_jump, east + 118, 5.0, 20, 22, 24, 0},
        {FeatureKind::double_jump, middle + 10, 7.0, 24, 34, 30, 0},
        {FeatureKind::whoops, west, 2.2, 20, 0, 0, 9},
        // A small table on the way out of the whoops.
        {FeatureKind::tabletop, west + 215, 4.0, 16, 24, 20, 0},
    };
    p.turns = {
        {at[5], at[8], 5.0},         // turn 1
        {at[11], at[15], 6.0},       // hairpin
        {at[17], at[20], -3.0},      // off-camber
        {at[25], at[28], -2.5},      // turn 4: off-camber
        {at[29], at[31] + 20, 4.5},  // turn 5
    };
    return p;
}

// "meadow": a small practice loop with no timing gates: an oval with a
// tabletop, whoops and two bermed turns on a 384 ft square.
TrackPlan meadow_plan() {
    TrackPlan p{};
    p.folder = "meadow";
    p.display_name = "Meadow";
    p.timing_gates = false;
    p.n = 6;
    p.spacing = 3.0f;
    p.centre = {192, 192};
    p.controls = {{-100, 60}, {-30, 60},   {40, 60},    {95, 45},    {115, 0},   {95, -45},
                  {40, -60},  {-30, -60},  {-100, -60}, {-130, -25}, {-130, 25}};
    p.half_width = 10;
    p.start_half_width = 10;
    p.start_area_length = 0;
    p.shoulder = 20;
    p.bowl_rise = 25;
    p.roll_amplitude = 2;
    p.hill_height = 0;
    p.hill_radius = 1;
    p.sun_vector[0] = 0.4f;
    p.sun_vector[1] = 0.8f;
    p.sun_vector[2] = -0.3f;
    for (float &c : p.sun_color) c = 0.92f;
    for (float &c : p.ambient) c = 0.45f;
    p.seed = 77;
    const std::vector<double> at = control_stations(p);
    p.features = {
        {FeatureKind::tabletop, at[1] - 10, 5.0, 18, 24, 24, 0},
        {FeatureKind::whoops, at[6], 1.8, 16, 0, 0, 6},
    };
    p.turns = {{at[3] - 10, at[5] + 10, 3.5}, {at[8] + 5, at[10] + 15, 3.5}};
    return p;
}

} // namespace

bool datagen_write_tracks(Datagen &g) {
    // The tile textures all tracks share.
    for (const GroundLook &look : kLooks) {
        const std::vector<uint8_t> px = ground_picture(look);
        const std::string name = std::string("@ground/") + look.name + ".png";
        if (!img_write_png_rgb(name.c_str(), px.data(), 128, 128)) return false;
    }
    const std::vector<uint8_t> alternate = ground_picture(kDirtAlternateLook);
    if (!img_write_png_rgb("@ground/dirt-alt1.png", alternate.data(), 128, 128)) return false;
    // Grass-dirt transitions: dirt reaches in from the corners that touch
    // the track, with a ragged edge.
    const std::vector<uint8_t> grass = ground_picture(kLooks[kGrass]);
    const std::vector<uint8_t> dirt = ground_picture(kLooks[kDirt]);
    for (int bits = 1; bits <= 15; ++bits) {
        std::vector<uint8_t> px(grass.size());
        for (int y = 0; y < 128; ++y) {
            for (int x = 0; x < 128; ++x) {
                // The writer takes the last row first: row y is z = 1 - v.
                const double u = (x + 0.5) / 128, v = 1 - (y + 0.5) / 128;
                const double corner[4] = {u * v, (1 - u) * v, u * (1 - v), (1 - u) * (1 - v)};
                double w = 0;
                for (int c = 0; c < 4; ++c)
                    if (bits >> c & 1) w += corner[c];
                w += 0.18 * value_noise(x / 8.0, y / 8.0, 31 + bits, 16);
                const double m = smoothstep(std::clamp((w - 0.3) / 0.25, 0.0, 1.0));
                for (int c = 0; c < 3; ++c) {
                    const size_t i = (static_cast<size_t>(y) * 128 + x) * 3 + c;
                    px[i] = static_cast<uint8_t>(std::lround(grass[i] * (1 - m) + dirt[i] * m));
                }
            }
        }
        const std::string name = "@ground/grass-dirt-" + corner_bits_name(bits) + ".png";
        if (!img_write_png_rgb(name.c_str(), px.data(), 128, 128)) return false;
    }
    if (!pack_folder(g, "ground")) return false;
    return generate_track(g, rabbithill_plan()) && generate_track(g, meadow_plan());
}
