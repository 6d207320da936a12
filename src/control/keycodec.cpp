#include "control/keycodec.h"

#include "zaqoem/errors.h"
#include "zaqoem/picture.h"

#include <algorithm>
#include <cstring>

namespace kx::control {

namespace {

constexpr uint8_t kNotBase64 = 0xff; // masked to six bits it reads as 63

uint8_t base64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<uint8_t>(c - 'A');
    if (c >= 'a' && c <= 'z')
        return static_cast<uint8_t>(c - 'a' + 26);
    if (c >= '0' && c <= '9')
        return static_cast<uint8_t>(c - '0' + 52);
    switch (c) {
    case '+': return 62;
    case '/': return 63;
    case '=': return 0;
    default: return kNotBase64;
    }
}

uint8_t hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<uint8_t>(c - 'a' + 10);
    return 0;
}

int fits(size_t count)
{
    if (count > kKeyScratchBytes)
        return KX_ERROR_PROGRAM;
    if (count > kKeyFieldBytes)
        return KX_ERROR_BUFFER_TOLARGE;
    return KX_OK;
}

int decode_base64(char *value, size_t size, KeyBytes &key)
{
    const size_t length = compact_base64(value, size);
    if (length < size)
        value[length] = '\0';
    if (length * 3 / 4 > kKeyScratchBytes)
        return KX_ERROR_PROGRAM;
    size_t count = 0;
    size_t last_start = 0, last_chars = 0; // the last group decoded
    for (size_t group = 0; group < length; group += 4) {
        const size_t chars = std::min<size_t>(4, length - group);
        const size_t produced = chars == 4 ? 3 : chars - 1; // a short last group
        if (count + produced > kKeyScratchBytes)
            break;
        uint32_t bits = 0;
        for (size_t j = 0; j < 4; ++j)
            bits = (bits << 6) | (j < chars ? (base64_value(value[group + j]) & 0x3fu) : 0u);
        for (size_t j = 0; j < produced; ++j)
            key.bytes[count++] = static_cast<uint8_t>(bits >> (16 - 8 * j));
        last_start = group;
        last_chars = chars;
    }
    // Each "=" among the last two characters of the last group drops a byte.
    for (size_t i = last_start + (last_chars > 2 ? last_chars - 2 : 0); i < last_start + last_chars;
         ++i)
        if (value[i] == '=' && count > 0)
            --count;
    key.count = count;
    return fits(count);
}

} // namespace

KeyBytes::~KeyBytes() { explicit_bzero(bytes, sizeof bytes); }

size_t compact_base64(char *text, size_t length)
{
    size_t kept = 0;
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c != '\t' && c != '\n' && c != '\r' && c != ' ')
            text[kept++] = c;
    }
    return kept;
}

int convert_key(char *value, int size, int encoding, KeyBytes &key)
{
    key.count = 0;
    if (!value || size < 0)
        return KX_ERROR_PARAMETER;
    const auto length = static_cast<size_t>(size);
    switch (encoding) {
    case KX_KEY_RAW:
    case KX_KEY_RAW_REVERSED: {
        if (int result = fits(length); result != KX_OK)
            return result;
        for (size_t i = 0; i < length; ++i)
            key.bytes[encoding == KX_KEY_RAW ? i : length - 1 - i] = static_cast<uint8_t>(value[i]);
        key.count = length;
        return KX_OK;
    }
    case KX_KEY_BASE64: return decode_base64(value, length, key);
    case KX_KEY_HEX:
    case KX_KEY_HEX_REVERSED: {
        const size_t count = length / 2;
        if (int result = fits(count); result != KX_OK)
            return result;
        for (size_t i = 0; i < count; ++i) {
            auto byte =
                static_cast<uint8_t>(hex_value(value[2 * i]) << 4 | hex_value(value[2 * i + 1]));
            key.bytes[encoding == KX_KEY_HEX ? i : count - 1 - i] = byte;
        }
        key.count = count;
        return KX_OK;
    }
    default: return KX_ERROR_PARAMETER;
    }
}

} // namespace kx::control
