#include "support/driver_test.h"
#include "support/virtual_board.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using kxtest::Answer;
using kxtest::DriverTest;

constexpr unsigned kMapMemory = 79;

class MapMem : public DriverTest {
protected:
    // The board's answers to the three region queries and the map request.
    void script_regions(uint64_t address = 0x7f0000000000, uint32_t size = 1 << 20)
    {
        driver.script(Answer{KX_OK, {{8, 0x100}, {9, 0x200}, {10, 7}}});
        driver.script(Answer{KX_OK, {{8, 0x100}, {9, 0x200}, {10, 7}}});
        driver.script(Answer{KX_OK, {{8, 4096}, {9, size}, {10, 3}}});
        driver.script(Answer{KX_OK,
                             {{4, static_cast<uint32_t>(address)},
                              {5, static_cast<uint32_t>(address >> 32)},
                              {6, size}}});
    }
    std::vector<uint32_t> operations()
    {
        std::vector<uint32_t> result;
        for (const auto &request : driver.sent(kMapMemory))
            result.push_back(request.word(7));
        return result;
    }
};

TEST_F(MapMem, QueriesOnceThenMapsAndCountsUses)
{
    script_regions();
    ASSERT_EQ(kx_mapmem_init(kx, 0, 0, 1), KX_OK);
    ASSERT_EQ(kx_mapmem_init(kx, 0, 0, 1), KX_OK); // no queries, no second map
    EXPECT_EQ(operations(), (std::vector<uint32_t>{0, 0, 10, 6}));
    auto map = driver.sent(kMapMemory)[3];
    EXPECT_EQ(map.words.size(), 12u);
    EXPECT_EQ(map.word(6), 0xffffffffu);

    EXPECT_EQ(kx_mapmem_exit(kx, 0, 0, 1), KX_OK);
    EXPECT_EQ(operations().size(), 4u); // still one user
    EXPECT_EQ(kx_mapmem_exit(kx, 0, 0, 1), KX_OK);
    auto unmap = driver.sent(kMapMemory).back();
    EXPECT_EQ(unmap.word(7), 5u);
    EXPECT_EQ(unmap.word(4), 0u);
    EXPECT_EQ(unmap.word(5), 0x7f00u);
    EXPECT_EQ(unmap.word(6), 1u << 20);
    EXPECT_EQ(kx_mapmem_exit(kx, 0, 0, 1), KX_OK); // nothing left to unmap
    EXPECT_EQ(operations().size(), 5u);
}

TEST_F(MapMem, HeaderOffsets)
{
    void *pointer = nullptr;
    EXPECT_EQ(kx_mapmem_headeroffset(kx, 4096, &pointer), KX_ERROR_PROGRAM); // not mapped
    script_regions(0x10000000, 8192);
    ASSERT_EQ(kx_mapmem_init(kx, 0, 0, 1), KX_OK);
    EXPECT_EQ(kx_mapmem_headeroffset(kx, 4095, &pointer), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_mapmem_headeroffset(kx, 8193, &pointer), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_mapmem_headeroffset(kx, 4096, nullptr), KX_OK);
    EXPECT_EQ(kx_mapmem_headeroffset(kx, 4096, &pointer), KX_OK);
    EXPECT_EQ(pointer, reinterpret_cast<void *>(0x10000000 + 4096));
}

TEST_F(MapMem, RefusalsAndFailures)
{
    kxtest::ReportCapture reports;
    EXPECT_EQ(kx_mapmem_init(kx, 1, 0, 0), KX_ERROR_PROGRAM);
    EXPECT_EQ(kx_mapmem_init(kx, 0, 1, 1), KX_ERROR_PROGRAM);
    EXPECT_TRUE(driver.sent(kMapMemory).empty());
    EXPECT_EQ(kx_mapmem_init(nullptr, 0, 0, 1), KX_ERROR_KXNULL);

    // A failed query is reported and returned; no map is asked for, and the
    // region whose query failed is asked again by the next init (its layout
    // is unknown), the others not.
    driver.script(KX_OK);
    driver.script(KX_ERROR_PARAMETER);
    driver.script(KX_OK);
    EXPECT_EQ(kx_mapmem_init(kx, 0, 0, 1), KX_ERROR_PARAMETER);
    EXPECT_EQ(operations(), (std::vector<uint32_t>{0, 0, 10}));
    ASSERT_EQ(reports.of_kind(KX_REPORT_ERROR).size(), 1u);
    EXPECT_NE(reports.of_kind(KX_REPORT_ERROR)[0].text.find("kx_sys:1205"), std::string::npos);

    // A failed map: not mapped, no use taken.
    driver.script(KX_OK);
    driver.script(KX_ERROR_MALLOC);
    EXPECT_EQ(kx_mapmem_init(kx, 0, 0, 1), KX_ERROR_MALLOC);
    EXPECT_EQ(operations(), (std::vector<uint32_t>{0, 0, 10, 0, 6}));
    void *pointer;
    EXPECT_EQ(kx_mapmem_headeroffset(kx, 4096, &pointer), KX_ERROR_PROGRAM);
}

TEST_F(MapMem, UsesEndingAtOnceAreAllCounted)
{
    script_regions();
    constexpr int kThreads = 8, kRounds = 200;
    ASSERT_EQ(kx_mapmem_init(kx, 0, 0, 1), KX_OK); // keeps the mapping alive
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < kRounds; ++i) {
                EXPECT_EQ(kx_mapmem_init(kx, 0, 0, 1), KX_OK);
                EXPECT_EQ(kx_mapmem_exit(kx, 0, 0, 1), KX_OK);
            }
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(operations().size(), 4u); // never unmapped while the first use lasts
    EXPECT_EQ(kx_mapmem_exit(kx, 0, 0, 1), KX_OK);
    EXPECT_EQ(operations().back(), 5u);
}

TEST(MapMemBoard, TheMappingIsTheBoardMemory)
{
    kxtest::reset_card();
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    ASSERT_EQ(kx_mapmem_init(kx, 0, 0, 1), KX_OK);
    void *pointer = nullptr;
    ASSERT_EQ(kx_mapmem_headeroffset(kx, 1 << 20, &pointer), KX_OK);
    // What the application writes through the mapping is what the board's
    // DMA engine reads from board memory.
    std::memcpy(pointer, "board memory", 13);
    char back[13] = {};
    ASSERT_EQ(kx_memory_dmax(kx, 0, back, 0, 1 << 20, sizeof back, nullptr), KX_OK);
    EXPECT_STREQ(back, "board memory");
    EXPECT_EQ(kx_mapmem_exit(kx, 0, 0, 1), KX_OK);
    kx_close(kx);
}

} // namespace
