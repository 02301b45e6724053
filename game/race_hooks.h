// What race start and the race tick call in parts of the game that do not
// exist yet. Each is a placeholder that its own part replaces; until then
// they do nothing (or report "none").
#pragma once

struct BikeState;

// Engine sounds: placeholders until engine sounds exist.
void engsound_bike_init_placeholder(int slot, BikeState *bike);
void engsound_free_placeholder(int slot);

// Set by race start for the local player: the false-start reference point
// is the frame's position and the penalty is cleared.
void race_false_start_arm(BikeState *bike);
