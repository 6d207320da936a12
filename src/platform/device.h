// Device services: the stand-in for opening a device, I/O-control requests,
// reads and writes with overlapped completion, and cancellation. A device
// is served by the driver that was installed when it was opened.
#pragma once

#include "zaqoem/driver.h"

#include <cstdint>

namespace kx::platform {

struct Device;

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

// Issues an I/O-control request with `block` as input and output buffer.
IoResult device_ioctl(Device *device, unsigned code, void *block, unsigned size,
                      kx_overlapped *overlapped);
IoResult device_read(Device *device, void *buffer, unsigned count, kx_overlapped *overlapped,
                     unsigned *done);
IoResult device_write(Device *device, const void *buffer, unsigned count,
                      kx_overlapped *overlapped, unsigned *done);

// Sleeps the calling thread between polls of the device. The virtual board
// lets the time pass on its own clock instead: in real time it sleeps as
// well, with its fast clock the board's time jumps and the call returns at
// once.
void device_pause(Device *device, unsigned milliseconds);

// Waits until the request of `overlapped` has completed; the bytes moved.
unsigned overlapped_wait(kx_overlapped *overlapped);

inline kx_driver_io *as_driver_io(kx_overlapped *overlapped)
{
    return reinterpret_cast<kx_driver_io *>(overlapped);
}

} // namespace kx::platform
