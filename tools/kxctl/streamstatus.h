// The live status line of a stream (frames, drops, underruns, items queued,
// timecode): rewritten in place on a terminal, one line per update
// otherwise, or one JSON object per line.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kxctl {

struct StreamStatus {
    uint64_t frames = 0;
    uint32_t dropped = 0;
    uint32_t underruns = 0;
    int queued = 0;
    bool has_timecode = false;
    uint32_t timecode = 0;
};

std::string status_text(const StreamStatus &status);
std::string status_json(const StreamStatus &status);

// A line shown live: rewritten in place on a terminal, ten times a second;
// a log or a pipe gets a line a second; with `lines` (JSON) every shown text
// is a line of its own.
class LiveLine {
public:
    LiveLine(FILE *out, bool lines);
    // Whether a new text is due (always before the first one).
    bool due() const;
    void show(const std::string &text);
    // Ends the line on a terminal.
    void end();

private:
    FILE *out_;
    bool in_place_;
    size_t width_ = 0; // of the text on the terminal, to blank what a shorter one leaves
    std::chrono::steady_clock::time_point last_{};
    bool shown_ = false;
};

class StatusLine {
public:
    StatusLine(FILE *out, bool json);
    // Shows the status, at most a few times a second.
    void update(const StreamStatus &status);
    // Shows the final status and ends the line.
    void finish(const StreamStatus &status);

private:
    void write(const StreamStatus &status);

    bool json_;
    LiveLine line_;
    bool shown_ = false;
    std::string written_; // the last status written
};

} // namespace kxctl
