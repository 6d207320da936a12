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

} // namespace

std::string status_text(const StreamStatus &status)
{
    std::string text = "frames " + std::to_string(status.frames) + "  dropped " + std::to_string(status.dropped) +
                       "  underruns " + std::to_string(status.underruns) + "  queued " +
                       std::to_string(status.queued);
    if (status.has_timecode)
        text += "  timecode " + timecode_text(status.timecode);
    return text;
}

std::string status_json(const StreamStatus &status)
{
    std::string text = "{\"frames\":" + std::to_string(status.frames) + ",\"dropped\":" +
                       std::to_string(status.dropped) + ",\"underruns\":" + std::to_string(status.underruns) +
                       ",\"queued\":" + std::to_string(status.queued);
    if (status.has_timecode)
        text += ",\"timecode\":\"" + timecode_text(status.timecode) + "\"";
    return text + "}";
}

StatusLine::StatusLine(FILE *out, bool json) : out_(out), json_(json), tty_(isatty(fileno(out)) == 1) {}

void StatusLine::update(const StreamStatus &status)
{
    auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < interval(tty_ && !json_))
        return;
    last_ = now;
    shown_ = true;
    write(status);
}

void StatusLine::finish(const StreamStatus &status)
{
    if (!shown_ || written_ != status_text(status))
        write(status);
    if (tty_ && !json_)
        std::fputc('\n', out_);
    std::fflush(out_);
}

void StatusLine::write(const StreamStatus &status)
{
    written_ = status_text(status);
    if (json_ || !tty_) {
        std::fprintf(out_, "%s\n", (json_ ? status_json(status) : status_text(status)).c_str());
    } else {
        std::string text = status_text(status);
        size_t width = text.size();
        if (width < width_)
            text.append(width_ - width, ' ');
        width_ = width;
        std::fprintf(out_, "\r%s", text.c_str());
    }
    std::fflush(out_);
}

} // namespace kxctl
