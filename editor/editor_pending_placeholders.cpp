// Stand-ins for the brush, gradient, tile and object tools, which are built
// in their own files on other branches. Every body here is weak, so the real
// definitions replace them at link time as soon as they are in the tree;
// this file goes once all of them are. Until then the tools do nothing.
#include "editor/editor.h"

#define EDITOR_PLACEHOLDER __attribute__((weak))

// Objects.
EDITOR_PLACEHOLDER void editor_gate_press() {}
EDITOR_PLACEHOLDER void editor_gate_drag() {}
EDITOR_PLACEHOLDER void editor_billboard_press() {}
EDITOR_PLACEHOLDER void editor_billboard_spray() {}
EDITOR_PLACEHOLDER void editor_billboard_height_changed() {}
EDITOR_PLACEHOLDER void editor_billboard_delete() {}
EDITOR_PLACEHOLDER void editor_statue_press() {}
EDITOR_PLACEHOLDER void editor_statue_drag() {}
EDITOR_PLACEHOLDER void editor_statue_copy() {}
EDITOR_PLACEHOLDER void editor_statue_delete() {}
EDITOR_PLACEHOLDER void editor_decal_press() {}
EDITOR_PLACEHOLDER void editor_decal_drag() {}
EDITOR_PLACEHOLDER void editor_decal_add(int) {}
EDITOR_PLACEHOLDER void editor_decal_delete(float) {}
EDITOR_PLACEHOLDER void editor_draw_gates() {}
EDITOR_PLACEHOLDER void editor_draw_billboards() {}
EDITOR_PLACEHOLDER void editor_draw_statue_signs() {}
EDITOR_PLACEHOLDER void editor_draw_decal_signs() {}
