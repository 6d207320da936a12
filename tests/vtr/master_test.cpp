// VTR master control: master commands and values, the information block and
// raw commands, byte for byte.
#include "support/driver_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using kxtest::Answer;
using kxtest::empty_block;

constexpr uint32_t kCommandOption = 71;
constexpr uint32_t kCommandInfo = 24;
constexpr uint32_t kCommandRaw = 103;

class Master : public kxtest::DriverTest {
protected:
    std::vector<uint32_t> raw_block(uint32_t want_reply, uint32_t code, std::vector<uint8_t> data)
    {
        auto words = empty_block(100, driver.key, kCommandRaw);
        words[4] = want_reply;
        words[13] = code;
        words[14] = static_cast<uint32_t>(data.size());
        if (!data.empty())
            std::memcpy(reinterpret_cast<uint8_t *>(words.data()) + 60, data.data(), data.size());
        return words;
    }
};

TEST_F(Master, CommandAndValueBlocks)
{
    ASSERT_EQ(kx_vtrmaster(kx, KX_MASTER_GOTO, 0x10000000), KX_OK);
    ASSERT_EQ(kx_vtrmaster(kx, 44, -3), KX_OK);
    driver.script(Answer{KX_OK, {{6, 125}}});
    int value = 0;
    ASSERT_EQ(kx_vtrmaster_get(kx, KX_MASTER_PREROLL, &value), KX_OK);
    EXPECT_EQ(value, 125);
    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].words,
              (std::vector<uint32_t>{28, driver.key, kCommandOption, 0, 7, 10, 0x10000000}));
    EXPECT_EQ(sent[1].words,
              (std::vector<uint32_t>{28, driver.key, kCommandOption, 0, 7, 44, 0xfffffffd}));
    EXPECT_EQ(sent[2].words, (std::vector<uint32_t>{28, driver.key, kCommandOption, 0, 6, 20, 0}));
}

TEST_F(Master, GetStoresTheValueEvenOnFailureAndWithoutAPointer)
{
    driver.script(Answer{KX_ERROR_VTR_OFFLINE, {{6, 9}}});
    int value = -1;
    EXPECT_EQ(kx_vtrmaster_get(kx, KX_MASTER_TIMECODE, &value), KX_ERROR_VTR_OFFLINE);
    EXPECT_EQ(value, 9);
    driver.script(KX_ERROR_VTR_NAK);
    EXPECT_EQ(kx_vtrmaster_get(kx, KX_MASTER_TIMECODE, nullptr), KX_ERROR_VTR_NAK);
    EXPECT_EQ(driver.requests().size(), 2u);
}

TEST_F(Master, InfoFillsEveryGivenOutValueWhateverTheResult)
{
    Answer answer{KX_ERROR_VTR_NOSTATUS, {{4, 0xa1}, {5, 0xb2}, {6, 3}, {7, 4}, {8, 5}}};
    answer.bytes[36] = "0123456789abcdef";
    driver.script(answer);
    int p[5] = {};
    char data[17] = {};
    EXPECT_EQ(kx_vtrmaster_info(kx, &p[0], &p[1], data, &p[2], &p[3], &p[4]),
              KX_ERROR_VTR_NOSTATUS);
    EXPECT_EQ(std::vector<int>(p, p + 5), (std::vector<int>{0xa1, 0xb2, 3, 4, 5}));
    EXPECT_STREQ(data, "0123456789abcdef");
    EXPECT_EQ(kx_vtrmaster_info(kx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), KX_OK);
    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].words, empty_block(52, driver.key, kCommandInfo));
}

TEST_F(Master, RawCommandTextBecomesCodeAndData)
{
    struct Case {
        const char *text;
        uint32_t code;
        std::vector<uint8_t> data;
    };
    const Case cases[] = {
        {"201", 0x201, {}},
        {"620 20", 0x620, {0x20}},
        {"20 01", 0x200, {}}, // the fourth digit has no partner
        {"2010", 0x201, {}},
        {"2", 0x200, {}},
        {"20", 0x200, {}},
        {"a0 1f", 0xa01, {}},
        {"2,01", 0x201, {}},
        {"0x201", 0x020, {}}, // no prefix: the 0 counts, the x is skipped
        {"61 0c 01", 0x610, {0xc0}},
        {"60C01", 0x60c, {0x01}},
        {"431 10 20 30 40", 0x431, {0x10, 0x20, 0x30, 0x40}},
        {"zz 4 31 ff", 0x431, {0xff}},
        {"fff 000102030405060708090a0b0c0d0e0f",
         0xfff,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        // Sixteen bytes and an unpaired digit still fit.
        {"fff 000102030405060708090a0b0c0d0e0f1",
         0xfff,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        driver.clear();
        char reply[KX_VTRMASTER_RAW_REPLYSIZE];
        ASSERT_EQ(kx_vtrmaster_raw(kx, c.text, reply), KX_OK);
        ASSERT_EQ(kx_vtrmaster_raw(kx, c.text, nullptr), KX_OK);
        auto sent = driver.requests();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].words, raw_block(1, c.code, c.data));
        EXPECT_EQ(sent[1].words, raw_block(0, c.code, c.data));
    }
}

TEST_F(Master, RawTextsThatCannotBeSentAreRefused)
{
    const char *const texts[] = {nullptr, "", " ,xyz", "fff 000102030405060708090a0b0c0d0e0f10"};
    for (const char *text : texts) {
        SCOPED_TRACE(text ? text : "(NULL)");
        char reply[KX_VTRMASTER_RAW_REPLYSIZE] = "untouched";
        EXPECT_EQ(kx_vtrmaster_raw(kx, text, reply), KX_ERROR_PARAMETER);
        EXPECT_STREQ(reply, "untouched");
    }
    EXPECT_TRUE(driver.requests().empty());
}

TEST_F(Master, RawReplyBecomesText)
{
    struct Case {
        int result;
        uint32_t code, count;
        std::string data;
        const char *text;
    };
    const Case cases[] = {
        {KX_OK, 0x101, 0, "", "101"},
        {KX_OK, 0x720, 2, "\x20\x01", "720 20 01"},
        {KX_OK, 0x704, 4, std::string("\x00\x00\x00\x10", 4), "704 00 00 00 10"},
        {KX_ERROR_VTR_NAK, 0x111, 1, "\x01", ""},
        // Only the block's 16 bytes and 12 bits of code are read.
        {KX_OK, 0x1a00, 40, std::string(16, '\xee'),
         "a00 ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Answer answer{c.result, {{19, c.code}, {20, c.count}}};
        answer.bytes[84] = c.data;
        driver.script(answer);
        char reply[KX_VTRMASTER_RAW_REPLYSIZE + 8];
        std::memset(reply, 'x', sizeof reply);
        EXPECT_EQ(kx_vtrmaster_raw(kx, "201", reply), c.result);
        EXPECT_STREQ(reply, c.text);
    }
}

class MasterTraced : public kxtest::DriverTest {
protected:
    void SetUp() override
    {
        driver.trace_flags = KX_TRACE_VTR;
        DriverTest::SetUp();
    }
};

TEST_F(MasterTraced, TraceLinesNameTheOpcodes)
{
    ASSERT_EQ(kx_vtrmaster(kx, KX_MASTER_PLAY, 255), KX_OK);
    ASSERT_EQ(kx_vtrmaster(kx, 44, 0), KX_OK);
    driver.script(Answer{KX_OK, {{6, 16}}});
    ASSERT_EQ(kx_vtrmaster_get(kx, KX_MASTER_AUTOEDITONOFF, nullptr), KX_OK);
    driver.script(Answer{KX_OK, {{4, 0x12}, {5, 0xabcdef01}, {6, 3}}});
    ASSERT_EQ(kx_vtrmaster_info(kx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), KX_OK);
    Answer reply{KX_OK, {{19, 0x704}, {20, 1}}};
    reply.bytes[84] = "\x05";
    driver.script(reply);
    char text[KX_VTRMASTER_RAW_REPLYSIZE];
    ASSERT_EQ(kx_vtrmaster_raw(kx, "61 0c 01", text), KX_OK);
    ASSERT_EQ(kx_vtrmaster_raw(kx, "201", nullptr), KX_OK);
    ASSERT_EQ(kx_vtrmaster_raw(kx, nullptr, text), KX_ERROR_PARAMETER);
    std::vector<std::string> lines = driver.trace_lines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "kx_vtrmaster(kx,opcode=4/KX_MASTER_PLAY,value=255/000000ff) = KX_OK\n");
    EXPECT_EQ(lines[1], "kx_vtrmaster(kx,opcode=44/?,value=0/00000000) = KX_OK\n");
    EXPECT_EQ(lines[2],
              "kx_vtrmaster_get(kx,opcode=42/KX_MASTER_AUTOEDITONOFF,value=16/00000010) = KX_OK\n");
    EXPECT_EQ(lines[3].rfind("kx_vtrmaster_info(kx,00000012/abcdef01", 0), 0u) << lines[3];
    EXPECT_EQ(lines[3].substr(lines[3].size() - 9), " = KX_OK\n");
    EXPECT_EQ(lines[4], "kx_vtrmaster_raw(kx,cmdstr='61 0c 01',replystr='704 05') = KX_OK\n");
    EXPECT_EQ(lines[5], "kx_vtrmaster_raw(kx,cmdstr='201',replystr='(NULL)') = KX_OK\n");
    EXPECT_EQ(lines[6], std::string("kx_vtrmaster_raw(kx,cmdstr='(NULL)',replystr='') = ") +
                            kx_geterrortext(KX_ERROR_PARAMETER) + "\n");
}

} // namespace
