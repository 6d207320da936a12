#include "fifo/hdcam_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

using kx::fifo::hdcam_demux;
using kx::fifo::hdcam_mux;

std::vector<int32_t> iota(size_t count)
{
    std::vector<int32_t> v(count);
    std::iota(v.begin(), v.end(), 0);
    return v;
}

TEST(HdcamOrder, OneGroupGoesToTheTwoHalves)
{
    const std::vector<int32_t> source = iota(32);
    std::vector<int32_t> muxed(32, -1);
    hdcam_mux(muxed.data(), source.data(), 128);
    const std::vector<int32_t> expected = {0,  16, 1,  17, 2,  18, 3,  19, 4,  20, 5,
                                           21, 6,  22, 7,  23, 8,  24, 9,  25, 10, 26,
                                           11, 27, 12, 28, 13, 29, 14, 30, 15, 31};
    EXPECT_EQ(muxed, expected);
    std::vector<int32_t> back(32, -1);
    hdcam_demux(back.data(), muxed.data(), 128);
    EXPECT_EQ(back, source);
}

TEST(HdcamOrder, GroupsFillEachHalfInTurn)
{
    const std::vector<int32_t> source = iota(96); // three groups, halves of 48 samples
    std::vector<int32_t> muxed(96, -1);
    hdcam_mux(muxed.data(), source.data(), 384);
    const struct {
        size_t index;
        int32_t sample;
    } cases[] = {
        {0, 0},   {1, 16},  {15, 23}, // group 0, first half
        {16, 32}, {17, 48}, {31, 55}, // group 1, first half
        {32, 64}, {47, 87},           // group 2, first half
        {48, 8},  {49, 24}, {63, 31}, // group 0, second half
        {64, 40}, {65, 56}, {95, 95}, // groups 1 and 2, second half
    };
    for (const auto &c : cases)
        EXPECT_EQ(muxed[c.index], c.sample) << "index " << c.index;
    std::vector<int32_t> back(96, -1);
    hdcam_demux(back.data(), muxed.data(), 384);
    EXPECT_EQ(back, source);
}

// A size that is not a whole number of groups: whole groups as always, the
// tail split at the half; nothing past the size is read or written, and
// demux restores every byte.
TEST(HdcamOrder, PartialGroupStaysWithinTheSize)
{
    constexpr uint8_t kGuard = 0xa5;
    constexpr size_t kSlack = 65; // odd: off the sample alignment
    for (size_t size : {1u, 4u, 63u, 64u, 100u, 127u, 129u, 192u, 200u, 254u, 255u, 1000u}) {
        std::vector<uint8_t> source(size + 2 * kSlack, kGuard), muxed(source.size(), kGuard),
            back(source.size(), kGuard);
        for (size_t i = 0; i < size; ++i)
            source[kSlack + i] = static_cast<uint8_t>(i * 7 + 1);
        uint8_t *in = source.data() + kSlack;
        hdcam_mux(muxed.data() + kSlack, in, size);
        hdcam_demux(back.data() + kSlack, muxed.data() + kSlack, size);
        for (size_t i = 0; i < kSlack; ++i) {
            ASSERT_EQ(muxed[i], kGuard) << "size " << size;
            ASSERT_EQ(muxed[kSlack + size + i], kGuard) << "size " << size;
            ASSERT_EQ(back[kSlack + size + i], kGuard) << "size " << size;
        }
        EXPECT_EQ(std::memcmp(back.data() + kSlack, in, size), 0) << "size " << size;
    }

    // 192 bytes: one group, then 64 bytes split at the half (96 bytes).
    const std::vector<int32_t> source = iota(48);
    std::vector<int32_t> muxed(48, -1);
    hdcam_mux(muxed.data(), source.data(), 192);
    EXPECT_EQ(muxed[1], 16);
    EXPECT_EQ(muxed[24], 8);
    EXPECT_EQ(std::vector<int32_t>(muxed.begin() + 16, muxed.begin() + 24),
              std::vector<int32_t>({32, 33, 34, 35, 36, 37, 38, 39}));
    EXPECT_EQ(std::vector<int32_t>(muxed.begin() + 40, muxed.end()),
              std::vector<int32_t>({40, 41, 42, 43, 44, 45, 46, 47}));
}

} // namespace
