// kx-compliance [--driver LIB] [--setup SETUP] [--json]: opens a board
// through the virtual board or the driver library LIB (loaded through its
// kx_driver_entry and installed with kx_driver_install) and checks, family
// by family, that the driver answers what the library relies on. One line
// per check, a summary; exit status 0 when nothing failed, 1 when a check
// failed, 2 on bad usage or a driver library that cannot be loaded.
#include "compliance.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace compliance {

Outcome pass(std::string detail) { return {Verdict::pass, std::move(detail)}; }
Outcome fail(std::string reason) { return {Verdict::fail, std::move(reason)}; }
Outcome unsupported(std::string reason) { return {Verdict::unsupported, std::move(reason)}; }

// Formats up to three integers into a report line. Each conversion in the pattern must be %lld
// because the arguments arrive as long long, and values the pattern doesn't use are ignored. The
// result is cut at 255 characters.
std::string text(const char *pattern, long long a, long long b, long long c)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, pattern, a, b, c);
    return buffer;
}

// Keeps the library's error text up to its first full stop, so "NAME. Explanation" becomes "NAME".
// A text without a full stop is returned whole.
std::string error_name(int code)
{
    std::string text = kx_geterrortext(code);
    size_t end = text.find('.');
    return end == std::string::npos ? text : text.substr(0, end);
}

std::string failed(const char *call, int code) { return std::string(call) + ": " + error_name(code); }

// For the first call a check makes to a feature: a driver may leave the feature out, so "not
// implemented" counts as unsupported here. Later calls in the same check go through
// fail(failed(...)) instead, since a driver that accepted the first step has to complete the rest.
Outcome first_call_failed(const char *call, int code)
{
    if (code == KX_ERROR_NOTIMPLEMENTED)
        return unsupported(std::string(call) + " answers KX_ERROR_NOTIMPLEMENTED");
    return fail(failed(call, code));
}

namespace {

constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;

struct Options {
    const char *driver = nullptr;
    const char *setup = nullptr; // the library's default: TARVEX, QUORBEX_CMD, else card 0
    bool json = false;
};

// A null message prints the usage line alone. Returns the exit status so that callers can return
// it straight from main.
int usage(const char *message)
{
    if (message)
        std::fprintf(stderr, "kx-compliance: %s\n", message);
    std::fprintf(stderr, "usage: kx-compliance [--driver LIB] [--setup SETUP] [--json]\n");
    return kExitUsage;
}

// A driver library: loaded and installed for the run, unloaded after.
class DriverLibrary {
public:
    // Runs after a failed load() too, whenever dlopen had succeeded. The driver is uninstalled
    // before dlclose because its operations table and code live in the library, and the pointers
    // would dangle once it is unmapped.
    ~DriverLibrary()
    {
        if (library_) {
            kx_driver_install(nullptr, nullptr);
            dlclose(library_);
        }
    }
    // Loads `path` and installs its driver; false with the reason.
    bool load(const char *path, std::string &error)
    {
        // RTLD_NOW resolves every symbol here, so an incomplete library is refused at load time
        // instead of ending the run in the middle of a check. RTLD_LOCAL keeps its symbols from
        // satisfying those of libraries loaded later.
        library_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!library_) {
            error = dlerror();
            return false;
        }
        auto entry = reinterpret_cast<kx_driver_entry_fn>(dlsym(library_, KX_DRIVER_ENTRY_NAME));
        if (!entry) {
            error = std::string("no ") + KX_DRIVER_ENTRY_NAME + " in it";
            return false;
        }
        // The entry point may set the context, which is handed back unchanged together with the
        // table when the driver is installed.
        void *context = nullptr;
        const kx_driver_ops *ops = entry(&context);
        if (!ops) {
            error = std::string(KX_DRIVER_ENTRY_NAME) + " gave no driver";
            return false;
        }
        if (kx_driver_install(ops, context) != 0) {
            error = "its kx_driver_ops are older than this library (size " + std::to_string(ops->size) + ")";
            return false;
        }
        return true;
    }

private:
    void *library_ = nullptr;
};

const char *verdict_word(Verdict verdict)
{
    // There is no default case, so a compiler can warn when a new verdict lacks a word. The "?"
    // below covers only values outside the enumeration.
    switch (verdict) {
    case Verdict::pass: return "pass";
    case Verdict::fail: return "fail";
    case Verdict::unsupported: return "not supported";
    }
    return "?";
}

std::string json_string(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Collects the outcomes and their counts. Names are kept as pointers, not copied, so they must
// outlive the report, as string literals do.
struct Report {
    std::vector<std::pair<const char *, Outcome>> lines;
    int passed = 0, failed = 0, unsupported = 0;

    void add(const char *name, Outcome outcome, bool json)
    {
        (outcome.verdict == Verdict::pass ? passed : outcome.verdict == Verdict::fail ? failed : unsupported)++;
        // Text lines are flushed as each check ends, so the finished ones stay visible if a later
        // check hangs or crashes. JSON is held back until finish(), which needs all the lines and
        // counts for one object.
        if (!json) {
            std::printf("%-14s %-22s %s\n", verdict_word(outcome.verdict), name, outcome.reason.c_str());
            std::fflush(stdout);
        }
        // The outcome is moved only here, after the count and the printed line have read it.
        lines.emplace_back(name, std::move(outcome));
    }

    void finish(bool json) const
    {
        if (!json) {
            std::printf("summary: %d passed, %d failed, %d not supported\n", passed, failed, unsupported);
            return;
        }
        std::printf("{\"checks\":[");
        for (size_t i = 0; i < lines.size(); ++i)
            std::printf("%s{\"name\":%s,\"result\":%s,\"reason\":%s}", i ? "," : "",
                        json_string(lines[i].first).c_str(), json_string(verdict_word(lines[i].second.verdict)).c_str(),
                        json_string(lines[i].second.reason).c_str());
        std::printf("],\"passed\":%d,\"failed\":%d,\"not_supported\":%d}\n", passed, failed, unsupported);
    }
};

int run(const Options &options)
{
    // Declared before the board is opened so that it is destroyed last: the driver is still
    // installed and loaded when kx_close runs, on every return path.
    DriverLibrary library;
    std::string error;
    if (options.driver && !library.load(options.driver, error)) {
        std::fprintf(stderr, "kx-compliance: cannot use the driver %s: %s\n", options.driver, error.c_str());
        return kExitUsage;
    }
    // The order of these calls is the order in which the checks run and are reported.
    std::vector<Check> checks;
    add_control_checks(checks);
    add_memory_checks(checks);
    add_fifo_checks(checks);
    add_vtr_checks(checks);
    add_queue_checks(checks);

    Report report;
    // One board serves all the checks, so what one check leaves in board memory is still there for
    // the next.
    Board board;
    int result = kx_openex(&board.kx, options.setup, KX_OPENPROGRAM_DEFAULT, KX_OPENTYPE_DEFAULT, 0, 0);
    // A board that doesn't open is reported as a failed check, so --json still prints a complete
    // object, and the exit status is 1, not 2.
    if (result != KX_OK) {
        report.add("open.reply", fail(failed("kx_openex", result)), options.json);
        report.finish(options.json);
        return kExitFailed;
    }
    // A failed check doesn't stop the loop; the remaining ones still run on the same board.
    for (const Check &check : checks)
        report.add(check.name, check.run(board), options.json);
    // Closing adds a line only when it fails, so the totals of a good run count just the
    // registered checks.
    if ((result = kx_close(board.kx)) != KX_OK)
        report.add("close", fail(failed("kx_close", result)), options.json);
    report.finish(options.json);
    // Unsupported checks leave the exit status at 0.
    return report.failed ? kExitFailed : kExitOk;
}

} // namespace

} // namespace compliance

int main(int argc, char **argv)
{
    compliance::Options options;
    // Arguments act in order and the last value given for an option wins. An option that needs a
    // value but comes last, as in "kx-compliance --driver", falls through to the unknown argument
    // branch and exits with 2. The options keep pointers into argv, which lasts as long as the
    // program.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json") {
            options.json = true;
        } else if ((arg == "--driver" || arg == "--setup") && i + 1 < argc) {
            (arg == "--driver" ? options.driver : options.setup) = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::printf("usage: kx-compliance [--driver LIB] [--setup SETUP] [--json]\n\n"
                        "Runs every check of a driver (LIB, else the virtual board) against what the\n"
                        "library relies on; prints pass, fail or not supported for each, then a summary.\n\n"
                        "exit status: 0 nothing failed, 1 a check failed, 2 bad usage or a driver\n"
                        "library that cannot be loaded\n");
            return 0;
        } else if (arg == "--version") {
            char text[32] = {};
            tq_dll_version(nullptr, text, nullptr);
            std::printf("kx-compliance (zaqoem) %s\n", text);
            return 0;
        } else {
            return compliance::usage(("unknown argument " + arg).c_str());
        }
    }
    return compliance::run(options);
}
