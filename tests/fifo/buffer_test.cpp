/*
 * Checks the cycle of taking a FIFO buffer, filling in its record and handing it back, against a
 * simulated board. Getbuffer asks the board for a buffer number and builds the record, from mapped
 * addresses or from offsets into a host buffer; putbuffer writes the info block, moves or posts
 * the data, and then queues the buffer. The tests compare request words, transfers, info blocks
 * and trace lines. They share the fixture's driver and board: a hook set on the board answers
 * chosen requests itself, and returning nullopt leaves a request to the board's usual answer.
 */
#include "fifo/fifo_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using kxtest::FakeLayout;
using kxtest::FifoTest;
using kxtest::ReportCapture;

// These codes stand in word 2 of a request block, which is how the hooks below tell requests
// apart.
constexpr unsigned kFifo = 54, kVsync = 16, kDma = 77;
// First word of an info block; items follow from word 1 up to a zero word.
constexpr uint32_t kMarker = 0xFEEDF00D;

// Word 4 holds the jack and word 5 the subcode: 1 takes a buffer, 2 queues it, 12 asks for the
// current tick. Tests fill in the remaining words they expect.
std::vector<uint32_t> fifo_block(uint32_t key, uint32_t jack, uint32_t subcode)
{
    auto words = kxtest::empty_block(64, key, kFifo);
    words[4] = jack;
    words[5] = subcode;
    return words;
}

class TracedFifoTest : public FifoTest {
protected:
    void SetUp() override
    {
        // The flags must be in place before the base set-up provides the handle; a later test that
        // changes them has to close and reopen it.
        driver.trace_flags = KX_TRACE_FIFO;
        FifoTest::SetUp();
    }
};

// A host buffer of the application's, aligned for any DMA.
struct Host {
    // The tests declare their instances static, which keeps these 196,608 bytes off the stack.
    alignas(4096) uint8_t bytes[0x30000];
};

// One buffer of a mapped output taken (buffer 2, flag base 0x10, field
// advance 2), then filled and handed back.
class MappedOutputCycle : public TracedFifoTest {
protected:
    void SetUp() override
    {
        TracedFifoTest::SetUp();
        // The third argument is the flag base. It turns up in the record's flags but not in the
        // words of the requests.
        fifo = open_fifo(0, 0, 0x10);
        board.next_buffer = 2;
        // Drops the requests made while opening, so that index 0 is the first one getbuffer sends.
        driver.clear();
        ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0x100000), KX_OK);
        ASSERT_NE(buffer, nullptr);
    }
    void TearDown() override
    {
        // Several tests leave the buffer taken, so this also requires that a FIFO can be freed
        // with a buffer still out.
        EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
        TracedFifoTest::TearDown();
    }

    // Timecodes, audio sizes and a new storage format written into the
    // buffer, handed back; the board answers the play tick and its clock.
    void put()
    {
        // The values differ from one another, so that two fields swapped on their way into the
        // request or the info block would be noticed.
        buffer->ltc_tc = 0x10203040;
        buffer->vtr_tc = 0x1234;
        buffer->dvitc_tc0 = 0x55;
        buffer->flags |= KX_FIFO_FLAG_AUDIOSIZE | KX_FIFO_FLAG_STORAGE;
        buffer->audio[0].size = 0x300;
        buffer->audio[1].size = 0x200;
        buffer->storage = 0x40000012;
        buffer->xsize = 1280;
        buffer->ysize = 720;
        buffer->storage3 = 3;
        buffer->storage4 = 4;
        buffer->storage5 = 5;
        buffer->storage6 = 6;
        buffer->storage8 = 0x1ff;
        buffer->storage9 = 9;
        // The size has to be filled in by the caller; a wrong one is refused, as
        // TickCounterAndFlags shows for getbuffer.
        info.size = sizeof info;
        // Words 8 to 10 carry sizes and storage on the way out and the play tick and clock on the
        // way back, so the answer is written over the request's own values.
        board.hook = [](uint32_t *b) -> std::optional<int32_t> {
            if (b[2] == kFifo && b[5] == 2) {
                b[8] = 110;
                b[9] = 0xabc;
                b[10] = 0xdef;
                return 0;
            }
            return std::nullopt;
        };
        // Leaves the put request as the first one recorded, and the put's trace lines as the first
        // traced.
        driver.clear();
        // An ASSERT in a helper returns from the helper alone, which is why the tests wrap this
        // call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, &info), KX_OK);
    }

    kx_fifo *fifo = nullptr;
    kx_fifo_buffer *buffer = nullptr;
    kx_fifo_bufferinfo info{};
};

// The current tick (an output without a given tick), then the buffer: tick
// counter 0, advanced by two ticks per field.
TEST_F(MappedOutputCycle, GetbufferAsksForTheTickThenTheBuffer)
{
    auto current = fifo_block(driver.key, 0, 12);
    current[7] = 0x100000;
    auto get = fifo_block(driver.key, 0, 1);
    // The board's answer to the first request, tick 100, is handed on as the tick of the second.
    get[6] = 100;
    get[7] = 0x100000;
    get[8] = 0;
    // 0x100000 adds one to the advance of one tick per field, so the second field lies at 0 + 2.
    get[9] = 2;
    EXPECT_EQ(sent(kFifo).at(0).words, current);
    EXPECT_EQ(sent(kFifo).at(1).words, get);
}

// Mapped addresses of buffer 2; the info block begun.
TEST_F(MappedOutputCycle, TheRecordHoldsTheBuffersBoardAddresses)
{
    uint8_t *base = board.memory();
    EXPECT_EQ(buffer->size, 784);
    // The id is the buffer number with the top bit set, so the number is read back as id & 0xffff.
    EXPECT_EQ(static_cast<uint32_t>(buffer->id), 0x80000002u);
    // The caller's 0x100000 joined with the FIFO's flag base 0x10.
    EXPECT_EQ(buffer->flags, 0x100010);
    EXPECT_EQ(buffer->tick, 100);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(buffer->video[0].addr), base + FakeLayout::video(2, 0));
    EXPECT_EQ(reinterpret_cast<uint8_t *>(buffer->video[1].addr), base + FakeLayout::video(2, 1));
    EXPECT_EQ(buffer->video[0].size, static_cast<int32_t>(FakeLayout::kVideoField));
    EXPECT_EQ(reinterpret_cast<uint8_t *>(buffer->audio[1].addr[3]),
              base + FakeLayout::audio(2, 1, 3));
    // The first four channels of a field are in audio[].addr and the next four in audio_addr2:
    // index 2 there is channel 4 + 2 = 6.
    EXPECT_EQ(reinterpret_cast<uint8_t *>(buffer->audio_addr2[0][2]),
              base + FakeLayout::audio(2, 0, 6));
    EXPECT_EQ(buffer->audio[0].size, static_cast<int32_t>(FakeLayout::kAudioField));
    EXPECT_EQ(board.words_at(FakeLayout::info(2))[0], kMarker);
    // The block is already ended by a zero word, so it is a valid, empty list before any tag is
    // written.
    EXPECT_EQ(board.words_at(FakeLayout::info(2))[1], 0u);
}

// What the application writes there is what the board has.
TEST_F(MappedOutputCycle, TheApplicationWritesIntoBoardMemory)
{
    // Sixteen bytes are written through the record and the last of them is looked up in the
    // board's memory, with no put in between.
    std::memset(buffer->video[0].addr, 0x5a, 16);
    EXPECT_EQ(board.memory()[FakeLayout::video(2, 0) + 15], 0x5a);
}

// The audio sizes and the storage format travel in the put request; the
// board's play tick and clock come back; nothing moves in mapped mode.
TEST_F(MappedOutputCycle, PutbufferSendsTheSizesAndStorageAndGetsThePlayTick)
{
    ASSERT_NO_FATAL_FAILURE(put());
    auto request = fifo_block(driver.key, 0, 2);
    request[6] = 2;
    request[8] = 0x300;
    request[9] = 0x200;
    request[10] = 0x40000012;
    // Pairs share a word: 1280 goes into the upper half and 720 into the lower. The order is not
    // the same for the next two words, where storage3 is above storage4 but storage6 above
    // storage5.
    request[11] = 1280u << 16 | 720;
    request[12] = 3u << 16 | 4;
    request[13] = 6u << 16 | 5;
    // storage8 was set to 0x1ff; its low eight bits are what is sent.
    request[14] = 0xff;
    request[15] = 9;
    EXPECT_EQ(sent(kFifo).at(0).words, request);
    EXPECT_EQ(info.when, 110);
    EXPECT_EQ(info.clock_high, 0xabc);
    EXPECT_EQ(info.clock_low, 0xdef);
    EXPECT_TRUE(driver.transfers().empty());
}

// The info block: the marker, the LTC first, every tag after it, the end
// word behind the last (AFQ).
TEST_F(MappedOutputCycle, TheInfoBlockCarriesEveryTag)
{
    ASSERT_NO_FATAL_FAILURE(put());
    const uint32_t *block = board.words_at(FakeLayout::info(2));
    EXPECT_EQ(block[0], kMarker);
    EXPECT_EQ(block[1], 0x0443544cu);
    EXPECT_EQ(block[2], 0x10203040u);
    size_t end = 1;
    // The top byte of a tag is the length of its data in bytes, rounded up to whole words. The LTC
    // tag 0x0443544c has 4 bytes, so the step is 1 + (4 + 3) / 4 = 2 words. The limit of 256 ends
    // the walk if no end word was written.
    while (block[end] != 0 && end < 256)
        end += 1 + ((block[end] >> 24) + 3) / 4;
    // The last tag has 8 bytes of data, so it starts three words before the end word.
    EXPECT_EQ(block[end - 3], 0x08514641u);
    // Other tests rely on this index: what a put adds beyond the usual tags starts at word 56.
    EXPECT_EQ(end, 56u);
}

TEST_F(MappedOutputCycle, PutbufferTracesItsCallAndTheTimecodes)
{
    ASSERT_NO_FATAL_FAILURE(put());
    EXPECT_EQ(driver.trace_lines(),
              (std::vector<std::string>{
                  "kx_fifo_putbuffer(kx,jack=0,buffer=2,bufferinfo) = KX_OK\n",
                  "kx_fifo_putbuffer VTRTC=00001234/00000000 DVITC=00000055/00000000\n"}));
}

// The new storage format: one field per frame from now on.
TEST_F(MappedOutputCycle, ANewStorageFormatHoldsForTheNextBuffers)
{
    ASSERT_NO_FATAL_FAILURE(put());
    buffer = nullptr;
    driver.clear();
    ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
    // Word 9 is the tick of the second field. It is 0 for a one-field buffer, although this call
    // did not set the field flag.
    EXPECT_EQ(sent(kFifo, 1).at(0).word(9), 0u);
}

TEST_F(FifoTest, TickCounterAndFlags)
{
    kx_fifo *fifo = open_fifo(1); // input: no current-tick request
    struct Step {
        int flags;
        uint32_t tick1, tick2;
    };
    // The bits from 0x100000 upwards are added to an advance of 1 tick per field. From 2, an
    // advance of 3 gives fields at 2 and 5 and leaves the counter at 8; one field then moves it to
    // 9, and one field with 0x300000 moves it by 4 to 13.
    const Step steps[] = {
        {0, 0, 1},                  // two fields: two ticks
        {0x200000, 2, 5},           // advance 3 per field
        {KX_FIFO_FLAG_FIELD, 8, 0}, // one field
        {KX_FIFO_FLAG_FIELD | 0x300000, 9, 0},
        {0, 13, 14},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.flags);
        driver.clear();
        kx_fifo_buffer *buffer = nullptr;
        ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, s.flags), KX_OK);
        // Exactly one request per call: an input does not ask for the current tick first.
        ASSERT_EQ(sent(kFifo).size(), 1u);
        EXPECT_EQ(sent(kFifo).at(0).word(8), s.tick1);
        EXPECT_EQ(sent(kFifo).at(0).word(9), s.tick2);
        // Handed back in every round so that no buffer stays out while the counter is followed.
        ASSERT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_OK);
    }

    // A given tick sets the counter.
    kx_fifo_bufferinfo info{};
    info.size = sizeof info;
    info.when = 500;
    kx_fifo_buffer *buffer = nullptr;
    driver.clear();
    // The given tick 500 replaces the running counter, so the fields get 500 and 501.
    ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, &info, KX_FIFO_FLAG_TIMED), KX_OK);
    EXPECT_EQ(sent(kFifo).at(0).word(6), 500u);
    EXPECT_EQ(sent(kFifo).at(0).word(8), 500u);
    EXPECT_EQ(sent(kFifo).at(0).word(9), 501u);
    ASSERT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_OK);

    // Refusals before anything is sent.
    driver.clear();
    info.size = 127;
    // A pointer that is not null, so the check below shows that a refused call clears it.
    buffer = reinterpret_cast<kx_fifo_buffer *>(&info);
    EXPECT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, &info, 0), KX_ERROR_PARAMETER);
    EXPECT_EQ(buffer, nullptr);
    // The timed and the clock flag both take their values from the info record, so leaving it out
    // is a parameter error.
    EXPECT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, KX_FIFO_FLAG_TIMED),
              KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, KX_FIFO_FLAG_CLOCK),
              KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_fifo_getbuffer(kx, nullptr, &buffer, nullptr, 0), KX_ERROR_KXNULL);
    EXPECT_TRUE(sent(kFifo).empty());
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

TEST_F(FifoTest, TimedByClock)
{
    kx_fifo *fifo = open_fifo(0);
    // 25 frames of two fields: a tick every 20000 us. The board is at tick
    // 1000 at clock 0x1_0000_0000.
    board.hook = [](uint32_t *b) -> std::optional<int32_t> {
        if (b[2] == kVsync) {
            b[4] = 1000;
            b[10] = 1;
            b[11] = 0;
            b[8] = 7; // the input clock: not this FIFO's
            return 0;
        }
        return std::nullopt;
    };
    struct Case {
        uint32_t clock_low;
        int tolerance;
        int expected;
        int when;
    };
    // The distance from the board's clock is turned into ticks: 100000 / 20000 = 5, so 1000 + 5 =
    // 1005. With 100500 the nearest tick is 500 us away, which a tolerance of 1000 allows and one
    // of 100 does not.
    const Case cases[] = {
        {100000, 0, KX_OK, 1005},    // exactly on tick 1005
        {100500, 1000, KX_OK, 1005}, // 500 us late, within the tolerance
        {100500, 100, KX_ERROR_TOLERANCE, 0},
        {0xfffff000u, 5000, KX_OK, 1000}, // 4096 us early: the difference is signed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clock_low);
        driver.clear();
        kx_fifo_bufferinfo info{};
        info.size = sizeof info;
        info.clock_high = 1;
        info.clock_low = static_cast<int32_t>(c.clock_low);
        info.tolerance = c.tolerance;
        // This low word belongs to the time just before the high word steps from 0 to 1:
        // 0x1_0000_0000 - 0x0_ffff_f000 is 4096.
        if (c.clock_low == 0xfffff000u)
            info.clock_high = 0;
        kx_fifo_buffer *buffer = nullptr;
        EXPECT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, &info, KX_FIFO_FLAG_CLOCK), c.expected);
        auto vsync = kxtest::empty_block(104, driver.key, kVsync);
        EXPECT_EQ(driver.sent(kVsync).at(0).words, vsync);
        if (c.expected == KX_OK) {
            EXPECT_EQ(info.when, c.when);
            // The tick worked out from the clock is both reported in the info record and sent as
            // the tick of the request.
            EXPECT_EQ(sent(kFifo, 1).at(0).word(6), static_cast<uint32_t>(c.when));
            ASSERT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_OK);
        } else {
            EXPECT_EQ(buffer, nullptr);
            // The tolerance is checked before a buffer is requested, so a refusal takes none from
            // the board.
            EXPECT_TRUE(sent(kFifo, 1).empty());
        }
    }
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

TEST_F(FifoTest, GetbufferResults)
{
    kx_fifo *fifo = open_fifo(1);
    struct Case {
        int32_t answer;
        bool handed;
    };
    // The two input audio errors are reported together with a usable buffer, which the caller
    // still has to hand back. A timeout yields none.
    const Case cases[] = {{KX_ERROR_INPUT_AUDIO_NOAESEBU, true},
                          {KX_ERROR_INPUT_AUDIO_NOAIV, true},
                          {KX_ERROR_FIFO_TIMEOUT, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        // The hook keeps a reference to the loop's case, so it is replaced before anything is sent
        // after the loop.
        board.hook = [&c](uint32_t *b) -> std::optional<int32_t> {
            if (b[2] == kFifo && b[5] == 1) {
                b[6] = 1;
                return c.answer;
            }
            return std::nullopt;
        };
        kx_fifo_buffer *buffer = nullptr;
        EXPECT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), c.answer);
        EXPECT_EQ(buffer != nullptr, c.handed);
        if (buffer)
            ASSERT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_OK);
    }
    // A buffer number outside the ring is never handed out.
    board.hook = [](uint32_t *b) -> std::optional<int32_t> {
        if (b[2] == kFifo && b[5] == 1) {
            // Buffer numbers start at 0, and 32 lies just behind the ring. The board's success
            // answer must then still turn into an error without a record.
            b[6] = 32;
            return 0;
        }
        return std::nullopt;
    };
    kx_fifo_buffer *buffer = nullptr;
    EXPECT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_ERROR_PROGRAM);
    EXPECT_EQ(buffer, nullptr);
    board.hook = nullptr;
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

TEST_F(FifoTest, InputParsesTheInfoBlock)
{
    kx_fifo *fifo = open_fifo(1);
    uint32_t *block = board.words_at(FakeLayout::info(0));
    // An ANC item carries its byte count in the first data word and the bytes after it, lowest
    // first: 3 and 0x00434241 give "ABC". The item's own length of 8 covers the count word and the
    // padded bytes.
    const uint32_t items[] = {kMarker,    0x0443544c, 0x01000000, 0x044b4354, 77,
                              0x08434e41, 3,          0x00434241, 0x08434e41, 2,
                              0x00005a5a, 0x044c4341, 0x0003,     0};
    std::memcpy(block, items, sizeof items);
    kx_fifo_buffer *buffer = nullptr;
    ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
    EXPECT_EQ(buffer->ltc_tc, 0x01000000);
    // Taken from the item in the block.
    EXPECT_EQ(buffer->tick, 77);
    // The two ANC blocks of the frame, one per call.
    uint8_t data[256];
    int count = -1;
    ASSERT_EQ(kx_fifo_ancdata(kx, fifo, data, 248, &count), KX_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::memcmp(data, "ABC", 3), 0);
    // Room for one byte where the block has two: the copy is cut to the room given, the count
    // reports what was copied, and the call still succeeds.
    ASSERT_EQ(kx_fifo_ancdata(kx, fifo, data, 1, &count), KX_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(data[0], 0x5a);
    // With both blocks read, a further call has nothing to hand out and fails.
    EXPECT_EQ(kx_fifo_ancdata(kx, fifo, data, 248, &count), KX_ERROR_PARAMETER);
    ASSERT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_OK);
    EXPECT_EQ(block[1], 0x0443544cu); // input blocks are the board's: left alone
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

TEST_F(FifoTest, PutbufferRefusesForeignAndReturnedBuffers)
{
    kx_fifo *out = open_fifo(0), *in = open_fifo(1);
    kx_fifo_buffer *mine = nullptr, *theirs = nullptr;
    ASSERT_EQ(kx_fifo_getbuffer(kx, out, &mine, nullptr, 0), KX_OK);
    ASSERT_EQ(kx_fifo_getbuffer(kx, in, &theirs, nullptr, 0), KX_OK);
    // A copy of a real record with another number: the id alone decides here, and buffer 7 is not
    // out.
    kx_fifo_buffer forged = *mine;
    forged.id = static_cast<int32_t>(0x80000000u | 7); // never handed out
    driver.clear();
    EXPECT_EQ(kx_fifo_putbuffer(kx, out, theirs, nullptr), KX_ERROR_FIFO_PUTBUFFER);
    EXPECT_EQ(kx_fifo_putbuffer(kx, out, &forged, nullptr), KX_ERROR_FIFO_PUTBUFFER);
    EXPECT_EQ(kx_fifo_putbuffer(kx, out, nullptr, nullptr), KX_ERROR_BUFFER_NULL);
    EXPECT_TRUE(sent(kFifo).empty());
    EXPECT_EQ(kx_fifo_putbuffer(kx, out, mine, nullptr), KX_OK);
    EXPECT_EQ(kx_fifo_putbuffer(kx, out, mine, nullptr), KX_ERROR_FIFO_PUTBUFFER);
    // Of the two puts of the same buffer, one reached the board; the second was refused
    // beforehand.
    EXPECT_EQ(sent(kFifo, 2).size(), 1u);
    // A refused queue keeps the buffer with the application.
    ASSERT_EQ(kx_fifo_getbuffer(kx, out, &mine, nullptr, 0), KX_OK);
    // Makes the board refuse the next request. The buffer must stay registered as taken, so that
    // the same put can be repeated.
    driver.script(KX_ERROR_FIFO_TIMEOUT);
    EXPECT_EQ(kx_fifo_putbuffer(kx, out, mine, nullptr), KX_ERROR_FIFO_TIMEOUT);
    EXPECT_EQ(kx_fifo_putbuffer(kx, out, mine, nullptr), KX_OK);
    // After free the record is gone.
    EXPECT_EQ(kx_fifo_free(kx, out), KX_OK);
    // The FIFO handle is checked before the buffer, so the freed FIFO is what gets reported, and
    // the stale buffer pointer is merely passed along.
    EXPECT_EQ(kx_fifo_putbuffer(kx, out, mine, nullptr), KX_ERROR_KXMAGIC);
    EXPECT_EQ(kx_fifo_getbuffer(kx, out, &mine, nullptr, 0), KX_ERROR_KXMAGIC);
    EXPECT_EQ(kx_fifo_free(kx, in), KX_OK);
}

// A buffer of a freed FIFO went with it: the refusal's trace does not read it.
TEST_F(FifoTest, ARefusedPutTracesWithoutReadingTheBuffer)
{
    // Reopened because the trace flags have to be set before the handle is opened.
    kx_close(kx);
    driver.trace_flags = KX_TRACE_FIFO;
    kx = driver.open();
    kx_fifo *out = open_fifo(0);
    kx_fifo_buffer *mine = nullptr;
    ASSERT_EQ(kx_fifo_getbuffer(kx, out, &mine, nullptr, 0), KX_OK);
    ASSERT_EQ(kx_fifo_free(kx, out), KX_OK);
    driver.clear();
    EXPECT_EQ(kx_fifo_putbuffer(kx, out, mine, nullptr), KX_ERROR_KXMAGIC);
    // With neither record to read from, jack and buffer number are printed as -1.
    EXPECT_EQ(driver.trace_lines(),
              std::vector<std::string>{
                  std::string("kx_fifo_putbuffer(kx,jack=-1,buffer=-1,bufferinfo) = ") +
                  kx_geterrortext(KX_ERROR_KXMAGIC) + "\n"});
}

TEST_F(FifoTest, Jpeg2000NeedsTheOption)
{
    kx_fifo *fifo = open_fifo(0);
    kx_fifo_buffer *buffer = nullptr;
    ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
    buffer->flags |= KX_FIFO_FLAG_STORAGE;
    buffer->compression = KX_FIFO_COMPRESSION_JPEG2K;
    driver.clear();
    EXPECT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_ERROR_WRONGMODE);
    // Another storage code is refused with 1, the block as it was.
    buffer->compression = 0x1234;
    EXPECT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_ERROR_PARAMETER);
    // After both refusals the block is still an empty list, so a later put would not write its
    // tags behind leftovers.
    EXPECT_EQ(board.words_at(FakeLayout::info(0))[1], 0u);
    EXPECT_TRUE(sent(kFifo, 2).empty());
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

TEST_F(FifoTest, OutputAncBlocksAndMissingParts)
{
    kx_fifo *fifo = open_fifo(0);
    kx_fifo_buffer *buffer = nullptr;
    ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
    const uint8_t packet[] = {9, 8, 7, 6, 5, 4};
    // On an output the call reads from the data pointer and queues the packet for the taken
    // buffer; the cast just satisfies the parameter type. A null count pointer is accepted in this
    // direction.
    ASSERT_EQ(kx_fifo_ancdata(kx, fifo, const_cast<uint8_t *>(packet), sizeof packet, nullptr),
              KX_OK);
    buffer->flags |= KX_FIFO_FLAG_ANC;
    buffer->anc[0] = {nullptr, 0, 0}; // missing: flagged
    ASSERT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_OK);
    const uint32_t *block = board.words_at(FakeLayout::info(0));
    // The ANC item's length of 12 is 4 bytes of count plus 6 data bytes padded to 8. The bytes 9,
    // 8, 7, 6 become 0x06070809, lowest first. The first two words are the item that flags the
    // missing part.
    const uint32_t tail[] = {0x04524341, 1, 0x0c434e41, 6, 0x06070809, 0x00000405, 0};
    EXPECT_EQ(std::memcmp(block + 56, tail, sizeof tail), 0);
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

// One parameter set: how the FIFO is opened, the extra flags, and the exact list of transfers
// expected in order. A host offset of 0xffffffff means that the data comes from a scratch buffer,
// so pointer and contents are not compared.
struct DmaCase {
    const char *name;
    int bdma;
    int devtype;
    int flags; // added to the record's flags
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>>
        moves; // host offset, size, board, kind
};

class DmaOutput : public FifoTest, public ::testing::WithParamInterface<DmaCase> {};

TEST_P(DmaOutput, TransfersOfOneBuffer)
{
    const DmaCase &c = GetParam();
    // Set before the FIFO is opened, since the device type decides how audio is moved.
    board.devtype = c.devtype;
    kx_fifo *fifo = open_fifo(0, c.bdma);
    kx_fifo_buffer *buffer = nullptr;
    board.next_buffer = 1;
    ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
    static Host host;
    // A step of 7 gives a pattern that repeats after 256 bytes, so data taken from a slightly
    // wrong offset does not match.
    for (size_t i = 0; i < sizeof host.bytes; ++i)
        host.bytes[i] = static_cast<uint8_t>(i * 7);
    buffer->dma.addr = reinterpret_cast<char *>(host.bytes);
    buffer->dma.size = sizeof host.bytes;
    // Added after getbuffer, so the flags under test act on the put alone and the record is built
    // the same way in each case.
    buffer->flags |= c.flags;
    driver.clear();
    ASSERT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_OK);
    auto transfers = driver.transfers();
    ASSERT_EQ(transfers.size(), c.moves.size());
    for (size_t i = 0; i < transfers.size(); ++i) {
        SCOPED_TRACE(i);
        const auto &[offset, size, board_offset, kind] = c.moves[i];
        EXPECT_TRUE(transfers[i].write);
        EXPECT_EQ(transfers[i].count, size);
        EXPECT_EQ(transfers[i].offset_low, board_offset);
        EXPECT_EQ(transfers[i].offset_high, kind);
        if (offset != 0xffffffff) {
            EXPECT_EQ(transfers[i].buffer, host.bytes + offset);
            EXPECT_EQ(std::memcmp(transfers[i].bytes.data(), host.bytes + offset, size), 0);
        }
    }
    // The queue request follows the data.
    EXPECT_EQ(driver.requests().back().word(5), 2u);
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

// Sizes of one field of video and of one channel's audio in one field, shortened for the tables
// below.
constexpr uint32_t V = FakeLayout::kVideoField, A = FakeLayout::kAudioField;

// In the host buffer, the audio starts behind two video fields, and a channel takes 2 * A bytes,
// field 1 before field 2. Channel 3 of field 2 is thus at 2 * V + 3 * 2 * A + A. The transfers run
// through the channels of field 1 before those of field 2. Marked audio differs in the kind word
// by 0x10000000, and the one-field case expects field 1, the tick 100 being even.
INSTANTIATE_TEST_SUITE_P(
    Fifo, DmaOutput,
    ::testing::Values(DmaCase{"video only",
                              4,
                              0,
                              0,
                              {{0, V, FakeLayout::video(1, 0), 0x20000},
                               {V, V, FakeLayout::video(1, 1), 0x20000}}},
                      DmaCase{"video without video", 4, 0, KX_FIFO_FLAG_NOVIDEO, {}},
                      DmaCase{"one field on an even tick",
                              4,
                              0,
                              KX_FIFO_FLAG_FIELD,
                              {{0, V, FakeLayout::video(1, 0), 0x20000}}},
                      // Audio channel by channel (device type 13), behind the video in the
                      // host buffer.
                      DmaCase{"audio per channel",
                              8,
                              13,
                              0,
                              {{2 * V + 0 * 2 * A, A, FakeLayout::audio(1, 0, 0), 0x30000},
                               {2 * V + 1 * 2 * A, A, FakeLayout::audio(1, 0, 1), 0x30000},
                               {2 * V + 2 * 2 * A, A, FakeLayout::audio(1, 0, 2), 0x30000},
                               {2 * V + 3 * 2 * A, A, FakeLayout::audio(1, 0, 3), 0x30000},
                               {2 * V + 4 * 2 * A, A, FakeLayout::audio(1, 0, 4), 0x30000},
                               {2 * V + 5 * 2 * A, A, FakeLayout::audio(1, 0, 5), 0x30000},
                               {2 * V + 6 * 2 * A, A, FakeLayout::audio(1, 0, 6), 0x30000},
                               {2 * V + 7 * 2 * A, A, FakeLayout::audio(1, 0, 7), 0x30000},
                               {2 * V + 0 * 2 * A + A, A, FakeLayout::audio(1, 1, 0), 0x30000},
                               {2 * V + 1 * 2 * A + A, A, FakeLayout::audio(1, 1, 1), 0x30000},
                               {2 * V + 2 * 2 * A + A, A, FakeLayout::audio(1, 1, 2), 0x30000},
                               {2 * V + 3 * 2 * A + A, A, FakeLayout::audio(1, 1, 3), 0x30000},
                               {2 * V + 4 * 2 * A + A, A, FakeLayout::audio(1, 1, 4), 0x30000},
                               {2 * V + 5 * 2 * A + A, A, FakeLayout::audio(1, 1, 5), 0x30000},
                               {2 * V + 6 * 2 * A + A, A, FakeLayout::audio(1, 1, 6), 0x30000},
                               {2 * V + 7 * 2 * A + A, A, FakeLayout::audio(1, 1, 7), 0x30000}}},
                      DmaCase{"audio marked",
                              8,
                              13,
                              KX_FIFO_FLAG_FIELD | KX_FIFO_FLAG_AUDIOMARKED,
                              {{2 * V + 0 * 2 * A, A, FakeLayout::audio(1, 0, 0), 0x10030000},
                               {2 * V + 1 * 2 * A, A, FakeLayout::audio(1, 0, 1), 0x10030000},
                               {2 * V + 2 * 2 * A, A, FakeLayout::audio(1, 0, 2), 0x10030000},
                               {2 * V + 3 * 2 * A, A, FakeLayout::audio(1, 0, 3), 0x10030000},
                               {2 * V + 4 * 2 * A, A, FakeLayout::audio(1, 0, 4), 0x10030000},
                               {2 * V + 5 * 2 * A, A, FakeLayout::audio(1, 0, 5), 0x10030000},
                               {2 * V + 6 * 2 * A, A, FakeLayout::audio(1, 0, 6), 0x10030000},
                               {2 * V + 7 * 2 * A, A, FakeLayout::audio(1, 0, 7), 0x10030000}}},
                      // Interleaved: one transfer of the scratch buffer for field 1.
                      DmaCase{"audio interleaved",
                              8,
                              0,
                              0,
                              {{0xffffffff, 8 * A, FakeLayout::audio(1, 0, 0), 0x30000}}},
                      DmaCase{"audio counting all channels",
                              8,
                              0,
                              KX_FIFO_FLAG_AUDIOALL,
                              {{2 * V, A, FakeLayout::audio(1, 0, 0), 0x30000}}},
                      DmaCase{"no audio", 1, 0, KX_FIFO_FLAG_NOAUDIO | KX_FIFO_FLAG_NOVIDEO, {}}),
    [](const auto &info) {
        std::string name = info.param.name;
        // Test names may hold letters, digits and underscores, so the spaces of the case names are
        // replaced.
        for (char &ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST_F(FifoTest, InterleavedAudioSideBySide)
{
    // Channels are copied, not moved: they need not meet the alignment.
    board.alignment = 4096;
    kx_fifo *fifo = open_fifo(0, 8);
    kx_fifo_buffer *buffer = nullptr;
    ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
    static Host host;
    // Channel c's sample step s holds the bytes c*16+s.
    for (int c = 0; c < 8; ++c)
        for (uint32_t s = 0; s < A; ++s)
            host.bytes[2 * V + c * 2 * A + s] = static_cast<uint8_t>(c * 16 + s / 8);
    buffer->dma.addr = reinterpret_cast<char *>(host.bytes);
    buffer->dma.size = sizeof host.bytes;
    driver.clear();
    ASSERT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_OK);
    const auto t = driver.transfers().at(0);
    // One transfer holds a field of eight channels, A bytes from each.
    ASSERT_EQ(t.count, 8 * A);
    // A channel gives 8 bytes per step, so a step is 64 bytes wide. Step 1 of channel 2 starts at
    // (1 * 8 + 2) * 8 = 80 and must hold 2 * 16 + 1 = 33.
    for (uint32_t step = 0; step < A / 8; ++step)
        for (int c = 0; c < 8; ++c)
            ASSERT_EQ(t.bytes[(step * 8 + c) * 8], static_cast<uint8_t>(c * 16 + step))
                << step << c;
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

// With one part alone by DMA, the record holds that part as offsets into
// the host buffer (the audio behind both video fields) and the other part
// at its board addresses, which the application reads and writes itself.
TEST_F(FifoTest, APartLeftMappedKeepsItsBoardAddresses)
{
    for (int bdma : {KX_FIFO_DMA_VIDEO, KX_FIFO_DMA_AUDIO}) {
        SCOPED_TRACE(bdma);
        // The part that is not moved by DMA is the mapped one, so opening with audio DMA leaves
        // the video mapped.
        const bool video_mapped = bdma == KX_FIFO_DMA_AUDIO;
        kx_fifo *fifo = open_fifo(0, bdma);
        board.next_buffer = 1;
        kx_fifo_buffer *buffer = nullptr;
        ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
        const uint8_t *base = board.memory();
        // The address fields hold either a pointer or a plain offset, so both are compared as
        // numbers.
        auto at = [](const char *address) { return reinterpret_cast<uintptr_t>(address); };
        const uintptr_t video_board = reinterpret_cast<uintptr_t>(base + FakeLayout::video(1, 1));
        const uintptr_t audio_board =
            reinterpret_cast<uintptr_t>(base + FakeLayout::audio(1, 0, 2));
        // As an offset, field 2 of the video starts one field size into the host buffer.
        EXPECT_EQ(at(buffer->video[1].addr), video_mapped ? video_board : FakeLayout::kVideoField);
        // Audio offsets keep the distance the channels have on the board, counted from channel 0
        // and moved behind the two video fields.
        EXPECT_EQ(at(buffer->audio[0].addr[2]),
                  video_mapped ? 2 * V + FakeLayout::audio(1, 0, 2) - FakeLayout::audio(1, 0, 0)
                               : audio_board);
        EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
    }
}

TEST_F(FifoTest, DmaInputLandsInTheHostBuffer)
{
    board.devtype = 13;
    kx_fifo *fifo = open_fifo(1, 1);
    kx_fifo_buffer *buffer = nullptr;
    // The board's frame and an audio channel mask that zeroes channel 1.
    for (uint32_t i = 0; i < V; ++i)
        board.memory()[FakeLayout::video(0, 1) + i] = static_cast<uint8_t>(i);
    std::memset(board.memory() + FakeLayout::audio(0, 0, 1), 0x11, A);
    std::memset(board.memory() + FakeLayout::audio(0, 0, 2), 0x22, A);
    const uint32_t items[] = {kMarker, 0x044c4341, 0x0c, 0};
    // Written before getbuffer, because that is the call that reads an input's info block.
    std::memcpy(board.words_at(FakeLayout::info(0)), items, sizeof items);
    ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
    static Host host;
    // A fill that is neither 0 nor the board's data, so a channel that was zeroed can be told from
    // one that was not touched.
    std::memset(host.bytes, 0xee, sizeof host.bytes);
    buffer->dma.addr = reinterpret_cast<char *>(host.bytes);
    buffer->dma.size = sizeof host.bytes;
    // For an input, too, the data moves in putbuffer: the host address is not known before the
    // record has been handed out and filled in.
    ASSERT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_OK);
    for (const auto &t : driver.transfers())
        EXPECT_FALSE(t.write);
    EXPECT_EQ(driver.transfers().at(0).offset_high, 0x40000u);
    // Index 2 is the first audio transfer, behind the two video fields. Inputs use 0x40000 and
    // 0x50000 where outputs use 0x20000 and 0x30000.
    EXPECT_EQ(driver.transfers().at(2).offset_high, 0x50000u);
    EXPECT_EQ(host.bytes[V + 200], 200);
    // Channel 1 starts 2 * A behind channel 0, and channel 2 another 2 * A further on.
    EXPECT_EQ(host.bytes[2 * V + 2 * A], 0);    // channel 1: masked
    EXPECT_EQ(host.bytes[2 * V + 4 * A], 0x22); // channel 2 as the board had it
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

TEST_F(TracedFifoTest, TransferFaults)
{
    kx_fifo *fifo = open_fifo(0, 4);
    static Host host;
    struct Case {
        const char *name;
        uint8_t *address;
        int32_t short_by;
        int expected;
        std::string warning;
    };
    // The first two faults are found before any data moves and leave a warning in the trace. The
    // third shows up in the transfer itself, which reports 4 bytes fewer than asked for. The
    // expected warning prints the low 32 bits of the address, so it is built at run time.
    const Case cases[] = {
        {"a NULL host buffer", nullptr, 0, KX_ERROR_BUFFER_NULL, "DebugWarning: Buffer is NULL."},
        {"a host buffer off the alignment", host.bytes + 8, 0, KX_ERROR_BUFFER_NOTALIGNED,
         "DebugWarning: Buffer 0 (" +
             [] {
                 char text[16];
                 std::snprintf(text, sizeof text, "%08x",
                               static_cast<unsigned>(reinterpret_cast<uintptr_t>(host.bytes + 8)));
                 return std::string(text);
             }() +
             ") is not aligned, needs to be aligned to 16 bytes.\n"},
        {"a transfer cut short", host.bytes, 4, KX_ERROR_TRANSFER, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kx_fifo_buffer *buffer = nullptr;
        ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
        buffer->dma.addr = reinterpret_cast<char *>(c.address);
        buffer->dma.size = 0x20000;
        board.transfer_short = c.short_by;
        driver.clear();
        EXPECT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), c.expected);
        EXPECT_TRUE(sent(kFifo, 2).empty());
        // A short transfer ends the put at once: the second field is not tried.
        EXPECT_EQ(driver.transfers().size(), c.short_by ? 1u : 0u);
        // The tags are taken back: handed in again, the block has them once.
        EXPECT_EQ(board.words_at(FakeLayout::info(buffer->id & 0xffff))[1], 0u);
        if (!c.warning.empty())
            EXPECT_EQ(driver.trace_lines().at(0), c.warning);
        // With the cause removed, the same buffer must be accepted, which shows that a failed put
        // leaves it with the application.
        board.transfer_short = 0;
        buffer->dma.addr = reinterpret_cast<char *>(host.bytes);
        ASSERT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_OK);
    }
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

TEST_F(FifoTest, LargeFieldsAreSplit)
{
    // A 40 MiB field goes in pieces of 16, 16 and 8 MiB.
    constexpr uint32_t kField = 40u << 20;
    // Request 107 with subcode 3 asks for the video layout of the buffer in word 6. Buffer 0 gets
    // one field of 40 MiB, and higher numbers are refused.
    board.hook = [](uint32_t *b) -> std::optional<int32_t> {
        if (b[2] == 107 && b[5] == 3) {
            if (b[6] >= 1)
                return 25;
            b[8] = 0x100000;
            b[9] = 0x100000 + kField;
            b[10] = kField;
            b[11] = 0;
            return 0;
        }
        return std::nullopt;
    };
    board.transfer_short = 0;
    // Reports a full transfer without copying, so no board memory of this size is needed.
    driver.transfer = [](const kxtest::Transfer &t, void *) {
        return static_cast<int64_t>(t.count);
    };
    board.fields = 1;
    board.granted = 1;
    kx_fifo *fifo = open_fifo(0, 4);
    kx_fifo_buffer *buffer = nullptr;
    ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
    // The extra page leaves room to round the start up to a multiple of 4096 and still have the
    // full field behind it.
    std::vector<uint8_t> big(kField + 4096);
    uint8_t *aligned = reinterpret_cast<uint8_t *>(
        (reinterpret_cast<uintptr_t>(big.data()) + 4095) & ~uintptr_t{4095});
    buffer->dma.addr = reinterpret_cast<char *>(aligned);
    buffer->dma.size = kField;
    driver.clear();
    ASSERT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_OK);
    auto t = driver.transfers();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].count, 16u << 20);
    EXPECT_EQ(t[1].count, 16u << 20);
    EXPECT_EQ(t[2].count, 8u << 20);
    // Board offset and host address move on together: the second piece starts 16 MiB in, the third
    // 32 MiB.
    EXPECT_EQ(t[1].offset_low, 0x100000u + (16u << 20));
    EXPECT_EQ(t[2].buffer, aligned + (32u << 20));
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

TEST_F(FifoTest, PostedTransfers)
{
    kx_fifo *fifo = open_fifo(0, 4);
    // The height is negative on purpose: it has to arrive as a signed number in a 32-bit word.
    ASSERT_EQ(kx_fifo_dmarectangle(kx, fifo, 16, 8, 640, -360, 7680), KX_OK);
    static Host host;
    struct Case {
        int flags;
        size_t entries;
        uint32_t form;
    };
    // The whole form posts both fields as one entry of 2 * V, the rectangle form one entry of V
    // per field. Their form words are 1 and 4.
    for (const Case &c :
         {Case{KX_FIFO_FLAG_DMAWHOLE, 1, 1}, Case{KX_FIFO_FLAG_DMARECTANGLE, 2, 4}}) {
        SCOPED_TRACE(c.flags);
        kx_fifo_buffer *buffer = nullptr;
        ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
        buffer->dma.addr = reinterpret_cast<char *>(host.bytes);
        buffer->dma.size = 2 * V;
        buffer->flags |= c.flags;
        driver.clear();
        ASSERT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_OK);
        // Posted data goes out as requests of its own, not through the transfer call.
        EXPECT_TRUE(driver.transfers().empty());
        auto posts = driver.sent(kDma);
        ASSERT_EQ(posts.size(), c.entries);
        auto expected = kxtest::empty_block(80, driver.key, kDma);
        const auto address = reinterpret_cast<uintptr_t>(host.bytes);
        // The host address is split, low half first.
        expected[4] = static_cast<uint32_t>(address);
        expected[5] = static_cast<uint32_t>(address >> 32);
        expected[6] = c.entries == 1 ? 2 * V : V;
        expected[8] = c.form;
        // The ring moves on between the two rounds, so the board offset is taken from the number
        // of the buffer at hand.
        expected[9] = FakeLayout::video(buffer->id & 0xffff, 0);
        // Words 10 to 14 carry the rectangle set above, with the pitch first. They are filled in
        // for the whole form as well.
        expected[10] = 7680;
        expected[11] = 16;
        expected[12] = 8;
        expected[13] = 640;
        expected[14] = static_cast<uint32_t>(-360);
        expected[16] = 2u << 16;
        EXPECT_EQ(posts[0].words, expected);
        EXPECT_EQ(posts[0].code, KX_DRIVER_IOCTL_POST);
    }
    // A refused post is reported and fails the put.
    ReportCapture reports;
    // x
    kx_fifo_buffer *buffer = nullptr;
    ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
    buffer->dma.addr = reinterpret_cast<char *>(host.bytes);
    buffer->dma.size = 2 * V;
    buffer->flags |= KX_FIFO_FLAG_DMAWHOLE;
    // Answers the post with an error and leaves the other requests to the board.
    board.hook = [](uint32_t *b) -> std::optional<int32_t> {
        return b[2] == kDma ? std::optional<int32_t>(KX_ERROR_TRANSFER) : std::nullopt;
    };
    EXPECT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_ERROR_TRANSFER);
    // One report for the failed put, although the error also comes back as its result.
    ASSERT_EQ(reports.of_kind(KX_REPORT_ERROR).size(), 1u);
    EXPECT_EQ(reports.of_kind(KX_REPORT_ERROR)[0].text, std::string("kx_fifo:3064\nError:0x1a\n") +
                                                            kx_geterrortext(KX_ERROR_TRANSFER) +
                                                            "\n");
    board.hook = nullptr;
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

TEST_F(FifoTest, OwnAddressesPerPart)
{
    kx_fifo *fifo = open_fifo(0, 1);
    kx_fifo_buffer *buffer = nullptr;
    ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
    static Host video, anc;
    // The audio is switched off, so the four transfers are two fields of video and two of ANC.
    buffer->flags |= KX_FIFO_FLAG_DMAADDR | KX_FIFO_FLAG_ANC | KX_FIFO_FLAG_NOAUDIO;
    buffer->dma.addr = nullptr; // not needed with own addresses
    // The first size of a pair is larger than the board's part and must be cut, the second is
    // smaller and must be used as it is.
    buffer->video[0] = {reinterpret_cast<char *>(video.bytes), 0x20000, 0};
    buffer->video[1] = {reinterpret_cast<char *>(video.bytes + 0x10000), 0x100, 0};
    buffer->anc[0] = {reinterpret_cast<char *>(anc.bytes), 0x10000, 0};
    buffer->anc[1] = {reinterpret_cast<char *>(anc.bytes + 0x1000), 0x80, 0};
    driver.clear();
    ASSERT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_OK);
    auto t = driver.transfers();
    ASSERT_EQ(t.size(), 4u);
    // Video: at most the board's field rounded up to whole pages.
    EXPECT_EQ(t[0].buffer, video.bytes);
    EXPECT_EQ(t[0].count, V);
    EXPECT_EQ(t[1].count, 0x100u);
    // ANC: at most the board's part, at the driver's offset.
    EXPECT_EQ(t[2].buffer, anc.bytes);
    EXPECT_EQ(t[2].count, FakeLayout::kAncPartBytes);
    EXPECT_EQ(t[2].offset_low, FakeLayout::ancpart(0, 0));
    // ANC goes with the same kind as video and is told apart by its board offset.
    EXPECT_EQ(t[2].offset_high, 0x20000u);
    EXPECT_EQ(t[3].count, 0x80u);
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

} // namespace

namespace {

TEST_F(FifoTest, InfoBlocksStayInsideWhatTheDriverGave)
{
    // Buffer 1's block is 16 words, buffer 2's lies outside the mapping,
    // buffer 3's reaches past its end.
    board.hook = [](uint32_t *b) -> std::optional<int32_t> {
        if (b[2] != 107 || b[5] != 0 || b[6] == 0 || b[6] >= 4)
            return std::nullopt;
        b[8] = b[6] == 1 ? FakeLayout::info(1) : b[6] == 2 ? 0x7fff0000u : FakeLayout::kMemory - 64;
        b[10] = b[6] == 1 ? 64 : FakeLayout::kInfoBytes;
        return 0;
    };
    kx_fifo *fifo = open_fifo(0);
    // The layout is read while the FIFO is opened, so the hook is not needed afterwards.
    board.hook = nullptr;
    // The fill reaches past the 64 bytes of the block, so a word written behind it can be seen.
    std::memset(board.memory() + FakeLayout::info(1), 0xdd, 256);
    std::memset(board.memory() + FakeLayout::kMemory - 64, 0xdd, 64);
    struct Case {
        int buffer;
        int expected;
    };
    // The usual tags run to word 56, which does not fit the 16 words of buffer 1 or the 64 bytes
    // left for buffer 3. Buffer 2 has no usable block and is queued without one.
    for (const Case &c :
         {Case{1, KX_ERROR_BUFFERSIZE}, Case{2, KX_OK}, Case{3, KX_ERROR_BUFFERSIZE}}) {
        SCOPED_TRACE(c.buffer);
        board.next_buffer = c.buffer;
        kx_fifo_buffer *buffer = nullptr;
        ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
        // The failing cases are handed in twice and must fail alike: the buffer stays with the
        // application, and the first try leaves no tags behind.
        EXPECT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), c.expected);
        if (c.expected != KX_OK)
            ASSERT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), c.expected);
    }
    // Buffer 1: its 16 words begun and ended, nothing behind them.
    const uint32_t *one = board.words_at(FakeLayout::info(1));
    EXPECT_EQ(one[0], 0xFEEDF00Du);
    EXPECT_EQ(one[1], 0u);
    EXPECT_EQ(one[16], 0xddddddddu);
    // Buffer 3's block was begun inside the part that is mapped, its end word included.
    EXPECT_EQ(board.words_at(FakeLayout::kMemory - 64)[1], 0u);
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

} // namespace

namespace {

TEST_F(FifoTest, NoTransferReachesPastTheHostBuffer)
{
    // The board places channel 7 far behind the others: in the host buffer
    // that is past its end.
    board.devtype = 13;
    // Subcode 2 asks for an audio channel, with the buffer in word 6 and the channel in word 7.
    // Host offsets follow the board's spacing, so 0x200000 puts channel 7 beyond the 0x30000 bytes
    // of the host buffer.
    board.hook = [](uint32_t *b) -> std::optional<int32_t> {
        if (b[2] == 107 && b[5] == 2 && b[7] == 7) {
            b[8] = FakeLayout::audio(b[6], 0, 0) + 0x200000;
            b[9] = b[8] + FakeLayout::kAudioField;
            b[10] = b[11] = FakeLayout::kAudioField;
            return 0;
        }
        return std::nullopt;
    };
    kx_fifo *fifo = open_fifo(0, 1);
    board.hook = nullptr;
    kx_fifo_buffer *buffer = nullptr;
    // One field keeps the count simple: one video transfer and one per channel that fits.
    ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, KX_FIFO_FLAG_FIELD), KX_OK);
    static Host host;
    buffer->dma.addr = reinterpret_cast<char *>(host.bytes);
    buffer->dma.size = sizeof host.bytes;
    driver.clear();
    // A channel without room is left out, and the put still succeeds.
    ASSERT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_OK);
    for (const auto &t : driver.transfers()) {
        const auto *at = static_cast<const uint8_t *>(t.buffer);
        EXPECT_GE(at, host.bytes);
        EXPECT_LE(at + t.count, host.bytes + sizeof host.bytes);
    }
    // Video field 1 and channels 0 to 6 moved; channel 7 had no room.
    EXPECT_EQ(driver.transfers().size(), 8u);
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

} // namespace

namespace {

TEST_F(FifoTest, RimItemOnTheDirectBackendOnly)
{
    constexpr uint32_t kRim = 0x0c4d4952;
    // Type 0 is the direct backend, type 6 the other one.
    for (uint32_t device_type : {0u, 6u}) {
        SCOPED_TRACE(device_type);
        // The fixture's handle was opened on its own device type, so it is closed and opened anew
        // after the type is changed.
        kx_close(kx);
        driver.device_type = device_type;
        kx = driver.open();
        ASSERT_NE(kx, nullptr);
        board.query179 = 1;
        board.next_buffer = 0;
        kx_fifo *fifo = open_fifo(0, 4);
        kx_fifo_buffer *buffer = nullptr;
        ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
        static Host host;
        buffer->dma.addr = reinterpret_cast<char *>(host.bytes);
        buffer->dma.size = 0x20000;
        buffer->flags |= KX_FIFO_FLAG_STORAGE;
        buffer->storage9 = 0x99;
        buffer->xsize = 1920;
        buffer->ysize = 1080;
        ASSERT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_OK);
        const uint32_t *block = board.words_at(FakeLayout::info(0));
        const bool direct = device_type == 0;
        // Word 56 follows the usual tags, so without the item it holds the end word.
        EXPECT_EQ(block[56], direct ? kRim : 0u);
        if (direct) {
            // The item's 12 bytes of data are the low 32 bits of the host address, the host
            // buffer's size and storage9, with the end word after them at 60.
            EXPECT_EQ(block[57], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(host.bytes)));
            EXPECT_EQ(block[58], 0x20000u);
            EXPECT_EQ(block[59], 0x99u);
            EXPECT_EQ(block[60], 0u);
        }
        EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
    }
}

} // namespace
