/*
 * Turns the ground contact of each wheel into dirt particles for one tick. bike_emit_roost draws
 * one particle limit and hands it to both wheels; wheel_emit_roost then settles the contact, finds
 * the tile kind under it and walks that kind's roost slots, working out a start position and
 * velocity for each particle it spawns. Randomness comes from the shared mt_next stream, so
 * adding, dropping or reordering a draw shifts the ones after it.
 */
#include "bike/roost_emit.h"

#include "bike/bike.h"
#include "core/random.h"
#include "game/race.h"
#include "game/run_options.h"
#include "track/roost.h"
#include "track/terrain.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kDt = 1.0f / 128.0f;

// 24 bits fit a float exactly, so the result stays below 1; in u31 the rounding to float can bring
// the highest draws to exactly 1.
float u24() { return float(mt_next() & 0xffffff) * (1.0f / 16777216.0f); }
float u31() { return float(double(mt_next() & 0x7fffffff) * (1.0 / 2147483648.0)); }

struct V {
    float x, y, z;
};
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V operator*(V a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V from(const float *p) { return {p[0], p[1], p[2]}; }
V from_d(const dReal *p) { return {float(p[0]), float(p[1]), float(p[2])}; }

V point_velocity(dBodyID body, V p) {
    dVector3 out;
    dBodyGetPointVel(body, p.x, p.y, p.z, out);
    return from_d(out);
}

void spawn(V pos, V vel, float dirt, const RoostType *type) {
    const float p[3] = {pos.x, pos.y, pos.z};
    const float v[3] = {vel.x, vel.y, vel.z};
    roost_spawn(p, v, dirt, type);
}

// Each axis moves by -0.5 to 0.5 times randomize, drawn in x, y, z order.
V jitter(V v, float randomize) {
    const float a = u24() - 0.5f;
    const float b = u24() - 0.5f;
    const float c = u24() - 0.5f;
    return v + V{a, b, c} * randomize;
}

} // namespace

void bike_emit_roost(BikeState *bike, int contacts_current) {
    if (!bike) return;
    const int R = std::max(run_options().roost_frequency, 0);
    // A frequency of 250 gives 2, and a third particle half of the time. The draw is made even
    // when the remainder is 0.
    int n = R / 100;
    if (int(mt_next() % 100) < R % 100) ++n;
    if (n <= 0) return;
    wheel_emit_roost(&bike->front, contacts_current, n, float(M_PI / 8));
    wheel_emit_roost(&bike->rear, contacts_current, n, float(2 * M_PI));
}

void wheel_emit_roost(WheelContact *contact, int contacts_current, int n, float angle_limit) {
    const Terrain *terrain = terrain_current();
    if (!contact || !contact->body || !terrain || !terrain->heights || !terrain->tile_map) return;
    // The probe's result is stored in the contact itself. A miss only zeroes the depth, which ends
    // the work below; point and normal keep their old values.
    if (!contacts_current) {
        float p[3], nrm[3], depth = 0.0f;
        if (wheel_terrain_probe(terrain, contact, p, nrm, &depth)) {
            std::copy(p, p + 3, contact->point);
            std::copy(nrm, nrm + 3, contact->normal);
            contact->depth = depth;
            const V pv = point_velocity(contact->body, from(p));
            contact->point_velocity[0] = pv.x;
            contact->point_velocity[1] = pv.y;
            contact->point_velocity[2] = pv.z;
        } else {
            contact->depth = 0.0f;
        }
    }
    if (!(contact->depth > 0.0f)) return;

    const V cp = from(contact->point);
    const int T = terrain_tiles_per_side(terrain);
    const float tile = 2.0f * terrain->spacing;
    const float hi = float(T - 1);
    // Positions beyond the map's edge use the nearest edge tile.
    const int tx = int(std::clamp(cp.x / tile, 0.0f, hi)); // NaN: clamp keeps it, caught below
    const int tz = int(std::clamp(cp.z / tile, 0.0f, hi));
    if (tx < 0 || tz < 0 || tx >= T || tz >= T) return;
    const int kind = terrain->tile_map[tz * T + tx];
    const RoostType *slots = terrain->roost[kind];
    if (slots[0].mode == 0) return;

    const V pv = from(contact->point_velocity);
    const float q = dot(pv, pv);
    const V B = from_d(dBodyGetPosition(contact->body));
    const V L = from_d(dBodyGetLinearVel(contact->body));
    const V W = from_d(dBodyGetAngularVel(contact->body));
    const dReal *rot = dBodyGetRotation(contact->body);
    const V a = {float(rot[0]), float(rot[4]), float(rot[8])}; // first column
    const int tick = race_clock().tick;

    for (int k = 0; k < kRoostSlots; ++k) {
        const RoostType &rt = slots[k];
        if (rt.mode == 0) break;
        // A count of 2.3 gives 2 particles and a third with a chance of 0.3, never more than n.
        const float whole = std::floor(rt.count);
        int count = int(std::clamp(whole, 0.0f, float(n)));
        if (u31() < rt.count - whole) ++count;
        count = std::min(count, n);
        if (count <= 0) continue;
        const float dirt = std::min(contact->depth, 0.1f) * rt.dig;

        if (rt.mode == 2) {
            // Spray from a sliding wheel: b points sideways to the slide along the ground, so b +
            // N and N - b rise at 45 degrees to either side. Both have length sqrt(2), and r2
            // brings the speed back to l.
            const V N = from(contact->normal);
            const V Lt = L - N * dot(L, N);
            const float l = std::sqrt(dot(Lt, Lt));
            // Not sliding: no sideways direction, and the spray speed is 0 anyway.
            const V t = l > 0.0f ? Lt * (1.0f / l) : V{0, 0, 0};
            const V b = cross(N, t);
            const float r2 = 1.0f / std::sqrt(2.0f);
            const V vp = (b + N) * (l * r2);
            const V vm = (N - b) * (l * r2);
            for (int i = 0; i < count; ++i) {
                // Mixing in the tick lets even a single particle per tick change sides from one
                // tick to the next.
                const V v = ((tick ^ i) & 1) == 0 ? vp : vm;
                // Staggers the starts over one tick of flight, so that the particles do not leave
                // as one clump: with count 4 they are 0, 1/4, 1/2 and 3/4 of a tick along.
                const V pos = cp + v * (float(i) * kDt / float(count));
                const V vel = jitter(v, rt.randomize) * (rt.vscale * u31());
                spawn(pos, vel, dirt, &rt);
            }
        } else if (rt.mode == 1 && rt.slip_threshold * rt.slip_threshold <= q) {
            float A;
            // A contact point moving with the wheel's travel gets a fixed narrow fan. One moving
            // against it, as under a spinning wheel, gets a fan set by the squared turning speed:
            // with slow 10, fast 30 and a speed of 20, f is 300 / 800 = 0.375.
            if (dot(L, pv) >= 0.0f) {
                A = 0.049087387f;
            } else {
                const float w2 = dot(W, W);
                const float lo = rt.slow_speed * rt.slow_speed;
                const float span = rt.fast_speed * rt.fast_speed - lo;
                // Equal slow and fast speeds: a step at that speed.
                const float f = span != 0.0f ? std::clamp((w2 - lo) / span, 0.0f, 1.0f)
                                             : (w2 >= lo ? 1.0f : 0.0f);
                A = rt.slow_angle + (rt.fast_angle - rt.slow_angle) * f;
                A = std::min(A, angle_limit);
            }
            const V arm = cp - B;
            for (int i = 0; i < count; ++i) {
                // Turns the arm from the wheel centre to the contact by -theta about the unit axis
                // a. With a along x and the arm (0, -1, 0), P lies at (0, -cos, sin) from the
                // centre. The particle then takes the wheel's own velocity at P, spin and travel
                // together.
                const float theta = u24() * A;
                const float c = std::cos(theta), s = std::sin(theta), K = 1.0f - c;
                const V r0 = {c + a.x * a.x * K, a.x * a.y * K + a.z * s, a.x * a.z * K - a.y * s};
                const V r1 = {a.x * a.y * K - a.z * s, c + a.y * a.y * K, a.y * a.z * K + a.x * s};
                const V r2v = {a.x * a.z * K + a.y * s, a.y * a.z * K - a.x * s, c + a.z * a.z * K};
                const V P = B + V{dot(r0, arm), dot(r1, arm), dot(r2v, arm)};
                const V v = point_velocity(contact->body, P);
                const V pos = P + v * (float(i) * kDt / float(count));
                const V vel = jitter(v, rt.randomize) * rt.vscale;
                spawn(pos, vel, dirt, &rt);
            }
        }
    }
}
