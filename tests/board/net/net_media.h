// Helpers of the network media tests: ports of the test's own, a reset
// board configured with network jacks, and a FIFO pair that plays a
// numbered sample stream and records what arrives.
#pragma once

#include "board/net/net_fixture.h"
#include "support/virtual_board.h"

#include <zaqoem.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kxtest {

// Ports of this process's own (tests run in processes of their own, side
// by side), `set` of them: video, audio streams 1 and 2, ANC, each on an
// even port. (A process keeps the streams of an endpoint it named once.)
struct NetPorts {
    explicit NetPorts(unsigned set = 0)
        : base(static_cast<uint16_t>(20000 + getpid() % 1000 * 40 + set % 4 * 10))
    {
    }
    uint16_t base;
    uint16_t video() const { return base; }
    uint16_t audio() const { return static_cast<uint16_t>(base + 2); }
    uint16_t anc() const { return static_cast<uint16_t>(base + 6); }
    uint16_t spare() const { return static_cast<uint16_t>(base + 8); }

    // net_send items of output `jack` to `host`.
    std::string send(unsigned jack, const std::string &host) const
    {
        const std::string j = "0:" + std::to_string(jack) + ">" + host + ":";
        return "video/" + j + std::to_string(video()) + "+audio/" + j + std::to_string(audio()) +
               "+anc/" + j + std::to_string(anc());
    }
    // net_recv items of input `jack`, from `source` on 127.0.0.1.
    std::string receive(unsigned jack, const std::string &source, uint16_t offset = 0) const
    {
        const std::string j = "0:" + std::to_string(jack) + "<" + source + ">127.0.0.1:";
        return "video/" + j + std::to_string(video() + offset) + "+audio/" + j +
               std::to_string(audio() + offset) + "+anc/" + j + std::to_string(anc() + offset);
    }
};

// Card 0 of the private board, configured by `config` and reset.
struct NetBoard {
    explicit NetBoard(const std::string &config) : kx(open_reset(config)) {}
    ~NetBoard()
    {
        if (kx)
            kx_close(kx);
        setenv("ZAQ_VIRTUAL", "state=none", 1);
    }
    bool ready() const { return kx != nullptr; }
    kx_handle kx;
};

// Sample `n` of the stream on channel `c`: 20 bits of the number and 4 of
// the channel, in the top 24 bits that L24 carries.
inline int32_t stream_sample(uint32_t n, unsigned c)
{
    return static_cast<int32_t>(((n & 0xfffff) << 4 | c) << 8);
}

// The timecodes and ANC packet an input recorded with a frame.
struct ReceivedAnc {
    uint32_t ltc = 0, ltc_user = 0, vitc = 0, vitc2 = 0;
    bool packet = false; // the frame's ANC packet arrived
    uint32_t packet_number = 0;
    bool packet_intact = false; // line, field, DID, SDID and data as played
    bool second_intact = false; // and the frame's packet of field 2
    uint32_t first_sample = 0;  // the number of the frame's first sample (channel 0)
    uint32_t picture = 0;       // the frame's first picture byte
};

// What an input recorded: its samples, 16 channels a step, in order.
struct ReceivedAudio {
    std::vector<std::array<int32_t, 16>> samples;
    std::vector<uint32_t> timecodes; // the LTC of each recorded frame
    std::vector<ReceivedAnc> anc;
    std::string why;

    // Frames the FIFOs dropped or repeated while recording: an output that
    // repeats a frame plays its sound again, an input that drops one loses
    // it, as over a cable; a network input that shows a frame again, no
    // newer one having arrived in time, counts it lost.
    int drops = 0;

    // From the first step of the stream on, every step follows the one
    // before on the first `channels` channels (the others are silent), but
    // where the FIFOs dropped or repeated a frame: there the stream may
    // start again from another sample, once for each. Where the build
    // keeps no real time, packets come too late and their samples read as
    // silence: there silent steps are allowed, and the stream may start
    // again after them; a wrong sample never is.
    bool contiguous(unsigned channels)
    {
        size_t at = 0;
        while (at < samples.size() && !is_stream(samples[at], channels))
            ++at;
        if (at == samples.size()) {
            why = "no sample of the stream arrived; the middle step:";
            for (int32_t v : samples[samples.size() / 2])
                why += " " + std::to_string(v >> 8);
            return false;
        }
        uint32_t expected = static_cast<uint32_t>(samples[at][0]) >> 12;
        int jumps = drops;
        bool resume = false;
        for (size_t s = at; s < samples.size(); ++s, ++expected) {
            if (!net::kRealTime && is_silent(samples[s])) {
                resume = true;
                continue;
            }
            if (resume && is_stream(samples[s], channels))
                expected = static_cast<uint32_t>(samples[s][0]) >> 12;
            resume = false;
            for (unsigned c = 0; c < 16; ++c) {
                const int32_t want = c < channels ? stream_sample(expected, c) : 0;
                if (samples[s][c] == want)
                    continue;
                if (c == 0 && jumps > 0 && is_stream(samples[s], channels)) {
                    --jumps;
                    expected = static_cast<uint32_t>(samples[s][0]) >> 12;
                    continue;
                }
                why = "step " + std::to_string(s) + " (" + std::to_string(s - at) +
                      " after the first) channel " + std::to_string(c) + ": " +
                      std::to_string(samples[s][c]) + ", not " + std::to_string(want) + " (" +
                      std::to_string(drops) + " frames dropped or repeated)";
                return false;
            }
        }
        return true;
    }

private:
    static bool is_silent(const std::array<int32_t, 16> &step)
    {
        for (int32_t v : step)
            if (v != 0)
                return false;
        return true;
    }
    static bool is_stream(const std::array<int32_t, 16> &step, unsigned channels)
    {
        const uint32_t n = static_cast<uint32_t>(step[0]) >> 12;
        for (unsigned c = 0; c < channels; ++c)
            if (step[c] != stream_sample(n, c))
                return false;
        return true;
    }
};

// An output FIFO that plays frames whose audio runs on as one numbered
// stream and whose LTC counts the frames, and an input FIFO recording.
class SampleStream {
public:
    static constexpr uint32_t kUserBits = 0xc0de0000;

    SampleStream(kx_handle kx, int output, int input) : kx_(kx)
    {
        EXPECT_EQ(kx_fifo_init(kx, &out_, output, 0, 0, 0, 8), KX_OK);
        EXPECT_EQ(kx_fifo_init(kx, &in_, input, 0, 0, 0, 8), KX_OK);
    }
    ~SampleStream()
    {
        if (out_)
            kx_fifo_free(kx_, out_);
        if (in_)
            kx_fifo_free(kx_, in_);
    }
    bool ready() const { return out_ && in_; }
    kx_fifo *input() { return in_; }
    // The number of the first sample of frame `number` (its LTC).
    uint32_t first_sample_of(uint32_t number) const
    {
        return number >= 1 && number <= first_samples_.size() ? first_samples_[number - 1] & 0xfffff
                                                              : 0;
    }

    // Plays until the input has recorded `frames` frames (it has no signal
    // until the first frame arrives), or three times as many were played.
    ReceivedAudio run(unsigned frames)
    {
        ReceivedAudio got;
        for (unsigned i = 0; i < 4; ++i)
            play();
        EXPECT_EQ(kx_fifo_start(kx_, out_), KX_OK);
        EXPECT_EQ(kx_fifo_start(kx_, in_), KX_OK);
        for (unsigned i = 0;
             i < 3 * frames && got.timecodes.size() < frames && !::testing::Test::HasFatalFailure();
             ++i) {
            play();
            record(got);
        }
        kx_fifo_info out{}, in{};
        EXPECT_EQ(kx_fifo_status(kx_, out_, &out), KX_OK);
        EXPECT_EQ(kx_fifo_status(kx_, in_, &in), KX_OK);
        got.drops = out.dropped + in.dropped;
        return got;
    }

private:
public:
    // The first picture byte of frame `number` (its LTC).
    static uint32_t picture_of(uint32_t number) { return 0x40 + (number - 1) % 64; }

private:
    void play()
    {
        kx_fifo_buffer *buffer = nullptr;
        ASSERT_EQ(kx_fifo_getbuffer(kx_, out_, &buffer, nullptr, 0), KX_OK);
        std::memset(buffer->video[0].addr, static_cast<int>(picture_of(frame_ + 1)),
                    static_cast<size_t>(buffer->video[0].size));
        first_samples_.push_back(sample_);
        const uint32_t samples = static_cast<uint32_t>(buffer->audio[0].size) / 8;
        auto *block = reinterpret_cast<uint8_t *>(buffer->audio[0].addr[0]);
        for (uint32_t s = 0; s < samples; ++s, ++sample_)
            for (unsigned c = 0; c < 16; ++c) {
                const int32_t value = stream_sample(sample_, c);
                std::memcpy(block + s * 64 + c * 4, &value, 4);
            }
        buffer->ltc_tc = static_cast<int32_t>(++frame_);
        buffer->ltc_ub = static_cast<int32_t>(kUserBits | frame_);
        buffer->vitc_tc = static_cast<int32_t>(frame_ * 3);
        buffer->vitc_tc2 = static_cast<int32_t>(frame_ * 5);
        kx_fifo_ancpacket packet = packet_of(frame_);
        ASSERT_EQ(kx_fifo_anc(kx_, out_, buffer, &packet), KX_OK);
        buffer->flags |= KX_FIFO_FLAG_ANC2;
        kx_fifo_ancpacket second = packet_of(frame_, 2);
        ASSERT_EQ(kx_fifo_anc(kx_, out_, buffer, &second), KX_OK);
        ASSERT_EQ(kx_fifo_putbuffer(kx_, out_, buffer, nullptr), KX_OK);
    }

    void record(ReceivedAudio &got)
    {
        kx_fifo_buffer *buffer = nullptr;
        const int result = kx_fifo_getbuffer(kx_, in_, &buffer, nullptr, 0);
        if (result == KX_ERROR_INPUT_VIDEO_NOSIGNAL)
            return; // nothing arrived yet
        ASSERT_EQ(result, KX_OK);
        const uint32_t samples = static_cast<uint32_t>(buffer->audio[0].size) / 8;
        const auto *block = reinterpret_cast<const uint8_t *>(buffer->audio[0].addr[0]);
        for (uint32_t s = 0; s < samples; ++s) {
            std::array<int32_t, 16> step;
            std::memcpy(step.data(), block + s * 64, 64);
            got.samples.push_back(step);
        }
        got.timecodes.push_back(static_cast<uint32_t>(buffer->ltc_tc));
        ReceivedAnc anc;
        anc.ltc = static_cast<uint32_t>(buffer->ltc_tc);
        anc.ltc_user = static_cast<uint32_t>(buffer->ltc_ub);
        anc.vitc = static_cast<uint32_t>(buffer->vitc_tc);
        anc.vitc2 = static_cast<uint32_t>(buffer->vitc_tc2);
        kx_fifo_ancpacket packet{};
        if (kx_fifo_anc(kx_, in_, buffer, &packet) == KX_OK) {
            anc.packet = true;
            std::memcpy(&anc.packet_number, packet.data, 4);
            anc.packet_intact = same_packet(packet, packet_of(anc.packet_number));
            kx_fifo_ancpacket second{};
            anc.second_intact = kx_fifo_anc(kx_, in_, buffer, &second) == KX_OK &&
                                same_packet(second, packet_of(anc.packet_number, 2));
        }
        anc.picture = static_cast<uint8_t>(buffer->video[0].addr[0]);
        if (samples > 0)
            anc.first_sample =
                static_cast<uint32_t>(got.samples[got.samples.size() - samples][0]) >> 12;
        got.anc.push_back(anc);
        ASSERT_EQ(kx_fifo_putbuffer(kx_, in_, buffer, nullptr), KX_OK);
    }

    // The packet of frame `number` in field `field`.
    static kx_fifo_ancpacket packet_of(uint32_t number, int field = 1)
    {
        kx_fifo_ancpacket packet{};
        packet.linenr = field == 1 ? 13 : 326;
        packet.did = 0x41;
        packet.sdid = static_cast<int32_t>(0x06 + field);
        packet.datacount = 8;
        packet.field = field;
        packet.vanc = 1;
        std::memcpy(packet.data, &number, 4);
        std::memset(packet.data + 4, 0x5a, 4);
        return packet;
    }

    static bool same_packet(const kx_fifo_ancpacket &a, const kx_fifo_ancpacket &b)
    {
        return a.linenr == b.linenr && a.field == b.field && a.did == b.did && a.sdid == b.sdid &&
               a.datacount == b.datacount && a.vanc == b.vanc &&
               std::memcmp(a.data, b.data, 8) == 0;
    }

    kx_handle kx_;
    kx_fifo *out_ = nullptr, *in_ = nullptr;
    std::vector<uint32_t> first_samples_; // of each played frame, by LTC - 1
    uint32_t sample_ = 1000;
    uint32_t frame_ = 0;
};

} // namespace kxtest
