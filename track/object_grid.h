// The statue grid: a coarse 8 x 8 index over the terrain listing, per cell,
// the statues with a shape whose bounding circle reaches into it, so each
// bike tests only the statues near it; and the per-tick collision step of a
// bike against the ground and those statues.
#pragma once

#include "core/grow_array.h"

#include <cstdint>

struct BikeState;

constexpr int kObjgridSide = 8;

struct ObjectGrid {
    GrowArray<uint32_t> statue_grid[kObjgridSide][kObjgridSide]; // [row by z][column by x]
    GrowArray<uint32_t> objgrid_scratch[2];
};

ObjectGrid &objgrid_state();

// The cell of a world coordinate (x for columns, z for rows) on a terrain of
// extent E: floor((c / E - 0.125) * (4 / 3) * 8) clamped to 0..7.
int objgrid_cell(float c, float extent);

// Creates the 64 empty cells (and the scratch lists).
void objgrid_create();
// Frees the cells and the scratch lists.
void objgrid_free();
// Enters statue i into every cell its bounding circle reaches; statues
// without a shape are not entered.
void objgrid_insert(int statue);
// Empties the cells and enters every statue in index order.
void objgrid_rebuild();
// The collision step of one bike for this tick: the ground, then the statues
// of the cells within 6 ft of its frame; a statue hit gets the race tick as
// its last hit tick.
void objgrid_collide_bike(BikeState *bike);
