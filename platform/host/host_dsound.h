// Stand-in for the DirectSound calls the DirectSound driver makes: secondary
// buffers of 8-bit mono PCM with a play cursor, frequency, volume, pan and
// looping, all mixed into one SDL2 audio device in callback mode (signed
// 16-bit stereo, 44100 Hz; SDL converts to the hardware). The mixing is a
// plain function the callback calls, so tests can run it directly.
#pragma once

#include <cstdint>

struct HostDsDevice;
struct HostDsBuffer;

// Results, as the original interface reports them.
enum HostDsResult : int {
    HOST_DS_OK = 0,
    HOST_DS_ERR_BUFFERLOST,
    HOST_DS_ERR_INVALIDPARAM,
    HOST_DS_ERR_CONTROLUNAVAIL,
    HOST_DS_ERR_OUTOFMEMORY,
    HOST_DS_ERR_NODRIVER,
};

// Buffer capabilities.
enum : uint32_t {
    HOST_DS_CTRL_FREQUENCY = 1u << 0,
    HOST_DS_CTRL_PAN = 1u << 1,
    HOST_DS_CTRL_VOLUME = 1u << 2,
    HOST_DS_STATIC = 1u << 3,
};

enum : uint32_t { HOST_DS_PLAY_LOOPING = 1u };
enum : int { HOST_DS_COOP_NORMAL = 1 };

constexpr int kHostDsOutputRate = 44100;
constexpr int kHostDsMinFrequency = 100;
constexpr int kHostDsMaxFrequency = 1000000;
constexpr int kHostDsVolumeMin = -10000; // hundredths of a decibel; silence

struct HostDsBufferDesc {
    uint32_t flags;    // HOST_DS_CTRL_*, HOST_DS_STATIC
    uint32_t bytes;    // >= 1; one byte per sample
    int frequency;     // Hz
};

// The device. With output, SDL's audio starts and the default device opens
// running; without, nothing plays until host_ds_mix is called (tests).
HostDsResult host_ds_create(bool output, HostDsDevice **out);
// Accepts any window handle, null too.
HostDsResult host_ds_set_cooperative_level(HostDsDevice *device, void *window, int level);
// Releases the device and every buffer still made from it.
void host_ds_release(HostDsDevice *device);

HostDsResult host_ds_create_buffer(HostDsDevice *device, const HostDsBufferDesc &desc,
                                   HostDsBuffer **out);
// A buffer sharing the samples of another, with its own cursor and settings
// copied from it; stopped.
HostDsResult host_ds_duplicate(HostDsDevice *device, HostDsBuffer *original, HostDsBuffer **out);
void host_ds_buffer_release(HostDsBuffer *buffer);

// Locks bytes from offset (0 with whole: the entire buffer): up to two
// regions, the second after the wrap. The device's mutex is held until
// host_ds_unlock, so the mixing never reads a region being written.
HostDsResult host_ds_lock(HostDsBuffer *buffer, uint32_t offset, uint32_t bytes, bool whole,
                          uint8_t **region1, uint32_t *bytes1, uint8_t **region2,
                          uint32_t *bytes2);
HostDsResult host_ds_unlock(HostDsBuffer *buffer);

HostDsResult host_ds_play(HostDsBuffer *buffer, uint32_t flags);
HostDsResult host_ds_stop(HostDsBuffer *buffer);
// Play cursor: the next byte to play.
HostDsResult host_ds_get_current_position(HostDsBuffer *buffer, uint32_t *play,
                                          uint32_t *write);
HostDsResult host_ds_set_current_position(HostDsBuffer *buffer, uint32_t position);
// 100..1000000 Hz, only with HOST_DS_CTRL_FREQUENCY; the frequency is kept on failure.
HostDsResult host_ds_set_frequency(HostDsBuffer *buffer, int frequency);
HostDsResult host_ds_get_frequency(HostDsBuffer *buffer, int *frequency);
// -10000 (silence) .. 0 hundredths of a decibel.
HostDsResult host_ds_set_volume(HostDsBuffer *buffer, int volume);
// -10000 (left) .. 10000 (right): attenuates the other side.
HostDsResult host_ds_set_pan(HostDsBuffer *buffer, int pan);
HostDsResult host_ds_get_volume(HostDsBuffer *buffer, int *volume);
HostDsResult host_ds_get_pan(HostDsBuffer *buffer, int *pan);
bool host_ds_is_playing(HostDsBuffer *buffer);
// A lost buffer gets its memory back, contents undefined (here: zero).
HostDsResult host_ds_restore(HostDsBuffer *buffer);

// Mixes frames of interleaved signed 16-bit stereo at kHostDsOutputRate from
// every playing buffer, advancing their cursors.
void host_ds_mix(HostDsDevice *device, int16_t *out, int frames);

// Marks every buffer of the device lost, as when the device goes away.
void host_ds_lose_buffers(HostDsDevice *device);
