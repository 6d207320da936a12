/*
 * Checks the conversions between 32-bit timecode words and text, and from frame counts to words.
 * The calls take a null handle, so no board is opened. Tables pair inputs with expected results,
 * and outputs are filled with a recognisable value beforehand so that a result left unwritten
 * shows. The round trip feeds the text of one conversion into the other.
 */
#include <zaqoem.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Timecode, WordToText)
{
    struct Case {
        uint32_t tc;
        const char *text;
    };
    // Each byte prints as two hex digits once its flag bits are masked off. In 0x23595969 the
    // frame byte 0x69 has bit 6 set, which turns the last separator into a dot and leaves 29. Bit
    // 31 adds the star.
    const Case cases[] = {
        {0x00000000, "00:00:00:00"}, {0x01000000, "01:00:00:00"},  {0x10000000, "10:00:00:00"},
        {0x23595929, "23:59:59:29"}, {0x23595969, "23:59:59.29"},  {0x10000040, "10:00:00.00"},
        {0x12345678, "12:34:56.38"}, {0x80000000, "00:00:00:00*"}, {0xffffffff, "3f:7f:7f.3f*"},
        {0x40808080, "00:00:00:00"}, {0x0a0b0c0d, "0a:0b:0c:0d"},
    };
    for (const Case &c : cases) {
        char text[32];
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(kx_tc2asc(nullptr, c.tc, text, sizeof text), KX_OK);
        EXPECT_STREQ(text, c.text) << std::hex << c.tc;
    }
}

TEST(Timecode, WordToTextFitsTheCallersBuffer)
{
    char text[16];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(kx_tc2asc(nullptr, 0x80000000, text, 13), KX_OK);
    EXPECT_STREQ(text, "00:00:00:00*");
    EXPECT_EQ(std::strlen(text), 12u);

    std::memset(text, 'x', sizeof text);
    // Size 6 leaves room for five characters and the terminator, so text[6] must keep its fill.
    EXPECT_EQ(kx_tc2asc(nullptr, 0x12345612, text, 6), KX_OK);
    EXPECT_STREQ(text, "12:34");
    EXPECT_EQ(text[6], 'x');

    std::memset(text, 'x', sizeof text);
    // A size of zero or less is no error, but nothing may be written.
    EXPECT_EQ(kx_tc2asc(nullptr, 0x12345612, text, 0), KX_OK);
    EXPECT_EQ(kx_tc2asc(nullptr, 0x12345612, text, -5), KX_OK);
    EXPECT_EQ(text[0], 'x');
    EXPECT_EQ(kx_tc2asc(nullptr, 0x12345612, nullptr, 32), KX_OK);
}

TEST(Timecode, TextToWord)
{
    struct Case {
        const char *text;
        uint32_t tc;
    };
    // With a separator, groups fill from the hours down and each keeps its first two digits, so
    // 123 gives 12. Without one, digits align to the right, so 100 gives 0x00000100, and only the
    // first eight characters count.
    const Case cases[] = {
        {"10:00:00:00", 0x10000000},
        {"10.00.00.00", 0x10000000},
        {"10;00;00;00", 0x10000000},
        {"10+00+00+00", 0x10000000},
        {"1:2:3:4", 0x01020304},
        {"123:456:789:999", 0x12457899},
        {"::5", 0x00000500},
        {"a1b:2", 0x01020000},
        {"1:2:3:4:5", 0x01020304},
        {"12:34", 0x12340000},
        {" 1 : 2 ", 0x01020000},
        {"-1:-2", 0x01020000},
        {"::::", 0},
        {"10000000", 0x10000000},
        {"100", 0x00000100},
        {"1234", 0x00001234},
        {"12345678", 0x12345678},
        {"123456789", 0x12345678},
        {"-42", 0x00000042},
        {"+42", 0x00420000}, // "+" is a separator: the hours group ends empty
        {"  42", 0x00000042},
        {"-99999999", 0x09999999}, // the sign counts among the eight
        {"12ab34", 0x00000012},
        {"", 0},
        {"letters", 0},
    };
    for (const Case &c : cases) {
        uint32_t tc = 0xdeadbeef;
        EXPECT_EQ(kx_asc2tc(nullptr, c.text, &tc), KX_OK);
        EXPECT_EQ(tc, c.tc) << '"' << c.text << '"';
    }
}

TEST(Timecode, TextToWordWithoutOutPointerOrText)
{
    EXPECT_EQ(kx_asc2tc(nullptr, "10:00:00:00", nullptr), KX_OK);
    uint32_t tc = 0xdeadbeef;
    EXPECT_EQ(kx_asc2tc(nullptr, nullptr, &tc), KX_OK);
    EXPECT_EQ(tc, 0u);
}

TEST(Timecode, RoundTripDropsOnlyTheFlags)
{
    // 0x81020304 prints with a star and comes back as 0x01020304, because the text's marks are not
    // turned back into flag bits.
    for (uint32_t tc : {0x00000000u, 0x23595929u, 0x23595969u, 0x81020304u, 0x09595924u}) {
        char text[32];
        kx_tc2asc(nullptr, tc, text, sizeof text);
        uint32_t back = 1;
        kx_asc2tc(nullptr, text, &back);
        EXPECT_EQ(back, tc & ~(KX_TIMECODE_DROPFRAME | KX_TIMECODE_MARK)) << text;
    }
}

// Frame counts as the board labels frames, worked out by hand: a day of 25
// frames a second is 2160000 frames; at 29.97 Hz drop-frame the first
// minute holds 1800 frames and the next begins at ;02, ten minutes hold
// 17982; at 50 and 60 Hz a label counts a pair (bit 7 on the second).
TEST(Timecode, FramesToWord)
{
    struct Case {
        int64_t frames;
        int fps, fractional;
        uint32_t tc;
    };
    // 3601 at 60 is the second frame of pair 1800, which drop-frame labels 00:01:00;02. Its last
    // byte is therefore 0x02 + 0x40 + 0x80 = 0xc2. A count outside the day wraps, so -1 gives the
    // day's last frame.
    const Case cases[] = {
        {0, 25, 0, 0x00000000},       {90000, 25, 0, 0x01000000}, {2159999, 25, 0, 0x23595924},
        {2160000, 25, 0, 0x00000000}, {-1, 25, 0, 0x23595924},    {1800, 30, 0, 0x00010000},
        {1799, 30, 1, 0x00005969},    {1800, 30, 1, 0x00010042},  {17982, 30, 1, 0x00100040},
        {24, 24, 1, 0x00000100},      {44, 50, 0, 0x00000022},    {45, 50, 0, 0x000000a2},
        {50, 50, 0, 0x00000100},      {3600, 60, 1, 0x00010042},  {3601, 60, 1, 0x000100c2},
        {3599, 60, 0, 0x000059a9},
    };
    for (const Case &c : cases) {
        uint32_t tc = 0xdeadbeef;
        EXPECT_EQ(kx_frames2tc(nullptr, c.frames, c.fps, c.fractional, &tc), KX_OK);
        EXPECT_EQ(tc, c.tc) << c.frames << " frames at " << c.fps
                            << (c.fractional ? " x 1000/1001" : "");
    }
}

TEST(Timecode, FramesToWordRefusesARateBelowOneAndNoOutPointer)
{
    // A refused rate must leave the word at 7.
    for (int fps : {0, -25}) {
        uint32_t tc = 7;
        EXPECT_EQ(kx_frames2tc(nullptr, 25, fps, 0, &tc), KX_ERROR_PARAMETER) << fps;
        EXPECT_EQ(tc, 7u);
    }
    EXPECT_EQ(kx_frames2tc(nullptr, 25, 25, 0, nullptr), KX_ERROR_PARAMETER);
}

} // namespace
