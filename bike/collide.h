// Bike collisions: which parts of a bike are tested against the ground, the
// track's objects and other bikes, and the game events some hits make
// (crashes, the "stuck" state, the recovery ramps of bike-on-bike hits).
// Every contact found goes to the contact geometry, which makes contact
// joints (or direct forces) for the next world step.
#pragma once

#include <ode/ode.h>

struct BikeState;
struct Shape;

// Hit bits: one per part of a bike that was touched.
enum BikeHitBit : int {
    kHitFrame = 0x01,
    kHitFrontWheel = 0x02,
    kHitRearWheel = 0x04,
    kHitForkUpper = 0x08,
    kHitForkLower = 0x10,
    kHitSwingarm = 0x20,
    kHitRider = 0x40,
};

// The wheels (grip reduced with arcade physics in a lean), then the frame,
// fork, swingarm and rider shapes against the ground. A rider upside down on
// the ground faster than 5 ft/s crashes (unless the recovery ramp is above
// 1000); a body part on the ground makes the bike stuck. Nonzero when
// anything touched.
int collide_bike_terrain(BikeState *bike);
// For remote and replayed riders: no object tests. Returns 0.
int collide_bike_none(BikeState *bike);
// The bike's wheel rims and part shapes against a shape at a pose (position 3
// floats, rotation 9 floats by rows; body may be null). direct is passed on to
// the contact geometry. The bits of the bike's parts that were touched.
int collide_bike_shape(BikeState *bike, Shape *shape, dBodyID shape_body, const float pos[3],
                       const float rot[9], int direct);
// collide_bike_shape with contact joints; a rider hit faster than 20 ft/s
// relative to the object crashes (unless the recovery ramp is above 1000).
int collide_bike_object(BikeState *bike, Shape *shape, dBodyID body, const float pos[3],
                        const float rot[9]);
// Every part of a against the whole of b; the bits of b's parts touched. Hits
// move the recovery ramps: bars hit cap the ramp at 200, the rider who rides
// into the other loses his steering (ramp 0) and the one hit becomes crash
// proof (2000); both bikes get the race tick as their last bike hit and lose
// their robot line ids.
int collide_bike_bike(BikeState *a, BikeState *b);
// collide_bike_bike with the bike-level bound on (bounded != 0) or off: the
// bound only skips pairs whose parts cannot reach each other, so both give
// the same contacts in the same order. For tests.
int collide_bike_bike_bounded(BikeState *a, BikeState *b, int bounded);
// 0 when no part of a can reach a part or tyre of b (their bounding spheres
// lie apart); 1 when they may touch.
int collide_bike_bounds_overlap(const BikeState *a, const BikeState *b);

// A sphere round everything of the bike that a bike pair tests: its seven
// part shapes (each within its bound radius of its body) and its two tyres
// (within ring + tube radius of the wheel body). Centred on the frame body;
// the radius is the farthest body plus the largest part reach, so no part of
// the bike lies outside it.
struct BikeBound {
    float centre[3];
    float radius;
};
BikeBound collide_bike_bound(const BikeState *bike);
// collide_bike_bounds_overlap of two bikes' bounds.
int collide_bounds_overlap(const BikeBound &a, const BikeBound &b);

// collide_bike_bike in its two halves, for a race thread that runs the part
// tests of many pairs at once on other threads and deferring their contacts:
// the part tests (changing nothing of either bike but b's wheel contacts, and
// those only when not deferring), whose direct is collide_bike_pair_direct
// of the moment or kContactDirectLater; then the ramps, last hit ticks and
// line ids that the hits change.
struct BikePairHits {
    int bits;      // b's parts touched
    int bars_hit;  // a's upper fork touched b
    int rode_into; // a's front wheel or lower fork touched b
};
// 1 for two bikes caught inside each other (touching without a break for
// 5 s): they take no contacts until their bounds part.
int collide_bike_pair_tangled(BikeState *a, BikeState *b);
int collide_bike_pair_direct(const BikeState *a, const BikeState *b);
BikePairHits collide_bike_pair_parts(BikeState *a, BikeState *b, int direct);
void collide_bike_pair_hits(BikeState *a, BikeState *b, const BikePairHits &hits);
