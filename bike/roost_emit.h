// Roost emission: the dirt each wheel on the ground throws into the particle
// pool, by the tile kind under it, tick by tick.
#pragma once

struct BikeState;
struct WheelContact;

// The bike's throw of this tick: n = roost frequency / 100 particles per slot
// and wheel (the remainder as a chance), the front wheel within a fan of
// pi/8, the rear within 2 pi. contacts_current: the wheel contacts of this
// tick's collision step are used; 0 probes the ground anew.
void bike_emit_roost(BikeState *bike, int contacts_current);
// At most n particles per tile-kind slot from one wheel; angle_limit caps the
// spread of a spinning wheel's roost (radians).
void wheel_emit_roost(WheelContact *contact, int contacts_current, int n, float angle_limit);
