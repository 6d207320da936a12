/*
 * Routes opening, reading, writing, cancelling and closing a device to a table of driver
 * functions: the installed one or, without it, the virtual board's. Opening copies the table into
 * the Device, so a later install affects only devices opened after it. A read or write marks its
 * overlapped record pending, calls the driver and translates the answer. A request done at once is
 * completed here; for a pending one the driver later calls kx_driver_complete, which releases the
 * thread in overlapped_wait.
 */
#include "platform/device.h"

#include "board/board.h"
#include "zaqoem/errors.h"
#include "platform/sync.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <new>

namespace kx::platform {

namespace {

// The mutex covers the other three fields, which change together: an open never pairs one driver's
// table with another's context.
struct InstalledDriver {
    std::mutex mutex;
    kx_driver_ops ops{};
    void *context = nullptr;
    bool custom = false;
};

InstalledDriver &installed()
{
    static InstalledDriver driver;
    return driver;
}

kx_overlapped *overlapped_of(kx_driver_io *io) { return reinterpret_cast<kx_overlapped *>(io); }

bool pending(const kx_overlapped *overlapped)
{
    // Acquire pairs with the release store in io::complete: whoever sees the status change also
    // sees the byte count written before it.
    return __atomic_load_n(&overlapped->internal, __ATOMIC_ACQUIRE) == kStatusPending;
}

// The event is signalled before the status is published, so that nothing
// is written into a record its waiter has already freed.
void finish(kx_overlapped *overlapped, unsigned bytes)
{
    overlapped->internal_high = bytes;
    event::set(overlapped->event);
    io::complete(overlapped, bytes);
}

} // namespace

unsigned device_open(const char *name, Device **device)
{
    *device = nullptr;
    kx_driver_ops ops;
    void *context;
    {
        InstalledDriver &driver = installed();
        // Held only for the copy. The driver's own open runs unlocked, so it may even install a
        // driver without deadlock.
        std::lock_guard lock(driver.mutex);
        if (driver.custom) {
            ops = driver.ops;
            context = driver.context;
        } else {
            ops = *board::virtual_board_ops();
            context = nullptr;
        }
    }
    if (!ops.open)
        return KX_DRIVER_ERROR_NOT_FOUND;
    auto *opened = new (std::nothrow) Device{ops, nullptr};
    if (!opened)
        return kErrorNotEnoughMemory;
    // The driver writes its handle straight into the new Device; on an error the Device is deleted
    // without a call to close.
    int error = ops.open(context, name, &opened->handle);
    if (error != 0) {
        delete opened;
        return static_cast<unsigned>(error);
    }
    *device = opened;
    return 0;
}

void device_pause(Device *device, unsigned milliseconds)
{
    // The virtual board is recognised by its ioctl function. A pause of 5 ms reaches it as
    // 5000000; a null device just sleeps the thread.
    if (device && device->ops.ioctl == board::virtual_board_ops()->ioctl)
        board::pause_device(device->handle, uint64_t{milliseconds} * 1000000);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void device_cancel(Device *device)
{
    if (device->ops.cancel)
        device->ops.cancel(device->handle);
}

void device_close(Device *device)
{
    if (device->ops.close)
        device->ops.close(device->handle);
    delete device;
}

IoResult device_read(Device *device, void *buffer, unsigned count, kx_overlapped *overlapped,
                     unsigned *done)
{
    *done = 0;
    if (!device->ops.read)
        return {IoStatus::failed, kErrorNotSupported};
    uint32_t low = overlapped->offset, high = overlapped->offset_high;
    io::start(overlapped);
    unsigned error = 0;
    int answer = device->ops.read(device->handle, buffer, count, low, high,
                                  as_driver_io(overlapped), done, &error);
    IoResult result = io::translate(answer, error);
    if (result.status == IoStatus::done)
        io::complete(overlapped, *done);
    return result;
}

IoResult device_write(Device *device, const void *buffer, unsigned count, kx_overlapped *overlapped,
                      unsigned *done)
{
    *done = 0;
    if (!device->ops.write)
        return {IoStatus::failed, kErrorNotSupported};
    uint32_t low = overlapped->offset, high = overlapped->offset_high;
    io::start(overlapped);
    unsigned error = 0;
    int answer = device->ops.write(device->handle, buffer, count, low, high,
                                   as_driver_io(overlapped), done, &error);
    IoResult result = io::translate(answer, error);
    if (result.status == IoStatus::done)
        io::complete(overlapped, *done);
    return result;
}

// Meant for requests answered as done or pending: one that failed in the driver keeps the pending
// status.
unsigned overlapped_wait(kx_overlapped *overlapped)
{
    if (pending(overlapped)) {
        board::complete_waited(as_driver_io(overlapped));
        event::wait(overlapped->event);
        // The event comes just before the status: the completion is over
        // once the status is published.
        while (pending(overlapped))
            std::this_thread::yield();
    }
    return static_cast<unsigned>(overlapped->internal_high);
}

} // namespace kx::platform

using namespace kx::platform;

extern "C" KX_API int kx_driver_install(const kx_driver_ops *ops, void *context)
{
    // The copy below reads the whole struct, so a smaller table is refused. A null table brings
    // back the virtual board.
    if (ops && ops->size < sizeof(kx_driver_ops))
        return KX_ERROR_PARAMETER;
    InstalledDriver &driver = installed();
    std::lock_guard lock(driver.mutex);
    driver.custom = ops != nullptr;
    driver.ops = ops ? *ops : kx_driver_ops{};
    driver.context = ops ? context : nullptr;
    return 0;
}

extern "C" KX_API void kx_driver_complete(kx_driver_io *io, unsigned bytes)
{
    if (io)
        finish(overlapped_of(io), bytes);
}
