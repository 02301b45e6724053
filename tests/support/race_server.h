// A small race server for tests, on the loopback only: one UDP socket on
// 127.0.0.1 with a port the system picks, speaking the server side of the
// race-server protocol as the client expects it. The test steps it on its own
// thread (no sleeps, no threads): step() handles what has arrived, tick()
// advances the server's clock and sends clock and rider states. Hooks send
// any bytes from its socket or from a second one.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

using Frame = std::array<uint8_t, 39>;

// A rider of the server's race, replaying recorded frames one per 4 ticks.
struct ServerRider {
    uint32_t slot;
    std::string info; // rider information text
    std::vector<Frame> frames;
    bool silent = false; // sends nothing
};

class TestRaceServer {
  public:
    // What the server announces.
    uint32_t version = 4;
    std::string track = "rabbithill";
    uint8_t hash[20] = {};
    std::string password; // empty: no check
    uint32_t time_limit = 0, laps = 2, gate_drop = 1792;
    uint32_t slot = 3, cookie = 0x1234abcd, start_position = 0;
    uint32_t race_id = 1;
    std::vector<ServerRider> riders; // in rising slot order
    bool answer = true;              // react to the client's packets

    TestRaceServer();
    ~TestRaceServer();
    TestRaceServer(const TestRaceServer &) = delete;
    TestRaceServer &operator=(const TestRaceServer &) = delete;

    // Binds 127.0.0.1 with a system port (and a second socket likewise).
    bool open();
    uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    // Handles every datagram waiting; how many.
    int step();
    // One server tick: every 4th tick, once the client is ready, rider
    // states (or a bare clock without riders); the oldest unacknowledged
    // reliable message again every 64 ticks.
    void tick();

    // Raw datagrams to the client (from the second socket when asked).
    void send(const std::vector<uint8_t> &bytes, bool from_second = false);
    void send_reliable(uint8_t sub_type, const std::vector<uint8_t> &payload);
    void send_restart();
    // The client's address is known once it has said hello.
    bool knows_client() const { return have_client_; }

    // What the server has seen.
    std::vector<std::vector<uint8_t>> received; // every datagram, in order
    std::vector<std::string> chats;
    std::string client_info; // rider text of the last NetClientInfo
    bool password_ok = false;
    bool ready = false; // the client sent NetReady
    int disconnects = 0;
    uint32_t server_tick = 0;
    uint32_t last_client_tick = 0; // echoed back
    Frame client_frame{};
    int count_of(uint8_t type) const;
    const std::vector<uint8_t> *last_of(uint8_t type) const;

  private:
    int sock_ = -1, second_ = -1;
    uint16_t port_ = 0;
    sockaddr_in client_{};
    bool have_client_ = false;
    uint32_t send_seq_ = 0, expect_seq_ = 0;
    std::vector<std::vector<uint8_t>> outbox_; // reliable messages not acknowledged
    void handle(const uint8_t *p, int n, const sockaddr_in &from);
    void send_race_info();
    void send_race_start();
    void send_states();
};

// Packed frames, 39 bytes each, as the server's riders hold them.
std::vector<Frame> frames_of(const std::vector<uint8_t> &packed);

// Little-endian words for building datagrams.
void put_u32(std::vector<uint8_t> &out, uint32_t v);
uint32_t get_u32(const uint8_t *p);

} // namespace test_support
