// HDCAM re-ordering of any size: mux and demux stay within the size and
// demux restores what mux re-ordered.
#include "fifo/hdcam_order.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t skew = data[0] % 4; // buffers off the sample alignment
    std::vector<uint8_t> source(data + 1, data + size);
    source.resize(std::max(source.size(), skew)); // the skew always lies inside
    const size_t bytes = source.size() > skew ? source.size() - skew : 0;
    std::vector<uint8_t> muxed(bytes + skew), back(bytes + skew);
    muxed.shrink_to_fit();
    back.shrink_to_fit();
    kx::fifo::hdcam_mux(muxed.data() + skew, source.data() + skew, bytes);
    kx::fifo::hdcam_demux(back.data() + skew, muxed.data() + skew, bytes);
    if (bytes && std::memcmp(back.data() + skew, source.data() + skew, bytes) != 0)
        __builtin_trap();
    return 0;
}
