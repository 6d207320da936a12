// VTR control end to end on the virtual board: serial lines, the emulated
// VTR on port 0, the slave side, and play and record locked to the VTR.
#include "support/virtual_board.h"

#include <zaqoem.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A fresh card on a private board with the given extra settings.
class VtrBoard : public testing::Test {
protected:
    void open(const char *settings = "")
    {
        kx = kxtest::open_reset(std::string("state=none") + (*settings ? "," : "") + settings);
        ASSERT_NE(kx, nullptr);
    }
    void TearDown() override
    {
        if (kx)
            kx_close(kx);
        setenv("ZAQ_VIRTUAL", "state=none", 1);
    }

    std::string raw(const char *command)
    {
        char reply[KX_VTRMASTER_RAW_REPLYSIZE] = {};
        last = kx_vtrmaster_raw(kx, command, reply);
        return reply;
    }

    unsigned vtr_timecode()
    {
        unsigned tc = 0;
        int when = 0;
        kx_vtrcontrol(kx, 0, 0, 0, 0, &when, &tc, 0);
        return tc;
    }

    // Lets `fields` ticks of board time pass: with the fast clock each
    // VTR status poll counts as a wait of one tick.
    void pass_fields(int fields)
    {
        for (int i = 0; i < fields; ++i)
            vtr_timecode();
    }

    kx_handle kx = nullptr;
    int last = 0;
};

// 9-pin blocks as bytes: CMD-1 CMD-2 data... checksum.
std::vector<uint8_t> block(std::vector<uint8_t> bytes)
{
    uint8_t sum = 0;
    for (uint8_t b : bytes)
        sum = static_cast<uint8_t>(sum + b);
    bytes.push_back(sum);
    return bytes;
}

TEST_F(VtrBoard, RawCommandsAreAnsweredInTheProtocol)
{
    open("clock=fast");
    struct Case {
        const char *command;
        std::string reply;
    };
    const Case cases[] = {
        {"011", "111 41 2a"},          // device type, 625/50 family
        {"200", "101"},                // stop: ACK
        {"60c 01", "704 00 00 00 00"}, // LTC time at the tape's start
        {"620 01", "720 00"},          // status byte 0: nothing to report
        {"610", "710 00 00 00 00"},    // in point sense
        {"414 00 00 00 10", "101"},    // in point preset 10:00:00:00
        {"610", "710 00 00 00 10"},
        {"414 00 00 00 aa", "112 01"}, // not a timecode: NAK
        {"2ff", "112 01"},             // undefined command: NAK
        {"801", "112 01"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(raw(c.command), c.reply);
        EXPECT_EQ(last, KX_OK);
    }
    // More data bytes than a block carries.
    EXPECT_EQ(raw("244 000102030405060708090a0b0c0d0e0f"), "");
    EXPECT_EQ(last, KX_ERROR_PARAMETER);
}

TEST_F(VtrBoard, TheTapeRunsWithTheBoardClock)
{
    open("clock=fast");
    ASSERT_EQ(kx_videomode(kx, 0), KX_OK); // PAL: 50 fields a second
    ASSERT_EQ(kx_vtrmaster(kx, KX_MASTER_GOTO, 0x10000000), KX_OK);
    pass_fields(200); // a locate ends within three seconds
    EXPECT_EQ(vtr_timecode(), 0x10000000u);
    EXPECT_EQ(raw("620 12"), "720 80 03"); // standby on; still, cue-up complete
    ASSERT_EQ(kx_vtrmaster(kx, KX_MASTER_PLAY, 0), KX_OK);
    EXPECT_EQ(raw("620 12"), "720 81 80"); // play, standby on; servo lock
    pass_fields(100);
    unsigned tc = vtr_timecode();
    // Two seconds of play.
    EXPECT_GE(tc, 0x10000200u);
    EXPECT_LE(tc, 0x10000201u);
    ASSERT_EQ(kx_vtrmaster(kx, KX_MASTER_STOP, 0), KX_OK);
    tc = vtr_timecode();
    pass_fields(50);
    EXPECT_EQ(vtr_timecode(), tc);
    // Shuttle backwards at ten times play speed for one second.
    ASSERT_EQ(kx_vtrmaster(kx, KX_MASTER_SHUTTLE, -10 * 65536), KX_OK);
    pass_fields(50);
    ASSERT_EQ(kx_vtrmaster(kx, KX_MASTER_STOP, 0), KX_OK);
    unsigned back = vtr_timecode();
    EXPECT_GE(back, 0x09595100u);
    EXPECT_LE(back, 0x09595202u);
}

// The timecode type chooses what the status reports: LTC (and by default),
// VITC, or the tape timer, which counts the same frames without dropping
// any at 29.97 Hz.
TEST_F(VtrBoard, TheTimecodeTypeChoosesWhatTheStatusReports)
{
    open("clock=fast");
    ASSERT_EQ(kx_videomode(kx, 30), KX_OK); // 1080i at 29.97 Hz: drop-frame timecode
    ASSERT_EQ(kx_vtrmaster(kx, KX_MASTER_GOTO, 0x00100000), KX_OK); // 00:10:00;00, frame 17982
    pass_fields(400);
    struct Case {
        int type;
        uint32_t timecode;
        uint32_t reported;
    };
    const Case cases[] = {
        {0, 0x00100040, KX_VTRMASTER_TC_LTC},
        {KX_VTRMASTER_TC_LTC, 0x00100040, KX_VTRMASTER_TC_LTC},
        {KX_VTRMASTER_TC_VITC, 0x00100040, KX_VTRMASTER_TC_VITC},
        {KX_VTRMASTER_TC_TIMER, 0x00095912, KX_VTRMASTER_TC_TIMER}, // 17982 frames at 30 a second
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ(kx_option_set(kx, KX_OPTION_VTRMASTER_TCTYPE, c.type), KX_OK);
        kx_status_info status{};
        ASSERT_EQ(kx_status(kx, &status), KX_OK);
        EXPECT_EQ(status.word[KX_STATUS_VTR_TIMECODE], c.timecode);
        EXPECT_EQ(status.word[9], c.reported);
    }
    // The master setting is the option, and takes what the option takes.
    ASSERT_EQ(kx_vtrmaster(kx, KX_MASTER_TIMECODE, KX_VTRMASTER_TC_VITC), KX_OK);
    int value = 0;
    ASSERT_EQ(kx_option_get(kx, KX_OPTION_VTRMASTER_TCTYPE, &value), KX_OK);
    EXPECT_EQ(value, KX_VTRMASTER_TC_VITC);
    EXPECT_EQ(kx_vtrmaster(kx, KX_MASTER_TIMECODE, 4), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_option_set(kx, KX_OPTION_VTRMASTER_TCTYPE, -1), KX_ERROR_PARAMETER);
    ASSERT_EQ(kx_option_get(kx, KX_OPTION_VTRMASTER_TCTYPE, &value), KX_OK);
    EXPECT_EQ(value, KX_VTRMASTER_TC_VITC);
}

TEST_F(VtrBoard, MasterErrors)
{
    open("clock=fast");
    EXPECT_EQ(kx_vtrmaster(kx, KX_MASTER_GOTO, 0x10000099), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_vtrmaster(kx, 43, 0), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_vtrmaster(kx, 1000, 0), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_vtrmaster(kx, KX_MASTER_NFRAMES, -1), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_vtrmaster(kx, KX_MASTER_NFRAMES, 0x7fffffff), KX_ERROR_PARAMETER);
    // Edits of impossible lengths or from a timecode that is none end at once.
    EXPECT_EQ(kx_record(kx, 0, 0, nullptr, nullptr, 0, -5, 0x10000000), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_memory_record(kx, 0, 0x7fffffff, 1.0, 0x10000000, 0), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_display(kx, 0, 0, 0, 0, 0, 10, 0x1000009a), KX_ERROR_PARAMETER);
    int value = 0;
    EXPECT_EQ(kx_vtrmaster(kx, KX_MASTER_PREROLL, 75), KX_OK);
    EXPECT_EQ(kx_vtrmaster_get(kx, KX_MASTER_PREROLL, &value), KX_OK);
    EXPECT_EQ(value, 75);
    EXPECT_EQ(kx_option_get(kx, KX_OPTION_VTRMASTER_PREROLL, &value), KX_OK);
    EXPECT_EQ(value, 75);

    ASSERT_EQ(kx_debugoption(kx, "vtr_nak=1"), KX_OK);
    EXPECT_EQ(kx_vtrmaster(kx, KX_MASTER_PLAY, 0), KX_ERROR_VTR_NAK);
    EXPECT_EQ(raw("201"), "112 01");
    ASSERT_EQ(kx_debugoption(kx, "vtr_nak=0"), KX_OK);
    ASSERT_EQ(kx_debugoption(kx, "vtr_timeout=1"), KX_OK);
    EXPECT_EQ(kx_vtrmaster(kx, KX_MASTER_PLAY, 0), KX_ERROR_VTR_NOACK);
    EXPECT_EQ(raw("201"), "");
    EXPECT_EQ(last, KX_ERROR_VTR_NOACK);
    kx_status_info status{};
    EXPECT_EQ(kx_status(kx, &status), KX_OK);
    EXPECT_EQ(status.word[KX_STATUS_VTR_ERROR], static_cast<uint32_t>(KX_ERROR_VTR_NOSTATUS));
    EXPECT_EQ(status.word[19], 0u);
}

// An in point set at one frame rate may be no timecode at the next: the
// preroll and the edit refuse it instead of working from a count it lacks.
TEST_F(VtrBoard, AnInPointOfAnotherFrameRateIsNone)
{
    open("clock=fast");
    ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, 31), KX_OK);      // 30 frames a second
    ASSERT_EQ(kx_vtrmaster(kx, KX_MASTER_INPOINT, 0x00000029), KX_OK); // frame 29
    ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, 0), KX_OK);       // 25 frames a second
    EXPECT_EQ(kx_vtrmaster(kx, 46, 10), KX_ERROR_PARAMETER);           // the preroll
    EXPECT_EQ(kx_vtrmaster(kx, KX_MASTER_AUTOEDIT, 10), KX_ERROR_VTR_EDIT);
    EXPECT_EQ(kx_vtrmaster(kx, KX_MASTER_INPOINT, 0x00000024), KX_OK);
    EXPECT_EQ(kx_vtrmaster(kx, 46, 10), KX_OK);
}

TEST_F(VtrBoard, NoVtrMeansOffline)
{
    open("vtr=none");
    EXPECT_EQ(kx_vtrmaster(kx, KX_MASTER_PLAY, 0), KX_ERROR_VTR_OFFLINE);
    EXPECT_EQ(raw("201"), "");
    EXPECT_EQ(last, KX_ERROR_VTR_OFFLINE);
}

TEST_F(VtrBoard, PortsAreLinesCabledInPairs)
{
    open("clock=fast");
    EXPECT_EQ(kx_rs422_open(kx, 4, 38400, 0), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_rs422_open(kx, 1, 1234, 0), KX_ERROR_PARAMETER);
    char text[] = "hello";
    int moved = -1;
    EXPECT_EQ(kx_rs422_rw(kx, 1, 1, text, 5, &moved, 0), KX_ERROR_OPENTYPE);
    ASSERT_EQ(kx_rs422_open(kx, 1, 38400, 0), KX_OK);
    EXPECT_EQ(kx_rs422_open(kx, 1, 38400, 0), KX_ERROR_ALREADY_OPENED);
    ASSERT_EQ(kx_rs422_open(kx, 2, 38400, 0), KX_OK);
    ASSERT_EQ(kx_rs422_rw(kx, 1, 1, text, 5, &moved, 0), KX_OK);
    EXPECT_EQ(moved, 5);
    char in[16] = {};
    ASSERT_EQ(kx_rs422_rw(kx, 2, 0, in, sizeof in, &moved, 0), KX_OK);
    EXPECT_EQ(moved, 5);
    EXPECT_STREQ(in, "hello");
    // Nothing more: the read times out empty.
    ASSERT_EQ(kx_rs422_rw(kx, 2, 0, in, sizeof in, &moved, 0), KX_OK);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(kx_rs422_close(kx, 2), KX_OK);
    EXPECT_EQ(kx_rs422_close(kx, 2), KX_ERROR_ALREADY_CLOSED);
    EXPECT_EQ(kx_rs422_rw(kx, 2, 0, in, sizeof in, &moved, 0), KX_ERROR_OPENTYPE);
}

TEST_F(VtrBoard, TheVtrPortSpeaksTheProtocolByteForByte)
{
    open("clock=fast");
    ASSERT_EQ(kx_rs422_open(kx, 0, 38400, 0), KX_OK);
    auto play = block({0x20, 0x01});
    auto sense = block({0x61, 0x0c, 0x01});
    std::vector<uint8_t> bad = {0x20, 0x00, 0x55};
    std::vector<uint8_t> bytes;
    for (const auto *part : {&play, &sense, &bad})
        bytes.insert(bytes.end(), part->begin(), part->end());
    int moved = 0;
    ASSERT_EQ(kx_rs422_rw(kx, 0, 1, bytes.data(), static_cast<int>(bytes.size()), &moved, 0),
              KX_OK);
    uint8_t reply[64] = {};
    ASSERT_EQ(kx_rs422_rw(kx, 0, 0, reply, sizeof reply, &moved, 0), KX_OK);
    std::vector<uint8_t> expected = block({0x10, 0x01});
    auto time = block({0x74, 0x04, 0, 0, 0, 0});
    auto nak = block({0x11, 0x12, 0x04});
    expected.insert(expected.end(), time.begin(), time.end());
    expected.insert(expected.end(), nak.begin(), nak.end());
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + moved), expected);
}

TEST_F(VtrBoard, MasterAndSlaveAcrossCabledPorts)
{
    open("clock=fast");
    // The master on port 2, cabled to the slave side on port 1.
    ASSERT_EQ(kx_option_set(kx, KX_OPTION_RS422C, 1), KX_OK);
    EXPECT_EQ(kx_vtrmaster(kx, KX_MASTER_PLAY, 0), KX_ERROR_VTR_OFFLINE);
    ASSERT_EQ(kx_slave(kx, KX_SLAVE_9PIN), KX_OK);
    ASSERT_EQ(kx_vtrslave_set(kx, KX_VTRSLAVE_TIMECODE, 0x01020304), KX_OK);
    ASSERT_EQ(kx_vtrslave_set(kx, KX_VTRSLAVE_DEVICETYPE, 0x2031), KX_OK);
    EXPECT_EQ(raw("60c 01"), "704 04 03 02 01");
    EXPECT_EQ(raw("011"), "111 20 31");
    ASSERT_EQ(kx_vtrmaster(kx, KX_MASTER_GOTO, 0x00100000), KX_OK);
    int value = 0;
    ASSERT_EQ(kx_vtrslave_get(kx, KX_VTRSLAVE_CUEUPTC, &value), KX_OK);
    EXPECT_EQ(value, 0x00100000);
    ASSERT_EQ(kx_vtrmaster(kx, KX_MASTER_PLAY, 0), KX_OK);
    ASSERT_EQ(kx_vtrslave_get(kx, KX_VTRSLAVE_SPEED, &value), KX_OK);
    EXPECT_EQ(value, 0x10000);
    kx_slaveinfo info{};
    ASSERT_EQ(kx_slaveinfo_get(kx, &info, 0), KX_OK);
    EXPECT_EQ(info.word[1], 0x201u);   // the controller's last command
    EXPECT_EQ(info.word[3], 0x10000u); // the speed it asked for
    // The display list: frames advancing one per entry at play speed,
    // extended by the library past what the board delivered.
    int32_t frames[20], extra4[20], speeds[20], extra2[20], extra3[20];
    int count = 20;
    ASSERT_EQ(kx_slaveinfo_displaylist(kx, nullptr, nullptr, frames, extra4, speeds, extra2,
                                       nullptr, &count, nullptr, nullptr, nullptr, extra3),
              KX_OK);
    EXPECT_EQ(count, 20);
    for (int e = 1; e < count; ++e)
        EXPECT_EQ(frames[e], frames[e - 1] + 1) << e;
    ASSERT_EQ(kx_slave(kx, KX_SLAVE_OFF), KX_OK);
    EXPECT_EQ(kx_vtrmaster(kx, KX_MASTER_STOP, 0), KX_ERROR_VTR_OFFLINE);
}

TEST_F(VtrBoard, SlaveInformationKeepsWhatTheApplicationSet)
{
    open();
    kx_slaveinfo info;
    for (unsigned i = 0; i < KX_SLAVEINFO_WORDS; ++i)
        info.word[i] = 100 + i;
    ASSERT_EQ(kx_slaveinfo_set(kx, &info), KX_OK);
    kx_slaveinfo back{};
    ASSERT_EQ(kx_slaveinfo_get(kx, &back, 0), KX_OK);
    for (unsigned i = 0; i < KX_SLAVEINFO_WORDS; ++i)
        if (i < 1 || i > 5)
            EXPECT_EQ(back.word[i], 100 + i) << i;
    EXPECT_EQ(back.word[2], 0u); // no controller has sent anything
    EXPECT_EQ(kx_slave(kx, 1), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_vtrslave_set(kx, 32, 1), KX_ERROR_PARAMETER);
}

TEST_F(VtrBoard, VtrEditArmsAnEditThatRunsOnTheTape)
{
    open("clock=fast");
    ASSERT_EQ(kx_videomode(kx, 0), KX_OK);
    ASSERT_EQ(kx_vtrmaster(kx, KX_MASTER_GOTO, 0x09595900), KX_OK);
    pass_fields(200);
    EXPECT_EQ(kx_vtrcontrol(kx, 0, 0, 0, 0, nullptr, nullptr, 0), KX_ERROR_NOTRUNNING);
    ASSERT_EQ(kx_vtredit(kx, 0x10000000, 25), KX_OK);
    int when = 0;
    unsigned tc = 0;
    EXPECT_EQ(kx_vtrcontrol(kx, 0, 0, 0, 0, &when, &tc, 0), KX_OK);
    EXPECT_GT(when, 0);
    EXPECT_LT(tc, 0x10000000u);
    // A second to the in point, a second of edit, a second of postroll.
    pass_fields(3 * 50 + 4);
    EXPECT_EQ(kx_vtrcontrol(kx, 0, 0, 0, 0, nullptr, &tc, 0), KX_ERROR_NOTRUNNING);
    EXPECT_EQ(tc, 0x10000200u);
    EXPECT_EQ(kx_vtrcontrol(kx, 1, 1, 0x10000000, 25, nullptr, nullptr, 1), KX_ERROR_PARAMETER);
}

TEST_F(VtrBoard, TheSecondBackendRunsTheSameEdits)
{
    open("devtype=6,clock=fast");
    EXPECT_EQ(kx_memory_record(kx, 0, 10, 1.0, 0x00100000, 0), KX_OK);
    unsigned tc = 0;
    EXPECT_EQ(kx_vtrcontrol(kx, 0, 0, 0, 0, nullptr, &tc, 0), KX_ERROR_NOTRUNNING);
    EXPECT_EQ(tc, 0x00100110u); // ten frames and a second of postroll
    EXPECT_EQ(raw("60c 01"), "704 10 01 10 00");
    EXPECT_EQ(kx_slaveinfo_vdcp(kx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              KX_ERROR_NOTIMPLEMENTED);
}

class VtrEdit : public VtrBoard {};

TEST_F(VtrEdit, RecordFiftyFramesLockedToTheVtr)
{
    open("clock=fast,cable=none");
    ASSERT_EQ(kx_videomode(kx, 0), KX_OK); // PAL: 25 frames, 50 fields a second
    int xsize = 0, ysize = 0;
    ASSERT_EQ(kx_record(kx, 0, 0, &xsize, &ysize, 100, 50, 0x10000000), KX_OK);
    EXPECT_EQ(xsize, 720);
    EXPECT_EQ(ysize, 576);
    // The edit ran from the in point for 50 frames, then a second of
    // postroll: the tape is at 10:00:03:00.
    unsigned tc = 0;
    int when = 0;
    EXPECT_EQ(kx_vtrcontrol(kx, 0, 0, 0, 0, &when, &tc, 0), KX_ERROR_NOTRUNNING);
    EXPECT_GE(tc, 0x10000300u);
    EXPECT_LE(tc, 0x10000310u);
    EXPECT_GT(when, 0);
}

} // namespace
