// Which jacks of the virtual board send or receive over the network, as
// ZAQ_VIRTUAL names them:
//
//   net_send=[MEDIA/]C:J>HOST:PORT[@LOCAL[:LPORT]]+...
//       output jack J of card C also sends its stream to HOST:PORT (unicast,
//       or a multicast group), from LOCAL:LPORT when given (the interface).
//   net_recv=[MEDIA/]C:J<SOURCE[:SPORT]>LISTEN:PORT[@IFACE]+...
//       input jack J of card C takes its stream from the network instead of
//       its cable: it listens on LISTEN:PORT (a local address, or a
//       multicast group joined source-specific on interface IFACE) and
//       accepts only datagrams from SOURCE (and SPORT, when given).
//
// MEDIA is the stream of the jack an item is for, by the names of
// kNetMediaNames: video when left out. Addresses are dotted IPv4.
// Pure: parsing only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kx::board {

enum class NetMedia : uint8_t { video, audio, anc };
constexpr const char *kNetMediaNames[] = {"video", "audio", "anc"};
constexpr unsigned kNetMediaKinds = 3;

// An IPv4 address and port in host byte order; port 0: any (a source), or
// chosen by the system (a local end).
struct NetAddress {
    uint32_t address = 0;
    uint16_t port = 0;

    bool operator==(const NetAddress &) const = default;
};

struct NetEndpoint {
    NetMedia media = NetMedia::video;
    unsigned card = 0, jack = 0;
    bool sending = false;
    // Sending: the destination and the local end sent from. Receiving: the
    // address listened on, the accepted source and the interface of a
    // multicast group.
    NetAddress remote; // sending: destination; receiving: the accepted source
    NetAddress local;  // sending: bound before sending; receiving: listened on
    uint32_t interface = 0;
};

constexpr unsigned kMaxNetEndpoints = 32;

struct NetConfig {
    unsigned count = 0;
    NetEndpoint endpoints[kMaxNetEndpoints] = {};
};

// Adds the items of a net_send (`sending`: output jacks, even numbers) or
// net_recv (input jacks, odd) value to `config`. False with `error` saying
// what is wrong; a second item for the same jack and media is an error.
bool parse_net_endpoints(std::string_view text, bool sending, NetConfig &config,
                         std::string &error);

// The endpoint of `media` for jack `jack` of card `card`; nullptr when the
// jack has none.
const NetEndpoint *find_endpoint(const NetConfig &config, unsigned card, unsigned jack,
                                 NetMedia media);

// "a.b.c.d:port" of an address (":port" left out for port 0).
std::string address_text(const NetAddress &address);

bool is_multicast(uint32_t address);

} // namespace kx::board
