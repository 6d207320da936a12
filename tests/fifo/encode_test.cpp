#include "support/recording_driver.h"
#include "support/virtual_board.h"

#include <zaqoem.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kxtest::RecordingDriver;

// Parameters with a distinct value in every word, the counts set apart.
kx_jp2k_encode_parameters distinct_parameters()
{
    kx_jp2k_encode_parameters p;
    auto *words = reinterpret_cast<int32_t *>(&p);
    for (size_t i = 0; i < sizeof p / 4; ++i)
        words[i] = static_cast<int32_t>(0x1000 + i);
    p.component[0].count16 = 16;
    p.component[0].count19a = 19;
    p.component[0].count19b = 5;
    p.component[1].count16 = 40; // more than the list holds
    p.component[1].count19a = -3;
    p.component[1].count19b = 0;
    p.component[2].count16 = 1;
    p.component[2].count19a = 2;
    p.component[2].count19b = 19;
    return p;
}

std::vector<uint32_t> expected_block(uint32_t key, const kx_jp2k_encode_parameters &p, int jack)
{
    std::vector<uint32_t> w = kxtest::empty_block(732, key, 123);
    for (size_t i = 0; i < 13; ++i)
        w[4 + i] = static_cast<uint32_t>(p.words[i]);
    w[17] = static_cast<uint32_t>(jack);
    auto list = [&](size_t at, const int32_t *values, int count, int capacity) {
        for (int i = 0; i < capacity; ++i)
            w[at + static_cast<size_t>(i)] = i < count ? static_cast<uint32_t>(values[i]) : 0;
    };
    for (size_t c = 0; c < 3; ++c) {
        const kx_jp2k_component_parameters &k = p.component[c];
        const size_t base = 18 + 55 * c;
        w[base] = static_cast<uint32_t>(k.word);
        list(base + 1, k.values19a, k.count19a, 19);
        list(base + 20, k.values19b, k.count19b, 19);
        list(base + 39, k.values16, k.count16, 16);
    }
    return w;
}

TEST(Jp2kEncodeParameters, BlockByteForByte)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_RENDER;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    const kx_jp2k_encode_parameters p = distinct_parameters();
    EXPECT_EQ(kx_jp2k_encodeparameters(kx, 2, 1, 1136, &p), KX_OK);
    ASSERT_EQ(driver.requests().size(), 1u);
    const std::vector<uint32_t> expected = expected_block(driver.key, p, 2);
    EXPECT_EQ(driver.requests()[0].words, expected);
    // Spot checks of the layout: component 1 clamps its 16 values to the
    // list and sends none of its 19-value lists.
    EXPECT_EQ(expected[18 + 55 + 39 + 15], static_cast<uint32_t>(p.component[1].values16[15]));
    EXPECT_EQ(expected[18 + 55 + 1], 0u);
    EXPECT_EQ(driver.trace_lines(),
              std::vector<std::string>{"kx_jp2k_encodeparameters(kx,jack=2,parameters) = KX_OK\n"});

    // The driver's answer is the result.
    driver.clear();
    driver.script(KX_ERROR_JACK_INVALID);
    EXPECT_EQ(kx_jp2k_encodeparameters(kx, 40, 1, 1136, &p), KX_ERROR_JACK_INVALID);
    kx_close(kx);
}

TEST(Jp2kEncodeParameters, RefusedRecordsSendNothing)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_VERSION;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    const kx_jp2k_encode_parameters p = distinct_parameters();
    EXPECT_EQ(kx_jp2k_encodeparameters(kx, 0, 2, 1136, &p), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_jp2k_encodeparameters(kx, 0, 1, 1135, &p), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_jp2k_encodeparameters(kx, 0, 1, 1136, nullptr), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_jp2k_encodeparameters(nullptr, 0, 1, 1136, &p), KX_ERROR_KXNULL);
    EXPECT_TRUE(driver.requests().empty());
    EXPECT_EQ(driver.trace_lines().size(), 3u);
    EXPECT_EQ(driver.trace_lines()[0], "kx_jp2k_encodeparameters(kx,jack=0,parameters) = "
                                       "KX_ERROR_PARAMETER. Parameter error.\n");
    // Success is traced under the render category only.
    EXPECT_EQ(kx_jp2k_encodeparameters(kx, 0, 1, 1136, &p), KX_OK);
    EXPECT_EQ(driver.trace_lines().size(), 3u);
    kx_close(kx);
}

TEST(Jp2kEncodeParameters, SecondBackendSendsTheSameBlock)
{
    RecordingDriver driver;
    driver.device_type = 6;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    const kx_jp2k_encode_parameters p = distinct_parameters();
    EXPECT_EQ(kx_jp2k_encodeparameters(kx, 1, 1, 1136, &p), KX_OK);
    ASSERT_EQ(driver.sent(123).size(), 1u);
    EXPECT_EQ(driver.sent(123)[0].words, expected_block(driver.key, p, 1));
    kx_close(kx);
}

// ---- end to end on the virtual board

TEST(Jp2kEncodeParametersBoard, EveryJackOfTheBoardTakesParameters)
{
    kxtest::reset_card();
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    const kx_jp2k_encode_parameters p = distinct_parameters();
    for (int jack = 0; jack < 4; ++jack)
        EXPECT_EQ(kx_jp2k_encodeparameters(kx, jack, 1, 1136, &p), KX_OK) << jack;
    EXPECT_EQ(kx_jp2k_encodeparameters(kx, 4, 1, 1136, &p), KX_ERROR_JACK_INVALID);
    EXPECT_EQ(kx_jp2k_encodeparameters(kx, -1, 1, 1136, &p), KX_ERROR_JACK_INVALID);
    const std::string log = kxtest::read_log(kx);
    EXPECT_NE(log.find("jp2k: jack 3 has new encoder parameters\n"), std::string::npos) << log;
    kx_close(kx);
}

} // namespace
