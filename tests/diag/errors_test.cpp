#include <zaqoem.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(ErrorText, Lookup)
{
    struct Case {
        int code;
        const char *text;
    };
    const Case cases[] = {
        {-1, "KX_ACTIVE"},
        {0, "KX_OK"},
        {1, "KX_ERROR_PARAMETER. Parameter error."},
        {83, "KX_ERROR_IOCTL_FAILED. An ioctl operation failed."},
        {166, "KX_ERROR_INTERNALMAGIC. An internal library check failed."},
        {225, "KX_ERROR_JPEG2K_DECODE. Illegal internal chip state."},
        {249, "KX_ERROR_JPEG2K_DECODE. JPEG2000 rate control failed."},
        {250, "KX_ERROR_INPUT_VIDEO_INSTABLE. Input video signal is not stable."},
        {50, "Sorry, no error text available."}, // a gap in the table
        {129, "Sorry, no error text available."},
        {251, "Sorry, no error text available."},
        {-2, "Sorry, no error text available."},
        {100000, "Sorry, no error text available."},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(kx_geterrortext(c.code), c.text) << c.code;
        EXPECT_EQ(kx_errorstring(nullptr, c.code), kx_geterrortext(c.code));
        EXPECT_EQ(kx_vtrerror(reinterpret_cast<kx_handle>(8), c.code), kx_geterrortext(c.code));
    }
}

TEST(ErrorText, EveryTextBeginsWithItsConstantsName)
{
#define KX_ERROR_ROW(code, name, sentence)                                                       \
    EXPECT_EQ(std::string(kx_geterrortext(name)).substr(0, sizeof #name - 1), #name);            \
    EXPECT_EQ(static_cast<int>(name), code);
#define KX_ERROR_ROW_ALIAS(code, name, sentence)
#include <zaqoem/errors.def>
#undef KX_ERROR_ROW
#undef KX_ERROR_ROW_ALIAS
}

TEST(ErrorText, PrintWritesTheTextAndALineFeedToStandardError)
{
    testing::internal::CaptureStderr();
    int written = kx_errorprint(nullptr, 10);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "KX_ERROR_KXNULL. Invalid KX handle.\n");
    EXPECT_EQ(written, static_cast<int>(out.size()));
}

} // namespace
