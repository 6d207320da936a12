// The video stream of a network jack: RFC 4175 packets paced across the
// frame period out of an output, and frames reassembled into an input.
#include "board/clock.h"
#include "board/control/options.h"
#include "board/control/raster.h"
#include "board/fifo/layout.h"
#include "board/net/jacks.h"
#include "board/net/pacing.h"
#include "board/net/rfc4175.h"
#include "board/net/stream_common.h"
#include "board/net/udp.h"
#include "board/stream/pattern.h"
#include "zaqoem/options.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kx::board {

namespace {

using namespace net;
using Steady = std::chrono::steady_clock;

constexpr size_t kPacketStride = kRtpHeaderBytes + kMaxVideoPayload;
// Share of the frame period a paced sender spreads a frame over: the rest
// absorbs a late wake-up before the next frame.
constexpr uint64_t kSpreadPercent = 90;
// An input without a frame for this many frame periods (and at least
// kStaleMinNs) has lost its sender.
constexpr uint64_t kStaleFrames = 4, kStaleMinNs = 100000000;
constexpr size_t kReceiveBuffer = 64u << 20;
constexpr size_t kDatagramBytes = 9216; // room for jumbo frames; larger ones are cut and refused

// The board packing of the frame's bytes (0: 8-bit, 6: 10-bit) and its depth.
bool wire_depth(uint32_t storage, int &packing, uint32_t &depth)
{
    if (storage == uint32_t(Packing::yuv422_8)) {
        packing = 0;
        depth = 8;
    } else if (storage == uint32_t(Packing::yuv422_10)) {
        packing = 6;
        depth = 10;
    } else {
        return false;
    }
    return true;
}

// Where frame line `y` lies: a frame of two fields in parts of their own
// keeps each field's lines in its part, one part holds the lines in order.
struct BoardLine {
    unsigned part;
    uint64_t at;
};
BoardLine board_line(const CableFrame &frame, uint32_t y, size_t pitch)
{
    const bool split = frame.fields == 2 && frame.video_size[1] != 0;
    return {split ? y % 2 : 0u, uint64_t{split ? y / 2 : y} * pitch};
}
// And on the wire: fields one after the other.
size_t wire_line(const VideoFormat &format, uint32_t y)
{
    const unsigned field = format.interlaced ? y % 2 : 0;
    return wire_field_offset(format, field) +
           size_t{format.interlaced ? y / 2 : y} * wire_line_bytes(format);
}

class VideoSender final : public NetStreamSender {
public:
    explicit VideoSender(Socket socket)
        : socket_(std::move(socket)), ssrc_(random_word()), sequence_(random_word()),
          thread_([this] { run(); })
    {
    }
    ~VideoSender() override
    {
        {
            std::scoped_lock lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    void publish(Card &card, const CableFrame &frame) override
    {
        Frame &next = filling_;
        int packing;
        if (frame.video_size[0] == 0 || !wire_depth(frame.storage, packing, next.format.depth))
            return; // a dark output sends nothing
        next.format = {frame.xsize, frame.ysize, next.format.depth, frame.fields == 2};
        if (!valid_format(next.format))
            return;
        const size_t pitch = line_bytes(Packing(frame.storage), frame.xsize);
        next.wire.resize(wire_frame_bytes(next.format));
        scratch_.resize(scratch_values(frame.xsize));
        for (uint32_t y = 0; y < frame.ysize; ++y) {
            const BoardLine line = board_line(frame, y, pitch);
            const uint8_t *source =
                line.at + pitch <= frame.video_size[line.part]
                    ? cable_bytes(card, frame, frame.video_offset[line.part] + line.at, pitch)
                    : nullptr;
            if (!source ||
                !wire_from_board(next.wire.data() + wire_line(next.format, y), source, pitch,
                                 packing, frame.xsize, next.format.depth, scratch_.data()))
                return;
        }
        // Each field is stamped with its own time.
        for (unsigned field = 0; field < 2; ++field)
            next.timestamps[field] =
                rtp_timestamp(frame.time_ns + field * field_period_ns(card), kVideoClockHz);
        next.spread_ns = card.config.fast_clock
                             ? 0
                             : field_period_ns(card) * frame.fields * kSpreadPercent / 100;
        std::unique_lock lock(mutex_);
        // With the fast clock frames come faster than real time: each waits
        // for the one before, so none is lost. In real time a frame the
        // network could not take in its period gives way to the newer one.
        if (card.config.fast_clock)
            changed_.wait(lock, [this] { return !pending_ || stopping_; });
        std::swap(pending_frame_, filling_);
        pending_ = true;
        lock.unlock();
        changed_.notify_all();
    }

private:
    struct Frame {
        VideoFormat format;
        std::vector<uint8_t> wire;
        uint32_t timestamps[2] = {};
        uint64_t spread_ns = 0;
    };

    void run()
    {
        Frame frame;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return pending_ || stopping_; });
                if (stopping_)
                    return;
                std::swap(frame, pending_frame_);
                pending_ = false;
            }
            changed_.notify_all();
            send(frame);
        }
    }

    void send(const Frame &frame)
    {
        if (!packetiser_ || packetiser_format_ != frame.format) {
            packetiser_ = std::make_unique<VideoPacketiser>(frame.format, ssrc_, sequence_);
            packetiser_format_ = frame.format;
        }
        packets_.resize(kPacketStride *
                        (wire_frame_bytes(frame.format) / (kMaxVideoPayload / 2) + 16));
        sizes_.clear();
        starts_.clear();
        for (unsigned field = 0; field < field_count(frame.format); ++field) {
            packetiser_->start_field(frame.wire.data() + wire_field_offset(frame.format, field),
                                     field, frame.timestamps[field]);
            while (sizes_.size() * kPacketStride + kPacketStride <= packets_.size()) {
                uint8_t *at = packets_.data() + sizes_.size() * kPacketStride;
                const size_t bytes = packetiser_->next(at);
                if (!bytes)
                    break;
                sizes_.push_back(bytes);
                starts_.push_back(at);
            }
        }
        sequence_ = packetiser_->sequence();
        const size_t count = sizes_.size();
        const Pacing pacing = Pacing::plan(count, frame.spread_ns);
        const uint64_t start = monotonic_ns();
        for (size_t i = 0; i < count && !stopping(); i += pacing.burst) {
            if (pacing.spread_ns)
                sleep_until(start + pacing.due_ns(i));
            send_packets(socket_.fd(), starts_.data() + i, sizes_.data() + i,
                         std::min(pacing.burst, count - i));
        }
    }

    bool stopping()
    {
        std::scoped_lock lock(mutex_);
        return stopping_;
    }

    Socket socket_;
    uint32_t ssrc_, sequence_;
    // Publisher side.
    Frame filling_;
    std::vector<uint16_t> scratch_;
    // Shared.
    std::mutex mutex_;
    std::condition_variable changed_;
    Frame pending_frame_;
    bool pending_ = false, stopping_ = false;
    // Sender thread side.
    std::unique_ptr<VideoPacketiser> packetiser_;
    VideoFormat packetiser_format_;
    std::vector<uint8_t> packets_;
    std::vector<size_t> sizes_;
    std::vector<uint8_t *> starts_;
    std::thread thread_;
};

// The format an input expects: its card's video mode.
struct InputFormat {
    VideoFormat format;
    uint32_t videomode = 0;
    uint64_t frame_ns = 0;
    bool split = false; // fields in parts of their own
};
bool input_format(const Card &card, InputFormat &input)
{
    input.videomode = option_value(card.state, KX_OPTION_VIDEOMODE);
    const RasterInfo &raster = current_raster(card.state);
    const uint32_t fields = fields_per_frame(raster);
    const uint32_t depth = mode_bit_depth(input.videomode);
    input.format = {raster.xsize, raster.ysize, depth, fields == 2};
    input.frame_ns = field_period_ns(raster) * fields;
    input.split = fields == 2 && !(input.videomode & kModeFrameStorage);
    return (depth == 8 || depth == 10) && valid_format(input.format);
}

class VideoReceiver final : public NetStreamReceiver {
public:
    VideoReceiver(const NetEndpoint &end, Socket socket)
        : end_(end), socket_(std::move(socket)), started_(Steady::now()), thread_([this] { run(); })
    {
    }
    ~VideoReceiver() override
    {
        stopping_.store(true);
        thread_.join();
    }

    NetArrival take(Card &card, NetTake &take) override
    {
        CableFrame &frame = take.frame;
        NetArena &arena = take.arena;
        InputFormat input;
        if (!input_format(card, input))
            return NetArrival::none; // a mode the network jack does not carry
        const NetArrival arrival = latest(input);
        const VideoFormat &format = input.format;
        const Packing packing = format.depth == 8 ? Packing::yuv422_8 : Packing::yuv422_10;
        frame.videomode = input.videomode;
        frame.fields = field_count(format);
        frame.storage = uint32_t(packing);
        frame.time_ns = tick_time_ns(card, take.tick);
        if (arrival == NetArrival::foreign) {
            // Present, but of another raster: the input refuses it.
            frame.xsize = foreign_width_ != format.width ? foreign_width_ : 0;
            frame.ysize = foreign_height_;
            frame.video_size[0] = 1;
            return arrival;
        }
        if (arrival == NetArrival::none || arrival == NetArrival::waiting)
            return arrival;
        const size_t pitch = line_bytes(packing, format.width);
        const uint32_t lines[2] = {input.split ? field_lines(format, 0) : format.height,
                                   input.split ? field_lines(format, 1) : 0};
        const size_t base = arena.size();
        arena.resize(base + size_t{format.height} * pitch);
        frame.xsize = format.width;
        frame.ysize = format.height;
        for (unsigned part = 0; part < 2; ++part) {
            frame.video_offset[part] = base + (part ? size_t{lines[0]} * pitch : 0);
            frame.video_size[part] = uint32_t(lines[part] * pitch);
        }
        scratch_.resize(scratch_values(format.width));
        for (uint32_t y = 0; y < format.height; ++y) {
            const BoardLine line = board_line(frame, y, pitch);
            board_from_wire(arena.data() + frame.video_offset[line.part] + line.at, pitch,
                            packing == Packing::yuv422_8 ? 0 : 6,
                            taken_.data() + wire_line(format, y), format.width, format.depth,
                            scratch_.data());
        }
        frame.damaged = taken_damaged_;
        taken_damaged_ = false;
        take.picture_stamped = true;
        take.picture_timestamp = taken_timestamp_;
        return arrival;
    }

    NetArrival arrival(const Card &card) override
    {
        InputFormat input;
        if (!input_format(card, input))
            return NetArrival::none;
        std::scoped_lock lock(mutex_);
        return fresh(input);
    }

private:
    struct Finished {
        std::vector<uint8_t> wire;
        uint64_t sequence; // 0: none yet
        uint32_t timestamp;
        Steady::time_point at;
        bool damaged;
    };

    // What arrived for `input`, each frame taken in turn: jitter between the
    // sender's clock and the input's costs a frame of latency once, not
    // repeats and skips.
    NetArrival latest(const InputFormat &input)
    {
        std::scoped_lock lock(mutex_);
        if (!(format_ == input.format)) {
            // The input's mode changed: frames of the old one are not its.
            format_ = input.format;
            assembly_.assign(wire_frame_bytes(format_), 0);
            for (Finished &slot : finished_)
                slot = {std::vector<uint8_t>(assembly_.size()), 0, 0, {}, false};
            depacketiser_ = std::make_unique<VideoDepacketiser>(format_, assembly_.data());
            taken_.assign(assembly_.size(), 0);
            taken_sequence_ = 0;
            refused_at_ = {};
        }
        const NetArrival arrival = fresh(input);
        // The oldest frame not yet taken: a frame that came late waits a tick
        // rather than being skipped (the ring's oldest is overwritten first
        // when the input falls behind by more than it holds).
        const Finished *pick = nullptr;
        for (const Finished &slot : finished_)
            if (slot.sequence > taken_sequence_ && (!pick || slot.sequence < pick->sequence))
                pick = &slot;
        if (arrival == NetArrival::frame && pick) {
            std::copy(pick->wire.begin(), pick->wire.end(), taken_.begin());
            taken_sequence_ = pick->sequence;
            taken_timestamp_ = pick->timestamp;
            taken_damaged_ = pick->damaged;
        } else if (arrival == NetArrival::frame && taken_sequence_) {
            taken_damaged_ = true; // no new frame in time: the last one again, this one lost
        }
        return arrival == NetArrival::frame && !taken_sequence_ ? NetArrival::waiting : arrival;
    }

    const Finished &newest() const
    {
        return *std::max_element(finished_.begin(), finished_.end(),
                                 [](const Finished &a, const Finished &b) {
                                     return a.sequence < b.sequence;
                                 });
    }

    NetArrival fresh(const InputFormat &input) const
    {
        const auto stale =
            std::chrono::nanoseconds(std::max(kStaleMinNs, kStaleFrames * input.frame_ns));
        const Steady::time_point now = Steady::now();
        if (!(format_ == input.format))
            return NetArrival::none;
        const Finished &last = newest();
        if (refused_at_ > last.at && now - refused_at_ < stale)
            return NetArrival::foreign;
        if (last.sequence && now - last.at < stale)
            return NetArrival::frame;
        return !last.sequence && now - started_ < stale ? NetArrival::waiting : NetArrival::none;
    }

    void run()
    {
        constexpr unsigned kBatch = 64;
        std::vector<uint8_t> buffers(size_t{kBatch} * kDatagramBytes);
        mmsghdr messages[kBatch];
        iovec parts[kBatch];
        sockaddr_in from[kBatch];
        while (!stopping_.load()) {
            pollfd wait{socket_.fd(), POLLIN, 0};
            if (poll(&wait, 1, 50) <= 0)
                continue;
            for (unsigned i = 0; i < kBatch; ++i) {
                parts[i] = {buffers.data() + size_t{i} * kDatagramBytes, kDatagramBytes};
                messages[i] = {};
                messages[i].msg_hdr.msg_iov = &parts[i];
                messages[i].msg_hdr.msg_iovlen = 1;
                messages[i].msg_hdr.msg_name = &from[i];
                messages[i].msg_hdr.msg_namelen = sizeof from[i];
            }
            const int count = recvmmsg(socket_.fd(), messages, kBatch, MSG_DONTWAIT, nullptr);
            std::scoped_lock lock(mutex_);
            for (int i = 0; i < count; ++i) {
                const msghdr &header = messages[i].msg_hdr;
                if (!from_source(from[i], end_) || (header.msg_flags & MSG_TRUNC))
                    continue; // another sender's, or cut short: not this stream's
                if (depacketiser_)
                    push(static_cast<const uint8_t *>(parts[i].iov_base), messages[i].msg_len);
            }
        }
    }

    void push(const uint8_t *packet, size_t size)
    {
        VideoFrameDone done;
        VideoDepacketiser::Push result = depacketiser_->push(packet, size, done);
        if (result == VideoDepacketiser::Push::finished ||
            result == VideoDepacketiser::Push::finished_before)
            finished(done);
        if (result == VideoDepacketiser::Push::finished_before &&
            depacketiser_->push(packet, size, done) == VideoDepacketiser::Push::finished)
            finished(done);
    }

    void finished(const VideoFrameDone &done)
    {
        if (done.refused) {
            refused_at_ = Steady::now();
            foreign_width_ = done.width_seen;
            foreign_height_ = done.lines_seen;
            return;
        }
        Finished &slot = *std::min_element(finished_.begin(), finished_.end(),
                                           [](const Finished &a, const Finished &b) {
                                               return a.sequence < b.sequence;
                                           });
        std::copy(assembly_.begin(), assembly_.end(), slot.wire.begin());
        slot.sequence = ++finished_count_;
        slot.timestamp = done.timestamp;
        slot.at = Steady::now();
        slot.damaged = done.damaged;
    }

    const NetEndpoint end_;
    Socket socket_;
    const Steady::time_point started_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    // Under mutex_: the format expected, the frame being assembled, the
    // last ones finished, and what was refused.
    VideoFormat format_;
    std::unique_ptr<VideoDepacketiser> depacketiser_;
    std::vector<uint8_t> assembly_;
    std::array<Finished, 3> finished_{};
    uint64_t finished_count_ = 0;
    Steady::time_point refused_at_{};
    uint32_t foreign_width_ = 0, foreign_height_ = 0;
    // The input's side: the frame it took last.
    std::vector<uint8_t> taken_;
    uint64_t taken_sequence_ = 0;
    uint32_t taken_timestamp_ = 0;
    bool taken_damaged_ = false;
    std::vector<uint16_t> scratch_;
    std::thread thread_;
};

std::unique_ptr<NetStreamSender> make_sender(const NetEndpoint &end, std::string &error)
{
    Socket socket = open_sender(end, error);
    if (!socket.valid())
        return nullptr;
    return std::make_unique<VideoSender>(std::move(socket));
}

std::unique_ptr<NetStreamReceiver> make_receiver(const NetEndpoint &end, std::string &error)
{
    Socket socket = open_receiver(end, kReceiveBuffer, error);
    if (!socket.valid())
        return nullptr;
    return std::make_unique<VideoReceiver>(end, std::move(socket));
}

const NetStreamKind kVideo{NetMedia::video, make_sender, make_receiver};
const NetStreamRegistration video_registration{kVideo};

} // namespace

} // namespace kx::board
