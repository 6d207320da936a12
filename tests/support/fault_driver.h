// A driver for the fault sweep: it forwards every request, device read and
// write to the virtual board and, when armed, fails the n-th request (or
// transfer) after arming the way a driver can fail one.
#pragma once

#include <zaqoem.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace kxtest {

enum class FaultMode {
    code,      // answered at once with kFaultCode in word 3
    failed,    // KX_DRIVER_FAILED with kFaultSystemError
    pending,   // KX_DRIVER_PENDING, completed from another thread with kFaultCode in word 3
    completed, // served by the board at once, but answered KX_DRIVER_PENDING and completed
               // from another thread with the board's answer: a request a driver finishes later
};

// The ways the fault driver makes a device read or write go wrong, or late.
enum class TransferMode {
    failed,      // KX_DRIVER_FAILED with kFaultSystemError
    short_count, // moves the first half of its bytes and says so
    pending,     // KX_DRIVER_PENDING, moved by the board and completed from another thread
};

// The driver error an injected fault answers with: a code no call of the
// virtual board gives on its own, so a result that carries it came from the
// fault.
constexpr int32_t kFaultCode = KX_ERROR_HARDWARELOAD;
// The system error number of a failed request or transfer (a device I/O error).
constexpr unsigned kFaultSystemError = 1117;

const char *fault_mode_name(FaultMode mode);
const char *transfer_mode_name(TransferMode mode);

// Installs itself as the driver for its lifetime; the virtual board comes
// back afterwards. Counting and arming are per driver, across its devices.
class FaultDriver {
public:
    FaultDriver();
    ~FaultDriver();
    FaultDriver(const FaultDriver &) = delete;
    FaultDriver &operator=(const FaultDriver &) = delete;

    // Restarts the request and transfer counts.
    void count_from_now();
    unsigned requests() const;    // I/O-control requests since count_from_now or arm
    unsigned transfers() const;   // device reads and writes since then
    unsigned trace_lines() const; // the requests among them that carried a trace line

    // Fails the nth (from 1) request after this call in `mode`, then serves
    // the rest normally; restarts the counts.
    void arm(unsigned nth, FaultMode mode);
    // Fails (or delays) the nth device read or write after this call in `mode`.
    void arm_transfer(unsigned nth, TransferMode mode = TransferMode::failed);
    void disarm();
    // Whether the armed fault was injected, and the command of the request
    // it failed (0 for a transfer).
    bool fired() const;
    unsigned fired_command() const;

    // Waits until every request and transfer answered pending by a fault
    // has completed.
    void settle();

    // Opens a handle through kx_openex; NULL on failure.
    kx_handle open(const char *setup = "PCI");

    // The driver operations and the fault driver installed now (NULL when
    // none is): what kx_driver_install takes to install it again.
    static const kx_driver_ops &ops();
    static FaultDriver *installed();

private:
    struct Device;
    // A request or transfer the fault answered pending, completed later.
    struct Pending {
        enum class Kind {
            fault,    // a request: kFaultCode goes into its block
            answered, // a request the board served: its block holds the answer
            transfer, // a device read or write the board makes when it completes
        };
        Kind kind;
        Device *device;
        uint32_t *block;
        unsigned size;
        kx_driver_io *io;
        // A transfer's bytes and where they go.
        void *buffer = nullptr;
        bool write = false;
        unsigned offset_low = 0, offset_high = 0;
    };

    static int open_fn(void *context, const char *name, void **pdevice);
    static void close_fn(void *device);
    static int ioctl_fn(void *device, unsigned code, void *block, unsigned size, kx_driver_io *io,
                        unsigned *perror);
    static int read_fn(void *device, void *buffer, unsigned count, unsigned offset_low,
                       unsigned offset_high, kx_driver_io *io, unsigned *pdone, unsigned *perror);
    static int write_fn(void *device, const void *buffer, unsigned count, unsigned offset_low,
                        unsigned offset_high, kx_driver_io *io, unsigned *pdone, unsigned *perror);
    static void cancel_fn(void *device);

    // How this transfer goes wrong, if it is the armed one.
    std::optional<TransferMode> transfer_fault();
    static int transfer(Device *device, const void *buffer, unsigned count, bool write,
                        unsigned offset_low, unsigned offset_high, kx_driver_io *io,
                        unsigned *pdone, unsigned *perror);
    void complete_pending();
    // Completes a pending request or transfer; `cancelled`: before it ran.
    static void complete(const Pending &pending, bool cancelled = false);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    unsigned requests_ = 0, transfers_ = 0, trace_lines_ = 0;
    unsigned armed_request_ = 0, armed_transfer_ = 0; // 0: not armed
    TransferMode transfer_mode_ = TransferMode::failed;
    FaultMode mode_ = FaultMode::code;
    bool fired_ = false;
    unsigned fired_command_ = 0;
    std::deque<Pending> pending_;
    bool stopping_ = false;
    std::thread completer_;
};

} // namespace kxtest
