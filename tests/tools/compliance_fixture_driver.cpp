// A driver library for kx-compliance's own test: it opens card 0, keeps
// options, answers the raster queries, the status requests and the version
// request of a 1080p25 board, and refuses every other command as not
// implemented, so that the tool's not-supported path shows.
#include <zaqoem.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// Handed out in word 6 of the open block and expected back in word 1 of every later command.
constexpr uint32_t kKey = 0x2b17c0de;
constexpr uint32_t kXsize = 1920, kYsize = 1080, kFps = 25;

// State of one opened device. The mutex guards the pending open request and both option maps;
// open_io is non-null for as long as the card counts as open.
struct Device {
    std::mutex mutex;
    kx_driver_io *open_io = nullptr;
    std::map<uint32_t, uint32_t> options, saved;
};

// One tick lasts 20 ms, so 1000 ms give 50 ticks. The steady clock keeps the count from jumping
// when the system time is set, and the cast lets it wrap at 32 bits.
uint32_t tick_now()
{
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count() / 20);
}

int open_device(void *, const char *name, void **pdevice)
{
    if (std::strcmp(name, "\\\\.\\ZAQDriver0") != 0 && std::strcmp(name, "\\\\.\\ZAQDriver") != 0)
        return KX_DRIVER_ERROR_NOT_FOUND;
    *pdevice = new Device;
    return 0;
}

// Frees what open_device allocated. Both option maps go with it, so even saved options last no
// longer than the device.
void close_device(void *device) { delete static_cast<Device *>(device); }

// Ends the open request that ioctl_device left pending. The pointer is taken and cleared under the
// lock, so a second cancel finds nothing to complete. Completion happens after the lock is
// released, since a callback that re-entered the driver on this thread would otherwise deadlock.
void cancel_device(void *handle)
{
    auto *device = static_cast<Device *>(handle);
    kx_driver_io *io;
    {
        std::lock_guard lock(device->mutex);
        io = device->open_io;
        device->open_io = nullptr;
    }
    if (io)
        kx_driver_complete(io, 0);
}

// Word 4 selects the operation, word 5 the option and word 6 carries the value either way. Reading
// an option that was never set gives 0, because the map inserts a zero entry.
uint32_t option_request(Device &device, uint32_t *block)
{
    std::lock_guard lock(device.mutex);
    switch (block[4]) {
    case 0: block[6] = device.options[block[5]]; return KX_OK;
    case 1: device.options[block[5]] = block[6]; return KX_OK;
    case 2: block[6] = device.saved[block[5]]; return KX_OK;
    case 3: device.saved[block[5]] = block[6]; return KX_OK;
    }
    return KX_ERROR_NOTIMPLEMENTED; // the VTR master operations
}

uint32_t query_request(uint32_t *block)
{
    switch (block[4]) {
    case KX_QUERY_DEVTYPE: block[6] = 0; return KX_OK;
    case KX_QUERY_RASTER_XSIZE: block[6] = kXsize; return KX_OK;
    case KX_QUERY_RASTER_YSIZE: block[6] = kYsize; return KX_OK;
    case KX_QUERY_RASTER_FPS: block[6] = kFps; return KX_OK;
    case KX_QUERY_RASTERID: block[6] = 0; return KX_OK;
    case KX_QUERY_TICK: block[6] = tick_now(); return KX_OK;
    }
    return KX_ERROR_NOTIMPLEMENTED;
}

uint32_t answer(Device &device, uint32_t *block, unsigned words)
{
    const unsigned command = block[2];
    // The caller guarantees only four words, so each command that touches later ones checks the
    // length first. Writing block[6], for example, needs seven words.
    auto fits = [words](unsigned needed) { return words >= needed; };
    switch (command) {
    case 71: return fits(7) ? option_request(device, block) : KX_ERROR_PARAMETER;
    case 74: return fits(7) ? query_request(block) : KX_ERROR_PARAMETER;
    case 21: // the mode block
        if (!fits(40))
            return KX_ERROR_PARAMETER;
        block[11] = kXsize;
        block[12] = kYsize;
        block[18] = kFps;
        return KX_OK;
    case 42: // the raster block: 8 bits
        if (!fits(41))
            return KX_ERROR_PARAMETER;
        block[11] = kXsize;
        block[12] = kYsize;
        block[20] = 8;
        return KX_OK;
    case 26: // no VTR status beyond zeros
    case 17: return KX_OK;
    case 63: // versions: 1.0.0.0
        if (!fits(12))
            return KX_ERROR_PARAMETER;
        block[8] = KX_VERSION_PACK(1, 0, 0, 0);
        return KX_OK;
    case 64: // the raster table: one raster
        if (!fits(6))
            return KX_ERROR_PARAMETER;
        block[5] = 1;
        return KX_OK;
    }
    return KX_ERROR_NOTIMPLEMENTED;
}

// Failure takes two forms. A malformed request fails the call itself through perror, while a
// command that was understood ends as done with its result in block[3]. The 16-byte minimum covers
// words 0 to 3, which are used before any command-specific check.
int ioctl_device(void *handle, unsigned code, void *words, unsigned size, kx_driver_io *io,
                 unsigned *perror)
{
    auto *device = static_cast<Device *>(handle);
    auto *block = static_cast<uint32_t *>(words);
    if ((code != KX_DRIVER_IOCTL_CALL && code != KX_DRIVER_IOCTL_POST) || size < 16) {
        *perror = 87;
        return KX_DRIVER_FAILED;
    }
    // Open is handled ahead of the key check because the caller gets the key from it. A second
    // open is refused while the first is pending. The block is filled in before the request is
    // left pending, and io is kept until cancel_device completes it.
    if (block[2] == KX_DRIVER_COMMAND_OPEN) {
        std::lock_guard lock(device->mutex);
        if (device->open_io || size < 64) {
            block[3] = KX_ERROR_PARAMETER;
            return KX_DRIVER_DONE;
        }
        block[3] = KX_OK;
        block[6] = kKey;
        block[8] = 0;
        block[9] = KX_VERSION_PACK(1, 0, 0, 0);
        block[10] = 0;
        block[11] = 0;
        device->open_io = io;
        return KX_DRIVER_PENDING;
    }
    // The size is in bytes and answer counts whole words, so 30 bytes count as 7.
    block[3] = block[1] == kKey ? answer(*device, block, size / 4) : KX_ERROR_INTERNALMAGIC;
    return KX_DRIVER_DONE;
}

int refuse_transfer(void *, void *, unsigned, unsigned, unsigned, kx_driver_io *, unsigned *,
                    unsigned *perror)
{
    *perror = 1; // no board memory to move
    return KX_DRIVER_FAILED;
}

int refuse_write(void *device, const void *buffer, unsigned count, unsigned low, unsigned high,
                 kx_driver_io *io, unsigned *pdone, unsigned *perror)
{
    // Dropping const is harmless because refuse_transfer never touches the buffer.
    return refuse_transfer(device, const_cast<void *>(buffer), count, low, high, io, pdone, perror);
}

const kx_driver_ops kOps = {
    .size = sizeof(kx_driver_ops),
    .open = open_device,
    .close = close_device,
    .ioctl = ioctl_device,
    .read = refuse_transfer,
    .write = refuse_write,
    .cancel = cancel_device,
};

} // namespace

// C linkage and default visibility keep the symbol findable under its plain name. The context
// stays null because open_device ignores it, and the returned table is static, so the caller must
// not free it.
extern "C" __attribute__((visibility("default"))) const kx_driver_ops *
kx_driver_entry(void **pcontext)
{
    *pcontext = nullptr;
    return &kOps;
}
