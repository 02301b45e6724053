// What the client's own files share: little-endian fields, sending with the
// client's messages, and printing server texts.
#pragma once

#include "net/net.h"

#include <cstdint>
#include <cstring>

inline void net_put32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline uint32_t net_get32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Sends bytes to the server. On success prints ok_message (when given); a
// failure with an error name prints "sendto error (%.100s)"; a nameless
// failure is silent. The bytes sent.
int net_send_to_server(const uint8_t *bytes, int length, const char *ok_message);
// Prints a text that came from the server; control characters show as '?'
// so the log cannot carry terminal escapes.
void net_print_server_text(const char *prefix, const uint8_t *text, int length, int max_chars,
                           const char *suffix);
// State disconnecting, sent on the next tick.
void net_set_disconnecting();
// The own slot's bike, or null.
struct BikeState;
BikeState *net_own_bike();
// The delayed-packet queue emptied.
void net_delay_queue_reset();
