#include "game/loop_placeholders.h"
#include "net/net.h"
#include "net/udp.h"

#include "game/config.h"
#include "game/ui_view.h"
#include "platform/velk_log.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>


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
