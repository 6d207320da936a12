// An element's stream through a jack's FIFO.
#include "stream.h"

#include "clock.h"
#include "elements.h"

namespace zaqgst {

namespace {

// The board's ticks a second: the field rate of the card's video mode.
bool field_rate(kx_handle kx, int &num, int &den)
{
    int fps = 0, interlace = 1, fractional = 0;
    // The outputs are written only after all three queries succeed, so on false the caller keeps
    // its old values. A rate of zero or less counts as a failure, because the rate later serves as
    // a divisor.
    if (kx_query(kx, KX_QUERY_RASTER_FPS, 0, &fps) != KX_OK || fps <= 0 ||
        kx_query(kx, KX_QUERY_RASTER_INTERLACE, 0, &interlace) != KX_OK ||
        kx_query(kx, KX_QUERY_RASTER_DROPFRAME, 0, &fractional) != KX_OK)
        return false;
    // An interlaced raster ticks twice a frame: 25 frames with interlace 2 give 50/1. A fractional
    // rate stays an exact ratio instead of a rounded number: 30 frames, not interlaced, give
    // 30000/1001.
    num = fps * (interlace == 2 ? 2 : 1) * (fractional ? 1000 : 1);
    den = fractional ? 1001 : 1;
    return true;
}

} // namespace

// Works through local variables until the FIFO exists, so an early return drops the board
// reference by itself and leaves is_open() false. A failed open may still have overwritten format_
// and the field rate.
bool Stream::open(GstElement *element, bool output)
{
    // Opening again first gives back the earlier FIFO and its place in the board's stream count.
    close();
    GST_OBJECT_LOCK(element);
    // One copy under the lock gives the whole open a consistent set of properties. The lock must
    // be released before any error is posted, since posting a message takes the same object lock.
    const Settings settings = this->settings;
    GST_OBJECT_UNLOCK(element);
    int result = KX_OK;
    std::shared_ptr<Board> board = Board::open(settings.setup, &result);
    if (!board) {
        GST_ELEMENT_ERROR(element, RESOURCE, OPEN_READ_WRITE,
                          ("Cannot open the board \"%s\": %s", settings.setup.c_str(), result_text(result).c_str()),
                          (nullptr));
        return false;
    }
    if (!board->real_time()) {
        GST_ELEMENT_ERROR(element, RESOURCE, SETTINGS,
                          ("The board's clock does not keep pace with real time (a virtual board with "
                           "ZAQ_VIRTUAL clock=fast?): the elements play and record on the board's clock; use a "
                           "clock that runs (clock=real)"),
                          ("setup \"%s\"", settings.setup.c_str()));
        return false;
    }
    std::string why;
    if ((result = describe_jack(board->kx(), settings.jack, settings.mode, format_, why)) != KX_OK) {
        GST_ELEMENT_ERROR(element, RESOURCE, SETTINGS,
                          ("Jack %d cannot stream: %s: %s", settings.jack, why.c_str(), result_text(result).c_str()),
                          ("video mode property %" G_GINT64_FORMAT, settings.mode));
        return false;
    }
    // The two flags differ here, so the message can name the jack's actual direction as the
    // opposite of `output`.
    if (format_.output != output) {
        GST_ELEMENT_ERROR(element, RESOURCE, SETTINGS,
                          ("Jack %d is an %s; %s needs an %s jack", settings.jack, output ? "input" : "output",
                           GST_OBJECT_NAME(gst_element_get_factory(element)), output ? "output" : "input"),
                          ("%s", format_.text().c_str()));
        return false;
    }
    // Held until open() returns, so that checking the rate, changing the card's mode and counting
    // this stream are one step. Otherwise two streams could both see a count of zero and each set
    // the mode.
    std::lock_guard streams(board->streams_lock());
    if (!field_rate(board->kx(), field_rate_n_, field_rate_d_)) {
        GST_ELEMENT_ERROR(element, RESOURCE, SETTINGS, ("Cannot read the board's video mode"), (nullptr));
        return false;
    }
    // The board ticks at the field rate of the card's mode, and a FIFO
    // plays or records one frame every `fields` ticks. The first stream on
    // the card may take the card to its jack's rate.
    auto rates_agree = [&] {
        // Cross-multiplied to compare fractions exactly. A 25/1 jack with 2 fields matches a 50/1
        // board (50 == 50), while 60/1 with 1 field does not (60 against 50).
        return int64_t{format_.fps_n} * format_.fields * field_rate_d_ == int64_t{field_rate_n_} * format_.fps_d;
    };
    std::string card_why = "which another stream uses";
    // With another stream counted, a new mode would change the tick rate under it, so the mode is
    // left alone. field_rate() must run again after the change, because rates_agree() reads the
    // members it fills. close() does not restore the former mode.
    if (!rates_agree() && board->streams() == 0) {
        if ((result = kx_option_set(board->kx(), KX_OPTION_VIDEOMODE, static_cast<int>(format_.mode))) == KX_OK &&
            field_rate(board->kx(), field_rate_n_, field_rate_d_))
            GST_ELEMENT_INFO(element, RESOURCE, SETTINGS,
                             ("Set the card's video mode to jack %d's, 0x%08x, for its rate", settings.jack,
                              format_.mode),
                             ("%s", format_.text().c_str()));
        else
            card_why = "which refused the jack's: " + result_text(result);
    }
    // Checked again even after a successful mode change, since only the rate read back shows
    // whether the board now ticks as the jack needs.
    if (!rates_agree()) {
        GST_ELEMENT_ERROR(element, RESOURCE, SETTINGS,
                          ("Jack %d's mode runs at %d/%d frames a second, but the board ticks at %d/%d a second "
                           "(the card's video mode, %s): give the card a mode of the jack's rate first (kxctl "
                           "mode 0x%08x, or kx_option_set(KX_OPTION_VIDEOMODE))",
                           settings.jack, format_.fps_n, format_.fps_d, field_rate_n_, field_rate_d_, card_why.c_str(),
                           format_.mode),
                          ("%s", format_.text().c_str()));
        return false;
    }
    result = kx_fifo_init(board->kx(), &fifo_, settings.jack, 0, KX_FIFO_MAPPED, 0, settings.buffers);
    if (result != KX_OK) {
        // close() and is_open() go by this pointer alone, so it must be null after a failed init.
        fifo_ = nullptr;
        GST_ELEMENT_ERROR(element, RESOURCE, OPEN_READ_WRITE,
                          ("Cannot open a FIFO on jack %d: %s", settings.jack, result_text(result).c_str()),
                          ("%s", format_.text().c_str()));
        return false;
    }
    // Counted only once the FIFO exists. close() counts down only when fifo_ is set, which keeps
    // the two in balance.
    ++board->streams();
    std::lock_guard lock(mutex_);
    board_ = board;
    if (!clock_)
        clock_ = board_clock_new(board_, (std::string(GST_ELEMENT_NAME(element)) + "-clock").c_str());
    started_ = false;
    // report_drops() compares totals against these, so a new FIFO starts from zero.
    lost_ = skipped_ = 0;
    GST_INFO_OBJECT(element, "streaming %s", format_.text().c_str());
    return true;
}

void Stream::join(GstElement *element, Exchange::Role role)
{
    GST_OBJECT_LOCK(element);
    exchange = Exchange::of(settings.setup, settings.jack);
    GST_OBJECT_UNLOCK(element);
    // Attached after the object lock is released; the role given here must be the one later passed
    // to leave().
    exchange->attach(role);
}

// Does nothing without a join, and a second call is harmless because the first one clears the
// pointer.
void Stream::leave(Exchange::Role role)
{
    if (exchange)
        exchange->detach(role);
    exchange.reset();
}

// May be called at any time and repeatedly: each resource is released only if present and then
// cleared.
void Stream::close()
{
    std::lock_guard lock(mutex_);
    if (fifo_) {
        if (started_)
            kx_fifo_stop(board_->kx(), fifo_, 0);
        // The FIFO goes before the board reference, because freeing it needs the board's handle.
        kx_fifo_free(board_->kx(), fifo_);
        fifo_ = nullptr;
        std::lock_guard streams(board_->streams_lock());
        --board_->streams();
    }
    started_ = false;
    board_.reset();
    if (clock_) {
        gst_object_unref(clock_);
        clock_ = nullptr;
    }
}

// The caller owns the returned caps. When the filter and the jack have nothing in common the
// result is empty caps, not nullptr.
GstCaps *Stream::caps(GstCaps *filter) const
{
    GstCaps *caps = is_open() ? format_.caps() : nullptr;
    if (!caps)
        caps = template_caps();
    if (!filter)
        return caps;
    // The filter comes first, so the result follows its order of preference. The intersection does
    // not consume its inputs, hence the unref after it.
    GstCaps *result = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(caps);
    return result;
}

// Records the tick and board time of the start as one pair, the anchor from which tick_of() and
// time_of() convert. After a failure started_ stays false, so the call can be repeated and close()
// will not stop a FIFO that never ran.
bool Stream::start(GstElement *element)
{
    if (started_)
        return true;
    int when = 0, high = 0, low = 0;
    int result = kx_fifo_startex(kx(), fifo_, &when, &high, &low, nullptr);
    if (result != KX_OK) {
        GST_ELEMENT_ERROR(element, RESOURCE, FAILED,
                          ("Cannot start the FIFO of jack %d: %s", format_.jack, result_text(result).c_str()),
                          (nullptr));
        return false;
    }
    start_tick_ = static_cast<uint32_t>(when);
    // The clock arrives as two signed halves in microseconds. Each is made unsigned before
    // widening, or a low half with its top bit set would extend its sign over the high half: high
    // 1 and low -1 must give 0x1ffffffff.
    start_time_ = (uint64_t{static_cast<uint32_t>(high)} << 32 | static_cast<uint32_t>(low)) * GST_USECOND;
    started_ = true;
    return true;
}

int64_t Stream::tick_of(GstClockTime time) const
{
    GstClockTimeDiff elapsed = GST_CLOCK_DIFF(start_time_, time);
    // The scaling function takes unsigned values only, so the sign is set aside here and put back
    // on the tick count.
    uint64_t magnitude = static_cast<uint64_t>(elapsed < 0 ? -elapsed : elapsed);
    // Rounded to the nearest tick, then to the nearest frame tick.
    int64_t ticks = static_cast<int64_t>(
        gst_util_uint64_scale_round(magnitude, field_rate_n_, GST_SECOND * static_cast<uint64_t>(field_rate_d_)));
    int64_t tick = start_tick_ + (elapsed < 0 ? -ticks : ticks);
    int64_t fields = format_.fields;
    // Frame ticks are multiples of `fields` counted from tick 0, not from the start tick. At 50/1
    // with 2 fields and start tick 100, a time 60 ms later is tick 103, which becomes 104; 45 ms
    // gives 2.25, so tick 102.
    return (tick + fields / 2) / fields * fields;
}

GstClockTime Stream::time_of(int64_t tick) const
{
    int64_t ticks = tick - start_tick_;
    uint64_t magnitude = gst_util_uint64_scale(static_cast<uint64_t>(ticks < 0 ? -ticks : ticks),
                                               GST_SECOND * static_cast<uint64_t>(field_rate_d_), field_rate_n_);
    // Three ticks after the start at 50/1 are 60 ms. A tick that would lie before time zero gives
    // 0 instead of wrapping round.
    return ticks < 0 ? (start_time_ > magnitude ? start_time_ - magnitude : 0) : start_time_ + magnitude;
}

GstFlowReturn Stream::next_input(GstElement *element, const gint *flushing, kx_fifo_buffer **buffer)
{
    *buffer = nullptr;
    GST_OBJECT_LOCK(element);
    const int timeout_ms = settings.timeout_ms;
    GST_OBJECT_UNLOCK(element);
    // Monotonic time is in microseconds, so 200 ms become 200000. The deadline is fixed before the
    // first attempt and covers the whole call.
    const gint64 give_up = g_get_monotonic_time() + gint64{timeout_ms} * 1000;
    int result = kx_fifo_getbuffer(kx(), fifo_, buffer, nullptr, 0);
    // Without a signal the jack captures nothing: wait for it frame by
    // frame, saying so once, until it returns, the element is stopped or
    // the timeout passes.
    for (bool said = false; result == KX_ERROR_INPUT_VIDEO_NOSIGNAL && !g_atomic_int_get(flushing);) {
        if (timeout_ms > 0 && g_get_monotonic_time() >= give_up) {
            GST_ELEMENT_ERROR(element, RESOURCE, READ,
                              ("Jack %d has had no signal for %d ms", format_.jack, timeout_ms),
                              ("property timeout; 0 waits for ever"));
            return GST_FLOW_ERROR;
        }
        // The flag lives for one call, so a signal lost again in a later call is announced again.
        if (!said)
            GST_ELEMENT_WARNING(element, RESOURCE, READ, ("Jack %d has no signal", format_.jack), ("waiting for it"));
        said = true;
        // Paces the loop; without this wait it would spin on the FIFO.
        kx_fifo_vsyncwait(kx(), fifo_);
        result = kx_fifo_getbuffer(kx(), fifo_, buffer, nullptr, 0);
    }
    // Tested before the result, so stopping the element is never reported as a read error. A frame
    // already fetched goes back to the FIFO, because the caller gets none.
    if (g_atomic_int_get(flushing)) {
        if (*buffer)
            kx_fifo_putbuffer(kx(), fifo_, *buffer, nullptr);
        *buffer = nullptr;
        return GST_FLOW_FLUSHING;
    }
    if (result != KX_OK || !*buffer) {
        GST_ELEMENT_ERROR(element, RESOURCE, READ,
                          ("Jack %d gives no frame: %s", format_.jack, result_text(result).c_str()), (nullptr));
        return GST_FLOW_ERROR;
    }
    return GST_FLOW_OK;
}

GstClockTime Stream::running_time_of(GstElement *element, const kx_fifo_buffer &buffer) const
{
    uint64_t clock = uint64_t{static_cast<uint32_t>(buffer.clock_high)} << 32 | static_cast<uint32_t>(buffer.clock_low);
    // A clock of zero is taken as no stamp, and the time is then worked out from the tick, which
    // needs the anchor set by start().
    GstClockTime board_time = clock ? clock * GST_USECOND : time_of(buffer.tick);
    GstClock *pipeline = GST_ELEMENT_CLOCK(element);
    if (!pipeline)
        return GST_CLOCK_TIME_NONE;
    GstClockTime at = clock_time_of(board(), pipeline, board_time);
    GstClockTime base_time = gst_element_get_base_time(element);
    // With a base time of 10 s, a frame at 12 s gets 2 s. One before the base time, or whose
    // conversion failed, gets 0.
    return GST_CLOCK_TIME_IS_VALID(at) && at > base_time ? at - base_time : 0;
}

void Stream::report_drops(GstElement *element, uint64_t skipped, GstClockTime running_time, GstClockTime duration)
{
    kx_stream_stats stats{};
    stats.size = sizeof stats;
    if (kx_fifo_stats(kx(), fifo_, &stats) != KX_OK)
        return;
    uint64_t lost = stats.dropped + stats.repeated;
    // Both sides are running totals, so messages go out only when one has changed since the last
    // report.
    if (lost == lost_ && skipped == skipped_)
        return;
    lost_ = lost;
    skipped_ = skipped;
    GstStructure *s =
        gst_structure_new("zaqoem-qos", "frames", G_TYPE_UINT64, stats.frames, "dropped", G_TYPE_UINT64, stats.dropped,
                          "repeated", G_TYPE_UINT64, stats.repeated, "skipped", G_TYPE_UINT64, skipped, nullptr);
    gst_element_post_message(element, gst_message_new_element(GST_OBJECT(element), s));
    GstMessage *qos =
        gst_message_new_qos(GST_OBJECT(element), TRUE, running_time, GST_CLOCK_TIME_NONE, running_time, duration);
    // The QoS drop count is the sum of all losses: 2 dropped, 1 repeated and 4 skipped give 7.
    gst_message_set_qos_stats(qos, GST_FORMAT_BUFFERS, stats.frames, lost + skipped);
    gst_element_post_message(element, qos);
}

GstStructure *Stream::stats() const
{
    // Keeps close() from freeing the FIFO while its statistics are read.
    std::lock_guard lock(mutex_);
    kx_stream_stats stats{};
    stats.size = sizeof stats;
    if (!fifo_ || kx_fifo_stats(board_->kx(), fifo_, &stats) != KX_OK)
        return nullptr;
    // The caller owns the structure. Each value must have the width its GType names, since the
    // variable arguments are read by those types up to the closing nullptr.
    return gst_structure_new("zaqoem-stats", "jack", G_TYPE_INT, stats.jack, "input", G_TYPE_BOOLEAN, stats.input != 0,
                             "frames", G_TYPE_UINT64, stats.frames, "dropped", G_TYPE_UINT64, stats.dropped, "repeated",
                             G_TYPE_UINT64, stats.repeated, "late", G_TYPE_UINT64, stats.late, "buffered", G_TYPE_INT,
                             stats.buffered, "buffers", G_TYPE_INT, stats.buffers, "dma-bytes", G_TYPE_UINT64,
                             stats.dma_bytes, "dma-ns", G_TYPE_UINT64, stats.dma_ns, "last-dma-ns", G_TYPE_UINT64,
                             stats.last_dma_ns, "tick", G_TYPE_UINT64, stats.tick, nullptr);
}

} // namespace zaqgst
