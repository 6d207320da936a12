// Uncompressed video over RTP (RFC 4175 payload, YCbCr 4:2:2 in 8- or
// 10-bit pgroups): the packetiser a sending jack runs over a field, the
// depacketiser a receiving jack runs over its packets, and the conversion of
// lines between the board's packings and the wire's pgroups.
//
// A frame on the wire side is kept as its fields one after another, each
// field's lines in order, each line wire_line_bytes() of pgroups; a
// progressive frame is one field. Row headers number the lines of the
// frame (field 1 the even ones, field 2 the odd ones) and the F bit names
// the field, as other RFC 4175 implementations do.
//
// Pure: no driver, no sockets. The depacketiser checks every length, line
// number and offset of a packet against its format before it writes, so a
// truncated or lying packet never writes outside the frame.
#pragma once

#include "board/net/rtp.h"

#include <cstddef>
#include <cstdint>

namespace kx::board::net {

// Payload bytes a packet carries at most (the standard packing mode),
// and the bytes of the extended sequence number and of a row header.
constexpr size_t kMaxVideoPayload = 1460;
constexpr size_t kExtSeqBytes = 2;
constexpr size_t kRowHeaderBytes = 6;
constexpr uint8_t kVideoPayloadType = 96;

struct VideoFormat {
    uint32_t width = 0;  // pixels, even
    uint32_t height = 0; // lines of the frame
    uint32_t depth = 0;  // 8 or 10 bits a component
    bool interlaced = false;

    bool operator==(const VideoFormat &) const = default;
};

// Whether the format can be carried: an even width and a height a 15-bit
// line number and offset reach, 8 or 10 bits.
bool valid_format(const VideoFormat &format);
// Bytes of a pgroup (two pixels: Cb Y0 Cr Y1): 4 for 8 bits, 5 for 10.
size_t pgroup_bytes(uint32_t depth);
size_t wire_line_bytes(const VideoFormat &format);
uint32_t field_count(const VideoFormat &format);
// Lines of field `field`: the first field of an odd height has the extra.
uint32_t field_lines(const VideoFormat &format, unsigned field);
// Where field `field` begins in the wire frame, and the frame's bytes.
size_t wire_field_offset(const VideoFormat &format, unsigned field);
size_t wire_frame_bytes(const VideoFormat &format);
// The frame line of line `line` of field `field`, and a frame line's line
// within its field.
uint32_t frame_line(const VideoFormat &format, unsigned field, uint32_t line);
uint32_t field_line(const VideoFormat &format, uint32_t line);

// Splits fields into packets: each packet as full as kMaxVideoPayload (or
// the smaller size given) allows, with as many row segments as fit, never a
// pgroup split. Sequence numbers run on across fields and frames.
class VideoPacketiser {
public:
    VideoPacketiser(const VideoFormat &format, uint32_t ssrc, uint32_t first_sequence,
                    size_t max_payload = kMaxVideoPayload);

    // Starts field `field` of a frame stamped `timestamp`; `wire` holds the
    // field's lines (field_lines x wire_line_bytes).
    void start_field(const uint8_t *wire, unsigned field, uint32_t timestamp);
    bool field_done() const { return line_ >= lines_; }
    // Writes the next packet (RTP header included) into `dst`, which has room
    // for kRtpHeaderBytes + the payload size; returns its bytes, 0 when the
    // field is done. The last packet of a field carries the marker.
    size_t next(uint8_t *dst);

    uint32_t sequence() const { return sequence_; }

private:
    VideoFormat format_;
    uint32_t ssrc_;
    uint32_t sequence_;
    size_t max_payload_;
    size_t pgroup_, line_bytes_;
    const uint8_t *wire_ = nullptr;
    unsigned field_ = 0;
    uint32_t timestamp_ = 0;
    uint32_t lines_ = 0, line_ = 0, offset_ = 0; // offset in pixels
};

// What the depacketiser counts.
struct VideoReceiveCounts {
    uint64_t packets = 0;    // accepted into a frame
    uint64_t lost = 0;       // sequence numbers never seen (a late arrival gives its count back)
    uint64_t duplicates = 0; // seen before: ignored
    uint64_t late = 0;       // of a frame already finished: ignored
    uint64_t malformed = 0;  // not RTP, another payload type, or a row header that does not parse
    uint64_t mismatched = 0; // packets that do not fit the format (another size, depth or scan)
    uint64_t frames = 0;     // frames finished
    uint64_t damaged = 0;    // of those, frames finished with pixels missing
    uint64_t refused = 0;    // of those, frames of another format: not delivered
};

// A frame the depacketiser finished.
struct VideoFrameDone {
    uint32_t timestamp = 0;
    bool damaged = false; // some pixels kept the previous frame's values
    bool refused = false; // another format's packets arrived for it
    // How far its segments reached: pixels of a line and lines of the frame
    // (what another format's sender sends, for a refused frame).
    uint32_t width_seen = 0, lines_seen = 0;
};

// Reassembles frames into a wire frame of its format. Pixels a lost packet
// would have carried keep the previous frame's values. A frame ends with
// the marker of its last field, or when a packet of a later frame arrives;
// the second field of an interlaced frame may carry a later timestamp than
// the first (each field stamped with its own time).
class VideoDepacketiser {
public:
    // `frame` has wire_frame_bytes(format) bytes.
    VideoDepacketiser(const VideoFormat &format, uint8_t *frame);

    // What a packet did. On finished and finished_before a frame is over,
    // described in `done`, and its bytes stay as they are until the next
    // push; finished_before: the packet begins a later frame and was not
    // taken: push it again.
    enum class Push { ignored, taken, finished, finished_before };
    Push push(const uint8_t *packet, size_t size, VideoFrameDone &done);
    // Ends the frame in progress (the stream stopped): true when there was one.
    bool flush(VideoFrameDone &done);

    const VideoReceiveCounts &counts() const { return counts_; }
    const VideoFormat &format() const { return format_; }

private:
    static constexpr uint32_t kWindow = 1024; // sequence numbers remembered
    // A timestamp this far behind the frame's is a sender that started again.
    static constexpr uint32_t kRestartTicks = kVideoClockHz;

    uint32_t sequence_of(uint16_t high, uint16_t low) const;
    bool seen(uint32_t sequence) const;
    void mark(uint32_t sequence);
    void track_sequence(uint32_t sequence);
    bool write_segments(const uint8_t *payload, size_t size, bool marker);
    void begin_frame(uint32_t timestamp);
    void end_frame(VideoFrameDone &done);

    VideoFormat format_;
    uint8_t *frame_;
    size_t pgroup_, line_bytes_;
    VideoReceiveCounts counts_;
    // Sequence tracking.
    bool started_ = false;
    uint32_t highest_ = 0;
    uint64_t window_[kWindow / 64] = {};
    // The frame in progress.
    bool in_frame_ = false;
    bool have_finished_ = false;
    uint32_t timestamp_ = 0, frame_timestamp_ = 0, finished_timestamp_ = 0;
    bool second_field_ = false; // a packet of the second field came under a later timestamp
    uint64_t covered_ = 0;      // pgroup bytes written
    bool mismatch_ = false;
    bool complete_ = false;
    uint32_t width_seen_ = 0, lines_seen_ = 0;
};

// One line between the board's packing (0: 8-bit Cb Y Cr Y bytes; 6: three
// 10-bit components to a little-endian word) and the wire's pgroups, through
// the library's repack kernels (10-bit passes through 16-bit values).
// `scratch` holds scratch_values(width) 16-bit values. False for another
// packing or depth, or a board line shorter than the width needs.
size_t scratch_values(uint32_t width);
bool wire_from_board(uint8_t *wire, const uint8_t *board, size_t board_bytes, int board_packing,
                     uint32_t width, uint32_t depth, uint16_t *scratch);
bool board_from_wire(uint8_t *board, size_t board_bytes, int board_packing, const uint8_t *wire,
                     uint32_t width, uint32_t depth, uint16_t *scratch);

} // namespace kx::board::net
