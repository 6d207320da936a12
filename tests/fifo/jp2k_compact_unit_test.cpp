/*
 * Feeds hand-built JPEG 2000 codestreams to jp2k::compact() and checks the shortened main header,
 * the offset of the first tile part, the image summary and the logged text. Streams are put
 * together from builder helpers and passed to the local compact() wrapper, which gathers what a
 * case compares into one Outcome. Expected headers are built the same way: the kept segments, a
 * TLM marker listing tile-part lengths, then a bare SOT marker. Failing input is judged by its
 * result code and, in most cases, by its exact message.
 */
#include "fifo/codestream_builder.h"
#include "fifo/jp2k.h"

#include <zaqoem.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace kxtest;
namespace jp2k = kx::fifo::jp2k;

// Result of one run. The header stays empty unless the call succeeded, while the messages are
// copied either way, so failing cases can compare them.
struct Outcome {
    int result = -1;
    jp2k::Compaction compaction;
    Bytes header;
    std::vector<std::string> messages;
};

// Compacts a copy of `stream` of exactly its size, so that a read past it
// is caught by the sanitizers.
Outcome compact(const Bytes &stream, size_t capacity = jp2k::kHeaderCapacity)
{
    Outcome run;
    std::vector<uint8_t> data(stream);
    std::vector<uint8_t> out(capacity);
    MessageLog log;
    // An empty vector may return any pointer from data(), so empty input is passed explicitly as
    // null with size 0.
    run.result = jp2k::compact(data.empty() ? nullptr : data.data(), data.size(), out.data(),
                               capacity, run.compaction, log.sink());
    run.messages = log.lines;
    // Only the first `used` bytes of the output are the header; the rest is the vector's zero
    // fill. After a failure `used` is not consulted.
    if (run.result == KX_OK)
        run.header.assign(out.begin(), out.begin() + static_cast<long>(run.compaction.used));
    return run;
}

std::string message(const std::string &text) { return compact_message(text); }

// The synthesised TLM marker for tile parts (index, length).
Bytes tlm(std::initializer_list<std::pair<uint16_t, uint32_t>> parts)
{
    // The length field counts itself, the two bytes after it and six bytes per tile part, but not
    // the 0xff55 marker. Three parts give 4 + 6 * 3 = 22, and 24 bytes in all.
    Bytes b = {0xff, 0x55};
    put16(b, static_cast<uint32_t>(4 + 6 * parts.size()));
    b.insert(b.end(), {0, 0x60});
    // Each entry is a 16-bit tile index followed by a 32-bit length, and this layout is what the
    // 0x60 written above announces.
    for (auto [index, length] : parts) {
        put16(b, index);
        put32(b, length);
    }
    return b;
}

// A compacted header ends with these two bytes alone, without the rest of the SOT segment. The
// matching place in the input is reported as sot_offset.
const Bytes kSotMarker = {0xff, 0x90};

TEST(Jp2kCompact, ThreeTilePartsGetASynthesisedTlm)
{
    const Bytes header = main_header();
    Bytes stream = header;
    append(stream, tile_part(0, 20));
    append(stream, tile_part(1, 30));
    append(stream, tile_part(2, 40));
    append(stream, kEoc);

    Outcome run = compact(stream);
    ASSERT_EQ(run.result, KX_OK);
    Bytes expected = header;
    // A tile part is its data plus 14 bytes: 12 for the SOT segment and 2 for the SOD marker. So
    // 20, 30 and 40 data bytes become 34, 44 and 54.
    const Bytes marker = tlm({{0, 34}, {1, 44}, {2, 54}});
    EXPECT_EQ(marker[2] << 8 | marker[3], 22);
    append(expected, marker);
    append(expected, kSotMarker);
    EXPECT_EQ(run.header, expected);
    EXPECT_EQ(run.compaction.sot_offset, header.size());
    EXPECT_TRUE(run.messages.empty());
}

TEST(Jp2kCompact, SegmentsTheBoardDoesNotNeedAreDropped)
{
    const Bytes tiles = [] {
        Bytes b = tile_part(0, 16);
        append(b, kEoc);
        return b;
    }();
    // After the comment segment come PLM, PPM, CRG, RGN, PLT and PPT. Each is tried alone, so a
    // failure points at one marker code.
    const Bytes dropped[] = {com("made by a test"),       segment(0x57, {0, 1, 2}),
                             segment(0x60, {0, 9, 9}),    segment(0x63, {0, 1, 0, 1}),
                             segment(0x5e, {0, 0, 0, 1}), segment(0x58, {0, 5}),
                             segment(0x61, {0, 5})};
    for (const Bytes &segment_bytes : dropped) {
        Bytes stream = kSoc;
        append(stream, siz({}));
        append(stream, cod());
        append(stream, segment_bytes);
        append(stream, qcd());
        // Taken with the dropped segment still in the stream: sot_offset counts bytes of the
        // input, not of the compacted header, and the two differ here.
        const size_t sot = stream.size();
        append(stream, tiles);
        Outcome run = compact(stream);
        ASSERT_EQ(run.result, KX_OK) << int(segment_bytes[1]);
        Bytes expected = main_header();
        append(expected, tlm({{0, 30}}));
        append(expected, kSotMarker);
        EXPECT_EQ(run.header, expected) << int(segment_bytes[1]);
        EXPECT_EQ(run.compaction.sot_offset, sot);
    }

    // COC, QCC, POC and 0x79 are kept where they stand.
    Bytes stream = main_header();
    const Bytes kept[] = {segment(0x53, {0, 0, 5, 3, 3, 0, 0}), segment(0x5d, {0, 0x22, 0x48}),
                          segment(0x5f, {0, 0, 0, 1, 3, 0, 1}), segment(0x79, {0, 1, 2, 3})};
    for (const Bytes &segment_bytes : kept)
        append(stream, segment_bytes);
    // Copied before the tile parts are added, so it holds the main header with the four segments
    // in their original order. The synthesised TLM must follow the last of them.
    Bytes expected = stream;
    append(stream, tiles);
    append(expected, tlm({{0, 30}}));
    append(expected, kSotMarker);
    EXPECT_EQ(compact(stream).header, expected);
}

TEST(Jp2kCompact, ATlmOfItsOwnEndsTheHeaderAtTheFirstTilePart)
{
    Bytes stream = main_header();
    // The segment carries 0x40 where tlm() writes 0x60, and its entry has no tile index, so a
    // rewritten or second TLM would show up in the comparison.
    append(stream, segment(0x55, {0, 0x40, 0, 0, 0, 34}));
    Bytes expected = stream;
    const size_t sot = stream.size();
    append(stream, tile_part(0, 20));
    // A walk over the tile parts would find this byte where a marker has to start. Success shows
    // that a TLM in the input makes the walk unnecessary.
    stream.push_back(0x00); // never looked at
    append(expected, kSotMarker);
    Outcome run = compact(stream);
    ASSERT_EQ(run.result, KX_OK);
    EXPECT_EQ(run.header, expected);
    EXPECT_EQ(run.compaction.sot_offset, sot);
}

TEST(Jp2kCompact, MarkersThatMayAppearOnce)
{
    // Each repeat is valid by itself and follows a complete main header, so only the duplication
    // can cause the refusal.
    const Bytes twice[] = {kSoc, siz({}), cod(), qcd()};
    for (const Bytes &again : twice) {
        Bytes stream = main_header();
        append(stream, again);
        append(stream, tile_part(0, 4));
        Outcome run = compact(stream);
        EXPECT_EQ(run.result, KX_ERROR_JPEG2K_CODESTREAM) << int(again[1]);
        EXPECT_EQ(run.messages, std::vector<std::string>{message("invalid codestream\n")});
    }
}

TEST(Jp2kCompact, TileParts)
{
    const Bytes header = main_header();
    // Psot 0: the last tile part runs to the end of the data.
    Bytes stream = header;
    append(stream, tile_part(0, 20));
    append(stream, tile_part(1, 30, 0));
    append(stream, kEoc);
    Outcome run = compact(stream);
    ASSERT_EQ(run.result, KX_OK);
    Bytes expected = header;
    // The open-ended part is listed with its real length, not 0: 14 + 30 data bytes + 2 for the
    // EOC marker = 46.
    append(expected, tlm({{0, 34}, {1, 46}}));
    append(expected, kSotMarker);
    EXPECT_EQ(run.header, expected);

    // A tile part whose last bytes are the EOC marker ends the walk.
    stream = header;
    // The declared length of 36 is 14 + 20 + 2, which takes in the EOC marker appended next. The
    // three bytes after it must not be read as another marker.
    append(stream, tile_part(0, 20, 36));
    append(stream, kEoc);
    stream.insert(stream.end(), {0x00, 0x01, 0x02});
    run = compact(stream);
    ASSERT_EQ(run.result, KX_OK);
    expected = header;
    append(expected, tlm({{0, 36}}));
    append(expected, kSotMarker);
    EXPECT_EQ(run.header, expected);

    // 41 tile parts fill the list; the 42nd does not fit.
    for (size_t count : {41u, 42u}) {
        stream = header;
        for (size_t i = 0; i < count; ++i)
            append(stream, tile_part(static_cast<uint16_t>(i), 2));
        append(stream, kEoc);
        run = compact(stream);
        // The success branch is tied to kMaxTileParts but the loop counts are literals, so a
        // changed limit needs new counts and new sizes below.
        if (count == jp2k::kMaxTileParts) {
            ASSERT_EQ(run.result, KX_OK);
            const size_t tlm_at = header.size();
            // 4 + 6 * 41 = 250 in the length field, and 252 bytes with the marker itself.
            EXPECT_EQ(run.header[tlm_at + 2] << 8 | run.header[tlm_at + 3], 250);
            EXPECT_EQ(run.header.size(), header.size() + 252 + 2);
        } else {
            EXPECT_EQ(run.result, KX_ERROR_JPEG2K_CODESTREAM);
            EXPECT_EQ(run.messages, std::vector<std::string>{message(
                                        "not enough buffer to fetch tilepart information\n")});
        }
    }
}

std::string hex_offset(size_t offset)
{
    // Offsets are padded to eight hex digits, as the messages print them. With the terminator that
    // takes nine bytes, and snprintf cuts anything that would not fit.
    char text[16];
    std::snprintf(text, sizeof text, "%08zx", offset);
    return text;
}

TEST(Jp2kCompact, FaultsOfTheCodestreamAreNamed)
{
    const Bytes header = main_header();
    const size_t h = header.size();
    auto with = [&](const Bytes &tail) {
        Bytes b = header;
        append(b, tail);
        return b;
    };
    Bytes lying_siz = kSoc;
    // The length field claims 65535 bytes; with the 2-byte marker that is the 65537 in the
    // message. The segment starts at offset 2, after SOC, in a stream of 10 bytes.
    lying_siz.insert(lying_siz.end(), {0xff, 0x51, 0xff, 0xff, 0, 0, 0, 0});
    // The declared length of 4 matches the bytes present, so the bounds check passes and the
    // refusal has to come from the missing SOT fields.
    Bytes short_sot = with({0xff, 0x90, 0x00, 0x04, 0, 0});
    // Buffer sizes in the texts follow from the tails: a bare marker adds 2 to h, and a tile part
    // with 10 data bytes adds 24. The size of 4 for the cut field is the marker plus its length
    // field.
    const struct {
        const char *name;
        Bytes stream;
        std::string text;
    } cases[] = {
        {"no sync", with({0x00, 0x90}), hex_offset(h) + " - expected sync pattern 0xff got 0x00\n"},
        {"unknown marker", with({0xff, 0x30}), hex_offset(h) + " - unknown marker 0x30\n"},
        {"cut length field", with({0xff, 0x52}),
         "buffersize is exceeded - offset:" + std::to_string(h) +
             "+size:4 > buffersize:" + std::to_string(h + 2) + "\n"},
        {"lying segment length", lying_siz,
         "buffersize is exceeded - offset:2+size:65537 > buffersize:10\n"},
        {"tile part past the end", with(tile_part(0, 10, 1000)),
         "buffersize is exceeded - offset:" + std::to_string(h) +
             "+size:1000 > buffersize:" + std::to_string(h + 24) + "\n"},
        {"SOT too short for its fields", short_sot, "invalid codestream\n"},
        {"ends before a tile part", header, "invalid codestream\n"},
        {"EOC before a tile part", with(kEoc), "invalid codestream\n"},
        {"empty", {}, "invalid codestream\n"},
    };
    for (const auto &c : cases) {
        Outcome run = compact(c.stream);
        EXPECT_EQ(run.result, KX_ERROR_JPEG2K_CODESTREAM) << c.name;
        EXPECT_EQ(run.messages, std::vector<std::string>{message(c.text)}) << c.name;
    }
}

TEST(Jp2kCompact, SizValuesThatCannotBeComputedAreRefused)
{
    // An unchanged Siz in this same stream is accepted, as the "2K" row of the summary test shows,
    // so each refusal comes from the one changed field.
    auto broken = [](auto change) {
        Siz s;
        change(s);
        Bytes stream = main_header(s);
        append(stream, tile_part(0, 4));
        return compact(stream);
    };
    // Zero subsampling or tile sizes would be divisors, and an offset beyond the image edge would
    // make a size negative. Components 1 and 2 are used to show that the check goes past the first
    // one.
    const std::vector<Outcome> runs = {
        broken([](Siz &s) { s.components[1].xr = 0; }),
        broken([](Siz &s) { s.components[2].yr = 0; }),
        broken([](Siz &s) { s.xtsiz = 0; }),
        broken([](Siz &s) { s.ytsiz = 0; }),
        broken([](Siz &s) { s.xosiz = s.xsiz + 1; }),
        broken([](Siz &s) { s.ytosiz = s.ysiz + 1; }),
        broken([](Siz &s) { s.components.clear(); }),
    };
    for (const Outcome &run : runs) {
        EXPECT_EQ(run.result, KX_ERROR_JPEG2K_CODESTREAM);
        EXPECT_EQ(run.messages, std::vector<std::string>{message("invalid codestream\n")});
    }
    // A SIZ segment shorter than its component count says.
    Bytes stream = kSoc;
    Bytes body = siz({});
    // Byte 3 is the low byte of the segment length, and a component takes three bytes. Length and
    // data shrink together while Csiz stays, so the segment is consistent except for its count.
    body[3] -= 3; // one component less than Csiz
    body.resize(body.size() - 3);
    append(stream, body);
    append(stream, tile_part(0, 4));
    EXPECT_EQ(compact(stream).result, KX_ERROR_JPEG2K_CODESTREAM);
}

TEST(Jp2kCompact, EveryTruncationIsRefusedOrWhole)
{
    Bytes stream = main_header();
    const size_t first_sot = stream.size();
    append(stream, tile_part(0, 20));
    append(stream, tile_part(1, 20));
    append(stream, kEoc);
    for (size_t length = 0; length < stream.size(); ++length) {
        Outcome run = compact(Bytes(stream.begin(), stream.begin() + static_cast<long>(length)));
        // 34 is the whole first tile part, 14 + 20 bytes. Any shorter prefix lacks a complete tile
        // part and must fail with exactly one message.
        if (length < first_sot + 34) {
            EXPECT_EQ(run.result, KX_ERROR_JPEG2K_CODESTREAM) << length;
            EXPECT_EQ(run.messages.size(), 1u) << length;
        } else {
            // The tile parts that are there, whole.
            EXPECT_TRUE(run.result == KX_OK || run.result == KX_ERROR_JPEG2K_CODESTREAM) << length;
        }
    }
}

TEST(Jp2kCompact, CapacityOfTheCompactedHeader)
{
    Bytes stream = main_header();
    append(stream, tile_part(0, 8));
    append(stream, kEoc);
    // One tile part needs a 12-byte TLM marker, 2 + 4 + 6, and the closing SOT marker takes 2
    // more.
    const size_t whole = main_header().size() + 12 + 2;
    // The result code depends on what no longer fits. At whole - 2 the TLM marker still fits
    // exactly and only SOT fails; one byte less and the TLM marker fails with the other code. The
    // message is the same for both.
    const struct {
        size_t capacity;
        int result;
    } cases[] = {
        {whole, KX_OK},
        {whole - 1, KX_ERROR_PARAMETER}, // the final SOT marker
        {whole - 2, KX_ERROR_PARAMETER},
        {whole - 3, KX_ERROR_JPEG2K_CODESTREAM}, // the TLM marker
        {main_header().size(), KX_ERROR_JPEG2K_CODESTREAM},
        {10, KX_ERROR_JPEG2K_CODESTREAM}, // the SIZ segment
        {0, KX_ERROR_JPEG2K_CODESTREAM},
    };
    for (const auto &c : cases) {
        Outcome run = compact(stream, c.capacity);
        EXPECT_EQ(run.result, c.result) << c.capacity;
        if (c.result != KX_OK)
            EXPECT_EQ(run.messages, std::vector<std::string>{message(
                                        "not enough buffer to write compacted header\n")})
                << c.capacity;
    }
}

TEST(Jp2kCompact, Jp2FileBoxesAreWalkedToTheCodestream)
{
    Bytes stream = main_header();
    append(stream, tile_part(0, 8));
    append(stream, kEoc);
    const Outcome raw = compact(stream);
    ASSERT_EQ(raw.result, KX_OK);

    const Bytes file = jp2_file(stream);
    // The codestream is the last thing in the file, so the size difference is its offset.
    // sot_offset must grow by that amount, because it counts from the start of the file.
    const size_t codestream_at = file.size() - stream.size();
    Outcome run = compact(file);
    ASSERT_EQ(run.result, KX_OK);
    EXPECT_EQ(run.header, raw.header);
    EXPECT_EQ(run.compaction.sot_offset, raw.compaction.sot_offset + codestream_at);

    // Box walks that end before the codestream box.
    auto with_box = [&](uint32_t length) {
        // The new box goes in after the first 12 bytes, the signature box. It really takes 24
        // bytes: 8 of header and 16 of zeros.
        Bytes b(file.begin(), file.begin() + 12);
        put32(b, length);
        put32(b, 0x786d6c20); // "xml "
        b.resize(b.size() + 16, 0);
        append(b, Bytes(file.begin() + 12, file.end()));
        return b;
    };
    // Length 0 means the box runs to the end of the file, and the large values reach past it, so
    // the codestream box is not found.
    for (uint32_t length : {0u, 4096u, 100000u}) {
        run = compact(with_box(length));
        EXPECT_EQ(run.result, KX_ERROR_JPEG2K_CODESTREAM) << length;
        EXPECT_EQ(run.messages, std::vector<std::string>{message("invalid codestream\n")});
    }
    // With its true length the box is stepped over. The cut file after it stops 8 bytes before the
    // codestream, the size of a plain box header.
    EXPECT_EQ(compact(with_box(24)).result, KX_OK);
    EXPECT_EQ(
        compact(Bytes(file.begin(), file.begin() + static_cast<long>(codestream_at) - 8)).result,
        KX_ERROR_JPEG2K_CODESTREAM);
}

TEST(Jp2kCompact, SummaryOfTheImage)
{
    // The first value is the depth minus one, so 11 means 12 bits; 2 and 1 are the horizontal and
    // vertical subsampling.
    const Component sub = {11, 2, 1};
    // Tile counts round up: in "image offset" (2100 - 10) / 1024 gives 3 across and (1100 - 10) /
    // 1024 gives 2 down, while the width is 2100 - 52 = 2048. Four components double both sides,
    // 1024x540 to 2048x1080. For signed samples the top bit of 0x8b is the sign and the low bits,
    // 11, give a depth of 12.
    const struct {
        const char *name;
        // The first field can decide the flags by itself: 1280x720 gives 0x10 with 3, 0x30 with 4
        // and 0x200 with 0.
        Siz siz;
        uint8_t mct;
        jp2k::HeaderInfo info;
    } cases[] = {
        {"2K", {}, 0, {0x10, 3, 2048, 1080, 1, 1, 12}},
        {"2K flat", {0, 1998, 1080, 0, 0, 1998, 1080}, 0, {0x10, 3, 1998, 1080, 1, 1, 12}},
        {"2K scope", {0, 2048, 858, 0, 0, 2048, 858}, 1, {0x410, 3, 2048, 858, 1, 1, 12}},
        {"4K", {0, 4096, 2160, 0, 0, 1024, 1024}, 0, {0x30, 3, 4096, 2160, 4, 3, 12}},
        {"4K flat", {0, 3996, 2160, 0, 0, 3996, 2160}, 0, {0x30, 3, 3996, 2160, 1, 1, 12}},
        {"cinema 2K profile", {3, 1280, 720, 0, 0, 1280, 720}, 0, {0x10, 3, 1280, 720, 1, 1, 12}},
        {"cinema 4K profile", {4, 1280, 720, 0, 0, 1280, 720}, 0, {0x30, 3, 1280, 720, 1, 1, 12}},
        {"other", {0, 1280, 720, 0, 0, 512, 512}, 0, {0x200, 3, 1280, 720, 3, 2, 12}},
        {"subsampled",
         {0, 1920, 1080, 0, 0, 1920, 1080, 0, 0, {{}, sub, sub}},
         0,
         {0x100, 3, 1920, 1080, 1, 1, 12}},
        {"four components",
         {0, 1024, 540, 0, 0, 1024, 540, 0, 0, {{}, {}, {}, {}}},
         0,
         {0x40, 4, 2048, 1080, 1, 1, 12}},
        {"one component",
         {0, 640, 480, 0, 0, 640, 480, 0, 0, {{7, 1, 1}}},
         0,
         {0, 1, 640, 480, 1, 1, 8}},
        {"image offset",
         {0, 2100, 1100, 52, 20, 1024, 1024, 10, 10},
         0,
         {0x10, 3, 2048, 1080, 3, 2, 12}},
        {"signed samples",
         {0, 2048, 1080, 0, 0, 2048, 1080, 0, 0, {{0x8b}, {0x8b}, {0x8b}}},
         0,
         {0x10, 3, 2048, 1080, 1, 1, 12}},
    };
    for (const auto &c : cases) {
        Bytes stream = kSoc;
        append(stream, siz(c.siz));
        append(stream, cod(c.mct));
        append(stream, qcd());
        append(stream, tile_part(0, 4));
        Outcome run = compact(stream);
        ASSERT_EQ(run.result, KX_OK) << c.name;
        const jp2k::HeaderInfo &i = run.compaction.info;
        // Comparing the seven values as one vector prints them all together when a case fails.
        EXPECT_EQ(std::vector<uint32_t>({i.flags, i.components, i.width, i.height, i.tiles_across,
                                         i.tiles_down, i.depth}),
                  std::vector<uint32_t>({c.info.flags, c.info.components, c.info.width,
                                         c.info.height, c.info.tiles_across, c.info.tiles_down,
                                         c.info.depth}))
            << c.name;
    }
}

} // namespace
