// Demos: recording riders and playing them back frame for frame, the header
// reader, seeking, the saved name and the time trial's ghost cycle. Riders
// are driven by scripted controls on code-made ground.
#include "game/demo.h"

#include "bike/laps.h"
#include "core/fs.h"
#include "core/vfile.h"
#include "game/engine_sound.h"
#include "game/race.h"
#include "game/run_options.h"
#include "game/startup.h"
#include "platform/velk_log.h"
#include "tests/bike/ride_fixture.h"
#include "track/gates.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Frame = std::vector<uint8_t>;

class DemoTest : public test_support::RideTest {
  protected:
    void SetUp() override {
        RideTest::SetUp();
        demo_reset();
        race_reset_for_tests();
        fs_reset();
        startup_lists_reset();
        const char *names[] = {"rabbithill/terrain.hf", "meadow/terrain.hf"};
        startup_build_track_list(startup_tracks(), names, 0);
        track_state().track_folder = "rabbithill";
    }
    void TearDown() override {
        demo_reset();
        // Ghosts the lap cycle made belong to the slots alone.
        for (int s = 0; s < 40; ++s) {
            BikeState *b = rider_slots().bikes[s];
            if (b && std::find(bikes.begin(), bikes.end(), b) == bikes.end() &&
                std::find(replayed.begin(), replayed.end(), b) == replayed.end())
                bike_free(b);
            race_set_slot_bike(s, nullptr);
        }
        for (BikeState *b : replayed) bike_free(b);
        track_gates().gate_count = 0;
        track_state().track_folder.clear();
        startup_lists_reset();
        RideTest::TearDown();
    }
    RaceClock &race() { return race_clock(); }
    RiderSlots &slots() { return rider_slots(); }
    void sync_tick() {} // the bike step's tick is the race clock's

    // Records n_bikes robots riding fixed controls for ticks ticks; returns
    // every tick's packed frames, tick by tick, riders in slot order.
    std::vector<std::vector<Frame>> record(int n_bikes, int ticks) {
        std::vector<ScriptedRider> riders(n_bikes);
        for (int i = 0; i < n_bikes; ++i) {
            BikeState *b = place(i % 2 ? "kx250f(2009)" : "crf250(2009)", 60 + 12 * float(i), 150,
                                 0.1f * float(i));
            bike_set_auto_shift(b, 1);
            slots().bikes[i] = b;
            slots().kinds[i] = 2;
            RideCommand c = ride_command(ticks);
            c.channel[kChanThrottle] = 0.4f + 0.1f * float(i % 5);
            c.channel[kChanSteer] = 0.05f * float(i % 3) - 0.05f;
            riders[i].script.push_back(c);
        }
        race().time_limit = 0, race().laps = 2, race().gate_drop_tick = 1700;
        demo_record_start();
        EXPECT_TRUE(demo_is_recording());
        std::vector<std::vector<Frame>> frames;
        auto keep = [&] {
            std::vector<Frame> tick;
            for (BikeState *b : bikes) {
                Frame f(kFrameSize);
                frame_pack(b, f.data());
                tick.push_back(f);
            }
            frames.push_back(tick);
        };
        demo_record_frame();
        keep();
        for (int t = 0; t < ticks; ++t) {
            for (int i = 0; i < n_bikes; ++i) ride_rider_tick(riders[i], bikes[i]);
            tick();
            sync_tick();
            demo_record_frame();
            keep();
        }
        demo_record_stop();
        return frames;
    }

    // Frees the recorded bikes and puts replayed riders in the first n
    // slots, as race start does for a played demo.
    void make_replayed(int n) {
        for (BikeState *b : bikes) bike_free(b);
        bikes.clear();
        race_reset_state();
        for (int s = 0; s < 40; ++s) race_set_slot_bike(s, nullptr);
        const DemoHeader &h = demo_header();
        for (int i = 0; i < n; ++i) {
            const DemoRider &d = h.riders[i % (h.rider_count ? h.rider_count : 1)];
            BikeState *b = bike_create(d.bike_model ? d.bike_model : "crf250(2009)", i, d.plate,
                                       d.rider_body_texture, d.head_texture, d.bike_texture,
                                       d.wheels_texture);
            bike_disable(b);
            replayed.push_back(b);
            slots().bikes[i] = b;
            slots().kinds[i] = 1;
            race_set_slot_bike(i, b);
        }
        for (int i = n; i < 40; ++i) slots().kinds[i] = 1;
    }
    void start_playback() {
        race_clock().tick = 0;
        sync_tick();
        demo_playback_read_tick();
    }
    std::vector<BikeState *> replayed;
};

// Frames of a replayed rider agree with the recorded ones: exactly, but for
// one step of a quaternion component.
::testing::AssertionResult same_frame(const Frame &want, const BikeState *b,
                                      const Frame &packed = Frame()) {
    uint8_t got[kFrameSize];
    if (b)
        frame_pack(b, got);
    else
        std::memcpy(got, packed.data(), kFrameSize);
    for (int i = 0; i < kFrameSize; ++i) {
        const int base = i >= kFrameRiderQuat ? kFrameRiderQuat : kFrameQuat;
        const bool quat = i >= base && i < base + 8;
        if (quat) { // a whole 16-bit component
            const int w = want[i] | want[i + 1] << 8, g = got[i] | got[i + 1] << 8;
            if (std::abs(w - g) > 1) return ::testing::AssertionFailure() << "byte " << i;
            ++i;
            continue;
        }
        const bool axle = i == kFrameFrontAxle || i == kFrameRearAxle; // -pi and +pi are one
        if (axle ? want[i] % 255 != got[i] % 255 : want[i] != got[i])
            return ::testing::AssertionFailure()
                   << "byte " << i << ": " << int(want[i]) << " != " << int(got[i]);
    }
    return ::testing::AssertionSuccess();
}

TEST_F(DemoTest, PlaybackReproducesEveryRecordedFrame) {
    const int kRiders = 6, kTicks = 3 * 128;
    const auto frames = record(kRiders, kTicks);
    race().laps = 9;
    ASSERT_EQ(demo_playback_open(), 1);
    const DemoHeader &h = demo_header();
    EXPECT_EQ(h.version, 5);
    EXPECT_EQ(h.rider_count, kRiders);
    EXPECT_STREQ(h.track_name, "rabbithill");
    EXPECT_STREQ(h.riders[1].bike_model, "kx250f(2009)");
    EXPECT_EQ(race().laps, 2);
    EXPECT_EQ(race().gate_drop_tick, 1700);
    make_replayed(kRiders);
    start_playback();
    for (int t = 0; t <= kTicks; ++t) {
        if (t > 0) race_tick();
        for (int i = 0; i < kRiders; ++i) {
            ASSERT_TRUE(same_frame(frames[t][i], replayed[i])) << "tick " << t << " rider " << i;
            ASSERT_EQ(engsound_slot(i).gain, 1.0f);
        }
    }
    // Past the end the riders keep their pose and fall silent.
    race_tick();
    EXPECT_TRUE(same_frame(frames[kTicks][0], replayed[0]));
    EXPECT_EQ(engsound_slot(0).gain, 0.0f);
}

// After a skip or rewind the riders stand where playing from the start
// brings them at that tick, velocities included, plain and accurate.
TEST_F(DemoTest, SeekLandsOnTheAskedTick) {
    const int kRiders = 4, kTicks = 6 * 128;
    record(kRiders, kTicks);
    ASSERT_EQ(demo_playback_open(), 1);
    make_replayed(kRiders);
    start_playback();
    struct State {
        Frame frame;
        double velocity[3];
    };
    std::vector<std::vector<State>> reference;
    auto snapshot = [&] {
        std::vector<State> s;
        for (BikeState *b : replayed) {
            State st{Frame(kFrameSize), {}};
            frame_pack(b, st.frame.data());
            for (int k = 0; k < 3; ++k) st.velocity[k] = dBodyGetLinearVel(b->bodies[kBodyFrame])[k];
            s.push_back(st);
        }
        return s;
    };
    reference.push_back(snapshot());
    for (int t = 1; t <= kTicks; ++t) {
        race_tick();
        reference.push_back(snapshot());
    }
    auto expect_at = [&](int tick, const char *what) {
        ASSERT_EQ(race().tick, tick) << what;
        ASSERT_EQ(race_clock().tick, tick);
        const auto now = snapshot();
        for (int i = 0; i < kRiders; ++i) {
            EXPECT_EQ(now[i].frame, reference[tick][i].frame) << what << " tick " << tick;
            // At tick 0 a rider has only its first frame: no velocity from it.
            for (int k = 0; k < 3 && tick > 0; ++k)
                EXPECT_DOUBLE_EQ(now[i].velocity[k], reference[tick][i].velocity[k]) << what;
        }
    };
    struct Step {
        float seconds;
        int lands; // tick after the seek
    } const steps[] = {{-1, kTicks - 128}, {-1, kTicks - 256}, {1, kTicks - 128},
                       {-2.5f, kTicks - 448}, {-1, kTicks - 576}, {1, kTicks - 448},
                       {-3, 0}, {1, 128}, {0.5f, 192}};
    for (const Step &s : steps) {
        demo_playback_seek(s.seconds);
        expect_at(s.lands, "plain seek");
    }
    // Past the end of the frames nothing changes.
    demo_playback_seek(100);
    expect_at(192, "beyond the end");
    // The accurate skip plays the ticks through; the dirt rate comes back.
    run_options().accurate_skip = 1;
    run_options().roost_frequency = 37;
    demo_playback_seek(1);
    expect_at(320, "accurate skip");
    EXPECT_EQ(run_options().roost_frequency, 37);
    demo_playback_seek(-1); // backward is always the plain seek
    expect_at(192, "accurate rewind");
    run_options().accurate_skip = 0;
}

// A seek does nothing while recording or while a rider races the demo.
TEST_F(DemoTest, SeekOnlyInPurePlayback) {
    record(2, 256);
    ASSERT_EQ(demo_playback_open(), 1);
    make_replayed(2);
    start_playback();
    for (int t = 0; t < 100; ++t) race_tick();
    slots().kinds[1] = 0; // "Race Against"
    demo_playback_seek(-0.5f);
    EXPECT_EQ(race().tick, 100);
    slots().kinds[1] = 1;
    demo_record_start();
    demo_playback_seek(-0.5f);
    EXPECT_EQ(race().tick, 100);
    demo_record_stop();
    demo_playback_seek(-0.5f);
    EXPECT_EQ(race().tick, 36);
}

// Rewinding takes back the gate passes made after the new tick.
TEST_F(DemoTest, RewindTakesBackLaterGatePasses) {
    record(2, 300);
    ASSERT_EQ(demo_playback_open(), 1);
    make_replayed(2);
    start_playback();
    for (int t = 0; t < 300; ++t) race_tick();
    const int ticks0[] = {40, 120, 200, 280}, ticks1[] = {50, -1, 260};
    for (int i = 0; i < 4; ++i) lap_set_crossing_tick(replayed[0], i, ticks0[i]);
    lap_set_progress(replayed[0], 4);
    for (int i = 0; i < 3; ++i) lap_set_crossing_tick(replayed[1], i, ticks1[i]);
    lap_set_progress(replayed[1], 3);
    race().results_final = 1;
    demo_playback_seek(-1.0f); // to tick 172
    EXPECT_EQ(lap_get_progress(replayed[0]), 2);
    EXPECT_EQ(lap_get_progress(replayed[1]), 1); // the unknown tick goes too
    EXPECT_EQ(race().results_final, 0);
    ASSERT_EQ(results_running_order_count(), 2);
    EXPECT_EQ(results_running_order()[0].slot, 0);
}

// Demos made byte by byte: a version-4 file, more demo riders than replayed
// slots, a three-number header.
std::string v4_demo(int riders, int ticks, int numbers) {
    std::string d = numbers == 3 ? "ZV4 " + std::to_string(riders) + " 0\n"
                                 : "ZV4 " + std::to_string(riders) + " 0 3 1500\n";
    d += "rabbithill\n";
    for (int i = 0; i < riders; ++i) d += "cr125|||@kx125.png|\nP" + std::to_string(i) + "x9\n";
    for (int t = 0; t < ticks; ++t)
        for (int i = 0; i < riders; ++i) {
            std::string f(kFrameSizeV4, '\0');
            const uint32_t x = uint32_t(t * 1000 + i * 100000); // frame x by tick and rider
            f[0] = char(x), f[1] = char(x >> 8), f[2] = char(x >> 16);
            f[9] = f[10] = char(0xFF), f[11] = f[12] = f[13] = f[14] = f[15] = f[16] = char(0x7F) ;
            f[23] = 0x01;
            d += f;
        }
    return d;
}

int frame_x_tick(const BikeState *b, int rider) {
    uint8_t f[kFrameSize];
    frame_pack(b, f);
    const int x = f[0] | f[1] << 8 | f[2] << 16;
    return (x - rider * 100000 + 1) / 1000;
}

TEST_F(DemoTest, Version4DemoWithMoreRidersThanSlots) {
    for (int numbers : {3, 5}) {
        ASSERT_TRUE(test_support::write_file(test_support::temp_home() + "/data/demos/old.zvdemo",
                                             v4_demo(3, 200, numbers)));
        demo_set_chosen_file("@demos/old.zvdemo");
        race().laps = 7;
        ASSERT_EQ(demo_playback_open(), 1);
        const DemoHeader &h = demo_header();
        EXPECT_EQ(h.version, 4);
        EXPECT_EQ(h.rider_count, 3);
        EXPECT_STREQ(h.riders[2].plate, "P2x");
        EXPECT_EQ(h.riders[0].rider_body_texture, nullptr);
        EXPECT_STREQ(h.riders[0].wheels_texture, "@kx125.png");
        EXPECT_EQ(race().gate_drop_tick, numbers == 3 ? 1792 : 1500);
        EXPECT_EQ(race().laps, numbers == 3 ? 7 : 3);
        for (BikeState *b : replayed) bike_free(b);
        replayed.clear();
        make_replayed(2); // the third demo rider has no slot
        start_playback();
        for (int t = 1; t <= 150; ++t) {
            race_tick();
            ASSERT_EQ(frame_x_tick(replayed[0], 0), t);
            ASSERT_EQ(frame_x_tick(replayed[1], 1), t);
        }
        demo_playback_seek(-1);
        EXPECT_EQ(race().tick, 22);
        EXPECT_EQ(frame_x_tick(replayed[0], 0), 22);
        EXPECT_EQ(frame_x_tick(replayed[1], 1), 22);
        demo_playback_close();
    }
}

// The header reader: what it accepts and refuses.
TEST_F(DemoTest, HeaderReader) {
    struct Case {
        const char *text;
        int ok, riders;
        const char *model = nullptr, *helmet = nullptr, *plate = nullptr;
    } const cases[] = {
        {"ZV05 1 0 2 1800\nrabbithill\ncrf250|@a.png|@b.png|@c.png|@d.png\n123\n", 1, 1, "crf250",
         "@d.png", "123"},
        {"ZV05 1 0\nrabbithill\ncrf250|||@c.png|@d.png|extra\n12345\n", 1, 1, "crf250", "@d.png",
         "123"},
        {"ZV5 0 0\nmeadow\n", 1, 0, nullptr, nullptr, nullptr},
        {"ZV05 1 0 2 1800\nrabbithill\ncrf250\n7\n", 1, 1, "crf250", nullptr, "7"},
        {"ZV05 1 0 2 1800\nrabbithill\ncrf250|../x.png|/etc/p|a.png|@..\\x\n7\n", 1, 1, "crf250",
         nullptr, "7"},                                           // unsafe names dropped
        {"ZV05 1 0 2 1800\nrabbithill\ncrf250|||||\n7", 0, 0},   // plate line without line feed
        {"ZV05 2 0 2 1800\nrabbithill\ncrf250||||\n7\n", 0, 0},  // a rider missing
        {"ZV05 41 0 2 1800\nrabbithill\n", 0, 0},                // more than 40 riders
        {"ZV05 -1 0 2 1800\nrabbithill\n", 0, 0},
        {"ZV06 0 0 2 1800\nrabbithill\n", 0, 0},
        {"ZV05 0\nrabbithill\n", 0, 0},                          // two numbers
        {"XV05 0 0\nrabbithill\n", 0, 0},
        {"ZV05 0 0\nrabbithill", 0, 0},                          // track line without line feed
        {"ZV05 0 0\n../../etc\n", 0, 0},
        {"", 0, 0},
    };
    int i = 0;
    for (const Case &c : cases) {
        const std::string path = test_support::temp_home() + "/h" + std::to_string(i++);
        ASSERT_TRUE(test_support::write_file(path, c.text));
        VFile *f = vfile_open(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        DemoHeader h;
        EXPECT_EQ(demo_read_header(f, h), c.ok) << c.text;
        EXPECT_EQ(h.rider_count, c.riders) << c.text;
        if (c.ok) {
            EXPECT_EQ(h.first_frame_offset, int64_t(std::strlen(c.text)));
            if (c.riders) {
                EXPECT_STREQ(h.riders[0].bike_model, c.model);
                EXPECT_STREQ(h.riders[0].plate, c.plate);
                if (c.helmet)
                    EXPECT_STREQ(h.riders[0].head_texture, c.helmet);
                else
                    EXPECT_EQ(h.riders[0].head_texture, nullptr);
            }
        } else {
            EXPECT_EQ(h.track_name, nullptr);
        }
        vfile_close(f);
    }
}

// Every number of line 1 at its bound is taken and one past it refused with
// the reason in the log: nothing the race does with them can overflow.
TEST_F(DemoTest, HeaderNumbersAtTheirBounds) {
    const std::string day = std::to_string(kRaceMaxTicks), past = std::to_string(kRaceMaxTicks + 1);
    std::string forty = "ZV05 40 0 2 1800\nrabbithill\n";
    for (int i = 0; i < 40; ++i) forty += "crf250||||\n7\n";
    const struct {
        std::string text;
        int ok;
        const char *why = nullptr;
    } cases[] = {
        {forty, 1},
        {"ZV05 0 " + day + " 1000 " + day + "\nrabbithill\n", 1},
        {"ZV05 0 0 0 0\nrabbithill\n", 1},
        {"ZV05 0 0 1001 1800\nrabbithill\n", 0, "laps 1001 is outside 0 to 1000"},
        {"ZV05 0 0 2147483647 1800\nrabbithill\n", 0, "laps 2147483647 is outside 0 to 1000"},
        {"ZV05 0 0 -1 1800\nrabbithill\n", 0, "laps -1 is outside"},
        {"ZV05 0 " + past + " 2 1800\nrabbithill\n", 0, "time limit"},
        {"ZV05 0 -1 2 1800\nrabbithill\n", 0, "time limit -1"},
        {"ZV05 0 0 2 " + past + "\nrabbithill\n", 0, "gate drop"},
        {"ZV05 0 0 2 -2147483647\nrabbithill\n", 0, "gate drop -2147483647"},
        {"ZV05 41 0 2 1800\nrabbithill\n", 0, "rider count 41 is outside 0 to 40"},
        {"ZV03 0 0 2 1800\nrabbithill\n", 0, "version 3 is outside 4 to 5"},
    };
    velk_log_reset();
    int i = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const std::string path = test_support::temp_home() + "/b" + std::to_string(i++);
        ASSERT_TRUE(test_support::write_file(path, c.text));
        VFile *f = vfile_open(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        DemoHeader h;
        EXPECT_EQ(demo_read_header(f, h), c.ok);
        vfile_close(f);
        if (c.why) {
            EXPECT_NE(test_support::read_file(test_support::temp_home() + "/log.txt").find(c.why),
                      std::string::npos);
        }
    }
    // A refused demo leaves the race its own laps.
    ASSERT_TRUE(test_support::write_file(test_support::temp_home() + "/data/demos/laps.zvdemo",
                                         "ZV05 0 0 2147483647 1800\nrabbithill\n"));
    demo_set_chosen_file("@demos/laps.zvdemo");
    race().laps = 3;
    EXPECT_EQ(demo_playback_open(), 0);
    EXPECT_EQ(race().laps, 3);
}

// A demo of a track that is not installed is refused; so is a missing file.
TEST_F(DemoTest, PlaybackRefusesUnknownTracksAndMissingFiles) {
    ASSERT_TRUE(test_support::write_file(test_support::temp_home() + "/data/demos/x.zvdemo",
                                         "ZV05 0 0 1 1800\nnowhere\n"));
    demo_set_chosen_file("@demos/x.zvdemo");
    EXPECT_EQ(demo_playback_open(), 0);
    EXPECT_FALSE(demo_is_playing());
    demo_set_chosen_file("@demos/none.zvdemo");
    EXPECT_EQ(demo_playback_open(), 0);
    demo_set_chosen_file(nullptr);
    EXPECT_EQ(demo_playback_open(), 0); // no default demo recorded yet
}

// The saved name: the file that was recorded moves there.
TEST_F(DemoTest, SaveNameRenamesTheRecordedFile) {
    const std::string data = fs_search_folder(0);
    EXPECT_EQ(demo_set_save_name("../up"), 0);
    EXPECT_EQ(demo_set_save_name("a/../../b"), 0);
    EXPECT_EQ(demo_save_name(), "");
    ASSERT_EQ(demo_set_save_name("best"), 1);
    EXPECT_EQ(demo_save_name(), "best.zvdemo");
    record(1, 10);
    EXPECT_FALSE(test_support::read_file(data + "demos/best.zvdemo").empty());
    EXPECT_TRUE(test_support::read_file(data + "demos/default.zvdemo").empty());
    EXPECT_EQ(demo_save_name(), "");

    // A time trial records the lastlap file, and that is what moves.
    ASSERT_EQ(demo_set_save_name("trial.zvdemo"), 1);
    race().single_rider = 1;
    demo_record_start();
    EXPECT_EQ(demo_recording_name(), "@rabbithill/lastlap.zvdemo");
    demo_record_frame();
    demo_record_stop();
    const std::string trial = test_support::read_file(data + "demos/trial.zvdemo");
    EXPECT_EQ(trial.substr(0, 7), "ZV05 1 ");
}

// The time trial: each completed lap is recorded; the faster lap becomes
// fastlap and rides as the ghost of the next lap.
TEST_F(DemoTest, TimeTrialFasterLapBecomesTheGhost) {
    TimingGates &g = track_gates();
    g.gate_count = 1, g.first_lap_length = 3, g.normal_lap_length = 2; // A = 3, B = 2
    const std::string data = std::string(fs_search_folder(0)) + "rabbithill/";
    BikeState *rider = place("crf250(2009)", 100, 100, 0);
    slots().bikes[0] = rider;
    slots().kinds[0] = 0;
    for (int s = 1; s < 40; ++s) slots().kinds[s] = 1;
    race().single_rider = 1;
    race_set_slot_bike(0, rider);
    race_clock().tick = 38400;
    sync_tick();
    demo_record_start();
    demo_record_frame();
    ScriptedRider script;
    RideCommand c = ride_command(100000);
    c.channel[kChanThrottle] = 0.5f;
    script.script.push_back(c);
    // One lap of lap_ticks: ride it, then the passes A - 1 .. A + B - 1.
    // A ghost still riding when the rider ends a slower lap has crossed the
    // line first (its gates are set for it at ghost_ends).
    std::vector<Frame> rider_frames, ghost_frames;
    auto pack = [](const BikeState *b) {
        Frame f(kFrameSize);
        frame_pack(b, f.data());
        return f;
    };
    rider_frames.push_back(pack(rider));
    auto ride_lap = [&](int lap_ticks, int ghost_ends) {
        const int start = race().tick;
        std::vector<Frame> ridden = {rider_frames.back()};
        ghost_frames.clear();
        for (int t = 1; t <= lap_ticks; ++t) {
            ride_rider_tick(script, rider);
            std::vector<BikeState *> all = {rider};
            ride_tick(terrain_current(), all.data(), 1, 0);
            sync_tick();
            demo_record_frame();
            demo_playback_read_tick();
            ridden.push_back(pack(rider));
            if (slots().bikes[1]) ghost_frames.push_back(pack(slots().bikes[1]));
            if (t == ghost_ends && slots().bikes[1]) lap_set_progress(slots().bikes[1], 5);
        }
        rider_frames = ridden;
        lap_set_crossing_tick(rider, 2, start);
        lap_set_crossing_tick(rider, 3, start + lap_ticks / 2);
        lap_set_crossing_tick(rider, 4, start + lap_ticks);
        lap_set_progress(rider, 5);
        demo_ghost_lap_cycle();
    };
    auto fastlap_size = [&] { return test_support::read_file(data + "fastlap.zvdemo").size(); };

    ride_lap(300, 0); // the first lap always becomes fastlap
    EXPECT_EQ(race().last_lap, 300);
    EXPECT_EQ(race().best_lap, 300);
    ASSERT_NE(slots().bikes[1], nullptr);
    EXPECT_EQ(slots().kinds[1], 1);
    EXPECT_EQ(lap_get_progress(slots().bikes[1]), 2);
    EXPECT_EQ(lap_get_progress(rider), 2);
    EXPECT_TRUE(demo_is_playing());
    EXPECT_EQ(demo_recording_name(), "@rabbithill/lastlap.zvdemo");
    const size_t first = fastlap_size();
    EXPECT_GT(first, size_t(300 * kFrameSize));

    // During the second lap the ghost rides the first lap's frames, one tick
    // behind (the first lap's recording began with the race's first frame).
    const std::vector<Frame> lap1 = rider_frames;
    ride_lap(200, 0); // faster: the ghost is still on its lap
    ASSERT_EQ(ghost_frames.size(), 200u);
    for (int t = 0; t < 200; ++t) ASSERT_TRUE(same_frame(lap1[t], nullptr, ghost_frames[t])) << t;
    EXPECT_EQ(race().last_lap, 200);
    EXPECT_EQ(race().best_lap, 200);
    const size_t second = fastlap_size();
    EXPECT_LT(second, first);
    ASSERT_NE(slots().bikes[1], nullptr);

    // A slower lap, the ghost first over the line: fastlap stays.
    ride_lap(260, 200);
    EXPECT_EQ(race().last_lap, 260);
    EXPECT_EQ(race().best_lap, 200);
    EXPECT_EQ(fastlap_size(), second);
}

} // namespace
