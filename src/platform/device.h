// Device services: the stand-in for opening a device, I/O-control requests,
// reads and writes with overlapped completion, and cancellation. A device
// is served by the driver that was installed when it was opened.
#pragma once

#include "platform/sync.h"
#include "zaqoem/driver.h"
#include "zaqoem/types.h"

#include <cstdint>

namespace kx::platform {

// A device: the driver that serves it and the driver's own handle of it.
struct Device {
    kx_driver_ops ops;
    void *handle;
};

enum class IoStatus { done, pending, failed };

struct IoResult {
    IoStatus status;
    unsigned error; // system error number when failed
};

// The status word of an overlapped record while its request runs.
constexpr uintptr_t kStatusPending = 0x103;

// Returns 0 with *device set, or the driver's system error number.
unsigned device_open(const char *name, Device **device);
void device_close(Device *device);
// Completes every pending request of the device.
void device_cancel(Device *device);

inline kx_driver_io *as_driver_io(kx_overlapped *overlapped)
{
    return reinterpret_cast<kx_driver_io *>(overlapped);
}

// Windows-style system error numbers the device layer itself reports.
constexpr unsigned kErrorNotEnoughMemory = 8;
constexpr unsigned kErrorNotSupported = 50;
constexpr unsigned kErrorGenFailure = 31;

// The steps every request takes; inline, since every call to the driver
// runs them and most complete at once.
namespace io {

inline void start(kx_overlapped *overlapped)
{
    overlapped->internal = kStatusPending;
    overlapped->internal_high = 0;
    event::reset(overlapped->event);
}

// The status word is the completion's last write: a waiter that sees it no
// longer pending may read the byte count, and may free the record.
inline void complete(kx_overlapped *overlapped, unsigned bytes)
{
    overlapped->internal_high = bytes;
    __atomic_store_n(&overlapped->internal, uintptr_t{0}, __ATOMIC_RELEASE);
}

inline IoResult translate(int answer, unsigned error)
{
    switch (answer) {
    case KX_DRIVER_DONE: return {IoStatus::done, 0};
    case KX_DRIVER_PENDING: return {IoStatus::pending, 0};
    case KX_DRIVER_FAILED: return {IoStatus::failed, error};
    default: return {IoStatus::failed, kErrorGenFailure};
    }
}

} // namespace io

// Issues an I/O-control request with `block` as input and output buffer. A
// request that completed at once is marked complete without its event: a
// later wait sees the status and returns without it.
inline IoResult device_ioctl(Device *device, unsigned code, void *block, unsigned size,
                             kx_overlapped *overlapped)
{
    if (!device->ops.ioctl)
        return {IoStatus::failed, kErrorNotSupported};
    io::start(overlapped);
    unsigned error = 0;
    int answer =
        device->ops.ioctl(device->handle, code, block, size, as_driver_io(overlapped), &error);
    IoResult result = io::translate(answer, error);
    if (result.status == IoStatus::done)
        io::complete(overlapped, size);
    return result;
}
IoResult device_read(Device *device, void *buffer, unsigned count, kx_overlapped *overlapped,
                     unsigned *done);
IoResult device_write(Device *device, const void *buffer, unsigned count, kx_overlapped *overlapped,
                      unsigned *done);

// Sleeps the calling thread between polls of the device. The virtual board
// lets the time pass on its own clock instead: in real time it sleeps as
// well, with its fast clock the board's time jumps and the call returns at
// once.
void device_pause(Device *device, unsigned milliseconds);

// Waits until the request of `overlapped` has completed; the bytes moved.
unsigned overlapped_wait(kx_overlapped *overlapped);

} // namespace kx::platform
