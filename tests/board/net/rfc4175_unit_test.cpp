/*
 * Tests carrying video as RTP packets and converting lines between the wire's pixel groups and the
 * board's packings. Most packet tests make a random frame, cut it into packets, alter or reorder
 * those where the case asks for it, and push them one by one into a depacketiser. The depacketiser
 * assembles into a buffer the test owns and reuses from frame to frame, so a finished frame has to
 * be copied before the next packet is pushed. Two tests build packets by hand instead, to claim
 * things the packetiser would not send. The last two call the line converters directly, without
 * packets.
 */
#include "board/net/rfc4175.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using namespace kx::board::net;
using Packet = std::vector<uint8_t>;
using Push = VideoDepacketiser::Push;

// The bytes depend on `seed` alone, as the standard fixes the output of mt19937. A failure
// therefore repeats exactly, and different seeds give frames that can be told apart.
std::vector<uint8_t> random_frame(const VideoFormat &format, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> frame(wire_frame_bytes(format));
    for (uint8_t &byte : frame)
        byte = uint8_t(random());
    return frame;
}

// Every packet of one frame, fields in order.
// Every packet of one frame, fields in order; the second field stamped
// `field2_later` after the first.
std::vector<Packet> packetise(VideoPacketiser &packetiser, const VideoFormat &format,
                              const std::vector<uint8_t> &frame, uint32_t timestamp,
                              uint32_t field2_later = 0)
{
    std::vector<Packet> packets;
    // Field 0 keeps `timestamp` whatever `field2_later` is: 3600 and 1800 stamp the fields 3600
    // and 5400. A progressive format goes round once, so the delay has no effect there.
    for (unsigned field = 0; field < field_count(format); ++field) {
        packetiser.start_field(frame.data() + wire_field_offset(format, field), field,
                               timestamp + field * field2_later);
        // One buffer of the largest packet size serves the whole field. Only the bytes `next`
        // reports are copied out, and its 0 ends the field.
        Packet packet(kRtpHeaderBytes + kMaxVideoPayload);
        while (size_t bytes = packetiser.next(packet.data()))
            packets.emplace_back(packet.begin(), packet.begin() + long(bytes));
    }
    return packets;
}

// The frames a depacketiser finishes from `packets`, as copies.
struct Received {
    // Entries of the two vectors belong together by index, so whoever adds a frame must add its
    // result too, as NetworkFaults does after a flush.
    std::vector<std::vector<uint8_t>> frames;
    std::vector<VideoFrameDone> done;
};
// `buffer` must be the one `receiver` was constructed with, since the copies are taken from it and
// not from the receiver. The function returns void because ASSERT_NE needs that. `out` is appended
// to, so several calls can collect one longer stream.
void receive(VideoDepacketiser &receiver, const std::vector<uint8_t> &buffer,
             const std::vector<Packet> &packets, Received &out)
{
    for (const Packet &packet : packets) {
        VideoFrameDone done;
        Push push = receiver.push(packet.data(), packet.size(), done);
        if (push == Push::finished || push == Push::finished_before) {
            out.frames.push_back(buffer);
            out.done.push_back(done);
        }
        // This result means the packet ended the frame before it and has not been taken itself. It
        // is pushed a second time, after the copy above, because that push may already write the
        // next frame into the buffer.
        if (push == Push::finished_before)
            ASSERT_NE(receiver.push(packet.data(), packet.size(), done), Push::finished_before);
    }
}

struct FormatCase {
    VideoFormat format;
    const char *name;
};
// The fields are width, height, depth and interlacing. A 10-bit pgroup is 5 bytes for 2 pixels, so
// 1920 pixels make 4800 bytes a line while 2 pixels make just 5, which covers both split and
// gathered lines. Five interlaced lines cannot divide evenly between the fields.
const FormatCase kFormats[] = {
    {{720, 6, 8, false}, "8-bit progressive"},
    {{1920, 4, 10, false}, "10-bit progressive, lines over several packets"},
    {{1280, 6, 10, true}, "10-bit interlaced"},
    {{720, 5, 8, true}, "8-bit interlaced, odd height"},
    {{2, 3, 10, false}, "one pgroup a line, several lines a packet"},
};

TEST(Rfc4175, FramesCrossWhole)
{
    for (const FormatCase &c : kFormats) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(valid_format(c.format));
        VideoPacketiser sender(c.format, 0x1234,
                               0xfffe); // the sequence's high half wraps within the frame
        const auto frame = random_frame(c.format, 1);
        const auto packets = packetise(sender, c.format, frame, 9000);
        unsigned markers = 0;
        for (size_t i = 0; i < packets.size(); ++i) {
            const Packet &p = packets[i];
            RtpHeader h;
            RtpPayload span;
            ASSERT_TRUE(parse_rtp_header(p.data(), p.size(), h, span));
            EXPECT_LE(span.size, kMaxVideoPayload);
            EXPECT_EQ(h.timestamp, 9000u);
            EXPECT_EQ(h.payload_type, kVideoPayloadType);
            // The payload's first two bytes are the high half of the sequence number and the RTP
            // header has the low half. The third packet is 0xfffe + 2 = 0x10000, so its header
            // says 0 and its payload 1.
            EXPECT_EQ(extended_sequence(get_be16(p.data() + span.offset), h.sequence),
                      uint32_t(0xfffe + i));
            markers += h.marker;
            // The last packet of each field has the marker, no other does.
            const bool field_end =
                i + 1 == packets.size() ||
                (c.format.interlaced &&
                 (p[kRtpHeaderBytes + 4] >> 7) != (packets[i + 1][kRtpHeaderBytes + 4] >> 7));
            // The field bit compared above is the top bit of the first row header's line number.
            // It lies 4 bytes into the payload, after two bytes of sequence and two of length.
            EXPECT_EQ(h.marker, field_end) << "packet " << i;
            // Segments hold whole pgroups.
            for (size_t at = span.offset + 2;; at += 6) {
                // Row headers are 6 bytes each: length, line and offset, two bytes apiece. The top
                // bit of the offset says that another header follows, and the first header without
                // it ends the walk.
                EXPECT_EQ(get_be16(p.data() + at) % pgroup_bytes(c.format.depth), 0u);
                if (!(p[at + 4] & 0x80))
                    break;
            }
        }
        EXPECT_EQ(markers, field_count(c.format));
        // Row headers number frame lines: field 2 begins at line 1.
        if (c.format.interlaced) {
            const auto second = std::find_if(packets.begin(), packets.end(), [](const Packet &p) {
                return p[kRtpHeaderBytes + 4] & 0x80;
            });
            ASSERT_NE(second, packets.end());
            EXPECT_EQ(get_be16(second->data() + kRtpHeaderBytes + 4), 0x8001);
        }

        std::vector<uint8_t> buffer(wire_frame_bytes(c.format));
        VideoDepacketiser receiver(c.format, buffer.data());
        Received got;
        receive(receiver, buffer, packets, got);
        // An interlaced frame carries two markers but must come out once, so the marker of its
        // first field may not finish it.
        ASSERT_EQ(got.frames.size(), 1u);
        EXPECT_EQ(got.frames[0], frame);
        EXPECT_FALSE(got.done[0].damaged);
        EXPECT_FALSE(got.done[0].refused);
        EXPECT_EQ(got.done[0].timestamp, 9000u);
        EXPECT_EQ(receiver.counts().lost, 0u);
        EXPECT_EQ(receiver.counts().packets, packets.size());
    }
}

// Two frames; the network loses, reorders or duplicates packets of the second.
struct NetworkCase {
    const char *name;
    // A plain function pointer is enough because the lambdas in the table capture nothing. Each
    // edits the second frame's packets in place, and the remaining members are what the receiver
    // must then report.
    void (*apply)(std::vector<Packet> &second);
    bool damaged;
    uint64_t lost, duplicates;
};
const NetworkCase kNetwork[] = {
    {"one lost", [](std::vector<Packet> &p) { p.erase(p.begin() + 3); }, true, 1, 0},
    {"three lost", [](std::vector<Packet> &p) { p.erase(p.begin() + 1, p.begin() + 4); }, true, 3,
     0},
    {"neighbours swapped", [](std::vector<Packet> &p) { std::swap(p[2], p[3]); }, false, 0, 0},
    {"one late by five",
     [](std::vector<Packet> &p) { std::rotate(p.begin() + 1, p.begin() + 2, p.begin() + 7); },
     false, 0, 0},
    {"duplicates",
     [](std::vector<Packet> &p) {
         // The copy of packet 2 lands right after packet 3, giving the order 0, 1, 2, 3, 2, 4.
         p.insert(p.begin() + 4, p[2]);
         // Inserted before the last packet, so that the copy arrives while the frame is still open
         // and counts as a duplicate.
         p.insert(p.end() - 1, p[0]);
     },
     false, 0, 2},
    {"every fifth held back past the next, every seventh twice",
     [](std::vector<Packet> &p) {
         std::vector<Packet> out, held;
         for (size_t i = 1; i <= p.size(); ++i) {
             // Counting from 1, the fifth packet waits until the sixth is out: 1, 2, 3, 4, 6, 5,
             // 7, 7, 8. The last packet is not held, since nothing after it would release it and
             // it would be lost.
             if (i % 5 == 0 && i < p.size()) {
                 held.push_back(p[i - 1]);
                 continue;
             }
             out.push_back(p[i - 1]);
             // In a frame of 15 to 20 packets the 7th and the 14th go twice, which makes the 2
             // duplicates expected below.
             if (i % 7 == 0)
                 out.push_back(p[i - 1]);
             out.insert(out.end(), held.begin(), held.end());
             held.clear();
         }
         p = out;
     },
     false, 0, 2},
};

TEST(Rfc4175, NetworkFaults)
{
    const VideoFormat format{1920, 4, 10, false};
    for (const NetworkCase &c : kNetwork) {
        SCOPED_TRACE(c.name);
        // One sender makes both frames, so the sequence numbers run on from the first into the
        // second and a gap is a real loss.
        VideoPacketiser sender(format, 1, 100);
        const auto first = random_frame(format, 1), second = random_frame(format, 2);
        auto packets = packetise(sender, format, first, 0);
        auto later = packetise(sender, format, second, 3000);
        // Kept before the case edits `later`, to find out afterwards which packets went missing.
        const std::vector<Packet> intact = later;
        c.apply(later);
        packets.insert(packets.end(), later.begin(), later.end());

        std::vector<uint8_t> buffer(wire_frame_bytes(format));
        VideoDepacketiser receiver(format, buffer.data());
        Received got;
        receive(receiver, buffer, packets, got);
        // Both outcomes are accepted for a damaged frame: the pushes have already delivered it, or
        // it is still open and the flush has to end it.
        if (c.damaged && got.frames.size() == 1) {
            // The marker was lost with the rest: the frame ends when flushed.
            VideoFrameDone done;
            ASSERT_TRUE(receiver.flush(done));
            got.frames.push_back(buffer);
            got.done.push_back(done);
        }
        ASSERT_EQ(got.frames.size(), 2u);
        EXPECT_EQ(got.frames[0], first);
        EXPECT_EQ(got.done[1].damaged, c.damaged);
        EXPECT_EQ(receiver.counts().lost, c.lost);
        EXPECT_EQ(receiver.counts().duplicates, c.duplicates);
        if (!c.damaged) {
            EXPECT_EQ(got.frames[1], second);
            continue;
        }
        // A lost packet's pixels are the first frame's; the rest the second's.
        std::vector<uint8_t> expected = second;
        // Both frames are assembled in the same buffer, which is not cleared between them, so a
        // gap shows what the first frame left there. Packets are compared whole, sequence number
        // included, so a packet absent from `later` is one the case removed.
        for (const Packet &p : intact) {
            if (std::find(later.begin(), later.end(), p) != later.end())
                continue;
            // `rows` ends as the index of the last row header, not as their number, hence the `<=`
            // in the loop below.
            size_t headers = kRtpHeaderBytes + 2, rows = 0;
            while (p[headers + 6 * rows + 4] & 0x80)
                ++rows;
            for (size_t r = 0; r <= rows; ++r) {
                const uint8_t *row = p.data() + headers + 6 * r;
                const size_t at = get_be16(row + 2) * wire_line_bytes(format) +
                                  (get_be16(row + 4) & 0x7fff) / 2 * 5;
                std::copy_n(first.begin() + long(at), get_be16(row), expected.begin() + long(at));
            }
        }
        EXPECT_EQ(got.frames[1], expected);
        // Makes sure the removed packets carried pixels that differ between the frames; otherwise
        // the comparison above would prove nothing.
        EXPECT_NE(got.frames[1], second);
    }
}

// One packet of hand-made row headers into a guarded frame of 8 x 4 pixels,
// 8 bits: nothing outside the frame changes, whatever the headers claim.
struct Row {
    // `length` is in bytes and `offset` in pixels. `field` and `more` become the top bits of the
    // line and offset words, so `line` and `offset` have 15 bits each.
    uint16_t length, line, offset;
    bool field, more;
};
// `data_bytes` is independent of the lengths in `rows`, which is what lets a packet claim more
// than it holds. The two bytes after the RTP header stay 0, as the high half of the sequence
// number.
Packet made_packet(std::initializer_list<Row> rows, size_t data_bytes, bool marker,
                   uint32_t timestamp = 0, uint16_t sequence = 0)
{
    Packet p(kRtpHeaderBytes + 2);
    write_rtp_header(p.data(), {marker, kVideoPayloadType, sequence, timestamp, 7});
    for (const Row &r : rows) {
        const uint8_t bytes[6] = {uint8_t(r.length >> 8),
                                  uint8_t(r.length),
                                  uint8_t((r.field ? 0x80 : 0) | r.line >> 8),
                                  uint8_t(r.line),
                                  uint8_t((r.more ? 0x80 : 0) | r.offset >> 8),
                                  uint8_t(r.offset)};
        p.insert(p.end(), bytes, bytes + 6);
    }
    // The filling differs from the 0x55 of the guarded buffer, so a single byte written from it
    // shows.
    p.insert(p.end(), data_bytes, 0xee);
    return p;
}

struct LyingCase {
    const char *name;
    Packet packet;
    uint64_t malformed, mismatched;
};

TEST(Rfc4175, LyingPacketsWriteNothingOutside)
{
    const VideoFormat format{8, 4, 8, false}; // 16 bytes a line
    // Headers that can be read but do not fit the format count as mismatched; a packet that does
    // not hold what its headers need counts as malformed. In the endless continuation the data is
    // 0xee, whose top bit again announces another header. In the sum case 16 + 0xfff0 = 0x10000,
    // which is 0 in 16 bits, so a sum kept that narrow would pass.
    const LyingCase cases[] = {
        {"line beyond the frame", made_packet({{16, 4, 0, false, false}}, 16, false), 0, 1},
        {"line far beyond", made_packet({{16, 0x7fff, 0, false, false}}, 16, false), 0, 1},
        {"offset beyond the line", made_packet({{4, 0, 8, false, false}}, 4, false), 0, 1},
        {"segment runs past the line", made_packet({{20, 3, 0, false, false}}, 20, false), 0, 1},
        {"odd offset", made_packet({{4, 0, 1, false, false}}, 4, false), 0, 1},
        {"length not whole pgroups", made_packet({{6, 0, 0, false, false}}, 6, false), 0, 1},
        {"second field of a progressive format", made_packet({{16, 0, 0, true, false}}, 16, false),
         0, 1},
        {"length beyond the packet", made_packet({{16, 0, 0, false, false}}, 8, false), 1, 0},
        {"continuation never ends",
         made_packet({{4, 0, 0, false, true}, {4, 1, 0, false, true}}, 8, false), 1, 0},
        {"lengths sum beyond the packet",
         made_packet({{16, 0, 0, false, true}, {0xfff0, 1, 0, false, false}}, 16, false), 1, 0},
        {"no row header", Packet(kRtpHeaderBytes + 2, 0x80), 1, 0},
    };
    for (const LyingCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The frame's own 64 bytes sit between two guards of 64 and start as 0x55 too. The loops
        // below check them along with the guards, so a rejected packet may not change even pixels
        // inside the frame.
        std::vector<uint8_t> guarded(64 + wire_frame_bytes(format) + 64, 0x55);
        uint8_t *frame = guarded.data() + 64;
        VideoDepacketiser receiver(format, frame);
        VideoFrameDone done;
        receiver.push(c.packet.data(), c.packet.size(), done);
        for (size_t i = 0; i < guarded.size(); ++i)
            ASSERT_EQ(guarded[i], 0x55) << "byte " << long(i) - 64;
        EXPECT_EQ(receiver.counts().malformed, c.malformed);
        EXPECT_EQ(receiver.counts().mismatched, c.mismatched);
        // Truncated: every prefix of the packet is taken safely too.
        for (size_t n = 0; n < c.packet.size(); ++n) {
            // A new receiver for each length keeps a prefix from being judged by what a shorter
            // one left behind. The counters are not checked here, as the cut decides how a prefix
            // is classed.
            VideoDepacketiser truncated(format, frame);
            truncated.push(c.packet.data(), n, done);
        }
        for (size_t i = 0; i < guarded.size(); ++i)
            ASSERT_EQ(guarded[i], 0x55) << "byte " << long(i) - 64;
    }
}

// A sender of another format: its frames are refused, never delivered as the
// receiver's, and the receiver's own format is taken again afterwards.
TEST(Rfc4175, AnotherFormatIsRefused)
{
    // The segments of the narrower format and of the one with fewer lines all lie inside this
    // frame, so checking bounds alone would not reveal them.
    const VideoFormat mine{1280, 6, 10, false};
    const VideoFormat others[] = {
        {1920, 6, 10, false}, // wider
        {720, 6, 10, false},  // narrower
        {1280, 4, 10, false}, // fewer lines
        {1280, 6, 8, false},  // 8 bits
        {1280, 6, 10, true},  // interlaced
    };
    for (const VideoFormat &other : others) {
        // Packs the format into one number for the failure message: 1920 x 6 at 10 bits reads
        // 192000610. Interlacing is not part of it.
        SCOPED_TRACE(other.width * 100000 + other.height * 100 + other.depth);
        VideoPacketiser foreign(other, 1, 0), own(mine, 2, 500);
        auto packets = packetise(foreign, other, random_frame(other, 3), 0);
        const auto good = random_frame(mine, 4);
        const auto after = packetise(own, mine, good, 3000);
        packets.insert(packets.end(), after.begin(), after.end());
        std::vector<uint8_t> buffer(wire_frame_bytes(mine));
        VideoDepacketiser receiver(mine, buffer.data());
        Received got;
        receive(receiver, buffer, packets, got);
        // A refused frame is still reported as finished, with `refused` set, so the caller has to
        // look at the flag before using the buffer. The counter rises once for the frame, not once
        // for each of its packets.
        ASSERT_EQ(got.done.size(), 2u);
        EXPECT_TRUE(got.done[0].refused);
        EXPECT_FALSE(got.done[1].refused);
        EXPECT_FALSE(got.done[1].damaged);
        EXPECT_EQ(got.frames[1], good);
        EXPECT_EQ(receiver.counts().refused, 1u);
    }
}

// Fields stamped each with its own time make one frame, stamped with the
// first field's time, also when the second field begins before the first
// field's marker arrived.
TEST(Rfc4175, FieldsStampedApart)
{
    const VideoFormat format{1280, 6, 10, true};
    VideoPacketiser sender(format, 1, 0);
    std::vector<uint8_t> buffer(wire_frame_bytes(format));
    VideoDepacketiser receiver(format, buffer.data());
    Received got;
    std::vector<std::vector<uint8_t>> sent;
    for (uint32_t n = 0; n < 4; ++n) {
        sent.push_back(random_frame(format, 20 + n));
        // At the 90 kHz video clock 3600 ticks are 40 ms, a frame at 25 a second, and 1800 is half
        // of that for the second field.
        auto packets = packetise(sender, format, sent.back(), 3600 * n, 1800);
        if (n == 2) {
            // The second field's first packet overtakes the first field's marker.
            auto second = std::find_if(packets.begin(), packets.end(), [](const Packet &p) {
                return p[kRtpHeaderBytes + 4] & 0x80;
            });
            // `second - 1` is the first field's last packet, the one with the marker. It exists
            // because the packets of field 0 come first.
            std::iter_swap(second - 1, second);
        }
        receive(receiver, buffer, packets, got);
    }
    ASSERT_EQ(got.frames.size(), 4u);
    EXPECT_EQ(got.frames, sent);
    // Frame 2 is the reordered one: its fields are stamped 7200 and 9000, and the earlier stamp
    // must win although a packet with the later one came before the first field was complete.
    EXPECT_EQ(got.done[2].timestamp, 7200u);
    EXPECT_EQ(receiver.counts().damaged, 0u);
}

// A sender that leaves the extended sequence number's high half at 0: the
// low half wraps, and nothing counts as late or lost.
TEST(Rfc4175, HighHalfLeftAtZero)
{
    const VideoFormat format{1920, 8, 10, false};
    // 0xffe0 is 32 below 0x10000, so the low half wraps after 32 packets.
    VideoPacketiser sender(format, 1, 0xffe0);
    std::vector<uint8_t> buffer(wire_frame_bytes(format));
    VideoDepacketiser receiver(format, buffer.data());
    Received got;
    std::vector<std::vector<uint8_t>> sent;
    for (uint32_t n = 0; n < 3; ++n) {
        sent.push_back(random_frame(format, 10 + n));
        auto packets = packetise(sender, format, sent.back(), 3600 * n);
        // With the high half cleared, the number put together from both halves falls from 0xffff
        // to 0 at the wrap instead of going on to 0x10000.
        for (Packet &p : packets)
            p[kRtpHeaderBytes] = p[kRtpHeaderBytes + 1] = 0;
        receive(receiver, buffer, packets, got);
    }
    ASSERT_EQ(got.frames.size(), 3u);
    EXPECT_EQ(got.frames, sent);
    EXPECT_EQ(receiver.counts().lost, 0u);
    EXPECT_EQ(receiver.counts().late, 0u);
}

// Late packets of a finished frame are ignored, a restarted sender is taken.
TEST(Rfc4175, LateAndRestarted)
{
    // One line of 16 bytes, so a single packet with the marker is a whole frame and its push can
    // return `finished` at once.
    const VideoFormat format{8, 1, 8, false};
    std::vector<uint8_t> buffer(wire_frame_bytes(format));
    VideoDepacketiser receiver(format, buffer.data());
    VideoFrameDone done;
    Packet first = made_packet({{16, 0, 0, false, false}}, 16, true, 900000, 10);
    EXPECT_EQ(receiver.push(first.data(), first.size(), done), Push::finished);
    // The same frame's packet again under a new sequence number: late.
    Packet late = made_packet({{16, 0, 0, false, false}}, 16, true, 900000, 11);
    EXPECT_EQ(receiver.push(late.data(), late.size(), done), Push::ignored);
    EXPECT_EQ(receiver.counts().late, 1u);
    // A sender that starts over far behind in time and sequence.
    Packet again = made_packet({{16, 0, 0, false, false}}, 16, true, 5, 60000);
    EXPECT_EQ(receiver.push(again.data(), again.size(), done), Push::finished);
    EXPECT_EQ(done.timestamp, 5u);
    // Taken as a step forward from 11, sequence 60000 would mean 59988 missing packets; a restart
    // must count none of them.
    EXPECT_EQ(receiver.counts().lost, 0u);
}

// The pgroup bit layout: components most significant bit first, no gaps.
TEST(Rfc4175, TenBitPgroupsFromTheBoardPacking)
{
    // Board packing 6: three components to a little-endian word from bit 0.
    const uint32_t c[6] = {0x3ff, 0x000, 0x155, 0x2aa, 0x001, 0x200};
    uint8_t board[16] = {};
    // Two pixels have four components, so only c[0] to c[3] travel. c[4] and c[5] are set to show
    // that they do not leak into the wire bytes.
    const uint32_t words[2] = {c[0] | c[1] << 10 | c[2] << 20, c[3] | c[4] << 10 | c[5] << 20};
    for (int w = 0; w < 2; ++w)
        for (int b = 0; b < 4; ++b)
            board[4 * w + b] = uint8_t(words[w] >> (8 * b));
    std::vector<uint16_t> scratch(scratch_values(2));
    uint8_t wire[5];
    ASSERT_TRUE(wire_from_board(wire, board, sizeof board, 6, 2, 10, scratch.data()));
    // 1111111111 0000000000 0101010101 1010101010
    const uint8_t expected[5] = {0xff, 0xc0, 0x05, 0x56, 0xaa};
    EXPECT_TRUE(std::equal(wire, wire + 5, expected));

    uint8_t back[16];
    // The filling makes every byte the conversion writes, or leaves alone, visible.
    std::fill(std::begin(back), std::end(back), 0x77);
    ASSERT_TRUE(board_from_wire(back, sizeof back, 6, wire, 2, 10, scratch.data()));
    const uint32_t word0 = uint32_t(back[0] | back[1] << 8 | back[2] << 16 | back[3] << 24);
    EXPECT_EQ(word0, words[0]);
    // Comparing all 16 bits also requires the six above the component to be 0, so neither the 0x77
    // nor c[4] may remain there.
    EXPECT_EQ(back[4] | back[5] << 8, int(c[3])); // the fourth component, then padding
    EXPECT_EQ(back[8], 0x77);                     // beyond the width's words: untouched
}

TEST(Rfc4175, LinesRoundTripThroughTheBoardPackings)
{
    const struct {
        uint32_t width, depth;
        int packing;
        // Six pixels are 12 components, four words or 16 bytes, and a part group is rounded up:
        // 1280 pixels give 214 groups, 3424 bytes.
        size_t board_bytes;
    } cases[] = {{1920, 10, 6, 1920 / 6 * 16},
                 {1280, 10, 6, (1280 + 5) / 6 * 16},
                 {722, 10, 6, (722 + 5) / 6 * 16},
                 {720, 8, 0, 1440}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        const VideoFormat format{c.width, 1, c.depth, false};
        // The round trip starts from the wire because its components leave no gaps, so random
        // bytes must come back exactly. Board words have padding bits that would not survive the
        // way.
        auto wire = random_frame(format, 5);
        std::vector<uint16_t> scratch(scratch_values(c.width));
        std::vector<uint8_t> board(c.board_bytes), again(wire.size());
        ASSERT_TRUE(board_from_wire(board.data(), board.size(), c.packing, wire.data(), c.width,
                                    c.depth, scratch.data()));
        ASSERT_TRUE(wire_from_board(again.data(), board.data(), board.size(), c.packing, c.width,
                                    c.depth, scratch.data()));
        EXPECT_EQ(again, wire);
        // A board line too short for the width is refused.
        const size_t needed = c.depth == 8 ? c.width * 2 : (c.width * 2 + 2) / 3 * 4;
        // `needed` counts words and not groups of six pixels: 1280 pixels are 2560 components, 854
        // words, 3416 bytes, less than the 3424 allotted above. One byte fewer must be refused.
        EXPECT_FALSE(wire_from_board(again.data(), board.data(), needed - 1, c.packing, c.width,
                                     c.depth, scratch.data()));
    }
    std::vector<uint16_t> scratch(scratch_values(8));
    uint8_t line[32] = {};
    // The 32 bytes are enough for 8 pixels in either packing, so the refusal comes from the 8-bit
    // depth with packing 6 and not from the size.
    EXPECT_FALSE(
        wire_from_board(line, line, 32, 6, 8, 8, scratch.data())); // depth and packing disagree
}

} // namespace
