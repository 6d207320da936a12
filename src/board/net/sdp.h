// Session descriptions of the board's network streams: RFC 4566 text with
// the ST 2110 format parameters, one media section per stream (video
// ST 2110-20, audio ST 2110-30, ANC ST 2110-40), written for a sender and
// read back to configure a receiver. Pure: text in, text out. The reader
// takes IPv4 addresses only and checks every number against what the board
// can stream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx::board::net {

enum class SdpMedia { video, audio, anc };

struct SdpStream {
    SdpMedia media = SdpMedia::video;
    std::string destination; // c=: where the packets go (unicast or multicast)
    std::string source;      // the sender's address (source filter)
    uint16_t port = 0;
    uint8_t payload_type = 96; // dynamic, 96-127
    uint8_t ttl = 0;           // multicast only; 0 writes none
    // Video and ANC: the frame rate as exactframerate gives it.
    uint32_t rate_num = 0, rate_den = 1;
    // Video.
    uint32_t width = 0, height = 0;
    uint32_t depth = 10; // 8 or 10
    bool interlaced = false;
    bool segmented = false; // progressive frames sent as two fields (PsF)
    // Audio.
    uint32_t channels = 0; // 1-8
    std::string refclk;    // ts-refclk value; empty: localmac of zeros
};

struct SdpSession {
    uint64_t id = 0;    // o= session id and version
    std::string origin; // o=: the sender's address
    std::string name;   // s=
    std::vector<SdpStream> streams;
};

std::string sdp_write(const SdpSession &session);

// Reads a description; on a fault returns false with `error` naming the
// line and what is wrong with it.
bool sdp_read(std::string_view text, SdpSession &session, std::string &error);

// Whether `text` is a dotted IPv4 address, and whether it is a multicast one.
bool sdp_ipv4(std::string_view text, uint32_t *address = nullptr);
bool sdp_multicast(std::string_view address);

} // namespace kx::board::net
