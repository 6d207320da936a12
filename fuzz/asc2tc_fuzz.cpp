// Timecode text of any length and content: kx_asc2tc must give a word of
// decimal BCD digits and never read past the text; kx_tc2asc must never
// write past a buffer of any size.
#include <zaqoem.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    uint32_t word = 0;
    if (kx_asc2tc(nullptr, text.c_str(), &word) != KX_OK)
        __builtin_trap();
    for (unsigned shift = 0; shift < 32; shift += 4)
        if (((word >> shift) & 0xf) > 9)
            __builtin_trap();

    uint32_t tc = 0;
    std::memcpy(&tc, data, size < sizeof tc ? size : sizeof tc);
    int capacity = size > 0 ? data[size - 1] % 16 : 0;
    auto buffer = std::make_unique<char[]>(capacity > 0 ? static_cast<size_t>(capacity) : 1);
    if (kx_tc2asc(nullptr, tc, buffer.get(), capacity) != KX_OK)
        __builtin_trap();
    if (capacity > 0 && std::strlen(buffer.get()) >= static_cast<size_t>(capacity))
        __builtin_trap();
    return 0;
}
