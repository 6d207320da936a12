/*
 * Runs the FIFO's init, free, reset, status and memory-mode calls against the fake board and
 * checks both their results and the request blocks that reached the driver. Most tests open a
 * FIFO, call driver.clear() to drop the requests of the setup, make one call and compare the
 * recorded blocks word by word. A failure is produced by board.hook, which replaces chosen
 * answers, or by driver.script, which queues answers for the next requests. Trace flags and device
 * type have to be set before the handle is opened, which is why some tests close the fixture's
 * handle and open another.
 */
#include "fifo/fifo_fixture.h"

#include <malloc.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using kxtest::FakeLayout;
using kxtest::FifoTest;
using kxtest::RecordingDriver;
using kxtest::ReportCapture;

// The values of word 2 by which the recorded requests are told apart.
constexpr unsigned kFifo = 54, kJack = 102, kSetup = 106, kParts = 107, kMap = 79, kQuery = 74,
                   kConfig = 60;

// The part that FIFO requests share: 64 bytes, the jack in word 4 and the sub-code in word 5.
// Callers fill in further words before they compare.
std::vector<uint32_t> fifo_block(uint32_t key, uint32_t jack, uint32_t subcode)
{
    auto words = kxtest::empty_block(64, key, kFifo);
    words[4] = jack;
    words[5] = subcode;
    return words;
}

// The jack-lock entry of a jack is in use while a command 54 on it reaches
// the driver.
bool jack_open(kx_handle kx, uint32_t jack)
{
    // The first word is the block's size in bytes, 16 words of 4. One error alone means closed; a
    // different error from the driver still shows that the request got past the jack check.
    uint32_t block[16] = {64, KX_BLOCK_MARKER, 0, 0, jack, 13};
    return tq_driver_call(kx, 54, block) != KX_ERROR_FIFOCLOSED;
}

// Follows one init from the first request to the last, then compares the full blocks of the more
// telling requests. Arguments differ from one another and mostly from zero, so a value put in the
// wrong word is noticed.
TEST_F(FifoTest, InitAsksTheDriverStepByStep)
{
    kx_close(kx);
    // The fixture's handle was opened before these flags were set, so a new one is needed for
    // trace lines.
    driver.trace_flags = KX_TRACE_FIFO;
    kx = driver.open();
    kx_fifo *fifo = nullptr;
    ASSERT_EQ(kx_fifo_init(kx, &fifo, 3, 5, 1, 0x80, 0), KX_OK);
    ASSERT_NE(fifo, nullptr);

    // The command order, up to the first buffer's parts.
    std::vector<std::pair<unsigned, uint32_t>> order;
    // Picks the word that tells requests of one command apart: word 5 in general, word 4 for the
    // queries and jack commands, and word 6 for their sub-query 4. The jack query for item 156 is
    // thus listed as 156, not 4.
    for (const auto &r : driver.requests())
        order.push_back({r.command(), r.command() == kQuery || r.command() == kJack
                                          ? r.word(4) == 4 ? r.word(6) : r.word(4)
                                          : r.word(5)});
    const std::vector<std::pair<unsigned, uint32_t>> head = {
        {kJack, 7},  {kQuery, 133}, {kJack, 156}, {kJack, 157}, {kQuery, 179},
        {kFifo, 11}, {kFifo, 3},    {kSetup, 16}, {kMap, 1},    {kMap, 1},
        {kMap, 1},   {kMap, 1},     {kParts, 3},  {kParts, 0},  {kParts, 1},
        {kParts, 7}, {kParts, 4},   {kParts, 6},  {kParts, 2}};
    ASSERT_GE(order.size(), head.size());
    for (size_t i = 0; i < head.size(); ++i) {
        SCOPED_TRACE(i);
        // The number paired with kMap in the table is not compared; the command and its place in
        // the order are.
        if (head[i].first == kMap) {
            EXPECT_EQ(order[i].first, kMap);
            continue;
        }
        EXPECT_EQ(order[i], head[i]);
    }
    // The tail: query 13, options 208 and 219, the two jack queries.
    const std::vector<std::pair<unsigned, uint32_t>> tail = {
        {kQuery, 13}, {71, 208}, {71, 219}, {kJack, 0x10000}, {kJack, 0x10003}};
    ASSERT_GE(order.size(), tail.size());
    // Counted from the end, because the requests for the further buffers lie in between and their
    // number depends on the buffers granted.
    EXPECT_EQ(std::vector(order.end() - 5, order.end()), tail);

    auto base = fifo_block(driver.key, 3, 11);
    base[6] = 0x80;
    EXPECT_EQ(sent(kFifo, 11).at(0).words, base);
    auto create = fifo_block(driver.key, 3, 3);
    create[6] = 5;
    create[7] = 32; // nframes 0 asks for all
    create[8] = 1;  // bdma as given
    EXPECT_EQ(sent(kFifo, 3).at(0).words, create);
    auto setup = kxtest::empty_block(1600, driver.key, kSetup);
    setup[4] = 1;
    setup[5] = 16;
    EXPECT_EQ(driver.sent(kSetup).at(0).words, setup);
    auto part = kxtest::empty_block(48, driver.key, kParts);
    part[4] = 3;
    part[5] = 2;
    part[6] = 1;
    part[7] = 5; // the audio channel
    // Eight channels are asked for per buffer, so entry 8 + 5 is channel 5 of buffer 1, which
    // matches words 6 and 7 above.
    EXPECT_EQ(sent(kParts, 2).at(8 + 5).words, part);
    part[5] = 3;
    part[7] = 0x80; // the flag base
    // Reuses the audio block with two words changed; buffer 1 is the second video request.
    EXPECT_EQ(sent(kParts, 3).at(1).words, part);

    // Buffers up to the first the driver does not have (25 ends the walk).
    EXPECT_EQ(sent(kParts, 3).size(), 5u);
    // The line shows the four buffers granted, not the 0 that was passed.
    EXPECT_EQ(driver.trace_lines().back(),
              "kx_fifo_init(kx,jack=3,bshared=5,bdma=1,flagbase=0x80,nframes=4) = KX_OK\n");
    EXPECT_TRUE(jack_open(kx, 3));
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

// Counts from 1 to 32 go to the driver as they are; 0 and 33 become 32. The board grants three in
// each round whatever was asked, and the init accepts fewer than requested.
TEST_F(FifoTest, NframesAskedAndGranted)
{
    for (int nframes : {0, 33, 32, 7}) {
        SCOPED_TRACE(nframes);
        driver.clear();
        board.granted = 3;
        kx_fifo *fifo = nullptr;
        ASSERT_EQ(kx_fifo_init(kx, &fifo, 0, 0, 0, 0, nframes), KX_OK);
        EXPECT_EQ(sent(kFifo, 3).at(0).word(7),
                  nframes > 0 && nframes <= 32 ? uint32_t(nframes) : 32u);
        ASSERT_EQ(kx_fifo_free(kx, fifo), KX_OK);
    }
    driver.clear();
    kx_fifo *fifo = nullptr;
    EXPECT_EQ(kx_fifo_init(kx, &fifo, 0, 0, 0, 0, -1), KX_ERROR_PARAMETER); // no count of buffers
    EXPECT_EQ(fifo, nullptr);
    EXPECT_TRUE(sent(kFifo, 3).empty());
}

// Bad arguments are turned down before the driver hears of them, and the jack entry is not left in
// use.
TEST_F(FifoTest, RefusedArgumentsLeaveNothing)
{
    struct Case {
        int jack, bdma;
        int expected;
        bool sends;
    };
    const Case cases[] = {
        {0, 3, KX_ERROR_PARAMETER, false},     {0, 9, KX_ERROR_PARAMETER, false},
        {0, -1, KX_ERROR_PARAMETER, false},    {16, 0, KX_ERROR_JACK_INVALID, false},
        {-1, 0, KX_ERROR_JACK_INVALID, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bdma);
        driver.clear();
        // A pointer that is not null at first, so the check below proves that the init cleared it.
        kx_fifo *fifo = reinterpret_cast<kx_fifo *>(this);
        EXPECT_EQ(kx_fifo_init(kx, &fifo, c.jack, 0, c.bdma, 0, 0), c.expected);
        EXPECT_EQ(fifo, nullptr);
        EXPECT_TRUE(driver.requests().empty());
        EXPECT_FALSE(jack_open(kx, 0));
    }
    EXPECT_EQ(kx_fifo_init(kx, nullptr, 0, 0, 0, 0, 0), KX_ERROR_PARAMETER);
}

// When the driver does not know the direction query, the jack number decides. The recorded tick
// request makes that visible, as a playing FIFO sends one before it gets a buffer and a recording
// one does not.
TEST_F(FifoTest, DirectionWithoutCommand102)
{
    // Refuses just the direction query; the board's fixed answers still serve the others.
    board.hook = [](uint32_t *b) -> std::optional<int32_t> {
        if (b[2] == kJack && b[4] == 7)
            return KX_ERROR_NOTIMPLEMENTED;
        return std::nullopt;
    };
    // Jack 0 plays (getbuffer asks for the current tick first), jack 1
    // records, any other jack fails.
    kx_fifo *out = open_fifo(0), *in = open_fifo(1);
    kx_fifo_buffer *buffer = nullptr;
    driver.clear();
    ASSERT_EQ(kx_fifo_getbuffer(kx, out, &buffer, nullptr, 0), KX_OK);
    EXPECT_EQ(sent(kFifo, 12).size(), 1u);
    driver.clear();
    ASSERT_EQ(kx_fifo_getbuffer(kx, in, &buffer, nullptr, 0), KX_OK);
    EXPECT_EQ(sent(kFifo, 12).size(), 0u);
    kx_fifo *other = nullptr;
    EXPECT_EQ(kx_fifo_init(kx, &other, 2, 0, 0, 0, 0), KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(kx_fifo_free(kx, out), KX_OK);
    EXPECT_EQ(kx_fifo_free(kx, in), KX_OK);
}

// Makes one step of the init fail per case and checks that exactly the earlier steps are undone.
// Up to the create there is nothing to close, a refused setup closes the driver FIFO but finds no
// mapping yet, and a refused buffer part leads to both a close and an unmap. The driver's code
// must come back unchanged.
TEST_F(FifoTest, FailedInitUndoesWhatItDid)
{
    struct Case {
        const char *name;
        unsigned command;
        uint32_t subcode; // word 5
        int32_t answer;
        bool closes; // the driver FIFO was created and is closed again
        bool unmaps;
        int report; // KX_REPORT_ERROR or _ASSERT, -1 none
        std::string text;
    };
    const Case cases[] = {
        {"flag base refused", kFifo, 11, KX_ERROR_PARAMETER, false, false, -1, ""},
        {"create refused", kFifo, 3, KX_ERROR_DRIVER_MALLOC, false, false, KX_REPORT_ERROR,
         std::string("kx_fifo:187\nError:0x50\n") + kx_geterrortext(KX_ERROR_DRIVER_MALLOC) + "\n"},
        {"memory setup refused", kSetup, 16, KX_ERROR_PARAMETER, true, false, KX_REPORT_ERROR,
         std::string("kx_fifo:204\nError:0x1\n") + kx_geterrortext(KX_ERROR_PARAMETER) + "\n"},
        {"info block refused", kParts, 0, KX_ERROR_PARAMETER, true, true, KX_REPORT_ERROR,
         std::string("kx_fifo:382\nError:0x1\n") + kx_geterrortext(KX_ERROR_PARAMETER) + "\n"},
        {"video refused", kParts, 3, KX_ERROR_PARAMETER, true, true, KX_REPORT_ASSERT,
         "Assert Failed\n(res == KX_OK) || (res == KX_ERROR_VIDEOPAGE)\nFile:'kx_fifo':253"},
        {"audio refused", kParts, 2, KX_ERROR_TRANSFER, true, true, -1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        driver.clear();
        // Made anew in each round, so the count of reports below belongs to a single case.
        ReportCapture reports;
        board.hook = [&c](uint32_t *b) -> std::optional<int32_t> {
            if (b[2] == c.command && (c.command == kSetup || b[5] == c.subcode))
                return c.answer;
            return std::nullopt;
        };
        kx_fifo *fifo = nullptr;
        EXPECT_EQ(kx_fifo_init(kx, &fifo, 2, 0, 0, 0, 0), c.answer);
        EXPECT_EQ(fifo, nullptr);
        EXPECT_EQ(sent(kFifo, 5).size(), c.closes ? 1u : 0u);
        size_t unmaps = 0;
        // Word 7 of the map command is the operation, and 5 is the unmap.
        for (const auto &r : driver.sent(kMap))
            unmaps += r.word(7) == 5;
        EXPECT_EQ(unmaps, c.unmaps ? 1u : 0u);
        // The hook refers to the current case, so it has to be gone before the cases are, and
        // before the probe below.
        board.hook = nullptr;
        EXPECT_FALSE(jack_open(kx, 2));
        if (c.report >= 0) {
            ASSERT_EQ(reports.of_kind(c.report).size(), 1u);
            EXPECT_EQ(reports.of_kind(c.report).at(0).text, c.text);
        }
    }
}

// Jack 2 passes the general range check, since 15 would too, but the driver reports two entries,
// so only 0 and 1 exist. This is found out after the driver FIFO was created, hence the one close
// request.
TEST_F(FifoTest, AJackEntryBeyondTheDriversCount)
{
    board.hook = [](uint32_t *b) -> std::optional<int32_t> {
        if (b[2] == kSetup) {
            b[5] = 2;
            return 0;
        }
        return std::nullopt;
    };
    kx_fifo *fifo = nullptr;
    EXPECT_EQ(kx_fifo_init(kx, &fifo, 2, 0, 0, 0, 0), KX_ERROR_JACK_INVALID);
    EXPECT_EQ(fifo, nullptr);
    EXPECT_EQ(sent(kFifo, 5).size(), 1u);
}

// Walks a FIFO through its life: reset and free on a good one, calls on pointers that are not a
// live FIFO, and a free that fails at its first or its second request. The two failures differ in
// what the next free may still send.
TEST_F(FifoTest, FreeResetAndTheFifoChecks)
{
    kx_close(kx);
    driver.trace_flags = KX_TRACE_FIFO;
    kx = driver.open();
    kx_fifo *fifo = open_fifo(2);
    driver.clear();
    EXPECT_EQ(kx_fifo_reset(kx, fifo), KX_OK);
    // Reset is sub-code 4 and the free below sub-code 5; neither uses further words.
    EXPECT_EQ(sent(kFifo).at(0).words, fifo_block(driver.key, 2, 4));
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
    EXPECT_EQ(sent(kFifo).at(1).words, fifo_block(driver.key, 2, 5));
    size_t unmaps = 0;
    for (const auto &r : driver.sent(kMap))
        unmaps += r.word(7) == 5;
    EXPECT_EQ(unmaps, 1u);
    EXPECT_EQ(driver.trace_lines(), (std::vector<std::string>{"kx_fifo_reset(kx,jack=2) = KX_OK\n",
                                                              "kx_fifo_free(kx,pfifo) = KX_OK\n"}));
    // The entry stays in use for the handle's life.
    EXPECT_TRUE(jack_open(kx, 2));

    // Freed twice, a record that is no FIFO, NULL: refused without a request.
    driver.clear();
    // Zero bytes carry no valid mark, so the checks must turn the record down; it is aligned and
    // large enough to be read as one.
    alignas(8) unsigned char garbage[64] = {};
    kx_fifo *fake = reinterpret_cast<kx_fifo *>(garbage);
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_ERROR_KXMAGIC);
    EXPECT_EQ(kx_fifo_free(kx, fake), KX_ERROR_KXMAGIC);
    EXPECT_EQ(kx_fifo_reset(kx, fifo), KX_ERROR_KXMAGIC);
    EXPECT_EQ(kx_fifo_free(kx, nullptr), KX_ERROR_KXNULL);
    EXPECT_EQ(kx_fifo_reset(kx, nullptr), KX_ERROR_KXNULL);
    EXPECT_EQ(kx_fifo_free(nullptr, fifo), KX_ERROR_KXNULL);
    EXPECT_TRUE(driver.requests().empty());

    // A failing close leaves the FIFO usable.
    fifo = open_fifo(2);
    // The next request is the close, so this is the step that fails, before the unmap.
    driver.script(KX_ERROR_FIFO_TIMEOUT);
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_ERROR_FIFO_TIMEOUT);
    EXPECT_EQ(kx_fifo_reset(kx, fifo), KX_OK);
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);

    // A failing unmap after the driver closed the FIFO keeps the record (the
    // use of the mapping is gone all the same): freeing it again neither
    // closes a second time, which the driver would refuse, nor unmaps.
    fifo = open_fifo(2);
    driver.clear();
    // Answers the close with success and the unmap behind it with an error.
    driver.script(KX_OK);
    driver.script(KX_ERROR_FIFO_TIMEOUT);
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_ERROR_FIFO_TIMEOUT);
    ASSERT_EQ(driver.requests().size(), 2u);
    EXPECT_EQ(driver.requests()[1].command(), kMap);
    driver.clear();
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
    EXPECT_TRUE(driver.requests().empty());
    // The second free released the record without a request, so a third one finds no FIFO.
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_ERROR_KXMAGIC);
}

// A call the handle checks refuse hands out no FIFO and no buffer either.
TEST(FifoHandles, RefusedHandlesHandOutNothing)
{
    alignas(16) static unsigned char garbage[4096] = {};
    int marker = 0;
    // One null handle and one that points at zeroed memory, which give different errors.
    for (kx_handle kx : {kx_handle{}, reinterpret_cast<kx_handle>(garbage)}) {
        const int refused = kx ? KX_ERROR_KXMAGIC : KX_ERROR_KXNULL;
        kx_fifo *fifo = reinterpret_cast<kx_fifo *>(&marker);
        EXPECT_EQ(kx_fifo_init(kx, &fifo, 0, 0, KX_FIFO_MAPPED, 0, 4), refused);
        EXPECT_EQ(fifo, nullptr);
        kx_fifo_buffer *buffer = reinterpret_cast<kx_fifo_buffer *>(&marker);
        // The FIFO argument points at a plain int, so the handle has to be refused before the FIFO
        // is looked at.
        EXPECT_EQ(kx_fifo_getbuffer(kx, reinterpret_cast<kx_fifo *>(&marker), &buffer, nullptr, 0),
                  refused);
        EXPECT_EQ(buffer, nullptr);
    }
}

// A FIFO belongs to the handle that opened it. Another valid handle gets the error of a bad FIFO
// and sends nothing, and the owner can still free it afterwards.
TEST_F(FifoTest, AFifoOfAnotherHandleIsRefused)
{
    kx_fifo *fifo = open_fifo(0);
    kx_handle other = driver.open("PCI,card=1");
    ASSERT_NE(other, nullptr);
    driver.clear();
    EXPECT_EQ(kx_fifo_reset(other, fifo), KX_ERROR_KXMAGIC);
    EXPECT_EQ(kx_fifo_free(other, fifo), KX_ERROR_KXMAGIC);
    EXPECT_TRUE(sent(kFifo).empty());
    kx_close(other);
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

// Checks where the driver's reply and the FIFO's own settings end up in the record.
TEST_F(FifoTest, ConfigStatusRecord)
{
    kx_close(kx);
    driver.trace_flags = KX_TRACE_FIFO;
    kx = driver.open();
    kx_fifo *fifo = open_fifo(1, 1);
    // Set before the call because the rectangle in the record comes from the FIFO and not from the
    // driver.
    ASSERT_EQ(kx_fifo_dmarectangle(kx, fifo, 8, 4, 100, 50, 3840), KX_OK);
    driver.clear();
    board.hook = [](uint32_t *b) -> std::optional<int32_t> {
        if (b[2] != kConfig)
            return std::nullopt;
        // A word's value names its position, so 0x106 in the result must come from word 6 of the
        // reply.
        for (int w = 5; w < 24; ++w)
            b[w] = 0x100 + w;
        return 0;
    };
    kx_fifo_configinfo config;
    // The filler shows fields left untouched; on success the unused ones must read as zero.
    std::memset(&config, 0xee, sizeof config);
    ASSERT_EQ(kx_fifo_configstatus(kx, fifo, &config), KX_OK);
    auto block = kxtest::empty_block(96, driver.key, kConfig);
    block[4] = 1;
    EXPECT_EQ(driver.sent(kConfig).at(0).words, block);
    // Words 6 and 7 of the reply change places in the record: 0x107 comes before 0x106.
    uint32_t expected[68] = {9, 0x105, 0x107, 0x106, 0x108};
    expected[10] = 8;
    expected[11] = 4;
    expected[12] = 100;
    expected[13] = 50;
    expected[14] = 3840;
    expected[16] = FakeLayout::kVideoField; // field 2 behind field 1
    expected[17] = 0x109;
    EXPECT_EQ(std::memcmp(&config, expected, sizeof expected), 0);
    // 262 is 0x106 and 263 is 0x107, the same two values in decimal.
    EXPECT_EQ(driver.trace_lines().back(),
              "kx_fifo_configstatus(kx,jack=1,vbuffersize:262,nbuffers:263,...) = KX_OK\n");

    // Without a FIFO jack 0 is asked and no rectangle is filled.
    driver.clear();
    // The trace says jack -1 for a missing FIFO while the request itself carries 0.
    ASSERT_EQ(kx_fifo_configstatus(kx, nullptr, &config), KX_OK);
    EXPECT_EQ(driver.sent(kConfig).at(0).word(4), 0u);
    EXPECT_EQ(config.dma_xsize, 0);
    EXPECT_EQ(driver.trace_lines().back(),
              "kx_fifo_configstatus(kx,jack=-1,vbuffersize:262,nbuffers:263,...) = KX_OK\n");
    // A failure leaves the record alone.
    board.hook = [](uint32_t *b) -> std::optional<int32_t> {
        return b[2] == kConfig ? std::optional<int32_t>(KX_ERROR_PARAMETER) : std::nullopt;
    };
    std::memset(&config, 0xee, sizeof config);
    EXPECT_EQ(kx_fifo_configstatus(kx, fifo, &config), KX_ERROR_PARAMETER);
    EXPECT_EQ(config.nvalid, static_cast<int32_t>(0xeeeeeeee));
    board.hook = nullptr;
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

// The two members of the record travel in words 6 and 7, and the request goes out with jack 0
// because the call takes no FIFO.
TEST_F(FifoTest, MemoryMode)
{
    kx_fifo_memorymode_info mode{3, 0x1000};
    ASSERT_EQ(kx_fifo_memorymode(kx, &mode), KX_OK);
    auto block = fifo_block(driver.key, 0, 17);
    block[6] = 3;
    block[7] = 0x1000;
    EXPECT_EQ(driver.requests().at(0).words, block);
    EXPECT_EQ(kx_fifo_memorymode(kx, nullptr), KX_ERROR_KXNULL);
}

TEST_F(FifoTest, AudioChannelsEndWhereTheDriverHasNoMore)
{
    // Channels as DMA transfers of one buffer show them: the driver knows
    // four, the jack entry said eight.
    board.driver_channels = 4;
    board.devtype = 13; // channels move one by one
    kx_fifo *fifo = open_fifo(0, 8);
    kx_fifo_buffer *buffer = nullptr;
    ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
    // Static, which keeps 256 KB off the stack.
    alignas(64) static uint8_t host[0x40000];
    buffer->dma.addr = reinterpret_cast<char *>(host);
    buffer->dma.size = sizeof host;
    driver.clear();
    ASSERT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_OK);
    // The smaller of the two channel counts wins; eight channels would give 16 transfers.
    EXPECT_EQ(driver.transfers().size(), 4u * 2); // four channels, two fields
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

// Repeats the fixture with a device of type 6. Both settings must be in place before the base
// SetUp opens the handle.
class SecondBackendFifo : public FifoTest {
protected:
    void SetUp() override
    {
        driver.device_type = 6;
        driver.trace_flags = KX_TRACE_FIFO;
        FifoTest::SetUp();
    }
};

// This device is driven with fewer requests: parts 7, 8 and 9, query 179 and the jack items
// 0x10000 and 0x10003 must not appear, while part 5 must.
TEST_F(SecondBackendFifo, InitLacksTheExtraPartsAndQueries)
{
    kx_fifo *fifo = open_fifo(0, 0, 0x8080000);
    ASSERT_NE(fifo, nullptr);
    for (uint32_t subcode : {7u, 8u, 9u})
        EXPECT_TRUE(sent(kParts, static_cast<int>(subcode)).empty()) << subcode;
    EXPECT_FALSE(sent(kParts, 5).empty());
    for (const auto &r : driver.sent(kQuery))
        EXPECT_NE(r.word(4), 179u);
    // Sub-query 4 is still allowed, as long as word 6 is neither of the two items.
    for (const auto &r : driver.sent(kJack))
        EXPECT_TRUE(r.word(4) != 4 || (r.word(6) != 0x10000 && r.word(6) != 0x10003));

    kx_fifo_configinfo config;
    ASSERT_EQ(kx_fifo_configstatus(kx, fifo, &config), KX_OK);
    EXPECT_EQ(driver.trace_lines().back(), "kx_fifo_configstatus(kx,jack=0,pconfig) = KX_OK\n");
    driver.clear();
    kx_fifo_memorymode_info mode{1, 2};
    // Refused without a request, so the code does not come from the driver.
    EXPECT_EQ(kx_fifo_memorymode(kx, &mode), KX_ERROR_NOTIMPLEMENTED);
    EXPECT_TRUE(driver.requests().empty());
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

} // namespace

namespace {

// The new handle may have the old one's address, so comparing addresses alone would not tell that
// the FIFO is stale.
TEST_F(FifoTest, AFifoLeftOpenAtCloseIsRefusedLater)
{
    kx_fifo *fifo = open_fifo(2);
    kx_close(kx);
    kx = driver.open(); // may well get the closed handle's address
    ASSERT_NE(kx, nullptr);
    driver.clear();
    kx_fifo_buffer *buffer = nullptr;
    EXPECT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_ERROR_KXMAGIC);
    EXPECT_EQ(kx_fifo_reset(kx, fifo), KX_ERROR_KXMAGIC);
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_ERROR_KXMAGIC);
    EXPECT_TRUE(driver.requests().empty());
}

// A FIFO left open goes with its handle: an application that opens,
// streams and closes without freeing does not grow (heap as glibc counts it;
// the sanitizers' allocators report nothing here, so they cannot fail it).
TEST_F(FifoTest, AFifoLeftOpenGoesWithItsHandle)
{
    // uordblks is the number of bytes in allocated blocks.
    auto in_use = [] { return mallinfo2().uordblks; };
    auto cycle = [this] {
        open_fifo(2);
        kx_close(kx);
        kx = driver.open();
        // Drops the recorded requests, whose growth would otherwise be counted as a leak.
        driver.clear();
    };
    // One round before the measurement, so that memory allocated once and kept does not count.
    cycle();
    const size_t before = in_use();
    for (int round = 0; round < 100; ++round)
        cycle();
    // A hundred kept FIFOs of 50 KB would add 5 MB, five times the margin allowed here.
    EXPECT_LT(in_use(), before + 1000 * 1000) << "100 FIFOs of 50 KB and more each kept";
}

// The FIFOs of one handle share a mapping that must end with the last of them. Four threads open
// and free FIFOs while a fifth asks for the status, so the uses of the mapping begin and end at
// overlapping times.
TEST_F(FifoTest, FifosEndingAtOnceKeepTheMappingCount)
{
    constexpr int kThreads = 4, kRounds = 40;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                kx_fifo *fifo = nullptr;
                // Each thread has a jack of its own, 4 to 7, so none finds its jack taken. The
                // free is skipped when the init failed and left no FIFO.
                if (kx_fifo_init(kx, &fifo, 4 + t, 0, 0, 0, 4) != KX_OK ||
                    kx_fifo_free(kx, fifo) != KX_OK)
                    ++failures;
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds * 4; ++i) {
            kx_fifo_info info;
            if (kx_fifo_status(kx, nullptr, &info) != KX_OK)
                ++failures;
        }
    });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Every map was undone: nothing is mapped any more.
    size_t maps = 0, unmaps = 0;
    for (const auto &r : driver.sent(kMap)) {
        maps += r.word(7) == 6;
        unmaps += r.word(7) == 5;
    }
    // The number of maps depends on how the threads overlap, as FIFOs open together may share one;
    // just the balance with the unmaps is fixed.
    EXPECT_GE(maps, 1u);
    EXPECT_EQ(maps, unmaps);
    void *pointer = nullptr;
    // 4096 is the first offset the board can map, so an error here means that no mapping is left.
    EXPECT_EQ(kx_mapmem_headeroffset(kx, 4096, &pointer), KX_ERROR_PROGRAM);
}

} // namespace
