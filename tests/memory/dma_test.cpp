/*
 * Checks board memory transfers from the request words up to the bytes that land in memory. The
 * recording driver tests compare posted blocks with ones built by dma_block, and script answers to
 * exercise pending, failed and refused calls. The virtual board tests write, read back and
 * compare, and probe the bounds of board and host memory. An asynchronous transfer takes two
 * steps: it is posted on the caller's record, then collected once by kx_memory_dma_ready, which is
 * given the value the post returned.
 */
#include "support/driver_test.h"
#include "support/recording_driver.h"
#include "support/virtual_board.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <numeric>
#include <vector>

namespace {

using kxtest::Answer;
using kxtest::RecordingDriver;

// The linear, rectangle, strided and list forms share this command and differ in word 8.
constexpr unsigned kCommandDma = 77;

// Builds the 80-byte block of a linear transfer. Word 3, where the answer is written, and word 8,
// which selects the form, stay 0. The rectangle and strided tests start from this block and fill
// in words 8 and 10 to 14.
std::vector<uint32_t> dma_block(uint32_t key, const void *address, uint32_t size, uint32_t to_host,
                                uint32_t offsetl, uint32_t word16)
{
    std::vector<uint32_t> words(20, 0);
    auto host = reinterpret_cast<uintptr_t>(address);
    words[0] = 80;
    words[1] = key;
    words[2] = kCommandDma;
    words[4] = static_cast<uint32_t>(host);
    words[5] = static_cast<uint32_t>(static_cast<uint64_t>(host) >> 32);
    words[6] = size;
    // The block's direction is the reverse of the API's: a non-zero btomemory writes to the board,
    // which is 0 here.
    words[7] = to_host;
    words[9] = offsetl;
    words[16] = word16;
    return words;
}

TEST(MemoryDma, LinearTransferBlocks)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    uint8_t buffer[64];
    struct Case {
        int btomemory;
        unsigned offseth, offsetl;
        int size;
        uint32_t to_host, word16;
    } cases[] = {
        {1, 0, 0x100, 64, 0, 0x20000},  // host to board: engine 2
        {0, 0, 0x2000, 16, 1, 0x40000}, // board to host: engine 4
        {7, 0, 0, 0, 0, 0x20000},       // any non-zero direction writes
        {1, 0x12, 0x80, 8, 0, 0x12},    // a high offset replaces the engine code
        {0, 0xffffffff, 0, 4, 1, 0xffffffff},
    };
    // With offseth 0, word 16 is the engine code, 0x20000 for a write and 0x40000 for a read. With
    // offseth 0x12 it becomes 0x12 and the engine code is gone. A transfer of size 0 is still
    // sent.
    for (const Case &c : cases) {
        driver.clear();
        EXPECT_EQ(kx_memory_dmax(kx, c.btomemory, buffer, c.offseth, c.offsetl, c.size, nullptr),
                  KX_OK);
        auto sent = driver.requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].code, KX_DRIVER_IOCTL_POST);
        EXPECT_EQ(sent[0].words, dma_block(driver.key, buffer, static_cast<uint32_t>(c.size),
                                           c.to_host, c.offsetl, c.word16))
            << "btomemory " << c.btomemory << " offseth " << c.offseth;
    }
    // The short form must send the same block as the extended one with a high offset of 0.
    driver.clear();
    EXPECT_EQ(kx_memory_dma(kx, 1, buffer, 0x40, 32, nullptr), KX_OK);
    ASSERT_EQ(driver.requests().size(), 1u);
    EXPECT_EQ(driver.requests()[0].words, dma_block(driver.key, buffer, 32, 0, 0x40, 0x20000));
    kx_close(kx);
}

TEST(MemoryDma, ResultsTracesAndRefusals)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_TRANSPORT;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    // The recording driver does not follow the address, so a made-up one will do, and it gives the
    // trace lines a fixed text.
    void *address = reinterpret_cast<void *>(0x1000);

    // Without a record the library waits for a pending request itself. A final answer of KX_ACTIVE
    // counts as success, while the error in the next answer is passed on unchanged.
    driver.script(Answer{KX_ACTIVE, {}, {}, KX_DRIVER_PENDING});
    EXPECT_EQ(kx_memory_dma(kx, 1, address, 0x100, 16, nullptr), KX_OK); // pending, then done
    driver.script(Answer{KX_ERROR_TRANSFER, {}, {}, KX_DRIVER_PENDING});
    EXPECT_EQ(kx_memory_dma(kx, 0, address, 0x100, 16, nullptr), KX_ERROR_TRANSFER);
    driver.script(Answer{KX_ERROR_TRANSFER});
    EXPECT_EQ(kx_memory_dmax(kx, 0, address, 1, 2, 16, nullptr), KX_ERROR_TRANSFER);
    // Here the driver call itself fails, so the caller gets KX_ERROR_IOCTL_FAILED rather than an
    // answer from the board.
    driver.script(Answer{0, {}, {}, KX_DRIVER_FAILED, 31});
    EXPECT_EQ(kx_memory_dma(kx, 1, address, 0, 16, nullptr), KX_ERROR_IOCTL_FAILED);
    ASSERT_EQ(driver.requests().size(), 4u);

    // A negative size is refused before anything is sent.
    EXPECT_EQ(kx_memory_dma(kx, 1, address, 0, -1, nullptr), KX_ERROR_PARAMETER);
    EXPECT_EQ(driver.requests().size(), 4u);

    auto lines = driver.trace_lines();
    // The four posted calls and the refused one leave a line each. kx_memory_dma is traced as
    // kx_memory_dmax with offseth 0.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "kx_memory_dmax(kx,btomemory=1,memoryaddr=0x1000,offseth=00000000,"
                        "offsetl=00000100,memorysize=16,poverlapped=(nil)/(nil)) = KX_OK\n");
    EXPECT_EQ(lines[2], "kx_memory_dmax(kx,btomemory=0,memoryaddr=0x1000,offseth=00000001,"
                        "offsetl=00000002,memorysize=16,poverlapped=(nil)/(nil)) = "
                        "KX_ERROR_TRANSFER. Transfer failed.\n");
    EXPECT_EQ(lines[4], "kx_memory_dmax(kx,btomemory=1,memoryaddr=0x1000,offseth=00000000,"
                        "offsetl=00000000,memorysize=-1,poverlapped=(nil)/(nil)) = "
                        "KX_ERROR_PARAMETER. Parameter error.\n");
    kx_close(kx);
}

TEST(MemoryDma, SecondBackendSendsTheSameBlock)
{
    RecordingDriver driver;
    driver.device_type = 6;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    uint8_t buffer[8];
    // A read, so direction 1 and engine code 0x40000 are expected, just as on device type 0.
    EXPECT_EQ(kx_memory_dma(kx, 0, buffer, 0x10, 8, nullptr), KX_OK);
    ASSERT_EQ(driver.requests().size(), 1u);
    EXPECT_EQ(driver.requests()[0].words, dma_block(driver.key, buffer, 8, 1, 0x10, 0x40000));
    kx_close(kx);
}

// A synchronous transfer runs under its direction's lock, not the general
// one: it completes while another thread holds the general lock.
TEST(MemoryDma, TransferDoesNotWaitForTheGeneralLock)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    uint8_t buffer[16] = {};
    int result = -1;
    // Both directions run in one call, since each has its own lock. Their results are added, and
    // the sum equals KX_OK for two successes because KX_OK is zero.
    EXPECT_TRUE(kxtest::runs_beside_general_lock(
        kx,
        [&] {
            return kx_memory_dma(kx, 1, buffer, 0, sizeof buffer, nullptr) +
                   kx_memory_dma(kx, 0, buffer, 0, sizeof buffer, nullptr);
        },
        result));
    EXPECT_EQ(result, KX_OK);
    kx_close(kx);
}

TEST(MemoryDmaBoard, WritesAndReadsBackBoardMemory)
{
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    std::vector<uint8_t> out(8192), in(8192);
    // The pattern counts up from 7 and wraps at 256, so a shift by anything but a multiple of 256
    // bytes shows in the comparison.
    std::iota(out.begin(), out.end(), uint8_t{7});
    const unsigned offset = 0x10000;
    // Written through one call and read through the other, so both must reach the same board
    // address.
    EXPECT_EQ(kx_memory_dma(kx, 1, out.data(), offset, static_cast<int>(out.size()), nullptr),
              KX_OK);
    EXPECT_EQ(kx_memory_dmax(kx, 0, in.data(), 0, offset, static_cast<int>(in.size()), nullptr),
              KX_OK);
    EXPECT_EQ(in, out);
    // Part of it, at an unaligned offset.
    std::vector<uint8_t> part(5, 0);
    // Bytes 3 to 7 of the pattern are 10 to 14. An offset rounded down to a whole word would
    // return 7 to 11 instead.
    EXPECT_EQ(kx_memory_dma(kx, 0, part.data(), offset + 3, 5, nullptr), KX_OK);
    EXPECT_EQ(part, std::vector<uint8_t>(out.begin() + 3, out.begin() + 8));
    kx_close(kx);
}

TEST(MemoryDmaBoard, BadAddressesAreRefusedNotFollowed)
{
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    std::vector<uint8_t> buffer(4096, 0x5a);
    // 3 << 29 is 1610612736 bytes, so valid offsets run from 0 to 0x5fffffff.
    const unsigned size = 3u << 29; // the board's memory
    struct Case {
        int btomemory;
        void *address;
        unsigned offseth, offsetl;
        int bytes;
        int expected;
    } cases[] = {
        {1, buffer.data(), 0, size - 4096, 4096, KX_OK},              // the last bytes
        {1, buffer.data(), 0, size - 4095, 4096, KX_ERROR_PARAMETER}, // one past the end
        {0, buffer.data(), 0, size, 1, KX_ERROR_PARAMETER},
        {0, buffer.data(), 0, 0xffffffff, 4096, KX_ERROR_PARAMETER}, // wraps in 32 bits
        {1, buffer.data(), 1, 0, 16, KX_ERROR_PARAMETER},            // high offset
        {1, nullptr, 0, 0, 16, KX_ERROR_TRANSFER},
        {0, reinterpret_cast<void *>(16), 0, 0, 16, KX_ERROR_TRANSFER},
        {0, nullptr, 0, 0, 0, KX_OK}, // nothing to move
    };
    // Bad board ranges give KX_ERROR_PARAMETER and bad host addresses KX_ERROR_TRANSFER. The end
    // must not be computed in 32 bits: 0xffffffff + 4096 would wrap to 4095 and look valid. Moving
    // 0 bytes succeeds even with a null address.
    for (const Case &c : cases)
        EXPECT_EQ(kx_memory_dmax(kx, c.btomemory, c.address, c.offseth, c.offsetl, c.bytes,
                                 nullptr),
                  c.expected)
            << "offset " << c.offseth << ":" << c.offsetl << " size " << c.bytes;
    kx_close(kx);
}

} // namespace

namespace {

using kxtest::Answer;
using kxtest::RecordingDriver;

// Copies the start of the record's block into a vector, so that it compares with an expected block
// in one step.
std::vector<uint32_t> temp_words(const kx_overlapped_record &record, size_t words)
{
    return std::vector<uint32_t>(record.temp, record.temp + words);
}

TEST(MemoryDmaAsync, PostedOnTheCallersRecordAndCompletedByReady)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_TRANSPORT;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    uint8_t buffer[32];
    kx_overlapped_record record{};
    // The transfer is scripted to fail after going pending, so the post returns KX_ACTIVE and the
    // error surfaces in ready.
    driver.script(Answer{KX_ERROR_TRANSFER, {}, {}, KX_DRIVER_PENDING});
    EXPECT_EQ(kx_memory_dma(kx, 0, buffer, 0x500, 32, &record), KX_ACTIVE);
    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, KX_DRIVER_IOCTL_POST);
    EXPECT_EQ(sent[0].words, dma_block(driver.key, buffer, 32, 1, 0x500, 0x40000));
    // The request lives in the record: header restored, answer in word 3.
    auto expected = dma_block(KX_BLOCK_MARKER, buffer, 32, 1, 0x500, 0x40000);
    // The block that was sent holds the driver's key in word 1, while the record shows
    // KX_BLOCK_MARKER there again. The other words match apart from the answer.
    expected[3] = static_cast<uint32_t>(KX_ERROR_TRANSFER);
    EXPECT_EQ(temp_words(record, 20), expected);
    // Ready takes the answer from the record and posts nothing further, which the request count
    // confirms.
    EXPECT_EQ(kx_memory_dma_ready(kx, &record, KX_ACTIVE), KX_ERROR_TRANSFER);
    EXPECT_EQ(driver.requests().size(), 1u);

    char line[256];
    // The expected line is built at run time because it contains the addresses of the record and
    // its event.
    std::snprintf(line, sizeof line, "kx_memory_dma_ready(kx,poverlapped=%p/%p,%s) = %s\n",
                  static_cast<void *>(&record), static_cast<void *>(&record.overlapped.event),
                  kx_geterrortext(KX_ACTIVE), kx_geterrortext(KX_ERROR_TRANSFER));
    EXPECT_EQ(driver.trace_lines().back(), line);

    // Answered at once: the posting result is final and ready passes it on.
    kx_overlapped_record quick{};
    EXPECT_EQ(kx_memory_dmax(kx, 1, buffer, 0, 0x40, 8, &quick), KX_OK);
    EXPECT_EQ(kx_memory_dma_ready(kx, &quick, KX_OK), KX_OK);
    kx_close(kx);
}

TEST(MemoryDmaAsync, ReadyRefusesRecordsWithoutATransfer)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    uint8_t buffer[8];
    kx_overlapped_record never{};
    EXPECT_EQ(kx_memory_dma_ready(kx, nullptr, KX_OK), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_memory_dma_ready(kx, &never, KX_ACTIVE), KX_ERROR_PARAMETER); // never started
    kx_overlapped_record twice{};
    driver.script(Answer{KX_OK, {}, {}, KX_DRIVER_PENDING});
    int posted = kx_memory_dma(kx, 1, buffer, 0, 8, &twice);
    // The first wait uses the record up. The same record and result are then refused, so a caller
    // must post again before waiting again.
    EXPECT_EQ(kx_memory_dma_ready(kx, &twice, posted), KX_OK);
    EXPECT_EQ(kx_memory_dma_ready(kx, &twice, posted), KX_ERROR_PARAMETER); // waited on twice
    kx_close(kx);
}

TEST(MemoryDma, RectangleAndExtendedBlocks)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    uint8_t buffer[64];
    // After the board offset come x 3, y 4, width 8, height 2 and line pitch 720; the final 99 has
    // no place in the expected block.
    EXPECT_EQ(kx_memory_dmarect(kx, 0, buffer, 64, 0x1000, 3, 4, 8, 2, 720, 99, nullptr), KX_OK);
    EXPECT_EQ(kx_memory_dmaex(kx, 1, buffer, 64, 5, 6, 7, 8, 9, 10, 11, nullptr), KX_OK);
    EXPECT_EQ(kx_memory_dmaex(kx, 0, buffer, 64, -1, 0, 0, 0, 0, 0, 0, nullptr), KX_OK);
    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 3u);
    // A rectangle carries 0x20000 in word 16 even though this one is a read, unlike the linear and
    // strided forms.
    auto rect = dma_block(driver.key, buffer, 64, 1, 0x1000, 0x20000);
    rect[8] = 1;
    rect[10] = 720, rect[11] = 3, rect[12] = 4, rect[13] = 8, rect[14] = 2;
    EXPECT_EQ(sent[0].words, rect);
    // In the strided form the board offset is the third of the seven numbers, 7. The others fill
    // words 10 to 14 in order, except the last, 11, which is not in the block.
    auto ex = dma_block(driver.key, buffer, 64, 0, 7, 0x20000);
    ex[8] = 2;
    ex[10] = 5, ex[11] = 6, ex[12] = 8, ex[13] = 9, ex[14] = 10;
    EXPECT_EQ(sent[1].words, ex);
    auto ex_read = dma_block(driver.key, buffer, 64, 1, 0, 0x40000);
    ex_read[8] = 2;
    // The signed -1 goes out as its 32-bit pattern.
    ex_read[10] = 0xffffffff;
    EXPECT_EQ(sent[2].words, ex_read);
    for (const auto &r : sent)
        EXPECT_EQ(r.code, KX_DRIVER_IOCTL_POST);

    // Lists exist on neither backend and reach no driver.
    EXPECT_EQ(kx_memory_dmalist(kx, 1, buffer, 1, 0, nullptr), KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(driver.requests().size(), 3u);
    kx_close(kx);
    RecordingDriver second;
    second.device_type = 6;
    kx = second.open();
    ASSERT_NE(kx, nullptr);
    EXPECT_EQ(kx_memory_dmalist(kx, 1, buffer, 1, 0, nullptr), KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(kx_memory_dmarect(kx, 1, buffer, 64, 0, 0, 0, 8, 8, 8, 0, nullptr), KX_OK);
    // The single request is the rectangle, so the list call before it sent none.
    EXPECT_EQ(second.requests().size(), 1u);
    kx_close(kx);
}

using MemoryDmaForms = kxtest::BoardTest;

TEST_F(MemoryDmaForms, AsyncTransferOnTheBoard)
{
    std::vector<uint8_t> out(4096), in(4096, 0);
    std::iota(out.begin(), out.end(), uint8_t{3});
    kx_overlapped_record write{}, read{};
    // The post may answer KX_ACTIVE or a final result, so its value is handed to ready, which
    // covers both. The write is collected before the read is posted, so the read cannot overtake
    // it.
    int posted = kx_memory_dma(kx, 1, out.data(), 0x3000, 4096, &write);
    EXPECT_EQ(kx_memory_dma_ready(kx, &write, posted), KX_OK);
    posted = kx_memory_dma(kx, 0, in.data(), 0x3000, 4096, &read);
    EXPECT_EQ(kx_memory_dma_ready(kx, &read, posted), KX_OK);
    EXPECT_EQ(in, out);
}

TEST_F(MemoryDmaForms, RectangleAndStridedTransfers)
{
    // A board image of 16 bytes per line, 8 lines, filled with its offsets.
    std::vector<uint8_t> image(128);
    // Each byte equals its own offset, line * 16 + column, so the expected values can be read as
    // positions.
    std::iota(image.begin(), image.end(), uint8_t{0});
    const unsigned base = 0x8000;
    ASSERT_EQ(kx_memory_dma(kx, 1, image.data(), base, 128, nullptr), KX_OK);
    // Read the 4 x 3 rectangle at (2, 1).
    std::vector<uint8_t> rect(12);
    // The first byte is at 1 * 16 + 2 = 18 and the next lines start at 34 and 50. On the host side
    // the lines are packed without gaps.
    ASSERT_EQ(kx_memory_dmarect(kx, 0, rect.data(), 12, base, 2, 1, 4, 3, 16, 0, nullptr), KX_OK);
    EXPECT_EQ(rect, (std::vector<uint8_t>{18, 19, 20, 21, 34, 35, 36, 37, 50, 51, 52, 53}));
    // Write it back shifted by one line, then read the image.
    ASSERT_EQ(kx_memory_dmarect(kx, 1, rect.data(), 12, base, 2, 2, 4, 3, 16, 0, nullptr), KX_OK);
    std::vector<uint8_t> after(128);
    ASSERT_EQ(kx_memory_dma(kx, 0, after.data(), base, 128, nullptr), KX_OK);
    EXPECT_EQ(after[34], 18);
    EXPECT_EQ(after[66], 50);
    EXPECT_EQ(after[18], 18);
    // Strided: 3 lines of 2 bytes every 16 on the board, every 4 in host memory.
    std::vector<uint8_t> strided(12, 0);
    // The two gap bytes after each pair must be left alone, so they keep the 0 they were given.
    ASSERT_EQ(kx_memory_dmaex(kx, 0, strided.data(), 12, 0, 3, base, 16, 2, 4, 0, nullptr), KX_OK);
    EXPECT_EQ(strided, (std::vector<uint8_t>{0, 1, 0, 0, 16, 17, 0, 0, 32, 33, 0, 0}));

    // Refusals: a rectangle larger than the buffer, wider than its lines,
    // running off the board; a bad host address.
    EXPECT_EQ(kx_memory_dmarect(kx, 0, rect.data(), 11, base, 2, 1, 4, 3, 16, 0, nullptr),
              KX_ERROR_PARAMETER);
    // Column 14 plus width 4 reaches 18 on a line of 16 bytes.
    EXPECT_EQ(kx_memory_dmarect(kx, 0, rect.data(), 12, base, 14, 1, 4, 3, 16, 0, nullptr),
              KX_ERROR_PARAMETER);
    // The second line would start at 0xfffffff0 + 0x10000000, which wraps to 0x0ffffff0 in 32 bits
    // and would seem to be on the board.
    EXPECT_EQ(kx_memory_dmarect(kx, 0, rect.data(), 12, 0xfffffff0u, 0, 1, 4, 3, 0x10000000, 0,
                                nullptr),
              KX_ERROR_PARAMETER);
    // The rectangle fits here, which leaves the host address as the reason for the refusal.
    EXPECT_EQ(kx_memory_dmarect(kx, 0, reinterpret_cast<void *>(8), 12, base, 0, 0, 4, 3, 16, 0,
                                nullptr),
              KX_ERROR_TRANSFER);
    // A strided transfer moves no more than its size, in no more lines than
    // a raster has.
    std::vector<uint8_t> many(100000);
    // 101 lines of 1 byte exceed the size of 100, even though both pitches are 0 and the lines
    // would overlap.
    EXPECT_EQ(kx_memory_dmaex(kx, 0, many.data(), 100, 0, 101, base, 0, 1, 0, 0, nullptr),
              KX_ERROR_PARAMETER);
    // The size now matches the line count exactly, so the number of lines is what is refused; the
    // 65536 of the next call are still accepted.
    EXPECT_EQ(kx_memory_dmaex(kx, 0, many.data(), 100000, 0, 100000, base, 0, 1, 0, 0, nullptr),
              KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_memory_dmaex(kx, 0, many.data(), 100000, 0, 65536, base, 0, 1, 1, 0, nullptr),
              KX_OK);
}

// The list form, which the library does not send, as a driver client
// would: entries of host address, board offset and byte count.
TEST_F(MemoryDmaForms, ListOfTransfers)
{
    std::vector<uint8_t> a(8, 0xaa), b(4, 0xbb), back(16, 0);
    auto address = [](const void *p) { return reinterpret_cast<uintptr_t>(p); };
    // Each entry takes four words, with the host address split into low and high halves. The
    // second starts at 0x9008, directly after the eight bytes of the first, so one read covers
    // both.
    uint32_t list[8] = {static_cast<uint32_t>(address(a.data())),
                        static_cast<uint32_t>(uint64_t{address(a.data())} >> 32),
                        0x9000,
                        8,
                        static_cast<uint32_t>(address(b.data())),
                        static_cast<uint32_t>(uint64_t{address(b.data())} >> 32),
                        0x9008,
                        4};
    // Words 4 to 6 describe the list itself, 32 bytes for two entries, rather than a data buffer.
    // Word 8 set to 3 selects the list form.
    uint32_t block[20] = {80, KX_BLOCK_MARKER};
    block[4] = static_cast<uint32_t>(address(list));
    block[5] = static_cast<uint32_t>(uint64_t{address(list)} >> 32);
    block[6] = sizeof list;
    block[8] = 3;
    ASSERT_EQ(tq_driver_call(kx, 77, block), KX_OK);
    // Sixteen bytes are read but twelve compared, since the list wrote 8 + 4 and the last four
    // belong to neither entry.
    ASSERT_EQ(kx_memory_dma(kx, 0, back.data(), 0x9000, 16, nullptr), KX_OK);
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 12),
              (std::vector<uint8_t>{0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xbb, 0xbb,
                                    0xbb, 0xbb}));
    block[6] = 12; // not whole entries
    // An entry is 16 bytes, so 12 does not hold even one.
    EXPECT_EQ(tq_driver_call(kx, 77, block), KX_ERROR_PARAMETER);
}

TEST_F(MemoryDmaForms, InjectedFailureFailsOneTransfer)
{
    std::vector<uint8_t> buffer(64);
    // The option arms one failure. The first transfer uses it up, and the identical second call
    // goes through.
    ASSERT_EQ(kx_debugoption(kx, "fail_dma=1"), KX_OK);
    EXPECT_EQ(kx_memory_dmarect(kx, 1, buffer.data(), 64, 0x4000, 0, 0, 8, 8, 8, 0, nullptr),
              KX_ERROR_TRANSFER);
    EXPECT_EQ(kx_memory_dmarect(kx, 1, buffer.data(), 64, 0x4000, 0, 0, 8, 8, 8, 0, nullptr),
              KX_OK);
}

} // namespace
