// The multiplayer client: the connection to a race server and its states,
// the reliable message queue, the per-slot rider tables the server fills,
// receiving and handling the server's datagrams, and following the server's
// clock. The race start, the race tick, the results, demos, the frame loop,
// the HUD and the menus read it. Game thread only.
#pragma once

#include "net/udp.h"

#include <cstdint>
#include <string>

constexpr int kNetSlots = 40;
constexpr int kNetNoSlot = 40;
constexpr int kNetDefaultPort = 19800;
constexpr uint32_t kNetClientVersion = 6;
constexpr uint32_t kNetServerVersion = 4;
constexpr int kNetMaxDatagram = 1023;         // received; server datagrams are no longer
constexpr int kNetMaxRiderInfo = 981;         // rider text in NetClientInfo
constexpr int kNetRiderInfoUpdateSize = 465;  // room for NetRiderInfoUpdate, terminator included
constexpr int kNetMaxReliablePayload = 470;
constexpr int kNetMaxChat = 466;
constexpr int kNetStateEntrySize = 47;
// Server ticks, time limits and gate drops from 2^30 ticks (97 days) on are
// taken as nonsense, so race clocks never overflow.
constexpr uint32_t kNetTickLimit = 1u << 30;
constexpr int32_t kNetMaxLaps = 10000;
constexpr int32_t kNetMaxPing = (1 << 26) - 1;

// Client packet types.
enum NetClientPacket : uint8_t {
    kNetHello = 0,
    kNetClientInfo = 3,
    kNetTrackAck = 5,
    kNetBikesAck = 7,
    kNetReady = 9,
    kNetRiderState = 11,
    kNetRestartRequest = 13,
    kNetRestartAck = 14,
    kNetDisconnect = 15,
    kNetReliable = 17,
    kNetAck = 18,
};
// Server packet types.
enum NetServerPacket : uint8_t {
    kNetServerFull = 1,
    kNetAccept = 2,
    kNetRaceInfo = 4,
    kNetRiderInfo = 6,
    kNetRaceStart = 8,
    kNetClock = 10,
    kNetRiderStates = 11,
    kNetServerValue = 13, // accepted while ready or racing, not acted on
    kNetRestart = 14,
    kNetDisconnected = 15,
    kNetServerMessage = 16,
};
// Reliable sub-types.
enum NetReliableType : uint8_t {
    kNetRiderInfoUpdate = 3,
    kNetChat = 19,
    kNetGateCrossings = 21,
    kNetServerOption = 24,
};

enum NetConnectionState : int32_t {
    kNetContacting = 0,
    kNetIdentifying = 3,
    kNetStateTrack = 5,
    kNetStateRiders = 7,
    kNetStateReady = 9,
    kNetRacing = 11,
    kNetRestarting = 14,
    kNetDisconnecting = 15,
};

struct NetReliableMessage {
    double resend_time; // frame clock; 0 = due at once
    NetReliableMessage *next;
    uint32_t sequence;
    int32_t length;
    uint8_t packet[484]; // a whole client NetReliable
};

struct NetClient {
    int socket;                  // -1 = not connected
    bool have_connect_address;   // false = stay offline
    std::string connect_address; // "host" or "host:port"
    UdpAddress server_address;
    NetConnectionState state;
    int32_t own_slot;       // 40 = none
    int32_t start_position; // 40 = none (warm-up)
    uint32_t cookie;
    uint32_t race_id;
    int32_t time_limit; // ticks
    int32_t laps;
    int32_t gate_drop_tick;
    const char *server_track_name; // interned
    uint8_t server_track_hash[20];
    uint32_t send_sequence;
    uint32_t expected_sequence;
    NetReliableMessage *reliable_head;
    double last_send_time;
    uint32_t highest_server_tick;
    int32_t estimated_server_tick; // 0 = none yet
    int32_t last_reported_gate_count;
    int32_t highest_rider_info_slot; // 40 = none
    int32_t rider_info_changed;
    int32_t no_arcade;
    // Taken from the run options at each connection attempt; never logged,
    // shown or stored.
    std::string password;
    double fake_lag; // seconds
    int32_t fake_loss; // percent
};

// The rider tables, one entry per race slot.
struct NetSlotTables {
    int32_t lineup[kNetSlots]; // 0 Empty, 1 Human (own slot), 5 network rider
    const char *bike_model[kNetSlots];
    const char *rider_body_skin[kNetSlots];
    const char *rider_head_skin[kNetSlots];
    const char *bike_skin[kNetSlots];
    const char *wheel_skin[kNetSlots];
    const char *rider_name[kNetSlots];
    char race_number[kNetSlots][4];
    uint32_t last_state_tick[kNetSlots];
    int32_t ping[kNetSlots]; // ticks
};

NetClient &net_client();
NetSlotTables &net_slots();

// ---- Connection -------------------------------------------------------------

// The per-tick step: connects when an address is set and no socket is open,
// drains the socket, resends, and sends the state's packet. Returns at once
// without a connect address.
void net_update();
// The address to connect to on the next net_update (null or empty: none).
void net_set_connect_address(const char *text);
// Sends NetClientInfo ("Sending client info\n"); clears the changed flag.
void net_send_client_info();
// Sends NetRiderState on ticks that are multiples of 4, with a start
// position, an own slot and a bike in it.
void net_send_state();
// The client's rider information text from the settings into buffer (long
// form when it fits size with its terminator, else the short form).
// Returns its length.
int net_format_rider_info(char *buffer, int size);
// Appends a reliable message (at most 470 payload bytes). Without a socket:
// "Not connected to server" and nothing queued.
void net_queue_reliable(int sub_type, const void *payload, int length);
// Closes the socket, resets every connection field (no address afterwards),
// frees the reliable queue. The rider tables stay.
void net_reset();
// Sends one NetDisconnect when connected, then net_reset.
void net_leave_server();
// In state racing: NetRestartRequest at once.
void net_request_restart();
// The Multiplayer screen's Connect/Disconnect button: with a socket, leaves
// (at once while contacting or already disconnecting); without one, takes
// server_field as the connect address.
void net_disconnect_button(const char *server_field);
// A socket to a race server is open.
int net_online();

// ---- Receiving --------------------------------------------------------------

// Drains the socket (through the fake lag and loss queue when set) and
// handles every datagram.
void net_receive();
// One server datagram: dropped unless it comes from the server address, then
// handled by type against the connection state. Reads at most 1023 bytes.
void net_handle_datagram(const uint8_t *bytes, int length, const UdpAddress &sender);
// The fake-loss draw, 0..32767, from a generator of the client's own.
int net_loss_draw();
// A rider information text into the slot's tables (slot 0..39).
void net_parse_rider_info(int slot, const char *text, int length);
// The password proof of NetClientInfo bytes 9..12 for the cookie.
void net_password_proof(const std::string &password, uint32_t cookie, uint8_t out[4]);

// ---- Following the server ---------------------------------------------------

// The factor the frame loop scales each frame's time step by while a socket
// is open (1 without one).
double net_frame_time_factor();
// The same from the ticks themselves.
double net_clock_factor(int32_t estimated_server_tick, int32_t local_tick, int32_t gate_drop_tick);
// 0 while online and the server's tick is not known yet: the race tick waits.
int net_race_may_run();
// The lineup race_start takes for the server's race; race_start knows a
// network race by this pointer.
const int *net_lineup();
int net_is_server_lineup(const int *lineup);
// Online and the own start position is still 40.
int net_warmup();
// Online, a remote rider of the slot that has not been heard from for 1 s
// or more (the results count him as done).
int net_rider_silent(int slot);
// Online, a remote rider heard from within the last second.
int net_rider_heard(int slot);
// A ping in ticks as milliseconds, in 64 bits (a server's ping field holds
// up to 2^26 - 1 ticks).
inline int64_t net_ping_ms(int32_t ticks) { return int64_t(ticks) * 1000 / 128; }
// The description of the race, as printed on entering racing.
std::string net_race_description(int32_t time_limit, int32_t laps);

// ---- The online race --------------------------------------------------------

// The race start's view of a network slot: the rider information of slot s.
struct NetRiderLook {
    const char *bike_model;
    const char *plate;
    const char *rider_body, *rider_head, *bike_skin, *wheels;
};
NetRiderLook net_slot_look(int slot);
// The remote riders brought up to date at the top of a race tick.
void net_race_tick_remote_riders();

// Back to the start-up state, for tests: no socket, no address, empty
// tables, fake-loss generator seeded.
void net_reset_for_tests();
