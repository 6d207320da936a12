#include "support/driver_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using kxtest::Answer;
using kxtest::RecordingDriver;
using kxtest::ReportCapture;

struct Block16 {
    uint32_t words[16] = {64, KX_BLOCK_MARKER};
};

using Transport = kxtest::DriverTest;

TEST_F(Transport, SwapsTheKeyInWhileInFlightAndRestoresTheMarker)
{
    Block16 block;
    block.words[4] = 7;
    EXPECT_EQ(tq_driver_call(kx, 74, block.words), KX_OK);
    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, KX_DRIVER_IOCTL_CALL);
    EXPECT_EQ(sent[0].word(0), 64u);
    EXPECT_EQ(sent[0].word(1), driver.key);
    EXPECT_EQ(sent[0].word(2), 74u);
    EXPECT_EQ(sent[0].word(4), 7u);
    EXPECT_EQ(block.words[1], KX_BLOCK_MARKER);
    EXPECT_EQ(block.words[2], 74u);
}

TEST_F(Transport, RefusesABlockWithoutTheMarkerAndSendsNothing)
{
    Block16 block;
    block.words[1] = driver.key;
    EXPECT_EQ(tq_driver_call(kx, 23, block.words), KX_ERROR_INTERNALMAGIC);
    EXPECT_EQ(tq_driver_post(kx, 23, block.words, nullptr), KX_ERROR_INTERNALMAGIC);
    EXPECT_TRUE(driver.requests().empty());
    EXPECT_EQ(tq_driver_call(kx, 23, nullptr), KX_ERROR_PARAMETER);
}

TEST_F(Transport, ResultWordByCompletion)
{
    struct Case {
        int mode;
        int32_t word3;
        int expected;
    };
    const Case cases[] = {
        {KX_DRIVER_DONE, 0, KX_OK},  {KX_DRIVER_DONE, -1, KX_ACTIVE}, // at once: -1 stays
        {KX_DRIVER_DONE, 88, 88},    {KX_DRIVER_PENDING, -1, KX_OK},  // after a wait: -1 becomes 0
        {KX_DRIVER_PENDING, 26, 26},
    };
    for (const Case &c : cases) {
        Answer a;
        a.result = c.word3;
        a.mode = c.mode;
        driver.script(a);
        Block16 block;
        EXPECT_EQ(tq_driver_call(kx, 74, block.words), c.expected)
            << "mode " << c.mode << " word3 " << c.word3;
        EXPECT_EQ(block.words[1], KX_BLOCK_MARKER);
    }
}

TEST_F(Transport, FailedRequestIs83WithAnErrorReport)
{
    ReportCapture reports;
    Answer a;
    a.mode = KX_DRIVER_FAILED;
    a.error = 1117;
    driver.script(a);
    Block16 block;
    EXPECT_EQ(tq_driver_call(kx, 74, block.words), KX_ERROR_IOCTL_FAILED);
    EXPECT_EQ(block.words[1], KX_BLOCK_MARKER);
    auto errors = reports.of_kind(KX_REPORT_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, "Error:ZAQOEM");
    EXPECT_EQ(errors[0].text, "KX_ERROR_IOCTL_FAILED:GetLastError:1117");
    EXPECT_EQ(reports.debug_lines(),
              std::vector<std::string>{"KX_ERROR_IOCTL_FAILED:GetLastError:1117"});

    driver.script(a); // a posted request fails without a report
    EXPECT_EQ(tq_driver_post(kx, 74, block.words, nullptr), KX_ERROR_IOCTL_FAILED);
    EXPECT_EQ(tq_driver_ready(kx, block.words, nullptr, KX_ERROR_IOCTL_FAILED),
              KX_ERROR_IOCTL_FAILED);
    EXPECT_EQ(reports.of_kind(KX_REPORT_ERROR).size(), 1u);
}

TEST_F(Transport, PerJackCommandsOnClosedJacksAreRefused)
{
    ReportCapture reports;
    struct Case {
        int command;
        uint32_t jack;
        uint32_t subcode;
        int expected;
        bool assertion;
    };
    const Case cases[] = {
        {54, 3, 0, KX_ERROR_FIFOCLOSED, false},
        {54, 16, 0, KX_ERROR_FIFOCLOSED, true},
        {150, 0, 0, KX_ERROR_DIRECT_CLOSED, false},
        {150, 99, 0, KX_ERROR_DIRECT_CLOSED, true},
        {54, 3, 17, KX_OK, false}, // sub-code 17 runs under the general lock
    };
    size_t assertions = 0;
    for (const Case &c : cases) {
        Block16 block;
        block.words[4] = c.jack;
        block.words[5] = c.subcode;
        EXPECT_EQ(tq_driver_call(kx, c.command, block.words), c.expected)
            << c.command << "/" << c.jack;
        EXPECT_EQ(block.words[1], KX_BLOCK_MARKER);
        assertions += c.assertion;
        EXPECT_EQ(reports.of_kind(KX_REPORT_ASSERT).size(), assertions);
    }
    EXPECT_EQ(driver.requests().size(), 1u);
    auto asserts = reports.of_kind(KX_REPORT_ASSERT);
    ASSERT_EQ(asserts.size(), 2u);
    EXPECT_EQ(asserts[0].title, "Assert:ZAQOEM");
    EXPECT_EQ(asserts[0].text, "Assert Failed\n((tarvex_fifo *) pointer)->jack < "
                               "arraysize(kx->locked.fifo)\nFile:'kx_sys':386");
    EXPECT_EQ(asserts[1].text, "Assert Failed\n((tarvex_direct *) pointer)->jack < "
                               "arraysize(kx->locked.direct)\nFile:'kx_sys':396");
}

TEST_F(Transport, PostWithoutOverlappedHoldsTheGeneralLockUntilReady)
{
    Answer pending;
    pending.mode = KX_DRIVER_PENDING;
    pending.result = -1;
    driver.script(pending);
    Block16 posted;
    int started = tq_driver_post(kx, 60, posted.words, nullptr);
    EXPECT_EQ(started, KX_ACTIVE);
    EXPECT_EQ(posted.words[1], KX_BLOCK_MARKER);
    EXPECT_EQ(driver.requests().at(0).code, KX_DRIVER_IOCTL_POST);

    std::atomic<bool> other_done{false};
    std::thread other([&] {
        Block16 block;
        tq_driver_call(kx, 74, block.words);
        other_done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(other_done); // the general lock is still held by the post
    EXPECT_EQ(tq_driver_ready(kx, posted.words, nullptr, started), KX_OK);
    other.join();
    EXPECT_TRUE(other_done);
}

TEST_F(Transport, PostCompletedAtOnceWithActiveDoesNotHangInReady)
{
    Answer active; // completes at once, yet says it is still running
    active.result = -1;
    for (bool own_record : {false, true}) {
        driver.script(active);
        kx_overlapped overlapped{};
        kx_overlapped *record = own_record ? &overlapped : nullptr;
        Block16 block;
        int started = tq_driver_post(kx, 60, block.words, record);
        EXPECT_EQ(started, KX_ACTIVE);
        EXPECT_EQ(tq_driver_ready(kx, block.words, record, started), KX_OK);
    }
}

TEST_F(Transport, RefusedPostStillPairsWithReady)
{
    // A refused post without a record holds the general lock like any
    // other, so that its ready leaves exactly what it entered.
    Block16 block;
    block.words[1] = 0;
    EXPECT_EQ(tq_driver_post(kx, 60, block.words, nullptr), KX_ERROR_INTERNALMAGIC);
    EXPECT_EQ(tq_driver_ready(kx, block.words, nullptr, KX_ERROR_INTERNALMAGIC),
              KX_ERROR_INTERNALMAGIC);
    EXPECT_EQ(tq_driver_post(kx, 60, nullptr, nullptr), KX_ERROR_PARAMETER);
    EXPECT_EQ(tq_driver_ready(kx, nullptr, nullptr, KX_ERROR_PARAMETER), KX_ERROR_PARAMETER);
    std::atomic<bool> done{false};
    std::thread other([&] {
        Block16 call;
        EXPECT_EQ(tq_driver_call(kx, 74, call.words), KX_OK);
        done = true;
    });
    other.join();
    EXPECT_TRUE(done);
}

TEST_F(Transport, PostWithACallersOverlappedTakesNoLock)
{
    Answer pending;
    pending.mode = KX_DRIVER_PENDING;
    pending.result = 9;
    driver.script(pending);
    kx_overlapped overlapped{};
    Block16 posted;
    int started = tq_driver_post(kx, 60, posted.words, &overlapped);
    EXPECT_EQ(started, KX_ACTIVE);
    Block16 other;
    EXPECT_EQ(tq_driver_call(kx, 74, other.words), KX_OK);
    EXPECT_EQ(tq_driver_ready(kx, posted.words, &overlapped, started), 9);
    EXPECT_EQ(tq_driver_ready(kx, posted.words, &overlapped, 42), 42); // not -1: returned as it is
}

TEST(TransportHandles, NullAndBadMagic)
{
    Block16 block;
    EXPECT_EQ(tq_driver_call(nullptr, 23, block.words), KX_ERROR_KXNULL);
    EXPECT_EQ(tq_driver_post(nullptr, 23, block.words, nullptr), KX_ERROR_KXNULL);
    EXPECT_EQ(tq_driver_ready(nullptr, block.words, nullptr, 0), KX_ERROR_KXNULL);
    alignas(64) static unsigned char garbage[8192] = {};
    auto fake = reinterpret_cast<kx_handle>(garbage);
    EXPECT_EQ(tq_driver_call(fake, 23, block.words), KX_ERROR_KXMAGIC);
    EXPECT_EQ(kx_black(fake), KX_ERROR_KXMAGIC);
    EXPECT_EQ(kx_close(fake), KX_ERROR_KXMAGIC);
    EXPECT_EQ(kx_close(nullptr), KX_ERROR_KXNULL);
    EXPECT_EQ(tq_driver_cancel(nullptr, nullptr), KX_ERROR_KXNULL);
    EXPECT_EQ(tq_driver_cancel(fake, nullptr), KX_OK);
    EXPECT_EQ(tq_audiodriver_call(nullptr, 1, nullptr), KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(block.words[1], KX_BLOCK_MARKER);
}

TEST(TransportInstall, RefusesAnOpsRecordSmallerThanKnown)
{
    kx_driver_ops ops{.size = sizeof(kx_driver_ops) - 1};
    EXPECT_EQ(kx_driver_install(&ops, nullptr), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_driver_install(nullptr, nullptr), KX_OK);
}

} // namespace
