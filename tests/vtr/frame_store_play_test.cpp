// A range of the frame store played without a VTR: the frames an
// application wrote with kx_host2kx are what the output shows.
#include "support/virtual_board.h"

#include <zaqoem.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

class FrameStorePlay : public kxtest::BoardTest {
protected:
    FrameStorePlay() : BoardTest("state=none,clock=fast") {}
};

TEST_F(FrameStorePlay, TheOutputShowsTheStoredFrames)
{
    ASSERT_EQ(kx_videomode(kx, 0), KX_OK); // PAL, 8-bit 4:2:2
    const int x = 720, y = 576, bytes = x * y * 2;
    std::vector<uint8_t> frame(bytes);
    for (int i = 0; i < bytes; ++i)
        frame[i] = static_cast<uint8_t>(i * 7 + i / 1440);
    ASSERT_EQ(kx_host2kx(kx, frame.data(), bytes, x, y, 5, 1, 0), KX_OK);
    ASSERT_EQ(kx_memory_play(kx, 5, 6, 0.0, 0, 0), KX_OK); // a still of frame 5
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(kx_vsyncwait(kx, 0, nullptr), KX_OK);
    std::vector<uint8_t> shown(bytes);
    int xsize = 0, ysize = 0;
    ASSERT_EQ(kx_capture(kx, shown.data(), bytes, 0, &xsize, &ysize, nullptr, nullptr, nullptr, 0,
                         nullptr),
              KX_OK);
    EXPECT_EQ(xsize, x);
    EXPECT_EQ(ysize, y);
    EXPECT_EQ(shown, frame);
}

} // namespace
