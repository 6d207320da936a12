#include "support/recording_driver.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using kxtest::Answer;
using kxtest::RecordingDriver;
using kxtest::ReportCapture;

TEST(TraceRule, ByFlagsAndResult)
{
    struct Case {
        uint32_t flags;
        int result;
        bool traced;
    };
    const Case cases[] = {
        {0, KX_OK, false},
        {0, KX_ERROR_IOCTL_FAILED + 5, false}, // no flags: not even failures
        {KX_TRACE_FIFO, KX_OK, false},
        {KX_TRACE_FIFO, 88, true}, // any flag: every failure
        {KX_TRACE_TRANSPORT, KX_OK, true},
        {KX_TRACE_TRANSPORT | KX_TRACE_VTR, 7, true},
    };
    for (const Case &c : cases) {
        RecordingDriver driver;
        driver.trace_flags = c.flags;
        ReportCapture reports;
        kx_handle kx = driver.open();
        ASSERT_NE(kx, nullptr);
        driver.script(c.result);
        EXPECT_EQ(kx_black(kx), c.result);
        std::vector<std::string> expected;
        if (c.traced)
            expected.push_back(std::string("kx_black(kx) = ") + kx_geterrortext(c.result) + "\n");
        EXPECT_EQ(driver.trace_lines(), expected) << c.flags << "/" << c.result;
        EXPECT_EQ(reports.debug_lines(), expected);
        if (c.traced) {
            auto block = driver.sent(39).at(0);
            EXPECT_EQ(block.word(0), 536u);
            EXPECT_EQ(block.word(1), driver.key);
            EXPECT_EQ(block.word(4), 0u);
            EXPECT_EQ(block.word(5), 0u);
        }
        kx_close(kx);
    }
}

TEST(TraceRule, LiveAndShowInputTraceUnderSeveralCategories)
{
    for (uint32_t flags : {KX_TRACE_SETUP, KX_TRACE_TRANSPORT, KX_TRACE_FIFO, KX_TRACE_VTR}) {
        RecordingDriver driver;
        driver.trace_flags = flags;
        kx_handle kx = driver.open();
        kx_live(kx);
        kx_showinput(kx, 0, 0);
        size_t expected_live = flags == KX_TRACE_VTR ? 0 : 1;
        size_t expected_show = (flags == KX_TRACE_TRANSPORT || flags == KX_TRACE_FIFO) ? 1 : 0;
        EXPECT_EQ(driver.trace_lines().size(), expected_live + expected_show) << flags;
        kx_close(kx);
    }
}

TEST(TraceRule, ALostTraceLineDoesNotFailTheCall)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_TRANSPORT;
    kx_handle kx = driver.open();
    ReportCapture reports;
    EXPECT_EQ(kx_black(kx), KX_OK);
    EXPECT_EQ(reports.debug_lines(), std::vector<std::string>{"kx_black(kx) = KX_OK\n"});
    kx_close(kx);
}

TEST(Display, ShowInputChoosesItsSubcode)
{
    struct Case {
        int which;
        int result;
        uint32_t subcode;
    };
    const Case cases[] = {
        {0, KX_OK, 5},
        {1, KX_OK, 5},
        {2, KX_OK, 2},
        {0x102, KX_OK, 2},
        {3, KX_ERROR_PARAMETER, 0},
        {0xff, KX_ERROR_PARAMETER, 0},
    };
    for (const Case &c : cases) {
        RecordingDriver driver;
        kx_handle kx = driver.open();
        EXPECT_EQ(kx_showinput(kx, c.which, 12345), c.result);
        auto sent = driver.requests();
        ASSERT_EQ(sent.size(), c.result == KX_OK ? 1u : 0u);
        if (!sent.empty())
            EXPECT_EQ(sent[0].word(5), c.subcode);
        kx_close(kx);
    }
}

TEST(Display, SubcodesOfEachCommand)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    kx_stop(kx);
    kx_black(kx);
    kx_colorbar(kx);
    kx_live(kx);
    auto sent = driver.sent(23);
    ASSERT_EQ(sent.size(), 4u);
    const uint32_t subcodes[] = {1, 1, 11, 5};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sent[i].words.size(), 12u);
        EXPECT_EQ(sent[i].word(5), subcodes[i]);
    }
    kx_close(kx);
}

TEST(Usleep, ShortSleepsReturnAtOnce)
{
    // Below a millisecond nothing sleeps: a hundred calls that each slept
    // 999 microseconds would take a tenth of a second.
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(kx_usleep(nullptr, 999), KX_OK);
        EXPECT_EQ(kx_usleep(nullptr, -5), KX_OK);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(kx_usleep(nullptr, 2000), KX_OK);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2));
}

} // namespace

namespace {

TEST(DefaultReports, DebugLinesGoWhereTheEnvironmentSays)
{
    char path[] = "/tmp/zaqoem-debug-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    kxtest::RecordingDriver driver;
    driver.trace_flags = KX_TRACE_TRANSPORT;
    kx_handle kx = driver.open();

    unsetenv("ZAQ_DEBUG_OUTPUT");
    testing::internal::CaptureStderr();
    kx_black(kx);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); // dropped by default

    setenv("ZAQ_DEBUG_OUTPUT", "stderr", 1);
    testing::internal::CaptureStderr();
    kx_black(kx);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "kx_black(kx) = KX_OK\n");

    setenv("ZAQ_DEBUG_OUTPUT", path, 1);
    kx_black(kx);
    kx_colorbar(kx);
    std::ifstream file(path);
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "kx_black(kx) = KX_OK\nkx_colorbar(kx) = KX_OK\n");
    unsetenv("ZAQ_DEBUG_OUTPUT");
    unlink(path);

    // Error reports: one line on standard error.
    kxtest::Answer failed;
    failed.mode = KX_DRIVER_FAILED;
    failed.error = 6;
    driver.script(failed);
    testing::internal::CaptureStderr();
    EXPECT_EQ(kx_black(kx), KX_ERROR_IOCTL_FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error:ZAQOEM: KX_ERROR_IOCTL_FAILED:GetLastError:6\n");
    kx_close(kx);
}

} // namespace
