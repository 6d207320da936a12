#include "support/driver_test.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kxtest::Answer;
using kxtest::RecordingDriver;

using Debug = kxtest::DriverTest;

TEST_F(Debug, OptionBlock)
{
    EXPECT_EQ(kx_debugoption(kx, "fifo=2"), KX_OK);
    EXPECT_EQ(kx_debugoption_clear(kx), KX_OK);
    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].words.size(), 76u);
    EXPECT_EQ(sent[0].word(0), 304u);
    EXPECT_EQ(sent[0].word(2), 18u);
    EXPECT_EQ(sent[0].word(4), 85u);
    EXPECT_EQ(sent[0].word(5), 0u);
    EXPECT_EQ(sent[0].text(48), "fifo=2");
    EXPECT_EQ(sent[1].word(4), 87u);
    EXPECT_EQ(sent[1].text(48), "");
}

TEST_F(Debug, OptionsThatAreNotSent)
{
    struct Case {
        std::string text;
        int result;
    };
    const Case cases[] = {
        {"proxy", KX_OK},
        {"use?", KX_OK},
        {"xproxyx=1", KX_OK},
        {std::string(300, 'a'), KX_ERROR_PARAMETER},
        {std::string(256, 'a'), KX_ERROR_PARAMETER},
        {std::string(300, 'a') + "?", KX_OK}, // "?" is looked for first
    };
    for (const Case &c : cases)
        EXPECT_EQ(kx_debugoption(kx, c.text.c_str()), c.result) << c.text.size();
    EXPECT_EQ(kx_debugoption(kx, nullptr), KX_ERROR_PARAMETER);
    EXPECT_TRUE(driver.requests().empty());
    EXPECT_EQ(kx_debugoption(kx, std::string(255, 'a').c_str()), KX_OK);
    EXPECT_EQ(driver.requests().at(0).text(48).size(), 255u);
}

TEST_F(Debug, PrintReadsInChunks)
{
    for (int i = 0; i < 3; ++i) {
        Answer full; // a driver that always fills what was asked
        driver.script(full);
    }
    std::string buffer(1300, '\0');
    int count = -1;
    EXPECT_EQ(kx_debugprint(kx, buffer.data(), 1300, &count), KX_OK);
    auto sent = driver.sent(38);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].word(4), 512u);
    EXPECT_EQ(sent[1].word(4), 512u);
    EXPECT_EQ(sent[2].word(4), 276u);
    EXPECT_EQ(sent[0].words.size(), 134u);
    EXPECT_EQ(count, 1300);
}

TEST_F(Debug, PrintStopsAtAShortChunk)
{
    Answer short_answer;
    short_answer.words[4] = 100;
    short_answer.bytes[24] = std::string(100, 'z');
    driver.script(short_answer);
    char buffer[2000] = {};
    int count = -1;
    EXPECT_EQ(kx_debugprint(kx, buffer, sizeof buffer, &count), KX_OK);
    EXPECT_EQ(driver.sent(38).size(), 1u);
    EXPECT_EQ(count, 100);
    EXPECT_EQ(std::string(buffer), std::string(100, 'z'));
}

TEST_F(Debug, PrintNeverTakesMoreThanAsked)
{
    Answer liar; // claims more than it was asked for
    liar.words[4] = 5000;
    driver.script(liar);
    char buffer[10];
    int count = -1;
    EXPECT_EQ(kx_debugprint(kx, buffer, sizeof buffer, &count), KX_OK);
    EXPECT_EQ(count, 10);
}

TEST_F(Debug, PrintErrorGivesCountZero)
{
    driver.script(Answer{}); // 512 bytes
    driver.script(KX_ERROR_NOTDEBUGDRIVER);
    std::string buffer(1024, '\0');
    int count = -1;
    EXPECT_EQ(kx_debugprint(kx, buffer.data(), 1024, &count), KX_ERROR_NOTDEBUGDRIVER);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(kx_debugprint(kx, buffer.data(), 0, nullptr), KX_OK);
    EXPECT_EQ(kx_debugdump(kx), KX_OK);
}

} // namespace
