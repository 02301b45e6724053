#include "game/loop_placeholders.h"
#include "net/net.h"
#include "net/udp.h"

#include "platform/velk_log.h"

#include <GL/gl.h>

#include <cstring>

namespace {
GlCapsPlaceholder g_caps{"", "", "", "", 0, 0, 0, 0, 0};
int g_menu_last_key = 0, g_menu_keys = 0;

const char *gl_text(GLenum name) {
    const GLubyte *s = glGetString(name);
    return s ? reinterpret_cast<const char *>(s) : "";
}

int has_extension(const char *list, const char *name) {
    const size_t n = std::strlen(name);
    for (const char *p = list; (p = std::strstr(p, name)) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0)) return 1;
    return 0;
}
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

GlCapsPlaceholder &glcaps_placeholder() { return g_caps; }

void gl_load_extensions_placeholder() {
    g_caps.vendor = gl_text(GL_VENDOR);
    g_caps.renderer = gl_text(GL_RENDERER);
    g_caps.version = gl_text(GL_VERSION);
    g_caps.extensions = gl_text(GL_EXTENSIONS);
    const char *e = g_caps.extensions;
    g_caps.multitexture = has_extension(e, "GL_ARB_multitexture");
    g_caps.framebuffer_object = has_extension(e, "GL_EXT_framebuffer_object");
    g_caps.fragment_shader = has_extension(e, "GL_ARB_fragment_shader");
    g_caps.vertex_shader = has_extension(e, "GL_ARB_vertex_shader");
    g_caps.generate_mipmap = has_extension(e, "GL_SGIS_generate_mipmap");
}

int shader_programs_init_placeholder() { return 1; }
void font_init_placeholder() {}

VelkAudio *velk_audio_open_placeholder(VelkWindow *) { return nullptr; }
VelkAudio *velk_audio_open_readback_placeholder(VelkWindow *, int, int) { return nullptr; }
void velk_audio_close_placeholder(VelkAudio *) {}
void velk_audio_update_placeholder(VelkAudio *) {}
int velk_audio_read_back_placeholder(VelkAudio *, uint8_t *out, int samples) {
    std::memset(out, 128, size_t(samples) * 2);
    return 0;
}
int engsound_has_stream_placeholder(int) { return 0; }
void engsound_update_placeholder(BikeState *, int, float) {}

void terrain_update_frame_placeholder() {}
void terrain_update_all_placeholder() {}
void editor_draw_placeholder() {}
int editor_input_placeholder(int, int) { return 0; }
void editor_update_placeholder() {}

int net_socket_open_placeholder() { return 0; }
int net_server_tick_estimate_placeholder() { return 0; }
int net_own_start_position_placeholder() { return 40; }
void net_update_placeholder() {}
void net_disconnect_placeholder() {}
void net_reset_placeholder() {}
// Until the loop drives the client, shutdown still tells a server we
// are connected to that we leave and ends the socket layer.
void udp_shutdown_placeholder() {
    net_leave_server();
    udp_shutdown();
}
