/*
 * Checks the FIFO's control calls from both ends: the request words that reach the fake driver and
 * the results, out-values and trace lines that come back. The board's hook stands in for the
 * answers, either filling words of the block or returning an error, so a test can follow an answer
 * word into the caller's variables. The fixture opens its FIFO on jack 2 and then clears the
 * driver, which is why the tests can count requests and lines from zero. The DMA rectangle is
 * tested without board traffic, and a last test repeats the basic calls on another device type.
 */
#include "fifo/fifo_fixture.h"

#include <string>
#include <vector>

namespace {

using kxtest::FifoTest;

constexpr unsigned kFifo = 54, kStatus = 55;

class RunTest : public FifoTest {
protected:
    void SetUp() override
    {
        // Set ahead of the base SetUp, so the flag is already in place while the fixture is built.
        driver.trace_flags = KX_TRACE_FIFO;
        FifoTest::SetUp();
        fifo = open_fifo(2);
        driver.clear();
    }
    void TearDown() override
    {
        // The FIFO has to go first, while the handle from the base fixture is still usable.
        EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
        FifoTest::TearDown();
    }
    // The expected 64-byte request: jack in word 4, sub-code in word 5. Tests compare whole
    // blocks, so a stray value in another word fails them too; callers fill further words for
    // calls with arguments.
    std::vector<uint32_t> block(uint32_t subcode) const
    {
        auto words = kxtest::empty_block(64, driver.key, kFifo);
        words[4] = 2;
        words[5] = subcode;
        return words;
    }
    kx_fifo *fifo = nullptr;
};

TEST_F(RunTest, RequestsWithoutAnswers)
{
    struct Case {
        int (*call)(kx_handle, kx_fifo *);
        uint32_t subcode;
        std::string trace;
    };
    const Case cases[] = {
        {kx_fifo_wait, 6, "kx_fifo_wait(kx,jack=2) = KX_OK\n"},
        {kx_fifo_vsyncwait, 7, "kx_fifo_vsyncwait(kx,jack=2) = KX_OK\n"},
        {kx_fifo_sanitycheck, 13, "kx_fifo_sanitycheck(kx,jack=2) = KX_OK\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.subcode);
        driver.clear();
        EXPECT_EQ(c.call(kx, fifo), KX_OK);
        ASSERT_EQ(driver.requests().size(), 1u);
        EXPECT_EQ(driver.requests()[0].words, block(c.subcode));
        EXPECT_EQ(driver.trace_lines(), std::vector<std::string>{c.trace});
        EXPECT_EQ(c.call(kx, nullptr), KX_ERROR_KXNULL);
        EXPECT_EQ(c.call(nullptr, fifo), KX_ERROR_KXNULL);
    }
    driver.clear();
    EXPECT_EQ(kx_fifo_sanitylevel(kx, fifo, 3, -1), KX_OK);
    auto level = block(14);
    level[6] = 3;
    // The version -1 travels as its 32-bit pattern.
    level[7] = 0xffffffff;
    EXPECT_EQ(driver.requests().at(0).words, level);
    EXPECT_EQ(driver.trace_lines().at(0),
              "kx_fifo_sanitylevel(kx,jack=2,level=3,version=-1) = KX_OK\n");
}

TEST_F(RunTest, StartAndStopReportWhen)
{
    // Answers only start (8) and stop (9); returning nullopt leaves other requests to the board
    // itself. The last value has its top bit set, to show that it reaches the signed out-value
    // with its bits unchanged.
    board.hook = [](uint32_t *b) -> std::optional<int32_t> {
        if (b[2] == kFifo && (b[5] == 8 || b[5] == 9)) {
            b[8] = 1200;
            b[9] = 0x1;
            b[10] = 0xabcdef01;
            return 0;
        }
        return std::nullopt;
    };
    int when = 0, high = 0, low = 0, spare = 5;
    ASSERT_EQ(kx_fifo_startex(kx, fifo, &when, &high, &low, &spare), KX_OK);
    // Matches although the hook wrote words 8 to 10, because the driver records the request as
    // sent, before the answer.
    EXPECT_EQ(driver.requests().at(0).words, block(8));
    EXPECT_EQ(when, 1200);
    EXPECT_EQ(high, 1);
    EXPECT_EQ(low, static_cast<int>(0xabcdef01));
    // Went in as 5: the call clears this value itself, as the hook supplies nothing for it.
    EXPECT_EQ(spare, 0);
    EXPECT_EQ(kx_fifo_start(kx, fifo), KX_OK);
    // Out-pointers may be null one by one. The trace then prints 0 for those and the real value
    // for the one given, here pclockhigh=00000001.
    EXPECT_EQ(kx_fifo_startex(kx, fifo, nullptr, &high, nullptr, nullptr), KX_OK);
    ASSERT_EQ(kx_fifo_stopex(kx, fifo, 0x40, &when, nullptr, nullptr, nullptr), KX_OK);
    auto stop = block(9);
    stop[6] = 0x40;
    EXPECT_EQ(driver.requests().back().words, stop);
    EXPECT_EQ(kx_fifo_stop(kx, fifo, 7), KX_OK);
    EXPECT_EQ(driver.requests().back().word(6), 7u);
    // Five calls, five lines: the short start and stop calls are traced under the names of the
    // extended ones.
    EXPECT_EQ(
        driver.trace_lines(),
        (std::vector<std::string>{
            "kx_fifo_startex(kx,jack=2,pwhen=1200,pclockhigh=00000001,pclocklow=abcdef01,pspare) = KX_OK\n",
            "kx_fifo_startex(kx,jack=2,pwhen=0,pclockhigh=00000000,pclocklow=00000000,pspare) = KX_OK\n",
            "kx_fifo_startex(kx,jack=2,pwhen=0,pclockhigh=00000001,pclocklow=00000000,pspare) = KX_OK\n",
            "kx_fifo_stopex(kx,jack=2,pwhen=1200,pclockhigh=00000000,pclocklow=00000000,pspare) = KX_OK\n",
            "kx_fifo_stopex(kx,jack=2,pwhen=0,pclockhigh=00000000,pclocklow=00000000,pspare) = KX_OK\n"}));

    // A refused start leaves the out-values alone.
    board.hook = [](uint32_t *b) -> std::optional<int32_t> {
        // Fills in a time and still fails, so the check on when shows that answers are copied out
        // only on success.
        if (b[2] == kFifo && b[5] == 8) {
            b[8] = 9;
            return KX_ERROR_FIFO_STOPPED;
        }
        return std::nullopt;
    };
    when = -7;
    EXPECT_EQ(kx_fifo_startex(kx, fifo, &when, nullptr, nullptr, nullptr), KX_ERROR_FIFO_STOPPED);
    EXPECT_EQ(when, -7);
    board.hook = nullptr;
}

TEST_F(RunTest, StatusRecord)
{
    board.hook = [](uint32_t *b) -> std::optional<int32_t> {
        if (b[2] != kStatus)
            return std::nullopt;
        // Words 5 to 26 run to the end of the 108-byte block. Each answers with its own number, so
        // a value in the record tells which word it was taken from.
        for (uint32_t w = 5; w < 27; ++w)
            b[w] = w;
        return 0;
    };
    kx_fifo_info info;
    ASSERT_EQ(kx_fifo_status(kx, fifo, &info), KX_OK);
    auto request = kxtest::empty_block(108, driver.key, kStatus);
    request[4] = 2;
    EXPECT_EQ(driver.requests().at(0).words, request);
    // The record's words and the answer words they hold (each answer word
    // was answered with its own number).
    EXPECT_EQ(info.avail, 7);
    EXPECT_EQ(info.dropped, 5);
    const struct {
        size_t offset;
        uint32_t answer_word;
    } words[] = {{0, 6},   {4, 7},   {8, 8},   {12, 10}, {16, 9},  {20, 5},  {24, 12}, {28, 11},
                 {32, 13}, {36, 14}, {40, 16}, {44, 15}, {48, 17}, {52, 18}, {56, 19}, {60, 20}};
    // Ties the table to the record: 16 rows of 4 bytes make 64, so a record that changes size
    // stops the build until the table is brought up to date.
    static_assert(sizeof words / sizeof words[0] * 4 == sizeof info);
    for (const auto &w : words) {
        uint32_t value;
        std::memcpy(&value, reinterpret_cast<const uint8_t *>(&info) + w.offset, 4);
        EXPECT_EQ(value, w.answer_word) << "offset " << w.offset;
    }
    EXPECT_EQ(driver.trace_lines().at(0),
              "kx_fifo_status(kx,jack=2,pinfo{dropped:5,avail:7}) = KX_OK\n");

    driver.clear();
    // Status works without a FIFO: the request then carries 0 as the jack, while the trace prints
    // -1.
    ASSERT_EQ(kx_fifo_status(kx, nullptr, &info), KX_OK);
    EXPECT_EQ(driver.requests().at(0).word(4), 0u);
    EXPECT_EQ(driver.trace_lines().at(0),
              "kx_fifo_status(kx,jack=-1,pinfo{dropped:5,avail:7}) = KX_OK\n");

    // A pointer that is not null but leads to no FIFO gets the magic error, not the null one.
    alignas(8) unsigned char garbage[64] = {};
    EXPECT_EQ(kx_fifo_status(kx, reinterpret_cast<kx_fifo *>(garbage), &info), KX_ERROR_KXMAGIC);
    board.hook = [](uint32_t *b) -> std::optional<int32_t> {
        return b[2] == kStatus ? std::optional<int32_t>(KX_ERROR_FIFOCLOSED) : std::nullopt;
    };
    // A fill pattern no answer here would give, so a failed call that touched avail would show.
    std::memset(&info, 0xee, sizeof info);
    EXPECT_EQ(kx_fifo_status(kx, fifo, &info), KX_ERROR_FIFOCLOSED);
    EXPECT_EQ(info.avail, static_cast<int32_t>(0xeeeeeeee));
    board.hook = nullptr;
}

TEST_F(RunTest, DmaRectangleChecks)
{
    // The FIFO's raster is 1920 x 1080.
    struct Case {
        int x, y, w, h;
        int expected;
    };
    // Offsets may equal the raster size, but offset plus size may not pass it: 10 + 1911 = 1921 is
    // refused. A negative height counts by its magnitude, so 80 + 1000 = 1080 fits and 81 + 1000
    // does not; a negative width is refused. In the last case the sum would overflow a signed int,
    // so it must not be accepted by wrapping round to a negative number.
    const Case cases[] = {
        {0, 0, 1920, 1080, KX_OK},
        {1920, 0, 0, 0, KX_OK}, // at the right edge, no width
        {0, 1080, 0, 0, KX_OK},
        {0, 80, 100, -1000, KX_OK}, // bottom-up, within the raster
        {0, 81, 100, -1000, KX_ERROR_PARAMETER},
        {1921, 0, 0, 0, KX_ERROR_PARAMETER},
        {-1, 0, 10, 10, KX_ERROR_PARAMETER},
        {0, -1, 10, 10, KX_ERROR_PARAMETER},
        {10, 0, 1911, 10, KX_ERROR_PARAMETER},
        {0, 0, -1, 10, KX_ERROR_PARAMETER},
        {0, 1000, 10, 81, KX_ERROR_PARAMETER},
        {0x7fffffff, 0, 0x7fffffff, 0, KX_ERROR_PARAMETER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.w << "," << c.h);
        EXPECT_EQ(kx_fifo_dmarectangle(kx, fifo, c.x, c.y, c.w, c.h, 99), c.expected);
    }
    // Accepted or refused, a rectangle sends nothing to the board.
    EXPECT_TRUE(driver.requests().empty());
    EXPECT_EQ(
        driver.trace_lines().at(0),
        "kx_fifo_dmarectangle(kx,jack=2,xoffset=0,yoffset=0,xsize=1920,ysize=1080,lineoffset=99) = KX_OK\n");
    // A refused rectangle keeps the last one accepted.
    kx_fifo_configinfo config;
    // The fourth case was the last one accepted; the eight refusals after it must leave its values
    // standing, with the height still negative.
    ASSERT_EQ(kx_fifo_configstatus(kx, fifo, &config), KX_OK);
    EXPECT_EQ(config.dma_ysize, -1000);
    EXPECT_EQ(config.dma_yoffset, 80);
}

class BackendRunTest : public FifoTest {
protected:
    void SetUp() override
    {
        // The device type must be set before the base SetUp, which prepares the handle the test
        // uses.
        driver.device_type = 6;
        FifoTest::SetUp();
    }
};

TEST_F(BackendRunTest, ServedByTheSecondBackend)
{
    kx_fifo *fifo = open_fifo(0);
    driver.clear();
    EXPECT_EQ(kx_fifo_start(kx, fifo), KX_OK);
    EXPECT_EQ(kx_fifo_stop(kx, fifo, 1), KX_OK);
    EXPECT_EQ(kx_fifo_wait(kx, fifo), KX_OK);
    kx_fifo_info info;
    EXPECT_EQ(kx_fifo_status(kx, fifo, &info), KX_OK);
    // The sub-codes are the same as on the default device type, and status is again a command of
    // its own.
    const auto requests = driver.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].word(5), 8u);
    EXPECT_EQ(requests[1].word(5), 9u);
    EXPECT_EQ(requests[2].word(5), 6u);
    EXPECT_EQ(requests[3].command(), kStatus);
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

} // namespace
