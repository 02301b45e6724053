// The client against the test race server on rabbithill: the frame clock is
// the test's, one game tick is the client's step, the server's step and the
// race tick, in the tick loop's order.
#pragma once

#include "core/console.h"
#include "game/demo.h"
#include "game/frame_clock.h"
#include "game/frame_history.h"
#include "net/net.h"
#include "tests/game/race_fixture.h"
#include "tests/support/race_server.h"
#include "tools/lib/ride.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace test_support {

// Frames of a scripted rider riding rabbithill, one per 4 ticks: what the
// server's riders replay. Recorded once per run.
inline const std::vector<Frame> &rabbithill_ride_frames() {
    static std::vector<Frame> frames;
    if (frames.empty()) frames = frames_of(ride_rabbithill_frames(128 * 20, 4));
    return frames;
}

class NetTest : public RaceTest {
  protected:
    TestRaceServer server;

    void SetUp() override {
        RaceTest::SetUp();
        setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
        use_track("rabbithill");
        demo_reset();
        net_reset_for_tests();
        frame_clock_set(100.0);
        track_state().track_folder = "rabbithill";
        ASSERT_EQ(track_load(), 1);
        std::memcpy(server.hash, track_state().track_hash, 20);
        ASSERT_TRUE(server.open());
    }
    void TearDown() override {
        net_reset_for_tests();
        demo_reset();
        unsetenv("SKORVAN_PASSWORD");
        RaceTest::TearDown();
    }
    // The server's riders: slots with rider texts replaying the recorded ride.
    void add_riders(std::initializer_list<uint32_t> slots) {
        for (uint32_t s : slots)
            server.riders.push_back({s, "crf250\n" + std::to_string(10 + s) + "\nRider " + std::to_string(s),
                                     rabbithill_ride_frames()});
    }
    void connect() { net_set_connect_address(server.address().c_str()); }
    // One tick of the game: the client's step, the server answers, the race
    // tick (when the race may run), then time moves on.
    void game_tick(double seconds = 1.0 / 128) {
        net_update();
        server.step();
        if (net_online() && rider_slots().bikes[rider_slots().viewed_slot] && net_race_may_run())
            race_tick();
        server.tick();
        frame_clock_advance(seconds);
    }
    // Ticks until the client is racing; false after the limit.
    bool join(int limit = 128 * 20) {
        connect();
        for (int i = 0; i < limit; ++i) {
            game_tick();
            if (net_client().state == kNetRacing) return true;
        }
        return false;
    }
    // Console lines since the last clear, newest last.
    static std::vector<std::string> console_lines() {
        std::vector<std::string> out;
        for (int i = kConsoleLines - 1; i >= 0; --i)
            if (const char *l = console_line_back(i); l && *l) out.push_back(l);
        return out;
    }
    static bool console_has(const std::string &text) {
        for (const std::string &l : console_lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

} // namespace test_support
