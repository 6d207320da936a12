/*
 * Turns stream counters into a live status display. read_stats() fills a StreamStatus from a fifo,
 * queue or direct stream, and status_text() or the JSON functions format it. StatusLine chooses
 * between the two forms and passes the result to LiveLine, which rewrites one terminal line or
 * prints separate lines. Callers may update as often as they like, since LiveLine limits the rate,
 * but must call finish() at the end so that the final figures are shown and the line is closed.
 */
#include "streamstatus.h"

#include <zaqoem.h>

#include <algorithm>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kxctl {

namespace {

std::string timecode_text(uint32_t timecode)
{
    char text[KX_TIMECODE_TEXTSIZE] = {};
    kx_tc2asc(nullptr, timecode, text, sizeof text);
    return text;
}

// A terminal is redrawn ten times a second; a log or a pipe gets a line a second.
std::chrono::milliseconds interval(bool tty) { return std::chrono::milliseconds(tty ? 100 : 1000); }

// Shared by the three read_stats() overloads, which differ only in the handle and the library
// call. The structure states its own size before the call. On failure the previous figures stay in
// status; timecode and signal are not touched in either case.
template <typename Stream, typename Read>
int read_into(kx_handle kx, Stream stream, StreamStatus &status, Read read)
{
    kx_stream_stats stats{};
    stats.size = sizeof stats;
    int result = read(kx, stream, &stats);
    if (result == KX_OK)
        status.stats = stats;
    return result;
}

std::string number(uint64_t value) { return std::to_string(value); }

// The columns of the terminal, 80 when it does not say.
size_t terminal_columns(FILE *out)
{
    struct winsize size {};
    if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace

int read_stats(kx_handle kx, kx_fifo *fifo, StreamStatus &status) { return read_into(kx, fifo, status, kx_fifo_stats); }

int read_stats(kx_handle kx, kx_queue *queue, StreamStatus &status)
{
    return read_into(kx, queue, status, kx_queue_stats);
}

int read_stats(kx_handle kx, kx_direct_handle direct, StreamStatus &status)
{
    return read_into(kx, direct, status, kx_direct_stats);
}

// Builds the readable line. Two blanks separate the fields and occur nowhere inside one, which
// fit_line() relies on to cut between them. StatusLine::finish() also compares this text to see
// whether anything changed.
std::string status_text(const StreamStatus &status)
{
    const kx_stream_stats &s = status.stats;
    std::string text = "frames " + number(s.frames) + "  drop " + number(s.dropped) + "  rep " + number(s.repeated) +
                       "  late " + number(s.late) + "  buf " + std::to_string(s.buffered) + "/" +
                       std::to_string(s.buffers);
    if (s.dma_bytes) {
        char dma[48];
        // Average transfer time per frame: 500,000,000 ns over 250 frames shows as 2.00 ms. Before
        // the first frame it shows 0.00 instead of dividing by zero.
        std::snprintf(dma, sizeof dma, "  dma %.2f ms", s.frames ? double(s.dma_ns) / double(s.frames) / 1e6 : 0.0);
        text += dma;
    }
    if (status.has_timecode)
        text += "  tc " + timecode_text(status.timecode);
    if (!status.signal)
        text += "  no signal";
    return text;
}

// Leaves out the braces so that callers can put members of their own in front, as
// stream_json_member() does with the jack. Transfer times are raw totals here, not averages.
std::string status_json_members(const StreamStatus &status)
{
    const kx_stream_stats &s = status.stats;
    std::string text = "\"frames\":" + number(s.frames) + ",\"dropped\":" + number(s.dropped) +
                       ",\"repeated\":" + number(s.repeated) + ",\"late\":" + number(s.late) +
                       ",\"buffered\":" + std::to_string(s.buffered) + ",\"buffers\":" + std::to_string(s.buffers) +
                       ",\"dma_bytes\":" + number(s.dma_bytes) + ",\"dma_ns\":" + number(s.dma_ns) +
                       ",\"last_dma_ns\":" + number(s.last_dma_ns) + ",\"tick\":" + number(s.tick);
    if (status.has_timecode)
        text += ",\"timecode\":\"" + timecode_text(status.timecode) + "\"";
    if (!status.signal)
        text += ",\"signal\":false";
    return text;
}

std::string status_json(const StreamStatus &status) { return "{" + status_json_members(status) + "}"; }

std::string stream_json_member(bool input, int jack, const StreamStatus &status)
{
    return std::string(input ? "\"input\"" : "\"output\"") + ":{\"jack\":" + std::to_string(jack) + "," +
           status_json_members(status) + "}";
}

// Wraps ready-made members into one object, such as {"elapsed":2.0,"output":{"jack":0,...}}.
// members must not be empty, since a comma precedes it.
std::string stream_json(double elapsed, const std::string &members)
{
    char head[48];
    std::snprintf(head, sizeof head, "{\"elapsed\":%.1f", elapsed);
    return head + ("," + members) + "}";
}

std::string fit_line(const std::string &text, size_t columns)
{
    if (text.size() <= columns)
        return text;
    // Finds the last gap that starts within the limit: "frames 10  drop 0" cut to 12 columns
    // becomes "frames 10". Without a gap, or with one only at the very start, the text is cut hard
    // at the limit.
    size_t gap = text.rfind("  ", columns);
    return text.substr(0, gap == std::string::npos || gap == 0 ? columns : gap);
}

// Rewriting in place needs a real terminal and a caller that did not ask for lines.
LiveLine::LiveLine(FILE *out, bool lines) : out_(out), in_place_(!lines && isatty(fileno(out)) == 1) {}

// The first call is always due; later ones wait for the interval since the last show().
bool LiveLine::due() const { return !shown_ || std::chrono::steady_clock::now() - last_ >= interval(in_place_); }

void LiveLine::show(const std::string &text)
{
    last_ = std::chrono::steady_clock::now();
    shown_ = true;
    if (!in_place_) {
        std::fprintf(out_, "%s\n", text.c_str());
    } else {
        // A line rewritten in place must not wrap: it is cut before the
        // last column, at a gap between two fields.
        std::string padded = fit_line(text, terminal_columns(out_) - 1);
        // Blanks cover the rest of a longer line shown before. After 60 characters a text of 50 is
        // padded to 60, and width_ then becomes 50, so the padding is not carried on.
        if (padded.size() < width_)
            padded.append(width_ - padded.size(), ' ');
        width_ = std::min(text.size(), padded.size());
        std::fprintf(out_, "\r%s", padded.c_str());
    }
    // Needed because a line rewritten in place has no newline that could flush it.
    std::fflush(out_);
}

void LiveLine::end()
{
    // Moves off the rewritten line so that later output starts on a fresh one; separate lines
    // already end with their newline.
    if (in_place_ && shown_)
        std::fputc('\n', out_);
    std::fflush(out_);
}

// json is passed on as the wish for separate lines, so JSON is never rewritten in place, even on a
// terminal.
StatusLine::StatusLine(FILE *out, bool json, bool input, int jack)
    : json_(json), input_(input), jack_(jack), line_(out, json)
{
}

void StatusLine::update(const StreamStatus &status)
{
    // An update that comes too early is dropped, not saved; the next one due brings newer figures.
    if (line_.due())
        write(status);
}

void StatusLine::finish(const StreamStatus &status)
{
    // Shows the final figures regardless of the interval, unless the last output already had them.
    // The comparison uses the readable text in JSON mode too, so a change in a JSON-only value
    // such as tick adds no line.
    if (!shown_ || written_ != status_text(status))
        write(status);
    line_.end();
}

void StatusLine::write(const StreamStatus &status)
{
    shown_ = true;
    written_ = status_text(status);
    if (!json_) {
        line_.show(written_);
        return;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    line_.show(stream_json(elapsed, stream_json_member(input_, jack_, status)));
}

} // namespace kxctl
