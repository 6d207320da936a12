// Key texts of any length and content in every encoding: the conversion
// must answer with one of its results, never read or write out of bounds,
// and keep what it delivers within the key field.
#include "control/keycodec.h"

#include <zaqoem.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int encoding = data[0] & 0xf;
    std::vector<char> value(data + 1, data + size); // exactly the text, no terminator
    const std::vector<char> original = value;
    char empty = 0; // an empty text still has an address
    char *text = value.empty() ? &empty : value.data();
    kx::control::KeyBytes key;
    int result = kx::control::convert_key(text, static_cast<int>(value.size()), encoding, key);
    switch (result) {
    case KX_OK:
        if (key.count > kx::control::kKeyFieldBytes)
            __builtin_trap();
        break;
    case KX_ERROR_PARAMETER:
        if (encoding >= 1 && encoding <= 5)
            __builtin_trap();
        break;
    case KX_ERROR_PROGRAM:
    case KX_ERROR_BUFFER_TOLARGE: break;
    default: __builtin_trap();
    }
    if (result == KX_OK && encoding == KX_KEY_RAW &&
        (key.count != original.size() ||
         (key.count && std::memcmp(key.bytes, original.data(), key.count) != 0)))
        __builtin_trap();
    if (result == KX_OK && (encoding == KX_KEY_HEX || encoding == KX_KEY_HEX_REVERSED) &&
        key.count != original.size() / 2)
        __builtin_trap();
    if (encoding == KX_KEY_BASE64) {
        // Only the blanks were taken out.
        size_t kept = 0;
        for (char c : original)
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                if (value[kept++] != c)
                    __builtin_trap();
            }
        if (kept < value.size() && value[kept] != '\0')
            __builtin_trap();
    } else if (value != original) {
        __builtin_trap();
    }
    return 0;
}
