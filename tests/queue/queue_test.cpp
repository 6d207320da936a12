/*
 * Checks the kx_queue functions against a recording driver instead of a real device. A test queues
 * answers with driver.script(), calls the API, then compares the request words the driver
 * recorded, the results and the out-values with literal expectations. Answers are consumed in the
 * order the requests arrive, so they have to be scripted before the call, and a request with no
 * scripted answer succeeds. The queues of one handle share a single mapping, taken by the first
 * open and given up by the last close, so many tests count requests to see who mapped or unmapped.
 * driver.clear() separates one step's requests and trace lines from the next.
 */
#include "support/driver_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <malloc.h>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using kxtest::Answer;
using kxtest::DriverTest;
using kxtest::RecordingDriver;

// Command numbers as the driver receives them. They are spelled out here so that the expected
// blocks do not depend on the library's own definitions.
constexpr unsigned kManage = 86, kVideo = 87, kAudio = 88, kVsync = 89, kReady = 90;
constexpr unsigned kMapMemory = 79;
// Lies above 4 GiB, so both halves matter: the low word is 0 and the high word is 0x7f12. An
// address cut to 32 bits would turn into 0.
constexpr uint64_t kMapping = 0x7f1200000000;
// Matches four bytes of a record filled by memset with 0xee, so one constant serves both for
// single out-values and for the fields of a prefilled record.
constexpr uint32_t kUntouched = 0xeeeeeeee;

// Builds the expected trace line of a failing call: the text up to the result, then the library's
// own wording for the code, so the tests do not copy that wording.
std::string failed(const char *prefix, int code)
{
    return std::string(prefix) + kx_geterrortext(code) + "\n";
}

// Fixture for tests that need live queues on the handle `kx`. Its helpers script a complete open
// and build the blocks expected for managing queues and for the unmap.
class Queue : public DriverTest {
protected:
    // Opens a queue; the first open of the handle also queries the regions
    // and maps region 2 (answered with a mapping at kMapping).
    kx_queue *open(int type, int flags = KX_QUEUE_FLAG_MALLOC)
    {
        // Answers the open request itself. It has to come first, because the region queries and
        // the map are sent after the driver has accepted the queue.
        driver.script(KX_OK);
        if (!mapped_) {
            // Regions 0 and 1 are answered as empty. Region 2 starts at 4096 (word 8) and ends at
            // 1 << 24 (word 9); word 10 comes back from kx_queue_memoryinfo as its first info
            // value.
            for (int region = 0; region < 3; ++region)
                driver.script(Answer{
                    KX_OK,
                    {{8, region == 2 ? 4096u : 0u}, {9, region == 2 ? 1u << 24 : 0u}, {10, 5}}});
            // The map answer splits the address into low word 4 and high word 5, with the length
            // in word 6. For kMapping these are 0, 0x7f12 and 0x1000000.
            driver.script(Answer{
                KX_OK, {{4, static_cast<uint32_t>(kMapping)}, {5, kMapping >> 32}, {6, 1u << 24}}});
            mapped_ = true;
        }
        kx_queue *queue = nullptr;
        // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that
        // returns a value. After a failure the caller gets whatever the open stored.
        EXPECT_EQ(kx_queue_open(kx, &queue, type, flags), KX_OK);
        // Drops the requests and trace lines of the open, so a test's counts start at zero. A test
        // that wants to look at the open has to call kx_queue_open itself.
        driver.clear();
        return queue;
    }

    // A manage block as the driver sees it.
    std::vector<uint32_t> manage(uint32_t sub, uint32_t type, uint32_t word6 = 0,
                                 uint32_t word7 = 0)
    {
        // 52 bytes are 13 words, and the arguments start at word 4. The values of `sub` used below
        // are 0 open, 1 close, 2 flush, 3 malloc, 4 free, 5 available and 6 cancel.
        auto words = kxtest::empty_block(52, driver.key, kManage);
        words[4] = sub;
        words[5] = type;
        words[6] = word6;
        words[7] = word7;
        return words;
    }

    std::vector<uint32_t> unmap_block()
    {
        // Word 7 selects the operation: 5 here for the unmap, where a map sends 6. The address and
        // length must be the ones the map answer gave, or the comparison fails.
        auto words = kxtest::empty_block(48, driver.key, kMapMemory);
        words[4] = static_cast<uint32_t>(kMapping);
        words[5] = kMapping >> 32;
        words[6] = 1u << 24;
        words[7] = 5;
        return words;
    }

    // Set by the first open() and not reset when the last close unmaps. A later open() then
    // scripts the queue's own answer alone, and the new map request gets the driver's default
    // success. A test that depends on the new address must script the map answer itself.
    bool mapped_ = false;
};

// Calls kx_queue_open directly, because the fixture's open() would clear the requests examined
// here. One answer is scripted; the four requests that follow take the default.
TEST_F(Queue, OpenSendsItsBlockAndTakesAUseOfTheMapping)
{
    driver.script(KX_OK);
    kx_queue *queue = nullptr;
    ASSERT_EQ(kx_queue_open(kx, &queue, KX_QUEUE_AUDIOINPUT, 0x11), KX_OK);
    ASSERT_NE(queue, nullptr);
    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 5u); // open, three region queries, the map
    // The flags 0x11 travel in word 7. The 4 in word 6 is supplied by the open, not by an
    // argument.
    EXPECT_EQ(sent[0].words, manage(0, KX_QUEUE_AUDIOINPUT, 4, 0x11));
    std::vector<uint32_t> operations;
    for (size_t i = 1; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].command(), kMapMemory);
        operations.push_back(sent[i].word(7));
    }
    // Word 7 holds the operation: the three region queries send 0, 0 and 10, in that order, and
    // the map sends 6.
    EXPECT_EQ(operations, (std::vector<uint32_t>{0, 0, 10, 6}));
    EXPECT_EQ(kx_queue_close(kx, queue), KX_OK);
}

// Table test for the calls that share the manage block. Each row gives a call, the driver's
// answer, the block that must be sent and a check of the out-values afterwards. The literal 1 in
// the blocks is KX_QUEUE_VIDEOINPUT, the type of the queue opened here.
TEST_F(Queue, ManagementBlocksAndOutValues)
{
    kx_queue *queue = open(KX_QUEUE_VIDEOINPUT);
    // Shared by the rows through reference captures, so what one row stores is still there when
    // the next one starts.
    int a = kUntouched, b = kUntouched;
    uint64_t address = kUntouched;
    struct Case {
        const char *what;
        std::function<int()> call;
        Answer answer;
        std::vector<uint32_t> block;
        std::function<void()> check;
    };
    // Not every argument reaches the driver unchanged. The 77 given to malloc appears nowhere in
    // its block, free sends the low half of its 64-bit address (0x123456789abcdef0 becomes
    // 0x9abcdef0), and the -3 given to available travels as 0xfffffffd.
    const Case cases[] = {
        {"flush", [&] { return kx_queue_flush(kx, queue); }, Answer{}, manage(2, 1), [] {}},
        {"cancel", [&] { return kx_queue_cancel(kx, queue, 0xc00c1e); }, Answer{},
         manage(6, 1, 0xc00c1e), [] {}},
        {"malloc", [&] { return kx_queue_malloc(kx, queue, 65536, 77, 9, &a, &b, &address); },
         Answer{KX_OK, {{8, 69632}, {9, 0x1000}, {10, 0x80002000}}}, manage(3, 1, 65536, 9),
         [&] {
             EXPECT_EQ(a, 69632);
             EXPECT_EQ(b, 0x1000);
             // Bit 31 of the answer is set, so widening it through a signed int would give
             // 0xffffffff80002000 instead.
             EXPECT_EQ(address, 0x80002000u); // zero-extended
         }},
        {"malloc refused",
         [&] {
             // The successful malloc before this row has filled the variables. Without the reset,
             // the check could not tell values left alone from values stored by the refused call.
             a = b = kUntouched;
             address = kUntouched;
             return kx_queue_malloc(kx, queue, 16, 0, 0, &a, &b, &address);
         },
         Answer{KX_ERROR_MALLOC, {{8, 1}, {9, 2}, {10, 3}}}, manage(3, 1, 16),
         [&] {
             // The cast undoes the conversion to int, in which 0xeeeeeeee is a negative number.
             EXPECT_EQ(static_cast<uint32_t>(a), kUntouched);
             EXPECT_EQ(address, kUntouched);
         }},
        {"malloc without size and offset",
         [&] { return kx_queue_malloc(kx, queue, 8, 0, 0, nullptr, nullptr, &address); },
         Answer{KX_OK, {{10, 7}}}, manage(3, 1, 8), [&] { EXPECT_EQ(address, 7u); }},
        {"free", [&] { return kx_queue_free(kx, queue, 0x123456789abcdef0); }, Answer{},
         manage(4, 1, 0x9abcdef0), [] {}},
        {"available", [&] { return kx_queue_available(kx, queue, -3, &a, &b); },
         Answer{KX_OK, {{7, 12}, {8, 4}}}, manage(5, 1, 0xfffffffd),
         [&] {
             EXPECT_EQ(a, 12);
             EXPECT_EQ(b, 4);
         }},
        {"available to NULL", [&] { return kx_queue_available(kx, queue, 0, nullptr, nullptr); },
         Answer{KX_OK, {{7, 1}}}, manage(5, 1), [] {}},
    };
    // Clearing before each row makes requests()[0] the row's own request. The driver's result has
    // to come back unchanged, which the refused malloc shows for a failure.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        driver.clear();
        driver.script(c.answer);
        EXPECT_EQ(c.call(), c.answer.result);
        ASSERT_EQ(driver.requests().size(), 1u);
        EXPECT_EQ(driver.requests()[0].words, c.block);
        c.check();
    }
    driver.clear();
    EXPECT_EQ(kx_queue_close(kx, queue), KX_OK);
    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].words, unmap_block()); // the last use goes, then the queue
    EXPECT_EQ(sent[1].words, manage(1, 1));
}

// Compares trace text character for character, including the places where a line has \")= \" and
// those where it has \") = \". A change to a format string in the library has to be made here too.
TEST_F(Queue, TraceLines)
{
    // The flags are set before the handle is opened, so the fixture's handle is replaced. This
    // must happen before the first open(): mapped_ is still false then, and the new handle gets
    // its region and map answers.
    kx_close(kx);
    driver.trace_flags = KX_TRACE_FIFO;
    kx = driver.open();
    kx_queue *queue = open(KX_QUEUE_AUDIOOUTPUT);
    EXPECT_EQ(kx_queue_flush(kx, queue), KX_OK);
    EXPECT_EQ(kx_queue_cancel(kx, queue, 0xab), KX_OK);
    EXPECT_EQ(kx_queue_videoformat(kx, queue, 0, nullptr), KX_ERROR_PARAMETER);
    // The line expected for this call prints xsize in hex (0x780 as 00000780) but ysize in decimal
    // (1080), and leaves out the argument 5.
    EXPECT_EQ(kx_queue_videorender(kx, queue, 0x100, 64, 0x22, 0x780, 1080, 5, 2), KX_OK);
    EXPECT_EQ(kx_queue_close(kx, queue), KX_OK);
    // Passes no queue, so (NULL) stands where the type's name would be. The cropping values are
    // not part of the line.
    EXPECT_EQ(kx_queue_videocropping(kx, nullptr, 0, 1, 2, 3, 4), KX_ERROR_PARAMETER);
    const std::vector<std::string> expected = {
        "kx_queue_flush(kx,ppqueue)= KX_OK\n",
        "kx_queue_cancel(kx,ppqueue,cookie:000000ab)= KX_OK\n",
        failed("kx_queue_videoformat(kx,audiooutput,port=0,pformat) = ", KX_ERROR_PARAMETER),
        "kx_queue_videorender(kx,audiooutput,addr=00000100,size=64,storage=00000022,xsize=00000780,"
        "ysize=1080,matrixtype=2) = KX_OK\n",
        "kx_queue_close(kx,ppqueue)= KX_OK\n",
        failed("kx_queue_videocropping(kx,(NULL),port=0) = ", KX_ERROR_PARAMETER),
    };
    EXPECT_EQ(driver.trace_lines(), expected);

    driver.clear();
    // The open's own line needs a separate step, since the fixture's open() clears what it traced.
    // An accepted open names the type; the refused one shows (NULL) in that place.
    driver.script(KX_OK);
    kx_queue *opened = nullptr;
    ASSERT_EQ(kx_queue_open(kx, &opened, KX_QUEUE_VIDEOINPUT, 3), KX_OK);
    driver.script(KX_ERROR_ALREADY_OPENED);
    kx_queue *refused = nullptr;
    EXPECT_EQ(kx_queue_open(kx, &refused, 9, 0), KX_ERROR_ALREADY_OPENED);
    EXPECT_EQ(driver.trace_lines(),
              (std::vector<std::string>{"kx_queue_open(kx,videoinput,type=1,flags=3) = KX_OK\n",
                                        failed("kx_queue_open(kx,(NULL),type=9,flags=0) = ",
                                               KX_ERROR_ALREADY_OPENED)}));
    EXPECT_EQ(kx_queue_close(kx, opened), KX_OK);
}

// Counterpart to the trace test: with another trace flag set, successful queue calls leave no
// line.
TEST_F(Queue, UntracedWithoutTheQueueFlag)
{
    kx_close(kx);
    driver.trace_flags = KX_TRACE_SETUP;
    kx = driver.open();
    kx_queue *queue = open(KX_QUEUE_VIDEOOUTPUT);
    EXPECT_EQ(kx_queue_videorender(kx, queue, 1, 2, 3, 4, 5, 6, 7), KX_OK);
    EXPECT_EQ(kx_queue_flush(kx, queue), KX_OK);
    EXPECT_TRUE(driver.trace_lines().empty());
    driver.script(KX_ERROR_OPENTYPE);
    EXPECT_EQ(kx_queue_flush(kx, queue), KX_ERROR_OPENTYPE); // a failure traces under any flag
    EXPECT_EQ(driver.trace_lines().size(), 1u);
    EXPECT_EQ(kx_queue_close(kx, queue), KX_OK);
}

TEST_F(Queue, FailedOpensLeaveNothingBehind)
{
    // Has to exist before the opens, as it collects the reports made while it is alive.
    kxtest::ReportCapture reports;
    // Starts as a non-null pointer that is not a queue, so finding nullptr later proves that the
    // failed open stored it.
    kx_queue *queue = reinterpret_cast<kx_queue *>(&queue);

    // The driver refuses: no mapping is asked for.
    driver.script(KX_ERROR_ALREADY_OPENED);
    EXPECT_EQ(kx_queue_open(kx, &queue, KX_QUEUE_VIDEOOUTPUT, 1), KX_ERROR_ALREADY_OPENED);
    EXPECT_EQ(queue, nullptr);
    EXPECT_EQ(driver.requests().size(), 1u);
    EXPECT_TRUE(reports.of_kind(KX_REPORT_ERROR).empty());

    // A driver of another version: the report too.
    driver.clear();
    driver.script(KX_ERROR_DRIVER_MISMATCH);
    EXPECT_EQ(kx_queue_open(kx, &queue, KX_QUEUE_VIDEOOUTPUT, 1), KX_ERROR_DRIVER_MISMATCH);
    // The plain refusal above reported nothing; a driver mismatch reports exactly one error in
    // addition to returning its code.
    ASSERT_EQ(reports.of_kind(KX_REPORT_ERROR).size(), 1u);
    EXPECT_EQ(reports.of_kind(KX_REPORT_ERROR)[0].text,
              "You are using an incompatible version of driver and user level software");

    // The mapping fails: the driver's queue is closed again.
    driver.clear();
    // Four successes cover the open and the three region queries, and the fifth answer fails the
    // map. The earlier opens failed before any query, so the regions are still unknown here.
    driver.script(KX_OK);
    driver.script(KX_OK);
    driver.script(KX_OK);
    driver.script(KX_OK);
    driver.script(KX_ERROR_MMAPFAILED);
    EXPECT_EQ(kx_queue_open(kx, &queue, KX_QUEUE_AUDIOOUTPUT, 1), KX_ERROR_MMAPFAILED);
    EXPECT_EQ(queue, nullptr);
    auto sent = driver.requests();
    // Five requests up to the failed map plus the close that undoes the open. Without that close
    // the driver would keep a queue the caller has no pointer to.
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent.back().words, manage(1, KX_QUEUE_AUDIOOUTPUT));

    // No out-pointer: nothing is sent.
    driver.clear();
    EXPECT_EQ(kx_queue_open(kx, nullptr, 0, 0), KX_ERROR_PARAMETER);
    EXPECT_TRUE(driver.requests().empty());
}

// Follows the count of uses of the mapping through failed closes, retries and repeated closes.
// Each queue holds one use and may release it once, however often its close is called.
TEST_F(Queue, CloseReleasesItsOwnUseOnce)
{
    // Two queues, one mapping: while `second` is open, closing `first` must not unmap.
    kx_queue *first = open(KX_QUEUE_VIDEOOUTPUT);
    kx_queue *second = open(KX_QUEUE_VIDEOINPUT);

    // NULL and closed queues are refused and release no use.
    EXPECT_EQ(kx_queue_close(kx, nullptr), KX_ERROR_PARAMETER);
    EXPECT_TRUE(driver.requests().empty());

    // A failed close keeps the queue; the retry sends the close alone.
    driver.script(KX_ERROR_TIMEOUT);
    EXPECT_EQ(kx_queue_close(kx, first), KX_ERROR_TIMEOUT);
    EXPECT_EQ(driver.requests().size(), 1u); // the other queue still uses the mapping
    driver.clear();
    EXPECT_EQ(kx_queue_flush(kx, first), KX_OK); // still open
    // The retry must not release a use again. If it did, it would take the one `second` holds and
    // send an unmap ahead of the close, making three requests here instead of the flush and the
    // close.
    EXPECT_EQ(kx_queue_close(kx, first), KX_OK);
    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].words, manage(1, KX_QUEUE_VIDEOOUTPUT));

    driver.clear();
    EXPECT_EQ(kx_queue_close(kx, first), KX_ERROR_PARAMETER);
    EXPECT_TRUE(driver.requests().empty());
    EXPECT_EQ(kx_queue_close(kx, second), KX_OK);
    sent = driver.requests();
    // The last use is gone now, so the unmap is sent first and the close of `second` after it.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].words, unmap_block());

    // A failing unmap is the result and keeps the record; its use is gone
    // and the driver's queue closed, so the retry sends nothing: a second
    // close would be refused by the driver.
    driver.clear();
    // Scripted by hand because the mapping has to be answered with kMapping again. The regions are
    // remembered from the first open, so the map directly follows the open with no queries in
    // between.
    driver.script(KX_OK);
    driver.script(
        Answer{KX_OK, {{4, static_cast<uint32_t>(kMapping)}, {5, kMapping >> 32}, {6, 1u << 24}}});
    kx_queue *third = nullptr;
    ASSERT_EQ(kx_queue_open(kx, &third, KX_QUEUE_AUDIOINPUT, 0), KX_OK);
    driver.clear();
    kxtest::ReportCapture reports;
    // Answers the unmap, which is sent first; the close behind it succeeds by default. The code
    // equals the one for a closed queue, so the request count of 2 is what shows that the driver
    // was reached.
    driver.script(KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_queue_close(kx, third), KX_ERROR_PARAMETER);
    EXPECT_EQ(driver.requests().size(), 2u);
    EXPECT_EQ(driver.requests()[1].words, manage(1, KX_QUEUE_AUDIOINPUT));
    driver.clear();
    EXPECT_EQ(kx_queue_close(kx, third), KX_OK);
    EXPECT_TRUE(driver.requests().empty());
}

// Closes eight queues from eight threads. Whichever thread releases the last use must send the
// unmap, and no other may, while each queue still gets its own close.
TEST_F(Queue, SeveralQueuesEndingAtOnceUnmapOnce)
{
    constexpr int kQueues = 8;
    std::vector<kx_queue *> queues;
    for (int i = 0; i < kQueues; ++i)
        queues.push_back(open(i % 4));
    std::vector<std::thread> threads;
    // Starts at -2 so that a slot no thread wrote does not pass for a result. Each thread writes
    // its own element, so the vector needs no lock.
    std::vector<int> results(kQueues, -2);
    for (int i = 0; i < kQueues; ++i)
        threads.emplace_back([&, i] { results[i] = kx_queue_close(kx, queues[i]); });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(results, std::vector<int>(kQueues, KX_OK));
    EXPECT_EQ(driver.sent(kMapMemory).size(), 1u);
    EXPECT_EQ(driver.sent(kManage).size(), static_cast<size_t>(kQueues));
    // The next queue maps again.
    driver.clear();
    driver.script(KX_OK);
    // Word 5 is left out and counts as zero, which gives the address 0x1000. The single map-memory
    // request with operation 6 shows that the regions are not queried again.
    driver.script(Answer{KX_OK, {{4, 0x1000}, {6, 0x2000}}});
    kx_queue *queue = nullptr;
    ASSERT_EQ(kx_queue_open(kx, &queue, 0, 0), KX_OK);
    ASSERT_EQ(driver.sent(kMapMemory).size(), 1u);
    EXPECT_EQ(driver.sent(kMapMemory)[0].word(7), 6u);
    EXPECT_EQ(kx_queue_close(kx, queue), KX_OK);
}

// Malloc and free depend on the flags the queue was opened with: without KX_QUEUE_FLAG_MALLOC both
// are refused as disabled. With it, malloc still needs somewhere to store the address, although it
// accepts null for the size and offset.
TEST_F(Queue, AllocationNeedsTheFlag)
{
    kx_queue *queue = open(KX_QUEUE_AUDIOOUTPUT, 0x10);
    uint64_t address;
    int a, b;
    EXPECT_EQ(kx_queue_malloc(kx, queue, 4096, 0, 0, &a, &b, &address), KX_ERROR_DISABLED);
    EXPECT_EQ(kx_queue_free(kx, queue, 0x1000), KX_ERROR_DISABLED);
    kx_queue *allowed = open(KX_QUEUE_AUDIOINPUT, KX_QUEUE_FLAG_MALLOC);
    EXPECT_EQ(kx_queue_malloc(kx, allowed, 4096, 0, 0, &a, &b, nullptr), KX_ERROR_PARAMETER);
    EXPECT_TRUE(driver.requests().empty());
    EXPECT_EQ(kx_queue_close(kx, queue), KX_OK);
    EXPECT_EQ(kx_queue_close(kx, allowed), KX_OK);
}

// Port checks of the per-port settings.
TEST_F(Queue, PortsOfEachKind)
{
    struct Case {
        int type;
        int port;
        int result;
    };
    // A video output takes ports 0 to 3, a video input port 0 alone, and the audio queues none.
    // Rows sit on both sides of each limit, for example 3 and 4 for the output.
    const Case cases[] = {
        {KX_QUEUE_VIDEOOUTPUT, 0, KX_OK}, {KX_QUEUE_VIDEOOUTPUT, 3, KX_OK},
        {KX_QUEUE_VIDEOOUTPUT, 4, 1},     {KX_QUEUE_VIDEOOUTPUT, -1, 1},
        {KX_QUEUE_VIDEOINPUT, 0, KX_OK},  {KX_QUEUE_VIDEOINPUT, 1, 1},
        {KX_QUEUE_VIDEOINPUT, 2, 1},      {KX_QUEUE_AUDIOOUTPUT, 0, 1},
        {KX_QUEUE_AUDIOINPUT, 0, 1},
    };
    kx_queue_format format{};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " port " << c.port);
        // A fresh queue for each row, so a setting accepted for one port can't influence the next
        // row.
        kx_queue *queue = open(c.type);
        EXPECT_EQ(kx_queue_videoformat(kx, queue, c.port, &format), c.result);
        EXPECT_EQ(kx_queue_videocropping(kx, queue, c.port, 1, 2, 3, 4), c.result);
        EXPECT_EQ(kx_queue_close(kx, queue), KX_OK);
    }
    EXPECT_EQ(kx_queue_videoformat(kx, nullptr, 0, &format), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_queue_videocropping(kx, nullptr, 0, 0, 0, 0, 0), KX_ERROR_PARAMETER);
}

// Adds the layout of the video frame block, the largest one, to the queue fixture.
class QueueVideo : public Queue {
protected:
    std::vector<uint32_t> video_block()
    {
        // 732 bytes are 183 words: a header of 47 words followed by four port records of 34 words.
        auto words = kxtest::empty_block(732, driver.key, kVideo);
        words[4] = KX_QUEUE_VIDEOOUTPUT;
        return words;
    }
    // First word of the record of port `e`: 47, 81, 115 and 149. The fourth record ends at 183,
    // exactly the length of the block.
    static constexpr size_t port(unsigned e) { return 47 + 34 * e; }
};

// Format, cropping and render settings are held back by the library and sent with the next frame.
// The test sets all three, sends two frames and compares the whole block each time, so a stray
// word anywhere fails it.
TEST_F(QueueVideo, FormatCroppingAndRenderTravelOnce)
{
    kx_queue *queue = open(KX_QUEUE_VIDEOOUTPUT);
    kx_queue_format format;
    // Gives each value a number of its own, so a value that lands in the wrong word can be
    // recognised.
    for (unsigned i = 0; i < KX_QUEUE_FORMAT_VALUES; ++i)
        format.value[i] = 0xf00 + i;
    ASSERT_EQ(kx_queue_videoformat(kx, queue, 1, &format), KX_OK);
    ASSERT_EQ(kx_queue_videocropping(kx, queue, 0, 10, 20, 30, 40), KX_OK);
    // Of these arguments the 99 is not found in the expected block; the others go to words 31 to
    // 36.
    ASSERT_EQ(kx_queue_videorender(kx, queue, 0xadd, 99, 0x5707, 1920, 1080, 6, 7), KX_OK);

    const uint32_t addr[] = {0x1000, 0x2000}, size[] = {111, 222}, flags[] = {0x1, 0x20};
    int queued = kUntouched;
    uint64_t tick = kUntouched, sequence = kUntouched;
    // The sequence comes from word 5, the queued count from word 6, and the tick from words 8
    // (low) and 9 (high).
    driver.script(Answer{KX_OK, {{5, 0x55}, {6, 3}, {8, 0x88}, {9, 0x99}}});
    ASSERT_EQ(kx_queue_video(kx, queue, 0xc0, 0xa4, 0x1111222233334444, 2, addr, size, flags,
                             0x10203040, 0xa11, &queued, &tick, &sequence, 0xa15, 0xa16,
                             0x5555666677778888),
              KX_OK);
    auto expected = video_block();
    expected[7] = 2;
    expected[10] = 0x10203040;
    expected[11] = 0xa11;
    expected[12] = 0xa4;
    // The two 64-bit arguments are stored in opposite orders: this one has its low half first, in
    // words 13 and 14, while the one in words 17 and 18 has its high half first.
    expected[13] = 0x33334444;
    expected[14] = 0x11112222;
    expected[15] = 0xa16;
    expected[16] = 0xc0;
    expected[17] = 0x55556666;
    expected[18] = 0x77778888;
    expected[31] = 0xadd;
    expected[32] = 1920;
    expected[33] = 1080;
    expected[34] = 6;
    expected[35] = 0x5707;
    expected[36] = 7;
    expected[37] = 0xa15;
    // Port 0: cropping pending, no format given yet.
    expected[port(0) + 0] = 0x1000;
    expected[port(0) + 1] = 111;
    // The pending setting is added to the caller's flags rather than replacing them, so 0x1 has to
    // survive.
    expected[port(0) + 2] = 0x1 | KX_QUEUE_PORT_CROPPING;
    for (unsigned i = 0; i < 4; ++i)
        expected[port(0) + 14 + i] = 10 * (i + 1);
    // Port 1: the format, its values in the sub-record's order.
    const unsigned placed[] = {1, 2, 3, 0, 8, 6, 7, 4, 5, 9, 10}; // at +3 .. +13
    expected[port(1) + 0] = 0x2000;
    expected[port(1) + 1] = 222;
    expected[port(1) + 2] = 0x20 | KX_QUEUE_PORT_FORMAT;
    for (unsigned i = 0; i < 11; ++i)
        expected[port(1) + 3 + i] = 0xf00 + placed[i];
    ASSERT_EQ(driver.requests().size(), 1u);
    EXPECT_EQ(driver.requests()[0].words, expected);
    EXPECT_EQ(queued, 3);
    EXPECT_EQ(tick, 0x0000009900000088u);
    EXPECT_EQ(sequence, 0x55u);

    // The second frame carries none of them; the last format stays in +6 .. +13.
    driver.clear();
    // The same ports without new settings. Null out-pointers are accepted, and the cropping and
    // render words have to be empty again.
    ASSERT_EQ(kx_queue_video(kx, queue, 0xc1, 0, 0, 2, addr, size, flags, 0, 0, nullptr, nullptr,
                             nullptr, 0, 0, 0),
              KX_OK);
    auto second = video_block();
    second[7] = 2;
    second[16] = 0xc1;
    second[port(0) + 0] = 0x1000;
    second[port(0) + 1] = 111;
    second[port(0) + 2] = 0x1;
    second[port(1) + 0] = 0x2000;
    second[port(1) + 1] = 222;
    second[port(1) + 2] = 0x20;
    // Starts at 3 because values 1, 2 and 3, which stood at +3 to +5, are not sent again. The
    // first word still filled is +6, holding 0xf00.
    for (unsigned i = 3; i < 11; ++i)
        second[port(1) + 3 + i] = 0xf00 + placed[i];
    EXPECT_EQ(driver.requests()[0].words, second);
    EXPECT_EQ(kx_queue_close(kx, queue), KX_OK);
}

// Shows when pending settings are used up: refused calls, a frame without ports and a frame the
// driver rejects all leave them for later.
TEST_F(QueueVideo, CountsAndRefusals)
{
    kx_queue *queue = open(KX_QUEUE_VIDEOOUTPUT);
    const uint32_t values[5] = {};
    ASSERT_EQ(kx_queue_videorender(kx, queue, 1, 0, 2, 3, 4, 5, 6), KX_OK);
    kx_queue_format format{};
    // Value 1 travels at +3, one of the words not repeated in later frames, so reading 9 there
    // means that the format was sent as pending.
    format.value[1] = 9;
    ASSERT_EQ(kx_queue_videoformat(kx, queue, 0, &format), KX_OK);

    // Too many ports, a negative count, missing arrays: nothing is sent.
    struct Case {
        int count;
        const uint32_t *addr, *size, *flags;
    };
    // Five is one more than the block has port records. The other rows have a negative count or
    // lack one of the three arrays.
    const Case refused[] = {
        {5, values, values, values},  {-1, values, values, values}, {1, nullptr, values, values},
        {1, values, nullptr, values}, {1, values, values, nullptr},
    };
    for (const Case &c : refused)
        EXPECT_EQ(kx_queue_video(kx, queue, 1, 0, 0, c.count, c.addr, c.size, c.flags, 0, 0,
                                 nullptr, nullptr, nullptr, 0, 0, 0),
                  KX_ERROR_PARAMETER)
            << c.count;
    EXPECT_TRUE(driver.requests().empty());

    // No ports: the header alone, the render step stays pending.
    ASSERT_EQ(kx_queue_video(kx, queue, 2, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0, nullptr,
                             nullptr, nullptr, 0, 0, 0),
              KX_OK);
    auto empty = video_block();
    empty[16] = 2;
    EXPECT_EQ(driver.requests()[0].words, empty);

    // A refused frame keeps its settings for the next one; its out-values
    // are still handed out.
    driver.clear();
    driver.script(Answer{KX_ERROR_RESOURCENOTAVAILABLE, {{5, 1}, {6, 32}, {8, 2}, {9, 0}}});
    int queued = 0;
    EXPECT_EQ(kx_queue_video(kx, queue, 3, 0, 0, 1, values, values, values, 0, 0, &queued, nullptr,
                             nullptr, 0, 0, 0),
              KX_ERROR_RESOURCENOTAVAILABLE);
    EXPECT_EQ(queued, 32);
    EXPECT_EQ(kx_queue_video(kx, queue, 3, 0, 0, 1, values, values, values, 0, 0, nullptr, nullptr,
                             nullptr, 0, 0, 0),
              KX_OK);
    EXPECT_EQ(kx_queue_video(kx, queue, 4, 0, 0, 1, values, values, values, 0, 0, nullptr, nullptr,
                             nullptr, 0, 0, 0),
              KX_OK);
    auto sent = driver.sent(kVideo);
    ASSERT_EQ(sent.size(), 3u);
    // The rejected frame and its repetition must carry the same settings. The caller's flags are
    // 0, so the flag word holds the format bit alone.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(sent[i].word(port(0) + 2), KX_QUEUE_PORT_FORMAT) << i;
        EXPECT_EQ(sent[i].word(port(0) + 3), 9u) << i;
        EXPECT_EQ(sent[i].word(31), 1u) << i;
    }
    // The driver accepted the second frame, which used the settings up, so the third goes out
    // without them.
    EXPECT_EQ(sent[2].word(port(0) + 2), 0u);
    EXPECT_EQ(sent[2].word(port(0) + 3), 0u);
    EXPECT_EQ(sent[2].word(31), 0u);
    EXPECT_EQ(kx_queue_close(kx, queue), KX_OK);
}

// The audio block is 26 words long. The driver's answer is a failure, and the out-values have to
// be stored all the same.
TEST_F(Queue, AudioBlockAndOutValues)
{
    kx_queue *queue = open(KX_QUEUE_AUDIOOUTPUT);
    driver.script(Answer{KX_ERROR_PARAMETER, {{5, 0x55}, {6, 7}, {8, 0x88}, {9, 0x99}}});
    int queued = 0;
    uint64_t tick = 0, sequence = 0;
    // The 12 among the arguments has no word in the expected block. The 64-bit value is sent low
    // half first, in words 20 and 21.
    EXPECT_EQ(kx_queue_audio(kx, queue, 0xc0, 0x4000, 0x1111222233334444, 7680, 2, 12, 0xa9,
                             &queued, &tick, &sequence),
              KX_ERROR_PARAMETER);
    auto expected = kxtest::empty_block(104, driver.key, kAudio);
    expected[4] = KX_QUEUE_AUDIOOUTPUT;
    expected[7] = 0x4000;
    expected[10] = 7680;
    expected[11] = 0xc0;
    expected[18] = 2;
    expected[19] = 0xa9;
    expected[20] = 0x33334444;
    expected[21] = 0x11112222;
    ASSERT_EQ(driver.requests().size(), 1u);
    EXPECT_EQ(driver.requests()[0].words, expected);
    EXPECT_EQ(queued, 7);
    EXPECT_EQ(tick, 0x0000008800000099u); // word 8 high, word 9 low
    EXPECT_EQ(sequence, 0x55u);
    EXPECT_EQ(kx_queue_close(kx, queue), KX_OK);
}

TEST_F(Queue, ReadyRecord)
{
    kx_queue *queue = open(KX_QUEUE_VIDEOINPUT);
    const Answer answers[] = {
        {KX_OK,
         {{5, 0xc0}, {6, 1}, {7, 2}, {8, 3}, {9, 4}, {10, 5}, {11, 6}, {12, 7}, {13, 8}, {14, 9}}},
        {KX_ERROR_NOTREADY, {{14, 4}}}, // a failure fills the record too
    };
    for (const Answer &answer : answers) {
        driver.clear();
        driver.script(answer);
        // Filled with 0xee so that a field the call leaves alone differs from the expected value.
        // The second answer gives word 14 alone, and the other fields must then read zero.
        kx_queue_readyinfo info;
        std::memset(&info, 0xee, sizeof info);
        EXPECT_EQ(kx_queue_ready(kx, queue, &info), answer.result);
        auto expected = kxtest::empty_block(68, driver.key, kReady);
        expected[4] = KX_QUEUE_VIDEOINPUT;
        ASSERT_EQ(driver.requests().size(), 1u);
        EXPECT_EQ(driver.requests()[0].words, expected);
        // Words missing from the answer read as zero. Returning 64 bits lets the callers shift by
        // 32: with words 6 and 7 as 1 and 2, the tick is 0x100000002.
        auto word = [&answer](unsigned index) -> uint64_t {
            auto it = answer.words.find(index);
            return it == answer.words.end() ? 0 : it->second;
        };
        EXPECT_EQ(info.userdata, word(10) << 32 | word(11));
        EXPECT_EQ(info.tick, word(6) << 32 | word(7));
        // Pairs each 32-bit field with its answer word, so a failure message can name the word.
        const uint32_t fields[] = {info.cookie, info.status,  info.timecode,
                                   info.size,   info.dropped, info.underruns};
        const unsigned words[] = {5, 8, 9, 12, 13, 14};
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(fields[i], word(words[i])) << "word " << words[i];
        // The record as it lies in (little-endian) memory: the two 64-bit
        // values (high word first in the answer), then the six words in
        // answer order.
        const uint64_t in_order[] = {word(10) << 32 | word(11), word(6) << 32 | word(7),
                                     word(8) << 32 | word(5), word(12) << 32 | word(9),
                                     word(14) << 32 | word(13)};
        // The comparison below covers the whole record. Equal sizes of 40 bytes leave no room for
        // padding, whose contents would be unpredictable.
        static_assert(sizeof in_order == sizeof info);
        EXPECT_EQ(std::memcmp(&info, in_order, sizeof info), 0);
    }
    driver.clear();
    EXPECT_EQ(kx_queue_ready(kx, queue, nullptr), KX_ERROR_PARAMETER);
    EXPECT_TRUE(driver.requests().empty());
    EXPECT_EQ(kx_queue_close(kx, queue), KX_OK);
}

TEST_F(Queue, VsyncRecordFillsFourEntriesOfEachArray)
{
    kx_queue *queue = open(KX_QUEUE_VIDEOOUTPUT);
    Answer answer{KX_ERROR_TIMEOUT,
                  {{5, 1}, {6, 0x66}, {7, 0x77}, {44, 0x44}, {45, 0x45}, {46, 0x46}, {47, 0x47}}};
    // The three arrays begin at words 8, 20 and 32, twelve words apart, and four entries of each
    // are filled.
    for (unsigned i = 0; i < 4; ++i) {
        answer.words[8 + i] = 0x800 + i;
        answer.words[20 + i] = 0x2000 + i;
        answer.words[32 + i] = 0x3200 + i;
        answer.words[12 + i] = 0xbad; // words after each array's fourth entry are not read
    }
    driver.script(answer);
    kx_queue_vsyncinfo info;
    std::memset(&info, 0xee, sizeof info);
    EXPECT_EQ(kx_queue_vsyncwait(kx, queue, 3, &info), KX_ERROR_TIMEOUT);
    auto expected = kxtest::empty_block(224, driver.key, kVsync);
    expected[4] = KX_QUEUE_VIDEOOUTPUT;
    expected[5] = 3;
    ASSERT_EQ(driver.requests().size(), 1u);
    EXPECT_EQ(driver.requests()[0].words, expected);
    EXPECT_EQ(info.tick, 0x0000006600000077u);
    EXPECT_EQ(info.field, 1u);
    // Entries from the fifth on must still hold the 0xee pattern: the call leaves them as the
    // caller had them and does not clear them. The timeout result does not stop the first four
    // from being filled.
    for (unsigned i = 0; i < KX_QUEUE_VSYNC_PORTS; ++i) {
        EXPECT_EQ(info.cookie[i], i < 4 ? 0x800 + i : kUntouched) << i;
        EXPECT_EQ(info.timecode[i], i < 4 ? 0x2000 + i : kUntouched) << i;
        EXPECT_EQ(info.portstate[i], i < 4 ? 0x3200 + i : kUntouched) << i;
    }
    EXPECT_EQ(info.clock_high, 0x44u);
    EXPECT_EQ(info.clock_low, 0x45u);
    EXPECT_EQ(info.dropped, 0x46u);
    EXPECT_EQ(info.underruns, 0x47u);
    driver.clear();
    EXPECT_EQ(kx_queue_vsyncwait(kx, queue, 1, nullptr), KX_ERROR_PARAMETER);
    EXPECT_TRUE(driver.requests().empty());
    EXPECT_EQ(kx_queue_close(kx, queue), KX_OK);
}

// Reads back what the queries made during the open found out, so no further request is sent.
TEST_F(Queue, MemoryInfoOfTheThreeRegions)
{
    kx_queue *queue = open(KX_QUEUE_VIDEOOUTPUT);
    struct Case {
        unsigned selector;
        int result;
        void *addr;
        int size, third, start, end;
    };
    void *data = reinterpret_cast<void *>(kMapping + 4096);
    // Selectors 1, 3 and 8 name empty regions, 16 and 48 the one with data; 0x40 is accepted
    // beside 48 but names nothing alone. Mixing regions is refused, as in 17 (16 and 1). The data
    // starts at the mapping plus 4096 and is 16777216 - 4096 = 16773120 bytes long.
    const Case cases[] = {
        {1, KX_OK, nullptr, 0, 5, 0, 0},
        {3, KX_OK, nullptr, 0, 5, 0, 0},
        {8, KX_OK, nullptr, 0, 5, 0, 0},
        {16, KX_OK, data, (1 << 24) - 4096, 5, 4096, 1 << 24},
        {48 | 0x40, KX_OK, data, (1 << 24) - 4096, 5, 4096, 1 << 24},
        {0, 1, nullptr, -1, -1, -1, -1},
        {5, 1, nullptr, -1, -1, -1, -1},
        {17, 1, nullptr, -1, -1, -1, -1},
        {64, 1, nullptr, -1, -1, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selector);
        // Values no successful row produces, so the refused rows can show that nothing was stored.
        void *addr = reinterpret_cast<void *>(1);
        int size = -1, info0 = -1, info1 = -1, info2 = -1;
        EXPECT_EQ(kx_queue_memoryinfo(kx, queue, c.selector, &addr, &size, &info0, &info1, &info2),
                  c.result);
        EXPECT_EQ(addr, c.result == KX_OK ? c.addr : reinterpret_cast<void *>(1));
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(info0, c.third);
        EXPECT_EQ(info1, c.start);
        EXPECT_EQ(info2, c.end);
    }
    // The selector is valid and no value is wanted, which counts as success.
    EXPECT_EQ(kx_queue_memoryinfo(kx, queue, 16, nullptr, nullptr, nullptr, nullptr, nullptr),
              KX_OK);
    EXPECT_TRUE(driver.requests().empty());
    EXPECT_EQ(kx_queue_close(kx, queue), KX_OK);
}

// Every queue function, called on `kx` with `queue`.
std::vector<int> call_every_function(kx_handle kx, kx_queue *queue)
{
    // The arguments are acceptable in themselves, so a refusal comes from the handle or the queue
    // and not from a missing record or array.
    kx_queue_format format{};
    kx_queue_readyinfo ready{};
    kx_queue_vsyncinfo vsync{};
    const uint32_t values[1] = {};
    kx_queue *opened = nullptr;
    int a, b, c;
    uint64_t address;
    void *addr;
    // A braced list is evaluated from left to right, so entry 0 is the result of the open and the
    // close comes second. Called with a live queue of `kx`, the functions after the close would
    // find it closed, so the callers pass queues that must be refused.
    return {
        kx_queue_open(kx, &opened, 0, 1),
        kx_queue_close(kx, queue),
        kx_queue_flush(kx, queue),
        kx_queue_cancel(kx, queue, 1),
        kx_queue_malloc(kx, queue, 4096, 0, 0, &a, &b, &address),
        kx_queue_free(kx, queue, 0x1000),
        kx_queue_available(kx, queue, 0, &a, &b),
        kx_queue_memoryinfo(kx, queue, 16, &addr, &a, &b, &c, &c),
        kx_queue_videoformat(kx, queue, 0, &format),
        kx_queue_videocropping(kx, queue, 0, 0, 0, 0, 0),
        kx_queue_videorender(kx, queue, 0, 0, 0, 0, 0, 0, 0),
        kx_queue_video(kx, queue, 1, 0, 0, 1, values, values, values, 0, 0, &a, &address, &address,
                       0, 0, 0),
        kx_queue_audio(kx, queue, 1, 0, 0, 0, 0, 0, 0, &a, &address, &address),
        kx_queue_ready(kx, queue, &ready),
        kx_queue_vsyncwait(kx, queue, 0, &vsync),
    };
}

TEST(QueueHandles, NullAndSecondBackendHandles)
{
    // Length of the list above. A function added there has to be counted here as well.
    constexpr size_t kFunctions = 15;
    EXPECT_EQ(call_every_function(nullptr, nullptr), std::vector<int>(kFunctions, KX_ERROR_KXNULL));
    RecordingDriver driver;
    driver.device_type = 6; // served by the second backend, which has no queues
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    // Points to something that is not a queue. The handle is checked first, so the result names
    // the handle and not the queue.
    auto fake = reinterpret_cast<kx_queue *>(&driver);
    EXPECT_EQ(call_every_function(kx, fake), std::vector<int>(kFunctions, KX_ERROR_KXMAGIC));
    EXPECT_TRUE(driver.requests().empty());
    kx_close(kx);
}

// An open the handle checks refuse leaves no queue either.
TEST(QueueHandles, RefusedHandlesOpenNothing)
{
    // Real, aligned storage that is not a handle, so a check that reads from it stays within valid
    // memory.
    alignas(16) static unsigned char garbage[4096] = {};
    int marker = 0;
    for (kx_handle kx : {kx_handle{}, reinterpret_cast<kx_handle>(garbage)}) {
        // A non-null start value, so that nullptr afterwards must have been stored by the refused
        // open.
        kx_queue *queue = reinterpret_cast<kx_queue *>(&marker);
        EXPECT_EQ(kx_queue_open(kx, &queue, KX_QUEUE_VIDEOOUTPUT, 0),
                  kx ? KX_ERROR_KXMAGIC : KX_ERROR_KXNULL);
        EXPECT_EQ(queue, nullptr);
    }
}

// A queue is valid only while open and only on the handle it was opened with. `foreign` is open
// throughout, but belongs to another handle.
TEST_F(Queue, ClosedNullAndForeignQueuesAreRefused)
{
    kx_queue *closed = open(KX_QUEUE_VIDEOOUTPUT);
    ASSERT_EQ(kx_queue_close(kx, closed), KX_OK);
    RecordingDriver other_driver;
    kx_handle other = other_driver.open();
    other_driver.script(KX_OK);
    kx_queue *foreign = nullptr;
    ASSERT_EQ(kx_queue_open(other, &foreign, KX_QUEUE_VIDEOOUTPUT, 1), KX_OK);

    for (kx_queue *queue : {closed, static_cast<kx_queue *>(nullptr), foreign}) {
        driver.clear();
        // Without this answer the open at the head of the list would succeed, leave a queue on
        // `kx` and send more than one request.
        driver.script(KX_ERROR_ALREADY_OPENED); // the open of the list
        auto results = call_every_function(kx, queue);
        EXPECT_EQ(results[0], KX_ERROR_ALREADY_OPENED);
        EXPECT_EQ(std::vector<int>(results.begin() + 1, results.end()),
                  std::vector<int>(results.size() - 1, KX_ERROR_PARAMETER));
        EXPECT_EQ(driver.requests().size(), 1u); // the open alone
    }
    // Succeeds on its own handle, so the close attempted through `kx` did not end the queue.
    EXPECT_EQ(kx_queue_close(other, foreign), KX_OK);
    kx_close(other);
}

// An application that opens queues and closes its handle without closing
// them does not grow (heap as glibc counts it; the sanitizers' allocators
// report nothing here, so they cannot fail it, but their leak checker can).
TEST(QueueHandles, QueuesLeftOpenGoWithTheHandle)
{
    RecordingDriver driver;
    // Bytes currently allocated from the heap, for the whole process.
    auto in_use = [] { return mallinfo2().uordblks; };
    // One life of a handle: open it, open three queues and close it with the queues still open.
    // The driver's recorded requests are cleared too, as they would otherwise pile up and count as
    // growth.
    auto cycle = [&driver] {
        kx_handle kx = driver.open();
        ASSERT_NE(kx, nullptr);
        kx_queue *queue = nullptr;
        for (int type : {KX_QUEUE_AUDIOINPUT, KX_QUEUE_VIDEOINPUT, KX_QUEUE_AUDIOOUTPUT})
            ASSERT_EQ(kx_queue_open(kx, &queue, type, 0), KX_OK);
        EXPECT_EQ(kx_close(kx), KX_OK);
        driver.clear();
    };
    // The first round is run before measuring, so memory allocated once and then kept is part of
    // the starting value.
    cycle();
    const size_t before = in_use();
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round)
        cycle();
    // Kept, the 600 records (some 480 bytes each) would be near 300 KB.
    EXPECT_LT(in_use(), before + 100 * 1000) << kRounds * 3 << " queue records kept";
}

} // namespace
