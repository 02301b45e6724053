/*
 * Runs a feedback ring: each sample sums delayed taps of earlier output, adds a scaled pulse from
 * a table and goes back into the ring. A phase counter paces the pulses, and its wrap picks the
 * strength, misfire and rate of the next one.
 */
#include "tools/lib/engine_sound_reference.h"

#include <algorithm>
#include <cmath>

namespace {

// Phase advance per sample, with 2^24 as one firing. The cap of 22050 gives 8388608, half a turn,
// so the phase wraps at most once per sample.
uint32_t step_of(float rate) {
    return uint32_t(std::lround(std::min(rate, 22050.0f) / 44100.0f * 16777216.0f));
}

} // namespace

void engsound_reference_synthesise(EngineSound &s, const EngineInput &in, int n) {
    const EngineSoundParams &P = s.params;
    const float rpm = std::isfinite(in.rpm) ? in.rpm : 0.0f;
    uint32_t step = step_of(s.firing_rate);
    const float target = P.idle_excitation + (P.full_excitation - P.idle_excitation) * in.throttle;
    for (int k = 0; k < n; ++k) {
        const int w = s.write_position;
        float y = 0;
        for (int t = 0; t < kEngineTaps; ++t)
            y += P.tap_gain[t] * s.ring[(w + P.tap_offset[t]) & 32767];
        y += std::min(s.excitation, s.misfire ? 0.25f : 1.0f) * P.pulse_table[(s.phase >> 14) & 1023];
        y = std::clamp(y, -16.0f, 16.0f);
        s.ring[w] = y;
        s.phase += step;
        if (s.phase > 0xFFFFFFu) {
            // This sample is already stored, so the new values first count in the next one. The
            // order of the two random draws is part of the result.
            s.phase -= 1u << 24;
            s.excitation = target;
            ++s.pulse_count;
            const float chance = std::clamp(
                (in.torque - P.misfire_torque) / (P.firing_torque - P.misfire_torque), 0.0f, 1.0f);
            s.misfire = chance < float(engsound_rand15()) / 32767.0f;
            const float jitter = float(engsound_rand15()) / 32767.0f;
            s.firing_rate = std::max(20.0f, rpm / 60.0f * P.firings_per_rev * (1.0f + jitter / 32.0f));
            s.firing_rate = std::min(s.firing_rate, 22050.0f);
            step = step_of(s.firing_rate);
        }
        s.write_position = (w + 1) & 32767;
    }
}

uint8_t engsound_reference_byte(float y) {
    return uint8_t(std::clamp<long>(std::lround(y * 127 + 127), 0, 255));
}
