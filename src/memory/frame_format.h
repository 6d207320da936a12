// Format words of stored frames and of host transfers: what a transfer mode
// selects, and how many bytes a frame takes in a format. Pure.
#pragma once

#include <cstdint>
#include <optional>

namespace kx::memory {

// A format word: type index in bits 0-7, packing code in bits 8-15.
constexpr uint32_t format_word(uint32_t type_index, uint32_t packing)
{
    return (type_index & 0xff) | (packing & 0xff) << 8;
}
constexpr uint32_t type_index_of(uint32_t format) { return format & 0xff; }
constexpr uint32_t packing_of(uint32_t format) { return format >> 8 & 0xff; }

constexpr uint32_t kAuxTypeIndex = 12;
constexpr uint32_t kAuxSelectors = 0xff0000;

// What the type field of a transfer mode selects.
struct TransferType {
    uint32_t type_index;
    uint32_t selector;   // region of the frame (command 49)
    bool aux;            // an auxiliary part: no geometry check, word-30 format
    bool repack;         // false: moved as it is, whatever the data size
    bool needs_readback; // read back only when the board allows it
    bool extended;       // the deep formats the second backend lacks
};

// The type field (mode AND 0xffff0000); nothing for an unknown one.
std::optional<TransferType> transfer_type(uint32_t type_field);

// The packing code of a data-size field; nothing above 11.
std::optional<uint32_t> datasize_packing(uint32_t datasize);

// Bytes of a frame of `format` at frame size X x Y (`x`: the caller's
// xsize, the component count of the auxiliary parts), rounded up by the
// alignment mask. Nothing when the format's type index or packing code has
// no size.
std::optional<uint64_t> stored_size(uint32_t format, uint32_t X, uint32_t Y, uint32_t x,
                                    uint32_t mask);

} // namespace kx::memory
