// Numbered frames played on an output FIFO and recognised on an input FIFO
// of the virtual board: every part of a frame (video, audio, timecodes, an
// ANC packet and a raw ANC block) carries its number, so a test can tell
// whether each frame arrived intact, once and in order.
#pragma once

#include <zaqoem.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace kxtest {

// What a recorded buffer held.
struct Recorded {
    int result = KX_OK;
    bool played = false; // one of the numbered frames (not the test pattern)
    uint32_t number = 0;
    bool intact = false;     // every part as it was played
    const char *broken = ""; // else the first part that is not
    int tick = 0;
    uint32_t samples = 0; // audio samples per channel
    uint64_t clock = 0;   // the 64-bit clock of the buffer's tick
};

class FifoStream {
public:
    static constexpr uint32_t kUserBits = 0xc0de0000;

    // FIFOs on `output` and `input` of an 8-bit mode, in mapped
    // (KX_FIFO_MAPPED) or DMA mode (KX_FIFO_DMA; KX_FIFO_DMA_VIDEO or
    // KX_FIFO_DMA_AUDIO move only that part by DMA, the other mapped).
    FifoStream(kx_handle kx, int output, int input, int bdma, int nframes = 0)
        : FifoStream(kx, output, kx, input, bdma, nframes)
    {
    }
    // The output on one handle, the input on another (of another card).
    FifoStream(kx_handle kx, int output, kx_handle input_kx, int input, int bdma, int nframes = 0)
        : kx_(kx), in_kx_(input_kx), video_dma_(bdma == KX_FIFO_DMA || bdma == KX_FIFO_DMA_VIDEO),
          audio_dma_(bdma == KX_FIFO_DMA || bdma == KX_FIFO_DMA_AUDIO)
    {
        EXPECT_EQ(kx_fifo_init(kx, &out_, output, 0, bdma, 0, nframes), KX_OK);
        EXPECT_EQ(kx_fifo_init(input_kx, &in_, input, 0, bdma, 0, nframes), KX_OK);
        kx_fifo_configinfo config{};
        EXPECT_EQ(kx_fifo_configstatus(kx, out_, &config), KX_OK);
        host_bytes_ = static_cast<size_t>(config.vbuffersize) + static_cast<size_t>(config.driver1);
        for (auto &host : host_)
            host.reset(static_cast<uint8_t *>(
                std::aligned_alloc(4096, (host_bytes_ + 4095) / 4096 * 4096)));
        int xsize = 0, ysize = 0, interlace = 0;
        EXPECT_EQ(kx_jack_query(kx, output, KX_QUERY_RASTER_XSIZE, 0, &xsize), KX_OK);
        EXPECT_EQ(kx_jack_query(kx, output, KX_QUERY_RASTER_YSIZE, 0, &ysize), KX_OK);
        EXPECT_EQ(kx_jack_query(kx, output, KX_QUERY_RASTER_INTERLACE, 0, &interlace), KX_OK);
        pitch_ = static_cast<size_t>(xsize) * 2;
        lines_[0] =
            interlace == 2 ? static_cast<size_t>(ysize + 1) / 2 : static_cast<size_t>(ysize);
        lines_[1] = interlace == 2 ? static_cast<size_t>(ysize) / 2 : 0;
        line_.resize(pitch_);
    }
    ~FifoStream()
    {
        if (out_)
            EXPECT_EQ(kx_fifo_free(kx_, out_), KX_OK);
        if (in_)
            EXPECT_EQ(kx_fifo_free(in_kx_, in_), KX_OK);
    }
    bool ready() const { return out_ && in_; }
    kx_fifo *output() { return out_; }
    kx_fifo *input() { return in_; }

    // Starts both; *when receives the output's start tick.
    int start(int *when = nullptr)
    {
        int result = kx_fifo_startex(kx_, out_, when, nullptr, nullptr, nullptr);
        return result == KX_OK ? kx_fifo_start(in_kx_, in_) : result;
    }

    // Plays frame `number`: next in order, or at field tick `when`;
    // *played_at (if given) receives the tick the board will play it at.
    int play(uint32_t number, int when = -1, int *played_at = nullptr)
    {
        kx_fifo_buffer *buffer = nullptr;
        kx_fifo_bufferinfo timed{};
        timed.size = KX_FIFO_BUFFERINFO_BYTES;
        timed.when = when;
        int result = when < 0 ? kx_fifo_getbuffer(kx_, out_, &buffer, nullptr, 0)
                              : kx_fifo_getbuffer(kx_, out_, &buffer, &timed, KX_FIFO_FLAG_TIMED);
        if (result != KX_OK)
            return result;
        attach(*buffer, 0);
        for (int field = 0; field < 2; ++field)
            each_line(
                *buffer, field,
                [&](uint8_t *line, uint32_t value) { std::memset(line, int(value), pitch_); },
                number);
        uint32_t samples = static_cast<uint32_t>(buffer->audio[0].size) / 8;
        for (uint32_t s = 0; s < samples; ++s)
            for (int channel = 0; channel < 16; ++channel) {
                uint32_t value = sample_value(number, s, channel);
                std::memcpy(sample(*buffer, s, channel), &value, 4);
            }
        buffer->ltc_tc = static_cast<int32_t>(number);
        buffer->ltc_ub = static_cast<int32_t>(kUserBits | number);
        buffer->vitc_tc = static_cast<int32_t>(number * 3);
        buffer->vitc_ub = static_cast<int32_t>(~number);
        buffer->vitc_tc2 = static_cast<int32_t>(number * 5);
        kx_fifo_ancpacket packet = packet_of(number);
        if ((result = kx_fifo_anc(kx_, out_, buffer, &packet)) != KX_OK)
            return result;
        uint8_t block[16];
        block_of(number, block);
        if ((result = kx_fifo_ancdata(kx_, out_, block, sizeof block, nullptr)) != KX_OK)
            return result;
        kx_fifo_bufferinfo put{};
        put.size = KX_FIFO_BUFFERINFO_BYTES;
        result = kx_fifo_putbuffer(kx_, out_, buffer, played_at ? &put : nullptr);
        if (played_at)
            *played_at = put.when;
        return result;
    }

    Recorded record()
    {
        Recorded r;
        kx_fifo_buffer *buffer = nullptr;
        r.result = kx_fifo_getbuffer(in_kx_, in_, &buffer, nullptr, 0);
        if (r.result != KX_OK)
            return r;
        r.tick = buffer->tick;
        r.samples = static_cast<uint32_t>(buffer->audio[0].size) / 8;
        r.clock = uint64_t{static_cast<uint32_t>(buffer->clock_high)} << 32 |
                  static_cast<uint32_t>(buffer->clock_low);
        r.number = static_cast<uint32_t>(buffer->ltc_tc);
        r.played = static_cast<uint32_t>(buffer->ltc_ub) == (kUserBits | r.number);
        auto check = [&r](bool good, const char *part) {
            if (!good && !*r.broken)
                r.broken = part;
        };
        check(buffer->vitc_tc == static_cast<int32_t>(r.number * 3) &&
                  buffer->vitc_ub == static_cast<int32_t>(~r.number) &&
                  buffer->vitc_tc2 == static_cast<int32_t>(r.number * 5),
              "timecodes");
        kx_fifo_ancpacket packet{}, expected = packet_of(r.number);
        check(kx_fifo_anc(in_kx_, in_, buffer, &packet) == KX_OK &&
                  packet.linenr == expected.linenr && packet.did == expected.did &&
                  packet.sdid == expected.sdid && packet.datacount == expected.datacount &&
                  packet.field == expected.field &&
                  std::memcmp(packet.data, expected.data,
                              static_cast<size_t>(expected.datacount)) == 0,
              "ANC packet");
        uint8_t block[248], want[16];
        int count = 0;
        block_of(r.number, want);
        check(kx_fifo_ancdata(in_kx_, in_, block, sizeof block, &count) == KX_OK && count == 16 &&
                  std::memcmp(block, want, sizeof want) == 0,
              "raw ANC block");
        // A part moved by DMA arrives in the host buffer as the buffer goes
        // back; a mapped part must be read before (then the board may
        // capture into it again).
        check_parts(*buffer, r, check, false);
        attach(*buffer, 1);
        r.result = kx_fifo_putbuffer(in_kx_, in_, buffer, nullptr);
        if (r.result == KX_OK)
            check_parts(*buffer, r, check, true);
        r.intact = r.played && !*r.broken;
        return r;
    }

private:
    struct Free {
        void operator()(uint8_t *p) const { std::free(p); }
    };

    // The picture and the sound of a played frame, those of them that move
    // by DMA (`dma`) or those that are mapped.
    template <typename Check>
    void check_parts(const kx_fifo_buffer &buffer, const Recorded &r, Check &check, bool dma)
    {
        if (!r.played)
            return;
        if (video_dma_ == dma)
            check_picture(buffer, r, check);
        if (audio_dma_ == dma)
            check_sound(buffer, r, check);
    }
    template <typename Check>
    void check_picture(const kx_fifo_buffer &buffer, const Recorded &r, Check &check)
    {
        for (int field = 0; field < 2; ++field)
            each_line(
                buffer, field,
                [&](uint8_t *at, uint32_t value) {
                    std::memset(line_.data(), int(value), pitch_);
                    check(std::memcmp(at, line_.data(), pitch_) == 0,
                          field ? "video field 2" : "video field 1");
                },
                r.number);
    }
    template <typename Check>
    void check_sound(const kx_fifo_buffer &buffer, const Recorded &r, Check &check)
    {
        uint32_t samples = static_cast<uint32_t>(buffer.audio[0].size) / 8;
        check(samples > 0, "audio size");
        for (uint32_t s = 0; s < samples && !*r.broken; ++s)
            for (int channel = 0; channel < 16; ++channel) {
                uint32_t value;
                std::memcpy(&value, sample(buffer, s, channel), 4);
                check(value == sample_value(r.number, s, channel), "audio");
            }
    }

    static uint32_t sample_value(uint32_t number, uint32_t s, int channel)
    {
        return number << 16 ^ static_cast<uint32_t>(channel) << 12 ^ (s & 0xfff);
    }
    static kx_fifo_ancpacket packet_of(uint32_t number)
    {
        kx_fifo_ancpacket packet{};
        packet.linenr = 9;
        packet.did = 0x41;
        packet.sdid = 0x07;
        packet.datacount = 8;
        packet.field = 1;
        std::memcpy(packet.data, &number, 4);
        std::memset(packet.data + 4, 0x5a, 4);
        return packet;
    }
    static void block_of(uint32_t number, uint8_t *block)
    {
        std::memcpy(block, "raw ANC block ", 12);
        std::memcpy(block + 12, &number, 4);
    }

    // In DMA mode the record's addresses of the parts moved by DMA are
    // offsets into a host buffer.
    void attach(kx_fifo_buffer &buffer, int direction)
    {
        if (!video_dma_ && !audio_dma_)
            return;
        buffer.dma.addr = reinterpret_cast<char *>(host_[direction].get());
        buffer.dma.size = static_cast<int32_t>(host_bytes_);
    }
    uint8_t *address(const kx_fifo_buffer &buffer, const char *addr, bool dma) const
    {
        if (!dma)
            return reinterpret_cast<uint8_t *>(const_cast<char *>(addr));
        return reinterpret_cast<uint8_t *>(buffer.dma.addr) + reinterpret_cast<uintptr_t>(addr);
    }
    // Every line of the field's picture, with the byte it carries in frame `number`.
    template <typename Visit>
    void each_line(const kx_fifo_buffer &buffer, int field, Visit visit, uint32_t number) const
    {
        uint8_t *part = address(buffer, buffer.video[field].addr, video_dma_);
        for (size_t l = 0; l < lines_[field] && buffer.video[field].size > 0; ++l)
            visit(part + l * pitch_,
                  (number + static_cast<uint32_t>(l) * 3 + static_cast<uint32_t>(field) * 7) &
                      0xff);
    }
    // Mono channel `channel` of sample step `s`: mapped audio is one block
    // interleaved by step (8 stereo streams); moved by DMA, each stream has
    // a part of its own in the host buffer.
    uint8_t *sample(const kx_fifo_buffer &buffer, uint32_t s, int channel) const
    {
        int stream = channel / 2;
        if (!audio_dma_)
            return address(buffer, buffer.audio[0].addr[0], false) + s * 64 + channel * 4;
        const char *part =
            stream < 4 ? buffer.audio[0].addr[stream] : buffer.audio_addr2[0][stream - 4];
        return address(buffer, part, true) + s * 8 + (channel % 2) * 4;
    }

    kx_handle kx_, in_kx_;
    const bool video_dma_, audio_dma_; // the parts that move by DMA
    kx_fifo *out_ = nullptr, *in_ = nullptr;
    size_t host_bytes_ = 0, pitch_ = 0, lines_[2] = {};
    std::vector<uint8_t> line_; // one expected line, kept so a frame checks without allocating
    std::unique_ptr<uint8_t, Free> host_[2];
};

} // namespace kxtest
