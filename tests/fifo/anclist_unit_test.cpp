/*
 * Checks how ancillary packets are packed into a list of 32-bit words and read back. The begin
 * call prepares list and state, append writes at the state's position, rewind turns the same state
 * into a reading position, and fetch walks the items up to the end word. The tests pin down the
 * word layout, the refusals that must change nothing, the round trip, and walks over lists that
 * are cut short or hold unknown items. Where the written words are compared, the list is prefilled
 * with 0xdddddddd, so a word that was not written stands out.
 */
#include "fifo/anclist.h"

#include "zaqoem/errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using kx::fifo::AncListState;

kx_fifo_ancpacket packet(int line, int field, int count, int vanc = 0, int did = 0x41,
                         int sdid = 0x05)
{
    // Zeroed first, because the round trip compares 256 data bytes, including those behind
    // datacount.
    kx_fifo_ancpacket p{};
    p.linenr = line;
    p.field = field;
    p.datacount = count;
    p.vanc = vanc;
    p.did = did;
    p.sdid = sdid;
    // The bytes count up from 0xa0, so their order inside a word can be read off the expected
    // values. The cast lets long packets wrap: byte 96 is 0 again.
    for (int i = 0; i < count; ++i)
        p.data[i] = static_cast<uint8_t>(0xa0 + i);
    return p;
}

TEST(AncList, MarkersAndRelativeLines)
{
    std::vector<uint32_t> list(64, 0xdddddddd);
    AncListState state;
    kx::fifo::anc_list_begin(list.data(), list.size(), state);
    for (int line : {9, 10, 80})
        ASSERT_EQ(kx::fifo::anc_list_append(list.data(), list.size(), state, packet(line, 1, 0, 1),
                                            false),
                  KX_OK);
    const std::vector<uint32_t> expected = {0,          0x00464E41, // reserved word, field-1 marker
                                            0x000541c9,             // line 9: 9 + 64 (VANC) + 128
                                            0x000541ca,             // line 10
                                            0x044C4E41, 80,         // the base moves to line 80
                                            0x000541c0,             // line 80 at offset 0
                                            0};
    EXPECT_EQ(std::vector<uint32_t>(list.begin(), list.begin() + expected.size()), expected);
    // The position is the index of the end word, which the next append overwrites: words 0 to 6
    // are in use here.
    EXPECT_EQ(state.position, 7u);
}

TEST(AncList, DataWordsFollowThePacketWord)
{
    std::vector<uint32_t> list(32, 0xdddddddd);
    AncListState state;
    kx::fifo::anc_list_begin(list.data(), list.size(), state);
    ASSERT_EQ(kx::fifo::anc_list_append(list.data(), list.size(), state, packet(20, 0, 5), false),
              KX_OK);
    ASSERT_EQ(kx::fifo::anc_list_append(list.data(), list.size(), state, packet(21, 0, 0), false),
              KX_OK);
    const std::vector<uint32_t> expected = {0, 0x05054194, 0xa3a2a1a0, 0x000000a4, 0x00054195, 0};
    EXPECT_EQ(std::vector<uint32_t>(list.begin(), list.begin() + expected.size()), expected);
}

TEST(AncList, RefusedPacketsLeaveTheListAsItWas)
{
    struct Case {
        const char *name;
        std::vector<kx_fifo_ancpacket> before;
        kx_fifo_ancpacket refused;
        bool field2_allowed;
        size_t capacity;
        int expected;
    };
    const Case cases[] = {
        {"field 3", {}, packet(9, 3, 0), true, 64, KX_ERROR_PARAMETER},
        {"field 2 after field 1 without the flag",
         {packet(9, 1, 0)},
         packet(9, 2, 0),
         false,
         64,
         KX_ERROR_PARAMETER},
        {"field 1 after field 2",
         {packet(9, 1, 0), packet(9, 2, 0)},
         packet(10, 1, 0),
         true,
         64,
         KX_ERROR_PARAMETER},
        {"a line below the base",
         {packet(100, 1, 0)},
         packet(20, 1, 0),
         true,
         64,
         KX_ERROR_PARAMETER},
        {"a data count above 255", {}, packet(9, 0, 256), true, 256, KX_ERROR_PARAMETER},
        {"a negative line", {}, packet(-1, 0, 0), true, 64, KX_ERROR_PARAMETER},
        {"no room for the packet and the end word",
         {},
         packet(9, 0, 8),
         true,
         4,
         KX_ERROR_BUFFERSIZE},
        {"no room for its markers", {}, packet(90, 1, 0), true, 5, KX_ERROR_BUFFERSIZE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> list(c.capacity, 0xdddddddd);
        AncListState state;
        kx::fifo::anc_list_begin(list.data(), list.size(), state);
        for (const auto &p : c.before)
            ASSERT_EQ(kx::fifo::anc_list_append(list.data(), list.size(), state, p, true), KX_OK);
        // The whole list is copied, not just the used part, so a marker written behind the old end
        // word before the refusal would be noticed too.
        const std::vector<uint32_t> kept = list;
        const AncListState was = state;
        EXPECT_EQ(kx::fifo::anc_list_append(list.data(), list.size(), state, c.refused,
                                            c.field2_allowed),
                  c.expected);
        EXPECT_EQ(list, kept);
        EXPECT_EQ(state.position, was.position);
    }
}

TEST(AncList, FetchGivesBackWhatWasAppended)
{
    std::vector<uint32_t> list(128, 0);
    AncListState state;
    kx::fifo::anc_list_begin(list.data(), list.size(), state);
    const kx_fifo_ancpacket sent[] = {packet(5, 0, 3), packet(9, 1, 7, 1, 0x61, 0x01),
                                      packet(200, 1, 0), packet(12, 2, 255, 1)};
    for (const auto &p : sent)
        ASSERT_EQ(kx::fifo::anc_list_append(list.data(), list.size(), state, p, true), KX_OK);

    kx::fifo::anc_list_rewind(list.size(), state);
    for (const auto &p : sent) {
        kx_fifo_ancpacket got{};
        ASSERT_EQ(kx::fifo::anc_list_fetch(list.data(), list.size(), state, got), KX_OK);
        EXPECT_EQ(got.linenr, p.linenr);
        EXPECT_EQ(got.field, p.field);
        EXPECT_EQ(got.vanc, p.vanc);
        EXPECT_EQ(got.did, p.did);
        EXPECT_EQ(got.sdid, p.sdid);
        EXPECT_EQ(got.datacount, p.datacount);
        EXPECT_EQ(std::memcmp(got.data, p.data, 256), 0);
    }
    // After the last packet: 149 and the record untouched, then 149 again
    // with the record cleared.
    kx_fifo_ancpacket got = packet(1, 1, 1);
    EXPECT_EQ(kx::fifo::anc_list_fetch(list.data(), list.size(), state, got),
              KX_ERROR_NOTAVAILABLE);
    EXPECT_EQ(got.linenr, 1);
    EXPECT_EQ(kx::fifo::anc_list_fetch(list.data(), list.size(), state, got),
              KX_ERROR_NOTAVAILABLE);
    EXPECT_EQ(got.linenr, 0);
    EXPECT_EQ(got.datacount, 0);
}

TEST(AncList, WalksStayInsideTheList)
{
    struct Case {
        const char *name;
        std::vector<uint32_t> list;
        int packets; // found before the walk ends
    };
    // 0xff054189 announces 255 bytes, or 64 words, where two are left. In the unknown item, both
    // 0x80 words carry the 128 bit of a packet word; if they were not skipped by the item's length
    // of 8 bytes, three packets would be found.
    const Case cases[] = {
        {"no end word", {0, 0x00464E41, 0x00054189, 0x0005418a}, 2},
        {"a packet longer than the list", {0, 0x00054189, 0xff054189, 1, 2}, 1},
        {"a line-base marker without its word", {0, 0x00054189, 0x044C4E41}, 1},
        {"unknown items are skipped by their length",
         {0, 0x08585858, 0x80, 0x80, 0x00054189, 0},
         1},
        {"an empty list", {0, 0}, 0},
        {"a list of one word", {0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AncListState state;
        kx::fifo::anc_list_rewind(c.list.size(), state);
        int found = 0;
        kx_fifo_ancpacket got{};
        // Ten calls are more than any case has packets, so fetch is also called after the end. A
        // walk that started over would push the count above the expected one.
        for (int i = 0; i < 10; ++i)
            if (kx::fifo::anc_list_fetch(c.list.data(), c.list.size(), state, got) == KX_OK)
                ++found;
        EXPECT_EQ(found, c.packets);
        EXPECT_EQ(state.position, 0u);
    }
}

} // namespace
