/*
 * Gives each sound a device buffer of its own and keeps its samples in a block besides, from which
 * a lost buffer is filled again. Creating a sound stores the block, makes and fills the buffer,
 * then applies volume and pan; the volume and pan setters change the sound's record first and pass
 * it on through velk_ds_apply. Copies share the block by reference count but have their own
 * volume, pan and loop flag. Sounds point to the driver record, so it must stay open while they
 * are in use.
 */
#include "platform/velk_dsound.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kDefaultRate = 22050;

struct DsModule {
    int16_t attenuation[1025] = {};
    bool built = false;
};

DsModule g_ds;

const int16_t *attenuation_table() {
    if (!g_ds.built) {
        // Set by hand, as the logarithm of 0 has no finite value.
        g_ds.attenuation[0] = -10000;
        for (int i = 1; i < 1024; ++i) {
            // Works out as 2000 * log10(i / 1024), cut toward zero: entry 512 is -602, entry 1 is
            // -6020.
            g_ds.attenuation[i] = static_cast<int16_t>(
                std::trunc(2000.0 * std::log10(i / 1024.0 * 100000.0) - 10000.0));
        }
        g_ds.attenuation[1024] = 0;
        g_ds.built = true;
    }
    return g_ds.attenuation;
}

VelkSound *handle(VelkDsSound *s) { return reinterpret_cast<VelkSound *>(s); }

// Copies n samples into the buffer from offset on, through its two regions.
HostDsResult copy_in(HostDsBuffer *buffer, uint32_t offset, uint32_t n,
                     const unsigned char *samples, bool whole) {
    uint8_t *r1 = nullptr, *r2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    const HostDsResult r = host_ds_lock(buffer, offset, n, whole, &r1, &n1, &r2, &n2);
    // A refused lock gave no memory, so there is nothing to copy or unlock.
    if (r != HOST_DS_OK) return r;
    std::memcpy(r1, samples, n1);
    // A range that runs past the buffer's end continues in the second region, with the samples
    // after the first n1.
    if (r2) std::memcpy(r2, samples + n1, n2);
    host_ds_unlock(buffer);
    return HOST_DS_OK;
}

// Also takes down a half-built sound from velk_ds_sound_create, whose buffer or block may still be
// null.
void free_sound(VelkDsSound *s) {
    host_ds_buffer_release(s->buffer);
    velk_block_release(s->samples);
    std::free(s);
}

} // namespace

int velk_ds_attenuation(int i) { return i >= 0 && i <= 1024 ? attenuation_table()[i] : 0; }

int velk_ds_level(int volume) {
    if (volume < 0) return -10000;
    if (volume > 32767) return 0;
    const int16_t *t = attenuation_table();
    // The upper bits pick the entry and the low five the place between it and the next. Volume
    // 16384 is entry 512 exactly; 32767 gives 1023, so i + 1 stays within the table.
    const int i = volume >> 5;
    // The interpolation is shifted before it is added: volume 32767 centred gives -603.
    return t[i] + (((t[i + 1] - t[i]) * (volume & 31)) >> 5);
}

int velk_ds_apply(VelkDsSound *sound) {
    const int p = sound->pan;
    // The device's pan runs from -10000 to 10000 and its sign tells which side is quieter: p = 0
    // gives 0, 32767 gives 10000 and -32767 gives -10000.
    const int pan_value = p >= 0 ? -velk_ds_level(32767 - p) : velk_ds_level(p + 32767);
    // The factor is 16384 when centred and 32767 when fully panned. The product is at most 32767 *
    // 32767, which fits an int.
    const int volume_value = velk_ds_level(sound->volume * (std::abs(p) / 2 + 16384) / 32768);
    const bool ok = host_ds_set_volume(sound->buffer, volume_value) == HOST_DS_OK;
    // The pan call stands before ok, so the pan is set even when setting the volume failed.
    return host_ds_set_pan(sound->buffer, pan_value) == HOST_DS_OK && ok;
}

int velk_ds_buffer_fill(VelkDsSound *sound) {
    const VelkSampleBlock *b = sound->samples;
    const HostDsResult r =
        copy_in(sound->buffer, 0, static_cast<uint32_t>(b->length), b->samples, true);
    if (r == HOST_DS_OK) return 1;
    if (r == HOST_DS_ERR_BUFFERLOST) {
        // Restored memory holds nothing: fill it again, so the next play
        // plays the sound.
        host_ds_restore(sound->buffer);
        copy_in(sound->buffer, 0, static_cast<uint32_t>(b->length), b->samples, true);
    }
    // Stays 0 even when the refill worked: the caller learns that the buffer had been lost, and
    // velk_ds_sound_create gives up the sound.
    return 0;
}

namespace {

VelkAudio *open_device(VelkWindow *window, bool output) {
    auto *rec = static_cast<VelkDsRecord *>(std::calloc(1, sizeof(VelkDsRecord)));
    if (!rec) return nullptr;
    // The cooperative level is set only on a device that was created; either failure ends in the
    // same cleanup.
    if (host_ds_create(output, &rec->device) != HOST_DS_OK ||
        host_ds_set_cooperative_level(rec->device, window, HOST_DS_COOP_NORMAL) != HOST_DS_OK) {
        host_ds_release(rec->device);
        std::free(rec);
        return nullptr;
    }
    return reinterpret_cast<VelkAudio *>(rec);
}

} // namespace

VelkAudio *velk_ds_open(VelkWindow *window) { return open_device(window, true); }

VelkAudio *velk_ds_open_without_output() { return open_device(nullptr, false); }

HostDsDevice *velk_ds_device(VelkAudio *audio) {
    return audio ? reinterpret_cast<VelkDsRecord *>(audio)->device : nullptr;
}

VelkAudio *velk_ds_open_readback(VelkWindow *, int, int) { return nullptr; }

// The record keeps no list of its sounds, so none of them is freed here.
void velk_ds_close(VelkAudio *audio) {
    auto *rec = reinterpret_cast<VelkDsRecord *>(audio);
    if (!rec) return;
    host_ds_release(rec->device);
    std::free(rec);
}

int velk_ds_update(VelkAudio *) { return 1; }

const unsigned char *velk_ds_read_back(VelkAudio *) { return nullptr; }

VelkSound *velk_ds_sound_create(VelkAudio *audio, int count, const unsigned char *samples,
                                int rate) {
    auto *rec = reinterpret_cast<VelkDsRecord *>(audio);
    if (!rec || count <= 0 || !samples || rate < 0) return nullptr;
    // The zeroed record already means centred and not looping; only the volume needs a value.
    auto *s = static_cast<VelkDsSound *>(std::calloc(1, sizeof(VelkDsSound)));
    if (!s) return nullptr;
    s->driver = rec;
    s->volume = 32767;
    s->samples = velk_block_new(count);
    if (!s->samples) {
        free_sound(s);
        return nullptr;
    }
    std::memcpy(s->samples->samples, samples, static_cast<size_t>(count));
    HostDsBufferDesc desc{};
    // In DirectSound a buffer made without frequency control refuses a rate change, so
    // velk_ds_sound_set_rate works just for sounds created with rate 0.
    desc.flags = HOST_DS_STATIC | HOST_DS_CTRL_VOLUME | HOST_DS_CTRL_PAN |
                 (rate == 0 ? uint32_t(HOST_DS_CTRL_FREQUENCY) : 0u);
    // One sample is one byte, so the count is the buffer's size.
    desc.bytes = static_cast<uint32_t>(count);
    desc.frequency = rate ? rate : kDefaultRate;
    if (host_ds_create_buffer(rec->device, desc, &s->buffer) != HOST_DS_OK ||
        !velk_ds_buffer_fill(s)) {
        free_sound(s);
        return nullptr;
    }
    // The buffer plays as its record says (full volume, centred) from the start.
    velk_ds_apply(s);
    return handle(s);
}

VelkSound *velk_ds_sound_copy(VelkSound *sound) {
    VelkDsSound *src = velk_ds_sound(sound);
    if (!src) return nullptr;
    auto *s = static_cast<VelkDsSound *>(std::calloc(1, sizeof(VelkDsSound)));
    if (!s) return nullptr;
    // Done before the block's count is raised, so a failure here has only the new record to free.
    if (host_ds_duplicate(src->driver->device, src->buffer, &s->buffer) != HOST_DS_OK) {
        std::free(s);
        return nullptr;
    }
    s->driver = src->driver;
    s->samples = src->samples;
    ++s->samples->reference_count;
    s->volume = src->volume;
    s->pan = src->pan;
    s->loop = src->loop;
    return handle(s);
}

void velk_ds_sound_free(VelkSound *sound) {
    if (VelkDsSound *s = velk_ds_sound(sound)) free_sound(s);
}

int velk_ds_sound_play(VelkSound *sound) {
    VelkDsSound *s = velk_ds_sound(sound);
    if (!s) return 0;
    // Rewound each time: playing a sound that is already running starts it over.
    host_ds_set_current_position(s->buffer, 0);
    const HostDsResult r = host_ds_play(s->buffer, s->loop ? uint32_t(HOST_DS_PLAY_LOOPING) : 0u);
    if (r == HOST_DS_ERR_BUFFERLOST) {
        velk_ds_buffer_fill(s);
        return 0;
    }
    return r == HOST_DS_OK;
}

int velk_ds_sound_stop(VelkSound *sound) {
    VelkDsSound *s = velk_ds_sound(sound);
    return s && host_ds_stop(s->buffer) == HOST_DS_OK;
}

int velk_ds_sound_set_rate(VelkSound *sound, int rate) {
    VelkDsSound *s = velk_ds_sound(sound);
    return s && host_ds_set_frequency(s->buffer, rate) == HOST_DS_OK;
}

int velk_ds_sound_set_volume(VelkSound *sound, int volume) {
    VelkDsSound *s = velk_ds_sound(sound);
    if (!s) return 0;
    // Clamped here: the apply multiplies it by up to 32767.
    s->volume = std::clamp(volume, 0, 32767);
    return velk_ds_apply(s);
}

int velk_ds_sound_set_pan(VelkSound *sound, int pan) {
    VelkDsSound *s = velk_ds_sound(sound);
    if (!s) return 0;
    // -32768 becomes -32767, which keeps p + 32767 in velk_ds_apply from falling below 0.
    s->pan = std::clamp(pan, -32767, 32767);
    return velk_ds_apply(s);
}

int velk_ds_sound_set_loop(VelkSound *sound, int loop) {
    VelkDsSound *s = velk_ds_sound(sound);
    if (!s) return 0;
    // Read at the next play; a sound already playing goes on as it was started.
    s->loop = loop;
    return 1;
}

int velk_ds_sound_get_position(VelkSound *sound) {
    VelkDsSound *s = velk_ds_sound(sound);
    uint32_t play = 0;
    if (!s || host_ds_get_current_position(s->buffer, &play, nullptr) != HOST_DS_OK) return 0;
    // The device counts bytes, which equal samples in 8-bit mono. A result of 0 can also mean a
    // failed query.
    return static_cast<int>(play);
}

int velk_ds_sound_write(VelkSound *sound, int count, const unsigned char *samples, int position) {
    VelkDsSound *s = velk_ds_sound(sound);
    if (!s || count < 0 || (count > 0 && !samples)) return 0;
    VelkBlockWrite w{};
    // The kept block is handled before the buffer, and w receives the range to copy on. With
    // nothing to copy the call still counts as done.
    if (!velk_block_write(s->samples, count, samples, position, &w)) return 1;
    const HostDsResult r = copy_in(s->buffer, static_cast<uint32_t>(w.position),
                                   static_cast<uint32_t>(w.count), w.samples, false);
    if (r == HOST_DS_ERR_BUFFERLOST) {
        // Fills the whole buffer from the block as velk_block_write left it, not just the range in
        // w.
        velk_ds_buffer_fill(s);
        return 0;
    }
    return r == HOST_DS_OK;
}

// Filled by position, so the order must follow the fields of VelkDriverTable. Neighbours such as
// play and stop have the same signature, and swapping them would still compile.
const VelkDriverTable velk_ds_driver = {
    velk_ds_open,
    velk_ds_open_readback,
    velk_ds_close,
    velk_ds_update,
    velk_ds_read_back,
    velk_ds_sound_create,
    velk_ds_sound_copy,
    velk_ds_sound_free,
    velk_ds_sound_play,
    velk_ds_sound_stop,
    velk_ds_sound_set_rate,
    velk_ds_sound_set_volume,
    velk_ds_sound_set_pan,
    velk_ds_sound_set_loop,
    velk_ds_sound_get_position,
    velk_ds_sound_write,
};
