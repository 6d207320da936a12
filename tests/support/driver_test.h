// A test with a recording driver and a handle opened on it.
#pragma once

#include "support/recording_driver.h"

#include <gtest/gtest.h>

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

} // namespace kxtest
