// The security unit of the virtual board: key slots, random bytes and the
// board's public key.
//
// A key slot keeps the key's identity, flags, length and SHA-256 digest,
// never the key: the state lives in a file. The read-back answers with the
// identity and the digest, so an application can check which key a slot
// holds without the board ever handing a key back. Nothing about a key
// but its identity and length reaches the board's log.
#include "board/command.h"

#include <sys/random.h>

#include <array>
#include <cstdio>

namespace kx::board {

namespace {

// SHA-256 (FIPS 180-4).
class Sha256 {
public:
    void add(const uint8_t *data, size_t size)
    {
        for (size_t i = 0; i < size; ++i) {
            block_[filled_++] = data[i];
            if (filled_ == 64) {
                compress();
                filled_ = 0;
            }
        }
        length_ += size;
    }

    std::array<uint8_t, 32> finish()
    {
        const uint64_t bits = length_ * 8;
        const uint8_t one = 0x80, zero = 0;
        add(&one, 1);
        while (filled_ != 56)
            add(&zero, 1);
        uint8_t tail[8];
        for (int i = 0; i < 8; ++i)
            tail[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
        add(tail, 8);
        std::array<uint8_t, 32> digest;
        for (int i = 0; i < 32; ++i)
            digest[i] = static_cast<uint8_t>(state_[i / 4] >> (24 - 8 * (i % 4)));
        return digest;
    }

    ~Sha256()
    {
        explicit_bzero(block_, sizeof block_);
        explicit_bzero(state_, sizeof state_);
    }

private:
    static uint32_t rotate(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

    void compress()
    {
        static constexpr uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
            0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
            0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
            0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
            0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
            0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
            0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
            0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
            0xc67178f2};
        uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t{block_[4 * i]} << 24 | uint32_t{block_[4 * i + 1]} << 16 |
                   uint32_t{block_[4 * i + 2]} << 8 | block_[4 * i + 3];
        for (int i = 16; i < 64; ++i) {
            uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t v[8];
        std::memcpy(v, state_, sizeof v);
        for (int i = 0; i < 64; ++i) {
            uint32_t s1 = rotate(v[4], 6) ^ rotate(v[4], 11) ^ rotate(v[4], 25);
            uint32_t choose = (v[4] & v[5]) ^ (~v[4] & v[6]);
            uint32_t t1 = v[7] + s1 + choose + k[i] + w[i];
            uint32_t s0 = rotate(v[0], 2) ^ rotate(v[0], 13) ^ rotate(v[0], 22);
            uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
            uint32_t t2 = s0 + majority;
            std::memmove(v + 1, v, 7 * sizeof v[0]);
            v[4] += t1;
            v[0] = t1 + t2;
        }
        for (int i = 0; i < 8; ++i)
            state_[i] += v[i];
        explicit_bzero(w, sizeof w);
        explicit_bzero(v, sizeof v);
    }

    uint32_t state_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint8_t block_[64] = {};
    size_t filled_ = 0;
    uint64_t length_ = 0;
};

constexpr unsigned kKeyLoadBytes = 284;
constexpr size_t kKeyOffset = 28;
constexpr uint32_t kKeyMaxBytes = 256;
constexpr uint32_t kRawKey = 1;
constexpr unsigned kReadbackBytes = 160;
constexpr size_t kReadbackDataOffset = 20;
constexpr size_t kSecurityDataOffset = 48;
constexpr size_t kRandomBytes = 128;
constexpr size_t kPublicKeyBytes = 512;

int key_load(Card &card, Block &block)
{
    if (!block.holds(kKeyLoadBytes))
        return KX_ERROR_PARAMETER;
    const uint32_t keyid = block.get(4);
    const uint32_t flags = block.get(5);
    const uint32_t length = block.get(6);
    if ((flags & 0xf) != kRawKey || length == 0 || length > kKeyMaxBytes)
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

    uint8_t key[kKeyMaxBytes];
    for (uint32_t i = 0; i < kKeyMaxBytes / 4; ++i) {
        uint32_t word = block.get(kKeyOffset / 4 + i);
        std::memcpy(key + 4 * i, &word, 4);
    }
    Sha256 hash;
    hash.add(key, length);
    explicit_bzero(key, sizeof key);
    // The board consumes the key: it does not stay in the block either.
    static const uint8_t kZeros[kKeyMaxBytes] = {};
    block.put(kKeyOffset, kZeros, kKeyMaxBytes);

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
    if (!block.holds(kReadbackBytes))
        return KX_ERROR_PARAMETER;
    const SecurityState &security = card.state.picture.security;
    if (security.last_loaded >= SecurityState::kSlots)
        return KX_ERROR_NODATA;
    const KeySlot &k = security.slots[security.last_loaded];
    block.set(4, k.keyid);
    const uint32_t words[] = {security.last_loaded, k.flags, k.length};
    block.put(kReadbackDataOffset, words, sizeof words);
    block.put(kReadbackDataOffset + sizeof words, k.digest, sizeof k.digest);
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
        const uint8_t counter[8] = {
            static_cast<uint8_t>(card.index), static_cast<uint8_t>(card.index >> 8),
            static_cast<uint8_t>(card.index >> 16), static_cast<uint8_t>(card.index >> 24),
            static_cast<uint8_t>(part), 0, 0, 0};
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
