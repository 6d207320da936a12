// kxctl vtr, rs422, record, display: the VTR on the control port, raw
// serial bytes, and edits locked to the VTR with a live progress line.
#include "json.h"
#include "kxctl.h"
#include "streamstatus.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace kxctl {

namespace {

std::string timecode_text(unsigned tc)
{
    char text[KX_TIMECODE_TEXTSIZE];
    // The conversion is called without a board handle, so this also works where no board is open.
    kx_tc2asc(nullptr, tc, text, sizeof text);
    return text;
}

// Bytes written as hex pairs, blanks and commas between them allowed.
bool parse_bytes(const char *text, std::vector<uint8_t> &bytes)
{
    // The digits are pooled before they are paired, so separators may stand anywhere: "6 10c"
    // reads as 61 0c. An odd number of digits, none at all or another character is refused, and
    // `bytes` is then left unchanged.
    std::string digits;
    for (const char *p = text; *p; ++p) {
        if (*p == ' ' || *p == ',')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(*p)))
            return false;
        digits += *p;
    }
    if (digits.empty() || digits.size() % 2)
        return false;
    for (size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return true;
}

std::string hex_text(const uint8_t *bytes, size_t count)
{
    std::string text;
    // Room for a blank, two digits and the terminating zero.
    char pair[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, i ? " %02x" : "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

// Protocol bytes ("61 0c 01": CMD-1 with its count nibble, CMD-2, data)
// as the library's command text ("60c 01": the code, then the data).
bool command_text(const std::vector<uint8_t> &bytes, std::string &text)
{
    // The low nibble of the first byte must equal the number of data bytes after the two command
    // bytes: 61 0c 01 announces one and has one, while 61 0c is refused.
    if (bytes.size() < 2 || static_cast<size_t>(bytes[0] & 0xf) != bytes.size() - 2)
        return false;
    char code[8];
    // The count nibble is dropped and the high nibble joined to the second byte: 61 0c gives
    // "60c".
    std::snprintf(code, sizeof code, "%x%02x", bytes[0] >> 4, bytes[1]);
    text = code;
    if (bytes.size() > 2)
        text += " " + hex_text(bytes.data() + 2, bytes.size() - 2);
    return true;
}

// The library's reply text ("704 00 00 00 10") as protocol bytes
// ("74 04 00 00 00 10").
std::string reply_bytes(const char *reply)
{
    std::vector<uint8_t> data;
    unsigned code = 0;
    int used = 0;
    // A reply that does not start with a hex code is returned as it came. %n stores how many
    // characters the code took, so the data is parsed from just after it.
    if (std::sscanf(reply, "%3x%n", &code, &used) != 1)
        return reply;
    // The result can be ignored: a reply without data leaves `data` empty, and the count nibble
    // becomes 0.
    parse_bytes(reply + used, data);
    // For "704 00 00 00 10" the code is 0x704 and there are four data bytes: 7 and the count 4
    // make 74, and the cast keeps the low byte 04.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>((code >> 8) << 4 | (data.size() & 0xf)),
                                  static_cast<uint8_t>(code)};
    bytes.insert(bytes.end(), data.begin(), data.end());
    return hex_text(bytes.data(), bytes.size());
}

// The actions that need no argument; vtr_run sends the opcode of the matching name with a zero
// parameter.
struct Transport {
    const char *name;
    int opcode;
};
constexpr Transport kTransports[] = {
    {"play", KX_MASTER_PLAY},       {"stop", KX_MASTER_STOP},     {"rew", KX_MASTER_REWIND},
    {"ff", KX_MASTER_FORWARD},      {"record", KX_MASTER_RECORD}, {"eject", KX_MASTER_EJECT},
    {"standby", KX_MASTER_STANDBY}, {"pause", KX_MASTER_PAUSE},
};

int vtr_info(Context &context, kx_handle kx, bool json)
{
    // The speed is a fixed-point number with 16 fraction bits, so 98304 is shown as 1.500. Bit 1
    // of `flags` is shown as online.
    int flags = 0, tc = 0, mode = 0, error = 0, speed = 0;
    uint8_t status[16] = {};
    int result = kx_vtrmaster_info(kx, &flags, &tc, status, &mode, &error, &speed);
    if (result != KX_OK)
        return fail(context, "vtr info", result);
    if (json) {
        JsonObject()
            .add("online", (flags & 2) != 0)
            .add("timecode", timecode_text(static_cast<unsigned>(tc)))
            .add("mode", mode)
            .add("speed", speed / 65536.0)
            .add("error", error)
            .add("status", hex_text(status, 10))
            .print();
        return kExitOk;
    }
    std::printf("online:     %s\n", flags & 2 ? "yes" : "no");
    std::printf("timecode:   %s\n", timecode_text(static_cast<unsigned>(tc)).c_str());
    std::printf("mode:       %d\n", mode);
    std::printf("speed:      %.3f\n", speed / 65536.0);
    std::printf("error:      %d\n", error);
    std::printf("status:     %s\n", hex_text(status, 10).c_str());
    return kExitOk;
}

// Tries the actions in turn, each with its exact argument count, so a known action with too few or
// too many arguments ends at the general usage error. The caller owns the board and closes it,
// which lets every branch here simply return.
int vtr_run(Context &context, kx_handle kx, int argc, char **argv, bool json)
{
    const char *action = argv[1];
    if ((std::strcmp(action, "info") == 0 || std::strcmp(action, "status") == 0) && argc == 2)
        return vtr_info(context, kx, json);
    // Everything below either only commands the deck or prints raw bytes, so --json is refused
    // before anything is sent.
    if (json)
        return usage_error(context, std::string("vtr ") + action + ": --json goes with vtr info or status");
    for (const Transport &t : kTransports)
        if (std::strcmp(action, t.name) == 0 && argc == 2) {
            int result = kx_vtrmaster(kx, t.opcode, 0);
            return result == KX_OK ? kExitOk : fail(context, action, result);
        }
    if (std::strcmp(action, "goto") == 0 && argc == 3) {
        uint32_t tc = 0;
        if (!parse_timecode(argv[2], tc))
            return usage_error(context, std::string("vtr goto: ") + argv[2] + " is no timecode HH:MM:SS:FF");
        int result = kx_vtrmaster(kx, KX_MASTER_GOTO, static_cast<int>(tc));
        return result == KX_OK ? kExitOk : fail(context, "goto", result);
    }
    if (std::strcmp(action, "shuttle") == 0 && argc == 3) {
        char *end = nullptr;
        double speed = std::strtod(argv[2], &end);
        // Text after the number is refused. isfinite is needed for NaN, which would pass the range
        // test because comparing it gives false.
        if (!end || *end || !std::isfinite(speed) || std::fabs(speed) > 100)
            return usage_error(context, "shuttle takes a speed from -100 to 100");
        // Converts to the same fixed-point scale vtr_info reads: 2.5 becomes 163840, and the limit
        // of 100 becomes 6553600, well within an int.
        int result = kx_vtrmaster(kx, KX_MASTER_SHUTTLE, static_cast<int>(speed * 65536));
        return result == KX_OK ? kExitOk : fail(context, "shuttle", result);
    }
    if (std::strcmp(action, "raw") == 0 && argc == 3) {
        std::vector<uint8_t> bytes;
        std::string text;
        // Both checks come before the transfer, so a malformed command or a wrong count nibble
        // never reaches the port.
        if (!parse_bytes(argv[2], bytes) || !command_text(bytes, text))
            return usage_error(context, "raw takes the bytes of one command, e.g. \"61 0c 01\"");
        char reply[KX_VTRMASTER_RAW_REPLYSIZE] = {};
        int result = kx_vtrmaster_raw(kx, text.c_str(), reply);
        if (result != KX_OK)
            return fail(context, "raw", result);
        std::printf("%s\n", reply_bytes(reply).c_str());
        return kExitOk;
    }
    return usage_error(context, "vtr takes info (or status), play, stop, rew, ff, record, eject, standby, pause, "
                                "goto TC, shuttle SPEED or raw BYTES");
}

int vtr(Context &context, int argc, char **argv)
{
    // The flag is taken out first so that vtr_run can rely on the argument count.
    const bool json = take_flag(argc, argv, "--json");
    if (argc < 2)
        return usage_error(context, "vtr needs an action");
    kx_handle kx = open_board(context);
    if (!kx)
        return kExitFailed;
    // Opening and closing are kept here, around the one call, so that no return inside vtr_run can
    // leave the board open.
    int exit = vtr_run(context, kx, argc, argv, json);
    kx_close(kx);
    return exit;
}

// kxctl rs422 PORT BYTES: writes the bytes on the port and prints what
// comes back.
int rs422(Context &context, int argc, char **argv)
{
    long long port;
    std::vector<uint8_t> bytes;
    if (argc != 3 || !parse_number(argv[1], port) || !parse_bytes(argv[2], bytes))
        return usage_error(context, "rs422 takes a port and the bytes to send, e.g. 0 \"20 01 21\"");
    kx_handle kx = open_board(context);
    if (!kx)
        return kExitFailed;
    int device = static_cast<int>(port);
    int result = kx_rs422_open(kx, device, 38400, 0);
    int moved = 0;
    uint8_t reply[KX_RS422_MAXBYTES];
    // The port is closed only if it was opened, and before the board handle it belongs to. The
    // answer is read only after a successful write, and the read stores its own count in `moved`
    // over the written one.
    if (result == KX_OK) {
        result = kx_rs422_rw(kx, device, 1, bytes.data(), static_cast<int>(bytes.size()), &moved, 0);
        if (result == KX_OK)
            result = kx_rs422_rw(kx, device, 0, reply, sizeof reply, &moved, 0);
        kx_rs422_close(kx, device);
    }
    kx_close(kx);
    if (result != KX_OK)
        return fail(context, "rs422", result);
    // A read that succeeds with no bytes is not an error: the command says so and exits with
    // kExitOk.
    std::printf("%s\n", moved ? hex_text(reply, static_cast<size_t>(moved)).c_str() : "(no answer)");
    return kExitOk;
}

// A frame count of a timecode word at `fps` (its BCD digits as they stand).
long frames_of(unsigned tc, int fps)
{
    auto field = [tc](int shift) { return static_cast<long>((tc >> shift & 0xf) + 10 * (tc >> (shift + 4) & 0x3)); };
    auto hours = static_cast<long>((tc >> 24 & 0xf) + 10 * (tc >> 28 & 0x3));
    return ((hours * 60 + field(16)) * 60 + field(8)) * fps + field(0);
}

// kxctl record|display --tc TC --frames N [--start F]: the edit runs on
// one thread while this one prints the VTR mode, the tape and the frames
// done.
int edit(Context &context, int argc, char **argv)
{
    // One handler serves both commands, and the command name alone decides the direction.
    bool record = std::strcmp(argv[0], "record") == 0;
    uint32_t tc = 0;
    long long frames = -1, start = 0;
    // Options come in pairs of name and value. A value that does not parse makes its test fail, so
    // it ends in the usage error like an unknown name.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--tc") == 0) {
            if (!parse_timecode(argv[i + 1], tc))
                return usage_error(context,
                                   std::string(argv[0]) + " --tc: " + argv[i + 1] + " is no timecode HH:MM:SS:FF");
        } else if (std::strcmp(argv[i], "--frames") == 0 && parse_number(argv[i + 1], frames))
            continue;
        else if (std::strcmp(argv[i], "--start") == 0 && parse_number(argv[i + 1], start))
            continue;
        else
            return usage_error(context, std::string(argv[0]) + " takes --tc TC --frames N [--start F]");
    }
    // With the command name in argv[0], complete pairs make argc odd, so an even count means a
    // leftover argument that the loop did not look at. `tc` 0 and `frames` -1 are the starting
    // values and count as missing, which also rules out a timecode word of 0. The upper limits
    // keep the later casts to int exact.
    if (argc % 2 == 0 || tc == 0 || frames < 0 || frames > 0x7fffffff || start < 0 || start > 0x7fffffff)
        return usage_error(context, std::string(argv[0]) + " takes --tc TC --frames N [--start F]");
    kx_handle kx = open_board(context);
    if (!kx)
        return kExitFailed;
    // The range must lie in the frame store.
    kx_status_info status{};
    if (int result = kx_status(kx, &status); result != KX_OK) {
        kx_close(kx);
        return fail(context, argv[0], result);
    }
    const long long store = status.word[kStatusStoreFrames];
    // Neither number exceeds 31 bits, so the sum cannot overflow a long long. With a store of 100
    // frames, start 90 and 10 frames fit exactly, as frames 90 to 99; 11 frames are refused.
    if (start + frames > store) {
        kx_close(kx);
        return usage_error(context, std::string(argv[0]) + " --start " + std::to_string(start) + " --frames " +
                                        std::to_string(frames) + ": the frame store holds frames 0 to " +
                                        std::to_string(store - 1));
    }
    // The result of the query is not checked; 25 is the value set beforehand.
    int fps = 25;
    kx_query(kx, KX_QUERY_RASTER_FPS, 0, &fps);
    std::atomic<bool> done{false};
    int result = KX_OK;
    // The thread uses this function's variables by reference, so nothing between here and
    // run.join() may return early.
    std::thread run([&] {
        int xsize = 0, ysize = 0;
        result = record ? kx_record(kx, 0, 0, &xsize, &ysize, static_cast<int>(start), static_cast<int>(frames), tc)
                        : kx_display(kx, 0, 0, 0, 0, static_cast<int>(start), static_cast<int>(frames), tc);
        // Set last, after `result` is stored, because it ends the loop of the other thread.
        done = true;
    });
    LiveLine line(stdout, false);
    char text[96];
    long into = 0; // frames of the edit the tape has passed
    while (!done) {
        int flags = 0, now = 0, mode = 0, error = 0;
        kx_vtrmaster_info(kx, &flags, &now, nullptr, &mode, &error, nullptr);
        // The clamp keeps the count shown between 0 and `frames`, wherever the tape stands before
        // or after the edit.
        into =
            std::clamp(frames_of(static_cast<unsigned>(now), fps) - frames_of(tc, fps), 0L, static_cast<long>(frames));
        // The deck is polled on every pass, but the text is built only when the line wants one; a
        // log or a pipe therefore gets fewer lines than there are polls.
        if (line.due()) {
            std::snprintf(text, sizeof text, "mode %2d  tape %s  frames %ld/%lld", mode,
                          timecode_text(static_cast<unsigned>(now)).c_str(), into, frames);
            line.show(text);
        }
        kx_usleep(kx, 200000);
    }
    // `result` is a plain int and is used only after the join, when the thread can no longer write
    // it.
    run.join();
    int now = 0;
    kx_vtrmaster_info(kx, nullptr, &now, nullptr, nullptr, nullptr, nullptr);
    // The last poll may have come before the edit ended, so a success is shown as the full count,
    // such as 50/50. After a failure the count of the last poll stays, as a hint of how far the
    // tape got.
    if (result == KX_OK)
        into = static_cast<long>(frames);
    std::snprintf(text, sizeof text, "%-8s tape %s  frames %ld/%lld", result == KX_OK ? "done" : "failed",
                  timecode_text(static_cast<unsigned>(now)).c_str(), into, frames);
    line.show(text);
    // The live line has to be ended before fail() is called, or its message would land on the same
    // terminal line.
    line.end();
    kx_close(kx);
    return result == KX_OK ? kExitOk : fail(context, argv[0], result);
}

// record and display share edit, which compares argv[0] with "record"; renaming that entry here
// without changing edit would turn recording into playback.
const Registration commands{
    {"vtr", "ACTION [ARG]", "command the VTR on the control port", vtr,
     "actions: info (or status; --json), play, stop, rew, ff, record, eject, standby, pause,\n"
     "goto HH:MM:SS:FF, shuttle SPEED (-100 to 100), raw BYTES (one 9-pin command\n"
     "as hex bytes, e.g. \"61 0c 01\"; prints the answer)\n"},
    {"rs422", "PORT BYTES", "send bytes on an RS-422 port and print the answer", rs422},
    {"record", "--tc TC --frames N [--start F]", "record board frames locked to the VTR", edit},
    {"display", "--tc TC --frames N [--start F]", "play board frames locked to the VTR", edit},
};

} // namespace

} // namespace kxctl
