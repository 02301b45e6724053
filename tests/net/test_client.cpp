// The client's states against the test race server, on a frame clock the
// test sets: joining, resending, the reliable queue, restarts, every way to
// disconnecting, the server clock and the fake lag and loss.
#include "bike/bike.h"
#include "bike/laps.h"
#include "game/config.h"
#include "game/menu.h"
#include "game/menu_state.h"
#include "net/net.h"
#include "tests/net/net_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace test_support;

class NetClientTest : public NetTest {
  protected:
    std::vector<uint8_t> datagram(uint8_t type, std::initializer_list<uint32_t> ws,
                                  const std::string &text = "") {
        std::vector<uint8_t> v{type};
        for (uint32_t w : ws) put_u32(v, w);
        v.insert(v.end(), text.begin(), text.end());
        return v;
    }
    std::vector<uint8_t> reliable(uint32_t seq, uint8_t sub, const std::string &payload) {
        std::vector<uint8_t> v = datagram(17, {seq});
        v.push_back(sub);
        v.insert(v.end(), payload.begin(), payload.end());
        return v;
    }
    // Sends from the server and lets the client take it.
    void deliver(const std::vector<uint8_t> &d, bool second = false) {
        server.send(d, second);
        net_receive();
    }
};

TEST_F(NetClientTest, JoinsAndRacesWithItsMessagesInOrder) {
    server.time_limit = 23040;
    server.laps = 2;
    add_riders({1, 5});
    ASSERT_TRUE(join());
    const std::vector<std::string> want = {"Contacting server", "Sending client info",
                                           "Sending track acknowledgment",
                                           "Sending bike acknowledgment 5", "3 minutes + 2 laps"};
    std::vector<std::string> lines = console_lines();
    size_t at = 0;
    for (const std::string &l : lines)
        if (at < want.size() && l.find(want[at]) != std::string::npos) ++at;
    EXPECT_EQ(at, want.size()) << "in order up to " << (at < want.size() ? want[at] : "");
    // The race of the server: its track, gate drop, laps, its riders.
    EXPECT_EQ(track_state().track_folder, "rabbithill");
    EXPECT_EQ(race_clock().gate_drop_tick, 1792);
    EXPECT_EQ(race_clock().time_limit, 23040);
    EXPECT_TRUE(terrain_current()->locked);
    const RiderSlots &rs = rider_slots();
    EXPECT_EQ(rs.kinds[3], kSlotLocal);
    EXPECT_EQ(rs.viewed_slot, 3);
    for (int s : {1, 5}) {
        ASSERT_NE(rs.bikes[s], nullptr) << s;
        EXPECT_EQ(rs.kinds[s], kSlotOther);
    }
    EXPECT_EQ(rs.bikes[0], nullptr);
    // Riding: states go out and the server's come in.
    for (int i = 0; i < 128; ++i) game_tick();
    EXPECT_GT(server.count_of(kNetRiderState), 20);
    EXPECT_GT(net_slots().last_state_tick[1], 0u);
    EXPECT_EQ(net_slots().ping[1], 8);
    EXPECT_GT(net_slots().ping[3], 0); // own, from the echo
    EXPECT_LT(net_slots().ping[3], 16);
}

TEST_F(NetClientTest, StatePacketsResendOnceASecond) {
    server.answer = false;
    connect();
    game_tick();
    EXPECT_EQ(server.count_of(kNetHello), 1);
    for (int i = 0; i < 126; ++i) game_tick();
    EXPECT_EQ(server.count_of(kNetHello), 1);
    game_tick();
    game_tick();
    EXPECT_EQ(server.count_of(kNetHello), 2);
    // Identifying: the client info once a second too.
    server.send(datagram(2, {3, 77, 4}), false);
    ASSERT_TRUE(server.knows_client());
    game_tick();
    EXPECT_EQ(net_client().state, kNetIdentifying);
    EXPECT_EQ(server.count_of(kNetClientInfo), 1);
    for (int i = 0; i < 129; ++i) game_tick();
    EXPECT_EQ(server.count_of(kNetClientInfo), 2);
}

TEST_F(NetClientTest, RiderStatesOnlyEveryFourthTickWithAStartPosition) {
    server.start_position = 40; // warm-up: nothing to send
    ASSERT_TRUE(join());
    for (int i = 0; i < 64; ++i) game_tick();
    EXPECT_EQ(server.count_of(kNetRiderState), 0);

    net_reset_for_tests();
    server.start_position = 2;
    server.received.clear();
    ASSERT_TRUE(join());
    for (int i = 0; i < 64; ++i) game_tick();
    int n = 0;
    for (const auto &d : server.received)
        if (d[0] == kNetRiderState) {
            EXPECT_EQ(get_u32(&d[17]) % 4, 0u);
            ++n;
        }
    EXPECT_GE(n, 15);
    EXPECT_LE(n, 17);
}

TEST_F(NetClientTest, ReliableMessagesOneAtATimeInOrder) {
    ASSERT_TRUE(join());
    server.answer = false; // the test acknowledges
    for (int i = 0; i < 6; ++i) net_queue_reliable(kNetChat, "x", 1);
    // 0..3 acknowledged in turn: each goes once the one before is gone.
    for (uint32_t seq = 0; seq < 4; ++seq) {
        game_tick();
        deliver(datagram(18, {seq}));
    }
    ASSERT_NE(net_client().reliable_head, nullptr);
    EXPECT_EQ(net_client().reliable_head->sequence, 4u);
    deliver(datagram(18, {5})); // not the head: nothing goes
    EXPECT_EQ(net_client().reliable_head->sequence, 4u);
    server.received.clear();
    deliver(datagram(18, {4}));
    EXPECT_EQ(net_client().reliable_head->sequence, 5u);
    game_tick();
    ASSERT_NE(server.last_of(kNetReliable), nullptr);
    EXPECT_EQ(get_u32(server.last_of(kNetReliable)->data() + 9), 5u);
    // Unacknowledged, it goes again every half second.
    const int before = server.count_of(kNetReliable);
    for (int i = 0; i < 140; ++i) game_tick();
    EXPECT_EQ(server.count_of(kNetReliable) - before, 2);

    // A server message arriving twice is acknowledged twice, shown once.
    console_clear();
    server.received.clear();
    const auto chat = reliable(0, kNetChat, "hi from the server");
    deliver(chat);
    deliver(chat);
    server.step();
    EXPECT_EQ(server.count_of(kNetAck), 2);
    int shown = 0;
    for (const std::string &l : console_lines()) shown += l.find("hi from the server") != std::string::npos;
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(net_client().expected_sequence, 1u);

    // Payloads beyond 470 bytes are refused; without a socket nothing queues.
    const std::string big(471, 'b');
    const uint32_t seq = net_client().send_sequence;
    net_queue_reliable(kNetChat, big.data(), int(big.size()));
    EXPECT_EQ(net_client().send_sequence, seq);
    net_reset();
    net_queue_reliable(kNetChat, "x", 1);
    EXPECT_EQ(net_client().reliable_head, nullptr);
    EXPECT_TRUE(console_has("Not connected to server"));
}

TEST_F(NetClientTest, ChatReachesTheServerAndItsReplyShows) {
    ASSERT_TRUE(join());
    const std::string text = "anyone for a race?";
    net_queue_reliable(kNetChat, text.data(), int(text.size()));
    for (int i = 0; i < 8; ++i) game_tick();
    ASSERT_EQ(server.chats.size(), 1u);
    EXPECT_EQ(server.chats[0], text);
    EXPECT_TRUE(console_has("server heard: " + text));
    EXPECT_EQ(net_client().reliable_head, nullptr);
}

TEST_F(NetClientTest, RestartRunsTheSequenceAgain) {
    ASSERT_TRUE(join());
    BikeState *first = rider_slots().bikes[3];
    net_request_restart();
    EXPECT_TRUE(console_has("Requesting restart"));
    for (int i = 0; i < 128 * 4 && !(net_client().race_id == 2 && net_client().state == kNetRacing); ++i)
        game_tick();
    EXPECT_EQ(net_client().race_id, 2u);
    EXPECT_EQ(net_client().state, kNetRacing);
    EXPECT_TRUE(console_has("Sending restart"));
    EXPECT_NE(rider_slots().bikes[3], nullptr);
    (void)first;
    // A restart with an id that is not larger changes nothing.
    deliver(datagram(14, {2}));
    EXPECT_EQ(net_client().state, kNetRacing);
}

TEST_F(NetClientTest, EveryWayToDisconnecting) {
    struct Case {
        const char *what;
        void (*arrange)(TestRaceServer &);
        const char *message;
    };
    const Case cases[] = {
        {"version", [](TestRaceServer &s) { s.version = 5; }, "Server version does not match client version"},
        {"track", [](TestRaceServer &s) { s.track = "../rabbithill"; }, "Can't find track '../rabbithill'"},
        {"case", [](TestRaceServer &s) { s.track = "RabbitHill"; }, "Can't find track 'RabbitHill'"},
        {"hash", [](TestRaceServer &s) { s.hash[0] ^= 1; }, "Client track modified - does not match server's track (rabbithill)"},
    };
    for (const Case &c : cases) {
        net_reset_for_tests();
        console_clear();
        TestRaceServer s;
        ASSERT_TRUE(s.open());
        std::memcpy(s.hash, server.hash, 20);
        c.arrange(s);
        net_set_connect_address(s.address().c_str());
        int disconnects = 0;
        for (int i = 0; i < 128 * 4; ++i) {
            net_update();
            s.step();
            s.tick();
            frame_clock_advance(1.0 / 128);
            disconnects = s.disconnects;
            if (disconnects && !net_online()) break;
        }
        EXPECT_TRUE(console_has(c.message)) << c.what;
        EXPECT_EQ(disconnects, 1) << c.what;
        EXPECT_FALSE(net_online()) << c.what; // the server's NetDisconnected reset it
        EXPECT_TRUE(console_has("Disconnected")) << c.what;
    }

    // A server message.
    net_reset_for_tests();
    ASSERT_TRUE(join());
    deliver(datagram(16, {}, "Kicked: too fast"));
    EXPECT_EQ(net_client().state, kNetDisconnecting);
    EXPECT_TRUE(console_has("Kicked: too fast"));
    EXPECT_EQ(net_client().last_send_time, 0.0);

    // The button: while racing it asks to leave; pressed again it lets go.
    net_reset_for_tests();
    ASSERT_TRUE(join());
    server.answer = false;
    net_disconnect_button("ignored");
    EXPECT_EQ(net_client().state, kNetDisconnecting);
    for (int i = 0; i < 130 && server.count_of(kNetDisconnect) == 0; ++i) game_tick();
    EXPECT_EQ(server.count_of(kNetDisconnect), 1); // with the next send interval
    net_disconnect_button("ignored");
    EXPECT_FALSE(net_online());
    EXPECT_FALSE(net_client().have_connect_address);
    // Without a socket it takes the Server field; while contacting it resets.
    net_disconnect_button(server.address().c_str());
    game_tick();
    EXPECT_EQ(net_client().state, kNetContacting);
    net_disconnect_button("x");
    EXPECT_FALSE(net_online());

    // Leaving from the menus.
    server.answer = true;
    ASSERT_TRUE(join());
    server.received.clear();
    net_leave_server();
    server.step();
    EXPECT_EQ(server.count_of(kNetDisconnect), 1);
    EXPECT_FALSE(net_online());
}

TEST_F(NetClientTest, RiderTablesFromTheServer) {
    // Rider information in rising slot order only.
    server.answer = false;
    connect();
    game_tick();
    deliver(datagram(2, {9, 5, 4}));
    std::vector<uint8_t> info = datagram(4, {1, 0, 2, 1792});
    info.insert(info.end(), server.hash, server.hash + 20);
    info.insert(info.end(), {'r', 'a', 'b', 'b', 'i', 't', 'h', 'i', 'l', 'l'});
    deliver(info);
    ASSERT_EQ(net_client().state, kNetStateTrack);
    for (uint32_t slot : {3u, 1u, 5u}) deliver(datagram(6, {1, slot}, "crf250\n" + std::to_string(slot) + "\nR"));
    EXPECT_EQ(net_slots().lineup[3], kLineupRemote);
    EXPECT_EQ(net_slots().lineup[1], kLineupEmpty);
    EXPECT_EQ(net_slots().lineup[5], kLineupRemote);
    for (int i = 0; i < 130; ++i) game_tick();
    ASSERT_NE(server.last_of(kNetBikesAck), nullptr);
    EXPECT_EQ(get_u32(server.last_of(kNetBikesAck)->data() + 13), 5u);

    deliver(datagram(8, {1, 0}, "crf250\n1\nMe"));
    ASSERT_EQ(net_client().state, kNetStateReady);
    deliver(datagram(10, {1, 300, 0}));
    ASSERT_EQ(net_client().state, kNetRacing);
    EXPECT_EQ(race_clock().tick, 300); // the client's clock on the server's

    // States: 3 entries claimed in 111 bytes give 2; slot field 0x47 is
    // slot 7 with a ping of 1 tick (no bike there: skipped); 0x45 is slot 5.
    std::vector<uint8_t> st = datagram(11, {1, 310, 0, 3});
    const Frame &f = rabbithill_ride_frames()[40];
    for (uint32_t word : {0x47u, 0x45u}) {
        put_u32(st, word);
        put_u32(st, 305);
        st.insert(st.end(), f.begin(), f.end());
    }
    ASSERT_EQ(st.size(), 111u);
    console_clear();
    deliver(st);
    EXPECT_TRUE(console_has("State packet too small"));
    EXPECT_EQ(net_slots().last_state_tick[5], 305u);
    EXPECT_EQ(net_slots().ping[5], 1);
    EXPECT_EQ(net_slots().last_state_tick[7], 0u);
    EXPECT_EQ(net_client().highest_server_tick, 300u); // the rest, and the clock, dropped
    // The same tick again changes nothing.
    std::vector<uint8_t> again = datagram(11, {1, 320, 0, 1});
    put_u32(again, 5 | (9u << 6));
    put_u32(again, 305);
    again.insert(again.end(), f.begin(), f.end());
    deliver(again);
    EXPECT_EQ(net_slots().ping[5], 1);
    EXPECT_EQ(net_client().highest_server_tick, 320u);

    // The server's lap records for slot 5, and its option.
    std::vector<uint8_t> laps;
    for (uint32_t w : {1u, 2u, 5u, 0u, 400u, 5u, 1u, 420u}) put_u32(laps, w);
    deliver(reliable(0, kNetGateCrossings, std::string(laps.begin(), laps.end())));
    EXPECT_EQ(lap_get_progress(rider_slots().bikes[5]), 2);
    EXPECT_EQ(lap_get_crossing_tick(rider_slots().bikes[5], 1), 420);
    bike_set_arcade_physics(rider_slots().bikes[9], 1);
    config().arcade.index = 1;
    deliver(reliable(1, kNetServerOption, "no_arcade"));
    EXPECT_EQ(net_client().no_arcade, 1);
    EXPECT_TRUE(console_has("Arcade physics disabled"));
    EXPECT_EQ(bike_get_arcade_physics(rider_slots().bikes[9]), 0);
}

TEST_F(NetClientTest, OwnLapsAndRiderInformationGoReliably) {
    ASSERT_TRUE(join());
    server.answer = false;
    BikeState *me = rider_slots().bikes[3];
    lap_set_crossing_tick(me, 0, 77);
    lap_set_progress(me, 1); // one pass
    game_tick();
    ASSERT_NE(net_client().reliable_head, nullptr);
    const uint8_t *p = net_client().reliable_head->packet;
    EXPECT_EQ(p[13], kNetGateCrossings);
    EXPECT_EQ(get_u32(p + 14), net_client().race_id);
    EXPECT_EQ(get_u32(p + 18), 0u);
    EXPECT_EQ(get_u32(p + 22), 77u);
    // Back to no passes: index -1, tick -1.
    lap_set_progress(me, 0);
    game_tick();
    const NetReliableMessage *m = net_client().reliable_head->next;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(get_u32(m->packet + 18), 0xFFFFFFFFu);
    EXPECT_EQ(get_u32(m->packet + 22), 0xFFFFFFFFu);

    // Held back while the Bike Setup screen or the chooser is open, sent
    // once it closes.
    net_client().rider_info_changed = 1;
    for (const int screen : {kMenuBikeSetup, kMenuChooser}) {
        menu_open(screen);
        game_tick();
        EXPECT_EQ(net_client().rider_info_changed, 1) << screen;
        EXPECT_EQ(m->next, nullptr) << screen;
    }
    menu_open(kMenuSuspension);
    game_tick();
    menu_open(kMenuNone);
    EXPECT_EQ(net_client().rider_info_changed, 0);
    m = m->next;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->packet[13], kNetRiderInfoUpdate);
    char text[kNetRiderInfoUpdateSize];
    const int n = net_format_rider_info(text, sizeof text);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(m->packet + 14), size_t(m->length - 14)),
              std::string(text, size_t(n)));
}

TEST_F(NetClientTest, AnAddressThatNamesNothingIsForgotten) {
    net_set_connect_address(":5"); // no host: resolved without asking anyone
    net_update();
    EXPECT_TRUE(console_has("Can't resolve address"));
    EXPECT_FALSE(net_client().have_connect_address);
    EXPECT_FALSE(net_online());
    net_update(); // nothing more
    EXPECT_FALSE(net_online());
}

TEST(NetClock, FrameTimeFactors) {
    const struct {
        int32_t estimated, local, gate_drop;
        double factor;
    } cases[] = {
        {65 + 100, 100, 1000, 2.5},             // x = 0.5 s before the gate drop
        {65 + 2000, 2000, 1000, 1.125},         // and after it
        {100, 100, 1000, 0.5 + 0.5 * 127.0 / 128}, // level: x = -1/128
        {100 + 129 + 500, 100, 1000, 4.0},      // far behind: at most four times
        {2000 + 129 + 500, 2000, 1000, 1.125},
        {0, 1000, 500, 0.5},                    // far ahead: half speed
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(net_clock_factor(c.estimated, c.local, c.gate_drop), c.factor)
            << c.estimated << " " << c.local;
    EXPECT_EQ(net_race_description(23040, 2), "3 minutes + 2 laps");
    EXPECT_EQ(net_race_description(0, 5), "5 laps");
    EXPECT_EQ(net_race_description(26880, 0), "4 minutes");
}

TEST_F(NetClientTest, AClientBehindCatchesUp) {
    server.server_tick = 1;
    ASSERT_TRUE(join());
    // The server runs 2 s ahead in real time; the client's frames are
    // stretched by the factor the frame loop applies.
    for (int i = 0; i < 256; ++i) server.tick();
    double simulated = 0;
    int behind = 0;
    for (int frame = 0; frame < 60 * 6; ++frame) {
        const double real = 1.0 / 60;
        for (int k = 0; k < 128 / 60 + (frame % 15 < 2 ? 1 : 0); ++k) server.tick(); // ~128/s
        simulated += real * net_frame_time_factor();
        while (simulated >= 1.0 / 128) {
            simulated -= 1.0 / 128;
            net_update();
            server.step();
            if (net_race_may_run()) race_tick();
        }
        frame_clock_advance(real);
        behind = int(server.server_tick) - race_clock().tick;
    }
    EXPECT_LT(std::abs(behind), 20) << behind;
}

TEST_F(NetClientTest, FakeLossAndLag) {
    // Taken at connecting: the run option is read then.
    run_options().fake_loss = 100;
    connect();
    game_tick();
    EXPECT_EQ(net_client().fake_loss, 100);
    for (int i = 0; i < 300; ++i) server.step(); // the server answers the hello
    run_options().fake_loss = 0;
    // Through the queue now: of 4000 datagrams about 0.2 % pass.
    console_clear();
    int passed = 0;
    for (int batch = 0; batch < 20; ++batch) {
        for (int i = 0; i < 200; ++i) server.send({kNetServerFull});
        frame_clock_advance(0.001);
        net_receive();
    }
    for (const std::string &l : console_lines()) passed += l.find("Server is full") != std::string::npos;
    EXPECT_LE(passed, 30);
    net_reset_for_tests();

    run_options().fake_lag = 0.25;
    connect();
    game_tick();
    console_clear();
    server.send({kNetServerFull});
    for (int i = 0; i < 32; ++i) {
        net_receive();
        frame_clock_advance(1.0 / 128);
    }
    EXPECT_FALSE(console_has("Server is full"));
    for (int i = 0; i < 2; ++i) {
        net_receive();
        frame_clock_advance(1.0 / 128);
    }
    EXPECT_TRUE(console_has("Server is full"));
}

TEST(NetClock, FakeLossDrawsFifteenBits) {
    int below = 0, top = 0;
    for (int i = 0; i < 32768 * 4; ++i) {
        const int d = net_loss_draw();
        ASSERT_GE(d, 0);
        ASSERT_LE(d, 32767);
        below += d < 100 * 327;
        top = std::max(top, d);
    }
    EXPECT_GT(top, 32000);
    EXPECT_NEAR(below / (32768.0 * 4), 32700.0 / 32768, 0.002);
}

} // namespace
