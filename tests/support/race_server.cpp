/*
 * Plays the server side of a UDP race protocol for one client at a time, driven by its caller
 * through step() and tick() once open() has succeeded. A packet of type 0 sets the client's
 * address; later packets lead through client info, track, riders and ready, and handle() answers
 * each stage with the data for the next. The race number in race_id ties acknowledgements to the
 * current race, so late ones from before a restart are ignored. Reliable messages take a path of
 * their own through outbox_, where they wait to be acknowledged.
 */
#include "tests/support/race_server.h"

#include "core/hash.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace test_support {

namespace {

// The socket is non-blocking so that step() can read until nothing is left and return. Port 0 lets
// the system choose, and getsockname then overwrites the address with the real port.
int bind_loopback(uint16_t *port) {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        close(s);
        return -1;
    }
    if (port) *port = ntohs(a.sin_port);
    return s;
}

std::vector<uint8_t> packet(uint8_t type) { return {type}; }

} // namespace

std::vector<Frame> frames_of(const std::vector<uint8_t> &packed) {
    // The division drops an incomplete last frame: 80 bytes give 2 frames and the last 2 bytes are
    // ignored.
    std::vector<Frame> out(packed.size() / 39);
    for (size_t i = 0; i < out.size(); ++i) std::memcpy(out[i].data(), &packed[i * 39], 39);
    return out;
}

void put_u32(std::vector<uint8_t> &out, uint32_t v) {
    // Low byte first: 0x1234abcd goes out as cd ab 34 12.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
uint32_t get_u32(const uint8_t *p) {
    // Each byte is widened before its shift; as a plain int, a top byte of 128 or more would run
    // into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

TestRaceServer::TestRaceServer() = default;

TestRaceServer::~TestRaceServer() {
    if (sock_ >= 0) close(sock_);
    if (second_ >= 0) close(second_);
}

bool TestRaceServer::open() {
    sock_ = bind_loopback(&port_);
    second_ = bind_loopback(nullptr);
    return sock_ >= 0 && second_ >= 0;
}

int TestRaceServer::count_of(uint8_t type) const {
    int n = 0;
    // Empty datagrams are kept in received too, so the size is checked before the type byte.
    for (const auto &d : received) n += !d.empty() && d[0] == type;
    return n;
}

// The pointer leads into received and holds only until step() appends the next datagram.
const std::vector<uint8_t> *TestRaceServer::last_of(uint8_t type) const {
    for (auto it = received.rbegin(); it != received.rend(); ++it)
        if (!it->empty() && (*it)[0] == type) return &*it;
    return nullptr;
}

void TestRaceServer::send(const std::vector<uint8_t> &bytes, bool from_second) {
    if (!have_client_) return;
    sendto(from_second ? second_ : sock_, bytes.data(), bytes.size(), 0,
           reinterpret_cast<const sockaddr *>(&client_), sizeof client_);
}

void TestRaceServer::send_reliable(uint8_t sub_type, const std::vector<uint8_t> &payload) {
    std::vector<uint8_t> p = packet(17);
    put_u32(p, send_seq_++);
    p.push_back(sub_type);
    p.insert(p.end(), payload.begin(), payload.end());
    // Queued before sending, so a message made before the client is known is dropped by send() but
    // still goes out later from tick().
    outbox_.push_back(p);
    send(p);
}

void TestRaceServer::send_restart() {
    // The new number makes acknowledgements of the old race fail their check in handle(). The
    // client's type 14 answer must carry it to get the race information again.
    ++race_id;
    ready = false;
    std::vector<uint8_t> p = packet(14);
    put_u32(p, race_id);
    send(p);
}

void TestRaceServer::send_race_info() {
    std::vector<uint8_t> p = packet(4);
    put_u32(p, race_id);
    put_u32(p, time_limit);
    put_u32(p, laps);
    put_u32(p, gate_drop);
    p.insert(p.end(), hash, hash + 20);
    // The track name has no length or terminator; it runs to the end of the datagram.
    p.insert(p.end(), track.begin(), track.end());
    send(p);
}

void TestRaceServer::send_race_start() {
    std::vector<uint8_t> p = packet(8);
    put_u32(p, race_id);
    put_u32(p, start_position);
    p.insert(p.end(), client_info.begin(), client_info.end());
    send(p);
}

void TestRaceServer::send_states() {
    std::vector<uint8_t> p = packet(riders.empty() ? 10 : 11);
    put_u32(p, race_id);
    put_u32(p, server_tick);
    put_u32(p, last_client_tick);
    if (riders.empty()) {
        send(p);
        return;
    }
    std::vector<const ServerRider *> live;
    // A rider without frames must be left out, because the frame choice below takes a remainder by
    // the frame count.
    for (const ServerRider &r : riders)
        if (!r.silent && !r.frames.empty()) live.push_back(&r);
    put_u32(p, uint32_t(live.size()));
    for (const ServerRider *r : live) {
        // The slot fills the low 6 bits and the ping the bits above: slot 1 gives 1 + 512 = 513.
        put_u32(p, (r->slot & 63) | (8u << 6)); // 8 ticks of ping
        put_u32(p, server_tick);
        // The replay loops: with 3 frames, tick 20 is step 5 and shows frame 2.
        const Frame &f = r->frames[(server_tick / 4) % r->frames.size()];
        p.insert(p.end(), f.begin(), f.end());
    }
    send(p);
}

void TestRaceServer::tick() {
    ++server_tick;
    if (ready && server_tick % 4 == 0) send_states();
    // Only the oldest message is repeated; the ones behind it wait until it is acknowledged and
    // removed.
    if (!outbox_.empty() && server_tick % 64 == 0) send(outbox_.front());
}

int TestRaceServer::step() {
    int handled = 0;
    // Bounded: a test never has this many datagrams in flight.
    for (int i = 0; i < 4096; ++i) {
        uint8_t buf[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(sock_, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
        // An empty queue ends the loop here, as does any other receive error. A datagram of zero
        // length returns 0 and is still recorded.
        if (n < 0) break;
        received.emplace_back(buf, buf + n);
        ++handled;
        if (answer) {
            handle(buf, int(n), from);
        } else if (n > 0 && buf[0] == 0) {
            client_ = from; // silent, but it knows where to send
            have_client_ = true;
        }
    }
    return handled;
}

void TestRaceServer::handle(const uint8_t *p, int n, const sockaddr_in &from) {
    if (n < 1) return;
    const uint8_t type = p[0];
    if (type == 0) { // hello
        client_ = from;
        have_client_ = true;
        std::vector<uint8_t> a = packet(2);
        put_u32(a, slot);
        put_u32(a, cookie);
        put_u32(a, version);
        send(a);
        return;
    }
    // Past the hello, the client's packets carry slot at byte 1 and cookie at byte 5, so their own
    // data start at byte 9. A mismatch is dropped without an answer.
    if (!have_client_ || n < 9 || get_u32(p + 1) != slot || get_u32(p + 5) != cookie) return;
    switch (type) {
    case 3: { // client info
        if (n < 41) return;
        uint8_t want[4] = {};
        if (!password.empty()) {
            Rmd160State st;
            rmd160_init(&st);
            rmd160_update(&st, password.data(), password.size());
            const uint8_t c[4] = {uint8_t(cookie), uint8_t(cookie >> 8), uint8_t(cookie >> 16),
                                  uint8_t(cookie >> 24)};
            rmd160_update(&st, c, 4);
            rmd160_final(&st);
            // The client must send the first four digest bytes in reverse order, so want[0] is
            // digest[3]. Hashing the cookie after the password ties the answer to this session.
            for (int i = 0; i < 4; ++i) want[i] = st.digest[3 - i];
        }
        password_ok = std::memcmp(want, p + 9, 4) == 0;
        if (!password_ok) {
            const std::string text = "Wrong password\n";
            std::vector<uint8_t> m = packet(16);
            m.insert(m.end(), text.begin(), text.end());
            send(m);
            return;
        }
        client_info.assign(reinterpret_cast<const char *>(p + 41), size_t(n - 41));
        send_race_info();
        return;
    }
    case 5: // track acknowledged
        if (n < 13 || get_u32(p + 9) != race_id) return;
        if (riders.empty()) {
            send_race_start();
            return;
        }
        // With riders, the race start is held back until the client acknowledges the last one in
        // the list (type 7).
        for (const ServerRider &r : riders) {
            std::vector<uint8_t> m = packet(6);
            put_u32(m, race_id);
            put_u32(m, r.slot);
            m.insert(m.end(), r.info.begin(), r.info.end());
            send(m);
        }
        return;
    case 7: // bikes acknowledged
        if (n < 17 || get_u32(p + 9) != race_id) return;
        if (!riders.empty() && get_u32(p + 13) == riders.back().slot) send_race_start();
        return;
    case 9: // ready
        if (n < 13 || get_u32(p + 9) != race_id) return;
        // A repeated ready packet sends nothing extra; the first gets states at once instead of
        // waiting for the next 4th tick.
        if (!ready) {
            ready = true;
            send_states();
        }
        return;
    case 11: // rider state
        // 60 bytes is the frame's offset 21 plus its 39 bytes.
        if (n < 60 || get_u32(p + 9) != race_id) return;
        last_client_tick = get_u32(p + 17);
        std::memcpy(client_frame.data(), p + 21, 39);
        // A rider state also counts as ready, so the race goes on even if the type 9 packet was
        // lost.
        ready = true;
        return;
    case 13: // restart request
        send_restart();
        return;
    case 14: // restart acknowledged
        if (n >= 13 && get_u32(p + 9) == race_id) send_race_info();
        return;
    case 15: { // disconnect
        ++disconnects;
        // The reply has to go out before have_client_ is cleared, since send() does nothing
        // without a client.
        send(packet(15));
        have_client_ = false;
        ready = false;
        return;
    }
    case 17: { // reliable
        if (n < 14) return;
        const uint32_t seq = get_u32(p + 9);
        // Acknowledged before the sequence check, so a repeated message gets its answer again but
        // its chat is not recorded twice.
        std::vector<uint8_t> a = packet(18);
        put_u32(a, seq);
        send(a);
        if (seq != expect_seq_) return;
        ++expect_seq_;
        if (p[13] == 19) {
            const std::string text(reinterpret_cast<const char *>(p + 14), size_t(n - 14));
            chats.push_back(text);
            const std::string reply = "server heard: " + text;
            send_reliable(19, std::vector<uint8_t>(reply.begin(), reply.end()));
        }
        return;
    }
    case 18: // ack
        // The sequence number sits at byte 1 in the server's own packets and at byte 9 in the
        // client's, after slot and cookie.
        if (n >= 13 && !outbox_.empty() && get_u32(outbox_.front().data() + 1) == get_u32(p + 9))
            outbox_.erase(outbox_.begin());
        return;
    default: return;
    }
}

} // namespace test_support
