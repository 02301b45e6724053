// Engine sound: every bike's engine is synthesised, not sampled. A pulse of a
// fixed shape is fired at the engine's firing rate into a resonator that
// models the exhaust pipe as 16 delayed reflections; the 8-bit result is
// written into a looping sound a little ahead of its play position. Each
// frame the sound's rate follows the Doppler shift between bike and
// listener, its volume falls off with distance and its pan follows the
// listener's right-hand side. A bike's exhaust comes from a ".pipeinfo" file
// named after its graphics.
//
// The 40 records (one per race slot) are this component's module state: their
// rings are 5 MiB, too large for the race's slot record.
#pragma once

#include <cstdint>

struct BikeState;
struct VelkAudio;
struct VelkSound;

constexpr int kEngineRingSize = 32768;   // ring samples, also the stream's length
constexpr int kEnginePulseSize = 1024;   // samples of one firing pulse
constexpr int kEngineTaps = 16;          // exhaust reflections
constexpr int kEngineAhead = 4410;       // samples kept ahead of the play position
constexpr int kEngineMaxSamples = 8820;  // synthesised per update at most
constexpr int kEngineStartWrite = 11025; // write position after set-up
constexpr float kEngineRate = 44100.0f;  // Hz the synthesis assumes
constexpr float kSpeedOfSound = 1140.63f; // ft/s

struct EngineSoundParams {
    const float *pulse_table;   // kEnginePulseSize floats, one firing pulse
    float firings_per_rev;      // 0.5 four-stroke, 1.0 two-stroke
    float misfire_torque;       // at or below: every pulse misfires
    float firing_torque;        // at or above: none does
    float idle_excitation;      // pulse amplitude at throttle 0
    float full_excitation;      // ... and at throttle 1
    int32_t tap_offset[kEngineTaps]; // 32768 - the tap's delay in samples
    float tap_gain[kEngineTaps];
};

struct EngineSound {
    VelkSound *stream; // null without audio
    EngineSoundParams params;
    float ring[kEngineRingSize]; // synthesised output, the resonator's memory
    float excitation;            // current pulse amplitude
    float firing_rate;           // pulses per second
    float gain;                  // volume multiplier; demo playback sets 1 or 0 per frame
    int32_t write_position;      // next ring (and stream) sample, 0..32767
    uint32_t phase;              // within the current pulse, 24-bit fixed point
    int32_t pulse_count;         // pulses fired
    int32_t misfire;             // 1: the current pulse misfires
};

// The record of race slot 0..39 (slot is clamped into range).
EngineSound &engsound_slot(int slot);

// The audio driver new streams are made on; null (the default) makes none.
// Start-up sets it after audio opens, shutdown clears it before the close.
void engsound_set_audio(VelkAudio *audio);

// Sets taps first..last from a pipe of length ft: one tap is the pipe's echo
// (gain reflection); several spread their delays over the spread (at most the
// length) with gains reflection / taps. first is clamped into 0..15, last into
// first..15. Delays are clamped into 0..32767 samples. Returns 0 and changes
// nothing when a value is not finite or params is null.
int engsound_set_pipe_taps(EngineSoundParams *params, float length, float spread,
                           float reflection, int first, int last);

// The built-in blocks (made on first use): four-stroke and two-stroke.
const EngineSoundParams &engsound_default_params(int two_stroke);

// Applies a ".pipeinfo" file: taps 0..15 are first silenced (length 1,
// spread 1, reflection 0), then every "pipe" line is applied in order. 0 when
// the file does not open (params unchanged).
int engsound_read_pipe_file(EngineSoundParams *params, const char *name);

// The pipe file a bike texture name leads to ("@kx125-alt1.png" tries
// "@kx125-alt1.pipeinfo", then "@kx125.pipeinfo"), else the default file of
// the engine type ("@default125.pipeinfo" two-stroke, "@default250f.pipeinfo"
// four-stroke); the built-in taps stay when none opens. Returns the name that
// was read, or an empty string.
const char *engsound_apply_pipe_files(EngineSoundParams *params, const char *texture_name,
                                      int two_stroke);

// Sets up a bike's sound: a stream of 32768 silent samples at the driver's
// rate, looping, volume 0, playing (none without audio); state reset; the
// block by the engine type (four-stroke without a bike); the pipe file from
// texture_name, else the bike's own texture name. Any earlier stream of the
// record is freed first.
void engsound_bike_init(EngineSound *sound, BikeState *bike, const char *texture_name);

// One frame: synthesises up to 8820 samples so the writer sits 4410 ahead of
// the play position, then sets rate (Doppler), volume (falloff, volume 0..1
// times the record's gain) and pan from the listener. Nothing without a stream.
void engsound_update(BikeState *bike, EngineSound *sound, int slot, float volume);

// Frees the stream and clears it. Null does nothing.
void engsound_free(EngineSound *sound);

// The engine sound's own 15-bit generator (0..32767), seeded once at the
// first set-up; tests reseed it.
int engsound_rand15();
void engsound_seed_random(uint32_t seed);

// What the synthesis reads of a bike each frame.
struct EngineInput {
    float rpm, throttle, torque;
};
// Synthesises n (0..8820) samples into the ring from the write position on,
// advancing it; the production loop behind engsound_update.
void engsound_synthesise(EngineSound *sound, const EngineInput &in, int n);
// The byte of a synthesised sample: clamp(round(y * 127 + 127), 0, 255).
uint8_t engsound_sample_byte(float y);

// Listener rules of one frame: rate in Hz, volume 0..32767 and pan
// -32767..32767 for a bike at bike_pos moving at bike_vel.
struct EngineMix {
    int rate, volume, pan;
};
EngineMix engsound_mix(const float bike_pos[3], const float bike_vel[3], float volume,
                       float gain);

// Frees every stream and resets the records (tests).
void engsound_reset();
