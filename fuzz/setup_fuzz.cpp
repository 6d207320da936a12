// Setup strings of any length and content: the parser must answer with a
// result, never read past the text or crash.
#include "core/setup.h"

#include <zaqoem.h>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    kx::core::Setup setup;
    int result = kx::core::parse_setup_text(text.c_str(), setup);
    if (result != KX_OK && result != KX_ERROR_KXOPENSTRING)
        __builtin_trap();
    return 0;
}
