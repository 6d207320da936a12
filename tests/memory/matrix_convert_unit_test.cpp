/*
 * Checks convert_matrix, which rewrites four-byte groups of two pixels in place and returns the
 * type the buffer then holds. Expected values start from a table of colour bars: expected_yuv
 * picks the standard and scales to full range where needed, rgb_pair and head build the RGB input,
 * and expect_near_yuv compares within the caller's tolerance. Further tests cover round trips,
 * refused pairs, buffers and geometries that disagree, and names. Each test builds its own
 * buffers, so their order does not matter.
 */
#include "memory/matrix_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kx::memory;
using Bytes = std::vector<uint8_t>;

struct Colour {
    const char *name;
    int r, g, b;            // full range
    int y601, cb601, cr601; // BT.601, head range
    int y709, cb709, cr709; // BT.709, head range
};

// 100% colour bars with their textbook code values.
const Colour kBars[] = {
    {"white", 255, 255, 255, 235, 128, 128, 235, 128, 128},
    {"yellow", 255, 255, 0, 210, 16, 146, 219, 16, 138},
    {"cyan", 0, 255, 255, 170, 166, 16, 188, 154, 16},
    {"green", 0, 255, 0, 145, 54, 34, 173, 42, 26},
    {"magenta", 255, 0, 255, 106, 202, 222, 78, 214, 230},
    {"red", 255, 0, 0, 81, 90, 240, 63, 102, 240},
    {"blue", 0, 0, 255, 41, 240, 110, 32, 240, 118},
    {"black", 0, 0, 0, 16, 128, 128, 16, 128, 128},
};

// Adding 127 before the division rounds to nearest: 0 gives 16, and 255 gives 16 + 55972 / 255 =
// 235.
int head(int full) { return 16 + (full * 219 + 127) / 255; }
int full_luma(int head_luma) { return int(std::lround((head_luma - 16) * 255 / 219.0)); }
// Chroma scales around 128, not from 16. The clamp matters at the top: 240 gives 112 * 255 / 224 =
// 127.5, which lround takes to 128, and the sum of 256 would wrap to 0 in a byte.
int full_chroma(int head_chroma)
{
    return std::clamp(128 + int(std::lround((head_chroma - 128) * 255 / 224.0)), 0, 255);
}

// The expected Y Cb Cr of a bar in a YUV type.
void expected_yuv(const Colour &c, int type, int out[3])
{
    // The standard picks the table columns and the range decides whether they are scaled. A type
    // that is none of the four YUV ones would silently get BT.601 head-range values, so callers
    // pass only those.
    bool bt709 = type == kMatrixType274Full || type == kMatrixType274Head;
    int y = bt709 ? c.y709 : c.y601, cb = bt709 ? c.cb709 : c.cb601, cr = bt709 ? c.cr709 : c.cr601;
    bool full = type == kMatrixType601Full || type == kMatrixType274Full;
    out[0] = full ? full_luma(y) : y;
    out[1] = full ? full_chroma(cb) : cb;
    out[2] = full ? full_chroma(cr) : cr;
}

// The byte order is B, G0, R, G1: two pixels share B and R, and here G as well. After a conversion
// Cb, Y0, Cr and Y1 take the same places.
Bytes rgb_pair(int r, int g, int b) { return {uint8_t(b), uint8_t(g), uint8_t(r), uint8_t(g)}; }

// The expected values come as Y, Cb, Cr but the group holds Cb, Y0, Cr, Y1, hence the crossed
// indices. Both pixels are held to one luma, so this suits groups of a single colour.
void expect_near_yuv(const Bytes &group, const int want[3], int tolerance)
{
    EXPECT_NEAR(group[1], want[0], tolerance) << "Y0";
    EXPECT_NEAR(group[3], want[0], tolerance) << "Y1";
    EXPECT_NEAR(group[0], want[1], tolerance) << "Cb";
    EXPECT_NEAR(group[2], want[2], tolerance) << "Cr";
}

const int kYuvTypes[] = {kMatrixType601Full, kMatrixType601Head, kMatrixType274Full,
                         kMatrixType274Head};

TEST(MatrixConvert, ColourBarsFromRgb)
{
    for (int to : kYuvTypes) {
        for (const Colour &c : kBars) {
            SCOPED_TRACE(std::string(matrix_type_name(to)) + " " + c.name);
            int want[3];
            expected_yuv(c, to, want);
            // The capture path's own rows from full range truncate, and
            // their full-range chroma runs 2% wide (x 131/128): within 3.
            Bytes group = rgb_pair(c.r, c.g, c.b);
            // The returned type tells a conversion from a refusal, which would give back the
            // source type.
            EXPECT_EQ(convert_matrix(group.data(), group.size(), 2, 1, kMatrixTypeRgbFull, to), to);
            expect_near_yuv(group, want, 3);
            // From head range the map is exact and rounded: within 1.
            group = rgb_pair(head(c.r), head(c.g), head(c.b));
            EXPECT_EQ(convert_matrix(group.data(), group.size(), 2, 1, kMatrixTypeRgbHead, to), to);
            expect_near_yuv(group, want, 1);
        }
    }
    // Black and white exactly, the head-range chroma and the full-range
    // chroma at its offset.
    struct Case {
        // The level fills all four bytes, so R, G and B are equal and the colour is a grey, whose
        // chroma has to be 128 exactly.
        int from, to, level;
        Bytes expected;
    } exact[] = {
        {kMatrixTypeRgbFull, kMatrixType601Head, 0, {128, 16, 128, 16}},
        {kMatrixTypeRgbFull, kMatrixType601Head, 255, {128, 235, 128, 235}},
        {kMatrixTypeRgbFull, kMatrixType274Full, 0, {128, 0, 128, 0}},
        {kMatrixTypeRgbFull, kMatrixType274Full, 255, {128, 254, 128, 254}}, // its row sums to 255
        {kMatrixTypeRgbHead, kMatrixType601Full, 16, {128, 0, 128, 0}},
        {kMatrixTypeRgbHead, kMatrixType274Head, 235, {128, 235, 128, 235}},
    };
    for (const Case &c : exact) {
        SCOPED_TRACE(std::string(matrix_type_name(c.from)) + " -> " + matrix_type_name(c.to));
        Bytes group(4, uint8_t(c.level));
        convert_matrix(group.data(), group.size(), 2, 1, c.from, c.to);
        EXPECT_EQ(group, c.expected);
    }
    // Full-range chroma is clipped to a byte: pure blue's Cb would be 258.
    Bytes blue = rgb_pair(0, 0, 255);
    convert_matrix(blue.data(), blue.size(), 2, 1, kMatrixTypeRgbFull, kMatrixType601Full);
    // Byte 0 is Cb; without the clip, 258 would be stored as 2.
    EXPECT_EQ(blue[0], 255);
}

// The mean of G values 0 and 255 is 127.5, which no byte can hold, so the comparison group uses
// 128 and the chroma may differ by 1. The luma values are only compared for order.
TEST(MatrixConvert, RgbPairSharesChromaFromTheMeanGreen)
{
    // Y0 and Y1 follow their own G; the pair's chroma is that of the mean G.
    Bytes pair = {0, 0, 0, 255}, mean = rgb_pair(0, 128, 0);
    convert_matrix(pair.data(), 4, 2, 1, kMatrixTypeRgbHead, kMatrixType601Head);
    convert_matrix(mean.data(), 4, 2, 1, kMatrixTypeRgbHead, kMatrixType601Head);
    EXPECT_LT(pair[1], pair[3]);
    EXPECT_NEAR(pair[0], mean[0], 1);
    EXPECT_NEAR(pair[2], mean[2], 1);
}

TEST(MatrixConvert, BarsBetweenYuvTypes)
{
    for (int from : kYuvTypes) {
        for (int to : kYuvTypes) {
            if (from == to)
                continue;
            for (const Colour &c : kBars) {
                SCOPED_TRACE(std::string(matrix_type_name(from)) + " -> " + matrix_type_name(to) +
                             " " + c.name);
                int source[3], want[3];
                expected_yuv(c, from, source);
                expected_yuv(c, to, want);
                Bytes group = {uint8_t(source[1]), uint8_t(source[0]), uint8_t(source[2]),
                               uint8_t(source[0])};
                EXPECT_EQ(convert_matrix(group.data(), group.size(), 2, 1, from, to), to);
                expect_near_yuv(group, want, 2);
            }
        }
    }
}

// A trip is compared with the buffer after its first conversion, not with the RGB it came from, so
// only the loss of going to the second type and back counts. Conversion works in place, hence the
// copies.
TEST(MatrixConvert, RoundTripsStayClose)
{
    // Legal colours of every YUV type, made from random head-range RGB.
    std::mt19937 random(7);
    Bytes original;
    for (int i = 0; i < 4096; ++i) {
        // The remainder is 0 to 219, so each component covers 16 to 235, the whole head range.
        Bytes pair = rgb_pair(16 + random() % 220, 16 + random() % 220, 16 + random() % 220);
        original.insert(original.end(), pair.begin(), pair.end());
    }
    for (int first : kYuvTypes) {
        Bytes start = original;
        convert_matrix(start.data(), start.size(), 2, 4096, kMatrixTypeRgbHead, first);
        for (int second : kYuvTypes) {
            if (second == first)
                continue;
            SCOPED_TRACE(std::string(matrix_type_name(first)) + " <-> " + matrix_type_name(second));
            Bytes trip = start;
            EXPECT_EQ(convert_matrix(trip.data(), trip.size(), 2, 4096, first, second), second);
            EXPECT_EQ(convert_matrix(trip.data(), trip.size(), 2, 4096, second, first), first);
            int worst = 0;
            for (size_t i = 0; i < trip.size(); ++i)
                worst = std::max(worst, std::abs(int(trip[i]) - int(start[i])));
            EXPECT_LE(worst, 2);
        }
    }
}

// matrix_conversion_exists and convert_matrix must agree on each pair, so a pair that gains a
// conversion has to leave this list.
TEST(MatrixConvert, PairsWithoutConversionLeaveTheBuffer)
{
    struct Case {
        int from, to;
    } cases[] = {
        {kMatrixType601Head, kMatrixTypeRgbFull},
        {kMatrixTypeRgbFull, kMatrixTypeRgbHead},
        {kMatrixTypeDefault, kMatrixType601Head},
        {kMatrixType274Full, kMatrixTypeDefault},
        {kMatrixType601Full, kMatrixType601Full},
        {kMatrixTypeRgbFull, kMatrixTypeRgbFull},
        {7, kMatrixType601Head},
        {kMatrixType601Head, -1},
    };
    const Bytes original = {10, 20, 30, 40, 50, 60, 70, 80};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        EXPECT_FALSE(matrix_conversion_exists(c.from, c.to));
        Bytes buffer = original;
        // The type the buffer holds is still the one it came in.
        EXPECT_EQ(convert_matrix(buffer.data(), buffer.size(), 4, 1, c.from, c.to), c.from);
        EXPECT_EQ(buffer, original);
    }
    EXPECT_EQ(convert_matrix(nullptr, 100, 2, 1, kMatrixTypeRgbFull, kMatrixType601Head),
              kMatrixTypeRgbFull);
}

// The converted size is the smaller of the buffer size and xsize * ysize * 2, rounded down to a
// multiple of four. The first case gives min(10, 128) = 10, so 8 bytes. With 3 by 2 pixels it is
// 12, and the second group spans two rows.
TEST(MatrixConvert, TouchesOnlyWholeGroupsWithinTheBuffer)
{
    // A geometry larger than the buffer converts what the buffer holds; a
    // trailing partial group stays. The buffers end exactly at their size.
    struct Case {
        size_t buffersize;
        uint32_t xsize, ysize;
        size_t converted;
    } cases[] = {{10, 8, 8, 8}, {16, 3, 2, 12}, {16, 2, 1, 4}, {3, 2, 1, 0}, {16, 0, 5, 0}};
    // Chroma is 128 in both ranges, so only the luma bytes, 235 against 255, show whether a group
    // was converted.
    const uint8_t white_head[4] = {128, 235, 128, 235}, white_full[4] = {128, 255, 128, 255};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.buffersize);
        Bytes buffer(c.buffersize);
        for (size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = white_head[i % 4];
        convert_matrix(buffer.data(), buffer.size(), c.xsize, c.ysize, kMatrixType601Head,
                       kMatrixType601Full);
        for (size_t i = 0; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], i < c.converted ? white_full[i % 4] : white_head[i % 4]) << i;
    }
}

TEST(MatrixConvert, Names)
{
    EXPECT_STREQ(matrix_type_name(kMatrixTypeDefault), "KX_MATRIXTYPE_DEFAULT");
    EXPECT_STREQ(matrix_type_name(kMatrixTypeRgbHead), "KX_MATRIXTYPE_RGBHEAD");
    EXPECT_STREQ(matrix_type_name(kMatrixType274Full), "KX_MATRIXTYPE_274FULL");
    EXPECT_STREQ(matrix_type_name(9), "unknown");
}

} // namespace
