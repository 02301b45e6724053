// Builds a terrain record in memory, as a load would leave it, for datagen
// and tests: every array allocated, heights 0, shading mid grey, no shadows,
// every tile kind 0 with the default kind values, the metric not yet
// computed, every block texture dirty.
#pragma once

#include "track/terrain.h"

// n within kTerrainMinN..kTerrainMaxN; false otherwise. The record is freed
// first.
bool terrain_build(Terrain *terrain, int n, float spacing);

// A zeroed record on the heap (the record is too large for a stack).
Terrain *terrain_new_record();
void terrain_delete_record(Terrain *terrain);
