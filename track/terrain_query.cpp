// Point queries on the terrain and the one way a race changes the ground.
// Every caller (bike contacts, robots, camera, editor, drawing) shares the
// triangle split below, so the surface ridden is the surface drawn.
#include "track/lighting.h"
#include "track/terrain.h"
#include "game/race.h"

#include <algorithm>
#include <cmath>

namespace {

// Needs P of at least 1; an empty grid would give -1 for indices at or beyond the end.
inline int clamp_index(int i, int P) { return i < 0 ? 0 : (i >= P ? P - 1 : i); }

// Outside the grid the border height repeats outwards, so callers may pass indices that are a few
// steps off.
inline float sample(const Terrain *t, int ix, int iz) {
    return t->heights[clamp_index(ix, t->P) + static_cast<size_t>(clamp_index(iz, t->P)) * t->P];
}

// Grid coordinate, clamped so far-off or non-finite points read the border
// as the clamped samples would, before any conversion to int.
inline float grid_coord(float v, float spacing, int P) {
    float g = v / spacing;
    // The negated test sends NaN to -1 as well, since comparisons with NaN are false.
    if (!(g >= -1.0f)) g = -1.0f; // also NaN
    if (g > static_cast<float>(P)) g = static_cast<float>(P);
    return g;
}

// The triangle under a point: right-angle corner A, B beside it along x,
// D beside it along z (grid indices, unclamped), and the point's distances
// u, v from A along x and z in grid units.
struct Triangle {
    int ax, az, bx, bz, dx, dz;
    float u, v;
};

// The split alternates from cell to cell: where ix + iz is even the diagonal runs from (ix, iz) to
// (ix + 1, iz + 1), elsewhere across the other pair of corners.
Triangle triangle_at(const Terrain *t, float x, float z) {
    const float gx = grid_coord(x, t->spacing, t->P);
    const float gz = grid_coord(z, t->spacing, t->P);
    // floor without a library call: gx and gz are already in [-1, P].
    int ix = static_cast<int>(gx), iz = static_cast<int>(gz);
    // The conversion rounds towards zero, which is too high for negative fractions: -0.5 becomes
    // 0, and as 0 > -0.5 one is taken off to give -1.
    ix -= static_cast<float>(ix) > gx;
    iz -= static_cast<float>(iz) > gz;
    const float fx = gx - static_cast<float>(ix), fz = gz - static_cast<float>(iz);
    // Written as selects rather than branches: which triangle a random
    // point falls in is unpredictable.
    const int odd = (ix + iz) & 1;
    // c0 is the column of the right-angle corner in the lower-z triangle. In cell (4, 2) with fx =
    // 0.75 and fz = 0.5, f is 0.25 and the sum 0.75, so A is (5, 2), B (4, 2), D (5, 3), u = 0.25
    // and v = 0.5.
    const int c0 = ix + 1 - odd, c1 = ix + odd;
    const float f = odd ? fx : 1.0f - fx;
    // Points on the diagonal go to the first triangle; both would give the same height there.
    const bool first = fz + f <= 1.0f;
    Triangle tri;
    tri.ax = first ? c0 : c1;
    tri.az = first ? iz : iz + 1;
    tri.bx = first ? c1 : c0;
    tri.bz = tri.az;
    tri.dx = tri.ax;
    tri.dz = first ? iz + 1 : iz;
    tri.u = first ? f : 1.0f - f;
    tri.v = first ? fz : 1.0f - fz;
    return tri;
}

// Returns the length from before the division. A zero vector is left unchanged.
inline float normalise(float v[3]) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0.0f) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
    return len;
}

inline void cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

} // namespace

float terrain_height_at(const Terrain *t, float x, float z) {
    if (!t->heights || t->P < 1) return 0.0f;
    const Triangle tri = triangle_at(t, x, z);
    const float ha = sample(t, tri.ax, tri.az);
    const float hb = sample(t, tri.bx, tri.bz);
    const float hd = sample(t, tri.dx, tri.dz);
    // H(A) + u (H(B) - H(A)) + v (H(D) - H(A)), written with weights so a
    // point on a sample returns that sample exactly.
    return ha * (1.0f - tri.u - tri.v) + hb * tri.u + hd * tri.v;
}

void terrain_normal_at(const Terrain *t, float x, float z, float out[3]) {
    // With no ground the normal is straight up, so callers still get a usable direction.
    if (!t->heights || t->P < 1) {
        out[0] = 0.0f;
        out[1] = 1.0f;
        out[2] = 0.0f;
        return;
    }
    const float s = t->spacing;
    const Triangle tri = triangle_at(t, x, z);
    const float ha = sample(t, tri.ax, tri.az);
    const float e1[3] = {static_cast<float>(tri.bx - tri.ax) * s, sample(t, tri.bx, tri.bz) - ha,
                         static_cast<float>(tri.bz - tri.az) * s};
    const float e2[3] = {static_cast<float>(tri.dx - tri.ax) * s, sample(t, tri.dx, tri.dz) - ha,
                         static_cast<float>(tri.dz - tri.az) * s};
    // The result is not unit length: its y part is spacing squared whatever the slope. Callers
    // that need a unit normal must scale it.
    cross(e1, e2, out);
    // The edges turn one way or the other depending on which corner A is, so the product can point
    // down and is flipped.
    if (out[1] < 0.0f) {
        out[0] = -out[0];
        out[1] = -out[1];
        out[2] = -out[2];
    }
}

float terrain_height_disc_average(const Terrain *t, float x, float z, float r) {
    if (!t->heights || t->P < 1) return 0.0f;
    const float s = t->spacing;
    // Clamped in float before conversion; beyond a grid's width on either
    // side every sample reads the border anyway.
    const float lo = static_cast<float>(-t->P), hi = static_cast<float>(2 * t->P);
    // Keeps each loop below to about three grid widths however large r is. NaN fails the test and
    // becomes the lower limit.
    auto box = [&](float v) {
        if (!(v >= lo)) return lo;
        return v > hi ? hi : v;
    };
    const int x0 = static_cast<int>(std::floor(box((x - r) / s)));
    const int x1 = static_cast<int>(std::ceil(box((x + r) / s)));
    const int z0 = static_cast<int>(std::floor(box((z - r) / s)));
    const int z1 = static_cast<int>(std::ceil(box((z + r) / s)));
    double sum = 0.0, total = 0.0;
    for (int iz = z0; iz <= z1; ++iz) {
        for (int ix = x0; ix <= x1; ++ix) {
            const float ddx = static_cast<float>(ix) * s - x, ddz = static_cast<float>(iz) * s - z;
            const float d = std::sqrt(ddx * ddx + ddz * ddz);
            float w;
            // Full weight inside the radius, then a linear fall to zero over one spacing. With r =
            // 2 and s = 1, a sample at distance 2.25 weighs 0.75.
            if (d < r) w = 1.0f;
            else if (d < r + s) w = (r + s - d) / s;
            else w = 0.0f;
            if (w <= 0.0f) continue;
            sum += static_cast<double>(w) * sample(t, ix, iz);
            total += w;
        }
    }
    // Happens when the clamped box is nowhere near the point, as for one far off the terrain. The
    // nearest border sample then stands for the average.
    if (total <= 0.0) return sample(t, x0, z0);
    return static_cast<float>(sum / total);
}

void terrain_aligned_matrix(const Terrain *t, float out[3][3], float x, float z, float angle) {
    // Angles from here up, just beyond pi, are a signal for the identity matrix rather than a
    // heading.
    if (angle >= 3.25f) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) out[i][j] = i == j ? 1.0f : 0.0f;
        return;
    }
    const float r0[3] = {std::cos(angle), 0.0f, -std::sin(angle)};
    float up[3] = {0.0f, 1.0f, 0.0f};
    // At or below minus a full turn the slope is ignored and up stays vertical, but the angle
    // still turns the matrix.
    if (!(angle <= -6.2831855f)) {
        const float h0 = terrain_height_at(t, x, z);
        const float h1 = terrain_height_at(t, x + 1.0f, z);
        const float h2 = terrain_height_at(t, x, z + 1.0f);
        // The step as floats really made it, which at large coordinates can differ from 1, so the
        // slope is divided by the true distance.
        const float dx = (x + 1.0f) - x, dz = (z + 1.0f) - z;
        // The normal of the plane through the three heights, multiplied through by dx * dz. A rise
        // of 1 along x and none along z gives (-1, 1, 0) before scaling.
        up[0] = -(h1 - h0) * dz;
        up[1] = dx * dz;
        up[2] = -(h2 - h0) * dx;
        normalise(up);
    }
    float forward[3], right[3];
    // The flat heading r0 is not perpendicular to a tilted up. Taking forward from both and then
    // right from up and forward makes the three axes perpendicular; right is a unit vector already
    // because the other two are.
    cross(r0, up, forward);
    normalise(forward);
    cross(up, forward, right);
    for (int i = 0; i < 3; ++i) {
        out[i][0] = right[i];
        out[i][1] = up[i];
        out[i][2] = forward[i];
    }
}

void terrain_light_vertex(const Terrain *t, int ix, int iz, uint8_t out[3]) {
    if (!t->heights || t->P < 1) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    ix = clamp_index(ix, t->P);
    iz = clamp_index(iz, t->P);
    const float s = t->spacing;
    static constexpr int kAround[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0},
                                          {1, 1},   {0, 1},  {-1, 1}, {-1, 0}};
    const float mh = sample(t, ix, iz);
    float rel[8][3];
    for (int k = 0; k < 8; ++k) {
        const int nx = ix + kAround[k][0], nz = iz + kAround[k][1];
        // Uses the unclamped neighbour, so beyond the border the ground continues level at its
        // normal width and no triangle collapses.
        rel[k][0] = static_cast<float>(nx) * s - static_cast<float>(ix) * s;
        rel[k][1] = sample(t, nx, nz) - mh;
        rel[k][2] = static_cast<float>(nz) * s - static_cast<float>(iz) * s;
    }
    float n[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 8; ++k) {
        float c[3];
        // The later neighbour comes first so that the normals point up. Each is scaled to unit
        // length before adding, which gives the eight triangles equal say; the % 8 closes the
        // ring.
        cross(rel[(k + 1) % 8], rel[k], c);
        normalise(c);
        n[0] += c[0];
        n[1] += c[1];
        n[2] += c[2];
    }
    normalise(n);
    const Lighting &l = track_lighting();
    float lit = n[0] * l.sun_vector[0] + n[1] * l.sun_vector[1] + n[2] * l.sun_vector[2];
    // Ground facing away from the sun gets no sunlight rather than a negative amount.
    lit = std::clamp(lit, 0.0f, 1.0f);
    const int shadow = t->shadows ? t->shadows[ix + static_cast<size_t>(iz) * t->P] : 0;
    // A shadow of 255 removes the sunlight completely and 0 leaves it whole; the ambient part
    // below is not affected.
    lit *= 1.0f - static_cast<float>(shadow) / 255.0f;
    for (int c = 0; c < 3; ++c) {
        // The half leaves room above normal light: a sum of 1 stores 127, and 2 reaches 255.
        const float v = (l.sun_color[c] * lit + l.ambient[c]) * 0.5f * 255.0f;
        out[c] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
    }
}

void terrain_shading_repaint_vertex(Terrain *t, int ix, int iz, float factor, const int target[3]) {
    if (!t->shading || t->P < 1) return;
    ix = clamp_index(ix, t->P);
    iz = clamp_index(iz, t->P);
    uint8_t lit[3];
    terrain_light_vertex(t, ix, iz, lit);
    uint8_t *stored = t->shading + (ix + static_cast<size_t>(iz) * t->P) * 3;
    // The race tick seeds the repaint dither.
    const uint32_t seed = static_cast<uint32_t>(ix + iz) + static_cast<uint32_t>(race_clock().tick);
    const uint32_t hash = seed * 1103515245u + 12345u;
    // Twelve bits of the hash give a threshold from 0 to 1. It depends on position and tick, so
    // rounding varies over the ground and with time.
    const float threshold = static_cast<float>((hash >> 16) & 0xfff) / 4095.0f;
    for (int c = 0; c < 3; ++c) {
        // The stored colour's offset from pure lighting is moved towards target by factor. With
        // stored 100, light 120, target -32 and factor 1, the offset is -20 and the change -12,
        // giving 88 = 120 - 32.
        const int difference = stored[c] - lit[c];
        const float o = static_cast<float>(target[c] - difference) * factor;
        float q = std::floor(o);
        // Rounds up in proportion to the fraction: a change of 2.3 becomes 3 for about three
        // thresholds in ten, so small changes add up over repeated calls. Whole numbers pass
        // unchanged.
        if (o - q > threshold) q += 1.0f;
        const float v = std::clamp(static_cast<float>(stored[c]) + q, 0.0f, 255.0f);
        stored[c] = static_cast<uint8_t>(v);
    }
}

void terrain_deform(Terrain *t, float x, float z, float amount) {
    if (amount == 0.0f || !t->heights || !t->shading || t->P < 1) return;
    if (!std::isfinite(x) || !std::isfinite(z) || !std::isfinite(amount)) return;
    const float gx = grid_coord(x, t->spacing, t->P);
    const float gz = grid_coord(z, t->spacing, t->P);
    const int ix0 = static_cast<int>(std::floor(gx)), iz0 = static_cast<int>(std::floor(gz));
    float weight[4][4];
    float total = 0.0f;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            const float dx = static_cast<float>(ix0 - 1 + i) - gx;
            const float dz = static_cast<float>(iz0 - 1 + j) - gz;
            const float d = std::sqrt(dx * dx + dz * dz);
            float w = 0.0f;
            // A smooth fall from 1 at the point through 0.5 at one grid step to 0 at two.
            if (d <= 2.0f) {
                const float u = d / 2.0f;
                w = 1.0f - 3.0f * u * u + 2.0f * u * u * u;
            }
            weight[j][i] = w;
            total += w;
        }
    }
    if (!(total > 0.0f)) return;
    static constexpr int kTint[3] = {-32, -64, -64};
    const int P = t->P;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            const int vx = ix0 - 1 + i, vz = iz0 - 1 + j;
            // The shares add up to 1, so amount is the total rise over the 4 x 4 vertices, not the
            // rise at the centre. Shares that fall outside the grid are lost.
            const float w = weight[j][i] / total;
            int before[3][3][3];
            // Moving one vertex changes the lighting of all its neighbours. Their offsets from
            // pure lighting are recorded first, so marks already painted can be put back under the
            // new light.
            for (int b = 0; b < 3; ++b) {
                for (int a = 0; a < 3; ++a) {
                    const int nx = clamp_index(vx - 1 + a, P), nz = clamp_index(vz - 1 + b, P);
                    uint8_t lit[3];
                    terrain_light_vertex(t, nx, nz, lit);
                    const uint8_t *stored = t->shading + (nx + static_cast<size_t>(nz) * P) * 3;
                    for (int c = 0; c < 3; ++c) before[b][a][c] = stored[c] - lit[c];
                }
            }
            const float h = sample(t, vx, vz) + amount * w;
            if (vx >= 0 && vz >= 0 && vx < P && vz < P && !t->locked) {
                t->heights[vx + static_cast<size_t>(vz) * P] = h;
                t->modified = 1;
                // The limits only widen. node_draw culls by them, so a height outside them could
                // make visible ground vanish.
                t->max_height = std::max(t->max_height, h);
                t->min_height = std::min(t->min_height, h);
            }
            // Factor 1 restores the recorded offset in full on top of the new lighting. This must
            // come after the height is written, as the light is computed from it.
            for (int b = 0; b < 3; ++b)
                for (int a = 0; a < 3; ++a)
                    terrain_shading_repaint_vertex(t, vx - 1 + a, vz - 1 + b, 1.0f, before[b][a]);
            terrain_shading_repaint_vertex(t, vx, vz, w * 0.0625f, kTint);
        }
    }
}
