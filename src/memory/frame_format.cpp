#include "memory/frame_format.h"

namespace kx::memory {

std::optional<TransferType> transfer_type(uint32_t type_field)
{
    auto frame = [](uint32_t type_index, bool extended = false) {
        return TransferType{type_index, 1, false, true, false, extended};
    };
    auto aux = [](uint32_t selector) {
        return TransferType{kAuxTypeIndex, selector, true, true, false, false};
    };
    switch (type_field) {
    case 0x00000: return frame(0);
    case 0x10000: return frame(2);
    case 0x20000: return frame(4);
    case 0x30000: return frame(1);
    case 0x40000: return frame(5);
    case 0x50000: return TransferType{13, 1, false, false, true, false};
    case 0x60000: return TransferType{14, 256, false, false, false, false};
    case 0x70000: return frame(6);
    case 0x80000: return frame(7);
    case 0x90000: return frame(8);
    case 0xa0000: return frame(15);
    case 0xb0000: return frame(16);
    case 0xc0000: return frame(17);
    case 0xd0000: return frame(18);
    case 0xe0000: return frame(19);
    case 0xf0000: return frame(20);
    case 0x100000: return frame(25, true);
    case 0x110000: return frame(23, true);
    case 0x120000: return frame(26, true);
    case 0x130000: return frame(24, true);
    case 0x140000: return frame(22, true);
    case 0x1000000: return aux(0x10000);
    case 0x2000000: return aux(0x20000);
    case 0x3000000:
    case 0x3010000: return TransferType{2, 2, false, true, false, false};
    case 0x4000000: return aux(0x40000);
    case 0x5000000: return aux(0x80000);
    case 0x6000000: return aux(0x100000);
    case 0x7000000: return aux(0x200000);
    case 0x8000000: return aux(0x400000);
    case 0x9000000: return aux(0x800000);
    case 0xa000000: return aux(kAuxSelectors);
    default: return std::nullopt;
    }
}

std::optional<uint32_t> datasize_packing(uint32_t datasize)
{
    static constexpr uint8_t kPackings[12] = {0, 2, 3, 4, 5, 6, 1, 8, 7, 11, 10, 9};
    if (datasize >= 12)
        return std::nullopt;
    return kPackings[datasize];
}

std::optional<uint64_t> stored_size(uint32_t format, uint32_t X, uint32_t Y, uint32_t x,
                                    uint32_t mask)
{
    const uint64_t pixels = uint64_t{X} * Y;
    uint64_t n;
    switch (type_index_of(format)) {
    case 0:
    case 15:
    case 18: n = 2 * pixels; break;
    case 1:
    case 4:
    case 6:
    case 16:
    case 23: n = 3 * pixels; break;
    case 2:
    case 8:
    case 22:
    case 24:
    case 25:
    case 26: n = pixels; break;
    case 5:
    case 7:
    case 17:
    case 19:
    case 20: n = 4 * pixels; break;
    case kAuxTypeIndex: n = x; break;
    default: return std::nullopt;
    }
    uint64_t size;
    switch (packing_of(format)) {
    case 0: size = n; break;
    case 1:
    case 6:
    case 8:
    case 10:
    case 11: size = 4 * n / 3; break;
    case 2:
    case 3: size = 2 * n; break;
    case 4:
    case 5: size = 4 * n; break;
    case 7:
    case 9: size = 3 * n / 2; break;
    default: return std::nullopt;
    }
    if (mask)
        size = (size + mask) & ~uint64_t{mask};
    return size;
}

} // namespace kx::memory
