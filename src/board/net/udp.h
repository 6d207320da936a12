// The UDP sockets of the board's network jacks: a sender bound where its
// endpoint says and connected to its destination, a receiver that listens
// on its address (joining a multicast group source-specific) and a filter
// that accepts datagrams from the endpoint's source only.
#pragma once

#include "board/net/endpoint.h"

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kx::board::net {

// A socket descriptor closed with its owner.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket &&other) noexcept : fd_(other.release()) {}
    Socket &operator=(Socket &&other) noexcept;
    ~Socket();
    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

sockaddr_in socket_address(const NetAddress &address);

// A socket that sends to the endpoint's destination; invalid with `error`
// set when the system refuses.
Socket open_sender(const NetEndpoint &end, std::string &error);
// A socket that receives what the endpoint listens for, its buffer as
// large as the system allows up to `buffer_bytes`.
Socket open_receiver(const NetEndpoint &end, size_t buffer_bytes, std::string &error);

// Whether a datagram from `from` is the endpoint's: its source address,
// and its source port when the endpoint names one.
bool from_source(const sockaddr_in &from, const NetEndpoint &end);

// Sends `count` packets of `sizes[i]` bytes at `packets[i]` with as few
// system calls as the system allows; the number sent (the rest would block
// or failed).
size_t send_packets(int fd, uint8_t *const *packets, const size_t *sizes, size_t count);

} // namespace kx::board::net
