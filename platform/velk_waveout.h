// The waveOut driver: the software mixer played through a queue-mode device.
// An audio thread of its own mixes fragments of 1/64 s into a ring of 64
// buffers and keeps "sound-mixahead" of them queued; every sound operation
// takes the audio mutex the mixing takes.
#pragma once

#include "platform/host/host_wave.h"
#include "platform/velk_audio.h"
#include "platform/velk_mixer.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

constexpr int kVelkWaveBuffers = 64;

enum : unsigned { VELK_WO_ERROR = 1u << 0, VELK_WO_STOP = 1u << 1 };

// One instance; its address is the driver's audio handle.
struct VelkWaveOutState {
    HostWaveOut *device;      // null: not open
    std::atomic<int64_t> fragments_written; // written by the thread, read by tests
    int mixahead;             // fragments kept queued, 1..32
    std::atomic<unsigned> flags; // VELK_WO_ERROR, VELK_WO_STOP (the thread clears it as it ends)
    // One allocation: the 64 headers, then the 64 fragment buffers.
    unsigned char *memory;
    HostWaveHeader *headers;
    int fragment_bytes;
    int thread_running;
    std::thread thread;
    std::recursive_mutex *mutex;
    VelkMixer mixer;          // 8-bit output
};

// Logs "Opening waveOut audio...", the device, rate, voice limit and
// mixahead, then "Audio opened!"; null with the reason logged on failure.
// Options: "sound-channels" (voice limit, 16), "sound-rate" (Hz, 22050, kept
// within 8000..192000), "sound-mixahead" (ms, 125; 1..32 fragments).
VelkAudio *velk_wo_open(VelkWindow *window);
VelkAudio *velk_wo_open_readback(VelkWindow *window, int rate, int samples_per_fragment); // null
// Logs "Closing audio", ends the thread and frees everything; voices still
// linked leave the level lists.
void velk_wo_close(VelkAudio *audio);
int velk_wo_update(VelkAudio *audio);                        // 1
const unsigned char *velk_wo_read_back(VelkAudio *audio);    // null: not supported
VelkSound *velk_wo_sound_create(VelkAudio *audio, int count, const unsigned char *samples,
                                int rate);
VelkSound *velk_wo_sound_copy(VelkSound *sound);
void velk_wo_sound_free(VelkSound *sound);
int velk_wo_sound_play(VelkSound *sound);
int velk_wo_sound_stop(VelkSound *sound);
int velk_wo_sound_set_rate(VelkSound *sound, int rate);
int velk_wo_sound_set_volume(VelkSound *sound, int volume);
int velk_wo_sound_set_pan(VelkSound *sound, int pan);
int velk_wo_sound_set_loop(VelkSound *sound, int loop);
int velk_wo_sound_get_position(VelkSound *sound);
int velk_wo_sound_write(VelkSound *sound, int count, const unsigned char *samples, int position);

// Waits for the mutex without time-out; 1 once owned.
int velk_audio_lock(std::recursive_mutex *mutex);
void velk_audio_unlock(std::recursive_mutex *mutex);

// The driver's state, for tests.
VelkWaveOutState *velk_wo_state();
