// kxctl status, jack list.
#include "json.h"
#include "kxctl.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kxctl {

namespace {

const char *yes_no(uint32_t value) { return value ? "yes" : "no"; }

std::string timecode_text(uint32_t word)
{
    // The conversion is called without a board handle, so it also works after the board is closed,
    // as status() needs. The zeroed buffer leaves an empty text if nothing is written.
    char text[KX_TIMECODE_TEXTSIZE] = {};
    kx_tc2asc(nullptr, word, text, sizeof text);
    return text;
}

int status(Context &context, int argc, char **argv)
{
    // The flag is taken out of the arguments first, so what remains must be the command name
    // alone.
    const bool json = take_flag(argc, argv, "--json");
    if (argc != 1)
        return usage_error(context, "status takes no arguments but --json");
    kx_handle kx = open_board(context);
    if (!kx)
        return kExitFailed;
    kx_status_info info{};
    int result = kx_status(kx, &info);
    // Closed before the result is looked at, so success and failure both release the board.
    // Everything printed below comes from the copy in info.
    kx_close(kx);
    if (result != KX_OK)
        return fail(context, "status", result);
    const uint32_t *w = info.word;
    const std::string vtr_tc = timecode_text(w[KX_STATUS_VTR_TIMECODE]);
    const std::string duration = timecode_text(w[KX_STATUS_DURATION]);
    if (json) {
        JsonObject vtr;
        // The recorder's values form an object of their own, which is nested in the main one as
        // its last member.
        vtr.add("online", w[kStatusVtrOnline] != 0).add("timecode", vtr_tc).add("error", w[KX_STATUS_VTR_ERROR]);
        vtr.add("state", w[KX_STATUS_VTR_STATE]);
        JsonObject object;
        // The raster number is the part of the video mode word under kRasterMask; both are given,
        // so a reader of the output need not know the mask.
        object.add("video_mode", w[kStatusVideoMode]).add("raster", w[kStatusVideoMode] & kRasterMask);
        object.add("xsize", w[KX_STATUS_XSIZE]).add("ysize", w[KX_STATUS_YSIZE]);
        object.add("framerate_millihz", w[KX_STATUS_FRAMERATE_MILLIHZ]).add("fps", w[KX_STATUS_FRAMERATE]);
        object.add("colour_mode", w[KX_STATUS_COLORMODE]).add("bits", w[KX_STATUS_BITDEPTH]);
        object.add("memory_mib", w[kStatusMemoryMiB]).add("store_frames", w[kStatusStoreFrames]);
        object.add("store_duration", duration).add("sync_mode", w[kStatusSyncMode]).add("vtr", vtr);
        object.print();
        return kExitOk;
    }
    std::printf("video mode:   0x%08x (raster %u)\n", w[kStatusVideoMode], w[kStatusVideoMode] & kRasterMask);
    // The rate arrives in thousandths of a hertz and is split with integers: 59940 prints as
    // 59.940. The zero padding matters, since 50005 would otherwise come out as 50.5.
    std::printf("raster:       %u x %u, %u.%03u Hz (%u frames/s nominal)\n", w[KX_STATUS_XSIZE], w[KX_STATUS_YSIZE],
                w[KX_STATUS_FRAMERATE_MILLIHZ] / 1000, w[KX_STATUS_FRAMERATE_MILLIHZ] % 1000, w[KX_STATUS_FRAMERATE]);
    std::printf("colour mode:  %u, %u bits per component\n", w[KX_STATUS_COLORMODE], w[KX_STATUS_BITDEPTH]);
    std::printf("memory:       %u MiB, %u frames (%s)\n", w[kStatusMemoryMiB], w[kStatusStoreFrames], duration.c_str());
    std::printf("sync mode:    %u\n", w[kStatusSyncMode]);
    std::printf("vtr:          online %s, timecode %s, error %u, state 0x%08x\n", yes_no(w[kStatusVtrOnline]),
                vtr_tc.c_str(), w[KX_STATUS_VTR_ERROR], w[KX_STATUS_VTR_STATE]);
    return kExitOk;
}

// Prints one row a jack as text at once, or collects the rows for a single JSON object at the end.
// An error midway therefore leaves the text rows already printed, but prints no JSON at all. The
// caller keeps the handle and closes it.
int jack_list(Context &context, kx_handle kx, bool json)
{
    std::vector<JsonObject> jacks;
    // The column widths repeat those of the row format below; mode is 10 wide because 0x and eight
    // digits are. Change both together.
    if (!json)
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
        // These queries only add detail: their results are not checked, so one that fails does not
        // end the list, and the variables start at 0 for that case.
        int mode = 0, xsize = 0, ysize = 0, fps = 0;
        kx_jack_query(kx, jack, KX_QUERY_MODE_CURRENT, 0, &mode);
        kx_jack_query(kx, jack, KX_QUERY_RASTER_XSIZE, 0, &xsize);
        kx_jack_query(kx, jack, KX_QUERY_RASTER_YSIZE, 0, &ysize);
        kx_jack_query(kx, jack, KX_QUERY_RASTER_FPS, 0, &fps);
        // The third status word holds the flags; direction and signal are both read from it. A
        // jack without the output bit is listed as an input.
        const uint32_t flags = status.word[2];
        const char *direction = flags & KX_JACK_STATUS_OUTPUT ? "output" : "input";
        const bool signal = flags & KX_JACK_STATUS_SIGNAL;
        if (json) {
            JsonObject row;
            row.add("jack", jack).add("name", name).add("direction", direction);
            // The mode is an int from the query but a set of bits, so it is shown unsigned in both
            // forms.
            row.add("mode", static_cast<unsigned>(mode)).add("signal", signal);
            row.add("xsize", xsize).add("ysize", ysize).add("fps", fps);
            jacks.push_back(row);
        } else {
            std::printf("%-4d %-8s %-6s 0x%08x %-6s %dx%d/%d\n", jack, name, direction, static_cast<unsigned>(mode),
                        yes_no(signal), xsize, ysize, fps);
        }
    }
    // Printed even when no jack was found, so a reader of the JSON gets an object in any
    // successful case.
    if (json)
        JsonObject().add("jacks", jacks).print();
    return kExitOk;
}

int jack(Context &context, int argc, char **argv)
{
    const bool json = take_flag(argc, argv, "--json");
    // With --json already taken out, exactly the command name and the word list may remain.
    if (argc != 2 || std::strcmp(argv[1], "list") != 0)
        return usage_error(context, "jack takes one action: list [--json]");
    kx_handle kx = open_board(context);
    if (!kx)
        return kExitFailed;
    // The status is kept so that the board is closed whether or not the listing succeeded.
    int exit = jack_list(context, kx, json);
    kx_close(kx);
    return exit;
}

const Registration commands{
    {"status", "[--json]", "print the board's combined status", status},
    {"jack", "list [--json]", "list the jacks with their direction, mode, signal and raster", jack,
     "  list   every jack: number, name, direction, video mode, signal, raster\n"},
};

} // namespace

} // namespace kxctl
