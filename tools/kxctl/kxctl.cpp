#include "kxctl.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kxctl {

namespace {

std::vector<Subcommand> &subcommands()
{
    static std::vector<Subcommand> all;
    return all;
}

void print_command_help(const Subcommand &command)
{
    std::printf("usage: kxctl [--setup SETUP] %s %s\n\n%s\n", command.name, command.usage, command.summary);
    if (command.details)
        std::printf("\n%s", command.details);
    std::printf("\nexit status: 0 success, 1 the board or library refused, 2 bad usage\n");
}

const Subcommand *find_command(const char *name)
{
    for (const Subcommand &command : subcommands())
        if (std::strcmp(command.name, name) == 0)
            return &command;
    return nullptr;
}

bool is_help(const char *arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

void print_help(FILE *out)
{
    std::fprintf(out, "usage: kxctl [--setup SETUP] COMMAND [ARGS...]\n"
                      "\n"
                      "Talks to a board through the zaqoem library (the virtual board unless a\n"
                      "driver is installed). SETUP is a setup string such as PCI,card=1; the\n"
                      "default is the first card. kxctl help COMMAND (or COMMAND --help)\n"
                      "describes a command; kxctl --version prints the library's version.\n"
                      "\n"
                      "commands:\n");
    for (const Subcommand &command : subcommands())
        std::fprintf(out, "  %-16s %s\n", command.name, command.summary);
    std::fprintf(out, "\nexit status: 0 success, 1 the board or library refused, 2 bad usage\n");
}

int help(Context &context, int argc, char **argv)
{
    if (argc == 1) {
        print_help(stdout);
        return kExitOk;
    }
    const Subcommand *command = argc == 2 ? find_command(argv[1]) : nullptr;
    if (!command)
        return usage_error(context, argc == 2 ? std::string("unknown command ") + argv[1]
                                              : std::string("help takes one command"));
    print_command_help(*command);
    return kExitOk;
}

int version_of_library()
{
    char text[32] = {};
    tq_dll_version(nullptr, text, nullptr);
    std::printf("kxctl (zaqoem) %s\n", text);
    return kExitOk;
}

} // namespace

Registration::Registration(std::initializer_list<Subcommand> list)
{
    for (const Subcommand &command : list)
        subcommands().push_back(command);
}

kx_handle open_board(Context &context)
{
    kx_handle kx = nullptr;
    int result = kx_openex(&kx, context.setup, KX_OPENPROGRAM_DEFAULT, KX_OPENTYPE_DEFAULT, 0, 0);
    if (result != KX_OK) {
        fail(context, "open", result);
        return nullptr;
    }
    return kx;
}

int fail(Context &context, const char *what, int code)
{
    std::fprintf(stderr, "%s: %s: %s\n", context.program, what, kx_geterrortext(code));
    return kExitFailed;
}

int usage_error(Context &context, const std::string &message)
{
    std::fprintf(stderr, "%s: %s (see %s --help)\n", context.program, message.c_str(), context.program);
    return kExitUsage;
}

std::string packed_text(uint32_t v)
{
    if (v == 0)
        return "none";
    return std::to_string(KX_VERSION_MAJOR_OF(v)) + "." + std::to_string(KX_VERSION_MINOR_OF(v)) + "." +
           std::to_string(KX_VERSION_PATCH_OF(v)) + "." + std::to_string(KX_VERSION_FIX_OF(v));
}

bool parse_timecode(const char *text, uint32_t &word)
{
    // Two digits a field, the fields' limits, and the separator after each.
    constexpr unsigned kLimits[4] = {23, 59, 59, 39};
    if (!text || std::strlen(text) != 11)
        return false;
    for (int field = 0; field < 4; ++field) {
        const char *at = text + field * 3;
        if (!std::isdigit(static_cast<unsigned char>(at[0])) || !std::isdigit(static_cast<unsigned char>(at[1])) ||
            unsigned(at[0] - '0') * 10 + unsigned(at[1] - '0') > kLimits[field])
            return false;
        if (field < 3 && at[2] != ':' && !(field == 2 && (at[2] == '.' || at[2] == ';')))
            return false;
    }
    return kx_asc2tc(nullptr, text, &word) == KX_OK;
}

bool parse_number(const char *text, long long &value)
{
    if (!text || !*text)
        return false;
    errno = 0;
    char *end = nullptr;
    value = std::strtoll(text, &end, 0);
    if (errno == ERANGE || *end != '\0') {
        unsigned long long unsigned_value = std::strtoull(text, &end, 0);
        if (errno == ERANGE || *end != '\0' || text[0] == '-')
            return false;
        value = static_cast<long long>(unsigned_value);
    }
    return true;
}

} // namespace kxctl

int main(int argc, char **argv)
{
    kxctl::Context context;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (kxctl::is_help(argv[i])) {
            kxctl::print_help(stdout);
            return kxctl::kExitOk;
        }
        if (std::strcmp(argv[i], "--version") == 0)
            return kxctl::version_of_library();
        if (std::strcmp(argv[i], "--setup") == 0) {
            if (i + 1 >= argc)
                return kxctl::usage_error(context, "--setup needs a setup string, such as PCI,card=1");
            context.setup = argv[++i];
        } else if (std::strncmp(argv[i], "--setup=", 8) == 0) {
            context.setup = argv[i] + 8;
        } else {
            return kxctl::usage_error(context, std::string("unknown option ") + argv[i]);
        }
    }
    if (i >= argc)
        return kxctl::usage_error(context, "no command given");
    if (std::strcmp(argv[i], "help") == 0)
        return kxctl::help(context, argc - i, argv + i);
    const kxctl::Subcommand *command = kxctl::find_command(argv[i]);
    if (!command)
        return kxctl::usage_error(context, std::string("unknown command ") + argv[i]);
    // --help anywhere among a command's arguments describes it (a file
    // named --help is ./--help).
    for (int arg = i + 1; arg < argc; ++arg)
        if (kxctl::is_help(argv[arg])) {
            kxctl::print_command_help(*command);
            return kxctl::kExitOk;
        }
    return command->run(context, argc - i, argv + i);
}
