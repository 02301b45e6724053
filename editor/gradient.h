// Gradients: editable height profiles laid along a line on the ground and
// painted onto the terrain linearly or radially, and the reference surface
// read at a coarser triangulation (Snap, Set From Terrain, Smudge).
//
// The functions here work on the record they are given; the editor's own
// entry points (which act on its selected gradient) wrap them.
#pragma once

#include "editor/editor.h"

#include <cstdint>
#include <vector>

struct Terrain;

// |p1 - p0|, 0 when not finite.
float gradient_length(const Gradient &g);
// At most two points, all heights 0.
bool gradient_is_flat(const Gradient &g);

// The profile height at distance t: the first height before the first
// point, the last beyond the last; 0 without points.
float gradient_profile_height_of(const Gradient &g, float t);
// Slope at point i (0 for a missing or zero-length segment).
float gradient_slope_of(const Gradient &g, int i);
// Cubic Hermite height inside segment i at fraction f; h_i past the last.
float gradient_segment_height_of(const Gradient &g, int i, float f);
// Profile height at ground point (x, z), along the line or around p0.
float gradient_linear_value_of(const Gradient &g, float x, float z);
float gradient_radial_value_of(const Gradient &g, float x, float z);

// (0, 0) and (L, 0), both Line.
void gradient_reset_profile_of(Gradient &g);
// Inserts point p with its segment type at index i (0..count); false when
// the arrays cannot grow (the profile is left as it was).
bool gradient_point_insert(Gradient &g, int i, GradientPoint p, uint8_t type);
void gradient_point_remove(Gradient &g, int i);
void gradient_free_profile(Gradient &g);

// The profile refit to the reference surface along the line (the length
// used is at most the terrain's diagonal).
void gradient_set_from_terrain_of(Gradient &g, const Terrain *terrain, const float *reference);

// Segment i as vertices (t, 0, -height) every 0.25 of t, appended to out
// as x, y, z triples (at most 65536 vertices).
void gradient_profile_vertices_of(const Gradient &g, int i, std::vector<float> &out);

// The reference surface (P x P floats) triangulated with cells of
// 2^(n - level) grid cells (level -1..n; n is the terrain's own split).
float editor_reference_height_of(const Terrain *terrain, const float *reference, int level, float x,
                                 float z);
float editor_snap_height_of(const Terrain *terrain, const float *reference, int level, int ix,
                            int iz);

// ---- Placement and Edit drags (state passed in) ----------------------------

// Placement press at m with pick radius r: the selected gradient's ends
// give drag state 1 (p0) or 2 (p1); otherwise drag 0 and the last gradient
// with an end within r becomes selected (selected point -1).
void gradient_placement_press(GrowArray<Gradient> &list, int *selected, int *selected_point,
                              int *drag, float mx, float mz, float r);
// One held tick of the placement drag.
void gradient_placement_drag(Gradient &g, int drag, float mx, float mz);
// Release after a drag: a flat profile takes the new length.
void gradient_placement_release(Gradient &g, int drag);

// Edit press on the profile graph: picks a point or inserts one between two
// points under m.x. Returns the picked point's segment type (for the
// Segment Type choice), -1 when nothing was picked.
int gradient_edit_press(Gradient &g, int *selected_point, int *drag, float mx, float mz, float r);
// One held tick of the edit drag with granularity gran (0: none).
void gradient_edit_drag(Gradient &g, int *selected_point, int *drag, float mx, float mz,
                        float gran);
// The "Slope: " value shown for point i.
float gradient_point_shown_slope(const Gradient &g, int i);
