// ANC lists of any content: fetching walks only inside the list and ends;
// appending any packet keeps the list inside its capacity and readable.
#include "fifo/anclist.h"

#include "zaqoem/errors.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint32_t> list(size / 4);
    if (!list.empty())
        std::memcpy(list.data(), data, list.size() * 4);
    kx::fifo::AncListState state;
    kx::fifo::anc_list_rewind(list.size(), state);
    kx_fifo_ancpacket packet{};
    size_t fetched = 0;
    while (kx::fifo::anc_list_fetch(list.data(), list.size(), state, packet) == KX_OK) {
        if (++fetched > list.size() || packet.datacount > KX_FIFO_ANC_MAXDATA)
            __builtin_trap();
    }

    // The same bytes as packets to append to a list of the same size.
    std::vector<uint32_t> out(list.size());
    kx::fifo::anc_list_begin(out.data(), out.size(), state);
    for (size_t at = 0; at + 8 <= size; at += 8) {
        kx_fifo_ancpacket p{};
        p.linenr = data[at] | data[at + 1] << 8;
        p.field = data[at + 2] % 4;
        p.datacount = data[at + 3];
        p.vanc = data[at + 4] & 1;
        p.did = data[at + 5];
        p.sdid = data[at + 6];
        kx::fifo::anc_list_append(out.data(), out.size(), state, p, data[at + 7] & 1);
        if (!out.empty() && state.position >= out.size())
            __builtin_trap();
    }
    kx::fifo::anc_list_rewind(out.size(), state);
    fetched = 0;
    while (kx::fifo::anc_list_fetch(out.data(), out.size(), state, packet) == KX_OK)
        if (++fetched > out.size())
            __builtin_trap();
    return 0;
}
