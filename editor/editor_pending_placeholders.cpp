// Stand-ins for the brush, gradient, tile and object tools, which are built
// in their own files on other branches. Every body here is weak, so the real
// definitions replace them at link time as soon as they are in the tree;
// this file goes once all of them are. Until then the tools do nothing.
#include "editor/editor.h"

#define EDITOR_PLACEHOLDER __attribute__((weak))

// Brushes and gradients.
EDITOR_PLACEHOLDER float gradient_profile_height(float) { return 0; }
EDITOR_PLACEHOLDER float gradient_linear_value(float, float) { return 0; }
EDITOR_PLACEHOLDER float gradient_radial_value(float, float) { return 0; }
EDITOR_PLACEHOLDER float gradient_slope(int) { return 0; }
EDITOR_PLACEHOLDER float gradient_segment_height(int, float) { return 0; }
EDITOR_PLACEHOLDER void gradient_reset_profile() {}
EDITOR_PLACEHOLDER int gradient_profile_vertices(int, float *, int) { return 0; }
EDITOR_PLACEHOLDER float editor_reference_height_at(int, float, float) { return 0; }
EDITOR_PLACEHOLDER float editor_snap_height(int, int, int) { return 0; }
EDITOR_PLACEHOLDER void editor_brush_pass() {}
EDITOR_PLACEHOLDER void editor_snap_pass() {}
EDITOR_PLACEHOLDER void editor_gradient_placement_press() {}
EDITOR_PLACEHOLDER void editor_gradient_placement_drag() {}
EDITOR_PLACEHOLDER void editor_gradient_placement_release() {}
EDITOR_PLACEHOLDER void editor_gradient_edit_press() {}
EDITOR_PLACEHOLDER void editor_gradient_edit_drag() {}
EDITOR_PLACEHOLDER void editor_new_gradient() {}
EDITOR_PLACEHOLDER void editor_gradient_set_from_terrain() {}
EDITOR_PLACEHOLDER void editor_gradient_segment_type_changed() {}
EDITOR_PLACEHOLDER float editor_gradient_length() { return 0; }
EDITOR_PLACEHOLDER float editor_gradient_selected_slope() { return 0; }
EDITOR_PLACEHOLDER void editor_draw_snap_outline() {}
EDITOR_PLACEHOLDER void editor_draw_gradients() {}
EDITOR_PLACEHOLDER void editor_draw_profile_graph() {}

// Tile brush.
EDITOR_PLACEHOLDER int editor_tile_maximum(const Terrain *) { return 0; }
EDITOR_PLACEHOLDER void editor_tile_pass() {}
EDITOR_PLACEHOLDER void editor_tile_fix(Terrain *, int, int, int, int) {}
