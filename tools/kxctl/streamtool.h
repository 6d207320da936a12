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
    struct sigaction previous_{};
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

} // namespace kxctl
