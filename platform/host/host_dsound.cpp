/*
 * Mixes software sound buffers into one stereo stream. A device lists its buffers; each buffer
 * points at 8-bit samples that duplicates share and keeps its own cursor, gains and flags. SDL's
 * audio thread enters through audio_callback and host_ds_mix, which sums the buffers that are
 * playing and not lost. The callers change the same state from their side, so both take the
 * device's mutex, and host_ds_lock holds it until host_ds_unlock.
 */
#include "platform/host/host_dsound.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

// One voice over samples it may share. The gains are derived from volume and pan by update_gains
// and must be redone when either changes; the defaults match volume 0 and pan 0.
struct HostDsBuffer {
    HostDsDevice *device = nullptr;
    std::shared_ptr<std::vector<uint8_t>> data; // shared by duplicates
    uint32_t flags = 0;
    int frequency = 22050;
    int volume = 0; // hundredths of a decibel
    int pan = 0;
    int32_t gain_left = 65536; // 16.16
    int32_t gain_right = 65536;
    uint64_t position = 0; // 32.32 samples
    bool playing = false;
    bool looping = false;
    bool lost = false;
};

// Owns the buffers in its list. The mutex is recursive, so a thread between host_ds_lock and
// host_ds_unlock can still call play, stop or the setters without blocking itself.
struct HostDsDevice {
    std::recursive_mutex mutex;
    std::vector<HostDsBuffer *> buffers;
    SDL_AudioDeviceID output = 0;
};

namespace {

void audio_callback(void *user, Uint8 *stream, int len) {
    // A frame is two 16-bit samples, 4 bytes: a len of 4096 asks for 1024 frames.
    host_ds_mix(static_cast<HostDsDevice *>(user), reinterpret_cast<int16_t *>(stream),
                len / 4);
}

// Turns attenuation into a 16.16 amplitude factor: -2000 is 20 dB down, a tenth, so 6554. Volume
// plus pan may fall below the minimum, which is silent too.
int32_t gain_of(int hundredths_db) {
    if (hundredths_db <= kHostDsVolumeMin) return 0;
    return static_cast<int32_t>(std::lround(65536.0 * std::pow(10.0, hundredths_db / 2000.0)));
}

// Pan only lowers one side: volume -500 with pan 1000 gives -1500 on the left and -500 on the
// right.
void update_gains(HostDsBuffer *b) {
    b->gain_left = gain_of(b->volume + std::min(0, -b->pan));
    b->gain_right = gain_of(b->volume + std::min(0, b->pan));
}

// Expects the device's mutex held, as it grows the list the mixing walks. The buffer has no
// samples yet; the caller must set data before unlocking.
HostDsBuffer *new_buffer(HostDsDevice *device) {
    auto *b = new (std::nothrow) HostDsBuffer;
    if (!b) return nullptr;
    b->device = device;
    try {
        device->buffers.push_back(b);
    } catch (const std::bad_alloc &) {
        delete b;
        return nullptr;
    }
    return b;
}

// Adds one buffer to the sums, resampled to the output rate. Expects the mutex held and a position
// below the end.
void mix_buffer(HostDsBuffer *b, int32_t *sums, int frames) {
    const std::vector<uint8_t> &data = *b->data;
    const uint64_t size = data.size();
    const uint64_t end = size << 32;
    // Samples per output frame in 32.32: 22050 Hz gives one half. Computed on each call, so a new
    // frequency applies from the next chunk.
    const uint64_t step = (static_cast<uint64_t>(b->frequency) << 32) / kHostDsOutputRate;
    const int32_t gl = b->gain_left, gr = b->gain_right;
    uint64_t pos = b->position;
    for (int i = 0; i < frames; ++i) {
        const uint64_t index = pos >> 32;
        const int32_t f = static_cast<int32_t>((pos >> 16) & 0xffff);
        const int32_t s0 = data[index] - 128;
        // After the last sample comes the first when looping, which smooths the seam, else
        // silence. Samples 128 and 138 with f at 32768 make v 1280, midway between 0 and 2560.
        const int32_t s1 = index + 1 < size ? data[index + 1] - 128 : b->looping ? data[0] - 128 : 0;
        // Linear interpolation, scaled to 16 bits.
        const int32_t v = (s0 * (65536 - f) + s1 * f) >> 8;
        sums[2 * i] += static_cast<int32_t>((int64_t(v) * gl) >> 16);
        sums[2 * i + 1] += static_cast<int32_t>((int64_t(v) * gr) >> 16);
        pos += step;
        if (pos >= end) {
            if (b->looping) {
                // The remainder keeps the fraction, so loops don't drift. One step can pass a
                // short buffer several times (over 22 samples at 1000000 Hz), hence the modulo.
                pos %= end;
            } else {
                b->playing = false;
                pos = 0;
                break;
            }
        }
    }
    b->position = pos;
}

} // namespace

HostDsResult host_ds_create(bool output, HostDsDevice **out) {
    *out = nullptr;
    auto *d = new (std::nothrow) HostDsDevice;
    if (!d) return HOST_DS_ERR_OUTOFMEMORY;
    if (output) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            delete d;
            return HOST_DS_ERR_NODRIVER;
        }
        SDL_AudioSpec want{};
        want.freq = kHostDsOutputRate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = audio_callback;
        want.userdata = d;
        // No obtained spec is requested, so SDL keeps the callback in this exact format whatever
        // the hardware uses.
        d->output = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (d->output == 0) {
            delete d;
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return HOST_DS_ERR_NODRIVER;
        }
        SDL_PauseAudioDevice(d->output, 0);
    }
    *out = d;
    return HOST_DS_OK;
}

HostDsResult host_ds_set_cooperative_level(HostDsDevice *device, void *, int level) {
    return device && level == HOST_DS_COOP_NORMAL ? HOST_DS_OK : HOST_DS_ERR_INVALIDPARAM;
}

void host_ds_release(HostDsDevice *device) {
    if (!device) return;
    // Closing comes first, as the callback reads the buffers deleted below. Buffer handles are
    // dead afterwards and must not reach host_ds_buffer_release.
    if (device->output) {
        SDL_CloseAudioDevice(device->output); // the callback has returned for good
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    for (HostDsBuffer *b : device->buffers) delete b;
    delete device;
}

HostDsResult host_ds_create_buffer(HostDsDevice *device, const HostDsBufferDesc &desc,
                                   HostDsBuffer **out) {
    *out = nullptr;
    if (!device || desc.bytes < 1 || desc.frequency < kHostDsMinFrequency ||
        desc.frequency > kHostDsMaxFrequency) {
        return HOST_DS_ERR_INVALIDPARAM;
    }
    std::shared_ptr<std::vector<uint8_t>> data;
    try {
        // 128 is the midpoint of unsigned 8-bit samples: silence. Allocating before taking the
        // mutex avoids holding up the mixing.
        data = std::make_shared<std::vector<uint8_t>>(desc.bytes, uint8_t(128));
    } catch (const std::bad_alloc &) {
        return HOST_DS_ERR_OUTOFMEMORY;
    }
    std::lock_guard lock(device->mutex);
    HostDsBuffer *b = new_buffer(device);
    if (!b) return HOST_DS_ERR_OUTOFMEMORY;
    b->data = std::move(data);
    b->flags = desc.flags;
    b->frequency = desc.frequency;
    *out = b;
    return HOST_DS_OK;
}

HostDsResult host_ds_duplicate(HostDsDevice *device, HostDsBuffer *original, HostDsBuffer **out) {
    *out = nullptr;
    if (!device || !original) return HOST_DS_ERR_INVALIDPARAM;
    std::lock_guard lock(device->mutex);
    HostDsBuffer *b = new_buffer(device);
    if (!b) return HOST_DS_ERR_OUTOFMEMORY;
    b->data = original->data;
    b->flags = original->flags;
    b->frequency = original->frequency;
    b->volume = original->volume;
    b->pan = original->pan;
    // The gains aren't copied above, so they are rebuilt from volume and pan.
    update_gains(b);
    *out = b;
    return HOST_DS_OK;
}

void host_ds_buffer_release(HostDsBuffer *buffer) {
    if (!buffer) return;
    // Kept aside because the mutex is unlocked after the buffer is gone. The samples live on while
    // a duplicate holds them.
    HostDsDevice *d = buffer->device;
    std::lock_guard lock(d->mutex);
    d->buffers.erase(std::remove(d->buffers.begin(), d->buffers.end(), buffer), d->buffers.end());
    delete buffer;
}

// On success the mutex stays locked, so the same thread must call host_ds_unlock once per lock;
// every failure leaves it unlocked.
HostDsResult host_ds_lock(HostDsBuffer *buffer, uint32_t offset, uint32_t bytes, bool whole,
                          uint8_t **region1, uint32_t *bytes1, uint8_t **region2,
                          uint32_t *bytes2) {
    if (!buffer) return HOST_DS_ERR_INVALIDPARAM;
    const uint32_t size = static_cast<uint32_t>(buffer->data->size());
    if (whole) {
        offset = 0;
        bytes = size;
    }
    if (offset >= size || bytes > size) return HOST_DS_ERR_INVALIDPARAM;
    buffer->device->mutex.lock();
    if (buffer->lost) {
        buffer->device->mutex.unlock();
        return HOST_DS_ERR_BUFFERLOST;
    }
    uint8_t *base = buffer->data->data();
    // In a 100-byte buffer, offset 80 and 50 bytes give 20 bytes at 80 and 30 at the start.
    const uint32_t first = std::min(bytes, size - offset);
    *region1 = base + offset;
    *bytes1 = first;
    *region2 = bytes > first ? base : nullptr;
    *bytes2 = bytes - first;
    return HOST_DS_OK;
}

HostDsResult host_ds_unlock(HostDsBuffer *buffer) {
    if (!buffer) return HOST_DS_ERR_INVALIDPARAM;
    buffer->device->mutex.unlock();
    return HOST_DS_OK;
}

// Leaves the cursor alone, so a stopped buffer resumes; a finished one was already rewound by
// mix_buffer.
HostDsResult host_ds_play(HostDsBuffer *buffer, uint32_t flags) {
    if (!buffer) return HOST_DS_ERR_INVALIDPARAM;
    std::lock_guard lock(buffer->device->mutex);
    if (buffer->lost) return HOST_DS_ERR_BUFFERLOST;
    buffer->looping = flags & HOST_DS_PLAY_LOOPING;
    buffer->playing = true;
    return HOST_DS_OK;
}

HostDsResult host_ds_stop(HostDsBuffer *buffer) {
    if (!buffer) return HOST_DS_ERR_INVALIDPARAM;
    std::lock_guard lock(buffer->device->mutex);
    buffer->playing = false;
    return HOST_DS_OK;
}

HostDsResult host_ds_get_current_position(HostDsBuffer *buffer, uint32_t *play,
                                          uint32_t *write) {
    if (!buffer) return HOST_DS_ERR_INVALIDPARAM;
    std::lock_guard lock(buffer->device->mutex);
    const uint32_t p = static_cast<uint32_t>(buffer->position >> 32);
    if (play) *play = p;
    if (write) *write = p;
    return HOST_DS_OK;
}

HostDsResult host_ds_set_current_position(HostDsBuffer *buffer, uint32_t position) {
    if (!buffer) return HOST_DS_ERR_INVALIDPARAM;
    std::lock_guard lock(buffer->device->mutex);
    // Positions past the end wrap: 130 in a 100-byte buffer becomes 30. host_ds_create_buffer
    // rejects size 0, so the modulo is defined.
    buffer->position = static_cast<uint64_t>(position % buffer->data->size()) << 32;
    return HOST_DS_OK;
}

HostDsResult host_ds_set_frequency(HostDsBuffer *buffer, int frequency) {
    if (!buffer) return HOST_DS_ERR_INVALIDPARAM;
    // The flags are set only at creation, so they are read without the mutex.
    if (!(buffer->flags & HOST_DS_CTRL_FREQUENCY)) return HOST_DS_ERR_CONTROLUNAVAIL;
    if (frequency < kHostDsMinFrequency || frequency > kHostDsMaxFrequency) {
        return HOST_DS_ERR_INVALIDPARAM;
    }
    std::lock_guard lock(buffer->device->mutex);
    buffer->frequency = frequency;
    return HOST_DS_OK;
}

HostDsResult host_ds_get_frequency(HostDsBuffer *buffer, int *frequency) {
    if (!buffer) return HOST_DS_ERR_INVALIDPARAM;
    std::lock_guard lock(buffer->device->mutex);
    *frequency = buffer->frequency;
    return HOST_DS_OK;
}

HostDsResult host_ds_set_volume(HostDsBuffer *buffer, int volume) {
    if (!buffer) return HOST_DS_ERR_INVALIDPARAM;
    if (!(buffer->flags & HOST_DS_CTRL_VOLUME)) return HOST_DS_ERR_CONTROLUNAVAIL;
    if (volume < kHostDsVolumeMin || volume > 0) return HOST_DS_ERR_INVALIDPARAM;
    std::lock_guard lock(buffer->device->mutex);
    buffer->volume = volume;
    update_gains(buffer);
    return HOST_DS_OK;
}

HostDsResult host_ds_set_pan(HostDsBuffer *buffer, int pan) {
    if (!buffer) return HOST_DS_ERR_INVALIDPARAM;
    if (!(buffer->flags & HOST_DS_CTRL_PAN)) return HOST_DS_ERR_CONTROLUNAVAIL;
    if (pan < -10000 || pan > 10000) return HOST_DS_ERR_INVALIDPARAM;
    std::lock_guard lock(buffer->device->mutex);
    buffer->pan = pan;
    update_gains(buffer);
    return HOST_DS_OK;
}

HostDsResult host_ds_get_volume(HostDsBuffer *buffer, int *volume) {
    if (!buffer) return HOST_DS_ERR_INVALIDPARAM;
    std::lock_guard lock(buffer->device->mutex);
    *volume = buffer->volume;
    return HOST_DS_OK;
}

HostDsResult host_ds_get_pan(HostDsBuffer *buffer, int *pan) {
    if (!buffer) return HOST_DS_ERR_INVALIDPARAM;
    std::lock_guard lock(buffer->device->mutex);
    *pan = buffer->pan;
    return HOST_DS_OK;
}

// Also turns false without host_ds_stop, when a one-shot ends or buffers are lost.
bool host_ds_is_playing(HostDsBuffer *buffer) {
    if (!buffer) return false;
    std::lock_guard lock(buffer->device->mutex);
    return buffer->playing;
}

// Doesn't resume playback, which the loss stopped; a buffer that isn't lost keeps its samples.
HostDsResult host_ds_restore(HostDsBuffer *buffer) {
    if (!buffer) return HOST_DS_ERR_INVALIDPARAM;
    std::lock_guard lock(buffer->device->mutex);
    if (buffer->lost) {
        // Every buffer sharing the memory gets it back, emptied.
        std::fill(buffer->data->begin(), buffer->data->end(), uint8_t(0));
        buffer->lost = false;
    }
    return HOST_DS_OK;
}

void host_ds_mix(HostDsDevice *device, int16_t *out, int frames) {
    // Sums of one callback's worth at a time, on the stack: the callback allocates nothing.
    constexpr int kChunk = 512;
    int32_t sums[2 * kChunk];
    std::lock_guard lock(device->mutex);
    for (int done = 0; done < frames;) {
        const int n = std::min(kChunk, frames - done);
        // Sums stay 32-bit until all buffers are in, so clipping happens once: 30000 plus 10000 is
        // written as 32767.
        std::fill_n(sums, 2 * n, 0);
        for (HostDsBuffer *b : device->buffers) {
            if (b->playing && !b->lost) mix_buffer(b, sums, n);
        }
        for (int i = 0; i < 2 * n; ++i) {
            out[2 * done + i] = static_cast<int16_t>(std::clamp(sums[i], -32768, 32767));
        }
        done += n;
    }
}

void host_ds_lose_buffers(HostDsDevice *device) {
    std::lock_guard lock(device->mutex);
    for (HostDsBuffer *b : device->buffers) {
        b->lost = true;
        b->playing = false;
    }
}
