// The multiplayer client's costs on rabbithill: handling a full rider-states
// datagram (21 riders) against a bare recvfrom of the same datagrams, and
// the online race tick with 39 remote riders and one scripted rider against
// the offline tick with 39 replayed riders.
#include "bike/bike.h"
#include "bike/frame.h"
#include "bike/physics.h"
#include "core/fs.h"
#include "core/intern.h"
#include "game/demo.h"
#include "game/frame_clock.h"
#include "game/frame_history.h"
#include "game/race.h"
#include "game/race_tick_stages.h"
#include "game/startup.h"
#include "net/net.h"
#include "net/udp.h"
#include "tools/lib/race_setup.h"
#include "tools/lib/ride.h"
#include "track/terrain.h"
#include "track/track.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Frame = std::array<uint8_t, kFrameSize>;

// Appends the low byte first whatever the host's byte order: 0x01020304 goes out as 04 03 02 01.
void put32(std::vector<uint8_t> &v, uint32_t w) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(w >> (8 * i)));
}

// The scratch folder, filled in by setup_data; offline_replay writes its demo below it.
std::string g_home;

// Does its work once per process, however many benchmarks call it. Setting the flag first is
// harmless because each failure aborts.
void setup_data() {
    static bool done = false;
    if (done) return;
    done = true;
    char pattern[] = "/tmp/skorvan-bench-net-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    g_home = pattern;
    setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
    setenv("XDG_DATA_HOME", pattern, 1);
    std::string error;
    if (!race_setup_data("rabbithill", error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    // Set before track_load, which takes no argument to say which track is wanted.
    track_state().track_folder = "rabbithill";
    if (!track_load()) std::abort();
}

// A scripted rider's ride round rabbithill, one frame per 4 ticks.
const std::vector<Frame> &ride_frames() {
    // Simulated on the first call and kept. The benchmarks call this before their timed loops, so
    // the ride itself isn't measured.
    static std::vector<Frame> frames;
    if (frames.empty()) {
        // 128 * 30 is 3840 ticks, so one frame per 4 ticks gives about 960 frames, or 30 seconds
        // at 128 ticks a second.
        const std::vector<uint8_t> packed = ride_rabbithill_frames(128 * 30, 4);
        frames.resize(packed.size() / kFrameSize);
        for (size_t i = 0; i < frames.size(); ++i)
            std::copy_n(&packed[i * kFrameSize], kFrameSize, frames[i].data());
    }
    return frames;
}

// The client as the server's race leaves it: racing on rabbithill in slot 0
// with remote riders in slots 1..riders, the server a local socket.
struct OnlineSetup {
    // The caller closes this descriptor.
    int server = -1;
    UdpAddress client_addr{};
};

// Writes the client's state directly instead of going through a connection handshake. The caller
// undoes it with net_reset_for_tests, race_free_bikes and a close of the server socket.
OnlineSetup go_online(int riders) {
    OnlineSetup o;
    net_reset_for_tests();
    NetClient &c = net_client();
    o.server = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port is left at zero, so the system picks a free one; getsockname then tells which, for
    // the client's server address.
    bind(o.server, reinterpret_cast<sockaddr *>(&a), sizeof a);
    getsockname(o.server, reinterpret_cast<sockaddr *>(&a), &len);
    udp_resolve(&c.server_address, ("127.0.0.1:" + std::to_string(ntohs(a.sin_port))).c_str(), 0);
    c.socket = udp_open();
    c.have_connect_address = true;
    c.connect_address = "bench";
    // The client's socket gets its port with its first send.
    const uint8_t hello = 0;
    udp_send(c.socket, &hello, 1, &c.server_address);
    UdpAddress from{};
    uint8_t buf[16];
    // The server socket doesn't block, so this spins until the hello arrives, and takes it off the
    // queue.
    while (recvfrom(o.server, buf, sizeof buf, 0, nullptr, nullptr) < 0) {
    }
    sockaddr_in ca{};
    len = sizeof ca;
    getsockname(c.socket, reinterpret_cast<sockaddr *>(&ca), &len);
    o.client_addr.length = 16;
    o.client_addr.address = ca;
    o.client_addr.address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)from;
    c.own_slot = 0;
    c.cookie = 1;
    c.race_id = 1;
    c.state = kNetRacing;
    c.server_track_name = intern_string("rabbithill");
    c.gate_drop_tick = 1792;
    c.laps = 2;
    c.start_position = 0;
    NetSlotTables &t = net_slots();
    // With 21 riders, slot 0 is the human, 1 to 21 are remote and the rest are empty. This has to
    // be in place before race_start takes net_lineup below.
    for (int s = 0; s < kNetSlots; ++s) t.lineup[s] = s == 0 ? kLineupHuman : (s <= riders ? kLineupRemote : kLineupEmpty);
    for (int s = 0; s <= riders; ++s) {
        // Three lines of text per slot; slot 3 gives "crf250", "3" and "R3".
        const std::string info = "crf250\n" + std::to_string(s) + "\nR" + std::to_string(s);
        net_parse_rider_info(s, info.c_str(), int(info.size()));
    }
    race_start(net_lineup(), 0, 0, 0, 2, 0);
    c.estimated_server_tick = 1;
    c.highest_server_tick = 1;
    return o;
}

// NetRiderStates for slots first..first+count-1 at server tick `tick`.
std::vector<uint8_t> states(int first, int count, uint32_t tick) {
    const auto &frames = ride_frames();
    std::vector<uint8_t> p{11};
    put32(p, 1);
    put32(p, tick);
    put32(p, 0);
    put32(p, uint32_t(count));
    for (int s = first; s < first + count; ++s) {
        // The slot sits in the low six bits, so it must stay below 64: slot 3 gives 3 + 512 = 515.
        put32(p, uint32_t(s) | (8u << 6));
        put32(p, tick);
        // Riders are spread 17 frames apart along the same ride, wrapping at its end. Tick 8 for
        // slot 2 takes frame 2 + 34 = 36.
        const Frame &f = frames[(tick / 4 + size_t(s) * 17) % frames.size()];
        p.insert(p.end(), f.begin(), f.end());
    }
    return p;
}

void BM_RiderStatesHandled(benchmark::State &state) {
    setup_data();
    ride_frames();
    OnlineSetup o = go_online(21);
    uint32_t tick = 4;
    for (auto _ : state) {
        // Building and sending the datagram is timed here and in BM_BareRecvfrom alike, so the
        // difference between the two is the client's handling.
        const auto p = states(1, 21, tick);
        sendto(o.server, p.data(), p.size(), 0, reinterpret_cast<const sockaddr *>(&o.client_addr.address), 16);
        net_receive();
        // Each datagram carries a newer tick than the last and, at one frame per 4 ticks, each
        // rider's next frame.
        tick += 4;
    }
    state.SetLabel("send + net_receive of 21 entries");
    net_reset_for_tests();
    race_free_bikes();
    close(o.server);
}

void BM_BareRecvfrom(benchmark::State &state) {
    setup_data();
    ride_frames();
    OnlineSetup o = go_online(21);
    uint32_t tick = 4;
    uint8_t buf[1024];
    for (auto _ : state) {
        const auto p = states(1, 21, tick);
        sendto(o.server, p.data(), p.size(), 0, reinterpret_cast<const sockaddr *>(&o.client_addr.address), 16);
        // Reads the client's own socket directly, past the net code, and spins until the datagram
        // is there.
        while (recvfrom(net_client().socket, buf, 1023, 0, nullptr, nullptr) < 0) {
        }
        tick += 4;
    }
    state.SetLabel("send + recvfrom of the same datagram");
    net_reset_for_tests();
    race_free_bikes();
    close(o.server);
}

// Sorts the caller's samples in place and needs at least one. For 1024 samples the median is
// element 512, the upper of the middle two.
void report(benchmark::State &state, std::vector<double> &us) {
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["worst_us"] = us.back();
    // Where a tick goes, per tick on average.
    const RaceTickStages &st = race_tick_stages();
    const double n = double(us.size());
    state.counters["contacts_us"] = st.contacts / n;
    state.counters["world_us"] = st.world / n;
    state.counters["bikes_us"] = st.bikes / n;
    state.counters["roost_us"] = (st.roost + st.particles) / n;
    // Cleared only after the sums have been read through st, so that the next benchmark starts
    // from zero.
    race_tick_stages() = RaceTickStages{};
    race_tick_stage_timing(0);
}

// Eight seconds of racing at 128 ticks a second.
constexpr int kTicks = 1024;

// One scripted rider (the player) and 39 remote riders whose states come
// every 4th tick, in two datagrams as a server sends them.
void BM_OnlineRaceTick(benchmark::State &state) {
    setup_data();
    ride_frames();
    for (auto _ : state) {
        // Set up inside the iteration, so the benchmark's own time includes it; the counters from
        // report hold the per-tick figures.
        OnlineSetup o = go_online(39);
        ScriptedRider me = ride_rabbithill_rider(kTicks * 2);
        std::vector<double> us;
        race_tick_stages() = RaceTickStages{};
        race_tick_stage_timing(1);
        for (int i = 0; i < kTicks; ++i) {
            // Taken before the datagrams are built, so the sending side's cost counts towards
            // every fourth tick.
            const auto t0 = std::chrono::steady_clock::now();
            const RaceClock &clock = race_clock();
            if (clock.tick % 4 == 0) {
                // Slots 1 to 21 and 22 to 39, together the 39 remote riders.
                for (const auto &p : {states(1, 21, uint32_t(clock.tick + 1)), states(22, 18, uint32_t(clock.tick + 1))})
                    sendto(o.server, p.data(), p.size(), 0,
                           reinterpret_cast<const sockaddr *>(&o.client_addr.address), 16);
            }
            // The player's bike gets its scripted input and the network its update before the race
            // tick that uses them.
            ride_rider_tick(me, rider_slots().bikes[0]);
            net_update();
            race_tick();
            // Moves the frame clock by exactly one tick, not by the real time spent, so the run
            // doesn't depend on the machine's speed.
            frame_clock_advance(1.0 / 128);
            us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
        report(state, us);
        net_reset_for_tests();
        race_free_bikes();
        close(o.server);
    }
}

// 39 riders replayed from a demo, offline; with `live`, a scripted player in
// slot 0 as well (the online tick's own rider, without the network).
void offline_replay(benchmark::State &state, bool live) {
    setup_data();
    const auto &frames = ride_frames();
    const std::string dir = g_home + "/Skorvan/demos";
    std::filesystem::create_directories(dir);
    {
        // The inner scope closes the stream, so the demo is fully written before playback opens
        // it.
        std::ofstream out(dir + "/bench.zvdemo", std::ios::binary);
        out << "ZV05 39 0 2 1792\nrabbithill\n";
        for (int r = 0; r < 39; ++r) out << "crf250(2008)||||\n" << r << "\n";
        // Every tick between the ride's frames blended, as a recording has it.
        for (int t = 0; t < kTicks + 4; ++t)
            for (int r = 0; r < 39; ++r) {
                // The same 17-frame spacing as in states, with r + 1 as the slot. For t = 6 and r
                // = 0, k is 18 and the result lies halfway between frames 18 and 19.
                const size_t k = size_t(t) / 4 + size_t(r + 1) * 17;
                uint8_t f[kFrameSize];
                frame_interpolate(f, frames[k % frames.size()].data(),
                                  frames[(k + 1) % frames.size()].data(), float(t % 4) / 4);
                out.write(reinterpret_cast<const char *>(f), kFrameSize);
            }
    }
    for (auto _ : state) {
        demo_set_chosen_file("@demos/bench.zvdemo");
        // The replayed riders aren't in the lineup; they come from the demo chosen above.
        std::vector<int> lineup(kRaceSlots, kLineupEmpty);
        if (live) lineup[0] = kLineupHuman;
        race_start(lineup.data(), 1, 0, 0, 2, 0);
        // Without playback the ticks would be timed on a race lacking its 39 riders.
        if (!demo_is_playing()) std::abort();
        ScriptedRider me = ride_rabbithill_rider(kTicks * 2);
        std::vector<double> us;
        race_tick_stages() = RaceTickStages{};
        race_tick_stage_timing(1);
        for (int i = 0; i < kTicks; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            if (live) ride_rider_tick(me, rider_slots().bikes[0]);
            race_tick();
            us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
        report(state, us);
        demo_playback_close();
        race_free_bikes();
    }
}

void BM_OfflineReplayTick(benchmark::State &state) { offline_replay(state, false); }
void BM_OfflineReplayWithRiderTick(benchmark::State &state) { offline_replay(state, true); }

} // namespace

BENCHMARK(BM_BareRecvfrom);
BENCHMARK(BM_RiderStatesHandled);
// One iteration is enough, as each already times kTicks ticks.
BENCHMARK(BM_OfflineReplayTick)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfflineReplayWithRiderTick)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnlineRaceTick)->Iterations(1)->Unit(benchmark::kMillisecond);
