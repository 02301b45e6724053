#include "game/loop_placeholders.h"

#include "platform/velk_log.h"

#include <GL/gl.h>

namespace {
int g_menu_last_key = 0, g_menu_keys = 0;
} // namespace

void scene_set_projection_placeholder(int width, int height) { glViewport(0, 0, width, height); }

void scene_draw_world_placeholder(const float *, const float *, int) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void scene_draw_first_person_placeholder(BikeState *, int) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void scene_draw_loading_screen_placeholder(const char *message) {
    GLfloat sky[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, sky);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(sky[0], sky[1], sky[2], sky[3]);
    if (message && *message) velk_log("%s\n", message);
}

void screenshot_save_placeholder() {}
void hud_draw_rider_panel_placeholder(int) {}
void hud_draw_overlay_placeholder(int) {}
void ui_begin_overlay_placeholder(float) {}
void ui_end_view_placeholder() {}
void text_draw_centred_shadow_placeholder(const char *, float, float, float) {}
void menu_draw_current_placeholder() {}
void menu_handle_key_placeholder(int code) {
    g_menu_last_key = code;
    ++g_menu_keys;
}
int menu_last_key_placeholder() { return g_menu_last_key; }
int menu_key_count_placeholder() { return g_menu_keys; }
int ui_item_under_mouse_placeholder(int, int) { return -1; }

void font_init_placeholder() {}

void terrain_update_frame_placeholder() {}
void terrain_update_all_placeholder() {}
void editor_draw_placeholder() {}
int editor_input_placeholder(int, int) { return 0; }
void editor_update_placeholder() {}
