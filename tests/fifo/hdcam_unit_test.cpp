// The HDCAM re-ordering as the buffer exchange calls it: results and traces.
#include "fifo/hdcam.h"
#include "support/virtual_board.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

// A handle whose open reply carries `trace` as its trace flags.
kx_handle open_traced(const char *trace)
{
    kxtest::reset_card();
    kx_handle kx = kx_open("PCI");
    EXPECT_NE(kx, nullptr);
    // The option is set through one handle and takes effect for the next open, hence the close and
    // the second open.
    EXPECT_EQ(kx_debugoption(kx, trace), KX_OK);
    kx_close(kx);
    kx = kx_open("PCI");
    kxtest::read_log(kx);
    return kx;
}

// Bit 3 of the mask (8) turns the trace lines on, for refused calls as well as good ones. The
// second half uses 0x7, bits 0 to 2, and expects none.
TEST(HdcamReorder, TracedUnderTheFifoCategoryOnly)
{
    std::vector<int32_t> source(32), muxed(32), back(32);
    std::iota(source.begin(), source.end(), 0);

    kx_handle kx = open_traced("trace=8");
    ASSERT_NE(kx, nullptr);
    EXPECT_EQ(kx_audio_hdcam_mux(kx, muxed.data(), source.data(), 128), KX_OK);
    // 32 samples split into halves of 16 and are interleaved in runs of eight, so sample 16 lands
    // beside sample 0.
    EXPECT_EQ(muxed[1], 16);
    EXPECT_EQ(kx_audio_hdcam_demux(kx, back.data(), muxed.data(), 128), KX_OK);
    EXPECT_EQ(back, source);
    // A null pointer counts as an error when there are bytes to move; with size 0 it is accepted.
    EXPECT_EQ(kx_audio_hdcam_mux(kx, nullptr, source.data(), 128), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_audio_hdcam_demux(kx, back.data(), nullptr, 0), KX_OK); // nothing to move
    const std::string log = kxtest::read_log(kx);
    EXPECT_NE(log.find("kx_audio_hdcam_mux(kx,size=128) = KX_OK\n"), std::string::npos) << log;
    EXPECT_NE(log.find("kx_audio_hdcam_demux(kx,size=128) = KX_OK\n"), std::string::npos) << log;
    // The pattern stops at the code, without a newline, so text behind it on the line does not
    // matter.
    EXPECT_NE(log.find("kx_audio_hdcam_mux(kx,size=128) = KX_ERROR_PARAMETER"), std::string::npos);
    EXPECT_NE(log.find("kx_audio_hdcam_demux(kx,size=0) = KX_OK\n"), std::string::npos);
    kx_close(kx);

    kx = open_traced("trace=0x7");
    ASSERT_NE(kx, nullptr);
    EXPECT_EQ(kx_audio_hdcam_mux(kx, muxed.data(), source.data(), 128), KX_OK);
    EXPECT_EQ(kx_audio_hdcam_mux(kx, nullptr, source.data(), 128), KX_ERROR_PARAMETER);
    // Neither the good nor the refused call may have left a line.
    EXPECT_EQ(kxtest::read_log(kx).find("kx_audio_hdcam"), std::string::npos);
    kx_close(kx);

    // Without a handle the re-ordering still runs, untraced.
    EXPECT_EQ(kx_audio_hdcam_demux(nullptr, back.data(), muxed.data(), 128), KX_OK);
    EXPECT_EQ(back, source);
}

} // namespace
