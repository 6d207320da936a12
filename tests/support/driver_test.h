// A test with a recording driver and a handle opened on it.
#pragma once

#include "support/recording_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace kxtest {

class DriverTest : public ::testing::Test {
protected:
    // Set the driver's open reply (trace flags, device type) before this.
    void SetUp() override
    {
        kx = driver.open();
        ASSERT_NE(kx, nullptr);
    }
    void TearDown() override
    {
        if (kx)
            kx_close(kx);
    }

    RecordingDriver driver;
    kx_handle kx = nullptr;
};

// Runs `call` on another thread while this one holds the handle's general
// lock (a request posted without a record); true when it finished within
// five seconds, `result` its result.
template <typename Call>
bool runs_beside_general_lock(kx_handle kx, Call call, int &result)
{
    uint32_t held[12] = {48, KX_BLOCK_MARKER};
    EXPECT_EQ(tq_driver_post(kx, 23, held, nullptr), KX_OK);
    auto running = std::async(std::launch::async, call);
    bool finished = running.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_EQ(tq_driver_ready(kx, held, nullptr, KX_OK), KX_OK);
    result = running.get();
    return finished;
}

} // namespace kxtest
