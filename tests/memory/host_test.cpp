#include "support/driver_test.h"
#include "support/recording_driver.h"
#include "support/virtual_board.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using kxtest::Answer;
using kxtest::RecordingDriver;
using kxtest::ReportCapture;
using kxtest::Transfer;

constexpr unsigned kCommandRaster = 42;
constexpr unsigned kCommandRegion = 49;

// The frame store as the driver describes it.
struct Store {
    uint32_t xsize = 64, ysize = 4;
    uint32_t mask = 0;
    uint32_t video_format = 0x000; // type 0, packing 0
    uint32_t aux_format = 0x30c;
    uint32_t readback = 0;
    uint32_t word10 = 0;
};

Answer description(const Store &s)
{
    return Answer{KX_OK,
                  {{10, s.word10},
                   {11, s.xsize},
                   {12, s.ysize},
                   {25, s.readback},
                   {26, s.mask},
                   {29, s.video_format},
                   {30, s.aux_format}}};
}

// A region of one part repeats its address as the second part's.
Answer region(uint32_t address1, uint32_t size1, uint32_t address2 = ~0u, uint32_t size2 = 0)
{
    if (address2 == ~0u)
        address2 = address1;
    return Answer{KX_OK, {{7, address1}, {8, address2}, {9, size1}, {10, size2}}};
}

// A buffer aligned to 64 bytes.
struct Aligned {
    explicit Aligned(size_t size) : bytes((size + 127) / 64 * 64 / 8) {}
    std::vector<uint64_t> bytes;
    uint8_t *get()
    {
        auto address = reinterpret_cast<uintptr_t>(bytes.data());
        return reinterpret_cast<uint8_t *>((address + 63) & ~uintptr_t{63});
    }
};

// Component i of a buffer of three 10-bit components per little-endian word.
uint32_t ten_bit(const std::vector<uint8_t> &bytes, size_t i)
{
    uint32_t word;
    std::memcpy(&word, bytes.data() + i / 3 * 4, 4);
    return word >> (10 * (i % 3)) & 0x3ff;
}

class HostTransfer : public kxtest::DriverTest {};

TEST_F(HostTransfer, SamePackingSendsTheCallersBufferAsItIs)
{
    driver.trace_flags = KX_TRACE_TRANSPORT;
    kx_close(kx);
    kx = driver.open();
    Store store;
    std::vector<uint8_t> frame(store.xsize * store.ysize * 2);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 7);
    driver.script(description(store));
    driver.script(region(0x100000, static_cast<uint32_t>(frame.size())));
    ASSERT_EQ(kx_host2kx(kx, frame.data(), static_cast<int>(frame.size()), 64, 4, 3, 1, 0), KX_OK);

    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].words, kxtest::empty_block(164, driver.key, kCommandRaster));
    auto query = kxtest::empty_block(44, driver.key, kCommandRegion);
    query[4] = 9;
    query[5] = 3;
    query[6] = 1;
    EXPECT_EQ(sent[1].words, query);
    auto moved = driver.transfers();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_TRUE(moved[0].write);
    EXPECT_EQ(moved[0].offset_low, 0x100000u);
    EXPECT_EQ(moved[0].offset_high, 0u);
    EXPECT_EQ(moved[0].bytes, frame);
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "kx_host2kx(kx,buffer=%p,buffersize=512,xsize=64,ysize=4,frame=3,nframes=1,"
                  "mode=0) = KX_OK\n",
                  static_cast<void *>(frame.data()));
    EXPECT_EQ(driver.trace_lines().back(), expected);
}

// 8-bit components go to a store of 10-bit samples as v x 4, and come back
// as v / 4, truncated.
TEST_F(HostTransfer, RepacksBetweenTheCallersAndTheStoredPacking)
{
    Store store;
    store.video_format = 0x600; // three 10-bit components per little-endian word
    store.mask = 15;
    store.xsize = 96;
    const size_t components = store.xsize * store.ysize * 2;
    const size_t stored = components * 4 / 3;
    std::vector<uint8_t> frame(components);
    for (size_t i = 0; i < components; ++i)
        frame[i] = static_cast<uint8_t>(i * 13 + 1);
    driver.script(description(store));
    driver.script(region(0x2000, static_cast<uint32_t>(stored)));
    ASSERT_EQ(kx_host2kx(kx, frame.data(), static_cast<int>(frame.size()), 96, 4, 0, 1, 0), KX_OK);
    auto moved = driver.transfers();
    ASSERT_EQ(moved.size(), 1u);
    ASSERT_EQ(moved[0].bytes.size(), stored);
    for (size_t i = 0; i < components; ++i)
        ASSERT_EQ(ten_bit(moved[0].bytes, i), frame[i] * 4u) << i;

    // Reading back: the stored 10-bit values, truncated to 8 bits.
    std::vector<uint8_t> stored_bytes = moved[0].bytes;
    stored_bytes[0] |= 3; // low bits the 8-bit reader drops
    driver.transfer = [&](const Transfer &t, void *buffer) {
        EXPECT_EQ(t.offset_low, 0x2000u);
        std::memcpy(buffer, stored_bytes.data(), std::min<size_t>(t.count, stored_bytes.size()));
        return static_cast<int64_t>(t.count);
    };
    driver.clear();
    driver.script(description(store));
    driver.script(region(0x2000, static_cast<uint32_t>(stored)));
    std::vector<uint8_t> back(components, 0xee);
    ASSERT_EQ(kx_kx2host(kx, back.data(), static_cast<int>(back.size()), 96, 4, 0, 1, 0), KX_OK);
    EXPECT_EQ(back, frame);
    ASSERT_EQ(driver.transfers().size(), 1u);
    EXPECT_FALSE(driver.transfers()[0].write);
}

// A buffer smaller than the frame: only the components it holds are
// repacked, the rest of the stored frame goes out as zeros.
TEST_F(HostTransfer, ShortBufferFillsTheRestWithZeros)
{
    Store store;
    store.video_format = 0x600;
    const size_t stored = store.xsize * store.ysize * 2 * 4 / 3;
    std::vector<uint8_t> frame(30, 0xff);
    driver.script(description(store));
    driver.script(region(0, static_cast<uint32_t>(stored)));
    ASSERT_EQ(kx_host2kx(kx, frame.data(), 30, 64, 4, 0, 1, 0), KX_OK);
    auto moved = driver.transfers();
    ASSERT_EQ(moved.size(), 1u);
    ASSERT_EQ(moved[0].bytes.size(), stored);
    for (size_t i = 0; i < 30; ++i)
        EXPECT_EQ(ten_bit(moved[0].bytes, i), 0x3fcu);
    for (size_t i = 40; i < stored; ++i)
        ASSERT_EQ(moved[0].bytes[i], 0) << i;
}

// A frame far larger than a cache, in a region of two parts that split it
// at no particular place, from a buffer that ends inside the frame: the
// board gets every byte of the region once, repacked where the buffer
// reaches and zeros after; reading it back fills the same share of a short
// buffer and leaves the rest of it alone.
TEST_F(HostTransfer, LargeRepackedFramesCrossPartsAndEndsOfShortBuffers)
{
    Store store;
    store.video_format = 0x600;
    store.mask = 15;
    store.xsize = 1920;
    store.ysize = 270;
    const size_t components = size_t{store.xsize} * store.ysize * 2, stored = components * 4 / 3;
    const uint32_t size1 = 700000, address1 = 0x100000, address2 = 0x800000;
    const size_t given = 1000003, converted = given / 3 * 3; // whole groups of three
    std::vector<uint16_t> samples(given);
    std::mt19937 random(19);
    for (uint16_t &s : samples)
        s = static_cast<uint16_t>(random());
    std::vector<uint8_t> board(stored, 0xee);
    auto stream_offset = [&](const Transfer &t, size_t i) {
        return t.offset_low >= address2 ? size1 + (t.offset_low - address2) + i
                                        : t.offset_low - address1 + i;
    };
    driver.transfer = [&](const Transfer &t, void *buffer) {
        for (size_t i = 0; i < t.count; ++i) {
            uint8_t &at = board.at(stream_offset(t, i));
            if (t.write)
                at = t.bytes[i];
            else
                static_cast<uint8_t *>(buffer)[i] = at;
        }
        return static_cast<int64_t>(t.count);
    };
    driver.script(description(store));
    driver.script(region(address1, size1, address2, static_cast<uint32_t>(stored - size1)));
    ASSERT_EQ(kx_host2kx(kx, samples.data(), static_cast<int>(given * 2), 1920, 270, 0, 1,
                         KX_DATASIZE_16BIT_LITTLE),
              KX_OK);
    size_t written = 0;
    for (const Transfer &t : driver.transfers())
        written += t.count;
    EXPECT_EQ(written, stored);
    for (size_t i = 0; i < converted; ++i)
        ASSERT_EQ(ten_bit(board, i), samples[i] >> 6u) << i;
    for (size_t i = converted / 3 * 4; i < stored; ++i)
        ASSERT_EQ(board[i], 0) << i;

    driver.clear();
    driver.script(description(store));
    driver.script(region(address1, size1, address2, static_cast<uint32_t>(stored - size1)));
    std::vector<uint16_t> back(given, 0xeeee);
    ASSERT_EQ(kx_kx2host(kx, back.data(), static_cast<int>(given * 2), 1920, 270, 0, 1,
                         KX_DATASIZE_16BIT_LITTLE),
              KX_OK);
    for (size_t i = 0; i < converted; ++i)
        ASSERT_EQ(back[i], samples[i] & 0xffc0u) << i;
    EXPECT_EQ(back[given - 1], 0xeeeeu);
}

TEST_F(HostTransfer, WrongGeometryIsReportedOnWritesOnly)
{
    ReportCapture reports;
    std::vector<uint8_t> frame(512);
    driver.script(description(Store{}));
    EXPECT_EQ(kx_host2kx(kx, frame.data(), 512, 63, 5, 0, 1, 0), KX_ERROR_PARAMETER);
    auto errors = reports.of_kind(KX_REPORT_ERROR);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].text, "kx_host2kx: Wrong xsize=63 should be 64\n");
    EXPECT_EQ(errors[1].text, "kx_host2kx: Wrong ysize=5 should be 4\n");
    driver.script(description(Store{}));
    EXPECT_EQ(kx_kx2host(kx, frame.data(), 512, 64, 5, 0, 1, 0), KX_ERROR_PARAMETER);
    EXPECT_EQ(reports.of_kind(KX_REPORT_ERROR).size(), 2u);
    EXPECT_TRUE(driver.sent(kCommandRegion).empty());
    EXPECT_TRUE(driver.transfers().empty());
}

TEST(HostTransferRefusals, RefusedModesAndStores)
{
    ReportCapture reports;
    std::vector<uint8_t> frame(4096);
    struct Case {
        const char *what;
        bool write;
        int mode;
        Store store;
        int expected;
        bool no_buffer = false;
    } cases[] = {
        {"unknown type field", true, 0x150000, {}, KX_ERROR_PARAMETER},
        {"type field with low bits", true, 0x3020000, {}, KX_ERROR_PARAMETER},
        {"data size above 11", true, 12, {}, KX_ERROR_PARAMETER},
        {"no buffer", true, 0, {}, KX_ERROR_PARAMETER, true},
        {"raw read without read-back", false, 0x50000, {}, KX_ERROR_PARAMETER},
        {"store closed", true, 0, {.word10 = 1}, KX_ERROR_PROGRAM},
        {"no conversion into packing 10", true, 0, {.video_format = 0xa00}, KX_ERROR_PROGRAM},
        {"no conversion from packing 10 to 1", false, 6, {.video_format = 0xa00}, KX_ERROR_PROGRAM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kxtest::RecordingDriver driver;
        kx_handle kx = driver.open();
        ASSERT_NE(kx, nullptr);
        driver.script(description(c.store));
        driver.script(region(0, 4096));
        uint8_t *buffer = c.no_buffer ? nullptr : frame.data();
        int result = c.write ? kx_host2kx(kx, buffer, 4096, 64, 4, 0, 1, c.mode)
                             : kx_kx2host(kx, buffer, 4096, 64, 4, 0, 1, c.mode);
        EXPECT_EQ(result, c.expected);
        if (c.expected == KX_ERROR_PROGRAM && c.store.word10 == 0)
            EXPECT_EQ(reports.of_kind(KX_REPORT_ASSERT).back().text.find("ProgramError") !=
                          std::string::npos,
                      true);
        EXPECT_TRUE(driver.transfers().empty());
        kx_close(kx);
    }
}

TEST_F(HostTransfer, RawTypesAreNeverRepacked)
{
    Store store;
    store.video_format = 0x600;
    store.readback = 1;
    std::vector<uint8_t> frame(100, 0x5a);
    for (int mode : {0x50000 | 7, 0x60000 | 1}) {
        driver.clear();
        driver.script(description(store));
        driver.script(region(0x40, 4096));
        ASSERT_EQ(kx_host2kx(kx, frame.data(), 100, 64, 4, 0, 1, mode), KX_OK);
        ASSERT_EQ(driver.transfers().size(), 1u);
        EXPECT_EQ(driver.transfers()[0].bytes, frame);
        EXPECT_EQ(driver.sent(kCommandRegion)[0].word(6), mode >> 16 == 5 ? 1u : 256u);
    }
    driver.script(description(store));
    driver.script(region(0x40, 4096));
    EXPECT_EQ(kx_kx2host(kx, frame.data(), 100, 64, 4, 0, 1, 0x50000), KX_OK);
}

// Auxiliary parts: no geometry check, the buffer taken as 2 x xsize bytes,
// in the packing of description word 30.
TEST_F(HostTransfer, AuxiliaryPartsTakeTwiceXsize)
{
    driver.trace_flags = KX_TRACE_TRANSPORT;
    kx_close(kx);
    kx = driver.open();
    std::vector<uint8_t> data(1000, 1);
    driver.script(description(Store{}));
    driver.script(region(0x8000, 4096));
    ASSERT_EQ(kx_host2kx(kx, data.data(), 1000, 100, 0, 2, 1, 0x2000000 | 2), KX_OK);
    EXPECT_EQ(driver.sent(kCommandRegion)[0].word(6), 0x20000u);
    ASSERT_EQ(driver.transfers().size(), 1u);
    EXPECT_EQ(driver.transfers()[0].count, 200u);
    EXPECT_NE(driver.trace_lines().back().find("buffersize=200,xsize=100,ysize=0"),
              std::string::npos);
}

TEST_F(HostTransfer, AlignmentMaskChecksBufferAndParts)
{
    Store store;
    store.mask = 15;
    Aligned buffer(8192);
    struct Case {
        const char *what;
        size_t shift;
        int size;
        uint32_t size1, address2, size2;
        int expected;
    } cases[] = {
        {"aligned", 0, 512, 512, 0, 0, KX_OK},
        {"misaligned address", 4, 512, 512, 0, 0, KX_ERROR_BUFFER_NOTALIGNED},
        {"misaligned size", 0, 500, 512, 0, 0, KX_ERROR_BUFFER_NOTALIGNED},
        {"misaligned part 1", 0, 512, 500, 0, 0, KX_ERROR_BUFFER_NOTALIGNED},
        {"misaligned part 2", 0, 512, 256, 0x9000, 250, KX_ERROR_BUFFER_NOTALIGNED},
        {"part 2 size ignored without its address", 0, 512, 512, 0, 250, KX_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        driver.clear();
        driver.script(description(store));
        driver.script(region(0x1000, c.size1, c.address2, c.size2));
        EXPECT_EQ(kx_host2kx(kx, buffer.get() + c.shift, c.size, 64, 4, 0, 1, 0), c.expected);
        EXPECT_EQ(driver.transfers().empty(), c.expected != KX_OK);
    }
}

TEST_F(HostTransfer, RegionsMoveInPiecesOfEightMebibytesPartByPart)
{
    const uint32_t mib = 1 << 20;
    std::vector<uint8_t> big(20 * mib + 1000);
    driver.script(description(Store{}));
    driver.script(region(0x1000000, 20 * mib, 0x4000000, 1000));
    ASSERT_EQ(kx_host2kx(kx, big.data(), static_cast<int>(big.size()), 64, 4, 0, 1, 0), KX_OK);
    auto moved = driver.transfers();
    ASSERT_EQ(moved.size(), 4u);
    const uint32_t offsets[] = {0x1000000, 0x1000000 + 8 * mib, 0x1000000 + 16 * mib, 0x4000000};
    const uint32_t counts[] = {8 * mib, 8 * mib, 4 * mib, 1000};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(moved[i].offset_low, offsets[i]);
        EXPECT_EQ(moved[i].count, counts[i]);
    }

    // A lone second part at a lower address is where the region starts.
    driver.clear();
    driver.script(description(Store{}));
    driver.script(region(0x9000, 512, 0x3000, 0));
    ASSERT_EQ(kx_host2kx(kx, big.data(), 512, 64, 4, 0, 1, 0), KX_OK);
    EXPECT_EQ(driver.transfers()[0].offset_low, 0x3000u);
}

TEST(HostTransferFailures, ShortAndFailedMovesOnBothBackends)
{
    for (uint32_t devtype : {0u, 6u}) {
        SCOPED_TRACE(devtype);
        RecordingDriver driver;
        driver.device_type = devtype;
        kx_handle kx = driver.open();
        ASSERT_NE(kx, nullptr);
        std::vector<uint8_t> frame(512);
        driver.script(description(Store{}));
        driver.script(region(0, 512));
        driver.transfer = [](const Transfer &, void *) { return int64_t{100}; };
        // The second backend does not check the count.
        EXPECT_EQ(kx_host2kx(kx, frame.data(), 512, 64, 4, 0, 1, 0),
                  devtype == 6 ? KX_OK : KX_ERROR_PARAMETER);
        driver.script(description(Store{}));
        driver.script(region(0, 512));
        driver.transfer = [](const Transfer &, void *) { return RecordingDriver::kTransferFailed; };
        EXPECT_EQ(kx_kx2host(kx, frame.data(), 512, 64, 4, 0, 1, 0),
                  devtype == 6 ? KX_ERROR_TRANSFER : KX_ERROR_PARAMETER);
        driver.transfer = nullptr;
        // The deep formats exist on the first backend only.
        driver.script(description(Store{}));
        if (devtype != 6)
            driver.script(region(0, 4096));
        EXPECT_EQ(kx_host2kx(kx, frame.data(), 512, 64, 4, 0, 1, 0x100000),
                  devtype == 6 ? KX_ERROR_PARAMETER : KX_OK);
        // Nor has it the conversion into 16-bit little-endian from the
        // 10-bit words with the first component on top.
        Store deep;
        deep.video_format = 0x300;
        driver.script(description(deep));
        if (devtype != 6)
            driver.script(region(0, 4096));
        EXPECT_EQ(kx_host2kx(kx, frame.data(), 512, 64, 4, 0, 1, KX_DATASIZE_10BIT_LE_HIGH),
                  devtype == 6 ? KX_ERROR_PROGRAM : KX_OK);
        kx_close(kx);
    }
}

// The frame store of the virtual board, written and read back in every
// packing that converts to and from the stored one.
using HostTransferBoard = kxtest::BoardTest;

// Bytes of `components` components in the packing of data size `datasize`.
size_t packed_bytes(int datasize, size_t components)
{
    static const unsigned kBytes[12] = {1, 2, 2, 4, 4, 4, 4, 4, 3, 4, 4, 3};
    static const unsigned kPer[12] = {1, 1, 1, 1, 1, 3, 3, 3, 2, 3, 3, 2};
    return components * kBytes[datasize] / kPer[datasize];
}

TEST_F(HostTransferBoard, FramesRoundTripInEveryPacking)
{
    struct Case {
        uint32_t mode;
        std::vector<int> readable; // data sizes read back from the stored packing
        int native;                // the data size of the stored packing
        unsigned bits;
    } cases[] = {
        {0x09000000, {0, 1, 2, 3, 4, 5, 6, 7, 8, 11}, 2, 16},
        {0x02000000, {0, 1, 2, 5, 6}, 5, 10},
        {0, {0, 1, 2, 3, 4, 5, 6, 7}, 0, 8},
    };
    const int x = 720, y = 576;
    const size_t components = size_t{x} * y * 2;
    std::mt19937 random(5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, static_cast<int>(c.mode)), KX_OK);
        // Frame 0 holds random samples of the stored depth, written as
        // left-aligned 16-bit words.
        std::vector<uint16_t> samples(components);
        for (uint16_t &s : samples)
            s = static_cast<uint16_t>(random() & (0xffff << (16 - c.bits)));
        ASSERT_EQ(kx_host2kx(kx, samples.data(), static_cast<int>(components * 2), x, y, 0, 1,
                             KX_DATASIZE_16BIT_LITTLE),
                  KX_OK);
        for (int datasize : c.readable) {
            SCOPED_TRACE(datasize);
            std::vector<uint8_t> packed(packed_bytes(datasize, components));
            ASSERT_EQ(kx_kx2host(kx, packed.data(), static_cast<int>(packed.size()), x, y, 0, 1,
                                 datasize),
                      KX_OK);
            // Written to frame 1 in that packing and read back the same.
            ASSERT_EQ(kx_host2kx(kx, packed.data(), static_cast<int>(packed.size()), x, y, 1, 1,
                                 datasize),
                      KX_OK);
            std::vector<uint8_t> again(packed.size());
            ASSERT_EQ(kx_kx2host(kx, again.data(), static_cast<int>(again.size()), x, y, 1, 1,
                                 datasize),
                      KX_OK);
            EXPECT_EQ(again, packed);
            // And frame 1 holds the samples cut to that packing's depth.
            static const unsigned kDepth[12] = {8, 16, 16, 32, 32, 10, 10, 10, 12, 10, 10, 12};
            const unsigned depth = std::min(c.bits, kDepth[datasize]);
            std::vector<uint16_t> words(components);
            ASSERT_EQ(kx_kx2host(kx, words.data(), static_cast<int>(components * 2), x, y, 1, 1,
                                 KX_DATASIZE_16BIT_LITTLE),
                      KX_OK);
            const uint16_t keep = static_cast<uint16_t>(0xffff << (16 - depth));
            size_t wrong = 0;
            for (size_t i = 0; i < components; ++i)
                wrong += words[i] != (samples[i] & keep);
            EXPECT_EQ(wrong, 0u);
        }
    }
}

TEST_F(HostTransferBoard, FramesBeyondTheStoreAndBadBuffers)
{
    const int x = 720, y = 576, bytes = x * y * 2;
    std::vector<uint8_t> frame(bytes);
    kx_status_info status{};
    ASSERT_EQ(kx_status(kx, &status), KX_OK);
    const int count = static_cast<int>(status.word[48]);
    ASSERT_GT(count, 1);
    EXPECT_EQ(kx_host2kx(kx, frame.data(), bytes, x, y, count - 1, 1, 0), KX_OK);
    EXPECT_EQ(kx_host2kx(kx, frame.data(), bytes, x, y, count, 1, 0), KX_ERROR_FRAME_NOACCESS);
    EXPECT_EQ(kx_kx2host(kx, frame.data(), bytes, x, y, -1, 1, 0), KX_ERROR_FRAME_NOACCESS);
    // A host buffer the process cannot reach fails the transfer (a short
    // move: the parameter error), never the board.
    void *unmapped = reinterpret_cast<void *>(uintptr_t{1} << 20);
    EXPECT_EQ(kx_host2kx(kx, unmapped, bytes, x, y, 0, 1, 0), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_kx2host(kx, unmapped, bytes, x, y, 0, 1, 0), KX_ERROR_PARAMETER);
}

} // namespace

namespace {

// The same store through the second backend.
class HostTransferSecondBackend : public kxtest::BoardTest {
protected:
    HostTransferSecondBackend() : BoardTest("state=none,devtype=6") {}
};

TEST_F(HostTransferSecondBackend, FramesRoundTrip)
{
    ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, 0x02000000), KX_OK); // 10-bit PAL
    const int x = 720, y = 576;
    std::vector<uint8_t> frame(size_t{x} * y * 2), back(frame.size());
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 31 + 7);
    ASSERT_EQ(kx_host2kx(kx, frame.data(), static_cast<int>(frame.size()), x, y, 2, 1, 0), KX_OK);
    ASSERT_EQ(kx_kx2host(kx, back.data(), static_cast<int>(back.size()), x, y, 2, 1, 0), KX_OK);
    EXPECT_EQ(back, frame);
    EXPECT_EQ(kx_host2kx(kx, frame.data(), static_cast<int>(frame.size()), x, y, 2, 1, 0x100000),
              KX_ERROR_PARAMETER);
}

} // namespace
