// The FIFO library against the virtual board: a play that ends arrives
// whole on the cabled jack, and DMA transfers from host memory the process
// cannot use fail without a fault, and the FIFO's own whole-buffer and
// rectangle transfers move the right bytes. (Every frame crossing the cable
// in each transfer mode: loopback_test.cpp.)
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
#include <type_traits>
#include <vector>

namespace {

// Card 0 of a private board with a fast clock, of the parameter's device
// type.
template <typename Param>
class OnTheBoard : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override
    {
        kx = kxtest::open_reset("state=none,clock=fast,devtype=" +
                                std::to_string(this->GetParam().devtype));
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

// The FIFO's own transfers, played on jack 0 and recorded on the cabled
// jack 1 in DMA mode: KX_FIFO_FLAG_DMAWHOLE moves the whole host buffer as
// the buffer's video; KX_FIFO_FLAG_DMARECTANGLE moves exactly the
// rectangle of kx_fifo_dmarectangle (its lines `lineoffset` apart in host
// memory, packed for 0; bottom-up for a negative ysize), nothing outside
// it. The output is checked in the board's buffer before it plays, the
// input in the host buffer, both against memory DMA reads of the buffer.
struct Geometry {
    size_t pitch = 0, lines = 0;
    size_t bytes() const { return pitch * lines; }
};

// The 8-bit raster of jack 0.
Geometry geometry(kx_handle kx)
{
    int xsize = 0, ysize = 0;
    EXPECT_EQ(kx_jack_query(kx, 0, KX_QUERY_RASTER_XSIZE, 0, &xsize), KX_OK);
    EXPECT_EQ(kx_jack_query(kx, 0, KX_QUERY_RASTER_YSIZE, 0, &ysize), KX_OK);
    return Geometry{size_t(xsize) * 2, size_t(ysize)};
}

struct HostBuffer {
    struct Free {
        void operator()(uint8_t *p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> bytes;
    // aligned_alloc takes whole multiples of the alignment.
    explicit HostBuffer(size_t n)
        : bytes(static_cast<uint8_t *>(std::aligned_alloc(4096, (n + 4095) / 4096 * 4096)))
    {
    }
    uint8_t *get() const { return bytes.get(); }
};

uint32_t index_of(const kx_fifo_buffer *b) { return static_cast<uint32_t>(b->id) & 0xffff; }

// Where the video of buffer `index` of the FIFO on `jack` lies on the board.
uint32_t video_address(kx_handle kx, int jack, uint32_t index, const Geometry &g)
{
    uint32_t address = 0, size = 0;
    const int frame = static_cast<int>(0x80000000u | static_cast<uint32_t>(jack) << 16 | index);
    EXPECT_EQ(kx_memory_frameinfo(kx, frame, KX_FRAMEINFO_VIDEO, &address, &size, nullptr, nullptr),
              KX_OK);
    EXPECT_GE(size, g.bytes());
    return address;
}

// The bytes of the video of buffer `index` on the board, by memory DMA.
std::vector<uint8_t> board_video(kx_handle kx, int jack, uint32_t index, const Geometry &g)
{
    HostBuffer read(g.bytes());
    EXPECT_EQ(kx_memory_dma(kx, 0, read.get(), video_address(kx, jack, index, g),
                            static_cast<unsigned>(g.bytes()), nullptr),
              KX_OK);
    return std::vector<uint8_t>(read.get(), read.get() + g.bytes());
}

void fill_board_video(kx_handle kx, int jack, uint32_t index, const Geometry &g, uint8_t fill)
{
    HostBuffer fillers(g.bytes());
    std::memset(fillers.get(), fill, g.bytes());
    ASSERT_EQ(kx_memory_dma(kx, 1, fillers.get(), video_address(kx, jack, index, g),
                            static_cast<unsigned>(g.bytes()), nullptr),
              KX_OK);
}

struct Transfer {
    const char *name;
    int flag;
    int x, y, width, height, lineoffset; // pixels and lines; unused for the whole buffer
    int devtype;
};

using FifoDmaForms = OnTheBoard<Transfer>;

// Where frame line `line`, byte `at` of the rectangle lies in host memory;
// SIZE_MAX outside it.
size_t rectangle_host(const Transfer &t, const Geometry &g, size_t line, size_t at)
{
    const size_t x = size_t(t.x) * 2, width = size_t(t.width) * 2,
                 height = size_t(std::abs(t.height));
    if (t.flag != KX_FIFO_FLAG_DMARECTANGLE)
        return line * g.pitch + at;
    if (line < size_t(t.y) || line >= t.y + height || at < x || at >= x + width)
        return SIZE_MAX;
    const size_t host_pitch = t.lineoffset ? size_t(t.lineoffset) : width;
    const size_t row = t.height < 0 ? t.y + height - 1 - line : line - t.y;
    return row * host_pitch + at - x;
}

uint8_t played_byte(size_t line, size_t at) { return static_cast<uint8_t>(line * 7 + at * 3 + 1); }

TEST_P(FifoDmaForms, MoveTheRightBytes)
{
    const Transfer &t = GetParam();
    ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, 17), KX_OK); // 50p, 8 bits
    kx_fifo *out = nullptr, *in = nullptr;
    ASSERT_EQ(kx_fifo_init(kx, &out, 0, 0, KX_FIFO_DMA, 0, 4), KX_OK);
    ASSERT_EQ(kx_fifo_init(kx, &in, 1, 0, KX_FIFO_DMA, 0, 4), KX_OK);
    const Geometry g = geometry(kx);
    if (t.flag == KX_FIFO_FLAG_DMARECTANGLE) {
        ASSERT_EQ(kx_fifo_dmarectangle(kx, out, t.x, t.y, t.width, t.height, t.lineoffset), KX_OK);
        ASSERT_EQ(kx_fifo_dmarectangle(kx, in, t.x, t.y, t.width, t.height, t.lineoffset), KX_OK);
    }
    const uint8_t kBackground = 0x5a, kUntouched = 0xee;
    const int flags = t.flag | KX_FIFO_FLAG_NOAUDIO;

    // What the host buffer holds for a transfer, and what the board's frame
    // then is: the played bytes where the transfer reaches, the background
    // elsewhere.
    HostBuffer host(g.bytes());
    std::memset(host.get(), 0, g.bytes());
    std::vector<uint8_t> frame(g.bytes(), kBackground);
    for (size_t line = 0; line < g.lines; ++line)
        for (size_t at = 0; at < g.pitch; ++at)
            if (const size_t h = rectangle_host(t, g, line, at); h != SIZE_MAX) {
                host.get()[h] = played_byte(line, at);
                frame[line * g.pitch + at] = played_byte(line, at);
            }

    for (int i = 0; i < 3; ++i) {
        kx_fifo_buffer *b = nullptr;
        ASSERT_EQ(kx_fifo_getbuffer(kx, out, &b, nullptr, 0), KX_OK);
        fill_board_video(kx, 0, index_of(b), g, kBackground);
        b->dma.addr = reinterpret_cast<char *>(host.get());
        b->dma.size = static_cast<int32_t>(g.bytes());
        b->flags = flags;
        b->ltc_tc = static_cast<int32_t>(kTimecode + i);
        ASSERT_EQ(kx_fifo_putbuffer(kx, out, b, nullptr), KX_OK);
        ASSERT_TRUE(board_video(kx, 0, index_of(b), g) == frame) << "output buffer " << i;
    }
    ASSERT_EQ(kx_fifo_start(kx, out), KX_OK);
    ASSERT_EQ(kx_fifo_start(kx, in), KX_OK);

    // The recorded frame reaches the host buffer where the transfer reaches;
    // the rest of the host buffer stays as it was.
    bool recorded = false;
    for (int taken = 0; taken < 12 && !recorded; ++taken) {
        kx_fifo_buffer *b = nullptr;
        ASSERT_EQ(kx_fifo_getbuffer(kx, in, &b, nullptr, 0), KX_OK);
        recorded = (static_cast<uint32_t>(b->ltc_tc) & 0xffffff00u) == kTimecode;
        const std::vector<uint8_t> captured = board_video(kx, 1, index_of(b), g);
        std::memset(host.get(), kUntouched, g.bytes());
        b->dma.addr = reinterpret_cast<char *>(host.get());
        b->dma.size = static_cast<int32_t>(g.bytes());
        b->flags = flags;
        ASSERT_EQ(kx_fifo_putbuffer(kx, in, b, nullptr), KX_OK);
        if (!recorded)
            continue;
        EXPECT_TRUE(captured == frame) << "the played frame crossed the cable";
        std::vector<uint8_t> expected(g.bytes(), kUntouched);
        for (size_t line = 0; line < g.lines; ++line)
            for (size_t at = 0; at < g.pitch; ++at)
                if (const size_t h = rectangle_host(t, g, line, at); h != SIZE_MAX)
                    expected[h] = captured[line * g.pitch + at];
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), host.get()))
            << "input host buffer";
    }
    EXPECT_TRUE(recorded);
    EXPECT_EQ(kx_fifo_free(kx, out), KX_OK);
    EXPECT_EQ(kx_fifo_free(kx, in), KX_OK);
}

// A whole host buffer larger than the board's buffer is refused and leaves
// the next buffer of the ring as it was; the buffer stays with the
// application.
TEST(FifoDmaWhole, StaysInsideItsBuffer)
{
    kx_handle kx = kxtest::open_reset("state=none,clock=fast");
    ASSERT_NE(kx, nullptr);
    std::unique_ptr<std::remove_pointer_t<kx_handle>, int (*)(kx_handle)> closer(kx, kx_close);
    ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, 17), KX_OK);
    kx_fifo *out = nullptr;
    ASSERT_EQ(kx_fifo_init(kx, &out, 0, 0, KX_FIFO_DMA, 0, 4), KX_OK);
    const Geometry g = geometry(kx);
    kx_fifo_buffer *b = nullptr;
    ASSERT_EQ(kx_fifo_getbuffer(kx, out, &b, nullptr, 0), KX_OK);
    const uint32_t next = index_of(b) + 1;
    ASSERT_LT(next, 4u);
    fill_board_video(kx, 0, next, g, 0x5a);
    HostBuffer host(kHostBytes);
    ASSERT_GT(kHostBytes, 2 * g.bytes()) << "the host buffer reaches past the board's";
    std::memset(host.get(), 0x77, kHostBytes);
    b->dma.addr = reinterpret_cast<char *>(host.get());
    b->dma.size = static_cast<int32_t>(kHostBytes);
    b->flags = KX_FIFO_FLAG_DMAWHOLE | KX_FIFO_FLAG_NOAUDIO;
    EXPECT_EQ(kx_fifo_putbuffer(kx, out, b, nullptr), KX_ERROR_PARAMETER);
    EXPECT_TRUE(board_video(kx, 0, next, g) == std::vector<uint8_t>(g.bytes(), 0x5a));
    b->dma.size = static_cast<int32_t>(g.bytes());
    EXPECT_EQ(kx_fifo_putbuffer(kx, out, b, nullptr), KX_OK);
    EXPECT_EQ(kx_fifo_free(kx, out), KX_OK);
    setenv("ZAQ_VIRTUAL", "state=none", 1);
}

// kx_memory_dmarect into a FIFO's buffers keeps its own form where no FIFO
// transfer can be meant: a mapped output, whose FIFO posts no transfers,
// and reading an input's buffer (whose engine word is not the FIFO's).
TEST(MemoryDmaIntoFifoBuffers, RectanglesKeepTheirForm)
{
    struct Case {
        int jack, bdma, btomemory;
    };
    for (const Case c : {Case{0, KX_FIFO_MAPPED, 1}, Case{1, KX_FIFO_DMA, 0}}) {
        SCOPED_TRACE(testing::Message() << "jack " << c.jack << ", mode " << c.bdma);
        kx_handle kx = kxtest::open_reset("state=none,clock=fast");
        ASSERT_NE(kx, nullptr);
        std::unique_ptr<std::remove_pointer_t<kx_handle>, int (*)(kx_handle)> closer(kx, kx_close);
        ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, 17), KX_OK);
        kx_fifo *fifo = nullptr;
        ASSERT_EQ(kx_fifo_init(kx, &fifo, c.jack, 0, c.bdma, 0, 4), KX_OK);
        const Geometry g = geometry(kx);
        fill_board_video(kx, c.jack, 0, g, 0x5a);
        constexpr int kX = 8, kY = 2, kWidth = 16, kHeight = 3;
        std::vector<uint8_t> frame(g.bytes(), 0x5a);
        HostBuffer host(kWidth * kHeight);
        for (size_t i = 0; i < kWidth * kHeight; ++i)
            host.get()[i] = static_cast<uint8_t>(i + 1);
        if (c.btomemory) {
            for (size_t i = 0; i < kWidth * kHeight; ++i)
                frame[(kY + i / kWidth) * g.pitch + kX + i % kWidth] = host.get()[i];
        }
        ASSERT_EQ(kx_memory_dmarect(kx, c.btomemory, host.get(), kWidth * kHeight,
                                    video_address(kx, c.jack, 0, g), kX, kY, kWidth, kHeight,
                                    static_cast<int>(g.pitch), 0, nullptr),
                  KX_OK);
        EXPECT_TRUE(board_video(kx, c.jack, 0, g) == frame);
        if (!c.btomemory)
            for (size_t i = 0; i < kWidth * kHeight; ++i)
                EXPECT_EQ(host.get()[i], 0x5a) << i;
        EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
    }
    setenv("ZAQ_VIRTUAL", "state=none", 1);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FifoDmaForms,
    ::testing::Values(
        Transfer{"whole", KX_FIFO_FLAG_DMAWHOLE, 0, 0, 0, 0, 0, 0},
        Transfer{"rectangle_packed", KX_FIFO_FLAG_DMARECTANGLE, 64, 32, 128, 40, 0, 0},
        Transfer{"rectangle_pitched", KX_FIFO_FLAG_DMARECTANGLE, 10, 3, 50, 7, 256, 0},
        Transfer{"rectangle_bottom_up", KX_FIFO_FLAG_DMARECTANGLE, 64, 32, 128, -40, 0, 0},
        Transfer{"rectangle_empty", KX_FIFO_FLAG_DMARECTANGLE, 0, 0, 0, 0, 0, 0},
        Transfer{"whole_second_backend", KX_FIFO_FLAG_DMAWHOLE, 0, 0, 0, 0, 0, 6},
        Transfer{"rectangle_second_backend", KX_FIFO_FLAG_DMARECTANGLE, 64, 32, 128, 40, 0, 6}),
    [](const ::testing::TestParamInfo<Transfer> &info) { return std::string(info.param.name); });

} // namespace
