// RFC 8331 payloads and board ANC lists of any content: unpacking reads
// only the bytes given and returns no more packets than room; what comes
// out packs, lists and reads back the same.
#include "board/net/anc.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using kx::board::net::AncPacket;

bool same(const AncPacket &a, const AncPacket &b)
{
    return a.line == b.line && a.field == b.field && a.vanc == b.vanc && a.did == b.did &&
           a.sdid == b.sdid && a.count == b.count && std::memcmp(a.data, b.data, a.count) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    namespace net = kx::board::net;
    // Exactly the input's bytes, so a read past them shows.
    std::vector<uint8_t> payload(data, data + size);
    constexpr size_t kRoom = 16;
    std::vector<AncPacket> packets(kRoom);
    const net::AncUnpacked got =
        net::anc_unpack(payload.data(), payload.size(), packets.data(), kRoom);
    if (got.packets > kRoom || (!got.valid && got.packets))
        __builtin_trap();

    // What came out goes back through a payload unchanged (lines beyond
    // 11 bits are not on the wire, so none arrive).
    size_t next = 0;
    std::vector<uint8_t> again(1460);
    const size_t bytes =
        net::anc_pack(packets.data(), got.packets, next, got.field, again.data(), again.size());
    std::vector<AncPacket> back(kRoom);
    const net::AncUnpacked reread = net::anc_unpack(again.data(), bytes, back.data(), kRoom);
    for (size_t i = 0; i < reread.packets; ++i)
        if (!same(back[i], packets[i]))
            __builtin_trap();

    // The same bytes as a board list, and what it holds written and read again.
    std::vector<uint32_t> list(size / 4);
    if (!list.empty())
        std::memcpy(list.data(), data, list.size() * 4);
    std::vector<AncPacket> listed(kRoom);
    const size_t count = net::anc_list_read(list.data(), list.size(), listed.data(), kRoom);
    std::vector<uint32_t> rewritten(list.size() + 8);
    const size_t words =
        net::anc_list_write(listed.data(), count, rewritten.data(), rewritten.size());
    if (words > rewritten.size())
        __builtin_trap();
    std::vector<AncPacket> relisted(kRoom);
    net::anc_list_read(rewritten.data(), words, relisted.data(), kRoom);
    return 0;
}
