// The software mixer of the waveOut and read-back drivers: 8-bit unsigned
// mono sample blocks, resampled to the output rate at creation, mixed one
// fragment at a time in fixed point into 8-bit unsigned or 16-bit signed
// output. Volume and pan become 32 levels per side; a level change waits for
// the waveform's next zero crossing; only the loudest voice sides up to the
// voice limit sound. Not thread-safe: the waveOut driver calls it under its
// audio mutex.
#pragma once

#include <cstdint>

struct VelkSound;

struct VelkMixer {
    void *output;          // the fragment being mixed (8-bit interleaved, or int16_t)
    int32_t *left_sums;    // samples_per_fragment sums
    int32_t *right_sums;   // the same, stereo output only
    int voice_limit;       // voice sides that may sound at once
    int stereo;
    int rate;              // output rate in Hz
    int samples_per_fragment;
    int bits16;            // 16-bit signed output instead of 8-bit unsigned
};

// Shared by a sound and its copies.
struct VelkSampleBlock {
    int32_t reference_count;
    int32_t length;   // samples, >= 1
    uint8_t *samples; // length + 3 bytes, the spare ones silence
};

struct VelkVoice;

struct VelkVoiceSide {
    VelkVoice *owner;
    VelkVoiceSide *next;
    VelkVoiceSide *previous;
    int32_t position;  // offset of the current sample in the block
    uint32_t fraction; // of a sample, 2^32 = 1
    int level;         // 0..31
    int applied_level; // the level mixed last
};

enum : unsigned {
    VELK_VOICE_LOOP = 1u << 0,
    VELK_VOICE_LINKED = 1u << 1,
    VELK_VOICE_STEREO = 1u << 2,
    VELK_VOICE_RESTART = 1u << 3,
    VELK_VOICE_FINISHED = 1u << 4,
};

struct VelkVoice {
    VelkVoiceSide left;
    VelkVoiceSide right;
    int stored_rate; // the rate of the stored samples (the output rate at creation)
    int rate;        // playback rate
    int volume;      // 0..32767
    int pan;         // -32768 .. 32767
    unsigned flags;
    VelkSampleBlock *samples;
};

constexpr int kVelkMixLevels = 32;
// Longest block a sound may have, in samples.
constexpr int64_t kVelkMixMaxLength = int64_t(1) << 24;

// The driver's sound handle and the voice are one object.
inline VelkVoice *velk_mix_voice(VelkSound *sound) { return reinterpret_cast<VelkVoice *>(sound); }
inline VelkSound *velk_mix_sound(VelkVoice *voice) { return reinterpret_cast<VelkSound *>(voice); }

// A new stopped, unlinked voice of count samples at source_rate Hz (0: taken
// as the mixer rate), resampled to the mixer rate. Null when count <= 0, the
// rate is negative, the resampled length is 0 or above kVelkMixMaxLength, or
// memory runs out.
VelkSound *velk_mix_sound_create(VelkMixer *mixer, int count, const unsigned char *samples,
                                 int source_rate);
// A new unlinked voice with the same settings, sharing the samples; null when
// memory runs out.
VelkSound *velk_mix_sound_copy(VelkSound *sound);
void velk_mix_sound_free(VelkSound *sound);
// Starts from the block start in the next fragment.
int velk_mix_sound_play(VelkSound *sound);
// Silenced at the next zero crossing; unlinked after the next fragment.
int velk_mix_sound_stop(VelkSound *sound);
// A negative rate is refused (0, rate kept).
int velk_mix_set_rate(VelkSound *sound, int rate);
int velk_mix_set_volume(VelkSound *sound, int volume);
int velk_mix_set_pan(VelkSound *sound, int pan);
int velk_mix_set_loop(VelkSound *sound, int loop);
// Offset from the block start while playing, else 0.
int velk_mix_sound_position(VelkSound *sound);
// Writes count samples into the block from position (taken modulo the
// length) on, wrapping; of more than the block's length only the last ones,
// the position moving on by the rest. 0 for a negative count or null samples.
int velk_mix_sound_write(VelkSound *sound, int count, const unsigned char *samples, int position);
// Mixes one fragment into mixer->output.
int velk_mix_fragment(VelkMixer *mixer);

// The part of a block write that lands: where it starts in the block and
// which samples go there (at most the block's length). The DirectSound driver
// writes its kept block the same way. False when nothing is written.
struct VelkBlockWrite {
    int32_t position;
    int32_t count;
    const unsigned char *samples;
};
bool velk_block_write(VelkSampleBlock *block, int count, const unsigned char *samples,
                      int position, VelkBlockWrite *out);
// A block of length samples (>= 1) with reference count 1, the spare bytes
// silence; null when memory runs out.
VelkSampleBlock *velk_block_new(int32_t length);
// Drops one reference and frees the block at 0.
void velk_block_release(VelkSampleBlock *block);

// Unlinks every voice from the level lists. A closing driver calls it, so
// voices left playing never outlive their mixer in the lists.
void velk_mix_clear_lists();
// Row level-1 of the volume table (level 1..31), built on first use.
const int8_t *velk_mix_volume_row(int level);
// The head of a level list, for tests.
VelkVoiceSide *velk_mix_list_head(int right, int level);
