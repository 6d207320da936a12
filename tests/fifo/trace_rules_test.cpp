// The FIFO calls whose trace lines keep a rule of their own, seen with a
// trace flag other than the FIFO's set: a failed init writes no line, an
// input buffer without packets is no failure, and the putbuffer's timecode
// line goes with its call's line.
#include "fifo/fifo_fixture.h"

#include <string>
#include <vector>

namespace {

using kxtest::FifoTest;

class FifoTraceRules : public FifoTest {
protected:
    void SetUp() override
    {
        driver.trace_flags = KX_TRACE_SETUP;
        FifoTest::SetUp();
    }
    // The trace lines that begin with `prefix`.
    std::vector<std::string> lines(const std::string &prefix) const
    {
        std::vector<std::string> out;
        for (const std::string &line : driver.trace_lines())
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }
};

TEST_F(FifoTraceRules, AFailedInitWritesNoLine)
{
    kx_fifo *fifo = nullptr;
    EXPECT_EQ(kx_fifo_init(kx, &fifo, 0, 0, 3, 0, 4), KX_ERROR_PARAMETER); // no transfer mode 3
    EXPECT_EQ(kx_fifo_init(kx, nullptr, 0, 0, 0, 0, 4), KX_ERROR_PARAMETER);
    EXPECT_TRUE(lines("kx_fifo_init(").empty());
    EXPECT_EQ(kx_fifo_getbuffer(kx, fifo, nullptr, nullptr, 0), KX_ERROR_KXNULL);
    EXPECT_EQ(lines("kx_fifo_getbuffer(").size(), 1u); // other FIFO calls trace their failures
}

TEST_F(FifoTraceRules, AnInputBufferWithoutPacketsIsNoFailure)
{
    kx_fifo *fifo = open_fifo(1);
    kx_fifo_buffer *buffer = nullptr;
    ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
    kx_fifo_ancpacket packet{};
    EXPECT_EQ(kx_fifo_anc(kx, fifo, buffer, &packet), KX_ERROR_NOTAVAILABLE);
    EXPECT_TRUE(lines("kx_fifo_anc(").empty());
    EXPECT_EQ(kx_fifo_anc(kx, fifo, buffer, nullptr), KX_ERROR_PARAMETER);
    EXPECT_EQ(lines("kx_fifo_anc("),
              std::vector<std::string>{"kx_fifo_anc(kx,pfifo=1,buffer,panc==NULL) = " +
                                       std::string(kx_geterrortext(KX_ERROR_PARAMETER)) + "\n"});
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

TEST_F(FifoTraceRules, TheTimecodeLineGoesWithAFailedPutbuffer)
{
    kx_fifo *fifo = open_fifo(0);
    kx_fifo_buffer *buffer = nullptr;
    ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
    buffer->vtr_tc = 0x01020304;
    ASSERT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_OK);
    EXPECT_TRUE(lines("kx_fifo_putbuffer").empty()); // a success is not the category's
    EXPECT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr),
              KX_ERROR_FIFO_PUTBUFFER); // given back already
    const std::vector<std::string> put = lines("kx_fifo_putbuffer");
    ASSERT_EQ(put.size(), 2u);
    EXPECT_EQ(put[0].rfind("kx_fifo_putbuffer(kx,jack=0,buffer=0,bufferinfo) = ", 0), 0u);
    EXPECT_EQ(put[1], "kx_fifo_putbuffer VTRTC=01020304/00000000 DVITC=00000000/00000000\n");
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

} // namespace
