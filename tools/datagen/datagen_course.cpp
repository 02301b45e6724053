// The course objects of the shipped tracks: the start gate, timing gates
// with both lap schedules, flaggers, billboards, statues with their
// collision shapes, lighting with sky and a sun flare, the HUD map and the
// "desc" line. Placed along each track's centre line, deterministically.
#include "tools/datagen/datagen.h"

#include "core/image.h"
#include "core/vfile.h"
#include "tools/lib/image_writers.h"
#include "tools/lib/seq_writer.h"
#include "track/gates.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The start gate: 10 bars across the start straight; race start lines the
// riders up behind them in rows 10 ft apart, so 4 rows give 40 places.
constexpr int kStartGates = 10;
constexpr double kStartGateSpacing = 4.4; // ft between bars
constexpr double kStartGateStation = 70;  // ft along the line
constexpr double kLapLineStation = 20;    // behind the last row of the grid
constexpr double kHoleshotStation = 220;  // first-lap gate on the start straight
constexpr double kGateSpacing = 170;      // between the other checkpoints

struct Frame {
    double x, z;   // centre line point
    double tx, tz; // unit tangent
    double nx, nz; // left normal
    double hw;     // half width
};

struct Line {
    const CoursePlan &plan;
    int n;
    explicit Line(const CoursePlan &p) : plan(p), n(static_cast<int>(p.x.size())) {}
    int wrap(int i) const { return ((i % n) + n) % n; }
    Frame at(double station) const {
        const int i = wrap(static_cast<int>(std::lround(station)));
        const int a = wrap(i - 2), b = wrap(i + 2);
        double tx = plan.x[b] - plan.x[a], tz = plan.z[b] - plan.z[a];
        const double l = std::hypot(tx, tz);
        tx /= l;
        tz /= l;
        return {plan.x[i], plan.z[i], tx, tz, -tz, tx, plan.half_width[i]};
    }
    // +1 when the line turns toward its left normal around the station.
    int turn_side(double station) const {
        const Frame a = at(station - 15), b = at(station + 15);
        return a.tx * b.tz - a.tz * b.tx > 0 ? 1 : -1;
    }
};

// The heading angle of a start gate or statue facing along (tx, tz): a bike
// faces -z at angle 0, so its forward is (-sin a, -cos a).
double facing_angle(double tx, double tz) {
    return std::atan2(-tx, -tz);
}

uint32_t hash32(uint32_t h) {
    h ^= h >> 16;
    h *= 0x7feb352d;
    h ^= h >> 15;
    h *= 0x846ca68b;
    return h ^ (h >> 16);
}
double unit_random(uint32_t &state) {
    state = hash32(state + 0x9e3779b9u);
    return (state & 0xffffff) / 16777216.0;
}

bool write_text(const std::string &name, const std::string &text) {
    VFile *f = vfile_open(name.c_str(), "wb");
    if (!f) return false;
    const bool ok =
        vfile_write(f, text.data(), static_cast<int>(text.size())) == static_cast<int>(text.size());
    return vfile_close(f) && ok;
}

std::string fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

struct Checkpoint {
    double station;
    double size;
    Frame f;
};

// Checkpoints: the lap line, the holeshot gate of the first lap, then one
// every kGateSpacing ft until shortly before the lap line.
std::vector<Checkpoint> checkpoints(const Line &line) {
    std::vector<Checkpoint> out;
    auto add = [&](double s) {
        const Frame f = line.at(s);
        out.push_back({s, f.hw + 10, f});
    };
    add(kLapLineStation);
    add(kHoleshotStation);
    for (double s = kHoleshotStation + 180; s < line.n - 120; s += kGateSpacing)
        add(s);
    return out;
}

// A gate's disc must reach no other part of the loop: otherwise a rider on
// a neighbouring stretch could pass it out of turn.
bool gates_clear(const Line &line, const std::vector<Checkpoint> &gates) {
    for (const Checkpoint &c : gates) {
        for (int i = 0; i < line.n; ++i) {
            double along = std::fabs(i - c.station);
            along = std::min(along, line.n - along);
            if (along < 3 * c.size) continue;
            const double d = std::hypot(line.plan.x[i] - c.f.x, line.plan.z[i] - c.f.z);
            if (d < c.size + line.plan.half_width[i]) {
                std::fprintf(stderr, "datagen: %s: the gate at %.0f ft reaches the line at %d ft\n",
                             line.plan.folder, c.station, i);
                return false;
            }
        }
    }
    return true;
}

// Writes "timing_gates" through the game's own writer.
// A gate value at six decimals, as the shipped tracks have always held them:
// the robots' lines are learnt on these very gates.
float six_decimals(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<float>(v));
    return std::strtof(text, nullptr);
}

bool write_gates(const CoursePlan &plan, const Line &line, std::vector<Checkpoint> &gates) {
    gates = checkpoints(line);
    if (!gates_clear(line, gates)) return false;
    TimingGates &g = track_gates();
    gates_free();
    const Frame s = line.at(kStartGateStation);
    const double a = facing_angle(s.tx, s.tz);
    g.start_gate_count = kStartGates;
    for (int i = 0; i < kStartGates; ++i) {
        const double off = (i - (kStartGates - 1) / 2.0) * kStartGateSpacing;
        g.start_gates[i][0] = six_decimals(s.x + s.nx * off);
        g.start_gates[i][1] = 0;
        g.start_gates[i][2] = six_decimals(s.z + s.nz * off);
        g.start_gate_angle[i] = six_decimals(a);
    }
    const int count = static_cast<int>(gates.size());
    g.timing_gates = static_cast<TimingGate *>(std::calloc(count, sizeof(TimingGate)));
    for (int i = 0; i < count; ++i) {
        TimingGate &t = g.timing_gates[i];
        t.x = six_decimals(gates[i].f.x);
        t.y = 0;
        t.z = six_decimals(gates[i].f.z);
        t.dx = six_decimals(gates[i].f.tx);
        t.dy = 0;
        t.dz = six_decimals(gates[i].f.tz);
        t.size = six_decimals(gates[i].size);
    }
    // First lap: the holeshot gate (no line section of its own), the loop,
    // the lap line. A normal lap leaves the holeshot gate out.
    std::vector<int> schedule;
    schedule.push_back(kLapEntryUncounted + 1);
    for (int i = 2; i < count; ++i)
        schedule.push_back(i);
    schedule.push_back(0);
    g.first_lap_length = static_cast<int>(schedule.size());
    for (int i = 2; i < count; ++i)
        schedule.push_back(i);
    schedule.push_back(0);
    g.normal_lap_length = static_cast<int>(schedule.size()) - g.first_lap_length;
    g.lap_schedule = static_cast<int32_t *>(std::calloc(schedule.size(), sizeof(int32_t)));
    std::copy(schedule.begin(), schedule.end(), g.lap_schedule);
    g.gate_count = count;
    track_state().track_folder = plan.folder;
    const int ok = gates_save();
    gates_free();
    track_state().track_folder.clear();
    return ok == 1;
}

// The checkpoint nearest before and after a station (-1 when none).
void gates_around(const std::vector<Checkpoint> &gates, double station, int out[2]) {
    out[0] = out[1] = -1;
    double before = 1e30, after = 1e30;
    for (int i = 0; i < static_cast<int>(gates.size()); ++i) {
        const double d = gates[i].station - station;
        if (d <= 0 && -d < before) {
            before = -d;
            out[0] = i;
        }
        if (d > 0 && d < after) {
            after = d;
            out[1] = i;
        }
    }
}

std::string flaggers_text(const CoursePlan &plan, const Line &line,
                          const std::vector<Checkpoint> &gates) {
    std::string out;
    // The start flagger walks off the track beside the gate before the drop.
    const Frame s = line.at(kStartGateStation + 6);
    const double w = s.hw + 3;
    out += fmt("[ %.2f 0 %.2f ] [ %.2f 0 %.2f ] 6 0.5 3\n", s.x + s.nx * w, s.z + s.nz * w,
               s.x + s.nx * (w + 14), s.z + s.nz * (w + 14));
    out += "@flaggers/start1.png @flaggers/start2.png @flaggers/start3.png "
           "@flaggers/start4.png @flaggers/start5.png\n";
    // The lap flagger stands at the lap line.
    const Frame l = line.at(kLapLineStation);
    out += fmt("[ %.2f 0 %.2f ] 6 0.5\n", l.x - l.nx * (l.hw + 5), l.z - l.nz * (l.hw + 5));
    out += "@flaggers/lap.png @flaggers/lap_half.png @flaggers/lap_last.png "
           "@flaggers/lap_finish.seq\n";
    // A corner flagger on the outside of every turn, watching the gates on
    // either side of it.
    for (const CoursePlan::Turn &t : plan.turns) {
        const double mid = (t.start + t.end) / 2;
        const Frame f = line.at(mid);
        const double side = -line.turn_side(mid) * (f.hw + 9);
        int watch[2] = {-1, -1};
        if (plan.timing_gates) gates_around(gates, mid, watch);
        out += fmt("[ %.2f 0 %.2f ] 6 0.5 %d %d -1 -1\n", f.x + f.nx * side, f.z + f.nz * side,
                   watch[0], watch[1]);
        out += "@flaggers/corner.png @flaggers/corner_yellow.png\n";
    }
    return out;
}

std::string billboards_text(const CoursePlan &plan, const Line &line) {
    std::string out;
    // Banners along both sides of the start straight, some tinted.
    static const char *const kBanners[] = {"@billboards/banner_a.png", "@billboards/banner_b.png",
                                           "#ffd040#@billboards/banner_plain.png",
                                           "#40a0ff#@billboards/banner_plain.png"};
    int k = 0;
    const bool animated = std::strcmp(plan.folder, "rabbithill") == 0;
    for (double st = 30; st < 300 && st < line.n / 3.0; st += 45) {
        const Frame f = line.at(st);
        for (const int side : {-1, 1}) {
            const double w = side * (f.hw + 10);
            // Every fifth banner on rabbithill is the animated one.
            const char *banner = !animated       ? kBanners[k % 4]
                                 : k % 5 == 4 ? "@billboards/banner_anim.seq"
                                              : kBanners[k % 5 % 4];
            ++k;
            out += fmt("[ %.2f 0.5 %.2f ] 3 3 %s\n", f.x + f.nx * w, f.z + f.nz * w, banner);
        }
    }
    // Trees scattered over the ground away from the track.
    uint32_t seed = 1234;
    for (const char c : std::string(plan.folder))
        seed = seed * 31 + static_cast<uint8_t>(c);
    int trees = 0;
    for (int tries = 0; tries < 4000 && trees < 80; ++tries) {
        const double x = plan.extent * (0.1 + 0.8 * unit_random(seed));
        const double z = plan.extent * (0.1 + 0.8 * unit_random(seed));
        const double h = 24 + 16 * unit_random(seed);
        bool near = false;
        for (int i = 0; i < line.n && !near; i += 4)
            near = std::hypot(plan.x[i] - x, plan.z[i] - z) < plan.half_width[i] + 60;
        if (near) continue;
        out += fmt("[ %.2f 0 %.2f ] %.1f 0.6 @billboards/tree.png\n", x, z, h);
        ++trees;
    }
    return out;
}

std::string statues_text(const CoursePlan &plan, const Line &line) {
    std::string out;
    for (const CoursePlan::Turn &t : plan.turns) {
        // Hay bales line the outside of berms; tyre stacks mark the inside
        // of off-camber turns.
        const bool berm = t.amount > 0;
        for (double st = t.start; st <= t.end; st += 12) {
            const Frame f = line.at(st);
            const double side = (berm ? -1 : 1) * line.turn_side(st) * (f.hw + (berm ? 6 : 4));
            const double a = facing_angle(f.tx, f.tz);
            if (berm)
                out += fmt("[ %.2f 0 %.2f ] %.4f @statues/haybale.qd @statues/haybale.png "
                           "@statues/haybale.shp\n",
                           f.x + f.nx * side, f.z + f.nz * side, a);
            else
                out += fmt("[ %.2f 0 %.2f ] %.4f @statues/tyres.qd @statues/tyres.png "
                           "@statues/tyres.shp\n",
                           f.x + f.nx * side, f.z + f.nz * side, a);
        }
    }
    // The rabbit on its plinth beside the start straight, turning to face
    // the camera (angle above 3.25).
    const Frame f = line.at(150);
    const double w = -(f.hw + 45);
    out += fmt("[ %.2f 0 %.2f ] 3.5 @statues/rabbit.qd @statues/rabbit.png @statues/rabbit.shp\n",
               f.x + f.nx * w, f.z + f.nz * w);
    return out;
}

// ---- Sky -------------------------------------------------------------------

// The sky box's faces and the environment map, in the order of the
// lighting file's "sky_n" .. "sky_u", "sky_env".
constexpr const char *kSkyFaces[6] = {"n", "e", "s", "w", "u", "env"};
constexpr int kSkySide = 128;

std::string lighting_text(const CoursePlan &plan) {
    const float *s = plan.sun_vector;
    std::string out;
    out += fmt("sun_vector [ %.4f %.4f %.4f ]\n", s[0], s[1], s[2]);
    out += fmt("sun_color [ %.3f %.3f %.3f ]\n", plan.sun_color[0], plan.sun_color[1],
               plan.sun_color[2]);
    out += fmt("ambient [ %.3f %.3f %.3f ]\n", plan.ambient[0], plan.ambient[1], plan.ambient[2]);
    out += "global_ambient [ 0.2 0.2 0.22 ]\n";
    out += "fog [ 0.78 0.84 0.92 ] 0.0002\n";
    // The track's own sky, with its sun; a flare along the sun's direction.
    for (int k = 0; k < 6; ++k)
        out += fmt("sky_%s @%s/sky-%s.ppm\n", kSkyFaces[k], plan.folder, kSkyFaces[k]);
    // Sizes are half-widths in projection units (the window is about 2.9
    // wide at the default field of view).
    out += "flare_element [ 0 1 ] [ 1 1 0.9 ] 0.35 @flares/sun.png\n";
    out += "flare_element [ 0 0.5 ] [ 0.6 0.8 1 ] 0.12 @flares/ring.png\n";
    out += "flare_element [ 0 -0.4 ] [ 1 0.7 0.5 ] 0.08 @flares/ring.png\n";
    out += "flare_element [ 0.05 -1.2 ] [ 0.7 1 0.7 ] 0.16 @flares/ring.png\n";
    out += fmt("flare_vector [ %.4f %.4f %.4f ]\n", s[0], s[1], s[2]);
    return out;
}

// The HUD map: the whole terrain from above, the track in light dirt on
// dark grass. Rows from z = 0, first in the buffer (the texture's v = z / E).
bool write_map(const CoursePlan &plan, const std::string &name) {
    constexpr int kSide = 256;
    std::vector<uint8_t> px(kSide * kSide * 3);
    for (int i = 0; i < kSide * kSide; ++i) {
        px[i * 3 + 0] = 40;
        px[i * 3 + 1] = 70;
        px[i * 3 + 2] = 36;
    }
    const double scale = kSide / plan.extent;
    for (size_t i = 0; i < plan.x.size(); ++i) {
        const double cx = plan.x[i] * scale, cz = plan.z[i] * scale;
        const double r = std::max(plan.half_width[i] * scale, 1.5);
        for (int z = static_cast<int>(cz - r) - 1; z <= static_cast<int>(cz + r) + 1; ++z)
            for (int x = static_cast<int>(cx - r) - 1; x <= static_cast<int>(cx + r) + 1; ++x) {
                if (x < 0 || z < 0 || x >= kSide || z >= kSide) continue;
                if (std::hypot(x + 0.5 - cx, z + 0.5 - cz) > r) continue;
                uint8_t *p = &px[(z * kSide + x) * 3];
                p[0] = 200;
                p[1] = 160;
                p[2] = 110;
            }
    }
    return img_write_png_rgb(name.c_str(), px.data(), kSide, kSide) == 1;
}

// ---- Shared pictures and shapes -------------------------------------------

struct Rgb {
    uint8_t r, g, b;
};

// A picture from a function of (u, v) in 0..1, v = 0 at the bottom.
struct Rgba {
    uint8_t r, g, b, a;
};

// A Q7 (RGBA) picture from colour(u, v), v = 0 on the first row.
template <typename F> std::string rgba_picture(int w, int h, F colour) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgba c = colour((x + 0.5) / w, (y + 0.5) / h);
            uint8_t *p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
        }
    return imgw_q6(px.data(), w, h, 4);
}

template <typename F> std::string png_picture(int w, int h, F colour) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = colour((x + 0.5) / w, (y + 0.5) / h);
            uint8_t *p = &px[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    // Billboards and flaggers stand on the sky colour: it becomes transparent.
    const auto keyed = [](const uint8_t *p) { return p[0] == 150 && p[1] == 180 && p[2] == 210; };
    bool any_key = false;
    for (size_t i = 0; i < px.size() && !any_key; i += 3) any_key = keyed(&px[i]);
    if (any_key) {
        // RGBA with the rows the other way round (this writer takes the top
        // row first); the key's colour stays for the blend at the edges.
        std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t *c = &px[(static_cast<size_t>(y) * w + x) * 3];
                uint8_t *o = &rgba[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
                o[0] = c[0];
                o[1] = c[1];
                o[2] = c[2];
                o[3] = keyed(c) ? 0 : 255;
            }
        return imgw_png(rgba.data(), w, h, 4);
    }
    std::vector<uint8_t> bytes;
    if (!img_encode_png_rgb(px.data(), w, h, bytes)) return {};
    return std::string(bytes.begin(), bytes.end());
}

uint8_t mix(uint8_t a, uint8_t b, double t) {
    return static_cast<uint8_t>(std::clamp(a + (b - a) * t, 0.0, 255.0));
}

// A flagger figure on a plain background: legs, shirt of the given colour,
// head and a flag held up (or none). A wave phase ripples the flag's cloth.
Rgb flagger_pixel(double u, double v, Rgb shirt, Rgb flag, bool has_flag, double wave = 0) {
    const Rgb sky{150, 180, 210};
    if (v < 0.4 && std::fabs(u - 0.5) < 0.12 && std::fabs(u - 0.5) > 0.02) return {40, 40, 60};
    if (v >= 0.4 && v < 0.75 && std::fabs(u - 0.5) < 0.16) return shirt;
    if (std::hypot(u - 0.5, (v - 0.83) * 0.5) < 0.06) return {230, 190, 160};
    const double dv = wave == 0 ? 0 : 0.035 * (u - 0.62) / 0.33 * std::sin((u - 0.62) * 19 - wave);
    if (has_flag && u > 0.62 && u < 0.95 && v - dv > 0.7 && v - dv < 0.92) return flag;
    if (has_flag && std::fabs(u - 0.62) < 0.015 && v > 0.5 && v < 0.92) return {90, 70, 50};
    return sky;
}

// The checkered finish flag, waving: frame k of four.
std::string finish_flag_frame(int k) {
    return png_picture(32, 64, [k](double u, double v) {
        const double phase = 0.5 + k * kPi / 2;
        const bool check = (static_cast<int>(u * 8) + static_cast<int>(v * 16)) % 2 == 0;
        return flagger_pixel(u, v, {40, 40, 200}, check ? Rgb{0, 0, 0} : Rgb{255, 255, 255}, true,
                             phase);
    });
}

// The animated banner: a dark frame round a red field with white chevrons
// marching along it, four frames a quarter chevron apart.
std::string banner_anim_seq() {
    constexpr int kW = 128, kH = 64, kFrames = 4;
    std::vector<std::vector<uint8_t>> frames(kFrames, std::vector<uint8_t>(kW * kH * 4));
    std::vector<SeqWriterImage> images;
    for (int f = 0; f < kFrames; ++f) {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                uint8_t *p = &frames[f][(y * kW + x) * 4];
                const double v = (y + 0.5) / kH;
                Rgb c{200, 20, 30};
                if (v < 0.15 || v > 0.85) {
                    c = {20, 20, 20};
                } else {
                    const double along = x + std::fabs(y - kH / 2.0) - f * 8.0;
                    if (std::fmod(along + 320.0, 32.0) < 10) c = {250, 250, 250};
                }
                p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
            }
        images.push_back({frames[f].data(), kW, kH, {}});
    }
    return seqw_file({0, 1, 2, 3}, 16, true, images);
}

// Relief heights in 0..1 for the normal maps: rough stone on the rabbit,
// tread grooves round the tyres.
double rabbit_relief(double u, double v) {
    return 0.5 + 0.25 * std::sin(u * 37) * std::cos(v * 23) + 0.25 * std::sin(u * 11 + v * 17);
}

double tyre_relief(double u, double) { return std::fmod(u * 16, 1.0) < 0.2 ? 0.0 : 1.0; }

// A tangent-space normal map of a relief: x along u, y along v, z out of the
// surface, each mapped from -1..1 to 0..255.
template <typename F> std::string normal_map_picture(int w, int h, F relief) {
    return png_picture(w, h, [&](double u, double v) {
        const double du = 1.0 / w, dv = 1.0 / h, strength = 0.06;
        const double dx = (relief(u + du, v) - relief(u - du, v)) / (2 * du) * strength;
        const double dy = (relief(u, v + dv) - relief(u, v - dv)) / (2 * dv) * strength;
        const double len = std::sqrt(dx * dx + dy * dy + 1);
        auto to_byte = [](double n) {
            return static_cast<uint8_t>(std::clamp(std::lround((n * 0.5 + 0.5) * 255), 0L, 255L));
        };
        return Rgb{to_byte(-dx / len), to_byte(-dy / len), to_byte(1 / len)};
    });
}

struct ShapeSphereText {
    double x, y, z, r, friction, spring, damping;
};

std::string shp(const std::vector<ShapeSphereText> &s) {
    std::string out = std::to_string(s.size()) + "\n";
    for (const ShapeSphereText &p : s)
        out += fmt("%.3f %.3f %.3f %.3f %.2f %.0f %.0f\n", p.x, p.y, p.z, p.r, p.friction, p.spring,
                   p.damping);
    return out;
}

} // namespace

// Ground decals of a track with a start gate: the lane lines of the start
// box behind the gate, the line at the gate, a checkered stripe across the
// lap line and dark tyre marks through the turns.
std::string decals_text(const CoursePlan &plan, const Line &line,
                        const std::vector<Checkpoint> &gates) {
    std::string out;
    auto decal = [&](double x, double z, double angle, double size, double aspect,
                     const char *texture) {
        char row[160];
        std::snprintf(row, sizeof row, "[%f %f] %f %f %f %s\n", x, z, angle, size, aspect, texture);
        out += row;
    };
    // A decal's long side runs along (cos a, -sin a).
    auto along = [](double dx, double dz) { return std::atan2(-dz, dx); };
    const Frame s = line.at(kStartGateStation);
    const double box = 16.0; // ft of start box behind the bars
    for (int i = 0; i <= kStartGates; ++i) {
        const double off = (i - kStartGates / 2.0) * kStartGateSpacing;
        decal(s.x + s.nx * off - s.tx * (box / 2 + 1), s.z + s.nz * off - s.tz * (box / 2 + 1),
              along(s.tx, s.tz), 0.5, box / 0.5, "@decals/line.q7");
    }
    const double width = (kStartGates + 1) * kStartGateSpacing;
    decal(s.x - s.tx * 1.0, s.z - s.tz * 1.0, along(s.nx, s.nz), 0.6, width / 0.6, "@decals/line.q7");
    if (!gates.empty()) {
        const Frame &f = gates.front().f;
        decal(f.x, f.z, along(f.nx, f.nz), 4.0, 2 * f.hw / 4.0 + 0.5, "@decals/finish.q7");
    }
    uint32_t h = 99;
    for (const CoursePlan::Turn &turn : plan.turns) {
        for (int k = 0; k < 3; ++k) {
            h = hash32(h + static_cast<uint32_t>(k));
            const double station = turn.start + (turn.end - turn.start) * (0.25 + 0.25 * k);
            const Frame f = line.at(station);
            const double off = (static_cast<double>(h % 1000) / 1000.0 - 0.5) * f.hw;
            decal(f.x + f.nx * off, f.z + f.nz * off, along(f.tx, f.tz) + 0.05 * (k - 1), 1.2,
                  10.0, "@decals/tyre.q7");
        }
    }
    return out;
}

// The sky along a direction: haze at the horizon (the fog's colour) to blue
// from 60 degrees up, and the sun's disc, brighter than 223 in every
// channel, where the sun vector points. Below the horizon the haze, or for
// the environment map the ground's colour, since a bike reflects the ground.
Rgb sky_colour(const double d[3], const float *sun, bool ground) {
    const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double e = std::asin(std::clamp(d[1] / l, -1.0, 1.0));
    if (sun) {
        const double sl = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
        const double c = (d[0] * sun[0] + d[1] * sun[1] + d[2] * sun[2]) / (l * sl);
        if (c > 0.9985) return Rgb{255, 252, 240};
    }
    const Rgb haze{200, 214, 228}, blue{80, 130, 210}, earth{92, 104, 66};
    if (e < 0 && ground) {
        const double t = std::clamp(-e / 0.17, 0.0, 1.0); // 10 degrees of haze
        return Rgb{mix(haze.r, earth.r, t), mix(haze.g, earth.g, t), mix(haze.b, earth.b, t)};
    }
    const double t = std::pow(std::clamp(e / (kPi / 3), 0.0, 1.0), 0.8);
    return Rgb{mix(haze.r, blue.r, t), mix(haze.g, blue.g, t), mix(haze.b, blue.b, t)};
}

// The five faces as the sky box draws them (a picture's first row is its
// top; the up face's top edge is to the south) and the environment map as
// the reflective pass reads it: up at the centre, the horizon on the circle
// of radius 1/4, straight down from radius 1/2 on; first row to the north.
void sky_pictures(const float *sun, std::string out[6]) {
    const int n = kSkySide;
    for (int k = 0; k < 6; ++k) {
        std::vector<uint8_t> px(size_t(n) * n * 3);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double u = 2 * (x + 0.5) / n - 1, v = 1 - 2 * (y + 0.5) / n;
                double d[3];
                if (k < 5) {
                    const double faces[5][3] = {{u, v, -1}, {1, v, u}, {-u, v, 1}, {-1, v, -u},
                                                {u, 1, v}};
                    std::copy(faces[k], faces[k] + 3, d);
                } else {
                    const double dx = u / 2, dz = -v / 2; // offsets from the centre
                    const double r = std::hypot(dx, dz);
                    const double a = std::min(r * 2 * kPi, kPi); // angle from straight up
                    const double h = std::sin(a);
                    d[0] = r > 1e-9 ? dx / r * h : 0;
                    d[1] = std::cos(a);
                    d[2] = r > 1e-9 ? dz / r * h : 0;
                }
                const Rgb c = sky_colour(d, sun, k == 5);
                uint8_t *p = &px[(size_t(y) * n + x) * 3];
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
            }
        out[k] = imgw_ppm(px.data(), n, n);
    }
}

bool write_sky(const CoursePlan &plan, const std::string &folder) {
    std::string sky[6];
    sky_pictures(plan.sun_vector, sky);
    for (int k = 0; k < 6; ++k)
        if (!write_text(folder + "sky-" + kSkyFaces[k] + ".ppm", sky[k])) return false;
    return true;
}

bool datagen_write_course(const CoursePlan &plan) {
    const Line line(plan);
    const std::string folder = std::string("@") + plan.folder + "/";
    std::vector<Checkpoint> gates;
    if (plan.timing_gates && !write_gates(plan, line, gates)) return false;
    if (plan.timing_gates && !write_text(folder + "decals", decals_text(plan, line, gates)))
        return false;
    return write_text(folder + "flaggers", flaggers_text(plan, line, gates)) &&
           write_text(folder + "billboards", billboards_text(plan, line)) &&
           write_text(folder + "statues", statues_text(plan, line)) &&
           write_text(folder + "lighting", lighting_text(plan)) && write_sky(plan, folder) &&
           write_text(folder + "desc", std::string(plan.display_name) + "\n") &&
           write_map(plan, folder + "map.png");
}

bool datagen_write_course_shared(Datagen &g) {
    // The start-gate bar: a plate hinged at the statue's origin reaching back
    // toward the waiting rider. Its standing orientation is the dropped gate,
    // lying flush with the ground; raised (turned 33.75 degrees about x) it
    // rises to about 1.2 ft in front of the front wheel.
    std::vector<ShapeSphereText> bar;
    for (int row = 0; row < 4; ++row)
        for (int i = 0; i < 7; ++i)
            bar.push_back({-1.8 + 0.6 * i, -0.3, 0.3 + 0.6 * row, 0.3, 0.5, 8000, 600});
    // Hay bales: long along the track; tyre stacks: three tyres high; the
    // rabbit: stone on a plinth.
    std::vector<ShapeSphereText> bale, tyres, rabbit;
    for (int i = 0; i < 4; ++i)
        bale.push_back({0, 1.0, -1.5 + i, 1.0, 0.8, 3000, 300});
    for (int i = 0; i < 3; ++i)
        tyres.push_back({0, 0.7 + 1.2 * i, 0, 1.3, 0.7, 4000, 400});
    rabbit = {{0, 1.5, 0, 3.0, 0.5, 20000, 1000},
              {0, 4.5, 0, 2.6, 0.5, 20000, 1000},
              {0, 7.5, -0.5, 1.8, 0.5, 20000, 1000},
              {-0.7, 10, -0.3, 0.6, 0.5, 20000, 1000},
              {0.7, 10, -0.3, 0.6, 0.5, 20000, 1000}};
    const Rgb straw{214, 180, 96}, rubber{30, 30, 32}, stone{150, 146, 140};
    struct Member {
        const char *name;
        std::string bytes;
    };
    const Member members[] = {
        {"startgate.shp", shp(bar)},
        {"startgate.ppm",
         [] {
             std::vector<uint8_t> px(32 * 32 * 3);
             for (int i = 0; i < 32 * 32; ++i) {
                 const bool stripe = (i % 32) / 8 % 2 == 0;
                 px[i * 3] = stripe ? 230 : 40;
                 px[i * 3 + 1] = stripe ? 230 : 40;
                 px[i * 3 + 2] = stripe ? 230 : 40;
             }
             return imgw_ppm(px.data(), 32, 32);
         }()},
        // Ground decals (RGBA) and the dirt spray's puff.
        {"decals/line.q7", rgba_picture(8, 64, [](double u, double) {
             const double e = std::min(u, 1.0 - u) * 8; // soft long edges
             return Rgba{245, 245, 240, static_cast<uint8_t>(230 * std::clamp(e, 0.0, 1.0))};
         })},
        {"decals/finish.q7", rgba_picture(64, 16, [](double u, double v) {
             const bool white = (static_cast<int>(u * 16) + static_cast<int>(v * 4)) % 2 == 0;
             return white ? Rgba{250, 250, 250, 235} : Rgba{20, 20, 20, 235};
         })},
        {"decals/tyre.q7", rgba_picture(16, 64, [](double u, double v) {
             // Two treads, fading out at both ends.
             const double tread = std::fabs(std::sin(u * kPi * 2)) * (0.8 + 0.2 * std::sin(v * 90));
             const double ends = std::clamp(std::min(v, 1.0 - v) * 5, 0.0, 1.0);
             return Rgba{40, 30, 22, static_cast<uint8_t>(150 * tread * ends)};
         })},
        // White, so the particle's colour shows; the alpha makes a soft,
        // lumpy puff of dirt.
        {"roost.png",
         [] {
             const int n = 32;
             std::vector<uint8_t> px(size_t(n) * n * 4);
             for (int y = 0; y < n; ++y)
                 for (int x = 0; x < n; ++x) {
                     const double u = (x + 0.5) / n - 0.5, v = (y + 0.5) / n - 0.5;
                     const double a = std::atan2(v, u);
                     const double edge = 0.42 + 0.06 * std::sin(5 * a) + 0.03 * std::sin(11 * a + 1);
                     const double r = std::hypot(u, v) / edge;
                     uint32_t h = hash32(uint32_t(y * n + x) + 7u);
                     const double grain = 0.85 + 0.15 * ((h & 0xff) / 255.0);
                     const double alpha = std::pow(std::clamp(1 - r, 0.0, 1.0), 1.3) * grain;
                     uint8_t *p = &px[(size_t(y) * n + x) * 4];
                     p[0] = p[1] = p[2] = 255;
                     p[3] = static_cast<uint8_t>(std::lround(255 * std::clamp(alpha, 0.0, 1.0)));
                 }
             return imgw_png(px.data(), n, n, 4);
         }()},
        {"statues/haybale.shp", shp(bale)},
        {"statues/tyres.shp", shp(tyres)},
        {"statues/rabbit.shp", shp(rabbit)},
        {"statues/haybale.png",
         png_picture(64, 64,
                     [&](double u, double v) {
                         const double s = 0.85 + 0.15 * std::sin(u * 60 + v * 7);
                         return Rgb{mix(0, straw.r, s), mix(0, straw.g, s), mix(0, straw.b, s)};
                     })},
        {"statues/tyres.png",
         png_picture(64, 64,
                     [&](double u, double) {
                         return std::fmod(u * 16, 1.0) < 0.2 ? Rgb{60, 60, 62} : rubber;
                     })},
        {"statues/rabbit.png",
         png_picture(64, 64,
                     [&](double u, double v) {
                         const double s = 0.9 + 0.1 * std::sin(u * 37) * std::cos(v * 23);
                         return Rgb{mix(0, stone.r, s), mix(0, stone.g, s), mix(0, stone.b, s)};
                     })},
        {"billboards/banner_a.png",
         png_picture(128, 64,
                     [](double u, double v) {
                         if (v < 0.15 || v > 0.85) return Rgb{20, 20, 20};
                         return std::fmod(u * 8, 1.0) < 0.5 ? Rgb{220, 30, 30} : Rgb{250, 250, 250};
                     })},
        {"billboards/banner_b.png", png_picture(128, 64,
                                                [](double u, double v) {
                                                    if (v < 0.15 || v > 0.85)
                                                        return Rgb{20, 20, 20};
                                                    return std::hypot((u - 0.5) * 2, v - 0.5) < 0.3
                                                               ? Rgb{250, 200, 0}
                                                               : Rgb{20, 60, 160};
                                                })},
        {"billboards/banner_plain.png",
         png_picture(128, 64,
                     [](double, double v) {
                         return v < 0.15 || v > 0.85 ? Rgb{60, 60, 60} : Rgb{255, 255, 255};
                     })},
        {"billboards/tree.png",
         png_picture(64, 128,
                     [](double u, double v) {
                         const Rgb sky{150, 180, 210};
                         if (v < 0.2) return std::fabs(u - 0.5) < 0.06 ? Rgb{90, 64, 40} : sky;
                         const double half = 0.45 * (1 - (v - 0.2) / 0.8);
                         return std::fabs(u - 0.5) < half ? Rgb{36, 90, 40} : sky;
                     })},
        {"flaggers/start1.png",
         png_picture(32, 64,
                     [](double u, double v) {
                         return flagger_pixel(u, v, {200, 40, 40}, {250, 250, 250}, false);
                     })},
        {"flaggers/start2.png",
         png_picture(32, 64,
                     [](double u, double v) {
                         return flagger_pixel(u, v, {200, 40, 40}, {250, 250, 250}, true);
                     })},
        {"flaggers/start3.png",
         png_picture(32, 64,
                     [](double u, double v) {
                         return flagger_pixel(u, v, {200, 40, 40}, {40, 160, 60}, true);
                     })},
        {"flaggers/start4.png",
         png_picture(32, 64,
                     [](double u, double v) {
                         return flagger_pixel(u, v, {200, 40, 40}, {250, 210, 0}, true);
                     })},
        {"flaggers/start5.png",
         png_picture(32, 64,
                     [](double u, double v) {
                         return flagger_pixel(u, v, {200, 40, 40}, {0, 0, 0}, false);
                     })},
        {"flaggers/lap.png",
         png_picture(32, 64,
                     [](double u, double v) {
                         return flagger_pixel(u, v, {40, 40, 200}, {0, 0, 0}, false);
                     })},
        {"flaggers/lap_half.png",
         png_picture(32, 64,
                     [](double u, double v) {
                         return flagger_pixel(u, v, {40, 40, 200}, {250, 250, 250}, true);
                     })},
        {"flaggers/lap_last.png",
         png_picture(32, 64,
                     [](double u, double v) {
                         return flagger_pixel(u, v, {40, 40, 200}, {40, 160, 60}, true);
                     })},
        {"flaggers/lap_finish0.png", finish_flag_frame(0)},
        {"flaggers/lap_finish1.png", finish_flag_frame(1)},
        {"flaggers/lap_finish2.png", finish_flag_frame(2)},
        {"flaggers/lap_finish3.png", finish_flag_frame(3)},
        {"flaggers/lap_finish.seq",
         seqw_file({0, 1, 2, 3}, 12, true,
                   {{nullptr, 0, 0, "@flaggers/lap_finish0.png"},
                    {nullptr, 0, 0, "@flaggers/lap_finish1.png"},
                    {nullptr, 0, 0, "@flaggers/lap_finish2.png"},
                    {nullptr, 0, 0, "@flaggers/lap_finish3.png"}})},
        {"billboards/banner_anim.seq", banner_anim_seq()},
        {"statues/rabbit_norm.png", normal_map_picture(64, 64, rabbit_relief)},
        {"statues/rabbit_spec.png", png_picture(64, 64,
                                                [](double u, double v) {
                                                    // Polished where the stone bulges,
                                                    // matt in the hollows.
                                                    const double r = rabbit_relief(u, v);
                                                    const uint8_t s = static_cast<uint8_t>(
                                                        20 + 235 * std::clamp((r - 0.5) * 3, 0.0, 1.0));
                                                    return Rgb{s, s, s};
                                                })},
        {"statues/tyres_norm.png", normal_map_picture(64, 64, tyre_relief)},
        {"statues/tyres_spec.png", png_picture(64, 64,
                                               [](double u, double) {
                                                   // Worn rubber shines on the tread
                                                   // blocks, not in the grooves.
                                                   const uint8_t s =
                                                       std::fmod(u * 16, 1.0) < 0.2 ? 10 : 70;
                                                   return Rgb{s, s, s};
                                               })},
        {"flaggers/corner.png",
         png_picture(32, 64,
                     [](double u, double v) {
                         return flagger_pixel(u, v, {240, 140, 20}, {0, 0, 0}, false);
                     })},
        {"flaggers/corner_yellow.png",
         png_picture(32, 64,
                     [](double u, double v) {
                         return flagger_pixel(u, v, {240, 140, 20}, {255, 230, 0}, true);
                     })},
        {"flares/sun.png", png_picture(32, 32,
                                       [](double u, double v) {
                                           const double r = std::hypot(u - 0.5, v - 0.5) * 2;
                                           const uint8_t c = static_cast<uint8_t>(
                                               255 * std::clamp(1 - r, 0.0, 1.0));
                                           return Rgb{c, c, c};
                                       })},
        {"flares/ring.png", png_picture(32, 32,
                                        [](double u, double v) {
                                            const double r = std::hypot(u - 0.5, v - 0.5) * 2;
                                            const uint8_t c = static_cast<uint8_t>(
                                                255 *
                                                std::clamp(1 - std::fabs(r - 0.75) * 6, 0.0, 1.0));
                                            return Rgb{c, c, c};
                                        })},
    };
    for (const Member &m : members)
        if (m.bytes.empty() || !dpk_add(g.pack, m.name, m.bytes)) return false;

    // The default sky, for tracks whose lighting names none: no sun.
    std::string sky[6];
    sky_pictures(nullptr, sky);
    for (int k = 0; k < 6; ++k)
        if (!dpk_add(g.pack, std::string("sky-") + kSkyFaces[k] + ".ppm", sky[k])) return false;
    return true;
}
