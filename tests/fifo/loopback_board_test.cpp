// The FIFO library against the virtual board: what jack 0 plays arrives on
// jack 1 through the cable, in mapped and in DMA mode, on both device types.
#include "support/virtual_board.h"

#include <zaqoem.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Mode {
    const char *name;
    int bdma;
    int devtype;
};

// Card 0 of a private board with a fast clock, of the parameter's device
// type.
template <typename Param>
class OnTheBoard : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override
    {
        kx = kxtest::open_reset("state=none,clock=fast,devtype=" + std::to_string(this->GetParam().devtype));
        ASSERT_NE(kx, nullptr);
    }
    void TearDown() override
    {
        if (kx)
            kx_close(kx);
        setenv("ZAQ_VIRTUAL", "state=none", 1);
    }
    kx_handle kx = nullptr;
};
using FifoLoopback = OnTheBoard<Mode>;

struct Free {
    void operator()(uint8_t *p) const { std::free(p); }
};

constexpr size_t kHostBytes = 8 << 20;
constexpr int kFrames = 12, kLead = 3;
constexpr uint32_t kTimecode = 0x10000000;

bool dma(int bdma) { return bdma != 0; }
bool dma_audio(int bdma) { return bdma == 1 || bdma == 8; }

uint8_t *channel_of(kx_fifo_buffer *b, uint8_t *host, int channel)
{
    char *a = channel < 4 ? b->audio[0].addr[channel] : b->audio_addr2[0][channel - 4];
    return host ? host + reinterpret_cast<uintptr_t>(a) : reinterpret_cast<uint8_t *>(a);
}

TEST_P(FifoLoopback, FramesArriveOnTheCabledJack)
{
    const int bdma = GetParam().bdma;
    kx_fifo *out = nullptr, *in = nullptr;
    ASSERT_EQ(kx_fifo_init(kx, &out, 0, 0, bdma, 0, 4), KX_OK);
    ASSERT_EQ(kx_fifo_init(kx, &in, 1, 0, bdma, 0, 4), KX_OK);
    std::unique_ptr<uint8_t, Free> host_out(static_cast<uint8_t *>(std::aligned_alloc(4096, kHostBytes)));
    std::unique_ptr<uint8_t, Free> host_in(static_cast<uint8_t *>(std::aligned_alloc(4096, kHostBytes)));

    std::vector<uint32_t> timecodes;
    for (int frame = 0; frame < kFrames; ++frame) {
        SCOPED_TRACE(frame);
        kx_fifo_buffer *b = nullptr;
        ASSERT_EQ(kx_fifo_getbuffer(kx, out, &b, nullptr, 0), KX_OK);
        uint8_t *video = dma(bdma) ? host_out.get() : reinterpret_cast<uint8_t *>(b->video[0].addr);
        std::memset(video, 0x20 + frame, 256);
        b->ltc_tc = static_cast<int32_t>(kTimecode + frame);
        if (dma(bdma)) {
            b->dma.addr = reinterpret_cast<char *>(host_out.get());
            b->dma.size = static_cast<int32_t>(kHostBytes);
        }
        uint8_t *audio = channel_of(b, dma_audio(bdma) ? host_out.get() : nullptr, 3);
        if (dma_audio(bdma) || !dma(bdma))
            std::memset(audio, 0x40 + frame, 64);
        kx_fifo_ancpacket packet{};
        packet.linenr = 10;
        packet.field = 1;
        packet.did = 0x41;
        packet.sdid = 0x07;
        packet.datacount = 3;
        packet.data[0] = static_cast<uint8_t>(frame);
        ASSERT_EQ(kx_fifo_anc(kx, out, b, &packet), KX_OK);
        uint8_t raw[8] = {0xa0, static_cast<uint8_t>(frame)};
        ASSERT_EQ(kx_fifo_ancdata(kx, out, raw, sizeof raw, nullptr), KX_OK);
        ASSERT_EQ(kx_fifo_putbuffer(kx, out, b, nullptr), KX_OK);
        if (frame == kLead - 1) {
            ASSERT_EQ(kx_fifo_start(kx, out), KX_OK);
            ASSERT_EQ(kx_fifo_start(kx, in), KX_OK);
        }
        if (frame < kLead)
            continue;

        kx_fifo_buffer *ib = nullptr;
        ASSERT_EQ(kx_fifo_getbuffer(kx, in, &ib, nullptr, 0), KX_OK);
        if (dma(bdma)) {
            std::memset(host_in.get(), 0, kHostBytes);
            ib->dma.addr = reinterpret_cast<char *>(host_in.get());
            ib->dma.size = static_cast<int32_t>(kHostBytes);
        }
        kx_fifo_ancpacket got{};
        const int anc = kx_fifo_anc(kx, in, ib, &got);
        uint8_t raw_in[256] = {};
        int count = 0;
        ASSERT_EQ(kx_fifo_ancdata(kx, in, raw_in, sizeof raw_in - 8, &count), KX_OK);
        ASSERT_EQ(kx_fifo_putbuffer(kx, in, ib, nullptr), KX_OK);
        const uint32_t tc = static_cast<uint32_t>(ib->ltc_tc);
        if ((tc & 0xfffffff0u) != kTimecode)
            continue; // the test pattern before the first frame arrived
        const int sent = static_cast<int>(tc - kTimecode);
        timecodes.push_back(tc);
        const uint8_t *video_in = dma(bdma) ? host_in.get() : reinterpret_cast<uint8_t *>(ib->video[0].addr);
        EXPECT_EQ(video_in[255], 0x20 + sent);
        if (dma_audio(bdma) || !dma(bdma))
            EXPECT_EQ(channel_of(ib, dma_audio(bdma) ? host_in.get() : nullptr, 3)[63], 0x40 + sent);
        ASSERT_EQ(anc, KX_OK);
        EXPECT_EQ(got.linenr, 10);
        EXPECT_EQ(got.field, 1);
        EXPECT_EQ(got.did, 0x41);
        EXPECT_EQ(got.sdid, 0x07);
        EXPECT_EQ(got.datacount, 3);
        EXPECT_EQ(got.data[0], sent);
        EXPECT_EQ(count, 8);
        EXPECT_EQ(raw_in[1], sent);
    }
    // Every frame that arrived is the next one played.
    ASSERT_GE(timecodes.size(), static_cast<size_t>(kFrames - kLead - 2));
    for (size_t i = 1; i < timecodes.size(); ++i)
        EXPECT_EQ(timecodes[i], timecodes[i - 1] + 1);
    kx_fifo_info info;
    ASSERT_EQ(kx_fifo_status(kx, out, &info), KX_OK);
    EXPECT_EQ(info.dropped, 0);
    EXPECT_EQ(kx_fifo_stop(kx, out, 0), KX_OK);
    EXPECT_EQ(kx_fifo_stop(kx, in, 0), KX_OK);
    EXPECT_EQ(kx_fifo_free(kx, out), KX_OK);
    EXPECT_EQ(kx_fifo_free(kx, in), KX_OK);
}

// A play ends once its last frame has been on the output for a whole frame:
// every frame handed back before kx_fifo_wait arrives on the cabled input,
// even when the output is freed right after the wait.
TEST(FifoPlayEnd, EveryFramePlayedBeforeTheWaitArrives)
{
    struct Case {
        int videomode; // PAL (two fields a frame) and 50p
        int frames;
    };
    for (Case c : {Case{0, 1}, Case{0, 2}, Case{0, 20}, Case{17, 1}, Case{17, 2}, Case{17, 20}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.videomode << ", " << c.frames << " frames");
        kx_handle kx = kxtest::open_reset("state=none,clock=fast");
        ASSERT_NE(kx, nullptr);
        ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, c.videomode), KX_OK);
        kx_fifo *out = nullptr, *in = nullptr;
        ASSERT_EQ(kx_fifo_init(kx, &out, 0, 0, KX_FIFO_MAPPED, 0, 0), KX_OK);
        ASSERT_EQ(kx_fifo_init(kx, &in, 1, 0, KX_FIFO_MAPPED, 0, 0), KX_OK);
        ASSERT_EQ(kx_fifo_start(kx, in), KX_OK);
        for (int frame = 0; frame < c.frames; ++frame) {
            kx_fifo_buffer *b = nullptr;
            ASSERT_EQ(kx_fifo_getbuffer(kx, out, &b, nullptr, 0), KX_OK);
            b->ltc_tc = static_cast<int32_t>(kTimecode + frame);
            ASSERT_EQ(kx_fifo_putbuffer(kx, out, b, nullptr), KX_OK);
        }
        ASSERT_EQ(kx_fifo_start(kx, out), KX_OK);
        ASSERT_EQ(kx_fifo_wait(kx, out), KX_OK);
        ASSERT_EQ(kx_fifo_free(kx, out), KX_OK);

        // The input holds what arrived since it started, and then the pattern.
        std::vector<int> arrived;
        for (int taken = 0; taken < c.frames + 4; ++taken) {
            kx_fifo_buffer *b = nullptr;
            ASSERT_EQ(kx_fifo_getbuffer(kx, in, &b, nullptr, 0), KX_OK);
            const uint32_t tc = static_cast<uint32_t>(b->ltc_tc);
            if ((tc & 0xffffff00u) == kTimecode)
                arrived.push_back(static_cast<int>(tc - kTimecode));
            ASSERT_EQ(kx_fifo_putbuffer(kx, in, b, nullptr), KX_OK);
        }
        std::vector<int> played(static_cast<size_t>(c.frames));
        for (int frame = 0; frame < c.frames; ++frame)
            played[static_cast<size_t>(frame)] = frame;
        EXPECT_EQ(arrived, played);
        EXPECT_EQ(kx_fifo_free(kx, in), KX_OK);
        kx_close(kx);
    }
    setenv("ZAQ_VIRTUAL", "state=none", 1);
}

INSTANTIATE_TEST_SUITE_P(Fifo, FifoLoopback,
                         ::testing::Values(Mode{"mapped", 0, 0}, Mode{"dma", 1, 0},
                                           Mode{"dma_video", 4, 0}, Mode{"mapped_second_backend", 0, 6},
                                           Mode{"dma_second_backend", 1, 6}),
                         [](const auto &info) { return std::string(info.param.name); });

// DMA-mode streaming with host buffers the process cannot use: every
// transfer fails with KX_ERROR_TRANSFER, none faults the process, and the
// stream goes on with a good buffer afterwards.

// An anonymous mapping that the case then spoils in part or whole.
struct Mapping {
    uint8_t *bytes = nullptr;
    size_t size = 0;
    explicit Mapping(size_t n) : size(n)
    {
        void *p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        bytes = p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
        if (bytes)
            std::memset(bytes, 0x33, n);
    }
    ~Mapping()
    {
        if (bytes)
            munmap(bytes, size);
    }
    Mapping(const Mapping &) = delete;
    Mapping &operator=(const Mapping &) = delete;
};

enum class Spoil { unmapped, no_access, read_only };

// Spoils [from, size) of the mapping, page-aligned.
void spoil(Mapping &m, size_t from, Spoil how)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    from = from / page * page;
    uint8_t *at = m.bytes + from;
    const size_t bytes = m.size - from;
    switch (how) {
    case Spoil::unmapped: ASSERT_EQ(munmap(at, bytes), 0); break;
    case Spoil::no_access: ASSERT_EQ(mprotect(at, bytes, PROT_NONE), 0); break;
    case Spoil::read_only: ASSERT_EQ(mprotect(at, bytes, PROT_READ), 0); break;
    }
}

struct Case {
    const char *name;
    Spoil how;
    bool audio_only; // only the pages from the first audio channel on
    int devtype;
    int output_result; // a spoiled buffer played
    int input_result;  // a spoiled buffer recorded into
};

using DmaBadAddress = OnTheBoard<Case>;

// Where the spoiling starts in a host buffer laid out as `b`'s template.
size_t spoiled_from(const kx_fifo_buffer *b, bool audio_only)
{
    return audio_only ? reinterpret_cast<uintptr_t>(b->audio[0].addr[0]) : 0;
}

int give(kx_handle kx, kx_fifo *fifo, kx_fifo_buffer *b, uint8_t *host)
{
    b->dma.addr = reinterpret_cast<char *>(host);
    b->dma.size = static_cast<int32_t>(kHostBytes);
    return kx_fifo_putbuffer(kx, fifo, b, nullptr);
}

TEST_P(DmaBadAddress, TransfersFailWithoutAFault)
{
    const Case &c = GetParam();
    kx_fifo *out = nullptr, *in = nullptr;
    ASSERT_EQ(kx_fifo_init(kx, &out, 0, 0, KX_FIFO_DMA, 0, 4), KX_OK);
    ASSERT_EQ(kx_fifo_init(kx, &in, 1, 0, KX_FIFO_DMA, 0, 4), KX_OK);
    Mapping good(kHostBytes), bad(kHostBytes);
    ASSERT_NE(good.bytes, nullptr);
    ASSERT_NE(bad.bytes, nullptr);

    kx_fifo_buffer *b = nullptr;
    ASSERT_EQ(kx_fifo_getbuffer(kx, out, &b, nullptr, 0), KX_OK);
    ASSERT_NE(b->audio[0].size, 0) << "the buffer carries audio";
    spoil(bad, spoiled_from(b, c.audio_only), c.how);
    EXPECT_EQ(give(kx, out, b, bad.bytes), c.output_result);
    if (c.output_result != KX_OK) // the buffer stayed with the application
        ASSERT_EQ(give(kx, out, b, good.bytes), KX_OK);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(kx_fifo_getbuffer(kx, out, &b, nullptr, 0), KX_OK);
        ASSERT_EQ(give(kx, out, b, good.bytes), KX_OK);
    }
    ASSERT_EQ(kx_fifo_start(kx, out), KX_OK);
    ASSERT_EQ(kx_fifo_start(kx, in), KX_OK);

    ASSERT_EQ(kx_fifo_getbuffer(kx, in, &b, nullptr, 0), KX_OK);
    EXPECT_EQ(give(kx, in, b, bad.bytes), c.input_result);
    if (c.input_result != KX_OK)
        ASSERT_EQ(give(kx, in, b, good.bytes), KX_OK);
    // The stream runs on.
    ASSERT_EQ(kx_fifo_getbuffer(kx, out, &b, nullptr, 0), KX_OK);
    EXPECT_EQ(give(kx, out, b, good.bytes), KX_OK);
    ASSERT_EQ(kx_fifo_getbuffer(kx, in, &b, nullptr, 0), KX_OK);
    EXPECT_EQ(give(kx, in, b, good.bytes), KX_OK);
    EXPECT_EQ(kx_fifo_free(kx, out), KX_OK);
    EXPECT_EQ(kx_fifo_free(kx, in), KX_OK);
}

// A read-only buffer is good to play from; only recording into it fails.
INSTANTIATE_TEST_SUITE_P(
    Buffers, DmaBadAddress,
    ::testing::Values(
        Case{"unmapped", Spoil::unmapped, false, 0, KX_ERROR_TRANSFER, KX_ERROR_TRANSFER},
        Case{"no_access", Spoil::no_access, false, 0, KX_ERROR_TRANSFER, KX_ERROR_TRANSFER},
        Case{"read_only", Spoil::read_only, false, 0, KX_OK, KX_ERROR_TRANSFER},
        Case{"audio_unmapped", Spoil::unmapped, true, 0, KX_ERROR_TRANSFER, KX_ERROR_TRANSFER},
        Case{"audio_no_access", Spoil::no_access, true, 0, KX_ERROR_TRANSFER, KX_ERROR_TRANSFER},
        Case{"audio_read_only", Spoil::read_only, true, 0, KX_OK, KX_ERROR_TRANSFER},
        Case{"no_access_second_backend", Spoil::no_access, false, 6, KX_ERROR_TRANSFER,
             KX_ERROR_TRANSFER}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
