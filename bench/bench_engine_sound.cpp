// Engine sound: 40 bikes riding rabbithill, one second of sound per
// iteration (60 engsound_update calls per bike and 128 read-back fragments
// of the capture driver), as a share of one core; beside it the synthesis
// alone in its block-summed form and sample by sample as its rules read,
// and the mixing alone.
#include "bike/bike.h"
#include "game/camera.h"
#include "game/engine_sound.h"
#include "game/race.h"
#include "platform/velk_audio.h"
#include "tools/lib/engine_sound_reference.h"
#include "tools/lib/race_setup.h"

#include <benchmark/benchmark.h>

#include <ode/ode.h>

#include <vector>

namespace {

constexpr int kFrames = 60;     // frames per second of sound
constexpr int kFragments = 128; // 690-sample fragments at 88320 Hz

struct Field {
    VelkAudio *audio = nullptr;
    std::vector<int> slots;
    Field() {
        race_setup_shipped(SKORVAN_DATA_DIR, "rabbithill");
        audio = velk_audio_open_readback(nullptr, 88320, 690);
        engsound_set_audio(audio);
        std::vector<int> lineup(kRaceSlots, kLineupRobot);
        race_start(lineup.data(), 0, 0, 0, 3, 2);
        // Past the gate drop, so the engines rev.
        while (race_clock().tick < race_clock().gate_drop_tick + 384) race_tick();
        for (int s = 0; s < kRaceSlots; ++s)
            if (rider_slots().bikes[s] && engsound_slot(s).stream) slots.push_back(s);
        // The listener rides with the first bike.
        const dReal *p = dBodyGetPosition(bike_get_frame_body(rider_slots().bikes[0]));
        CameraView &l = camera_listener();
        l = CameraView{};
        l.position[0] = float(p[0]), l.position[1] = float(p[1]) + 5, l.position[2] = float(p[2]);
        l.orientation[0] = l.orientation[4] = l.orientation[8] = 1;
    }
    ~Field() {
        race_setup_teardown(); // frees the bikes and their streams
        engsound_set_audio(nullptr);
        velk_audio_close(audio);
    }
    EngineInput input(int s) const {
        const BikeState *b = rider_slots().bikes[s];
        return {bike_get_rpm(b), bike_get_throttle(b), 0.0f};
    }
};

void report(benchmark::State &state, int bikes) {
    state.counters["bikes"] = bikes;
    // Seconds of one core per second of sound.
    state.counters["core_share"] = benchmark::Counter(
        double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// What the frame loop and the capture do for a second of sound.
void BM_EngineSound40Bikes(benchmark::State &state) {
    Field f;
    for (auto _ : state) {
        int fragments = 0;
        for (int frame = 0; frame < kFrames; ++frame) {
            for (int s : f.slots) engsound_update(rider_slots().bikes[s], &engsound_slot(s), s, 1.0f);
            for (const int due = (frame + 1) * kFragments / kFrames; fragments < due; ++fragments)
                benchmark::DoNotOptimize(velk_audio_read_back(f.audio));
        }
    }
    report(state, int(f.slots.size()));
}
BENCHMARK(BM_EngineSound40Bikes)->Unit(benchmark::kMillisecond);

// The synthesis and byte conversion alone, for every bike a frame's worth
// 60 times.
template <void (*Synthesise)(EngineSound &, const EngineInput &, int), uint8_t (*Byte)(float)>
void synthesis_second(benchmark::State &state) {
    Field f;
    std::vector<uint8_t> bytes(44100 / kFrames);
    const size_t n = bytes.size();
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame)
            for (int s : f.slots) {
                EngineSound &e = engsound_slot(s);
                Synthesise(e, f.input(s), int(n));
                for (size_t i = 0; i < n; ++i) bytes[i] = Byte(e.ring[(e.write_position - n + i) & 32767]);
                benchmark::DoNotOptimize(bytes.data());
            }
    }
    report(state, int(f.slots.size()));
}

void block_synthesise(EngineSound &e, const EngineInput &in, int n) { engsound_synthesise(&e, in, n); }

// Block-summed, as the game runs it.
void BM_EngineSynthesisBlocks40Bikes(benchmark::State &state) {
    synthesis_second<block_synthesise, engsound_sample_byte>(state);
}
BENCHMARK(BM_EngineSynthesisBlocks40Bikes)->Unit(benchmark::kMillisecond);

// The reference: sample by sample, as the rules read.
void BM_EngineSynthesisPerSample40Bikes(benchmark::State &state) {
    synthesis_second<engsound_reference_synthesise, engsound_reference_byte>(state);
}
BENCHMARK(BM_EngineSynthesisPerSample40Bikes)->Unit(benchmark::kMillisecond);

// The mixing alone: 128 read-back fragments of the 40 playing streams.
void BM_EngineMixing40Bikes(benchmark::State &state) {
    Field f;
    for (int s : f.slots) engsound_update(rider_slots().bikes[s], &engsound_slot(s), s, 1.0f);
    for (auto _ : state)
        for (int i = 0; i < kFragments; ++i) benchmark::DoNotOptimize(velk_audio_read_back(f.audio));
    report(state, int(f.slots.size()));
}
BENCHMARK(BM_EngineMixing40Bikes)->Unit(benchmark::kMillisecond);

} // namespace
