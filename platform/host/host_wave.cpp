/*
 * Plays 8-bit audio by queueing caller-owned blocks to SDL, and probes the default device's name
 * and channels. A header is prepared, written, then polled with host_wave_done until its bytes
 * have left the queue. Progress is kept as byte offsets since opening: each write records where
 * its block ends, and polling compares that with the bytes played so far.
 */
#include "platform/host/host_wave.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <new>

struct HostWaveOut {
    SDL_AudioDeviceID device = 0;
    uint64_t queued_total = 0;          // bytes handed to SDL since open
    std::atomic<uint64_t> reset_mark{0}; // everything queued before it counts as played
};

bool host_wave_caps(HostWaveCaps *caps) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = 22050;
    want.format = AUDIO_U8;
    want.channels = 0; // SDL's choice (SDL_AUDIO_CHANNELS, else 2)
    want.samples = 256;
    const SDL_AudioDeviceID probe =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (probe == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_CloseAudioDevice(probe);
    const char *name = SDL_GetAudioDeviceName(0, 0);
    if (!name) name = SDL_GetCurrentAudioDriver();
    caps->name = name ? name : "audio device";
    caps->channels = have.channels;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return true;
}

HostWaveOut *host_wave_open(int rate, int channels, int max_buffer_samples) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    // A device pull larger than what is queued would be topped up with
    // silence: keep the device's buffer within one fragment.
    int samples = 1;
    while (samples * 2 <= std::max(1, max_buffer_samples) && samples < 4096) samples *= 2;
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_U8;
    want.channels = static_cast<Uint8>(channels);
    want.samples = static_cast<Uint16>(samples);
    auto *w = new (std::nothrow) HostWaveOut;
    if (w) w->device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!w || w->device == 0) {
        delete w;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    SDL_PauseAudioDevice(w->device, 0);
    return w;
}

bool host_wave_prepare(HostWaveHeader *header) {
    // Marked done from the start, so a header not yet written counts as free to fill.
    header->flags |= HOST_WAVE_PREPARED | HOST_WAVE_DONE;
    header->end_offset = 0;
    return true;
}

void host_wave_unprepare(HostWaveHeader *header) { header->flags &= ~HOST_WAVE_PREPARED; }

bool host_wave_write(HostWaveOut *wave, HostWaveHeader *header) {
    if (!(header->flags & HOST_WAVE_PREPARED)) return false;
    if (SDL_QueueAudio(wave->device, header->data, header->length) != 0) return false;
    wave->queued_total += header->length;
    // The block's end in the whole stream: after 1000 bytes, a write of 500 ends at 1500. A failed
    // write returns earlier and leaves the total and the header unchanged.
    header->end_offset = wave->queued_total;
    header->flags &= ~HOST_WAVE_DONE;
    return true;
}

bool host_wave_done(HostWaveOut *wave, HostWaveHeader *header) {
    if (header->flags & HOST_WAVE_DONE) return true;
    // Total minus what is still queued: 3000 written with 1000 waiting gives 2000 played, so a
    // block ending at 2000 is done. This means handed to the device, which may be slightly before
    // it is heard.
    const uint64_t played =
        std::max(wave->reset_mark.load(), wave->queued_total - SDL_GetQueuedAudioSize(wave->device));
    if (played < header->end_offset) return false;
    header->flags |= HOST_WAVE_DONE;
    return true;
}

void host_wave_reset(HostWaveOut *wave) {
    SDL_ClearQueuedAudio(wave->device);
    // Every block written so far now counts as played; later writes end beyond the mark and stay
    // pending. The total isn't rewound, so offsets keep growing.
    wave->reset_mark = wave->queued_total;
}

void host_wave_close(HostWaveOut *wave) {
    if (!wave) return;
    // The device goes before the object that holds its id, and the subsystem last, pairing the
    // init in host_wave_open.
    SDL_CloseAudioDevice(wave->device);
    delete wave;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void host_wave_pause(HostWaveOut *wave, bool paused) {
    SDL_PauseAudioDevice(wave->device, paused ? 1 : 0);
}

uint32_t host_wave_queued(HostWaveOut *wave) { return SDL_GetQueuedAudioSize(wave->device); }
