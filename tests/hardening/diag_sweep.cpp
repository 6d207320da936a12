// Fault-sweep entries of the debug options and the driver's debug log.
#include "hardening/sweep_cases.h"

#include <string>

namespace {

using namespace kxsweep;

// A fault's name with 0 turns the fault off: an option the board takes
// (and logs) without changing what it does.
constexpr const char *kHarmlessOption = "delay_us=0";

KX_SWEEP_CALL(kx_debugoption, kNoObject | kNotOnSecondBackend,
              [](kx_handle kx) { return kx_debugoption(kx, kHarmlessOption); });
KX_SWEEP_CALL(kx_debugoption_clear, kNoObject | kNotOnSecondBackend,
              [](kx_handle kx) { return kx_debugoption_clear(kx); });

// Reads a log of a little more than one chunk, in two requests. The count
// is 0 after a failed request, by design; a misused call writes nothing.
class DebugPrintCase : public HandleCase {
    static constexpr int kLines = 30; // about 700 bytes of log

    bool null_outputs() override { return null_ = true; }
    int prepare(kx_handle kx) override
    {
        std::string drain(4096, '\0');
        int count = 0;
        do {
            int result = kx_debugprint(kx, drain.data(), static_cast<int>(drain.size()), &count);
            if (result != KX_OK)
                return result;
        } while (count > 0);
        for (int i = 0; i < kLines; ++i)
            if (int result = kx_debugoption(kx, kHarmlessOption); result != KX_OK)
                return result;
        return KX_OK;
    }
    int run(kx_handle kx) override
    {
        return kx_debugprint(kx, buffer_.text(), static_cast<int>(buffer_.bytes.size()),
                             out(&count_));
    }
    void check_untouched() override
    {
        if (misused()) {
            EXPECT_TRUE(buffer_.untouched());
            EXPECT_EQ(count_, kUntouchedInt);
        } else if (!null_) {
            EXPECT_EQ(count_, 0) << "the count after a failed read";
        }
    }

    Guarded<1300> buffer_;
    int count_ = kUntouchedInt;
};
KX_SWEEP_CASE(kx_debugprint, kNoObject | kNotOnSecondBackend, DebugPrintCase,
              "the count is 0 after a failed request, and chunks read before it stay delivered");

KX_SWEEP_CALL(kx_debugdump, kNoRequest | kNoObject | kHandleOptional,
              [](kx_handle kx) { return kx_debugdump(kx); });
KX_SWEEP_CALL(kx_usleep, kNoRequest | kNoObject | kHandleOptional,
              [](kx_handle kx) { return kx_usleep(kx, 1000); });

} // namespace
