// The live status line of a stream (its statistics as the library keeps
// them, and the timecode): rewritten in place on a terminal, one line per
// update otherwise, or one JSON object per line.
#pragma once

#include <zaqoem.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kxctl {

struct StreamStatus {
    kx_stream_stats stats{}; // as the stream's statistics call reported them
    bool has_timecode = false;
    uint32_t timecode = 0;
    bool signal = true; // an input sees a signal
};

// Reads the stream's statistics into `status.stats`; KX_OK or the call's
// error (the record then stays as it was).
int read_stats(kx_handle kx, kx_fifo *fifo, StreamStatus &status);
int read_stats(kx_handle kx, kx_queue *queue, StreamStatus &status);
int read_stats(kx_handle kx, kx_direct_handle direct, StreamStatus &status);

// "frames 20  drop 0  rep 0  late 0  buf 4/8", then the DMA time a frame
// when there was any ("dma 0.40 ms"), the timecode ("tc 00:00:00:19") and
// a missing signal: short enough for an 80-column terminal.
std::string status_text(const StreamStatus &status);
// The same as the members of a JSON object, without its braces, and as the
// object itself.
std::string status_json_members(const StreamStatus &status);
std::string status_json(const StreamStatus &status);
// One stream as a member of a streaming command's JSON object:
// "output":{"jack":0,...} or "input":{"jack":1,...}.
std::string stream_json_member(bool input, int jack, const StreamStatus &status);
// The object every streaming command prints: {"elapsed":S, then the members}.
std::string stream_json(double elapsed, const std::string &members);

// `text` cut to `columns`, at the last gap of two spaces that fits.
std::string fit_line(const std::string &text, size_t columns);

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

// The live line of one stream on `jack`.
class StatusLine {
public:
    StatusLine(FILE *out, bool json, bool input, int jack);
    // Shows the status, at most a few times a second.
    void update(const StreamStatus &status);
    // Shows the final status and ends the line.
    void finish(const StreamStatus &status);

private:
    void write(const StreamStatus &status);

    bool json_;
    bool input_;
    int jack_;
    LiveLine line_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    bool shown_ = false;
    std::string written_; // the last status written
};

} // namespace kxctl
