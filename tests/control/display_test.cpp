#include "support/recording_driver.h"

#include <gtest/gtest.h>

namespace {

using kxtest::RecordingDriver;

TEST(Display, BlackSendsTheDisplayBlock)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    EXPECT_EQ(kx_black(kx), KX_OK);
    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 1u);
    std::vector<uint32_t> expected = {48, driver.key, 23, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(sent[0].words, expected);
    EXPECT_EQ(sent[0].code, KX_DRIVER_IOCTL_CALL);
    kx_close(kx);
}

} // namespace
