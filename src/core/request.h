// Request blocks: the typed helper every family builds its blocks with.
#pragma once

#include "core/protocol.h"
#include "zaqoem/driver.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kx::core {

using protocol::kHeaderWords;

// A request block of `Bytes` bytes: zero-filled, word 0 its size, word 1 the
// block marker. Payload words are addressed by their index in the block,
// header included, as the driver interface counts them.
template <size_t Bytes>
class Request {
    static_assert(Bytes % 4 == 0 && Bytes >= kHeaderWords * 4);

public:
    static constexpr size_t kWords = Bytes / 4;
    static constexpr size_t kBytes = Bytes;

    Request()
    {
        words_[protocol::kSizeWord] = Bytes;
        words_[protocol::kKeyWord] = KX_BLOCK_MARKER;
    }

    uint32_t &operator[](size_t index)
    {
        if (index >= kWords)
            std::abort(); // a block layout fault in the library itself
        return words_[index];
    }
    uint32_t operator[](size_t index) const { return const_cast<Request &>(*this)[index]; }

    int32_t signed_word(size_t index) const { return static_cast<int32_t>((*this)[index]); }

    // Copies `text` into the field of `field_bytes` bytes at `byte_offset`,
    // cut to leave room for its terminating NUL.
    void put_text(size_t byte_offset, const char *text, size_t field_bytes)
    {
        check_range(byte_offset, field_bytes);
        if (field_bytes == 0)
            return;
        size_t length = text ? strnlen(text, field_bytes - 1) : 0;
        if (length)
            std::memcpy(bytes() + byte_offset, text, length);
        bytes()[byte_offset + length] = 0;
    }

    void put_bytes(size_t byte_offset, const void *source, size_t count)
    {
        check_range(byte_offset, count);
        if (count)
            std::memcpy(bytes() + byte_offset, source, count);
    }

    void get_bytes(size_t byte_offset, void *target, size_t count) const
    {
        check_range(byte_offset, count);
        if (count)
            std::memcpy(target, bytes() + byte_offset, count);
    }

    // Clears the whole block in a way the compiler may not drop, for blocks
    // that carried secrets.
    void wipe() { explicit_bzero(words_, sizeof words_); }

    uint8_t *bytes() { return reinterpret_cast<uint8_t *>(words_); }
    const uint8_t *bytes() const { return reinterpret_cast<const uint8_t *>(words_); }
    uint32_t *data() { return words_; }

private:
    static void check_range(size_t offset, size_t count)
    {
        if (offset > Bytes || count > Bytes - offset)
            std::abort();
    }

    uint32_t words_[kWords] = {};
};

} // namespace kx::core
