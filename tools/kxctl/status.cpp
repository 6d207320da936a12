// kxctl status, jack list.
#include "kxctl.h"

#include <cstdio>
#include <cstring>

namespace kxctl {

namespace {

const char *yes_no(uint32_t value) { return value ? "yes" : "no"; }

int status(Context &context, int argc, char **)
{
    if (argc != 1)
        return usage_error(context, "status takes no arguments");
    kx_handle kx = open_board(context);
    if (!kx)
        return kExitFailed;
    kx_status_info info{};
    int result = kx_status(kx, &info);
    kx_close(kx);
    if (result != KX_OK)
        return fail(context, "status", result);
    const uint32_t *w = info.word;
    char vtr_tc[KX_TIMECODE_TEXTSIZE + 19];
    char duration[KX_TIMECODE_TEXTSIZE + 19];
    kx_tc2asc(nullptr, w[KX_STATUS_VTR_TIMECODE], vtr_tc, sizeof vtr_tc);
    kx_tc2asc(nullptr, w[KX_STATUS_DURATION], duration, sizeof duration);
    std::printf("video mode:   0x%08x (raster %u)\n", w[2], w[2] & 0x1fff);
    std::printf("raster:       %u x %u, %u.%03u Hz (%u frames/s nominal)\n", w[KX_STATUS_XSIZE],
                w[KX_STATUS_YSIZE], w[KX_STATUS_FRAMERATE_MILLIHZ] / 1000,
                w[KX_STATUS_FRAMERATE_MILLIHZ] % 1000, w[KX_STATUS_FRAMERATE]);
    std::printf("colour mode:  %u, %u bits per component\n", w[KX_STATUS_COLORMODE], w[KX_STATUS_BITDEPTH]);
    std::printf("memory:       %u MiB, %u frames (%s)\n", w[kStatusMemoryMiB], w[kStatusStoreFrames], duration);
    std::printf("sync mode:    %u\n", w[6]);
    std::printf("vtr:          online %s, timecode %s, error %u, state 0x%08x\n", yes_no(w[19]), vtr_tc,
                w[KX_STATUS_VTR_ERROR], w[KX_STATUS_VTR_STATE]);
    return kExitOk;
}

int jack_list(Context &context, kx_handle kx)
{
    std::printf("%-4s %-8s %-6s %-10s %-6s %s\n", "jack", "name", "dir", "mode", "signal", "raster");
    for (int jack = 0; jack < KX_JACKS; ++jack) {
        char name[32] = {};
        int result = kx_jack_find(kx, jack, name, sizeof name, nullptr);
        if (result == KX_ERROR_JACK_INVALID)
            break; // the jacks are numbered from 0 without gaps
        if (result != KX_OK)
            return fail(context, "jack list", result);
        kx_jack_status_info status{};
        result = kx_jack_status(kx, jack, &status);
        if (result != KX_OK)
            return fail(context, "jack list", result);
        int mode = 0, xsize = 0, ysize = 0, fps = 0;
        kx_jack_query(kx, jack, KX_QUERY_MODE_CURRENT, 0, &mode);
        kx_jack_query(kx, jack, KX_QUERY_RASTER_XSIZE, 0, &xsize);
        kx_jack_query(kx, jack, KX_QUERY_RASTER_YSIZE, 0, &ysize);
        kx_jack_query(kx, jack, KX_QUERY_RASTER_FPS, 0, &fps);
        uint32_t flags = status.word[2];
        std::printf("%-4d %-8s %-6s 0x%08x %-6s %dx%d/%d\n", jack, name,
                    flags & KX_JACK_STATUS_OUTPUT ? "output" : "input", static_cast<unsigned>(mode),
                    yes_no(flags & KX_JACK_STATUS_SIGNAL), xsize, ysize, fps);
    }
    return kExitOk;
}

int jack(Context &context, int argc, char **argv)
{
    if (argc != 2 || std::strcmp(argv[1], "list") != 0)
        return usage_error(context, "jack takes one action: list");
    kx_handle kx = open_board(context);
    if (!kx)
        return kExitFailed;
    int exit = jack_list(context, kx);
    kx_close(kx);
    return exit;
}

const Registration commands{
    {"status", "", "print the board's combined status", status},
    {"jack", "list", "list the jacks with their direction, mode and signal", jack},
};

} // namespace

} // namespace kxctl
