// kxctl: a command-line tool for the boards. Each family of subcommands
// lives in its own file and registers itself here.
#pragma once

#include <zaqoem.h>

#include <initializer_list>
#include <string>

namespace kxctl {

// Exit status: 0 success, 1 the board or library refused, 2 bad usage.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Words of the status record (kx_status) that have no constant of their own.
constexpr int kStatusVideoMode = 2;
constexpr int kStatusSyncMode = 6;
constexpr int kStatusVtrOnline = 19;
constexpr int kStatusMemoryMiB = 33;   // board memory
constexpr int kStatusStoreFrames = 48; // frames the frame store holds
// The raster index in a video mode word.
constexpr uint32_t kRasterMask = 0x1fff;

struct Context {
    const char *setup = nullptr; // --setup, default the first card
    const char *program = "kxctl";
};

struct Subcommand {
    const char *name;
    const char *usage;                                   // the arguments, as shown by --help
    const char *summary;                                 // one line
    int (*run)(Context &context, int argc, char **argv); // argv[0] is the subcommand
    const char *details = nullptr;                       // more for `kxctl help NAME`: actions, options, defaults
};

struct Registration {
    Registration(std::initializer_list<Subcommand> subcommands);
};

// Opens the board of the context; reports a failure and returns NULL.
kx_handle open_board(Context &context);
// Reports a library error on standard error: "kxctl: what: text".
int fail(Context &context, const char *what, int code);
// Reports a usage error.
int usage_error(Context &context, const std::string &message);
// A version in the driver packing, as a.b.c.d ("none" for 0).
std::string packed_text(uint32_t packed);
// Reads a number: decimal, 0x-hex, or negative decimal. False when it is not one.
bool parse_number(const char *text, long long &value);
// Reads a timecode HH:MM:SS:FF (also HH:MM:SS.FF or ;FF) into its word:
// hours below 24, minutes and seconds below 60, frames below 40 (rates above
// 30 count pairs of frames). False when the text is not one.
bool parse_timecode(const char *text, uint32_t &word);

} // namespace kxctl
