// Capture of what the virtual board's output plays, set up through the
// board's own model.
#include "board/cable.h"
#include "board/clock.h"
#include "board/memory/store.h"
#include "board/stream/pattern.h"
#include "support/virtual_board.h"

#include <zaqoem.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>
// What output 0 plays is what a capture shows: a frame published on its
// cable line (as a stream playing it would) comes back in the capture.
namespace {

using namespace kx::board;

TEST(CapturePlayed, TheFrameBeingPlayedIsCaptured)
{
    setenv("ZAQ_VIRTUAL", "state=none,clock=fast", 1);
    kxtest::reset_card();
    const uint32_t xsize = 720, ysize = 576, bytes = xsize * ysize * 2;
    {
        Config config;
        std::string error;
        ASSERT_TRUE(parse_config("state=none,clock=fast", config, error)) << error;
        HeldCard held;
        ASSERT_EQ(hold_card(config, 0, held, error), 0u) << error;
        Card card{*held.state, config, held.index, held.board, held.memory};
        uint64_t offset = 0;
        ASSERT_TRUE(board_alloc(card, owner_code(Owner::fifo, 0), bytes, offset));
        uint8_t *video = board_bytes(card, offset, bytes);
        ASSERT_NE(video, nullptr);
        for (uint32_t i = 0; i < bytes; ++i)
            video[i] = static_cast<uint8_t>(i % 251);
        CableFrame frame{};
        frame.tick = current_tick(card);
        frame.xsize = xsize;
        frame.ysize = ysize;
        frame.fields = 1;
        frame.storage = static_cast<uint32_t>(Packing::yuv422_8);
        frame.video_offset[0] = offset;
        frame.video_size[0] = bytes;
        frame.tags[kSlotLtc] = 0x10203040;
        cable_publish(card, 0, frame);
    }
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    std::vector<uint8_t> captured(bytes);
    kx_capture_info info{};
    ASSERT_EQ(kx_captureex(kx, captured.data(), static_cast<int>(bytes), &info, 2, 0, nullptr),
              KX_OK);
    EXPECT_EQ(info.timecode, 0x10203040u);
    EXPECT_EQ(info.matrixtype, static_cast<uint32_t>(KX_MATRIXTYPE_601HEAD));
    size_t wrong = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        wrong += captured[i] != static_cast<uint8_t>(i % 251);
    EXPECT_EQ(wrong, 0u);
    kx_close(kx);
    kxtest::reset_card();
    setenv("ZAQ_VIRTUAL", "state=none", 1);
}

} // namespace
