// The software mixer and the read-back driver: no device, no SDL.
#include "core/mem.h"
#include "platform/velk_audio.h"
#include "platform/velk_log.h"
#include "platform/velk_mixer.h"
#include "platform/velk_options.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A mixer with buffers of its own.
struct TestMixer {
    // The mixer keeps raw pointers into these vectors, so none of them may be resized once the
    // constructor has run. Both output buffers get two entries per sample, enough for an
    // interleaved stereo fragment; a mono one fills the first half.
    std::vector<int32_t> left, right;
    std::vector<uint8_t> out8;
    std::vector<int16_t> out16;
    // Value-initialised, so a field the constructor does not set starts as zero or null.
    VelkMixer m{};
    // Handles the destructor will free. A test that frees one itself must take it out of here
    // first.
    std::vector<VelkSound *> sounds;

    TestMixer(int samples, bool stereo, int rate = 22050, bool bits16 = false)
        : left(samples), right(samples), out8(samples * 2), out16(samples * 2) {
        m.left_sums = left.data();
        m.right_sums = right.data();
        // The cast gives both arms of the conditional a common type. A 16-bit test must read out16
        // itself, because mix() hands back out8 in either mode.
        m.output = bits16 ? static_cast<void *>(out16.data()) : out8.data();
        m.voice_limit = 16;
        m.stereo = stereo;
        m.rate = rate;
        m.samples_per_fragment = samples;
        m.bits16 = bits16;
    }
    // Runs before the members are destroyed, so the mixer and its buffers still exist while the
    // sounds are freed. The voice lists belong to no single mixer, so they are cleared here to
    // keep one test's voices out of the next.
    ~TestMixer() {
        for (VelkSound *s : sounds) velk_mix_sound_free(s);
        velk_mix_clear_lists();
    }
    // Rate 0 stores the samples unchanged. A refused block comes back as null and is not recorded,
    // so the destructor never sees it.
    VelkSound *sound(const std::vector<uint8_t> &samples, int rate = 0, bool loop = false) {
        VelkSound *s = velk_mix_sound_create(&m, int(samples.size()), samples.data(), rate);
        if (s) {
            sounds.push_back(s);
            velk_mix_set_loop(s, loop);
        }
        return s;
    }
    // The reference is to the live buffer, and the next call overwrites it. Copy the vector to
    // compare two fragments.
    const std::vector<uint8_t> &mix() {
        velk_mix_fragment(&m);
        return out8;
    }
};

VelkVoice *voice(VelkSound *s) { return velk_mix_voice(s); }

TEST(AudioMixer, VolumeTableRows) {
    struct Row {
        int level, byte, value;
    };
    // The rows fit a table with a small dead zone: bytes above 128 count from 129 and bytes below
    // it from 127, times level / 32, truncated toward zero. At level 31, byte 160 gives 31 * 31 /
    // 32 = 30, and byte 0 gives -127 * 31 / 32 = -123.
    const Row rows[] = {
        {1, 0, -3},    {1, 127, 0},   {1, 128, 0},    {1, 129, 0},    {1, 255, 3},
        {15, 0, -59},  {15, 127, 0},  {15, 132, 1},   {15, 255, 59},  {31, 0, -123},
        {31, 126, -0}, {31, 129, 0},  {31, 160, 30},  {31, 255, 122},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(velk_mix_volume_row(r.level)[r.byte], r.value)
            << "level " << r.level << " byte " << r.byte;
    }
    EXPECT_EQ(velk_mix_volume_row(0), nullptr); // level 0 adds nothing
    EXPECT_EQ(velk_mix_volume_row(32), nullptr);
}

TEST(AudioMixer, LevelsFromVolumeAndPan) {
    struct Row {
        bool stereo;
        int volume, pan, left, right;
    };
    // Full volume is level 31 in total. At centre each side gets half, rounded down: 31 gives 15
    // and 15, and volume 16383, which is level 15, gives 7 and 7.
    const Row rows[] = {
        {true, 32767, 0, 15, 15},       // centre
        {true, 32767, -32768, 31, 0},   // full left
        {true, 32767, 32767, 0, 31},    // full right
        {true, 32767, -99999, 31, 0},   // pan clamps
        {true, 32767, 99999, 0, 31},
        {true, 99999, 0, 15, 15},       // volume clamps
        {true, -5, 0, 0, 0},
        {true, 16383, 0, 7, 7},
        {false, 32767, 0, 31, 0},       // mono plays through the left side at up to 31
        {false, 32767, 32767, 31, 0},
    };
    for (const Row &r : rows) {
        // A fresh mixer for each row, so no level carries over from the row before.
        TestMixer tm(8, r.stereo);
        VelkSound *s = tm.sound({128, 128});
        ASSERT_NE(s, nullptr);
        velk_mix_set_volume(s, r.volume);
        velk_mix_set_pan(s, r.pan);
        EXPECT_EQ(voice(s)->left.level, r.left) << r.volume << " " << r.pan;
        EXPECT_EQ(voice(s)->right.level, r.right) << r.volume << " " << r.pan;
    }
    // A new voice takes its levels from the pan rule.
    TestMixer stereo(8, true), mono(8, false);
    EXPECT_EQ(voice(stereo.sound({128}))->left.level, 15);
    // sounds[0] is the voice created on the line above, so these two checks must stay in this
    // order.
    EXPECT_EQ(voice(stereo.sounds[0])->right.level, 15);
    EXPECT_EQ(voice(mono.sound({128}))->left.level, 31);
}

TEST(AudioMixer, CreateResamplesAndRefusesBadBlocks) {
    TestMixer tm(8, true);
    VelkSound *s = tm.sound({10, 20, 30, 40}, 11025);
    ASSERT_NE(s, nullptr);
    const VelkSampleBlock *b = voice(s)->samples;
    // 4 samples * 22050 / 11025 = 8: at half the mixer's rate each sample is stored twice.
    ASSERT_EQ(b->length, 8);
    // Reads three bytes past the length on purpose: the block carries silent bytes of 128 after
    // its last sample.
    EXPECT_EQ(std::vector<uint8_t>(b->samples, b->samples + 11),
              (std::vector<uint8_t>{10, 10, 20, 20, 30, 30, 40, 40, 128, 128, 128}));
    // 100000 * 22050 / 44100 = 50000: at twice the mixer's rate the block shrinks to half.
    EXPECT_EQ(voice(tm.sound(std::vector<uint8_t>(100000, 1), 44100))->samples->length, 50000);
    EXPECT_EQ(voice(tm.sound({1, 2, 3}, 0))->samples->length, 3);

    // One byte backs these calls whatever count they claim, so a refusal has to come before the
    // data is read.
    const uint8_t one = 1;
    EXPECT_EQ(velk_mix_sound_create(&tm.m, 0, &one, 0), nullptr);
    EXPECT_EQ(velk_mix_sound_create(&tm.m, -4, &one, 0), nullptr);
    EXPECT_EQ(velk_mix_sound_create(&tm.m, 1, &one, -22050), nullptr);
    EXPECT_EQ(velk_mix_sound_create(&tm.m, 1, &one, 44100), nullptr); // length 0
    // count x rate past 32 bits, and past the length bound: refused before any copy.
    EXPECT_EQ(velk_mix_sound_create(&tm.m, INT_MAX, &one, 1), nullptr);
}

TEST(AudioMixer, VoiceLimitKeepsTheFirstSidesInListOrder) {
    // The limit of 16 counts sides, not voices: 20 stereo voices bring 40 sides, and 24 of them
    // must stay silent.
    TestMixer tm(64, true);
    std::vector<VelkSound *> v;
    for (int i = 0; i < 20; ++i) {
        v.push_back(tm.sound(std::vector<uint8_t>(100, 136), 0, true));
        velk_mix_sound_play(v.back());
    }
    const std::vector<uint8_t> &out = tm.mix();
    // 16 sides at level 15 (8 left, 8 right), each adding (7 * 15) / 32 = 3.
    EXPECT_EQ(out[0], 128 + 8 * 3);
    EXPECT_EQ(out[1], 128 + 8 * 3);
    // New sides go to the head: the 8 voices played last sound.
    for (int i = 0; i < 20; ++i) {
        // Voices 12 to 19 take the 16 sides, two each. The others keep an applied level of 0
        // because they never reached the output.
        const int expected = i >= 12 ? 15 : 0;
        EXPECT_EQ(voice(v[i])->left.applied_level, expected) << i;
        EXPECT_EQ(voice(v[i])->right.applied_level, expected) << i;
        EXPECT_EQ(velk_mix_sound_position(v[i]), 64) << i; // all keep moving
    }
    // 11025 Hz playback of a 22050 Hz block: half a sample per output sample.
    velk_mix_set_rate(v[0], 11025);
    tm.mix();
    // 64 from the first fragment plus 64 / 2 from this one.
    EXPECT_EQ(velk_mix_sound_position(v[0]), 96);
    EXPECT_EQ(velk_mix_sound_position(v[1]), 28); // 128 wraps in 100
}

TEST(AudioMixer, VolumeChangeWaitsForTheZeroCrossing) {
    // Square wave of period 16: 8 samples high, 8 low.
    std::vector<uint8_t> wave;
    // The two values lie on either side of 128, so each half period ends in a crossing.
    for (int i = 0; i < 16; ++i) wave.push_back(i < 8 ? 160 : 96);
    // Twelve samples end the first fragment in the middle of the low half, which leaves four low
    // samples to open the second one.
    TestMixer tm(12, false);
    VelkSound *s = tm.sound(wave, 0, true);
    velk_mix_sound_play(s);
    const int hi31 = 128 + velk_mix_volume_row(31)[160], lo31 = 128 + velk_mix_volume_row(31)[96];
    const int hi15 = 128 + velk_mix_volume_row(15)[160];
    // A copy, since the second mix writes over the same buffer.
    const std::vector<uint8_t> first = tm.mix();
    // A voice that has not sounded yet starts at its full level at once; only a later change waits
    // for a crossing.
    EXPECT_EQ(first[0], hi31);
    EXPECT_EQ(first[11], lo31);
    velk_mix_set_volume(s, 16383); // level 15 on mono
    const std::vector<uint8_t> &out = tm.mix();
    // Samples 12..15 are still low: the old level holds until the wave turns high.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], lo31) << i;
    // Output 4 is wave sample 16, which wraps to sample 0, the first high one. The new level
    // starts exactly there.
    for (int i = 4; i < 12; ++i) EXPECT_EQ(out[i], hi15) << i;
}

TEST(AudioMixer, StopEndRestartAndPosition) {
    std::vector<uint8_t> wave;
    for (int i = 0; i < 8; ++i) wave.push_back(i < 4 ? 200 : 56);
    // The fragment is shorter than the 8-sample wave, so the end of a cycle falls inside a
    // fragment and not on its edge.
    TestMixer tm(6, false);
    const int hi = 128 + velk_mix_volume_row(31)[200], lo = 128 + velk_mix_volume_row(31)[56];

    // A one-shot sound ends inside a fragment: silence after, unlinked, position 0.
    VelkSound *once = tm.sound(std::vector<uint8_t>(10, 200));
    EXPECT_EQ(velk_mix_sound_position(once), 0);
    velk_mix_sound_play(once);
    EXPECT_EQ(velk_mix_sound_position(once), 0); // restart pending
    tm.mix();
    EXPECT_EQ(velk_mix_sound_position(once), 6);
    const std::vector<uint8_t> &end = tm.mix();
    // The first fragment used 6 of the 10 samples, so the last 4 fill outputs 0 to 3.
    EXPECT_EQ(end[3], hi);
    EXPECT_EQ(end[4], 128);
    // A finished one-shot takes itself off the voice lists, so it costs no side in later
    // fragments.
    EXPECT_FALSE(voice(once)->flags & VELK_VOICE_LINKED);
    EXPECT_EQ(velk_mix_sound_position(once), 0);
    // Played again, the side still holds its last level: that level plays on
    // until a crossing (this wave has none in the fragment), then the restart.
    velk_mix_sound_play(once);
    tm.mix();
    EXPECT_EQ(velk_mix_sound_position(once), 0);
    tm.mix();
    EXPECT_EQ(velk_mix_sound_position(once), 6);
    velk_mix_sound_stop(once);
    // Four samples are left and six must be filled, so the sound is over within this fragment
    // whether or not a crossing comes.
    tm.mix();
    EXPECT_EQ(velk_mix_sound_position(once), 0);

    // A stop silences a looping sound at its next crossing.
    VelkSound *loop = tm.sound(wave, 0, true);
    velk_mix_sound_play(loop);
    tm.mix();
    velk_mix_sound_stop(loop);
    const std::vector<uint8_t> &stopped = tm.mix();
    // The fragment before ended at sample 6. Samples 6 and 7 are low and still play; the wave then
    // turns high, and the stop takes hold there.
    EXPECT_EQ(std::vector<uint8_t>(stopped.begin(), stopped.begin() + 6),
              (std::vector<uint8_t>{uint8_t(lo), uint8_t(lo), 128, 128, 128, 128}));
    EXPECT_EQ(velk_mix_sound_position(loop), 0);
    // Play while playing restarts from the start after the crossing.
    velk_mix_sound_play(loop);
    tm.mix();
    tm.mix();
    velk_mix_sound_play(loop); // position 4: low half, crossing at 8
    const std::vector<uint8_t> &restart = tm.mix();
    EXPECT_EQ(std::vector<uint8_t>(restart.begin(), restart.begin() + 6),
              (std::vector<uint8_t>{uint8_t(lo), uint8_t(lo), uint8_t(lo), uint8_t(lo),
                                    uint8_t(hi), uint8_t(hi)}));
    // Four low samples finish the cycle and two from the start of the wave fill the rest, which
    // leaves position 2.
    EXPECT_EQ(velk_mix_sound_position(loop), 2);
}

TEST(AudioMixer, WriteKeepsTheLastBlockAndWraps) {
    TestMixer tm(8, true);
    VelkSound *s = tm.sound(std::vector<uint8_t>(32768, 128));
    std::vector<uint8_t> data(40000);
    // The i / 256 term keeps bytes 32768 apart different. 7 * 32768 is a multiple of 256, so
    // without it both would be equal and the check below could not tell old data from new.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 256);
    EXPECT_EQ(velk_mix_sound_write(s, 40000, data.data(), 0), 1);
    const uint8_t *b = voice(s)->samples->samples;
    for (int i = 0; i < 32768; ++i) {
        // Byte i of the data lands at i mod 32768. The last 7232 bytes wrap and replace the start,
        // so b[0] is data[32768] while b[7232] is still data[7232].
        ASSERT_EQ(b[i], data[i < 7232 ? i + 32768 : i]) << i;
    }

    VelkSound *small = tm.sound(std::vector<uint8_t>(10, 0));
    const uint8_t three[] = {1, 2, 3};
    // Offset -1 counts back from the end: the three bytes land at 9, 0 and 1.
    EXPECT_EQ(velk_mix_sound_write(small, 3, three, -1), 1);
    EXPECT_EQ(velk_mix_sound_write(small, 3, three, INT_MIN), 1); // INT_MIN mod 10 = 2
    const uint8_t *sb = voice(small)->samples->samples;
    EXPECT_EQ(std::vector<uint8_t>(sb, sb + 10),
              (std::vector<uint8_t>{2, 3, 1, 2, 3, 0, 0, 0, 0, 1}));
    // A negative count or a null source with bytes to copy is refused, but an empty write succeeds
    // even with no source.
    EXPECT_EQ(velk_mix_sound_write(small, -1, three, 0), 0);
    EXPECT_EQ(velk_mix_sound_write(small, 3, nullptr, 0), 0);
    EXPECT_EQ(velk_mix_sound_write(small, 0, nullptr, 0), 1);
}

TEST(AudioMixer, OutputClampsInEightAndSixteenBits) {
    struct Row {
        bool bits16;
        uint8_t byte;
        int voices;
        int expected;
    };
    // The sum is clamped before it is scaled. Eight-bit output is centred on 128 and stops at 0
    // and 255; sixteen-bit output is centred on 0 and stops at 127 * 256 = 32512 on either side. A
    // single voice at 160 adds 30 and passes through unclamped.
    const Row rows[] = {
        {false, 255, 16, 255}, {false, 0, 16, 0},     {false, 160, 1, 128 + 30},
        {true, 255, 16, 32512}, {true, 0, 16, -32512}, {true, 160, 1, 30 * 256},
        {true, 255, 4, 32512},  // 4 x 122 = 488, above 126
    };
    for (const Row &r : rows) {
        TestMixer tm(4, false, 22050, r.bits16);
        // Mono voices use one side each, so 16 of them just fit the limit of 16 and none is
        // dropped from the sum.
        for (int i = 0; i < r.voices; ++i) velk_mix_sound_play(tm.sound({r.byte}, 0, true));
        tm.mix();
        const int got = r.bits16 ? tm.out16[0] : tm.out8[0];
        EXPECT_EQ(got, r.expected) << r.bits16 << " " << int(r.byte) << " x" << r.voices;
    }
}

TEST(AudioMixer, HostileRatesStayInsideTheBlock) {
    // Under AddressSanitizer any read past a block fails this test.
    TestMixer tm(37, true);
    // Rate 0 is accepted and must not move the position out of range; INT_MAX steps over a short
    // block many times for each output sample.
    const int rates[] = {0, 1, 7, 22049, 22051, 100000, 1 << 30, INT_MAX};
    for (int len : {1, 2, 3, 50}) {
        for (int rate : rates) {
            for (bool loop : {false, true}) {
                VelkSound *s = tm.sound(std::vector<uint8_t>(len, 250), 0, loop);
                ASSERT_NE(s, nullptr);
                EXPECT_EQ(velk_mix_set_rate(s, rate), 1);
                velk_mix_sound_play(s);
            }
        }
    }
    VelkSound *s = tm.sounds[0];
    EXPECT_EQ(velk_mix_set_rate(s, -1), 0);
    // The first sound was given rate 0 above, and a refused rate must leave that value in place.
    EXPECT_EQ(voice(s)->rate, 0);
    // 64 stereo sounds have 128 sides, far over the default of 16. The higher limit lets them all
    // be mixed and not merely moved along.
    tm.m.voice_limit = 1000;
    for (int f = 0; f < 20; ++f) {
        tm.mix();
        for (VelkSound *v : tm.sounds) {
            const int pos = velk_mix_sound_position(v);
            ASSERT_GE(pos, 0);
            // Strictly below the length, and this also holds for one-shots that have ended, which
            // report 0.
            ASSERT_LT(pos, voice(v)->samples->length);
        }
    }
}

TEST(AudioMixer, CopySharesTheBlockAndFreeingKeepsItForTheOther) {
    TestMixer tm(4, true);
    VelkSound *a = tm.sound({200, 200, 200}, 0, true);
    // Set before the copy, so the checks below show that the copy takes over pan and loop as well
    // as the block.
    velk_mix_set_pan(a, 32767);
    VelkSound *b = velk_mix_sound_copy(a);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(voice(a)->samples, voice(b)->samples);
    EXPECT_EQ(voice(a)->samples->reference_count, 2);
    EXPECT_EQ(voice(b)->right.level, 31);
    EXPECT_TRUE(voice(b)->flags & VELK_VOICE_LOOP);
    velk_mix_sound_play(b);
    // Taken out of the list before it is freed, or the destructor would free it a second time.
    tm.sounds.erase(tm.sounds.begin());
    velk_mix_sound_free(a);
    const std::vector<uint8_t> &out = tm.mix();
    // Full right pan leaves the left side silent, so only the odd output bytes carry the wave.
    EXPECT_EQ(out[0], 128);
    EXPECT_EQ(out[1], 128 + velk_mix_volume_row(31)[200]);
    // The copy did not come from sound(), so it must be added by hand for the destructor to free
    // it.
    tm.sounds.push_back(b);
}

// The log, the options and the current driver outlive a test, so they are reset around each one.
// Closing in TearDown matters most: an open left running would make the next test's open fail.
class ReadbackTest : public testing::Test {
  protected:
    void SetUp() override {
        velk_log_reset();
        velk_options_reset();
        unsetenv("VELK_OPTIONS");
    }
    void TearDown() override {
        velk_audio_close_current();
        velk_log_reset();
    }
};

TEST_F(ReadbackTest, CaptureFragmentsAreKnownBytes) {
    VelkAudio *a = velk_audio_open_readback(nullptr, 88320, 690);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(velk_audio_driver(), &velk_rb_driver);
    const unsigned char *silent = velk_audio_read_back(a);
    ASSERT_NE(silent, nullptr);
    // 690 samples of two 8-bit channels make 1380 bytes, and 0x80 is silence.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(silent), 1380), std::string(1380, '\x80'));

    // The source vector dies at the end of this statement, so playback depends on the sound having
    // a copy of its own.
    VelkSound *s = velk_sound_create(a, 4, std::vector<uint8_t>(4, 200).data(), 0);
    velk_sound_set_loop(s, 1);
    velk_sound_play(s);
    const unsigned char *out = velk_audio_read_back(a);
    const char expected = char(128 + velk_mix_volume_row(15)[200]);
    // A constant wave, centred at level 15 on both sides, makes left and right bytes equal, so one
    // value fills the whole fragment.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out), 1380), std::string(1380, expected));
    // A second open, of either kind, is refused while the capture runs.
    EXPECT_EQ(velk_audio_open_readback(nullptr, 88320, 690), nullptr);
    EXPECT_EQ(velk_audio_open(nullptr), nullptr);
    EXPECT_EQ(velk_audio_driver(), &velk_rb_driver);
    // Closing with the voice still linked leaves the lists empty.
    velk_audio_close(a);
    EXPECT_EQ(velk_audio_driver(), nullptr);
    // The centred voice sat at level 15 on each side, so these are the two lists that could still
    // hold it.
    EXPECT_EQ(velk_mix_list_head(0, 15), nullptr);
    EXPECT_EQ(velk_mix_list_head(1, 15), nullptr);
    // Closing the device does not free its sounds; the caller still does that.
    velk_mix_sound_free(s);
    // With no driver the front does nothing and gives 0.
    velk_audio_close(a);
    EXPECT_EQ(velk_audio_read_back(a), nullptr);
    // The sound is already freed here, so the front must look for a driver before it follows the
    // pointer.
    EXPECT_EQ(velk_sound_play(s), 0);
    EXPECT_EQ(velk_audio_update(a), 0);

    const std::string log = test_support::read_file(test_support::temp_home() + "/log.txt");
    EXPECT_NE(log.find("Opening readback audio...\n"), std::string::npos);
    EXPECT_NE(log.find("Audio opened!\n"), std::string::npos);
}

TEST_F(ReadbackTest, BadSizesAreRefusedAndTheExitHookCloses) {
    EXPECT_EQ(velk_audio_open_readback(nullptr, 0, 690), nullptr);
    EXPECT_EQ(velk_audio_open_readback(nullptr, 88320, 0), nullptr);
    EXPECT_EQ(velk_audio_open_readback(nullptr, 88320, INT_MAX), nullptr);
    // A refused open leaves no driver behind, which is what lets the valid open below succeed.
    EXPECT_EQ(velk_audio_driver(), nullptr);
    ASSERT_NE(velk_audio_open_readback(nullptr, 88320, 690), nullptr);
    // Opening also installs the exit hook, so an exit without an explicit close can still shut the
    // driver down.
    ASSERT_EQ(mem_exit_hooks().audio_close, &velk_audio_close_current);
    mem_exit_hooks().audio_close();
    EXPECT_EQ(velk_audio_driver(), nullptr);
}

} // namespace
