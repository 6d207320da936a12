// Fault-sweep entries of options, queries, the video mode, sync and the
// transport commands.
#include "hardening/sweep_cases.h"

#include <cstring>

namespace {

using namespace kxsweep;

// An option the board keeps without acting on it.
constexpr int kOption = KX_OPTION_LOOPMODE;
constexpr int kValue = 1;

KX_SWEEP_CALL(kx_option_set, kNoObject,
              [](kx_handle kx) { return kx_option_set(kx, kOption, kValue); });
KX_SWEEP_CALL(kx_option_save, kNoObject,
              [](kx_handle kx) { return kx_option_save(kx, kOption, kValue); });
// kx_option passes any option but the video mode to kx_option_set.
KX_SWEEP_CALL(kx_option, kNoObject, [](kx_handle kx) { return kx_option(kx, kOption, kValue); });

constexpr const char *kAnsweredNote =
    "the value is word 6 of the answer, written also after a failed request";

int option_get(kx_handle kx, int *value) { return kx_option_get(kx, kOption, value); }
KX_SWEEP_CASE(kx_option_get, kNoObject, AnsweredValueCase<option_get>, kAnsweredNote);

// A loaded value is handed out only on success.
class OptionLoadCase : public HandleCase {
    bool null_outputs() override { return null_ = true; }
    int prepare(kx_handle kx) override { return kx_option_save(kx, kOption, kValue); }
    int run(kx_handle kx) override { return kx_option_load(kx, kOption, out(&value_)); }
    void check_untouched() override { EXPECT_EQ(value_, kUntouchedInt); }

    int value_ = kUntouchedInt;
};
KX_SWEEP_CASE(kx_option_load, kNoObject, OptionLoadCase, nullptr);

// A set scheduled a few frames ahead of the board's tick.
class OptionSetAtCase : public Case {
public:
    int setup(kx_handle kx) override { return kx_query(kx, KX_QUERY_TICK, 0, &tick_); }
    int call(kx_handle kx) override { return kx_option_setat(kx, kOption, kValue, tick_ + 10); }

private:
    int tick_ = 0;
};
KX_SWEEP_CASE(kx_option_setat, kNoObject, OptionSetAtCase, nullptr);

// The first label of the video raster menu: label, value and mask only on
// success.
class OptionMenuCase : public HandleCase {
    bool null_outputs() override { return null_ = true; }
    int run(kx_handle kx) override
    {
        return kx_option_menu(kx, 0, 0, 0, out(label_.text()),
                              static_cast<int>(label_.bytes.size()), out(&value_), out(&mask_), 0);
    }
    void check_untouched() override
    {
        EXPECT_TRUE(label_.untouched());
        EXPECT_EQ(value_, kUntouchedInt);
        EXPECT_EQ(mask_, kUntouchedInt);
    }

    Guarded<64> label_;
    int value_ = kUntouchedInt, mask_ = kUntouchedInt;
};
KX_SWEEP_CASE(kx_option_menu, kNoObject, OptionMenuCase, nullptr);

// Option files are not supported: both answer 3 for any handle, without
// looking at it.
constexpr const char *kOptionFileNote = "answers 3 (not supported) whatever the handle";
class OptionFileCase : public Case {
public:
    explicit OptionFileCase(bool write) : write_(write) {}
    int call(kx_handle kx) override
    {
        return unoffered(write_ ? kx_option_file_write(kx, "options.txt")
                                : kx_option_file_read(kx, "options.txt"));
    }

private:
    bool write_;
};
struct OptionFileRead : OptionFileCase {
    OptionFileRead() : OptionFileCase(false) {}
};
struct OptionFileWrite : OptionFileCase {
    OptionFileWrite() : OptionFileCase(true) {}
};
KX_SWEEP_CASE(kx_option_file_read, kNoRequest | kNoObject | kHandleOptional, OptionFileRead,
              kOptionFileNote);
KX_SWEEP_CASE(kx_option_file_write, kNoRequest | kNoObject | kHandleOptional, OptionFileWrite,
              kOptionFileNote);

// The board's tick.
int query_tick(kx_handle kx, int *value) { return kx_query(kx, KX_QUERY_TICK, 0, value); }
KX_SWEEP_CASE(kx_query, kNoObject, AnsweredValueCase<query_tick>, kAnsweredNote);

int is_text(const char *text, const char *expected)
{
    return text && std::strcmp(text, expected) == 0 ? KX_OK : KX_ERROR_PARAMETER;
}

KX_SWEEP_CALL(kx_option_value2string, kNoRequest | kNoObject | kHandleOptional, [](kx_handle kx) {
    return is_text(kx_option_value2string(kx, KX_OPTION_DVI_OUTPUT, 0x11), "dvi12 stereo");
});
KX_SWEEP_CALL(kx_query_value2string, kNoRequest | kNoObject | kHandleOptional, [](kx_handle kx) {
    return is_text(kx_query_value2string(kx, KX_QUERY_TEMPERATURE, 0), "Temperature");
});

// ---- video mode and sync -------------------------------------------------

// The mode the card has, set again: three option sets, all sent even when
// one fails; the first failure is the result.
class VideoModeCase : public Case {
public:
    int setup(kx_handle kx) override { return kx_option_get(kx, KX_OPTION_VIDEOMODE, &mode_); }
    int call(kx_handle kx) override { return kx_videomode(kx, mode_ | KX_MODE_AUDIOCHANNELS_2); }

private:
    int mode_ = 0;
};
KX_SWEEP_CASE(kx_videomode, kNoObject, VideoModeCase, nullptr);

KX_SWEEP_CALL(kx_sync, kNoObject, [](kx_handle kx) { return kx_sync(kx, 0); });
KX_SWEEP_CALL(kx_sync_output, kNoObject, [](kx_handle kx) { return kx_sync_output(kx, 0); });

// ---- transport commands --------------------------------------------------

KX_SWEEP_CALL(kx_preset, kNoObject, [](kx_handle kx) { return kx_preset(kx, 0x3); });
KX_SWEEP_CALL(kx_inpoint, kNoObject, [](kx_handle kx) { return kx_inpoint(kx, 10); });
KX_SWEEP_CALL(kx_outpoint, kNoObject, [](kx_handle kx) { return kx_outpoint(kx, 100); });
KX_SWEEP_CALL(kx_pulldown, kNoObject,
              [](kx_handle kx) { return kx_pulldown(kx, KX_PULLDOWN_STARTPHASE, 2); });
// Goes to the frame, then sets the repeat mode: the second request only
// after the first succeeded.
KX_SWEEP_CALL(kx_position, kNoObject, [](kx_handle kx) { return kx_position(kx, 25, 0, 1, 0); });
KX_SWEEP_CALL(kx_goto, kNoObject, [](kx_handle kx) { return kx_goto(kx, 25); });

} // namespace
