// UDP sockets: address texts, error names, and datagrams over the loopback.
#include "net/udp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// A port is split off when the text behind the last colon begins with a number that fits: digits
// before a letter count, so 19801x gives 19801. The number is not reduced to a port's range here,
// so 85536 and -1 come back as written.
TEST(UdpAddress, SplitAtTheLastColon) {
    const struct {
        const char *text;
        const char *host;
        int port;
    } cases[] = {
        {"10.0.0.5", "10.0.0.5", 19800},
        {"10.0.0.5:20000", "10.0.0.5", 20000},
        {"somehost:abc", "somehost:abc", 19800},
        {"somehost:19801x", "somehost", 19801},
        {"somehost:85536", "somehost", 85536},
        {"a:b:300", "a:b", 300},
        {"host:99999999999", "host:99999999999", 19800}, // no number fits: all host
        {"host:-1", "host", -1},
        {"", "", 19800},
    };
    for (const auto &c : cases) {
        char host[64];
        // No case expects 0, so a port left unwritten would show.
        int port = 0;
        udp_split_address(c.text, 19800, host, sizeof host, &port);
        EXPECT_STREQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST(UdpAddress, ResolvesNumbersAndLocalhost) {
    const struct {
        const char *text;
        const char *address;
        int port;
    } cases[] = {
        {"10.0.0.5", "10.0.0.5", 19800},
        {"10.0.0.5:20000", "10.0.0.5", 20000},
        {"127.0.0.1:85536", "127.0.0.1", 20000}, // low 16 bits
        {"127.0.0.1:-1", "127.0.0.1", 65535},
        {"localhost:19801x", "127.0.0.1", 19801},
    };
    for (const auto &c : cases) {
        UdpAddress a;
        // Filled with junk, so the zeros found in the spare bytes below must have been written by
        // the call.
        std::memset(&a, 0xAB, sizeof a);
        ASSERT_EQ(udp_resolve(&a, c.text, 19800), 1) << c.text;
        EXPECT_EQ(a.length, 16);
        EXPECT_EQ(a.address.sin_family, AF_INET);
        char text[32];
        inet_ntop(AF_INET, &a.address.sin_addr, text, sizeof text);
        EXPECT_STREQ(text, c.address) << c.text;
        // The port is stored in network byte order and cut to 16 bits: 85536 - 65536 = 20000, and
        // -1 becomes 65535.
        EXPECT_EQ(ntohs(a.address.sin_port), c.port) << c.text;
        for (uint8_t b : a.spare) EXPECT_EQ(b, 0);
        EXPECT_EQ(udp_error_name(), nullptr);
    }
    UdpAddress a;
    EXPECT_EQ(udp_resolve(&a, nullptr, 19800), 0);
}

TEST(UdpErrors, NamesForErrno) {
    // EINTR and EAGAIN give no name, since they mean that the call can be tried again. EBADF
    // shares a name with ENOTSOCK, and ECONNREFUSED with ECONNRESET; the last two rows show the
    // text given to a code without a name of its own.
    const struct {
        int err;
        const char *name;
    } cases[] = {
        {EINTR, nullptr},
        {EAGAIN, nullptr},
        {EFAULT, "WSAEFAULT"},
        {EINVAL, "WSAEINVAL"},
        {EINPROGRESS, "WSAEINPROGRESS"},
        {ENOTSOCK, "WSAENOTSOCK"},
        {EBADF, "WSAENOTSOCK"},
        {EMSGSIZE, "WSAEMSGSIZE"},
        {EOPNOTSUPP, "WSAEOPNOTSUPP"},
        {ENETDOWN, "WSAENETDOWN"},
        {ENETRESET, "WSAENETRESET"},
        {ECONNRESET, "WSAECONNRESET"},
        {ECONNREFUSED, "WSAECONNRESET"},
        {EISCONN, "WSAEISCONN"},
        {ESHUTDOWN, "WSAESHUTDOWN"},
        {ETIMEDOUT, "WSAETIMEDOUT"},
        {EACCES, "Programmer too lazy error"},
        {EHOSTUNREACH, "Programmer too lazy error"},
    };
    for (const auto &c : cases) {
        const char *name = udp_error_name_for(c.err);
        if (!c.name)
            EXPECT_EQ(name, nullptr) << c.err;
        else
            EXPECT_STREQ(name, c.name) << c.err;
    }
}

TEST(UdpSocket, DatagramsOverTheLoopback) {
    // Earlier tests in the same process may have started the sockets, so the test begins by
    // bringing them down.
    udp_shutdown();
    EXPECT_EQ(udp_started(), 0);
    udp_shutdown(); // without any use: nothing
    const int a = udp_open(), b = udp_open();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(udp_started(), 1);
    char buf[1024];
    UdpAddress from{};
    // The sockets do not block: an empty queue returns -1 at once, and the missing error name
    // tells this from a real failure.
    EXPECT_EQ(udp_recv(a, buf, sizeof buf, &from), -1); // nothing waiting
    EXPECT_EQ(udp_error_name(), nullptr);

    // b learns its port by sending to a; a answers to the sender address.
    UdpAddress to_a{};
    {
        // a is unbound until it sends: give it a port by sending to itself.
        UdpAddress self{};
        ASSERT_EQ(udp_resolve(&self, "127.0.0.1:9", 0), 1);
        // What matters is the binding: the first send makes the system pick a port for the socket,
        // which getsockname then reads.
        udp_send(a, "x", 1, &self);
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        ASSERT_EQ(getsockname(a, reinterpret_cast<sockaddr *>(&sa), &len), 0);
        ASSERT_EQ(udp_resolve(&to_a, ("127.0.0.1:" + std::to_string(ntohs(sa.sin_port))).c_str(), 0), 1);
    }
    const std::string big(1500, 'q');
    ASSERT_EQ(udp_send(b, big.data(), int(big.size()), &to_a), 1500);
    ASSERT_EQ(udp_send(b, "hello", 5, &to_a), 5);
    // The 477 bytes beyond the buffer are lost with their datagram, so the next read gives "hello"
    // and not the rest of this one.
    EXPECT_EQ(udp_recv(a, buf, 1023, &from), 1023); // cut to the buffer
    EXPECT_EQ(from.length, 16);
    EXPECT_EQ(udp_recv(a, buf, 1023, &from), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    // The last read left b's address in from; b got its port with its own first send above.
    EXPECT_EQ(udp_send(a, "back", 4, &from), 4);
    EXPECT_EQ(udp_recv(b, buf, sizeof buf, nullptr), 4);

    UdpAddress port0{};
    ASSERT_EQ(udp_resolve(&port0, "127.0.0.1:0", 0), 1);
    // Port 0 is no destination, so the send fails and the reason can be asked for afterwards.
    EXPECT_EQ(udp_send(a, "x", 1, &port0), -1);
    EXPECT_STREQ(udp_error_name(), "WSAEINVAL");
    udp_close(a);
    udp_close(b);
    udp_shutdown();
    EXPECT_EQ(udp_started(), 0);
}

} // namespace
