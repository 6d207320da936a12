// The repack's kernels built for processors with AVX2, chosen at run time.
// On top of the plain loops, the packings whose components straddle bytes
// decode and encode a block with byte shuffles.
#include "memory/repack_kernels.h"

#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define KX_REPACK_AVX2 1
KX_REPACK_TARGET_BEGIN("avx2")

namespace kx::memory {
namespace {

// --- Decoding: each 16-bit value is a window of two source bytes, shifted
// (by a multiplication) and masked. Blocks are taken 48 components at a
// time, as three vectors of 16 values, each half from one 16-byte load. ---

constexpr bool ten_bit_word(int p) { return p == 6 || p == 8 || p == 10 || p == 11; }

struct Window {
    int lo, hi; // source bytes of the value's low and high byte
    uint16_t multiplier, mask;
};

// Byte offset of bit `bit` of 32-bit word `word` in either byte order.
constexpr int word_byte(int word, int bit, bool big_endian)
{
    return 4 * word + (big_endian ? 3 - bit / 8 : bit / 8);
}

// The window of component `i` of a 48-component chunk.
constexpr Window window_of(int p, int i)
{
    if (ten_bit_word(p)) {
        int word = i / 3, k = i % 3;
        int bit = (p == 6 || p == 11) ? 10 * k : 22 - 10 * k;
        int first = bit / 8 * 8;
        bool big = p == 8 || p == 11;
        return {word_byte(word, first, big), word_byte(word, first + 8, big),
                uint16_t(1 << (6 - (bit - first))), 0xffc0};
    }
    if (p == 1) { // high byte as is; low bits handled after the window
        int word = i / 3, k = i % 3;
        return {4 * word + 3, 4 * word + k, uint16_t(1 << (6 - 2 * k)), 0x00c0};
    }
    if (p == 7) {
        int pair = i / 2;
        return i % 2 == 0 ? Window{3 * pair + 1, 3 * pair, 1, 0xfff0}
                          : Window{3 * pair + 2, 3 * pair + 1, 16, 0xfff0};
    }
    // Packing 9: a stream of three big-endian words, filled from bit 0 up.
    int group = i / 8, bit = 12 * (i % 8), first = bit / 8;
    auto at = [group](int b) { return 12 * group + 4 * (b / 4) + 3 - b % 4; };
    return {at(first), at(first + 1), uint16_t(1 << (4 - (bit - 8 * first))), 0xfff0};
}

constexpr int chunk_bytes(int p) { return p == 7 || p == 9 ? 72 : 64; }

// Source offset of the 16-byte load for components 8h ... 8h + 7: the start
// of their first group, kept inside the chunk.
constexpr int load_offset(int p, int h)
{
    int start = (p == 7 || p == 9) ? 12 * h : 4 * (8 * h / 3);
    return start < chunk_bytes(p) - 16 ? start : chunk_bytes(p) - 16;
}

struct DecodeTables {
    alignas(32) uint8_t shuffle[3][32];
    alignas(32) uint16_t multiplier[3][16];
    alignas(32) uint16_t mask[3][16];
    int offset[6];
};

constexpr DecodeTables decode_tables(int p)
{
    DecodeTables t{};
    for (int h = 0; h < 6; ++h) {
        t.offset[h] = load_offset(p, h);
        for (int m = 0; m < 8; ++m) {
            Window w = window_of(p, 8 * h + m);
            int lane = h % 2 * 8 + m;
            t.shuffle[h / 2][2 * lane] = uint8_t(w.lo - t.offset[h]);
            t.shuffle[h / 2][2 * lane + 1] = uint8_t(w.hi - t.offset[h]);
            t.multiplier[h / 2][lane] = w.multiplier;
            t.mask[h / 2][lane] = w.mask;
        }
    }
    return t;
}

template <int P>
constexpr DecodeTables kDecode = decode_tables(P);

// Every window must lie inside its load.
constexpr bool windows_fit(int p)
{
    DecodeTables t = decode_tables(p);
    for (int v = 0; v < 3; ++v)
        for (int b = 0; b < 32; ++b)
            if (t.shuffle[v][b] > 15)
                return false;
    return true;
}
static_assert(windows_fit(1) && windows_fit(6) && windows_fit(7) && windows_fit(8) && windows_fit(9) &&
              windows_fit(10) && windows_fit(11));

inline __m128i load128(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
inline __m256i load256(const void *p) { return _mm256_loadu_si256(static_cast<const __m256i *>(p)); }
inline void store256(void *p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i *>(p), v); }

alignas(32) constexpr uint8_t kSwap16[32] = {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,
                                             1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14};

// Decodes a block into 16-bit values, little-endian or (Swapped) big-endian.
template <int P, bool Swapped>
void decode_block(const uint8_t *src, uint8_t *values)
{
    const DecodeTables &t = kDecode<P>;
    for (size_t chunk = 0; chunk < kBlock / 48; ++chunk, src += chunk_bytes(P), values += 96) {
        for (int v = 0; v < 3; ++v) {
            __m256i bytes = _mm256_setr_m128i(load128(src + t.offset[2 * v]), load128(src + t.offset[2 * v + 1]));
            __m256i window = _mm256_shuffle_epi8(bytes, load256(t.shuffle[v]));
            __m256i value = _mm256_and_si256(_mm256_mullo_epi16(window, load256(t.multiplier[v])),
                                             load256(t.mask[v]));
            if constexpr (P == 1)
                value = _mm256_or_si256(value, _mm256_and_si256(window, _mm256_set1_epi16(int16_t(0xff00))));
            if constexpr (Swapped)
                value = _mm256_shuffle_epi8(value, load256(kSwap16));
            store256(values + 32 * v, value);
        }
    }
}

// --- Encoding the 10-bit word packings: per word, two components combine
// by a multiply-add and the third is shifted into place; the packings with
// c0 at the top take the components in reverse. 24 components (eight
// words) at a time, four words per 128-bit lane. ---

struct EncodeTables {
    alignas(32) uint8_t pair_a[32], pair_b[32], third_a[32], third_b[32];
};

// Each lane holds components 0-7 of its twelve in register A and 4-11 in
// register B; words 0 and 1 come from A, words 2 and 3 from B. `Swapped`
// values are big-endian: their bytes are taken the other way round.
constexpr EncodeTables encode_tables(bool reversed, bool swapped)
{
    EncodeTables t{};
    for (int lane = 0; lane < 2; ++lane)
        for (int word = 0; word < 4; ++word) {
            int base = lane * 16 + 4 * word;
            int first = reversed ? 2 : 0, last = reversed ? 0 : 2;
            int from_b = word >= 2 ? 4 : 0; // component index of register B's element 0
            int c[3] = {3 * word + first - from_b, 3 * word + 1 - from_b, 3 * word + last - from_b};
            uint8_t *pair = word >= 2 ? t.pair_b : t.pair_a, *other_pair = word >= 2 ? t.pair_a : t.pair_b;
            uint8_t *third = word >= 2 ? t.third_b : t.third_a, *other_third = word >= 2 ? t.third_a : t.third_b;
            for (int b = 0; b < 2; ++b) {
                int in = swapped ? 1 - b : b;
                pair[base + b] = uint8_t(2 * c[0] + in);
                pair[base + 2 + b] = uint8_t(2 * c[1] + in);
                third[base + b] = uint8_t(2 * c[2] + in);
                third[base + 2 + b] = 0x80;
            }
            for (int b = 0; b < 4; ++b)
                other_pair[base + b] = other_third[base + b] = 0x80;
        }
    return t;
}

template <bool Reversed, bool Swapped>
constexpr EncodeTables kEncode = encode_tables(Reversed, Swapped);

alignas(32) constexpr uint8_t kSwap32[32] = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                                             3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};

// Packing 1: byte `byte` (0 high, 1 low) of each component into bytes 0-2
// of its word.
constexpr EncodeTables byte_tables(int byte)
{
    EncodeTables t{};
    for (int lane = 0; lane < 2; ++lane)
        for (int word = 0; word < 4; ++word) {
            int base = lane * 16 + 4 * word, from_b = word >= 2 ? 4 : 0;
            uint8_t *mine = word >= 2 ? t.pair_b : t.pair_a, *other = word >= 2 ? t.pair_a : t.pair_b;
            for (int k = 0; k < 3; ++k)
                mine[base + k] = uint8_t(2 * (3 * word + k - from_b) + byte);
            mine[base + 3] = 0x80;
            for (int b = 0; b < 4; ++b)
                other[base + b] = 0x80;
        }
    return t;
}
template <bool Swapped>
constexpr EncodeTables kHighBytes = byte_tables(Swapped ? 0 : 1);
template <bool Swapped>
constexpr EncodeTables kLowBytes = byte_tables(Swapped ? 1 : 0);

// Packing 1's byte 3: the low bit pair of each component (bits 7-6 of its
// low byte) moved to bits 1-0, 3-2 and 5-4 by two multiply-adds.
template <bool Swapped>
inline __m256i packing1_words(__m256i a, __m256i b)
{
    __m256i high = _mm256_or_si256(_mm256_shuffle_epi8(a, load256(kHighBytes<Swapped>.pair_a)),
                                   _mm256_shuffle_epi8(b, load256(kHighBytes<Swapped>.pair_b)));
    __m256i low = _mm256_or_si256(_mm256_shuffle_epi8(a, load256(kLowBytes<Swapped>.pair_a)),
                                  _mm256_shuffle_epi8(b, load256(kLowBytes<Swapped>.pair_b)));
    low = _mm256_and_si256(low, _mm256_set1_epi8(int8_t(0xc0)));
    // c0 bits at 7-6 (x1), c1 at 9-8 (x4), c2 at 11-10 (x16); summed per word.
    __m256i sums = _mm256_madd_epi16(_mm256_maddubs_epi16(low, _mm256_set1_epi32(16 << 16 | 4 << 8 | 1)),
                                     _mm256_set1_epi16(1));
    return _mm256_or_si256(high, _mm256_slli_epi32(sums, 18));
}

// Encodes a block of 16-bit values, little-endian or (Swapped) big-endian.
template <int P, bool Swapped>
void encode_block(const uint8_t *values, uint8_t *dst)
{
    constexpr bool reversed = P == 8 || P == 10, big_endian = P == 8 || P == 11;
    const EncodeTables &t = kEncode<reversed, Swapped>;
    for (size_t step = 0; step < kBlock / 24; ++step, values += 48, dst += 32) {
        __m256i a = _mm256_setr_m128i(load128(values), load128(values + 24));
        __m256i b = _mm256_setr_m128i(load128(values + 8), load128(values + 32));
        if constexpr (P == 1) {
            store256(dst, packing1_words<Swapped>(a, b));
            continue;
        }
        __m256i pair = _mm256_or_si256(_mm256_shuffle_epi8(a, load256(t.pair_a)),
                                       _mm256_shuffle_epi8(b, load256(t.pair_b)));
        __m256i third = _mm256_or_si256(_mm256_shuffle_epi8(a, load256(t.third_a)),
                                        _mm256_shuffle_epi8(b, load256(t.third_b)));
        pair = _mm256_srli_epi16(pair, 6);
        third = _mm256_srli_epi16(third, 6);
        // c0 + 1024 c1 | c2 << 20, or reversed 4 c2 + 4096 c1 | c0 << 22.
        __m256i word = _mm256_or_si256(
            _mm256_madd_epi16(pair, _mm256_set1_epi32(reversed ? (4096 << 16 | 4) : (1024 << 16 | 1))),
            _mm256_slli_epi32(third, reversed ? 22 : 20));
        if constexpr (big_endian)
            word = _mm256_shuffle_epi8(word, load256(kSwap32));
        store256(dst, word);
    }
}

// --- Encoding the 12-bit packings: component pairs combine by a
// multiply-add into 24-bit numbers (packing 7: c0 on top, packing 9: c0 at
// the bottom of its stream), whose bytes one shuffle puts in order, 12 bytes
// per lane. A lane's 16-byte store runs 4 bytes past its data and is
// overwritten by the next store, but for the block's last. ---

struct TwelveBitTables {
    alignas(32) uint8_t shuffle[32];
    int32_t multiplier; // the pair's two 16-bit factors
};

constexpr TwelveBitTables twelve_bit_tables(int p)
{
    TwelveBitTables t{};
    for (int lane = 0; lane < 2; ++lane)
        for (int m = 0; m < 16; ++m) {
            int source = 0x80;
            if (m < 12 && p == 7) // three big-endian bytes per pair
                source = m / 3 * 4 + 2 - m % 3;
            else if (m < 12) // stream byte s of word-swapped memory byte m
                source = (4 * (m / 4) + 3 - m % 4) / 3 * 4 + (4 * (m / 4) + 3 - m % 4) % 3;
            t.shuffle[16 * lane + m] = uint8_t(source);
        }
    t.multiplier = p == 7 ? (1 << 16 | 4096) : (4096 << 16 | 1);
    return t;
}

template <int P>
constexpr TwelveBitTables kTwelveBit = twelve_bit_tables(P);

template <int P, bool Swapped>
void encode_twelve_bit(const uint8_t *values, uint8_t *dst)
{
    const TwelveBitTables &t = kTwelveBit<P>;
    constexpr size_t kSteps = kBlock / 16;
    for (size_t step = 0; step < kSteps; ++step, values += 32, dst += 24) {
        __m256i in = load256(values);
        if constexpr (Swapped)
            in = _mm256_shuffle_epi8(in, load256(kSwap16));
        __m256i bytes = _mm256_shuffle_epi8(
            _mm256_madd_epi16(_mm256_srli_epi16(in, 4), _mm256_set1_epi32(t.multiplier)), load256(t.shuffle));
        __m128i low = _mm256_castsi256_si128(bytes), high = _mm256_extracti128_si256(bytes, 1);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), low);
        if (step + 1 < kSteps) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 12), high);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + 12), high);
            uint32_t last = uint32_t(_mm_extract_epi32(high, 2));
            std::memcpy(dst + 20, &last, 4);
        }
    }
}

} // namespace
} // namespace kx::memory

#define KX_REPACK_FAST_BLOCKS 1
namespace kx::memory {
namespace {
template <int P>
struct FastBlock {
    static constexpr bool kDecode = P == 1 || P == 7 || P == 9 || ten_bit_word(P);
    static constexpr bool kEncode = P == 1 || P == 6 || P == 7 || P == 8 || P == 9 || P == 11;
    template <bool Swapped>
    static void decode(const uint8_t *src, uint8_t *values)
    {
        if constexpr (kDecode)
            decode_block<P, Swapped>(src, values);
    }
    template <bool Swapped>
    static void encode(const uint8_t *values, uint8_t *dst)
    {
        if constexpr (P == 7 || P == 9)
            encode_twelve_bit<P, Swapped>(values, dst);
        else if constexpr (kEncode)
            encode_block<P, Swapped>(values, dst);
    }
};
} // namespace
} // namespace kx::memory

#include "memory/repack_kernels.inc"

KX_REPACK_TARGET_END
#endif

namespace kx::memory {

const KernelTable *avx2_kernels()
{
#ifdef KX_REPACK_AVX2
    if (__builtin_cpu_supports("avx2"))
        return &kKernels;
#endif
    return nullptr;
}

} // namespace kx::memory
