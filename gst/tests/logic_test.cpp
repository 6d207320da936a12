// The packings, the copy between fields and frame lines, timecode words,
// sample counts and the sample ring.
#include "ancillary.h"
#include "audio.h"
#include "format.h"
#include "timecode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace zaqgst {
namespace {

TEST(Packing, EachModeHasTheFormatTheFifoCarries)
{
    struct Case {
        uint32_t bits, layout;
        bool rgb;
        uint32_t width;
        GstVideoFormat format;
        size_t pitch;
    } cases[] = {
        {8, 422, false, 720, GST_VIDEO_FORMAT_UYVY, 1440},   {10, 422, false, 1920, GST_VIDEO_FORMAT_v210, 5120},
        {10, 422, false, 1280, GST_VIDEO_FORMAT_v210, 3424}, // 6-pixel groups, not v210's 48
        {12, 422, false, 1920, GST_VIDEO_FORMAT_v210, 5120}, // deeper modes travel as 10 bits
        {8, 444, true, 1920, GST_VIDEO_FORMAT_UNKNOWN, 0},   {10, 4224, false, 1920, GST_VIDEO_FORMAT_UNKNOWN, 0},
    };
    for (const Case &c : cases) {
        Packing p = packing_of(c.bits, c.layout, c.rgb, c.width);
        EXPECT_EQ(p.format, c.format) << c.bits << " bits, layout " << c.layout;
        EXPECT_EQ(p.pitch, c.pitch) << c.bits << " bits, layout " << c.layout;
    }
}

// A FIFO frame of `lines` lines in two fields (or one) whose line y is
// filled with y + 1.
struct Fields {
    Fields(size_t lines, size_t pitch, bool two, bool odd_first) : storage(lines * pitch, 0)
    {
        view.pitch = pitch;
        view.field1_odd = odd_first;
        view.lines[0] = two ? (lines + (odd_first ? 0 : 1)) / 2 : lines;
        view.lines[1] = two ? lines - view.lines[0] : 0;
        view.field[0] = storage.data();
        view.field[1] = two ? storage.data() + view.lines[0] * pitch : nullptr;
    }
    std::vector<uint8_t> storage;
    FieldLines view;
};

TEST(FieldCopy, FieldsInterleaveIntoFrameLinesAndBack)
{
    struct Case {
        bool two, odd_first;
        size_t pitch, stride;
    } cases[] = {
        {true, false, 16, 16},
        {true, true, 16, 16},
        {false, false, 16, 16},
        {true, false, 16, 24}, // the GStreamer line is longer (v210 at 1280 pixels)
    };
    const size_t height = 7;
    for (const Case &c : cases) {
        std::vector<uint8_t> frame(height * c.stride, 0xee);
        for (size_t y = 0; y < height; ++y)
            std::memset(frame.data() + y * c.stride, int(y + 1), c.stride);
        Fields fifo(height, c.pitch, c.two, c.odd_first);
        frame_to_fifo(frame.data(), c.stride, height, fifo.view);
        for (size_t y = 0; y < height; ++y) {
            size_t field = c.two ? (y % 2) ^ c.odd_first : 0, line = c.two ? y / 2 : y;
            const uint8_t *at = fifo.view.field[field] + line * c.pitch;
            EXPECT_EQ(at[0], y + 1) << "frame line " << y;
            EXPECT_EQ(at[c.pitch - 1], y + 1) << "frame line " << y;
        }
        std::vector<uint8_t> back(height * c.stride, 0xee);
        fifo_to_frame(fifo.view, back.data(), c.stride, height);
        for (size_t y = 0; y < height; ++y)
            for (size_t x = 0; x < c.stride; ++x)
                ASSERT_EQ(back[y * c.stride + x], x < c.pitch ? y + 1 : 0) << "line " << y << " byte " << x;
    }
}

TEST(FieldCopy, FrameLinesTheFifoLacksAreBlack)
{
    Fields fifo(4, 8, true, false);
    std::fill(fifo.storage.begin(), fifo.storage.end(), 9);
    std::vector<uint8_t> frame(6 * 8, 0xee);
    fifo_to_frame(fifo.view, frame.data(), 8, 6);
    EXPECT_EQ(frame[3 * 8], 9);
    EXPECT_EQ(frame[4 * 8], 0);
    EXPECT_EQ(frame[5 * 8 + 7], 0);
}

TEST(TimecodeWord, ReadsAndWritesPackedDigits)
{
    struct Case {
        uint32_t word, fps;
        bool valid;
        Timecode tc;
    } cases[] = {
        {0x10000000, 25, true, {10, 0, 0, 0, false}},
        {0x23595924, 25, true, {23, 59, 59, 24, false}},
        {0x01020344, 30, true, {1, 2, 3, 4, true}},   // bit 6: drop-frame
        {0x80000001, 25, true, {0, 0, 0, 1, false}},  // the mark bit is no digit
        {0x000000a9, 60, true, {0, 0, 0, 59, false}}, // above 30 frames: pairs, bit 7 the second
        {0x00000022, 50, true, {0, 0, 0, 44, false}},
        {0x00010061, 60, true, {0, 1, 0, 42, true}}, // 59.94 drop-frame keeps bit 6
        {0x0000000a, 25, false, {}},                 // a units digit above 9
        {0x00000025, 25, false, {}},                 // frame 25 of 25
        {0x24000000, 25, false, {}},                 // hour 24
        {0x00600000, 25, false, {}},                 // minute 60
        {0xffffffff, 25, false, {}},
    };
    for (const Case &c : cases) {
        Timecode tc;
        ASSERT_EQ(timecode_of_word(c.word, c.fps, tc), c.valid) << std::hex << c.word;
        if (!c.valid)
            continue;
        EXPECT_EQ(tc.hours, c.tc.hours);
        EXPECT_EQ(tc.minutes, c.tc.minutes);
        EXPECT_EQ(tc.seconds, c.tc.seconds);
        EXPECT_EQ(tc.frames, c.tc.frames);
        EXPECT_EQ(tc.drop_frame, c.tc.drop_frame);
        uint32_t word = 0;
        ASSERT_TRUE(word_of_timecode(tc, c.fps, word));
        EXPECT_EQ(word, c.word & ~0x80000000u) << std::hex << c.word;
    }
    uint32_t word = 0;
    EXPECT_FALSE(word_of_timecode(Timecode{24, 0, 0, 0, false}, 25, word));
    EXPECT_FALSE(word_of_timecode(Timecode{0, 0, 0, 40, false}, 30, word));
    ASSERT_TRUE(word_of_timecode(Timecode{0, 1, 0, 43, true}, 60, word));
    EXPECT_EQ(word, 0x000100e1u);
}

// The board's sample numbering: 1920 a frame at 25 Hz (50 fields), the
// 1602/1601 cadence of 8008 in five frames at 29.97 Hz.
TEST(Samples, EachFrameHasTheSamplesOfItsTime)
{
    EXPECT_EQ(samples_before(2, 50, 1), 1920);
    EXPECT_EQ(samples_before(2000, 50, 1), 1920000);
    std::vector<int64_t> counts;
    for (int64_t frame = 0; frame < 5; ++frame)
        counts.push_back(samples_before(frame + 1, 30000, 1001) - samples_before(frame, 30000, 1001));
    EXPECT_EQ(counts, (std::vector<int64_t>{1601, 1602, 1601, 1602, 1602}));
    EXPECT_EQ(samples_before(5, 30000, 1001), 8008);
    // Far from the epoch the count stays exact.
    EXPECT_EQ(samples_before(5 * 100000000LL, 30000, 1001), 8008 * 100000000LL);
    EXPECT_EQ(sample_at(GST_SECOND), 48000);
    EXPECT_EQ(sample_at(20833), 1); // nearest: 0.99998 of a sample
}

// A ring of two channels, read as FIFO steps of 16.
struct Ring {
    SampleRing ring{2, 8};
    std::vector<int32_t> steps;
    size_t write(int64_t at, std::vector<int32_t> values) { return ring.write(at, values.data(), values.size() / 2); }
    // The first channel of each step read.
    std::vector<int32_t> read(int64_t at, size_t count)
    {
        steps.assign(count * kFifoAudioChannels, -1);
        ring.read(at, count, steps.data());
        std::vector<int32_t> left;
        for (size_t i = 0; i < count; ++i)
            left.push_back(steps[i * kFifoAudioChannels]);
        return left;
    }
};

TEST(SampleRing, ReadsWhatWasWrittenAtItsPlaceAndSilenceElsewhere)
{
    Ring r;
    EXPECT_EQ(r.write(0, {1, 10, 2, 20, 3, 30}), 3u);
    EXPECT_EQ(r.read(0, 2), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(r.steps[1], 10); // the second channel beside the first
    EXPECT_EQ(r.steps[2], 0);  // channels the ring lacks are silent
    // Read ahead of what was written: silence, counted missing.
    EXPECT_EQ(r.read(2, 3), (std::vector<int32_t>{3, 0, 0}));
    EXPECT_EQ(r.ring.missing, 2u);
    // Samples the reader has passed are dropped; the rest lands in place.
    EXPECT_EQ(r.write(3, {4, 0, 5, 0, 6, 0}), 3u);
    EXPECT_EQ(r.ring.dropped, 2u);
    EXPECT_EQ(r.read(5, 1), (std::vector<int32_t>{6}));
}

TEST(SampleRing, FillsAJumpWithSilenceAndStopsWhenFull)
{
    Ring r;
    EXPECT_EQ(r.write(2, {7, 0}), 1u);
    EXPECT_EQ(r.ring.silence, 2u);
    EXPECT_EQ(r.ring.end(), 3);
    // Eight samples of room: five more fit.
    EXPECT_EQ(r.write(3, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0}), 5u);
    EXPECT_EQ(r.ring.room(), 0u);
    EXPECT_EQ(r.read(0, 4), (std::vector<int32_t>{0, 0, 7, 1}));
    EXPECT_EQ(r.ring.room(), 4u);
    EXPECT_EQ(r.write(8, {6, 0}), 1u);
    EXPECT_EQ(r.read(4, 5), (std::vector<int32_t>{2, 3, 4, 5, 6}));
    EXPECT_EQ(r.ring.missing, 0u);
}

TEST(Black, FillsBothFieldsInTheirPacking)
{
    std::vector<uint8_t> a(2 * 16, 0xff), b(2 * 16, 0xff);
    FieldLines lines;
    lines.field[0] = a.data();
    lines.field[1] = b.data();
    lines.lines[0] = lines.lines[1] = 2;
    lines.pitch = 16;
    fill_black(lines, GST_VIDEO_FORMAT_v210);
    uint32_t words[4];
    std::memcpy(words, b.data() + 16, 16);
    // Cb Y Cr, Y Cb Y, Cr Y Cb, Y Cr Y at 512 and 64
    EXPECT_EQ(words[0], 512u | 64u << 10 | 512u << 20);
    EXPECT_EQ(words[1], 64u | 512u << 10 | 64u << 20);
    EXPECT_EQ(words[2], words[0]);
    EXPECT_EQ(words[3], words[1]);
    fill_black(lines, GST_VIDEO_FORMAT_UYVY);
    EXPECT_EQ(a[0], 0x80);
    EXPECT_EQ(a[31], 0x10);
}

TEST(AfdBar, PayloadBytesAndBack)
{
    // AFD 8 (full frame) on a 16:9 frame, letterbox bars ending on line 72
    // and starting on line 504.
    AfdBar letterbox{8, true, true, true, 72, 504};
    EXPECT_EQ(pack_afd_bar(letterbox), (std::vector<uint8_t>{0x44, 0, 0, 0xc0, 0x00, 0x48, 0x01, 0xf8}));
    struct Case {
        AfdBar afd;
    } cases[] = {
        {letterbox},
        {{10, false, true, false, 90, 630}}, // pillarbox on a 4:3 frame
        {{15, true, false, true, 0, 0}},     // AFD alone
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = pack_afd_bar(c.afd);
        AfdBar back;
        ASSERT_TRUE(parse_afd_bar(bytes.data(), bytes.size(), back));
        EXPECT_EQ(back.afd, c.afd.afd);
        EXPECT_EQ(back.wide, c.afd.wide);
        EXPECT_EQ(back.bars, c.afd.bars);
        if (c.afd.bars) {
            EXPECT_EQ(back.letterbox, c.afd.letterbox);
            EXPECT_EQ(back.bar1, c.afd.bar1);
            EXPECT_EQ(back.bar2, c.afd.bar2);
        }
    }
    AfdBar ignored;
    EXPECT_FALSE(parse_afd_bar(pack_afd_bar(letterbox).data(), 7, ignored));
}

TEST(AncKind, ByIdentifiers)
{
    EXPECT_EQ(kind_of(0x61, 0x01), AncKind::kCaption708);
    EXPECT_EQ(kind_of(0x61, 0x02), AncKind::kOther); // CEA-608 in its own packet
    EXPECT_EQ(kind_of(0x41, 0x05), AncKind::kAfdBar);
    EXPECT_EQ(kind_of(0x41, 0x07), AncKind::kOther);
    EXPECT_EQ(kind_of(0x05, 0x41), AncKind::kOther);
}

// The FIFO's ANC list takes field 1's packets, then field 2's, each field
// by ascending line.
TEST(AncOrder, FieldThenLine)
{
    auto packet = [](int field, uint32_t line, uint8_t tag) {
        AncPacket p;
        p.field = field;
        p.line = line;
        p.data = {tag};
        return p;
    };
    std::vector<AncPacket> packets{packet(1, 9, 1), packet(0, 80, 2), packet(0, 9, 3), packet(0, 9, 4),
                                   packet(1, 8, 5)};
    order_for_fifo(packets);
    std::vector<uint8_t> tags;
    for (const AncPacket &p : packets)
        tags.push_back(p.data[0]);
    EXPECT_EQ(tags, (std::vector<uint8_t>{3, 4, 2, 5, 1}));
}

} // namespace
} // namespace zaqgst
