/*
 * Fills the occupied slots of a started race with scripted riders and runs them tick by tick.
 * race_riders_make gives each bike its own copy of the route, shifted sideways to its lane, and a
 * script that waits for the gate and then follows that path. race_riders_tick plays the scripts
 * before the race's own tick and counts how long each rider stands still; one that is stuck goes
 * to race_rider_marshal. Riders, still counts and bikes are all matched by slot number.
 */
#include "tools/lib/race_ride.h"

#include "bike/bike.h"
#include "bike/laps.h"
#include "game/race.h"
#include "track/gates.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>

namespace {

// Nearest route point to (x, z) and the signed sideways offset from the
// segment leaving it (positive to the right of the riding direction).
void nearest(const std::vector<float> &route, float x, float z, size_t *index, float *offset) {
    const size_t n = route.size() / 2;
    float best = 1e30f;
    *index = 0;
    *offset = 0;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        const float ax = route[2 * i], az = route[2 * i + 1];
        const float dx = route[2 * j] - ax, dz = route[2 * j + 1] - az;
        const float len2 = dx * dx + dz * dz;
        // A repeated point makes a segment with no length and no direction; it would divide by
        // zero below.
        if (len2 <= 0) continue;
        const float u = std::clamp(((x - ax) * dx + (z - az) * dz) / len2, 0.0f, 1.0f);
        const float px = ax + u * dx - x, pz = az + u * dz - z;
        const float d = px * px + pz * pz;
        if (d < best) {
            best = d;
            *index = j;
            // The index kept above is the segment's far end, so a rider starts by aiming ahead of
            // itself. Riding along (0, -10), a bike 3 ft to the +x side gets 3 * 10 / 10 = +3, to
            // the right.
            const float len = std::sqrt(len2);
            // Right of travel (dx, dz) is (-dz, dx) with y up and the bike's +x right.
            *offset = ((x - ax) * -dz + (z - az) * dx) / len;
        }
    }
}

} // namespace

// Compares path points, not segments, and drops the bike on the nearest one. The path must not be
// empty, as % n needs a point; race_riders_tick asks for two, so that there is a direction to
// face.
void race_rider_marshal(ScriptedRider &rd, BikeState *b) {
    const size_t n = rd.path.size() / 2;
    const dReal *p = dBodyGetPosition(bike_get_frame_body(b));
    size_t at = 0;
    float best = 1e30f;
    for (size_t i = 0; i < n; ++i) {
        const float dx = rd.path[2 * i] - float(p[0]), dz = rd.path[2 * i + 1] - float(p[2]);
        if (dx * dx + dz * dz < best) best = dx * dx + dz * dz, at = i;
    }
    const size_t next = (at + 1) % n;
    const float x = rd.path[2 * at], z = rd.path[2 * at + 1];
    const float hx = rd.path[2 * next] - x, hz = rd.path[2 * next + 1] - z;
    // Progress, crossing ticks, finished and personality are read before race_drop_bike and
    // written back after it, so whatever the drop does to them is undone.
    const int progress = lap_get_progress(b);
    std::vector<int> ticks;
    for (int i = 0; i < progress; ++i) ticks.push_back(lap_get_crossing_tick(b, i));
    const int finished = b->finished, personality = b->personality;
    race_drop_bike(b, x, z, std::atan2(-hx, -hz));
    for (int i = 0; i < progress; ++i) lap_set_crossing_tick(b, i, ticks[size_t(i)]);
    b->progress = progress;
    b->finished = finished;
    b->personality = personality;
    // The bike now stands on the point before this one.
    rd.path_index = next;
}

RaceRiders race_riders_make(const std::vector<float> &route, float speed, float lane_scale,
                            float max_lane, int stagger) {
    RaceRiders r;
    r.riders.assign(kRaceSlots, ScriptedRider{});
    const size_t n = route.size() / 2;
    for (int s = 0; s < kRaceSlots; ++s) {
        BikeState *b = rider_slots().bikes[s];
        // A slot passed over keeps a default rider with an empty script, which race_riders_tick
        // leaves alone.
        if (!b || n < 2) continue;
        // Comes before the settings below, so that they are applied on top of the defaults.
        if (rider_slots().kinds[s] == kSlotLocal) ride_stock_setup(b);
        bike_set_auto_shift(b, 1);
        bike_set_dab_when_stopped(b, 1);
        bike_set_stop_wheelies(b, 3);
        const dReal *p = dBodyGetPosition(bike_get_frame_body(b));
        size_t at;
        float offset;
        nearest(route, float(p[0]), float(p[2]), &at, &offset);
        // An offset of 12 ft at scale 0.5 asks for 6, and a max_lane of 4 holds it to 4. max_lane
        // must not be negative.
        const float lane = std::clamp(offset * lane_scale, -max_lane, max_lane);
        ScriptedRider &rd = r.riders[size_t(s)];
        for (size_t i = 0; i < n; ++i) {
            // The direction at a point runs from its previous to its next neighbour, wrapping
            // round the loop. If the two coincide it stays zero and the point is not shifted.
            const size_t a = (i + n - 1) % n, c = (i + 1) % n;
            float tx = route[2 * c] - route[2 * a], tz = route[2 * c + 1] - route[2 * a + 1];
            const float tl = std::hypot(tx, tz);
            if (tl > 0) tx /= tl, tz /= tl;
            rd.path.push_back(route[2 * i] - tz * lane);
            rd.path.push_back(route[2 * i + 1] + tx * lane);
        }
        // The path has one point per route point in the same order, so the route's index fits it.
        rd.path_index = at;
        rd.closed_path = true;
        // With the drop at tick 1000, now 200 and stagger 10, slot 3 waits 1000 - 200 + 1 + 30 =
        // 831 ticks; a drop long past gives 0.
        rd.script = ride_gate_start_script(
            std::max(race_clock().gate_drop_tick - race_clock().tick + 1 + stagger * s, 0), speed);
    }
    return r;
}

void race_riders_tick(RaceRiders &r) {
    r.still.resize(kRaceSlots, 0);
    for (int s = 0; s < kRaceSlots && size_t(s) < r.riders.size(); ++s) {
        BikeState *b = rider_slots().bikes[s];
        ScriptedRider &rd = r.riders[size_t(s)];
        if (!b || rd.script.empty()) continue; // no script: the race drives it
        const dReal *v = dBodyGetLinearVel(bike_get_frame_body(b));
        // Squared speed against 4 means faster than 2 ft/s.
        const bool moving = v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 4;
        int &still = r.still[size_t(s)];
        // Script index 0 is the wait at the gate, where standing still is expected.
        still = (rd.index == 0 || moving || b->assist.crash_timer > 0) ? 0 : still + 1;
        // Done before the rider's tick, so the controls are worked out from the new position.
        if (still >= 512 && rd.path.size() >= 4) race_rider_marshal(rd, b), still = 0, ++r.marshalled;
        ride_rider_tick(rd, b);
    }
    race_tick();
}

