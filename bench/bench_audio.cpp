// Sound output: one software-mixer fragment of 16 looping stereo voices at
// distinct rates beside a plain sum of the same bytes into the same sums, and
// the DirectSound stand-in mixing 40 playing buffers as a share of one core.
#include "platform/host/host_dsound.h"
#include "platform/velk_dsound.h"
#include "platform/velk_mixer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr int kFragment = 344;
constexpr int kVoices = 16;
constexpr int kLength = 5000;

std::vector<uint8_t> noise(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = static_cast<uint8_t>(gen());
    return v;
}

struct MixerFixture {
    std::vector<int32_t> left = std::vector<int32_t>(kFragment);
    std::vector<int32_t> right = std::vector<int32_t>(kFragment);
    std::vector<uint8_t> out = std::vector<uint8_t>(2 * kFragment);
    VelkMixer m{};
    std::vector<VelkSound *> sounds;
    MixerFixture() {
        m.left_sums = left.data();
        m.right_sums = right.data();
        m.output = out.data();
        // Every side mixed through the table: the heaviest fragment.
        m.voice_limit = 2 * kVoices;
        m.stereo = 1;
        m.rate = kRate;
        m.samples_per_fragment = kFragment;
        for (int i = 0; i < kVoices; ++i) {
            const std::vector<uint8_t> s = noise(kLength, 1 + i);
            VelkSound *v = velk_mix_sound_create(&m, kLength, s.data(), 0);
            velk_mix_set_loop(v, 1);
            velk_mix_set_rate(v, kRate * (70 + 4 * i) / 100); // resampling on every voice
            velk_mix_set_pan(v, -30000 + 4000 * i);
            velk_mix_sound_play(v);
            sounds.push_back(v);
        }
    }
    ~MixerFixture() {
        for (VelkSound *s : sounds) velk_mix_sound_free(s);
        velk_mix_clear_lists();
    }
};

void BM_MixFragment16Voices(benchmark::State &state) {
    MixerFixture f;
    for (auto _ : state) {
        velk_mix_fragment(&f.m);
        benchmark::DoNotOptimize(f.out.data());
    }
}
BENCHMARK(BM_MixFragment16Voices);

// The reference: the same 16 voices' bytes added straight into both sums.
void BM_PlainSum16Voices(benchmark::State &state) {
    MixerFixture f;
    std::vector<int> pos(kVoices, 0);
    for (auto _ : state) {
        std::fill(f.left.begin(), f.left.end(), 0);
        std::fill(f.right.begin(), f.right.end(), 0);
        for (int v = 0; v < kVoices; ++v) {
            const uint8_t *data = velk_mix_voice(f.sounds[v])->samples->samples;
            int p = pos[v];
            for (int i = 0; i < kFragment; ++i) {
                const int32_t s = data[p] - 128;
                f.left[i] += s;
                f.right[i] += s;
                if (++p == kLength) p = 0;
            }
            pos[v] = p;
        }
        benchmark::DoNotOptimize(f.left.data());
        benchmark::DoNotOptimize(f.right.data());
    }
}
BENCHMARK(BM_PlainSum16Voices);

// 40 looping buffers, as 40 engine sounds, at distinct frequencies, volumes
// and pans. core_share: seconds of one core per second of sound.
void BM_DirectSoundMix40Buffers(benchmark::State &state) {
    VelkAudio *a = velk_ds_open_without_output();
    std::vector<VelkSound *> sounds;
    for (int i = 0; i < 40; ++i) {
        const std::vector<uint8_t> s = noise(44100, 100 + i);
        VelkSound *v = velk_ds_sound_create(a, int(s.size()), s.data(), 0);
        velk_ds_sound_set_loop(v, 1);
        velk_ds_sound_set_rate(v, 11025 + 1000 * i);
        velk_ds_sound_set_volume(v, 8000 + 500 * i);
        velk_ds_sound_set_pan(v, -32000 + 1600 * i);
        velk_ds_sound_play(v);
        sounds.push_back(v);
    }
    constexpr int kFrames = 1024; // one device callback
    std::vector<int16_t> out(2 * kFrames);
    for (auto _ : state) {
        host_ds_mix(velk_ds_device(a), out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["core_share"] = benchmark::Counter(
        double(state.iterations()) * kFrames / kHostDsOutputRate,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (VelkSound *s : sounds) velk_ds_sound_free(s);
    velk_ds_close(a);
}
BENCHMARK(BM_DirectSoundMix40Buffers);

} // namespace
