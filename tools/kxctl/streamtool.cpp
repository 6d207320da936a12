/*
 * Takes a streaming subcommand from its command line to an exit code and supplies helpers for its
 * two actions. run_stream_command parses the options, opens the board, installs the SIGINT guard,
 * calls the output or input action and then closes the board. The guard's handler sets one
 * process-wide flag, which interrupted() reads and each new guard clears, so guards must not
 * overlap. The file helpers print their own failures to stderr, which leaves the caller only the
 * result to pass on.
 */
#include "streamtool.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace kxctl {

namespace {

// This type can be written from a signal handler; ending the stream itself is left to normal code
// that polls the flag.
volatile sig_atomic_t interrupt_seen = 0;

void on_interrupt(int) { interrupt_seen = 1; }

int parse_options(Context &context, int argc, char **argv, const StreamCommand &command, StreamOptions &options)
{
    const std::string family = command.family;
    if (argc < 3)
        return usage_error(context, family + " takes an action and a file: " + command.actions);
    options.target = argv[2];
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) {
            options.json = true;
        } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            // An explicit negative count is refused because -1 stands for "not given". A trailing
            // --frames without a value fails the test above and is reported as an unknown option.
            if (!parse_number(argv[++i], options.frames) || options.frames < 0)
                return usage_error(context, std::string("bad frame count ") + argv[i]);
        } else {
            return usage_error(context, "unknown " + family + " option " + argv[i]);
        }
    }
    return kExitOk;
}

} // namespace

int run_stream_command(Context &context, int argc, char **argv, const StreamCommand &command)
{
    StreamOptions options;
    if (int exit = parse_options(context, argc, argv, command, options))
        return exit;
    // argv[1] is known to exist here, since parse_options refuses fewer than three arguments.
    const bool out = std::strcmp(argv[1], command.out_name) == 0;
    if (!out && std::strcmp(argv[1], command.in_name) != 0)
        return usage_error(context, std::string("unknown ") + command.family + " action " + argv[1]);
    kx_handle kx = open_board(context);
    if (!kx)
        return kExitFailed;
    // The guard outlives kx_close below, so Ctrl-C cannot kill the process while the board is
    // being closed.
    InterruptGuard guard;
    int exit = (out ? command.out : command.in)(context, kx, options);
    kx_close(kx);
    return exit;
}

InterruptGuard::InterruptGuard()
{
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    // SA_RESTART stays unset, so a blocked system call can return early with EINTR.
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous_);
    interrupt_seen = 0;
}

InterruptGuard::~InterruptGuard() { sigaction(SIGINT, &previous_, nullptr); }

bool interrupted() { return interrupt_seen != 0; }

File open_file(Context &context, const char *path, const char *mode, const char *failure)
{
    File file(std::fopen(path, mode));
    if (!file)
        std::fprintf(stderr, "%s: %s %s: %s\n", context.program, failure, path, std::strerror(errno));
    return file;
}

bool read_frame(Context &context, const char *what, const char *path, FILE *file, uint8_t *frame, size_t bytes,
                uint64_t index, int &exit)
{
    const size_t got = std::fread(frame, 1, bytes, file);
    if (got == bytes)
        return true;
    // A clean end after at least one frame matches no branch and leaves `exit` alone. With
    // 100-byte frames, a 250-byte file gives frames 0 and 1, then reports 50 bytes into frame 2.
    if (std::ferror(file)) {
        std::fprintf(stderr, "%s: %s: cannot read %s: %s\n", context.program, what, path, std::strerror(errno));
        exit = kExitFailed;
    } else if (got == 0 && index == 0) {
        std::fprintf(stderr, "%s: %s: %s holds no frame; a frame is %zu bytes\n", context.program, what, path, bytes);
        exit = kExitFailed;
    } else if (got != 0) {
        std::fprintf(stderr, "%s: %s: %s ends %zu bytes into frame %llu; a frame is %zu bytes\n", context.program, what,
                     path, got, static_cast<unsigned long long>(index), bytes);
        exit = kExitFailed;
    }
    return false;
}

int write_frame(Context &context, const char *what, const char *path, FILE *file, const uint8_t *frame, size_t bytes)
{
    if (std::fwrite(frame, 1, bytes, file) == bytes)
        return kExitOk;
    std::fprintf(stderr, "%s: %s: cannot write %s: %s\n", context.program, what, path, std::strerror(errno));
    return kExitFailed;
}

int finish_file(Context &context, const char *what, const char *path, FILE *file)
{
    // fwrite may only have filled the buffer, so a full disk can show up first here; FileCloser
    // drops the result of fclose.
    if (std::fflush(file) == 0)
        return kExitOk;
    std::fprintf(stderr, "%s: %s: cannot write %s: %s\n", context.program, what, path, std::strerror(errno));
    return kExitFailed;
}

uint32_t frame_timecode(uint64_t index, int fps)
{
    uint32_t word = 0;
    // At 25 frames a second, index 30 becomes 00:00:01:05.
    kx_frames2tc(nullptr, static_cast<int64_t>(index), fps > 0 ? fps : 25, 0, &word);
    return word;
}

} // namespace kxctl
