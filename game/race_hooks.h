// What race start hands the race tick.
#pragma once

struct BikeState;

// Set by race start for the local player: the false-start reference point
// is the frame's position and the penalty is cleared.
void race_false_start_arm(BikeState *bike);
