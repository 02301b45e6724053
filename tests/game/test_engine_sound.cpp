// Engine sound: the exhaust taps, the pipe files and their names, the
// synthesis against a sample-by-sample transcription, the listener rules,
// and a robot race heard through the read-back driver.
#include "game/engine_sound.h"

#include "bike/bike.h"
#include "bike/bike_info.h"
#include "game/camera.h"
#include "game/race.h"
#include "platform/velk_audio.h"
#include "tests/game/race_fixture.h"
#include "tools/lib/engine_sound_reference.h"

#include <gtest/gtest.h>

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace test_support;

int delay_of(const EngineSoundParams &p, int tap) { return kEngineRingSize - p.tap_offset[tap]; }

std::unique_ptr<EngineSound> fresh_sound(int two_stroke = 0) {
    auto s = std::make_unique<EngineSound>();
    std::memset(s.get(), 0, sizeof(EngineSound));
    engsound_bike_init(s.get(), nullptr, nullptr); // no audio: no stream
    s->params = engsound_default_params(two_stroke);
    return s;
}

void set_listener(const float pos[3], const float vel[3], const float orientation[9]) {
    CameraView &l = camera_listener();
    std::copy(pos, pos + 3, l.position);
    std::copy(vel, vel + 3, l.velocity);
    std::copy(orientation, orientation + 9, l.orientation);
}

constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

class EngineSoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engsound_reset();
        const float zero[3] = {0, 0, 0};
        set_listener(zero, zero, kIdentity);
    }
    void TearDown() override {
        engsound_reset();
        if (velk_audio_driver()) velk_audio_close_current();
        fs_reset();
    }
    static std::string data() { return std::getenv("ZV_HOME"); }
};

// ---- Taps -----------------------------------------------------------------------

TEST_F(EngineSoundTest, PipeTaps) {
    // The built-in blocks: delays spread over the pipe, gains shared out.
    const EngineSoundParams &four = engsound_default_params(0);
    const EngineSoundParams &two = engsound_default_params(1);
    EXPECT_EQ(delay_of(four, 0), 386);
    EXPECT_EQ(delay_of(four, 1), 382);
    EXPECT_EQ(delay_of(four, 15), 315);
    EXPECT_EQ(delay_of(two, 0), 135);
    EXPECT_EQ(delay_of(two, 15), 112);
    for (int t = 0; t < kEngineTaps; ++t) {
        EXPECT_FLOAT_EQ(four.tap_gain[t], -0.85f / 16);
        EXPECT_FLOAT_EQ(two.tap_gain[t], -0.75f / 16);
        if (t > 0) {
            EXPECT_LT(delay_of(four, t), delay_of(four, t - 1));
        }
    }

    struct Case {
        float length;
        int first, last;
        int want_first, want_last; // the taps that change
    };
    const Case cases[] = {
        {3.0f, 4, 4, 4, 4},     // one tap: the pipe's echo
        {3.0f, -3, 99, 0, 15},  // both ends clamped
        {3.0f, 20, 99, 15, 15}, // first clamped to 15
        {3.0f, 7, 2, 7, 7},     // last below first: one tap
    };
    for (const Case &c : cases) {
        EngineSoundParams p = four;
        ASSERT_EQ(engsound_set_pipe_taps(&p, c.length, 0.9182072f, -0.6f, c.first, c.last), 1);
        for (int t = 0; t < kEngineTaps; ++t) {
            const bool set = t >= c.want_first && t <= c.want_last;
            EXPECT_EQ(p.tap_gain[t] != four.tap_gain[t], set) << c.first << " " << c.last << " " << t;
        }
        if (c.want_first == c.want_last) {
            EXPECT_EQ(delay_of(p, c.want_first), 231); // 2 x 44100 x 3 / 1140.63
            EXPECT_FLOAT_EQ(p.tap_gain[c.want_first], -0.6f);
        }
    }

    // Hostile lengths read inside the ring; non-finite values change nothing.
    for (float length : {1000.0f, 1e30f, -1e30f, -5.0f}) {
        EngineSoundParams p = four;
        ASSERT_EQ(engsound_set_pipe_taps(&p, length, 0.5f, -0.8f, 0, 15), 1);
        for (int t = 0; t < kEngineTaps; ++t) {
            EXPECT_GE(delay_of(p, t), 0) << length;
            EXPECT_LE(delay_of(p, t), 32767) << length;
        }
    }
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = INFINITY;
    for (const float *v : {&nan, &inf}) {
        EngineSoundParams p = four;
        EXPECT_EQ(engsound_set_pipe_taps(&p, *v, 1, 1, 0, 15), 0);
        EXPECT_EQ(engsound_set_pipe_taps(&p, 3, *v, 1, 0, 15), 0);
        EXPECT_EQ(engsound_set_pipe_taps(&p, 3, 1, *v, 0, 15), 0);
        EXPECT_EQ(std::memcmp(&p, &four, sizeof p), 0);
    }
}

// ---- Pipe files -------------------------------------------------------------------

TEST_F(EngineSoundTest, PipeFiles) {
    const EngineSoundParams &four = engsound_default_params(0);
    auto taps = [&](std::initializer_list<std::tuple<float, float, float, int, int>> lines) {
        EngineSoundParams p = four;
        engsound_set_pipe_taps(&p, 1, 1, 0, 0, 15);
        for (auto [l, s, r, a, b] : lines) engsound_set_pipe_taps(&p, l, s, r, a, b);
        return p;
    };
    constexpr float S = 0.9182072f, R = -0.85f;
    struct Case {
        std::string text;
        EngineSoundParams want;
    };
    const Case cases[] = {
        {"pipe 3\n", taps({{3, S, R, 0, 15}})},
        {"# no pipe here\n\n", taps({})},
        {"pipe 4 # pipe 9\n# pipe 7 0.5\n  # indented comment\n", taps({{4, S, R, 0, 15}})},
        {"pipe 5 0.9 -0.8\npipe 2 0.1 -0.5 8 15\n", taps({{5, 0.9f, -0.8f, 0, 15}, {2, 0.1f, -0.5f, 8, 15}})},
        {"pipe x 3\npipes 3\n pipe 3\n", taps({})},
        {"pipe 3 0.5 -0.6 4\r\npipe3.5 0.2 -0.4 1 2", taps({{3, 0.5f, -0.6f, 4, 15}, {3.5f, 0.2f, -0.4f, 1, 2}})},
        {"pipe 3 nan -0.6\npipe 2 0.5 -0.6 2.5 9\n", taps({{3, S, R, 0, 15}, {2, 0.5f, -0.6f, 2, 15}})},
        // A line longer than the reader's 1023 bytes: its rest is no line.
        {"pipe 2\npipe 7" + std::string(1017, ' ') + "pipe 9\npipe 1.5 0.2\n",
         taps({{2, S, R, 0, 15}, {7, S, R, 0, 15}, {1.5f, 0.2f, R, 0, 15}})},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(write_file(data() + "/t.pipeinfo", c.text));
        EngineSoundParams p = engsound_default_params(1);
        ASSERT_EQ(engsound_read_pipe_file(&p, "@t.pipeinfo"), 1) << c.text;
        EXPECT_EQ(std::memcmp(p.tap_offset, c.want.tap_offset, sizeof p.tap_offset), 0) << c.text;
        EXPECT_EQ(std::memcmp(p.tap_gain, c.want.tap_gain, sizeof p.tap_gain), 0) << c.text;
        EXPECT_EQ(p.pulse_table, engsound_default_params(1).pulse_table); // only the taps change
    }
}

TEST_F(EngineSoundTest, PipeFileNames) {
    for (const char *f : {"kx125.pipeinfo", "a-b/c.pipeinfo", "a.pipeinfo", "nodot.pipeinfo",
                          "x.y/z-q.pipeinfo"})
        ASSERT_TRUE(write_file(data() + "/" + f, "pipe 3\n"));
    struct Case {
        const char *texture;
        const char *want; // "" = none opened
    };
    const Case cases[] = {
        {"@kx125-alt1.png", "@kx125.pipeinfo"},
        {"@kx125.png", "@kx125.pipeinfo"},
        {"@a-b/c-d-e.png", "@a-b/c.pipeinfo"}, // dashes cut one at a time
        {"@a-b/c.png", "@a-b/c.pipeinfo"},
        {"@a-b/q.png", ""}, // the folder's dash is never cut
        {"@nodot", "@nodot.pipeinfo"},
        {"@x.y/z-q", "@x.y/z-q.pipeinfo"}, // a dot in the folder is not the extension
        {"@yz250f.png", ""},               // no model file and no default file here
        {nullptr, ""},
    };
    for (const Case &c : cases) {
        EngineSoundParams p = engsound_default_params(0);
        EXPECT_STREQ(engsound_apply_pipe_files(&p, c.texture, 0), c.want) << c.texture;
        // Without any file the built-in taps stay.
        if (!*c.want) {
            EXPECT_EQ(std::memcmp(&p, &engsound_default_params(0), sizeof p), 0) << c.texture;
        }
    }
    // The default file of the engine type is the last resort.
    ASSERT_TRUE(write_file(data() + "/default125.pipeinfo", "pipe 2\n"));
    EngineSoundParams p = engsound_default_params(1);
    EXPECT_STREQ(engsound_apply_pipe_files(&p, "@none.png", 1), "@default125.pipeinfo");
    EXPECT_STREQ(engsound_apply_pipe_files(&p, "@none.png", 0), "");
}

// Every bike of the table finds its own exhaust in the shipped pack, the
// default files hold the built-in taps, and no two models share a sound.
TEST_F(EngineSoundTest, ShippedPipeFilesWalkTheBikeTable) {
    setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
    fs_reset();
    std::vector<std::pair<std::string, EngineSoundParams>> seen;
    for (int i = 0; const BikeInfo *b = bike_info_at(i); ++i) {
        EngineSoundParams p = engsound_default_params(b->two_stroke);
        std::string want = b->files.bike_texture;
        want = want.substr(0, want.rfind('.')) + ".pipeinfo";
        EXPECT_EQ(engsound_apply_pipe_files(&p, b->files.bike_texture, b->two_stroke), want);
        for (const auto &[name, q] : seen)
            if (name != want) {
                EXPECT_NE(std::memcmp(q.tap_offset, p.tap_offset, sizeof p.tap_offset), 0)
                    << name << " " << want;
            }
        seen.emplace_back(want, p);
    }
    // A skin reaches its model's file.
    EngineSoundParams p = engsound_default_params(1);
    EXPECT_STREQ(engsound_apply_pipe_files(&p, "@kx125-alt2.png", 1), "@kx125.pipeinfo");
    for (int two : {0, 1}) {
        EngineSoundParams d = engsound_default_params(two);
        EXPECT_STREQ(engsound_apply_pipe_files(&d, "@none.png", two),
                     two ? "@default125.pipeinfo" : "@default250f.pipeinfo");
        EXPECT_EQ(std::memcmp(d.tap_offset, engsound_default_params(two).tap_offset,
                              sizeof d.tap_offset), 0);
        EXPECT_EQ(std::memcmp(d.tap_gain, engsound_default_params(two).tap_gain,
                              sizeof d.tap_gain), 0);
    }
}

// ---- Synthesis ----------------------------------------------------------------------

TEST_F(EngineSoundTest, BlockSynthesisEqualsTheSampleBySampleRules) {
    struct Pipe {
        int two_stroke;
        float length, spread; // 0: the built-in taps
    };
    // The built-in pipes, a short one (blocks of a few dozen samples) and
    // one with a tap at delay 0.
    for (const Pipe &pipe : {Pipe{0, 0, 0}, Pipe{1, 0, 0}, Pipe{0, 0.6f, 0.5f}, Pipe{1, 2.0f, 2.0f}}) {
        auto fast = fresh_sound(pipe.two_stroke), slow = fresh_sound(pipe.two_stroke);
        if (pipe.length > 0) {
            engsound_set_pipe_taps(&fast->params, pipe.length, pipe.spread, -0.8f, 0, 15);
            slow->params = fast->params;
        }
        // 10 s at 60 frames per second: revs that climb and drop at each
        // shift, throttle and torque swinging through the misfire range.
        std::vector<uint8_t> fast_bytes, slow_bytes;
        auto frames = [&](EngineSound &s, bool production) {
            engsound_seed_random(1234);
            std::vector<uint8_t> &out = production ? fast_bytes : slow_bytes;
            for (int f = 0; f < 600; ++f) {
                const float t = f / 60.0f;
                const EngineInput in{2000 + 10000 * std::fmod(t, 2.5f) / 2.5f,
                                     0.5f + 0.5f * std::sin(t * 3), 6 * std::sin(t * 1.7f)};
                const int n = f % 50 == 7 ? 0 : f % 97 == 3 ? kEngineMaxSamples : 700 + f % 71;
                if (production)
                    engsound_synthesise(&s, in, n);
                else
                    engsound_reference_synthesise(s, in, n);
                for (int i = n; i > 0; --i) {
                    const float y = s.ring[(s.write_position - i) & 32767];
                    out.push_back(production ? engsound_sample_byte(y) : engsound_reference_byte(y));
                }
            }
        };
        frames(*fast, true);
        frames(*slow, false);
        ASSERT_EQ(fast_bytes.size(), slow_bytes.size());
        EXPECT_TRUE(fast_bytes == slow_bytes) << pipe.length;
        EXPECT_EQ(std::memcmp(fast->ring, slow->ring, sizeof fast->ring), 0);
        EXPECT_EQ(fast->pulse_count, slow->pulse_count);
        EXPECT_EQ(fast->phase, slow->phase);
        EXPECT_GT(fast->pulse_count, 500);
        EXPECT_GT(std::count_if(fast_bytes.begin(), fast_bytes.end(), [](uint8_t b) { return b != 127; }),
                  int(fast_bytes.size()) / 2);
    }
    // Byte conversion: rounding and the clamps.
    for (float y : {-16.0f, -1.0f, -0.5f / 127, 0.0f, 0.3f / 127, 0.5f / 127, 0.49f, 1.0f, 1.2f, 16.0f})
        EXPECT_EQ(engsound_sample_byte(y), engsound_reference_byte(y)) << y;
}

TEST_F(EngineSoundTest, FiringRateAndMisfires) {
    // 1000 rpm on a four-stroke would be 8.3 pulses a second: raised to 20.
    auto s = fresh_sound(0);
    engsound_synthesise(s.get(), {1000, 1, 5}, 4410); // the first pulse
    const int before = s->pulse_count;
    for (int i = 0; i < 10 * 44100 / kEngineMaxSamples; ++i) engsound_synthesise(s.get(), {1000, 1, 5}, kEngineMaxSamples);
    EXPECT_NEAR(s->pulse_count - before, 200, 1);
    // Non-finite revs count as none; huge revs stay within 22050 pulses a second.
    engsound_synthesise(s.get(), {NAN, 1, 5}, kEngineMaxSamples);
    EXPECT_EQ(s->firing_rate, 20.0f);
    engsound_synthesise(s.get(), {1e30f, 1, 5}, kEngineMaxSamples);
    EXPECT_EQ(s->firing_rate, 22050.0f);

    // At the misfire torque every pulse is capped at 0.25; at full torque
    // none is. Without resonance the ring holds the pulses themselves.
    const float peak = *std::max_element(s->params.pulse_table, s->params.pulse_table + kEnginePulseSize,
                                         [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    for (float torque : {-2.5f, 2.5f, 40.0f}) {
        auto m = fresh_sound(0);
        engsound_set_pipe_taps(&m->params, 1, 1, 0, 0, 15);
        engsound_seed_random(99);
        int misfires = 0, pulses = 0;
        float loudest = 0;
        for (int i = 0; i < 2 * 44100; ++i) {
            const int count = m->pulse_count;
            engsound_synthesise(m.get(), {6000, 1, torque}, 1);
            if (m->pulse_count != count) ++pulses, misfires += m->misfire;
            if (m->pulse_count > 0) loudest = std::max(loudest, std::fabs(m->ring[(m->write_position - 1) & 32767]));
        }
        ASSERT_GT(pulses, 50);
        if (torque < 0) {
            EXPECT_EQ(misfires, pulses);
            EXPECT_LE(loudest, 0.25f * std::fabs(peak) + 1e-6f);
            EXPECT_GT(loudest, 0.2f * std::fabs(peak));
        } else {
            EXPECT_EQ(misfires, 0) << torque;
            EXPECT_GT(loudest, 0.9f * std::fabs(peak));
        }
    }
}

// The first update after set-up fills 8820 samples from 11025 on; read on
// from there, the output stays silent for the stream's first 0.35 s (the
// made silence, then the wait for the first pulse), then sounds. (Fed every
// frame, the third update's block wraps round to just ahead of the play
// position, so a new engine is heard within a few frames.)
TEST_F(EngineSoundTest, FirstUpdateThroughTheReadBackDriver) {
    VelkAudio *audio = velk_audio_open_readback(nullptr, 88320, 690);
    ASSERT_NE(audio, nullptr);
    engsound_set_audio(audio);
    EngineSound &s = engsound_slot(3);
    engsound_bike_init(&s, nullptr, nullptr);
    ASSERT_NE(s.stream, nullptr);
    EXPECT_EQ(velk_sound_get_position(s.stream), 0);
    engsound_update(nullptr, &s, 3, 1.0f);
    EXPECT_EQ(s.write_position, kEngineStartWrite + kEngineMaxSamples);
    for (int i = 0; i < 15435 - 11025; ++i) EXPECT_EQ(s.ring[11025 + i], 0.0f);

    // 44100 Hz onto 88320: 345 stream samples per 690-sample fragment.
    // Read on without another update: the made silence, the zeros before the
    // first pulse, then the engine.
    int first_sound = -1;
    for (int frag = 0; frag < 50; ++frag) {
        const unsigned char *out = velk_audio_read_back(audio);
        ASSERT_NE(out, nullptr);
        const bool silent = std::all_of(out, out + 1380, [](unsigned char b) { return b == 128; });
        if (!silent && first_sound < 0) first_sound = frag;
    }
    EXPECT_GE(first_sound, 15180 / 345); // not before stream sample 15180
    EXPECT_LE(first_sound, 17000 / 345);
    // Fed at 64 frames a second the writer settles 4410 ahead.
    for (int frag = 0; frag < 80; ++frag) {
        if (frag % 2 == 0) engsound_update(nullptr, &s, 3, 1.0f);
        velk_audio_read_back(audio);
    }
    const int ahead = (s.write_position - velk_sound_get_position(s.stream)) & 32767;
    EXPECT_NEAR(ahead, kEngineAhead, 700);
    engsound_free(&s);
    EXPECT_EQ(s.stream, nullptr);
}

// ---- Listener ---------------------------------------------------------------------

TEST_F(EngineSoundTest, DopplerFalloffAndPan) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A camera turned a quarter left: its right is -z, so the first row of
    // the orientation (0, 0, 1) is not its right.
    constexpr float kTurned[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    struct Case {
        const char *what;
        float bike[3], bike_vel[3], cam_vel[3];
        const float *orientation;
        float volume, gain;
        int rate, vol, pan;
    };
    const Case cases[] = {
        {"at the camera", {0, 0, 0}, {50, 0, 0}, {0, 0, 0}, kIdentity, 0.7f, 1, 44100, int(0.7f * 32767), 0},
        {"49 ft right", {49, 0, 0}, {0, 0, 0}, {0, 0, 0}, kIdentity, 1, 1, 44100, 16383, 32767},
        {"49 ft left", {-49, 0, 0}, {0, 0, 0}, {0, 0, 0}, kIdentity, 1, 1, 44100, 16383, -32767},
        {"right of a turned camera", {0, 0, -49}, {0, 0, 0}, {0, 0, 0}, kTurned, 1, 1, 44100, 16383, 32767},
        {"approaching", {0, 0, -100}, {0, 0, 100}, {0, 0, 0}, kIdentity, 1, 1, 48337, 10699, 0},
        {"receding", {0, 0, -100}, {0, 0, -100}, {0, 0, 0}, kIdentity, 1, 1, 40545, 10699, 0},
        {"camera chasing", {0, 0, -100}, {0, 0, 0}, {0, 0, -100}, kIdentity, 1, 1, 47966, 10699, 0},
        {"near the speed of sound", {0, 0, -100}, {0, 0, 1100}, {0, 0, 0}, kIdentity, 1, 1, 5512, 10699, 0},
        {"NaN velocity", {0, 0, -100}, {nan, 0, 0}, {0, 0, 0}, kIdentity, 1, 1, 44100, 10699, 0},
        {"NaN position", {nan, 0, 0}, {0, 0, 0}, {0, 0, 0}, kIdentity, 1, 1, 44100, 32767, 0},
        {"replayed rider out of data", {0, 0, -10}, {0, 0, 0}, {0, 0, 0}, kIdentity, 1, 0, 44100, 0, 0},
        {"far away", {0, 0, -1e18f}, {0, 0, 0}, {0, 0, 0}, kIdentity, 1, 1, 44100, 0, 0},
    };
    for (const Case &c : cases) {
        const float zero[3] = {0, 0, 0};
        set_listener(zero, c.cam_vel, c.orientation);
        const EngineMix m = engsound_mix(c.bike, c.bike_vel, c.volume, c.gain);
        EXPECT_NEAR(m.rate, c.rate, 1) << c.what;
        EXPECT_NEAR(m.volume, c.vol, 1) << c.what;
        EXPECT_EQ(m.pan, c.pan) << c.what;
    }
}

// ---- A race heard ------------------------------------------------------------------------

class EngineSoundRace : public RaceTest {
  protected:
    void SetUp() override {
        RaceTest::SetUp();
        engsound_reset();
        setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
        use_track("rabbithill");
    }
    void TearDown() override {
        RaceTest::TearDown();
        engsound_reset();
        if (velk_audio_driver()) velk_audio_close_current();
    }
    // Ten robots for ticks; with audio, the engines are fed every other tick
    // from a listener on slot 0's frame and the output is read back. Returns
    // every bike's final frame position.
    std::vector<double> race(VelkAudio *audio, int ticks, long *sounding = nullptr) {
        race_free_bikes();
        race_reset_state(); // the roster is drawn from the clock
        std::vector<int> lineup(kRaceSlots, kLineupEmpty);
        for (int s = 0; s < 10; ++s) lineup[size_t(s)] = kLineupRobot;
        race_start(lineup.data(), 0, 0, 0, 2, 1);
        for (int s = 0; s < 10; ++s) {
            EXPECT_NE(rider_slots().bikes[s], nullptr);
            EXPECT_EQ(engsound_slot(s).stream != nullptr, audio != nullptr) << s;
        }
        for (int t = 0; t < ticks; ++t) {
            race_tick();
            if (!audio || t % 2) continue;
            const dReal *p = dBodyGetPosition(bike_get_frame_body(rider_slots().bikes[0]));
            const float at[3] = {float(p[0]), float(p[1]) + 6, float(p[2]) + 12}, zero[3] = {0, 0, 0};
            set_listener(at, zero, kIdentity);
            for (int s = 0; s < kRaceSlots; ++s)
                if (rider_slots().bikes[s] && engsound_slot(s).stream)
                    engsound_update(rider_slots().bikes[s], &engsound_slot(s), s, 1.0f);
            const unsigned char *out = velk_audio_read_back(audio);
            if (sounding && out)
                *sounding += std::count_if(out, out + 1380, [](unsigned char b) { return b != 128; });
        }
        std::vector<double> at;
        for (int s = 0; s < kRaceSlots; ++s)
            if (BikeState *b = rider_slots().bikes[s]) {
                const dReal *p = dBodyGetPosition(bike_get_frame_body(b));
                at.insert(at.end(), p, p + 3);
                at.push_back(bike_get_rpm(b));
            }
        return at;
    }
};

TEST_F(EngineSoundRace, RobotsHeardRaceAsUnheard) {
    const int ticks = kSanitized ? 256 : 128 * 15;
    const std::vector<double> silent = race(nullptr, ticks);
    VelkAudio *audio = velk_audio_open_readback(nullptr, 88320, 690);
    ASSERT_NE(audio, nullptr);
    engsound_set_audio(audio);
    long sounding = 0;
    const std::vector<double> heard = race(audio, ticks, &sounding);
    EXPECT_EQ(silent, heard); // exact: the sound never reaches the race
    EXPECT_GT(sounding, ticks * 100L);
    // The next race start makes new streams; shutdown frees them all.
    race(audio, 2);
    race_free_bikes();
    for (int s = 0; s < kRaceSlots; ++s) EXPECT_EQ(engsound_slot(s).stream, nullptr) << s;
}

} // namespace
