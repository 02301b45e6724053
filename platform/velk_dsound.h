// The DirectSound driver: every sound is a static secondary buffer of its
// own, mixed by the device; no software mixer, no thread, no voice limit.
// Tried first; any failure to open leaves the front to fall back to waveOut.
#pragma once

#include "platform/host/host_dsound.h"
#include "platform/velk_audio.h"
#include "platform/velk_mixer.h"

#include <cstdint>

// The driver record (the audio handle).
struct VelkDsRecord {
    HostDsDevice *device;
};

// A sound of this driver.
struct VelkDsSound {
    VelkDsRecord *driver;
    HostDsBuffer *buffer;
    VelkSampleBlock *samples; // kept to refill a lost buffer; shared by copies
    int volume;               // 0..32767
    int pan;                  // -32767..32767
    int loop;
};

// Attenuation in hundredths of a decibel of a volume: below 0 -10000, above
// 32767 0, else interpolated in the 1025-entry table.
int velk_ds_level(int volume);
// Entry i (0..1024) of the attenuation table, built on first use.
int velk_ds_attenuation(int i);
// Sets the buffer's volume and pan from the sound's volume and pan; a centred
// sound plays at half volume, a fully panned one at full, to balance the
// device's pan law. 1 when both are set.
int velk_ds_apply(VelkDsSound *sound);
// Copies the kept samples into the whole buffer; 0 when the buffer was lost
// (it is restored and refilled then).
int velk_ds_buffer_fill(VelkDsSound *sound);

VelkAudio *velk_ds_open(VelkWindow *window);
// The driver on a device with no output: nothing plays until host_ds_mix runs
// (tests and benchmarks drive the mixing themselves). Close with velk_ds_close.
VelkAudio *velk_ds_open_without_output();
HostDsDevice *velk_ds_device(VelkAudio *audio);
VelkAudio *velk_ds_open_readback(VelkWindow *window, int rate, int samples_per_fragment); // null
void velk_ds_close(VelkAudio *audio);
int velk_ds_update(VelkAudio *audio);                     // 1
const unsigned char *velk_ds_read_back(VelkAudio *audio); // null: not supported
// rate 0: 22050 Hz and the only case with a settable rate.
VelkSound *velk_ds_sound_create(VelkAudio *audio, int count, const unsigned char *samples,
                                int rate);
VelkSound *velk_ds_sound_copy(VelkSound *sound);
void velk_ds_sound_free(VelkSound *sound);
// From the start, looping when the loop flag is set; 0 (refilled, not playing)
// for a lost buffer.
int velk_ds_sound_play(VelkSound *sound);
int velk_ds_sound_stop(VelkSound *sound);
int velk_ds_sound_set_rate(VelkSound *sound, int rate);
// Clamped to 0..32767.
int velk_ds_sound_set_volume(VelkSound *sound, int volume);
// Clamped to -32767..32767.
int velk_ds_sound_set_pan(VelkSound *sound, int pan);
int velk_ds_sound_set_loop(VelkSound *sound, int loop);
int velk_ds_sound_get_position(VelkSound *sound);
int velk_ds_sound_write(VelkSound *sound, int count, const unsigned char *samples, int position);

inline VelkDsSound *velk_ds_sound(VelkSound *s) { return reinterpret_cast<VelkDsSound *>(s); }
