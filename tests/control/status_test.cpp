#include "support/recording_driver.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using kxtest::Answer;
using kxtest::empty_block;
using kxtest::RecordingDriver;

constexpr unsigned kMode = 21, kVtr = 26, kRaster = 42, kConfig = 17;
constexpr uint32_t kUntouched = 0xeeeeeeee;

// An answer whose every payload word is base + its index.
Answer numbered(uint32_t base, unsigned words, int32_t result = KX_OK)
{
    Answer answer{result};
    for (unsigned i = 4; i < words; ++i)
        answer.words[i] = base + i;
    return answer;
}

kx_status_info untouched_record()
{
    kx_status_info info;
    for (uint32_t &word : info.word)
        word = kUntouched;
    return info;
}

TEST(Status, SendsFourEmptyRequestsInOrder)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    kx_status_info info{};
    EXPECT_EQ(kx_status(kx, &info), KX_OK);
    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].words, empty_block(160, driver.key, kMode));
    EXPECT_EQ(sent[1].words, empty_block(128, driver.key, kVtr));
    EXPECT_EQ(sent[2].words, empty_block(164, driver.key, kRaster));
    EXPECT_EQ(sent[3].words, empty_block(88, driver.key, kConfig));
    kx_close(kx);
}

// Where each record word comes from when all four requests succeed.
TEST(Status, AssemblesTheRecordFromTheFourAnswers)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    Answer mode = numbered(0x1000, 40);
    mode.words[18] = 30; // frame rate
    mode.words[24] = 0;  // integer rate
    Answer vtr = numbered(0x2000, 32);
    vtr.words[4] = 0x2002; // bit 1 set
    Answer raster = numbered(0x3000, 41);
    raster.words[6] = 0x800;
    raster.words[13] = 0x300;
    raster.words[14] = 0x5 << 20;
    raster.words[15] = 9;
    raster.words[7] = 90000;
    raster.words[22] = 25;
    raster.words[38] = 0;
    driver.script(mode);
    driver.script(vtr);
    driver.script(raster);
    driver.script(numbered(0x4000, 22));

    kx_status_info info = untouched_record();
    ASSERT_EQ(kx_status(kx, &info), KX_OK);

    std::array<uint32_t, 64> expected{};
    const struct {
        unsigned record;
        uint32_t value;
    } rows[] = {
        {0, 256},     {1, 0},       {2, 0x1005},      {3, 9},       {4, 0x100b},  {5, 0x100c},
        {6, 0x1006},  {7, 0x3014},  {8, 0x2006},      {9, 0x2012},  {10, 0x2005}, {11, 0x2013},
        {12, 0x200a}, {13, 0x200b}, {14, 0x2009},     {15, 0x2008}, {16, 0x2014}, {17, 0x2019},
        {18, 0x2007}, {19, 1},      {20, 0x200c},     {21, 0x200d}, {22, 0x200e}, {23, 0x2018},
        {24, 0x2017}, {25, 30},     {26, 0},          {27, 0x2002}, {28, 0x201c}, {29, 0x201d},
        {30, 0x201e}, {31, 0x201f}, {32, 0x600},      {33, 5},      {34, 0x800},  {35, 1},
        {36, 0},      {37, 0},      {38, 0x301b},     {39, 0},      {40, 0},      {41, 0x300a},
        {42, 1},      {43, 0},      {44, 0x4014},     {45, 0x300b}, {46, 0x300c}, {47, 0},
        {48, 90000},  {49, 0x3004}, {50, 0x3005},     {51, 0x3008}, {52, 0x3009}, {53, 1},
        {54, 0x4013}, {55, 0},      {56, 0x1007},     {57, 0x1017}, {58, 0},      {59, 0},
        {60, 0},      {61, 30000},  {62, 0x01000000}, {63, 0},
    };
    for (auto row : rows)
        expected[row.record] = row.value;
    for (unsigned i = 0; i < 64; ++i)
        EXPECT_EQ(info.word[i], expected[i]) << "record word " << i;
    kx_close(kx);
}

// A failed request leaves its group as the caller had it (but for the
// named defaults); the result is the first error in the order raster,
// VTR, mode, configuration.
TEST(Status, FailureGroups)
{
    enum Group { kModeGroup = 1, kVtrGroup = 2, kRasterGroup = 4 };
    struct Case {
        int mode, vtr, raster, config;
        int expected;
    };
    const Case cases[] = {
        {0, 0, 0, 0, KX_OK}, {5, 0, 0, 0, 5}, {5, 0, 0, 9, 5}, {0, 0, 0, 9, 9},
        {5, 6, 0, 0, 6},     {5, 6, 7, 9, 7}, {0, 6, 7, 0, 7}, {0, 0, 7, 0, 7},
    };
    const unsigned mode_words[] = {2, 4, 5, 6, 7, 56, 57};
    const unsigned raster_words[] = {3,  32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 43, 44, 45, 46,
                                     47, 48, 49, 50, 51, 52, 53, 54, 55, 58, 59, 60, 61, 62, 63};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.mode << "/" << c.vtr << "/" << c.raster << "/" << c.config);
        RecordingDriver driver;
        kx_handle kx = driver.open();
        driver.script(numbered(0x1000, 40, c.mode));
        driver.script(numbered(0x2000, 32, c.vtr));
        driver.script(numbered(0x3000, 41, c.raster));
        driver.script(numbered(0x4000, 22, c.config));
        kx_status_info info = untouched_record();
        EXPECT_EQ(kx_status(kx, &info), c.expected);
        EXPECT_EQ(driver.requests().size(), 4u);

        EXPECT_EQ(info.word[0], 256u);
        EXPECT_EQ(info.word[1], 0u);
        EXPECT_EQ(info.word[42], 1u);
        if (c.mode) {
            EXPECT_EQ(info.word[2], kUntouched);
            EXPECT_EQ(info.word[4], 720u);
            EXPECT_EQ(info.word[5], 576u);
            EXPECT_EQ(info.word[6], 0u);
            EXPECT_EQ(info.word[7], 8u);
            EXPECT_EQ(info.word[56], 0u);
            EXPECT_EQ(info.word[57], kUntouched);
        } else {
            for (unsigned w : mode_words)
                EXPECT_NE(info.word[w], kUntouched) << w;
        }
        for (unsigned w = 8; w <= 31; ++w)
            EXPECT_EQ(info.word[w] == kUntouched, c.vtr != 0) << w;
        if (c.raster) {
            EXPECT_EQ(info.word[3], 2u);
            for (unsigned w : raster_words)
                if (w != 3)
                    EXPECT_EQ(info.word[w], kUntouched) << w;
        } else {
            for (unsigned w : raster_words)
                EXPECT_NE(info.word[w], kUntouched) << w;
        }
        kx_close(kx);
    }
}

TEST(Status, ColourModeAndItsFlags)
{
    // The raster's colour codes the record translates; any other gives 2.
    const std::map<uint32_t, uint32_t> modes = {{1, 4},   {2, 0},   {4, 1},   {5, 5},   {6, 7},
                                                {7, 8},   {8, 16},  {9, 9},   {15, 12}, {16, 13},
                                                {17, 14}, {18, 15}, {19, 17}, {20, 18}, {22, 19},
                                                {23, 23}, {24, 24}, {25, 25}, {26, 26}};
    // The codes that set word 39, and word 40.
    const std::set<uint32_t> word39 = {1, 5, 7, 17, 19, 20}, word40 = {2, 8};
    std::vector<uint32_t> codes = {0xffffffff, 0x80000001};
    for (uint32_t code = 0; code <= 40; ++code)
        codes.push_back(code);
    RecordingDriver driver;
    kx_handle kx = driver.open();
    for (uint32_t code : codes) {
        SCOPED_TRACE(code);
        driver.script(KX_OK);
        driver.script(KX_OK);
        driver.script(Answer{KX_OK, {{15, code}}});
        kx_status_info info{};
        ASSERT_EQ(kx_status(kx, &info), KX_OK);
        const auto mode = modes.find(code);
        EXPECT_EQ(info.word[KX_STATUS_COLORMODE], mode == modes.end() ? 2u : mode->second);
        EXPECT_EQ(info.word[39], word39.count(code) ? 1u : 0u);
        EXPECT_EQ(info.word[40], word40.count(code) ? 1u : 0u);
    }
    kx_close(kx);
}

TEST(Status, FrameRateAndDuration)
{
    struct Case {
        uint32_t rate, fractional;  // mode words 18, 24
        uint32_t frames, fps;       // raster words 7, 22
        uint32_t millihz, duration; // record words 61, 62
    };
    const Case cases[] = {
        {30, 1, 90000, 25, 29970, 0x01000000},
        {30, 0, 0, 0, 30000, 0},
        {24, 7, 100, 0, 23976, 0}, // rate 0: no duration
        {60, 1, ((10 * 60 + 11) * 60 + 12) * 60 + 59, 60, 59940, 0x10111259},
        {25, 0, 24, 25, 25000, 0x00000024},
        {0, 1, 30 * 61 + 5, 30, 0, 0x00010105},
    };
    RecordingDriver driver;
    kx_handle kx = driver.open();
    for (const Case &c : cases) {
        driver.script(Answer{KX_OK, {{18, c.rate}, {24, c.fractional}}});
        driver.script(KX_OK);
        driver.script(Answer{KX_OK, {{7, c.frames}, {22, c.fps}}});
        kx_status_info info{};
        ASSERT_EQ(kx_status(kx, &info), KX_OK);
        EXPECT_EQ(info.word[KX_STATUS_FRAMERATE], c.rate);
        EXPECT_EQ(info.word[KX_STATUS_FRAMERATE_MILLIHZ], c.millihz) << c.rate;
        EXPECT_EQ(info.word[KX_STATUS_DURATION], c.duration) << c.frames << "@" << c.fps;
    }
    kx_close(kx);
}

TEST(Status, TracesTheVtrTimecode)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_SETUP;
    kx_handle kx = driver.open();
    driver.script(KX_OK);
    driver.script(Answer{KX_OK, {{6, 0x10203040}}});
    kx_status_info info{};
    EXPECT_EQ(kx_status(kx, &info), KX_OK);
    EXPECT_EQ(driver.trace_lines(),
              std::vector<std::string>{"kx_status(kx,info,10203040) = KX_OK\n"});
    kx_close(kx);
}

TEST(Status, NullRecordIsRefusedUnsent)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    EXPECT_EQ(kx_status(kx, nullptr), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_hwverify(kx, nullptr, 0), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_realtimeclock(kx, 0, nullptr, 0), KX_ERROR_PARAMETER);
    char raster[16];
    EXPECT_EQ(kx_raster_status(kx, 0, nullptr, 16, nullptr, 0), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_raster_status(kx, 0, raster, -1, nullptr, 0), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_monitorinfo(kx, 0, nullptr, 128), KX_ERROR_PARAMETER);
    EXPECT_TRUE(driver.requests().empty());
    kx_close(kx);
}

TEST(HwVerify, FillsTheRecordWhateverTheResult)
{
    for (int result : {KX_OK, KX_ERROR_DRIVER_HWCHECK}) {
        RecordingDriver driver;
        driver.trace_flags = KX_TRACE_VERSION;
        kx_handle kx = driver.open();
        driver.script(numbered(0x500, 17, result));
        kx_hwcheck_info info{};
        EXPECT_EQ(kx_hwverify(kx, &info, 0x77), result);
        EXPECT_EQ(driver.requests().at(0).words, empty_block(68, driver.key, 108));
        const kx_hwcheck_info expected = {{1, 0x504, 0x505, 0x506, 0x507, 0x508}};
        EXPECT_EQ(std::memcmp(&info, &expected, sizeof info), 0);
        std::vector<std::string> lines;
        if (result)
            lines.push_back(std::string("kx_hwverify(kx,) = ") + kx_geterrortext(result) + "\n");
        EXPECT_EQ(driver.trace_lines(), lines);
        kx_close(kx);
    }
}

TEST(RasterStatus, CopiesAndClearsByTheCallersSize)
{
    struct Case {
        int size;
        int result;
    };
    const Case cases[] = {{0, KX_OK}, {100, KX_OK}, {332, KX_OK}, {400, KX_OK}, {400, 151}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        RecordingDriver driver;
        kx_handle kx = driver.open();
        Answer answer = numbered(0x7000, 97, c.result);
        answer.words[5] = 12;
        driver.script(answer);
        std::vector<uint32_t> buffer(110, kUntouched); // 440 bytes
        int nrasters = -1;
        EXPECT_EQ(kx_raster_status(kx, 0x1003, buffer.data(), c.size, &nrasters, 0), c.result);
        std::vector<uint32_t> block = empty_block(388, driver.key, 64);
        block[4] = 0x1003;
        EXPECT_EQ(driver.requests().at(0).words, block);
        EXPECT_EQ(nrasters, 12); // also after a failure
        unsigned copied = std::min(c.size, 332) / 4;
        for (unsigned i = 0; i < buffer.size(); ++i) {
            uint32_t expected = i < copied                 ? 0x7000 + 14 + i
                                : i < unsigned(c.size) / 4 ? 0
                                                           : kUntouched;
            ASSERT_EQ(buffer[i], expected) << "word " << i;
        }
        kx_close(kx);
    }
}

TEST(RasterStatus, TraceAndOptionalCount)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_SETUP;
    kx_handle kx = driver.open();
    driver.script(Answer{KX_OK, {{5, 7}}});
    kx_raster_info info;
    EXPECT_EQ(kx_raster_status(kx, 3, &info, sizeof info, nullptr, 0), KX_OK);
    EXPECT_EQ(driver.trace_lines(),
              std::vector<std::string>{
                  "kx_raster_status(kx,rasterid=3,raster,rastersize,nrasters=7,spare) = KX_OK\n"});
    kx_close(kx);
}

TEST(MonitorInfo, SizeLimits)
{
    struct Case {
        int size;
        int result;
        bool sent;
        unsigned copied;
    };
    const Case cases[] = {
        {100, KX_ERROR_BUFFERSIZE, false, 0},
        {-5, KX_ERROR_BUFFERSIZE, false, 0},
        {127, KX_ERROR_BUFFERSIZE, false, 0},
        {128, KX_OK, true, 128},
        {200, KX_OK, true, 200},
        {300, KX_OK, true, 256},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        RecordingDriver driver;
        kx_handle kx = driver.open();
        Answer answer{KX_OK};
        for (unsigned i = 48; i < 304; ++i)
            answer.bytes[i] = std::string(1, static_cast<char>(i));
        driver.script(answer);
        std::vector<uint8_t> buffer(320, 0xee);
        EXPECT_EQ(kx_monitorinfo(kx, 2, buffer.data(), c.size), c.result);
        ASSERT_EQ(driver.requests().size(), c.sent ? 1u : 0u);
        if (c.sent) {
            std::vector<uint32_t> block = empty_block(304, driver.key, 99);
            block[4] = 2;
            EXPECT_EQ(driver.requests()[0].words, block);
        }
        for (unsigned i = 0; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], i < c.copied ? static_cast<uint8_t>(i + 48) : 0xee) << i;
        kx_close(kx);
    }
}

TEST(MonitorInfo, CopiesAfterAFailureToo)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_FIFO;
    kx_handle kx = driver.open();
    driver.script(Answer{223, {}, {{48, "EDID"}}});
    std::vector<char> buffer(128, 'x');
    EXPECT_EQ(kx_monitorinfo(kx, 1, buffer.data(), 128), 223);
    EXPECT_EQ(std::string(buffer.data(), 4), "EDID");
    EXPECT_EQ(buffer[4], 0);
    EXPECT_EQ(driver.trace_lines(),
              std::vector<std::string>{std::string("kx_monitorinfo(kx,...) = ") +
                                       kx_geterrortext(223) + "\n"});
    kx_close(kx);
}

TEST(TimecodeFeedback, FillsBothRecordsOnSuccessOnly)
{
    for (int result : {KX_OK, KX_ERROR_NOTAVAILABLE}) {
        RecordingDriver driver;
        driver.trace_flags = 0xff; // never traced
        kx_handle kx = driver.open();
        driver.script(numbered(0x9000, 136, result));
        kx_feedback_info first, second;
        std::fill(std::begin(first.word), std::end(first.word), kUntouched);
        std::fill(std::begin(second.word), std::end(second.word), kUntouched);
        EXPECT_EQ(kx_timecode_feedback(kx, &first, &second), result);
        EXPECT_EQ(driver.requests().at(0).words, empty_block(544, driver.key, 100));
        EXPECT_EQ(first.word[0], kUntouched);
        EXPECT_EQ(second.word[0], kUntouched);
        for (unsigned i = 1; i < KX_FEEDBACK_WORDS; ++i) {
            EXPECT_EQ(first.word[i], result ? kUntouched : 0x9000 + 70 + i) << i;
            EXPECT_EQ(second.word[i], result ? kUntouched : 0x9000 + 4 + i) << i;
        }
        EXPECT_TRUE(driver.trace_lines().empty());
        // Either record may be left out.
        EXPECT_EQ(kx_timecode_feedback(kx, nullptr, &second), KX_OK);
        EXPECT_EQ(kx_timecode_feedback(kx, nullptr, nullptr), KX_OK);
        kx_close(kx);
    }
}

TEST(RealTimeClock, RequestRecordAndTrace)
{
    struct Case {
        int result;
        bool filled;
    };
    const Case cases[] = {{KX_OK, true}, {KX_ERROR_WRONG_TIME, true}, {KX_ERROR_PARAMETER, false}};
    for (const Case &c : cases) {
        RecordingDriver driver;
        driver.trace_flags = KX_TRACE_SETUP;
        kx_handle kx = driver.open();
        driver.script(Answer{c.result,
                             {{12, 2024},
                              {13, 2},
                              {14, 29},
                              {15, 4},
                              {16, 23},
                              {17, 5},
                              {18, 9},
                              {19, 12345},
                              {20, 99}}});
        kx_clock_info clock;
        std::memset(&clock, 0xee, sizeof clock);
        EXPECT_EQ(kx_realtimeclock(kx, 7, &clock, KX_CLOCK_LOCAL), c.result);
        std::vector<uint32_t> block = empty_block(80, driver.key, 128);
        block[5] = KX_CLOCK_LOCAL;
        EXPECT_EQ(driver.requests().at(0).words, block);
        kx_clock_info expected{};
        if (c.filled)
            expected = kx_clock_info{2024, 2, 29, 4, 23, 5, 9, 12345, {}};
        EXPECT_EQ(std::memcmp(&clock, &expected, sizeof clock), 0);
        std::string line = c.filled ? "kx_realtimeclock(kx,2024/02/29-23:05:09-012345) = "
                                    : "kx_realtimeclock(kx,0000/00/00-00:00:00-000000) = ";
        EXPECT_EQ(driver.trace_lines(),
                  std::vector<std::string>{line + kx_geterrortext(c.result) + "\n"});
        kx_close(kx);
    }
}

TEST(StatusFamily, HandleChecksAndUnsupportedCalls)
{
    kx_status_info status;
    kx_hwcheck_info check;
    kx_clock_info clock;
    kx_feedback_info feedback;
    char buffer[400];
    EXPECT_EQ(kx_status(nullptr, &status), KX_ERROR_KXNULL);
    EXPECT_EQ(kx_hwverify(nullptr, &check, 0), KX_ERROR_KXNULL);
    EXPECT_EQ(kx_raster_status(nullptr, 0, buffer, 10, nullptr, 0), KX_ERROR_KXNULL);
    EXPECT_EQ(kx_monitorinfo(nullptr, 0, buffer, 128), KX_ERROR_KXNULL);
    EXPECT_EQ(kx_timecode_feedback(nullptr, &feedback, nullptr), KX_ERROR_KXNULL);
    EXPECT_EQ(kx_realtimeclock(nullptr, 0, &clock, 0), KX_ERROR_KXNULL);
    EXPECT_EQ(kx_get_version(nullptr, 1, 2), KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(kx_matrixfilter(nullptr), KX_ERROR_NOTIMPLEMENTED);
}

TEST(StatusFamily, SecondBackend)
{
    RecordingDriver driver;
    driver.device_type = 6;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    kx_hwcheck_info check;
    kx_clock_info clock;
    EXPECT_EQ(kx_hwverify(kx, &check, 0), KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(kx_realtimeclock(kx, 0, &clock, 0), KX_ERROR_NOTIMPLEMENTED);
    EXPECT_TRUE(driver.requests().empty());

    // The other calls send the same requests as direct mode.
    kx_status_info status;
    EXPECT_EQ(kx_status(kx, &status), KX_OK);
    char buffer[400];
    EXPECT_EQ(kx_raster_status(kx, 5, buffer, 400, nullptr, 0), KX_OK);
    EXPECT_EQ(kx_monitorinfo(kx, 1, buffer, 400), KX_OK);
    kx_feedback_info feedback;
    EXPECT_EQ(kx_timecode_feedback(kx, &feedback, nullptr), KX_OK);
    std::vector<unsigned> commands;
    for (const auto &request : driver.requests())
        commands.push_back(request.command());
    EXPECT_EQ(commands, (std::vector<unsigned>{21, 26, 42, 17, 64, 99, 100}));
    EXPECT_EQ(driver.sent(64).at(0).word(4), 5u);
    kx_close(kx);
}

} // namespace
