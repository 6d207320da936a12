// ZAQ_VIRTUAL of any content: the virtual board's configuration parser
// accepts or refuses it with a message, never reads past it or crashes.
#include "board/config.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    kx::board::Config config;
    std::string error;
    bool accepted = kx::board::parse_config(text.c_str(), config, error);
    if (!accepted && error.empty())
        __builtin_trap(); // a refusal always says why
    if (accepted && (config.cards < 1 || config.cards > kx::board::kMaxCards))
        __builtin_trap();
    return 0;
}
