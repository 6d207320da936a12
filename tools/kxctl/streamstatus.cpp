#include "streamstatus.h"

#include <zaqoem.h>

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

} // namespace

int read_stats(kx_handle kx, kx_fifo *fifo, StreamStatus &status)
{
    return read_into(kx, fifo, status, kx_fifo_stats);
}

int read_stats(kx_handle kx, kx_queue *queue, StreamStatus &status)
{
    return read_into(kx, queue, status, kx_queue_stats);
}

int read_stats(kx_handle kx, kx_direct_handle direct, StreamStatus &status)
{
    return read_into(kx, direct, status, kx_direct_stats);
}

std::string status_text(const StreamStatus &status)
{
    const kx_stream_stats &s = status.stats;
    std::string text = "frames " + number(s.frames) + "  dropped " + number(s.dropped) + "  repeated " +
                       number(s.repeated) + "  late " + number(s.late) + "  buffered " +
                       std::to_string(s.buffered) + "/" + std::to_string(s.buffers);
    if (s.dma_bytes) {
        char dma[96];
        std::snprintf(dma, sizeof dma, "  dma %.1f MB, %.2f ms/frame", double(s.dma_bytes) / 1e6,
                      s.frames ? double(s.dma_ns) / double(s.frames) / 1e6 : 0.0);
        text += dma;
    }
    if (status.has_timecode)
        text += "  timecode " + timecode_text(status.timecode);
    if (!status.signal)
        text += "  no signal";
    return text;
}

std::string status_json_members(const StreamStatus &status)
{
    const kx_stream_stats &s = status.stats;
    std::string text = "\"frames\":" + number(s.frames) + ",\"dropped\":" + number(s.dropped) +
                       ",\"repeated\":" + number(s.repeated) + ",\"late\":" + number(s.late) +
                       ",\"buffered\":" + std::to_string(s.buffered) + ",\"buffers\":" +
                       std::to_string(s.buffers) + ",\"dma_bytes\":" + number(s.dma_bytes) +
                       ",\"dma_ns\":" + number(s.dma_ns) + ",\"last_dma_ns\":" + number(s.last_dma_ns) +
                       ",\"tick\":" + number(s.tick);
    if (status.has_timecode)
        text += ",\"timecode\":\"" + timecode_text(status.timecode) + "\"";
    if (!status.signal)
        text += ",\"signal\":false";
    return text;
}

std::string status_json(const StreamStatus &status) { return "{" + status_json_members(status) + "}"; }

LiveLine::LiveLine(FILE *out, bool lines) : out_(out), in_place_(!lines && isatty(fileno(out)) == 1) {}

bool LiveLine::due() const { return !shown_ || std::chrono::steady_clock::now() - last_ >= interval(in_place_); }

void LiveLine::show(const std::string &text)
{
    last_ = std::chrono::steady_clock::now();
    shown_ = true;
    if (!in_place_) {
        std::fprintf(out_, "%s\n", text.c_str());
    } else {
        std::string padded = text;
        if (padded.size() < width_)
            padded.append(width_ - padded.size(), ' ');
        width_ = text.size();
        std::fprintf(out_, "\r%s", padded.c_str());
    }
    std::fflush(out_);
}

void LiveLine::end()
{
    if (in_place_ && shown_)
        std::fputc('\n', out_);
    std::fflush(out_);
}

StatusLine::StatusLine(FILE *out, bool json) : json_(json), line_(out, json) {}

void StatusLine::update(const StreamStatus &status)
{
    if (line_.due())
        write(status);
}

void StatusLine::finish(const StreamStatus &status)
{
    if (!shown_ || written_ != status_text(status))
        write(status);
    line_.end();
}

void StatusLine::write(const StreamStatus &status)
{
    shown_ = true;
    written_ = status_text(status);
    line_.show(json_ ? status_json(status) : written_);
}

} // namespace kxctl
