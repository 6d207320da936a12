// Fault-sweep entries of LUTs, mixer, zoom, overlay, colour matrices and
// the security unit.
#include "hardening/sweep_cases.h"

#include <numeric>
#include <vector>

namespace {

using namespace kxsweep;

// All three component tables loaded by DMA, then activated: for each
// table a describe request and a transfer, then the activation.
class LutCase : public Case {
public:
    LutCase() : table_(KX_LUT_ENTRIES) { std::iota(table_.begin(), table_.end(), 0); }
    int call(kx_handle kx) override
    {
        return kx_lut(kx, KX_LUT_ALL | KX_LUT_FORMAT_10BIT, table_.data(), KX_LUT_BY_DMA);
    }

private:
    std::vector<int32_t> table_;
};
KX_SWEEP_CASE(kx_lut, kNoObject, LutCase, nullptr);

KX_SWEEP_CALL(kx_mixer_input, kNoObject,
              [](kx_handle kx) { return kx_mixer_input(kx, 0, 1, 2, 0); });
KX_SWEEP_CALL(kx_mixer_mode, kNoObject,
              [](kx_handle kx) { return kx_mixer_mode(kx, 1, 0, 0, 0x10000, 25, 0); });
KX_SWEEP_CALL(kx_mixer_edge, kNoObject, [](kx_handle kx) { return kx_mixer_edge(kx, 1, 0, 4, 0); });
KX_SWEEP_CALL(kx_zoom, kNoObject,
              [](kx_handle kx) { return kx_zoom(kx, 0x20000, 0x20000, 0, 0, 0); });
KX_SWEEP_CALL(kx_overlay, kNoObject, [](kx_handle kx) {
    return kx_overlay(kx, 0, 16, 16, 200, 24, 0xffffffffu, 0, 0, "sweep");
});

// The record's words past the size are filled only on success; the size
// word is the caller's.
class MixerStatusCase : public Case {
public:
    MixerStatusCase() { record_.as<kx_mixer_info>()->size = sizeof(kx_mixer_info); }
    int call(kx_handle kx) override { return kx_mixer_status(kx, record_.as<kx_mixer_info>()); }
    void check_untouched() override
    {
        Guarded<sizeof(kx_mixer_info)> before;
        before.as<kx_mixer_info>()->size = sizeof(kx_mixer_info);
        EXPECT_EQ(record_.bytes, before.bytes);
    }

private:
    Guarded<sizeof(kx_mixer_info)> record_;
};
KX_SWEEP_CASE(kx_mixer_status, kNoObject, MixerStatusCase, nullptr);

// A query of the matrix: mode, values and extra word only on success; the
// two exchange words are read back after any request, by design.
class MatrixCase : public HandleCase {
    int run(kx_handle kx) override
    {
        return kx_matrix(kx, KX_MATRIX_QUERY, record_.as<kx_colormatrix>());
    }
    void check_untouched() override
    {
        kx_colormatrix *m = record_.as<kx_colormatrix>();
        Guarded<sizeof(kx_colormatrix)> before;
        kx_colormatrix *b = before.as<kx_colormatrix>();
        if (!misused())
            std::copy(std::begin(m->exchange), std::end(m->exchange), b->exchange);
        EXPECT_EQ(record_.bytes, before.bytes);
    }
    Guarded<sizeof(kx_colormatrix)> record_;
};
KX_SWEEP_CASE(kx_matrix, kNoObject, MatrixCase,
              "the two exchange words are read back whatever the request answered");

// A query of the extended matrix: filled only on success.
class MatrixExCase : public HandleCase {
    bool null_outputs() override { return null_ = true; }
    int run(kx_handle kx) override
    {
        return kx_matrixex(kx, KX_MATRIX_CCIR709, nullptr, out(query_.as<int32_t>()));
    }
    void check_untouched() override { EXPECT_TRUE(query_.untouched()); }

    Guarded<KX_MATRIXEX_WORDS * 4> query_;
};
KX_SWEEP_CASE(kx_matrixex, kNoObject, MatrixExCase, nullptr);

// ---- the security unit -------------------------------------------------------

constexpr unsigned kKeySlot = 7;

// A 16-byte key in hexadecimal text.
class KeyLoadCase : public Case {
public:
    int call(kx_handle kx) override
    {
        char key[] = "00112233445566778899aabbccddeeff";
        return kx_kdmkey_load(kx, kKeySlot, key, sizeof key - 1, KX_KEY_HEX);
    }
};
KX_SWEEP_CASE(kx_kdmkey_load, kNoObject | kNotOnSecondBackend, KeyLoadCase, nullptr);

// The slot's identity and stored data, only on success.
class KeyReadbackCase : public HandleCase {
    bool null_outputs() override { return null_ = true; }
    int prepare(kx_handle kx) override
    {
        char key[] = "00112233445566778899aabbccddeeff";
        return kx_kdmkey_load(kx, kKeySlot, key, sizeof key - 1, KX_KEY_HEX);
    }
    int run(kx_handle kx) override
    {
        return kx_kdmkey_readback(kx, out(&slot_), out(data_.bytes.data()),
                                  static_cast<int>(data_.bytes.size()));
    }
    void check_untouched() override
    {
        EXPECT_EQ(slot_, kUntouchedInt);
        EXPECT_TRUE(data_.untouched());
    }

    int slot_ = kUntouchedInt;
    Guarded<KX_KEY_READBACK_BYTES> data_;
};
KX_SWEEP_CASE(kx_kdmkey_readback, kNoObject | kNotOnSecondBackend, KeyReadbackCase, nullptr);

class RandomCase : public Case {
public:
    int call(kx_handle kx) override
    {
        return kx_random(kx, bytes_.bytes.data(), static_cast<int>(bytes_.bytes.size()));
    }
    void check_untouched() override { EXPECT_TRUE(bytes_.untouched()); }

private:
    Guarded<KX_RANDOM_MAX_BYTES> bytes_;
};
KX_SWEEP_CASE(kx_random, kNoObject | kNotOnSecondBackend, RandomCase, nullptr);

class PublicKeyCase : public Case {
public:
    int call(kx_handle kx) override
    {
        return kx_publickey(kx, key_.bytes.data(), static_cast<int>(key_.bytes.size()));
    }
    void check_untouched() override { EXPECT_TRUE(key_.untouched()); }

private:
    Guarded<KX_PUBLICKEY_BYTES> key_;
};
KX_SWEEP_CASE(kx_publickey, kNoObject | kNotOnSecondBackend, PublicKeyCase, nullptr);

} // namespace
