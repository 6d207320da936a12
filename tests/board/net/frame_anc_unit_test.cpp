// A played frame's ANC and timecodes as network packets, and back onto the
// frame an input captures.
#include "board/net/frame_anc.h"

#include "board/fifo/info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace kx::board;
using namespace kx::board::net;

// A frame whose ANC holds a raw block and then a list of field-1 packets on
// lines 9 and 100, with LTC and VITC words set.
CableFrame played_frame()
{
    CableFrame frame{};
    FrameAnc anc{frame.anc, sizeof frame.anc};
    const uint8_t raw[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(anc.append(sizeof raw, raw, sizeof raw));
    const uint32_t list[] = {0x00464e41,        0x050541c9,
                             0x04030201,        0x00000005, // line 9, DID 0x41 SDID 0x05, 5 bytes
                             0x044c4e41,        100,
                             0x01020180 | 0x40, 0x000000aa}; // line 100, VANC, 1 byte
    EXPECT_TRUE(anc.append(kAncListItem | sizeof list, list, sizeof list));
    frame.anc_length = static_cast<uint32_t>(anc.length);
    frame.tags[kSlotLtc] = 0x10203040;
    frame.tags[kSlotLtcUser] = 0xdeadbeef;
    frame.tags[kSlotVitc] = 0x10203041;
    frame.tags[kSlotVitc2] = 0x10203042;
    frame.tags[kSlotVitc2User] = 7;
    return frame;
}

TEST(FrameAnc, ListPacketsThenTimecodesLeaveTheFrame)
{
    const CableFrame frame = played_frame();
    std::vector<AncPacket> packets(kFrameAncPackets);
    const size_t count = frame_anc_packets(frame, packets.data(), packets.size());
    ASSERT_EQ(count, 5u);
    EXPECT_EQ(packets[0].line, 9);
    EXPECT_EQ(packets[0].field, 1);
    EXPECT_EQ(packets[0].did, 0x41);
    ASSERT_EQ(packets[0].count, 5);
    EXPECT_EQ(packets[0].data[4], 5);
    EXPECT_EQ(packets[1].line, 100);
    EXPECT_EQ(packets[1].did, 0x01);
    EXPECT_EQ(packets[1].sdid, 0x02);
    AtcKind kind;
    uint32_t word, user;
    ASSERT_TRUE(atc_timecode(packets[2], kind, word, user));
    EXPECT_EQ(kind, AtcKind::ltc);
    EXPECT_EQ(word, 0x10203040u);
    EXPECT_EQ(user, 0xdeadbeefu);
    // With room for two, the timecodes go.
    EXPECT_EQ(frame_anc_packets(frame, packets.data(), 2), 2u);
}

TEST(FrameAnc, ReceivedPacketsBecomeTheFramesListAndTags)
{
    const CableFrame played = played_frame();
    std::vector<AncPacket> packets(kFrameAncPackets);
    const size_t count = frame_anc_packets(played, packets.data(), packets.size());
    CableFrame captured{};
    EXPECT_EQ(frame_anc_take(packets.data(), count, captured), count);
    for (unsigned slot :
         {kSlotLtc, kSlotLtcUser, kSlotVitc, kSlotVitcUser, kSlotVitc2, kSlotVitc2User})
        EXPECT_EQ(captured.tags[slot], played.tags[slot]) << slot;
    // The capture carries the list packets as the played frame did (the
    // raw block stays on the board).
    std::vector<AncPacket> again(kFrameAncPackets);
    const size_t listed = frame_anc_packets(captured, again.data(), again.size());
    ASSERT_EQ(listed, count);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(again[i].line, packets[i].line);
        EXPECT_EQ(again[i].field, packets[i].field);
        ASSERT_EQ(again[i].count, packets[i].count);
        EXPECT_EQ(std::memcmp(again[i].data, packets[i].data, packets[i].count), 0);
    }
}

TEST(FrameAnc, AFullFrameTakesWhatFitsAndNothingBeyond)
{
    CableFrame captured{};
    // Nearly full already: one raw block of the ANC's capacity less 40 bytes.
    FrameAnc anc{captured.anc, sizeof captured.anc};
    std::vector<uint8_t> raw(sizeof captured.anc - 44, 0x11);
    ASSERT_TRUE(anc.append(static_cast<uint32_t>(raw.size()), raw.data(), raw.size()));
    captured.anc_length = static_cast<uint32_t>(anc.length);
    std::vector<AncPacket> packets(4);
    for (unsigned i = 0; i < 4; ++i) {
        packets[i].line = static_cast<uint16_t>(10 + i);
        packets[i].did = 0x45;
        packets[i].count = 8; // 3 list words each
    }
    // 40 bytes left: the item's length word and 9 words, three packets.
    EXPECT_EQ(frame_anc_take(packets.data(), packets.size(), captured), 3u);
    EXPECT_LE(captured.anc_length, sizeof captured.anc);
    std::vector<AncPacket> again(kFrameAncPackets);
    EXPECT_EQ(frame_anc_packets(captured, again.data(), again.size()), 3u + 3u);
}

} // namespace
