// Conversion of a caller's key encoding into the raw bytes the board takes.
#pragma once

#include "control/protocol.h"

#include <cstddef>
#include <cstdint>

namespace kx::control {

// Room for the longest conversion; the request's key field is smaller.
constexpr size_t kKeyScratchBytes = 258;
using protocol::kKeyFieldBytes;

// Converted key bytes. The scratch area is wiped when the object ends, so no
// copy of a key outlives the call that converted it.
struct KeyBytes {
    uint8_t bytes[kKeyScratchBytes] = {};
    size_t count = 0;

    KeyBytes() = default;
    KeyBytes(const KeyBytes &) = delete;
    KeyBytes &operator=(const KeyBytes &) = delete;
    ~KeyBytes();
};

// Converts the first `size` bytes of `value` in the encoding `encoding`
// (the low four bits of the load flags) into `key`. A Base64 text is
// compacted in place first: blanks and line breaks are removed and, when it
// got shorter, a NUL ends it. Returns KX_OK, or KX_ERROR_PARAMETER (unknown
// encoding, NULL value, negative size), KX_ERROR_PROGRAM (longer than the
// scratch area) or KX_ERROR_BUFFER_TOLARGE (longer than the key field).
int convert_key(char *value, int size, int encoding, KeyBytes &key);

// Removes tabs, line feeds, carriage returns and spaces from the `length`
// characters at `text`; returns how many remain.
size_t compact_base64(char *text, size_t length);

} // namespace kx::control
