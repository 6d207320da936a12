#include "kxctl.h"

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

void print_help(FILE *out)
{
    std::fprintf(out,
                 "usage: kxctl [--setup SETUP] COMMAND [ARGS...]\n"
                 "\n"
                 "Talks to a board through the zaqoem library (the virtual board unless a\n"
                 "driver is installed). SETUP is a setup string such as PCI,card=1; the\n"
                 "default is the first card.\n"
                 "\n"
                 "commands:\n");
    for (const Subcommand &command : subcommands()) {
        std::string head = std::string(command.name) + " " + command.usage;
        std::fprintf(out, "  %-34s %s\n", head.c_str(), command.summary);
    }
    std::fprintf(out, "\nexit status: 0 success, 1 the board refused, 2 bad usage\n");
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
    std::fprintf(stderr, "%s: %s (see %s --help)\n", context.program, message.c_str(),
                 context.program);
    return kExitUsage;
}

std::string packed_text(uint32_t v)
{
    if (v == 0)
        return "none";
    return std::to_string(KX_VERSION_MAJOR_OF(v)) + "." + std::to_string(KX_VERSION_MINOR_OF(v)) +
           "." + std::to_string(KX_VERSION_PATCH_OF(v)) + "." + std::to_string(KX_VERSION_FIX_OF(v));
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
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            kxctl::print_help(stdout);
            return kxctl::kExitOk;
        }
        if (std::strcmp(argv[i], "--setup") == 0 && i + 1 < argc) {
            context.setup = argv[++i];
        } else if (std::strncmp(argv[i], "--setup=", 8) == 0) {
            context.setup = argv[i] + 8;
        } else {
            return kxctl::usage_error(context, std::string("unknown option ") + argv[i]);
        }
    }
    if (i >= argc)
        return kxctl::usage_error(context, "no command given");
    for (const kxctl::Subcommand &command : kxctl::subcommands())
        if (std::strcmp(command.name, argv[i]) == 0)
            return command.run(context, argc - i, argv + i);
    return kxctl::usage_error(context, std::string("unknown command ") + argv[i]);
}
