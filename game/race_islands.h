// The world step's islands on the race pool. The engine steps each island of
// connected bodies as a whole on one thread, so an island's result does not
// depend on which thread stepped it or on how many threads there are: every
// thread count steps the same world to the same bits.
#pragma once

// Steps the islands on that many threads of the race pool (the race thread
// counted); below 2 the world steps on the engine's own single thread. Keeps
// to the worlds made later. Changing it between two steps is allowed.
void race_islands_use(int threads);
// The threads set (0 when the engine steps alone).
int race_islands_threads();
