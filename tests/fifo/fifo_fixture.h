// A recording driver that answers the FIFO's requests as a board would,
// from a small fixed layout, with a host buffer standing in for the
// mapped board memory.
#pragma once

#include "support/recording_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

namespace kxtest {

// Where the fake board keeps the parts of buffer i (board offsets).
struct FakeLayout {
    // Offsets are bytes. One buffer spans 0x20000: two video fields take its first 0x10000, the
    // audio follows, and the info and ancillary areas sit high up from 0x300000, so buffers up to
    // index 22 stay below them.
    static constexpr uint32_t kMemory = 0x400000;
    static constexpr uint32_t kMappedStart = 4096;
    static constexpr uint32_t kVideoField = 0x8000;
    static constexpr uint32_t kAudioField = 0x400;
    // Buffer 0 starts at 0x10000 and buffer 1 at 0x30000, which puts field 1 of buffer 1 at
    // 0x38000.
    static uint32_t buffer(int i) { return 0x10000 + 0x20000 * static_cast<uint32_t>(i); }
    static uint32_t video(int i, int field) { return buffer(i) + field * kVideoField; }
    // Audio lies behind both video fields, with the two fields of a channel next to each other, so
    // a channel advances by 0x800. Channel 1, field 1 of buffer 0 is 0x10000 + 0x10000 + 0x800 +
    // 0x400 = 0x20c00.
    static uint32_t audio(int i, int field, int channel)
    {
        return buffer(i) + 2 * kVideoField + static_cast<uint32_t>(channel) * 2 * kAudioField +
               field * kAudioField;
    }
    static uint32_t info(int i) { return 0x300000 + 0x1000 * static_cast<uint32_t>(i); }
    // The second info block begins 0x800 behind the first, which leaves room for the first one's
    // 1024 bytes.
    static uint32_t info2(int i) { return info(i) + 0x800; }
    static uint32_t anclist(int i) { return 0x340000 + 0x1000 * static_cast<uint32_t>(i); }
    static uint32_t ancpart(int i, int field)
    {
        return 0x380000 + 0x1000 * static_cast<uint32_t>(i) + 0x800 * field;
    }
    static constexpr uint32_t kInfoBytes = 1024;
    static constexpr uint32_t kAncListBytes = 512;
    static constexpr uint32_t kAncPartBytes = 0x400;
};

// Plugs two callbacks into the driver: answer() fills in request blocks and move() copies
// transfers to and from the host buffer. Both capture this, so the board must not move while they
// are installed, and the driver has to outlive it.
class FakeFifoBoard {
public:
    explicit FakeFifoBoard(RecordingDriver &driver) : driver_(driver)
    {
        // aligned_alloc wants a size that is a multiple of the alignment; 0x400000 is one of 4096.
        // The memory has to go back through std::free, which the Free deleter does.
        memory_.reset(static_cast<uint8_t *>(std::aligned_alloc(4096, FakeLayout::kMemory)));
        std::memset(memory_.get(), 0, FakeLayout::kMemory);
        driver.responder = [this](uint32_t *block, unsigned words) { return answer(block, words); };
        driver.transfer = [this](const Transfer &t, void *buffer) { return move(t, buffer); };
    }
    ~FakeFifoBoard()
    {
        // The callbacks point at this object and are taken out before its memory goes.
        driver_.responder = nullptr;
        driver_.transfer = nullptr;
    }

    uint8_t *memory() { return memory_.get(); }
    // The offset is in bytes and must be a multiple of 4 for the word access.
    uint32_t *words_at(uint32_t offset)
    {
        return reinterpret_cast<uint32_t *>(memory_.get() + offset);
    }
    uint64_t base() const { return reinterpret_cast<uintptr_t>(memory_.get()); }

    // What the board reports; tests change them before the init.
    int granted = 4;
    int channels = 8;        // the jack entry's audio channel count
    int driver_channels = 8; // channels command 107 answers for
    // With 2 the second video field has a size; with another value parts() gives it size 0.
    int fields = 2;
    int xsize = 1920, ysize = 1080;
    int alignment = 16;
    int devtype = 0; // query 13
    int query179 = 0;
    int option219 = 0;
    int hdcam = 0;
    // Must stay below granted, the modulus it wraps at.
    int next_buffer = 0;        // getbuffer hands out buffers in turn
    int32_t transfer_short = 0; // bytes a transfer leaves undone
    // Answers a request first when it returns a value.
    std::function<std::optional<int32_t>(uint32_t *block)> hook;

private:
    // Command numbers, compared with word 2 of a request block.
    static constexpr uint32_t kQuery = 74, kOption = 71, kJack = 102, kFifo = 54, kSetup = 106,
                              kParts = 107, kMap = 79;

    // Word 2 picks the command and the reply is written into the same block. A command without a
    // case succeeds and leaves the block as it came, so a test has to look at the recorded
    // requests to notice one.
    int32_t answer(uint32_t *b, unsigned words)
    {
        // A hook that returns 0 has answered too, since the optional then holds a value: the fixed
        // reply below is skipped and the hook must fill the block itself. With nullopt the fixed
        // reply still follows.
        if (hook)
            if (auto result = hook(b))
                return *result;
        switch (b[2]) {
        case kQuery:
            b[6] = b[4] == 133 ? alignment : b[4] == 13 ? devtype : b[4] == 179 ? query179 : 0;
            return 0;
        case kOption: b[6] = b[5] == 208 ? 1 : b[5] == 219 ? option219 : 0; return 0;
        case kJack:
            // The low bit of word 5 becomes the direction: 3 gives 1, 2 gives 0.
            if (b[4] == 7)
                b[21] = b[5] & 1;
            // Here word 6 names the item and word 12 takes the value; an item not listed reads as
            // 0.
            if (b[4] == 4)
                b[12] = b[6] == 156 ? 25 : b[6] == 157 ? 2 : b[6] == 0x10000 ? hdcam : 0;
            return 0;
        case kSetup:
            b[5] = 16;
            // Entries are 24 words apart. The last word written is 28 + 24 * 15 = 388, so the
            // block must have at least 389 words.
            for (unsigned jack = 0; jack < 16; ++jack) {
                b[19 + 24 * jack] = 0x77;
                b[20 + 24 * jack] = xsize;
                b[21 + 24 * jack] = ysize;
                b[22 + 24 * jack] = channels;
                b[28 + 24 * jack] = fields;
            }
            return 0;
        case kMap:
            // Word 7 is the operation: 10 reports the range that can be mapped, 6 maps it. Others,
            // such as the unmap (5), succeed without a reply.
            if (b[7] == 10) {
                b[8] = FakeLayout::kMappedStart;
                b[9] = FakeLayout::kMemory;
            } else if (b[7] == 6) {
                // The 64-bit host address goes out as two words, the low one first.
                b[4] = static_cast<uint32_t>(base());
                b[5] = static_cast<uint32_t>(base() >> 32);
                b[6] = FakeLayout::kMemory;
            }
            return 0;
        case kParts: return parts(b);
        case kFifo:
            // Word 7 carries the count asked for on the way in and the granted count on the way
            // out: 32 asked with granted at 4 comes back as 4.
            if (b[5] == 3)
                b[7] = granted;
            // Hands out 0, 1, 2, 3 and then 0 again with four buffers; granted must not be 0 here
            // because of the modulo.
            if (b[5] == 1) {
                b[6] = next_buffer;
                next_buffer = (next_buffer + 1) % granted;
                b[8] = FakeLayout::kAudioField;
                b[9] = FakeLayout::kAudioField;
            }
            if (b[5] == 12)
                b[8] = 100;
            return 0;
        default: (void)words; return 0;
        }
    }

    // Word 5 names the part, word 6 the buffer and word 7 the audio channel.
    int32_t parts(uint32_t *b)
    {
        const int i = static_cast<int>(b[6]);
        // 25 tells the caller that there are no more buffers. With four granted, indexes 0 to 3
        // are answered and the request for 4 ends the walk.
        if (i >= granted)
            return 25;
        // Replies with two offsets and then their two sizes; it returns 0 so that a case can
        // return the call directly.
        auto pair = [&](uint32_t a, uint32_t bb, uint32_t sa, uint32_t sb) {
            b[8] = a;
            b[9] = bb;
            b[10] = sa;
            b[11] = sb;
            return 0;
        };
        switch (b[5]) {
        case 3:
            return pair(FakeLayout::video(i, 0), FakeLayout::video(i, 1), FakeLayout::kVideoField,
                        fields == 2 ? FakeLayout::kVideoField : 0);
        case 0: return pair(FakeLayout::info(i), FakeLayout::info2(i), FakeLayout::kInfoBytes, 512);
        case 1: return pair(FakeLayout::anclist(i), 0, FakeLayout::kAncListBytes, 0);
        case 6:
            return pair(FakeLayout::ancpart(i, 0), FakeLayout::ancpart(i, 1),
                        FakeLayout::kAncPartBytes, FakeLayout::kAncPartBytes);
        case 2: {
            const int channel = static_cast<int>(b[7]);
            // An error of 1 ends the channel list without failing the init, unlike
            // KX_ERROR_TRANSFER for the same part.
            if (channel >= driver_channels)
                return 1;
            return pair(FakeLayout::audio(i, 0, channel), FakeLayout::audio(i, 1, channel),
                        FakeLayout::kAudioField, FakeLayout::kAudioField);
        }
        // Parts without a place in the layout are answered as empty, not as an error, so the init
        // goes on.
        default: return pair(0, 0, 0, 0);
        }
    }

    int64_t move(const Transfer &t, void *buffer)
    {
        // The low 16 bits of offset_high become bits 32 to 47 of the offset; its upper half is not
        // part of the address and is masked off.
        const uint64_t offset = (uint64_t{t.offset_high & 0xffff} << 32) | t.offset_low;
        // A transfer may end exactly at the end of the memory; one byte more fails it before
        // anything is copied.
        if (offset + t.count > FakeLayout::kMemory)
            return -1;
        if (t.write)
            std::memcpy(memory_.get() + offset, buffer, t.count);
        else
            std::memcpy(buffer, memory_.get() + offset, t.count);
        // The bytes are copied in full even when transfer_short is set; only the reported count is
        // smaller.
        return static_cast<int64_t>(t.count) - transfer_short;
    }

    struct Free {
        void operator()(uint8_t *p) const { std::free(p); }
    };
    RecordingDriver &driver_;
    std::unique_ptr<uint8_t, Free> memory_;
};

// A handle on the recording driver with the fake board behind it.
class FifoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kx = driver.open();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use kx
        // unchecked.
        ASSERT_NE(kx, nullptr);
    }
    void TearDown() override
    {
        // Tests that reopen the handle store it in kx again, so the latest one is closed here.
        if (kx)
            kx_close(kx);
    }
    // The check is not fatal: after a failed init the test goes on with the pointer the init left.
    kx_fifo *open_fifo(int jack, int bdma = 0, int flagbase = 0, int nframes = 4)
    {
        kx_fifo *fifo = nullptr;
        EXPECT_EQ(kx_fifo_init(kx, &fifo, jack, 0, bdma, flagbase, nframes), KX_OK);
        return fifo;
    }
    // The requests of one command and sub-code (word 5).
    std::vector<Request> sent(unsigned command, int subcode = -1) const
    {
        // A negative subcode takes the requests of the command whatever their word 5 holds.
        std::vector<Request> out;
        for (const Request &r : driver.sent(command))
            if (subcode < 0 || r.word(5) == static_cast<uint32_t>(subcode))
                out.push_back(r);
        return out;
    }

    RecordingDriver driver;
    // Declared after the driver, so it is destroyed first and can still clear its callbacks there.
    FakeFifoBoard board{driver};
    kx_handle kx = nullptr;
};

} // namespace kxtest
