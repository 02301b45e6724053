// Demos: the cost of recording one tick of 40 riders, the gate test's wheel
// point from the packed frame, and landing 10 minutes into a 20-minute demo
// of 40 riders, plain and with the accurate skip, beside reading the same
// 10 minutes of frames straight through.
#include "bike/bike.h"
#include "bike/frame.h"
#include "bike/physics.h"
#include "core/fs.h"
#include "core/vfile.h"
#include "game/demo.h"
#include "game/race.h"
#include "game/run_options.h"
#include "game/startup.h"
#include "tools/lib/terrain_build.h"
#include "track/terrain.h"
#include "track/track.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Frames per tick: a tick of demo data takes kRiders * kFrameSize bytes. The demo runs 20 * 60 *
// 128 = 153600 ticks, and the seek target of 600 s is tick 76800, halfway through.
constexpr int kRiders = 40;
constexpr int kDemoTicks = 20 * 60 * 128;
constexpr float kSeekSeconds = 10 * 60;

// Stays empty until setup_world has made the scratch folder; Cleanup reads that as nothing to
// delete.
std::string g_home;

// Bike files from the base pack, writes into a scratch folder, a flat ground
// of 1024 ft and 40 bikes in rows on it.
void setup_world() {
    // Bikes, slots and terrain are process-wide and shared by the benchmarks here, and the library
    // may call a benchmark function several times, so only the first call builds them.
    static bool done = false;
    if (done) return;
    done = true;
    char tmpl[] = "/tmp/skorvan-bench-demo-XXXXXX";
    g_home = mkdtemp(tmpl);
    setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
    setenv("XDG_DATA_HOME", g_home.c_str(), 1);
    fs_reset();
    physics_init();
    Terrain *t = terrain_current();
    if (!terrain_build(t, 7, 4.0f)) std::abort();
    const char *names[] = {"bench/terrain.hf"};
    startup_build_track_list(startup_tracks(), names, 0);
    track_state().track_folder = "bench";
    race_reset_state();
    for (int i = 0; i < kRiders; ++i) {
        BikeState *b = bike_create("crf250(2009)", i, "12", nullptr, nullptr, nullptr, nullptr);
        // Five bikes to a row: bike 7 is in row 1, column 2, so it stands at x = 100 + 12 = 112, z
        // = 100 + 16 = 116.
        bike_translate(b, 100 + 12.0f * float(i / 5), 2, 100 + 8.0f * float(i % 5));
        bike_disable(b);
        rider_slots().bikes[i] = b;
        rider_slots().kinds[i] = kSlotRobot;
    }
}

void BM_RecordTick40Riders(benchmark::State &state) {
    setup_world();
    // open_long_demo turns the same slots into kSlotOther, and a repeated setup_world returns
    // early without restoring them, so recording sets them itself.
    for (int i = 0; i < kRiders; ++i) rider_slots().kinds[i] = kSlotRobot;
    race_clock().single_rider = 0;
    demo_record_start();
    if (!demo_is_recording()) std::abort();
    for (auto _ : state) {
        demo_record_frame();
        // No race loop runs here, so the clock is moved on by hand to give each recorded frame its
        // own tick.
        ++race_clock().tick;
    }
    demo_record_stop();
    state.SetLabel("one tick: 40 frames packed, written and flushed");
}
BENCHMARK(BM_RecordTick40Riders)->Unit(benchmark::kMicrosecond);

// The point the gate test follows for 40 riders: the front wheel as the
// packed frame places it (1), beside reading the wheel body (0).
void BM_GatePoint40Riders(benchmark::State &state) {
    setup_world();
    const bool packed = state.range(0) == 1;
    double sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRiders; ++i) {
            const BikeState *b = rider_slots().bikes[i];
            double w[3];
            if (packed) {
                // Packing is inside the timed loop on purpose: the cost of this way is a fresh
                // frame per rider plus reading the point out of it.
                uint8_t f[kFrameSize];
                frame_pack(b, f);
                frame_front_wheel_point(b, f, w);
            } else {
                const dReal *p = dBodyGetPosition(b->bodies[kBodyFrontWheel]);
                // Height is left unset, as the sum below uses only x and z.
                w[0] = p[0], w[2] = p[2];
            }
            sum += w[0] + w[2];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel(packed ? "front wheel from the packed frame" : "front wheel body");
}
BENCHMARK(BM_GatePoint40Riders)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A 20-minute demo of the 40 riders made by code: each tick the riders stand
// a little further along.
const std::string &long_demo() {
    // Doubles as the built flag: it is set only once the file is complete and closed, so the
    // 153600 ticks are written once per process.
    static std::string name;
    if (!name.empty()) return name;
    setup_world();
    const std::string path = g_home + "/Skorvan/demos/long.zvdemo";
    std::filesystem::create_directories(g_home + "/Skorvan/demos");
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    // A text header, then two lines per rider, then raw frames with no separators, kRiders of them
    // per tick.
    std::fprintf(f, "ZV05 %d 0 2 1792\nbench\n", kRiders);
    for (int i = 0; i < kRiders; ++i) std::fprintf(f, "crf250(2009)||||\n%d\n", i);
    std::vector<uint8_t> base(kRiders * kFrameSize), tick(base.size());
    for (int i = 0; i < kRiders; ++i) frame_pack(rider_slots().bikes[i], &base[i * kFrameSize]);
    for (int t = 0; t < kDemoTicks; ++t) {
        tick = base;
        for (int i = 0; i < kRiders; ++i) {
            // The first three bytes of a frame are taken as one number, low byte first, and moved
            // on by 16 per tick from the base, not from the previous tick. With bytes 0, 16, 0
            // (4096), tick 16 adds 256 and gives 4352, stored as 0, 17, 0. The largest step,
            // 153599 * 16 = 2457584, fits in 24 bits.
            const uint32_t x = (base[i * kFrameSize] | base[i * kFrameSize + 1] << 8 |
                                base[i * kFrameSize + 2] << 16) + uint32_t(t) * 16;
            tick[i * kFrameSize] = uint8_t(x), tick[i * kFrameSize + 1] = uint8_t(x >> 8);
            tick[i * kFrameSize + 2] = uint8_t(x >> 16);
        }
        std::fwrite(tick.data(), 1, tick.size(), f);
    }
    std::fclose(f);
    // The file was written through its real path, but the demo and vfile calls open it by this
    // @demos name.
    name = "@demos/long.zvdemo";
    return name;
}

// Opens the long demo for pure playback at tick 0.
void open_long_demo() {
    for (int i = 0; i < kRiders; ++i) rider_slots().kinds[i] = kSlotOther;
    demo_set_chosen_file(long_demo().c_str());
    race_clock().single_rider = 0;
    if (!demo_playback_open()) std::abort();
    // The clock must be at 0 before the read below, which loads the frames the playback starts
    // from.
    race_clock().tick = 0;
    demo_playback_read_tick();
}

void BM_SeekTenMinutes(benchmark::State &state) {
    const bool accurate = state.range(0) != 0;
    open_long_demo();
    run_options().accurate_skip = accurate;
    for (auto _ : state) {
        // A seek leaves the clock at its target, so each round reopens the demo untimed to start
        // again from tick 0. The open before the loop gives the first close something to close.
        state.PauseTiming();
        demo_playback_close();
        open_long_demo();
        state.ResumeTiming();
        demo_playback_seek(kSeekSeconds);
        if (race_clock().tick != int(kSeekSeconds * 128)) state.SkipWithError("missed the tick");
    }
    // The option is global and would otherwise carry over into later benchmarks.
    run_options().accurate_skip = 0;
    demo_playback_close();
    state.SetLabel(accurate ? "--accurate-skip: every race tick played" : "plain seek");
}
BENCHMARK(BM_SeekTenMinutes)->Arg(0)->Unit(benchmark::kMillisecond);
// One iteration is enough, since it plays 76800 race ticks.
BENCHMARK(BM_SeekTenMinutes)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReadTenMinutesSequentially(benchmark::State &state) {
    const std::string &name = long_demo();
    // Counts frame bytes only; the header is read first, through demo_read_header, and is not part
    // of the total.
    const int64_t bytes = int64_t(kSeekSeconds * 128) * kRiders * kFrameSize;
    std::vector<uint8_t> block(1 << 16);
    for (auto _ : state) {
        VFile *f = vfile_open(name.c_str(), "rb");
        DemoHeader h;
        if (!f || !demo_read_header(f, h)) std::abort();
        int64_t left = bytes;
        while (left > 0) {
            // The last read is cut to what is left: with 70000 bytes to go, it reads 65536 and
            // then 4464.
            const int n = vfile_read(f, block.data(), int(left < int64_t(block.size()) ? left : int64_t(block.size())));
            if (n <= 0) break;
            left -= n;
        }
        vfile_close(f);
        benchmark::DoNotOptimize(left);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ReadTenMinutesSequentially)->Unit(benchmark::kMillisecond);

// Defined after g_home, so it is destroyed before it and the path is still valid when the folder
// is removed at exit.
struct Cleanup {
    ~Cleanup() {
        if (!g_home.empty()) std::filesystem::remove_all(g_home);
    }
} g_cleanup;

} // namespace
