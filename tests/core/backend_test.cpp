#include "support/recording_driver.h"

#include <gtest/gtest.h>

namespace {

using kxtest::RecordingDriver;

TEST(Backend, DeviceTypeSixRoutesThroughTheTable)
{
    RecordingDriver driver;
    driver.device_type = 6;
    driver.trace_flags = KX_TRACE_TRANSPORT;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);

    // Filled slots: the same request and trace as direct mode.
    EXPECT_EQ(kx_black(kx), KX_OK);
    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 1u);
    std::vector<uint32_t> expected = {48, driver.key, 23, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(sent[0].words, expected);
    EXPECT_EQ(driver.trace_lines(), std::vector<std::string>{"kx_black(kx) = KX_OK\n"});

    // Empty slots answer 3 and send nothing.
    driver.clear();
    EXPECT_EQ(kx_debugoption(kx, "fifo=1"), KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(kx_debugoption_clear(kx), KX_ERROR_NOTIMPLEMENTED);
    EXPECT_TRUE(driver.requests().empty());

    // The debug print and transport slots are filled.
    char buffer[16];
    int count = -1;
    EXPECT_EQ(kx_debugprint(kx, buffer, sizeof buffer, &count), KX_OK);
    EXPECT_EQ(driver.sent(38).size(), 1u);
    uint32_t block[8] = {32, KX_BLOCK_MARKER};
    EXPECT_EQ(tq_driver_call(kx, 74, block), KX_OK);
    EXPECT_EQ(tq_driver_cancel(kx, nullptr), KX_OK);
    EXPECT_EQ(tq_audiodriver_call(kx, 1, block), KX_ERROR_NOTIMPLEMENTED);

    // Close goes through its slot and releases the handle.
    EXPECT_EQ(kx_close(kx), KX_OK);
    EXPECT_EQ(driver.cancels(), 1);
    EXPECT_EQ(driver.closes(), 1);
}

TEST(Backend, SecondBackendTransportTakesTheFifoLockAlways)
{
    RecordingDriver driver;
    driver.device_type = 6;
    kx_handle kx = driver.open();
    uint32_t block[8] = {32, KX_BLOCK_MARKER, 0, 0, 2, 17};
    // Sub-code 17 is no exception here: the jack has no FIFO.
    EXPECT_EQ(tq_driver_call(kx, 54, block), KX_ERROR_FIFOCLOSED);
    // Commands 150 and 152 run like any other.
    EXPECT_EQ(tq_driver_call(kx, 150, block), KX_OK);
    EXPECT_EQ(tq_driver_call(kx, 152, block), KX_OK);
    EXPECT_EQ(driver.requests().size(), 2u);
    kx_close(kx);
}

TEST(Backend, OtherDeviceTypesAreDirect)
{
    for (uint32_t type : {0u, 5u, 7u}) {
        RecordingDriver driver;
        driver.device_type = type;
        kx_handle kx = driver.open();
        EXPECT_EQ(kx_debugoption(kx, "fifo=1"), KX_OK) << type;
        uint32_t block[8] = {32, KX_BLOCK_MARKER, 0, 0, 2, 17};
        EXPECT_EQ(tq_driver_call(kx, 54, block), KX_OK); // sub-code 17: general lock
        kx_close(kx);
    }
}

} // namespace
