/*
 * Wraps the system's IPv4 datagram calls for a caller that polls: an address is resolved, a
 * non-blocking socket opened, and single datagrams are sent and received on it. Resolve, open,
 * send and receive each clear the shared error name first and set it from errno when a socket call
 * fails. A caller must therefore read the name before its next call here. An empty socket is a
 * failure with a null name, which tells it from a real error.
 */
#include "net/udp.h"

#include "core/text_scan.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

struct UdpModule {
    int started = 0;
    const char *error_name = nullptr;
};
UdpModule g_udp;

// The socket library needs no start on this platform; the flag keeps the
// start and stop order of the callers.
void start_library() {
    if (!g_udp.started) g_udp.started = 1;
}

// Must follow the failed call directly, before another call changes errno.
void set_error() { g_udp.error_name = udp_error_name_for(errno); }

} // namespace

// Gives errno values their Winsock names. The results are string constants, so nobody frees them.
const char *udp_error_name_for(int err) {
    switch (err) {
    case EINTR:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two values differ, since equal case labels would not build.
    case EWOULDBLOCK:
#endif
        return nullptr;
    case EFAULT: return "WSAEFAULT";
    case EINVAL: return "WSAEINVAL";
    case EINPROGRESS: return "WSAEINPROGRESS";
    case ENOTSOCK:
    case EBADF: return "WSAENOTSOCK";
    case EMSGSIZE: return "WSAEMSGSIZE";
    case EOPNOTSUPP: return "WSAEOPNOTSUPP";
    case ENETDOWN: return "WSAENETDOWN";
    case ENETRESET: return "WSAENETRESET";
    case ECONNRESET:
    case ECONNREFUSED: return "WSAECONNRESET";
    case EISCONN: return "WSAEISCONN";
    case ESHUTDOWN: return "WSAESHUTDOWN";
    case ETIMEDOUT: return "WSAETIMEDOUT";
    default: return "Programmer too lazy error";
    }
}

// "host:2300" gives host and 2300; "host:abc" stays whole and takes the default port. Null text
// counts as empty, and either output may be null.
void udp_split_address(const char *text, int default_port, char *host, int host_size, int *port) {
    if (!text) text = "";
    std::string h = text;
    int p = default_port;
    const char *colon = std::strrchr(text, ':');
    int value = 0;
    // The project's reader refuses a number that does not fit, so such a
    // text names a host, as any other non-number does.
    if (colon && text_scan_int(colon + 1, &value)) {
        h.assign(text, size_t(colon - text));
        p = value;
    }
    if (host && host_size > 0) {
        // A host that does not fit is cut, and the result is always terminated.
        const size_t n = std::min(h.size(), size_t(host_size - 1));
        std::memcpy(host, h.data(), n);
        host[n] = 0;
    }
    if (port) *port = p;
}

int udp_resolve(UdpAddress *out, const char *text, int default_port) {
    start_library();
    g_udp.error_name = nullptr;
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    out->length = 16;
    if (!text) return 0;
    // As long as the text with its terminator, so the split cannot cut the host.
    std::string host(std::strlen(text) + 1, '\0');
    int port = default_port;
    udp_split_address(text, default_port, host.data(), int(host.size()), &port);
    host.resize(std::strlen(host.c_str()));
    out->address.sin_family = AF_INET;
    // Only the low 16 bits remain: 70000 becomes 4464.
    out->address.sin_port = htons(uint16_t(uint32_t(port) & 0xffff));

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return 0;
    int ok = 0;
    // Takes the first IPv4 result; the list is freed on both outcomes.
    for (const addrinfo *a = found; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
        out->address.sin_addr = reinterpret_cast<const sockaddr_in *>(a->ai_addr)->sin_addr;
        ok = 1;
        break;
    }
    freeaddrinfo(found);
    return ok;
}

int udp_open() {
    start_library();
    g_udp.error_name = nullptr;
    // Close-on-exec: a browser the game starts must not inherit the socket.
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        set_error();
        return -1;
    }
    const int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
        // The error is read before close, which may change errno.
        set_error();
        close(s);
        return -1;
    }
    return s;
}

void udp_close(int sock) {
    if (sock >= 0) close(sock);
}

int udp_send(int sock, const void *bytes, int length, const UdpAddress *to) {
    g_udp.error_name = nullptr;
    if (!to || length < 0) {
        g_udp.error_name = udp_error_name_for(EINVAL);
        return -1;
    }
    // An address length outside 1 to the structure's size is replaced by the full size.
    const ssize_t n = sendto(sock, bytes, size_t(length), 0,
                             reinterpret_cast<const sockaddr *>(&to->address),
                             socklen_t(to->length > 0 && size_t(to->length) <= sizeof to->address
                                           ? to->length
                                           : int(sizeof to->address)));
    if (n < 0) {
        set_error();
        return -1;
    }
    return int(n);
}

int udp_recv(int sock, void *buffer, int size, UdpAddress *from) {
    g_udp.error_name = nullptr;
    UdpAddress scratch;
    if (!from) from = &scratch;
    // Limits what the system may write to the 16 bytes of the IPv4 address.
    socklen_t len = 16;
    const ssize_t n = recvfrom(sock, buffer, size_t(size > 0 ? size : 0), 0,
                               reinterpret_cast<sockaddr *>(&from->address), &len);
    if (n < 0) {
        set_error();
        return -1;
    }
    from->length = int32_t(len);
    return int(n);
}

// Clears only the flag; open sockets and the error name stay.
void udp_shutdown() { g_udp.started = 0; }

const char *udp_error_name() { return g_udp.error_name; }
int udp_started() { return g_udp.started; }

bool udp_same_sender(const UdpAddress &a, const UdpAddress &b) {
    return a.address.sin_family == b.address.sin_family &&
           a.address.sin_port == b.address.sin_port &&
           a.address.sin_addr.s_addr == b.address.sin_addr.s_addr;
}
