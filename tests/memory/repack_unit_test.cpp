/*
 * Checks repack, which converts components between numbered packings, first against bytes written
 * by hand and then against a separate reference implementation. The hand-written groups are also
 * read through the reference, so that its reading of components is tested before the random
 * comparison relies on it. Smaller tests settle truncation, partial groups and refused pairs. The
 * last test chooses kernels, run layout and table itself, through repack_with, and compares whole
 * buffers so that stray writes show too.
 */
#include "memory/repack.h"
#include "memory/repack_kernels.h"
#include "support/repack_reference.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using kx::memory::RepackTable;
using Bytes = std::vector<uint8_t>;

struct Flavour {
    const char *name;
    const kx::memory::KernelTable *kernels;
};

// Every kernel flavour this machine runs.
std::vector<Flavour> flavours()
{
    std::vector<Flavour> all;
    // A flavour without kernels here gives null and is skipped, because the last test dereferences
    // the pointer.
    for (kx::memory::Flavour flavour : kx::memory::kFlavours)
        if (const kx::memory::KernelTable *kernels = kx::memory::kernels_of(flavour))
            all.push_back({kx::memory::flavour_name(flavour), kernels});
    return all;
}

// Writes the low byte first on any machine: 0xbeef becomes ef be, the layout of packing 3.
Bytes le16(const std::vector<uint16_t> &values)
{
    Bytes bytes;
    for (uint16_t v : values)
        bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)});
    return bytes;
}

// One group of each packing, byte for byte, with its components at their
// own precision.
struct Layout {
    int packing;
    std::vector<uint32_t> components;
    Bytes bytes;
};

// In packing 6, 0x201 | 0x0f5 << 10 | 0x38c << 20 makes 0x38c3d601, stored low byte first; packing
// 11 stores the same word high byte first. Packing 8 shifts by 22, 12 and 2, which makes
// 0x804f5e30 with two padding bits at the bottom, and packing 10 reverses its bytes. Packing 1
// gives the top eight bits of each component a byte and gathers the low pairs in the fourth. The
// 32-bit components have zero low halves, so passing through 16 bits loses nothing.
const Layout kLayouts[] = {
    {0, {0xa5}, {0xa5}},
    {1, {0x201, 0x0f5, 0x38c}, {0x80, 0x3d, 0xe3, 0x05}},
    {2, {0xbeef}, {0xbe, 0xef}},
    {3, {0xbeef}, {0xef, 0xbe}},
    {4, {0xbeef0000}, {0xbe, 0xef, 0x00, 0x00}},
    {5, {0xbeef0000}, {0x00, 0x00, 0xef, 0xbe}},
    {6, {0x201, 0x0f5, 0x38c}, {0x01, 0xd6, 0xc3, 0x38}},
    {7, {0xabc, 0x123}, {0xab, 0xc1, 0x23}},
    {8, {0x201, 0x0f5, 0x38c}, {0x80, 0x4f, 0x5e, 0x30}},
    {9,
     {0x001, 0x802, 0x403, 0xc04, 0x205, 0xa06, 0x607, 0xe08},
     {0x03, 0x80, 0x20, 0x01, 0x62, 0x05, 0xc0, 0x44, 0xe0, 0x86, 0x07, 0xa0}},
    {10, {0x201, 0x0f5, 0x38c}, {0x30, 0x5e, 0x4f, 0x80}},
    {11, {0x201, 0x0f5, 0x38c}, {0x38, 0xc3, 0xd6, 0x01}},
};

// The components of a layout as 16-bit values aligned at bit 15.
Bytes as_16bit(const Layout &layout)
{
    // A 10-bit 0x201 becomes 0x201 << 6 = 0x8040, and the 32-bit 0xbeef0000 keeps its upper half,
    // 0xbeef.
    unsigned bits = kxtest::kReferencePackings[layout.packing].bits;
    std::vector<uint16_t> values;
    for (uint32_t c : layout.components)
        values.push_back(uint16_t(bits > 16 ? c >> (bits - 16) : c << (16 - bits)));
    return le16(values);
}

// Both directions go through packing 3 and each is compared with fixed bytes, so an error in
// unpacking cannot be hidden by the same error in packing.
TEST(Repack, EachPackingsGroupLayout)
{
    for (const Layout &layout : kLayouts) {
        SCOPED_TRACE("packing " + std::to_string(layout.packing));
        for (unsigned k = 0; k < layout.components.size(); ++k)
            EXPECT_EQ(kxtest::reference_get(layout.packing, layout.bytes.data(), k),
                      layout.components[k]);

        Bytes wide(layout.components.size() * 2);
        EXPECT_EQ(kx::memory::repack(wide.data(), wide.size(), 3, layout.bytes.data(),
                                     layout.bytes.size(), layout.packing),
                  KX_OK);
        EXPECT_EQ(wide, as_16bit(layout));
        if (layout.packing == 10 || layout.packing == 11)
            continue; // nothing converts into them
        // The 0xee fill exposes any byte that repack fails to write, padding included.
        Bytes packed(layout.bytes.size(), 0xee);
        Bytes source = as_16bit(layout);
        EXPECT_EQ(kx::memory::repack(packed.data(), packed.size(), layout.packing, source.data(),
                                     source.size(), 3),
                  KX_OK);
        EXPECT_EQ(packed, layout.bytes);
    }
    // Between the 32-bit packings all 32 bits move.
    Bytes big = {0xde, 0xad, 0xbe, 0xef}, little(4);
    EXPECT_EQ(kx::memory::repack(little.data(), 4, 5, big.data(), 4, 4), KX_OK);
    EXPECT_EQ(little, (Bytes{0xef, 0xbe, 0xad, 0xde}));
}

// Components stay aligned at their top bit when the width changes. In the first case 0xff, 0x01
// and 0x80 become 0x3fc, 0x004 and 0x200, which make the word 0x200013fc, stored low byte first.
// In the third, 10-bit 3 falls to 0 and 4 becomes 1.
TEST(Repack, WidensWithZerosNarrowsByTruncation)
{
    struct Case {
        int dst, src;
        Bytes source, expected;
    } cases[] = {
        // 8 bit to 10 bit: v * 4; back: v / 4, truncated.
        {6, 0, {0xff, 0x01, 0x80}, {0xfc, 0x13, 0x00, 0x20}},
        {0, 6, {0xff, 0xff, 0xff, 0x3f}, {0xff, 0xff, 0xff}},
        {0, 6, {0x03, 0x10, 0x00, 0x00}, {0x00, 0x01, 0x00}},
        // 16 bit to 12 bit drops the low nibble; 8 bit to 32 bit is v << 24.
        {7, 3, {0xff, 0xab, 0x0f, 0x12}, {0xab, 0xf1, 0x20}},
        {5, 0, {0x81}, {0x00, 0x00, 0x00, 0x81}},
        {2, 4, {0x12, 0x34, 0x56, 0x78}, {0x12, 0x34}},
        // 8 to 6: padding bits written as zero.
        {8, 6, {0xff, 0xff, 0xff, 0xff}, {0xff, 0xff, 0xff, 0xfc}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.dst) + " <- " + std::to_string(c.src));
        Bytes out(c.expected.size(), 0xee);
        EXPECT_EQ(kx::memory::repack(out.data(), out.size(), c.dst, c.source.data(),
                                     c.source.size(), c.src),
                  KX_OK);
        EXPECT_EQ(out, c.expected);
    }
}

// Whole components count even when their group is unfinished: 11 bytes of packing 9 are 88 bits,
// and 88 / 12 gives 7. A number that names no packing counts as 0.
TEST(Repack, CountsAndPartialGroups)
{
    struct Case {
        int packing;
        uint64_t bytes, components;
    } counts[] = {{0, 7, 7}, {3, 7, 3},  {5, 9, 2},  {6, 5, 3},    {1, 16, 12},
                  {7, 4, 2}, {9, 11, 7}, {9, 12, 8}, {12, 100, 0}, {-1, 100, 0}};
    for (const Case &c : counts) {
        SCOPED_TRACE(c.packing);
        EXPECT_EQ(kx::memory::components_in(c.packing, c.bytes), c.components);
    }
    EXPECT_EQ(kx::memory::bytes_for(6, 3840 * 2), 10240u);
    EXPECT_EQ(kx::memory::bytes_for(9, 8), 12u);
    EXPECT_EQ(kx::memory::bytes_for(12, 8), 0u);

    // Seven 8-bit components make two whole 10-bit groups; the seventh
    // component and the destination's last word stay as they were.
    Bytes source = {1, 2, 3, 4, 5, 6, 7};
    // Twelve bytes have room for nine components, so the source sets the limit. The first word is
    // 4 | 8 << 10 | 12 << 20 = 0x00c02004.
    Bytes out(12, 0xee);
    EXPECT_EQ(kx::memory::repack(out.data(), out.size(), 6, source.data(), source.size(), 0),
              KX_OK);
    Bytes expected = {0x04, 0x20, 0xc0, 0x00, 0x10, 0x50, 0x80, 0x01, 0xee, 0xee, 0xee, 0xee};
    EXPECT_EQ(out, expected);
    // Eleven bytes of packing 9 hold seven components: no whole group.
    Bytes twelve_bit(11, 0x5a), wide(16, 0xee);
    EXPECT_EQ(kx::memory::repack(wide.data(), wide.size(), 3, twelve_bit.data(), twelve_bit.size(),
                                 9),
              KX_OK);
    EXPECT_EQ(wide, Bytes(16, 0xee));
}

// Support depends on direction and table: 3 from 10 works by default but not with the second
// backend. Unknown packings and known pairs without a conversion fail with the same code.
TEST(Repack, PairsWithoutConversionFailAndLeaveTheDestination)
{
    struct Case {
        int dst, src;
        RepackTable table;
    } cases[] = {
        {10, 3, RepackTable::standard},       {11, 11, RepackTable::standard},
        {0, 7, RepackTable::standard},        {0, 9, RepackTable::standard},
        {9, 0, RepackTable::standard},        {4, 6, RepackTable::standard},
        {12, 3, RepackTable::standard},       {3, -1, RepackTable::standard},
        {3, 10, RepackTable::second_backend}, {3, 11, RepackTable::second_backend},
    };
    Bytes source(64, 0x5a);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.dst) + " <- " + std::to_string(c.src));
        EXPECT_FALSE(kx::memory::repack_supported(c.dst, c.src, c.table));
        Bytes out(64, 0xee);
        EXPECT_EQ(kx::memory::repack(out.data(), out.size(), c.dst, source.data(), source.size(),
                                     c.src, c.table),
                  KX_ERROR_PROGRAM);
        EXPECT_EQ(out, Bytes(64, 0xee));
    }
    // The second backend keeps every other pair.
    EXPECT_TRUE(kx::memory::repack_supported(3, 10));
    EXPECT_TRUE(kx::memory::repack_supported(3, 9, RepackTable::second_backend));
    EXPECT_TRUE(kx::memory::repack_supported(8, 6, RepackTable::second_backend));
}

// Random frames of odd sizes, both ends of each buffer exact (so that the
// sanitizer build sees any access beyond them) and at odd addresses: every
// pair, known or not, in every flavour, run layout and table, gives the
// reference's result and bytes, the untouched tail of the destination
// included.
TEST(Repack, EveryPairMatchesTheReference)
{
    std::mt19937 random(20261230);
    // Rounds 0 to 10 take the small sizes in turn; later ones draw a random size made odd by | 1,
    // at most 20001.
    auto size = [&](unsigned round) -> size_t {
        static const size_t small[] = {0, 1, 2, 3, 4, 5, 7, 11, 12, 13, 23};
        if (round < std::size(small))
            return small[round];
        return std::uniform_int_distribution<size_t>(0, 20000)(random) | 1;
    };
    for (const Flavour &flavour : flavours()) {
        for (size_t runs : kx::memory::kRunChoices) {
            for (RepackTable table : {RepackTable::standard, RepackTable::second_backend}) {
                // Both loops run from -1 up to and including kPackingCount, so numbers outside the
                // packings are tried on either side.
                for (int dst = -1; dst <= kx::memory::kPackingCount; ++dst) {
                    for (int src = -1; src <= kx::memory::kPackingCount; ++src) {
                        SCOPED_TRACE(std::string(flavour.name) + " runs " + std::to_string(runs) +
                                     " " + std::to_string(dst) + " <- " + std::to_string(src));
                        for (unsigned round = 0; round < 16; ++round) {
                            // The sizes run in opposite directions: rounds 0 to 4 pair a small
                            // source with a random destination size, 5 to 10 are small on both
                            // sides, and 11 to 15 pair a random source size with a small
                            // destination.
                            size_t src_size = size(round), dst_size = size(15 - round);
                            // Offsets of 0 to 7 shift the data off the vector's own alignment. The
                            // bytes ahead of the destination are compared too, so a write before
                            // its start is caught.
                            size_t src_offset = random() % 8, dst_offset = random() % 8;
                            Bytes source(src_offset + src_size), target(dst_offset + dst_size);
                            for (auto &b : source)
                                b = uint8_t(random());
                            for (auto &b : target)
                                b = uint8_t(random());
                            // Copied before either side writes, so that bytes which neither of
                            // them touches compare equal.
                            Bytes expected = target;
                            int want =
                                kxtest::reference_repack(expected.data() + dst_offset, dst_size,
                                                         dst, source.data() + src_offset, src_size,
                                                         src, table == RepackTable::second_backend);
                            int got = kx::memory::repack_with(*flavour.kernels, runs,
                                                              target.data() + dst_offset, dst_size,
                                                              dst, source.data() + src_offset,
                                                              src_size, src, table);
                            ASSERT_EQ(got, want) << src_size << " -> " << dst_size;
                            ASSERT_EQ(target, expected) << src_size << " -> " << dst_size;
                        }
                    }
                }
            }
        }
    }
}

} // namespace
