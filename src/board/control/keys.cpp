// The security unit of the virtual board: key slots, random bytes and the
// board's public key.
//
// A key slot keeps the key's identity, flags, length and SHA-256 digest,
// never the key: the state lives in a file. The read-back answers with the
// identity and the digest, so an application can check which key a slot
// holds without the board ever handing a key back. Nothing about a key
// but its identity and length reaches the board's log.
#include "board/command.h"
#include "control/protocol.h"
#include "zaqoem/picture.h"

#include <nettle/sha2.h>
#include <sys/random.h>

#include <array>
#include <cstdio>

namespace kx::board {

namespace {

// SHA-256 from nettle; the context, which holds key bytes while a key is
// hashed, is wiped when the hash ends.
class Sha256 {
public:
    Sha256() { sha256_init(&context_); }
    void add(const uint8_t *data, size_t size) { sha256_update(&context_, size, data); }
    std::array<uint8_t, SHA256_DIGEST_SIZE> finish()
    {
        std::array<uint8_t, SHA256_DIGEST_SIZE> digest;
        sha256_digest(&context_, digest.size(), digest.data());
        return digest;
    }
    ~Sha256() { explicit_bzero(&context_, sizeof context_); }
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

private:
    sha256_ctx context_;
};

using namespace control::protocol;

constexpr size_t kRandomBytes = 128;
constexpr size_t kPublicKeyBytes = 512;

int key_load(Card &card, Block &block)
{
    if (!block.holds(kKeyLoadBytes))
        return KX_ERROR_PARAMETER;
    const uint32_t keyid = block.get(kKeyId);
    const uint32_t flags = block.get(kKeyFlags);
    const uint32_t length = block.get(kKeyLength);
    if ((flags & KX_KEY_ENCODING_MASK) != KX_KEY_RAW || length == 0 || length > kKeyFieldBytes)
        return KX_ERROR_PARAMETER;
    SecurityState &security = card.state.picture.security;
    unsigned slot = SecurityState::kSlots;
    for (unsigned i = 0; i < SecurityState::kSlots && slot == SecurityState::kSlots; ++i)
        if (security.slots[i].used && security.slots[i].keyid == keyid)
            slot = i;
    for (unsigned i = 0; i < SecurityState::kSlots && slot == SecurityState::kSlots; ++i)
        if (!security.slots[i].used)
            slot = i;
    if (slot == SecurityState::kSlots)
        return KX_ERROR_BUFFERSIZE;

    uint8_t key[kKeyFieldBytes];
    for (uint32_t i = 0; i < kKeyFieldBytes / 4; ++i) {
        uint32_t word = block.get(kKeyOffset / 4 + i);
        std::memcpy(key + 4 * i, &word, 4);
    }
    Sha256 hash;
    hash.add(key, length);
    explicit_bzero(key, sizeof key);
    // The board consumes the key: it does not stay in the block either.
    static const uint8_t kZeros[kKeyFieldBytes] = {};
    block.put(kKeyOffset, kZeros, kKeyFieldBytes);

    KeySlot &k = security.slots[slot];
    k.used = 1;
    k.keyid = keyid;
    k.flags = flags;
    k.length = length;
    const auto digest = hash.finish();
    std::memcpy(k.digest, digest.data(), digest.size());
    security.last_loaded = slot;
    char line[96];
    std::snprintf(line, sizeof line, "kdmkey: slot %u holds key %u (%u bytes)\n", slot, keyid,
                  length);
    log_text(card.state, line);
    return KX_OK;
}

// The read-back data: slot index, flags, length (32-bit words each), then
// the key's SHA-256 digest.
int key_readback(Card &card, Block &block)
{
    if (!block.holds(kKeyReadbackBytes))
        return KX_ERROR_PARAMETER;
    const SecurityState &security = card.state.picture.security;
    if (security.last_loaded >= SecurityState::kSlots)
        return KX_ERROR_NODATA;
    const KeySlot &k = security.slots[security.last_loaded];
    block.set(kKeyId, k.keyid);
    const uint32_t words[] = {security.last_loaded, k.flags, k.length};
    block.put(kKeyReadbackDataOffset, words, sizeof words);
    block.put(kKeyReadbackDataOffset + sizeof words, k.digest, sizeof k.digest);
    return KX_OK;
}

int random_bytes(Card &, Block &block)
{
    if (!block.holds(static_cast<unsigned>(kSecurityDataOffset + kRandomBytes)))
        return KX_ERROR_PARAMETER;
    uint8_t bytes[kRandomBytes];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return KX_ERROR_HARDWARELOAD;
    block.put(kSecurityDataOffset, bytes, sizeof bytes);
    explicit_bzero(bytes, sizeof bytes);
    return KX_OK;
}

// Each card has its own public key, derived from its index: the same on
// every run, and no secret behind it.
int public_key(Card &card, Block &block)
{
    if (!block.holds(static_cast<unsigned>(kSecurityDataOffset + kPublicKeyBytes)))
        return KX_ERROR_PARAMETER;
    static const char kLabel[] = "zaqoem virtual board public key";
    uint8_t key[kPublicKeyBytes];
    for (size_t part = 0; part < kPublicKeyBytes / 32; ++part) {
        const uint8_t counter[8] = {static_cast<uint8_t>(card.index),
                                    static_cast<uint8_t>(card.index >> 8),
                                    static_cast<uint8_t>(card.index >> 16),
                                    static_cast<uint8_t>(card.index >> 24),
                                    static_cast<uint8_t>(part),
                                    0,
                                    0,
                                    0};
        Sha256 hash;
        hash.add(reinterpret_cast<const uint8_t *>(kLabel), sizeof kLabel - 1);
        hash.add(counter, sizeof counter);
        const auto digest = hash.finish();
        std::memcpy(key + 32 * part, digest.data(), digest.size());
    }
    block.put(kSecurityDataOffset, key, sizeof key);
    return KX_OK;
}

const CommandRegistration rows{
    {command::kKeyLoad, key_load},
    {command::kKeyReadback, key_readback},
    {command::kPublicKey, public_key},
    {command::kRandom, random_bytes},
};

} // namespace

} // namespace kx::board
