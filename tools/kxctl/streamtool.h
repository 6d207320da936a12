// What the streaming subcommands (queue, direct) share: their options, the
// frame files and the dispatch of their two actions.
#pragma once

#include "kxctl.h"

#include <cstdio>
#include <memory>
#include <signal.h>

namespace kxctl {

struct StreamOptions {
    const char *target = nullptr; // the file, or "pattern"
    long long frames = -1;        // --frames N, -1 when not given
    bool json = false;            // --json
};

using StreamAction = int (*)(Context &context, kx_handle kx, const StreamOptions &options);

struct StreamCommand {
    const char *family;  // "queue"
    const char *actions; // "play FILE|pattern, record FILE", for the usage error
    const char *out_name;
    StreamAction out;
    const char *in_name;
    StreamAction in;
};

// FAMILY ACTION FILE [--frames N] [--json]: parses, opens the board and runs
// the action.
int run_stream_command(Context &context, int argc, char **argv, const StreamCommand &command);

// While it lives, Ctrl-C (SIGINT) asks the streaming loop to end instead of
// killing the process: every streaming command then ends its stream
// cleanly, prints its final status line and exits 0.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;

private:
    struct sigaction previous_ {};
};
// Whether Ctrl-C came since the guard was made.
bool interrupted();

struct FileCloser {
    void operator()(FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Opens `path`; reports a failure ("kxctl: FAILURE PATH: reason") and
// returns nothing.
File open_file(Context &context, const char *path, const char *mode, const char *failure);

// Reads the next raw frame of `bytes` from `file`: true with a whole frame,
// false at the end of the file. A file that ends inside a frame, or holds
// no frame at all, is reported ("kxctl: WHAT: PATH ends 283 bytes into
// frame 24; a frame is 829440 bytes") and sets `exit` to kExitFailed.
bool read_frame(Context &context, const char *what, const char *path, FILE *file, uint8_t *frame, size_t bytes,
                uint64_t index, int &exit);
// Writes a raw frame; a failed write is reported with its reason and gives
// kExitFailed.
int write_frame(Context &context, const char *what, const char *path, FILE *file, const uint8_t *frame, size_t bytes);
// Flushes a written file: kExitOk, or kExitFailed reported with the reason.
int finish_file(Context &context, const char *what, const char *path, FILE *file);

// The timecode word of frame `index` counted from 00:00:00:00 at `fps`
// frames a second (25 when unknown), non-drop, as kx_frames2tc counts.
uint32_t frame_timecode(uint64_t index, int fps);

} // namespace kxctl
