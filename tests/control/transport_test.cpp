/*
 * Drives the control calls (video mode, sync, transport, pulldown) through a handle opened on a
 * RecordingDriver and compares the raw request words, the results and the trace text with
 * literals. A test sets the device type and trace flags before it opens the handle, queues answers
 * with script() where it needs a failure, makes the call, then reads requests() and trace_lines().
 * Requests without a scripted answer succeed. Two block shapes recur: command 71 sets one option,
 * and command 41 carries a sub-code with four arguments.
 */
#include "support/recording_driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using kxtest::Answer;
using kxtest::RecordingDriver;

// Word 0 is the block's length in bytes: seven words of 4 bytes make 28. The option number and its
// value come last, so a negative setting has to be given as its unsigned bit pattern.
std::vector<uint32_t> option_block(uint32_t key, uint32_t option, uint32_t value)
{
    return {28, key, 71, 0, 1, option, value};
}

// One mode word becomes three option requests in a fixed order: 68 gets the mode without its audio
// bits, 63 the channel count, 33 the sample width. The order matters because the checks go by
// index.
TEST(Videomode, SplitsTheModeWord)
{
    struct ModeCase {
        uint32_t mode;
        uint32_t videomode;
        uint32_t channels;
        uint32_t bits;
    };
    // Bits 21 to 23 select the channels through a table, not as a number: 0 to 7 give 0, 6, 1, 8,
    // 2, 0, 4, 0. Bit 26 selects 16 bits instead of 32. Both fields are cleared from the video
    // mode, so 0xffffffff leaves 0xfb1fffff. In 0x0020002d the field is 1, hence 6 channels and
    // mode 0x2d. The last row has neither field set and passes unchanged, bit 20 included.
    const ModeCase cases[] = {
        {0x0000002d, 0x0000002d, 0, 32}, {0x0020002d, 0x0000002d, 6, 32}, {0x00400000, 0, 1, 32},
        {0x00600000, 0, 8, 32},          {0x00800000, 0, 2, 32},          {0x00a00000, 0, 0, 32},
        {0x00c00000, 0, 4, 32},          {0x00e00000, 0, 0, 32},          {0x04000001, 1, 0, 16},
        {0xffffffff, 0xfb1fffff, 0, 16}, {0xc1120029, 0xc1120029, 0, 32},
    };
    for (const ModeCase &c : cases) {
        SCOPED_TRACE(c.mode);
        RecordingDriver driver;
        kx_handle kx = driver.open();
        ASSERT_NE(kx, nullptr);
        EXPECT_EQ(kx_videomode(kx, static_cast<int>(c.mode)), KX_OK);
        auto sent = driver.requests();
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[0].words, option_block(driver.key, 68, c.videomode));
        EXPECT_EQ(sent[1].words, option_block(driver.key, 63, c.channels));
        EXPECT_EQ(sent[2].words, option_block(driver.key, 33, c.bits));
        kx_close(kx);
    }
}

// A failure doesn't end the sequence: the third option is still sent after the second fails. The
// result is the first error, not the last, so the later KX_ERROR_PARAMETER shows up only in its
// own trace line.
TEST(Videomode, SetsAllThreeAndReturnsTheFirstFailure)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_SETUP;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    // Answers are used up in request order, one for each option.
    driver.script(KX_OK);
    driver.script(KX_ERROR_VIDEOMODE);
    driver.script(KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_videomode(kx, 0x00800000), KX_ERROR_VIDEOMODE);
    EXPECT_EQ(driver.requests().size(), 3u);
    // A line is written when its call ends, so the three inner option lines precede the
    // kx_videomode line. Values appear as hex, then decimal: 32 bits reads 00000020/32.
    std::vector<std::string> expected = {
        "kx_option_set(kx,option=68/KX_OPTION_VIDEOMODE,value=00000000/0) = KX_OK\n",
        "kx_option_set(kx,option=63/KX_OPTION_AUDIOCHANNELS,value=00000002/2) = "
        "KX_ERROR_VIDEOMODE. Wrong video "
        "mode specified.\n",
        "kx_option_set(kx,option=33/KX_OPTION_AUDIOBITS,value=00000020/32) = KX_ERROR_PARAMETER. "
        "Parameter "
        "error.\n",
        "kx_videomode(kx,mode=00800000) = KX_ERROR_VIDEOMODE. Wrong video mode specified.\n",
    };
    EXPECT_EQ(driver.trace_lines(), expected);
    kx_close(kx);
}

TEST(Sync, SetsTheSyncOptions)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_SETUP;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    EXPECT_EQ(kx_sync(kx, 0x12), KX_OK);
    // The -1 travels as 0xffffffff, and the option's trace line shows it both ways, as
    // ffffffff/-1.
    EXPECT_EQ(kx_sync_output(kx, -1), KX_OK);
    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].words, option_block(driver.key, 64, 0x12));
    EXPECT_EQ(sent[1].words, option_block(driver.key, 66, 0xffffffff));
    std::vector<std::string> expected = {
        "kx_option_set(kx,option=64/KX_OPTION_SYNCMODE,value=00000012/18) = KX_OK\n",
        "kx_sync(kx,sync=00000012) = KX_OK\n",
        "kx_option_set(kx,option=66/KX_OPTION_SYNCOUT,value=ffffffff/-1) = KX_OK\n",
        "kx_sync_output(kx,sync=ffffffff) = KX_OK\n",
    };
    EXPECT_EQ(driver.trace_lines(), expected);
    kx_close(kx);
}

// One row is a call, the single trace line it must leave and the blocks it must send, in order. A
// call that sends two blocks has two payload entries.
struct TransportCase {
    const char *line;
    std::function<int(kx_handle)> call;
    std::vector<std::vector<uint32_t>> payloads; // words 4 to 8 of each command 41 block
};

// kx_position sends two blocks, sub-code 13 with the frame and then 17, yet leaves one trace line:
// its inner steps aren't traced, unlike the option calls inside kx_videomode.
TEST(TransportCommands, BlocksAndTraceLines)
{
    const TransportCase cases[] = {
        {"kx_preset(kx,preset=ffff0001) = KX_OK\n",
         [](kx_handle kx) { return kx_preset(kx, 0xffff0001); },
         {{39, 0xffff0001, 0, 0, 0}}},
        {"kx_inpoint(kx,inpoint=-1) = KX_OK\n",
         [](kx_handle kx) { return kx_inpoint(kx, -1); },
         {{3, 0xffffffff, 0, 0, 0}}},
        {"kx_outpoint(kx,outpoint=250) = KX_OK\n",
         [](kx_handle kx) { return kx_outpoint(kx, 250); },
         {{4, 250, 0, 0, 0}}},
        {"kx_goto(kx,frame=77) = KX_OK\n",
         [](kx_handle kx) { return kx_goto(kx, 77); },
         {{13, 77, 0, 0, 0}}},
        {"kx_position(kx,frame=10,field=1,repeat=2,flags=3) = KX_OK\n",
         [](kx_handle kx) { return kx_position(kx, 10, 1, 2, 3); },
         {{13, 10, 3, 0, 0}, {17, 2, 0, 0, 0}}},
    };
    for (const TransportCase &c : cases) {
        SCOPED_TRACE(c.line);
        RecordingDriver driver;
        driver.trace_flags = KX_TRACE_TRANSPORT;
        kx_handle kx = driver.open();
        ASSERT_NE(kx, nullptr);
        EXPECT_EQ(c.call(kx), KX_OK);
        auto sent = driver.requests();
        ASSERT_EQ(sent.size(), c.payloads.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            // Four header words plus five payload words make nine, so the length is 36 bytes.
            std::vector<uint32_t> expected = {36, driver.key, 41, 0};
            expected.insert(expected.end(), c.payloads[i].begin(), c.payloads[i].end());
            EXPECT_EQ(sent[i].words, expected);
        }
        EXPECT_EQ(driver.trace_lines(), std::vector<std::string>{c.line});
        kx_close(kx);
    }
}

// Unlike kx_videomode, kx_position gives up at the first error: when sub-code 13 fails, 17 is not
// sent. A failure of the second block is returned as well.
TEST(TransportCommands, PositionStopsAtAFailingGoto)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_TRANSPORT;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    driver.script(KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_position(kx, 5, 0, 1, 0), KX_ERROR_PARAMETER);
    ASSERT_EQ(driver.requests().size(), 1u);
    EXPECT_EQ(driver.requests()[0].word(4), 13u);

    // Drops the request recorded above; otherwise the count below would be 3, not 2.
    driver.clear();
    driver.script(KX_OK);
    driver.script(KX_ERROR_NOTSUPPORTED);
    EXPECT_EQ(kx_position(kx, 5, 0, 1, 0), KX_ERROR_NOTSUPPORTED);
    EXPECT_EQ(driver.requests().size(), 2u);
    kx_close(kx);
}

// In direct mode a pulldown command is an option request: cmd 1 with param 101 sets option 213 to
// 101.
TEST(TransportCommands, PulldownSetsItsOptions)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_TRANSPORT;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    const uint32_t options[] = {212, 213, 214};
    for (int cmd = 0; cmd < 3; ++cmd) {
        driver.clear();
        EXPECT_EQ(kx_pulldown(kx, cmd, 100 + cmd), KX_OK);
        auto sent = driver.requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].words,
                  option_block(driver.key, options[cmd], static_cast<uint32_t>(100 + cmd)));
    }
    // Values just outside 0 to 2, on either side, are rejected before anything is sent, but the
    // rejected call is still traced.
    for (int cmd : {3, -1}) {
        driver.clear();
        EXPECT_EQ(kx_pulldown(kx, cmd, 0), KX_ERROR_PARAMETER);
        EXPECT_TRUE(driver.requests().empty());
    }
    EXPECT_EQ(driver.trace_lines().back(),
              "kx_pulldown(kx,cmd=-1,param=0) = KX_ERROR_PARAMETER. Parameter error.\n");
    kx_close(kx);
}

TEST(TransportCommands, SecondBackendPulldownSendsTransportCommands)
{
    RecordingDriver driver;
    // Device type 6 selects the second backend, where pulldown goes out as command 41 instead of
    // as an option.
    driver.device_type = 6;
    driver.trace_flags = KX_TRACE_TRANSPORT;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    for (int cmd = 0; cmd < 3; ++cmd) {
        driver.clear();
        EXPECT_EQ(kx_pulldown(kx, cmd, -7), KX_OK);
        auto sent = driver.requests();
        ASSERT_EQ(sent.size(), 1u);
        // The sub-code is 40 plus cmd, so cmd 2 sends 42. The parameter -7 is sent in two's
        // complement as 0xfffffff9.
        std::vector<uint32_t> expected = {
            36, driver.key, 41, 0, static_cast<uint32_t>(40 + cmd), 0xfffffff9, 0, 0, 0};
        EXPECT_EQ(sent[0].words, expected);
        EXPECT_EQ(driver.trace_lines().back(),
                  "kx_pulldown(kx,cmd=" + std::to_string(cmd) + ",param=-7) = KX_OK\n");
    }
    // Clearing removes the request of the last loop pass, so the empty list speaks for the
    // rejected call alone and the count of 4 further down starts from zero.
    driver.clear();
    EXPECT_EQ(kx_pulldown(kx, 3, 0), KX_ERROR_PARAMETER);
    EXPECT_TRUE(driver.requests().empty());

    // Every other call of the family sends what direct mode sends.
    EXPECT_EQ(kx_videomode(kx, 0x0060002d), KX_OK);
    EXPECT_EQ(kx_goto(kx, 4), KX_OK);
    auto sent = driver.requests();
    // Three option requests from kx_videomode and one block from kx_goto, which is therefore at
    // index 3. Mode 0x0060002d has channel field 3, hence 8 channels.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].words, option_block(driver.key, 68, 0x2d));
    EXPECT_EQ(sent[1].words, option_block(driver.key, 63, 8));
    EXPECT_EQ(sent[3].words, (std::vector<uint32_t>{36, driver.key, 41, 0, 13, 4, 0, 0, 0}));
    kx_close(kx);
}

// The handle is checked before the arguments: cmd 9 is out of range too, yet the null handle
// decides the result.
TEST(TransportCommands, HandleChecks)
{
    EXPECT_EQ(kx_videomode(nullptr, 0), KX_ERROR_KXNULL);
    EXPECT_EQ(kx_pulldown(nullptr, 9, 0), KX_ERROR_KXNULL);
    EXPECT_EQ(kx_position(nullptr, 0, 0, 0, 0), KX_ERROR_KXNULL);
}

} // namespace
