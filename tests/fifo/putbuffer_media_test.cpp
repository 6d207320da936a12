// The buffer exchange with JPEG2000 frames and HDCAM audio.
#include "fifo/fifo_fixture.h"

#include <cstring>
#include <vector>

namespace {

using kxtest::FakeLayout;
using kxtest::FifoTest;

constexpr unsigned kFifo = 54;
// The top byte of a tag word is its payload length in bytes, which tags() uses to step: 4 for
// kJPl, 28 for kJPI.
constexpr uint32_t kJPl = 0x046c504a, kJPI = 0x1c49504a;

using Bytes = std::vector<uint8_t>;

// Writes each value high byte first, as JPEG2000 markers need: put(b, {0xff52, 12}, 2) appends ff
// 52 00 0c. Bits above the given width are dropped.
void put(Bytes &b, std::initializer_list<uint32_t> values, int bytes)
{
    for (uint32_t v : values)
        for (int i = bytes - 1; i >= 0; --i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The main-header segments of a 2048 x 1080 three-component codestream.
Bytes siz()
{
    Bytes b = {0xff, 0x51};
    // The segment length counts itself but not the marker: 2 + 2 + 32 + 2 + 3 * 3 = 47. Another
    // number of components needs another length here.
    put(b, {47, 0}, 2);
    put(b, {2048, 1080, 0, 0, 2048, 1080, 0, 0}, 4);
    put(b, {3}, 2);
    // A component's depth is stored less one, so 11 means 12 bits; the two ones mean no
    // subsampling.
    for (int c = 0; c < 3; ++c)
        put(b, {11, 1, 1}, 1);
    return b;
}

Bytes codestream(bool second_siz)
{
    Bytes b = {0xff, 0x4f};
    Bytes s = siz();
    b.insert(b.end(), s.begin(), s.end());
    if (second_siz)
        b.insert(b.end(), s.begin(), s.end());
    put(b, {0xff52, 12}, 2);
    put(b, {0, 0, 0, 1, 0, 5, 3, 3, 0, 0}, 1);
    put(b, {0xff5c, 5}, 2);
    put(b, {0x22, 0x48, 0x50}, 1);
    put(b, {0xff90, 10, 0}, 2);
    // The tile-part length runs from the SOT marker to the end of the data: 12 bytes of SOT
    // segment, 2 of SOD marker, 8 of data. The closing EOC marker stays outside it.
    put(b, {12 + 2 + 8}, 4);
    put(b, {0, 1}, 1);
    put(b, {0xff93}, 2);
    put(b, {1, 2, 3, 4, 5, 6, 7, 8}, 1);
    put(b, {0xffd9}, 2);
    return b;
}

// The tag words of an info block, from word 1 to the end word.
std::vector<uint32_t> tags(const uint32_t *block)
{
    std::vector<uint32_t> out;
    // Steps over a tag word and its payload, rounded up to whole words: a 4-byte payload moves on
    // by 2 words, a 28-byte one by 8.
    for (size_t at = 1; block[at] != 0 && at < 256; at += 1 + ((block[at] >> 24) + 3) / 4)
        out.push_back(block[at]);
    return out;
}

TEST_F(FifoTest, Jpeg2000FramesCarryTheirHeader)
{
    board.option219 = 1;
    kx_fifo *fifo = open_fifo(0);
    struct Case {
        const char *name;
        Bytes stream;
        int expected;
        int32_t size; // the size the record claims, 0: the stream's
    };
    // The refused cases each differ from the good one in a single respect, either the stream or
    // the claimed size, so the error code points at that check.
    const Case cases[] = {
        {"a codestream", codestream(false), KX_OK, 0},
        {"a second SIZ", codestream(true), KX_ERROR_JPEG2K_CODESTREAM, 0},
        {"a size past the mapping", codestream(false), KX_ERROR_BUFFER_NULL,
         static_cast<int32_t>(FakeLayout::kMemory)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kx_fifo_buffer *buffer = nullptr;
        ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
        // The low 16 bits of the id number the ring buffer, which selects the info block to read
        // back below.
        const int n = buffer->id & 0xffff;
        std::memcpy(buffer->video[0].addr, c.stream.data(), c.stream.size());
        buffer->video[0].size = c.size ? c.size : static_cast<int32_t>(c.stream.size());
        buffer->flags |= KX_FIFO_FLAG_STORAGE;
        buffer->storage = KX_FIFO_STORAGE_ONEFIELD;
        buffer->compression = KX_FIFO_COMPRESSION_JPEG2K;
        buffer->xsize = 2048;
        buffer->ysize = 1080;
        // Forgets the getbuffer request, so the sent() counts below cover this putbuffer alone.
        driver.clear();
        EXPECT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), c.expected);
        const std::vector<uint32_t> written = tags(board.words_at(FakeLayout::info(n)));
        if (c.expected == KX_OK) {
            // An assertion, because the next lines index the vector and must not run on a short
            // block.
            ASSERT_GT(written.size(), 23u);
            EXPECT_EQ(written[21], kJPl); // behind the 21 fixed tags
            EXPECT_EQ(written[22], kJPI);
            EXPECT_EQ(sent(kFifo, 2).size(), 1u);
        } else {
            // The block keeps the fixed tags alone: nothing of the codestream.
            EXPECT_TRUE(written.empty());
            EXPECT_TRUE(sent(kFifo, 2).empty());
        }
    }
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

TEST_F(FifoTest, HdcamAudioIsReordered)
{
    board.hdcam = 1;
    kx_fifo *out = open_fifo(0, 8), *in = open_fifo(1, 8);
    alignas(4096) static int32_t host[0x10000];
    constexpr uint32_t kVideoBytes = 2 * FakeLayout::kVideoField;
    // The audio lies behind two video fields in the host buffer; the byte offset is divided by 4
    // because host counts 32-bit samples.
    int32_t *samples = host + kVideoBytes / 4;
    // Each sample holds its own index, so a value found on the board names the place it came from.
    for (int i = 0; i < 64; ++i)
        samples[i] = i;
    kx_fifo_buffer *buffer = nullptr;
    ASSERT_EQ(kx_fifo_getbuffer(kx, out, &buffer, nullptr, 0), KX_OK);
    buffer->dma.addr = reinterpret_cast<char *>(host);
    buffer->dma.size = sizeof host;
    buffer->flags |= KX_FIFO_FLAG_AUDIOALL;
    buffer->audio[0].size = 256; // two groups of 32 samples
    driver.clear();
    ASSERT_EQ(kx_fifo_putbuffer(kx, out, buffer, nullptr), KX_OK);
    ASSERT_EQ(driver.transfers().size(), 1u);
    const auto sent_bytes = driver.transfers()[0].bytes;
    ASSERT_EQ(sent_bytes.size(), 256u);
    std::vector<int32_t> board_order(64);
    std::memcpy(board_order.data(), sent_bytes.data(), 256);
    // First half: A and C of each group in turn; second half: B and D.
    const std::vector<int32_t> first = {0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23};
    // Sample 17 lands at board index 3, and sample 24 at index 33, the second place of the other
    // half. Only the first group is compared here; the round trip below covers all 64 samples.
    const std::vector<int32_t> second = {8,  24, 9,  25, 10, 26, 11, 27,
                                         12, 28, 13, 29, 14, 30, 15, 31};
    EXPECT_EQ(std::vector<int32_t>(board_order.begin(), board_order.begin() + 16), first);
    EXPECT_EQ(std::vector<int32_t>(board_order.begin() + 32, board_order.begin() + 48), second);
    EXPECT_EQ(samples[1], 1); // the application's buffer is left as it was

    // Input: what the board holds comes back in the application's order.
    std::memcpy(board.memory() + FakeLayout::audio(0, 0, 0), sent_bytes.data(), 256);
    // Cleared so that the final comparison can pass only on data the input brought back.
    std::memset(samples, 0, 256);
    // Makes the input take buffer 0, whose audio was just written.
    board.next_buffer = 0;
    ASSERT_EQ(kx_fifo_getbuffer(kx, in, &buffer, nullptr, 0), KX_OK);
    buffer->dma.addr = reinterpret_cast<char *>(host);
    buffer->dma.size = sizeof host;
    buffer->flags |= KX_FIFO_FLAG_AUDIOALL;
    buffer->audio[0].size = 256;
    ASSERT_EQ(kx_fifo_putbuffer(kx, in, buffer, nullptr), KX_OK);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(samples[i], i) << i;
    EXPECT_EQ(kx_fifo_free(kx, out), KX_OK);
    EXPECT_EQ(kx_fifo_free(kx, in), KX_OK);
}

} // namespace
