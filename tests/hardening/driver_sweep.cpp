// Fault-sweep entries of the driver interface: installing a driver,
// completing a pending request, installing a report handler.
#include "hardening/sweep_cases.h"
#include "support/fault_driver.h"

namespace {

using namespace kxsweep;

// Installs the fault driver again: a driver installed while handles are
// open, which serves the devices opened from then on.
KX_SWEEP_CALL(kx_driver_install, kNoHandle | kNoRequest | kNoObject, [](kx_handle) {
    return kx_driver_install(&kxtest::FaultDriver::ops(), kxtest::FaultDriver::installed());
});

// A driver completes a request of its own record: the record reads
// complete, with the bytes the driver gave.
class DriverCompleteCase : public Case {
public:
    int call(kx_handle) override
    {
        constexpr uintptr_t kPending = 0x103;
        record_.internal = kPending;
        kx_driver_complete(reinterpret_cast<kx_driver_io *>(&record_), 48);
        return record_.internal == 0 && record_.internal_high == 48 ? KX_OK : KX_ERROR_PARAMETER;
    }

private:
    kx_overlapped record_{};
};
KX_SWEEP_CASE(kx_driver_complete, kNoHandle | kNoRequest | kNoObject, DriverCompleteCase, nullptr);

// A handler of the application's, which then gets the reports (the
// sweep's own capture is replaced: it only keeps them off standard error).
void drop_report(void *, int, const char *, const char *) {}

KX_SWEEP_CALL(kx_report_install, kNoHandle | kNoRequest | kNoObject, [](kx_handle) {
    kx_report_install(&drop_report, nullptr);
    return KX_OK;
});

} // namespace
