/*
 * Checks the capture calls on two levels. With a recording driver, a test scripts an answer as a
 * map of word numbers to values, makes the call, then compares the request words sent, the outputs
 * filled and the bytes left in the buffer. With the virtual board, the tests grab 720 x 576 frames
 * and look at their pixels. An answer has to be scripted before the call that consumes it. Device
 * types 0 and 6 select the two backends, which differ in preparation, clearing and tracing.
 */
#include "support/driver_test.h"
#include "support/recording_driver.h"
#include "support/virtual_board.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

using kxtest::Answer;
using kxtest::RecordingDriver;

// Word 2 of a request block carries the command, so these numbers identify what was sent and in
// which order.
constexpr unsigned kCommandCapture = 95;
constexpr unsigned kCommandPrepare = 146;
constexpr unsigned kCommandStatus = 105;

// Builds the block a capture is expected to send, with the buffer address in words 4 and 5, its
// size in 6 and the flags in 7. Word 18 takes the integer that kx_capture accepts after the size;
// kx_captureex has no such argument.
std::vector<uint32_t> capture_block(uint32_t key, const void *buffer, uint32_t size, uint32_t flags,
                                    uint32_t word18 = 0)
{
    auto words = kxtest::empty_block(192, key, kCommandCapture);
    auto address = reinterpret_cast<uintptr_t>(buffer);
    words[4] = static_cast<uint32_t>(address);
    // The address is widened to 64 bits before the shift, because shifting a 32-bit uintptr_t by
    // 32 is undefined.
    words[5] = static_cast<uint32_t>(static_cast<uint64_t>(address) >> 32);
    words[6] = size;
    words[7] = flags;
    words[18] = word18;
    return words;
}

// A capture of 4 x 2 pixels, RGB as the board delivers it, YUV wanted.
Answer captured(uint32_t from = KX_MATRIXTYPE_RGBFULL, uint32_t to = KX_MATRIXTYPE_601HEAD)
{
    // Distinct values expose a field read from the wrong word: 9 is the tick, 10 and 11 the clock,
    // 12 and 13 the size in pixels, 20 and 21 the matrix held and the matrix wanted.
    return Answer{KX_OK, {{9, 77},   {10, 0x12}, {11, 0x34}, {12, 4},   {13, 2},          {14, 140},
                          {18, 180}, {19, 190},  {20, from}, {21, to},  {22, 0x01020304}, {23, 9},
                          {24, 240}, {25, 250},  {30, 300},  {31, 310}, {32, 320},        {33, 330},
                          {34, 340}, {35, 350},  {36, 360}}};
}

std::vector<uint8_t> rgb_pixels()
{
    // Sixteen bytes fill the 4 x 2 picture at two bytes a pixel. They run 5, 21, 37 up to 245
    // without wrapping, and a fresh call gives the untouched reference.
    std::vector<uint8_t> pixels(16);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 16 + 5);
    return pixels;
}

class Capture : public kxtest::DriverTest {};

TEST_F(Capture, SynchronousCaptureFillsOutputsAndConverts)
{
    std::vector<uint8_t> buffer = rgb_pixels();
    // The reply names RGB as held and BT.601 as wanted, which is what makes the library convert
    // the buffer in place.
    driver.script(captured());
    int xsize = 0, ysize = 0, tick = 0;
    uint32_t high = 0, low = 0;
    ASSERT_EQ(kx_capture(kx, buffer.data(), 16, 55, &xsize, &ysize, &tick, &high, &low, 0, nullptr),
              KX_OK);
    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, KX_DRIVER_IOCTL_POST);
    EXPECT_EQ(sent[0].words, capture_block(driver.key, buffer.data(), 16, 0, 55));
    EXPECT_EQ(xsize, 4);
    EXPECT_EQ(ysize, 2);
    EXPECT_EQ(tick, 77);
    EXPECT_EQ(high, 0x12u);
    EXPECT_EQ(low, 0x34u);
    // Each pair B G0 R G1 became Cb Y0 Cr Y1 with the BT.601 head-room
    // weights: luma exactly; chroma from the pair's green (within the
    // rounding of how the two greens are taken together).
    const std::vector<uint8_t> rgb = rgb_pixels();
    // The first group is 5, 21, 37, 53, so b = 5, g0 = 21, r = 37, g1 = 53 and g = 37. Y0 is (5276
    // >> 8) + 16 = 36, Y1 is (9404 >> 8) + 16 = 52, Cb is (-3584 >> 8) + 128 = 114 and Cr is (576
    // >> 8) + 128 = 130.
    for (size_t at = 0; at < rgb.size(); at += 4) {
        SCOPED_TRACE(at);
        const int b = rgb[at], g0 = rgb[at + 1], r = rgb[at + 2], g1 = rgb[at + 3],
                  g = (g0 + g1) / 2;
        EXPECT_EQ(buffer[at + 1], ((66 * r + 129 * g0 + 25 * b) >> 8) + 16);
        EXPECT_EQ(buffer[at + 3], ((66 * r + 129 * g1 + 25 * b) >> 8) + 16);
        EXPECT_NEAR(buffer[at], ((112 * b - 38 * r - 74 * g) >> 8) + 128, 1);
        EXPECT_NEAR(buffer[at + 2], ((112 * r - 94 * g - 18 * b) >> 8) + 128, 1);
    }
}

TEST_F(Capture, ConversionIsSkippedWhenAskedOrNotNeeded)
{
    struct Case {
        int flags;
        uint32_t from, to;
    } cases[] = {
        {KX_CAPTURE_FLAG_NOMATRIX, KX_MATRIXTYPE_RGBFULL, KX_MATRIXTYPE_601HEAD},
        {0, KX_MATRIXTYPE_601HEAD, KX_MATRIXTYPE_601HEAD},
        {0, KX_MATRIXTYPE_601HEAD, KX_MATRIXTYPE_RGBFULL}, // no conversion into RGB
    };
    for (const Case &c : cases) {
        // Conversion works in place, so each case needs a new buffer; otherwise one wrong
        // conversion would spoil the cases after it.
        std::vector<uint8_t> buffer = rgb_pixels();
        driver.script(captured(c.from, c.to));
        kx_capture_info info{};
        ASSERT_EQ(kx_captureex(kx, buffer.data(), 16, &info, 1, c.flags, nullptr), KX_OK);
        EXPECT_EQ(buffer, rgb_pixels()) << c.flags << " " << c.from << " " << c.to;
        EXPECT_EQ(info.matrixtype, c.from); // what the buffer holds
    }
}

TEST_F(Capture, PreparationComesFirstOnTheFirstBackendOnly)
{
    std::vector<uint8_t> buffer(16);
    // A failed preparation ends the call: its error is returned and no capture request follows,
    // hence the single block.
    driver.script(KX_ERROR_NOTREADY);
    EXPECT_EQ(kx_capture(kx, buffer.data(), 16, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                         KX_CAPTURE_FLAG_PREPARE, nullptr),
              KX_ERROR_NOTREADY);
    ASSERT_EQ(driver.requests().size(), 1u);
    EXPECT_EQ(driver.requests()[0].words, kxtest::empty_block(80, driver.key, kCommandPrepare));
    // Dropping the recorded requests makes the next count start from zero. With nothing scripted
    // the driver answers KX_OK, so both requests go out, preparation first.
    driver.clear();
    EXPECT_EQ(kx_captureex(kx, buffer.data(), 16, nullptr, 0, KX_CAPTURE_FLAG_PREPARE, nullptr),
              KX_OK);
    ASSERT_EQ(driver.requests().size(), 2u);
    EXPECT_EQ(driver.requests()[1].command(), kCommandCapture);

    RecordingDriver second;
    // Device type 6 sends no preparation for the same flag, just the capture.
    second.device_type = 6;
    kx_handle other = second.open();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(kx_captureex(other, buffer.data(), 16, nullptr, 0, KX_CAPTURE_FLAG_PREPARE, nullptr),
              KX_OK);
    ASSERT_EQ(second.requests().size(), 1u);
    EXPECT_EQ(second.requests()[0].command(), kCommandCapture);
    kx_close(other);
}

TEST_F(Capture, ExtendedRecordByVersion)
{
    // The version passed by the caller decides how much of the record is filled. Version 2 adds
    // timecode, frame and info25, 3 adds info31, 4 the region fields and 5 info35, while -1 yields
    // the full record.
    struct Case {
        int version;
        uint32_t timecode, info31, region_kind, info35;
    } cases[] = {
        {1, 0, 0, 0, 0},
        {2, 0x01020304, 0, 0, 0},
        {3, 0x01020304, 310, 0, 0},
        {4, 0x01020304, 310, 320, 0},
        {5, 0x01020304, 310, 320, 350},
        {-1, 0x01020304, 310, 320, 350},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        std::vector<uint8_t> buffer(16);
        driver.script(captured(KX_MATRIXTYPE_601HEAD, KX_MATRIXTYPE_601HEAD));
        // Zeroing the record first makes a skipped field read 0, which is what the zeros in the
        // table stand for.
        kx_capture_info info{};
        ASSERT_EQ(kx_captureex(kx, buffer.data(), 16, &info, c.version, 0, nullptr), KX_OK);
        EXPECT_EQ(info.info19, 190u);
        EXPECT_EQ(info.tick, 77u);
        EXPECT_EQ(info.clockhigh, 0x12u);
        EXPECT_EQ(info.xsize, 4u);
        EXPECT_EQ(info.info18, 180u);
        EXPECT_EQ(info.info14, 140u);
        EXPECT_EQ(info.matrixtype, 4u);
        EXPECT_EQ(info.timecode, c.timecode);
        EXPECT_EQ(info.frame, c.timecode ? 9u : 0u);
        // Array fields run on from their first word: info25[5] is word 30, holding 300, and
        // info35[1] below is word 36, holding 360.
        EXPECT_EQ(info.info25[5], c.timecode ? 300u : 0u);
        EXPECT_EQ(info.info31, c.info31);
        EXPECT_EQ(info.region_kind, c.region_kind);
        EXPECT_EQ(info.region_count, c.region_kind ? 340u : 0u);
        EXPECT_EQ(info.info35[1], c.info35 ? 360u : 0u);
    }
}

// The board names a sub-region and a mask of the words to clear in each of
// its 64-byte units.
TEST(CaptureClear, MarkedWordsOfTheSubRegion)
{
    for (uint32_t devtype : {0u, 6u}) {
        RecordingDriver driver;
        driver.device_type = devtype;
        kx_handle kx = driver.open();
        ASSERT_NE(kx, nullptr);
        std::vector<uint8_t> buffer(256, 0xff);
        Answer reply = captured(KX_MATRIXTYPE_601HEAD, KX_MATRIXTYPE_601HEAD);
        reply.words[32] = 1632;
        // Word 33 is the region's byte offset, 34 its length and 37 the mask. Offset 64 and length
        // 128 cover the units at 64 and 128, so bits 0 and 15 clear bytes 64-67, 124-127, 128-131
        // and 188-191.
        reply.words[33] = 64;
        reply.words[34] = 128;
        reply.words[37] = 0x8001; // words 0 and 15 of each unit
        driver.script(reply);
        ASSERT_EQ(kx_captureex(kx, buffer.data(), 256, nullptr, 0, KX_CAPTURE_FLAG_CLEAR, nullptr),
                  KX_OK);
        std::vector<uint8_t> expected(256, 0xff);
        // Clearing takes place on device type 0; on type 6 the same answer leaves the buffer as it
        // was.
        if (devtype == 0)
            for (size_t unit : {64, 128})
                for (size_t word : {0, 15})
                    std::memset(expected.data() + unit + 4 * word, 0, 4);
        EXPECT_EQ(buffer, expected) << devtype;
        // A region past the buffer's end is left alone.
        reply.words[34] = 256;
        // Offset 64 plus length 256 ends at 320 in a buffer of 256. The region is dropped whole
        // rather than cut to fit, so the units that would fit stay 0xff too.
        driver.script(reply);
        std::vector<uint8_t> untouched(256, 0xff);
        ASSERT_EQ(kx_captureex(kx, untouched.data(), 256, nullptr, 0, KX_CAPTURE_FLAG_CLEAR,
                               nullptr),
                  KX_OK);
        EXPECT_EQ(untouched, std::vector<uint8_t>(256, 0xff));
        kx_close(kx);
    }
}

TEST_F(Capture, AsynchronousCaptureAndItsReady)
{
    std::vector<uint8_t> buffer = rgb_pixels();
    kx_overlapped_record record{};
    driver.script(captured());
    int xsize = -1, ysize = -1, tick = -1;
    uint32_t high = 1, low = 1;
    ASSERT_EQ(kx_capture(kx, buffer.data(), 16, 5, &xsize, &ysize, &tick, &high, &low, 0, &record),
              KX_OK);
    EXPECT_EQ(xsize, -1); // outputs and buffer untouched on this path
    EXPECT_EQ(buffer, rgb_pixels());
    EXPECT_EQ(driver.requests()[0].words, capture_block(driver.key, buffer.data(), 16, 0, 5));
    // The record keeps the request block with its command, which sets a capture apart from the DMA
    // request refused further down.
    EXPECT_EQ(record.temp[2], kCommandCapture);
    // The outputs come from the answer stored in the record. No conversion happens here although
    // the reply asks for one, so an asynchronous caller still holds RGB bytes at the end.
    ASSERT_EQ(kx_capture_ready(kx, &record, &xsize, &ysize, &tick, &high, &low), KX_OK);
    EXPECT_EQ(xsize, 4);
    EXPECT_EQ(ysize, 2);
    EXPECT_EQ(tick, 77);
    EXPECT_EQ(high, 0x12u);
    EXPECT_EQ(low, 0x34u);
    EXPECT_EQ(buffer, rgb_pixels());

    // A record carrying a DMA request, or nothing at all.
    kx_overlapped_record dma{};
    uint8_t bytes[8];
    ASSERT_EQ(kx_memory_dma(kx, 1, bytes, 0, 8, &dma), KX_OK);
    EXPECT_EQ(kx_capture_ready(kx, &dma, nullptr, nullptr, nullptr, nullptr, nullptr),
              KX_ERROR_PARAMETER);
    kx_overlapped_record empty{};
    EXPECT_EQ(kx_capture_ready(kx, &empty, nullptr, nullptr, nullptr, nullptr, nullptr),
              KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_capture_ready(kx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              KX_ERROR_PARAMETER);
}

TEST(CaptureTrace, NotReadyIsQuietOnTheFirstBackend)
{
    for (uint32_t devtype : {0u, 6u}) {
        RecordingDriver driver;
        driver.device_type = devtype;
        driver.trace_flags = KX_TRACE_CAPTURE;
        kx_handle kx = driver.open();
        ASSERT_NE(kx, nullptr);
        std::vector<uint8_t> buffer(16);
        driver.script(KX_ERROR_NOTREADY);
        kx_capture(kx, buffer.data(), 16, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                   nullptr);
        EXPECT_EQ(driver.trace_lines().size(), devtype == 6 ? 1u : 0u);
        driver.script(captured(KX_MATRIXTYPE_RGBFULL, KX_MATRIXTYPE_274FULL));
        kx_captureex(kx, buffer.data(), 16, nullptr, 0, 0, nullptr);
        auto lines = driver.trace_lines();
        // Lines are counted from the back, because on device type 6 the earlier call has already
        // left one. The conversion is traced first, since the capture's result line is written
        // last.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2],
                  "kx_capture_convertbuffer(kx,xsize=4,ysize=2,from=KX_MATRIXTYPE_RGBFULL,"
                  "to=KX_MATRIXTYPE_274FULL)\n");
        EXPECT_EQ(lines.back(), "kx_captureex(kx,xsize=4,ysize=2,tick=77,clock=00000012:00000034,"
                                "tc:01020304,frame:9) = KX_OK\n");
        kx_close(kx);
    }
}

TEST_F(Capture, StatusRecordAndItsDefaults)
{
    // A null record is refused before the driver is involved, so no request may appear.
    EXPECT_EQ(kx_capture_status(kx, nullptr), KX_ERROR_PARAMETER);
    EXPECT_TRUE(driver.requests().empty());
    // Words 4 to 11 map in order onto the eight fields. Comparing whole records with memcmp relies
    // on a structure without padding.
    driver.script(
        Answer{KX_OK, {{4, 1}, {5, 2}, {6, 3}, {7, 4}, {8, 5}, {9, 6}, {10, 7}, {11, 8}}});
    kx_capture_status_info info{};
    ASSERT_EQ(kx_capture_status(kx, &info), KX_OK);
    EXPECT_EQ(driver.requests()[0].words, kxtest::empty_block(76, driver.key, kCommandStatus));
    const kx_capture_status_info answered{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(&info, &answered, sizeof info), 0);
    // The error is returned, yet the record is overwritten with defaults for a 720 x 576 raster:
    // 720 * 2 = 1440 bytes a line and 1440 * 576 = 829440 a frame.
    driver.script(KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(kx_capture_status(kx, &info), KX_ERROR_NOTIMPLEMENTED);
    const kx_capture_status_info defaults{1, 0x40000000, 829440, 720, 576, 720, 576, 1440};
    EXPECT_EQ(std::memcmp(&info, &defaults, sizeof info), 0);
}

// What output 0 shows, captured on the virtual board.
class CaptureBoard : public kxtest::BoardTest {
protected:
    // Captures one frame at two bytes a pixel, 829440 bytes. A caller that passes result checks
    // the return code itself; otherwise success is expected here. The size checks apply either
    // way.
    std::vector<uint8_t> grab(int flags = 0, int *result = nullptr)
    {
        std::vector<uint8_t> frame(720 * 576 * 2);
        int xsize = 0, ysize = 0;
        int r = kx_capture(kx, frame.data(), static_cast<int>(frame.size()), 0, &xsize, &ysize,
                           nullptr, nullptr, nullptr, flags, nullptr);
        if (result)
            *result = r;
        else
            EXPECT_EQ(r, KX_OK);
        EXPECT_EQ(xsize, 720);
        EXPECT_EQ(ysize, 576);
        return frame;
    }
};

TEST_F(CaptureBoard, ColourBarsShowBars)
{
    ASSERT_EQ(kx_colorbar(kx), KX_OK);
    std::vector<uint8_t> frame = grab();
    // Eight bars of falling luma, the same on every line.
    const size_t pitch = 720 * 2;
    // 256 lies above any byte value, so the first bar passes whatever its luma and each later one
    // must be darker than the one before.
    int previous = 256;
    for (int bar = 0; bar < 8; ++bar) {
        // Bars are 90 pixels wide and sampled at the centre, rounded down to an even pixel where a
        // chroma pair starts. Bar 0 uses pixel 44, whose luma is byte 89.
        const size_t x = (bar * 90 + 45) & ~size_t{1};
        const int luma = frame[x * 2 + 1];
        EXPECT_LT(luma, previous) << bar;
        previous = luma;
        EXPECT_EQ(frame[x * 2 + 1 + 100 * pitch], luma);
        EXPECT_EQ(frame[x * 2 + 1 + 575 * pitch], luma);
    }
    EXPECT_EQ(frame[1], 180); // 75 % white
    EXPECT_EQ(previous, 16);  // black
    // The bars stand still from one frame to the next.
    EXPECT_EQ(grab(), frame);
}

TEST_F(CaptureBoard, BlackAndTheWantedMatrix)
{
    ASSERT_EQ(kx_black(kx), KX_OK);
    std::vector<uint8_t> frame = grab();
    EXPECT_EQ(frame[0], 128);
    EXPECT_EQ(frame[1], 16);
    // Luma sits in the odd bytes, so the last byte of the frame is the last pixel's luma.
    EXPECT_EQ(frame[frame.size() - 1], 16);
    // Full range asked for: black luma becomes 0.
    frame = grab(KX_CAPTURE_FLAG_MATRIX(KX_MATRIXTYPE_601FULL));
    EXPECT_EQ(frame[1], 0);
    EXPECT_EQ(frame[0], 128);
    kx_capture_info info{};
    // After a conversion the record names the wanted matrix, whereas a skipped conversion leaves
    // the source matrix there.
    ASSERT_EQ(kx_captureex(kx, frame.data(), static_cast<int>(frame.size()), &info, 2,
                           KX_CAPTURE_FLAG_MATRIX(KX_MATRIXTYPE_274FULL), nullptr),
              KX_OK);
    EXPECT_EQ(info.matrixtype, static_cast<uint32_t>(KX_MATRIXTYPE_274FULL));
}

TEST_F(CaptureBoard, LiveInputShowsThePatternWhenNothingArrives)
{
    ASSERT_EQ(kx_live(kx), KX_OK);
    std::vector<uint8_t> frame = grab();
    std::set<uint8_t> lumas;
    // Takes the luma bytes of the first line. The set drops repeats, so its size is the number of
    // different levels.
    for (size_t x = 1; x < 1440; x += 2)
        lumas.insert(frame[x]);
    EXPECT_GE(lumas.size(), 8u); // bars and the moving bar
    // An input that lost its signal passes on black.
    ASSERT_EQ(kx_debugoption(kx, "signal_loss=2"), KX_OK);
    frame = grab();
    EXPECT_EQ(frame[1], 16);
    EXPECT_EQ(frame[frame.size() - 1], 16);
}

TEST_F(CaptureBoard, StatusAndRefusals)
{
    kx_capture_status_info info{};
    ASSERT_EQ(kx_capture_status(kx, &info), KX_OK);
    EXPECT_EQ(info.xsize, 720u);
    EXPECT_EQ(info.ysize, 576u);
    EXPECT_EQ(info.buffersize, 829440u);
    EXPECT_EQ(info.lineoffset, 1440u);
    std::vector<uint8_t> small(1000);
    EXPECT_EQ(kx_capture(kx, small.data(), 1000, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                         nullptr),
              KX_ERROR_BUFFERSIZE);
    // The size is right this time, so the refusal comes from the address: the board reports a
    // failed transfer instead of crashing the process.
    EXPECT_EQ(kx_capture(kx, reinterpret_cast<void *>(64), 829440, 0, nullptr, nullptr, nullptr,
                         nullptr, nullptr, 0, nullptr),
              KX_ERROR_TRANSFER);
    // On the caller's record the board answers pending and grabs the next
    // frame; once the record completes, ready reads it.
    std::vector<uint8_t> frame(829440);
    kx_overlapped_record record{};
    int tick = 0;
    // Read before the post, this tick is a lower bound for the captured frame.
    ASSERT_EQ(kx_currenttime(kx, 0, &tick, nullptr, nullptr), KX_OK);
    const int posted = kx_capture(kx, frame.data(), 829440, 0, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, 0, &record);
    ASSERT_EQ(posted, KX_ACTIVE);
    // The request must have completed before kx_capture_ready reads the record, so this call waits
    // for it first.
    ASSERT_EQ(tq_driver_ready(kx, record.temp, &record.overlapped, posted), KX_OK);
    int xsize = 0, captured_at = 0;
    EXPECT_EQ(kx_capture_ready(kx, &record, &xsize, nullptr, &captured_at, nullptr, nullptr),
              KX_OK);
    EXPECT_EQ(xsize, 720);
    EXPECT_GT(captured_at, tick);  // the frame after the post
    EXPECT_EQ(captured_at % 2, 0); // a frame's first field
}

} // namespace

namespace {

// A FIFO playing on output 0: the capture shows the frames it plays.
class CaptureFifo : public kxtest::BoardTest {
protected:
    CaptureFifo() : BoardTest("state=none,clock=fast") {}
};

TEST_F(CaptureFifo, ShowsTheFramesTheOutputPlays)
{
    ASSERT_EQ(kx_black(kx), KX_OK);
    kx_fifo *out = nullptr;
    ASSERT_EQ(kx_fifo_init(kx, &out, 0, 0, 0, 0, 4), KX_OK);
    // Eight frames pass through four buffers, so the FIFO has to be playing before the loop can
    // finish: three are queued, then it starts, and later frames reuse buffers already played.
    const int frames = 8;
    for (int frame = 0; frame < frames; ++frame) {
        kx_fifo_buffer *b = nullptr;
        ASSERT_EQ(kx_fifo_getbuffer(kx, out, &b, nullptr, 0), KX_OK);
        // Parts without an address or size are passed over. The fill value, 0x50 for frame 0 up to
        // 0x57 for frame 7, identifies the frame in the capture.
        for (const kx_fifo_part &part : b->video)
            if (part.addr && part.size > 0)
                std::memset(part.addr, 0x50 + frame, static_cast<size_t>(part.size));
        ASSERT_EQ(kx_fifo_putbuffer(kx, out, b, nullptr), KX_OK);
        if (frame == 2)
            ASSERT_EQ(kx_fifo_start(kx, out), KX_OK);
    }
    std::vector<uint8_t> frame(720 * 576 * 2);
    // Conversion is switched off so that the fill bytes come back unchanged.
    ASSERT_EQ(kx_capture(kx, frame.data(), static_cast<int>(frame.size()), 0, nullptr, nullptr,
                         nullptr, nullptr, nullptr, KX_CAPTURE_FLAG_NOMATRIX, nullptr),
              KX_OK);
    // Which frame is on the output depends on timing, so any of the eight values is accepted.
    EXPECT_GE(frame[0], 0x50);
    EXPECT_LT(frame[0], 0x50 + frames);
    // A single distinct byte means the picture comes from one frame, not from parts of two.
    EXPECT_EQ(std::set<uint8_t>(frame.begin(), frame.end()).size(), 1u);
    EXPECT_EQ(kx_fifo_stop(kx, out, 0), KX_OK);
    EXPECT_EQ(kx_fifo_free(kx, out), KX_OK);
}

} // namespace
