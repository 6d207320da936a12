// What the network jack tests share: free ports on 127.0.0.1, frames whose
// every pixel follows from their number, the wire form of a board line
// computed bit by bit (independently of the board's own conversion), a
// GStreamer pipeline run as a child process and a UDP relay that drops,
// reorders and duplicates. Every packet goes to 127.0.0.1.
#pragma once

#include <zaqoem.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace kxtest::net {

constexpr uint32_t kLoopback = 0x7f000001;

// Whether this build keeps real time: the thread sanitizer slows a process
// far past a frame period, so there the tests run their streams for the
// races they may show and check what arrived, but not how many frames.
#if defined(__SANITIZE_THREAD__)
constexpr bool kRealTime = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kRealTime = false;
#else
constexpr bool kRealTime = true;
#endif
#else
constexpr bool kRealTime = true;
#endif

inline sockaddr_in loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(kLoopback);
    return a;
}

// A UDP port of 127.0.0.1 no one uses now.
inline uint16_t free_port()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(0);
    socklen_t length = sizeof a;
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length);
    close(fd);
    return ntohs(a.sin_port);
}

// Whether some socket listens on UDP `port` (/proc/net/udp).
inline bool udp_bound(uint16_t port)
{
    std::ifstream table("/proc/net/udp");
    std::string line;
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X ", port);
    while (std::getline(table, line))
        if (line.find(wanted) != std::string::npos && line.find(wanted) < 20)
            return true;
    return false;
}

inline bool wait_for(const std::function<bool()> &ready, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The modes the tests run: small progressive and interlaced rasters.
struct Mode {
    int word;
    uint32_t width, height, depth;
    bool interlaced;
    const char *name;
};
constexpr Mode kPal25p8{0x00000010, 720, 576, 8, false, "PAL/25p 8-bit"};
constexpr Mode kPal25p10{0x01000010, 720, 576, 10, false, "PAL/25p 10-bit"};
constexpr Mode kPal10{0x01000000, 720, 576, 10, true, "PAL 10-bit interlaced"};

inline size_t board_pitch(const Mode &m)
{
    return m.depth == 8 ? m.width * 2 : (m.width + 5) / 6 * 16;
}
inline size_t wire_pitch(const Mode &m) { return m.width / 2 * (m.depth == 8 ? 4 : 5); }

// The components of frame `number`'s line `y` (10 significant bits, or 8).
inline std::vector<uint16_t> line_components(const Mode &m, uint32_t number, uint32_t y)
{
    std::mt19937 random(number * 7919u + y);
    std::vector<uint16_t> c(m.width * 2);
    for (uint16_t &v : c)
        v = uint16_t(random() & (m.depth == 8 ? 0xff : 0x3ff));
    return c;
}

// A line in the board's packing: bytes Cb Y Cr Y, or three 10-bit
// components to a little-endian word from bit 0.
inline std::vector<uint8_t> board_line(const Mode &m, const std::vector<uint16_t> &c)
{
    std::vector<uint8_t> line(board_pitch(m), 0);
    if (m.depth == 8) {
        for (size_t i = 0; i < c.size(); ++i)
            line[i] = uint8_t(c[i]);
        return line;
    }
    for (size_t i = 0; i < c.size(); ++i) {
        const size_t word = i / 3, shift = 10 * (i % 3);
        uint32_t w;
        std::memcpy(&w, &line[4 * word], 4);
        w |= uint32_t(c[i]) << shift;
        std::memcpy(&line[4 * word], &w, 4);
    }
    return line;
}
inline std::vector<uint16_t> components_of_board_line(const Mode &m, const uint8_t *line)
{
    std::vector<uint16_t> c(m.width * 2);
    for (size_t i = 0; i < c.size(); ++i) {
        if (m.depth == 8) {
            c[i] = line[i];
            continue;
        }
        uint32_t w;
        std::memcpy(&w, line + 4 * (i / 3), 4);
        c[i] = uint16_t(w >> (10 * (i % 3)) & 0x3ff);
    }
    return c;
}

// A line as RFC 4175 pgroups (GStreamer's UYVY or UYVP): the components
// in order, most significant bit first, without gaps.
inline std::vector<uint8_t> wire_line(const Mode &m, const std::vector<uint16_t> &c)
{
    std::vector<uint8_t> line(wire_pitch(m), 0);
    const unsigned bits = m.depth;
    for (size_t i = 0; i < c.size(); ++i)
        for (unsigned b = 0; b < bits; ++b)
            if (c[i] >> (bits - 1 - b) & 1) {
                const size_t bit = i * bits + b;
                line[bit / 8] |= uint8_t(0x80 >> (bit % 8));
            }
    return line;
}
inline std::vector<uint16_t> components_of_wire_line(const Mode &m, const uint8_t *line)
{
    std::vector<uint16_t> c(m.width * 2, 0);
    for (size_t i = 0; i < c.size(); ++i)
        for (unsigned b = 0; b < m.depth; ++b) {
            const size_t bit = i * m.depth + b;
            c[i] = uint16_t(c[i] << 1 | (line[bit / 8] >> (7 - bit % 8) & 1));
        }
    return c;
}

// Frame `number` as GStreamer holds it: lines top to bottom.
inline std::vector<uint8_t> wire_frame(const Mode &m, uint32_t number)
{
    std::vector<uint8_t> frame;
    for (uint32_t y = 0; y < m.height; ++y) {
        const auto line = wire_line(m, line_components(m, number, y));
        frame.insert(frame.end(), line.begin(), line.end());
    }
    return frame;
}

// Writes frame `number` into a FIFO buffer of mapped mode, and tells which
// frame a recorded buffer holds: 0 when it is none of them whole.
inline void fill_buffer(const Mode &m, kx_fifo_buffer &buffer, uint32_t number)
{
    const bool split = m.interlaced && buffer.video[1].size > 0;
    for (uint32_t y = 0; y < m.height; ++y) {
        const auto line = board_line(m, line_components(m, number, y));
        uint8_t *part = reinterpret_cast<uint8_t *>(buffer.video[split ? y % 2 : 0].addr);
        std::memcpy(part + (split ? y / 2 : y) * board_pitch(m), line.data(), line.size());
    }
}
inline uint32_t buffer_number(const Mode &m, const kx_fifo_buffer &buffer, uint32_t most)
{
    const bool split = m.interlaced && buffer.video[1].size > 0;
    auto line_at = [&](uint32_t y) {
        const uint8_t *part =
            reinterpret_cast<const uint8_t *>(buffer.video[split ? y % 2 : 0].addr);
        return part + (split ? y / 2 : y) * board_pitch(m);
    };
    const auto first = components_of_board_line(m, line_at(0));
    for (uint32_t number = 1; number <= most; ++number) {
        if (first != line_components(m, number, 0))
            continue;
        for (uint32_t y = 1; y < m.height; ++y)
            if (components_of_board_line(m, line_at(y)) != line_components(m, number, y))
                return 0;
        return number;
    }
    return 0;
}

// A recorded buffer as wire lines, top to bottom (GStreamer's layout).
inline std::vector<uint8_t> wire_of_buffer(const Mode &m, const kx_fifo_buffer &buffer)
{
    std::vector<uint8_t> wire;
    const bool split = m.interlaced && buffer.video[1].size > 0;
    for (uint32_t y = 0; y < m.height; ++y) {
        const auto *part = reinterpret_cast<const uint8_t *>(buffer.video[split ? y % 2 : 0].addr);
        const auto line =
            wire_line(m, components_of_board_line(m, part + (split ? y / 2 : y) * board_pitch(m)));
        wire.insert(wire.end(), line.begin(), line.end());
    }
    return wire;
}

// Whether every byte of `frame` is that of the newest reference frame it
// holds a part of, or of one before it, or still 0 (nothing arrived there
// yet): a frame whose lost packets kept what the input showed before.
inline bool mix_of_earlier(const std::vector<uint8_t> &frame,
                           const std::vector<std::vector<uint8_t>> &reference)
{
    // Sampled matches with each reference; what all share (a flat chroma)
    // is the baseline, a part of a frame is 2% of the samples beyond it.
    std::vector<size_t> matches(reference.size(), 0);
    size_t samples = 0;
    for (size_t i = 0; i < frame.size(); i += 61, ++samples) // an odd step: luma and chroma both
        for (size_t n = 0; n < reference.size(); ++n)
            matches[n] += frame[i] == reference[n][i];
    const size_t baseline = *std::min_element(matches.begin(), matches.end());
    size_t newest = 0;
    for (size_t n = 0; n < reference.size(); ++n)
        if ((matches[n] - baseline) * 50 > samples)
            newest = n;
    for (size_t i = 0; i < frame.size(); ++i) {
        bool earlier = frame[i] == 0;
        for (size_t n = 0; n <= newest && !earlier; ++n)
            earlier = frame[i] == reference[newest - n][i];
        if (!earlier)
            return false;
    }
    return true;
}

// A gst-launch-1.0 pipeline in a child process; stopped with an
// end-of-stream (so its files are complete) when the object goes.
class Pipeline {
public:
    explicit Pipeline(const std::string &description)
    {
        std::vector<std::string> words{"gst-launch-1.0", "-q", "-e"};
        std::istringstream split(description);
        for (std::string word; split >> word;)
            words.push_back(word);
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "gst-launch-1.0", nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
    }
    ~Pipeline() { stop(); }
    bool running() const { return pid_ > 0; }
    // Waits for the pipeline to end by itself; its exit status.
    int wait()
    {
        int status = -1;
        if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_)
            pid_ = -1;
        return status;
    }
    void stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGINT);
        for (int i = 0; i < 300; ++i) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

inline std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Forwards datagrams from its port on 127.0.0.1 to `to` on 127.0.0.1, from
// a port of its own: every `drop_every`th is lost, every `duplicate_every`th
// sent twice, every `swap_every`th held back and sent after the next.
class Relay {
public:
    struct Faults {
        unsigned drop_every = 0, duplicate_every = 0, swap_every = 0;
    };
    Relay(uint16_t to, Faults faults) : to_(to), faults_(faults)
    {
        in_ = socket(AF_INET, SOCK_DGRAM, 0);
        out_ = socket(AF_INET, SOCK_DGRAM, 0);
        const int buffer = 8 << 20;
        setsockopt(in_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        sockaddr_in a = loopback(0);
        socklen_t length = sizeof a;
        bind(in_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        getsockname(in_, reinterpret_cast<sockaddr *>(&a), &length);
        port_ = ntohs(a.sin_port);
        sockaddr_in local = loopback(0);
        bind(out_, reinterpret_cast<sockaddr *>(&local), sizeof local);
        getsockname(out_, reinterpret_cast<sockaddr *>(&local), &length);
        source_port_ = ntohs(local.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~Relay()
    {
        stopping_ = true;
        thread_.join();
        close(in_);
        close(out_);
    }
    uint16_t port() const { return port_; }
    uint16_t source_port() const { return source_port_; }
    uint64_t forwarded() const { return forwarded_; }
    uint64_t dropped() const { return dropped_; }

private:
    void send(const std::vector<uint8_t> &packet)
    {
        sockaddr_in to = loopback(to_);
        sendto(out_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    void run()
    {
        std::vector<uint8_t> packet(65536), held;
        uint64_t count = 0;
        while (!stopping_) {
            pollfd wait{in_, POLLIN, 0};
            if (poll(&wait, 1, 20) <= 0)
                continue;
            const ssize_t n = recv(in_, packet.data(), packet.size(), 0);
            if (n <= 0)
                continue;
            ++count;
            std::vector<uint8_t> p(packet.begin(), packet.begin() + n);
            if (faults_.drop_every && count % faults_.drop_every == 0) {
                ++dropped_;
                continue;
            }
            if (faults_.swap_every && count % faults_.swap_every == 0 && held.empty()) {
                held = std::move(p);
                continue;
            }
            send(p);
            if (faults_.duplicate_every && count % faults_.duplicate_every == 0)
                send(p);
            if (!held.empty()) {
                send(held);
                held.clear();
            }
            ++forwarded_;
        }
    }

    uint16_t to_, port_ = 0, source_port_ = 0;
    Faults faults_;
    int in_ = -1, out_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> forwarded_{0}, dropped_{0};
    std::thread thread_;
};

} // namespace kxtest::net
