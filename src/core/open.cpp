// Opening and closing a handle.
#include "core/commands.h"
#include "core/frame.h"
#include "core/protocol.h"
#include "core/registry.h"
#include "core/setup.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "platform/device.h"
#include "zaqoem/core.h"

#include <cstdio>
#include <new>

namespace kx::core {

namespace {

constexpr uint32_t kAllowedPrograms[] = {1, 2, 3, 4, 7, 11, 12, 13, 14};

bool program_allowed(uint32_t program)
{
    if (program & KX_OPENPROGRAM_ANY)
        return true;
    for (uint32_t allowed : kAllowedPrograms)
        if (program == allowed)
            return true;
    return false;
}

void make_device_name(kx_handle kx, Family family)
{
    const char *base = family == Family::second ? "\\\\.\\TLXAccel" : "\\\\.\\ZAQDriver";
    if (kx->card == -1)
        std::snprintf(kx->device_name, sizeof kx->device_name, "%s", base);
    else
        std::snprintf(kx->device_name, sizeof kx->device_name, "%s%d", base, kx->card);
}

// Sends the open request of the handle with the open slot's record and no
// lock; a connection is open while the request stays pending.
int send_open_request(kx_handle kx)
{
    using namespace protocol;
    uint32_t *block = kx->open_request;
    block[kSizeWord] = sizeof kx->open_request;
    block[kKeyWord] = KX_BLOCK_MARKER;
    block[kCommandWord] = command::kOpen;
    block[kOpenProgram] = kx->open_program;
    block[kOpenType] = kx->open_type;
    block[kOpenChannel] = static_cast<uint32_t>(kx->channel);
    platform::IoResult io = platform::device_ioctl(kx->device, KX_DRIVER_IOCTL_CALL, block,
                                                   block[kSizeWord], &kx->open.overlapped);
    switch (io.status) {
    case platform::IoStatus::done: {
        int result = static_cast<int32_t>(block[kResultWord]);
        return (result == KX_OK || result == KX_ACTIVE) ? KX_ERROR_PROGRAM : result;
    }
    case platform::IoStatus::pending:
        kx->connection_key = block[kOpenKey];
        kx->trace_flags = block[kOpenTraceFlags];
        kx->driver_version = block[kOpenDriverVersion];
        kx->driver_status = block[kOpenDriverStatus];
        kx->device_type = block[kOpenDeviceType];
        return KX_OK;
    case platform::IoStatus::failed: break;
    }
    return KX_ERROR_IOCTL_FAILED;
}

// Ends the handle's pending I/O, closes the device and frees the handle.
void release(kx_handle kx)
{
    kx->magic = 0;
    if (kx->device) {
        platform::device_cancel(kx->device);
        platform::device_close(kx->device);
        kx->device = nullptr;
    }
    delete kx;
}

int close_body(kx_handle kx)
{
    // Closing traces under the setup category alone, and never fails.
    const uint32_t flags = kx->trace_flags;
    KX_TRACE_DETAIL(kx, KX_TRACE_SETUP, "kx_close(kx)\n");
    release(kx);
    KX_DEBUG_DETAIL(flags, KX_TRACE_SETUP, "kx_close(kx) = %s\n", diag::text(KX_OK));
    return KX_OK;
}

// Makes the handle `parsed` describes: its device opened, its connection
// open and its mode set. A failure leaves nothing behind.
int open_handle(const Setup &parsed, kx_handle &opened)
{
    kx_handle kx = new (std::nothrow) kx_handle_record;
    if (!kx)
        return KX_ERROR_MALLOC;
    kx->card = parsed.card;
    kx->channel = parsed.channel;
    kx->open_type = parsed.open_type;
    kx->open_program = parsed.open_program;
    for (LockSlot *slot : {&kx->read, &kx->write, &kx->output_wait, &kx->input_wait, &kx->general,
                           &kx->open, &kx->capture, &kx->mapped_memory})
        slot->in_use = 1;
    make_device_name(kx, parsed.family);

    unsigned error = platform::device_open(kx->device_name, &kx->device);
    if (error != 0) {
        delete kx;
        return error == KX_DRIVER_ERROR_ACCESS_DENIED ? KX_ERROR_DEVICEINUSE
                                                      : KX_ERROR_DEVICENOTFOUND;
    }

    int result;
    if (kx->card == -1) {
        kx->connection_key = KX_BLOCK_MARKER;
    } else if ((result = send_open_request(kx)) != KX_OK) {
        release(kx);
        return result;
    }

    if (kx->device_type == protocol::kDeviceTypeSecondBackend)
        kx->backend = second_backend_table();
    else
        kx->magic = kMagicDirect;
    if (!register_handle(kx)) {
        release(kx);
        return KX_ERROR_MALLOC;
    }
    opened = kx;
    return KX_OK;
}

// The open lines trace under the setup category alone: only an open that
// succeeded has a handle to trace them on.
void trace_open(kx_handle kx, const char *setup, int timeout)
{
    const uint32_t v = kx->driver_version;
    KX_TRACE_DETAIL(kx, KX_TRACE_SETUP,
                    "kx_openex(setup='%s',openprogram=%d,opentype=%d,timeout=%d,spare) = %s\n",
                    setup ? setup : "(null)", static_cast<int>(kx->open_program),
                    static_cast<int>(kx->open_type), timeout, diag::text(KX_OK));
    KX_TRACE_DETAIL(kx, KX_TRACE_SETUP, "kx_openex: zaqoem %d.%d.%d.%d driver %d.%d.%d.%d\n",
                    KX_VERSION_MAJOR, KX_VERSION_MINOR, KX_VERSION_PATCH, KX_VERSION_BUILD,
                    (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff, (v >> 24) & 0xff);
    KX_TRACE_DETAIL(kx, KX_TRACE_SETUP,
                    "kx_openex: cardid:%d channelid:%d opentype:0x%x openprogram:0x%x\n", kx->card,
                    kx->channel, kx->open_type, kx->open_program);
}

const BackendRegistration rows{
    KX_BACKEND_SAME(kx_close, close_body),
};

} // namespace

} // namespace kx::core

using namespace kx;
using namespace kx::core;

extern "C" KX_API int kx_openex(kx_handle *out, const char *setup, int openprogram, int opentype,
                                int timeout, int spare)
{
    if (!out)
        return KX_ERROR_PARAMETER;
    *out = nullptr;

    Setup parsed;
    parsed.open_program = static_cast<uint32_t>(openprogram);
    parsed.open_type = static_cast<uint32_t>(opentype);
    int result = parse_setup(setup, parsed);
    if (result != KX_OK)
        return result;
    if (!program_allowed(parsed.open_program))
        return KX_ERROR_PARAMETER;

    kx_handle kx;
    if ((result = open_handle(parsed, kx)) != KX_OK)
        return result;
    *out = kx;
    if (spare != KX_OPEN_NOTRACE)
        trace_open(kx, setup, timeout);
    return KX_OK;
}

extern "C" KX_API kx_handle kx_open(const char *setup)
{
    kx_handle kx = nullptr;
    if (kx_openex(&kx, setup, KX_OPENPROGRAM_DEFAULT, KX_OPENTYPE_DEFAULT, 0, KX_OPEN_NOTRACE) !=
        KX_OK)
        return nullptr;
    // Under the setup category alone, as the open lines.
    KX_TRACE_DETAIL(kx, KX_TRACE_SETUP, "kx_open(setup='%s') = %p\n", setup ? setup : "(null)",
                    static_cast<void *>(kx));
    return kx;
}

// Not the common frame: the handle leaves the registry before anything
// else, so no call begins on it, and it is freed once no call holds it.
extern "C" KX_API int kx_close(kx_handle kx)
{
    if (!kx)
        return KX_ERROR_KXNULL;
    if (!retire_handle(kx))
        return KX_ERROR_KXMAGIC;
    if (is_backend_magic(kx)) {
        auto fn = reinterpret_cast<decltype(&kx_close)>(backend_slot(kx, Slot::kx_close));
        if (fn)
            return fn(kx);
    }
    return close_body(kx);
}
