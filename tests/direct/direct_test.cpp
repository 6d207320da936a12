// The Direct API's checks and request blocks on the recording driver.
#include "support/driver_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kxtest::Answer;
using kxtest::DriverTest;
using kxtest::RecordingDriver;
using kxtest::Request;

// Command numbers: `kJack` and `kQuery` select the set-up answers in answer_for, the others build
// expected blocks or filter what was sent.
constexpr unsigned kDirect = 150, kDirectStatus = 151, kDma = 77, kJack = 102, kQuery = 74;
constexpr uint32_t kJackQuery = 4;
constexpr int kMaxChunkQuery = 65561;

// What the board answers about the jack.
struct Geometry {
    uint32_t mode = 0x40000000; // frame storage, 8-bit 4:2:2
    uint32_t xsize = 64, ysize = 8, interlace = 1;
    uint32_t alignment = 256;
    uint32_t channels = 0;
    int max_chunk = 0; // 0: the query is not implemented
};

// The answer a board with `g` gives to `request` of an instance's set-up.
Answer answer_for(const Request &request, const Geometry &g)
{
    // A jack query names its element in word 6 and gets the value back in word 12. An element
    // without a case here falls through to the default answer at the end.
    if (request.command() == kJack && request.word(4) == kJackQuery) {
        switch (request.word(6)) {
        case KX_QUERY_MODE_CURRENT: return Answer{KX_OK, {{12, g.mode}}};
        case KX_QUERY_RASTER_XSIZE:
        case KX_QUERY_STORAGE_XSIZE: return Answer{KX_OK, {{12, g.xsize}}};
        case KX_QUERY_RASTER_YSIZE:
        case KX_QUERY_STORAGE_YSIZE: return Answer{KX_OK, {{12, g.ysize}}};
        case KX_QUERY_RASTER_FPS: return Answer{KX_OK, {{12, 25}}};
        case KX_QUERY_RASTER_INTERLACE: return Answer{KX_OK, {{12, g.interlace}}};
        case KX_QUERY_AUDIOCHANNELS: return Answer{KX_OK, {{12, g.channels}}};
        }
    }
    // A board query names its element in word 4 and is answered in word 6, unlike the jack query
    // above.
    if (request.command() == kQuery && request.word(4) == KX_QUERY_DMAALIGNMENT)
        return Answer{KX_OK, {{6, g.alignment}}};
    // A `max_chunk` of 0 turns into an error status, so a test can set up an instance on a board
    // that refuses this query.
    if (request.command() == kQuery && request.word(4) == static_cast<uint32_t>(kMaxChunkQuery))
        return g.max_chunk ? Answer{KX_OK, {{6, static_cast<uint32_t>(g.max_chunk)}}}
                           : Answer{KX_ERROR_NOTIMPLEMENTED};
    // An answer without values counts as success. The tests rely on that when they script
    // `Answer{}` for a chunk that must pass.
    return Answer{};
}

class Direct : public DriverTest {
protected:
    // Sets an instance up on a board of geometry `g`: the requests of the
    // set-up are learnt from a first run, then answered from `g`.
    int init(kx_direct_handle *pdirect, int jack, int buffercount, int flags,
             const Geometry &g = {})
    {
        // Scripted answers are taken in the order of the requests, so this needs to know what the
        // set-up asks and when. The first run finds that out with unscripted answers; the second
        // meets the same sequence with the values of `g`.
        driver.clear();
        kx_direct_handle probe = nullptr;
        if (kx_direct_init(kx, &probe, "ZAQ", jack, buffercount, flags) == KX_OK)
            kx_direct_free(kx, probe);
        std::vector<Request> setup = driver.requests();
        setup.pop_back(); // the free's stop
        driver.clear();
        // One answer is queued for each learnt request, at the same position. If the second run
        // asked in another order, the values would land on the wrong queries.
        for (const Request &request : setup)
            driver.script(answer_for(request, g));
        int result = kx_direct_init(kx, pdirect, "ZAQ", jack, buffercount, flags);
        // Drops the set-up's requests, so that a test finds its own first request at index 0 and
        // can check for an empty list.
        driver.clear();
        return result;
    }
    void TearDown() override
    {
        // The frees need `kx`, so they come before the base class's teardown. Their results are
        // not checked: a null handle from a failed make is just refused.
        for (kx_direct_handle d : instances)
            kx_direct_free(kx, d);
        DriverTest::TearDown();
    }
    // Uses EXPECT because ASSERT cannot leave a function that returns a value. After a failed
    // set-up the test therefore goes on with whatever handle init left.
    kx_direct_handle make(int jack, int buffercount = 4, int flags = 0, const Geometry &g = {})
    {
        kx_direct_handle d = nullptr;
        EXPECT_EQ(init(&d, jack, buffercount, flags, g), KX_OK);
        instances.push_back(d);
        return d;
    }
    // A host buffer aligned to 4096 bytes, kept for the test.
    uint8_t *host(size_t bytes)
    {
        // The spare 4096 bytes leave room for rounding the start up: storage at 0x1010 gives
        // (0x1010 + 0xfff) & ~0xfff = 0x2000. At most 4095 bytes are skipped, so `bytes` remain.
        // When `buffers` grows, the inner vectors are moved with their storage, and pointers
        // handed out earlier stay valid.
        buffers.emplace_back(bytes + 4096);
        auto at = reinterpret_cast<uintptr_t>(buffers.back().data());
        return reinterpret_cast<uint8_t *>((at + 4095) & ~uintptr_t{4095});
    }
    // Builds the complete block expected for a `kDirect` request: the jack in word 4, the
    // subcommand in word 5, then the given words. Words not listed keep the values of the empty
    // block, so comparing whole blocks also catches a word that was set unexpectedly.
    std::vector<uint32_t> service(uint32_t jack, uint32_t sub,
                                  std::initializer_list<std::pair<unsigned, uint32_t>> words)
    {
        auto block = kxtest::empty_block(64, driver.key, kDirect);
        block[4] = jack;
        block[5] = sub;
        for (auto [index, value] : words)
            block[index] = value;
        return block;
    }

    // Handles that TearDown frees. A test that frees one itself must take it out first.
    std::vector<kx_direct_handle> instances;
    std::vector<std::vector<uint8_t>> buffers;
};

TEST_F(Direct, InitRefusals)
{
    // Starts as a non-null value that is never dereferenced. The null check after the loop then
    // shows that a refused init clears the caller's handle.
    kx_direct_handle d = reinterpret_cast<kx_direct_handle>(this);
    struct Case {
        kx_direct_handle *pdirect;
        const char *mode;
        int jack, buffercount;
        int result;
    };
    // Five buffers are refused here while four are accepted below. Of the mode suffixes, "/AUDIO"
    // is recognised but not implemented, whereas an unknown or empty suffix is a parameter error.
    const Case cases[] = {
        {nullptr, "ZAQ", 0, 1, KX_ERROR_PARAMETER},
        {&d, nullptr, 0, 1, KX_ERROR_PARAMETER},
        {&d, "ZAQ", 0, 5, KX_ERROR_PARAMETER},
        {&d, "ZAQ", 0, -1, KX_ERROR_PARAMETER},
        {&d, "ZAQ", 16, 1, KX_ERROR_JACK_INVALID},
        {&d, "ZAQ", -1, 1, KX_ERROR_JACK_INVALID},
        {&d, "XYZ", 0, 1, KX_ERROR_PARAMETER},
        {&d, "ZA", 0, 1, KX_ERROR_PARAMETER},
        {&d, "ZAQ/AUDIO", 0, 1, KX_ERROR_NOTIMPLEMENTED},
        {&d, "ZAQ/PICTURE", 0, 1, KX_ERROR_PARAMETER},
        {&d, "ZAQ/", 0, 1, KX_ERROR_PARAMETER},
    };
    for (const Case &c : cases) {
        driver.clear();
        EXPECT_EQ(kx_direct_init(kx, c.pdirect, c.mode, c.jack, c.buffercount, 0), c.result)
            << (c.mode ? c.mode : "NULL") << " " << c.jack << " " << c.buffercount;
        // Looks at the Direct service alone: no refused case may reach it, whatever other queries
        // were made.
        EXPECT_TRUE(driver.sent(kDirect).empty());
    }
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(kx_direct_init(nullptr, &d, "ZAQ", 0, 1, 0), KX_ERROR_KXNULL);

    // "ZAQ/VIDEO" and "ZAQ" are video instances; the storage mode decides the rest.
    for (const char *mode : {"ZAQ", "ZAQ/VIDEO"}) {
        ASSERT_EQ(kx_direct_init(kx, &d, mode, 2, 4, 0), KX_OK) << mode;
        EXPECT_EQ(kx_direct_free(kx, d), KX_OK);
    }
    // The storage mode comes from the board's answer, not from the caller, so these refusals need
    // a scripted geometry.
    Geometry bottom_up;
    bottom_up.mode = 0x80000000;
    EXPECT_EQ(init(&d, 0, 1, 0, bottom_up), KX_ERROR_DIRECT_STORAGEMODE_INVALID);
    EXPECT_EQ(init(&d, 0, 1, KX_DIRECT_FLAG_FIELD),
              KX_ERROR_DIRECT_STORAGEMODE_INVALID); // frame storage
    // Mode 0 lacks the 0x40000000 bit of the default geometry, and the same field flag that was
    // just refused is now accepted.
    Geometry field_storage;
    field_storage.mode = 0;
    ASSERT_EQ(init(&d, 0, 1, KX_DIRECT_FLAG_FIELD, field_storage), KX_OK);
    EXPECT_EQ(kx_direct_free(kx, d), KX_OK);
}

// Binding is bookkeeping on the host: the last check finds no driver request after all these
// calls. The order matters, since later calls depend on what earlier ones left bound.
TEST_F(Direct, BindingRules)
{
    kx_direct_handle d = make(0, 2);
    uint8_t *memory = host(4096);
    struct Case {
        int index;
        void *addr;
        int size;
        int result;
    };
    // Both address and size must be multiples of the board's alignment of 256: `memory + 16`
    // breaks the first, 300 = 256 + 44 the second. The last two cases are the same call twice, and
    // the first one's success is what makes the second fail.
    const Case cases[] = {
        {2, memory, 256, KX_ERROR_DIRECT_BUFFER_INDEX},
        {-1, memory, 256, KX_ERROR_DIRECT_BUFFER_INDEX},
        {0, nullptr, 256, KX_ERROR_BUFFER_NULL},
        {0, memory, 0, KX_ERROR_BUFFERSIZE},
        {0, memory + 16, 256, KX_ERROR_BUFFER_NOTALIGNED},
        {0, memory, 300, KX_ERROR_BUFFER_NOTALIGNED},
        {0, memory, 256, KX_OK},
        {0, memory, 256, KX_ERROR_DIRECT_BUFFER_ALREADY_BOUND},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kx_direct_bind_buffer(kx, d, c.index, c.addr, c.size), c.result)
            << c.index << " " << c.size;

    kx_direct_timecode timecode{};
    // The undersized structure is accepted without an error. That nothing was bound shows in the
    // next call, which would otherwise answer that a timecode is already bound.
    timecode.size = 191;
    EXPECT_EQ(kx_direct_bind_timecode(kx, d, 0, &timecode), KX_OK); // too small: not bound
    timecode.size = 192;
    EXPECT_EQ(kx_direct_bind_timecode(kx, d, 0, &timecode), KX_OK);
    EXPECT_EQ(kx_direct_bind_timecode(kx, d, 0, &timecode), KX_ERROR_DIRECT_TIMECODE_ALREADY_BOUND);
    EXPECT_EQ(kx_direct_bind_timecode(kx, d, 1, nullptr), KX_ERROR_BUFFER_NULL);

    // Without captures the lambda converts to the plain function pointer that the binding takes.
    auto callback = [](kx_direct_handle, int, int) {};
    EXPECT_EQ(kx_direct_bind_anc_callback(kx, d, 0, nullptr), KX_ERROR_BUFFER_NULL);
    EXPECT_EQ(kx_direct_bind_anc_callback(kx, d, 0, callback), KX_OK);
    EXPECT_EQ(kx_direct_bind_anc_callback(kx, d, 0, callback), KX_ERROR_DIRECT_ANC_ALREADY_BOUND);
    EXPECT_EQ(kx_direct_bind_audio(kx, d, 0, memory, 256), KX_ERROR_TRANSFER_NOAUDIO);

    // Index 1 is within the two buffers but never had memory bound, which is a different error
    // from an index out of range.
    EXPECT_EQ(kx_direct_unbind(kx, d, 1), KX_ERROR_DIRECT_BUFFER_NOT_BOUND);
    EXPECT_EQ(kx_direct_unbind(kx, d, 0), KX_OK);
    EXPECT_EQ(kx_direct_bind_buffer(kx, d, 0, memory, 512), KX_OK); // free again after unbinding
    EXPECT_TRUE(driver.requests().empty());
}

// A display takes four requests: subcommand 7 gets a frame, subcommand 6 asks where its parts lie,
// a DMA moves the data and subcommand 4 hands the frame back. The frame number from the first
// answer ties the steps together.
TEST_F(Direct, DisplaySendsTheFrameThroughTheDirectService)
{
    kx_direct_handle d = make(2, 1);
    // A 64 by 8 raster of 8-bit 4:2:2 takes 2 bytes a pixel, 64 * 8 * 2 = 1024, so the buffer
    // holds exactly one frame.
    uint8_t *memory = host(1024);
    for (int i = 0; i < 1024; ++i)
        memory[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(kx_direct_bind_buffer(kx, d, 0, memory, 1024), KX_OK);
    int called = -1;
    // The callback cannot capture, so it reaches the local `called` through a static pointer,
    // which is set anew on each run of the test.
    static int *seen;
    seen = &called;
    ASSERT_EQ(kx_direct_bind_anc_callback(kx, d, 0,
                                          [](kx_direct_handle, int, int tick) { *seen = tick; }),
              KX_OK);

    // Words 9, 10 and 11 come back as `dropped`, `available` and `tick` of the info; word 9 is
    // also what the callback receives. Word 14 is the frame number that the following requests
    // must repeat.
    driver.script(Answer{KX_OK, {{9, 300}, {10, 1}, {11, 2}, {14, 3}}});      // the frame
    // The part lies at 0x10000 on the board and has 1024 bytes; both values must turn up in the
    // DMA request, in words 9 and 6.
    driver.script(Answer{KX_OK, {{7, 0x10000}, {8, 1024}, {9, 0}, {10, 0}}}); // its parts
    kx_direct_info info{};
    info.size = sizeof info;
    info.when = 310;
    ASSERT_EQ(kx_direct_display(kx, d, 0, KX_DIRECT_FRAME_WAIT, &info), KX_OK);
    EXPECT_EQ(info.dropped, 300);
    EXPECT_EQ(info.available, 1);
    EXPECT_EQ(info.tick, 2);
    EXPECT_EQ(called, 300);

    auto requests = driver.requests();
    ASSERT_EQ(requests.size(), 4u);
    // `when` travels in word 8 and the frame's byte count in word 9, followed by the raster's
    // width, height and storage mode as learnt in the set-up.
    EXPECT_EQ(requests[0].words,
              service(2, 7, {{7, 1}, {8, 310}, {9, 1024}, {11, 64}, {12, 8}, {13, 0x40000000}}));
    EXPECT_EQ(requests[1].words, service(2, 6, {{14, 3}}));
    // The 64-bit host address is split over words 4 and 5, low half first. Words 7 and 16 tell the
    // direction: 0 and 0x20000 here, 1 and 0x40000 when recording.
    auto dma = kxtest::empty_block(80, driver.key, kDma);
    const auto address = reinterpret_cast<uintptr_t>(memory);
    dma[4] = static_cast<uint32_t>(address);
    dma[5] = static_cast<uint32_t>(uint64_t{address} >> 32);
    dma[6] = 1024;
    dma[8] = 8;
    dma[9] = 0x10000;
    dma[16] = 0x20000;
    EXPECT_EQ(requests[2].words, dma);
    EXPECT_EQ(requests[3].words, service(2, 4, {{7, 1}, {14, 3}}));

    // A frame larger than the bound buffer is refused and handed back unplayed.
    driver.clear();
    driver.script(Answer{});
    driver.script(Answer{KX_OK, {{7, 0x10000}, {8, 1024}, {9, 0}, {10, 4}}});
    // `info.when` still holds 310 from above, but with this size it must not be read: word 8 of
    // the request stays 0.
    info.size = 131;                                         // too small to carry `when`
    EXPECT_EQ(kx_direct_display(kx, d, 0, 0, &info), KX_OK); // frame storage: one part
    EXPECT_EQ(driver.requests().at(0).word(8), 0u);
    driver.clear();
    driver.script(Answer{});
    // 1028 bytes are 4 more than the buffer holds. The size is known only from this second answer,
    // when the frame is already taken, so it must still be given back.
    driver.script(Answer{KX_OK, {{7, 0x10000}, {8, 1028}}});
    EXPECT_EQ(kx_direct_display(kx, d, 0, 0, nullptr), KX_ERROR_BUFFERSIZE);
    requests = driver.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The hand-back follows the parts query directly, with no DMA between them. Word 7 is not 1 as
    // it is after a completed transfer.
    EXPECT_EQ(requests[2].words, service(2, 4, {{14, 0}}));
}

TEST_F(Direct, FrameChecks)
{
    // Jack 0 gives an output instance and jack 1 an input one; the direction cases below rest on
    // that.
    kx_direct_handle out = make(0, 2), in = make(1, 1), fields = nullptr;
    Geometry field_storage;
    field_storage.mode = 0;
    fields = make(2, 1, KX_DIRECT_FLAG_FIELD, field_storage);
    uint8_t *memory = host(1024);
    ASSERT_EQ(kx_direct_bind_buffer(kx, out, 0, memory, 1024), KX_OK);
    ASSERT_EQ(kx_direct_bind_buffer(kx, in, 0, memory, 1024), KX_OK);
    ASSERT_EQ(kx_direct_bind_buffer(kx, fields, 0, memory, 1024), KX_OK);
    struct Case {
        kx_direct_handle d;
        bool record;
        int index, flags;
        int result;
    };
    // Index 1 of `out` is in range but unbound, index 2 is out of range. A single field is refused
    // on frame storage, and both fields together are refused even on a field instance.
    const Case cases[] = {
        {out, true, 0, 0, KX_ERROR_WRONGMODE},
        {in, false, 0, 0, KX_ERROR_WRONGMODE},
        {out, false, 1, 0, KX_ERROR_DIRECT_BUFFER_NOT_BOUND},
        {out, false, 2, 0, KX_ERROR_DIRECT_BUFFER_INDEX},
        {out, false, 0, 2, KX_ERROR_PARAMETER},
        {out, false, 0, KX_DIRECT_FRAME_FIELD1, KX_ERROR_WRONGMODE},
        {fields, false, 0, KX_DIRECT_FRAME_FIELD1 | KX_DIRECT_FRAME_FIELD2, KX_ERROR_PARAMETER},
        {nullptr, false, 0, 0, KX_ERROR_DIRECT_NULL},
    };
    for (const Case &c : cases) {
        const int result = c.record ? kx_direct_record(kx, c.d, c.index, c.flags, nullptr)
                                    : kx_direct_display(kx, c.d, c.index, c.flags, nullptr);
        EXPECT_EQ(result, c.result) << c.index << " " << c.flags;
    }
    // Every case was refused before the driver was asked for a frame, so nothing has to be handed
    // back.
    EXPECT_TRUE(driver.requests().empty());
    // A field instance asks for one field.
    ASSERT_EQ(kx_direct_display(kx, fields, 0, KX_DIRECT_FRAME_FIELD2, nullptr), KX_OK);
    auto frame = driver.sent(kDirect).at(0);
    EXPECT_EQ(frame.word(7), static_cast<uint32_t>(KX_DIRECT_FRAME_FIELD2));
    EXPECT_EQ(frame.word(12), 4u); // half the height
    EXPECT_EQ(frame.word(10), 0u); // and one part
}

TEST_F(Direct, RecordReadsTheFrameAndItsTimecode)
{
    kx_direct_handle d = make(1, 1);
    uint8_t *memory = host(1024);
    ASSERT_EQ(kx_direct_bind_buffer(kx, d, 0, memory, 1024), KX_OK);
    kx_direct_timecode timecode{};
    // The size has to be set before binding: too small a value would be accepted silently and
    // leave `ltc` untouched.
    timecode.size = sizeof timecode;
    ASSERT_EQ(kx_direct_bind_timecode(kx, d, 0, &timecode), KX_OK);
    // Word 15 of the frame's answer is the timecode that ends up in `ltc`; word 14 is again the
    // frame number.
    driver.script(Answer{KX_OK, {{9, 5}, {14, 1}, {15, 0x10203040}}});
    driver.script(Answer{KX_OK, {{7, 0x20000}, {8, 1024}}});
    ASSERT_EQ(kx_direct_record(kx, d, 0, 0, nullptr), KX_OK);
    EXPECT_EQ(timecode.ltc, 0x10203040u);
    auto dma = driver.sent(kDma).at(0);
    EXPECT_EQ(dma.word(7), 1u);
    EXPECT_EQ(dma.word(16), 0x40000u);
    EXPECT_EQ(dma.word(9), 0x20000u);
    // The hand-back is the last request to the service, after the DMA, with word 7 set to 1 for a
    // completed frame.
    EXPECT_EQ(driver.sent(kDirect).back().words, service(1, 4, {{7, 1}, {14, 1}}));
}

TEST_F(Direct, DmaInChunks)
{
    Geometry g;
    // Without this limit the transfers below would not be split at 4096 bytes.
    g.max_chunk = 4096;
    kx_direct_handle d = make(0, 1, 0, g);
    uint8_t *memory = host(64 * 1024);
    int results[8] = {};
    int chunks = -1;
    // 3 * 4096 + 100 = 12388 bytes make three full chunks and a last one of 100. The remainder
    // need not be a multiple of the alignment.
    ASSERT_EQ(kx_direct_dma(kx, d, 0, memory, 0x1000, 3 * 4096 + 100, nullptr, results, &chunks),
              KX_OK);
    EXPECT_EQ(chunks, 4);
    auto sent = driver.sent(kDma);
    ASSERT_EQ(sent.size(), 4u);
    const uint32_t sizes[] = {4096, 4096, 4096, 100};
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].word(6), sizes[i]);
        // Word 8 is 24, which is 8 with 16 added, on the chunks that have a successor, and plain 8
        // on the last.
        EXPECT_EQ(sent[i].word(8), i < 3 ? 24u : 8u);
        EXPECT_EQ(sent[i].word(9), 0x1000 + i * 4096);
        EXPECT_EQ(uint64_t{sent[i].word(5)} << 32 | sent[i].word(4),
                  reinterpret_cast<uintptr_t>(memory) + i * 4096);
        EXPECT_EQ(sent[i].word(7), 0u);
        EXPECT_EQ(sent[i].word(16), 0x20000u);
    }

    // At most eight chunks: the rest is cut short and the count tells.
    driver.clear();
    // Ten chunks are asked for and eight are sent, 32768 of 40960 bytes, yet the result is KX_OK.
    // A caller must compare the count to notice. The results array may be null.
    ASSERT_EQ(kx_direct_dma(kx, d, 1, memory, 0, 10 * 4096, nullptr, nullptr, &chunks), KX_OK);
    EXPECT_EQ(chunks, 8);
    EXPECT_EQ(driver.sent(kDma).size(), 8u);
    // The eighth chunk is marked as the last one, although the requested size goes on.
    EXPECT_EQ(driver.sent(kDma).back().word(8), 8u);

    // The first failing chunk ends the transfer.
    driver.clear();
    driver.script(Answer{});
    driver.script(Answer{KX_ERROR_TRANSFER});
    EXPECT_EQ(kx_direct_dma(kx, d, 1, memory, 0, 4 * 4096, nullptr, results, &chunks),
              KX_ERROR_TRANSFER);
    // The count includes the chunk that failed, so `results` is filled up to index 1; the
    // remaining two chunks are not sent.
    EXPECT_EQ(chunks, 2);
    EXPECT_EQ(results[0], KX_OK);
    EXPECT_EQ(results[1], KX_ERROR_TRANSFER);

    // On the caller's records each chunk is posted on its own and left running.
    driver.clear();
    // One record per chunk, for the maximum of eight: each chunk needs its own because several are
    // under way at once.
    std::vector<kx_overlapped_record> records(8);
    driver.script(Answer{KX_OK, {}, {}, KX_DRIVER_PENDING});
    driver.script(Answer{KX_OK, {}, {}, KX_DRIVER_PENDING});
    EXPECT_EQ(kx_direct_dma(kx, d, 1, memory, 0, 2 * 4096, records.data(), results, &chunks),
              KX_ACTIVE);
    EXPECT_EQ(chunks, 2);
    EXPECT_EQ(results[0], KX_ACTIVE);
    // Word 9 of the second record is the board offset of the second chunk, 1 * 4096, so every
    // record carries its own request.
    EXPECT_EQ(records[1].temp[9], 4096u);
    // Both chunks are completed here, before `records` goes out of scope.
    EXPECT_EQ(kx_memory_dma_ready(kx, &records[0], KX_ACTIVE), KX_OK);
    EXPECT_EQ(kx_memory_dma_ready(kx, &records[1], KX_ACTIVE), KX_OK);
}

TEST_F(Direct, TheLargestChunkFallsBackToTheAlignment)
{
    // The set-up succeeds although the board refuses the chunk query. The 4096 bytes then go in a
    // single chunk, not in sixteen of the 256-byte alignment.
    kx_direct_handle d = make(0, 1); // query not implemented, alignment 256
    uint8_t *memory = host(4096);
    int chunks = 0;
    ASSERT_EQ(kx_direct_dma(kx, d, 0, memory, 0, 4096, nullptr, nullptr, &chunks), KX_OK);
    EXPECT_EQ(chunks, 1);
}

TEST_F(Direct, SyncStatusAndFree)
{
    kx_direct_handle d = make(3, 2);
    EXPECT_EQ(kx_direct_sync(kx, d, 0, 1), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_direct_sync(kx, d, 2, 0), KX_ERROR_DIRECT_BUFFER_INDEX);
    EXPECT_EQ(kx_direct_sync(kx, d, 1, KX_DIRECT_SYNC_WAIT), KX_ERROR_DIRECT_BUFFER_SYNC);

    kx_direct_info info{};
    EXPECT_EQ(kx_direct_status(kx, d, nullptr), KX_ERROR_BUFFER_NULL);
    // One byte below the minimum is refused, the minimum itself is enough for all the fields
    // checked below.
    info.size = KX_DIRECT_INFO_MIN_SIZE - 1;
    EXPECT_EQ(kx_direct_status(kx, d, &info), KX_ERROR_BUFFERSIZE);
    info.size = KX_DIRECT_INFO_MIN_SIZE;
    // The status answer starts at word 5, whereas the answer to a frame request carries its
    // counters from word 9 on.
    driver.script(Answer{KX_OK, {{5, 7}, {6, 2}, {7, 900}, {8, 40}, {9, 1}}});
    ASSERT_EQ(kx_direct_status(kx, d, &info), KX_OK);
    EXPECT_EQ(info.dropped, 7);
    EXPECT_EQ(info.available, 2);
    EXPECT_EQ(info.tick, 900);
    EXPECT_EQ(info.frames, 40);
    EXPECT_EQ(info.reserved5, 1);
    auto status = kxtest::empty_block(104, driver.key, kDirectStatus);
    status[4] = 3;
    // This is the first request recorded since the set-up, so the refused sync and status calls
    // above sent nothing.
    EXPECT_EQ(driver.requests().at(0).words, status);

    driver.clear();
    // The handle is freed in the test itself, so TearDown must not find it again.
    instances.clear();
    ASSERT_EQ(kx_direct_free(kx, d), KX_OK);
    EXPECT_EQ(driver.requests().at(0).words, service(3, 1, {}));
    driver.clear();
    EXPECT_EQ(kx_direct_free(kx, d), KX_ERROR_DIRECT_INVALID);
    EXPECT_EQ(kx_direct_status(kx, d, &info), KX_ERROR_DIRECT_INVALID);
    // The null address and zero size would be errors too; the answer shows that the handle is
    // checked before them.
    EXPECT_EQ(kx_direct_bind_buffer(kx, d, 0, nullptr, 0), KX_ERROR_DIRECT_INVALID);
    EXPECT_EQ(kx_direct_free(kx, nullptr), KX_ERROR_DIRECT_NULL);
    // With both arguments null the missing `kx` is reported, so it is checked before the handle.
    EXPECT_EQ(kx_direct_free(nullptr, nullptr), KX_ERROR_KXNULL);
    EXPECT_TRUE(driver.requests().empty());
}

TEST_F(Direct, TracedUnderTheDirectFlag)
{
    kx_close(kx);
    // The flags are set between closing and opening, so that the new handle traces. `kx` is
    // replaced in the fixture, and TearDown works on the new one.
    driver.trace_flags = KX_TRACE_DIRECT;
    kx = driver.open();
    kx_direct_handle d = make(1, 2);
    driver.clear();
    EXPECT_EQ(kx_direct_unbind(kx, d, 0), KX_ERROR_DIRECT_BUFFER_NOT_BOUND);
    kx_direct_handle other = nullptr;
    EXPECT_EQ(kx_direct_initex(kx, &other, "ZAQ/AUDIO", 1, 1, 0x10, 0xab), KX_ERROR_NOTIMPLEMENTED);
    // Compares the complete list, so a line left over from the set-up would fail the test. Jack,
    // index and count are printed in decimal, flags and data in hexadecimal.
    EXPECT_EQ(
        driver.trace_lines(),
        (std::vector<std::string>{
            std::string("kx_direct_unbind(jack:1,bufferindex:0) = ") +
                kx_geterrortext(KX_ERROR_DIRECT_BUFFER_NOT_BOUND) + "\n",
            std::string(
                "kx_direct_initex(mode:ZAQ/AUDIO,jack:1,buffercount:1,flags:0x10,data:0xab) = ") +
                kx_geterrortext(KX_ERROR_NOTIMPLEMENTED) + "\n"}));
}

TEST_F(Direct, UnsupportedBindingsAnswerAtOnce)
{
    // Neither a null `kx` nor a null instance changes the answer: these calls refuse without
    // checking their arguments.
    const int results[] = {
        kx_direct_bind_opengl(nullptr, nullptr, 0, 0),
        kx_direct_bind_cuda_devptr(nullptr, nullptr, 0, 0, 0),
        kx_direct_bind_cuda_array(nullptr, nullptr, 0, nullptr),
        kx_direct_bind_d3d9surface(nullptr, nullptr, 0, nullptr),
        kx_direct_bind_d3d10resource(kx, nullptr, 0, nullptr),
        kx_direct_bind_d3d11resource(kx, nullptr, 0, nullptr),
        kx_direct_bind_physical(kx, nullptr, 0, 0, 0),
        kx_direct_write_marker(kx, nullptr, 0, 0),
    };
    for (int result : results)
        EXPECT_EQ(result, KX_ERROR_NOTSUPPORTED);
    EXPECT_TRUE(driver.requests().empty());
}

// Uses a driver of its own instead of the fixture, because the device type has to be set before
// the handle is opened.
TEST(DirectBackend, TheSecondBackendServesInstancesToo)
{
    RecordingDriver driver;
    driver.device_type = 6;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    kx_direct_handle d = nullptr;
    ASSERT_EQ(kx_direct_init(kx, &d, "ZAQ", 1, 1, 0), KX_OK);
    kx_direct_info info{};
    info.size = sizeof info;
    driver.clear();
    EXPECT_EQ(kx_direct_status(kx, d, &info), KX_OK);
    EXPECT_EQ(kx_direct_free(kx, d), KX_OK);
    // One request for the status and one for the stop that the free sends.
    EXPECT_EQ(driver.requests().size(), 2u);
    kx_close(kx);
}

} // namespace
