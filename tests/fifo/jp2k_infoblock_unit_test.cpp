/*
 * Checks the items that jp2k::write_info_block appends to a FIFO buffer's info block, word for
 * word, for codestreams whose header the library compacts and for headers the application made
 * itself. InfoBlock holds a block with one item already in it, write() appends at position, and
 * items() returns what was added, to be compared with a list built from jpl_items() and literal
 * words. A failed write must leave both the words and position unchanged. The last test covers the
 * step before, where frame_header_from_record fills a FrameHeader from the raw buffer record.
 */
#include "fifo/codestream_builder.h"
#include "fifo/jp2k.h"

#include <zaqoem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace kxtest;
namespace jp2k = kx::fifo::jp2k;
using Words = std::vector<uint32_t>;

constexpr uint32_t kUntouched = 0xeeeeeeee;
// The low three bytes spell the tag, first letter lowest, and the top byte is the length in bytes
// of what follows: 0x1c is 28, the seven words after JPI.
constexpr uint32_t kJPl = 0x046c504a, kJPI = 0x1c49504a, kDSI = 0x24495344, kJPX = 0x3058504a,
                   kARS = 0x14535241;

// An info block with its marker and one LTC item; the next tag goes to word 3.
struct InfoBlock {
    Words words;
    // Index of the end word. The first new item overwrites that word, and a successful write moves
    // position to the new end word.
    size_t position = 3;
    explicit InfoBlock(size_t capacity = 512) : words(capacity, kUntouched)
    {
        words[0] = 0xfeedf00d;
        words[1] = 0x0443544c;
        words[2] = 0x01020304;
        words[3] = 0;
    }
    int write(const jp2k::FrameHeader &frame, jp2k::Backend backend = jp2k::Backend::direct)
    {
        MessageLog log;
        return jp2k::write_info_block(words.data(), words.size(), position, frame, backend,
                                      log.sink());
    }
    // The words the items took, the end word excluded.
    Words items() const
    {
        return Words(words.begin() + 3, words.begin() + static_cast<long>(position));
    }
};

// The "JPL" items of a header: chunks of at most 252 bytes, each packed
// into little-endian words and padded with zero bytes.
Words jpl_items(const Bytes &header)
{
    Words w;
    // 252 is the largest multiple of 4 that fits the tag's length byte. The length leaves out the
    // padding: 50 bytes give length 50 and 13 data words.
    for (size_t at = 0; at < header.size(); at += 252) {
        const size_t n = std::min<size_t>(252, header.size() - at);
        w.push_back(static_cast<uint32_t>(n) << 24 | 0x4c504a);
        for (size_t i = 0; i < n; i += 4) {
            uint32_t v = 0;
            for (size_t k = 0; k < 4 && i + k < n; ++k)
                v |= static_cast<uint32_t>(header[at + i + k]) << (8 * k);
            w.push_back(v);
        }
    }
    return w;
}

void add(Words &to, const Words &from) { to.insert(to.end(), from.begin(), from.end()); }

// A codestream whose compacted header needs two "JPL" chunks: a 300-byte
// QCC segment. Its header as compacted.
struct LongHeader {
    Bytes stream;
    Bytes compacted;
    size_t sot = 0;
    explicit LongHeader(size_t tile_bytes = 8, Siz s = {})
    {
        stream = main_header(s);
        append(stream, segment(0x5d, Bytes(298, 0x33)));
        // Copied before the tile-part is added, so that both begin with the same main header.
        compacted = stream;
        sot = stream.size();
        append(stream, tile_part(0, tile_bytes));
        append(stream, kEoc);
        // The compacted form has a TLM segment between the main header and the SOT marker that
        // ends it. Its 32-bit length covers 12 bytes of SOT, 2 of SOD and the data: 22 for 8 data
        // bytes.
        append(compacted, {0xff, 0x55, 0, 10, 0, 0x60, 0, 0});
        put32(compacted, static_cast<uint32_t>(14 + tile_bytes));
        append(compacted, {0xff, 0x90});
    }
    // Points into stream, so the LongHeader must outlive the frame that uses it.
    jp2k::Codestream view() const { return {stream.data(), stream.size()}; }
};

TEST(Jp2kInfoBlock, CompactedHeaderItems)
{
    const LongHeader eye;
    // With 252 bytes or fewer there would be a single JPL item and the split would go untested.
    ASSERT_GT(eye.compacted.size(), 252u);
    jp2k::FrameHeader frame;
    frame.field1 = eye.view();
    InfoBlock block;
    ASSERT_EQ(block.write(frame), KX_OK);
    Words expected = {kJPl, static_cast<uint32_t>(eye.sot), kJPI, 0x10, 3, 2048, 1080, 1, 1, 12};
    add(expected, jpl_items(eye.compacted));
    EXPECT_EQ(block.items(), expected);
    // The end word follows the items, and the word behind it must stay untouched.
    EXPECT_EQ(block.words[block.position], 0u);
    EXPECT_EQ(block.words[block.position + 1], kUntouched);
    EXPECT_EQ(Words(block.words.begin(), block.words.begin() + 3),
              (Words{0xfeedf00d, 0x0443544c, 0x01020304}));
}

TEST(Jp2kInfoBlock, StereoPairDescribesBothEyes)
{
    const LongHeader left(8), right(20);
    jp2k::FrameHeader frame;
    frame.field1 = left.view();
    frame.pair3 = right.view();
    frame.flags = jp2k::kFlagStereo;
    InfoBlock block;
    ASSERT_EQ(block.write(frame), KX_OK);
    const uint32_t left_used = static_cast<uint32_t>(left.compacted.size());
    Words expected = {kJPl, static_cast<uint32_t>(left.sot), kJPI, 0x90, 3, 2048, 1080, 1, 1, 12};
    // Each eye has a buffer of its own, so both slice offsets are 0. The headers do share one
    // area, which puts the right eye's at left_used.
    add(expected, {kDSI, 0, static_cast<uint32_t>(left.stream.size()), 0, left_used,
                   static_cast<uint32_t>(left.sot), 0, 0, 0, 0});
    add(expected, {kDSI, 0, static_cast<uint32_t>(right.stream.size()), left_used,
                   static_cast<uint32_t>(right.compacted.size()), static_cast<uint32_t>(right.sot),
                   0, 0, 0, 0});
    // Joined before chunking, so the right eye's header does not begin a new JPL item.
    Bytes both = left.compacted;
    append(both, right.compacted);
    add(expected, jpl_items(both));
    EXPECT_EQ(block.items(), expected);

    // The second backend has no summary and no stereo pair.
    InfoBlock second;
    ASSERT_EQ(second.write(frame, jp2k::Backend::second), KX_OK);
    // What is left is the first eye alone, without JPI or DSI items.
    expected = {kJPl, static_cast<uint32_t>(left.sot)};
    add(expected, jpl_items(left.compacted));
    EXPECT_EQ(second.items(), expected);
}

TEST(Jp2kInfoBlock, FailuresLeaveTheBlockAsItWas)
{
    const Bytes good = codestream();
    const Bytes narrow = codestream({0, 1998, 1080, 0, 0, 1998, 1080});
    Siz four_components;
    four_components.components.resize(4);
    const Bytes four = codestream(four_components);
    const Bytes truncated(good.begin(), good.begin() + 40);
    auto view = [](const Bytes &b) { return jp2k::Codestream{b.data(), b.size()}; };
    const jp2k::Codestream none{nullptr, 0};

    // A capacity of 20 holds the 3 words already there, the 2 of JPl and the 8 of JPI, 13 in all,
    // but not the header after them. An item written before the shortage was noticed would show in
    // the comparison below.
    const struct {
        const char *name;
        jp2k::Codestream field1, pair3;
        uint32_t flags;
        size_t capacity;
        int result;
    } cases[] = {
        {"eyes of another width", view(good), view(narrow), jp2k::kFlagStereo, 512,
         KX_ERROR_JPEG2K_CODESTREAM},
        {"four-component eyes", view(four), view(four), jp2k::kFlagStereo, 512,
         KX_ERROR_JPEG2K_CODESTREAM},
        {"truncated codestream", view(truncated), none, 0, 512, KX_ERROR_JPEG2K_CODESTREAM},
        {"truncated second eye", view(good), view(truncated), jp2k::kFlagStereo, 512,
         KX_ERROR_JPEG2K_CODESTREAM},
        {"no codestream", none, none, 0, 512, KX_ERROR_BUFFER_NULL},
        {"no second eye", view(good), none, jp2k::kFlagStereo, 512, KX_ERROR_BUFFER_NULL},
        {"items past the block", view(good), none, 0, 20, KX_ERROR_BUFFERSIZE},
    };
    for (const auto &c : cases) {
        jp2k::FrameHeader frame;
        frame.field1 = c.field1;
        frame.pair3 = c.pair3;
        frame.flags = c.flags;
        InfoBlock block(c.capacity);
        const Words before = block.words;
        EXPECT_EQ(block.write(frame), c.result) << c.name;
        EXPECT_EQ(block.words, before) << c.name;
        EXPECT_EQ(block.position, 3u) << c.name;
    }

    // Room for the items and the end word is enough.
    jp2k::FrameHeader frame;
    frame.field1 = view(good);
    InfoBlock sized;
    ASSERT_EQ(sized.write(frame), KX_OK);
    // position is the index of the end word, so the word count is one more.
    const size_t needed = sized.position + 1;
    InfoBlock exact(needed), short_by_one(needed - 1);
    EXPECT_EQ(exact.write(frame), KX_OK);
    EXPECT_EQ(exact.words,
              Words(sized.words.begin(), sized.words.begin() + static_cast<long>(needed)));
    EXPECT_EQ(short_by_one.write(frame), KX_ERROR_BUFFERSIZE);
}

// An application-made header: 32 bytes of its own, then `length` bytes.
Bytes application_buffer(size_t length, uint8_t first)
{
    // 0xee marks the application's own bytes, which must not turn up in the JPL items.
    Bytes b(32, 0xee);
    for (size_t i = 0; i < length; ++i)
        b.push_back(static_cast<uint8_t>(first + i));
    return b;
}

jp2k::FrameHeader application_frame(const Bytes &field1, const Bytes &pair3, uint32_t flags)
{
    // The frame points into field1 and pair3, so both must outlive it.
    jp2k::FrameHeader frame;
    frame.field1 = {field1.data(), field1.size()};
    frame.pair3 = {pair3.data(), pair3.size()};
    frame.flags = flags;
    frame.header_mode = jp2k::kDescriptorValid;
    // words 1-4, type: word 3 (the header length) <= word 4 <= word 2.
    const uint32_t first[5] = {5, 72, 40, 50, jp2k::kDescriptorValid};
    const uint32_t second[5] = {7, 16, 16, 16, 0};
    const uint32_t third[5] = {9, 36, 20, 30, jp2k::kDescriptorValid};
    std::memcpy(frame.descriptors[0], first, sizeof first);
    std::memcpy(frame.descriptors[1], second, sizeof second);
    std::memcpy(frame.descriptors[2], third, sizeof third);
    const uint32_t ars[5] = {0xa1, 0xa2, 0xa3, 0xa4, 0xa5};
    std::memcpy(frame.ars, ars, sizeof ars);
    frame.xsize = 4096;
    frame.ysize = 2160;
    return frame;
}

TEST(Jp2kInfoBlock, ApplicationHeaderItems)
{
    const Bytes field1 = application_buffer(40, 1), pair3 = application_buffer(20, 100);
    InfoBlock block;
    ASSERT_EQ(block.write(application_frame(field1, pair3, 0)), KX_OK);
    Words expected = {kJPI, 0x80000030, 3, 4096, 2160, 1, 1, 12};
    add(expected, jpl_items(Bytes(field1.begin() + 32, field1.end())));
    // A valid descriptor goes out as word 1 with the top bit set, then words 3, 2 and 4: 5, 72,
    // 40, 50 becomes 0x80000005, 40, 72, 50. The second one has type 0 and leaves four zeros.
    add(expected, {kJPX, 0x80000005, 40, 72, 50, 0, 0, 0, 0, 0x80000009, 20, 36, 30});
    add(expected, {kARS, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5});
    EXPECT_EQ(block.items(), expected);

    // A 2K raster; a stereo pair adds the second eye's header and its slice.
    jp2k::FrameHeader frame = application_frame(field1, pair3, jp2k::kFlagStereo);
    frame.xsize = 2048;
    frame.ysize = 1080;
    InfoBlock stereo;
    ASSERT_EQ(stereo.write(frame), KX_OK);
    expected = {kJPI, 0x80000090, 3, 2048, 1080, 1, 1, 12};
    // The slice offset skips the application's 32 bytes, while the size is that of the whole
    // buffer, 32 + 40 = 72. The second eye's header follows the first at 40.
    add(expected, {kDSI, 32, static_cast<uint32_t>(field1.size()), 0, 40, 0, 0, 0, 0, 0});
    add(expected, {kDSI, 32, static_cast<uint32_t>(pair3.size()), 40, 20, 0, 0, 0, 0, 0});
    Bytes both(field1.begin() + 32, field1.end());
    append(both, Bytes(pair3.begin() + 32, pair3.end()));
    add(expected, jpl_items(both));
    add(expected, {kJPX, 0x80000005, 40, 72, 50, 0, 0, 0, 0, 0x80000009, 20, 36, 30});
    add(expected, {kARS, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5});
    EXPECT_EQ(stereo.items(), expected);

    // The second backend: no summary, no second eye, no third descriptor.
    InfoBlock second;
    ASSERT_EQ(second.write(frame, jp2k::Backend::second), KX_OK);
    expected = jpl_items(Bytes(field1.begin() + 32, field1.end()));
    add(expected, {kJPX, 0x80000005, 40, 72, 50, 0, 0, 0, 0, 0, 0, 0, 0});
    add(expected, {kARS, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5});
    EXPECT_EQ(second.items(), expected);
}

TEST(Jp2kInfoBlock, ApplicationHeaderChecks)
{
    const Bytes field1 = application_buffer(40, 1), pair3 = application_buffer(20, 100);
    const Bytes big = application_buffer(1100, 0);
    // The first descriptor starts as 5, 72, 40, 50. A word 4 of 39 falls below word 3, a word 2 of
    // 80 leaves a difference of 40, and 56 leaves 16, which passes. The second descriptor is
    // checked although its type is 0: 17 - 16 = 1. The third matters just for a stereo pair.
    const struct {
        const char *name;
        int descriptor, word; // word 0-3: words 1-4 of the descriptor
        uint32_t value;
        uint32_t flags;
        const Bytes *field1;
        int result;
    } cases[] = {
        {"word 3 above word 4", 0, 3, 39, 0, &field1, KX_ERROR_PARAMETER},
        {"word 4 above word 2", 0, 1, 48, 0, &field1, KX_ERROR_PARAMETER},
        {"word 2 - word 3 not a multiple of 16", 0, 1, 80, 0, &field1, KX_ERROR_PARAMETER},
        {"second descriptor", 1, 1, 17, 0, &field1, KX_ERROR_PARAMETER},
        {"third descriptor of a stereo pair", 2, 3, 10, jp2k::kFlagStereo, &field1,
         KX_ERROR_PARAMETER},
        {"third descriptor without a pair", 2, 3, 10, 0, &field1, KX_OK},
        {"word 2 a further 16 above word 3", 0, 1, 56, 0, &field1, KX_OK},
        {"longer than the buffer", 0, 2, 56, 0, &field1, KX_ERROR_PARAMETER},
        {"longer than the capacity", 0, 2, 1040, 0, &big, KX_ERROR_PROGRAM},
        {"both eyes longer than the capacity", 0, 2, 1008, jp2k::kFlagStereo, &big,
         KX_ERROR_PROGRAM},
    };
    for (const auto &c : cases) {
        jp2k::FrameHeader frame = application_frame(*c.field1, pair3, c.flags);
        frame.descriptors[c.descriptor][c.word] = c.value;
        // Without this the order check could refuse the row first. A length of 56 needs 32 + 56 =
        // 88 bytes of a 72-byte buffer; 1040 fits into big, so there the capacity must refuse it.
        if (c.word == 2) { // a new length: keep word 3 <= word 4 <= word 2 around it
            frame.descriptors[c.descriptor][3] = c.value;
            frame.descriptors[c.descriptor][1] = c.value;
        }
        InfoBlock block;
        const Words before = block.words;
        EXPECT_EQ(block.write(frame), c.result) << c.name;
        if (c.result != KX_OK)
            EXPECT_EQ(block.words, before) << c.name;
    }
}

TEST(Jp2kInfoBlock, FrameHeaderFromTheBufferRecord)
{
    std::vector<uint32_t> record(784 / 4, 0);
    // Takes byte offsets, which must be multiples of 4, and returns a reference so that fields can
    // be set.
    auto at = [&](size_t offset) -> uint32_t & { return record[offset / 4]; };
    at(12) = 0x8000000 | 0x4000;
    at(332) = 1920;
    at(336) = 1080;
    at(360) = 7; // the default header mode
    for (size_t i = 0; i < 4; ++i) {
        // Three runs of four words, each followed by the descriptor's type at 568, 600 and 704.
        // The one at 568 stays zero for now, so the 7 at 360 stands in for it.
        at(552 + 4 * i) = 0x100 + static_cast<uint32_t>(i);
        at(584 + 4 * i) = 0x200 + static_cast<uint32_t>(i);
        at(688 + 4 * i) = 0x300 + static_cast<uint32_t>(i);
    }
    at(600) = 0x20534541;
    at(704) = 0x20534541;
    for (size_t i = 0; i < 5; ++i)
        at(604 + 4 * i) = 0xa0 + static_cast<uint32_t>(i);
    const uint8_t data[4] = {};
    jp2k::FrameHeader frame =
        jp2k::frame_header_from_record(record.data(), {data, 4}, {data + 1, 3});
    EXPECT_EQ(frame.field1.data, data);
    EXPECT_EQ(frame.pair3.size, 3u);
    EXPECT_EQ(frame.flags, 0x8004000u);
    EXPECT_EQ(frame.xsize, 1920u);
    EXPECT_EQ(frame.ysize, 1080u);
    EXPECT_EQ(frame.header_mode, 7u);
    EXPECT_EQ(Words(frame.descriptors[0], frame.descriptors[0] + 5),
              (Words{0x100, 0x101, 0x102, 0x103, 7}));
    EXPECT_EQ(Words(frame.descriptors[1], frame.descriptors[1] + 5),
              (Words{0x200, 0x201, 0x202, 0x203, 0x20534541}));
    EXPECT_EQ(Words(frame.descriptors[2], frame.descriptors[2] + 5),
              (Words{0x300, 0x301, 0x302, 0x303, 0x20534541}));
    EXPECT_EQ(Words(frame.ars, frame.ars + 5), (Words{0xa0, 0xa1, 0xa2, 0xa3, 0xa4}));
    // A nonzero type at 568 now wins over the default at 360.
    at(568) = 0x20534541;
    EXPECT_EQ(jp2k::frame_header_from_record(record.data(), {}, {}).header_mode, 0x20534541u);
}

} // namespace
