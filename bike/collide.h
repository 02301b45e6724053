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
