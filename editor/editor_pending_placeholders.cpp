// Stand-ins for the brush, gradient and tile tools until their files are in
// the tree: each does nothing. The branch that adds brush.cpp, gradient.cpp
// and tile.cpp deletes this file.
#include "editor/editor.h"

// Brushes and gradients.
float gradient_profile_height(float) { return 0; }
float gradient_linear_value(float, float) { return 0; }
float gradient_radial_value(float, float) { return 0; }
float gradient_slope(int) { return 0; }
float gradient_segment_height(int, float) { return 0; }
void gradient_reset_profile() {}
int gradient_profile_vertices(int, float *, int) { return 0; }
float editor_reference_height_at(int, float, float) { return 0; }
float editor_snap_height(int, int, int) { return 0; }
void editor_brush_pass() {}
void editor_snap_pass() {}
void editor_gradient_placement_press() {}
void editor_gradient_placement_drag() {}
void editor_gradient_placement_release() {}
void editor_gradient_edit_press() {}
void editor_gradient_edit_drag() {}
void editor_new_gradient() {}
void editor_gradient_set_from_terrain() {}
void editor_gradient_segment_type_changed() {}
float editor_gradient_length() { return 0; }
float editor_gradient_selected_slope() { return 0; }
void editor_draw_snap_outline() {}
void editor_draw_gradients() {}
void editor_draw_profile_graph() {}

// Tile brush.
int editor_tile_maximum(const Terrain *) { return 0; }
void editor_tile_pass() {}
void editor_tile_fix(Terrain *, int, int, int, int) {}
