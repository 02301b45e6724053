// Comparing a replayed rider's frame, packed again from the bike, with the
// frame it was put into.
#pragma once

#include <cstdint>

// The first byte at which the two frames differ by more than packing again
// can explain, or -1. Packing again gives the same bytes except that a
// quaternion component may round one step apart, an axle angle of a half
// turn may come back on the other side of the wrap, a crash code comes back
// one lower (the crash timer a frame sets packs to the code below it), and a
// replayed dab fades over two frames.
int frame_difference(const uint8_t *want, const uint8_t *got);
