// The test race server as a program, for trying the game's multiplayer by
// hand and for the game test: serves one client on 127.0.0.1 with rabbithill
// and one rider replaying a ride. Prints "port N" once it listens.
//
//   skorvan_race_server [--password TEXT] [--seconds N] [--gate-drop TICKS]
//
// Data come from ZV_HOME (the game's folder). Ends after N seconds (default
// 600) or when the client disconnects after racing, and then says what it
// saw of the client: the password check, its rider states and how far its
// rider went between the first and the last of them.
#include "bike/bike.h"
#include "bike/frame.h"
#include "bike/physics.h"
#include "tests/support/race_server.h"
#include "tools/lib/race_setup.h"
#include "tools/lib/ride.h"
#include "track/terrain.h"
#include "track/track.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

int main(int argc, char **argv) {
    std::string password;
    double seconds = 600;
    int gate_drop = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--password")) password = argv[i + 1];
        else if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--gate-drop")) gate_drop = std::atoi(argv[i + 1]);
    }
    std::string error;
    if (!race_setup_data("rabbithill", error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    track_state().track_folder = "rabbithill";
    if (!track_load()) {
        std::fputs("rabbithill did not load\n", stderr);
        return 1;
    }
    test_support::TestRaceServer server;
    std::memcpy(server.hash, track_state().track_hash, 20);
    server.password = password;
    server.slot = 0;
    server.start_position = 0;
    if (gate_drop >= 0) server.gate_drop = uint32_t(gate_drop);
    const double extent = terrain_current() ? terrain_current()->extent : 1.0;

    // The server's rider: a scripted ride round the course, a frame every
    // 4 ticks.
    test_support::ServerRider rider{1, "kx250f\n77\nServer Sam",
                                    test_support::frames_of(ride_rabbithill_frames(128 * 60, 4))};
    server.riders.push_back(rider);
    race_setup_teardown();

    if (!server.open()) {
        std::fputs("cannot open a socket on 127.0.0.1\n", stderr);
        return 1;
    }
    std::printf("port %u\n", unsigned(server.port()));
    std::fflush(stdout);

    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    const long step_ns = 1000000000L / 128;
    bool raced = false;
    for (long tick = 0; tick < long(seconds * 128); ++tick) {
        server.step();
        server.tick();
        raced = raced || server.ready;
        if (raced && server.disconnects > 0) break;
        next.tv_nsec += step_ns;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    for (const std::string &c : server.chats) std::printf("chat: %s\n", c.c_str());
    if (!password.empty()) std::printf("password %s\n", server.password_ok ? "ok" : "wrong");
    // Rider states (type 11) carry the client's frame at byte 21; its x and z
    // are 24-bit fractions of the terrain's side.
    const std::vector<uint8_t> *first = nullptr, *last = nullptr;
    int states = 0;
    for (const std::vector<uint8_t> &d : server.received) {
        if (d.size() < 60 || d[0] != 11) continue;
        if (!first) first = &d;
        last = &d;
        ++states;
    }
    auto coordinate = [&](const std::vector<uint8_t> &d, int at) {
        const uint8_t *b = d.data() + 21 + at;
        return double(b[0] | b[1] << 8 | b[2] << 16) / 0xFFFFFF * extent;
    };
    double moved = 0;
    if (first)
        moved = std::hypot(coordinate(*last, kFramePosX) - coordinate(*first, kFramePosX),
                           coordinate(*last, kFramePosZ) - coordinate(*first, kFramePosZ));
    std::printf("rider states %d\nmoved %.1f ft\ndisconnects %d\n", states, moved,
                server.disconnects);
    return 0;
}
