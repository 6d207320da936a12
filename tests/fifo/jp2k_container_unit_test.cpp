/*
 * Hands hand-built JPEG 2000 frames to jp2k::parse_container and compares the summary, slice table
 * and header it returns with what jp2k::compact makes of the same codestreams alone. The builders
 * lay out two-part stereo frames and two table-led containers, and parse() runs a frame and trims
 * the output to the reported lengths. Expected offsets follow from the builders' layouts, so a
 * change to a builder moves the numbers in its test. Damaged frames are cut at chosen bytes to hit
 * a particular check.
 */
#include "fifo/codestream_builder.h"
#include "fifo/jp2k.h"

#include <zaqoem.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace kxtest;
namespace jp2k = kx::fifo::jp2k;
using Words = std::vector<uint32_t>;

// Look at result first: after a failure header is empty and slices keeps its full kMaxSlices
// length instead of the reported count.
struct Parse {
    int result = -1;
    jp2k::ContainerResult out;
    Bytes header;
    std::vector<jp2k::SliceInfo> slices;
};

// max_slices is just the number told to the parser; the table behind it has kMaxSlices entries
// whatever the limit. The part pairs are (offset, size) and default to zeros.
Parse parse(const Bytes &data, int max_slices = jp2k::kMaxSlices, uint32_t flags = 0,
            std::pair<size_t, size_t> part0 = {}, std::pair<size_t, size_t> part1 = {},
            jp2k::Backend backend = jp2k::Backend::direct)
{
    Parse p;
    // An allocation of its own lets a memory checker notice a read past the end.
    std::vector<uint8_t> copy(data); // exactly the frame's bytes
    jp2k::ContainerFrame frame;
    frame.data = copy.data();
    frame.size = copy.size();
    frame.flags = flags;
    frame.part_offset[0] = part0.first;
    frame.part_size[0] = part0.second;
    frame.part_offset[1] = part1.first;
    frame.part_size[1] = part1.second;
    std::vector<uint8_t> header(jp2k::kHeaderCapacity);
    p.slices.resize(jp2k::kMaxSlices);
    MessageLog log;
    p.result = jp2k::parse_container(frame, header.data(), header.size(), p.slices.data(),
                                     max_slices, p.out, backend, log.sink());
    if (p.result == KX_OK) {
        p.header.assign(header.begin(), header.begin() + static_cast<long>(p.out.header_used));
        p.slices.resize(static_cast<size_t>(p.out.slices));
    }
    return p;
}

Words info_words(const jp2k::HeaderInfo &i)
{
    return {i.flags, i.components, i.width, i.height, i.tiles_across, i.tiles_down, i.depth};
}

Words slice_words(const jp2k::SliceInfo &s) { return Words(s.words, s.words + jp2k::kSliceWords); }

// The compaction of one codestream alone, for comparison.
jp2k::Compaction compacted(const Bytes &stream, Bytes &header)
{
    jp2k::Compaction c;
    header.resize(jp2k::kHeaderCapacity);
    // EXPECT, because an ASSERT macro returns without a value and would not compile in a function
    // that returns a Compaction.
    EXPECT_EQ(jp2k::compact(stream.data(), stream.size(), header.data(), header.size(), c, {}),
              KX_OK);
    header.resize(c.used);
    return c;
}

void put_le(Bytes &b, uint32_t v, int bytes)
{
    // Lowest byte first: 0xabc1 in 4 bytes gives c1 ab 00 00. More than 4 bytes would shift a
    // 32-bit value too far, which is undefined.
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

TEST(Jp2kContainer, RawCodestreamAndJp2File)
{
    const Bytes stream = codestream();
    Bytes alone;
    const jp2k::Compaction c = compacted(stream, alone);
    for (const Bytes &frame : {stream, jp2_file(stream)}) {
        Parse p = parse(frame);
        ASSERT_EQ(p.result, KX_OK);
        EXPECT_EQ(p.header, alone);
        EXPECT_EQ(p.out.slices, 0);
        EXPECT_EQ(info_words(p.out.info), info_words(c.info));
    }
}

TEST(Jp2kContainer, TwoPartsAreOneStereoFrame)
{
    const Bytes top = codestream({}, {8}),
                bottom = codestream({0, 2048, 540, 0, 0, 2048, 540}, {30});
    Bytes frame = top;
    // The gap puts the second part at top.size() + 5, so its place must come from part_offset and
    // not from the end of the first part.
    append(frame, Bytes(5, 0));
    const size_t bottom_at = frame.size();
    append(frame, bottom);
    Bytes top_header, bottom_header;
    const jp2k::Compaction a = compacted(top, top_header), b = compacted(bottom, bottom_header);
    const uint32_t used_a = static_cast<uint32_t>(a.used), used_b = static_cast<uint32_t>(b.used);

    Parse p =
        parse(frame, 2, jp2k::kContainerTwoParts, {0, top.size()}, {bottom_at, bottom.size()});
    ASSERT_EQ(p.result, KX_OK);
    Bytes both = top_header;
    append(both, bottom_header);
    EXPECT_EQ(p.header, both);
    // The heights add up, 1080 + 540 = 1620.
    EXPECT_EQ(info_words(p.out.info), (Words{0x10090, 3, 2048, 1620, 1, 1, 12}));
    ASSERT_EQ(p.slices.size(), 2u);
    // Words 0 to 4 are the part's offset and size in the frame, the offset and size of its piece
    // of the joined header, and sot_offset counted from the part's own start.
    EXPECT_EQ(slice_words(p.slices[0]),
              (Words{0, static_cast<uint32_t>(top.size()), 0, used_a,
                     static_cast<uint32_t>(a.sot_offset), 0, 0, 0, 0, 0}));
    EXPECT_EQ(slice_words(p.slices[1]),
              (Words{static_cast<uint32_t>(bottom_at), static_cast<uint32_t>(bottom.size()), used_a,
                     used_b, static_cast<uint32_t>(b.sot_offset), 0, 0, 0, 0, 0}));

    // Swapped: the second part comes first.
    p = parse(frame, 2, jp2k::kContainerTwoParts | jp2k::kContainerSwapped, {0, top.size()},
              {bottom_at, bottom.size()});
    ASSERT_EQ(p.result, KX_OK);
    both = bottom_header;
    append(both, top_header);
    EXPECT_EQ(p.header, both);
    // The ranges were passed in the same order as before; the flag alone turns the output round.
    // The top's header now starts at used_b because the bottom's header precedes it.
    EXPECT_EQ(p.slices[0].words[0], bottom_at);
    EXPECT_EQ(p.slices[1].words[2], used_b);

    const Bytes narrow = codestream({0, 1998, 1080, 0, 0, 1998, 1080});
    Bytes mismatched = top;
    append(mismatched, narrow);
    // The bottom part ends exactly where the frame does, so one more byte is already outside. An
    // offset past the end must fail even with size 0, which a look at the size alone would miss.
    const struct {
        const char *name;
        const Bytes &frame;
        int max_slices;
        std::pair<size_t, size_t> second;
        jp2k::Backend backend;
        int result;
    } cases[] = {
        {"one slice allowed",
         frame,
         1,
         {bottom_at, bottom.size()},
         jp2k::Backend::direct,
         KX_ERROR_PROGRAM},
        {"second backend",
         frame,
         2,
         {bottom_at, bottom.size()},
         jp2k::Backend::second,
         KX_ERROR_PROGRAM},
        {"part past the frame",
         frame,
         2,
         {bottom_at, bottom.size() + 1},
         jp2k::Backend::direct,
         KX_ERROR_JPEG2K_CODESTREAM},
        {"part beyond the frame",
         frame,
         2,
         {frame.size() + 1, 0},
         jp2k::Backend::direct,
         KX_ERROR_JPEG2K_CODESTREAM},
        {"parts of another width",
         mismatched,
         2,
         {top.size(), narrow.size()},
         jp2k::Backend::direct,
         KX_ERROR_JPEG2K_CODESTREAM},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse(c.frame, c.max_slices, jp2k::kContainerTwoParts, {0, top.size()}, c.second,
                        c.backend)
                      .result,
                  c.result)
            << c.name;
}

// "ZAQ", a count, twelve bytes, 16-byte entries (size, three words), the
// codestreams.
Bytes zaq_container(const std::vector<Bytes> &slices)
{
    Bytes b = {'Z', 'A', 'Q', static_cast<uint8_t>(slices.size())};
    b.resize(16, 0);
    uint32_t n = 0;
    for (const Bytes &s : slices) {
        put_le(b, static_cast<uint32_t>(s.size()), 4);
        ++n;
        // Slice 2 gets 0x201, 0x202 and 0x203, so a word taken from the wrong entry or column
        // shows up.
        for (uint32_t w = 1; w < 4; ++w)
            put_le(b, 0x100 * n + w, 4);
    }
    for (const Bytes &s : slices)
        append(b, s);
    return b;
}

TEST(Jp2kContainer, ZaqContainerIsDescribedNotCompacted)
{
    // Runs of 1 and 2 are no codestreams, so success shows that the contents are not parsed.
    const Bytes frame = zaq_container({Bytes(10, 1), Bytes(7, 2)});
    Parse p = parse(frame);
    ASSERT_EQ(p.result, KX_OK);
    EXPECT_TRUE(p.header.empty());
    ASSERT_EQ(p.slices.size(), 2u);
    // The 16-byte head and two 16-byte entries put the first stream at 48 and the second at 48 +
    // 10 = 58. The table's three words land in slice words 5 to 7.
    EXPECT_EQ(slice_words(p.slices[0]), (Words{48, 10, 0, 0, 0, 0x101, 0x102, 0x103, 0, 0}));
    EXPECT_EQ(slice_words(p.slices[1]), (Words{58, 7, 0, 0, 0, 0x201, 0x202, 0x203, 0, 0}));

    EXPECT_EQ(parse(frame, 1).result, KX_ERROR_PROGRAM);
    // One byte short, the second slice runs past the end; at 40 bytes the table, which needs 48,
    // breaks off inside its second entry.
    EXPECT_EQ(parse(Bytes(frame.begin(), frame.end() - 1)).result, KX_ERROR_JPEG2K_CODESTREAM);
    EXPECT_EQ(parse(Bytes(frame.begin(), frame.begin() + 40)).result, KX_ERROR_JPEG2K_CODESTREAM);
    // The second backend knows no such container: the first byte is a count.
    EXPECT_EQ(parse(frame, 6, 0, {}, {}, jp2k::Backend::second).result, KX_ERROR_PROGRAM);
}

// A count, width and height (16 bits each), 10-byte entries (size, a word,
// a half word), the codestreams.
Bytes counted_container(const std::vector<Bytes> &slices, uint16_t width, uint16_t height)
{
    Bytes b = {static_cast<uint8_t>(slices.size()), 0};
    put_le(b, width, 2);
    put_le(b, height, 2);
    uint32_t n = 0;
    for (const Bytes &s : slices) {
        put_le(b, static_cast<uint32_t>(s.size()), 4);
        // n is raised here and used again on the next line: slice 1 gets 0xabc1 and 0x11.
        put_le(b, 0xabc0 + ++n, 4);
        put_le(b, 0x10 + n, 2);
    }
    for (const Bytes &s : slices)
        append(b, s);
    return b;
}

TEST(Jp2kContainer, CountedContainerCompactsEverySlice)
{
    const Bytes left = codestream({}, {8}), right = codestream({}, {20});
    const Bytes frame = counted_container({left, right}, 4096, 1080);
    Bytes left_header, right_header;
    const jp2k::Compaction a = compacted(left, left_header), b = compacted(right, right_header);
    Parse p = parse(frame);
    ASSERT_EQ(p.result, KX_OK);
    Bytes both = left_header;
    append(both, right_header);
    EXPECT_EQ(p.header, both);
    // Width and height are those of the container's head: two 2048-wide slices, 2 across, make
    // 4096. Four components are reported, where the same left stream in a stereo frame gives 3.
    EXPECT_EQ(info_words(p.out.info), (Words{0xc0, 4, 4096, 1080, 2, 1, 12}));
    ASSERT_EQ(p.slices.size(), 2u);
    const uint32_t first_at = 6 + 20;
    EXPECT_EQ(slice_words(p.slices[0]),
              (Words{first_at, static_cast<uint32_t>(left.size()), 0, static_cast<uint32_t>(a.used),
                     static_cast<uint32_t>(a.sot_offset), 0xabc1, 0x11, 0, 0, 0}));
    EXPECT_EQ(slice_words(p.slices[1]),
              (Words{first_at + static_cast<uint32_t>(left.size()),
                     static_cast<uint32_t>(right.size()), static_cast<uint32_t>(a.used),
                     static_cast<uint32_t>(b.used), static_cast<uint32_t>(b.sot_offset), 0xabc2,
                     0x12, 0, 0, 0}));

    EXPECT_EQ(parse(frame, 1).result, KX_ERROR_PROGRAM);
    EXPECT_EQ(parse(Bytes(frame.begin(), frame.end() - 1)).result, KX_ERROR_JPEG2K_CODESTREAM);
    EXPECT_EQ(parse(Bytes(frame.begin(), frame.begin() + 20)).result, KX_ERROR_JPEG2K_CODESTREAM);
    // The table states the cut size, 30, so the container is consistent and the error must come
    // from the codestream.
    Bytes broken = counted_container({left, Bytes(right.begin(), right.begin() + 30)}, 4096, 1080);
    EXPECT_EQ(parse(broken).result, KX_ERROR_JPEG2K_CODESTREAM);
}

TEST(Jp2kContainer, ArgumentsAndBeginnings)
{
    const Bytes stream = codestream();
    // 7 and -1 are refused even for a raw codestream, which fills no slice entry and therefore
    // passes with a limit of 0.
    EXPECT_EQ(parse(stream, 7).result, KX_ERROR_PROGRAM);
    EXPECT_EQ(parse(stream, -1).result, KX_ERROR_PROGRAM);
    EXPECT_EQ(parse(stream, 0).result, KX_OK);
    EXPECT_EQ(parse({0, 0, 0, 0, 0, 0, 0, 0}).result, KX_ERROR_PROGRAM); // a count of 0
    EXPECT_EQ(parse({0xff, 0x4f}).result, KX_ERROR_PROGRAM);             // too short to tell
    EXPECT_EQ(parse({1, 0, 0, 4}).result, KX_ERROR_JPEG2K_CODESTREAM);   // a table cut short

    // Called directly, since parse() supplies real buffers; one pointer is null in each call.
    jp2k::ContainerFrame frame;
    frame.data = stream.data();
    frame.size = stream.size();
    jp2k::ContainerResult out;
    uint8_t header[64];
    jp2k::SliceInfo slices[2];
    EXPECT_EQ(jp2k::parse_container(frame, nullptr, 64, slices, 2, out, jp2k::Backend::direct, {}),
              KX_ERROR_PROGRAM);
    EXPECT_EQ(jp2k::parse_container(frame, header, 64, nullptr, 2, out, jp2k::Backend::direct, {}),
              KX_ERROR_PROGRAM);
    frame.data = nullptr;
    EXPECT_EQ(jp2k::parse_container(frame, header, 64, slices, 2, out, jp2k::Backend::direct, {}),
              KX_ERROR_PROGRAM);
}

} // namespace
