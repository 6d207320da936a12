// What the virtual board's harnesses share: one handle for the whole run,
// and a request block of a chosen size filled from the input.
#pragma once

#include <zaqoem.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fuzzboard {

// A handle on a private board configured by `config` (ZAQ_VIRTUAL), opened
// on the first call.
inline kx_handle board(const char *config = "state=none")
{
    static kx_handle kx = [config] {
        setenv("ZAQ_VIRTUAL", config, 1);
        return kx_open("PCI");
    }();
    return kx;
}

// A block of `bytes` bytes holding the input's first bytes, with its header's
// size and marker words set.
inline std::vector<uint32_t> block(const uint8_t *data, size_t size, size_t bytes)
{
    std::vector<uint32_t> words(bytes / 4, 0);
    std::memcpy(words.data(), data, std::min(size, bytes));
    words[0] = static_cast<uint32_t>(bytes);
    words[1] = KX_BLOCK_MARKER;
    return words;
}

} // namespace fuzzboard
