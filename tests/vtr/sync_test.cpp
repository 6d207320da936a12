// Play and record locked to a VTR: the sequence of requests, byte for byte,
// against a scripted VTR.
#include "support/driver_test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kxtest::Answer;
using kxtest::Request;

// Runs the play, record and edit calls against scripted answers and compares the order of their
// requests. steps() reduces each block to a Step, and master(), range() and the constants below
// spell out the expected ones. With a timecode a call works in phases: it sets up the edit and
// polls until the VTR is ready, arms it and polls until the edit is near, then gives the board the
// edit tick and polls until the edit is over. Answers are used up in request order, so an added or
// moved request shifts the answers after it.
constexpr uint32_t kCommandDisplay = 23;
constexpr uint32_t kCommandStatus = 26;
constexpr uint32_t kCommandTransport = 41;
constexpr uint32_t kCommandRaster = 42;
constexpr uint32_t kCommandOption = 71;

// A request as the sequence shows it: command and its two first payload words.
struct Step {
    uint32_t command, word4, word5, word6;
    bool operator==(const Step &) const = default;
};

// gtest prints a failed comparison through this operator. The signed casts show 0xffffffff as -1
// and keep negative speeds readable.
std::ostream &operator<<(std::ostream &out, const Step &s)
{
    return out << "{" << s.command << "," << s.word4 << "," << static_cast<int32_t>(s.word5) << ","
               << static_cast<int32_t>(s.word6) << "}";
}

std::vector<Step> steps(const std::vector<Request> &sent)
{
    std::vector<Step> out;
    for (const Request &r : sent) {
        // Word 6 is kept for blocks of up to 7 words, such as the options, and for the transport
        // command. For other blocks it is replaced by 0, so the expected steps say nothing about
        // it there.
        bool short_block = r.words.size() <= 7;
        out.push_back({r.command(), r.word(4), r.word(5),
                       short_block || r.command() == kCommandTransport ? r.word(6) : 0});
    }
    return out;
}

Step master(uint32_t opcode, uint32_t value) { return {kCommandOption, 7, opcode, value}; }
Step range(uint32_t sub, uint32_t value) { return {kCommandTransport, sub, value, 0}; }
constexpr Step kStatus{kCommandStatus, 0, 0, 0};
constexpr Step kBlack{kCommandDisplay, 0, 1, 0};
constexpr Step kLive{kCommandDisplay, 0, 5, 0};
constexpr Step kRaster{kCommandRaster, 0, 0, 0};

// The VTR's own error sits in word 5, apart from the KX_OK of the request. edit_tick less tick is
// the time left before the edit.
Answer status(uint32_t mode, uint32_t error = 0, uint32_t edit_tick = 0, uint32_t tick = 0)
{
    return Answer{KX_OK, {{5, error}, {6, 0x10000000}, {15, mode}, {17, edit_tick}, {22, tick}}};
}

using VtrSync = kxtest::DriverTest;

TEST_F(VtrSync, WithoutATimecodeOnlyTheRangeIsProgrammed)
{
    // The range end is the first frame plus the count, 10 + 25 = 35. A count of -1 sends
    // 0xffffffff as the end.
    ASSERT_EQ(kx_display(kx, 0, 0, 720, 576, 10, 25, 0), KX_OK);
    ASSERT_EQ(kx_display(kx, 0, 0, 720, 576, 3, -1, 0), KX_OK);
    // For the memory calls the second number is the end itself and not a count, and -1 leaves its
    // request out: (-1, 40) sends range(4, 40) without a range(3, ...).
    ASSERT_EQ(kx_memory_play(kx, -1, 40, 1.5, 0, 0), KX_OK);
    ASSERT_EQ(kx_memory_play(kx, 5, -1, -0.5, 0, 0), KX_OK);
    ASSERT_EQ(kx_memory_record(kx, 2, 9, 1.0, 0, 0), KX_OK);
    driver.script(Answer{KX_OK, {{11, 1920}, {12, 1080}}});
    int xsize = 0, ysize = 0;
    ASSERT_EQ(kx_record(kx, 0, 0, &xsize, &ysize, 7, 3, 0), KX_OK);
    EXPECT_EQ(xsize, 1920);
    EXPECT_EQ(ysize, 1080);
    // Sub-command 12 carries the tick for play and 11 the one for record, both 0 as no VTR is
    // followed. 14 is the speed with 16 fraction bits: 1.5 * 65536 = 98304.
    std::vector<Step> expected = {
        range(3, 10),
        range(4, 35),
        range(12, 0),
        range(3, 3),
        range(4, 0xffffffff),
        range(12, 0),
        range(4, 40),
        range(12, 0),
        range(14, 98304),
        range(3, 5),
        range(12, 0),
        range(14, static_cast<uint32_t>(-32768)),
        range(3, 2),
        range(4, 9),
        range(11, 0),
        range(14, 65536),
        kRaster,
        range(3, 7),
        range(4, 10),
        range(11, 0),
    };
    EXPECT_EQ(steps(driver.requests()), expected);
}

TEST_F(VtrSync, SpeedIsTruncatedTowardZero)
{
    struct Case {
        double speed;
        int32_t sent;
    };
    // -1.99999 * 65536 is about -131071.3 and must give -131071, where rounding down would give
    // -131072. Speeds beyond 32 bits stop at the limits, and a NaN becomes 0.
    const Case cases[] = {{1.5, 98304},          {-0.5, -32768},    {1.0 / 65536 * 0.9, 0},
                          {-1.99999, -131071},   {1e12, INT32_MAX}, {-1e12, INT32_MIN},
                          {__builtin_nan(""), 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.speed);
        driver.clear();
        ASSERT_EQ(kx_memory_play(kx, -1, -1, c.speed, 0, 0), KX_OK);
        auto sent = driver.requests();
        // With -1 for both ends only the play tick and the speed are sent, so the speed is the
        // second request.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(static_cast<int32_t>(sent[1].word(5)), c.sent);
    }
}

TEST_F(VtrSync, ArgumentChecks)
{
    EXPECT_EQ(kx_display(kx, 1, 0, 0, 0, 0, 10, 0), KX_ERROR_PARAMETER);
    // A count of -1 is accepted without a timecode but refused with one.
    EXPECT_EQ(kx_display(kx, 0, 0, 0, 0, 0, -1, 0x10000000), KX_ERROR_PARAMETER);
    EXPECT_TRUE(driver.requests().empty());
    driver.script(Answer{KX_OK, {{11, 720}, {12, 576}}});
    int xsize = 0, ysize = 0;
    // The raster is read before the refusal, so the caller receives 720 x 576 together with the
    // error, and no further request follows.
    EXPECT_EQ(kx_record(kx, 0x1000, 0, &xsize, &ysize, 0, 10, 0x10000000), KX_ERROR_PARAMETER);
    EXPECT_EQ(xsize, 720);
    EXPECT_EQ(ysize, 576);
    EXPECT_EQ(steps(driver.requests()), std::vector<Step>{kRaster});
}

class VtrSyncTraced : public kxtest::DriverTest {
protected:
    void SetUp() override
    {
        driver.trace_flags = KX_TRACE_VTR;
        DriverTest::SetUp();
    }
};

TEST_F(VtrSyncTraced, DisplayLockedToTheVtr)
{
    driver.script(KX_OK);      // black
    driver.script(KX_OK);      // in point
    driver.script(KX_OK);      // frames
    driver.script(KX_OK);      // preroll length
    driver.script(status(13)); // cueing
    driver.script(status(14)); // ready
    driver.script(KX_OK);      // auto edit
    driver.script(KX_OK);      // poll
    // 1000 - 900 leaves 100 ticks, so the start loop polls again; at 1000 - 980 = 20 it ends and
    // the range is sent.
    driver.script(status(15, 0, 1000, 900));
    driver.script(KX_OK); // poll
    driver.script(status(15, 0, 1000, 980));
    driver.script(KX_OK);      // range first
    driver.script(KX_OK);      // range end
    driver.script(KX_OK);      // play tick
    driver.script(status(16)); // the edit runs
    driver.script(status(0));  // and is over
    ASSERT_EQ(kx_display(kx, 0, 0, 720, 576, 4, 50, 0x10000000), KX_OK);
    // The range is 4 to 4 + 50 = 54, and the play tick is the edit tick 1000 from the status,
    // which ties the board's start to the VTR's edit.
    std::vector<Step> expected = {
        kBlack,        master(37, 0x10000000), master(39, 50), master(46, 50), kStatus, kStatus,
        master(35, 0), master(0, 0),           kStatus,        master(0, 0),   kStatus, range(3, 4),
        range(4, 54),  range(12, 1000),        kStatus,        kStatus,
    };
    EXPECT_EQ(steps(driver.requests()), expected);
    std::vector<std::string> progress;
    // rfind() with position 0 matches at the start of the line only, so the lines of the API calls
    // are left out.
    for (const std::string &line : driver.trace_lines())
        if (line.rfind("tq_", 0) == 0)
            progress.push_back(line);
    std::vector<std::string> lines = {
        "tq_vtrpreroll(tq0,inpoint=10000000,nframes=50)\n",
        "tq_vtrpreroll: 10000000 mode:13 res:0 err:0\n",
        "tq_vtrpreroll: 10000000 mode:14 res:0 err:0\n",
        "tq_vtrpreroll: 10000000 mode:14 exit\n",
        "tq_vtrstart(tq0)\n",
        "tq_vtrstart: 10000000 ticks 100\n",
        "tq_vtrstart: 10000000 ticks 20\n",
        "tq_vtrstart: exit timetick:980 edittick:1000\n",
        "tq_vtrwait(tq0)\n",
        "tq_vtrwait: 10000000 mode:16\n",
        "tq_vtrwait: 10000000 mode:0\n",
    };
    EXPECT_EQ(progress, lines);
}

TEST_F(VtrSync, MemoryRecordLockedToTheVtr)
{
    driver.script(KX_OK);      // live
    driver.script(KX_OK);      // in point
    driver.script(KX_OK);      // frames
    driver.script(KX_OK);      // preroll length
    driver.script(status(14)); // ready
    driver.script(KX_OK);      // range first
    driver.script(KX_OK);      // range end
    driver.script(KX_OK);      // record edit
    driver.script(KX_OK);      // poll
    driver.script(status(15, 0, 500, 490));
    ASSERT_EQ(kx_memory_record(kx, 10, 60, 1.0, 0x10000000, 0), KX_OK);
    // The VTR gets 60 - 10 = 50 frames. Unlike the display, the range goes out before the edit is
    // armed, and only the tick and speed follow the start loop. The last status has no scripted
    // answer and reads as mode 0, which ends the wait.
    std::vector<Step> expected = {
        kLive,          master(37, 0x10000000), master(39, 50), master(46, 50), kStatus,
        range(3, 10),   range(4, 60),           master(44, 0),  master(0, 0),   kStatus,
        range(11, 500), range(14, 65536),       kStatus,
    };
    EXPECT_EQ(steps(driver.requests()), expected);
}

TEST_F(VtrSync, VtrErrorsEndTheSequence)
{
    // The preroll: the VTR reports an error.
    driver.script(KX_OK);
    driver.script(KX_OK);
    driver.script(KX_OK);
    driver.script(KX_OK);
    // An error the VTR reports during the preroll becomes KX_ERROR_MASTER, not the VTR's own code.
    // The five requests are the display, three master commands and this status.
    driver.script(status(13, KX_ERROR_VTR_GOTOERROR));
    EXPECT_EQ(kx_display(kx, 0, 0, 0, 0, 0, 10, 0x10000000), KX_ERROR_MASTER);
    EXPECT_EQ(driver.requests().size(), 5u);

    // The start: the VTR error is the result, nothing more is sent.
    driver.clear();
    for (int i = 0; i < 4; ++i)
        driver.script(KX_OK);
    driver.script(status(14));
    for (int i = 0; i < 2; ++i)
        driver.script(KX_OK);
    // Here the VTR's code is returned as it is. The eight requests are five for the preroll, then
    // the arming, one poll and this status; no range is sent.
    driver.script(status(15, KX_ERROR_VTR_NAK));
    EXPECT_EQ(kx_memory_play(kx, 0, 10, 1.0, 0x10000000, 0), KX_ERROR_VTR_NAK);
    EXPECT_EQ(driver.requests().size(), 8u);

    // A failing master command ends the preroll with its error.
    driver.clear();
    driver.script(KX_OK);
    driver.script(KX_ERROR_VTR_OFFLINE);
    EXPECT_EQ(kx_display(kx, 0, 0, 0, 0, 0, 10, 0x10000000), KX_ERROR_VTR_OFFLINE);
    EXPECT_EQ(driver.requests().size(), 2u);
}

TEST_F(VtrSync, AVtrErrorDuringTheEditIsTheResult)
{
    for (int i = 0; i < 4; ++i)
        driver.script(KX_OK);
    driver.script(status(14));
    for (int i = 0; i < 2; ++i)
        driver.script(KX_OK);
    // Only 5 ticks are left, so the start loop ends at its first status. The next three answers
    // serve the range and the play tick.
    driver.script(status(15, 0, 100, 95));
    for (int i = 0; i < 3; ++i)
        driver.script(KX_OK);
    driver.script(status(16, KX_ERROR_VTR_EDIT));
    EXPECT_EQ(kx_display(kx, 0, 0, 0, 0, 0, 10, 0x10000000), KX_ERROR_VTR_EDIT);
}

TEST_F(VtrSync, VtrControlArmsTheEditAndReadsTheStatus)
{
    struct Case {
        int binput;
        unsigned flags;
        int result;
        uint32_t opcode; // 0: none sent
    };
    // With binput 0, flags 1, 2 and 3 choose other opcodes and 7 gives the same as 0. With binput
    // 1, flag 1 is refused while 8 changes nothing.
    const Case cases[] = {
        {0, 0, KX_OK, 45},
        {0, 1, KX_OK, 35},
        {0, 2, KX_OK, 36},
        {0, 3, KX_OK, 34},
        {0, 7, KX_OK, 45},
        {1, 0, KX_OK, 44},
        {1, 1, KX_ERROR_PARAMETER, 0},
        {1, 8, KX_OK, 44},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.binput << "/" << c.flags);
        driver.clear();
        driver.script(KX_OK);
        if (c.opcode) {
            driver.script(KX_OK);
            driver.script(Answer{KX_OK, {{6, 0x01020304}, {21, 1}, {27, 777}}});
        }
        int when = 0;
        unsigned vtrtc = 0;
        EXPECT_EQ(kx_vtrcontrol(kx, c.binput, 1, 0x10000000, 25, &when, &vtrtc, c.flags), c.result);
        // The in point goes out before the flags are judged, so the refused case still sends this
        // one request.
        std::vector<Step> expected = {master(37, 0x10000000)};
        if (c.opcode) {
            expected.push_back(master(c.opcode, 25));
            expected.push_back(kStatus);
            EXPECT_EQ(when, 777);
            EXPECT_EQ(vtrtc, 0x01020304u);
        }
        EXPECT_EQ(steps(driver.requests()), expected);
    }
}

TEST_F(VtrSync, VtrControlResultComesFromTheStatus)
{
    struct Case {
        Answer answer;
        int result;
    };
    // Word 21 tells whether an edit is running, and 0 gives KX_ERROR_NOTRUNNING. Errors come
    // first: KX_ERROR_VTR_LOCAL in word 5 is the result although word 21 is 1, and so is the error
    // of the request itself.
    const Case cases[] = {
        {Answer{KX_OK, {{21, 1}}}, KX_OK},
        {Answer{KX_OK, {{21, 0}}}, KX_ERROR_NOTRUNNING},
        {Answer{KX_OK, {{5, KX_ERROR_VTR_LOCAL}, {21, 1}}}, KX_ERROR_VTR_LOCAL},
        {Answer{KX_ERROR_VTR_NOSTATUS, {{21, 1}, {27, 5}}}, KX_ERROR_VTR_NOSTATUS},
    };
    for (const Case &c : cases) {
        driver.clear();
        driver.script(c.answer);
        int when = -1;
        EXPECT_EQ(kx_vtrcontrol(kx, 0, 0, 0, 0, &when, nullptr, 0), c.result);
        EXPECT_EQ(steps(driver.requests()), std::vector<Step>{kStatus});
        // when is written even if the request fails, 5 in the last case. A word the answer does
        // not set reads as 0, so the initial -1 must be gone each time.
        EXPECT_EQ(when, static_cast<int>(c.answer.words.count(27) ? c.answer.words.at(27) : 0));
    }
    // kx_vtredit arms an insert edit.
    driver.clear();
    driver.script(KX_OK);
    driver.script(KX_OK);
    driver.script(Answer{KX_OK, {{21, 1}}});
    EXPECT_EQ(kx_vtredit(kx, 0x01000000, 12), KX_OK);
    EXPECT_EQ(steps(driver.requests()),
              (std::vector<Step>{master(37, 0x01000000), master(45, 12), kStatus}));
}

class VtrSyncSecondBackend : public kxtest::DriverTest {
protected:
    void SetUp() override
    {
        driver.device_type = 6;
        DriverTest::SetUp();
    }
};

TEST_F(VtrSyncSecondBackend, ServesTheSameRequests)
{
    ASSERT_EQ(kx_display(kx, 0, 0, 0, 0, 1, 2, 0), KX_OK);
    ASSERT_EQ(kx_vtrmaster(kx, 4, 0), KX_OK);
    ASSERT_EQ(kx_rs422_close(kx, 1), KX_OK);
    ASSERT_EQ(kx_slave(kx, 0), KX_OK);
    // The display sends three range requests, and the other three calls send one each.
    EXPECT_EQ(driver.requests().size(), 6u);
    driver.clear();
    int32_t frames[1], extra4[1], speeds[1], extra2[1];
    int count = 1;
    // On this device type the display list and VDCP calls are refused by the library itself, so
    // the driver sees no request.
    EXPECT_EQ(kx_slaveinfo_displaylist(kx, nullptr, nullptr, frames, extra4, speeds, extra2,
                                       nullptr, &count, nullptr, nullptr, nullptr, nullptr),
              KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(kx_slaveinfo_vdcp(kx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              KX_ERROR_NOTIMPLEMENTED);
    EXPECT_TRUE(driver.requests().empty());
}

} // namespace
