// The engine heard as the game captures it: start-up with "--track
// rabbithill --record-audio" at a locked 32 frames a second, 20 s of the
// loop, shutdown; the file holds 1380 bytes per tick and sounds. Its
// spectrogram, with the watched robot's firing rate drawn over it, goes to
// build/artifacts/engine_capture.png for a person to look at.
#include "bike/bike.h"
#include "core/image.h"
#include "game/config.h"
#include "game/demo.h"
#include "game/engine_sound.h"
#include "game/loop.h"
#include "game/main_run.h"
#include "game/menu_state.h"
#include "game/run_options.h"
#include "tests/game/loop_fixture.h"
#include "tests/game/race_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace test_support;

struct StepClock {
    double t = 10.0;
};
double step_now(void *c) { return static_cast<StepClock *>(c)->t; }
void step_sleep(void *c, double s) { static_cast<StepClock *>(c)->t += s; }

constexpr int kTickBytes = 1380;
constexpr int kCaptureRate = 88320;

// Magnitudes of the capture (both channels summed, 8:1 decimated) over
// frequency rows 0..top Hz, one column per hop of ticks.
std::vector<float> spectrogram(const std::string &raw, int hop_ticks, int rows, float top,
                               int *columns) {
    std::vector<float> mono;
    const int decimate = 8;
    for (size_t i = 0; i + 2 * decimate <= raw.size(); i += 2 * decimate) {
        float sum = 0;
        for (int k = 0; k < decimate; ++k)
            sum += float(uint8_t(raw[i + 2 * k])) + float(uint8_t(raw[i + 2 * k + 1])) - 256;
        mono.push_back(sum);
    }
    const float rate = float(kCaptureRate) / decimate;
    const int window = 1024; // 93 ms
    const int hop = hop_ticks * kTickBytes / 2 / decimate;
    *columns = mono.size() > size_t(window) ? int((mono.size() - window) / size_t(hop)) : 0;
    std::vector<float> out(size_t(*columns) * size_t(rows));
    std::vector<float> hann(window);
    for (int i = 0; i < window; ++i) hann[i] = 0.5f - 0.5f * std::cos(2 * float(M_PI) * i / window);
    for (int r = 0; r < rows; ++r) {
        const double f = top * (r + 0.5) / rows;
        std::vector<float> c(window), s(window);
        for (int i = 0; i < window; ++i) {
            c[i] = float(std::cos(2 * M_PI * f * i / rate)) * hann[i];
            s[i] = float(std::sin(2 * M_PI * f * i / rate)) * hann[i];
        }
        for (int col = 0; col < *columns; ++col) {
            const float *x = mono.data() + size_t(col) * size_t(hop);
            float re = 0, im = 0;
            for (int i = 0; i < window; ++i) re += x[i] * c[i], im += x[i] * s[i];
            out[size_t(col) * size_t(rows) + size_t(r)] = std::sqrt(re * re + im * im);
        }
    }
    return out;
}

class EngineCaptureGl : public RaceTest {
  protected:
    void SetUp() override {
        RaceTest::SetUp();
        loop_test_reset();
        demo_reset();
        engsound_reset();
        config().video_mode.index = 1; // Windowed
        run_options().xres = 320;
        run_options().yres = 240;
        setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
        use_track("rabbithill");
    }
    void TearDown() override {
        loop_test_teardown();
        RaceTest::TearDown();
        engsound_reset();
    }
};

TEST_F(EngineCaptureGl, TwentySecondsOfRabbithill) {
    if (kSanitized) GTEST_SKIP() << "20 s of race; run in the plain build";
    const std::string raw_path = temp_home() + "/x.raw";
    MainFlags flags = main_flags_defaults();
    flags.track = "rabbithill";
    flags.record_audio = raw_path;
    flags.lock_fps = 32;
    FrameLoopState state;
    ASSERT_EQ(main_start(flags, state), 1);
    const int slot = rider_slots().viewed_slot;
    ASSERT_NE(rider_slots().bikes[slot], nullptr);
    ASSERT_NE(engsound_slot(slot).stream, nullptr); // the capture driver is open
    const float firings = bike_is_two_stroke(rider_slots().bikes[slot]) ? 1.0f : 0.5f;

    StepClock clock;
    state.last_frame_time = clock.t;
    const LoopClock lc{step_now, step_sleep, &clock};
    constexpr int kFramesRun = 32 * 20;
    std::vector<float> rpm; // the watched robot's, every frame
    const int tick0 = race_clock().tick;
    for (int f = 0; f < kFramesRun; ++f) {
        ASSERT_EQ(loop_frame(state, lc), 1);
        rpm.push_back(bike_get_rpm(rider_slots().bikes[slot]));
    }
    const int ticks = race_clock().tick - tick0;
    EXPECT_EQ(ticks, kFramesRun * 4); // 4 ticks a frame at 32 frames a second
    EXPECT_EQ(main_shutdown(), 0);
    const std::string raw = read_file(raw_path);
    ASSERT_EQ(raw.size(), size_t(ticks) * kTickBytes);
    const long sounding = std::count_if(raw.begin(), raw.end(), [](char b) { return uint8_t(b) != 128; });
    EXPECT_GT(sounding, long(raw.size() / 4));

    // One column per frame (4 ticks), 0..600 Hz in 300 rows.
    int columns = 0;
    const int rows = 300;
    const float top = 600;
    const std::vector<float> mag = spectrogram(raw, 4, rows, top, &columns);
    ASSERT_GT(columns, 500);
    float peak = 0;
    for (float m : mag) peak = std::max(peak, m);
    ASSERT_GT(peak, 0);
    std::vector<uint8_t> rgb(size_t(columns) * rows * 3);
    for (int col = 0; col < columns; ++col)
        for (int r = 0; r < rows; ++r) {
            const float db = 20 * std::log10(mag[size_t(col) * rows + r] / peak + 1e-6f); // -120..0
            const float v = std::clamp((db + 60) / 60, 0.0f, 1.0f);
            uint8_t *p = &rgb[(size_t(r) * columns + col) * 3]; // the writer takes the bottom row first
            p[0] = uint8_t(255 * std::min(1.0f, 2 * v));
            p[1] = uint8_t(255 * std::clamp(2 * v - 0.6f, 0.0f, 1.0f));
            p[2] = uint8_t(255 * std::clamp(3 * v - 2.2f, 0.0f, 1.0f) * 0.7f + 60 * (1 - v));
        }
    // The firing rate of the watched robot under each column: a column's
    // window is centred 1.5 frames after its start, and what plays was
    // synthesised 0.1 s (3.2 frames) ahead from the revs of the frame before.
    int following = 0;
    for (int col = 0; col < columns; ++col) {
        const size_t frame = size_t(std::clamp(col - 2, 0, int(rpm.size()) - 1));
        const float hz = std::max(20.0f, rpm[frame] / 60 * firings);
        const int r = int(hz / top * rows);
        if (r >= 0 && r < rows) {
            uint8_t *p = &rgb[(size_t(r) * columns + col) * 3]; // the writer takes the bottom row first
            p[0] = 0, p[1] = 255, p[2] = 0;
        }
        // The firing rate's harmonics stand out of the gaps between them.
        auto at = [&](float f) {
            const int q = int(f / top * rows);
            return q >= 0 && q < rows ? mag[size_t(col) * rows + size_t(q)] : 0.0f;
        };
        float on = 0, off = 0;
        for (int h = 1; h <= 5; ++h) on += at(h * hz), off += at((h + 0.5f) * hz);
        following += on > 2 * off;
    }
    // The note follows the revs through the gear changes most of the time
    // (400 of 637 columns when this was written; blips and shifts faster
    // than a column smear the rest).
    EXPECT_GT(following, columns / 2) << following << " of " << columns;
    const std::string dir = std::string(SKORVAN_DATA_DIR) + "/../artifacts";
    std::filesystem::create_directories(dir);
    EXPECT_EQ(img_write_png_rgb((dir + "/engine_capture.png").c_str(), rgb.data(), columns, rows), 1);
}

} // namespace
