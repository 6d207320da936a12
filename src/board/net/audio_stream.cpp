// The audio stream of a network jack: the channels of each played frame as
// ST 2110-30 streams of 1 ms L24 packets (8 channels a stream; stream k on
// the endpoint's port + 2k), sent at their sample times; and the samples
// of those streams, by timestamp, into the frames an input takes.
#include "board/clock.h"
#include "board/control/raster.h"
#include "board/fifo/layout.h"
#include "board/net/jacks.h"
#include "board/net/l24.h"
#include "board/net/rtp.h"
#include "board/net/stream_common.h"
#include "board/net/udp.h"
#include "board/stream/audio.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kx::board {

namespace {

using namespace net;
using Steady = std::chrono::steady_clock;

constexpr uint8_t kAudioPayloadType = 97;
constexpr unsigned kMaxAudioStreams = (kStreamChannels + kL24MaxChannels - 1) / kL24MaxChannels;
// The packets a frame's audio makes at most, and a held-back run's one.
constexpr size_t kFramePackets = kMaxFrameSamples / kL24PacketSamples + 2;
// A receiver keeps this many samples of each stream (about 170 ms); a
// stream of another clock it reads a frame and 40 ms behind the newest, for
// packets that come late or out of order.
constexpr uint32_t kWindowSamples = 8192;
constexpr uint32_t kJitterSamples = 40 * kL24PacketSamples;
// Without a packet for this long the sender has stopped.
constexpr auto kStale = std::chrono::milliseconds(200);
constexpr size_t kDatagramBytes = 2048;
constexpr size_t kReceiveBuffer = 1u << 20;

// The endpoint of stream k of an audio endpoint: ports two apart, as
// RTP streams are.
NetEndpoint stream_endpoint(const NetEndpoint &end, unsigned k)
{
    NetEndpoint stream = end;
    const auto shifted = [k](uint16_t port) { return port ? uint16_t(port + 2 * k) : port; };
    stream.remote.port = shifted(end.remote.port);
    stream.local.port = shifted(end.local.port);
    return stream;
}

unsigned audio_streams(unsigned channels, L24Channels *streams)
{
    return l24_streams(std::clamp(channels, 1u, kStreamChannels), streams, kMaxAudioStreams);
}

// The sockets of an endpoint's streams, for the channels the card's
// configuration gives; empty (the reason in the card's log) when the
// system refuses one.
template <typename Open>
std::vector<Socket> open_streams(Card &card, const NetEndpoint &end, L24Channels *streams,
                                 unsigned &count, Open open)
{
    count = audio_streams(card.config.audio_channels(end.card, end.jack), streams);
    std::vector<Socket> sockets;
    std::string error;
    for (unsigned k = 0; k < count; ++k) {
        sockets.push_back(open(stream_endpoint(end, k), error));
        if (!sockets.back().valid()) {
            log_text(card.state, "net: audio " + error + "\n");
            return {};
        }
    }
    return sockets;
}

class AudioSender final : public NetStreamSender {
public:
    explicit AudioSender(const NetEndpoint &end) : end_(end), thread_([this] { run(); }) {}
    ~AudioSender() override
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
        // The streams open for the channels the configuration gives, and
        // open anew when a later configuration gives others.
        const unsigned channels = card.config.audio_channels(card.index, end_.jack);
        if (channels != opened_channels_) {
            opened_channels_ = channels;
            L24Channels streams[kMaxAudioStreams];
            unsigned count = 0;
            std::vector<Socket> sockets = open_streams(card, end_, streams, count, open_sender);
            std::vector<Stream> opened;
            for (size_t k = 0; k < sockets.size(); ++k)
                opened.push_back({std::move(sockets[k]), L24Packetiser(streams[k]), random_word(),
                                  static_cast<uint16_t>(random_word())});
            std::scoped_lock lock(mutex_);
            streams_.swap(opened);
            queue_.clear();
            ++generation_;
        }
        if (streams_.empty() || frame.video_size[0] == 0 || frame.audio_channels == 0)
            return; // a dark output sends nothing
        const uint32_t samples = take_cable_audio(card, frame, block_.data(), kMaxFrameSamples);
        const uint32_t first = rtp_timestamp(frame.time_ns, kAudioClockHz);
        // Each packet leaves at its first sample's time (board time is the
        // monotonic clock's in real time), so a frame published late
        // catches up; with the fast clock at once.
        const uint64_t start = card.config.fast_clock ? 0 : frame.time_ns;
        size_t counts[kMaxAudioStreams] = {};
        for (unsigned k = 0; k < streams_.size(); ++k)
            counts[k] =
                streams_[k].packetiser.push(block_.data(), kStepBytes, samples, first,
                                            packets_.data() + k * kFramePackets, kFramePackets);
        // The streams' packets of one time leave together.
        std::unique_lock lock(mutex_);
        for (size_t i = 0; i < kFramePackets; ++i)
            for (unsigned k = 0; k < streams_.size(); ++k) {
                if (i >= counts[k])
                    continue;
                Stream &stream = streams_[k];
                const L24Packet &packet = packets_[k * kFramePackets + i];
                Queued queued;
                queued.generation = generation_;
                queued.stream = k;
                queued.bytes = kRtpHeaderBytes + packet.bytes;
                write_rtp_header(queued.packet, {false, kAudioPayloadType, stream.sequence++,
                                                 packet.timestamp, stream.ssrc});
                std::copy_n(packet.payload, packet.bytes, queued.packet + kRtpHeaderBytes);
                const int32_t ahead = int32_t(packet.timestamp - first);
                queued.due_ns =
                    start && ahead > 0 ? start + uint64_t(ahead) * 1000000000 / kAudioClockHz : 0;
                queue_.push_back(queued);
            }
        lock.unlock();
        changed_.notify_all();
    }

private:
    struct Stream {
        Socket socket;
        L24Packetiser packetiser;
        uint32_t ssrc;
        uint16_t sequence;
    };
    struct Queued {
        uint64_t generation = 0; // of the streams it is for
        unsigned stream = 0;
        uint64_t due_ns = 0;
        size_t bytes = 0;
        uint8_t packet[kRtpHeaderBytes + sizeof L24Packet::payload];
    };

    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return !queue_.empty() || stopping_; });
            if (stopping_)
                return;
            const Queued queued = queue_.front();
            queue_.pop_front();
            lock.unlock();
            if (queued.due_ns)
                sleep_until(queued.due_ns);
            lock.lock();
            if (queued.generation == generation_)
                send(streams_[queued.stream].socket.fd(), queued.packet, queued.bytes,
                     MSG_DONTWAIT);
        }
    }

    const NetEndpoint end_;
    unsigned opened_channels_ = 0;
    // Replaced under mutex_ (generation_ counts them); the publisher's side
    // reads them without it.
    std::vector<Stream> streams_;
    uint64_t generation_ = 0;
    std::vector<uint8_t> block_ = std::vector<uint8_t>(size_t{kMaxFrameSamples} * kStepBytes);
    std::vector<L24Packet> packets_ = std::vector<L24Packet>(kFramePackets * kMaxAudioStreams);
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Queued> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

class AudioReceiver final : public NetStreamReceiver {
public:
    explicit AudioReceiver(const NetEndpoint &end) : end_(end) {}
    ~AudioReceiver() override { close_streams(); }

    // The frame's samples from each stream: a frame's worth from where the
    // last frame's ended, which starts (and starts again when the sender's
    // timestamps jump) at the played frame of the picture, or behind the
    // newest.
    NetArrival take(Card &card, NetTake &take) override
    {
        CableFrame &frame = take.frame;
        const unsigned channels = card.config.audio_channels(card.index, end_.jack);
        if (channels != opened_channels_) {
            opened_channels_ = channels;
            close_streams();
            L24Channels streams[kMaxAudioStreams];
            unsigned count = 0;
            std::vector<Socket> sockets =
                open_streams(card, end_, streams, count,
                             [](const NetEndpoint &e, std::string &error) {
                                 return open_receiver(e, kReceiveBuffer, error);
                             });
            for (size_t k = 0; k < sockets.size(); ++k)
                streams_.push_back(std::make_unique<Stream>(stream_endpoint(end_, unsigned(k)),
                                                            std::move(sockets[k]), streams[k]));
            if (!streams_.empty())
                thread_ = std::thread([this] { run(); });
        }
        std::scoped_lock lock(mutex_);
        if (!fresh())
            return NetArrival::none;
        std::fill(block_.begin(), block_.end(), 0);
        // The streams of one sender share their timestamps: one reading
        // place for all, against the stream that is furthest behind.
        bool heard = false;
        uint32_t newest_end = 0;
        for (const std::unique_ptr<Stream> &stream : streams_)
            if (stream->heard && (!heard || int32_t(stream->newest_end - newest_end) < 0)) {
                newest_end = stream->newest_end;
                heard = true;
            }
        // A sender stamping this board's clock (a board on this host) is
        // read at the frame it played the picture in (played_frame), its
        // samples as many as it played. Any other is read a frame and
        // kJitterSamples behind the newest sample it sent.
        const uint32_t now = rtp_timestamp(board_time_ns(card), kAudioClockHz);
        // Within a second of this board's time: a sender of another clock
        // (a random timestamp offset) is as good as never that close.
        const bool same_clock = std::abs(int32_t(newest_end - now)) < int32_t(kAudioClockHz);
        const PlayedFrame played =
            same_clock ? played_frame(card, take) : PlayedFrame{take.tick, 0};
        const uint32_t samples =
            std::min(frame_samples(current_raster(card.state), played.tick), kMaxFrameSamples);
        if (samples == 0)
            return NetArrival::none;
        uint32_t start = newest_end - samples - kJitterSamples;
        if (same_clock)
            start = rtp_timestamp(played.time_ns > kAudioReadDelayNs
                                      ? played.time_ns - kAudioReadDelayNs
                                      : 0,
                                  kAudioClockHz);
        const uint32_t behind = newest_end - next_, off = std::min(start - next_, next_ - start);
        const bool reading =
            reading_ && (same_clock ? off <= L24Packetiser::kL24Slack
                                    : behind >= samples && behind <= kWindowSamples - samples);
        if (!reading)
            next_ = start;
        bool lost = false;
        for (const std::unique_ptr<Stream> &stream : streams_)
            lost |= stream->window.take(next_, samples, block_.data(), kStepBytes) != 0;
        lost &= reading;
        reading_ = true;
        next_ += samples;
        // The cable's way: a plane of 32-bit samples per channel.
        NetArena &arena = take.arena;
        const size_t plane = size_t{samples} * kSampleBytes, base = arena.size();
        arena.resize(base + plane * kStreamChannels);
        for (unsigned c = 0; c < kStreamChannels; ++c) {
            uint8_t *to = arena.data() + base + c * plane;
            for (uint32_t s = 0; s < samples; ++s)
                std::copy_n(block_.data() + s * kStepBytes + c * kSampleBytes, kSampleBytes,
                            to + s * kSampleBytes);
            frame.audio_offset[0][c] = base + c * plane;
        }
        frame.audio_channels = kStreamChannels;
        frame.audio_samples[0] = samples;
        frame.audio_samples[1] = 0;
        if (lost)
            frame.damaged = 1; // samples lost on the network, heard as silence
        return NetArrival::frame;
    }

    NetArrival arrival(const Card &) override
    {
        std::scoped_lock lock(mutex_);
        return fresh() ? NetArrival::frame : NetArrival::none;
    }

private:
    // Ends the receiving thread and forgets the streams and what they held.
    void close_streams()
    {
        stopping_.store(true);
        if (thread_.joinable())
            thread_.join();
        stopping_.store(false);
        streams_.clear();
        heard_at_ = {};
        reading_ = false;
    }

    struct Stream {
        Stream(const NetEndpoint &e, Socket s, L24Channels channels)
            : end(e), socket(std::move(s)), window(channels, kWindowSamples)
        {
        }
        NetEndpoint end;
        Socket socket;
        // Under mutex_.
        L24Window window;
        bool heard = false;
        uint32_t newest_end = 0; // the timestamp after the newest sample
    };

    bool fresh() const
    {
        return heard_at_ != Steady::time_point{} && Steady::now() - heard_at_ < kStale;
    }

    void run()
    {
        constexpr unsigned kBatch = 32;
        std::vector<uint8_t> buffers(size_t{kBatch} * kDatagramBytes);
        mmsghdr messages[kBatch];
        iovec parts[kBatch];
        sockaddr_in from[kBatch];
        std::vector<pollfd> waits;
        for (const std::unique_ptr<Stream> &stream : streams_)
            waits.push_back({stream->socket.fd(), POLLIN, 0});
        while (!stopping_.load()) {
            if (poll(waits.data(), waits.size(), 50) <= 0)
                continue;
            for (size_t k = 0; k < streams_.size(); ++k) {
                if (!(waits[k].revents & POLLIN))
                    continue;
                for (unsigned i = 0; i < kBatch; ++i) {
                    parts[i] = {buffers.data() + size_t{i} * kDatagramBytes, kDatagramBytes};
                    messages[i] = {};
                    messages[i].msg_hdr.msg_iov = &parts[i];
                    messages[i].msg_hdr.msg_iovlen = 1;
                    messages[i].msg_hdr.msg_name = &from[i];
                    messages[i].msg_hdr.msg_namelen = sizeof from[i];
                }
                const int count = recvmmsg(waits[k].fd, messages, kBatch, MSG_DONTWAIT, nullptr);
                std::scoped_lock lock(mutex_);
                for (int i = 0; i < count; ++i)
                    if (from_source(from[i], streams_[k]->end) &&
                        !(messages[i].msg_hdr.msg_flags & MSG_TRUNC))
                        accept(*streams_[k], static_cast<const uint8_t *>(parts[i].iov_base),
                               messages[i].msg_len);
            }
        }
    }

    void accept(Stream &stream, const uint8_t *packet, size_t size)
    {
        RtpHeader header;
        RtpPayload payload;
        if (!parse_rtp_header(packet, size, header, payload) ||
            !stream.window.accept(header.timestamp, packet + payload.offset, payload.size))
            return;
        const uint32_t end =
            header.timestamp +
            uint32_t(payload.size / l24_payload_bytes(stream.window.channels().count, 1));
        if (!stream.heard || int32_t(end - stream.newest_end) > 0)
            stream.newest_end = end;
        stream.heard = true;
        heard_at_ = Steady::now();
    }

    const NetEndpoint end_;
    unsigned opened_channels_ = 0;                 // the input's side, under its card's lock
    std::vector<std::unique_ptr<Stream>> streams_; // set while no thread runs
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    // Under mutex_: when a packet came last, and where the next frame's
    // samples begin.
    Steady::time_point heard_at_{};
    bool reading_ = false;
    uint32_t next_ = 0;
    std::vector<uint8_t> block_ = std::vector<uint8_t>(size_t{kMaxFrameSamples} * kStepBytes);
    std::thread thread_;
};

std::unique_ptr<NetStreamSender> make_sender(const NetEndpoint &end, std::string &)
{
    return std::make_unique<AudioSender>(end);
}

std::unique_ptr<NetStreamReceiver> make_receiver(const NetEndpoint &end, std::string &)
{
    return std::make_unique<AudioReceiver>(end);
}

const NetStreamKind kAudio{NetMedia::audio, make_sender, make_receiver};
const NetStreamRegistration audio_registration{kAudio};

} // namespace

} // namespace kx::board
