/*
 * Carries 4:2:2 video over RTP in RFC 4175 row segments and converts lines between that wire
 * format and the board's packings. VideoPacketiser is given a field with start_field and cuts it
 * into packets by repeated calls of next. VideoDepacketiser takes packets in push, sorts out
 * duplicates and late ones by sequence number, decides by timestamp which frame a packet belongs
 * to, and copies its segments straight into the caller's buffer. In that buffer the second field's
 * lines follow all of the first's, while row headers number lines across the whole frame.
 */
#include "board/net/rfc4175.h"

#include "memory/repack.h"

#include <algorithm>
#include <cstring>

namespace kx::board::net {

namespace {

constexpr uint32_t kMaxLineField = 0x7fff; // 15-bit line numbers and offsets
constexpr int kPacking8 = 0;               // one byte a component
constexpr int kPacking10 = 6;              // three 10-bit components to a little-endian word
constexpr int kPacking16 = 3;              // 16-bit values in machine order, MSB at bit 15

// `length` counts data bytes and `offset` counts pixels; `more` says that another row header
// follows.
struct RowHeader {
    uint32_t length, field, line, offset;
    bool more;
};

RowHeader read_row(const uint8_t *p)
{
    const uint16_t line = get_be16(p + 2), offset = get_be16(p + 4);
    return {get_be16(p), uint32_t(line >> 15), uint32_t(line & 0x7fff), uint32_t(offset & 0x7fff),
            (offset & 0x8000) != 0};
}

void write_row(uint8_t *p, const RowHeader &row)
{
    put_be16(p, uint16_t(row.length));
    put_be16(p + 2, uint16_t(row.field << 15 | row.line));
    put_be16(p + 4, uint16_t((row.more ? 0x8000 : 0) | row.offset));
}

// 16-bit values (10 significant bits at the top) in groups of four to and
// from 5-byte pgroups.
void pack_pgroups(uint8_t *wire, const uint16_t *values, size_t groups)
{
    for (size_t g = 0; g < groups; ++g, values += 4, wire += 5) {
        const uint32_t c0 = values[0] >> 6, c1 = values[1] >> 6, c2 = values[2] >> 6,
                       c3 = values[3] >> 6;
        // Four 10-bit values fill the 40 bits of five bytes, highest bits first; the casts cut off
        // bits that the byte before already took. A first value of 0x3ff followed by zeros gives
        // ff c0 00 00 00.
        wire[0] = uint8_t(c0 >> 2);
        wire[1] = uint8_t(c0 << 6 | c1 >> 4);
        wire[2] = uint8_t(c1 << 4 | c2 >> 6);
        wire[3] = uint8_t(c2 << 2 | c3 >> 8);
        wire[4] = uint8_t(c3);
    }
}

void unpack_pgroups(uint16_t *values, const uint8_t *wire, size_t groups)
{
    for (size_t g = 0; g < groups; ++g, values += 4, wire += 5) {
        values[0] = uint16_t((wire[0] << 2 | wire[1] >> 6) << 6);
        values[1] = uint16_t(((wire[1] & 0x3f) << 4 | wire[2] >> 4) << 6);
        values[2] = uint16_t(((wire[2] & 0x0f) << 6 | wire[3] >> 2) << 6);
        values[3] = uint16_t(((wire[3] & 0x03) << 8 | wire[4]) << 6);
    }
}

// Components of a 10-bit board line of `width` pixels in whole 3-component
// groups, and its bytes.
size_t board_components10(uint32_t width) { return (size_t{width} * 2 + 2) / 3 * 3; }
// A width of 1280 has 2560 components, rounded up to 2562: 854 words, or 3416 bytes.
size_t board_bytes10(uint32_t width) { return board_components10(width) / 3 * 4; }

} // namespace

// The width must be even because a pgroup covers two pixels, and an interlaced frame needs two
// lines so that neither field is empty.
bool valid_format(const VideoFormat &f)
{
    return f.width >= 2 && f.width % 2 == 0 && f.width <= kMaxLineField &&
           f.height >= (f.interlaced ? 2 : 1) &&
           f.height <= (f.interlaced ? 2 * kMaxLineField : kMaxLineField) &&
           (f.depth == 8 || f.depth == 10);
}

size_t pgroup_bytes(uint32_t depth) { return depth == 8 ? 4 : depth == 10 ? 5 : 0; }

size_t wire_line_bytes(const VideoFormat &f) { return size_t{f.width} / 2 * pgroup_bytes(f.depth); }

uint32_t field_count(const VideoFormat &f) { return f.interlaced ? 2 : 1; }

uint32_t field_lines(const VideoFormat &f, unsigned field)
{
    if (!f.interlaced)
        return field == 0 ? f.height : 0;
    // An odd height gives the first field the extra line: 5 lines split into 3 and 2.
    return field == 0 ? (f.height + 1) / 2 : field == 1 ? f.height / 2 : 0;
}

size_t wire_field_offset(const VideoFormat &f, unsigned field)
{
    // A 1920x1080 interlaced frame at 10 bits has lines of 960 * 5 = 4800 bytes, so its second
    // field starts at 540 * 4800 = 2592000.
    return field == 0 ? 0 : size_t{field_lines(f, 0)} * wire_line_bytes(f);
}

size_t wire_frame_bytes(const VideoFormat &f) { return size_t{f.height} * wire_line_bytes(f); }

uint32_t frame_line(const VideoFormat &f, unsigned field, uint32_t line)
{
    return f.interlaced ? 2 * line + field : line;
}
uint32_t field_line(const VideoFormat &f, uint32_t line) { return f.interlaced ? line / 2 : line; }

VideoPacketiser::VideoPacketiser(const VideoFormat &format, uint32_t ssrc, uint32_t first_sequence,
                                 size_t max_payload)
    : format_(format), ssrc_(ssrc), sequence_(first_sequence),
      max_payload_(std::min(max_payload, kMaxVideoPayload)), pgroup_(pgroup_bytes(format.depth)),
      line_bytes_(wire_line_bytes(format))
{
}

void VideoPacketiser::start_field(const uint8_t *wire, unsigned field, uint32_t timestamp)
{
    // The field is not copied: `wire` must point at this field's own first line and stay readable
    // until next has made the last packet.
    wire_ = wire;
    field_ = field;
    timestamp_ = timestamp;
    // An unsupported depth, or a payload too small for one pgroup, gives the field no lines.
    // Otherwise next could not advance and would make packets without end.
    lines_ = pgroup_ && max_payload_ >= kExtSeqBytes + kRowHeaderBytes + pgroup_
                 ? field_lines(format_, field)
                 : 0;
    line_ = offset_ = 0;
}

size_t VideoPacketiser::next(uint8_t *dst)
{
    if (field_done())
        return 0;
    uint8_t *const payload = dst + kRtpHeaderBytes;
    put_be16(payload, uint16_t(sequence_ >> 16));
    // Plan the segments first: every row header precedes the data.
    constexpr size_t kMaxRows = kMaxVideoPayload / (kRowHeaderBytes + 4) + 1;
    RowHeader rows[kMaxRows];
    size_t count = 0, room = max_payload_ - kExtSeqBytes;
    while (line_ < lines_ && room >= kRowHeaderBytes + pgroup_ && count < kMaxRows) {
        // A segment stops at the end of the line or of the room: 1206 bytes less the 6-byte row
        // header hold 240 pgroups of 10-bit video, or 480 pixels. Room left after a finished line
        // goes to the next one.
        const size_t groups =
            std::min<size_t>((format_.width - offset_) / 2, (room - kRowHeaderBytes) / pgroup_);
        rows[count++] = {uint32_t(groups * pgroup_), field_, frame_line(format_, field_, line_),
                         offset_, false};
        room -= kRowHeaderBytes + groups * pgroup_;
        offset_ += uint32_t(groups * 2);
        if (offset_ == format_.width) {
            offset_ = 0;
            ++line_;
        }
    }
    uint8_t *data = payload + kExtSeqBytes + count * kRowHeaderBytes;
    for (size_t i = 0; i < count; ++i) {
        rows[i].more = i + 1 < count;
        write_row(payload + kExtSeqBytes + i * kRowHeaderBytes, rows[i]);
        std::memcpy(data,
                    wire_ + size_t{field_line(format_, rows[i].line)} * line_bytes_ +
                        rows[i].offset / 2 * pgroup_,
                    rows[i].length);
        data += rows[i].length;
    }
    // Written last because the marker depends on field_done, which changes while the segments are
    // planned. It is set on the last packet of each field.
    write_rtp_header(dst,
                     {field_done(), kVideoPayloadType, uint16_t(sequence_), timestamp_, ssrc_});
    ++sequence_;
    return size_t(data - dst);
}

// The buffer stays the caller's and must hold wire_frame_bytes. The format must be valid, since
// write_segments divides by the pgroup size.
VideoDepacketiser::VideoDepacketiser(const VideoFormat &format, uint8_t *frame)
    : format_(format), frame_(frame), pgroup_(pgroup_bytes(format.depth)),
      line_bytes_(wire_line_bytes(format))
{
}

uint32_t VideoDepacketiser::sequence_of(uint16_t high, uint16_t low) const
{
    // Some senders leave the high half at 0: where it is out of step with
    // the low half, the low half's distance from the highest decides.
    const uint32_t extended = extended_sequence(high, low);
    const int32_t ahead = int32_t(extended - highest_);
    if (!started_ || (ahead < 0x8000 && ahead > -0x8000))
        return extended;
    // With the highest at 0x1fffe, a packet with high half 0 and low half 3 lies 5 ahead and
    // becomes 0x20003.
    return highest_ + uint32_t(int32_t(int16_t(uint16_t(low - uint16_t(highest_)))));
}

bool VideoDepacketiser::seen(uint32_t sequence) const
{
    // A number ahead of the highest wraps to a huge distance and so counts as not seen.
    const uint32_t back = highest_ - sequence;
    return back < kWindow && (window_[sequence % kWindow / 64] >> (sequence % 64) & 1);
}

void VideoDepacketiser::mark(uint32_t sequence)
{
    window_[sequence % kWindow / 64] |= uint64_t(1) << (sequence % 64);
}

void VideoDepacketiser::track_sequence(uint32_t sequence)
{
    if (!started_) {
        started_ = true;
        highest_ = sequence;
        mark(sequence);
        return;
    }
    const int32_t ahead = int32_t(sequence - highest_);
    if (ahead > 0) {
        // Going from 10 to 13 counts 11 and 12 as lost; if 12 turns up later, one is taken off
        // again. The bits of 11 to 13 are cleared because they still stand for numbers a window
        // back and would make new packets look like duplicates.
        counts_.lost += uint64_t(ahead) - 1;
        // The window forgets what lies a window behind the new highest.
        for (uint32_t s = highest_ + 1, n = 0; n < uint32_t(ahead) && n < kWindow; ++s, ++n)
            window_[s % kWindow / 64] &= ~(uint64_t(1) << (s % 64));
        highest_ = sequence;
    } else if (counts_.lost) {
        --counts_.lost; // counted lost when its successors came
    }
    mark(sequence);
}

void VideoDepacketiser::begin_frame(uint32_t timestamp)
{
    in_frame_ = true;
    timestamp_ = frame_timestamp_ = timestamp;
    second_field_ = false;
    covered_ = 0;
    mismatch_ = complete_ = false;
    width_seen_ = lines_seen_ = 0;
}

void VideoDepacketiser::end_frame(VideoFrameDone &done)
{
    done.timestamp = frame_timestamp_;
    done.refused = mismatch_;
    done.width_seen = width_seen_;
    done.lines_seen = lines_seen_;
    // Repeated packets are dropped before they are copied, so fewer bytes than a whole frame means
    // that something is missing.
    done.damaged = !mismatch_ && covered_ < wire_frame_bytes(format_);
    ++counts_.frames;
    counts_.damaged += done.damaged;
    counts_.refused += done.refused;
    in_frame_ = false;
    have_finished_ = true;
    // This is the latest field's timestamp, so stragglers of either field are recognised as late.
    finished_timestamp_ = timestamp_;
}

bool VideoDepacketiser::write_segments(const uint8_t *payload, size_t size, bool marker)
{
    // The row headers, and the data they claim, must lie within the packet.
    size_t headers = kExtSeqBytes, claimed = 0;
    for (bool more = true; more;) {
        if (headers + kRowHeaderBytes > size)
            return false;
        const RowHeader row = read_row(payload + headers);
        claimed += row.length;
        more = row.more;
        headers += kRowHeaderBytes;
    }
    // Nothing has been copied yet, so a malformed packet leaves the picture untouched. Bytes
    // beyond the claimed ones are ignored.
    if (claimed > size - headers)
        return false;

    const uint8_t *data = payload + headers;
    bool fits = true;
    RowHeader last{};
    for (size_t at = kExtSeqBytes; at < headers; at += kRowHeaderBytes) {
        const RowHeader row = read_row(payload + at);
        // At 10 bits a segment of 1200 bytes at offset 1440 covers 480 pixels and just fits a
        // width of 1920. In an interlaced format the line's parity must also match the field bit.
        const bool in_format = row.field < field_count(format_) && row.line < format_.height &&
                               row.line % field_count(format_) == row.field &&
                               row.offset % 2 == 0 && row.length % pgroup_ == 0 &&
                               row.offset + row.length / pgroup_ * 2 <= format_.width;
        if (in_format && row.length) {
            std::memcpy(frame_ + wire_field_offset(format_, row.field) +
                            size_t{field_line(format_, row.line)} * line_bytes_ +
                            row.offset / 2 * pgroup_,
                        data, row.length);
            covered_ += row.length;
        }
        fits = fits && in_format;
        // Rows outside the format count here too, so that the caller learns what raster the sender
        // uses. `data` moves past them as well, which keeps the later segments aligned.
        width_seen_ = std::max(width_seen_, uint32_t(row.offset + row.length / pgroup_ * 2));
        lines_seen_ = std::max(lines_seen_, row.line + 1);
        data += row.length;
        last = row;
    }
    // The marker closes a field: its last segment must end the field's last line.
    if (marker && fits) {
        const bool ends_field =
            last.line == frame_line(format_, last.field, field_lines(format_, last.field) - 1) &&
            last.offset + last.length / pgroup_ * 2 == format_.width;
        fits = ends_field;
        complete_ = ends_field && last.field + 1 == field_count(format_);
    }
    if (!fits) {
        ++counts_.mismatched;
        mismatch_ = true;
        complete_ = complete_ || marker; // a foreign field's end ends the frame too
    }
    return true;
}

VideoDepacketiser::Push VideoDepacketiser::push(const uint8_t *packet, size_t size,
                                                VideoFrameDone &done)
{
    RtpHeader header;
    RtpPayload span;
    if (!parse_rtp_header(packet, size, header, span) || header.payload_type != kVideoPayloadType ||
        span.size < kExtSeqBytes + kRowHeaderBytes) {
        ++counts_.malformed;
        return Push::ignored;
    }
    const uint8_t *payload = packet + span.offset;
    const uint32_t sequence = sequence_of(get_be16(payload), header.sequence);
    // Tested before the timestamp, so that a repeated packet can neither begin nor end a frame.
    if (started_ && seen(sequence)) {
        ++counts_.duplicates;
        return Push::ignored;
    }
    const uint32_t reference = in_frame_ ? timestamp_ : finished_timestamp_;
    const int32_t since = int32_t(header.timestamp - reference);
    if ((in_frame_ || have_finished_) && since < -int32_t(kRestartTicks)) {
        // The sender started again: a new stream, counted from here.
        started_ = have_finished_ = false;
        // The open frame is handed out and the packet left unrecorded. Pushed again, it meets the
        // same test against the finished timestamp, now with no frame open, and starts the new
        // stream.
        if (in_frame_) {
            end_frame(done);
            return Push::finished_before;
        }
    } else if (started_ && int32_t(highest_ - sequence) >= int32_t(kWindow)) {
        ++counts_.late; // older than anything remembered
        return Push::ignored;
    }
    // A first-field packet that comes after the second field began is the frame's.
    const bool first_field_late =
        in_frame_ && second_field_ && header.timestamp == frame_timestamp_;
    // Inside a frame an equal timestamp belongs to it; between frames it belongs to the one just
    // finished and is late. The sequence is still tracked, which corrects the count of lost
    // packets.
    if ((in_frame_ || have_finished_) && since < (in_frame_ ? 0 : 1) && !first_field_late) {
        track_sequence(sequence);
        ++counts_.late;
        return Push::ignored;
    }
    // The second field may carry a timestamp of its own.
    if (in_frame_ && format_.interlaced && header.timestamp != timestamp_ && !second_field_ &&
        int32_t(header.timestamp - timestamp_) > 0 && (payload[kExtSeqBytes + 2] & 0x80)) {
        // frame_timestamp_ keeps the first field's stamp, by which late packets of that field are
        // still accepted.
        timestamp_ = header.timestamp;
        second_field_ = true;
    }
    if (in_frame_ && header.timestamp != timestamp_ && !first_field_late) {
        // The packet is neither tracked nor copied here; the caller has to push it again to begin
        // the new frame.
        end_frame(done); // a later frame began: this one is over
        return Push::finished_before;
    }
    if (!in_frame_)
        begin_frame(header.timestamp);
    track_sequence(sequence);
    if (!write_segments(payload, span.size, header.marker)) {
        ++counts_.malformed;
        return Push::ignored;
    }
    ++counts_.packets;
    if (!complete_)
        return Push::taken;
    end_frame(done);
    return Push::finished;
}

// Hands out a frame left open when packets stop, for instance because its last marker was lost.
// With no frame open, `done` is left as it was.
bool VideoDepacketiser::flush(VideoFrameDone &done)
{
    if (!in_frame_)
        return false;
    end_frame(done);
    return true;
}

// Counted in 16-bit values, not bytes, and enough for a line padded to whole board words.
size_t scratch_values(uint32_t width) { return board_components10(width) + 3; }

bool wire_from_board(uint8_t *wire, const uint8_t *board, size_t board_bytes, int board_packing,
                     uint32_t width, uint32_t depth, uint16_t *scratch)
{
    const size_t components = size_t{width} * 2;
    if (depth == 8 && board_packing == kPacking8 && board_bytes >= components)
        return memory::repack(wire, components, kPacking8, board, components, kPacking8) == 0;
    if (depth != 10 || board_packing != kPacking10 || board_bytes < board_bytes10(width))
        return false;
    if (memory::repack(scratch, board_components10(width) * 2, kPacking16, board,
                       board_bytes10(width), kPacking10) != 0)
        return false;
    // The padding is not sent: a width of 1280 packs 640 pgroups and leaves the last two unpacked
    // values behind.
    pack_pgroups(wire, scratch, components / 4);
    return true;
}

// The size check covers the board line only; `wire` must hold wire_line_bytes for this width and
// depth. The scratch is used for 10-bit lines, while 8-bit lines are copied across directly.
bool board_from_wire(uint8_t *board, size_t board_bytes, int board_packing, const uint8_t *wire,
                     uint32_t width, uint32_t depth, uint16_t *scratch)
{
    const size_t components = size_t{width} * 2;
    if (depth == 8 && board_packing == kPacking8 && board_bytes >= components)
        return memory::repack(board, components, kPacking8, wire, components, kPacking8) == 0;
    if (depth != 10 || board_packing != kPacking10 || board_bytes < board_bytes10(width))
        return false;
    unpack_pgroups(scratch, wire, components / 4);
    // The last word's padding components are written as zero.
    std::fill(scratch + components, scratch + board_components10(width), uint16_t{0});
    return memory::repack(board, board_bytes10(width), kPacking10, scratch,
                          board_components10(width) * 2, kPacking16) == 0;
}

} // namespace kx::board::net
