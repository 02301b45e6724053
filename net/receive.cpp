// Receiving: the socket drained once per tick (through the fake lag and loss
// queue when set), each server datagram handled against the connection
// state, the rider tables filled, the server's lap records and options
// applied, and the server's clock followed.
#include "net/net.h"
#include "net/net_internal.h"

#include "bike/bike.h"
#include "bike/frame.h"
#include "bike/laps.h"
#include "core/console.h"
#include "core/fs.h"
#include "core/intern.h"
#include "core/random.h"
#include "game/config.h"
#include "game/frame_clock.h"
#include "game/frame_history.h"
#include "game/race.h"
#include "game/results.h"
#include "game/run_options.h"
#include "game/startup.h"
#include "platform/velk_log.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Capacity of the fake lag queue; once it is full, next_datagram stops reading and later datagrams
// wait in the socket.
constexpr int kDelaySlots = 1024;
// A fixed seed, so the same series of draws comes out in each run.
constexpr uint32_t kLossSeed = 0x5eed1e55u;

// One datagram held back by the fake lag; time is when it was read, and it falls due once fake_lag
// has passed since then.
struct DelayedPacket {
    double time;
    uint8_t data[1024];
    int length;
    UdpAddress sender;
};

// The first count pointers in order are the waiting packets, oldest first, and the rest point to
// free buffers. Each buffer appears in order exactly once, so nothing is allocated after the first
// use. packet must stay larger than kNetMaxDatagram, because a zero byte is written behind the
// datagram.
struct ReceiveModule {
    uint8_t packet[1024];
    DelayedPacket *slots = nullptr; // kDelaySlots, made on first use
    DelayedPacket *order[kDelaySlots];
    int count = 0;
    Mt19937 loss;
    bool loss_seeded = false;
};
ReceiveModule g_rx;

// The smallest datagram each server type can be read from; shorter ones are
// dropped unread.
int minimum_length(uint8_t type) {
    // Each length counts the type byte and the fixed fields behind it: the rider states need 1 + 4
    // * 4 = 17 bytes, the race info 1 + 4 * 4 + 20 = 37. The handlers read these fields without
    // checking again, so a new fixed field must raise its number here.
    switch (type) {
    case kNetAccept: return 13;
    case kNetRaceInfo: return 37;
    case kNetRiderInfo: return 9;
    case kNetRaceStart: return 9;
    case kNetClock: return 13;
    case kNetRiderStates: return 17;
    case kNetServerValue: return 5;
    case kNetRestart: return 5;
    case kNetReliable: return 6;
    case kNetAck: return 5;
    default: return 1;
    }
}

// The unsigned comparison also turns down a negative slot, so a true result makes own_slot usable
// as a table index.
bool own_slot_known() { return uint32_t(net_client().own_slot) < kNetNoSlot; }
bool state_is(NetConnectionState a, NetConnectionState b) {
    const NetConnectionState s = net_client().state;
    return s == a || s == b;
}
// The cap comes before the cast, so 0xffffffff gives kNetTickLimit - 1 and not -1.
int32_t bounded_tick(uint32_t v) { return int32_t(std::min(v, kNetTickLimit - 1)); }

int32_t clamp_ping(int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, kNetMaxPing)); }

// Round trip in ticks: with the local clock at 1000 and 990 echoed, the ping is 10. An echo of 0
// carries no tick and leaves the old ping. Callers check own_slot_known first, since own_slot is
// the index here.
void own_ping_from_echo(uint32_t echoed) {
    if (echoed == 0) return;
    NetClient &c = net_client();
    net_slots().ping[c.own_slot] = clamp_ping(int64_t(race_clock().tick) - int64_t(echoed));
}

void clock_rule(uint32_t server_tick) {
    NetClient &c = net_client();
    if (server_tick >= kNetTickLimit) return;
    // race_info zeroes highest_server_tick, so the first tick of a race sets the local clock
    // outright. After that the local clock is only sped up or slowed down through
    // net_frame_time_factor.
    if (c.highest_server_tick == 0) race_clock().tick = int32_t(server_tick);
    // Datagrams can arrive out of order; an older tick must not pull the estimate back.
    if (server_tick > c.highest_server_tick) {
        c.highest_server_tick = server_tick;
        c.estimated_server_tick = int32_t(server_tick);
    }
}

// Runs after each accepted clock or rider states packet; the first one after the race start moves
// ready to racing, so the description prints once per start.
void enter_racing_if_ready() {
    NetClient &c = net_client();
    if (c.state != kNetStateReady) return;
    const std::string d = net_race_description(c.time_limit, c.laps);
    console_print(d.c_str());
    c.state = kNetRacing;
}

// Compares the exact name and hands back the list's own string; folder stays untouched when
// nothing matches.
bool track_installed(std::string_view name, const char **folder) {
    const TrackList &list = startup_tracks();
    for (int32_t i = 0; i < list.folders.count; ++i) {
        const char *f = list.folders.data[i];
        if (f && name == f) {
            *folder = f;
            return true;
        }
    }
    return false;
}

void clear_slots() {
    NetSlotTables &t = net_slots();
    for (int s = 0; s < kNetSlots; ++s) {
        t.lineup[s] = kLineupEmpty;
        t.bike_model[s] = t.rider_body_skin[s] = t.rider_head_skin[s] = t.bike_skin[s] =
            t.wheel_skin[s] = t.rider_name[s] = nullptr;
        t.race_number[s][0] = 0;
        // Tick 0 stands for a rider not heard from yet; rider_states and the remote rider update
        // both test for it.
        t.last_state_tick[s] = 0;
        t.ping[s] = 0;
    }
}

// Begins a race: checks that the track is installed, stores the race's terms and wipes what the
// previous race left. The rider infos and the race start can follow only in the state set here.
void race_info(const uint8_t *p, int n) {
    NetClient &c = net_client();
    if (!own_slot_known() || !state_is(kNetIdentifying, kNetRestarting)) return;
    const uint32_t id = net_get32(p + 1);
    // Before the first race any id is taken. Later the id must match, and a restart stores its new
    // id before this packet is accepted.
    if (id != c.race_id && c.race_id != 0) return;
    // The name has no terminator and runs to the datagram's end; the minimum length of 37 keeps
    // the size from going negative.
    const std::string_view name(reinterpret_cast<const char *>(p + 37), size_t(n - 37));
    const char *folder = nullptr;
    // Checked before anything is stored, so a missing track leaves the race fields as they were.
    if (!track_installed(name, &folder)) {
        net_print_server_text("Can't find track '", p + 37, n - 37, 150, "'\n");
        net_set_disconnecting();
        return;
    }
    c.race_id = id;
    c.time_limit = bounded_tick(net_get32(p + 5));
    c.laps = int32_t(std::min<uint32_t>(net_get32(p + 9), uint32_t(kNetMaxLaps)));
    c.gate_drop_tick = bounded_tick(net_get32(p + 13));
    std::memcpy(c.server_track_hash, p + 17, 20);
    c.server_track_name = intern_string(folder);
    c.state = kNetStateTrack;
    c.last_send_time = 0;
    clear_slots();
    // Zero makes clock_rule set the clock afresh, and kNetNoSlot below means no start position and
    // no rider info yet.
    c.highest_server_tick = 0;
    c.start_position = kNetNoSlot;
    c.highest_rider_info_slot = kNetNoSlot;
    c.estimated_server_tick = 0;
    c.last_reported_gate_count = 0;
    frame_history_reset();
}

void rider_info(const uint8_t *p, int n) {
    NetClient &c = net_client();
    if (!own_slot_known() || !state_is(kNetStateTrack, kNetStateRiders)) return;
    if (net_get32(p + 1) != c.race_id) return;
    const uint32_t slot = net_get32(p + 5);
    if (slot >= kNetNoSlot) return;
    // Rider infos are taken in rising slot order, which drops repeats: after slot 3, slots 3 and 2
    // are ignored and 5 is accepted.
    if (c.highest_rider_info_slot < kNetNoSlot && uint32_t(c.highest_rider_info_slot) >= slot) return;
    net_parse_rider_info(int(slot), reinterpret_cast<const char *>(p + 9), n - 9);
    c.highest_rider_info_slot = int32_t(slot);
    net_slots().lineup[slot] = kLineupRemote;
    c.state = kNetStateRiders;
    c.last_send_time = 0;
}

void race_start_packet(const uint8_t *p, int n) {
    NetClient &c = net_client();
    // The track state is enough too, as a race without other riders brings no rider info.
    if (!own_slot_known() || !state_is(kNetStateTrack, kNetStateRiders)) return;
    if (net_get32(p + 1) != c.race_id) return;
    // The own entry must be complete before race_start, which is given the lineup.
    net_slots().lineup[c.own_slot] = kLineupHuman;
    net_parse_rider_info(c.own_slot, reinterpret_cast<const char *>(p + 9), n - 9);
    // A position out of range becomes kNetNoSlot, which net_warmup reads as warmup.
    c.start_position = int32_t(std::min<uint32_t>(net_get32(p + 5), kNetNoSlot));
    race_start(net_lineup(), 0, config().record.index, c.time_limit, c.laps, 0);
    c.state = kNetStateReady;
    c.last_send_time = 0;
    const TrackState &ts = track_state();
    // A local track without a valid hash counts as a mismatch. Disconnecting then replaces the
    // ready state set above.
    if (!ts.track_hash_valid || std::memcmp(ts.track_hash, c.server_track_hash, 20) != 0) {
        char message[200];
        std::snprintf(message, sizeof message,
                      "Client track modified - does not match server's track (%.100s)\n",
                      c.server_track_name ? c.server_track_name : "");
        console_print(message);
        net_set_disconnecting();
    }
}

// Applies a packet of a 17-byte header and count entries of kNetStateEntrySize bytes: remote bikes
// and pings first, then the clock, then the step into racing.
void rider_states(const uint8_t *p, int n) {
    NetClient &c = net_client();
    if (!own_slot_known() || !state_is(kNetStateReady, kNetRacing)) return;
    if (net_get32(p + 1) != c.race_id) return;
    const uint32_t server_tick = net_get32(p + 5);
    const uint32_t echoed = net_get32(p + 9);
    const uint32_t count = net_get32(p + 13);
    NetSlotTables &t = net_slots();
    const RiderSlots &rs = rider_slots();
    for (uint32_t i = 0; i < count; ++i) {
        // The count comes from the datagram, so each entry's end is checked against the real
        // length, in 64 bits so that a huge count cannot overflow.
        const int64_t end = 17 + int64_t(kNetStateEntrySize) * (int64_t(i) + 1);
        // Entries before the cut stay applied, but the clock and the connection state are left
        // alone.
        if (end > n) {
            console_print("State packet too small");
            return;
        }
        const uint8_t *e = p + end - kNetStateEntrySize;
        // The low 6 bits are the slot and the rest the ping: 645 is 10 * 64 + 5, so slot 5 with
        // ping 10.
        const uint32_t word = net_get32(e);
        const uint32_t slot = word & 63;
        const uint32_t tick = net_get32(e + 4);
        // Only a newer state of a remote rider with a bike counts. Since the tick must exceed the
        // last one, 0 is never stored and keeps its meaning of not heard yet.
        if (slot < kNetNoSlot && rs.kinds[slot] == kSlotOther && rs.bikes[slot] &&
            tick > t.last_state_tick[slot] && tick < kNetTickLimit) {
            // The first state of a rider has no earlier one to take a
            // velocity from.
            const uint32_t last = t.last_state_tick[slot];
            const int since = last == 0 ? 0 : int(std::min<uint32_t>(tick - last, 1u << 20));
            // In warmup the state goes only into the history, from which
            // net_race_tick_remote_riders shows it about a second late.
            if (c.start_position < kNetNoSlot) frame_apply(rs.bikes[slot], e + 8, 5, since);
            t.ping[slot] = int32_t(word >> 6);
            t.last_state_tick[slot] = tick;
            frame_history_push(int(slot), int(tick), e + 8);
        }
        own_ping_from_echo(echoed);
    }
    clock_rule(server_tick);
    enter_racing_if_ready();
}

// Reads the race id, a count and 12-byte records of slot, gate and tick. The own slot is skipped,
// so the server's copy does not overwrite the local rider's crossings.
void gate_crossings(const uint8_t *payload, int n) {
    NetClient &c = net_client();
    if (n < 8 || net_get32(payload) != c.race_id) return;
    const uint32_t count = net_get32(payload + 4);
    const RiderSlots &rs = rider_slots();
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t end = 8 + 12 * (int64_t(i) + 1);
        // A cut record ends the loop without returning, so the results still take in the records
        // before it.
        if (end > n) break;
        const uint8_t *r = payload + end - 12;
        const uint32_t slot = net_get32(r);
        const int32_t gate = int32_t(net_get32(r + 4));
        const int32_t tick = int32_t(net_get32(r + 8));
        if (slot >= kNetNoSlot || int32_t(slot) == c.own_slot || !rs.bikes[slot]) continue;
        // The crossing list ignores indices it cannot hold; progress is
        // bounded the same way.
        lap_set_crossing_tick(rs.bikes[slot], gate, tick);
        // Progress is the number of the next crossing: gate 4 gives 5. The sum is made in 64 bits
        // because the largest gate value plus one would overflow an int.
        lap_set_progress(rs.bikes[slot],
                         int(std::clamp<int64_t>(int64_t(gate) + 1, 0, kLapMaxCrossings)));
    }
    results_update();
}

void server_option(const uint8_t *payload, int n) {
    // The exact text: a terminator sent with it is allowed, nothing after.
    const bool match = (n == 9 || (n == 10 && payload[9] == 0)) &&
                       std::memcmp(payload, "no_arcade", 9) == 0;
    if (!match) return;
    net_client().no_arcade = 1;
    // The message appears only when the player had arcade physics on; no_arcade is set either way.
    if (config().arcade.index) console_print("Arcade physics disabled");
    const RiderSlots &rs = rider_slots();
    for (int s = 0; s < kRaceSlots; ++s)
        if (rs.kinds[s] == kSlotLocal && rs.bikes[s]) bike_set_arcade_physics(rs.bikes[s], 0);
}

void reliable(const uint8_t *p, int n) {
    NetClient &c = net_client();
    const uint32_t seq = net_get32(p + 1);
    // The answer is the type, the own slot, the cookie and the sequence number: 1 + 3 * 4 = 13
    // bytes.
    uint8_t ack[13];
    ack[0] = kNetAck;
    net_put32(ack + 1, uint32_t(c.own_slot));
    net_put32(ack + 5, c.cookie);
    net_put32(ack + 9, seq);
    // Sent before the sequence check, so a repeat is acknowledged too: the server repeats a
    // message when the earlier ack was lost.
    net_send_to_server(ack, sizeof ack, nullptr);
    // Only the expected number is handled, so a repeated message is not printed or applied twice.
    if (seq != c.expected_sequence) return;
    ++c.expected_sequence;
    const uint8_t *payload = p + 6;
    const int length = n - 6;
    switch (p[5]) {
    case kNetChat: net_print_server_text("", payload, length, 1000, ""); break;
    case kNetGateCrossings: gate_crossings(payload, length); break;
    case kNetServerOption: server_option(payload, length); break;
    default: break;
    }
}

void ack(const uint8_t *p) {
    NetClient &c = net_client();
    NetReliableMessage *head = c.reliable_head;
    // Only the oldest unacknowledged message can be confirmed; a late or repeated ack matches
    // nothing and is ignored.
    if (!head || head->sequence != net_get32(p + 1)) return;
    c.reliable_head = head->next;
    // The list owns its messages, and they must come from malloc or calloc to be freed here.
    std::free(head);
}

// Gets one datagram into the packet buffer: its length, or -1 when the
// drain ends.
int next_datagram(UdpAddress *from) {
    NetClient &c = net_client();
    // Without fake lag or loss the queue is bypassed and the socket's own result is returned.
    if (c.fake_lag <= 0 && c.fake_loss <= 0)
        return udp_recv(c.socket, g_rx.packet, kNetMaxDatagram, from);
    if (!g_rx.slots) {
        g_rx.slots = new DelayedPacket[kDelaySlots];
        for (int i = 0; i < kDelaySlots; ++i) g_rx.order[i] = &g_rx.slots[i];
    }
    const double now = frame_clock_now();
    // Empties the socket into the free buffers, so every packet is stamped on arrival and not when
    // it is handed out.
    while (g_rx.count < kDelaySlots) {
        DelayedPacket *d = g_rx.order[g_rx.count];
        const int got = udp_recv(c.socket, d->data, kNetMaxDatagram, &d->sender);
        if (got < 0) break;
        d->length = got;
        d->time = now;
        // The draw runs from 0 to 32767, so fake_loss acts as a percentage: 10 loses draws below
        // 3270, about one in ten. A lost packet does not raise count, and the next one overwrites
        // its buffer.
        if (net_loss_draw() >= c.fake_loss * 327) ++g_rx.count;
    }
    // Packets lie in order of arrival and share one lag, so when the first is not due none is.
    if (g_rx.count == 0 || !(g_rx.order[0]->time + c.fake_lag < now)) return -1;
    DelayedPacket *d = g_rx.order[0];
    const int length = d->length;
    std::memcpy(g_rx.packet, d->data, size_t(length));
    *from = d->sender;
    // Only pointers move: the buffer just emptied goes to the end of order and is free again.
    std::memmove(g_rx.order, g_rx.order + 1, sizeof(g_rx.order[0]) * size_t(kDelaySlots - 1));
    g_rx.order[kDelaySlots - 1] = d;
    --g_rx.count;
    return length;
}

} // namespace

int net_loss_draw() {
    if (!g_rx.loss_seeded) {
        mt_seed_state(&g_rx.loss, kLossSeed);
        g_rx.loss_seeded = true;
    }
    // Keeps the top 15 of 32 bits, giving 0 to 32767.
    return int(mt_next_state(&g_rx.loss) >> 17);
}

// The buffers and their order stay for reuse; only the waiting packets are forgotten.
void net_delay_queue_reset() { g_rx.count = 0; }

void net_print_server_text(const char *prefix, const uint8_t *text, int length, int max_chars,
                           const char *suffix) {
    std::string s = prefix;
    const int n = std::clamp(length, 0, max_chars);
    // Stops at a NUL, at the datagram's end or at max_chars, whichever comes first. Bytes from 128
    // up pass unchanged.
    for (int i = 0; i < n && text[i]; ++i) {
        const unsigned char ch = text[i];
        s += ch < 32 || ch == 127 ? '?' : char(ch);
    }
    s += suffix;
    console_print(s.c_str());
}

// Reads up to three lines: model and four skins split by bars, the race number, the name. From
// "m|@a|@b||@c", "42" and "Rider" come model m, body @a, bike @b, no wheel skin, head @c, number
// 42 and name Rider, provided the skin names pass the check.
void net_parse_rider_info(int slot, const char *text, int length) {
    if (slot < 0 || slot >= kNetSlots || !text) return;
    NetSlotTables &t = net_slots();
    // Cleared first, so whatever the text leaves out stays null or empty and no earlier rider
    // shows through.
    t.bike_model[slot] = t.rider_body_skin[slot] = t.bike_skin[slot] = t.wheel_skin[slot] =
        t.rider_head_skin[slot] = t.rider_name[slot] = nullptr;
    t.race_number[slot][0] = 0;
    // The text ends at the datagram's end or at a NUL inside it.
    std::string_view all(text, size_t(std::max(length, 0)));
    if (const size_t z = all.find('\0'); z != std::string_view::npos) all = all.substr(0, z);

    const size_t nl = all.find('\n');
    const std::string_view first = all.substr(0, nl);
    if (nl != std::string_view::npos) {
        std::string_view rest = all.substr(nl + 1);
        const size_t nl2 = rest.find('\n');
        // At most three characters; without a second newline nl2 is the largest size_t, and min
        // still gives 3.
        const std::string_view number = rest.substr(0, std::min<size_t>(nl2, 3));
        std::memcpy(t.race_number[slot], number.data(), number.size());
        t.race_number[slot][number.size()] = 0;
        if (nl2 != std::string_view::npos) {
            std::string_view name = rest.substr(nl2 + 1);
            name = name.substr(0, std::min(name.find('\n'), size_t(kRiderNameMax)));
            t.rider_name[slot] = intern_string(std::string(name).c_str());
        }
    }
    // Skins become texture names the client opens: only safe data names.
    auto skin = [](std::string_view f) -> const char * {
        if (f.empty()) return nullptr;
        const std::string s(f);
        // The '@' is required and stays in the stored name, while the check sees only the text
        // behind it. A refused skin is null, like an absent one.
        if (s[0] != '@' || !fs_data_name_is_safe(s.c_str() + 1)) return nullptr;
        return intern_string(s.c_str());
    };
    const char **fields[5] = {&t.bike_model[slot], &t.rider_body_skin[slot], &t.bike_skin[slot],
                              &t.wheel_skin[slot], &t.rider_head_skin[slot]};
    std::string_view line = first;
    for (int f = 0; f < 5; ++f) {
        const size_t bar = line.find('|');
        const std::string_view value = line.substr(0, bar);
        if (f == 0)
            *fields[0] = intern_string(std::string(value.substr(0, 63)).c_str());
        else
            *fields[f] = skin(value);
        // Fields after the last bar keep the null set above, and anything behind a fifth field is
        // ignored.
        if (bar == std::string_view::npos) break;
        line = line.substr(bar + 1);
    }
}

void net_handle_datagram(const uint8_t *bytes, int length, const UdpAddress &sender) {
    NetClient &c = net_client();
    // The socket is not tied to one peer, so datagrams from other addresses are dropped here.
    if (!bytes || length < 1 || !udp_same_sender(sender, c.server_address)) return;
    length = std::min(length, kNetMaxDatagram);
    // Handlers read from the module's buffer; net_receive already passes that buffer, and other
    // callers' bytes are moved in.
    if (bytes != g_rx.packet) std::memmove(g_rx.packet, bytes, size_t(length));
    g_rx.packet[length] = 0;
    const uint8_t *p = g_rx.packet;
    const uint8_t type = p[0];
    if (length < minimum_length(type)) {
        if (run_options().debug_level > 0) velk_log("Net: short datagram of type %d dropped\n", type);
        return;
    }
    switch (type) {
    case kNetServerFull: console_print("Server is full\n"); break;
    case kNetAccept: {
        // Accepted only while contacting, so a repeated accept cannot change the slot or cookie in
        // mid-session.
        if (c.state != kNetContacting) break;
        const uint32_t slot = net_get32(p + 1);
        if (slot >= kNetNoSlot) break;
        c.own_slot = int32_t(slot);
        c.cookie = net_get32(p + 5);
        if (net_get32(p + 9) != kNetServerVersion) {
            console_print("Server version does not match client version\n");
            net_set_disconnecting();
        } else {
            c.state = kNetIdentifying;
            c.last_send_time = 0;
        }
        break;
    }
    case kNetRaceInfo: race_info(p, length); break;
    case kNetRiderInfo: rider_info(p, length); break;
    case kNetRaceStart: race_start_packet(p, length); break;
    case kNetClock:
        if (!own_slot_known() || !state_is(kNetStateReady, kNetRacing)) break;
        if (net_get32(p + 1) != c.race_id) break;
        // The ping comes before the clock rule, because the echoed tick belongs to the local clock
        // as it ran before a possible jump.
        own_ping_from_echo(net_get32(p + 9));
        clock_rule(net_get32(p + 5));
        enter_racing_if_ready();
        break;
    case kNetRiderStates: rider_states(p, length); break;
    case kNetRestart: {
        if (!own_slot_known() || !state_is(kNetStateReady, kNetRacing)) break;
        const uint32_t id = net_get32(p + 1);
        // Only a higher id restarts, so a repeated or old packet does nothing; race_info then
        // accepts the new id.
        if (id > c.race_id) {
            c.race_id = id;
            c.state = kNetRestarting;
        }
        break;
    }
    case kNetDisconnected:
        console_print("Disconnected\n");
        net_reset();
        break;
    case kNetServerMessage:
        net_print_server_text("", p + 1, length - 1, 1000, "");
        net_set_disconnecting();
        break;
    case kNetReliable: reliable(p, length); break;
    case kNetAck: ack(p); break;
    default: break; // 13 and unknown types
    }
}

void net_receive() {
    NetClient &c = net_client();
    // Tested on each pass, because a handled datagram can reset the client.
    while (c.socket >= 0) {
        UdpAddress from{};
        const int n = next_datagram(&from);
        if (n < 0) {
            // With nothing waiting the name is null and the drain ends silently.
            if (const char *name = udp_error_name()) console_print(name);
            return;
        }
        if (n == 0) continue;
        net_handle_datagram(g_rx.packet, n, from);
    }
}

// How fast local time should run to follow the server. x is the server's lead in seconds, less one
// tick, at 128 ticks a second. With the server 65 ticks ahead x is 0.5, giving 2.5 before the gate
// drop and 1.125 after it; with the server 63 ticks behind x is -0.5, giving 0.75.
double net_clock_factor(int32_t estimated, int32_t local, int32_t gate_drop) {
    const double x = (double(estimated) - double(local) - 1.0) / 128.0;
    if (x >= 0) {
        if (local < gate_drop) return 1.0 + 3.0 * std::clamp(x, 0.0, 1.0);
        // Once the race runs the correction is gentle: at most an eighth faster, reached when x is
        // an eighth of a second.
        return 1.0 + 0.125 * std::clamp(8.0 * x, 0.0, 1.0);
    }
    return 0.5 + 0.5 * std::clamp(x + 1.0, 0.0, 1.0);
}

double net_frame_time_factor() {
    const NetClient &c = net_client();
    if (c.socket < 0) return 1.0;
    const RaceClock &clock = race_clock();
    return net_clock_factor(c.estimated_server_tick, clock.tick, clock.gate_drop_tick);
}

// An online race waits for the first server tick above zero.
int net_race_may_run() { return !net_online() || net_client().estimated_server_tick >= 1; }

int net_warmup() { return net_online() && net_client().start_position >= kNetNoSlot; }

int net_rider_heard(int slot) {
    if (!net_online() || slot < 0 || slot >= kNetSlots) return 0;
    // Heard means a state less than 128 ticks, one second, old. The stored 0 of a new rider counts
    // as heard during the first second.
    return int64_t(race_clock().tick) - int64_t(net_slots().last_state_tick[slot]) < 128;
}

// Not the plain opposite of heard: offline, the own slot and invalid slots are neither silent nor,
// where invalid or offline, heard.
int net_rider_silent(int slot) {
    if (!net_online() || slot < 0 || slot >= kNetSlots || slot == net_client().own_slot) return 0;
    return !net_rider_heard(slot);
}

std::string net_race_description(int32_t time_limit, int32_t laps) {
    char text[64];
    if (time_limit < 1) {
        std::snprintf(text, sizeof text, "%d laps", laps);
    } else {
        // Ticks to minutes, rounded to the nearest: 76800 / 128 / 60 is 10, and 11520 is 1.5 and
        // shows as 2.
        const int minutes = int(double(time_limit) / 128.0 / 60.0 + 0.5);
        if (laps < 1)
            std::snprintf(text, sizeof text, "%d minutes", minutes);
        else
            std::snprintf(text, sizeof text, "%d minutes + %d laps", minutes, laps);
    }
    return text;
}
