// What the frame loop, the tick loop, start-up and shutdown call in parts of
// the game that are built later: world and rider drawing, the HUD, text, the
// menus, the editor and screenshots. Each is a placeholder named after the
// function that replaces it; until then the world and rider views draw the
// ground alone (cleared to the sky colour), the loading screen is black, the
// rest do nothing or report "none".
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

// ---- HUD, text and menus ------------------------------------------------------
void hud_draw_rider_panel_placeholder(int slot);
void hud_draw_overlay_placeholder(int slot);
void ui_begin_overlay_placeholder(float lines);
void ui_end_view_placeholder();
void text_draw_centred_shadow_placeholder(const char *text, float x0, float x1, float y);
void menu_draw_current_placeholder();
void menu_handle_key_placeholder(int code);
// The last code the menus were given and how many (for tests until the menus
// exist).
int menu_last_key_placeholder();
int menu_key_count_placeholder();
// The item of the open screen under the window point, -1 for none.
int ui_item_under_mouse_placeholder(int x, int y);

// ---- Fonts ---------------------------------------------------------------------
void font_init_placeholder();

// ---- The editor -----------------------------------------------------------------
void editor_draw_placeholder();
int editor_input_placeholder(int code, int pressed); // 1 when the editor used it
void editor_update_placeholder();
