// RS-422 ports: the serial request blocks byte for byte.
#include "support/driver_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using kxtest::Answer;
using kxtest::empty_block;

constexpr uint32_t kCommandSerial = 65;

class Rs422 : public kxtest::DriverTest {
protected:
    std::vector<uint32_t> block(uint32_t word4, uint32_t operation, uint32_t device, uint32_t word7)
    {
        auto words = empty_block(1056, driver.key, kCommandSerial);
        words[4] = word4;
        words[5] = operation;
        words[6] = device;
        words[7] = word7;
        return words;
    }
};

TEST_F(Rs422, OpenPortAndCloseFillTheirWords)
{
    ASSERT_EQ(kx_rs422_open(kx, 1, 38400, 7), KX_OK);
    ASSERT_EQ(kx_rs422_port(kx, 2, 19200, 3), KX_OK);
    ASSERT_EQ(kx_rs422_close(kx, -5), KX_OK);
    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].words, block(7, 0, 1, 38400));
    EXPECT_EQ(sent[1].words, block(3, 4, 2, 19200));
    EXPECT_EQ(sent[2].words, block(0, 1, static_cast<uint32_t>(-5), 0));
}

TEST_F(Rs422, WriteCopiesAtMostOneBlockOfBytes)
{
    struct Case {
        int buffersize;
        uint32_t count;
    };
    const Case cases[] = {{0, 0}, {3, 3}, {1024, 1024}, {1500, 1024}};
    std::vector<uint8_t> bytes(1500);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.buffersize);
        driver.clear();
        int moved = -1;
        driver.script(Answer{KX_OK, {{7, c.count}}});
        ASSERT_EQ(kx_rs422_rw(kx, 0, 1, bytes.data(), c.buffersize, &moved, 0), KX_OK);
        EXPECT_EQ(moved, static_cast<int>(c.count));
        auto expected = block(0, 3, 0, c.count);
        std::memcpy(reinterpret_cast<uint8_t *>(expected.data()) + 32, bytes.data(), c.count);
        ASSERT_EQ(driver.requests().size(), 1u);
        EXPECT_EQ(driver.requests()[0].words, expected);
    }
}

TEST_F(Rs422, ReadCopiesWhatArrivedEvenOnFailure)
{
    struct Case {
        int result;
        int buffersize;
        uint32_t reported; // word 7 of the answer
        size_t copied;
    };
    const Case cases[] = {
        {KX_OK, 16, 5, 5},
        {KX_OK, 16, 0, 0},
        {KX_ERROR_VTR_SERIAL, 16, 2, 2},
        // A driver that claims more than was asked for fills no more than that.
        {KX_OK, 4, 9, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reported);
        driver.clear();
        Answer answer{c.result, {{7, c.reported}}};
        answer.bytes[32] = "ABCDEFGHIJ";
        driver.script(answer);
        std::string buffer(20, '.');
        int moved = -1;
        EXPECT_EQ(kx_rs422_rw(kx, 2, 0, buffer.data(), c.buffersize, &moved, 0), c.result);
        EXPECT_EQ(moved, static_cast<int>(c.reported));
        EXPECT_EQ(buffer,
                  std::string("ABCDEFGHIJ").substr(0, c.copied) + std::string(20 - c.copied, '.'));
        EXPECT_EQ(driver.requests()[0].words, block(0, 2, 2, static_cast<uint32_t>(c.buffersize)));
    }
}

TEST_F(Rs422, FlagsOnlyReachTheTraceLine)
{
    driver.clear();
    char bytes[4] = {1, 2, 3, 4};
    ASSERT_EQ(kx_rs422_rw(kx, 1, 1, bytes, 4, nullptr, 0), KX_OK);
    ASSERT_EQ(kx_rs422_rw(kx, 1, 1, bytes, 4, nullptr, 0x55), KX_OK);
    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].words, sent[1].words);
}

TEST_F(Rs422, NullBufferWithBytesToMoveIsRefused)
{
    int moved = 7;
    EXPECT_EQ(kx_rs422_rw(kx, 0, 1, nullptr, 10, &moved, 0), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_rs422_rw(kx, 0, 0, nullptr, -1, &moved, 0), KX_ERROR_PARAMETER);
    EXPECT_TRUE(driver.requests().empty());
    EXPECT_EQ(moved, 7);
    EXPECT_EQ(kx_rs422_rw(kx, 0, 0, nullptr, 0, &moved, 0), KX_OK);
    EXPECT_EQ(driver.requests().size(), 1u);
}

class Rs422Traced : public kxtest::DriverTest {
protected:
    void SetUp() override
    {
        driver.trace_flags = KX_TRACE_VTR;
        DriverTest::SetUp();
    }
};

TEST_F(Rs422Traced, TraceLinesShowTheCallersValues)
{
    std::vector<uint8_t> bytes(1500);
    driver.script(Answer{KX_OK, {{7, 1024}}});
    ASSERT_EQ(kx_rs422_rw(kx, 1, 1, bytes.data(), 1500, nullptr, 0x11), KX_OK);
    driver.script(Answer{KX_OK, {{7, 3}}});
    int moved = 0;
    ASSERT_EQ(kx_rs422_rw(kx, 1, 0, bytes.data(), 8, &moved, 2), KX_OK);
    ASSERT_EQ(kx_rs422_open(kx, 0, 38400, 1), KX_OK);
    ASSERT_EQ(kx_rs422_port(kx, 0, 9600, 2), KX_OK);
    driver.script(KX_ERROR_VTR_OFFLINE);
    ASSERT_EQ(kx_rs422_close(kx, 3), KX_ERROR_VTR_OFFLINE);
    std::vector<std::string> expected = {
        "kx_rs422_rw(kx,device=1,bwrite=1,buffer,buffersize=1500,*pbytecount=0,flags:0x00000011) = KX_OK\n",
        "kx_rs422_rw(kx,device=1,bwrite=0,buffer,buffersize=8,*pbytecount=3,flags:0x00000002) = KX_OK\n",
        "kx_rs422_open(kx,device=0,baudrate=38400,flags=1) = KX_OK\n",
        "kx_rs422_port(kx,device=0,baudrate=9600,porttype=2) = KX_OK\n",
        std::string("kx_rs422_close(kx,device=3) = ") + kx_geterrortext(KX_ERROR_VTR_OFFLINE) +
            "\n",
    };
    EXPECT_EQ(driver.trace_lines(), expected);
}

} // namespace
