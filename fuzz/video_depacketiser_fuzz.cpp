// Packets of any shape into the RFC 4175 depacketiser: a frame buffer of
// exactly the format's size (the sanitizer catches any write beyond it),
// every packet truncated, oversized or lying. The first byte picks the
// format; then packets as a 16-bit big-endian length and its bytes.
#include "board/net/rfc4175.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>

using namespace kx::board::net;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static constexpr VideoFormat kFormats[] = {
        {8, 2, 8, false}, {6, 4, 10, false}, {4, 3, 8, true}, {12, 5, 10, true}, {2, 1, 10, false},
    };
    const VideoFormat format = kFormats[data[0] % std::size(kFormats)];
    auto frame = std::make_unique<uint8_t[]>(wire_frame_bytes(format));
    VideoDepacketiser receiver(format, frame.get());
    VideoFrameDone done;
    for (size_t at = 1; at + 2 <= size;) {
        const size_t length = std::min<size_t>(size_t{data[at]} << 8 | data[at + 1], size - at - 2);
        auto packet =
            std::make_unique<uint8_t[]>(length + 1); // its own allocation: a read past it is caught
        std::copy_n(data + at + 2, length, packet.get());
        if (receiver.push(packet.get(), length, done) == VideoDepacketiser::Push::finished_before)
            receiver.push(packet.get(), length, done);
        at += 2 + length;
    }
    receiver.flush(done);
    const VideoReceiveCounts &counts = receiver.counts();
    if (counts.damaged + counts.refused > counts.frames)
        __builtin_trap();
    return 0;
}
