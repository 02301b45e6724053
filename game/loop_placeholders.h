// What the frame loop, the tick loop, start-up and shutdown call in parts of
// the game that are built later: world and rider drawing, the HUD, the
// editor and screenshots. Each is a placeholder named after the function that
// replaces it; until then the world and rider views draw the ground alone
// (cleared to the sky colour), the loading screen is black, the rest do
// nothing.
#pragma once

#include <cstdint>

struct BikeState;

// ---- World drawing ----------------------------------------------------------
void scene_set_projection_placeholder(int width, int height);
// orientation: the camera axes right, up, back as columns (row-major 3 x 3).
void scene_draw_world_placeholder(const float position[3], const float orientation[9],
                                  int first_person_slot);
void scene_draw_first_person_placeholder(BikeState *rider, int slot);
// Black, and a non-empty message logged with "%s\n".
void scene_draw_loading_screen_placeholder(const char *message);
void screenshot_save_placeholder();

// ---- HUD ----------------------------------------------------------------------
void hud_draw_rider_panel_placeholder(int slot);
void hud_draw_overlay_placeholder(int slot);

// ---- The editor -----------------------------------------------------------------
void editor_draw_placeholder();
int editor_input_placeholder(int code, int pressed); // 1 when the editor used it
void editor_update_placeholder();
