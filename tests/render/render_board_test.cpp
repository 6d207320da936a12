// Render jobs end to end on the virtual board: images in board buffers,
// steps run by the board, results read back by render DMA.
#include "support/virtual_board.h"

#include <zaqoem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Modes for image(). In the buffers below a pixel takes 2 bytes in kYuv8, 3 in kRgb8 and 1 in
// kMono8, while kYuv10 packs 6 pixels into 16 bytes.
constexpr uint32_t kYuv8 = 0;           // 4:2:2 Y'CbCr, 8 bits
constexpr uint32_t kYuv10 = 0x02000000; // 4:2:2 Y'CbCr, 10 bits
constexpr uint32_t kRgb8 = 4u << 16;    // RGB, 8 bits
constexpr uint32_t kMono8 = 2u << 16;   // one component, 8 bits

// Gives each test an open handle and render context. A test may close or replace them itself, as
// long as it leaves in kx and render what TearDown still has to close, or null.
class RenderBoard : public ::testing::Test {
protected:
    void SetUp() override { open_board("state=none"); }
    void TearDown() override
    {
        close_board();
        // The environment belongs to the whole process, so the plain configuration is put back for
        // whatever opens the board next.
        setenv("ZAQ_VIRTUAL", "state=none", 1);
    }

    // A failing ASSERT leaves just this function. If the context does not open, kx stays set and
    // render stays null, a state close_board() copes with.
    void open_board(const std::string &config)
    {
        kx = kxtest::open_reset(config);
        ASSERT_NE(kx, nullptr);
        ASSERT_EQ(kx_render_open(kx, &render), KX_OK);
    }
    // The context is closed before the handle it belongs to. Both are set to null afterwards, so a
    // second call, such as TearDown's after a test closed the board, does nothing.
    void close_board()
    {
        if (render)
            EXPECT_EQ(kx_render_close(kx, render), KX_OK);
        render = nullptr;
        if (kx)
            kx_close(kx);
        kx = nullptr;
    }

    // A failed allocation is recorded but does not stop the test. Tests may leave the buffer
    // unfreed; it then goes when the context or handle is closed.
    kx_render_buffer image(uint32_t xsize, uint32_t ysize, uint32_t mode)
    {
        kx_render_buffer_desc_v2 desc{xsize, ysize, 0, 0, mode, 0};
        kx_render_buffer buffer = nullptr;
        EXPECT_EQ(kx_render_malloc(kx, render, &buffer, 2, 0, &desc), KX_OK);
        return buffer;
    }

    // Taking the vector by value gives the transfer writable host memory, as its pointer serves
    // both directions, and lets tests pass a braced list.
    void write(kx_render_buffer buffer, std::vector<uint8_t> bytes)
    {
        ASSERT_EQ(kx_render_dma(kx, render, KX_DMA_TO_BOARD, buffer, bytes.data(), 0,
                                static_cast<int>(bytes.size()), nullptr),
                  KX_OK);
    }
    // The null record makes the transfer complete before the call returns; otherwise the vector
    // could be handed back before it is filled.
    std::vector<uint8_t> read(kx_render_buffer buffer, size_t size)
    {
        std::vector<uint8_t> bytes(size);
        EXPECT_EQ(kx_render_dma(kx, render, KX_DMA_TO_HOST, buffer, bytes.data(), 0,
                                static_cast<int>(size), nullptr),
                  KX_OK);
        return bytes;
    }

    // Runs push(source), the steps, pop(target) as one job.
    template <typename Steps>
    int run(kx_render_buffer source, kx_render_buffer target, Steps steps)
    {
        // Pushing, popping and ending must succeed in every job run here, even one that is meant
        // to fail. Just the result of the issue is returned, so tests of bad jobs see the error
        // the board reports when it runs the steps.
        kx_render_job job = nullptr;
        EXPECT_EQ(kx_render_begin(kx, render, &job), KX_OK);
        EXPECT_EQ(kx_render_push_image(kx, render, job, source), KX_OK);
        steps(job);
        EXPECT_EQ(kx_render_pop_image(kx, render, job, target), KX_OK);
        // Without a record the issue waits for the job, so the caller may read the target as soon
        // as run() returns.
        int result = kx_render_issue(kx, render, job, nullptr);
        EXPECT_EQ(kx_render_end(kx, render, job), KX_OK);
        return result;
    }

    // Null means not open; close_board() decides by these two what there is to close.
    kx_handle kx = nullptr;
    kx_render_handle render = nullptr;
};

// Clamps before converting, because a cast alone would wrap: 368 must become 255 and -8 must
// become 0. Halves round away from zero, so 40.5 gives 41.
uint8_t clip8(double v)
{
    return static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
}

TEST_F(RenderBoard, ExtendedTransfersAddressTheBuffer)
{
    kx_render_buffer buffer = image(64, 4, kYuv8);
    // Each byte holds its own offset, so a value read back tells which address it came from. The
    // 256 bytes fill the first half of the 512-byte image.
    std::vector<uint8_t> bytes(256);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i);
    write(buffer, bytes);
    // 3 lines of 2 bytes every 16 bytes of the buffer, from byte 32 on,
    // every 4 bytes in host memory.
    std::vector<uint8_t> lines(12, 0);
    ASSERT_EQ(kx_render_dmaex(kx, render, KX_DMA_TO_HOST, buffer, lines.data(), 12, 32, 3, 0, 16, 2,
                              4, nullptr),
              KX_OK);
    // The two bytes after each line keep the zeros they started with: the transfer must leave the
    // gaps in host memory alone.
    EXPECT_EQ(lines, (std::vector<uint8_t>{32, 33, 0, 0, 48, 49, 0, 0, 64, 65, 0, 0}));
}

TEST_F(RenderBoard, MatrixJobConvertsAnImage)
{
    constexpr uint32_t kWidth = 16, kHeight = 3;
    kx_render_buffer source = image(kWidth, kHeight, kYuv8);
    kx_render_buffer target = image(kWidth, kHeight, kYuv8);
    std::vector<uint8_t> pixels(kWidth * kHeight * 2);
    // 37 and 220 share no factor, so all 96 bytes differ and stay within 16 to 235. A component
    // taken from the wrong place cannot match by chance.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(16 + (i * 37) % 220);
    write(source, pixels);

    // Y' doubled and lifted, Cb and Cr swapped, on centred chroma.
    const double matrix[14] = {2.0, 0, 0, 0, 0, 1.0, 0, 1.0, 0, 1.0, -0.125, 0, 0, 0};
    ASSERT_EQ(run(source, target,
                  [&](kx_render_job job) {
                      EXPECT_EQ(kx_render_push_matrix(kx, render, job, 1, 0, matrix), KX_OK);
                  }),
              KX_OK);

    std::vector<uint8_t> result = read(target, pixels.size());
    // Four bytes, Cb Y Cr Y, describe two pixels that share their chroma.
    for (size_t pair = 0; pair < kWidth * kHeight / 2; ++pair) {
        const uint8_t *in = &pixels[pair * 4];
        const uint8_t *out = &result[pair * 4];
        SCOPED_TRACE(pair);
        EXPECT_EQ(out[0], in[2]); // Cb := Cr
        EXPECT_EQ(out[2], in[0]); // Cr := Cb
        // The offset of -0.125 is a fraction of the 256-code range, hence 32 codes. Y' 100 becomes
        // 168, 16 becomes 0, and 150 would be 268 and clips to 255.
        EXPECT_EQ(out[1], clip8(2.0 * in[1] - 32));
        EXPECT_EQ(out[3], clip8(2.0 * in[3] - 32));
    }
    EXPECT_EQ(kx_render_free(kx, render, source), KX_OK);
    EXPECT_EQ(kx_render_free(kx, render, target), KX_OK);
}

// A preset names its conversion by the matrix types from and to: the
// capture path's coefficients, here full-range RGB to head-range BT.601.
TEST_F(RenderBoard, MatrixPresetsAreTheCaptureConversions)
{
    kx_render_buffer source = image(4, 1, kRgb8);
    kx_render_buffer target = image(4, 1, kYuv8);
    write(source, {255, 255, 255, 255, 255, 255, 255, 0, 0, 255, 0, 0}); // white, white, red, red
    // With version 3 the pointer leads to integers instead of coefficients, from-type first and
    // to-type second, which is why it is cast for the call.
    int32_t preset[3] = {KX_MATRIXTYPE_RGBFULL, KX_MATRIXTYPE_601HEAD, 0};
    // Captures the preset by reference, so the loop further down can change the types and push
    // again with the same lambda.
    const auto push = [&](kx_render_job job) {
        EXPECT_EQ(kx_render_push_matrix(kx, render, job, 3, 0, reinterpret_cast<double *>(preset)),
                  KX_OK);
    };
    ASSERT_EQ(run(source, target, push), KX_OK);
    const std::vector<uint8_t> out = read(target, 8);
    // Cb Y Cr Y: white is 128 235 128; red's Y, Cb, Cr are 81.7, 90.2 and
    // 239.6 before the capture path truncates them.
    const int expected[8] = {128, 235, 128, 235, 90, 82, 240, 82};
    // One code of tolerance covers the truncation: red's 81.7 may come out as 81 and its 239.6 as
    // 239.
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(out[i], expected[i], 1) << i;
    // No conversion into RGB, and the image must be what the preset starts from.
    for (auto [from, to] : {std::pair{KX_MATRIXTYPE_RGBFULL, KX_MATRIXTYPE_RGBHEAD},
                            std::pair{KX_MATRIXTYPE_601HEAD, KX_MATRIXTYPE_274HEAD}}) {
        // The push itself still expects KX_OK for these pairs; the refusal has to show in the
        // result of the issue. The second pair fails because the source image is RGB, not BT.601.
        preset[0] = from;
        preset[1] = to;
        EXPECT_EQ(run(source, target, push), KX_ERROR_NOTIMPLEMENTED) << from << " to " << to;
    }
    EXPECT_EQ(kx_render_free(kx, render, source), KX_OK);
    EXPECT_EQ(kx_render_free(kx, render, target), KX_OK);
}

TEST_F(RenderBoard, OneDimensionalLutJobMapsEveryCode)
{
    // 10-bit 4:2:2 in, 8-bit 4:2:2 out: the table inverts each component.
    constexpr uint32_t kWidth = 12, kHeight = 2;
    kx_render_buffer source = image(kWidth, kHeight, kYuv10);
    kx_render_buffer target = image(kWidth, kHeight, kYuv8);
    std::vector<uint16_t> codes(kWidth * kHeight * 2);
    // The remainder is taken first, then the two low bits are cleared: i = 3 gives 271 and then
    // 268. Codes are thus multiples of 4 up to 1020, which 8 bits hold without rounding.
    for (size_t i = 0; i < codes.size(); ++i)
        codes[i] = static_cast<uint16_t>((i * 89 + 4) % 1024 & ~3u); // whole 8-bit steps
    // Six pixels fill 16 bytes, so the width of 12 makes whole groups and the lines follow each
    // other without padding: 48 codes in 16 words.
    std::vector<uint8_t> packed(kWidth / 6 * 16 * kHeight);
    // Three codes share a word, the first in the lowest bits. The word is read, extended by OR and
    // written back, which relies on packed starting as zeros; memcpy avoids reading bytes through
    // a uint32_t pointer.
    for (size_t i = 0; i < codes.size(); ++i) {
        uint32_t word;
        std::memcpy(&word, &packed[i / 3 * 4], 4);
        word |= uint32_t{codes[i]} << (10 * (i % 3));
        std::memcpy(&packed[i / 3 * 4], &word, 4);
    }
    write(source, packed);

    // Four tables of 1024 entries, one after another and all alike. Entries above 1020 wrap
    // around, but no code in this image reaches them.
    std::vector<uint32_t> table(4 * 1024);
    for (uint32_t c = 0; c < 4; ++c)
        for (uint32_t v = 0; v < 1024; ++v)
            table[c * 1024 + v] = 1020 - v;
    kx_render_lut lut{table.data(), static_cast<uint32_t>(table.size() * 4), 0, 0};
    ASSERT_EQ(run(source, target,
                  [&](kx_render_job job) {
                      EXPECT_EQ(kx_render_push_1dlut(kx, render, job, 1, 0, &lut), KX_OK);
                  }),
              KX_OK);

    std::vector<uint8_t> result = read(target, kWidth * kHeight * 2);
    // Input and output keep the same component order, so code i ends up in byte i. The code 268
    // maps to 752, which is 188 in 8 bits.
    for (size_t i = 0; i < codes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(result[i], (1020 - codes[i]) / 4);
    }
}

TEST_F(RenderBoard, ThreeDimensionalLutJobExchangesComponents)
{
    // A 17-point lattice that is linear in each axis: red out is blue in,
    // blue out is red in, green stays.
    constexpr uint32_t kPoints = 17, kWidth = 5, kHeight = 2;
    // Each lattice point takes four 16-bit values, of which three are set and the fourth stays 0.
    std::vector<uint16_t> lattice(size_t{kPoints} * kPoints * kPoints * 4);
    for (uint32_t b = 0; b < kPoints; ++b)
        for (uint32_t g = 0; g < kPoints; ++g)
            for (uint32_t r = 0; r < kPoints; ++r) {
                // Red runs fastest and blue slowest in the lattice. Exchanging the output values
                // therefore exchanges the components; with the axes mixed up, the table would not
                // give the expected result.
                uint16_t *p = &lattice[((size_t{b} * kPoints + g) * kPoints + r) * 4];
                // 16 intervals of 4096 span the range. The last point would be 65536, which does
                // not fit 16 bits, so it is clipped to 65535.
                p[0] = static_cast<uint16_t>(std::min(b * 4096u, 65535u));
                p[1] = static_cast<uint16_t>(std::min(g * 4096u, 65535u));
                p[2] = static_cast<uint16_t>(std::min(r * 4096u, 65535u));
            }
    kx_render_buffer source = image(kWidth, kHeight, kRgb8);
    kx_render_buffer target = image(kWidth, kHeight, kRgb8);
    std::vector<uint8_t> pixels(kWidth * kHeight * 3);
    // Gives ten values from 10 to 217. The components of a pixel all differ, so a missing exchange
    // shows, and none reaches the top lattice interval, where clipping the last point bends the
    // line.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(10 + i * 23 % 230);
    write(source, pixels);
    // The size is in bytes, two for each lattice value.
    kx_render_lut lut{lattice.data(), static_cast<uint32_t>(lattice.size() * 2), 0, 0};
    ASSERT_EQ(run(source, target,
                  [&](kx_render_job job) {
                      EXPECT_EQ(kx_render_push_3dlut(kx, render, job, 1, 0, &lut), KX_OK);
                  }),
              KX_OK);
    std::vector<uint8_t> result = read(target, pixels.size());
    for (size_t i = 0; i < pixels.size(); i += 3) {
        EXPECT_EQ(result[i], pixels[i + 2]) << i / 3;
        EXPECT_EQ(result[i + 1], pixels[i + 1]) << i / 3;
        EXPECT_EQ(result[i + 2], pixels[i]) << i / 3;
    }
}

TEST_F(RenderBoard, ScalerJobHalvesAnImageBilinearly)
{
    constexpr uint32_t kWidth = 8, kHeight = 4;
    kx_render_buffer source = image(kWidth, kHeight, kRgb8);
    kx_render_buffer target = image(kWidth / 2, kHeight / 2, kRgb8);
    // Values rise by 10 per column, 20 per line and 1 per component, up to 70 + 60 + 2 = 132, so
    // nothing clips and interpolating on this slope gives exact results.
    std::vector<uint8_t> pixels(kWidth * kHeight * 3);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            for (uint32_t c = 0; c < 3; ++c)
                pixels[(y * kWidth + x) * 3 + c] = static_cast<uint8_t>(10 * x + 20 * y + c);
    write(source, pixels);

    const kx_render_scaler scale{{kWidth / 2, kHeight / 2, 0, 0, 0, 0}};
    ASSERT_EQ(run(source, target,
                  [&](kx_render_job job) {
                      EXPECT_EQ(kx_render_push_scaler(kx, render, job, target,
                                                      KX_RENDER_SCALER_SIZE, 0, &scale),
                                KX_OK);
                  }),
              KX_OK);

    // Halving samples between each 2x2 block: the block's mean.
    std::vector<uint8_t> result = read(target, kWidth * kHeight * 3 / 4);
    for (uint32_t y = 0; y < kHeight / 2; ++y)
        for (uint32_t x = 0; x < kWidth / 2; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                SCOPED_TRACE(testing::Message() << x << "," << y << "," << c);
                EXPECT_EQ(result[(y * kWidth / 2 + x) * 3 + c],
                          10 * (2 * x) + 5 + 20 * (2 * y) + 10 + c);
            }
}

TEST_F(RenderBoard, DebayerTurnsAMosaicIntoRgb)
{
    // An RGGB mosaic of one colour: every pixel gets all three back.
    constexpr uint32_t kWidth = 6, kHeight = 4;
    kx_render_buffer mosaic = image(kWidth, kHeight, kMono8);
    kx_render_buffer rgb = image(kWidth, kHeight, kRgb8);
    std::vector<uint8_t> sites(kWidth * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            sites[y * kWidth + x] =
                (y % 2 == 0) ? (x % 2 == 0 ? 200 : 100) : (x % 2 == 0 ? 100 : 50);
    write(mosaic, sites);
    const kx_render_debayer debayer{1, 0, 0};
    ASSERT_EQ(run(mosaic, rgb,
                  [&](kx_render_job job) {
                      EXPECT_EQ(kx_render_push_debayer(kx, render, job, 1, 0, &debayer), KX_OK);
                  }),
              KX_OK);
    std::vector<uint8_t> result = read(rgb, kWidth * kHeight * 3);
    for (size_t i = 0; i < result.size(); i += 3)
        EXPECT_EQ((std::vector<uint8_t>{result[i], result[i + 1], result[i + 2]}),
                  (std::vector<uint8_t>{200, 100, 50}))
            << i / 3;
}

TEST_F(RenderBoard, WipeMixesTwoImagesThroughAMask)
{
    constexpr uint32_t kWidth = 4, kHeight = 1;
    kx_render_buffer a = image(kWidth, kHeight, kRgb8);
    kx_render_buffer b = image(kWidth, kHeight, kRgb8);
    kx_render_buffer key = image(kWidth, kHeight, kRgb8);
    kx_render_buffer out = image(kWidth, kHeight, kRgb8);
    // Both images are flat, so a difference between output pixels can come just from the mask.
    write(a, std::vector<uint8_t>(12, 200));
    write(b, std::vector<uint8_t>(12, 40));
    write(key, {0, 0, 0, 64, 64, 64, 128, 128, 128, 255, 255, 255});

    // run() pushes a single source, so this job is put together by hand. The order matters: the
    // first image shows where the mask is 0, the second takes over as the mask rises.
    kx_render_job job = nullptr;
    ASSERT_EQ(kx_render_begin(kx, render, &job), KX_OK);
    ASSERT_EQ(kx_render_push_image(kx, render, job, a), KX_OK);
    ASSERT_EQ(kx_render_push_image(kx, render, job, b), KX_OK);
    ASSERT_EQ(kx_render_push_mask(kx, render, job, key), KX_OK);
    const kx_render_wipe mix{33, {0, 0, 0}};
    ASSERT_EQ(kx_render_push_wipe(kx, render, job, 1, 0, &mix), KX_OK);
    ASSERT_EQ(kx_render_pop_image(kx, render, job, out), KX_OK);
    ASSERT_EQ(kx_render_issue(kx, render, job, nullptr), KX_OK);
    std::vector<uint8_t> result = read(out, 12);
    // The mask counts in 256ths, so 255 does not reach the second image entirely: 200 / 256 + 40 *
    // 255 / 256 is 40.625, which rounds to 41 and not 40. Mask 64 gives 160 and 128 gives 120.
    const double factor[] = {0, 64 / 256.0, 128 / 256.0, 255 / 256.0};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(result[x * 3], clip8(200 * (1 - factor[x]) + 40 * factor[x])) << x;
    EXPECT_EQ(kx_render_end(kx, render, job), KX_OK);
}

TEST_F(RenderBoard, IssuedOnACallersRecordCompletesInReady)
{
    kx_render_buffer source = image(2, 1, kRgb8);
    kx_render_buffer target = image(2, 1, kRgb8);
    write(source, {10, 20, 30, 40, 50, 60});
    kx_render_job job = nullptr;
    ASSERT_EQ(kx_render_begin(kx, render, &job), KX_OK);
    ASSERT_EQ(kx_render_push_image(kx, render, job, source), KX_OK);
    ASSERT_EQ(kx_render_pop_image(kx, render, job, target), KX_OK);
    // The record has to stay in place until kx_render_ready() is done with it, as the job is still
    // running when the issue returns.
    kx_overlapped_record record{};
    uint32_t image_id = 0;
    // Answered pending as the render unit takes it, with the image id
    // already given.
    EXPECT_EQ(kx_render_issue_imageid(kx, render, job, &record, &image_id), KX_ACTIVE);
    EXPECT_NE(image_id, 0u);
    // Waits on the same record that was issued; the target may be read after this.
    EXPECT_EQ(kx_render_ready(kx, render, job, 0, &record), KX_OK);
    EXPECT_EQ(read(target, 6), (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));

    // Reused, the job runs again, under the next image id.
    ASSERT_EQ(kx_render_reuse(kx, render, job), KX_OK);
    // The source gets new pixels, so the second read cannot pass on what the first run left in the
    // target. The image and the pop are pushed afresh after the reuse.
    write(source, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(kx_render_push_image(kx, render, job, source), KX_OK);
    ASSERT_EQ(kx_render_pop_image(kx, render, job, target), KX_OK);
    uint32_t next_id = 0;
    // Without a record the same call waits and answers KX_OK instead of KX_ACTIVE. No other job
    // was issued in between, so the id is exactly one higher.
    ASSERT_EQ(kx_render_issue_imageid(kx, render, job, nullptr, &next_id), KX_OK);
    EXPECT_EQ(next_id, image_id + 1);
    EXPECT_EQ(read(target, 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(kx_render_end(kx, render, job), KX_OK);
}

TEST_F(RenderBoard, DrxPassesThroughAndMisfitsFailTheJob)
{
    kx_render_buffer source = image(2, 1, kRgb8);
    kx_render_buffer target = image(2, 1, kRgb8);
    write(source, {10, 20, 30, 40, 50, 60});
    const double drx[4] = {0.5, 0.5, 0.5, 0.5};
    // The step must be accepted and the job must finish, with the pixels coming out byte for byte
    // as they went in.
    EXPECT_EQ(run(source, target,
                  [&](kx_render_job job) {
                      EXPECT_EQ(kx_render_push_drx(kx, render, job, 1, 0, drx), KX_OK);
                  }),
              KX_OK);
    EXPECT_EQ(read(target, 6), (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));
    // An image popped into a buffer of another size.
    kx_render_buffer small = image(1, 1, kRgb8);
    // Popping 2x1 pixels into a 1x1 buffer is accepted while the job is built, as run() checks;
    // the mismatch is reported by the issue.
    EXPECT_EQ(run(source, small, [](kx_render_job) {}), KX_ERROR_PARAMETER);
}

TEST_F(RenderBoard, RemovedUnitsAreRefusedByTheUnitChecks)
{
    // SetUp has already opened a board with all its units, so it is closed before one without
    // these four is opened.
    close_board();
    open_board("state=none,norender=matrix+scaler+pop+wipe");
    kx_render_job job = nullptr;
    ASSERT_EQ(kx_render_begin(kx, render, &job), KX_OK);
    kx_render_buffer buffer = image(2, 1, kRgb8);
    const double matrix[14] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0};
    const kx_render_scaler scale{{1, 1, 0, 0, 0, 0}};
    const kx_render_wipe wipe{33, {}};
    // The refusals come from the push and pop calls themselves; this job is not issued at all.
    EXPECT_EQ(kx_render_push_matrix(kx, render, job, 1, 0, matrix), KX_ERROR_WRONG_HARDWARE);
    EXPECT_EQ(kx_render_push_scaler(kx, render, job, buffer, 1, 0, &scale),
              KX_ERROR_WRONG_HARDWARE);
    EXPECT_EQ(kx_render_pop_image(kx, render, job, buffer), KX_ERROR_WRONG_HARDWARE);
    EXPECT_EQ(kx_render_push_wipe(kx, render, job, 1, 0, &wipe), KX_ERROR_WRONG_HARDWARE);
    // Pushing an image is not among the removed units, so it still works, and the refused calls
    // before it have not spoiled the job.
    EXPECT_EQ(kx_render_push_image(kx, render, job, buffer), KX_OK);
    EXPECT_EQ(kx_render_end(kx, render, job), KX_OK);
}

TEST_F(RenderBoard, MemoryInfoAndOptionsComeFromTheBoard)
{
    int total = 0, free_before = 0, largest = 0, free_after = 0;
    ASSERT_EQ(kx_render_memory_info(kx, render, &total, &free_before, &largest), KX_OK);
    EXPECT_GT(total, 0);
    EXPECT_LE(free_before, total);
    // 4096 * 2048 * 3 bytes is 25165824, exactly 24 MiB. The memory figures count in MiB, so a
    // buffer this size moves them by a whole number.
    kx_render_buffer big = image(4096, 2048, kRgb8); // 24 MiB
    // Figures that are not wanted may be passed as null.
    ASSERT_EQ(kx_render_memory_info(kx, render, nullptr, &free_after, nullptr), KX_OK);
    EXPECT_EQ(free_before - free_after, 24);
    EXPECT_EQ(kx_render_free(kx, render, big), KX_OK);

    int value = 0;
    EXPECT_EQ(kx_render_option_set(kx, render, 7, 99), KX_OK);
    EXPECT_EQ(kx_render_option_get(kx, render, 7, &value), KX_OK);
    EXPECT_EQ(value, 99);
}

// Jobs of one context run from several threads at once, each on its own
// record and buffers.
TEST_F(RenderBoard, JobsOfOneContextRunFromSeveralThreads)
{
    constexpr int kThreads = 3, kRounds = 20;
    std::vector<std::thread> threads;
    // One counter for each thread, sized before any starts. Each thread writes its own element, so
    // no lock is needed.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        kx_render_buffer source = image(4, 1, kRgb8), target = image(4, 1, kRgb8);
        // The index and the buffers are captured by value because they change with the next turn
        // of the loop while this thread runs. The rest is used by reference and outlives the
        // threads, which are joined below.
        threads.emplace_back([&, t, source, target] {
            kx_render_job job = nullptr;
            if (kx_render_begin(kx, render, &job) != KX_OK) {
                ++failures[t];
                return;
            }
            for (int round = 0; round < kRounds; ++round) {
                // The threads use 0 to 19, 50 to 69 and 100 to 119, and each round adds one.
                // Pixels from another thread or from an earlier round therefore show as a
                // mismatch.
                std::vector<uint8_t> pixels(12, static_cast<uint8_t>(t * 50 + round));
                std::vector<uint8_t> back(12);
                kx_overlapped_record record{};
                // The chain stops at the first call that fails. The reuse comes before the pushes
                // in every round, the first included, where the job is still empty.
                bool ok = kx_render_dma(kx, render, KX_DMA_TO_BOARD, source, pixels.data(), 0, 12,
                                        nullptr) == KX_OK &&
                          kx_render_reuse(kx, render, job) == KX_OK &&
                          kx_render_push_image(kx, render, job, source) == KX_OK &&
                          kx_render_pop_image(kx, render, job, target) == KX_OK;
                // A job that was not put together fully is not issued, and the error code stands
                // in so that the next check fails too.
                const int posted =
                    ok ? kx_render_issue(kx, render, job, &record) : KX_ERROR_PROGRAM;
                // A job may be finished when the issue returns or still be pending. Both are fine,
                // and the record is waited on either way before the target is read.
                ok = ok && (posted == KX_OK || posted == KX_ACTIVE) &&
                     kx_render_ready(kx, render, job, 0, &record) == KX_OK &&
                     kx_render_dma(kx, render, KX_DMA_TO_HOST, target, back.data(), 0, 12,
                                   nullptr) == KX_OK;
                failures[t] += !ok || back != pixels;
            }
            failures[t] += kx_render_end(kx, render, job) != KX_OK;
        });
    }
    // All threads must be done before the counters are read and before the locals they refer to go
    // away.
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

// Whatever is still open goes with its handle (the sanitizer build checks
// that nothing leaks).
TEST_F(RenderBoard, ClosingTheHandleReleasesWhatIsStillOpen)
{
    kx_render_job job = nullptr;
    ASSERT_EQ(kx_render_begin(kx, render, &job), KX_OK);
    ASSERT_NE(image(8, 8, kRgb8), nullptr);
    kx_direct_handle direct = nullptr;
    ASSERT_EQ(kx_direct_init(kx, &direct, "ZAQ", 1, 1, 0), KX_OK);
    // The job, the image, the render context and the direct handle are all open at this point.
    kx_close(kx);
    // Both were released with the handle, so they are set to null to keep TearDown from closing
    // them again.
    kx = nullptr;
    render = nullptr;
}

// A connection that went without closing its context leaves no render
// memory behind for the next one.
TEST_F(RenderBoard, MemoryAGoneConnectionLeftIsReleased)
{
    int before = 0;
    ASSERT_EQ(kx_render_memory_info(kx, render, nullptr, &before, nullptr), KX_OK);
    // Takes 24 MiB, enough to show in figures counted in MiB if it were not given back.
    ASSERT_NE(image(4096, 2048, kRgb8), nullptr);
    kx_close(kx); // the context goes with the handle, its board memory stays
    render = nullptr;
    kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    // Fills the fixture's render again, so TearDown closes the new context and handle.
    ASSERT_EQ(kx_render_open(kx, &render), KX_OK);
    int after = 0;
    ASSERT_EQ(kx_render_memory_info(kx, render, nullptr, &after, nullptr), KX_OK);
    // Equal figures mean the 24 MiB of the gone connection are free again by the time the new
    // context is open.
    EXPECT_EQ(after, before);
}

} // namespace
