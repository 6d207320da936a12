// A render context on the recording driver, its mapped board memory a host
// array of the test, for the Render API's request-block tests.
#pragma once

#include "support/driver_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kxtest::render {

using kxtest::Answer;
using kxtest::DriverTest;
using kxtest::RecordingDriver;

constexpr unsigned kMapMemory = 79;
constexpr unsigned kOpen = 116, kClose = 117, kIssue = 118, kAlloc = 120, kFree = 121;
constexpr unsigned kMemoryInfo = 132, kCapability = 133, kOptionSet = 137, kOptionGet = 138;
constexpr unsigned kRealloc = 148;
constexpr uint32_t kMarker = 0xFEEDF00D;
constexpr uint32_t kMappedBytes = 1 << 20;

constexpr uint32_t tag(const char *opcode, uint32_t bytes)
{
    return uint32_t(uint8_t(opcode[0])) | uint32_t(uint8_t(opcode[1])) << 8 |
           uint32_t(uint8_t(opcode[2])) << 16 | bytes << 24;
}

// Capability words of a board with every unit.
std::map<unsigned, uint32_t> full_board()
{
    return {{4, 1},  {6, 1},  {38, 2},    {39, 1}, {40, 2},    {43, 1},
            {44, 1}, {45, 0}, {46, 1920}, {47, 0}, {48, 2048}, {49, 1}};
}

class Render : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        open_render(full_board());
    }
    void TearDown() override
    {
        if (render)
            kx_render_close(kx, render);
        DriverTest::TearDown();
    }

    // The region queries (sent once per handle) and the map request.
    void script_mapping(bool queries = true)
    {
        const auto address = reinterpret_cast<uintptr_t>(memory.data());
        if (queries) {
            driver.script(Answer{});
            driver.script(Answer{});
            driver.script(Answer{KX_OK, {{8, 4096}, {9, kMappedBytes}}});
        }
        driver.script(Answer{KX_OK,
                             {{4, static_cast<uint32_t>(address)},
                              {5, static_cast<uint32_t>(uint64_t{address} >> 32)},
                              {6, kMappedBytes}}});
    }
    void open_render(const std::map<unsigned, uint32_t> &capability, bool queries = true)
    {
        script_mapping(queries);
        driver.script(Answer{});                  // 116
        driver.script(Answer{KX_OK, capability}); // 133
        ASSERT_EQ(kx_render_open(kx, &render), KX_OK);
        driver.clear();
    }

    // The next render-memory request is answered with this area.
    void script_area(uint32_t id, uint32_t offset, uint32_t size)
    {
        driver.script(Answer{KX_OK, {{5, id}, {6, offset}, {7, size}}});
    }
    kx_render_job begin(uint32_t offset = 0x10000)
    {
        script_area(0x51, offset, 4096);
        kx_render_job job = nullptr;
        EXPECT_EQ(kx_render_begin(kx, render, &job), KX_OK);
        return job;
    }
    kx_render_buffer buffer(uint32_t xsize, uint32_t ysize, uint32_t offset, uint32_t size,
                            uint32_t id = 0x77)
    {
        kx_render_buffer_desc_v2 desc{xsize, ysize, size, 16, 0x10000, 5};
        script_area(id, offset, size);
        kx_render_buffer b = nullptr;
        EXPECT_EQ(kx_render_malloc(kx, render, &b, 2, 0, &desc), KX_OK);
        return b;
    }
    // The block the driver should see: `bytes` of `command` with these words.
    std::vector<uint32_t> expected(unsigned bytes, unsigned command,
                                   const std::map<unsigned, uint32_t> &words)
    {
        auto block = kxtest::empty_block(bytes, driver.key, command);
        for (const auto &[index, value] : words)
            block[index] = value;
        return block;
    }
    // The words of the list at `offset` of the mapped memory.
    std::vector<uint32_t> list(uint32_t offset, size_t words)
    {
        return {memory.begin() + offset / 4, memory.begin() + offset / 4 + words};
    }

    std::vector<uint32_t> memory = std::vector<uint32_t>(kMappedBytes / 4);
    kx_render_handle render = nullptr;
};

} // namespace kxtest::render
