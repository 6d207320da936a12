/*
 * Checks the writer and the parser of the info block, a run of 32-bit words with a marker first,
 * then tagged items, then a zero word. sample_record() supplies the values and sample_items()
 * spells out the words they must turn into, so the writer tests compare whole blocks and a round
 * trip feeds the writer's output to the parser. The other parser tests lay out blocks by hand in a
 * Window, which also lets them place a block near the edge of the memory or chain one to another.
 * The marker is put in by the tests; the writer starts behind it.
 */
#include "fifo/infoblock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using kx::fifo::AncSlots;
using kx::fifo::InfoExtras;
using kx::fifo::InfoParsed;
using kx::fifo::InfoWindow;
using kx::fifo::InfoWriter;
using kx::fifo::kInfoMarker;

// The values differ from field to field, so two fields swapped by the writer or the parser show up
// in a comparison.
kx_fifo_buffer sample_record()
{
    kx_fifo_buffer r{};
    r.ltc_tc = 0x01020304;
    r.ltc_ub = 0x11;
    r.vitc_tc = 0x02000000;
    r.vitc_ub = 0x22;
    r.vitc_tc2 = 0x02000001;
    r.vitc_ub2 = 0x23;
    r.vtr_tc = 0x03000000;
    r.vtr_info = 0x31;
    r.vtr_info2 = 0x32;
    r.vtr_info3 = 0x33;
    r.vtr_ub = 0x34;
    // One bit wider than the item keeps, to show the cut to 8 bits.
    r.gpi = 0x1ff;
    r.dvitc_tc0 = 0x41;
    r.dvitc_tc1 = 0x42;
    r.dvitc_ub0 = 0x43;
    r.dvitc_ub1 = 0x44;
    r.dlt[0] = 0x51;
    r.dlt[1] = 0x52;
    // The second index chooses the tag and the first the word in it: film[0][0] and film[1][0] go
    // out together as FLD, the [1] column as FLE.
    r.film[0][0] = 0x61;
    r.film[1][0] = 0x62;
    r.film[0][1] = 0x63;
    r.film[1][1] = 0x64;
    r.film2[0][0] = 0x65;
    r.film2[1][0] = 0x66;
    r.film2[0][1] = 0x67;
    r.film2[1][1] = 0x68;
    r.afd[0][0] = 0x71;
    r.afd[1][0] = 0x72;
    r.afd[0][1] = 0x73;
    r.afd[1][1] = 0x74;
    r.afd2[0][0] = 0x75;
    r.afd2[1][0] = 0x76;
    r.afd2[0][1] = 0x77;
    r.afd2[1][1] = 0x78;
    r.storage9 = 0x99;
    return r;
}

// A tag word: its payload's length in bytes in the top byte, its three
// letters from the lowest byte up.
constexpr uint32_t tag(const char (&letters)[4], uint32_t bytes)
{
    // The letters pass through uint8_t because a plain char may be signed and would spread its
    // sign over the upper bytes.
    return bytes << 24 | uint32_t{static_cast<uint8_t>(letters[2])} << 16 |
           uint32_t{static_cast<uint8_t>(letters[1])} << 8 | static_cast<uint8_t>(letters[0]);
}
// 'L', 'T', 'C' are 0x4c, 0x54, 0x43 and sit in the low three bytes in that order, below the
// length 4; three payload words give VRI the length 12, 0x0c.
static_assert(tag("LTC", 4) == 0x0443544c && tag("VRI", 12) == 0x0c495256);

// The items of sample_record() in the order and words a board reads them:
// each tag and the record's values it carries.
std::vector<uint32_t> sample_items()
{
    const struct {
        const char letters[4];
        std::vector<uint32_t> payload;
    } items[] = {
        {"LTC", {0x01020304}}, {"LTU", {0x11}},
        {"VTC", {0x02000000}}, {"VTU", {0x22}},
        {"VTD", {0x02000001}}, {"VTV", {0x23}},
        {"VRC", {0x03000000}}, {"VRI", {0x31, 0x32, 0x33}},
        {"VRU", {0x34}},       {"GPI", {0xff}}, // the low 8 bits of 0x1ff
        {"DVT", {0x41, 0x42}}, {"DVU", {0x43, 0x44}},
        {"DLT", {0x51, 0x52}}, {"FLD", {0x61, 0x62}},
        {"FLE", {0x63, 0x64}}, {"FLP", {0x65, 0x66}},
        {"FLQ", {0x67, 0x68}}, {"AFD", {0x71, 0x72}},
        {"AFE", {0x73, 0x74}}, {"AFP", {0x75, 0x76}},
        {"AFQ", {0x77, 0x78}},
    };
    std::vector<uint32_t> words;
    for (const auto &item : items) {
        // The tag counts payload bytes without itself, so two words give 8.
        words.push_back(tag(item.letters, static_cast<uint32_t>(item.payload.size() * 4)));
        words.insert(words.end(), item.payload.begin(), item.payload.end());
    }
    return words;
}

// The sample's 21 items take 55 words: 21 tags and 34 payload words. With the marker at word 0 the
// end word falls on index 56, where position() must stand so that later items can overwrite it.
TEST(InfoBlockWriter, WritesEveryOutputTagInOrder)
{
    // The filler makes a write past the end word visible.
    std::vector<uint32_t> block(128, 0xdddddddd);
    block[0] = kInfoMarker;
    // The size is in words, and writing starts at word 1 to keep the marker.
    InfoWriter writer(block.data(), block.size(), 1);
    ASSERT_TRUE(kx::fifo::write_info(writer, sample_record(), InfoExtras{}));

    std::vector<uint32_t> expected = {kInfoMarker};
    for (uint32_t w : sample_items())
        expected.push_back(w);
    expected.push_back(0);
    EXPECT_EQ(writer.position(), expected.size() - 1); // on the end word
    EXPECT_EQ(std::vector<uint32_t>(block.begin(), block.begin() + expected.size()), expected);
    EXPECT_EQ(block[expected.size()], 0xddddddddu); // nothing behind the end word
}

// The optional items come after the fixed ones, in the order ACR, ANC, RIM. The ANC length of 12
// covers the length word and five data bytes padded to eight, while the length word keeps the true
// 5.
TEST(InfoBlockWriter, ExtrasFollowTheFixedTags)
{
    AncSlots anc;
    const uint8_t packet[5] = {1, 2, 3, 4, 5};
    // Slot 1 is filled and slot 0 left empty: an empty slot yields no item and does not hide the
    // one behind it.
    std::memcpy(anc.data[1], packet, sizeof packet);
    anc.size[1] = sizeof packet;
    InfoExtras extras;
    extras.audio_missing = true;
    extras.anc = &anc;
    extras.rim = true;
    extras.rim_address = 0x12345000;
    extras.rim_size = 0x8000;

    std::vector<uint32_t> block(128, 0);
    InfoWriter writer(block.data(), block.size(), 1);
    ASSERT_TRUE(kx::fifo::write_info(writer, sample_record(), extras));
    // Skips the marker and the 55 words of fixed items, so the extras begin at word 56, in place
    // of the end word.
    const size_t tail = 1 + sample_items().size();
    const std::vector<uint32_t> expected = {0x04524341, 1, // ACR
                                            0x0c434e41, 5,          0x04030201,
                                            0x00000005, // ANC: length word, bytes padded
                                            0x0c4d4952, 0x12345000, 0x8000,
                                            0x99, // RIM
                                            0};
    EXPECT_EQ(std::vector<uint32_t>(block.begin() + tail, block.begin() + tail + expected.size()),
              expected);
}

// From word 3 there are 17 words of room against the 55 needed, so the first items fit before the
// writer runs out. It must then go back to its starting position and put an end word there, so
// that a reader sees the earlier item and no part of this frame.
TEST(InfoBlockWriter, ABlockTooSmallIsLeftAsItWas)
{
    // Room for some tags only: none of this frame's items stay.
    std::vector<uint32_t> block(20, 0xdddddddd);
    block[0] = kInfoMarker;
    block[1] = 0x0443544c; // an item written earlier
    block[2] = 7;
    InfoWriter writer(block.data(), block.size(), 3);
    EXPECT_FALSE(kx::fifo::write_info(writer, sample_record(), InfoExtras{}));
    EXPECT_EQ(writer.position(), 3u);
    EXPECT_EQ(block[3], 0u);
    EXPECT_EQ(block[2], 7u);
}

// A window of board memory holding blocks at word offsets.
struct Window {
    // The windows returned by at() point into this vector, so it must neither be resized nor
    // destroyed while one is in use.
    std::vector<uint32_t> words;
    explicit Window(size_t n) : words(n, 0) {}
    // Mixes units as InfoWindow expects them: the window size and the block's position in bytes,
    // the block's length in words. at(16, 32) is a block at byte 64 that is 32 words long.
    InfoWindow at(size_t block_word, size_t block_words) const
    {
        return {reinterpret_cast<const uint8_t *>(words.data()), words.size() * 4, block_word * 4,
                block_words};
    }
    // Does not check the range: the items must fit between the position and the end of the window.
    void put(size_t at, std::vector<uint32_t> items)
    {
        for (size_t i = 0; i < items.size(); ++i)
            words[at + i] = items[i];
    }
};

// Compares the whole record bytewise, so a field the writer does not carry must be zero on both
// sides. The expected copy is adjusted for the two values that do not survive the trip.
TEST(InfoBlockParser, ReadsWhatTheWriterWrote)
{
    Window w(256);
    InfoWriter writer(w.words.data(), 128, 1);
    w.words[0] = kInfoMarker;
    const kx_fifo_buffer sent = sample_record();
    ASSERT_TRUE(kx::fifo::write_info(writer, sent, InfoExtras{}));

    kx_fifo_buffer got{};
    AncSlots anc;
    kx::fifo::parse_info(w.at(0, 128), got, anc);
    kx_fifo_buffer expected = sent;
    expected.gpi &= 0xff;
    expected.storage9 = 0; // RIM is never read back
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0);
}

// Covers tags that the writer tests do not produce, a shorter form of VRI, and items the parser
// does not know. Unknown ones are stepped over by their length byte, so a wrong step would lose
// the LTC item placed behind them.
TEST(InfoBlockParser, InputOnlyTagsAndVariants)
{
    Window w(64);
    w.put(0, {kInfoMarker, 0x04545256, 7,               // VRT
              0x044b4354,  1234,                        // TCK
              0x08555043,  0xa,        0xb,             // CPU
              0x08554143,  0xc,        0xd,             // CAU
              0x04314343,  0xe,        0x04324343, 0xf, // CC1, CC2
              0x044c4341,  0x12345,                     // ACL: 16 bits used
              0x08495256,  0x21,       0x22,            // VRI, two words
              0x14585256,  0xaaaa5555, 0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c, // VRX
              0x08585858,  1,          2,      // unknown: skipped by its length
              0x04545456,  0x77,               // VTT (unknown)
              0x0443544c,  0x99,               // LTC still read behind them
              0,           0x0455544c, 0x55}); // behind the end: not read
    kx_fifo_buffer got{};
    AncSlots anc;
    InfoParsed parsed = kx::fifo::parse_info(w.at(0, 64), got, anc);
    EXPECT_EQ(got.vtr_tick, 7);
    EXPECT_EQ(got.tick, 1234);
    EXPECT_EQ(got.clock_high, 0xa);
    EXPECT_EQ(got.clock_low, 0xb);
    EXPECT_EQ(got.cau[0], 0xc);
    EXPECT_EQ(got.cau[1], 0xd);
    EXPECT_EQ(got.cc1, 0xe);
    EXPECT_EQ(got.cc2, 0xf);
    // Bit 16 of 0x12345 is dropped, which leaves 0x2345.
    EXPECT_EQ(parsed.channel_mask, 0x2345u);
    EXPECT_EQ(got.vtr_info, 0x21);
    EXPECT_EQ(got.vtr_info2, 0x22);
    // A VRI of two words fills two fields and leaves the third at zero.
    EXPECT_EQ(got.vtr_info3, 0);
    // The first VRX word splits into halves with the high one first, while the data words are read
    // from the lowest byte up: 0x03020100 gives 0, 1, 2, 3.
    EXPECT_EQ(got.vtr_extinfo[0], 0xaaaa);
    EXPECT_EQ(got.vtr_extinfo[1], 0x5555);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(got.vtr_extdata[i], i);
    EXPECT_EQ(got.ltc_tc, 0x99);
    EXPECT_EQ(got.ltc_ub, 0);
}

// Each item here is 8 bytes: the length word and four bytes of data. A length word that claims
// more than the item carries is cut to what is there, so the 9 becomes 4.
TEST(InfoBlockParser, AncItemsKeepTwoAndCountTheRest)
{
    Window w(64);
    w.put(0, {kInfoMarker, 0x08434e41, 3, 0x00636261, // "abc"
              0x08434e41, 9, 0x64636261,              // claims 9 bytes, carries 4
              0x08434e41, 4, 0x31313131,              // a third: counted only
              0});
    kx_fifo_buffer got{};
    AncSlots anc;
    kx::fifo::parse_info(w.at(0, 64), got, anc);
    // Counts the third item as well, although there is no slot for it; the number can therefore
    // exceed the stored packets.
    EXPECT_EQ(anc.received, 3u);
    EXPECT_EQ(anc.size[0], 3u);
    EXPECT_EQ(std::memcmp(anc.data[0], "abc", 3), 0);
    EXPECT_EQ(anc.size[1], 4u);
    EXPECT_EQ(std::memcmp(anc.data[1], "abcd", 4), 0);
}

// An item is read when its whole payload lies within both the block and the window. In the first
// case the VTC tag at word 3 is inside a block of four words but its value at word 4 is not, so it
// is dropped; with five words, as in the third case, the same item is read.
TEST(InfoBlockParser, BoundsOfTheBlockAndTheWindow)
{
    struct Case {
        const char *name;
        std::vector<uint32_t> words; // from word 0 of the window
        size_t block_words;
        int32_t ltc; // what reaches the record
        int32_t vitc;
    };
    const Case cases[] = {
        {"an item past the block length is not read",
         {kInfoMarker, 0x0443544c, 1, 0x04435456, 2},
         4,
         1,
         0},
        {"a length byte past the block ends the walk",
         {kInfoMarker, 0x0443544c, 1, 0xff000001, 0, 0x04435456, 2},
         7,
         1,
         0},
        {"no end word: the block length ends the walk",
         {kInfoMarker, 0x0443544c, 1, 0x04435456, 2},
         5,
         1,
         2},
        {"a block longer than the window is clipped to it",
         {kInfoMarker, 0x0443544c, 1, 0x04435456},
         1000,
         1,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The window is exactly as long as its words, so an access past the block's data would
        // leave the vector.
        Window w(c.words.size());
        w.put(0, c.words);
        kx_fifo_buffer got{};
        AncSlots anc;
        kx::fifo::parse_info(w.at(0, c.block_words), got, anc);
        EXPECT_EQ(got.ltc_tc, c.ltc);
        EXPECT_EQ(got.vitc_tc, c.vitc);
    }
}

// A DUA item sends the parser on to a second block when a differs from b, c and d are not zero,
// and d is not the current block. If one of these fails, the walk goes on behind the item and
// reads the VITC value 0x77. Once the jump is taken the rest of the first block is not read, and a
// bad target ends the parse with neither value.
TEST(InfoBlockParser, DuaChains)
{
    // Four payload words, 0x10 bytes, below the letters D, U, A.
    constexpr uint32_t kDua = 0x10415544;
    struct Case {
        const char *name;
        uint32_t a, b, c, d;       // the DUA words; d a byte offset in the window
        std::vector<uint32_t> far; // the block at word 64
        bool chained;
        int32_t ltc;  // LTC of the far block reaches the record
        int32_t vitc; // VITC behind the DUA in the first block
    };
    // Byte offset 256 in the DUA item is word 64, where this block is put. Its own DUA has d zero.
    const std::vector<uint32_t> far = {kInfoMarker, 0x0443544c, 0x42, kDua, 1, 2, 3, 0, 0};
    const Case cases[] = {
        {"followed", 1, 2, 0x5000, 256, far, true, 0x42, 0},
        {"a equal to b: not followed", 2, 2, 0x5000, 256, far, false, 0, 0x77},
        {"c zero: not followed", 1, 2, 0, 256, far, false, 0, 0x77},
        {"d zero: not followed", 1, 2, 0x5000, 0, far, false, 0, 0x77},
        {"pointing at its own block: not followed", 1, 2, 0x5000, 16 * 4, far, false, 0, 0x77},
        {"a far block without the marker ends the parse",
         1,
         2,
         0x5000,
         256,
         {0x0443544c, 0x42, 0},
         false,
         0,
         0},
        {"a far block outside the window ends the parse", 1, 2, 0x5000, 0x7ffffff0, far, false, 0,
         0},
        {"a far block at the window's last bytes", 1, 2, 0x5000, 4 * 127, far, false, 0, 0},
        // The far block chains back: only the first block may chain.
        {"a chain back is not followed",
         1,
         2,
         0x5000,
         256,
         {kInfoMarker, kDua, 1, 2, 3, 16 * 4, 0x0443544c, 0x43, 0},
         true,
         0x43,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Window w(128);
        // The first block sits at word 16 and not at 0, so that "d zero" and "pointing at its own
        // block" (byte 64) are different cases.
        w.put(16, {kInfoMarker, kDua, c.a, c.b, c.c, c.d, 0x04435456, 0x77, 0});
        w.put(64, c.far);
        kx_fifo_buffer got{};
        AncSlots anc;
        InfoParsed parsed = kx::fifo::parse_info(w.at(16, 32), got, anc);
        EXPECT_EQ(parsed.chained, c.chained);
        // The length comes back as the item gave it: 0x5000 is reported although the window holds
        // just 512 bytes.
        EXPECT_EQ(parsed.chained_length, c.chained ? c.c : 0u);
        EXPECT_EQ(got.ltc_tc, c.ltc);
        EXPECT_EQ(got.vitc_tc, c.vitc);
    }
}

} // namespace
