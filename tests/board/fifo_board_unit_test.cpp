// The virtual board's FIFOs driven with raw request blocks: the ring, its
// layout, run control, the loopback cable and the faults, below the
// library's FIFO calls.
#include "core/handle.h"
#include "support/virtual_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>
#include <utility>
#include <vector>

namespace {

constexpr int kFifoCommand = 54, kStatusCommand = 55, kConfigCommand = 60, kJackCommand = 102,
              kMemorySetupCommand = 106, kLayoutCommand = 107;
enum : uint32_t {
    kGet = 1,
    kPut = 2,
    kCreate = 3,
    kReset = 4,
    kClose = 5,
    kWait = 6,
    kVsync = 7,
    kStart = 8,
    kStop = 9,
    kFlagbase = 11,
    kTick = 12,
    kSanity = 13,
    kSanityLevel = 14,
    kAncLayout = 16,
    kMemoryMode = 17,
};
enum : uint32_t {
    kPartInfo = 0,
    kPartAncList = 1,
    kPartAudio = 2,
    kPartVideo = 3,
    kPartVideo2 = 5
};

constexpr uint32_t kInfoMarker = 0xfeedf00d;
constexpr uint32_t kTagLtc = 0x0443544c, kTagVitc = 0x04435456, kTagTick = 0x044b4354;
constexpr uint32_t kTagAnc = 0x434e41;
constexpr uint64_t kGeneralBytes = uint64_t{16} << 20;

struct Reply {
    int result;
    std::vector<uint32_t> w;
};

using Words = std::initializer_list<std::pair<size_t, uint32_t>>;

class FifoBoard : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("ZAQ_VIRTUAL", "state=none,clock=fast", 1);
        kxtest::reset_card();
        kx = kx_open("PCI");
        ASSERT_NE(kx, nullptr);
        // The transport sends FIFO commands only on a jack whose FIFO slot
        // is in use, as the library's FIFO creation makes it.
        for (auto &slot : kx->fifo)
            slot.in_use = 1;
        ASSERT_EQ(kx_mapmem_init(kx, 0, 0, 1), KX_OK);
        void *first = nullptr;
        ASSERT_EQ(kx_mapmem_headeroffset(kx, 4096, &first), KX_OK);
        base = static_cast<uint8_t *>(first) - 4096;
    }
    void TearDown() override
    {
        if (kx) {
            kx_mapmem_exit(kx, 0, 0, 1);
            kx_close(kx);
        }
        setenv("ZAQ_VIRTUAL", "state=none", 1);
    }

    Reply send(int command, size_t bytes, Words words, Words more = {})
    {
        std::vector<uint32_t> block(bytes / 4, 0);
        block[0] = static_cast<uint32_t>(bytes);
        block[1] = KX_BLOCK_MARKER;
        for (Words list : {words, more})
            for (auto [index, value] : list)
                block[index] = value;
        int result = tq_driver_call(kx, command, block.data());
        return {result, block};
    }
    Reply fifo(unsigned jack, uint32_t subcode, Words words = {})
    {
        return send(kFifoCommand, 64, {{4, jack}, {5, subcode}}, words);
    }
    Reply part(unsigned jack, uint32_t subcode, uint32_t index, uint32_t word7 = 0)
    {
        return send(kLayoutCommand, 48, {{4, jack}, {5, subcode}, {6, index}, {7, word7}});
    }
    Reply status(unsigned jack) { return send(kStatusCommand, 108, {{4, jack}}); }
    uint32_t create(unsigned jack, uint32_t nframes = 0)
    {
        Reply reply = fifo(jack, kCreate, {{7, nframes}});
        EXPECT_EQ(reply.result, KX_OK);
        return reply.w[7];
    }
    uint8_t *at(uint32_t offset) { return base + offset; }
    uint32_t word(uint32_t offset) const
    {
        uint32_t value;
        std::memcpy(&value, base + offset, 4);
        return value;
    }
    void put_word(uint32_t offset, uint32_t value) { std::memcpy(base + offset, &value, 4); }

    // The payload of the first `tag` item of the info block at `offset`.
    std::vector<uint32_t> info_item(uint32_t offset, uint32_t tag)
    {
        if (word(offset) != kInfoMarker)
            return {};
        for (uint32_t at = 1; at < 1024;) {
            uint32_t item = word(offset + at * 4);
            if (item == 0)
                break;
            uint32_t words = ((item >> 24) + 3) / 4;
            if ((item & 0xffffff) == (tag & 0xffffff)) {
                std::vector<uint32_t> payload;
                for (uint32_t i = 0; i < words; ++i)
                    payload.push_back(word(offset + (at + 1 + i) * 4));
                return payload;
            }
            at += 1 + words;
        }
        return {};
    }

    kx_handle kx = nullptr;
    uint8_t *base = nullptr;
};

TEST_F(FifoBoard, CreateGrantsARingLaidOutInPagesOfBoardMemory)
{
    ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, 0x02000000 | 29), KX_OK); // 1080i25, 10 bits
    uint32_t granted = create(0, 40);
    // A buffer takes 5 840 896 bytes (both fields 5 529 600, two audio areas
    // of eight 16 KiB streams, 20 KiB of info, 16 KiB of ancillary data and
    // three descriptor pages): the jack's quarter of the 512 MiB the jacks
    // share holds 22 of them.
    EXPECT_EQ(granted, 22u);

    Reply video = part(0, kPartVideo, 0);
    ASSERT_EQ(video.result, KX_OK);
    // Field storage: 540 lines of 5120 bytes each, in whole pages.
    EXPECT_EQ(video.w[10], 540u * 5120);
    EXPECT_EQ(video.w[11], 540u * 5120);
    EXPECT_EQ(video.w[9], video.w[8] + video.w[10]);
    EXPECT_GE(video.w[8], kGeneralBytes);

    // Every part of every buffer: page aligned and apart from all others.
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (uint32_t index = 0; index < granted; ++index) {
        for (uint32_t subcode :
             {uint32_t{kPartInfo}, uint32_t{kPartAncList}, uint32_t{kPartVideo}, 4u, 6u, 7u}) {
            Reply p = part(0, subcode, index);
            ASSERT_EQ(p.result, KX_OK) << subcode;
            spans.push_back({p.w[8], p.w[10]});
            if (p.w[11] && p.w[9] != p.w[8] + p.w[10])
                spans.push_back({p.w[9], p.w[11]});
        }
        Reply audio = part(0, kPartAudio, index, 0);
        ASSERT_EQ(audio.result, KX_OK);
        spans.push_back({audio.w[8], uint64_t{audio.w[10]} * 8});
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 0; i < spans.size(); ++i) {
        EXPECT_EQ(spans[i].first % 4096, 0u);
        if (i)
            EXPECT_LE(spans[i - 1].first + spans[i - 1].second, spans[i].first);
    }

    // Eight audio streams, offsets a plane apart; a ninth does not exist.
    Reply stream0 = part(0, kPartAudio, 0, 0), stream7 = part(0, kPartAudio, 0, 7);
    EXPECT_EQ(stream7.w[8], stream0.w[8] + 7 * stream0.w[10]);
    EXPECT_EQ(stream0.w[11], 0u); // a frame's audio is all in its first part
    EXPECT_EQ(part(0, kPartAudio, 0, 8).result, KX_ERROR_PARAMETER);
    // Past the ring, and a second video pair the FIFO was not made with.
    EXPECT_EQ(part(0, kPartVideo, granted).result, KX_ERROR_VIDEOPAGE);
    EXPECT_EQ(part(0, kPartVideo2, 0).result, KX_ERROR_VIDEOPAGE);

    // The configuration status tells the same geometry.
    Reply config = send(kConfigCommand, 96, {{4, 0}});
    ASSERT_EQ(config.result, KX_OK);
    EXPECT_EQ(config.w[6], video.w[10] + video.w[11]);
    EXPECT_EQ(config.w[7], granted);
    EXPECT_EQ(config.w[9], video.w[10]);
}

TEST_F(FifoBoard, LayoutFollowsTheVideoModeAndTheFlagBase)
{
    struct Case {
        uint32_t mode, flagbase;
        uint32_t part_a, part_b;       // bytes of the video parts
        uint32_t xsize, ysize, fields; // as the jack entry reports them
    };
    const Case cases[] = {
        {0, 0, 1440 * 288 + 4096 - (1440 * 288) % 4096, 1440 * 288 + 4096 - (1440 * 288) % 4096,
         720, 576, 2},
        {0 | 0x40000000, 0, 1440 * 576 + 4096 - (1440 * 576) % 4096, 0, 720, 576,
         2},                                                         // frame storage
        {0x02000000 | 58, 0, 5120 * 1080, 0, 1920, 1080, 1},         // 1080p60, 10 bits
        {0x02000000 | 137, 0x80000, 10240 * 2160, 0, 3840, 2160, 1}, // 2160p60 with a second pair
        {35, 0, 2560 * 720, 0, 1280, 720, 1},                        // 720p60, 8 bits
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        kxtest::reset_card();
        ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, static_cast<int>(c.mode)), KX_OK);
        ASSERT_EQ(fifo(0, kFlagbase, {{6, c.flagbase}}).result, KX_OK);
        create(0, 2);
        Reply video = part(0, kPartVideo, 1);
        ASSERT_EQ(video.result, KX_OK);
        EXPECT_EQ(video.w[10], c.part_a);
        EXPECT_EQ(video.w[11], c.part_b);
        EXPECT_EQ(part(0, kPartVideo2, 1).result, c.flagbase ? KX_OK : KX_ERROR_VIDEOPAGE);

        Reply setup = send(kMemorySetupCommand, 1600, {{4, 1}, {5, 16}});
        ASSERT_EQ(setup.result, KX_OK);
        EXPECT_EQ(setup.w[5], 4u); // jack entries
        for (unsigned jack = 0; jack < 2; ++jack) {
            size_t shift = 24 * jack;
            EXPECT_EQ(setup.w[19 + shift], c.mode);
            EXPECT_EQ(setup.w[20 + shift], c.xsize);
            EXPECT_EQ(setup.w[21 + shift], c.ysize);
            EXPECT_EQ(setup.w[22 + shift], 8u);
            EXPECT_EQ(setup.w[28 + shift], c.fields);
        }
        EXPECT_EQ(fifo(0, kClose).result, KX_OK);
    }
}

TEST_F(FifoBoard, AFifoLeftByAClosedConnectionIsClosedByTheNext)
{
    create(0, 4);
    create(2, 4);
    ASSERT_EQ(fifo(0, kStart).result, KX_OK);
    kx_mapmem_exit(kx, 0, 0, 1);
    kx_close(kx); // as an application that dies with its FIFO open
    kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    for (auto &slot : kx->fifo)
        slot.in_use = 1;
    // The FIFO of the gone connection is no FIFO of this one.
    EXPECT_EQ(status(0).result, KX_ERROR_FIFOCLOSED);
    EXPECT_EQ(create(0, 4), 4u);
    EXPECT_EQ(status(0).w[10], 0u);                   // a new FIFO, not running
    EXPECT_EQ(status(2).result, KX_ERROR_FIFOCLOSED); // the other one left ended too
    ASSERT_EQ(kx_mapmem_init(kx, 0, 0, 1), KX_OK);
}

TEST_F(FifoBoard, AFrameOfAnotherRasterShowsAsTheInputsPattern)
{
    ASSERT_EQ(kx_jack_option_set(kx, 0, KX_OPTION_VIDEOMODE, 35), KX_OK); // jack 0 plays 720p
    create(0, 4);
    create(1, 4); // jack 1 records the card's PAL
    for (int i = 0; i < 2; ++i) {
        Reply got = fifo(0, kGet);
        ASSERT_EQ(got.result, KX_OK);
        Reply info = part(0, kPartInfo, got.w[6]);
        uint32_t words[] = {kInfoMarker, kTagLtc, 0x10000000u | static_cast<uint32_t>(i), 0};
        std::memcpy(at(info.w[8]), words, sizeof words);
        ASSERT_EQ(fifo(0, kPut, {{6, got.w[6]}}).result, KX_OK);
    }
    ASSERT_EQ(fifo(0, kStart).result, KX_OK);
    ASSERT_EQ(fifo(1, kStart).result, KX_OK);
    for (int i = 0; i < 3; ++i) {
        Reply got = fifo(1, kGet);
        ASSERT_EQ(got.result, KX_OK);
        std::vector<uint32_t> ltc = info_item(part(1, kPartInfo, got.w[6]).w[8], kTagLtc);
        ASSERT_EQ(ltc.size(), 1u);
        EXPECT_NE(ltc[0] >> 28, 1u); // the pattern's timecode, not the output's
        ASSERT_EQ(fifo(1, kPut, {{6, got.w[6]}}).result, KX_OK);
    }
    EXPECT_EQ(status(1).w[18], 1u); // what arrives is of another raster
}

TEST_F(FifoBoard, JackDirectionEvenOutputOddInput)
{
    for (unsigned jack = 0; jack < 4; ++jack) {
        Reply reply = send(kJackCommand, 92, {{4, 7}, {5, jack}});
        ASSERT_EQ(reply.result, KX_OK);
        EXPECT_EQ(reply.w[21], jack % 2) << jack;
    }
}

TEST_F(FifoBoard, BadRequestsGetClearCodes)
{
    struct Case {
        const char *what;
        int command;
        size_t bytes;
        Words words;
        int expected;
    };
    const Case before[] = {
        {"short FIFO block", kFifoCommand, 60, {{4, 0}, {5, kCreate}}, KX_ERROR_PARAMETER},
        {"short layout block", kLayoutCommand, 44, {{4, 0}}, KX_ERROR_PARAMETER},
        {"short status block", kStatusCommand, 104, {{4, 0}}, KX_ERROR_PARAMETER},
        {"short config block", kConfigCommand, 92, {{4, 0}}, KX_ERROR_PARAMETER},
        {"jack beyond the board", kFifoCommand, 64, {{4, 4}, {5, kCreate}}, KX_ERROR_JACK_INVALID},
        {"layout of jack 9", kLayoutCommand, 48, {{4, 9}}, KX_ERROR_JACK_INVALID},
        {"status of jack 15", kStatusCommand, 108, {{4, 15}}, KX_ERROR_JACK_INVALID},
        {"config of jack 4", kConfigCommand, 96, {{4, 4}}, KX_ERROR_JACK_INVALID},
        {"get without a FIFO", kFifoCommand, 64, {{4, 1}, {5, kGet}}, KX_ERROR_FIFOCLOSED},
        {"start without a FIFO", kFifoCommand, 64, {{4, 2}, {5, kStart}}, KX_ERROR_FIFOCLOSED},
        {"layout without a FIFO",
         kLayoutCommand,
         48,
         {{4, 0}, {5, kPartVideo}},
         KX_ERROR_FIFOCLOSED},
        {"status without a FIFO", kStatusCommand, 108, {{4, 0}}, KX_ERROR_FIFOCLOSED},
        {"memory mode 3", kFifoCommand, 64, {{5, kMemoryMode}, {6, 3}}, KX_ERROR_PARAMETER},
    };
    for (const Case &c : before)
        EXPECT_EQ(send(c.command, c.bytes, c.words).result, c.expected) << c.what;
    EXPECT_EQ(fifo(0, kMemoryMode, {{6, 1}, {7, 64}}).result, KX_OK);

    create(0, 4);
    const Case after[] = {
        {"second create", kFifoCommand, 64, {{4, 0}, {5, kCreate}}, KX_ERROR_FIFOOPENED},
        {"memory mode while open", kFifoCommand, 64, {{5, kMemoryMode}}, KX_ERROR_FIFOOPENED},
        {"put of a buffer not handed out",
         kFifoCommand,
         64,
         {{4, 0}, {5, kPut}, {6, 1}},
         KX_ERROR_FIFO_PUTBUFFER},
        {"put past the ring", kFifoCommand, 64, {{4, 0}, {5, kPut}, {6, 4}}, KX_ERROR_PARAMETER},
        {"put of index 2^31",
         kFifoCommand,
         64,
         {{4, 0}, {5, kPut}, {6, 0x80000000}},
         KX_ERROR_PARAMETER},
        {"unknown sub-code", kFifoCommand, 64, {{4, 0}, {5, 99}}, KX_ERROR_PARAMETER},
        {"unknown layout part", kLayoutCommand, 48, {{4, 0}, {5, 42}}, KX_ERROR_PARAMETER},
        {"layout past the ring",
         kLayoutCommand,
         48,
         {{4, 0}, {5, kPartInfo}, {6, 4}},
         KX_ERROR_VIDEOPAGE},
        {"stopped output ring full", kFifoCommand, 64, {{4, 0}, {5, kWait}}, KX_OK},
    };
    for (const Case &c : after)
        EXPECT_EQ(send(c.command, c.bytes, c.words).result, c.expected) << c.what;

    // A buffer handed back twice, and every buffer held by the application.
    Reply got = fifo(0, kGet);
    ASSERT_EQ(got.result, KX_OK);
    EXPECT_EQ(fifo(0, kPut, {{6, got.w[6]}}).result, KX_OK);
    EXPECT_EQ(fifo(0, kPut, {{6, got.w[6]}}).result, KX_ERROR_FIFO_PUTBUFFER);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(fifo(0, kGet).result, KX_OK);
    // Three held, one queued and the FIFO stopped: nothing can come.
    EXPECT_EQ(fifo(0, kGet).result, KX_ERROR_FIFO_STOPPED);
    EXPECT_EQ(fifo(0, kSanity).result, KX_OK);

    // An input that was never started gives nothing rather than waiting.
    create(1, 4);
    EXPECT_EQ(fifo(1, kGet).result, KX_ERROR_FIFO_STOPPED);
    EXPECT_EQ(fifo(1, kClose).result, KX_OK);
    EXPECT_EQ(fifo(1, kClose).result, KX_ERROR_FIFOCLOSED);
}

// Frames played on jack 0 as the application writes them into mapped board
// memory, and what jack 1 records of them.
class BoardLoopback : public FifoBoard {
protected:
    struct Played {
        uint32_t timecode;
        uint8_t video;
    };

    void SetUp() override
    {
        FifoBoard::SetUp();
        ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, 35), KX_OK); // 720p60
        outputs = create(0, 8);
        inputs = create(1, 8);
    }

    // Takes an output buffer and fills it as frame `k`.
    int play(uint32_t k)
    {
        Reply got = fifo(0, kGet);
        if (got.result != KX_OK)
            return got.result;
        uint32_t n = got.w[6];
        Reply video = part(0, kPartVideo, n), info = part(0, kPartInfo, n),
              list = part(0, kPartAncList, n);
        std::memset(at(video.w[8]), static_cast<int>(k & 0xff), 2560);
        std::memset(at(video.w[8]) + video.w[10] - 2560, static_cast<int>(k & 0xff), 2560);
        uint32_t words[] = {kInfoMarker,
                            kTagLtc,
                            0x10000000 | k,
                            8u << 24 | kTagAnc,
                            3,
                            0x00ab0000 | (k & 0xffff),
                            0};
        std::memcpy(at(info.w[8]), words, sizeof words);
        // A packet of 4 bytes on line 9 in the ANC list (word 0 reserved).
        uint32_t packet[] = {0, 0x00464e41, 0x80 | 9 | 0x41u << 8 | 0x07u << 16 | 4u << 24, k, 0};
        std::memcpy(at(list.w[8]), packet, sizeof packet);
        // Stream 0 left of the first sample step carries the frame number.
        Reply audio = part(0, kPartAudio, n, 0);
        put_word(audio.w[8], k);
        return fifo(0, kPut, {{6, n}}).result;
    }

    struct Recorded {
        int result;
        uint32_t timecode = 0, video = 0, video_last = 0, anc_block = 0, anc_packet = 0, audio = 0,
                 tick = 0;
        bool sound = false; // a left sample of stream 0 among the first 64 is not silence
    };
    Recorded record()
    {
        Reply got = fifo(1, kGet);
        Recorded r{got.result};
        if (got.result != KX_OK)
            return r;
        uint32_t n = got.w[6];
        Reply video = part(1, kPartVideo, n), info = part(1, kPartInfo, n),
              list = part(1, kPartAncList, n);
        Reply audio = part(1, kPartAudio, n, 0);
        r.video = at(video.w[8])[0];
        r.video_last = at(video.w[8] + video.w[10] - 1)[0];
        std::vector<uint32_t> ltc = info_item(info.w[8], kTagLtc),
                              anc = info_item(info.w[8], kTagAnc);
        std::vector<uint32_t> tick = info_item(info.w[8], kTagTick);
        r.timecode = ltc.empty() ? 0 : ltc[0];
        r.anc_block = anc.size() == 2 && anc[0] == 3 ? anc[1] & 0xffffff : 0;
        r.tick = tick.empty() ? 0 : tick[0];
        const uint32_t packet = 0x80 | 9 | 0x41u << 8 | 0x07u << 16; // line 9, DID 0x41, SDID 7
        if (word(list.w[8] + 4) == 0x00464e41 && (word(list.w[8] + 8) & 0xffffff) == packet)
            r.anc_packet = word(list.w[8] + 12);
        r.audio = word(audio.w[8]);
        for (uint32_t step = 0; step < 64 && !r.sound; ++step)
            r.sound = word(audio.w[8] + step * 8) != 0;
        EXPECT_EQ(got.w[8] % 8, 0u);
        EXPECT_EQ(fifo(1, kPut, {{6, n}}).result, KX_OK);
        return r;
    }

    uint32_t outputs = 0, inputs = 0;
};

TEST_F(BoardLoopback, EveryFramePlayedArrivesOnceAndInOrder)
{
    for (uint32_t k = 1; k <= 4; ++k)
        ASSERT_EQ(play(k), KX_OK);
    Reply started = fifo(0, kStart);
    ASSERT_EQ(started.result, KX_OK);
    ASSERT_EQ(fifo(1, kStart).result, KX_OK);
    // The start tick and its 64-bit clock come back.
    EXPECT_NE(started.w[8], 0u);
    EXPECT_NE(uint64_t{started.w[9]} << 32 | started.w[10], 0u);

    std::vector<Recorded> seen;
    uint32_t next = 5;
    while (seen.size() < 60) {
        Recorded r = record();
        ASSERT_EQ(r.result, KX_OK);
        if (r.timecode >> 28 == 1) // frames of the output, not the pattern before them
            seen.push_back(r);
        ASSERT_EQ(play(next++), KX_OK);
    }
    for (size_t i = 0; i < seen.size(); ++i) {
        uint32_t k = seen[i].timecode & 0xffff;
        EXPECT_EQ(k, seen[0].timecode - 0x10000000 + i) << i;
        EXPECT_EQ(seen[i].video, k & 0xff);
        EXPECT_EQ(seen[i].video_last, k & 0xff);
        EXPECT_EQ(seen[i].anc_block, 0x00ab0000u | k);
        EXPECT_EQ(seen[i].anc_packet, k);
        EXPECT_EQ(seen[i].audio, k);
        if (i)
            EXPECT_EQ(seen[i].tick, seen[i - 1].tick + 1);
    }
    EXPECT_EQ(seen[0].timecode, 0x10000001u); // nothing lost at the start either
    EXPECT_EQ(status(0).w[5], 0u);            // nothing dropped
    EXPECT_EQ(status(1).w[5], 0u);
    EXPECT_EQ(fifo(0, kSanity).result, KX_OK);
    EXPECT_EQ(fifo(1, kSanity).result, KX_OK);
}

TEST_F(BoardLoopback, AnInputWithoutAnOutputShowsTheMovingPattern)
{
    ASSERT_EQ(fifo(1, kStart).result, KX_OK);
    Recorded a = record(), b = record();
    ASSERT_EQ(a.result, KX_OK);
    ASSERT_EQ(b.result, KX_OK);
    EXPECT_NE(a.timecode, b.timecode); // a running timecode
    EXPECT_EQ(b.tick, a.tick + 1);
    EXPECT_TRUE(a.sound); // a tone, never silence (though a sample may be 0)
    EXPECT_TRUE(b.sound);
}

TEST_F(BoardLoopback, LateBuffersRepeatTheFrameAndCountDrops)
{
    ASSERT_EQ(play(1), KX_OK);
    ASSERT_EQ(fifo(0, kStart).result, KX_OK);
    ASSERT_EQ(fifo(1, kStart).result, KX_OK);
    // The output runs dry: frame 1 repeats while nothing comes.
    std::vector<uint32_t> codes;
    for (int i = 0; i < 6; ++i)
        codes.push_back(record().timecode);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x10000001u), 5);
    Reply out = status(0);
    EXPECT_GE(out.w[5], 4u);  // dropped: each tick without a buffer
    EXPECT_EQ(out.w[11], 1u); // one frame played
}

TEST_F(BoardLoopback, AnInputNotCollectedLosesItsOldestFrames)
{
    ASSERT_EQ(fifo(1, kStart).result, KX_OK);
    // Twelve ticks pass without the application: eight buffers hold the
    // newest eight, four are overwritten.
    Reply now = fifo(1, kTick);
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(fifo(1, kVsync).result, KX_OK);
    Reply in = status(1);
    EXPECT_EQ(in.w[7], inputs); // all available
    EXPECT_GE(in.w[5], 4u);
    uint32_t first = record().tick;
    EXPECT_GE(first, now.w[8] + 4);
    for (uint32_t i = 1; i < inputs; ++i)
        EXPECT_EQ(record().tick, first + i);
}

TEST_F(BoardLoopback, FaultsShowInCodesAndCounts)
{
    enum class Seen { repeats, gaps, ordered, nothing };
    struct Case {
        const char *fault;
        int expected; // of the input's getbuffer
        unsigned jack;
        size_t word; // the status word that shows it
        bool set;
        Seen seen;
    };
    const Case cases[] = {
        // The previous frame repeats in place of every third; the output
        // counts the drops.
        {"drop_output=3", KX_OK, 0, 5, true, Seen::repeats},
        // Every second frame is lost on the way in; the input counts them.
        {"drop_input=2", KX_OK, 1, 5, true, Seen::gaps},
        // Requests late by more than two frames each: the output runs dry
        // between them (and the input overwrites what is not collected).
        {"delay_us=40000", KX_OK, 0, 5, true, Seen::ordered},
        // The input reports no signal.
        {"signal_loss=2", KX_ERROR_INPUT_VIDEO_NOSIGNAL, 1, 14, false, Seen::nothing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        fifo(0, kClose);
        fifo(1, kClose);
        ASSERT_EQ(kx_debugoption(kx, c.fault), KX_OK);
        create(0, 8);
        create(1, 8);
        for (uint32_t k = 1; k <= 6; ++k)
            ASSERT_EQ(play(k), KX_OK);
        ASSERT_EQ(fifo(0, kStart).result, KX_OK);
        ASSERT_EQ(fifo(1, kStart).result, KX_OK);
        std::vector<uint32_t> codes;
        for (uint32_t k = 7; k < 27; ++k) {
            Recorded r = record();
            EXPECT_EQ(r.result, c.expected);
            if (r.result == KX_OK && r.timecode >> 28 == 1)
                codes.push_back(r.timecode & 0xffff);
            // Keep the output fed whatever the input does.
            for (int more = 0; more < 3 && status(0).w[8] < 3 && play(k) == KX_OK; ++more)
                ++k;
        }
        EXPECT_EQ(status(c.jack).w[c.word] != 0, c.set);
        size_t distinct = std::set<uint32_t>(codes.begin(), codes.end()).size();
        if (c.seen != Seen::nothing) {
            ASSERT_GE(codes.size(), 4u) << "too few frames of the output arrived to show it";
        }
        switch (c.seen) {
        case Seen::repeats:
            EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
            EXPECT_LT(distinct, codes.size());
            break;
        case Seen::gaps:
            EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
            EXPECT_EQ(distinct, codes.size());
            EXPECT_GT(codes.back() - codes.front() + 1, codes.size());
            break;
        case Seen::ordered: EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end())); break;
        case Seen::nothing: EXPECT_TRUE(codes.empty()); break;
        }
        std::string off = std::string(c.fault).substr(0, std::string(c.fault).find('=')) + "=0";
        ASSERT_EQ(kx_debugoption(kx, off.c_str()), KX_OK);
    }
}

TEST_F(BoardLoopback, StopAtATickEndsTheFramesAndResetEmptiesTheRing)
{
    for (uint32_t k = 1; k <= 4; ++k)
        ASSERT_EQ(play(k), KX_OK);
    ASSERT_EQ(fifo(0, kStart).result, KX_OK);
    ASSERT_EQ(fifo(1, kStart).result, KX_OK);
    ASSERT_EQ(record().result, KX_OK);
    // Two more frames come in before the stop.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(fifo(1, kVsync).result, KX_OK);
    Reply stopped = fifo(1, kStop);
    ASSERT_EQ(stopped.result, KX_OK);
    Reply again = fifo(1, kStop); // a second stop reports the same tick
    EXPECT_EQ(again.w[8], stopped.w[8]);
    // Collect what was captured before the stop tick; then nothing comes.
    Recorded r;
    uint32_t last = 0, collected = 0;
    while ((r = record()).result == KX_OK) {
        last = r.tick;
        ++collected;
    }
    EXPECT_EQ(r.result, KX_ERROR_FIFO_STOPPED);
    EXPECT_GE(collected, 2u) << "the frames captured before the stop tick";
    EXPECT_LT(last, stopped.w[8]);
    EXPECT_EQ(status(1).w[10], 0u);

    ASSERT_EQ(fifo(0, kReset).result, KX_OK);
    Reply out = status(0);
    EXPECT_EQ(out.w[5], 0u);
    EXPECT_EQ(out.w[8], 0u); // nothing queued
    EXPECT_EQ(fifo(0, kSanityLevel, {{6, 2}, {7, 1}}).result, KX_OK);
    Reply layout = fifo(0, kAncLayout, {{6, 1}, {7, 0}});
    ASSERT_EQ(layout.result, KX_OK);
    EXPECT_GT(layout.w[11], 0u);
    EXPECT_EQ(fifo(0, kAncLayout, {{6, 1}, {7, 1}}).w[11], 0u); // the walk ends
}

} // namespace
