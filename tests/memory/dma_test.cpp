#include "support/recording_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <numeric>
#include <vector>

namespace {

using kxtest::Answer;
using kxtest::RecordingDriver;

constexpr unsigned kCommandDma = 77;

std::vector<uint32_t> dma_block(uint32_t key, const void *address, uint32_t size,
                                uint32_t to_host, uint32_t offsetl, uint32_t word16)
{
    std::vector<uint32_t> words(20, 0);
    auto host = reinterpret_cast<uintptr_t>(address);
    words[0] = 80;
    words[1] = key;
    words[2] = kCommandDma;
    words[4] = static_cast<uint32_t>(host);
    words[5] = static_cast<uint32_t>(static_cast<uint64_t>(host) >> 32);
    words[6] = size;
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
        {1, 0, 0x100, 64, 0, 0x20000},       // host to board: engine 2
        {0, 0, 0x2000, 16, 1, 0x40000},      // board to host: engine 4
        {7, 0, 0, 0, 0, 0x20000},            // any non-zero direction writes
        {1, 0x12, 0x80, 8, 0, 0x12},         // a high offset replaces the engine code
        {0, 0xffffffff, 0, 4, 1, 0xffffffff},
    };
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
    void *address = reinterpret_cast<void *>(0x1000);

    driver.script(Answer{KX_ACTIVE, {}, {}, KX_DRIVER_PENDING});
    EXPECT_EQ(kx_memory_dma(kx, 1, address, 0x100, 16, nullptr), KX_OK); // pending, then done
    driver.script(Answer{KX_ERROR_TRANSFER, {}, {}, KX_DRIVER_PENDING});
    EXPECT_EQ(kx_memory_dma(kx, 0, address, 0x100, 16, nullptr), KX_ERROR_TRANSFER);
    driver.script(Answer{KX_ERROR_TRANSFER});
    EXPECT_EQ(kx_memory_dmax(kx, 0, address, 1, 2, 16, nullptr), KX_ERROR_TRANSFER);
    driver.script(Answer{0, {}, {}, KX_DRIVER_FAILED, 31});
    EXPECT_EQ(kx_memory_dma(kx, 1, address, 0, 16, nullptr), KX_ERROR_IOCTL_FAILED);
    ASSERT_EQ(driver.requests().size(), 4u);

    // A negative size is refused before anything is sent.
    EXPECT_EQ(kx_memory_dma(kx, 1, address, 0, -1, nullptr), KX_ERROR_PARAMETER);
    EXPECT_EQ(driver.requests().size(), 4u);

    auto lines = driver.trace_lines();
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
    uint32_t held[12] = {48, KX_BLOCK_MARKER};
    EXPECT_EQ(tq_driver_post(kx, 23, held, nullptr), KX_OK); // holds the general lock
    uint8_t buffer[16] = {};
    auto transfer = std::async(std::launch::async, [&] {
        return kx_memory_dma(kx, 1, buffer, 0, sizeof buffer, nullptr) +
               kx_memory_dma(kx, 0, buffer, 0, sizeof buffer, nullptr);
    });
    bool finished = transfer.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_EQ(tq_driver_ready(kx, held, nullptr, KX_OK), KX_OK);
    EXPECT_TRUE(finished);
    EXPECT_EQ(transfer.get(), KX_OK);
    kx_close(kx);
}

TEST(MemoryDmaBoard, WritesAndReadsBackBoardMemory)
{
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    std::vector<uint8_t> out(8192), in(8192);
    std::iota(out.begin(), out.end(), uint8_t{7});
    const unsigned offset = 0x10000;
    EXPECT_EQ(kx_memory_dma(kx, 1, out.data(), offset, static_cast<int>(out.size()), nullptr),
              KX_OK);
    EXPECT_EQ(kx_memory_dmax(kx, 0, in.data(), 0, offset, static_cast<int>(in.size()), nullptr),
              KX_OK);
    EXPECT_EQ(in, out);
    // Part of it, at an unaligned offset.
    std::vector<uint8_t> part(5, 0);
    EXPECT_EQ(kx_memory_dma(kx, 0, part.data(), offset + 3, 5, nullptr), KX_OK);
    EXPECT_EQ(part, std::vector<uint8_t>(out.begin() + 3, out.begin() + 8));
    kx_close(kx);
}

TEST(MemoryDmaBoard, BadAddressesAreRefusedNotFollowed)
{
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    std::vector<uint8_t> buffer(4096, 0x5a);
    const unsigned size = 3u << 29; // the board's memory
    struct Case {
        int btomemory;
        void *address;
        unsigned offseth, offsetl;
        int bytes;
        int expected;
    } cases[] = {
        {1, buffer.data(), 0, size - 4096, 4096, KX_OK},             // the last bytes
        {1, buffer.data(), 0, size - 4095, 4096, KX_ERROR_PARAMETER}, // one past the end
        {0, buffer.data(), 0, size, 1, KX_ERROR_PARAMETER},
        {0, buffer.data(), 0, 0xffffffff, 4096, KX_ERROR_PARAMETER},  // wraps in 32 bits
        {1, buffer.data(), 1, 0, 16, KX_ERROR_PARAMETER},             // high offset
        {1, nullptr, 0, 0, 16, KX_ERROR_TRANSFER},
        {0, reinterpret_cast<void *>(16), 0, 0, 16, KX_ERROR_TRANSFER},
        {0, nullptr, 0, 0, 0, KX_OK},                                 // nothing to move
    };
    for (const Case &c : cases)
        EXPECT_EQ(kx_memory_dmax(kx, c.btomemory, c.address, c.offseth, c.offsetl, c.bytes,
                                 nullptr),
                  c.expected)
            << "offset " << c.offseth << ":" << c.offsetl << " size " << c.bytes;
    kx_close(kx);
}

} // namespace
