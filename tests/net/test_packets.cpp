// The race-server packets: the password proof, the rider information text
// written and read, and every client datagram byte for byte as the server
// receives it.
#include "core/intern.h"
#include "game/config.h"
#include "net/net.h"
#include "tests/net/net_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace test_support;

// Builds an expected datagram: the type byte, then each value through put_u32, so n values give 1
// + 4n bytes, 13 for a header of three.
std::vector<uint8_t> words(uint8_t type, std::initializer_list<uint32_t> ws) {
    std::vector<uint8_t> v{type};
    for (uint32_t w : ws) put_u32(v, w);
    return v;
}

TEST(NetPackets, PasswordProofFromAPublishedDigest) {
    // RIPEMD-160("message digest") = 5d0689ef...: "message di" + "gest".
    uint8_t proof[4];
    // The number is appended to the password low byte first: 0x74736567 gives 67 65 73 74, which
    // is "gest", so the digest is that of "message digest". The proof is the digest's first four
    // bytes in reverse order, 5d 06 89 ef becoming ef 89 06 5d.
    net_password_proof("message di", 0x74736567, proof);
    EXPECT_EQ(std::vector<uint8_t>(proof, proof + 4), (std::vector<uint8_t>{0xef, 0x89, 0x06, 0x5d}));
    uint8_t other[4];
    // One more in the low byte makes the tail "hest", and the proof must change with it.
    net_password_proof("message di", 0x74736568, other);
    EXPECT_NE(std::memcmp(proof, other, 4), 0);
    net_password_proof("", 0x74736567, other);
    EXPECT_EQ(std::vector<uint8_t>(other, other + 4), (std::vector<uint8_t>(4, 0)));
}

TEST(NetPackets, RiderInformationRead) {
    const std::string long_name(1000, 'n');
    // The fields between bars run model, body, bike, wheels, head; number and name follow on lines
    // of their own. A number is cut to three characters, so 1234 reads as 123, and a skin without
    // a leading @ is dropped, so a to d all give null.
    const struct {
        std::string text;
        const char *model, *body, *bike, *wheels, *head, *number, *name;
    } cases[] = {
        {"crf250|@rider_body-red.png|@bike-x.png|@wheels-y.png|@rider_head-z.png\n12\nAnna",
         "crf250", "@rider_body-red.png", "@bike-x.png", "@wheels-y.png", "@rider_head-z.png", "12",
         "Anna"},
        {"kx250f\n7\nBo", "kx250f", nullptr, nullptr, nullptr, nullptr, "7", "Bo"},
        {"yz250f|||", "yz250f", nullptr, nullptr, nullptr, nullptr, "", nullptr}, // no newline
        {"m\n1234\nname\nmore", "m", nullptr, nullptr, nullptr, nullptr, "123", "name"},
        {"m\n1\n" + long_name, "m", nullptr, nullptr, nullptr, nullptr, "1", nullptr},
        // Skins that are not safe data names give the model's default.
        {"m|@../../x.png|/dev/zero|@a\\b|outside.png\n9\nEve", "m", nullptr, nullptr, nullptr,
         nullptr, "9", "Eve"},
        {"m|a|b|c|d|@e.png\n1\nx", "m", nullptr, nullptr, nullptr, nullptr, "1", "x"},
    };
    for (const auto &c : cases) {
        // Slot 5 is parsed again for each case without a reset, so the nulls expected here also
        // check that a field absent from the new text clears what the case before left: the second
        // case must drop all four skins of the first.
        net_parse_rider_info(5, c.text.data(), int(c.text.size()));
        const NetSlotTables &t = net_slots();
        const auto same = [](const char *got, const char *want) {
            return want ? got && std::string(got) == want : got == nullptr;
        };
        EXPECT_TRUE(same(t.bike_model[5], c.model)) << c.text;
        EXPECT_TRUE(same(t.rider_body_skin[5], c.body)) << c.text;
        EXPECT_TRUE(same(t.bike_skin[5], c.bike)) << c.text;
        EXPECT_TRUE(same(t.wheel_skin[5], c.wheels)) << c.text;
        EXPECT_TRUE(same(t.rider_head_skin[5], c.head)) << c.text;
        EXPECT_STREQ(t.race_number[5], c.number) << c.text;
        // The table holds null for the long name, as its 1000 characters are expected cut to 63
        // and not compared whole.
        if (c.text.find(long_name) != std::string::npos)
            EXPECT_EQ(std::string(t.rider_name[5]), long_name.substr(0, 63));
        else
            EXPECT_TRUE(same(t.rider_name[5], c.name)) << c.text;
    }
}

class NetPacketsTest : public NetTest {
  protected:
    // The newest datagram of the type the server got (empty when none).
    const std::vector<uint8_t> &last(uint8_t type) {
        // Static, because a reference is returned and the empty answer must outlive the call.
        static const std::vector<uint8_t> none;
        const auto *d = server.last_of(type);
        EXPECT_NE(d, nullptr) << "no datagram of type " << int(type);
        return d ? *d : none;
    }
};

TEST_F(NetPacketsTest, RiderInformationWrittenLongOrShort) {
    Settings &cfg = config();
    ui_text_set(cfg.number, "42");
    ui_text_set(cfg.name, "Tess");
    const std::string model = config_bike_names()[size_t(cfg.bike.index)];
    // Skin paths long enough to bring the long form to the packet's edge.
    const int fixed = int(model.size() + 2 + 4 + 6);
    // The fixed part is the model, two characters of number, four of name and six separators. With
    // a model of 6 characters that is 18, so three paths get 963 / 4 = 240 and the last takes the
    // remaining 243, for 981 in all.
    const int each = (981 - fixed) / 4;
    const int rest = 981 - fixed - 3 * each;
    // Gives a path of exactly n characters, the @ included. The std::string dies with the call, so
    // the settings are given the interned text.
    auto skin = [](int n) { return intern_string(("@" + std::string(size_t(n - 1), 's')).c_str()); };
    const struct {
        GrowArray<const char *> *paths;
        MenuChoice *choice;
        int length;
    } skins[] = {{&cfg.rider_skin_paths, &cfg.rider_texture, each},
                 {&cfg.bike_skin_paths, &cfg.bike_texture, each},
                 {&cfg.wheel_skin_paths, &cfg.wheel_texture, each},
                 {&cfg.head_skin_paths, &cfg.head_texture, rest}};
    for (const auto &s : skins) {
        grow_append(*s.paths, skin(s.length));
        s.choice->index = s.paths->count - 1;
    }
    // 981 characters and the terminator fill the buffer exactly; the length returned leaves the
    // terminator out.
    char text[982];
    ASSERT_EQ(net_format_rider_info(text, sizeof text), 981);
    EXPECT_EQ(std::string(text).substr(0, model.size() + 1), model + "|");
    EXPECT_EQ(std::string(text).substr(981 - 8), "\n42\nTess");

    // The client info carries it whole: 1022 bytes.
    connect();
    for (int i = 0; i < 128 && server.count_of(kNetClientInfo) == 0; ++i) game_tick();
    // 41 bytes of header and the 981 of text.
    EXPECT_EQ(last(kNetClientInfo).size(), 1022u);

    // One byte more and the short form goes instead.
    grow_append(cfg.head_skin_paths, skin(rest + 1));
    cfg.head_texture.index = cfg.head_skin_paths.count - 1;
    // The long form would now need 982 characters and a terminator, one more than the buffer
    // holds. The short form drops the skins together with their bars, leaving the model and 8
    // characters for the number and name lines.
    EXPECT_EQ(net_format_rider_info(text, sizeof text), int(model.size() + 8));
    EXPECT_EQ(std::string(text), model + "\n42\nTess");
    // A choice outside its list is the default skin, an empty field.
    cfg.rider_texture.index = 9999;
    // Index 0 is the default as well, so all four fields are empty here, but their bars stay.
    cfg.bike_texture.index = cfg.wheel_texture.index = cfg.head_texture.index = 0;
    net_format_rider_info(text, sizeof text);
    EXPECT_EQ(std::string(text), model + "||||\n42\nTess");
}

TEST_F(NetPacketsTest, EveryClientDatagramByteForByte) {
    server.slot = 7;
    // Four different bytes, so a swapped byte order would show.
    server.cookie = 0x01020304;
    server.race_id = 9;
    add_riders({2, 12});
    ASSERT_TRUE(join());
    const uint32_t S = 7, C = 0x01020304;
    EXPECT_EQ(last(kNetHello), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0}));
    const auto &info = last(kNetClientInfo);
    ASSERT_GE(info.size(), 41u);
    EXPECT_EQ(std::vector<uint8_t>(info.begin(), info.begin() + 41),
              [&] {
                  // Without a password the proof word after slot and cookie is zero, and so are
                  // the 28 bytes that fill the header up to 41.
                  auto v = words(3, {S, C, 0});
                  v.resize(41, 0);
                  return v;
              }());
    char text[982];
    const int n = net_format_rider_info(text, sizeof text);
    // The text runs from byte 41 to the end of the datagram, with no terminator sent.
    EXPECT_EQ(std::string(info.begin() + 41, info.end()), std::string(text, size_t(n)));
    EXPECT_EQ(last(kNetTrackAck), words(5, {S, C, 9}));
    EXPECT_EQ(last(kNetBikesAck), words(7, {S, C, 9, 12}));
    EXPECT_EQ(last(kNetReady), words(9, {S, C, 9}));

    for (int i = 0; i < 16; ++i) game_tick();
    const auto &state = last(kNetRiderState);
    ASSERT_EQ(state.size(), 60u);
    EXPECT_EQ(std::vector<uint8_t>(state.begin(), state.begin() + 13), words(11, {S, C, 9}));
    // After the 13 bytes of type, slot, cookie and race comes the newest server tick the client
    // knows; the word behind it is a multiple of four.
    EXPECT_EQ(get_u32(&state[13]), net_client().highest_server_tick);
    EXPECT_EQ(get_u32(&state[17]) % 4, 0u);

    const std::string chat = "hello there";
    net_queue_reliable(kNetChat, chat.data(), int(chat.size()));
    game_tick();
    auto reliable = words(17, {S, C, 0});
    // The queued message's own type follows the 13 header bytes as a single byte, then its text
    // without a terminator.
    reliable.push_back(19);
    reliable.insert(reliable.end(), chat.begin(), chat.end());
    EXPECT_EQ(last(kNetReliable), reliable);
    for (int i = 0; i < 4; ++i) game_tick();
    EXPECT_EQ(last(kNetAck), words(18, {S, C, 0})); // the server's reply acknowledged

    net_request_restart();
    server.step();
    // Spelled out byte by byte, which fixes the order on the wire: 0x01020304 travels as 4, 3, 2,
    // 1. An expectation built by words() takes its order from put_u32 instead.
    EXPECT_EQ(last(kNetRestartRequest),
              (std::vector<uint8_t>{13, 7, 0, 0, 0, 4, 3, 2, 1, 1, 0, 0, 0}));
    // The restart acknowledgement keeps the send interval of the race.
    for (int i = 0; i < 130 && server.count_of(kNetRestartAck) == 0; ++i) game_tick();
    // Race 9 is acknowledged as 10 after the restart.
    EXPECT_EQ(last(kNetRestartAck), words(14, {S, C, 10}));

    net_leave_server();
    // No game tick runs after leaving, so the server is stepped by hand to take in the last
    // datagram.
    server.step();
    EXPECT_EQ(last(kNetDisconnect), words(15, {S, C}));
}

TEST_F(NetPacketsTest, PasswordFromTheEnvironmentProvesItself) {
    server.password = "sesame";
    run_options().password = "sesame";
    ASSERT_TRUE(join());
    EXPECT_TRUE(server.password_ok);
    EXPECT_EQ((last(kNetHello))[1], 1);
    uint8_t proof[4];
    net_password_proof("sesame", server.cookie, proof);
    // The proof lies behind the type byte, slot and cookie: 1 + 4 + 4 = 9.
    EXPECT_EQ(std::memcmp(last(kNetClientInfo).data() + 9, proof, 4), 0);
    // Neither the console, the log nor the settings file shows it.
    for (const std::string &l : console_lines()) EXPECT_EQ(l.find("sesame"), std::string::npos) << l;
    // Saved while the password is still in use, so a leak into the settings file would show below.
    config_save();
    for (const std::string &f : {temp_home() + "/log.txt", std::string(fs_search_folder(0)) + "config"}) {
        // An empty text would pass the search for the password without proving anything.
        EXPECT_FALSE(read_file(f).empty()) << f;
        EXPECT_EQ(read_file(f).find("sesame"), std::string::npos) << f;
    }
    net_leave_server();
    EXPECT_TRUE(net_client().password.empty());

    // A wrong one: the server says so and the client leaves.
    run_options().password = "wrong";
    // The server still expects "sesame"; the client gets up to 256 ticks to be turned away.
    connect();
    for (int i = 0; i < 256 && net_client().state != kNetDisconnecting; ++i) game_tick();
    EXPECT_EQ(net_client().state, kNetDisconnecting);
    EXPECT_TRUE(console_has("Wrong password"));
}

} // namespace
