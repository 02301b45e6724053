// UDP sockets for the race-server client: one non-blocking IPv4 datagram
// socket, addresses resolved from "host" or "host:port", single datagrams
// sent and received, and a readable name for the last socket error worth
// reporting. The program is only a client: it never binds a local port.
// Game thread only.
#pragma once

#include <netinet/in.h>

#include <cstdint>

struct UdpAddress {
    int32_t length;      // of the socket address that follows; 16 for IPv4
    sockaddr_in address; // family, port (network order), IPv4 address
    uint8_t spare[16];   // always zero
};

// Fills out from "host" or "host:port" (the last ':' splits; a part behind it
// that is not a number leaves the whole text as the host, with default_port).
// The port keeps its low 16 bits. 1 on success; 0 with no message of its own
// (the caller prints one). udp_error_name is null afterwards.
int udp_resolve(UdpAddress *out, const char *text, int default_port);
// The split that udp_resolve makes, without looking anything up: the host
// text and the port number as read (not cut to 16 bits).
void udp_split_address(const char *text, int default_port, char *host, int host_size, int *port);
// A non-blocking, close-on-exec IPv4 datagram socket, or -1 with
// udp_error_name set.
int udp_open();
void udp_close(int sock);
// Bytes sent, or -1 (udp_error_name set unless nothing is worth reporting).
int udp_send(int sock, const void *bytes, int length, const UdpAddress *to);
// Bytes received (at most size; the rest of a longer datagram is lost), or
// -1. With nothing waiting: -1 and udp_error_name null. The sender goes into
// from, its length field the address length the system wrote back.
int udp_recv(int sock, void *buffer, int size, UdpAddress *from);
// Stops the socket library when it was started; a later use starts it again.
void udp_shutdown();
// The name of the last socket error worth reporting, or null.
const char *udp_error_name();
// The name for an errno value (null for EINTR and EAGAIN).
const char *udp_error_name_for(int err);
// 1 once the socket library has been started (first resolve or open).
int udp_started();
// Whether two addresses name the same IPv4 address and port.
bool udp_same_sender(const UdpAddress &a, const UdpAddress &b);
