// The connection to a race server: the states and what each sends, the
// reliable message queue, joining, leaving and restarting.
#include "net/net.h"
#include "net/net_internal.h"

#include "bike/bike.h"
#include "bike/frame.h"
#include "bike/laps.h"
#include "core/console.h"
#include "core/grow_array.h"
#include "core/hash.h"
#include "core/mem.h"
#include "game/config.h"
#include "game/frame_clock.h"
#include "game/frame_history.h"
#include "game/menu_state.h"
#include "game/race.h"
#include "game/run_options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Everything not set here starts as zero. Slot fields need an explicit 40, because 0 is a real
// slot, and the socket needs -1, because net_online counts any value from 0 up as open.
NetClient fresh_client() {
    NetClient c{};
    c.socket = -1;
    c.state = kNetContacting;
    c.own_slot = kNetNoSlot;
    c.start_position = kNetNoSlot;
    c.highest_rider_info_slot = kNetNoSlot;
    return c;
}

NetClient g_client = fresh_client();
NetSlotTables g_slots{};
// The copy handed out by net_lineup. Its address is what marks a lineup as the server's, so it has
// to stay one fixed array.
int g_lineup[kNetSlots];

// Overwrites the characters before clearing, since clear only drops the length and leaves the old
// bytes in the buffer.
void wipe(std::string &secret) {
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
    secret.shrink_to_fit();
}

void free_queue() {
    NetReliableMessage *m = g_client.reliable_head;
    while (m) {
        NetReliableMessage *next = m->next;
        std::free(m);
        m = next;
    }
    g_client.reliable_head = nullptr;
}

// [type, own slot, cookie] and the given words: a 13- or 17-byte packet.
int header(uint8_t *p, uint8_t type) {
    p[0] = type;
    // Before a slot has been assigned this writes 40. The return value 9 is the offset of the
    // first byte after the header; the callers here write at fixed offsets instead.
    net_put32(p + 1, uint32_t(g_client.own_slot));
    net_put32(p + 5, g_client.cookie);
    return 9;
}

// Does not use header: bytes 2 to 8 stay zero, so neither slot nor cookie is sent. Byte 1 only
// tells whether a password is set; the proof follows in net_send_client_info.
void send_hello() {
    uint8_t p[13] = {};
    p[0] = kNetHello;
    p[1] = g_client.password.empty() ? 0 : 1;
    net_put32(p + 9, kNetClientVersion);
    net_send_to_server(p, sizeof p, "Contacting server\n");
}

void send_with_race_id(uint8_t type, const char *message) {
    uint8_t p[13];
    header(p, type);
    net_put32(p + 9, g_client.race_id);
    net_send_to_server(p, sizeof p, message);
}

void send_bikes_ack() {
    uint8_t p[17];
    header(p, kNetBikesAck);
    net_put32(p + 9, g_client.race_id);
    net_put32(p + 13, uint32_t(g_client.highest_rider_info_slot));
    char message[64];
    std::snprintf(message, sizeof message, "Sending bike acknowledgment %d\n",
                  g_client.highest_rider_info_slot);
    net_send_to_server(p, sizeof p, message);
}

void send_disconnect(const char *message) {
    uint8_t p[9];
    header(p, kNetDisconnect);
    net_send_to_server(p, sizeof p, message);
}

// Falls back to an empty string, so the formatting in net_format_rider_info gets no null pointer.
const char *choice_path(const GrowArray<const char *> &paths, const MenuChoice &choice) {
    const char *const *p = grow_get(paths, choice.index);
    return p && *p ? *p : "";
}

// Runs on each net_update while racing, without the one-second wait of the other states, so each
// part decides for itself whether something is due.
void racing_sends() {
    NetClient &c = g_client;
    BikeState *bike = net_own_bike();
    if (bike && c.start_position < kNetNoSlot) {
        const int count = lap_get_progress(bike);
        if (count != c.last_reported_gate_count) {
            // Remembered before queueing, so an unchanged count is not queued again; repeating a
            // lost message is left to the reliable queue. The message carries the newest crossing
            // as count - 1: when the count goes from 3 to 4, index 3 and its tick are sent.
            c.last_reported_gate_count = count;
            uint8_t payload[12];
            net_put32(payload, c.race_id);
            net_put32(payload + 4, uint32_t(count - 1));
            net_put32(payload + 8, uint32_t(lap_get_crossing_tick(bike, count - 1)));
            net_queue_reliable(kNetGateCrossings, payload, sizeof payload);
        }
    }
    net_send_state();
    // While the menu holds the rider information the flag stays set, so the update goes out on a
    // later tick. The text is at most 464 characters, which fits the 470-byte payload limit.
    if (c.rider_info_changed && !menu_holds_rider_info()) {
        char text[kNetRiderInfoUpdateSize];
        const int n = net_format_rider_info(text, sizeof text);
        net_queue_reliable(kNetRiderInfoUpdate, text, n);
        c.rider_info_changed = 0;
    }
}

} // namespace

NetClient &net_client() { return g_client; }
NetSlotTables &net_slots() { return g_slots; }
// Refreshes the copy on each call, so a lineup taken earlier through this pointer changes with it.
const int *net_lineup() {
    std::copy(g_slots.lineup, g_slots.lineup + kNetSlots, g_lineup);
    return g_lineup;
}
int net_is_server_lineup(const int *lineup) { return lineup && lineup == g_lineup; }
int net_online() { return g_client.socket >= 0; }

BikeState *net_own_bike() {
    const int s = g_client.own_slot;
    return s >= 0 && s < kRaceSlots ? rider_slots().bikes[s] : nullptr;
}

// A failed send is only reported, not repeated here. Regular packets are covered by the repeated
// sends of net_update.
int net_send_to_server(const uint8_t *bytes, int length, const char *ok_message) {
    const int n = udp_send(g_client.socket, bytes, length, &g_client.server_address);
    if (n >= 0) {
        if (ok_message) console_print(ok_message);
    } else if (const char *name = udp_error_name()) {
        char message[160];
        std::snprintf(message, sizeof message, "sendto error (%.100s)", name);
        console_print(message);
    }
    return n;
}

void net_set_disconnecting() {
    g_client.state = kNetDisconnecting;
    // Zero makes the one-second wait in net_update count as over, so the disconnect packet need
    // not wait for the last send to age.
    g_client.last_send_time = 0;
}

void net_set_connect_address(const char *text) {
    g_client.have_connect_address = text && *text;
    g_client.connect_address = g_client.have_connect_address ? text : "";
}

// Hashes the password followed by the four cookie bytes, so the same password gives another proof
// under another cookie. The first four digest bytes go out in reverse order: out[0] is digest[3]
// and out[3] is digest[0]. An empty password gives four zeros.
void net_password_proof(const std::string &password, uint32_t cookie, uint8_t out[4]) {
    if (password.empty()) {
        std::memset(out, 0, 4);
        return;
    }
    Rmd160State st;
    rmd160_init(&st);
    rmd160_update(&st, password.data(), password.size());
    uint8_t c[4];
    net_put32(c, cookie);
    rmd160_update(&st, c, 4);
    rmd160_final(&st);
    for (int i = 0; i < 4; ++i) out[i] = st.digest[3 - i];
    std::memset(&st, 0, sizeof st);
}

int net_format_rider_info(char *buffer, int size) {
    if (!buffer || size <= 0) return 0;
    const Settings &cfg = config();
    const auto names = config_bike_names();
    const char *model = cfg.bike.index >= 0 && size_t(cfg.bike.index) < names.size() &&
                                names[size_t(cfg.bike.index)]
                            ? names[size_t(cfg.bike.index)]
                            : "";
    const char *body = choice_path(cfg.rider_skin_paths, cfg.rider_texture);
    const char *skin = choice_path(cfg.bike_skin_paths, cfg.bike_texture);
    const char *wheels = choice_path(cfg.wheel_skin_paths, cfg.wheel_texture);
    const char *head = choice_path(cfg.head_skin_paths, cfg.head_texture);
    const char *number = cfg.number.text ? cfg.number.text : "";
    const char *name = cfg.name.text ? cfg.name.text : "";
    // The 6 stands for the four bars and two newlines of the long form. The comparison below is
    // strict because the terminator needs one more byte: a total of 464 fits a size of 465, while
    // 465 falls back to the short form without the skins.
    const size_t total = std::strlen(model) + std::strlen(body) + std::strlen(skin) +
                         std::strlen(wheels) + std::strlen(head) + std::strlen(number) +
                         std::strlen(name) + 6;
    int n;
    if (total < size_t(size))
        n = std::snprintf(buffer, size_t(size), "%s|%s|%s|%s|%s\n%s\n%s", model, body, skin,
                          wheels, head, number, name);
    else
        n = std::snprintf(buffer, size_t(size), "%s\n%s\n%s", model, number, name);
    // snprintf returns the length the full text would have had, so a cut text needs the clamp: 500
    // characters into 465 bytes returns 464. An error, which is negative, becomes 0.
    return std::clamp(n, 0, size - 1);
}

void net_send_client_info() {
    NetClient &c = g_client;
    // Layout: 9 header bytes, 4 proof bytes, zeros up to byte 41, then the text. The extra byte
    // holds the terminator, which is not sent.
    uint8_t p[41 + kNetMaxRiderInfo + 1] = {};
    header(p, kNetClientInfo);
    net_password_proof(c.password, c.cookie, p + 9);
    const int n = net_format_rider_info(reinterpret_cast<char *>(p + 41), kNetMaxRiderInfo + 1);
    net_send_to_server(p, 41 + n, "Sending client info\n");
    std::memset(p + 9, 0, 4);
    // The text just sent already holds the current settings, so racing_sends need not queue it
    // again.
    c.rider_info_changed = 0;
}

void net_send_state() {
    const NetClient &c = g_client;
    BikeState *bike = net_own_bike();
    const int tick = race_clock().tick;
    // At 128 ticks a second this gives 32 states a second. They bypass the reliable queue; a lost
    // one is simply followed by the next.
    if (c.start_position >= kNetNoSlot || !bike || tick % 4 != 0) return;
    uint8_t p[60];
    header(p, kNetRiderState);
    net_put32(p + 9, c.race_id);
    net_put32(p + 13, c.highest_server_tick);
    net_put32(p + 17, uint32_t(tick));
    frame_pack(bike, p + 21);
    net_send_to_server(p, sizeof p, nullptr);
}

void net_queue_reliable(int sub_type, const void *payload, int length) {
    NetClient &c = g_client;
    if (c.socket < 0) {
        console_print("Not connected to server");
        return;
    }
    if (length < 0 || length > kNetMaxReliablePayload || (length > 0 && !payload)) return;
    auto *m = static_cast<NetReliableMessage *>(mem_alloc_or_exit(sizeof(NetReliableMessage)));
    std::memset(m, 0, sizeof *m);
    // Numbered only after the checks above, so a refused message leaves no gap in the sequence.
    // The zeroed resend_time makes the message due at once.
    m->sequence = c.send_sequence++;
    header(m->packet, kNetReliable);
    net_put32(m->packet + 9, m->sequence);
    m->packet[13] = uint8_t(sub_type);
    if (length > 0) std::memcpy(m->packet + 14, payload, size_t(length));
    m->length = 14 + length;
    // Appending at the tail keeps the list in sequence order. net_update sends only the head, so
    // later messages wait until it has been removed.
    NetReliableMessage **tail = &c.reliable_head;
    while (*tail) tail = &(*tail)->next;
    *tail = m;
}

// Clearing the address also keeps net_update from connecting again by itself. The socket is closed
// before its field is overwritten, and the queued messages are freed before the sequence numbers
// restart at 0.
void net_reset() {
    NetClient &c = g_client;
    if (c.socket >= 0) udp_close(c.socket);
    free_queue();
    wipe(c.password);
    c.connect_address.clear();
    NetClient fresh = fresh_client();
    c.socket = fresh.socket;
    c.have_connect_address = false;
    c.state = fresh.state;
    c.own_slot = fresh.own_slot;
    c.start_position = fresh.start_position;
    c.cookie = 0;
    c.race_id = 0;
    c.time_limit = c.laps = c.gate_drop_tick = 0;
    c.send_sequence = c.expected_sequence = 0;
    c.last_send_time = 0;
    c.highest_server_tick = 0;
    c.estimated_server_tick = 0;
    c.last_reported_gate_count = 0;
    c.rider_info_changed = 0;
    c.no_arcade = 0;
    c.fake_lag = 0;
    c.fake_loss = 0;
    std::memset(&c.server_address, 0, sizeof c.server_address);
    net_delay_queue_reset();
}

void net_leave_server() {
    // Has to come before net_reset, which closes the socket and clears the slot and cookie that
    // the packet carries. It is sent once, with no repeat.
    if (g_client.socket >= 0) send_disconnect("Disconnecting\n");
    net_reset();
}

void net_request_restart() {
    if (g_client.socket < 0 || g_client.state != kNetRacing) return;
    uint8_t p[13] = {};
    header(p, kNetRestartRequest);
    p[9] = 1;
    net_send_to_server(p, sizeof p, "Requesting restart\n");
}

void net_disconnect_button(const char *server_field) {
    NetClient &c = g_client;
    if (c.socket < 0) {
        net_set_connect_address(server_field);
        return;
    }
    // Pressed again while the server does not answer, it lets go at once.
    if (c.state == kNetContacting || c.state == kNetDisconnecting) {
        console_print("Disconnected\n");
        net_reset();
        return;
    }
    // Only the state changes here. The socket stays open and net_update sends the disconnect
    // packet once a second has passed since the last send, then repeats it every second.
    c.state = kNetDisconnecting;
}

void net_update() {
    NetClient &c = g_client;
    if (!c.have_connect_address) return;
    const double now = frame_clock_now();
    if (c.socket < 0) {
        if (!udp_resolve(&c.server_address, c.connect_address.c_str(), kNetDefaultPort)) {
            console_print("Can't resolve address\n");
            // Dropping the address stops the attempt; otherwise each tick would try to resolve it
            // again.
            net_set_connect_address(nullptr);
            return;
        }
        c.socket = udp_open();
        if (c.socket < 0) {
            console_print("Can't create socket\n");
            net_set_connect_address(nullptr);
            return;
        }
        const RunOptions &o = run_options();
        c.password = o.password;
        c.fake_lag = std::clamp(o.fake_lag, 0.0, 1.0);
        c.fake_loss = std::clamp(o.fake_loss, 0, 100);
        c.state = kNetContacting;
        // The first hello goes out right away, and this time stamp holds the next one back for a
        // second.
        c.last_send_time = now;
        send_hello();
    }

    // Moves the estimate on by one tick per call. Zero means no estimate yet and must stay zero,
    // and the upper bound prevents overflow.
    if (c.estimated_server_tick > 0 && c.estimated_server_tick < INT32_MAX) ++c.estimated_server_tick;

    // Records the own bike under its slot and the current race tick, packed the same way as the
    // frame in net_send_state.
    if (c.start_position < kNetNoSlot) {
        if (BikeState *bike = net_own_bike()) {
            uint8_t frame[kFrameSize];
            frame_pack(bike, frame);
            frame_history_push(c.own_slot, race_clock().tick, frame);
        }
    }

    net_receive();
    // Handling a datagram can end the connection, and nothing below may send on a closed socket.
    if (c.socket < 0) return;

    // The head is read after receiving, so a message removed there is not touched. One sent at
    // 10.0 is repeated on the first update after 10.5.
    if (NetReliableMessage *m = c.reliable_head; m && now > m->resend_time) {
        m->resend_time = now + 0.5;
        // Slot and cookie as they stand now: a message queued before the
        // server's welcome would otherwise never be taken.
        net_put32(m->packet + 1, uint32_t(c.own_slot));
        net_put32(m->packet + 5, c.cookie);
        net_send_to_server(m->packet, m->length, nullptr);
    }

    // Outside racing, each state repeats its packet once a second until the state changes: after a
    // send at 10.0, an update at 10.9 returns here and one at 11.0 sends.
    if (c.state != kNetRacing && now < c.last_send_time + 1.0) return;
    c.last_send_time = now;
    switch (c.state) {
    case kNetContacting: send_hello(); break;
    case kNetIdentifying: net_send_client_info(); break;
    case kNetStateTrack: send_with_race_id(kNetTrackAck, "Sending track acknowledgment\n"); break;
    case kNetStateRiders: send_bikes_ack(); break;
    case kNetStateReady: send_with_race_id(kNetReady, nullptr); break;
    case kNetRacing: racing_sends(); break;
    case kNetRestarting: send_with_race_id(kNetRestartAck, "Sending restart\n"); break;
    case kNetDisconnecting: send_disconnect("Disconnecting\n"); break;
    }
}

// A slot out of range gives all null pointers. The values must follow the member order of
// NetRiderLook, and the plate points into the slot table itself, so it changes when the table
// does.
NetRiderLook net_slot_look(int s) {
    if (s < 0 || s >= kNetSlots) return {};
    return {g_slots.bike_model[s], g_slots.race_number[s], g_slots.rider_body_skin[s],
            g_slots.rider_head_skin[s], g_slots.bike_skin[s], g_slots.wheel_skin[s]};
}

// Also clears what net_reset leaves in place: the rider tables, the server's track name and hash,
// and the highest rider information slot.
void net_reset_for_tests() {
    net_reset();
    g_slots = NetSlotTables{};
    g_client.server_track_name = nullptr;
    std::memset(g_client.server_track_hash, 0, 20);
    g_client.highest_rider_info_slot = kNetNoSlot;
}
