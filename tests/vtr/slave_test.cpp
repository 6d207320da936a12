// VTR slave emulation: slave mode, options, the information record, the
// display list and the VDCP information, byte for byte.
#include "support/driver_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using kxtest::Answer;
using kxtest::empty_block;

// Checks the slave calls against a scripted driver: a test queues answers with driver.script(),
// makes a call, then compares the result, the outputs and the request words. In a request, word 0
// is the length in bytes and word 2 the command. A request with no scripted answer gets KX_OK, so
// tests script only the answers that matter. list_answer() builds display list answers and List
// holds the outputs for the display list and trace tests.
constexpr uint32_t kCommandSlave = 28;
constexpr uint32_t kCommandInfoGet = 29;
constexpr uint32_t kCommandInfoSet = 30;
constexpr uint32_t kCommandOption = 71;
constexpr uint32_t kCommandDisplayList = 93;
constexpr uint32_t kCommandVdcp = 136;

// Where record word i travels in the block.
constexpr unsigned kInfoWord[KX_SLAVEINFO_WORDS] = {18, 4,  5,  6,  7,  8,  9,  10, 30,
                                                    11, 12, 13, 14, 15, 16, 17, 19, 20,
                                                    21, 22, 23, 24, 25, 26, 27, 28};

using Slave = kxtest::DriverTest;

// The library translates the mode before sending: 4 travels as 2 and 5 as 3, while 1, -1 and 6 are
// refused without a request.
TEST_F(Slave, ModesMapToTheBoardsWords)
{
    struct Case {
        int mode;
        int result;
        uint32_t word;
    };
    const Case cases[] = {{0, KX_OK, 0},
                          {4, KX_OK, 2},
                          {5, KX_OK, 3},
                          {1, KX_ERROR_PARAMETER, 0},
                          {-1, KX_ERROR_PARAMETER, 0},
                          {6, KX_ERROR_PARAMETER, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        driver.clear();
        EXPECT_EQ(kx_slave(kx, c.mode), c.result);
        auto sent = driver.requests();
        if (c.result != KX_OK) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        auto expected = empty_block(24, driver.key, kCommandSlave);
        expected[4] = c.word;
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].words, expected);
    }
}

TEST_F(Slave, OptionBlocks)
{
    ASSERT_EQ(kx_vtrslave_set(kx, KX_VTRSLAVE_TIMECODE, 0x10000000), KX_OK);
    // The get copies word 6 to the caller even on an error, so value becomes 77 beside
    // KX_ERROR_PARAMETER. Option 99 still reaches the driver, whose answer decides.
    driver.script(Answer{KX_ERROR_PARAMETER, {{6, 77}}});
    int value = 0;
    EXPECT_EQ(kx_vtrslave_get(kx, 99, &value), KX_ERROR_PARAMETER);
    EXPECT_EQ(value, 77);
    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 2u);
    // Word 4 tells the directions apart, 5 for a set and 4 for a get; word 5 is the option and
    // word 6 the value, 0 in a get.
    EXPECT_EQ(sent[0].words,
              (std::vector<uint32_t>{28, driver.key, kCommandOption, 0, 5, 1, 0x10000000}));
    EXPECT_EQ(sent[1].words, (std::vector<uint32_t>{28, driver.key, kCommandOption, 0, 4, 99, 0}));
}

TEST_F(Slave, InformationRecordTravelsWordByWord)
{
    kx_slaveinfo info;
    // A distinct value per word makes a swap visible: record word 0 (0x100) must arrive in block
    // word 18 and word 8 (0x108) in block word 30.
    for (unsigned i = 0; i < KX_SLAVEINFO_WORDS; ++i)
        info.word[i] = 0x100 + i;
    ASSERT_EQ(kx_slaveinfo_set(kx, &info), KX_OK);
    auto expected = empty_block(156, driver.key, kCommandInfoSet);
    for (unsigned i = 0; i < KX_SLAVEINFO_WORDS; ++i)
        expected[kInfoWord[i]] = 0x100 + i;
    EXPECT_EQ(driver.requests()[0].words, expected);

    driver.clear();
    Answer answer{KX_ERROR_VTR_OFFLINE};
    for (unsigned i = 0; i < KX_SLAVEINFO_WORDS; ++i)
        answer.words[kInfoWord[i]] = 0x200 + i;
    driver.script(answer);
    kx_slaveinfo back{};
    // Record word 0 is also an input of the get: 42 goes out in block word 18 and is then
    // overwritten by 0x200. The record is filled in although the result is an error.
    back.word[0] = 42;
    EXPECT_EQ(kx_slaveinfo_get(kx, &back, 0), KX_ERROR_VTR_OFFLINE);
    for (unsigned i = 0; i < KX_SLAVEINFO_WORDS; ++i)
        EXPECT_EQ(back.word[i], 0x200 + i) << i;
    auto get = empty_block(156, driver.key, kCommandInfoGet);
    get[18] = 42;
    EXPECT_EQ(driver.requests()[0].words, get);
}

TEST_F(Slave, BadRecordArgumentsSendNothing)
{
    kx_slaveinfo info{};
    EXPECT_EQ(kx_slaveinfo_get(kx, &info, 1), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_slaveinfo_get(kx, nullptr, 0), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_slaveinfo_set(kx, nullptr), KX_ERROR_PARAMETER);
    EXPECT_TRUE(driver.requests().empty());
}

// A display list answer: entries of (frame, speed, word 2, word 3, word 4,
// words 6:7) and the start position S at words 12:13.
Answer list_answer(const std::vector<std::vector<uint32_t>> &entries, uint64_t position)
{
    // Words 10:11 come back as the 64-bit out10, high word first. Word 7 is the number of entries
    // the driver claims. The position has 16 fraction bits, so frame 20 is 20 << 16.
    Answer answer{KX_OK,
                  {{5, 55},
                   {7, static_cast<uint32_t>(entries.size())},
                   {8, 0x88},
                   {9, 99},
                   {10, 0x1},
                   {11, 0x2},
                   {12, static_cast<uint32_t>(position >> 32)},
                   {13, static_cast<uint32_t>(position)}}};
    for (size_t e = 0; e < entries.size(); ++e) {
        const auto &entry = entries[e];
        // Entries start at word 20 and are 8 words apart, so entry 1 is at word 28. Slot 5 is
        // passed over, and a short entry such as {10, speed} sets slots 0 and 1 only.
        unsigned w = 20 + 8 * static_cast<unsigned>(e);
        const unsigned slots[] = {0, 1, 2, 3, 4, 6, 7};
        for (size_t i = 0; i < entry.size(); ++i)
            answer.words[w + slots[i]] = entry[i];
    }
    answer.bytes[56] = "info-sixteen-byt";
    return answer;
}

// The arrays hold 80 entries, more than the 64 asked of the driver, so a test can request a list
// that must be extended past one block. The 17th byte of info keeps 16 bytes of text terminated.
struct List {
    int32_t frames[80] = {}, extra4[80] = {}, speeds[80] = {}, extra2[80] = {}, extra3[80] = {};
    uint64_t extra67[80] = {};
    int out5 = 0, out8 = 0, out9 = 0;
    uint64_t out10 = 0;
    char info[17] = {};

    // count carries the room in the arrays in and the number of valid entries out. A value above
    // 80 would let the call write past these arrays.
    int get(kx_handle kx, int &count)
    {
        return kx_slaveinfo_displaylist(kx, &out5, &out10, frames, extra4, speeds, extra2, extra67,
                                        &count, &out8, &out9, info, extra3);
    }
};

TEST_F(Slave, DisplayListAtPlaySpeedIsExtended)
{
    // Two entries arrive and five are wanted. Added entry e is the position plus e times the
    // speed: entry 2 is 20 + 2 * 1 = 22, so it follows the position and not the last delivered
    // frame, 11.
    driver.script(list_answer({{10, 0x10000, 1, 3, 4, 0xa, 0xb}, {11, 0x10000, 2, 7, 8, 0xc, 0xd}},
                              uint64_t{20} << 16));
    List list;
    int count = 5;
    ASSERT_EQ(list.get(kx, count), KX_OK);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(std::vector<int32_t>(list.frames, list.frames + 5),
              (std::vector<int32_t>{10, 11, 22, 23, 24}));
    EXPECT_EQ(std::vector<int32_t>(list.speeds, list.speeds + 5), std::vector<int32_t>(5, 0x10000));
    // Added entries get 0 in extra2 and extra4 but repeat the last delivered extra3 (7) and
    // extra67 (0xc:0xd).
    EXPECT_EQ(std::vector<int32_t>(list.extra2, list.extra2 + 5),
              (std::vector<int32_t>{1, 2, 0, 0, 0}));
    EXPECT_EQ(std::vector<int32_t>(list.extra3, list.extra3 + 5),
              (std::vector<int32_t>{3, 7, 7, 7, 7}));
    EXPECT_EQ(std::vector<int32_t>(list.extra4, list.extra4 + 5),
              (std::vector<int32_t>{4, 8, 0, 0, 0}));
    EXPECT_EQ(list.extra67[0], 0xa0000000bu);
    EXPECT_EQ(list.extra67[4], 0xc0000000du);
    EXPECT_EQ(list.out5, 55);
    EXPECT_EQ(list.out8, 0x88);
    EXPECT_EQ(list.out9, 99);
    EXPECT_EQ(list.out10, 0x100000002u);
    EXPECT_STREQ(list.info, "info-sixteen-byt");
    auto expected = empty_block(2128, driver.key, kCommandDisplayList);
    expected[4] = 3;
    // The request asks for 64 entries although the caller wants 5: 2128 bytes are 532 words, and
    // (532 - 20) / 8 = 64.
    expected[7] = 64;
    EXPECT_EQ(driver.requests()[0].words, expected);
}

TEST_F(Slave, DisplayListFasterThanOneAndAHalfIsCut)
{
    // Speeds have 16 fraction bits, so 0x18000 is 1.5. From there on, in either direction, the
    // list is not extended and count shrinks to the entries delivered; 0x17fff below is still
    // extended.
    for (uint32_t speed : {0x20000u, 0x18000u, static_cast<uint32_t>(-0x18000)}) {
        SCOPED_TRACE(speed);
        driver.script(list_answer({{10, speed}, {12, speed}}, 0));
        List list;
        int count = 6;
        ASSERT_EQ(list.get(kx, count), KX_OK);
        EXPECT_EQ(count, 2);
    }
    driver.script(list_answer({{10, 0x17fff}}, 0));
    List list;
    int count = 3;
    ASSERT_EQ(list.get(kx, count), KX_OK);
    EXPECT_EQ(count, 3);
}

TEST_F(Slave, EmptyDisplayListIsExtrapolatedFromThePosition)
{
    // The position is 7.5 and no entry supplies a speed, so the speed is 0, each frame is 7 with
    // the fraction dropped, and extra3 is filled with 0xFFFF.
    driver.script(list_answer({}, (uint64_t{7} << 16) + 0x8000));
    List list;
    int count = 3;
    ASSERT_EQ(list.get(kx, count), KX_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::vector<int32_t>(list.frames, list.frames + 3), std::vector<int32_t>(3, 7));
    EXPECT_EQ(std::vector<int32_t>(list.extra3, list.extra3 + 3), std::vector<int32_t>(3, 0xFFFF));
    EXPECT_EQ(list.speeds[2], 0);
}

TEST_F(Slave, DisplayListNeverReadsPastTheBlockOrWritesPastTheCount)
{
    // A driver that claims more entries than the block holds.
    driver.script(list_answer({{1, 0x10000}}, 0));
    // Answers are used in order, so the second get() receives this one. 5000 entries of 8 words
    // would run far past the block's 532 words.
    driver.script(Answer{KX_OK, {{7, 5000}}});
    List list;
    int count = 80;
    ASSERT_EQ(list.get(kx, count), KX_OK);
    ASSERT_EQ(list.get(kx, count), KX_OK);
    count = 2;
    list.frames[2] = -9;
    driver.script(list_answer({{1, 0x10000}, {2, 0x10000}, {3, 0x10000}}, 0));
    ASSERT_EQ(list.get(kx, count), KX_OK);
    EXPECT_EQ(list.frames[2], -9);
}

TEST_F(Slave, DisplayListArgumentChecks)
{
    List list;
    int count = 1;
    int negative = -1;
    EXPECT_EQ(list.get(kx, negative), KX_ERROR_PROGRAM);
    EXPECT_EQ(kx_slaveinfo_displaylist(kx, nullptr, nullptr, nullptr, list.extra4, list.speeds,
                                       list.extra2, nullptr, &count, nullptr, nullptr, nullptr,
                                       nullptr),
              KX_ERROR_PROGRAM);
    EXPECT_EQ(kx_slaveinfo_displaylist(kx, nullptr, nullptr, list.frames, list.extra4, list.speeds,
                                       list.extra2, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr),
              KX_ERROR_PROGRAM);
    EXPECT_TRUE(driver.requests().empty());
    // Every optional pointer may be NULL.
    driver.script(list_answer({{1, 0x10000}}, 0));
    EXPECT_EQ(kx_slaveinfo_displaylist(kx, nullptr, nullptr, list.frames, list.extra4, list.speeds,
                                       list.extra2, nullptr, &count, nullptr, nullptr, nullptr,
                                       nullptr),
              KX_OK);
    // A failed request leaves the caller's values alone.
    driver.script(Answer{KX_ERROR_VTR_OFFLINE, {{5, 1}, {7, 1}, {20, 5}}});
    list.frames[0] = -3;
    list.out5 = -3;
    EXPECT_EQ(list.get(kx, count), KX_ERROR_VTR_OFFLINE);
    EXPECT_EQ(list.frames[0], -3);
    EXPECT_EQ(list.out5, -3);
}

TEST_F(Slave, VdcpInformation)
{
    Answer answer{KX_ERROR_VTR_OFFLINE, {{5, 5}, {6, 0x11}, {7, 0x22}, {72, 72}, {73, 73}}};
    // The name is a count byte and its characters: 4 takes "deck" from the longer text. The
    // literal is split because the letters d, e and c would otherwise be read as more digits of
    // the hex escape.
    answer.bytes[32] = "\x04"
                       "deck-and-more";
    driver.script(answer);
    int out5 = 0, out72 = 0, out73 = 0;
    uint64_t out6 = 0;
    char name[16] = {};
    uint8_t length = 0;
    EXPECT_EQ(kx_slaveinfo_vdcp(kx, &out5, &out6, name, &length, &out72, &out73),
              KX_ERROR_VTR_OFFLINE);
    EXPECT_EQ(out5, 5);
    EXPECT_EQ(out6, 0x1100000022u);
    EXPECT_EQ(length, 4);
    EXPECT_STREQ(name, "deck");
    EXPECT_EQ(out72, 72);
    EXPECT_EQ(out73, 73);
    EXPECT_EQ(kx_slaveinfo_vdcp(kx, nullptr, nullptr, name, nullptr, nullptr, nullptr), KX_OK);
    auto expected = empty_block(2128, driver.key, kCommandVdcp);
    expected[4] = 1;
    EXPECT_EQ(driver.requests()[0].words, expected);

    void *address = &out5;
    int size = 9;
    EXPECT_EQ(kx_vtrslave_vdcpmemory_get(kx, &address, &size), KX_OK);
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(size, 0);
}

class SlaveTraced : public kxtest::DriverTest {
protected:
    void SetUp() override
    {
        driver.trace_flags = KX_TRACE_VTR;
        DriverTest::SetUp();
    }
};

TEST_F(SlaveTraced, TraceLines)
{
    ASSERT_EQ(kx_slave(kx, 4), KX_OK);
    ASSERT_EQ(kx_vtrslave_set(kx, KX_VTRSLAVE_SPEED, 65536), KX_OK);
    driver.script(Answer{KX_OK, {{6, 3}}});
    ASSERT_EQ(kx_vtrslave_get(kx, 40, nullptr), KX_OK);
    kx_slaveinfo info{};
    ASSERT_EQ(kx_slaveinfo_set(kx, &info), KX_OK);
    ASSERT_EQ(kx_slaveinfo_get(kx, &info, 0), KX_OK);
    driver.script(list_answer({{17, 0x10000}}, 0));
    List list;
    int count = 1;
    ASSERT_EQ(list.get(kx, count), KX_OK);
    ASSERT_EQ(kx_slaveinfo_vdcp(kx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), KX_OK);
    // An option without a name prints as ? beside its number, and the value 3 is traced although
    // the caller passed no pointer for it. The display list call traces two lines; the second adds
    // words 10, 11 and 5 of the answer (1, 2 and 55).
    std::vector<std::string> expected = {
        "kx_slave(kx,mode=4) = KX_OK\n",
        "kx_vtrslave_set(kx,option=KX_VTRSLAVE_SPEED/5,value=65536) = KX_OK\n",
        "kx_vtrslave_get(kx,option=?/40,*value=3) = KX_OK\n",
        "kx_slaveinfo_set(kx,slaveinfo) = KX_OK\n",
        "kx_slaveinfo_get(kx,slaveinfo) = KX_OK\n",
        "kx_slaveinfo_displaylist(kx,slaveinfo:{00000088,17}) = KX_OK\n",
        "kx_vtrslave(kx,slaveinfo:{00000088,00000001-00000002,55,17}) = KX_OK\n",
        "kx_slaveinfo_vdcp(kx) = KX_OK\n",
    };
    EXPECT_EQ(driver.trace_lines(), expected);
}

} // namespace
