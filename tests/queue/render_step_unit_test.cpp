// The render step of a queue item on the render unit's kernels: line by
// line it gives the bytes the whole-image path gives.
#include "board/queue/render_step.h"
#include "board/render/kernels.h"
#include "zaqoem/memory.h"
#include "zaqoem/queue.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

namespace r = kx::board::render;
using kx::board::Packing;
using kx::board::PlayedPicture;
using kx::board::QueueRender;

// A 10-bit 4:2:2 picture of random codes, the unused top bits of each word clear.
std::vector<uint8_t> random_ten_bit(size_t bytes)
{
    // The seed is fixed, so a failing case fails again on the same bytes.
    std::mt19937 random(7);
    std::vector<uint8_t> data(bytes);
    // Byte 3 of each group of four is the high byte of a little-endian word. Masking it with 0x3f
    // clears bits 30 and 31 and leaves three 10-bit codes.
    for (size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<uint8_t>(random() & (i % 4 == 3 ? 0x3f : 0xff));
    return data;
}

TEST(QueueRenderStep, LineByLineGivesTheWholeImageScalersBytes)
{
    // storage picks the layout of the output, and matrix 0 leaves out the colour conversion.
    struct Case {
        uint32_t width, height, xsize, ysize, storage;
        int matrix;
    };
    const Case cases[] = {
        {30, 7, 12, 11, KX_QUEUE_STORAGE_YUV422_8, 0},                    // down across, up down
        {12, 4, 36, 3, KX_QUEUE_STORAGE_YUV422_10, 0},                    // up across, down down
        {31, 5, 8, 40, KX_QUEUE_STORAGE_YUV422_8, KX_MATRIXTYPE_274FULL}, // a lone last pixel
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " to " << c.xsize << "x" << c.ysize);
        // The 16 spare bytes per line hold random data too, so a step that took lines as tightly
        // packed would read wrong pixels from the second line on.
        const size_t pitch = r::packed_line_bytes(r::Layout::yuv422_10, c.width) + 16;
        const std::vector<uint8_t> source = random_ten_bit(pitch * c.height);
        const QueueRender step{0,         c.xsize,
                               c.ysize,   kx::board::kRenderFilterBilinear,
                               c.storage, static_cast<uint32_t>(c.matrix)};
        const uint64_t bytes = kx::board::render_step_bytes(step);
        const r::Layout layout =
            c.storage == KX_QUEUE_STORAGE_YUV422_8 ? r::Layout::yuv422_8 : r::Layout::yuv422_10;
        // Stops the test on a mismatch, since both output buffers below are sized from this count.
        ASSERT_EQ(bytes, r::packed_line_bytes(layout, c.xsize) * c.ysize);
        std::vector<uint8_t> rendered(bytes);
        kx::board::render_step({source.data(), pitch, Packing::yuv422_10, c.width, c.height,
                                KX_MATRIXTYPE_601HEAD},
                               step, rendered.data());

        r::Image image, scaled;
        // The reference drops an odd last pixel, 31 becoming 30, while the step was given the full
        // width. The bytes agree only if the step leaves that pixel out as well.
        r::unpack(source.data(), pitch, r::Layout::yuv422_10, c.width / 2 * 2, c.height, image);
        r::scale_bilinear(image, c.xsize, c.ysize, scaled);
        r::Matrix matrix;
        // The conversion comes after scaling here. Both stages work on rounded or clipped values
        // at some point, so the order is part of what is compared.
        if (c.matrix) {
            ASSERT_TRUE(r::preset_matrix(KX_MATRIXTYPE_601HEAD, c.matrix, true, matrix));
            r::apply_matrix(scaled, matrix);
        }
        std::vector<uint8_t> expected(bytes);
        r::pack(scaled, layout, expected.data(), r::packed_line_bytes(layout, c.xsize));
        EXPECT_EQ(rendered, expected);
    }
}

} // namespace
