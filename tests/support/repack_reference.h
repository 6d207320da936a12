// A plain, bit-by-bit repack to check the library's kernels against: every
// component bit is looked up where its packing puts it, one at a time.
#pragma once

#include <zaqoem.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kxtest {

struct ReferencePacking {
    unsigned bits;       // precision of one component
    unsigned components; // per group
    unsigned bytes;      // per group
};

// Index = packing code.
inline const ReferencePacking kReferencePackings[12] = {
    {8, 1, 1},  {10, 3, 4}, {16, 1, 2}, {16, 1, 2},  {32, 1, 4}, {32, 1, 4},
    {10, 3, 4}, {12, 2, 3}, {10, 3, 4}, {12, 8, 12}, {10, 3, 4}, {10, 3, 4},
};

// Byte of a 32-bit word that holds word bit `bit`, for either byte order.
inline unsigned word_byte(unsigned bit, bool big_endian)
{
    return big_endian ? 3 - bit / 8 : bit / 8;
}

// Where bit `bit` (0 = least significant) of component `k` of a group sits:
// byte offset in the group and bit in that byte.
inline void locate_bit(int packing, unsigned k, unsigned bit, unsigned &byte, unsigned &in_byte)
{
    unsigned position = 0; // bit position in the group's word, when it has one
    switch (packing) {
    case 0: byte = 0, in_byte = bit; return;
    case 1:
        if (bit >= 2)
            byte = k, in_byte = bit - 2;
        else
            byte = 3, in_byte = 2 * k + bit;
        return;
    case 2:
    case 4: byte = word_byte(bit, true) - (packing == 2 ? 2 : 0), in_byte = bit % 8; return;
    case 3:
    case 5: byte = bit / 8, in_byte = bit % 8; return;
    case 6:
    case 11:
        position = 10 * k + bit;
        byte = word_byte(position, packing == 11), in_byte = position % 8;
        return;
    case 8:
    case 10:
        position = 22 - 10 * k + bit;
        byte = word_byte(position, packing == 8), in_byte = position % 8;
        return;
    case 7: // a 24-bit big-endian number, c0 in its top 12 bits
        position = 12 - 12 * k + bit;
        byte = 2 - position / 8, in_byte = position % 8;
        return;
    case 9: // three big-endian words filled from bit 0 of word 0 upward
        position = 12 * k + bit;
        byte = 4 * (position / 32) + word_byte(position % 32, true), in_byte = position % 8;
        return;
    }
}

inline uint32_t reference_get(int packing, const uint8_t *group, unsigned k)
{
    uint32_t value = 0;
    for (unsigned bit = 0; bit < kReferencePackings[packing].bits; ++bit) {
        unsigned byte, in_byte;
        locate_bit(packing, k, bit, byte, in_byte);
        value |= uint32_t((group[byte] >> in_byte) & 1) << bit;
    }
    return value;
}

inline void reference_put(int packing, uint8_t *group, unsigned k, uint32_t value)
{
    for (unsigned bit = 0; bit < kReferencePackings[packing].bits; ++bit) {
        unsigned byte, in_byte;
        locate_bit(packing, k, bit, byte, in_byte);
        group[byte] = uint8_t((group[byte] & ~(1u << in_byte)) | ((value >> bit) & 1) << in_byte);
    }
}

// The conversions that exist, [destination] lists sources (-1 ends a list).
inline bool reference_supported(int dst, int src, bool second_backend = false)
{
    static const int sources[12][13] = {
        {0, 1, 2, 3, 4, 5, 6, 8, 10, 11, -1},
        {0, 1, 2, 3, 6, -1},
        {0, 1, 2, 3, 4, 5, 6, 7, 8, -1},
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -1},
        {0, 2, 3, 4, 5, -1},
        {0, 2, 3, 4, 5, -1},
        {0, 1, 2, 3, 6, -1},
        {0, 2, 3, 7, -1},
        {0, 1, 2, 3, 6, 8, -1},
        {3, 9, -1},
        {-1},
        {-1},
    };
    if (dst < 0 || dst > 11 || src < 0 || src > 11)
        return false;
    if (second_backend && dst == 3 && (src == 10 || src == 11))
        return false;
    for (const int *s = sources[dst]; *s >= 0; ++s)
        if (*s == src)
            return true;
    return false;
}

inline int reference_repack(uint8_t *dst, size_t dst_size, int dst_packing, const uint8_t *src,
                            size_t src_size, int src_packing, bool second_backend = false)
{
    if (!reference_supported(dst_packing, src_packing, second_backend))
        return KX_ERROR_PROGRAM;
    const ReferencePacking &d = kReferencePackings[dst_packing];
    const ReferencePacking &s = kReferencePackings[src_packing];
    uint64_t count = std::min(uint64_t(src_size) * s.components / s.bytes,
                              uint64_t(dst_size) * d.components / d.bytes);
    // A whole group of both sides (their lengths divide one another).
    uint64_t group = std::max(d.components, s.components);
    count -= count % group;
    if (dst_packing == src_packing) { // the group bytes as they are, padding included
        std::copy(src, src + count / s.components * s.bytes, dst);
        return KX_OK;
    }
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t *to = dst + i / d.components * d.bytes;
        if (i % d.components == 0)
            std::fill(to, to + d.bytes, uint8_t{0});
        uint32_t value = reference_get(src_packing, src + i / s.components * s.bytes,
                                       unsigned(i % s.components));
        value = d.bits >= s.bits ? value << (d.bits - s.bits) : value >> (s.bits - d.bits);
        reference_put(dst_packing, to, unsigned(i % d.components), value);
    }
    return KX_OK;
}

} // namespace kxtest
