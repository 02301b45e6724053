// What the frame loop and the tick loop call in the track editor, which is
// built later. Each is a placeholder named after the function that replaces
// it; until then they do nothing or report "none".
#pragma once

void editor_draw_placeholder();
int editor_input_placeholder(int code, int pressed); // 1 when the editor used it
void editor_update_placeholder();
