// What the frame loop, the tick loop, start-up and shutdown call in parts of
// the game that are built later: audio and engine sound, the editor and the
// network client. Each is a placeholder named after the function that
// replaces it; until then they do nothing or report "none".
#pragma once

#include <cstdint>

struct BikeState;
struct VelkWindow;
struct VelkAudio; // the open audio driver (platform layer)

// ---- Audio and engine sound ----------------------------------------------------
VelkAudio *velk_audio_open_placeholder(VelkWindow *window);
VelkAudio *velk_audio_open_readback_placeholder(VelkWindow *window, int rate, int samples);
void velk_audio_close_placeholder(VelkAudio *audio);
void velk_audio_update_placeholder(VelkAudio *audio);
// Fills samples x 2 bytes of unsigned 8-bit stereo; 0 when nothing was mixed.
int velk_audio_read_back_placeholder(VelkAudio *audio, uint8_t *out, int samples);
// Whether the slot's engine sound has an audio stream.
int engsound_has_stream_placeholder(int slot);
void engsound_update_placeholder(BikeState *bike, int slot, float volume);

// ---- Terrain drawing and the editor ---------------------------------------------
void editor_draw_placeholder();
int editor_input_placeholder(int code, int pressed); // 1 when the editor used it
void editor_update_placeholder();

// ---- Network client ---------------------------------------------------------------
int net_socket_open_placeholder();          // 1 while connected
int net_server_tick_estimate_placeholder(); // the server's tick as estimated here
int net_own_start_position_placeholder();   // 40 during warm-up
void net_update_placeholder();
void net_disconnect_placeholder(); // sends the disconnect and closes the socket
void net_reset_placeholder();
void udp_shutdown_placeholder();
