// The terrain brushes (Raise, Lower, Smooth, Smudge, the gradient paints),
// Snap and the tile brush as passes over a terrain and its reference
// surface, given everything they read; the editor's tick calls them with its
// own state and panel values.
#pragma once

#include "editor/editor.h"

#include <cstdint>

// Inclusive box of grid vertices; empty when x0 > x1.
struct EditorBox {
    int x0, z0, x1, z1;
};

// Smooth's disc radius, in grid cells.
constexpr int kSmoothMaxRadius = 1024;

struct BrushStroke {
    Terrain *terrain;
    const float *reference;     // P x P, the last committed surface
    int tool;                   // kToolRaise .. kToolGradientRadialAdd
    float mx, mz;               // mouse map position, feet
    float radius, inner;        // outer and inner (full-weight) radius, feet
    float strength;             // S
    int sub_mode;               // kSubMode*
    const Gradient *gradient;   // the selected gradient or null (gradient paints)
    float smudge_dx, smudge_dz; // unit direction from the mouse to the smudge anchor
};

// The vertex box a circle of radius r around m covers, clamped to 0..last
// on both axes. False (box empty) for a non-finite circle.
bool editor_brush_box(const Terrain *terrain, float mx, float mz, float r, int last,
                      EditorBox *box);

// One brush pass: every vertex of the box strictly inside the radius moves
// towards the tool's target, never back past where the stroke already took
// it. Heights stay as they were while the terrain is locked. Fills the box
// the pass covered; false when there was nothing to cover (non-finite
// mouse or radius).
bool editor_brush_apply(const BrushStroke &stroke, EditorBox *box);

// Snap's block level: the smallest k >= 0 with spacing 2^k >= strength, at
// most n + 1.
int editor_snap_level(const Terrain *terrain, float strength);
// The block of side 2^k cells under m (both ends included, clamped).
bool editor_snap_block(const Terrain *terrain, float mx, float mz, int k, EditorBox *box);
// Every vertex of the block takes the reference surface of level n - k.
void editor_snap_apply(Terrain *terrain, const float *reference, int k, const EditorBox &block);

// The kind to paint for material t: among the kinds sharing t's transition
// code one drawn from random (15 bits a draw, as the editor's own numbers),
// else t itself.
int editor_tile_pick(const Terrain *terrain, int t, Mt19937 *random);
// One tile brush pass of material t around m with radius r (feet): relights
// the box, paints the tiles whose centres lie within r and fixes up their
// neighbours. Fills the box; false for a non-finite circle.
bool editor_tile_apply(Terrain *terrain, Mt19937 *random, float mx, float mz, float r, int t,
                       EditorBox *box);
