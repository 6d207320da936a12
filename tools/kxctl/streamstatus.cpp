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
