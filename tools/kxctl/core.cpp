// kxctl info, black, errortext.
#include "kxctl.h"

#include <cstdio>

namespace kxctl {

namespace {

int info(Context &context, int argc, char **)
{
    if (argc != 1)
        return usage_error(context, "info takes no arguments");
    kx_handle kx = open_board(context);
    if (!kx)
        return kExitFailed;
    std::printf("library:   zaqoem %d.%d.%d.%d\n", KX_VERSION_MAJOR, KX_VERSION_MINOR,
                KX_VERSION_PATCH, KX_VERSION_BUILD);
    char log[4096];
    int count = 0;
    int result = kx_debugprint(kx, log, sizeof log - 1, &count);
    if (result == KX_OK) {
        log[count] = '\0';
        std::printf("debug log:%s%s", count ? "\n" : " (empty)\n", log);
    } else {
        std::printf("debug log: %s\n", kx_geterrortext(result));
    }
    kx_close(kx);
    return kExitOk;
}

int black(Context &context, int argc, char **)
{
    if (argc != 1)
        return usage_error(context, "black takes no arguments");
    kx_handle kx = open_board(context);
    if (!kx)
        return kExitFailed;
    int result = kx_black(kx);
    kx_close(kx);
    return result == KX_OK ? kExitOk : fail(context, "black", result);
}

int errortext(Context &context, int argc, char **argv)
{
    long long code;
    if (argc != 2 || !parse_number(argv[1], code) || code < INT32_MIN || code > INT32_MAX)
        return usage_error(context, "errortext takes one error code");
    std::printf("%s\n", kx_geterrortext(static_cast<int>(code)));
    return kExitOk;
}

const Registration commands{
    {"info", "", "open the board; print its versions, type and debug log", info},
    {"black", "", "show black on the outputs", black},
    {"errortext", "CODE", "print the text of an error code", errortext},
};

} // namespace

} // namespace kxctl
