// The JPEG2000 decode step's records and render memory, on the recording
// driver, with codestreams built marker by marker.
#include "fifo/codestream_builder.h"
#include "render/render_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace kxtest::render;

TEST_F(Render, DecodeCopiesTheFrameAndItsCompactedHeader)
{
    kx_render_job job = begin();
    kxtest::Bytes frame = kxtest::main_header();
    kxtest::append(frame, kxtest::com("dropped"));
    kxtest::append(frame, kxtest::tile_part(0, 40));
    kxtest::append(frame, kxtest::kEoc);
    // The first tile part begins right after the main header and the comment segment. This offset
    // in the unmodified frame is what the JPl record has to carry.
    const uint32_t sot =
        static_cast<uint32_t>(kxtest::main_header().size() + kxtest::com("dropped").size());
    kx_render_jpeg2000_decode decode{
        frame.data(), static_cast<uint32_t>(frame.size()), 0, {}, {}, {}};
    // The records below must carry 0x70000 as the frame's address, and the copied bytes are looked
    // up at the same offset in board memory.
    script_area(0x90, 0x70000, 4096);
    ASSERT_EQ(kx_render_push_jpeg2000_decode(kx, render, job, 1, 0, &decode), KX_OK);
    auto area = driver.sent(kAlloc).back();
    // Rounds the frame size up to a multiple of 4, so 101 would give 104. The compacted header
    // starts there, which is why the area must be larger than this.
    const uint32_t stream = (static_cast<uint32_t>(frame.size()) + 3) & ~3u;
    EXPECT_GT(area.word(7), stream);

    auto words = list(0x10000, 64);
    ASSERT_EQ(words[1], tag("JPl", 4));
    EXPECT_EQ(words[2], sot);
    ASSERT_EQ(words[3], tag("JPI", 28));
    EXPECT_EQ(std::vector<uint32_t>(words.begin() + 4, words.begin() + 11),
              (std::vector<uint32_t>{0x10, 3, 2048, 1080, 1, 1, 12}));
    // A record is a tag word and its payload: JPI takes 1 + 28 / 4 = 8 words from index 3, so the
    // next starts at 11. Each DSI record takes 1 + 36 / 4 = 10, and JPX must later report how many
    // were passed.
    size_t at = 11;
    while (words[at] == tag("DSI", 36))
        at += 10;
    ASSERT_EQ(words[at], tag("JPX", 48));
    const uint32_t header_bytes = words[at + 6];
    EXPECT_EQ(words[at + 1], 0x70000u);
    EXPECT_EQ(words[at + 4], static_cast<uint32_t>(frame.size()));
    EXPECT_EQ(words[at + 5], 0x70000u + stream);
    EXPECT_EQ(words[at + 7], 0u + (at - 11) / 10);
    ASSERT_EQ(words[at + 13], tag("JPD", 16));
    EXPECT_EQ(std::vector<uint32_t>(words.begin() + at + 14, words.begin() + at + 18),
              (std::vector<uint32_t>{0x70000, static_cast<uint32_t>(frame.size()), 0x70000 + stream,
                                     header_bytes}));
    // The frame as it was, then its header without the comment, ending in a TLM and SOT.
    const auto *board = reinterpret_cast<const uint8_t *>(memory.data());
    EXPECT_EQ(kxtest::Bytes(board + 0x70000, board + 0x70000 + frame.size()), frame);
    const kxtest::Bytes main = kxtest::main_header();
    EXPECT_EQ(kxtest::Bytes(board + 0x70000 + stream, board + 0x70000 + stream + main.size()),
              main);
    // 0xff 0x90 is the SOT marker code, so the compacted header ends on the bare marker, without
    // the segment that follows it in the frame.
    EXPECT_EQ(board[0x70000 + stream + header_bytes - 2], 0xff);
    EXPECT_EQ(board[0x70000 + stream + header_bytes - 1], 0x90);

    struct Case {
        const void *data;
        uint32_t size;
        int version;
        int result;
    };
    // A main header with a second SIZ segment, which must be refused although each segment is well
    // formed.
    kxtest::Bytes twice = kxtest::main_header();
    kxtest::append(twice, kxtest::siz({}));
    const uint8_t garbage[16] = {1, 2, 3};
    const Case cases[] = {
        {nullptr, 100, 1, KX_ERROR_BUFFER_NULL},
        {frame.data(), 0, 1, KX_ERROR_BUFFERSIZE},
        {garbage, sizeof garbage, 1, KX_ERROR_JPEG2K_CODESTREAM}, // slices past the frame
        {twice.data(), static_cast<uint32_t>(twice.size()), 1, KX_ERROR_JPEG2K_CODESTREAM},
        {frame.data(), static_cast<uint32_t>(frame.size()), 2, KX_ERROR_VERSION},
    };
    // Forgets the requests of the good push, so that the last check sees just what the refused
    // ones sent.
    driver.clear();
    for (const Case &c : cases) {
        kx_render_jpeg2000_decode bad{c.data, c.size, 0, {}, {}, {}};
        EXPECT_EQ(kx_render_push_jpeg2000_decode(kx, render, job, c.version, 0, &bad), c.result)
            << c.size;
    }
    // The second part's 8 and frame size add up to 8 bytes past the end of the frame.
    kx_render_jpeg2000_decode outside{
        frame.data(), static_cast<uint32_t>(frame.size()),      KX_RENDER_JPEG2000_TWOPARTS,
        {0, 8},       {8, static_cast<uint32_t>(frame.size())}, {}};
    EXPECT_EQ(kx_render_push_jpeg2000_decode(kx, render, job, 1, 0, &outside), KX_ERROR_BUFFERSIZE);
    // Every refusal above has to come before anything reaches the driver.
    EXPECT_TRUE(driver.requests().empty());
}

} // namespace
