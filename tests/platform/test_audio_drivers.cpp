// The audio front, the waveOut driver on SDL's dummy and disk drivers, and
// the DirectSound driver on its secondary-buffer stand-in.
#include "core/image.h"
#include "core/mem.h"
#include "platform/velk_audio.h"
#include "platform/velk_dsound.h"
#include "platform/velk_log.h"
#include "platform/velk_mixer.h"
#include "platform/velk_options.h"
#include "platform/velk_readback.h"
#include "platform/velk_waveout.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The log's message bodies, one per line, without the time stamps.
std::vector<std::string> log_lines() {
    // The file is read afresh at each call, so a caller that polls sees the lines the audio thread
    // has added since.
    const std::string log = test_support::read_file(test_support::temp_home() + "/log.txt");
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < log.size()) {
        const size_t end = log.find('\n', pos);
        const std::string line = log.substr(pos, end - pos);
        const size_t close = line.find("] ");
        out.push_back(close == std::string::npos ? line : line.substr(close + 2));
        // Must come before the step forward: npos + 1 wraps to 0 and would start the text over
        // without end.
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return out;
}

// Searching backwards from position 0 can match at the start of a line and nowhere else, so text
// further in does not count.
bool logged(const std::string &prefix) {
    for (const std::string &l : log_lines())
        if (l.rfind(prefix, 0) == 0) return true;
    return false;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class AudioDriverTest : public testing::Test {
  protected:
    void SetUp() override {
        velk_log_reset();
        // The mono test sets this variable, and later tests in the same process would inherit it.
        unsetenv("SDL_AUDIO_CHANNELS");
        use("dummy", "");
    }
    void TearDown() override {
        // Several tests return with the device open, and a failed ASSERT leaves early, so the
        // close belongs here. It comes before the log reset because closing writes to the log.
        velk_audio_close_current();
        velk_log_reset();
    }
    static void use(const char *sdl_driver, const char *options) {
        setenv("SDL_AUDIODRIVER", sdl_driver, 1);
        setenv("VELK_OPTIONS", options, 1);
        // Without the reset, options read under an earlier VELK_OPTIONS could stay in force.
        velk_options_reset();
    }
};

TEST_F(AudioDriverTest, OptionsAndDeviceChooseTheDriver) {
    struct Row {
        const char *sdl, *options;
        const VelkDriverTable *driver;
    };
    // DirectSound comes first when both drivers are allowed, and waveOut takes over once it is
    // switched off. With an SDL driver that does not exist, neither of them opens.
    const Row rows[] = {
        {"dummy", "", &velk_ds_driver},
        {"dummy", "[dsnd:no]", &velk_wo_driver},
        {"dummy", "[waveout:no]", &velk_ds_driver},
        {"dummy", "[dsnd:no][waveout:no]", nullptr},
        {"no-such-driver", "", nullptr},
        {"no-such-driver", "[dsnd:no]", nullptr},
    };
    for (const Row &r : rows) {
        use(r.sdl, r.options);
        VelkAudio *a = velk_audio_open(nullptr);
        EXPECT_EQ(velk_audio_driver(), r.driver) << r.sdl << " " << r.options;
        EXPECT_EQ(a != nullptr, r.driver != nullptr);
        if (!a) continue;
        // A second open, or a capture over it, leaves the current driver alone.
        EXPECT_EQ(velk_audio_open(nullptr), nullptr);
        EXPECT_EQ(velk_audio_open_readback(nullptr, 88320, 690), nullptr);
        EXPECT_EQ(velk_audio_driver(), r.driver);
        VelkSound *s = velk_sound_create(a, 100, std::vector<uint8_t>(100, 200).data(), 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(velk_sound_play(s), 1);
        velk_sound_free(s);
        velk_audio_close(a);
        // With no current driver left the next row can open again; while one was current, the
        // second open above returned null.
        EXPECT_EQ(velk_audio_driver(), nullptr);
    }
}

// --- waveOut on SDL's dummy device --------------------------------------

TEST_F(AudioDriverTest, WaveOutLogsItsOpenAndCloseInOrder) {
    use("dummy", "[dsnd:no]");
    VelkAudio *a = velk_audio_open(nullptr);
    ASSERT_NE(a, nullptr);
    const VelkWaveOutState *st = velk_wo_state();
    // 22050 samples a second in 64 fragments is 344 with the fraction dropped. Two channels of one
    // byte make 688 bytes, and 8 fragments last 8 x 1000 / 64 = 125 ms, the figure in the log.
    EXPECT_EQ(st->mixer.samples_per_fragment, 344);
    EXPECT_EQ(st->fragment_bytes, 688);
    EXPECT_EQ(st->mixahead, 8);
    sleep_ms(100);
    velk_audio_close(a);
    std::vector<std::string> lines;
    // The audio thread writes its lines at its own moment, so they are left out of the ordered
    // list and looked for separately below.
    for (const std::string &l : log_lines())
        if (l.rfind("Audio thread", 0) != 0 && l.rfind("Logfile", 0) != 0 &&
            l.rfind("VELK", 0) != 0)
            lines.push_back(l);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Opening waveOut audio...", "Found a System audio output device",
                         "Waveout rate: 22050", "Waveout channels: 16", "Waveout mixahead: 125",
                         "Audio opened!", "Closing audio"}));
    EXPECT_TRUE(logged("Audio thread begin"));
    EXPECT_TRUE(logged("Audio thread end"));
    // A close of an audio already closed is answered with a log line.
    velk_wo_close(a);
    EXPECT_TRUE(logged("Can't close audio, not open"));
}

TEST_F(AudioDriverTest, WaveOutOptionsAreBounded) {
    struct Row {
        const char *options;
        int mixahead, logged_ms, rate, voices;
    };
    // The milliseconds become fragments of 1/64 s, kept within 1 to 32, and the log gives them
    // back in whole milliseconds: 100 ms is 6.4, so 6 fragments, logged as 93. The largest int
    // must also end at 32, so the conversion may not overflow on the way. A rate outside 8000 to
    // 192000 moves to the nearer end.
    const Row rows[] = {
        {"[sound-mixahead:0]", 1, 15, 22050, 16},
        {"[sound-mixahead:-40]", 1, 15, 22050, 16},
        {"[sound-mixahead:100]", 6, 93, 22050, 16},
        {"[sound-mixahead:1000]", 32, 500, 22050, 16},
        {"[sound-mixahead:2147483647]", 32, 500, 22050, 16},
        {"[sound-rate:0][sound-channels:4]", 8, 125, 8000, 4},
        {"[sound-rate:5000000]", 8, 125, 192000, 16},
        {"[sound-rate:44100]", 8, 125, 44100, 16},
    };
    for (const Row &r : rows) {
        use("dummy", (std::string("[dsnd:no]") + r.options).c_str());
        velk_log_reset();
        // The first two rows expect the same 15 ms, so a log left from the first would satisfy the
        // second.
        std::filesystem::remove(test_support::temp_home() + "/log.txt");
        VelkAudio *a = velk_audio_open(nullptr);
        ASSERT_NE(a, nullptr) << r.options;
        const VelkWaveOutState *st = velk_wo_state();
        EXPECT_EQ(st->mixahead, r.mixahead) << r.options;
        EXPECT_EQ(st->mixer.rate, r.rate) << r.options;
        EXPECT_EQ(st->mixer.samples_per_fragment, r.rate / 64) << r.options;
        EXPECT_EQ(st->mixer.voice_limit, r.voices) << r.options;
        EXPECT_TRUE(logged("Waveout mixahead: " + std::to_string(r.logged_ms))) << r.options;
        EXPECT_TRUE(logged("Waveout rate: " + std::to_string(r.rate))) << r.options;
        velk_audio_close(a);
    }
}

TEST_F(AudioDriverTest, WaveOutKeepsAtMostMixaheadFragmentsQueued) {
    use("dummy", "[dsnd:no][sound-mixahead:32]"); // 2 fragments
    ASSERT_NE(velk_audio_open(nullptr), nullptr);
    VelkWaveOutState *st = velk_wo_state();
    ASSERT_EQ(st->mixahead, 2);
    uint32_t most = 0;
    const auto end = Clock::now() + std::chrono::milliseconds(400);
    while (Clock::now() < end) {
        // A fragment lasts about 16 ms, so looking every 2 ms catches the queue near its fullest.
        most = std::max(most, host_wave_queued(st->device));
        sleep_ms(2);
    }
    // Two fragments of 688 bytes, 1376 in all.
    EXPECT_LE(most, uint32_t(2 * st->fragment_bytes));
    // The thread kept up with the device: about 64 fragments a second.
    EXPECT_GT(st->fragments_written, 10);
}

TEST_F(AudioDriverTest, WaveOutStalledDeviceTimesOutAndClosesWithinASecond) {
    use("dummy", "[dsnd:no]");
    VelkAudio *a = velk_audio_open(nullptr);
    ASSERT_NE(a, nullptr);
    VelkSound *s = velk_sound_create(a, 100, std::vector<uint8_t>(100, 200).data(), 0);
    sleep_ms(100);
    host_wave_pause(velk_wo_state()->device, true);
    // Eight fragments of about 16 ms are queued ahead, so after 400 ms the queue has had ample
    // time to fill and leave the thread waiting for room.
    sleep_ms(400);
    // The thread waits on the device without the mutex: a sound call returns at once.
    const auto t0 = Clock::now();
    EXPECT_EQ(velk_sound_set_volume(s, 1000), 1);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(100));
    // The thread decides when to give up, so its message is polled for; 2.5 s is just the test's
    // own limit.
    const auto deadline = Clock::now() + std::chrono::milliseconds(2500);
    while (!logged("Audio thread: Timeout on fragment ") && Clock::now() < deadline) sleep_ms(20);
    EXPECT_TRUE(logged("Audio thread: Timeout on fragment "));
    velk_sound_free(s);
    const auto t1 = Clock::now();
    // The device is still paused here, so the close has to end the thread without the queue
    // draining.
    velk_audio_close(a);
    EXPECT_LT(Clock::now() - t1, std::chrono::milliseconds(1500));
    EXPECT_TRUE(logged("Audio thread end"));
}

// EXPECT_EXIT runs the block in a child process, so its environment changes, audio thread and exit
// leave this process untouched. If the open failed, the block would return without exiting and the
// test would fail.
TEST_F(AudioDriverTest, OutOfMemoryExitClosesTheAudioThreadFirst) {
    // The child logs to its stderr, where the death test looks.
    EXPECT_EXIT(
        {
            setenv("VELK_LOGFILE", "/dev/stderr", 1);
            velk_log_reset();
            use("dummy", "[dsnd:no]");
            if (velk_audio_open(nullptr)) mem_out_of_memory_exit();
        },
        testing::ExitedWithCode(1), "Closing audio");
}

TEST_F(AudioDriverTest, WaveOutOnAMonoDevicePlaysTheLeftSide) {
    // The channel count is settled at the open, so this has to be set first.
    setenv("SDL_AUDIO_CHANNELS", "1", 1);
    use("dummy", "[dsnd:no]");
    VelkAudio *a = velk_audio_open(nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(velk_wo_state()->mixer.stereo, 0);
    // One channel: 344 samples of one byte.
    EXPECT_EQ(velk_wo_state()->fragment_bytes, 344);
    VelkSound *s = velk_sound_create(a, 10, std::vector<uint8_t>(10, 200).data(), 0);
    EXPECT_EQ(velk_mix_voice(s)->left.level, 31);
    // Hard right takes a sound off the left side of a stereo pair; with a single channel the level
    // has to stay, or the sound would vanish.
    velk_sound_set_pan(s, 32767);
    EXPECT_EQ(velk_mix_voice(s)->left.level, 31);
    velk_sound_free(s);
}

// --- waveOut on SDL's disk device: the file against the read-back mixer --

// One period of 50 samples, kept off the midpoint so no output byte is silence.
std::vector<uint8_t> tone() {
    std::vector<uint8_t> t;
    // The half step keeps the sine from reaching zero: the samples nearest the midpoint are 128 +
    // 6 and 128 - 6, the extremes 228 and 28. match() relies on this when it skips bytes of 128.
    for (int i = 0; i < 50; ++i)
        t.push_back(uint8_t(128 + std::lround(100 * std::sin(2 * M_PI * (i + 0.5) / 50))));
    return t;
}

// The read-back mixer's fragments for the tone, its volume turned down
// before fragment change_at (never when negative).
std::string reference(int fragments, int change_at) {
    std::string out;
    // The rate and fragment size are those the waveOut driver has by default, so that the
    // fragments can be compared byte for byte.
    VelkAudio *a = velk_rb_open_readback(nullptr, 22050, 344);
    const std::vector<uint8_t> t = tone();
    // The cast holds only while the mixer lies at the start of what the read-back handle points
    // to.
    VelkSound *s = velk_mix_sound_create(reinterpret_cast<VelkMixer *>(a), 50, t.data(), 0);
    velk_mix_set_loop(s, 1);
    velk_mix_sound_play(s);
    for (int f = 0; f < fragments; ++f) {
        // Set before the read, so fragment change_at is the first one mixed under the new volume.
        if (f == change_at) velk_mix_set_volume(s, 16000);
        out.append(reinterpret_cast<const char *>(velk_rb_read_back(a)), 688);
    }
    velk_mix_sound_free(s);
    velk_rb_close(a);
    return out;
}

// Matches the device file against the expected fragments, allowing silence
// the device inserted between fragments when the thread was late. Gives the
// number of whole fragments matched, where each lies in the file, and the
// first fragment that differed.
struct Match {
    int fragments = 0;
    // Stays -1 when the file or the expected text ran out before a difference was found.
    int first_difference = -1;
    // One entry for each matched fragment, in bytes; the fragment that differed has none.
    std::vector<size_t> offsets;
};

Match match(const std::string &file, size_t start, const std::string &expected) {
    Match m;
    size_t p = start;
    // Skipping bytes of 128 before each fragment is right as long as no expected fragment begins
    // with one; otherwise the skip would eat into the fragment itself.
    for (size_t f = 0; f * 688 < expected.size(); ++f) {
        while (p < file.size() && uint8_t(file[p]) == 128) ++p;
        // An incomplete last fragment ends the match without counting as a difference.
        if (p + 688 > file.size()) break;
        if (file.compare(p, 688, expected, f * 688, 688) != 0) {
            m.first_difference = int(f);
            break;
        }
        m.offsets.push_back(p);
        p += 688;
        ++m.fragments;
    }
    return m;
}

// Left channel of the capture around the change, as a waveform picture.
void draw_capture(const std::string &capture, size_t first_sample, int samples, int mark) {
    const int h = 260;
    std::vector<uint8_t> rgb(size_t(samples) * h * 3, 255);
    auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t *p = &rgb[(size_t(y) * samples + x) * 3];
        p[0] = r, p[1] = g, p[2] = b;
    };
    for (int x = 0; x < samples; ++x) {
        put(x, h / 2, 180, 180, 180);
        if (x == mark)
            for (int y = 0; y < h; ++y) put(x, y, 230, 60, 60);
        // Each sample pair is two bytes, the left one first. The cast keeps values from 128 up
        // from turning negative where char is signed.
        const int v = uint8_t(capture[(first_sample + x) * 2]);
        // Two pixels to a step, higher values further up: a byte of 178 gives 130 - 100 = row 30.
        const int y = h / 2 - 2 * (v - 128);
        for (int yy = std::min(y, h / 2); yy <= std::max(y, h / 2); ++yy) put(x, yy, 40, 90, 200);
    }
    std::vector<uint8_t> png;
    ASSERT_TRUE(img_encode_png_rgb(rgb.data(), samples, h, png));
    const std::string dir = std::string(SKORVAN_DATA_DIR) + "/../artifacts";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/audio_capture.png", std::ios::binary)
        .write(reinterpret_cast<const char *>(png.data()), std::streamsize(png.size()));
}

TEST_F(AudioDriverTest, WaveOutOnDiskWritesTheMixersFragments) {
    const std::string file = test_support::temp_home() + "/disk.raw";
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    use("disk", "[dsnd:no]");
    VelkAudio *a = velk_audio_open(nullptr);
    ASSERT_NE(a, nullptr);
    const std::vector<uint8_t> t = tone();
    VelkSound *s = velk_sound_create(a, 50, t.data(), 0);
    velk_sound_set_loop(s, 1);
    sleep_ms(100); // leading silence
    velk_sound_play(s);
    sleep_ms(300);
    velk_sound_set_volume(s, 16000);
    sleep_ms(300);
    velk_sound_free(s);
    velk_audio_close(a);

    // Read after the close, when the driver has finished with the file.
    const std::string captured = test_support::read_file(file);
    // 0x80 is silence in unsigned 8-bit sound, so the first other byte is where the tone begins.
    const size_t start = captured.find_first_not_of('\x80');
    ASSERT_NE(start, std::string::npos) << "the file is silent";
    const int fragments = 128; // 2 s, more than the file holds
    // Which fragment takes the new volume depends on the thread's timing and cannot be known in
    // advance. The file is therefore first held against a tone that does not change: the fragment
    // where it departs is k, and a second reference with the change at k must then match on past
    // it.
    const Match before = match(captured, start, reference(fragments, -1));
    ASSERT_GT(before.first_difference, 5) << "the tone starts on a fragment boundary";
    const int k = before.first_difference;
    const Match all = match(captured, start, reference(fragments, k));
    EXPECT_GT(all.fragments, k + 5) << "after the volume change at fragment " << k;
    // About 600 ms of tone is some 38 fragments, so 25 leaves room for a slow machine.
    EXPECT_GT(all.fragments, 25);

    // The picture: four fragments of the file around the change, the start
    // of the fragment that took it marked red; the level follows at the next
    // crossing.
    const size_t first = all.offsets[k - 2];
    ASSERT_LE(first + 4 * 688, captured.size());
    // Byte offsets are halved into sample pairs. With no silence in between, the mark falls at 2 x
    // 688 / 2 = 688 of the 1376 columns.
    draw_capture(captured, first / 2, 4 * 344, int(all.offsets[k] - first) / 2);
}

// --- DirectSound on its stand-in -------------------------------------------

TEST(AudioDirectSound, AttenuationAndApplyExamples) {
    struct Entry {
        int i, value;
    };
    // The values follow 2000 x log10(i / 1024), hundredths of a decibel with the fraction dropped:
    // 512 gives -602.06, so -602, and 511 gives -603.8, so -603. Zero has no logarithm and gets
    // the floor of -10000.
    for (const Entry &e : {Entry{0, -10000}, Entry{1, -6020}, Entry{511, -603}, Entry{512, -602},
                           Entry{1023, 0}, Entry{1024, 0}})
        EXPECT_EQ(velk_ds_attenuation(e.i), e.value) << e.i;

    VelkAudio *a = velk_ds_open_without_output();
    ASSERT_NE(a, nullptr);
    VelkSound *s = velk_ds_sound_create(a, 8, std::vector<uint8_t>(8, 128).data(), 0);
    ASSERT_NE(s, nullptr);
    struct Row {
        int volume, pan, ds_volume, ds_pan;
    };
    // A centred sound at full volume sits at -603, about half the amplitude, and halving the
    // volume costs another 602, for -1205. Panned hard, the volume returns to 0 and the pan alone
    // silences the far side. Values out of range count as the nearest end: 1000000 as 32767, -7 as
    // 0, a pan of -40000 as -32767.
    const Row rows[] = {
        {32767, 0, -603, 0},       {32767, 32767, 0, 10000}, {32767, -32767, 0, -10000},
        {32767, -40000, 0, -10000}, {0, 0, -10000, 0},        {16383, 0, -1205, 0},
        {1000000, 0, -603, 0},      {-7, 0, -10000, 0},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(velk_ds_sound_set_pan(s, r.pan), 1);
        EXPECT_EQ(velk_ds_sound_set_volume(s, r.volume), 1);
        // No row expects 1, so a value the calls left unwritten would show.
        int v = 1, p = 1;
        host_ds_get_volume(velk_ds_sound(s)->buffer, &v);
        host_ds_get_pan(velk_ds_sound(s)->buffer, &p);
        EXPECT_EQ(v, r.ds_volume) << r.volume << " " << r.pan;
        EXPECT_EQ(p, r.ds_pan) << r.volume << " " << r.pan;
    }
    velk_ds_sound_free(s);
    velk_ds_close(a);
}

// No device runs behind this fixture: the buffers advance when mix() is called, so cursor
// positions can be checked exactly and do not depend on time.
class DirectSoundMix : public testing::Test {
  protected:
    void SetUp() override {
        audio = velk_ds_open_without_output();
        ASSERT_NE(audio, nullptr);
    }
    void TearDown() override { velk_ds_close(audio); }
    // Two values to a frame, left at 2i and right at 2i + 1.
    std::vector<int16_t> mix(int frames) {
        std::vector<int16_t> out(size_t(frames) * 2);
        host_ds_mix(velk_ds_device(audio), out.data(), frames);
        return out;
    }
    VelkSound *sound(int count, uint8_t byte, int rate) {
        return velk_ds_sound_create(audio, count, std::vector<uint8_t>(count, byte).data(), rate);
    }
    VelkAudio *audio = nullptr;
};

TEST_F(DirectSoundMix, FrequencyLoopCursorAndOneShotEnd) {
    VelkSound *s = sound(100, 200, 0); // 22050 Hz: half a sample per output frame
    EXPECT_EQ(velk_ds_sound_play(s), 1);
    std::vector<int16_t> out = mix(60);
    EXPECT_EQ(velk_ds_sound_get_position(s), 30);
    // Centred at full volume: -603 on both sides, half of (200 - 128) x 256.
    EXPECT_NEAR(out[0], 72 * 256 * 0.4995, 30);
    EXPECT_EQ(out[0], out[1]);
    velk_ds_sound_set_pan(s, 32767);
    out = mix(10);
    EXPECT_EQ(out[0], 0);
    EXPECT_NEAR(out[1], 72 * 256, 30);
    // The 70 frames so far have used 35 samples; the other 65 need 130 frames, so the sound ends
    // inside these 200 and the last frame is silent.
    out = mix(200);
    EXPECT_FALSE(host_ds_is_playing(velk_ds_sound(s)->buffer)); // one-shot, ended
    EXPECT_EQ(velk_ds_sound_get_position(s), 0);
    EXPECT_EQ(out[2 * 199 + 1], 0);

    // Rates: settable within 100..1000000 Hz on a sound made at the driver's rate.
    EXPECT_EQ(velk_ds_sound_set_rate(s, 44100), 1);
    EXPECT_EQ(velk_ds_sound_set_rate(s, 99), 0);
    EXPECT_EQ(velk_ds_sound_set_rate(s, 1000001), 0);
    velk_ds_sound_set_loop(s, 1);
    velk_ds_sound_play(s);
    // At 44100 Hz each frame takes a whole sample, so 250 frames go twice round the 100 samples
    // and stop at 50.
    mix(250);
    EXPECT_EQ(velk_ds_sound_get_position(s), 50);
    EXPECT_TRUE(host_ds_is_playing(velk_ds_sound(s)->buffer));
    EXPECT_EQ(velk_ds_sound_stop(s), 1);
    mix(10);
    // Stopping keeps the cursor, and mixing on does not move it.
    EXPECT_EQ(velk_ds_sound_get_position(s), 50);

    VelkSound *fixed = sound(10, 128, 11025); // a given rate has no frequency control
    EXPECT_EQ(velk_ds_sound_set_rate(fixed, 22050), 0);
    int f = 0;
    host_ds_get_frequency(velk_ds_sound(fixed)->buffer, &f);
    EXPECT_EQ(f, 11025);
    velk_ds_sound_free(fixed);
    velk_ds_sound_free(s);
}

TEST_F(DirectSoundMix, WritesWrapAndCopiesShareTheSamples) {
    VelkSound *s = sound(100, 128, 0);
    VelkSound *copy = velk_ds_sound_copy(s);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(velk_ds_sound(s)->samples->reference_count, 2);
    const uint8_t five[] = {1, 2, 3, 4, 5};
    // Two bytes fit at 98 and 99, and the other three go on at 0, 1 and 2.
    EXPECT_EQ(velk_ds_sound_write(s, 5, five, 98), 1);
    uint8_t *r1, *r2;
    uint32_t n1, n2;
    // The whole buffer is locked although the length passed is 0, so all 100 bytes come in the
    // first part. Looking through the copy shows that the write to s reached both.
    ASSERT_EQ(host_ds_lock(velk_ds_sound(copy)->buffer, 0, 0, true, &r1, &n1, &r2, &n2), HOST_DS_OK);
    EXPECT_EQ(n1, 100u);
    EXPECT_EQ(std::vector<uint8_t>({r1[98], r1[99], r1[0], r1[1], r1[2], r1[3]}),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 128}));
    host_ds_unlock(velk_ds_sound(copy)->buffer);
    // The driver's own samples must take the write as well, since a lost buffer is filled again
    // from them.
    EXPECT_EQ(velk_ds_sound(s)->samples->samples[99], 2);
    // Each has a cursor of its own.
    velk_ds_sound_play(copy);
    mix(20);
    EXPECT_EQ(velk_ds_sound_get_position(copy), 10);
    EXPECT_EQ(velk_ds_sound_get_position(s), 0);
    velk_ds_sound_free(s);
    // Freeing one sound gives up one reference; the samples stay for the copy.
    EXPECT_EQ(velk_ds_sound(copy)->samples->reference_count, 1);
    velk_ds_sound_free(copy);
}

TEST_F(DirectSoundMix, ALostBufferIsRefilled) {
    VelkSound *s = sound(50, 210, 0);
    host_ds_lose_buffers(velk_ds_device(audio));
    // The first play finds the buffer lost and fails, but the buffer is filled again on the way,
    // so the second play succeeds.
    EXPECT_EQ(velk_ds_sound_play(s), 0);
    EXPECT_FALSE(host_ds_is_playing(velk_ds_sound(s)->buffer));
    EXPECT_EQ(velk_ds_sound_play(s), 1);
    const std::vector<int16_t> out = mix(4);
    EXPECT_NEAR(out[0], 82 * 256 * 0.4995, 30); // the kept samples, not restored zeros
    host_ds_lose_buffers(velk_ds_device(audio));
    const uint8_t two[] = {7, 7};
    // The write reports failure for the lost buffer, yet its two bytes are kept and come back with
    // the refill: the lock below finds 7, 7 and then the old 210.
    EXPECT_EQ(velk_ds_sound_write(s, 2, two, 0), 0);
    uint8_t *r1, *r2;
    uint32_t n1, n2;
    ASSERT_EQ(host_ds_lock(velk_ds_sound(s)->buffer, 0, 3, false, &r1, &n1, &r2, &n2), HOST_DS_OK);
    EXPECT_EQ(std::vector<uint8_t>(r1, r1 + 3), (std::vector<uint8_t>{7, 7, 210}));
    host_ds_unlock(velk_ds_sound(s)->buffer);
    velk_ds_sound_free(s);
}

TEST_F(AudioDriverTest, DirectSoundCursorFollowsTheDevice) {
    VelkAudio *a = velk_audio_open(nullptr);
    ASSERT_EQ(velk_audio_driver(), &velk_ds_driver);
    // 44100 samples last two seconds, so the loop does not come round within the 400 ms and the
    // position can be compared directly.
    VelkSound *s = velk_sound_create(a, 44100, std::vector<uint8_t>(44100, 140).data(), 0);
    velk_sound_set_loop(s, 1);
    const auto t0 = Clock::now();
    velk_sound_play(s);
    sleep_ms(400);
    const int pos = velk_sound_get_position(s);
    // Measured rather than taken as 400 ms, because a sleep can run long.
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // 22050 samples a second; the device pulls in blocks of 1024 frames.
    EXPECT_GT(pos, 22050 * seconds * 0.5);
    // For exactly 0.4 s the bounds are 4410 and 13230 + 1100 = 14330, around an expected 8820.
    EXPECT_LT(pos, 22050 * seconds * 1.5 + 1100);
    velk_sound_free(s);
}

} // namespace
