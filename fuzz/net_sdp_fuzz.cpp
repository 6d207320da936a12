// Session descriptions of any content: the reader ends with a description
// or an error, and a description it accepts is written and read back to
// the same streams.
#include "board/net/sdp.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    namespace net = kx::board::net;
    net::SdpSession session;
    std::string error;
    if (!net::sdp_read(std::string_view(reinterpret_cast<const char *>(data), size), session,
                       error)) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    net::SdpSession again;
    if (!net::sdp_read(net::sdp_write(session), again, error) ||
        again.streams.size() != session.streams.size())
        __builtin_trap();
    for (size_t i = 0; i < session.streams.size(); ++i) {
        const net::SdpStream &a = session.streams[i], &b = again.streams[i];
        if (a.media != b.media || a.port != b.port || a.destination != b.destination ||
            a.width != b.width || a.height != b.height || a.channels != b.channels ||
            a.depth != b.depth)
            __builtin_trap();
    }
    return 0;
}
