// The board clock.
#include "clock.h"

#include <gst/gst.h>

#include <algorithm>
#include <new>

namespace zaqgst {

namespace {

// Gives GStreamer a system clock subclass that reads its time from a board, and converts times
// between the board and a given clock. GStreamer asks for the internal time through the class
// hook, which returns the highest board reading so far. The conversions use the calibration for a
// board clock and a freshly measured offset for another clock.
struct ZaqBoardClock {
    GstSystemClock parent;
    // GObject runs no C++ constructors or destructors on instance memory, so init builds this
    // pointer in place and finalize destroys it.
    std::shared_ptr<Board> board;
    GstClockTime last; // the time never goes back
};

struct ZaqBoardClockClass {
    GstSystemClockClass parent_class;
};

G_DEFINE_TYPE(ZaqBoardClock, zaq_board_clock, GST_TYPE_SYSTEM_CLOCK)

GstClockTime zaq_board_clock_internal_time(GstClock *clock)
{
    auto *self = reinterpret_cast<ZaqBoardClock *>(clock);
    GstClockTime now = 0;
    GST_OBJECT_LOCK(clock);
    // A failed read, or one not above `last`, repeats the previous time: with `last` at 5000, a
    // reading of 4000 returns 5000.
    if (self->board && self->board->now(&now) && now > self->last)
        self->last = now;
    now = self->last;
    GST_OBJECT_UNLOCK(clock);
    return now;
}

void zaq_board_clock_finalize(GObject *object)
{
    reinterpret_cast<ZaqBoardClock *>(object)->board.~shared_ptr();
    G_OBJECT_CLASS(zaq_board_clock_parent_class)->finalize(object);
}

void zaq_board_clock_class_init(ZaqBoardClockClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = zaq_board_clock_finalize;
    GST_CLOCK_CLASS(klass)->get_internal_time = zaq_board_clock_internal_time;
}

void zaq_board_clock_init(ZaqBoardClock *self)
{
    new (&self->board) std::shared_ptr<Board>();
    self->last = 0;
    GST_OBJECT_FLAG_SET(self, GST_CLOCK_FLAG_CAN_SET_MASTER);
}

// The difference board time minus `clock`'s time, now.
bool offset_now(const Board &board, GstClock *clock, GstClockTimeDiff &offset)
{
    GstClockTime board_now = 0;
    if (!board.now(&board_now))
        return false;
    // With the clock at 1000 and the board at 5000 the offset is 4000, which is added to reach
    // board time and subtracted to leave it.
    offset = GST_CLOCK_DIFF(gst_clock_get_time(clock), board_now);
    return true;
}

// A board clock's time of board time `time` (`forward`) or the reverse: the
// same unless the pipeline slaved the clock to another.
GstClockTime calibrated(GstClock *clock, GstClockTime time, bool forward)
{
    if (!clock)
        return time;
    GstClockTime internal = 0, external = 0, num = 1, den = 1;
    gst_clock_get_calibration(clock, &internal, &external, &num, &den);
    // With internal 100, external 500 and rate 1/1, board time 150 becomes 550 forward, and 550
    // becomes 150 in reverse.
    return forward ? gst_clock_adjust_with_calibration(clock, time, internal, external, num, den)
                   : gst_clock_unadjust_with_calibration(clock, time, internal, external, num, den);
}

} // namespace

GstClock *board_clock_new(const std::shared_ptr<Board> &board, const char *name)
{
    auto *self = static_cast<ZaqBoardClock *>(g_object_new(zaq_board_clock_get_type(), "name", name, nullptr));
    self->board = board;
    // g_object_new returns a floating reference here; sinking it makes the caller the owner.
    gst_object_ref_sink(self);
    return GST_CLOCK(self);
}

bool is_board_clock(GstClock *clock) { return clock && G_TYPE_CHECK_INSTANCE_TYPE(clock, zaq_board_clock_get_type()); }

GstClockTime board_time_of(const Board &board, GstClock *clock, GstClockTime time)
{
    if (!GST_CLOCK_TIME_IS_VALID(time))
        return GST_CLOCK_TIME_NONE;
    if (!clock || is_board_clock(clock))
        return calibrated(clock, time, false);
    GstClockTimeDiff offset = 0;
    if (!offset_now(board, clock, offset))
        return GST_CLOCK_TIME_NONE;
    // The sum is signed so that time 1000 with offset -3000 gives 0 and does not wrap to a huge
    // unsigned value.
    return static_cast<GstClockTime>(std::max<GstClockTimeDiff>(0, static_cast<GstClockTimeDiff>(time) + offset));
}

GstClockTime clock_time_of(const Board &board, GstClock *clock, GstClockTime board_time)
{
    if (!GST_CLOCK_TIME_IS_VALID(board_time))
        return GST_CLOCK_TIME_NONE;
    if (!clock || is_board_clock(clock))
        return calibrated(clock, board_time, true);
    GstClockTimeDiff offset = 0;
    if (!offset_now(board, clock, offset))
        return GST_CLOCK_TIME_NONE;
    return static_cast<GstClockTime>(std::max<GstClockTimeDiff>(0, static_cast<GstClockTimeDiff>(board_time) - offset));
}

} // namespace zaqgst
