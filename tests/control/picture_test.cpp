/*
 * Checks the picture calls (lookup tables, mixer, zoom, overlay and colour matrices) in three
 * ways. A recording driver with scripted answers pins the request blocks, results and trace lines.
 * TableDriver reads the memory behind each table transfer, to check its contents and whether the
 * caller's buffer was used directly. The last group opens a handle with no test driver installed
 * and reads settings and tables back from the virtual board. A table sent by transfer takes a
 * describe request and a DMA request per component, then one activation if all components were
 * asked for.
 */
#include "support/recording_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using kxtest::Answer;
using kxtest::empty_block;
using kxtest::RecordingDriver;

constexpr unsigned kCommandLut = 104;
constexpr unsigned kCommandDma = 77;
constexpr unsigned kCommandLutInline = 131;

// Reduces the recorded requests to their command numbers, so a test can compare order and count
// before it looks at single words.
std::vector<unsigned> commands(const RecordingDriver &driver)
{
    std::vector<unsigned> out;
    for (const auto &r : driver.requests())
        out.push_back(r.command());
    return out;
}

// Makes 10-bit values that wrap: entry 341 is 1023 and entry 342 is 1026 % 1024 = 2. Neighbouring
// entries differ, so a table shifted by one entry does not match.
std::vector<int32_t> ramp(size_t count)
{
    std::vector<int32_t> table(count);
    for (size_t i = 0; i < count; ++i)
        table[i] = static_cast<int32_t>(i * 3 % 1024);
    return table;
}

// A successful answer to a describe request: board address in word 6, required alignment in word
// 7, number of entries in word 8.
Answer describe(uint32_t address, uint32_t alignment, uint32_t entries)
{
    return Answer{KX_OK, {{6, address}, {7, alignment}, {8, entries}}};
}

// ---- LUT requests, byte for byte

TEST(Lut, AllComponentsDescribeTransferEachThenActivateOnce)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    auto table = ramp(1024);
    const unsigned command = 0x12340000 | KX_LUT_ALL; // upper bits pass unchanged, format 0
    // Answers are used in order, so they have to alternate like the requests. The closing
    // activation has none queued and gets the default success.
    for (uint32_t s = 1; s <= 3; ++s) {
        driver.script(describe(0x100000 * s, 16, 1024));
        driver.script(KX_OK);
    }
    EXPECT_EQ(kx_lut(kx, command & ~KX_LUT_FORMAT_MASK, table.data(), KX_LUT_BY_DMA), KX_OK);
    const unsigned word = command & ~KX_LUT_FORMAT_MASK;
    // Describe and transfer three times, then a single activation: indexes 0, 2 and 4 are
    // describes, 1, 3 and 5 transfers, and 6 is the activation.
    EXPECT_EQ(commands(driver), (std::vector<unsigned>{104, 77, 104, 77, 104, 77, 104}));
    auto sent = driver.requests();
    for (uint32_t s = 1; s <= 3; ++s) {
        const auto &d = sent[2 * (s - 1)];
        auto expected = empty_block(52, driver.key, kCommandLut);
        expected[4] = word | s;
        EXPECT_EQ(d.words, expected) << "describe " << s;
        const auto &dma = sent[2 * s - 1];
        // The length is in bytes: 1024 entries of four bytes.
        EXPECT_EQ(dma.word(6), 4096u);
        EXPECT_EQ(dma.word(7), 0u); // to the board
        // Has to be the address from this component's own describe answer; a reused one would put
        // two tables in the same place.
        EXPECT_EQ(dma.word(9), 0x100000 * s);
        EXPECT_EQ(dma.word(16), 0x20000u);
    }
    auto activate = empty_block(52, driver.key, kCommandLut);
    activate[4] = word;
    // Word 5 tells the two uses of the command apart: 0 asks for a description, 1 activates.
    activate[5] = 1;
    EXPECT_EQ(sent[6].words, activate);
    kx_close(kx);
}

// Shows how far a call gets before it stops. An error ends the sequence at once, so no activation
// follows a half-loaded set, and driver codes such as 26 are passed on unchanged. By transfer,
// format 2 is refused after the describe; in requests it is refused before anything is sent.
// Alignments 0 and 12 are rejected because they are not powers of two. 0x20000000 entries would
// need 0x80000000 bytes, one more than a signed 32-bit length can hold.
TEST(Lut, StopsAndRefusesAsTheCaseDemands)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    // Large enough for the case with command 5, which expects more than the 1024 entries that the
    // board offers there.
    auto table = ramp(4096);
    struct Case {
        const char *what;
        unsigned command;
        const int32_t *ptable;
        unsigned lutid;
        // No case scripts more answers than the requests it expects, so none is left over for the
        // next case.
        std::vector<Answer> answers;
        int expected;
        // The commands that should have reached the driver, the failing one included. Empty means
        // the call was refused without a request.
        std::vector<unsigned> commands;
    } cases[] = {
        {"error on the second table",
         KX_LUT_ALL,
         table.data(),
         0,
         {describe(0x1000, 4, 1024), Answer{KX_OK}, Answer{KX_ERROR_PARAMETER}},
         KX_ERROR_PARAMETER,
         {104, 77, 104}},
        {"a failing transfer",
         2,
         table.data(),
         0,
         {describe(0x1000, 4, 1024), Answer{26}},
         26,
         {104, 77}},
        {"format 2 after the describe",
         0x20000 | 1,
         table.data(),
         0,
         {describe(0x1000, 4, 1024)},
         KX_ERROR_PARAMETER,
         {104}},
        {"activation only", KX_LUT_ACTIVATE, nullptr, 0, {}, KX_OK, {104}},
        {"activation with format 3",
         0x30000 | KX_LUT_ACTIVATE,
         nullptr,
         0,
         {},
         KX_ERROR_PARAMETER,
         {}},
        {"no table", 1, nullptr, 0, {}, KX_ERROR_PARAMETER, {}},
        {"unknown lutid", 1, table.data(), 2, {}, KX_ERROR_PARAMETER, {}},
        {"board table smaller than the source",
         5,
         table.data(),
         0,
         {describe(0x1000, 4, 1024)},
         KX_ERROR_BUFFERSIZE,
         {104}},
        {"alignment zero",
         1,
         table.data(),
         0,
         {describe(0x1000, 0, 1024)},
         KX_ERROR_PROGRAM,
         {104}},
        {"alignment not a power of two",
         1,
         table.data(),
         0,
         {describe(0x1000, 12, 1024)},
         KX_ERROR_PROGRAM,
         {104}},
        {"more entries than a transfer holds",
         1,
         table.data(),
         0,
         {describe(0x1000, 4, 0x20000000)},
         KX_ERROR_PROGRAM,
         {104}},
        {"in requests, an error on the third",
         1,
         table.data(),
         1,
         {Answer{KX_OK}, Answer{KX_OK}, Answer{KX_ERROR_WRONGMODE}},
         KX_ERROR_WRONGMODE,
         {131, 131, 131}},
        {"in requests, format 2", 0x20000 | 1, table.data(), 1, {}, KX_ERROR_PARAMETER, {}},
        {"in requests, no table", 1, nullptr, 1, {}, KX_ERROR_PARAMETER, {}},
    };
    for (const Case &c : cases) {
        driver.clear();
        for (const Answer &a : c.answers)
            driver.script(a);
        EXPECT_EQ(kx_lut(kx, c.command, c.ptable, c.lutid), c.expected) << c.what;
        EXPECT_EQ(commands(driver), c.commands) << c.what;
    }
    kx_close(kx);
}

// Without a transfer, 1024 entries travel as eight blocks of 128. A block is 576 bytes: 16 leading
// words and 128 values, (16 + 128) * 4. Both backends are run because they differ on activation.
TEST(Lut, InRequestBlocksCarryShiftedValues)
{
    for (uint32_t device_type : {0u, 6u}) {
        RecordingDriver driver;
        driver.device_type = device_type;
        kx_handle kx = driver.open();
        ASSERT_NE(kx, nullptr);
        auto table = ramp(1024);
        struct Case {
            unsigned command;
            // Brings values to 24 bits: 10-bit ones move up by 14, so 1023 becomes 0xffc000, and
            // 16-bit ones by 8.
            unsigned shift;
            bool values;
        } cases[] = {
            {0x00000 | 2, 14, true},
            {0x10000 | 3, 8, true},
            {KX_LUT_ACTIVATE, 14, device_type == 6}, // the second backend fills them in too
        };
        for (const Case &c : cases) {
            driver.clear();
            EXPECT_EQ(kx_lut(kx, c.command, table.data(), KX_LUT_IN_REQUEST), KX_OK);
            auto sent = driver.requests();
            ASSERT_EQ(sent.size(), 8u);
            for (uint32_t n = 0; n < 8; ++n) {
                auto expected = empty_block(576, driver.key, kCommandLutInline);
                expected[4] = c.command;
                // Index of the block's first table entry: request 3 starts at 384 and ends at 511.
                expected[5] = 128 * n;
                expected[6] = 128;
                expected[7] = 1;
                if (c.values)
                    for (uint32_t j = 0; j < 128; ++j)
                        expected[16 + j] = static_cast<uint32_t>(table[128 * n + j]) << c.shift;
                EXPECT_EQ(sent[n].words, expected)
                    << "command " << c.command << " request " << n << " type " << device_type;
            }
        }
        kx_close(kx);
    }
}

// A refused call is traced as well as a successful one, with the full command word and lutid. The
// table appears by name alone, so the line does not show that it was null.
TEST(Lut, TracesUnderTheSetupFlag)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_SETUP;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    EXPECT_EQ(kx_lut(kx, 0x10006, nullptr, 0), KX_OK);
    EXPECT_EQ(kx_lut(kx, 1, nullptr, 7), KX_ERROR_PARAMETER);
    EXPECT_EQ(
        driver.trace_lines(),
        (std::vector<std::string>{
            "kx_lut(kx,command=00010006,ptable,lutid=0) = KX_OK\n",
            "kx_lut(kx,command=00000001,ptable,lutid=7) = KX_ERROR_PARAMETER. Parameter error.\n"}));
    kx_close(kx);

    RecordingDriver transport_only;
    // With just the transport category enabled, a successful table call leaves no line, which
    // shows that it belongs to setup.
    transport_only.trace_flags = KX_TRACE_TRANSPORT;
    kx = transport_only.open();
    EXPECT_EQ(kx_lut(kx, KX_LUT_ACTIVATE, nullptr, 0), KX_OK);
    EXPECT_TRUE(transport_only.trace_lines().empty());
    kx_close(kx);
}

// ---- LUT table contents: a driver that reads the transferred tables

class TableDriver {
public:
    TableDriver()
    {
        // Static, so the table stays valid for as long as it is installed, beyond the end of the
        // constructor.
        static const kx_driver_ops ops = {
            .size = sizeof(kx_driver_ops), .open = open_fn, .ioctl = ioctl_fn, .cancel = cancel_fn};
        kx_driver_install(&ops, this);
    }
    ~TableDriver() { kx_driver_install(nullptr, nullptr); }

    kx_handle open()
    {
        kx_handle kx = nullptr;
        kx_openex(&kx, "PCI", 1, 0, 0, KX_OPEN_NOTRACE);
        return kx;
    }

    uint32_t device_type = 0;
    // Answer to the describe request, together with entries. The 64 matches the alignas of the
    // test table below.
    uint32_t alignment = 64;
    uint32_t entries = 1024;
    // One recorded transfer. The address shows whether the library sent the caller's table or a
    // copy of its own.
    struct Transfer {
        uintptr_t address;
        std::vector<uint32_t> values;
    };
    std::vector<Transfer> transfers;

private:
    static int open_fn(void *context, const char *, void **device)
    {
        *device = context;
        return 0;
    }
    // Completes the request left pending by command 15. Clearing the pointer afterwards keeps a
    // second cancel from completing it twice.
    static void cancel_fn(void *device)
    {
        auto *self = static_cast<TableDriver *>(device);
        if (self->open_io)
            kx_driver_complete(self->open_io, 0);
        self->open_io = nullptr;
    }
    static int ioctl_fn(void *device, unsigned, void *block, unsigned, kx_driver_io *io, unsigned *)
    {
        auto *self = static_cast<TableDriver *>(device);
        auto *w = static_cast<uint32_t *>(block);
        w[3] = KX_OK;
        switch (w[2]) {
        case 15:
            w[6] = 0x55;
            w[8] = 0;
            w[11] = self->device_type;
            // Answered at once but reported as pending: the driver keeps the request open and
            // holds on to its io until cancel_fn runs. Word 11 has just told the library which
            // backend to use.
            self->open_io = io;
            return KX_DRIVER_PENDING;
        case kCommandLut:
            // An activation has 1 in word 5 and gets no description.
            if (w[5] == 0) {
                w[6] = 0x4000;
                w[7] = self->alignment;
                w[8] = self->entries;
            }
            break;
        case kCommandDma: {
            // The host address is split over two words, the low half in word 4 and the high half
            // in word 5.
            auto address = static_cast<uintptr_t>(uint64_t{w[5]} << 32 | w[4]);
            const auto *values = reinterpret_cast<const uint32_t *>(address);
            // The values are copied during the request, because nothing here keeps the source
            // buffer alive once it returns. Word 6 counts bytes, hence the division by four.
            self->transfers.push_back({address, {values, values + w[6] / 4}});
            break;
        }
        default: break;
        }
        return KX_DRIVER_DONE;
    }
    kx_driver_io *open_io = nullptr;
};

// The caller's table is sent directly when it is aligned, already in board width and as long as
// the board's table. Otherwise a copy is sent: 10-bit values move up by 6, so 1023 becomes 65472.
// If the board has a whole multiple of the source entries, each is repeated: with 4096, board
// entries 4 to 7 hold source entry 1. With 1500, the first 1024 match one to one and the rest
// repeat the last.
TEST(LutTable, CopiesScaleShiftAndAlign)
{
    // One entry more than a table needs, so that the pointer moved on by one still has 1024
    // entries behind it.
    alignas(64) int32_t aligned_table[1025];
    for (int i = 0; i < 1025; ++i)
        aligned_table[i] = (i * 7) % 1024;
    const int32_t *unaligned = aligned_table + 1; // 4 bytes off a 64-byte boundary
    struct Case {
        const char *what;
        uint32_t device_type, entries;
        unsigned format;
        const int32_t *table;
        // True if the transfer should start at the caller's own pointer.
        bool direct;
        std::function<uint32_t(uint32_t)> expected; // board entry i
    } cases[] = {
        {"10-bit values are shifted", 0, 1024, 0, aligned_table, false,
         [&](uint32_t i) { return uint32_t(aligned_table[i]) << 6; }},
        {"board-width table used as it is", 0, 1024, 0x10000, aligned_table, true,
         [&](uint32_t i) { return uint32_t(aligned_table[i]); }},
        {"an unaligned table is copied", 0, 1024, 0x10000, unaligned, false,
         [&](uint32_t i) { return uint32_t(unaligned[i]); }},
        {"four board entries per source entry", 0, 4096, 0, aligned_table, false,
         [&](uint32_t i) { return uint32_t(aligned_table[i / 4]) << 6; }},
        {"a larger board table is never served from the caller's", 0, 2048, 0x10000, aligned_table,
         false, [&](uint32_t i) { return uint32_t(aligned_table[i / 2]); }},
        {"an uneven board table repeats the last value", 0, 1500, 0x10000, aligned_table, false,
         [&](uint32_t i) { return uint32_t(aligned_table[std::min(i, 1023u)]); }},
        {"second backend: entry for entry", 6, 512, 0, aligned_table, false,
         [&](uint32_t i) { return uint32_t(aligned_table[i]) << 6; }},
        {"second backend: aligned board-width table", 6, 1024, 0x10000, aligned_table, true,
         [&](uint32_t i) { return uint32_t(aligned_table[i]); }},
    };
    for (const Case &c : cases) {
        TableDriver driver;
        driver.device_type = c.device_type;
        driver.entries = c.entries;
        kx_handle kx = driver.open();
        ASSERT_NE(kx, nullptr);
        EXPECT_EQ(kx_lut(kx, c.format | 1, c.table, KX_LUT_BY_DMA), KX_OK) << c.what;
        ASSERT_EQ(driver.transfers.size(), 1u) << c.what;
        const auto &t = driver.transfers[0];
        EXPECT_EQ(t.address == reinterpret_cast<uintptr_t>(c.table), c.direct) << c.what;
        // Applies to copies too: the buffer the library allocates has to meet the board's
        // alignment.
        EXPECT_EQ(t.address % driver.alignment, 0u) << c.what;
        ASSERT_EQ(t.values.size(), c.entries) << c.what;
        for (uint32_t i = 0; i < c.entries; ++i)
            ASSERT_EQ(t.values[i], c.expected(i)) << c.what << " entry " << i;
        kx_close(kx);
    }
}

// The second backend does not stretch a table. One board entry more than the source is enough for
// KX_ERROR_BUFFERSIZE, with no transfer started, whereas the first backend fills 1500 or 2048
// entries from 1024.
TEST(LutTable, SecondBackendRefusesABoardTableLongerThanTheSource)
{
    TableDriver driver;
    driver.device_type = 6;
    driver.entries = 1025;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    auto table = ramp(1024);
    EXPECT_EQ(kx_lut(kx, 1, table.data(), KX_LUT_BY_DMA), KX_ERROR_BUFFERSIZE);
    EXPECT_TRUE(driver.transfers.empty());
    kx_close(kx);
}

// ---- mixer, zoom, overlay, matrix requests

TEST(Mixer, SettersSendTheirWords)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_TRANSPORT;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    struct Case {
        std::function<int()> call;
        // Just the words the setter fills; the rest must equal the empty block, so a stray word
        // fails the comparison.
        std::map<unsigned, uint32_t> words;
        std::string trace;
    } cases[] = {
        {[&] { return kx_mixer_input(kx, 1, 2, 3, 9); },
         {{4, 1}, {5, 1}, {6, 2}, {7, 3}},
         "kx_mixer_input(kx,porta=1,portb=2,portc=3,spare=9) = KX_OK\n"},
        {[&] { return kx_mixer_mode(kx, 4, 5, 6, 7, 8, 9); },
         {{4, 2}, {8, 4}, {16, 5}, {9, 6}, {10, 7}, {11, 8}},
         "kx_mixer_mode(kx,mode=4,param=5,start=6,end=7,nframes=8,spare=9) = KX_OK\n"},
        {[&] { return kx_mixer_edge(kx, 3, -2, 10, 0); },
         {{4, 4}, {12, 3}, {13, 0xfffffffe}, {14, 10}},
         "kx_mixer_edge(kx,edge=3,edgeparam=-2,width=10,spare=0) = KX_OK\n"},
        {[&] { return kx_zoom(kx, 11, 12, 13, 14, 15); },
         {{4, 8}, {17, 11}, {18, 12}, {20, 13}, {21, 14}, {19, 15}},
         "kx_zoom(kx,xzoom=11,yzoom=12,xpanning=13,ypanning=14,flags=15) = KX_OK\n"},
    };
    for (const Case &c : cases) {
        driver.clear();
        EXPECT_EQ(c.call(), KX_OK);
        auto sent = driver.requests();
        ASSERT_EQ(sent.size(), 1u);
        auto expected = empty_block(88, driver.key, 56);
        for (const auto &[index, value] : c.words)
            expected[index] = value;
        EXPECT_EQ(sent[0].words, expected) << c.trace;
        EXPECT_EQ(driver.trace_lines(), std::vector<std::string>{c.trace});
    }
    kx_close(kx);
}

// The first record word is the caller's size, and it decides how much is filled. Below 68 bytes
// words 1 to 12 are written, from 68 also 13 to 16, and from 72 word 17. Anything under 64 is
// refused without a request.
TEST(Mixer, StatusFillsWhatTheRecordHolds)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    std::map<unsigned, uint32_t> reply;
    // Each answer word holds its own index plus 100, so a value in the record tells which block
    // word it came from.
    for (unsigned w = 5; w <= 21; ++w)
        reply[w] = 100 + w;
    // Record word n receives block word source[n].
    const unsigned source[] = {0, 8, 16, 15, 9, 10, 11, 12, 13, 14, 5, 6, 7, 17, 18, 20, 21, 19};
    struct Case {
        int32_t size;
        int filled; // record words 1..filled
    } cases[] = {{64, 12}, {67, 12}, {68, 16}, {72, 17}, {200, 17}};
    for (const Case &c : cases) {
        driver.clear();
        driver.script(Answer{KX_OK, reply});
        // A plain array larger than the record, so that the words after it can be checked too. The
        // -7 marks what was not written.
        int32_t record[50];
        std::fill(std::begin(record), std::end(record), -7);
        record[0] = c.size;
        EXPECT_EQ(kx_mixer_status(kx, reinterpret_cast<kx_mixer_info *>(record)), KX_OK);
        ASSERT_EQ(driver.requests().size(), 1u);
        EXPECT_EQ(driver.requests()[0].word(4), 0u);
        EXPECT_EQ(record[0], c.size);
        for (int n = 1; n <= 17; ++n)
            EXPECT_EQ(record[n], n <= c.filled ? int32_t(100 + source[n]) : -7)
                << "size " << c.size << " word " << n;
        EXPECT_EQ(record[18], -7);
    }
    driver.clear();
    kx_mixer_info small{};
    small.size = 63;
    EXPECT_EQ(kx_mixer_status(kx, &small), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_mixer_status(kx, nullptr), KX_ERROR_PARAMETER);
    EXPECT_TRUE(driver.requests().empty());
    // A failed request leaves the record alone.
    driver.script(Answer{KX_ERROR_WRONGMODE, reply});
    kx_mixer_info info{};
    info.size = sizeof info;
    EXPECT_EQ(kx_mixer_status(kx, &info), KX_ERROR_WRONGMODE);
    EXPECT_EQ(info.mode, 0);
    kx_close(kx);
}

// Sizes come before offsets in the block, and the background colour before the text colour, unlike
// the argument order. The text starts at byte 56 of 312, which leaves 256 bytes: 255 characters
// and a terminator. The 300-character text is therefore cut in the block but traced in full, and a
// null text is sent as empty.
TEST(Overlay, BlockTextAndTrace)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_TRANSPORT;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    const std::string long_text(300, 'x');
    struct Case {
        const char *text;
        std::string sent;
        std::string shown;
    } cases[] = {
        {"Hello", "Hello", "Hello"},
        {long_text.c_str(), std::string(255, 'x'), long_text},
        {nullptr, "", "(NULL)"},
    };
    for (const Case &c : cases) {
        driver.clear();
        EXPECT_EQ(kx_overlay(kx, 2, 10, 20, 300, 40, 0xffeeddcc, 0x11, 5, c.text), KX_OK);
        auto sent = driver.requests();
        ASSERT_EQ(sent.size(), 1u);
        auto words = empty_block(312, driver.key, 98);
        words[4] = 2;
        words[5] = 300;
        words[6] = 40;
        words[7] = 10;
        words[8] = 20;
        words[9] = 0x11;
        words[10] = 0xffeeddcc;
        words[11] = 5;
        std::memcpy(reinterpret_cast<char *>(words.data()) + 56, c.sent.data(), c.sent.size());
        EXPECT_EQ(sent[0].words, words);
        EXPECT_EQ(driver.trace_lines(),
                  std::vector<std::string>{"kx_overlay(kx,entry=2,xoffset=10,yoffset=20,xsize=300,"
                                           "ysize=40,textcolor=ffeeddcc,backcolor=00000011,flags=5,"
                                           "pbuffer='" +
                                           c.shown + "') = KX_OK\n"});
    }
    kx_close(kx);
}

// A custom matrix goes out with mode, values and exchange words, and a query brings them back.
// Names in the trace come from the low byte of the mode: 0x101 is shown as 257 but named
// KX_MATRIX_CUSTOM.
TEST(Matrix, CustomQueryAndRefusals)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_TRANSPORT;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);

    kx_colormatrix m{};
    for (int i = 0; i < 20; ++i)
        m.values[i] = 1000 + i;
    m.extra = 77;
    m.exchange[0] = 5;
    m.exchange[1] = 6;
    driver.script(Answer{KX_OK, {{27, 50}, {28, 60}}});
    EXPECT_EQ(kx_matrix(kx, 0x100 | KX_MATRIX_CUSTOM, &m), KX_OK);
    auto expected = empty_block(124, driver.key, 73);
    expected[4] = 3;
    expected[5] = 77;
    expected[6] = 0x101;
    for (int i = 0; i < 20; ++i)
        expected[7 + i] = 1000 + i;
    expected[27] = 5;
    expected[28] = 6;
    ASSERT_EQ(driver.requests().size(), 1u);
    EXPECT_EQ(driver.requests()[0].words, expected);
    // The exchange words travel both ways: 5 and 6 were sent, and the answer's 50 and 60 replace
    // them in the caller's record.
    EXPECT_EQ(m.exchange[0], 50);
    EXPECT_EQ(m.exchange[1], 60);
    EXPECT_EQ(driver.trace_lines(),
              std::vector<std::string>{
                  "kx_matrix(kx,matrixmode=257/KX_MATRIX_CUSTOM,pmatrix) = KX_OK\n"});

    // Query: the record is filled from the answer.
    driver.clear();
    std::map<unsigned, uint32_t> reply{{5, 9}, {6, 5}, {27, 1}, {28, 2}};
    for (unsigned i = 0; i < 20; ++i)
        reply[7 + i] = 500 + i;
    driver.script(Answer{KX_OK, reply});
    kx_colormatrix q{};
    EXPECT_EQ(kx_matrix(kx, KX_MATRIX_QUERY, &q), KX_OK);
    EXPECT_EQ(q.mode, 5);
    EXPECT_EQ(q.extra, 9);
    EXPECT_EQ(q.values[19], 519);
    EXPECT_EQ(q.exchange[1], 2);
    EXPECT_EQ(driver.requests()[0].word(4), 0u);

    // Refusals and a failed request, which still returns the exchange words.
    driver.clear();
    EXPECT_EQ(kx_matrix(kx, 0x200 | KX_MATRIX_CCIR709, &q), KX_ERROR_OBSOLETE);
    EXPECT_EQ(kx_matrix(kx, KX_MATRIX_CUSTOM, nullptr), KX_ERROR_PARAMETER);
    EXPECT_TRUE(driver.requests().empty());
    EXPECT_EQ(kx_matrix(kx, KX_MATRIX_QUERY, nullptr), KX_ERROR_PARAMETER);
    EXPECT_EQ(driver.requests().size(), 1u); // sent, then refused
    driver.script(Answer{KX_ERROR_WRONGMODE, {{27, 70}, {28, 80}, {7, 1}}});
    EXPECT_EQ(kx_matrix(kx, KX_MATRIX_QUERY, &q), KX_ERROR_WRONGMODE);
    EXPECT_EQ(q.exchange[0], 70);
    // Still the value of the earlier query, not the 1 in this answer. This check depends on q
    // being kept between the calls.
    EXPECT_EQ(q.values[0], 500); // not a successful query

    auto lines = driver.trace_lines();
    // Counts the calls since the last clear, including the two refused without a request.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "kx_matrix(kx,matrixmode=517/KX_MATRIX_CCIR709,pmatrix) = "
                        "KX_ERROR_OBSOLETE. A function was called that is obsolete.\n");
    EXPECT_EQ(lines[2], "kx_matrix(kx,matrixmode=2/KX_MATRIX_QUERY,pmatrix) = "
                        "KX_ERROR_PARAMETER. Parameter error.\n");
    driver.clear();
    // An unknown mode is passed to the driver, which decides; this one accepts it.
    EXPECT_EQ(kx_matrix(kx, 99, nullptr), KX_OK);
    EXPECT_EQ(driver.trace_lines(),
              std::vector<std::string>{"kx_matrix(kx,matrixmode=99/?,pmatrix) = KX_OK\n"});
    kx_close(kx);
}

// One request can set a matrix and read one back. Word 5 is 1 if a matrix was given and 0 if not.
// Elements 1 to 36 go to words 12 to 47 and element 37 to word 6. Element 0 is not sent, as word 4
// holds the mode argument, but a query returns the mode there.
TEST(Matrix, ExtendedSendsAndQueries)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    int32_t matrix[KX_MATRIXEX_WORDS];
    for (int i = 0; i < KX_MATRIXEX_WORDS; ++i)
        matrix[i] = 10 * i;
    std::map<unsigned, uint32_t> reply{{4, 3}, {6, 4}};
    for (unsigned i = 0; i < 36; ++i)
        reply[12 + i] = 700 + i;
    driver.script(Answer{KX_OK, reply});
    int32_t query[KX_MATRIXEX_WORDS] = {};
    EXPECT_EQ(kx_matrixex(kx, 7, matrix, query), KX_OK);
    auto expected = empty_block(192, driver.key, 92);
    expected[4] = 7;
    expected[5] = 1;
    expected[6] = 370;
    for (int i = 0; i < 36; ++i)
        expected[12 + i] = 10 * (i + 1);
    EXPECT_EQ(driver.requests()[0].words, expected);
    EXPECT_EQ(query[0], 3);
    EXPECT_EQ(query[1], 700);
    EXPECT_EQ(query[36], 735);
    EXPECT_EQ(query[37], 4);

    driver.clear();
    driver.script(Answer{KX_ERROR_WRONGMODE, reply});
    int32_t untouched[KX_MATRIXEX_WORDS] = {};
    // A failed request must not fill the query array, although the answer holds values for it.
    EXPECT_EQ(kx_matrixex(kx, 0, nullptr, untouched), KX_ERROR_WRONGMODE);
    EXPECT_EQ(driver.requests()[0].word(5), 0u);
    EXPECT_EQ(untouched[0], 0);
    kx_close(kx);
}

// Spot checks for device type 6: the same group word and flag position for zoom and the same text
// offset for the overlay. The obsolete matrix mode is refused without a request, so two blocks are
// recorded for three calls.
TEST(Picture, SecondBackendSendsTheSameBlocks)
{
    RecordingDriver driver;
    driver.device_type = 6;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    EXPECT_EQ(kx_zoom(kx, 1, 2, 3, 4, 5), KX_OK);
    EXPECT_EQ(kx_overlay(kx, 1, 0, 0, 0, 0, 0, 0, 0, "abc"), KX_OK);
    EXPECT_EQ(kx_matrix(kx, 0x200, nullptr), KX_ERROR_OBSOLETE);
    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].word(4), 8u);
    EXPECT_EQ(sent[0].word(19), 5u);
    EXPECT_EQ(sent[1].text(56), "abc");
    kx_close(kx);
}

// ---- end to end on the virtual board

TEST(PictureBoard, MixerAndZoomReadBackAsSet)
{
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    EXPECT_EQ(kx_mixer_input(kx, 2, 3, 4, 0), KX_OK);
    EXPECT_EQ(kx_mixer_mode(kx, 5, 6, 7, 8, 25, 0), KX_OK);
    EXPECT_EQ(kx_mixer_edge(kx, 1, 2, 3, 0), KX_OK);
    EXPECT_EQ(kx_zoom(kx, 0x20000, 0x18000, 10, -20, 1), KX_OK);
    // Had it been accepted, the status below would show mode 1 in place of 5.
    EXPECT_EQ(kx_mixer_mode(kx, 1, 0, 0, 0, -1, 0), KX_ERROR_PARAMETER); // refused, unchanged
    kx_mixer_info info{};
    info.size = sizeof info;
    EXPECT_EQ(kx_mixer_status(kx, &info), KX_OK);
    // In record order, which is not the order of the calls: mode, edge, input, then zoom. The 1
    // after the parameter 6 is not set by any call here; it is what the board reports.
    const int32_t expected[] = {sizeof info, 5, 6, 1, 7,       8,       25, 1,   2,
                                3,           2, 3, 4, 0x20000, 0x18000, 10, -20, 1};
    EXPECT_EQ(std::memcmp(&info, expected, sizeof expected), 0);
    // The board accepts overlay entries up to 15, so 16 is the first one refused.
    EXPECT_EQ(kx_overlay(kx, 16, 0, 0, 0, 0, 0, 0, 0, "x"), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_overlay(kx, 15, 0, 0, 0, 0, 0, 0, 0, "x"), KX_OK);
    kx_close(kx);
}

// Negative values make the round trip visible in the sign bits as well. A preset mode needs no
// record, and the query then reports that mode in place of the custom one. Mode 22 is refused by
// the board itself.
TEST(PictureBoard, MatricesReadBackAsSet)
{
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    kx_colormatrix m{};
    for (int i = 0; i < 20; ++i)
        m.values[i] = -i * 100;
    m.extra = 3;
    m.exchange[0] = 11;
    EXPECT_EQ(kx_matrix(kx, KX_MATRIX_CUSTOM, &m), KX_OK);
    kx_colormatrix q{};
    EXPECT_EQ(kx_matrix(kx, KX_MATRIX_QUERY, &q), KX_OK);
    EXPECT_EQ(q.mode, KX_MATRIX_CUSTOM);
    EXPECT_EQ(q.extra, 3);
    EXPECT_EQ(std::memcmp(q.values, m.values, sizeof m.values), 0);
    EXPECT_EQ(q.exchange[0], 11);
    EXPECT_EQ(kx_matrix(kx, KX_MATRIX_CCIR709, nullptr), KX_OK);
    EXPECT_EQ(kx_matrix(kx, KX_MATRIX_QUERY, &q), KX_OK);
    EXPECT_EQ(q.mode, KX_MATRIX_CCIR709);
    EXPECT_EQ(kx_matrix(kx, 22, nullptr), KX_ERROR_PARAMETER);

    int32_t ex[KX_MATRIXEX_WORDS];
    for (int i = 0; i < KX_MATRIXEX_WORDS; ++i)
        ex[i] = i * i;
    EXPECT_EQ(kx_matrixex(kx, 4, ex, nullptr), KX_OK);
    int32_t back[KX_MATRIXEX_WORDS] = {};
    EXPECT_EQ(kx_matrixex(kx, 0, nullptr, back), KX_OK);
    EXPECT_EQ(back[0], 4);
    // Starts at 1 because element 0 returns the mode, 4, and not the ex[0] that was passed in.
    for (int i = 1; i < KX_MATRIXEX_WORDS; ++i)
        EXPECT_EQ(back[i], ex[i]) << i;
    kx_close(kx);
}

// The board's description of a table, asked directly.
void describe_on_board(kx_handle kx, uint32_t selector, uint32_t &address, uint32_t &entries)
{
    // 13 words make the 52 bytes in word 0. The zero in word 5 asks for the description, so
    // nothing is activated.
    uint32_t block[13] = {52, KX_BLOCK_MARKER, 0, 0, selector, 0};
    ASSERT_EQ(tq_driver_call(kx, kCommandLut, block), KX_OK);
    address = block[6];
    entries = block[8];
}

// Reads a whole table back by DMA from the address the board reports. Both variables start at
// zero, so a failed description gives an empty vector, which the callers' comparisons reject.
std::vector<uint32_t> board_table(kx_handle kx, uint32_t selector)
{
    uint32_t address = 0, entries = 0;
    describe_on_board(kx, selector, address, entries);
    std::vector<uint32_t> values(entries);
    EXPECT_EQ(kx_memory_dma(kx, KX_DMA_TO_HOST, values.data(), address,
                            static_cast<int>(4 * entries), nullptr),
              KX_OK);
    return values;
}

// Follows tables into board memory by both routes. With all components selected, the three tables
// are filled from the same first 1024 source entries, so the other 3072 are not used until the
// large table is loaded.
TEST(PictureBoard, LutTablesLandInBoardMemory)
{
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    auto table = ramp(4096);
    EXPECT_EQ(kx_lut(kx, KX_LUT_ALL, table.data(), KX_LUT_BY_DMA), KX_OK);
    for (uint32_t s = 1; s <= 3; ++s) {
        auto values = board_table(kx, s);
        ASSERT_EQ(values.size(), 1024u);
        for (uint32_t i = 0; i < 1024; ++i)
            ASSERT_EQ(values[i], uint32_t(table[i]) << 6) << "table " << s << " entry " << i;
    }
    for (auto &v : table)
        v = (v * 61) & 0xffff;
    EXPECT_EQ(kx_lut(kx, KX_LUT_FORMAT_BOARD | KX_LUT_LARGE, table.data(), KX_LUT_BY_DMA), KX_OK);
    auto large = board_table(kx, KX_LUT_LARGE);
    EXPECT_EQ(large, std::vector<uint32_t>(table.begin(), table.end()));

    // In requests: 24-bit values arrive and are kept in the board's width.
    auto inline_table = ramp(1024);
    EXPECT_EQ(kx_lut(kx, 4, inline_table.data(), KX_LUT_IN_REQUEST), KX_OK);
    auto fourth = board_table(kx, 4);
    for (uint32_t i = 0; i < 1024; ++i)
        ASSERT_EQ(fourth[i], uint32_t(inline_table[i]) << 6) << i;
    EXPECT_EQ(kx_lut(kx, 7, table.data(), KX_LUT_BY_DMA), KX_ERROR_PARAMETER);
    // Activation alone needs no table, even when the values would travel in the requests.
    EXPECT_EQ(kx_lut(kx, KX_LUT_ACTIVATE, nullptr, KX_LUT_IN_REQUEST), KX_OK);
    kx_close(kx);
}

} // namespace
