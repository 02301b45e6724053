// A hostile race server: short, oversized and lying datagrams in every
// connection state, the same from a stranger's port, then seeded random
// datagrams. The client must stay sound: no sanitizer report, finite bikes,
// its slot and start position in range, no file opened outside the data.
#include "core/random.h"
#include "core/texture.h"
#include "net/net.h"
#include "tests/net/net_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace test_support;
using Bytes = std::vector<uint8_t>;

// Builds a raw datagram: the type byte, then the 32-bit fields, then the text without a
// terminator. Nothing checks that the fields suit the type, so a caller can claim a count or a
// slot that the rest of the datagram does not bear out.
Bytes dgram(uint8_t type, std::initializer_list<uint32_t> ws, const std::string &text = "") {
    Bytes v{type};
    for (uint32_t w : ws) put_u32(v, w);
    v.insert(v.end(), text.begin(), text.end());
    return v;
}

// Wraps a payload as reliable message type 17: sequence number, sub-type byte, payload. The
// payload is bytes rather than a C string so that it can hold zeros in the middle.
Bytes reliable(uint32_t seq, uint8_t sub, const Bytes &payload) {
    Bytes v = dgram(17, {seq});
    v.push_back(sub);
    v.insert(v.end(), payload.begin(), payload.end());
    return v;
}

// Fields without a type byte, for use as the payload of a reliable message.
Bytes words(std::initializer_list<uint32_t> ws) {
    Bytes v;
    for (uint32_t w : ws) put_u32(v, w);
    return v;
}

// The connection states the suite visits, in the order the protocol reaches
// them.
const NetConnectionState kStates[] = {kNetContacting, kNetIdentifying, kNetStateTrack,
                                      kNetStateRiders, kNetStateReady,  kNetRacing,
                                      kNetRestarting, kNetDisconnecting};

// Puts the client into a chosen state, feeds it datagrams and checks what is left. The tests call
// reach() first, take a snapshot() around datagrams that must change nothing, and run
// check_sound() after those the client may act on.
class HostileServer : public NetTest {
  protected:
    // Sends and receives in one call with no clock step between, so a check that follows sees the
    // effect of this datagram. With second set it leaves from the server's other port.
    void deliver(const Bytes &d, bool second = false) {
        server.send(d, second);
        net_receive();
    }
    // Leads the client into the state by hand, the server silent.
    void reach(NetConnectionState want) {
        net_reset_for_tests();
        // Replies of the server's own would carry the client past the wanted state.
        server.answer = false;
        connect();
        net_update();
        // The server has to take the client's hello first, since that tells it where to send.
        server.step();
        ASSERT_TRUE(server.knows_client());
        const uint32_t id = 1;
        const std::string track = "rabbithill";
        // The hash is the loaded track's own, so the client finds the track unmodified and goes
        // on.
        auto race_info = [&](uint32_t race) {
            Bytes v = dgram(4, {race, 0, 2, 1792});
            v.insert(v.end(), server.hash, server.hash + 20);
            v.insert(v.end(), track.begin(), track.end());
            return v;
        };
        // Each entry pairs a state with the datagram that leads into it from the state before. The
        // restart carries id + 1 because the client ignores a restart whose race id is not larger
        // than its own.
        const struct {
            NetConnectionState state;
            Bytes step;
        } path[] = {
            {kNetIdentifying, dgram(2, {3, 99, 4})},
            {kNetStateTrack, race_info(id)},
            {kNetStateRiders, dgram(6, {id, 1}, "crf250\n1\nOne")},
            {kNetStateReady, dgram(8, {id, 0}, "crf250\n2\nMe")},
            {kNetRacing, dgram(10, {id, 500, 0})},
            {kNetRestarting, dgram(14, {id + 1})},
        };
        for (const auto &p : path) {
            // Tested before each delivery, so the walk stops on arrival. For kNetStateReady the
            // types 2, 4, 6 and 8 go out and the loop breaks at the kNetRacing entry; for
            // kNetContacting nothing is sent.
            if (net_client().state == want) break;
            deliver(p.step);
        }
        // The path has no entry for this state, so all of its steps have run and the client is
        // restarting when this message arrives.
        if (want == kNetDisconnecting) deliver(dgram(16, {}, "go away"));
        ASSERT_EQ(net_client().state, want);
    }
    // Everything that must hold whatever the server sends.
    void check_sound(const char *what) {
        const NetClient &c = net_client();
        ASSERT_GE(c.own_slot, 0) << what;
        // 40 is allowed as well as the slots below it, which is why a slot is also tried at
        // exactly 40 in the table.
        ASSERT_LE(c.own_slot, 40) << what;
        ASSERT_GE(c.start_position, 0) << what;
        ASSERT_LE(c.start_position, 40) << what;
        ASSERT_GE(race_clock().tick, 0) << what;
        for (int s = 0; s < kRaceSlots; ++s)
            if (BikeState *b = rider_slots().bikes[s]) {
                ASSERT_TRUE(ride_bike_finite(b)) << what << " slot " << s;
            }
        // Walks the texture names from 1 up to the first null. Rider texts name image files, so a
        // path that got through would show up here.
        for (uint32_t t = 1; t < 4096; ++t) {
            const char *name = tex_name(t);
            if (!name) break;
            const std::string n = name;
            ASSERT_EQ(n.find("outside"), std::string::npos) << what;
            ASSERT_EQ(n.find(".."), std::string::npos) << what;
            // rfind from position 0 matches only at the start, so this refuses names that begin
            // with /dev and not those that contain it further on.
            ASSERT_NE(n.rfind("/dev", 0), 0u) << what;
        }
    }
    // A summary of what a datagram could change.
    std::string snapshot() {
        const NetClient &c = net_client();
        std::string s = std::to_string(c.state) + " " + std::to_string(c.own_slot) + " " +
                        std::to_string(c.start_position) + " " + std::to_string(c.race_id) + " " +
                        std::to_string(c.highest_server_tick) + " " +
                        std::to_string(c.expected_sequence) + " " + std::to_string(c.cookie) + " " +
                        std::to_string(race_clock().tick) + " " + std::to_string(c.no_arcade);
        for (int i = 0; i < kNetSlots; ++i)
            s += " " + std::to_string(net_slots().last_state_tick[i]) + "/" +
                 std::to_string(net_slots().ping[i]);
        return s;
    }

    // The datagrams for one pass, built around the given race id so that those carrying it are not
    // dropped as belonging to another race.
    std::vector<Bytes> table(uint32_t id) {
        std::vector<Bytes> t;
        // Every type at every length short of its fields.
        for (uint8_t type = 0; type <= 20; ++type)
            for (int len = 0; len < 41; ++len) {
                Bytes v(size_t(len + 1), 0);
                v[0] = type;
                for (int i = 1; i + 3 < len + 1; i += 4) put_u32(v, id), v.resize(size_t(len + 1));
                t.push_back(v);
            }
        const std::string kilo(1000, 'N');
        const Bytes frame(39, 0xFF);
        // A rider state packet whose claimed count is independent of the entries that follow. Each
        // entry is a slot word, a tick 15 below the largest signed 32-bit value, and 39 frame
        // bytes of 0xFF.
        auto states = [&](uint32_t count, std::initializer_list<uint32_t> slots) {
            Bytes v = dgram(11, {id, 600, 0xFFFFFFFF, count});
            for (uint32_t s : slots) {
                put_u32(v, s);
                put_u32(v, 0x7FFFFFF0);
                v.insert(v.end(), frame.begin(), frame.end());
            }
            return v;
        };
        // The low six bits of a slot word are the slot and the rest is the ping: this is slot 1
        // with all 26 ping bits set, in a packet that claims far more entries than its one.
        t.push_back(states(0xFFFFFFFF, {1 | (0x3FFFFFFu << 6)}));
        t.push_back(states(3, {40, 63, 41}));
        t.push_back(states(2, {1, 1}));
        t.push_back(dgram(6, {id, 0xFFFFFFFF}, "x"));
        t.push_back(dgram(6, {id, 40}, "x"));
        t.push_back(dgram(6, {id, 7}, "crf250|@../../outside.png|/dev/zero|@a\\b|/etc/shadow\n999\n" + kilo));
        // The explicit length carries the text past its embedded zero byte.
        t.push_back(dgram(6, {id, 8}, std::string("%s%n\x1b[2J\0tail", 14)));
        for (uint32_t tick : {0u, 0x80000000u, 0xFFFFFFFFu, 0x3FFFFFFFu})
            t.push_back(dgram(10, {id, tick, 0xFFFFFFFF}));
        for (uint32_t race : {0u, 0xFFFFFFFFu}) {
            t.push_back(dgram(10, {race, 700, 1}));
            t.push_back(dgram(14, {race}));
        }
        t.push_back(dgram(2, {0xFFFFFFFF, 1, 4}));
        t.push_back(dgram(2, {5, 1, 3}));
        t.push_back(dgram(2, {5, 1, 5}));
        for (const char *folder : {"../rabbithill", "/etc", "rabbithill/../meadow", "RabbitHill"}) {
            Bytes v = dgram(4, {id, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
            v.insert(v.end(), server.hash, server.hash + 20);
            v.insert(v.end(), folder, folder + std::strlen(folder));
            t.push_back(v);
        }
        t.push_back(dgram(8, {id, 0xFFFFFFFF}, "kx250f|@../../outside.png||/dev/zero|\n1\n" + kilo));
        // Sequence numbers rise from 0, the first one a freshly reset client expects; a repeated
        // number would be acknowledged but not acted on again.
        uint32_t seq = 0;
        for (int32_t gate : {INT32_MAX, INT32_MIN, -2, 5}) {
            // After the race id and the count of 3 come records of slot, gate index and tick: slot
            // 1 with the gate under test, slot 40, then slot 3.
            t.push_back(reliable(seq++, 21, words({id, 3, 1, uint32_t(gate), 100, 40, 1, 1, 3, 2, 2})));
        }
        // Claims the largest count but holds only two words, less than one record.
        t.push_back(reliable(seq++, 21, words({id, 0xFFFFFFFF, 1, 4})));
        t.push_back(reliable(seq++, 24, Bytes{'n', 'o', '_', 'a', 'r', 'c', 'a', 'd', 'e', 0, 'j'}));
        t.push_back(reliable(seq++, 19, Bytes{'%', 's', '%', 'n', 0x1b, '[', 'm', 0, 'z'}));
        t.push_back(reliable(seq++, 99, Bytes(600, 7)));
        t.push_back(dgram(16, {}, std::string("%s%n\x1b]0;pwned\x07", 13)));
        t.push_back(Bytes(1500, 11)); // longer than any datagram the client reads
        t.push_back(dgram(15, {}));
        return t;
    }
};

TEST_F(HostileServer, TheTableInEveryState) {
    std::set<std::string> missing;
    // Gives the outside.png paths in the rider texts a file to point at.
    test_support::write_file(test_support::temp_home() + "/outside.png", "not an image");
    for (NetConnectionState state : kStates) {
        reach(state);
        const std::string what = "state " + std::to_string(state);
        // A stranger's port changes nothing.
        for (const Bytes &d : table(net_client().race_id)) {
            const std::string before = snapshot();
            deliver(d, true);
            ASSERT_EQ(snapshot(), before) << what << " type " << int(d[0]) << " len " << d.size();
        }
        // From the server: whatever it is, the client stays sound.
        int n = 0;
        for (const Bytes &d : table(net_client().race_id)) {
            // A datagram may end the connection; going back to the state gives the rest of the
            // table a connected client again.
            if (!net_online()) reach(state);
            deliver(d);
            check_sound(what.c_str());
            // Runs the physics now and then, so that accepted rider states and laps are also used
            // in a race tick before the next check.
            if (++n % 16 == 0 && net_online() && rider_slots().bikes[rider_slots().viewed_slot] &&
                net_race_may_run())
                race_tick();
        }
    }
    // Track folders are names of the track list, never paths.
    for (const char *folder : {"../rabbithill", "/etc", "rabbithill/../meadow", "RabbitHill"}) {
        reach(kNetIdentifying);
        Bytes v = dgram(4, {0, 0, 2, 1792});
        // The hash is right, so only the folder name can be the reason for refusing.
        v.insert(v.end(), server.hash, server.hash + 20);
        v.insert(v.end(), folder, folder + std::strlen(folder));
        deliver(v);
        EXPECT_EQ(net_client().state, kNetDisconnecting) << folder;
        const char *l = console_line_back(0);
        // Cut at the newline so that the whole message can be compared, with the folder quoted
        // exactly as sent.
        if (l) missing.insert(std::string(l).substr(0, std::strcspn(l, "\n")));
    }
    EXPECT_EQ(missing.count("Can't find track '../rabbithill'"), 1u);
    EXPECT_EQ(missing.count("Can't find track 'RabbitHill'"), 1u);
    EXPECT_EQ(missing.count("Can't find track 'rabbithill/../meadow'"), 1u);
}

TEST_F(HostileServer, SeededRandomDatagramsInEveryState) {
    Mt19937 mt;
    // A fixed seed gives the same draws on each run, so a failure can be repeated.
    mt_seed_state(&mt, 20261219);
    const int per_state = kSanitized ? 150 : 400;
    for (NetConnectionState state : kStates) {
        reach(state);
        for (int i = 0; i < per_state; ++i) {
            if (!net_online()) reach(state);
            const int len = int(mt_next_state(&mt) % 1024);
            // A drawn length of 0 becomes 1, because the type byte is written below.
            Bytes d(size_t(std::max(len, 1)));
            for (uint8_t &b : d) b = uint8_t(mt_next_state(&mt));
            // Types 0 to 20, the same range as the table's short datagrams.
            d[0] = uint8_t(mt_next_state(&mt) % 21);
            // Half of them carry the client's race id, so they get past it.
            if (d.size() >= 5 && (mt_next_state(&mt) & 1)) {
                const uint32_t id = net_client().race_id;
                // Least significant byte first: race id 1 becomes 1, 0, 0, 0 after the type byte.
                for (int k = 0; k < 4; ++k) d[size_t(1 + k)] = uint8_t(id >> (8 * k));
            }
            // Handed straight to the handler under the server's address, with no socket in
            // between, so the bytes count as coming from the server.
            net_handle_datagram(d.data(), int(d.size()), net_client().server_address);
            check_sound(("random in state " + std::to_string(state)).c_str());
            if (i % 8 == 0 && net_online() && rider_slots().bikes[rider_slots().viewed_slot] &&
                net_race_may_run())
                race_tick();
        }
    }
}

} // namespace
