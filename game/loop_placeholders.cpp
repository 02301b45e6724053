/*
 * Empty bodies: a key given to the input hook always comes back unused.
 */
#include "game/loop_placeholders.h"

void editor_draw_placeholder() {}
int editor_input_placeholder(int, int) { return 0; }
void editor_update_placeholder() {}
