// Fault-sweep entries of status and device information, and of the jacks.
#include "hardening/sweep_cases.h"

#include <algorithm>

namespace {

using namespace kxsweep;

constexpr int kJack = 0;

// A record the call fills: after a misused call it must be as it was.
template <typename Record>
class RecordCase : public HandleCase {
protected:
    void check_untouched() override
    {
        if (misused()) {
            EXPECT_TRUE(record_.untouched()) << "a misused call wrote its record";
        } else {
            check_after_failure();
        }
    }
    // What the function leaves in the record after a failed request.
    virtual void check_after_failure() { EXPECT_TRUE(record_.untouched()); }
    Record *record() { return record_.template as<Record>(); }

    Guarded<sizeof(Record)> record_;
};

// The four requests are all sent and each fills its group of words only
// when it succeeded, so a failed request leaves its words as they were
// (the mode group gets its defaults instead).
class StatusCase : public RecordCase<kx_status_info> {
    int run(kx_handle kx) override { return kx_status(kx, record()); }
    void check_after_failure() override
    {
        const uint32_t *w = record()->word;
        EXPECT_EQ(w[0], 256u);
        EXPECT_EQ(w[42], 1u);
        // Only the group of the request that failed keeps the caller's
        // words (the configuration request has none of its own).
        const bool mode_kept = w[2] == kKept, vtr_kept = w[8] == kKept,
                   raster_kept = w[32] == kKept;
        EXPECT_LE(mode_kept + vtr_kept + raster_kept, 1);
        if (mode_kept) {
            EXPECT_EQ(w[57], kKept);
            EXPECT_EQ(w[4], 720u);
            EXPECT_EQ(w[5], 576u);
            EXPECT_EQ(w[6], 0u);
            EXPECT_EQ(w[7], 8u);
            EXPECT_EQ(w[56], 0u);
        }
        if (vtr_kept) {
            for (int i = 8; i <= 31; ++i) {
                EXPECT_EQ(w[i], kKept) << "word " << i;
            }
        }
        if (raster_kept) {
            EXPECT_EQ(w[3], 2u);
            for (int i = 32; i <= 63; ++i) {
                if (i != 42 && i != 56 && i != 57) { // always, and the mode group's
                    EXPECT_EQ(w[i], kKept) << "word " << i;
                }
            }
        }
    }
    static constexpr uint32_t kKept = 0x01010101u * Guarded<1>::kPattern;
};
KX_SWEEP_CASE(kx_status, kNoObject, StatusCase,
              "the record's groups are filled by the requests that succeeded");

// The record is filled whatever the request answered, by design.
class HwVerifyCase : public RecordCase<kx_hwcheck_info> {
    int run(kx_handle kx) override { return kx_hwverify(kx, record(), 0); }
    void check_after_failure() override { EXPECT_EQ(record()->word[0], 1u); }
};
KX_SWEEP_CASE(kx_hwverify, kNoObject | kNotOnSecondBackend, HwVerifyCase,
              "the record holds the answer's words whatever the request answered");

// The description and the raster count are copied from the answer
// whatever its result, by design.
class RasterStatusCase : public HandleCase {
    bool null_outputs() override { return null_ = true; }
    int run(kx_handle kx) override
    {
        return kx_raster_status(kx, 0, raster_.bytes.data(), static_cast<int>(raster_.bytes.size()),
                                out(&count_), 0);
    }
    void check_untouched() override
    {
        if (misused()) {
            EXPECT_TRUE(raster_.untouched());
            EXPECT_EQ(count_, kUntouchedInt);
        }
    }
    Guarded<sizeof(kx_raster_info)> raster_;
    int count_ = kUntouchedInt;
};
KX_SWEEP_CASE(kx_raster_status, kNoObject, RasterStatusCase,
              "the description is copied from the answer whatever its result");

class MonitorInfoCase : public HandleCase {
    int run(kx_handle kx) override
    {
        return kx_monitorinfo(kx, 0, info_.bytes.data(), static_cast<int>(info_.bytes.size()));
    }
    void check_untouched() override
    {
        if (misused()) {
            EXPECT_TRUE(info_.untouched());
        }
    }
    Guarded<KX_MONITORINFO_MAXSIZE> info_;
};
KX_SWEEP_CASE(kx_monitorinfo, kNoObject, MonitorInfoCase,
              "the information is copied from the answer whatever its result");

// Both records are filled only on success.
class FeedbackCase : public HandleCase {
    bool null_outputs() override { return null_ = true; }
    int run(kx_handle kx) override
    {
        return kx_timecode_feedback(kx, out(first_.as<kx_feedback_info>()),
                                    out(second_.as<kx_feedback_info>()));
    }
    void check_untouched() override
    {
        EXPECT_TRUE(first_.untouched());
        EXPECT_TRUE(second_.untouched());
    }

    Guarded<sizeof(kx_feedback_info)> first_, second_;
};
KX_SWEEP_CASE(kx_timecode_feedback, kNoObject, FeedbackCase, nullptr);

// The record is cleared before the request and filled only when it
// succeeded (or answered that the time is wrong).
class RealTimeClockCase : public RecordCase<kx_clock_info> {
    int run(kx_handle kx) override { return kx_realtimeclock(kx, 0, record(), KX_CLOCK_UTC); }
    void check_after_failure() override
    {
        EXPECT_TRUE(std::all_of(record_.bytes.begin(), record_.bytes.end(), [](uint8_t b) {
            return b == 0;
        })) << "the record is cleared, not filled, after a failed request";
    }
};
KX_SWEEP_CASE(kx_realtimeclock, kNoObject | kNotOnSecondBackend, RealTimeClockCase,
              "the record is cleared before the request");

// Kept for compatibility: always 3, without looking at the handle.
constexpr const char *kUnofferedNote = "answers 3 (not supported) whatever the handle";
class GetVersionCase : public Case {
public:
    int call(kx_handle kx) override { return unoffered(kx_get_version(kx, 0)); }
};
KX_SWEEP_CASE(kx_get_version, kNoRequest | kNoObject | kHandleOptional, GetVersionCase,
              kUnofferedNote);
class MatrixFilterCase : public Case {
public:
    int call(kx_handle kx) override { return unoffered(kx_matrixfilter(kx, 0)); }
};
KX_SWEEP_CASE(kx_matrixfilter, kNoRequest | kNoObject | kHandleOptional, MatrixFilterCase,
              kUnofferedNote);

// ---- jacks -----------------------------------------------------------------

KX_SWEEP_CALL(kx_jack_option_set, kNoObject, [](kx_handle kx) {
    return kx_jack_option_set(kx, kJack, KX_OPTION_AUDIOCHANNELS, 2);
});

// The value is word 12 of the answer, written also after a failed request.
constexpr const char *kJackValueNote =
    "the value is word 12 of the answer, written whatever its result";
int jack_option_get(kx_handle kx, int *value)
{
    return kx_jack_option_get(kx, kJack, KX_OPTION_AUDIOCHANNELS, value);
}
KX_SWEEP_CASE(kx_jack_option_get, kNoObject, AnsweredValueCase<jack_option_get>, kJackValueNote);
int jack_query(kx_handle kx, int *value)
{
    return kx_jack_query(kx, kJack, KX_QUERY_MODE_CURRENT, 0, value);
}
KX_SWEEP_CASE(kx_jack_query, kNoObject, AnsweredValueCase<jack_query>, kJackValueNote);

// Finds the input jack by its name: the jack number only on success; the
// name is handed back after any request, by design.
class JackFindCase : public HandleCase {
    bool null_outputs() override { return null_ = true; }
    int run(kx_handle kx) override
    {
        std::copy_n("in0", 4, name_);
        return kx_jack_find(kx, -1, name_, sizeof name_, out(&value_));
    }
    void check_untouched() override { EXPECT_EQ(value_, kUntouchedInt); }
    char name_[32] = {};
    int value_ = kUntouchedInt;
};
KX_SWEEP_CASE(kx_jack_find, kNoObject, JackFindCase,
              "the name is handed back whatever the request answered");

// Obsolete: refused with 146 after the handle checks, nothing sent.
KX_SWEEP_CALL(kx_jack_assign, kNoRequest | kNoObject, [](kx_handle kx) {
    int result = kx_jack_assign(kx, kJack, 0);
    return result == KX_ERROR_OBSOLETE ? KX_OK : result;
});

class JackStatusCase : public Case {
public:
    int call(kx_handle kx) override { return kx_jack_status(kx, kJack, status_.bytes.data()); }
    void check_untouched() override { EXPECT_TRUE(status_.untouched()); }

private:
    Guarded<sizeof(kx_jack_status_info)> status_;
};
KX_SWEEP_CASE(kx_jack_status, kNoObject, JackStatusCase, nullptr);

// A query of the version-1 matrix: the coefficients only on success.
class JackMatrixCase : public Case {
public:
    int call(kx_handle kx) override
    {
        return kx_jack_matrix(kx, kJack, 1, KX_JACK_MATRIX_V1, sizeof(kx_jack_matrix_info),
                              matrix_.as<kx_jack_matrix_info>()->coefficient);
    }
    void check_untouched() override { EXPECT_TRUE(matrix_.untouched()); }

private:
    Guarded<sizeof(kx_jack_matrix_info)> matrix_;
};
KX_SWEEP_CASE(kx_jack_matrix, kNoObject | kNotOnSecondBackend, JackMatrixCase, nullptr);

// A query of the memory setup of two jacks: count and records only on success.
class JackMemorySetupCase : public HandleCase {
    bool null_outputs() override { return null_ = true; }
    int run(kx_handle kx) override
    {
        void *records[] = {records_[0].bytes.data(), records_[1].bytes.data()};
        return kx_jack_memorysetup(kx, 1, records, 2, out(&jacks_), 0);
    }
    void check_untouched() override
    {
        EXPECT_EQ(jacks_, kUntouchedInt);
        EXPECT_TRUE(records_[0].untouched());
        EXPECT_TRUE(records_[1].untouched());
    }

    Guarded<sizeof(kx_jack_memory_info)> records_[2];
    int jacks_ = kUntouchedInt;
};
KX_SWEEP_CASE(kx_jack_memorysetup, kNoObject, JackMemorySetupCase, nullptr);

} // namespace
