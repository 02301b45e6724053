#include "game/loop_placeholders.h"
#include "net/net.h"
#include "net/udp.h"

#include "game/config.h"
#include "game/ui_view.h"
#include "platform/velk_log.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>


void scene_set_projection_placeholder(int width, int height) {
    glViewport(0, 0, width, height);
    if (width <= 0 || height <= 0) return;
    // The field of view is horizontal up to a 4:3 window; wider windows keep
    // the vertical extent of a 4:3 one.
    const double half = config().fov.value * 0.5 * 0.017453292519943295;
    double tx, ty;
    if (double(width) / height > 4.0 / 3.0) {
        ty = 0.75 * std::tan(half);
        tx = ty * width / height;
    } else {
        tx = std::tan(half);
        ty = tx * height / width;
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-tx / 4, tx / 4, -ty / 4, ty / 4, 0.25, 5000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    ui_set_view_extents(float(tx), float(ty));
}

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
