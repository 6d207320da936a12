// Random pairs of packings, sizes, alignments and bytes: every kernel
// flavour gives the bit-by-bit reference's result and bytes, and touches
// nothing beyond either buffer (each ends exactly at its size).
#include "memory/repack.h"
#include "memory/repack_kernels.h"

#include "../tests/support/repack_reference.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// `data` starts `offset` bytes into the allocation and runs to its end. `storage` has to be
// declared first, because members are initialised in declaration order and `data` is computed from
// it.
struct Buffer {
    std::unique_ptr<uint8_t[]> storage;
    uint8_t *data;
    Buffer(size_t offset, size_t size)
        : storage(new uint8_t[offset + size]), data(storage.get() + offset)
    {
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    const int dst_packing = data[0] % 14 - 1; // -1 and 12: no such packing
    const int src_packing = data[1] % 14 - 1;
    const bool second_backend = data[2] & 1;
    // Byte 2 is shared: bit 0 is the backend, bits 1 to 3 and 4 to 6 the offsets, bit 7 part of
    // the run choice. 0xb5 gives the second backend with offsets 2 and 3.
    const size_t dst_offset = (data[2] >> 1) & 7, src_offset = (data[2] >> 4) & 7;
    const size_t dst_size = (size_t{data[3]} << 8 | data[4]) % 20000;
    const uint8_t *source_bytes = data + 5;
    const size_t src_size = size - 5;

    Buffer source(src_offset, src_size);
    if (src_size)
        std::memcpy(source.data, source_bytes, src_size);
    Buffer expected(dst_offset, dst_size);
    // The target below gets the same pattern, so bytes that the reference leaves alone must also
    // survive in each kernel's output.
    for (size_t i = 0; i < dst_size; ++i)
        expected.data[i] = uint8_t(i * 131 + 7);
    const int want = kxtest::reference_repack(expected.data, dst_size, dst_packing, source.data,
                                              src_size, src_packing, second_backend);

    // The index is 0, 1 or 2, so kRunChoices needs at least three entries.
    const size_t runs = kx::memory::kRunChoices[(data[2] >> 7) + (size & 1)];
    for (kx::memory::Flavour flavour : kx::memory::kFlavours) {
        const kx::memory::KernelTable *kernels = kx::memory::kernels_of(flavour);
        if (!kernels)
            continue;
        // A new target for each flavour keeps one kernel's output from hiding what the next failed
        // to write.
        Buffer target(dst_offset, dst_size);
        for (size_t i = 0; i < dst_size; ++i)
            target.data[i] = uint8_t(i * 131 + 7);
        int got = kx::memory::repack_with(*kernels, runs, target.data, dst_size, dst_packing,
                                          source.data, src_size, src_packing,
                                          second_backend ? kx::memory::RepackTable::second_backend
                                                         : kx::memory::RepackTable::standard);
        // The bytes are compared even when both report an error, so a refused request must also
        // leave the reference's bytes.
        if (got != want || (dst_size && std::memcmp(target.data, expected.data, dst_size) != 0))
            __builtin_trap();
    }
    return 0;
}
