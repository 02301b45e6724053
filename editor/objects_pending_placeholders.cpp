// Stand-ins for the object tools (gates, billboards, statues, decals) until
// objects.cpp is in the tree: each does nothing. The branch that adds
// objects.cpp deletes this file.
#include "editor/editor.h"

// Objects.
void editor_gate_press() {}
void editor_gate_drag() {}
void editor_billboard_press() {}
void editor_billboard_spray() {}
void editor_billboard_height_changed() {}
void editor_billboard_delete() {}
void editor_statue_press() {}
void editor_statue_drag() {}
void editor_statue_copy() {}
void editor_statue_delete() {}
void editor_decal_press() {}
void editor_decal_drag() {}
void editor_decal_add(int) {}
void editor_decal_delete(float) {}
void editor_draw_gates() {}
void editor_draw_billboards() {}
void editor_draw_statue_signs() {}
void editor_draw_decal_signs() {}
