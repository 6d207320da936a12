// What zaqsink and zaqsrc share: one open handle per setup string in the
// process (a card is held by one open device at a time, so both elements
// of a loopback pipeline stream through the same handle), what a jack
// streams as GStreamer caps, and the FIFO buffer's picture as field lines.
#pragma once

#include "format.h"

#include <zaqoem.h>

#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace zaqgst {

class Board {
public:
    // The board of `setup`, opened on first use; nullptr with *result set
    // when it cannot be opened.
    static std::shared_ptr<Board> open(const std::string &setup, int *result);
    ~Board();
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;

    kx_handle kx() const { return kx_; }
    // The board clock now, in nanoseconds (its 64-bit clock counts
    // microseconds); false when it cannot be read.
    bool now(GstClockTime *time) const;

    // The board clock keeps pace with real time (a virtual clock that
    // moves only when a request waits does not); measured at open.
    bool real_time() const { return real_time_; }

    // The FIFOs the process's elements have open on the card, counted
    // under the board's lock (Stream::open sets the card's rate only for
    // the first).
    std::mutex &streams_lock() { return streams_mutex_; }
    int &streams() { return streams_; }

private:
    explicit Board(kx_handle kx) : kx_(kx) {}
    kx_handle kx_;
    bool real_time_ = true;
    std::mutex streams_mutex_;
    int streams_ = 0;
};

// The video a jack streams through its FIFO.
struct JackFormat {
    int jack = 0;
    bool output = false;
    uint32_t mode = 0;
    uint32_t width = 0, height = 0;
    int fps_n = 25, fps_d = 1;
    bool interleaved = false; // two fields woven into each frame
    bool field1_odd = false;  // the first field holds the odd lines
    int fields = 1;           // board ticks per frame
    uint32_t bits = 8;
    bool rgb = false;
    Packing packing;

    // Fixed caps of the jack's video; nullptr when the FIFO cannot carry
    // its mode.
    GstCaps *caps() const;
    GstClockTime frame_duration() const;
    // 576 lines or fewer: BT.601 colour and a 4:3 picture; above: 16:9.
    bool standard_definition() const { return height <= 576; }
    // Whole frames a second, rounded up (30 for 30000/1001).
    uint32_t nominal_fps() const { return static_cast<uint32_t>((fps_n + fps_d - 1) / fps_d); }
    // "jack 0 (output): mode 0x00000000, 720x576 at 25/1, interlaced"
    std::string text() const;
};

// Sets the jack's video mode when `mode` is not negative, then reads what
// it streams. On failure *why says what went wrong.
int describe_jack(kx_handle kx, int jack, int64_t mode, JackFormat &format, std::string &why);

// The picture parts of a FIFO buffer (mapped mode) as field lines, each
// field checked to hold its lines; false when it does not.
bool field_lines(const JackFormat &format, const kx_fifo_buffer &buffer, FieldLines &lines);

// The audio block of a FIFO buffer (mapped mode), its sample steps of
// kFifoAudioChannels samples; nullptr when it has none.
int32_t *fifo_audio(const kx_fifo_buffer &buffer, size_t &samples);

// The GStreamer error text of a library result: "KX_ERROR_... (n)".
std::string result_text(int result);

} // namespace zaqgst
