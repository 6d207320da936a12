// The picture-processing and security state of a virtual card.
#pragma once

#include "zaqoem/picture.h"

#include <cstddef>
#include <cstdint>

namespace kx::board {

// The look-up tables live in board memory, one area per selector 1..5, at
// the end of the first 4 MiB of the general area; the values are 16 bits
// wide in 32-bit words.
struct LutLayout {
    static constexpr unsigned kTables = 5;
    static constexpr uint32_t kAlignment = 256;
    static constexpr uint32_t kAreaBytes = 4096 * 4;
    static constexpr uint32_t kBase = (uint32_t{4} << 20) - kTables * kAreaBytes;

    static constexpr uint32_t address(uint32_t selector)
    {
        return kBase + (selector - 1) * kAreaBytes;
    }
    static constexpr uint32_t entries(uint32_t selector)
    {
        return selector == KX_LUT_LARGE ? 4096 : 1024;
    }
};
static_assert(LutLayout::kBase % LutLayout::kAlignment == 0);

struct LutState {
    uint32_t command = 0;     // the command word of the last activation
    uint32_t active_mask = 0; // bit s: table s is in use
    uint32_t activations = 0;
};

struct MixerState {
    int32_t mode = 0, param = 0, start = 0, end = 0, nframes = 0;
    int32_t edge = 0, edgeparam = 0, width = 0;
    int32_t porta = 0, portb = 1, portc = 0;
    int32_t xzoom = 0x10000, yzoom = 0x10000, xpanning = 0, ypanning = 0, zoomflags = 0;
};

struct OverlayEntry {
    static constexpr size_t kTextBytes = 256;
    uint32_t used = 0;
    int32_t xoffset = 0, yoffset = 0, xsize = 0, ysize = 0;
    uint32_t textcolor = 0, backcolor = 0;
    int32_t flags = 0;
    char text[kTextBytes] = {};
};

struct MatrixState {
    uint32_t mode = 13; // the identity until a matrix is set
    int32_t values[20] = {};
    int32_t extra = 0;
    uint32_t exchange[2] = {};
    uint32_t ex_mode = 0;
    int32_t ex_values[36] = {};
    int32_t ex_extra = 0;
};

// A key slot keeps the key's identity, length and digest; the key itself
// is never stored.
struct KeySlot {
    uint32_t used = 0;
    uint32_t keyid = 0;
    uint32_t flags = 0;
    uint32_t length = 0;
    uint8_t digest[32] = {};
};

struct SecurityState {
    static constexpr unsigned kSlots = 16;
    KeySlot slots[kSlots];
    uint32_t last_loaded = kSlots; // kSlots: no key loaded yet
};

struct PictureState {
    static constexpr unsigned kOverlays = 16;
    LutState lut;
    MixerState mixer;
    OverlayEntry overlays[kOverlays];
    MatrixState matrix;
    SecurityState security;
};

} // namespace kx::board
