// Storage geometry of any mode word, flags and input record: one of its
// results, a record whose sizes hold together, never more written than the
// caller's size, and the board-free path never touching a handle.
#include <zaqoem.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 12)
        return 0;
    uint32_t mode, flags, record;
    std::memcpy(&mode, data, 4);
    std::memcpy(&flags, data + 4, 4);
    std::memcpy(&record, data + 8, 4);
    // The input record: the rest of the bytes, zero-padded.
    kx_storage_info pin{};
    std::memcpy(&pin, data + 12, std::min(size - 12, sizeof pin));
    const int record_size = KX_STORAGE_INFO_BYTES + static_cast<int>(record % 64);
    std::vector<uint8_t> out(static_cast<size_t>(record_size) + 16, 0xa5);
    const int use_pin = flags & 0x100 ? 0 : 1;
    const int call_flags = static_cast<int>(flags & 0x1f) | KX_STORAGE_OFFLINE;
    int result =
        kx_storage_status(nullptr, static_cast<int>(mode), use_pin ? &pin : nullptr,
                          reinterpret_cast<kx_storage_info *>(out.data()), record_size, call_flags);
    for (size_t i = static_cast<size_t>(record_size); i < out.size(); ++i)
        if (out[i] != 0xa5)
            __builtin_trap();
    switch (result) {
    case KX_OK:
    case KX_ERROR_PROGRAM: {
        kx_storage_info info;
        std::memcpy(&info, out.data(), sizeof info);
        if (info.size != KX_STORAGE_INFO_BYTES ||
            info.buffersize != static_cast<uint32_t>(info.fieldsize[0] + info.fieldsize[1]))
            __builtin_trap();
        if (info.grouppixels == 0 || info.groupbytes == 0)
            __builtin_trap();
        break;
    }
    case KX_ERROR_PARAMETER:
    case KX_ERROR_WRONGMODE: break;
    default: __builtin_trap();
    }
    return 0;
}
