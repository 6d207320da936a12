// One element's stream: the board, the jack's format and its FIFO, the
// clock the element provides, and the board's drop count turned into QoS
// messages.
#pragma once

#include "board.h"
#include "settings.h"

#include <gst/gst.h>

#include <memory>

namespace zaqgst {

class Stream {
public:
    ~Stream() { close(); }

    Settings settings; // the element's properties, under its object lock

    // Opens the board and a FIFO on the settings' jack, which must be an
    // output (`output`) or an input; posts an element error and returns
    // false when it cannot.
    bool open(GstElement *element, bool output);
    // Stops and frees the FIFO; the board stays open while a clock uses it.
    void close();
    bool is_open() const { return fifo_ != nullptr; }

    kx_handle kx() const { return board_->kx(); }
    kx_fifo *fifo() const { return fifo_; }
    const Board &board() const { return *board_; }
    const JackFormat &format() const { return format_; }
    // The clock the element provides; nullptr before the first open.
    GstClock *clock() const { return clock_; }
    // The jack's caps once open (before: what any jack can carry), cut to
    // `filter` when there is one.
    GstCaps *caps(GstCaps *filter) const;

    // Starts the FIFO (once); false when the board refuses.
    bool start(GstElement *element);
    bool started() const { return started_; }
    // The frame tick nearest to board time `time` (the FIFO must run).
    int64_t tick_of(GstClockTime time) const;
    // The board time of `tick`.
    GstClockTime time_of(int64_t tick) const;

    // Reads the FIFO's count of frames dropped or repeated by the board
    // and posts a "zaqoem-qos" element message and a QoS message when it
    // grew or `late` did.
    void report_drops(GstElement *element, uint64_t frames, uint64_t late, GstClockTime running_time,
                      GstClockTime duration);

private:
    std::shared_ptr<Board> board_;
    GstClock *clock_ = nullptr;
    kx_fifo *fifo_ = nullptr;
    JackFormat format_;
    bool started_ = false;
    int64_t start_tick_ = 0;
    GstClockTime start_time_ = 0; // board time of the start tick
    int field_rate_n_ = 50, field_rate_d_ = 1; // board ticks a second
    uint64_t dropped_ = 0, late_ = 0;
};

} // namespace zaqgst
