// kxctl info, black, errortext.
#include "json.h"
#include "kxctl.h"

#include <cstdio>
#include <string>

namespace kxctl {

namespace {

// Gathers everything and closes the board before printing, so a failed query yields an error and
// no partial report.
int info(Context &context, int argc, char **argv)
{
    const bool json = take_flag(argc, argv, "--json");
    if (argc != 1)
        return usage_error(context, "info takes no arguments but --json");
    kx_handle kx = open_board(context);
    if (!kx)
        return kExitFailed;
    int devtype = 0, trace = 0, library = 0, driver = 0, serial = 0;
    // Each later query runs only while result is still KX_OK, so the first error is the one kept
    // and a single test below closes the board and reports it.
    int result = kx_query(kx, KX_QUERY_DEVTYPE, 0, &devtype);
    if (result == KX_OK)
        result = kx_option_get(kx, KX_OPTION_TRACE, &trace);
    if (result == KX_OK)
        result = kx_query(kx, KX_QUERY_VERSION_ZAQOEM, 0, &library);
    if (result == KX_OK)
        result = kx_query(kx, KX_QUERY_VERSION_DRIVER, 0, &driver);
    if (result == KX_OK)
        result = kx_query(kx, KX_QUERY_SERIALNUMBER, 0, &serial);
    if (result != KX_OK) {
        kx_close(kx);
        return fail(context, "info", result);
    }
    char log[4096];
    int count = 0;
    // The size passed is one less than the array, which leaves room for the terminator written
    // next. The outcome is kept apart from result because an unreadable log does not fail the
    // command; its error text is printed in the log's place.
    const int log_result = kx_debugprint(kx, log, sizeof log - 1, &count);
    // After a failed call the count is not used and the log becomes an empty string.
    log[log_result == KX_OK ? count : 0] = '\0';
    const char *model = kx_query_value2string(kx, KX_QUERY_DEVTYPE, devtype);
    const std::string library_text = packed_text(static_cast<uint32_t>(library));
    const std::string driver_text = packed_text(static_cast<uint32_t>(driver));
    kx_close(kx);
    if (json) {
        JsonObject object;
        object.add("device_type", devtype).add("model", model).add("trace_flags", trace);
        object.add("library", library_text).add("driver", driver_text).add("serial_number", serial);
        if (log_result == KX_OK)
            object.add("debug_log", log);
        else
            object.add("debug_log_error", kx_geterrortext(log_result));
        object.print();
        return kExitOk;
    }
    std::printf("device type:   %d (%s)\n", devtype, model);
    std::printf("trace flags:   0x%x\n", static_cast<unsigned>(trace));
    std::printf("library:       zaqoem %s\n", library_text.c_str());
    std::printf("driver:        %s\n", driver_text.c_str());
    std::printf("serial number: %d\n", serial);
    // A log with content starts on its own line below the label, and a count of 0 prints "(empty)"
    // beside it.
    if (log_result == KX_OK)
        std::printf("debug log:%s%s", count ? "\n" : "     (empty)\n", log);
    else
        std::printf("debug log:     %s\n", kx_geterrortext(log_result));
    return kExitOk;
}

// A display command without arguments: what the outputs show.
int display(Context &context, int argc, char **argv, int (*command)(kx_handle))
{
    // The command's own name is in argv[0], so this one function words the errors for black,
    // colorbar and live alike.
    if (argc != 1)
        return usage_error(context, std::string(argv[0]) + " takes no arguments");
    kx_handle kx = open_board(context);
    if (!kx)
        return kExitFailed;
    int result = command(kx);
    kx_close(kx);
    return result == KX_OK ? kExitOk : fail(context, argv[0], result);
}

// The three wrappers differ only in the library function they hand to display, which calls it with
// the opened board.
int black(Context &context, int argc, char **argv) { return display(context, argc, argv, kx_black); }
int colorbar(Context &context, int argc, char **argv) { return display(context, argc, argv, kx_colorbar); }
int live(Context &context, int argc, char **argv) { return display(context, argc, argv, kx_live); }

int errortext(Context &context, int argc, char **argv)
{
    long long code;
    // The count is tested before argv[1] is read, and the range before the cast to int below.
    // 2147483648 is therefore a usage error and does not turn into a negative code.
    if (argc != 2 || !parse_number(argv[1], code) || code < INT32_MIN || code > INT32_MAX)
        return usage_error(context, "errortext takes one error code");
    // Looks the text up without opening a board, so it works on a machine that has none.
    std::printf("%s\n", kx_geterrortext(static_cast<int>(code)));
    return kExitOk;
}

const Registration commands{
    {"info", "[--json]", "open the board; print its versions, type and debug log", info},
    {"black", "", "show black on the outputs", black},
    {"colorbar", "", "show colour bars on the outputs", colorbar},
    {"live", "", "show the live input on the outputs", live},
    {"errortext", "CODE", "print the text of an error code", errortext},
};

} // namespace

} // namespace kxctl
