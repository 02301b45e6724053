// Stand-in for the WinMM waveOut calls the waveOut driver makes: an SDL2
// audio device in queue mode, unsigned 8-bit at the driver's rate, fed by the
// driver's own thread. Buffer headers are records of our own; "done" comes
// from the bytes SDL has consumed.
#pragma once

#include <cstdint>
#include <string>

struct HostWaveCaps {
    std::string name; // the device name, else the SDL driver's name
    int channels;     // what a probe open of the default device gave
};

// One queued buffer.
struct HostWaveHeader {
    uint8_t *data;
    uint32_t length;
    uint32_t flags;      // HOST_WAVE_DONE, HOST_WAVE_PREPARED
    uint64_t end_offset; // queued bytes once this one is played
};

enum : uint32_t { HOST_WAVE_DONE = 1u, HOST_WAVE_PREPARED = 2u };

struct HostWaveOut;

// Starts SDL's audio and probes the default output device (closed again at
// once). False, with SDL stopped again, when there is none.
bool host_wave_caps(HostWaveCaps *caps);

// Opens the default device in queue mode, running: 8-bit unsigned PCM at rate
// Hz on channels (1 or 2), the device's own buffer at most max_buffer_samples.
// Null on failure.
HostWaveOut *host_wave_open(int rate, int channels, int max_buffer_samples);

// Bookkeeping of the original interface: a prepared header starts done.
bool host_wave_prepare(HostWaveHeader *header);
void host_wave_unprepare(HostWaveHeader *header);

// Queues the header's bytes (SDL copies them); false on failure.
bool host_wave_write(HostWaveOut *wave, HostWaveHeader *header);

// True (and the done flag set) once the device has consumed the header's bytes.
bool host_wave_done(HostWaveOut *wave, HostWaveHeader *header);

// Drops whatever is queued: every written header is done.
void host_wave_reset(HostWaveOut *wave);

// Closes the device and stops SDL's audio again.
void host_wave_close(HostWaveOut *wave);

// Pauses or resumes the device; a paused device keeps its queue (a stall).
void host_wave_pause(HostWaveOut *wave, bool paused);

// Bytes still queued.
uint32_t host_wave_queued(HostWaveOut *wave);
