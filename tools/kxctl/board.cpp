// kxctl fault, reset: bring a board back to known ground.
#include "json.h"
#include "kxctl.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kxctl {

namespace {

// Runs one debug option (or, with no text, clears them all) on the board.
int debug_request(Context &context, const char *what, const char *text)
{
    // The board is opened for this one request and closed again before any failure is reported.
    kx_handle kx = open_board(context);
    if (!kx)
        return kExitFailed;
    int result = text ? kx_debugoption(kx, text) : kx_debugoption_clear(kx);
    kx_close(kx);
    return result == KX_OK ? kExitOk : fail(context, what, result);
}

// The virtual board's faults, from its own table of them.
struct FaultRow {
    const char *name;
    const char *effect;
};
// Each KX_FAULT(x, "y") entry in faults.def expands to {"x", "y"}, so an entry added there shows
// up in the list without a change here.
constexpr FaultRow kFaults[] = {
#define KX_FAULT(name, effect) {#name, effect},
#include "../../src/board/faults.def"
#undef KX_FAULT
};

// Works from the compiled-in table and opens no board. Text rows print as they are reached, while
// JSON rows are collected and printed as one object.
int fault_list(bool json)
{
    std::vector<JsonObject> rows;
    for (const FaultRow &row : kFaults) {
        if (json)
            rows.push_back(JsonObject().add("name", row.name).add("effect", row.effect));
        else
            std::printf("%-15s %s\n", row.name, row.effect);
    }
    if (json)
        JsonObject().add("faults", rows).print();
    return kExitOk;
}

int fault(Context &context, int argc, char **argv)
{
    // Has to come first, since the argument counts tested below leave no room for the flag.
    const bool json = take_flag(argc, argv, "--json");
    if (argc == 2 && std::strcmp(argv[1], "list") == 0)
        return fault_list(json);
    if (argc == 2 && std::strcmp(argv[1], "clear") == 0)
        return debug_request(context, "fault clear", nullptr);
    if (argc == 3 && std::strcmp(argv[1], "set") == 0) {
        const char *equals = std::strchr(argv[2], '=');
        long long value = 0;
        // The value is parsed only to validate it, and the whole NAME=VALUE text is what gets
        // passed on. "drop_output=4" is accepted; "drop_output", "=4" and "drop_output=-1" are
        // usage errors. The name is not compared with kFaults.
        if (!equals || equals == argv[2] || !parse_number(equals + 1, value) || value < 0)
            return usage_error(context, std::string("fault set: ") + argv[2] + " is no NAME=VALUE");
        return debug_request(context, "fault set", argv[2]);
    }
    return usage_error(context, "fault takes set NAME=VALUE, clear or list");
}

int reset(Context &context, int argc, char **)
{
    if (argc != 1)
        return usage_error(context, "reset takes no arguments");
    // Reset is itself a debug option, so it shares the open, run and close path of the faults.
    return debug_request(context, "reset", "reset");
}

const Registration commands{
    {"fault", "set NAME=VALUE | clear | list [--json]", "set, clear or list faults of the virtual board", fault,
     "  set NAME=VALUE   e.g. drop_output=4, signal_loss=2, vtr_nak=1 (0 turns it off)\n"
     "  clear            turn every fault off\n"
     "  list             the faults with what each does\n"},
    {"reset", "", "put the card back to its power-on state, saved settings too", reset},
};

} // namespace

} // namespace kxctl
