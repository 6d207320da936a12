// The FIFO library against the virtual board: a play that ends arrives
// whole on the cabled jack, and DMA transfers from host memory the process
// cannot use fail without a fault. (Every frame crossing the cable in each
// transfer mode: loopback_test.cpp.)
#include "support/virtual_board.h"

#include <zaqoem.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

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

constexpr size_t kHostBytes = 8 << 20;
constexpr uint32_t kTimecode = 0x10000000;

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
