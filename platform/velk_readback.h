// The read-back driver: the software mixer with no device behind it, mixing
// one 8-bit stereo fragment into memory each time the game asks, so audio
// capture runs in step with the simulation.
#pragma once

#include "platform/velk_audio.h"

// Logs "Opening readback audio...", then "Audio opened!"; null (after
// "Malloc failed") when the buffers cannot be had, or when the rate or the
// fragment length is not positive or too large.
VelkAudio *velk_rb_open_readback(VelkWindow *window, int rate, int samples_per_fragment);
VelkAudio *velk_rb_open(VelkWindow *window); // null: plain open is not supported
// Frees the buffers; voices still linked leave the level lists.
void velk_rb_close(VelkAudio *audio);
int velk_rb_update(VelkAudio *audio);
// Mixes one fragment: 2 bytes (left, right) per sample, valid until the next call.
const unsigned char *velk_rb_read_back(VelkAudio *audio);
