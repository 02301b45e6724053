/*
 * Turns engine state into exhaust samples and keeps them flowing into a looping stream.
 * engsound_bike_init copies the default block for the engine type, lets a pipe file replace its
 * taps and starts the stream. engsound_update then tops up ring and stream through
 * engsound_synthesise and sets rate, volume and pan from engsound_mix. The ring is output buffer
 * and resonator memory at once, and its indices are also the stream's. The bikes share the
 * generator and scratch buffers in g_es, so their updates must run one after another.
 */
#include "game/engine_sound.h"

#include "bike/bike.h"
#include "bike/step.h"
#include "core/random.h"
#include "core/text_scan.h"
#include "core/vfile.h"
#include "game/camera.h"
#include "game/race.h"
#include "platform/velk_audio.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kPhaseOne = 1u << 24;
constexpr float kMaxFiringRate = 22050.0f; // keeps a pulse step below 2^23
constexpr uint32_t kRandomSeed = 0x5eed1e55u;

// Params blocks, and the copies in the bikes' records, point into pulse_four and pulse_two, so
// this object must not move.
struct EngineSoundModule {
    EngineSound sounds[kRaceSlots];
    VelkAudio *audio = nullptr;
    int defaults_built = 0;
    float pulse_four[kEnginePulseSize];
    float pulse_two[kEnginePulseSize];
    EngineSoundParams four{}, two{};
    int random_seeded = 0;
    Mt19937 random{};
    // Shared by every bike's update: the tap sums of one block and the bytes
    // written to the stream.
    float sums[kEngineMaxSamples];
    uint8_t bytes[kEngineMaxSamples];
    uint8_t silence[kEngineRingSize];
    std::string pipe_name; // the last pipe file read
};

EngineSoundModule g_es;

void build_defaults() {
    if (g_es.defaults_built) return;
    for (int i = 0; i < kEnginePulseSize; ++i) {
        const double x = double(i) / 1023.0;
        // The rectified sine stays within -0.25..0.25 and is close to 0 at both x = 0 and x = 1,
        // so repeated pulses join without a step. The burst added in the first quarter fades to
        // nothing at x = 0.25.
        double four = (std::fabs(std::sin(3 * kPi * x + 0.5246)) - 0.5) * 0.5;
        double two = 0;
        if (x < 0.25) {
            four += std::sin(16 * kPi * x) * (1 - 4 * x);
            two = std::sin(8 * kPi * x) * (1 - 4 * x);
        }
        g_es.pulse_four[i] = float(four);
        g_es.pulse_two[i] = float(two);
    }
    struct Block {
        EngineSoundParams *params;
        const float *pulse;
        float firings, misfire, firing, idle, full, length, spread, reflection;
    };
    const Block blocks[] = {
        {&g_es.four, g_es.pulse_four, 0.5f, -2.5f, 2.5f, 0.5f, 1.0f, 5.0f, 0.9182072f, -0.85f},
        {&g_es.two, g_es.pulse_two, 1.0f, -3.5f, 3.5f, 0.75f, 1.0f, 1.75f, 0.3f, -0.75f},
    };
    for (const Block &b : blocks) {
        EngineSoundParams &p = *b.params;
        p.pulse_table = b.pulse;
        p.firings_per_rev = b.firings;
        p.misfire_torque = b.misfire;
        p.firing_torque = b.firing;
        p.idle_excitation = b.idle;
        p.full_excitation = b.full;
        engsound_set_pipe_taps(&p, b.length, b.spread, b.reflection, 0, 15);
    }
    std::memset(g_es.silence, 128, sizeof g_es.silence);
    g_es.defaults_built = 1;
}

// The phase step of one sample at a firing rate, in 24-bit fixed point.
uint32_t pulse_step(float rate) {
    if (!(rate > 0)) return 0;
    rate = std::min(rate, kMaxFiringRate);
    // At 10 pulses a second this is 10 / 44100 x 2^24 = 3804, about 4410 samples a pulse. Thanks
    // to the cap, one subtraction of kPhaseOne is enough to bring the phase back into range.
    return uint32_t(std::lround(rate / kEngineRate * float(kPhaseOne)));
}

// acc[i] += gain * src[i]: the loop the tap sums spend their time in.
void add_scaled(float *__restrict acc, const float *__restrict src, float gain, int n) {
    for (int i = 0; i < n; ++i) acc[i] += gain * src[i];
}

// The same for four taps in one pass, added in their order.
void add_scaled4(float *__restrict acc, const float *const *src, const float *gain, int n) {
    const float *__restrict s0 = src[0], *__restrict s1 = src[1], *__restrict s2 = src[2],
                            *__restrict s3 = src[3];
    const float g0 = gain[0], g1 = gain[1], g2 = gain[2], g3 = gain[3];
    for (int i = 0; i < n; ++i) acc[i] = (((acc[i] + g0 * s0[i]) + g1 * s1[i]) + g2 * s2[i]) + g3 * s3[i];
}

// A tap's delay as its read offset gives it: 0 reads the sample about to be
// overwritten.
int tap_delay(int32_t offset) { return int((uint32_t(kEngineRingSize) - uint32_t(offset)) & 32767u); }

// Missing trailing values keep their defaults, and the tap range is read only after all three
// floats: "pipe 4" sets a 4 ft pipe over taps 0..15, while "pipe 4 1 -0.8 0 7" leaves the last
// eight taps as they were.
void pipe_line(EngineSoundParams *params, const char *line) {
    if (std::strncmp(line, "pipe", 4) != 0) return;
    const char *p = line + 4;
    float v[3] = {5.0f, 0.9182072f, -0.85f};
    int taps[2] = {0, 15};
    int got = 0;
    while (got < 3 && text_scan_float(p, &v[got], &p)) ++got;
    if (got == 3)
        while (got < 5 && text_scan_int(p, &taps[got - 3], &p)) ++got;
    if (got == 0) return; // not even the length converts
    engsound_set_pipe_taps(params, v[0], v[1], v[2], taps[0], taps[1]);
}

} // namespace

EngineSound &engsound_slot(int slot) { return g_es.sounds[std::clamp(slot, 0, kRaceSlots - 1)]; }

void engsound_set_audio(VelkAudio *audio) { g_es.audio = audio; }

int engsound_set_pipe_taps(EngineSoundParams *params, float length, float spread,
                           float reflection, int first, int last) {
    if (!params || !std::isfinite(length) || !std::isfinite(spread) || !std::isfinite(reflection))
        return 0;
    first = std::clamp(first, 0, kEngineTaps - 1);
    last = last < first ? first : std::min(last, kEngineTaps - 1);
    const double m = std::min(length, spread);
    const int n = last - first + 1;
    const double c = kSpeedOfSound;
    for (int k = 0; k < n; ++k) {
        double along = length, gain = reflection;
        if (n > 1) {
            const double r = n - 1, q = k / r;
            // The shape runs from 0 at the first tap to 1 at the last, so the path shrinks from
            // the full length to length - m. The gain is shared out: -0.85 over 16 taps is
            // -0.053125 each.
            const double shape = (k + q * q) / n; // 0 .. 1
            along = length - m * shape;
            gain = double(reflection) / n;
        }
        // Clamped before the conversion: a hostile length must still read
        // inside the ring.
        const double delay = std::clamp(2 * 44100.0 * along / c, 0.0, 32767.0);
        // Storing ring size minus delay lets the reader step back by adding and masking, without
        // negative indices. For 5 ft, 2 x 44100 x 5 / 1140.63 = 386.6 is cut to 386 and stored as
        // 32382.
        params->tap_offset[first + k] = kEngineRingSize - int32_t(delay);
        params->tap_gain[first + k] = float(gain);
    }
    return 1;
}

const EngineSoundParams &engsound_default_params(int two_stroke) {
    build_defaults();
    return two_stroke ? g_es.two : g_es.four;
}

int engsound_read_pipe_file(EngineSoundParams *params, const char *name) {
    if (!params || !name || !*name) return 0;
    VFile *file = vfile_open(name, "rb");
    if (!file) return 0;
    // Silencing waits until the file has opened, so the caller can try another name with the taps
    // intact. Each line then overwrites its own tap range, so several lines can build one pipe.
    engsound_set_pipe_taps(params, 1.0f, 1.0f, 0.0f, 0, 15);
    char line[1024];
    while (vfile_gets(file, line, int(sizeof line))) {
        const size_t len = std::strlen(line);
        if (len + 1 == sizeof line && line[len - 1] != '\n') {
            // A longer line: its rest is not another line.
            int c;
            while ((c = vfile_getc(file)) >= 0 && c != '\n') {
            }
        }
        if (char *hash = std::strchr(line, '#')) *hash = 0;
        pipe_line(params, line);
    }
    vfile_close(file);
    return 1;
}

const char *engsound_apply_pipe_files(EngineSoundParams *params, const char *texture_name,
                                      int two_stroke) {
    g_es.pipe_name.clear();
    if (texture_name && *texture_name) {
        std::string stem = texture_name;
        const size_t slash = stem.rfind('/');
        const size_t part = slash == std::string::npos ? 0 : slash + 1;
        const size_t dot = stem.rfind('.');
        if (dot != std::string::npos && dot >= part) stem.erase(dot);
        // Each pass drops the last dash part of the file name, so the stem shrinks until a file
        // opens or no dash is left.
        for (;;) {
            const std::string name = stem + ".pipeinfo";
            if (engsound_read_pipe_file(params, name.c_str())) {
                g_es.pipe_name = name;
                return g_es.pipe_name.c_str();
            }
            const size_t dash = stem.rfind('-');
            if (dash == std::string::npos || dash < part) break;
            stem.erase(dash);
        }
    }
    const char *fallback = two_stroke ? "@default125.pipeinfo" : "@default250f.pipeinfo";
    if (engsound_read_pipe_file(params, fallback)) g_es.pipe_name = fallback;
    return g_es.pipe_name.c_str();
}

void engsound_bike_init(EngineSound *sound, BikeState *bike, const char *texture_name) {
    if (!sound) return;
    build_defaults();
    if (!g_es.random_seeded) engsound_seed_random(kRandomSeed);
    engsound_free(sound);
    if (g_es.audio) {
        sound->stream = velk_sound_create(g_es.audio, kEngineRingSize, g_es.silence, 0);
        if (sound->stream) {
            velk_sound_set_loop(sound->stream, 1);
            velk_sound_set_volume(sound->stream, 0);
            velk_sound_play(sound->stream);
        }
    }
    std::memset(sound->ring, 0, sizeof sound->ring);
    sound->excitation = 0;
    // With excitation 0 and a cleared ring the first pulse is silent. It lasts 4411 samples at
    // this rate, and at its end the synthesis takes its first amplitude and rate from the engine.
    sound->firing_rate = 10.0f;
    sound->gain = 1.0f;
    sound->write_position = kEngineStartWrite;
    sound->phase = 0;
    sound->pulse_count = 0;
    sound->misfire = 0;
    const int two = bike ? bike_is_two_stroke(bike) : 0;
    sound->params = engsound_default_params(two);
    const char *name = texture_name ? texture_name : bike ? bike_get_bike_texture_name(bike)
                                                          : nullptr;
    engsound_apply_pipe_files(&sound->params, name, two);
}

void engsound_free(EngineSound *sound) {
    if (!sound || !sound->stream) return;
    velk_sound_free(sound->stream);
    sound->stream = nullptr;
}

// Every bike draws from this one sequence, so what a bike gets depends on how many pulses the
// others fired before it.
int engsound_rand15() {
    if (!g_es.random_seeded) engsound_seed_random(kRandomSeed);
    return int(mt_next_state(&g_es.random) >> 17);
}

void engsound_seed_random(uint32_t seed) {
    mt_seed_state(&g_es.random, seed);
    g_es.random_seeded = 1;
}

// 0 becomes 127, 1 becomes 254 and -1 becomes 0. NaN fails the first test and gives 0, and both
// limits are handled before the cast, which is undefined for values an int can't hold.
uint8_t engsound_sample_byte(float y) {
    const float x = y * 127.0f + 127.0f;
    if (!(x > 0)) return 0;
    if (x >= 255.0f) return 255;
    const int whole = int(x);
    return uint8_t(whole + (x - float(whole) >= 0.5f ? 1 : 0));
}

void engsound_synthesise(EngineSound *sound, const EngineInput &in, int n) {
    n = std::clamp(n, 0, kEngineMaxSamples);
    if (!sound || n == 0) return;
    const EngineSoundParams &P = sound->params;
    const float *pulse = P.pulse_table ? P.pulse_table : engsound_default_params(0).pulse_table;
    const float rpm = std::isfinite(in.rpm) ? in.rpm : 0.0f;
    const float target = P.idle_excitation + (P.full_excitation - P.idle_excitation) * in.throttle;
    // The chance that a pulse fires properly. Torque 0 gives 0.5 on both built-in blocks; from
    // firing_torque up it is 1, which no draw exceeds, so no pulse misfires.
    const float chance = std::clamp((in.torque - P.misfire_torque) /
                                        (P.firing_torque - P.misfire_torque),
                                    0.0f, 1.0f);

    // A block may be no longer than the shortest non-zero delay, so every
    // tap it reads was written before it: its tap sums can be formed first,
    // each sample adding its taps in order, as the sample-by-sample loop does.
    int block = kEngineMaxSamples;
    // The built-in four-stroke taps run from 386 samples down to 315, so blocks are 315 long.
    // Silent taps count too: the silencing in engsound_read_pipe_file leaves tap 14 at 5 samples,
    // and a file that doesn't reset it runs in short blocks. Delay 0 is left out because it reads
    // slots a full ring old, before this block overwrites them.
    for (int t = 0; t < kEngineTaps; ++t) {
        const int d = tap_delay(P.tap_offset[t]);
        if (d > 0) block = std::min(block, d);
    }

    float *ring = sound->ring;
    float *acc = g_es.sums;
    uint32_t w = uint32_t(sound->write_position) & 32767u;
    uint32_t phase = sound->phase & (kPhaseOne - 1);
    uint32_t step = pulse_step(sound->firing_rate);
    float excitation = sound->excitation;
    int misfire = sound->misfire;
    // The pulse's amplitude changes only when a pulse starts.
    float amplitude = std::min(excitation, misfire ? 0.25f : 1.0f);
    for (int done = 0; done < n;) {
        const int len = std::min(block, n - done);
        std::fill(acc, acc + len, 0.0f);
        const float *src[kEngineTaps];
        bool wraps = false;
        for (int t = 0; t < kEngineTaps; ++t) {
            const uint32_t at = (w + uint32_t(P.tap_offset[t])) & 32767u;
            src[t] = ring + at;
            wraps |= int(kEngineRingSize - at) < len;
        }
        if (!wraps) {
            // Four taps a pass, each sample still adding them in order.
            for (int t = 0; t < kEngineTaps; t += 4)
                add_scaled4(acc, src + t, P.tap_gain + t, len);
        } else {
            for (int t = 0; t < kEngineTaps; ++t) {
                // The read splits at the ring's end and goes on from index 0: starting at 32700
                // with len 315, 68 samples come first and 247 follow.
                const int first = std::min(len, int(ring + kEngineRingSize - src[t]));
                add_scaled(acc, src[t], P.tap_gain[t], first);
                if (first < len) add_scaled(acc + first, ring, P.tap_gain[t], len - first);
            }
        }
        for (int i = 0; i < len; ++i) {
            float y = acc[i] + amplitude * pulse[(phase >> 14) & 1023u];
            // Limited before it is stored, because the taps feed it back: a reflection beyond 1
            // would otherwise let the ring grow without bound.
            if (!(y >= -16.0f)) y = -16.0f; // NaN as well: never reaches a conversion
            if (y > 16.0f) y = 16.0f;
            ring[w] = y;
            phase += step;
            if (phase >= kPhaseOne) {
                phase -= kPhaseOne;
                excitation = target;
                sound->pulse_count = int32_t(uint32_t(sound->pulse_count) + 1u);
                // Two draws a pulse, misfire first, then jitter; changing their order or number
                // changes the sound a given seed produces. A misfire caps the amplitude at 0.25
                // and does not silence the pulse.
                misfire = chance < float(engsound_rand15()) / 32767.0f ? 1 : 0;
                const float jitter = float(engsound_rand15()) / 32767.0f;
                // 6000 rpm on a four-stroke is 100 turns a second and so 50 pulses, or up to 51.6
                // with jitter. The floor of 20 keeps a stopped engine pulsing: at rate 0 the phase
                // would stand still and no later pulse could pick up a new rate.
                float rate = rpm / 60.0f * P.firings_per_rev * (1.0f + jitter / 32.0f);
                rate = std::min(std::max(20.0f, rate), kMaxFiringRate);
                sound->firing_rate = rate;
                step = pulse_step(rate);
                amplitude = std::min(excitation, misfire ? 0.25f : 1.0f);
            }
            w = (w + 1) & 32767u;
        }
        done += len;
    }
    // The step and amplitude are not stored: the next call derives them from firing_rate,
    // excitation and misfire, so a pulse cut off by the end of a call carries on.
    sound->write_position = int32_t(w);
    sound->phase = phase;
    sound->excitation = excitation;
    sound->misfire = misfire;
}

EngineMix engsound_mix(const float bike_pos[3], const float bike_vel[3], float volume,
                       float gain) {
    const CameraView &L = camera_listener();
    float d[3], dd = 0;
    for (int i = 0; i < 3; ++i) {
        // Points from bike to listener, which fixes the signs below: a bike coming closer raises
        // the rate, a listener moving away lowers it, and the pan is negated so that a bike on the
        // right gets a positive one.
        d[i] = L.position[i] - bike_pos[i];
        dd += d[i] * d[i];
    }
    float ratio = 1, pan = 0;
    if (dd >= 1.0f / 1024.0f) {
        const float len = std::sqrt(dd);
        float cam = 0, bike = 0, right = 0;
        for (int i = 0; i < 3; ++i) {
            const float u = d[i] / len;
            cam += L.velocity[i] * u;
            bike += bike_vel[i] * u;
            right += u * L.orientation[i * 3]; // the first column: the camera's right
        }
        // A bike closing at 114 ft/s on a still camera gives 1 / 0.9 = 1.11, so the stream plays
        // at about 49000 Hz.
        const float e = 1 - cam / kSpeedOfSound, l = 1 - bike / kSpeedOfSound;
        ratio = 8 * l < e ? 1.0f / 8.0f : e / l;
        pan = -right;
    }
    if (!std::isfinite(ratio)) ratio = 1;
    const float distance = std::sqrt(dd);
    // Full volume up to 1 ft, half at 49 ft, a third at 97 ft.
    float falloff = std::max(1.0f, 1 + (distance - 1) / 48);
    if (!std::isfinite(distance)) falloff = 1, pan = 0;
    if (!std::isfinite(pan)) pan = 0;
    pan = std::clamp(pan, -1.0f, 1.0f);

    EngineMix mix;
    mix.rate = int(std::clamp(kEngineRate * ratio, 100.0f, 1000000.0f));
    float v = volume * gain * 32767.0f / falloff;
    if (!(v > 0)) v = 0;
    mix.volume = int(std::min(v, 32767.0f));
    mix.pan = int(pan * 32767.0f);
    return mix;
}

void engsound_update(BikeState *bike, EngineSound *sound, int slot, float volume) {
    (void)slot;
    if (!sound || !sound->stream) return;
    EngineInput in{0, 0, 0};
    float pos[3] = {0, 0, 0}, vel[3] = {0, 0, 0};
    if (bike) {
        in.rpm = bike_get_rpm(bike);
        in.throttle = bike_get_throttle(bike);
        in.torque = bike_get_engine_torque(bike);
        dBodyID frame = bike_get_frame_body(bike);
        const dReal *p = dBodyGetPosition(frame), *v = dBodyGetLinearVel(frame);
        for (int i = 0; i < 3; ++i) pos[i] = float(p[i]), vel[i] = float(v[i]);
    }
    const int play = velk_sound_get_position(sound->stream);
    // Samples needed to put the writer 4410, or 0.1 s, past the play position, counted round the
    // ring: play 1000 and write 5000 give 33178 & 32767 = 410. What exceeds the cap below is left
    // for later updates.
    const int ahead = int((uint32_t(play) + uint32_t(kEngineRingSize + kEngineAhead) -
                           uint32_t(sound->write_position)) &
                          32767u);
    const int n = std::min(ahead, kEngineMaxSamples);
    if (n > 0) {
        engsound_synthesise(sound, in, n);
        const uint32_t start = (uint32_t(sound->write_position) - uint32_t(n)) & 32767u;
        for (int i = 0; i < n; ++i)
            g_es.bytes[i] = engsound_sample_byte(sound->ring[(start + uint32_t(i)) & 32767u]);
        velk_sound_write(sound->stream, n, g_es.bytes, int(start));
    }
    const EngineMix mix = engsound_mix(pos, vel, volume, sound->gain);
    velk_sound_set_rate(sound->stream, mix.rate);
    velk_sound_set_volume(sound->stream, mix.volume);
    velk_sound_set_pan(sound->stream, mix.pan);
}

// Gain returns to 1 in engsound_bike_init, but new streams need engsound_set_audio again first.
// The generator, pulse tables and pipe name are kept.
void engsound_reset() {
    for (EngineSound &s : g_es.sounds) {
        engsound_free(&s);
        s.gain = 0;
    }
    g_es.audio = nullptr;
}
