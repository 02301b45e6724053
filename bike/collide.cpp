/*
 * Tests the parts of a bike against the ground, a single shape or another bike, and turns some of
 * the touches into game state. The wheels have tests of their own; the other five parts are placed
 * at the live pose of their physics bodies and tested as shapes. A pair of bikes goes through a
 * fixed order: bounds, tangle check, direct flag, part tests, then the effects of the hits. The
 * flag must be read before the effects, because they stamp the tick it compares. The tangle
 * records on both bikes carry over from tick to tick and decide when a pair stops taking contacts.
 */
#include "bike/collide.h"

#include "bike/bike.h"
#include "bike/contact.h"
#include "bike/shape.h"
#include "bike/step.h"
#include "track/terrain.h"
#include "game/race.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

constexpr float kPi = 3.14159265358979f;

bool crashed(const BikeState *bike) {
    return bike->assist.crash_timer > 0;
}

void pose(dBodyID body, float pos[3], float rot[9]) {
    const dReal *p = dBodyGetPosition(body), *R = dBodyGetRotation(body);
    for (int k = 0; k < 3; ++k)
        pos[k] = static_cast<float>(p[k]);
    // ODE keeps a rotation as three rows of four with a padding column, while the shape tests take
    // nine packed floats: row 1, column 2 is read from R[6] and stored in rot[5].
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rot[r * 3 + c] = static_cast<float>(R[r * 4 + c]);
}

float speed(dBodyID body) {
    const dReal *v = dBodyGetLinearVel(body);
    return static_cast<float>(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
}

// A shape, the body that carries it and the hit bit it reports. The shape may be null, so each
// loop over parts checks it first.
struct Part {
    Shape *shape;
    dBodyID body;
    int bit;
};

// The sphere-set parts in test order.
void body_parts(BikeState *bike, Part out[5]) {
    const BikeAssets &p = bike->assist.parts;
    out[0] = {p.frame_shape, bike->bodies[kBodyFrame], kHitFrame};
    out[1] = {p.fork_upper_shape, bike->bodies[kBodyForkUpper], kHitForkUpper};
    out[2] = {p.fork_lower_shape, bike->bodies[kBodyForkLower], kHitForkLower};
    out[3] = {p.swingarm_shape, bike->bodies[kBodySwingarm], kHitSwingarm};
    out[4] = {p.rider_shape, bike->bodies[kBodyRider], kHitRider};
}

} // namespace

BikeBound collide_bike_bound(const BikeState *bike) {
    BikeBound b{};
    const dReal *c = dBodyGetPosition(bike->bodies[kBodyFrame]);
    for (int k = 0; k < 3; ++k)
        b.centre[k] = float(c[k]);
    const BikeAssets &p = bike->assist.parts;
    const struct {
        const Shape *shape;
        int body;
    } parts[7] = {{p.front_wheel_shape, kBodyFrontWheel}, {p.rear_wheel_shape, kBodyRearWheel},
                  {p.frame_shape, kBodyFrame},            {p.fork_upper_shape, kBodyForkUpper},
                  {p.fork_lower_shape, kBodyForkLower},   {p.swingarm_shape, kBodySwingarm},
                  {p.rider_shape, kBodyRider}};
    float far2 = 0, reach = 0;
    auto take = [&](dBodyID body, float r) {
        const dReal *q = dBodyGetPosition(body);
        const float d[3] = {float(q[0]) - b.centre[0], float(q[1]) - b.centre[1],
                            float(q[2]) - b.centre[2]};
        far2 = std::fmax(far2, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        reach = std::fmax(reach, r);
    };
    for (const auto &part : parts)
        if (part.shape) take(bike->bodies[part.body], part.shape->bound_radius);
    for (const WheelContact *w : {&bike->front, &bike->rear})
        if (w->body) take(w->body, w->ring_radius + w->tube_radius);
    // The two maxima may come from different parts, which makes the sphere loose but not too
    // small: a farthest body at 3 and a largest reach of 2 give 5, even if that far part reaches
    // only 0.5.
    b.radius = std::sqrt(far2) + reach;
    return b;
}

int collide_bike_bounds_overlap(const BikeState *a, const BikeState *b) {
    return collide_bounds_overlap(collide_bike_bound(a), collide_bike_bound(b));
}

int collide_bounds_overlap(const BikeBound &ba, const BikeBound &bb) {
    // A foot of slack covers the rounding of the float distances the part
    // tests compare.
    const float reach = ba.radius + bb.radius + 1.0f;
    // Radii of 4 and 5 give a reach of 10, so centres 9.9 apart go on to the part tests and
    // centres exactly 10 apart do not.
    const float d[3] = {ba.centre[0] - bb.centre[0], ba.centre[1] - bb.centre[1],
                        ba.centre[2] - bb.centre[2]};
    // Not finite: leave it to the part tests.
    return !(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] >= reach * reach);
}

int collide_bike_terrain(BikeState *bike) {
    const Terrain *terrain = terrain_current();
    float grip = 1;
    // The loss of grip grows with the lean up to pi/4: a lean of pi/8 gives u = 0.5 and grip
    // 0.8125, and from pi/4 on it stays at 0.625.
    if (bike->option_flags & kOptArcadePhysics) {
        const float t = bike_lean_angle(bike->bodies[kBodyFrame]);
        float u = 4 * std::fabs(t) / kPi;
        u = u < 0 ? 0 : (u > 1 ? 1 : u);
        grip = 1 - 0.375f * u;
    }
    int result = wheel_ground_contact(terrain, &bike->front, grip);
    result |= wheel_ground_contact(terrain, &bike->rear, grip);
    Part parts[5];
    body_parts(bike, parts);
    int touched_parts = 0, rider_touched = 0;
    for (int i = 0; i < 5; ++i) {
        if (!parts[i].shape) continue;
        float pos[3], rot[9];
        pose(parts[i].body, pos, rot);
        const int hit = collide_shape_ground(parts[i].shape, parts[i].body, pos, rot, terrain);
        result |= hit;
        // Index 0 is the frame, so a frame that touches the ground counts in the result but does
        // not by itself make the bike stuck.
        if (i > 0 && hit) touched_parts = 1;
        if (parts[i].bit == kHitRider && hit) rider_touched = 1;
    }
    if (rider_touched) {
        dBodyID rider = bike->bodies[kBodyRider];
        const dReal *R = dBodyGetRotation(rider);
        // R[5] is the height component of the rider's own up axis, negative once he is past
        // horizontal. The crash timer check keeps a crash that is already running from being
        // started again.
        if (R[1 * 4 + 1] < 0 && speed(rider) > 5 && !crashed(bike) && bike->recovery_ramp <= 1000)
            bike_crash_start(bike);
    }
    // Only a state of 0 is moved to 1; a value that is already set is left as it is.
    if (touched_parts && bike->assist.stuck == 0) bike->assist.stuck = 1;
    return result ? 1 : 0;
}

int collide_bike_none(BikeState *) {
    return 0;
}

int collide_bike_shape(BikeState *bike, Shape *shape, dBodyID shape_body, const float pos[3],
                       const float rot[9], int direct) {
    if (!shape) return 0;
    int bits = 0;
    if (collide_shape_wheel(shape, shape_body, pos, rot, &bike->front, direct))
        bits |= kHitFrontWheel;
    if (collide_shape_wheel(shape, shape_body, pos, rot, &bike->rear, direct))
        bits |= kHitRearWheel;
    Part parts[5];
    body_parts(bike, parts);
    for (const Part &p : parts) {
        if (!p.shape) continue;
        float pp[3], pr[9];
        pose(p.body, pp, pr);
        if (collide_shape_shape(p.shape, p.body, pp, pr, shape, shape_body, pos, rot, direct))
            bits |= p.bit;
    }
    return bits;
}

int collide_bike_object(BikeState *bike, Shape *shape, dBodyID body, const float pos[3],
                        const float rot[9]) {
    const int bits = collide_bike_shape(bike, shape, body, pos, rot, 0);
    if ((bits & kHitRider) && !crashed(bike)) {
        const dReal *rv = dBodyGetLinearVel(bike->bodies[kBodyRider]);
        double v[3] = {rv[0], rv[1], rv[2]};
        // Without a body the object counts as standing still. A rider at 30 who hits an object
        // moving the same way at 15 has a relative speed of 15 and does not crash.
        if (body) {
            const dReal *ov = dBodyGetLinearVel(body);
            for (int k = 0; k < 3; ++k)
                v[k] -= ov[k];
        }
        const double rel = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (rel > 20 && bike->recovery_ramp <= 1000) bike_crash_start(bike);
    }
    return bits;
}

int collide_bike_bike(BikeState *a, BikeState *b) {
    return collide_bike_bike_bounded(a, b, 1);
}

namespace {

// Touches with gaps up to this many ticks count as one.
constexpr int kTangleGapTicks = 16;
// Two bikes that have touched this long without a break are caught inside
// each other: their contacts only hold them together, and each rider's push
// toward his line drives him through the other. They pass through each
// other until they have parted.
constexpr int kTangleTicks = 5 * 128;

bool touching_since(const BikeState *x, const BikeState *y, int tick) {
    // At tick 1000 a last touch at tick 984 still counts and one at 983 does not.
    return x->tangle_slot == y->assist.slot && x->tangle_last >= tick - kTangleGapTicks;
}

// Each bike remembers one partner. A touch by that partner extends the record and keeps its start;
// a touch by a third bike changes nothing while the record is fresh, and takes it over only once
// the gap has run out.
void note_touch(BikeState *x, const BikeState *y, int tick) {
    if (touching_since(x, y, tick)) {
        x->tangle_last = tick;
    } else if (x->tangle_last < tick - kTangleGapTicks) {
        x->tangle_slot = y->assist.slot;
        x->tangle_since = x->tangle_last = tick;
    }
}

} // namespace

int collide_bike_bike_bounded(BikeState *a, BikeState *b, int bounded) {
    // Bikes too far apart for any part to touch: nothing to test, nothing changes.
    if (bounded && !collide_bike_bounds_overlap(a, b)) return 0;
    if (collide_bike_pair_tangled(a, b)) return 0;
    // The direct flag is worked out here, before collide_bike_pair_hits stamps this tick on both
    // bikes; read afterwards it would be 1 for each pair that hit.
    const BikePairHits hits = collide_bike_pair_parts(a, b, collide_bike_pair_direct(a, b));
    collide_bike_pair_hits(a, b, hits);
    return hits.bits;
}

int collide_bike_pair_tangled(BikeState *a, BikeState *b) {
    const int tick = race_clock().tick;
    // Both records must name the other bike, and the later start counts. A pair whose later start
    // is tick 1000 becomes tangled at tick 1641, the first with a difference above 640.
    if (!(touching_since(a, b, tick) && touching_since(b, a, tick) &&
          tick - std::max(a->tangle_since, b->tangle_since) > kTangleTicks))
        return 0;
    // Caught inside each other: no contact until their bounds part.
    if (collide_bike_bounds_overlap(a, b)) a->tangle_last = b->tangle_last = tick;
    // While the bounds overlap, the last touch is refreshed without moving the start, so the pair
    // stays tangled. Once they part the refresh stops, and after 16 more ticks the records expire
    // and contacts return.
    return 1;
}

int collide_bike_pair_direct(const BikeState *a, const BikeState *b) {
    const int tick = race_clock().tick;
    // A bike that already had a bike hit this tick makes its next pairs direct, which sphere
    // contacts turn into forces instead of further joints.
    return (a->assist.last_bike_hit_tick == tick || b->assist.last_bike_hit_tick == tick) ? 1 : 0;
}

BikePairHits collide_bike_pair_parts(BikeState *a, BikeState *b, int direct) {
    const BikeAssets &p = a->assist.parts;
    const Part parts[7] = {
        {p.front_wheel_shape, a->bodies[kBodyFrontWheel], kHitFrontWheel},
        {p.rear_wheel_shape, a->bodies[kBodyRearWheel], kHitRearWheel},
        {p.frame_shape, a->bodies[kBodyFrame], kHitFrame},
        {p.fork_upper_shape, a->bodies[kBodyForkUpper], kHitForkUpper},
        {p.fork_lower_shape, a->bodies[kBodyForkLower], kHitForkLower},
        {p.swingarm_shape, a->bodies[kBodySwingarm], kHitSwingarm},
        {p.rider_shape, a->bodies[kBodyRider], kHitRider},
    };
    BikePairHits h{};
    for (const Part &part : parts) {
        if (!part.shape) continue;
        float pos[3], rot[9];
        pose(part.body, pos, rot);
        const int hit = collide_bike_shape(b, part.shape, part.body, pos, rot, direct);
        h.bits |= hit;
        // The bits describe only b's side, so what a's own part was has to be noted here for
        // collide_bike_pair_hits.
        if (hit && part.bit == kHitForkUpper) h.bars_hit = 1;
        if (hit && (part.bit == kHitFrontWheel || part.bit == kHitForkLower)) h.rode_into = 1;
    }
    return h;
}

void collide_bike_pair_hits(BikeState *a, BikeState *b, const BikePairHits &h) {
    const int bits = h.bits;
    if (!bits) return;
    const int tick = race_clock().tick;
    const float va = speed(a->bodies[kBodyFrame]), vb = speed(b->bodies[kBodyFrame]);
    if (h.bars_hit && va >= 5) a->recovery_ramp = std::fmin(a->recovery_ramp, 200.0f);
    if ((bits & kHitForkUpper) && vb >= 5) b->recovery_ramp = std::fmin(b->recovery_ramp, 200.0f);
    // The order decides a mutual hit. With both ramps at 1500 and both bikes fast, a drops to 0
    // and b rises to 2000 here; the next block drops b to 0 and leaves a at 0, since a is no
    // longer at 1000. A ramp already capped at 200 by a bars hit is not raised either.
    if (h.rode_into) {
        if (va >= 5) a->recovery_ramp = std::fmin(a->recovery_ramp, 0.0f);
        if (b->recovery_ramp >= 1000) b->recovery_ramp = 2000;
    }
    if (bits & (kHitFrontWheel | kHitForkLower)) {
        if (vb >= 5) b->recovery_ramp = std::fmin(b->recovery_ramp, 0.0f);
        if (a->recovery_ramp >= 1000) a->recovery_ramp = 2000;
    }
    // This stamp is what collide_bike_pair_direct looks for when either bike meets another one
    // later in the same tick.
    a->assist.last_bike_hit_tick = b->assist.last_bike_hit_tick = tick;
    note_touch(a, b, tick);
    note_touch(b, a, tick);
    for (int k = 0; k < 4; ++k)
        a->assist.section_line_ids[k] = b->assist.section_line_ids[k] = 0;
}
