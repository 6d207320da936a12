// One element's stream: the board, the jack's format and its FIFO, the
// clock the element provides, and the board's drop count turned into QoS
// messages.
#pragma once

#include "board.h"
#include "exchange.h"
#include "settings.h"

#include <gst/gst.h>

#include <memory>
#include <mutex>

namespace zaqgst {

class Stream {
public:
    ~Stream() { close(); }

    Settings settings; // the element's properties, under its object lock
    // Where the element meets the other kind (video, audio) on its jack;
    // set between start and stop.
    std::shared_ptr<Exchange> exchange;
    // Joins the exchange of the settings' board and jack as `role`.
    void join(GstElement *element, Exchange::Role role);
    void leave(Exchange::Role role);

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
    // The board's ticks a second.
    int rate_n() const { return field_rate_n_; }
    int rate_d() const { return field_rate_d_; }

    // The next captured frame of an input, waiting for a lost signal frame
    // by frame (warning once) until it returns or `*flushing` is set;
    // GST_FLOW_FLUSHING then, an element error on failure.
    GstFlowReturn next_input(GstElement *element, const gint *flushing, kx_fifo_buffer **buffer);
    // The running time (of `element`'s pipeline clock) of the tick a
    // captured buffer was taken at.
    GstClockTime running_time_of(GstElement *element, const kx_fifo_buffer &buffer) const;

    // Reads the stream's statistics and posts a "zaqoem-qos" element
    // message and a QoS message when the board dropped or repeated frames
    // or the element skipped some (`skipped`: frames it did not hand over
    // because their tick had passed).
    void report_drops(GstElement *element, uint64_t skipped, GstClockTime running_time, GstClockTime duration);
    // The statistics record as a "zaqoem-stats" structure; nullptr while no
    // FIFO is open. Any thread may ask.
    GstStructure *stats() const;

private:
    std::shared_ptr<Board> board_;
    GstClock *clock_ = nullptr;
    kx_fifo *fifo_ = nullptr;
    JackFormat format_;
    bool started_ = false;
    int64_t start_tick_ = 0;
    GstClockTime start_time_ = 0;              // board time of the start tick
    int field_rate_n_ = 50, field_rate_d_ = 1; // board ticks a second
    uint64_t lost_ = 0, skipped_ = 0;          // as last reported
    mutable std::mutex mutex_;                 // the FIFO's life against stats()
};

} // namespace zaqgst
