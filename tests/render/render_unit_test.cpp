// The board's render kernels and command-list reader, and the job-id
// counter of a context.
#include "board/render/kernels.h"
#include "board/render/kernels_wide.h"
#include "board/render/walker.h"
#include "render/protocol.h"
#include "render/context.h"
#include "render/tables.h"
#include "support/virtual_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

namespace r = kx::board::render;
using kx::render::protocol::tag;

// Fills a buffer with i * step + 3, cut to eight bits. The callers pass odd steps (1, 7, 37, 71),
// so all 256 byte values appear before the pattern repeats and a byte moved by a few places shows
// up as a mismatch.
std::vector<uint8_t> ramp(size_t bytes, unsigned step)
{
    std::vector<uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i)
        v[i] = static_cast<uint8_t>(i * step + 3);
    return v;
}

TEST(RenderKernels, EveryLayoutRoundTripsExactly)
{
    // The mode word combines a depth flag and a format field: 0x02000000 goes with the ten-bit
    // layouts, and the field starting at bit 16 is 0 for 4:2:2, 4 for RGB and 2 for mono. Each row
    // pairs one accepted mode with its layout and a width to try.
    struct Case {
        uint32_t mode;
        r::Layout layout;
        uint32_t width;
    };
    const Case cases[] = {
        {0, r::Layout::yuv422_8, 6},
        {0, r::Layout::yuv422_8, 5}, // a lone last pixel: no byte past the line
        {0x02000000, r::Layout::yuv422_10, 12},
        {4u << 16, r::Layout::rgb_8, 5},
        {0x02000000 | 4u << 16, r::Layout::rgb_10, 5},
        {2u << 16, r::Layout::mono_8, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        r::Layout layout;
        ASSERT_TRUE(r::layout_of_mode(c.mode, layout));
        EXPECT_EQ(layout, c.layout);
        // The lines are laid end to end with the packed length as pitch, so an unpack or pack that
        // steps by a wrong line length disturbs the second and third lines.
        const size_t line = r::packed_line_bytes(layout, c.width);
        std::vector<uint8_t> source = ramp(line * 3, 7);
        // A ten-bit word carries three 10-bit components in 32 bits, and byte 3 is its top byte on
        // a little-endian machine. Packing is expected to leave the two spare bits zero, so the
        // ramp has to be masked the same way or the final comparison would fail.
        if (layout == r::Layout::yuv422_10 || layout == r::Layout::rgb_10)
            for (size_t i = 3; i < source.size(); i += 4)
                source[i] &= 0x3f; // the two unused top bits of each word
        r::Image image;
        r::unpack(source.data(), line, layout, c.width, 3, image);
        std::vector<uint8_t> packed(source.size());
        r::pack(image, layout, packed.data(), line);
        EXPECT_EQ(packed, source);
    }
    r::Layout layout;
    // Refusals: ten-bit mono, although its depth flag and its format are each accepted in other
    // modes, then a format field of 1, then a flag that none of the accepted modes use.
    EXPECT_FALSE(r::layout_of_mode(0x02000000 | 2u << 16, layout));
    EXPECT_FALSE(r::layout_of_mode(1u << 16, layout));
    EXPECT_FALSE(r::layout_of_mode(0x08000000, layout));
}

// An 8-bit code widens to exactly four times its value: 16 becomes 64, 235 becomes 940, 240
// becomes 960 and 128 becomes 512. The route goes through the float image, so this also pins both
// layouts to one common scale.
TEST(RenderKernels, EightAndTenBitCodesMeetExactly)
{
    std::vector<uint8_t> eight{16, 235, 240, 128};
    r::Image image;
    r::unpack(eight.data(), 4, r::Layout::yuv422_8, 2, 1, image);
    // The ten-bit layout packs components in order, three to a word from the low bits up. The
    // first three codes therefore fill word 0 and the second pixel's luma opens word 1.
    std::vector<uint8_t> ten(16);
    r::pack(image, r::Layout::yuv422_10, ten.data(), 16);
    uint32_t word0, word1;
    std::memcpy(&word0, ten.data(), 4);
    std::memcpy(&word1, ten.data() + 4, 4);
    EXPECT_EQ(word0 & 0x3ff, 64u);
    EXPECT_EQ(word0 >> 10 & 0x3ff, 940u);
    EXPECT_EQ(word0 >> 20 & 0x3ff, 960u);
    EXPECT_EQ(word1 & 0x3ff, 512u);
}

// Each output is a matrix row times the pixel, plus that row's offset. For the first pixel, row 0
// gives 0.5 + 0.25 = 0.75, row 1 gives 0.25, and row 2 gives 0.125 + 0.25 + 0.125 - 0.125 = 0.375.
TEST(RenderKernels, MatrixAndClipping)
{
    r::Image image;
    image.width = 2;
    image.height = 1;
    image.pixels = {0.25f, 0.5f, 0.125f, 0.9f, 0.0f, 0.0f};
    r::Matrix m{{0, 1, 0, 1, 0, 0, 0.5, 0.5, 1}, {0.25, 0, -0.125}};
    r::apply_matrix(image, m);
    EXPECT_FLOAT_EQ(image.pixels[0], 0.75f);
    EXPECT_FLOAT_EQ(image.pixels[1], 0.25f);
    EXPECT_FLOAT_EQ(image.pixels[2], 0.375f);
    EXPECT_FLOAT_EQ(image.pixels[3], 0.25f);
    EXPECT_FLOAT_EQ(image.pixels[4], 0.9f);
    std::vector<uint8_t> rgb(6);
    // The float image may hold values outside 0 to 1; they are brought into range when packed, 1.5
    // to 255 and -0.2 to 0.
    image.pixels[4] = 1.5f;
    image.pixels[5] = -0.2f;
    r::pack(image, r::Layout::rgb_8, rgb.data(), 6);
    EXPECT_EQ(rgb[4], 255);
    EXPECT_EQ(rgb[5], 0);
}

// The direct 8-bit 4:2:2 matrix gives the codes of the general path (to
// within the last code, where the float path rounds a half the other way).
TEST(RenderKernels, TheDirectMatrixMatchesTheGeneralPath)
{
    // The pitch is 32 * 2 + 8 = 72 bytes, which leaves eight bytes of padding per line to catch
    // writes past the 64 bytes of pixels.
    constexpr uint32_t kWidth = 32, kHeight = 3, kPitch = kWidth * 2 + 8;
    std::vector<uint8_t> source = ramp(kPitch * kHeight, 37);
    const r::Matrix cases[] = {
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}},
        {{1, 0.101579, 0.196076, 0, 0.989854, -0.110653, 0, -0.072453, 0.983398}, {0, 0, 0}},
        {{2, 0, 0, 0.5, 0, 1, -0.25, 1, 0}, {-0.125, 0.25, -0.5}},
        {{-1, 0.3, 0.3, 0.1, -2, 0.7, 0, 0, 3}, {1, -1, 0.01}},
    };
    for (const r::Matrix &m : cases) {
        // Both outputs start as 0xee, so the byte-by-byte comparison below can run over the
        // padding as well as the pixels.
        std::vector<uint8_t> direct(source.size(), 0xee), general(source.size(), 0xee);
        ASSERT_TRUE(
            r::matrix_yuv422_8(source.data(), kPitch, direct.data(), kPitch, kWidth, kHeight, m));
        r::Image image;
        r::unpack(source.data(), kPitch, r::Layout::yuv422_8, kWidth, kHeight, image);
        r::apply_matrix(image, m);
        r::pack(image, r::Layout::yuv422_8, general.data(), kPitch);
        for (size_t i = 0; i < source.size(); ++i)
            EXPECT_LE(std::abs(int(direct[i]) - int(general[i])), 1) << i;
        // The identity matrix gets a stricter check than the tolerance of one code: every pixel
        // byte must come back unchanged. Only 2 * kWidth bytes of each line are compared, since
        // the padding holds 0xee and not the source.
        if (&m == &cases[0]) {
            for (uint32_t y = 0; y < kHeight; ++y)
                EXPECT_TRUE(std::equal(source.begin() + y * kPitch,
                                       source.begin() + y * kPitch + 2 * kWidth,
                                       direct.begin() + y * kPitch));
        }
        EXPECT_EQ(direct[kPitch - 1], 0xee); // the line's padding is not written
    }
    // The direct path returns false for what it cannot do: a coefficient of 40, beyond its limit
    // of 16, and an odd width of 31, which would leave a pixel without a partner in its 4:2:2
    // pair.
    std::vector<uint8_t> dest(source.size());
    const r::Matrix huge{{40, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
    EXPECT_FALSE(
        r::matrix_yuv422_8(source.data(), kPitch, dest.data(), kPitch, kWidth, kHeight, huge));
    EXPECT_FALSE(
        r::matrix_yuv422_8(source.data(), kPitch, dest.data(), kPitch, 31, kHeight, cases[0]));
}

// Every vector flavour this processor has gives the plain loop's codes, on
// a line of 37 pairs (two or four vector steps, then a tail the vector unit
// leaves), for coefficients and offsets up to the +-16 the direct path
// takes, where the 32-bit sums come closest to overflowing and everything
// clips.
TEST(RenderKernels, TheVectorMatricesGiveThePlainLoopsCodes)
{
    constexpr uint32_t kPairs = 37;
    // Coefficients are 16.16 fixed point, so 98304 below is 1.5. Offsets use the same scale on
    // 8-bit codes, so an offset of 0.1 is 0.1 * 256 * 65536, rounded to 1677722.
    constexpr int32_t kMax = 16 << 16, kMaxOffset = 16 * 256 * 65536;
    std::vector<uint8_t> line = ramp(4 * kPairs, 71);
    // Plants the extreme codes in the line; bytes 8 to 11 make one whole pair of 255, which drives
    // the sums furthest when the coefficients share a sign.
    line[0] = 0;
    line[5] = 255;
    line[8] = line[9] = line[10] = line[11] = 255;
    // The fixed seed makes a failing random case come back on the next run.
    std::mt19937 random(3);
    struct Coefficients {
        int32_t c[9], o[3];
    };
    std::vector<Coefficients> cases = {
        {{98304, -19661, 45875, 13107, 163840, -81920, -39322, 58982, 72090},
         {1677722, -838861, 3355443}},
        {{kMax, kMax, kMax, kMax, kMax, kMax, kMax, kMax, kMax},
         {kMaxOffset, kMaxOffset, kMaxOffset}},
        {{-kMax, -kMax, -kMax, -kMax, -kMax, -kMax, -kMax, -kMax, -kMax},
         {-kMaxOffset, -kMaxOffset, -kMaxOffset}},
        {{kMax, -kMax, kMax, -kMax, kMax, -kMax, kMax, -kMax, kMax},
         {kMaxOffset, -kMaxOffset, kMaxOffset}},
    };
    for (int n = 0; n < 8; ++n) {
        Coefficients random_case;
        for (int32_t &c : random_case.c)
            c = std::uniform_int_distribution<int32_t>(-kMax, kMax)(random);
        for (int32_t &o : random_case.o)
            o = std::uniform_int_distribution<int32_t>(-kMaxOffset, kMaxOffset)(random);
        cases.push_back(random_case);
    }
    for (kx::memory::Flavour flavour : {kx::memory::Flavour::avx2, kx::memory::Flavour::avx512}) {
        // A flavour without kernels here is skipped, so the test still passes on a processor that
        // has neither.
        if (!kx::memory::kernels_of(flavour))
            continue;
        SCOPED_TRACE(kx::memory::flavour_name(flavour));
        for (const Coefficients &k : cases) {
            std::vector<uint8_t> plain(line.size()), vector(line.size(), 0xee);
            r::matrix_pairs(line.data(), plain.data(), kPairs, k.c, k.o);
            // The wide kernel returns how many pairs it wrote and leaves the rest to its caller.
            // Of 37 pairs it must do at least 32; the codes are compared up to that count, and
            // beyond it the 0xee fill must be intact.
            const uint32_t done =
                r::matrix_pairs_wide(flavour, line.data(), vector.data(), kPairs, k.c, k.o);
            EXPECT_GE(done, 32u);
            EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 4 * done, vector.begin()));
            EXPECT_TRUE(std::all_of(vector.begin() + 4 * done, vector.end(),
                                    [](uint8_t b) { return b == 0xee; }));
        }
    }
}

// The table falls from 1023 to 0, so a wrong index or a wrong direction of interpolation changes
// the result. Input 0.25 lands on entry 256, which holds 767; half a step further lies between 767
// and 766; input 1.0 would be entry 1024, one past the end.
TEST(RenderKernels, OneDimensionalLutInterpolates)
{
    std::vector<uint32_t> table(1024);
    for (uint32_t i = 0; i < 1024; ++i)
        table[i] = 1023 - i;
    r::Image image;
    image.width = 1;
    image.height = 1;
    image.yuv = false;
    image.pixels = {0.25f, 0.25f + 0.5f / 1024, 1.0f};
    r::Lut1d lut{1024, 1.0 / 1024, {table.data(), table.data(), table.data()}};
    r::apply_lut1d(image, lut);
    EXPECT_FLOAT_EQ(image.pixels[0], 767.0f / 1024);
    EXPECT_FLOAT_EQ(image.pixels[1], 766.5f / 1024); // half-way between two entries
    EXPECT_FLOAT_EQ(image.pixels[2], 0.0f);          // clamped to the last entry
}

TEST(RenderKernels, ThreeDimensionalLutIdentityAndTrilinear)
{
    const uint32_t n = 17;
    // The point count is the cube root of the byte size over eight, as a lattice point is four
    // 16-bit words. 0x8000 bytes are 4096 points, or 16 per axis; 0x8008 bytes are 4097 points,
    // which is no cube, and give 0.
    EXPECT_EQ(r::lut3d_points(size_t{n} * n * n * 8), n);
    EXPECT_EQ(r::lut3d_points(0x8000), 16u);
    EXPECT_EQ(r::lut3d_points(0x8008), 0u);
    std::vector<uint16_t> lattice(size_t{n} * n * n * 4);
    for (uint32_t c = 0; c < n; ++c)
        for (uint32_t b = 0; b < n; ++b)
            for (uint32_t a = 0; a < n; ++a) {
                // The first component varies fastest and the third slowest. Exchanging the second
                // and third outputs makes a mistake in that order visible, which a pure identity
                // would hide.
                uint16_t *p = &lattice[((size_t{c} * n + b) * n + a) * 4];
                p[0] = static_cast<uint16_t>(a * 4096); // first component scaled
                p[1] = static_cast<uint16_t>(c * 4096); // second and third exchanged
                p[2] = static_cast<uint16_t>(b * 4096);
            }
    r::Image image;
    image.width = 1;
    image.height = 1;
    image.yuv = false;
    // With 16 steps per axis these inputs fall at 8, 1.6 and 11.2, so one sits on a lattice point
    // while the other two need interpolation.
    image.pixels = {0.5f, 0.1f, 0.7f};
    r::apply_lut3d(image, {n, lattice.data()});
    EXPECT_NEAR(image.pixels[0], 0.5, 1e-5);
    EXPECT_NEAR(image.pixels[1], 0.7, 1e-5);
    EXPECT_NEAR(image.pixels[2], 0.1, 1e-5);
}

TEST(RenderKernels, DebayerInterpolatesEachPattern)
{
    // A mosaic whose red, green and blue planes are ramps across the image:
    // bilinear interpolation gives every colour back exactly away from the edges.
    constexpr uint32_t kSize = 8;
    // Each row lists the colour (0 red, 1 green, 2 blue) at the top left, top right, bottom left
    // and bottom right of the repeating 2 by 2 tile.
    const uint8_t kSites[4][4] = {{0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}};
    auto plane = [](int c, uint32_t x, uint32_t y) {
        return 0.1f * (c + 1) + 0.01f * x + 0.02f * y;
    };
    for (uint32_t pattern = 0; pattern < 4; ++pattern) {
        r::Image image;
        image.width = image.height = kSize;
        image.pixels.assign(kSize * kSize * 3, 0.0f);
        // The mosaic sample goes in component 0 only; the other two stay zero until the debayer
        // fills them in place.
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
                image.at(x, y)[0] = plane(kSites[pattern][(y & 1) * 2 + (x & 1)], x, y);
        ASSERT_TRUE(r::debayer_bilinear(image, pattern));
        EXPECT_FALSE(image.yuv);
        // The outermost pixels are left out because they lack neighbours on one side, so averaging
        // there cannot reproduce the ramp.
        for (uint32_t y = 1; y + 1 < kSize; ++y)
            for (uint32_t x = 1; x + 1 < kSize; ++x)
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(image.at(x, y)[c], plane(c, x, y), 1e-5)
                        << pattern << " " << x << "," << y;
    }
    r::Image image;
    image.width = image.height = 2;
    image.pixels.assign(12, 0.0f);
    // Patterns run from 0 to 3, so 4 is refused.
    EXPECT_FALSE(r::debayer_bilinear(image, 4));
}

TEST(RenderKernels, BilinearScalingKeepsConstantsAndAveragesPairs)
{
    r::Image image;
    image.width = 4;
    image.height = 2;
    image.pixels.assign(4 * 2 * 3, 0.5f);
    // Only component 0 of the top row becomes a ramp, 0 to 0.75; everything else stays at 0.5 to
    // show that constants survive scaling.
    for (uint32_t x = 0; x < 4; ++x)
        image.at(x, 0)[0] = static_cast<float>(x) / 4;
    r::Image half;
    r::scale_bilinear(image, 2, 1, half);
    EXPECT_FLOAT_EQ(half.at(0, 0)[1], 0.5f);
    // Halving both ways puts the output centre between four source pixels: (0 + 0.25 + 0.5 + 0.5)
    // / 4 = 0.3125.
    EXPECT_FLOAT_EQ(half.at(0, 0)[0], (0.0f + 0.25f + 0.5f * 2) / 4);
    r::Image wide;
    // Pixel centres are aligned, so output x reads the source at (x + 0.5) / 2 - 0.5. That is
    // -0.25 for x = 0, clamped to pixel 0, and 0.75 for x = 2.
    r::scale_bilinear(image, 8, 2, wide);
    EXPECT_FLOAT_EQ(wide.at(0, 0)[0], 0.0f);          // edges clamp
    EXPECT_FLOAT_EQ(wide.at(2, 0)[0], 0.75f * 0.25f); // three quarters of the way to pixel 1
}

TEST(RenderKernels, WipesAndMixes)
{
    r::Image below, top, key;
    for (r::Image *image : {&below, &top, &key}) {
        image->width = 4;
        image->height = 1;
    }
    // With 0 below and 1 on top, each mixed value is simply the weight that was used.
    below.pixels.assign(12, 0.0f);
    top.pixels.assign(12, 1.0f);
    // The key's first component is the weight for all three components of its pixel, so the four
    // weights are 0, 0.25, 0.5 and 2.0.
    key.pixels = {0, 0, 0, 0.25f, 0, 0, 0.5f, 0, 0, 2.0f, 0, 0};
    r::Image mixed = below;
    r::mix(mixed, top, &key, 0);
    EXPECT_FLOAT_EQ(mixed.at(1, 0)[2], 0.25f);
    EXPECT_FLOAT_EQ(mixed.at(3, 0)[0], 1.0f); // the key clamps
    // The mix works in place, so the lower image is copied afresh before the constant weight is
    // tried without a key.
    mixed = below;
    r::mix(mixed, top, nullptr, 0.75);
    EXPECT_FLOAT_EQ(mixed.at(0, 0)[0], 0.75f);
    r::Image wiped = below;
    // At 0.5 the edge falls after two of the four pixels: the left half keeps the lower image and
    // the right half takes the top one.
    r::wipe_horizontal(wiped, top, 0.5);
    EXPECT_EQ(wiped.pixels, (std::vector<float>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}));
}

TEST(RenderWalker, MalformedListsAreRefusedWhole)
{
    constexpr uint32_t kMarker = kx::render::protocol::kListMarker;
    // A tag carries its record's payload length in bytes, so 32 means eight words follow. The
    // 28-byte variant is given its seven words below, leaving the length itself as the only reason
    // to refuse it.
    const uint32_t image = tag("PUI", 32), bad_length = tag("PUI", 28), unknown = tag("XYZ", 0);
    struct Case {
        std::vector<uint32_t> words;
        int result;
        size_t steps;
    };
    const std::vector<uint32_t> image_record{image, 1, 2, 3, 4, 5, 6, 7, 8};
    // Puts the marker in front of the given records but adds no terminator; each case supplies its
    // own zero word or leaves it out on purpose.
    auto list = [&](std::initializer_list<std::vector<uint32_t>> parts) {
        std::vector<uint32_t> words{kMarker};
        for (const auto &part : parts)
            words.insert(words.end(), part.begin(), part.end());
        return words;
    };
    const Case cases[] = {
        {list({image_record, {0}}), KX_OK, 1},
        {list({{tag("SDM", 0)}, {tag("MAT", 12), 1, 2, 3}, {0}}), KX_OK, 2},
        {list({{0}}), KX_OK, 0},
        {{0x12345678, 0}, KX_ERROR_PARAMETER, 0}, // no marker
        {list({{unknown}, {0}}), KX_ERROR_PARAMETER, 0},
        {list({{bad_length, 1, 2, 3, 4, 5, 6, 7}, {0}}), KX_ERROR_PARAMETER, 0},
        {list({{tag("MAT", 16), 1, 2, 3, 4}, {0}}), KX_ERROR_PARAMETER, 0}, // not a matrix length
        {list({image_record}), KX_ERROR_PARAMETER, 0},                      // no terminator
        {list({{image, 1, 2, 3}}), KX_ERROR_PARAMETER, 0},                  // runs past the end
        {{kMarker}, KX_ERROR_PARAMETER, 0},
    };
    for (const Case &c : cases) {
        std::vector<r::Step> steps;
        EXPECT_EQ(r::parse_list(c.words.data(), c.words.size(), steps), c.result) << c.words.size();
        // The step count is checked only for accepted lists, and the terminating zero does not
        // count as a step.
        if (c.result == KX_OK)
            EXPECT_EQ(steps.size(), c.steps);
    }
    std::vector<r::Step> steps;
    EXPECT_EQ(r::parse_list(nullptr, 4, steps), KX_ERROR_PARAMETER);
}

TEST(RenderTables, LayoutsOfTheOneDimensionalUnit)
{
    struct Case {
        uint32_t size;
        bool accepted;
        size_t table;
    };
    // Three table sizes are accepted, each also in a longer form: 4100 is 4096 + 4, 16400 is 4 *
    // 4100 and 65552 is 4 * 16388. The extra words are taken out, so both forms give the same
    // table size.
    const Case cases[] = {{4096, true, 0x4000},     {4100, true, 0x4000},
                          {0x4000, true, 0x4000},   {16400, true, 0x4000},
                          {0x10000, true, 0x10000}, {65552, true, 0x10000},
                          {4097, false, 0},         {0, false, 0},
                          {0x20000, false, 0}};
    std::vector<uint8_t> source = ramp(0x20000, 1);
    for (const Case &c : cases) {
        std::vector<uint8_t> table;
        uint32_t extra[5];
        EXPECT_EQ(kx::render::lut1d_table(source.data(), c.size, table, extra), c.accepted)
            << c.size;
        if (c.accepted) {
            EXPECT_EQ(table.size(), c.table) << c.size;
            EXPECT_EQ(extra[0], c.size);
        }
    }
    std::vector<uint8_t> table;
    uint32_t extra[5];
    // The long form holds four blocks of 16384 bytes, each followed by a 4-byte word. Block 1
    // therefore starts at 16388 and block 3 at 3 * 16388 = 49164, while the table joins them at
    // multiples of 16384. The word after block 3 ends up in extra[4].
    ASSERT_TRUE(kx::render::lut1d_table(source.data(), 65552, table, extra));
    EXPECT_EQ(table[16384], source[16388]);
    EXPECT_EQ(table[49152 + 5], source[49164 + 5]);
    uint32_t expected;
    std::memcpy(&expected, &source[49164 + 16384], 4);
    EXPECT_EQ(extra[4], expected);
}

// A list written by hand whose image lies outside render memory (the
// board's general area) is refused before anything runs.
TEST(RenderContext, ImagesOutsideRenderMemoryAreRefused)
{
    kx_handle kx = kxtest::open_reset("state=none");
    ASSERT_NE(kx, nullptr);
    kx_render_handle render = nullptr;
    ASSERT_EQ(kx_render_open(kx, &render), KX_OK);
    kx_render_job job = nullptr;
    ASSERT_EQ(kx_render_begin(kx, render, &job), KX_OK);
    const uint32_t pui[] = {tag("PUI", 32), 0x1000, 8, 8, 0, 0, 0, 0, 0};
    // The words go straight into the job's list, so the check has to happen when the job is
    // issued.
    for (uint32_t word : pui)
        job->list[job->next++] = word;
    job->list[job->next++] = pui[0]; // the same image popped straight back
    for (size_t i = 1; i < std::size(pui); ++i)
        job->list[job->next++] = pui[i];
    // Turns the second copy of the record into the pop. With the marker at index 0 and nine words
    // in the first record, the second tag sits at 1 + 9 = 10.
    job->list[10] = tag("POI", 32);
    EXPECT_EQ(kx_render_issue(kx, render, job, nullptr), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_render_close(kx, render), KX_OK);
    kx_close(kx);
}

TEST(RenderContext, JobIdsWrapAfterTheLastOne)
{
    setenv("ZAQ_VIRTUAL", "state=none", 1);
    kxtest::reset_card();
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    kx_render_handle render = nullptr;
    ASSERT_EQ(kx_render_open(kx, &render), KX_OK);
    // Moves the counter to just before the end, so two begins cross the wrap: the first gets
    // 0x3FFFFFFF and the second gets 1, passing over 0.
    render->last_id = kx::render::kLastJobId - 1;
    kx_render_job last = nullptr, first = nullptr;
    ASSERT_EQ(kx_render_begin(kx, render, &last), KX_OK);
    ASSERT_EQ(kx_render_begin(kx, render, &first), KX_OK);
    EXPECT_EQ(last->id, 0x3FFFFFFFu);
    EXPECT_EQ(first->id, 1u);
    EXPECT_EQ(kx_render_close(kx, render), KX_OK);
    kx_close(kx);
}

} // namespace
