// Ancillary packet kinds, the AFD and bar data payload, the FIFO's order.
#include "ancillary.h"

#include <algorithm>

namespace zaqgst {

namespace {

// Classifies packets by their identifiers, converts the AFD and bar payload to and from AfdBar,
// and sorts packets for the FIFO. parse_afd_bar and pack_afd_bar share one layout: code and aspect
// in byte 0, bar flags in byte 3, the two edges big-endian in bytes 4 to 7.
constexpr size_t kAfdBarBytes = 8;
constexpr uint8_t kBarTop = 0x80, kBarBottom = 0x40, kBarLeft = 0x20, kBarRight = 0x10;

} // namespace

AncKind kind_of(uint8_t did, uint8_t sdid)
{
    if (did == kDidCaption && sdid == kSdidCaption708)
        return AncKind::kCaption708;
    if (did == kDidAfdBar && sdid == kSdidAfdBar)
        return AncKind::kAfdBar;
    return AncKind::kOther;
}

bool parse_afd_bar(const uint8_t *data, size_t size, AfdBar &out)
{
    // Longer payloads are accepted and the bytes after the eighth ignored.
    if (size < kAfdBarBytes)
        return false;
    out = AfdBar{};
    // Byte 0 of 0x44 gives code 8 and, from bit 2, a wide picture; packing those two gives 0x44
    // again.
    out.afd = (data[0] >> 3) & 0x0f;
    out.wide = (data[0] & 0x04) != 0;
    uint8_t flags = data[3];
    out.bars = (flags & (kBarTop | kBarBottom | kBarLeft | kBarRight)) != 0;
    // With no flag set this stays true, the default of AfdBar.
    out.letterbox = (flags & (kBarLeft | kBarRight)) == 0;
    out.bar1 = static_cast<uint16_t>(data[4] << 8 | data[5]);
    out.bar2 = static_cast<uint16_t>(data[6] << 8 | data[7]);
    return true;
}

std::vector<uint8_t> pack_afd_bar(const AfdBar &afd)
{
    std::vector<uint8_t> data(kAfdBarBytes, 0);
    data[0] = static_cast<uint8_t>((afd.afd & 0x0f) << 3 | (afd.wide ? 0x04 : 0));
    // Without bars, bytes 3 to 7 stay zero, which parses back as no bars.
    if (afd.bars) {
        data[3] = afd.letterbox ? kBarTop | kBarBottom : kBarLeft | kBarRight;
        data[4] = static_cast<uint8_t>(afd.bar1 >> 8);
        data[5] = static_cast<uint8_t>(afd.bar1);
        data[6] = static_cast<uint8_t>(afd.bar2 >> 8);
        data[7] = static_cast<uint8_t>(afd.bar2);
    }
    return data;
}

void order_for_fifo(std::vector<AncPacket> &packets)
{
    std::stable_sort(packets.begin(), packets.end(), [](const AncPacket &a, const AncPacket &b) {
        return a.field != b.field ? a.field < b.field : a.line < b.line;
    });
}

} // namespace zaqgst
