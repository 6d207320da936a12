// 1080p59.94 10-bit video over UDP to 127.0.0.1 (about 2.6 Gbit/s) through
// the network jacks' own code: the board packing converted to pgroups,
// packetised and paced as an output sends it, received, filtered,
// reassembled and converted back as an input takes it.
//
// Steady state (paced, real time): packets lost, and the CPU time per frame
// of the sending and the receiving thread as a fraction of the frame period.
// Throughput (unpaced): packets a second delivered through the jacks' code
// against a plain sendmmsg/recvmmsg loop of the same packets, in this run.
//
//   net_bench [seconds]   (default 5)
#include "board/net/pacing.h"
#include "board/net/rfc4175.h"
#include "board/net/stream_common.h"
#include "board/net/udp.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kx::board;
using namespace kx::board::net;

// The runs share this one format, and the buffer sizes in receive, send and prebuild derive from
// it.
constexpr VideoFormat kFormat{1920, 1080, 10, false};
// Integer division gives 16,683,333 ns, a fraction of a nanosecond under the exact period.
constexpr uint64_t kFrameNs = 1001000000ull / 60; // 59.94 Hz
// Six pixels take 16 bytes and a partial group is rounded up: 1920 pixels make 320 groups, so a
// line is 5120 bytes.
constexpr size_t kBoardPitch = (1920 + 5) / 6 * 16;
// Distance between packet slots in a buffer, enough for the RTP header plus the largest video
// payload.
constexpr size_t kStride = kRtpHeaderBytes + kMaxVideoPayload;
constexpr unsigned kBatch = 64;

// Counts the calling thread's processor time alone, so the sender and the receiver must each call
// it on their own thread. Time spent asleep or blocked in poll does not add to it.
uint64_t thread_cpu_ns()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1000000000 + uint64_t(t.tv_nsec);
}

// Frames in the board's 10-bit packing, padding bits clear.
std::vector<std::vector<uint8_t>> board_frames(unsigned count)
{
    // The fixed seed gives the same frames in every run, so results can be compared between runs.
    std::mt19937 random(7);
    std::vector<std::vector<uint8_t>> frames(count, std::vector<uint8_t>(kBoardPitch * kFormat.height));
    for (auto &frame : frames)
        for (size_t i = 0; i < frame.size(); i += 4) {
            // A 32-bit word carries 30 bits of samples; the mask clears the top two.
            const uint32_t word = random() & 0x3fffffff;
            std::memcpy(&frame[i], &word, 4);
        }
    return frames;
}

struct Endpoints {
    Socket sender, receiver;
    NetEndpoint receive_end;
};

// Opens the receiver first on port 0, so that the kernel picks a free port, then reads that port
// back with getsockname and aims the sender at it. The order matters, since the sender's target is
// unknown until the receiver is bound. Failure of either socket ends the program with status 1.
Endpoints open_pair()
{
    NetEndpoint listen;
    listen.local = {0x7f000001, 0};
    listen.remote = {0x7f000001, 0};
    std::string error;
    Endpoints e;
    e.receiver = open_receiver(listen, 64u << 20, error);
    // Zeroed so that the port reads as 0 if the receiver failed to open and getsockname has
    // nothing to report; the validity check further down then ends the program.
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(e.receiver.fd(), reinterpret_cast<sockaddr *>(&bound), &length);
    NetEndpoint send;
    send.sending = true;
    send.remote = {0x7f000001, ntohs(bound.sin_port)};
    e.sender = open_sender(send, error);
    e.receive_end = listen;
    if (!e.sender.valid() || !e.receiver.valid()) {
        std::fprintf(stderr, "net_bench: %s\n", error.c_str());
        std::exit(1);
    }
    return e;
}

// Totals of one side of a run. The sending side leaves lost and damaged at 0, and a receiver that
// only counts datagrams also leaves frames at 0.
struct Result {
    uint64_t frames = 0, packets = 0, lost = 0, damaged = 0;
    uint64_t cpu_ns = 0, wall_ns = 0;
};

// The input's side: datagrams in batches, the source filter, reassembly,
// and each finished frame converted into the board packing.
void receive(int fd, const NetEndpoint &end, bool jacks_code, uint64_t expected_packets, std::atomic<bool> &stop,
             Result &out)
{
    // One slot of 9216 bytes for each message of a batch. The depacketiser is handed a pointer
    // into wire, so that vector must keep its size while the loop runs.
    std::vector<uint8_t> buffers(size_t{kBatch} * 9216), wire(wire_frame_bytes(kFormat)),
        board(kBoardPitch * kFormat.height);
    std::vector<uint16_t> scratch(scratch_values(kFormat.width));
    VideoDepacketiser depacketiser(kFormat, wire.data());
    mmsghdr messages[kBatch];
    iovec parts[kBatch];
    sockaddr_in from[kBatch];
    const uint64_t cpu = thread_cpu_ns();
    uint64_t first = 0, last = 0;
    // The packet count ends a run without loss. After a loss it is never reached, and the stop
    // flag ends the loop instead.
    while (out.packets < expected_packets && !stop) {
        // The 100 ms timeout lets the loop look at the stop flag even when no datagrams arrive.
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 100) <= 0)
            continue;
        // The headers are filled in again for each batch because recvmmsg writes its results into
        // them, including the length of the sender's address.
        for (unsigned i = 0; i < kBatch; ++i) {
            parts[i] = {buffers.data() + size_t{i} * 9216, 9216};
            messages[i] = {};
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_name = &from[i];
            messages[i].msg_hdr.msg_namelen = sizeof from[i];
        }
        // MSG_DONTWAIT takes what is queued, up to 64 datagrams; without it the call would wait
        // for a full batch.
        const int count = recvmmsg(fd, messages, kBatch, MSG_DONTWAIT, nullptr);
        if (count <= 0)
            continue;
        // The clock starts at the first batch received, so the wait for the sender to begin does
        // not lower the packet rate.
        if (!first)
            first = monotonic_ns();
        last = monotonic_ns();
        // Counted before the source filter and the reassembly, so both kinds of run count
        // datagrams the same way.
        out.packets += uint64_t(count);
        if (!jacks_code)
            continue;
        for (int i = 0; i < count; ++i) {
            if (!from_source(from[i], end))
                continue;
            VideoFrameDone done;
            const auto *packet = static_cast<const uint8_t *>(parts[i].iov_base);
            // On finished_before the same packet is pushed a second time. The second answer is
            // dropped and result keeps the first, so the finished frame still goes on to the
            // conversion below.
            auto result = depacketiser.push(packet, messages[i].msg_len, done);
            if (result == VideoDepacketiser::Push::finished_before)
                depacketiser.push(packet, messages[i].msg_len, done);
            if (result == VideoDepacketiser::Push::ignored || result == VideoDepacketiser::Push::taken)
                continue;
            for (uint32_t y = 0; y < kFormat.height; ++y)
                board_from_wire(board.data() + y * kBoardPitch, kBoardPitch, 6,
                                wire.data() + y * wire_line_bytes(kFormat), kFormat.width, 10, scratch.data());
        }
    }
    out.cpu_ns = thread_cpu_ns() - cpu;
    // Spans the first to the last batch, leaving out the idle time before and after them; it is 0
    // when nothing arrived.
    out.wall_ns = last - first;
    out.frames = depacketiser.counts().frames;
    out.lost = depacketiser.counts().lost;
    out.damaged = depacketiser.counts().damaged;
}

// The output's side: the board frame converted into pgroups, packetised,
// sent paced over `spread_ns` of each period (0: as fast as the socket
// takes them). `prebuilt` instead sends the same packets built beforehand
// with a plain sendmmsg loop.
void send(int fd, const std::vector<std::vector<uint8_t>> &frames, unsigned count, uint64_t spread_ns,
          const std::vector<std::vector<uint8_t>> *prebuilt, Result &out)
{
    std::vector<uint8_t> wire(wire_frame_bytes(kFormat));
    std::vector<uint16_t> scratch(scratch_values(kFormat.width));
    // One slot of kStride per packet. The slot count presumes that packets carry about 1000 bytes
    // of picture or more on average: a wire frame of 5,184,000 bytes gets 5200 slots.
    std::vector<uint8_t> packets(kStride * (wire.size() / 1000 + 16));
    std::vector<uint8_t *> starts;
    std::vector<size_t> sizes;
    VideoPacketiser packetiser(kFormat, 0x5eed, 0);
    const uint64_t cpu = thread_cpu_ns(), begin = monotonic_ns();
    for (unsigned n = 0; n < count; ++n) {
        // Each start is worked out from begin rather than from the previous frame, so a late frame
        // does not push back those after it. Frame 3 is due 50,049,999 ns after begin.
        const uint64_t frame_start = begin + n * kFrameNs;
        if (spread_ns)
            sleep_until(frame_start);
        // Clearing keeps the vectors' capacity, so later frames need not allocate again.
        starts.clear();
        sizes.clear();
        if (prebuilt) {
            // The prebuilt frames repeat in turn, headers included. The plain receiver only counts
            // datagrams, so the repeats make no difference to it.
            const std::vector<uint8_t> &built = (*prebuilt)[n % prebuilt->size()];
            for (size_t at = 0; at < built.size(); at += kStride) {
                starts.push_back(const_cast<uint8_t *>(built.data()) + at + 2);
                // The length is stored high byte first: 0x05 0xC0 reads as 1472. The packet itself
                // starts two bytes into the slot.
                sizes.push_back(size_t(built[at]) << 8 | built[at + 1]);
            }
        } else {
            const auto &board = frames[n % frames.size()];
            for (uint32_t y = 0; y < kFormat.height; ++y)
                wire_from_board(wire.data() + y * wire_line_bytes(kFormat), board.data() + y * kBoardPitch, kBoardPitch,
                                6, kFormat.width, 10, scratch.data());
            packetiser.start_field(wire.data(), 0, uint32_t(n * 1501));
            // A size of 0 from next ends the frame. The starts point into packets, which therefore
            // must not be resized before the bursts are sent.
            for (uint8_t *at = packets.data(); size_t bytes = packetiser.next(at); at += kStride) {
                starts.push_back(at);
                sizes.push_back(bytes);
            }
        }
        const Pacing pacing = Pacing::plan(sizes.size(), spread_ns);
        // Packets go out in bursts of pacing.burst, the last one cut to what remains. When paced,
        // each burst waits for its due time counted from the frame's start.
        for (size_t i = 0; i < sizes.size(); i += pacing.burst) {
            if (spread_ns)
                sleep_until(frame_start + pacing.due_ns(i));
            out.packets +=
                send_packets(fd, starts.data() + i, sizes.data() + i, std::min(pacing.burst, sizes.size() - i));
        }
        ++out.frames;
    }
    out.cpu_ns = thread_cpu_ns() - cpu;
    out.wall_ns = monotonic_ns() - begin;
}

// Each frame's packets, prefixed with their 2-byte length, kStride apart.
std::vector<std::vector<uint8_t>> prebuild(const std::vector<std::vector<uint8_t>> &frames)
{
    std::vector<std::vector<uint8_t>> built;
    std::vector<uint8_t> wire(wire_frame_bytes(kFormat));
    std::vector<uint16_t> scratch(scratch_values(kFormat.width));
    // Built with the same arguments as the packetiser in send, and started with the same values
    // for each frame, so both paths begin from the same packet stream.
    VideoPacketiser packetiser(kFormat, 0x5eed, 0);
    for (size_t n = 0; n < frames.size(); ++n) {
        for (uint32_t y = 0; y < kFormat.height; ++y)
            wire_from_board(wire.data() + y * wire_line_bytes(kFormat), frames[n].data() + y * kBoardPitch, kBoardPitch,
                            6, kFormat.width, 10, scratch.data());
        packetiser.start_field(wire.data(), 0, uint32_t(n * 1501));
        std::vector<uint8_t> packets;
        uint8_t packet[kStride];
        while (size_t bytes = packetiser.next(packet)) {
            packets.push_back(uint8_t(bytes >> 8));
            packets.push_back(uint8_t(bytes));
            packets.insert(packets.end(), packet, packet + bytes);
            packets.resize(packets.size() + kStride - 2 - bytes);
        }
        built.push_back(std::move(packets));
    }
    return built;
}

struct Run {
    Result sent, received;
};

// Runs the receiver on its own thread and the sender on the calling one. Each side writes only its
// own half of the result, and the join comes before the result is returned.
Run run(const std::vector<std::vector<uint8_t>> &frames, unsigned count, uint64_t spread_ns, bool jacks_code,
        const std::vector<std::vector<uint8_t>> *prebuilt, uint64_t packets_per_frame)
{
    Endpoints e = open_pair();
    Run r;
    std::atomic<bool> stop{false};
    std::thread receiver(
        [&] { receive(e.receiver.fd(), e.receive_end, jacks_code, packets_per_frame * count, stop, r.received); });
    // Gives the receiving thread time to reach its poll loop before the first packet is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    send(e.sender.fd(), frames, count, spread_ns, prebuilt, r.sent);
    // Lets datagrams still queued in the socket be read before the stop flag is set; otherwise
    // they would show up as lost.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    receiver.join();
    return r;
}

std::string processor()
{
    FILE *info = std::fopen("/proc/cpuinfo", "r");
    char line[512];
    std::string name = "unknown";
    while (info && std::fgets(line, sizeof line, info))
        if (std::strncmp(line, "model name", 10) == 0) {
            // Skips the colon and the space after it; pop_back then drops the newline that fgets
            // keeps.
            name = std::strchr(line, ':') + 2;
            name.pop_back();
            break;
        }
    if (info)
        std::fclose(info);
    return name;
}

} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    // Rounded down to whole frames: 5 seconds give 299.
    const unsigned frames_count = unsigned(seconds * 60000 / 1001);
    const auto frames = board_frames(8);
    const auto built = prebuild(frames);
    // The first frame's packet count stands for every frame; run multiplies it by the frame count
    // to tell the receiver when it has everything.
    const uint64_t per_frame = built[0].size() / kStride;
    std::printf("net_bench: 1920x1080p59.94 10-bit 4:2:2 to 127.0.0.1, %llu packets a frame (%.2f Gbit/s), %s\n",
                (unsigned long long)per_frame, per_frame * 1472.0 * 8 * 60000 / 1001 / 1e9, processor().c_str());

    // Spreading over 90% of the period makes 15,014,999 ns, which leaves the rest of each period
    // as slack before the next frame.
    const Run steady = run(frames, frames_count, kFrameNs * 90 / 100, true, nullptr, per_frame);
    // The loss printed is packets sent less datagrams received, not the depacketiser's own count.
    std::printf("steady state, paced over 90%% of the period, %u frames: %llu packets lost, %llu of %llu frames "
                "damaged\n",
                frames_count, (unsigned long long)(steady.sent.packets - steady.received.packets),
                (unsigned long long)steady.received.damaged, (unsigned long long)steady.received.frames);
    std::printf("  CPU a frame: sender %.3f ms (%.1f%% of the period), receiver %.3f ms (%.1f%%)\n",
                steady.sent.cpu_ns / 1e6 / frames_count, 100.0 * steady.sent.cpu_ns / frames_count / kFrameNs,
                steady.received.cpu_ns / 1e6 / frames_count, 100.0 * steady.received.cpu_ns / frames_count / kFrameNs);

    // The two unpaced runs follow one another, each with fresh sockets, so they do not compete for
    // the processor.
    const Run jacks = run(frames, frames_count, 0, true, nullptr, per_frame);
    const Run plain = run(frames, frames_count, 0, false, &built, per_frame);
    const double jacks_rate = jacks.received.packets * 1e9 / double(jacks.received.wall_ns);
    const double plain_rate = plain.received.packets * 1e9 / double(plain.received.wall_ns);
    std::printf("throughput, unpaced: jacks' code %.0f packets/s received (%.0f%% of those sent), plain "
                "sendmmsg/recvmmsg %.0f packets/s (%.0f%%): ratio %.2f\n",
                jacks_rate, 100.0 * jacks.received.packets / jacks.sent.packets, plain_rate,
                100.0 * plain.received.packets / plain.sent.packets, jacks_rate / plain_rate);
    std::printf("  CPU a frame unpaced: jacks' code sender %.3f ms, receiver %.3f ms; plain loop sender %.3f ms, "
                "receiver %.3f ms (on loopback the sending thread also runs the kernel's delivery)\n",
                jacks.sent.cpu_ns / 1e6 / frames_count, jacks.received.cpu_ns / 1e6 / frames_count,
                plain.sent.cpu_ns / 1e6 / frames_count, plain.received.cpu_ns / 1e6 / frames_count);
    // Only loss in the paced run makes the exit status 1; the unpaced runs may drop packets
    // without failing the program.
    return steady.sent.packets == steady.received.packets ? 0 : 1;
}
