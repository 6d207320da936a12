// Fault-sweep entries of the RS-422 ports and VTR control: the virtual
// board's emulated VTR answers on port 0, ports 1 and 2 are a cabled pair
// of plain serial lines.
#include "hardening/optional_outputs.h"
#include "hardening/sweep.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using kxsweep::Case;
using kxsweep::OptionalOutputs;

// Registers one sweep case for each RS-422, VTR and board-memory call, each making that call with
// fixed arguments. Where a call needs preparation, setup() opens ports or switches slave mode on,
// call() then makes the call under test and returns its result, and teardown() puts the port,
// slave mode or VTR back. PortsCase and SlaveCase hold the shared preparation, and cases with
// droppable out-pointers wrap their base in OptionalOutputs and pass those pointers through out().
// What the cases share is the board's own state, so a teardown that left a port open or the VTR
// playing would be felt by later cases.
constexpr int kLine = 1, kOtherLine = 2, kBaud = 38400;
// A marker put into out-values before a call, so that a value still equal to it can be told from
// one the call stored.
constexpr int kUnset = -7;
// Each byte holds one field as two decimal digits, hours on top, so the hex digits read like the
// text.
constexpr unsigned kInPoint = 0x10000000; // 10:00:00:00
constexpr int kEditFrames = 25;

// ---- RS-422 ports ----------------------------------------------------------------

// Opens `ports` ports from port 1 on; teardown closes them again (a port a
// call closed answers that, which teardown ignores).
class PortsCase : public Case {
public:
    // The count runs upwards from kLine: 0 opens nothing, 1 opens port 1, and 2 opens both ends of
    // the cabled pair.
    explicit PortsCase(int ports) : ports_(ports) {}
    int setup(kx_handle kx) override
    {
        int result = KX_OK;
        // Stops at the first open that fails, so that failure is what setup reports and no later
        // success can overwrite it.
        for (int p = 0; p < ports_ && result == KX_OK; ++p)
            result = kx_rs422_open(kx, kLine + p, kBaud, 0);
        return result;
    }
    void teardown(kx_handle kx) override
    {
        // Goes by the requested count, not by how many opens succeeded: with ports_ at 2 and the
        // second open failed, both ports are still closed.
        for (int p = 0; p < ports_; ++p)
            kx_rs422_close(kx, kLine + p);
    }

private:
    int ports_;
};

// Starts with no port open, because the open is itself the call under test. The inherited teardown
// would then close nothing, so this class brings its own.
class RsOpenCase : public PortsCase {
public:
    RsOpenCase() : PortsCase(0) {}
    int call(kx_handle kx) override
    {
        // Set before the call and whatever it returns, so the port is closed again even if the
        // open reported a failure.
        opened_ = true;
        return kx_rs422_open(kx, kLine, kBaud, 0);
    }
    void teardown(kx_handle kx) override
    {
        // Skipped when call() never ran, since this case has then opened nothing.
        if (opened_)
            kx_rs422_close(kx, kLine);
    }

private:
    bool opened_ = false;
};
KX_SWEEP_CASE(kx_rs422_open, kxsweep::kNoObject, RsOpenCase,
              "the driver keeps the port state: the library has no object to end");

// The port is opened at kBaud first, so asking for 19200 is a real change on an open port.
class RsPortCase : public PortsCase {
public:
    RsPortCase() : PortsCase(1) {}
    int call(kx_handle kx) override { return kx_rs422_port(kx, kLine, 19200, 3); }
};
KX_SWEEP_CASE(kx_rs422_port, kxsweep::kNoObject, RsPortCase, nullptr);

// After a successful call the port is closed a second time by teardown. After a failed one,
// teardown's close is the one that frees it for the next case.
class RsCloseCase : public PortsCase {
public:
    RsCloseCase() : PortsCase(1) {}
    int call(kx_handle kx) override { return kx_rs422_close(kx, kLine); }
};
KX_SWEEP_CASE(kx_rs422_close, kxsweep::kNoObject, RsCloseCase, nullptr);

// Five bytes written on one line of the cabled pair.
class RsRwCase : public OptionalOutputs<PortsCase> {
public:
    // The 2 is passed on to PortsCase, so both ends of the cable are open before anything is
    // written to port 1.
    RsRwCase() : OptionalOutputs(2) {}
    int call(kx_handle kx) override
    {
        // The array is six bytes long with its terminator, but the call is given 5, so only the
        // letters count as data.
        char text[] = "hello";
        // Reset on each call, so a count left by an earlier one cannot pass for this one's.
        moved_ = kUnset;
        return kx_rs422_rw(kx, kLine, 1, text, 5, out(&moved_), 0);
    }

private:
    int moved_ = kUnset;
};
KX_SWEEP_CASE(kx_rs422_rw, kxsweep::kNoObject, RsRwCase,
              "the byte count is handed back whatever the request answered");

// ---- VTR master ------------------------------------------------------------------

// The VTR played, then stopped again by teardown.
class MasterCase : public Case {
public:
    int call(kx_handle kx) override { return kx_vtrmaster(kx, KX_MASTER_PLAY, 0); }
    // Sent whether or not the play succeeded, and its result is dropped.
    void teardown(kx_handle kx) override { kx_vtrmaster(kx, KX_MASTER_STOP, 0); }
};
KX_SWEEP_CASE(kx_vtrmaster, kxsweep::kNoObject, MasterCase, nullptr);

class MasterGetCase : public OptionalOutputs<Case> {
public:
    int call(kx_handle kx) override
    {
        return kx_vtrmaster_get(kx, KX_MASTER_PREROLL, out(&value_));
    }

private:
    int value_ = kUnset;
};
KX_SWEEP_CASE(kx_vtrmaster_get, kxsweep::kNoObject, MasterGetCase,
              "the value is handed back whatever the request answered");

// The first two words and the data block; the other words are optional.
class MasterInfoCase : public OptionalOutputs<Case> {
public:
    // The first three pointers go through out() and can be withheld; the last three are null in
    // each run.
    int call(kx_handle kx) override
    {
        return kx_vtrmaster_info(kx, out(&w_[0]), out(&w_[1]), out(data_), nullptr, nullptr,
                                 nullptr);
    }

private:
    int w_[2] = {};
    uint8_t data_[16] = {};
};
KX_SWEEP_CASE(kx_vtrmaster_info, kxsweep::kNoObject, MasterInfoCase,
              "the words and the data block are handed back whatever the request answered");

// The VTR's status byte 0 asked for in the protocol's own words.
class RawCase : public OptionalOutputs<Case> {
public:
    int call(kx_handle kx) override
    {
        // Fills the whole buffer, last byte included, so a reply nobody wrote to is recognisable
        // as nothing but 'x'.
        std::memset(reply_, 'x', sizeof reply_);
        return kx_vtrmaster_raw(kx, "620 01", out(reply_));
    }
    // A failed command leaves an empty reply text; a refused one, none.
    void check_untouched() override
    {
        // Built with an explicit length, because an untouched buffer holds no terminator to stop
        // at.
        const std::string reply(reply_, sizeof reply_);
        // Two outcomes pass: a first byte of zero, or every byte still 'x'. A buffer starting with
        // "1" would fail, and the message then shows the text up to its terminator.
        EXPECT_TRUE(reply[0] == '\0' || reply == std::string(sizeof reply_, 'x'))
            << reply.substr(0, reply.find('\0'));
    }

private:
    char reply_[KX_VTRMASTER_RAW_REPLYSIZE] = {};
};
KX_SWEEP_CASE(kx_vtrmaster_raw, kxsweep::kNoObject, RawCase, nullptr);

// ---- VTR slave ---------------------------------------------------------------------

// Slave mode on for the call; teardown switches it off.
class SlaveCase : public Case {
public:
    // Pass false when the call under test is the one that switches slave mode on; setup then
    // leaves the mode alone.
    explicit SlaveCase(bool on = true) : on_(on) {}
    int setup(kx_handle kx) override { return on_ ? kx_slave(kx, KX_SLAVE_9PIN) : KX_OK; }
    // Ignores on_, because SlaveModeCase passes false and still ends up in slave mode through its
    // own call.
    void teardown(kx_handle kx) override { kx_slave(kx, KX_SLAVE_OFF); }

private:
    bool on_;
};

class SlaveModeCase : public SlaveCase {
public:
    SlaveModeCase() : SlaveCase(false) {}
    int call(kx_handle kx) override { return kx_slave(kx, KX_SLAVE_9PIN); }
};
KX_SWEEP_CASE(kx_slave, kxsweep::kNoObject, SlaveModeCase, nullptr);

class SlaveSetCase : public SlaveCase {
public:
    int call(kx_handle kx) override
    {
        // In the packed form of kInPoint this word reads 01:02:03:04, so each field has a
        // different value.
        return kx_vtrslave_set(kx, KX_VTRSLAVE_TIMECODE, 0x01020304);
    }
};
KX_SWEEP_CASE(kx_vtrslave_set, kxsweep::kNoObject, SlaveSetCase, nullptr);

class SlaveGetCase : public OptionalOutputs<SlaveCase> {
public:
    int call(kx_handle kx) override
    {
        value_ = kUnset;
        return kx_vtrslave_get(kx, KX_VTRSLAVE_SPEED, out(&value_));
    }

private:
    int value_ = kUnset;
};
KX_SWEEP_CASE(kx_vtrslave_get, kxsweep::kNoObject, SlaveGetCase,
              "the value is handed back whatever the request answered");

class SlaveInfoSetCase : public SlaveCase {
public:
    int call(kx_handle kx) override
    {
        kx_slaveinfo info;
        // The record is declared without an initialiser, so this loop is what gives the words
        // their values: word 0 is 100, word 1 is 101, and so on.
        for (unsigned i = 0; i < KX_SLAVEINFO_WORDS; ++i)
            info.word[i] = 100 + i;
        return kx_slaveinfo_set(kx, &info);
    }
};
KX_SWEEP_CASE(kx_slaveinfo_set, kxsweep::kNoObject, SlaveInfoSetCase, nullptr);

// Derives from SlaveCase directly, as the record's pointer is handed over in each run and never
// withheld.
class SlaveInfoGetCase : public SlaveCase {
public:
    int call(kx_handle kx) override
    {
        info_ = {};
        return kx_slaveinfo_get(kx, &info_, 0);
    }

private:
    kx_slaveinfo info_{};
};
KX_SWEEP_CASE(kx_slaveinfo_get, kxsweep::kNoObject, SlaveInfoGetCase,
              "the record is filled from the answer whatever the request answered");

// Twenty entries asked for while the controller plays.
class DisplayListCase : public OptionalOutputs<SlaveCase> {
public:
    int setup(kx_handle kx) override
    {
        // The base's setup must be called explicitly, since this override hides it and slave mode
        // would otherwise stay off. Each later step runs only if the one before succeeded, and the
        // first failure is returned.
        int result = OptionalOutputs::setup(kx);
        if (result == KX_OK)
            result = kx_option_set(kx, KX_OPTION_RS422C, 1);
        if (result == KX_OK)
            result = kx_vtrmaster(kx, KX_MASTER_PLAY, 0);
        return result;
    }
    int call(kx_handle kx) override
    {
        // The count goes in as the number of entries wanted and is handed over by address, so it
        // has to be set again before each call.
        count_ = kEntries;
        // The array has no initialiser; these markers are what check_untouched() later compares
        // against.
        for (int e = 0; e < kEntries; ++e)
            frames_[e] = kUnset;
        out5_ = kUnset;
        return kx_slaveinfo_displaylist(kx, out(&out5_), nullptr, frames_, extra4_, speeds_,
                                        extra2_, nullptr, &count_, nullptr, nullptr, nullptr,
                                        out(extra3_));
    }
    // A failed request leaves the list and the count as they were.
    void check_untouched() override
    {
        // Relies on call() having run first, because that is where frames_ gets its markers. One
        // changed entry is enough to fail, and its index is printed.
        EXPECT_EQ(count_, kEntries);
        EXPECT_EQ(out5_, kUnset);
        for (int e = 0; e < kEntries; ++e)
            EXPECT_EQ(frames_[e], kUnset) << e;
    }
    void teardown(kx_handle kx) override
    {
        // The VTR is stopped while slave mode and the option are still on. All three steps run
        // even if setup gave up early, and their results are dropped.
        kx_vtrmaster(kx, KX_MASTER_STOP, 0);
        OptionalOutputs::teardown(kx);
        kx_option_set(kx, KX_OPTION_RS422C, 0);
    }

private:
    static constexpr int kEntries = 20;
    int32_t frames_[kEntries], extra4_[kEntries], speeds_[kEntries], extra2_[kEntries],
        extra3_[kEntries];
    int count_ = kEntries, out5_ = kUnset;
};
KX_SWEEP_CASE(kx_slaveinfo_displaylist, kxsweep::kNoObject | kxsweep::kNotOnSecondBackend,
              DisplayListCase, nullptr);

class VdcpCase : public OptionalOutputs<SlaveCase> {
public:
    int call(kx_handle kx) override
    {
        // A local is enough here: the length is needed only while the call runs, and nothing reads
        // it afterwards.
        uint8_t length = 0;
        return kx_slaveinfo_vdcp(kx, out(&out5_), out(&out6_), out(name_), out(&length), nullptr,
                                 nullptr);
    }

private:
    int out5_ = 0;
    uint64_t out6_ = 0;
    char name_[256] = {};
};
KX_SWEEP_CASE(kx_slaveinfo_vdcp, kxsweep::kNoObject | kxsweep::kNotOnSecondBackend, VdcpCase,
              "the out-values asked for (words 72 and 73 are not) are handed back whatever the "
              "request answered");

// No VDCP memory is mapped: no address, no size.
class VdcpMemoryCase : public OptionalOutputs<Case> {
public:
    int call(kx_handle kx) override
    {
        // The member's own address serves as a pointer that is certainly not null, so finding null
        // afterwards proves that the call stored it.
        address_ = &address_;
        size_ = kUnset;
        int result = kx_vtrslave_vdcpmemory_get(kx, out(&address_), out(&size_));
        // With the pointers withheld, both members keep their starting values, so they are checked
        // only when null_ is false. If the address came back null but the size stayed at -7, the
        // case would answer KX_ERROR_PROGRAM despite KX_OK.
        return result == KX_OK && !null_ && (address_ || size_) ? KX_ERROR_PROGRAM : result;
    }

private:
    void *address_ = nullptr;
    int size_ = kUnset;
};
KX_SWEEP_CASE(kx_vtrslave_vdcpmemory_get,
              kxsweep::kNoRequest | kxsweep::kHandleOptional | kxsweep::kNoObject, VdcpMemoryCase,
              "looks at nothing, the handle neither: answers no address and no size, and 0, "
              "whatever the handle");

// ---- play and record of board memory ----------------------------------------------

// Without a timecode: the board's play or record range is programmed and
// no VTR is touched (an edit locked to the VTR polls it for seconds of
// board time).
KX_SWEEP_CALL(kx_display, kxsweep::kNoObject,
              [](kx_handle kx) { return kx_display(kx, 0, 0, 720, 576, 5, 10, 0); });

class RecordCase : public OptionalOutputs<Case> {
public:
    int call(kx_handle kx) override
    {
        // Unlike kx_display, which is given 720 by 576, this call hands the raster size back, so
        // both values start from the marker.
        xsize_ = ysize_ = kUnset;
        return kx_record(kx, 0, 0, out(&xsize_), out(&ysize_), 5, 10, 0);
    }

private:
    int xsize_ = kUnset, ysize_ = kUnset;
};
KX_SWEEP_CASE(kx_record, kxsweep::kNoObject, RecordCase,
              "the raster is handed back once its request has run, whatever it answered");

// With no out-values and no teardown, a lambda without captures is enough; the record call below
// takes the same arguments.
KX_SWEEP_CALL(kx_memory_play, kxsweep::kNoObject,
              [](kx_handle kx) { return kx_memory_play(kx, 5, 15, 1.0, 0, 0); });

KX_SWEEP_CALL(kx_memory_record, kxsweep::kNoObject,
              [](kx_handle kx) { return kx_memory_record(kx, 5, 15, 1.0, 0, 0); });

// An auto edit armed at the in point, and the VTR's status read back.
class VtrControlCase : public OptionalOutputs<Case> {
public:
    int call(kx_handle kx) override
    {
        when_ = kUnset;
        vtrtc_ = 0;
        return kx_vtrcontrol(kx, 0, 1, kInPoint, kEditFrames, out(&when_), out(&vtrtc_),
                             KX_VTRCONTROL_AUTOEDIT);
    }
    // Stops the VTR after the armed edit, whether or not the call succeeded.
    void teardown(kx_handle kx) override { kx_vtrmaster(kx, KX_MASTER_STOP, 0); }

private:
    int when_ = kUnset;
    unsigned vtrtc_ = 0;
};
KX_SWEEP_CASE(kx_vtrcontrol, kxsweep::kNoObject, VtrControlCase,
              "the edit tick and VTR timecode are handed back once the status request has run, "
              "whatever it answered");

// Uses the same in point and frame count as VtrControlCase but has no out-values, so plain Case is
// enough. Teardown again stops the VTR whatever the edit answered.
class VtrEditCase : public Case {
public:
    int call(kx_handle kx) override { return kx_vtredit(kx, kInPoint, kEditFrames); }
    void teardown(kx_handle kx) override { kx_vtrmaster(kx, KX_MASTER_STOP, 0); }
};
KX_SWEEP_CASE(kx_vtredit, kxsweep::kNoObject, VtrEditCase, nullptr);

} // namespace
