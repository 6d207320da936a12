/*
 * Opens IPv4 datagram sockets for an endpoint and sends prepared packets through them in batches.
 * Both open functions hold the new descriptor in a Socket, so an early return closes it and hands
 * back an invalid one with the error text set. The sender is connected, which is why send_packets
 * passes no address; a receiver's caller checks where a datagram came from with from_source.
 * Addresses and ports are kept in host order and swapped on the way in and out of the socket
 * structures.
 */
#include "board/net/udp.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kx::board::net {

namespace {

// Reads errno, so it must run before another system call, such as the close in Socket's
// destructor, can change it.
std::string failed(const char *what, const NetEndpoint &end)
{
    return std::string(what) + " " + address_text(end.sending ? end.remote : end.local) + ": " +
           std::strerror(errno);
}

in_addr ipv4(uint32_t address) { return in_addr{htonl(address)}; }

} // namespace

Socket &Socket::operator=(Socket &&other) noexcept
{
    if (this != &other) {
        // The old descriptor is closed first; without the self check, that would close the one
        // being kept. release() leaves the other at -1, so only one owner closes it.
        if (fd_ >= 0)
            close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Socket::~Socket()
{
    if (fd_ >= 0)
        close(fd_);
}

sockaddr_in socket_address(const NetAddress &address)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(address.port);
    a.sin_addr = ipv4(address.address);
    return a;
}

Socket open_sender(const NetEndpoint &end, std::string &error)
{
    Socket s(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!s.valid()) {
        error = failed("socket for", end);
        return {};
    }
    const int buffer = 4 << 20;
    setsockopt(s.fd(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    // With neither address nor port set, connect picks both.
    if (end.local.address || end.local.port) {
        sockaddr_in local = socket_address(end.local);
        if (bind(s.fd(), reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
            error = failed("bind to send to", end);
            return {};
        }
    }
    if (is_multicast(end.remote.address)) {
        // Out of the interface of the local address; no further than the link.
        const in_addr interface = ipv4(end.local.address);
        const unsigned char ttl = 1;
        // A local address of 0 leaves the interface to the routing table.
        if ((end.local.address &&
             setsockopt(s.fd(), IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof interface)) ||
            setsockopt(s.fd(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl)) {
            error = failed("multicast options for", end);
            return {};
        }
    }
    sockaddr_in remote = socket_address(end.remote);
    // Sends nothing itself, but lets a refusal by the destination come back as ECONNREFUSED on a
    // later send.
    if (connect(s.fd(), reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0) {
        error = failed("connect to", end);
        return {};
    }
    return s;
}

Socket open_receiver(const NetEndpoint &end, size_t buffer_bytes, std::string &error)
{
    Socket s(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!s.valid()) {
        error = failed("socket for", end);
        return {};
    }
    // Capped at 1 GiB so that the cast to int cannot overflow.
    const int buffer = int(std::min<size_t>(buffer_bytes, 1u << 30));
    setsockopt(s.fd(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    const int yes = 1;
    // Has to precede bind, so that several receivers can share a group and port.
    setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in local = socket_address(end.local);
    if (bind(s.fd(), reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        error = failed("bind to", end);
        return {};
    }
    if (is_multicast(end.local.address)) {
        // Source-specific: the group's traffic from the accepted source only.
        ip_mreq_source join{};
        join.imr_multiaddr = ipv4(end.local.address);
        join.imr_sourceaddr = ipv4(end.remote.address);
        join.imr_interface = ipv4(end.interface);
        // The membership ends when the socket is closed.
        if (setsockopt(s.fd(), IPPROTO_IP, IP_ADD_SOURCE_MEMBERSHIP, &join, sizeof join) != 0) {
            error = failed("join", end);
            return {};
        }
    }
    return s;
}

bool from_source(const sockaddr_in &from, const NetEndpoint &end)
{
    return from.sin_family == AF_INET && ntohl(from.sin_addr.s_addr) == end.remote.address &&
           (end.remote.port == 0 || ntohs(from.sin_port) == end.remote.port);
}

size_t send_packets(int fd, uint8_t *const *packets, const size_t *sizes, size_t count)
{
    constexpr size_t kBatch = 64;
    size_t sent = 0;
    while (sent < count) {
        mmsghdr messages[kBatch] = {};
        iovec parts[kBatch];
        const size_t n = std::min(kBatch, count - sent);
        for (size_t i = 0; i < n; ++i) {
            parts[i] = {packets[sent + i], sizes[sent + i]};
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        // May take fewer than n: if 40 of 64 go out, the next batch starts at the 41st. An error
        // is reported only when the first one fails.
        const int done = sendmmsg(fd, messages, unsigned(n), 0);
        if (done <= 0) {
            if (done < 0 && errno == EINTR)
                continue;
            // A full buffer or a refused destination (no one listening yet):
            // the datagram is lost, as on a wire.
            if (done < 0 && errno != ECONNREFUSED && errno != ENOBUFS && errno != EAGAIN)
                return sent;
            // Counts the lost datagram as sent and moves past it, so one failure cannot stall the
            // loop.
            ++sent;
            continue;
        }
        sent += size_t(done);
    }
    return sent;
}

} // namespace kx::board::net
