// kxctl sdp: the session description of what a network output jack sends.
// The virtual board writes it to its debug log when the debug option
// sdp=JACK asks, from its configuration (ZAQ_VIRTUAL net_send, net_channels)
// and the jack's video mode; kxctl takes it from there.
#include "kxctl.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace kxctl {

namespace {

// What the debug log holds, read until it is empty.
std::string drain_log(kx_handle kx)
{
    std::string log;
    char chunk[4096];
    int count = 0;
    while (kx_debugprint(kx, chunk, sizeof chunk, &count) == KX_OK && count > 0)
        log.append(chunk, static_cast<size_t>(count));
    return log;
}

int sdp(Context &context, int argc, char **argv)
{
    long long jack = 0;
    if (argc < 2 || argc > 3 || !parse_number(argv[1], jack) || jack < 0 || jack > 15)
        return usage_error(context, "sdp takes an output jack (0 to 15) and perhaps a file");
    kx_handle kx = open_board(context);
    if (!kx)
        return kExitFailed;
    drain_log(kx); // what was there before is not this description
    const std::string option = "sdp=" + std::to_string(jack);
    int result = kx_debugoption(kx, option.c_str());
    const std::string log = drain_log(kx);
    kx_close(kx);
    if (result != KX_OK) {
        std::fprintf(stderr, "%s: sdp: jack %lld sends nothing over the network (see ZAQ_VIRTUAL net_send)\n",
                     context.program, jack);
        return kExitFailed;
    }
    const std::string begin = "sdp: jack " + std::to_string(jack) + "\n", end = "sdp: end\n";
    const size_t from = log.rfind(begin);
    const size_t to = from == std::string::npos ? std::string::npos : log.find(end, from);
    if (to == std::string::npos) {
        std::fprintf(stderr, "%s: sdp: the board wrote no description\n", context.program);
        return kExitFailed;
    }
    const std::string text = log.substr(from + begin.size(), to - from - begin.size());
    FILE *out = argc == 3 ? std::fopen(argv[2], "wb") : stdout;
    if (!out) {
        std::fprintf(stderr, "%s: sdp: %s: %s\n", context.program, argv[2], std::strerror(errno));
        return kExitFailed;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (out != stdout && std::fclose(out) != 0)
        return kExitFailed;
    return written ? kExitOk : kExitFailed;
}

const Registration commands{
    {"sdp", "JACK [FILE]", "print or write a network output jack's session description", sdp,
     "  JACK   an output jack that ZAQ_VIRTUAL net_send names\n"
     "  FILE   written instead of standard output; a receiving jack takes it\n"
     "         with ZAQ_VIRTUAL net_sdp=C:J<FILE\n"},
};

} // namespace

} // namespace kxctl
