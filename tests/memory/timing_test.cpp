/*
 * Checks the vsync wait, current time and frame info calls at two levels. With a RecordingDriver
 * the answers are scripted, and request words, outputs and trace lines are compared exactly; this
 * shows which reply word feeds which output. With TimingBoard the calls run on a virtual board
 * whose fast clock moves on with the waits, and the values are checked against each other. Tests
 * of the first kind open a handle and close it at the end, the others use the fixture's.
 */
#include "support/driver_test.h"
#include "support/recording_driver.h"
#include "support/virtual_board.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

namespace {

using kxtest::Answer;
using kxtest::RecordingDriver;

constexpr unsigned kCommandVsync = 16;
constexpr unsigned kCommandTime = 61;
constexpr unsigned kCommandRegion = 49;
constexpr unsigned kCommandStreamRegion = 107;

// The mode is an index into subcodes: mode 0 has to send 6 in word 5, and mode 3 sends 0. The rest
// of the request stays as empty_block builds it.
TEST(VsyncWait, SubcodesInfoAndTrace)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_TRANSPORT;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    const uint32_t subcodes[] = {6, 5, 7, 0};
    for (int mode = 0; mode < 4; ++mode) {
        EXPECT_EQ(kx_vsyncwait(kx, mode, nullptr), KX_OK);
        auto expected = kxtest::empty_block(104, driver.key, kCommandVsync);
        expected[5] = subcodes[mode];
        EXPECT_EQ(driver.requests().back().words, expected) << mode;
    }
    // Modes outside 0 to 3 fail before anything is sent, so the count stays at four requests.
    EXPECT_EQ(kx_vsyncwait(kx, 4, nullptr), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_vsyncwait(kx, -1, nullptr), KX_ERROR_PARAMETER);
    EXPECT_EQ(driver.requests().size(), 4u);

    // The record is filled after a failure too.
    Answer reply{KX_ERROR_TRANSFER, {{4, 1234}}};
    // Each word carries 100 plus its own index, so a swapped pair shows up below.
    for (unsigned w = 14; w <= 22; ++w)
        reply.words[w] = 100 + w;
    driver.script(reply);
    kx_vsync_info info{};
    EXPECT_EQ(kx_vsyncwait(kx, 1, &info), KX_ERROR_TRANSFER);
    EXPECT_EQ(info.size, 64u);
    EXPECT_EQ(info.version, 10u);
    EXPECT_EQ(info.tick, 1234u);
    // Words 18 and 19 come first, then 14 to 17, then 20 to 22. Words 14 and 15 therefore land in
    // info[2] and info[3], which the fast clock test reads as the two halves of a time.
    const uint32_t words[9] = {118, 119, 114, 115, 116, 117, 120, 121, 122};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(info.info[i], words[i]) << i;
    EXPECT_EQ(driver.trace_lines().back(),
              "kx_vsyncwait(kx,pinfo=tick:1234) = KX_ERROR_TRANSFER. Transfer failed.\n");
    kx_close(kx);
}

// Output and input waits run on locks of their own: a wait completes while
// another thread holds the general lock.
TEST(VsyncWait, WaitsDoNotTakeTheGeneralLock)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    // Starting at -1 keeps a callback that did not run from passing as success. The sum of both
    // results lets one comparison cover both waits.
    int result = -1;
    EXPECT_TRUE(kxtest::runs_beside_general_lock(
        kx, [&] { return kx_vsyncwait(kx, 0, nullptr) + kx_vsyncwait(kx, 1, nullptr); }, result));
    EXPECT_EQ(result, KX_OK);
    kx_close(kx);
}

// Word 5 of the reply is the tick, and words 6 and 7 are the clock halves. The outputs start at -1
// and 7 so that an untouched one can be told from a written one. The tick does not depend on the
// clock pointers.
TEST(CurrentTime, OutputsAndTrace)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_TRANSPORT;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    const Answer reply{KX_OK, {{5, 42}, {6, 0x11}, {7, 0x22}}};
    struct Case {
        bool tick, high, low;
        int expected_tick;
        uint32_t expected_high, expected_low;
    } cases[] = {
        {true, true, true, 42, 0x11, 0x22},
        {true, true, false, 42, 7, 7}, // one clock word alone stores neither
        {false, false, true, -1, 7, 7},
    };
    for (const Case &c : cases) {
        driver.script(reply);
        int tick = -1;
        uint32_t high = 7, low = 7;
        EXPECT_EQ(kx_currenttime(kx, 3, c.tick ? &tick : nullptr, c.high ? &high : nullptr,
                                 c.low ? &low : nullptr),
                  KX_OK);
        EXPECT_EQ(tick, c.expected_tick);
        EXPECT_EQ(high, c.expected_high);
        EXPECT_EQ(low, c.expected_low);
    }
    auto expected = kxtest::empty_block(32, driver.key, kCommandTime);
    expected[4] = 3;
    EXPECT_EQ(driver.requests().back().words, expected);
    EXPECT_EQ(driver.trace_lines().front(),
              "kx_currenttime(kx,type=3,*ptick=42,*pclockhigh=00000011,*pclocklow=00000022) = "
              "KX_OK\n");
    kx_close(kx);
}

// The selector is translated, not passed on: 2 becomes 3 in word 4, and 2048 becomes 13. An id
// with its top bit set, negative as an int, uses the stream command instead: 0x80030007 puts 3 in
// words 4 and 5 and 7 in word 6, while the selector goes to word 7.
TEST(FrameInfo, StoredFramesAndStreamBuffers)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    struct Case {
        int frame, what;
        unsigned command;
        std::vector<std::pair<unsigned, uint32_t>> words;
    } cases[] = {
        {5, 0, kCommandRegion, {{4, 1}, {5, 5}}},
        {5, 1, kCommandRegion, {{4, 1}, {5, 5}}},
        {0, 2, kCommandRegion, {{4, 3}}},
        {0, 4, kCommandRegion, {{4, 4}}},
        {0, 8, kCommandRegion, {{4, 2}}},
        {0, 16, kCommandRegion, {{4, 7}}},
        {0, 64, kCommandRegion, {{4, 5}}},
        {0, 128, kCommandRegion, {{4, 6}}},
        {0, 2048, kCommandRegion, {{4, 13}}},
        {static_cast<int>(0x80030007), 1, kCommandStreamRegion, {{4, 3}, {5, 3}, {6, 7}}},
        {static_cast<int>(0x80020001), 4, kCommandStreamRegion, {{4, 2}, {5, 2}, {6, 1}, {7, 1}}},
        {static_cast<int>(0x80020001),
         2048,
         kCommandStreamRegion,
         {{4, 2}, {5, 2}, {6, 1}, {7, 7}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        driver.clear();
        EXPECT_EQ(kx_memory_frameinfo(kx, c.frame, c.what, nullptr, nullptr, nullptr, nullptr),
                  KX_OK);
        // The stream block is the longer one, and its reply values also sit one word later, as the
        // scripted answers below show.
        auto expected =
            kxtest::empty_block(c.command == kCommandStreamRegion ? 48 : 44, driver.key, c.command);
        for (auto [index, value] : c.words)
            expected[index] = value;
        ASSERT_EQ(driver.requests().size(), 1u);
        EXPECT_EQ(driver.requests()[0].words, expected);
    }
    driver.clear();
    // Combined bits, an unknown bit and negative selectors are refused, and so are 8 and 16 with a
    // negative frame, although both work with frame 0.
    for (auto [frame, what] : {std::pair{0, 3}, {0, 32}, {-1, 8}, {-1, 16}, {-1, -4}, {0, -1}})
        EXPECT_EQ(kx_memory_frameinfo(kx, frame, what, nullptr, nullptr, nullptr, nullptr),
                  KX_ERROR_PARAMETER);
    EXPECT_TRUE(driver.requests().empty());

    // Outputs on success only.
    uint32_t a1 = 1, s1 = 1, a2 = 1, s2 = 1;
    // The reply gives both addresses and then both sizes, while the outputs alternate, so s1 comes
    // from word 9 and a2 from word 8.
    driver.script(Answer{KX_OK, {{7, 0x100}, {8, 0x200}, {9, 0x10}, {10, 0x20}}});
    EXPECT_EQ(kx_memory_frameinfo(kx, 0, 1, &a1, &s1, &a2, &s2), KX_OK);
    EXPECT_EQ((std::vector<uint32_t>{a1, s1, a2, s2}),
              (std::vector<uint32_t>{0x100, 0x10, 0x200, 0x20}));
    driver.script(Answer{KX_OK, {{8, 0x300}, {9, 0x400}, {10, 0x30}, {11, 0x40}}});
    EXPECT_EQ(kx_memory_frameinfo(kx, -2, 1, &a1, &s1, &a2, &s2), KX_OK);
    EXPECT_EQ((std::vector<uint32_t>{a1, s1, a2, s2}),
              (std::vector<uint32_t>{0x300, 0x30, 0x400, 0x40}));
    // The failed reply carries 9 in word 7, yet a1 keeps the value of the call before.
    driver.script(Answer{KX_ERROR_PARAMETER, {{7, 9}}});
    EXPECT_EQ(kx_memory_frameinfo(kx, 0, 1, &a1, &s1, &a2, &s2), KX_ERROR_PARAMETER);
    EXPECT_EQ(a1, 0x300u);
    kx_close(kx);
}

// On the fast clock a wait returns at once with the tick it waited for.
class TimingBoard : public kxtest::BoardTest {
protected:
    TimingBoard() : BoardTest("state=none,clock=fast") {}
};

TEST_F(TimingBoard, VsyncWaitsAdvanceTheFastClock)
{
    ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, 0), KX_OK); // PAL: two fields a frame
    kx_vsync_info now{}, next{}, frame{};
    ASSERT_EQ(kx_vsyncwait(kx, KX_VSYNC_NOW, &now), KX_OK);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(kx_vsyncwait(kx, KX_VSYNC_OUTPUT, &next), KX_OK);
    EXPECT_EQ(next.tick, now.tick + 1);
    ASSERT_EQ(kx_vsyncwait(kx, KX_VSYNC_INPUT, &next), KX_OK);
    EXPECT_EQ(next.tick, now.tick + 2);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(kx_vsyncwait(kx, KX_VSYNC_OUTPUT, &next), KX_OK);
    EXPECT_EQ(next.tick, now.tick + 52);
    // The 52 fields would last about 1040 ms at 20 ms each, so the limit fails if the waits really
    // sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    ASSERT_EQ(kx_vsyncwait(kx, KX_VSYNC_OUTPUT, &next), KX_OK); // an odd field
    // With two fields a frame, a frame wait has to end on an even tick.
    ASSERT_EQ(kx_vsyncwait(kx, KX_VSYNC_FRAME, &frame), KX_OK);
    EXPECT_EQ(frame.tick % 2, 0u);
    EXPECT_GT(frame.tick, next.tick);

    // The clock: the tick now, and a time that has moved on with the waits
    // (20 ms a field).
    int tick = 0;
    uint32_t high = 0, low = 0;
    ASSERT_EQ(kx_currenttime(kx, 0, &tick, &high, &low), KX_OK);
    EXPECT_EQ(static_cast<uint32_t>(tick), frame.tick);
    const uint64_t clock = uint64_t{high} << 32 | low;
    const uint64_t frame_clock = uint64_t{frame.info[2]} << 32 | frame.info[3];
    // Times are in microseconds, 20000 a tick, so tick 54 would give 1080000.
    EXPECT_EQ(frame_clock, uint64_t{frame.tick} * 20000);
    EXPECT_GE(clock, frame_clock);
}

// A stream buffer's frame in field storage has two parts, and both sizes
// are those its FIFO describes.
TEST_F(TimingBoard, FramePartsOfAStreamBuffer)
{
    ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, 0), KX_OK); // PAL, one part a field
    kx_fifo *fifo = nullptr;
    ASSERT_EQ(kx_fifo_init(kx, &fifo, 0, 0, 0, 0, 2), KX_OK);
    kx_fifo_buffer *buffer = nullptr;
    ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
    const int id = buffer->id;
    // Without a second part the size comparison could pass on two zeros.
    ASSERT_GT(buffer->video[1].size, 0);
    uint32_t a1 = 0, s1 = 0, a2 = 0, s2 = 0;
    ASSERT_EQ(kx_memory_frameinfo(kx, id, 1, &a1, &s1, &a2, &s2), KX_OK);
    EXPECT_EQ(s1, static_cast<uint32_t>(buffer->video[0].size));
    EXPECT_EQ(s2, static_cast<uint32_t>(buffer->video[1].size));
    EXPECT_EQ(a2, a1 + s1);
    // The buffer goes back before its FIFO is freed. A failed ASSERT above leaves the test without
    // reaching either call.
    EXPECT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_OK);
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

TEST_F(TimingBoard, FramePartsOfTheStore)
{
    uint32_t a0, s0, a1, s1, p2, s2;
    ASSERT_EQ(kx_memory_frameinfo(kx, 0, 1, &a0, &s0, &p2, &s2), KX_OK);
    ASSERT_EQ(kx_memory_frameinfo(kx, 1, 1, &a1, &s1, nullptr, nullptr), KX_OK);
    // A whole picture of 720 by 576 pixels at two bytes each, 829440 bytes, in a single part.
    EXPECT_EQ(s0, 720u * 576 * 2);
    EXPECT_EQ(s2, 0u);
    EXPECT_GE(a1 - a0, s0);
    uint32_t aux, aux_size, all, all_size;
    ASSERT_EQ(kx_memory_frameinfo(kx, 0, 64, &aux, &aux_size, nullptr, nullptr), KX_OK);
    ASSERT_EQ(kx_memory_frameinfo(kx, 0, 2048, &all, &all_size, nullptr, nullptr), KX_OK);
    EXPECT_GT(aux, a0);
    EXPECT_LT(aux, a1);
    EXPECT_EQ(all_size, 8 * aux_size);
    kx_status_info status{};
    // Status word 48, used as a frame number, has to fail with the no-access code, not with the
    // parameter error of a bad selector.
    ASSERT_EQ(kx_status(kx, &status), KX_OK);
    EXPECT_EQ(kx_memory_frameinfo(kx, static_cast<int>(status.word[48]), 1, &a1, &s1, nullptr,
                                  nullptr),
              KX_ERROR_FRAME_NOACCESS);
}

} // namespace
