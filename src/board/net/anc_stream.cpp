// The ANC stream of a network jack: each played frame's ANC packets and
// timecodes as ST 2110-40 (RFC 8331) packets, as many payloads a field as
// they fill (one of no packets for a frame without any), a second field's
// stamped with its own time, the marker on the last of the frame and of
// each field's; and the packets of a whole frame onto each frame an input
// takes.
#include "board/clock.h"
#include "board/net/frame_anc.h"
#include "board/net/jacks.h"
#include "board/net/rtp.h"
#include "board/net/stream_common.h"
#include "board/net/udp.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace kx::board {

namespace {

using namespace net;
using Steady = std::chrono::steady_clock;

constexpr uint8_t kAncPayloadType = 100;
constexpr size_t kAncDatagram = 1460 + kRtpHeaderBytes;
constexpr size_t kEsnBytes = 2;
constexpr auto kStale = std::chrono::milliseconds(200);
// A second field begins at most this many 90 kHz ticks after its frame
// (a field of 48 a second, and some).
constexpr int32_t kMaxFieldTicks = 2000;

class AncSender final : public NetStreamSender {
public:
    explicit AncSender(Socket socket)
        : socket_(std::move(socket)), ssrc_(random_word()), sequence_(random_word())
    {
    }

    void publish(Card &card, const CableFrame &frame) override
    {
        if (frame.video_size[0] == 0)
            return; // a dark output sends nothing
        const size_t count = frame_anc_packets(frame, packets_.data(), packets_.size());
        // The second field's packets carry its own time, as its picture does.
        const uint32_t stamps[] = {rtp_timestamp(frame.time_ns, kVideoClockHz),
                                   rtp_timestamp(frame.time_ns + field_period_ns(card),
                                                 kVideoClockHz)};
        datagrams_.clear();
        for (uint8_t field = 0; field <= 2; ++field)
            for (size_t next = 0; next < count && datagrams_.size() < kMaxDatagrams;) {
                uint8_t *at = datagram();
                const size_t bytes =
                    anc_pack(packets_.data(), count, next, field, at + kRtpHeaderBytes + kEsnBytes,
                             kAncDatagram - kRtpHeaderBytes - kEsnBytes);
                if (bytes == kAncPayloadHeaderBytes) {
                    datagrams_.pop_back(); // nothing of this field (left)
                    break;
                }
                sizes_[datagrams_.size() - 1] = kRtpHeaderBytes + kEsnBytes + bytes;
                second_[datagrams_.size() - 1] = field == 2;
            }
        if (datagrams_.empty()) { // a frame without ANC says so
            size_t next = 0;
            uint8_t *at = datagram();
            sizes_[0] = kRtpHeaderBytes + kEsnBytes +
                        anc_pack(nullptr, 0, next, 0, at + kRtpHeaderBytes + kEsnBytes,
                                 kAncPayloadHeaderBytes);
            second_[0] = false;
        }
        // The marker on the last packet of the frame, and of its first field
        // when the second has packets of its own.
        for (size_t i = 0; i < datagrams_.size(); ++i) {
            uint8_t *at = datagrams_[i];
            const bool last = i + 1 == datagrams_.size() || second_[i] != second_[i + 1];
            write_rtp_header(at, {last, kAncPayloadType, uint16_t(sequence_), stamps[second_[i]],
                                  ssrc_});
            put_be16(at + kRtpHeaderBytes, uint16_t(sequence_ >> 16));
            ++sequence_;
            send(socket_.fd(), at, sizes_[i], MSG_DONTWAIT);
        }
    }

private:
    uint8_t *datagram()
    {
        uint8_t *at = buffers_.data() + datagrams_.size() * kAncDatagram;
        datagrams_.push_back(at);
        return at;
    }

    // A frame's packets fill at most this many payloads.
    static constexpr size_t kMaxDatagrams = kCableAncBytes / 32 + 8;
    Socket socket_;
    uint32_t ssrc_, sequence_;
    std::vector<AncPacket> packets_ = std::vector<AncPacket>(kFrameAncPackets);
    std::vector<uint8_t> buffers_ = std::vector<uint8_t>(kMaxDatagrams * kAncDatagram);
    std::vector<uint8_t *> datagrams_;
    size_t sizes_[kMaxDatagrams] = {};
    bool second_[kMaxDatagrams] = {}; // a payload of the second field's
};

class AncReceiver final : public NetStreamReceiver {
public:
    AncReceiver(const NetEndpoint &end, Socket socket)
        : end_(end), socket_(std::move(socket)), thread_([this] { run(); })
    {
    }
    ~AncReceiver() override
    {
        stopping_.store(true);
        thread_.join();
    }

    // The packets of the frame whose picture the input takes: from a
    // sender stamping the picture's clock, those of the picture's
    // timestamp; without a picture, from a sender on this board's clock,
    // those of the frame played a frame before the tick (played_frame).
    // From another, the newest that ended half a frame ago or earlier: a
    // frame's ANC leaves as it starts to play, its picture across its
    // period.
    NetArrival take(Card &card, NetTake &take) override
    {
        CableFrame &frame = take.frame;
        const uint64_t frame_ns = field_period_ns(card) * std::max(frame.fields, 1u);
        const uint32_t wanted =
            take.picture_stamped ? take.picture_timestamp
                                 : rtp_timestamp(played_frame(card, take).time_ns, kVideoClockHz);
        const int32_t half_frame = int32_t(rtp_timestamp(frame_ns / 2, kVideoClockHz));
        const auto holdback = std::chrono::nanoseconds(frame_ns / 2);
        std::scoped_lock lock(mutex_);
        if (!fresh())
            return NetArrival::none;
        const Steady::time_point now = Steady::now();
        const Completed *chosen = nullptr, *by_time = nullptr;
        for (const Completed &done : completed_) {
            if (done.at == Steady::time_point{})
                continue;
            if (std::abs(int32_t(done.timestamp - wanted)) <= half_frame)
                chosen = &done;
            if (now - done.at >= holdback && (!by_time || done.at > by_time->at))
                by_time = &done;
        }
        // Stamped within a second of the picture's (or this board's) clock:
        // a sender of another clock is as good as never that close. A frame
        // of this clock whose ANC did not arrive carries none.
        const uint32_t clock = take.picture_stamped
                                   ? take.picture_timestamp
                                   : rtp_timestamp(board_time_ns(card), kVideoClockHz);
        if (std::abs(int32_t(completed_[newest_].timestamp - clock)) >= int32_t(kVideoClockHz))
            chosen = by_time;
        if (chosen)
            frame_anc_take(chosen->packets.data(), chosen->packets.size(), frame);
        return NetArrival::frame;
    }

    NetArrival arrival(const Card &) override
    {
        std::scoped_lock lock(mutex_);
        return fresh() ? NetArrival::frame : NetArrival::none;
    }

private:
    bool fresh() const
    {
        const Steady::time_point newest = completed_[newest_].at;
        return newest != Steady::time_point{} && Steady::now() - newest < kStale;
    }

    void run()
    {
        std::vector<uint8_t> datagram(kAncDatagram + 1);
        while (!stopping_.load()) {
            pollfd wait{socket_.fd(), POLLIN, 0};
            if (poll(&wait, 1, 50) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t size =
                recvfrom(socket_.fd(), datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_TRUNC,
                         reinterpret_cast<sockaddr *>(&from), &length);
            if (size <= 0 || size_t(size) > kAncDatagram || !from_source(from, end_))
                continue; // another sender's, or longer than a payload may be
            std::scoped_lock lock(mutex_);
            accept(datagram.data(), size_t(size));
        }
    }

    // Gathers the packets of one timestamp; the marker, or a newer
    // timestamp, ends the frame. An older timestamp's packet, or one whose
    // sequence number the frame has had, is left out.
    void accept(const uint8_t *packet, size_t size)
    {
        RtpHeader header;
        RtpPayload payload;
        if (!parse_rtp_header(packet, size, header, payload) || payload.size < kEsnBytes)
            return;
        const uint32_t sequence =
            extended_sequence(get_be16(packet + payload.offset), header.sequence);
        if (started_ && header.timestamp != timestamp_) {
            if (int32_t(header.timestamp - timestamp_) < 0)
                return; // late, from a frame already ended
            if (!ended_)
                finish(); // its marker was lost
            ended_ = false;
        }
        if ((started_ && ended_) ||
            std::find(sequences_.begin(), sequences_.end(), sequence) != sequences_.end())
            return; // late for a frame that ended, or a duplicate
        AncPacket found[kFrameAncPackets];
        const AncUnpacked got = anc_unpack(packet + payload.offset + kEsnBytes,
                                           payload.size - kEsnBytes, found, kFrameAncPackets);
        if (!got.valid)
            return;
        if (!started_ || sequences_.empty())
            second_field_ = true;
        second_field_ &= got.field == 2;
        started_ = true;
        timestamp_ = header.timestamp;
        sequences_.push_back(sequence);
        const size_t room = kFrameAncPackets - std::min(gathered_.size(), kFrameAncPackets);
        gathered_.insert(gathered_.end(), found, found + std::min(got.packets, room));
        if (header.marker)
            finish();
    }

    void finish()
    {
        // A second field's packets, stamped with its time, join their frame.
        Completed &last = completed_[newest_];
        const int32_t after = int32_t(timestamp_ - last.timestamp);
        if (second_field_ && last.at != Steady::time_point{} && after > 0 &&
            after <= kMaxFieldTicks) {
            const size_t room = kFrameAncPackets - std::min(last.packets.size(), kFrameAncPackets);
            last.packets.insert(last.packets.end(), gathered_.begin(),
                                gathered_.begin() + std::min(gathered_.size(), room));
            gathered_.clear();
            sequences_.clear();
            ended_ = true;
            return;
        }
        newest_ = (newest_ + 1) % kKept;
        completed_[newest_].packets.swap(gathered_);
        completed_[newest_].at = Steady::now();
        completed_[newest_].timestamp = timestamp_;
        gathered_.clear();
        sequences_.clear();
        ended_ = true;
    }

    const NetEndpoint end_;
    Socket socket_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    // Under mutex_: the frame being gathered (of timestamp_; ended_ once
    // its marker came), and the newest whole one.
    bool started_ = false, ended_ = false;
    bool second_field_ = false; // every payload gathered is of a second field
    uint32_t timestamp_ = 0;
    std::vector<uint32_t> sequences_;
    std::vector<AncPacket> gathered_;
    // The last frames that ended, newest_ the latest.
    struct Completed {
        std::vector<AncPacket> packets;
        Steady::time_point at{};
        uint32_t timestamp = 0;
    };
    static constexpr unsigned kKept = 4;
    Completed completed_[kKept];
    unsigned newest_ = 0;
    std::thread thread_;
};

std::unique_ptr<NetStreamSender> make_sender(const NetEndpoint &end, std::string &error)
{
    Socket socket = open_sender(end, error);
    if (!socket.valid())
        return nullptr;
    return std::make_unique<AncSender>(std::move(socket));
}

std::unique_ptr<NetStreamReceiver> make_receiver(const NetEndpoint &end, std::string &error)
{
    Socket socket = open_receiver(end, 1u << 20, error);
    if (!socket.valid())
        return nullptr;
    return std::make_unique<AncReceiver>(end, std::move(socket));
}

const NetStreamKind kAnc{NetMedia::anc, make_sender, make_receiver};
const NetStreamRegistration anc_registration{kAnc};

} // namespace

} // namespace kx::board
