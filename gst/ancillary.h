// Ancillary packets of a frame as the FIFO carries them, and the AFD and
// bar data packet's payload (DID 0x41, SDID 0x05: eight bytes, the AFD
// code and aspect flag, then which bars and their two edges). Pure logic:
// no board and no GStreamer object in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zaqgst {

struct AncPacket {
    uint32_t line = 0;
    int field = 0; // 0: the frame (progressive) or field 1; 1: field 2
    bool vanc = true;
    uint8_t did = 0, sdid = 0;
    std::vector<uint8_t> data; // at most 255 bytes
};

// What a packet holds, by its identifiers.
enum class AncKind { kCaption708, kAfdBar, kOther };
AncKind kind_of(uint8_t did, uint8_t sdid);
constexpr uint8_t kDidCaption = 0x61, kSdidCaption708 = 0x01;
constexpr uint8_t kDidAfdBar = 0x41, kSdidAfdBar = 0x05;
// The lines the elements put their packets on (in each field).
constexpr uint32_t kLineCaption = 9, kLineAfdBar = 11;

struct AfdBar {
    uint8_t afd = 0;             // the 4-bit AFD code
    bool wide = false;           // the coded frame is 16:9 (else 4:3)
    bool bars = false;           // bar data present
    bool letterbox = true;       // top and bottom bars, else left and right
    uint16_t bar1 = 0, bar2 = 0; // end of the top (left) bar, start of the bottom (right) one
};
// false when the payload is too short to be one.
bool parse_afd_bar(const uint8_t *data, size_t size, AfdBar &out);
std::vector<uint8_t> pack_afd_bar(const AfdBar &afd);

// Puts packets in the order the FIFO's ANC list takes them: field 1's,
// then field 2's, each field by ascending line (stable among equal lines).
void order_for_fifo(std::vector<AncPacket> &packets);

} // namespace zaqgst
