// The driver transport: one I/O-control request per call, under the lock
// slot its command belongs to.
#include "core/commands.h"
#include "core/protocol.h"
#include "core/transport.h"

#include "core/frame.h"
#include "diag/report_sites.h"
#include "diag/trace.h"
#include "direct/protocol.h"
#include "fifo/protocol.h"
#include "memory/protocol.h"
#include "queue/protocol.h"
#include "zaqoem/core.h"
#include "zaqoem/queue.h"

namespace kx::core {

namespace {

// The lock choice reads the FIFO, Direct, queue-wait and vertical-sync
// requests' own words.
static_assert(protocol::kRouteJack == fifo::protocol::kJackWord &&
              protocol::kRouteJack == direct::protocol::kJackWord &&
              protocol::kRouteQueueType == queue::protocol::kItemType &&
              protocol::kRouteSubcode == fifo::protocol::kSubcodeWord &&
              protocol::kRouteSubcode == memory::protocol::vsync_request::kKind);

// Where a request runs: the lock it holds (none for some commands) and the
// overlapped record it completes through.
struct Route {
    // Both pointers lead into the handle, so a Route owns nothing and stays usable when a FIFO or
    // Direct instance closes.
    platform::CriticalSection *lock;
    kx_overlapped *overlapped;
    int refusal; // non-zero: the request must not be sent
};

// Picks one jack's slot from the FIFO or Direct table. A jack outside the table raises the
// assertion report, a jack with no open instance does not. Both answer with the caller's closed
// code, so transport_call sends nothing.
Route jack_route(LockSlot *slots, uint32_t jack, const char *expression, diag::ReportSite site,
                 int closed)
{
    // The jack word is unsigned, so a jack of -1 arrives as 0xffffffff and fails this test too.
    if (jack >= static_cast<uint32_t>(kJacks)) {
        diag::assertion_report(expression, site);
        return {nullptr, nullptr, closed};
    }
    LockSlot &slot = slots[jack];
    // This is read before the slot's lock is entered, so an instance can still close in between.
    // The lock and the record belong to the handle's table, not to the instance, and remain valid
    // then.
    if (__atomic_load_n(&slot.in_use, __ATOMIC_ACQUIRE) == 0)
        return {nullptr, nullptr, closed};
    return {&slot.lock, &slot.overlapped, 0};
}

// The payload word a lock choice depends on; 0 when the block is too short
// to hold it.
uint32_t payload(const uint32_t *block, size_t index)
{
    // The size word counts bytes while index counts words: word 4 needs a block of at least 20
    // bytes. A block without a jack word is therefore routed as jack 0.
    return block[protocol::kSizeWord] >= (index + 1) * 4 ? block[index] : 0;
}

// Maps a command to its lock and record, looking into the payload where the command alone does not
// decide. Requests that share a lock run one at a time, so a request that blocks for long needs a
// slot apart from the general one, or it would hold up the commands that use that.
Route route(kx_handle kx, unsigned number, const uint32_t *block, bool second_backend)
{
    using namespace protocol;
    const uint32_t jack = payload(block, kRouteJack), subcode = payload(block, kRouteSubcode);
    Route general{&kx->general.lock, &kx->general.overlapped, 0};
    switch (number) {
    case command::kVsyncWait:
        // The input and the output vertical-sync waits share their
        // direction's record with the queue waits, without its lock.
        if (subcode == memory::protocol::vsync_request::kInput)
            return {nullptr, &kx->input_wait.overlapped, 0};
        if (subcode == memory::protocol::vsync_request::kOutput)
            return {nullptr, &kx->output_wait.overlapped, 0};
        return general;
    case command::kFifo:
        // In direct mode this subcode takes the general slot, which has no in-use check, so it
        // works without an open FIFO on the jack. The second backend routes it by jack like the
        // other FIFO requests.
        if (!second_backend && subcode == fifo::protocol::kMemoryMode)
            return general;
        return jack_route(kx->fifo, jack,
                          "((tarvex_fifo *) pointer)->jack < arraysize(kx->locked.fifo)",
                          second_backend ? diag::site::kSecondBackendFifoJackLock
                                         : diag::site::kFifoJackLock,
                          KX_ERROR_FIFOCLOSED);
    case command::kWait: {
        // Input and output waits have separate slots, so a thread waiting for a captured buffer
        // does not keep another from waiting on the output side.
        const uint32_t type = payload(block, kRouteQueueType);
        if (type == KX_QUEUE_VIDEOINPUT || type == KX_QUEUE_AUDIOINPUT)
            return {&kx->input_wait.lock, &kx->input_wait.overlapped, 0};
        return {&kx->output_wait.lock, &kx->output_wait.overlapped, 0};
    }
    case command::kCapture: return {&kx->capture.lock, &kx->capture.overlapped, 0};
    case command::kCaptureEx:
        if (second_backend)
            return general;
        return {&kx->capture.lock, &kx->capture.overlapped, 0};
    case command::kDirect:
        if (second_backend)
            return general;
        return jack_route(kx->direct, jack,
                          "((tarvex_direct *) pointer)->jack < arraysize(kx->locked.direct)",
                          diag::site::kDirectJackLock, KX_ERROR_DIRECT_CLOSED);
    case command::kUnlocked:
        if (second_backend)
            return general;
        return {nullptr, &kx->unlocked, 0};
    default: return general;
    }
}

} // namespace

using namespace protocol;

// Sends one request and waits for its end: the block is stamped with command and key, routed,
// given to the driver and read back through its result word. The block must not be null;
// call_direct and call_backend check that first.
int transport_call(kx_handle kx, unsigned command, uint32_t *block, bool second_backend)
{
    if (block[kKeyWord] != KX_BLOCK_MARKER)
        return KX_ERROR_INTERNALMAGIC;
    const uint32_t kept = block[kKeyWord];
    block[kCommandWord] = command;
    block[kKeyWord] = kx->connection_key;

    Route where = route(kx, command, block, second_backend);
    // A refused request has not reached the driver. The marker is put back so that the caller can
    // send the same block again later.
    if (where.refusal) {
        block[kKeyWord] = kept;
        return where.refusal;
    }
    if (where.lock)
        where.lock->enter();

    int result;
    platform::IoResult io = platform::device_ioctl(kx->device, KX_DRIVER_IOCTL_CALL, block,
                                                   block[kSizeWord], where.overlapped);
    if (io.status == platform::IoStatus::done) {
        result = static_cast<int32_t>(block[kResultWord]);
    } else if (io.status == platform::IoStatus::pending) {
        // The result word is read only after the wait, because it is final only once the request
        // has completed. A word that still says KX_ACTIVE then counts as success.
        platform::overlapped_wait(where.overlapped);
        result = static_cast<int32_t>(block[kResultWord]);
        if (result == KX_ACTIVE)
            result = KX_OK;
    } else {
        result = KX_ERROR_IOCTL_FAILED;
    }

    // The lock entered above is always left: a FIFO or Direct instance that
    // closed meanwhile only cleared its in-use flag.
    if (where.lock)
        where.lock->leave();
    // Callers may reuse a block, as the debug log's read loop does, and the next call would refuse
    // it without the marker.
    block[kKeyWord] = kept;
    // The report is modal, so it is raised only after the lock is left; otherwise the slot would
    // stay locked until someone dismissed the box.
    if (io.status == platform::IoStatus::failed)
        diag::error_report("KX_ERROR_IOCTL_FAILED:GetLastError:%d", static_cast<int>(io.error));
    return result;
}

// Starts a request without waiting for it. KX_ACTIVE means it is pending, and then the block and
// the record must stay in place until transport_ready has returned.
int transport_post(kx_handle kx, unsigned command, uint32_t *block, kx_overlapped *overlapped)
{
    // Without a caller's record the general lock is taken before anything
    // else: the matching ready leaves it whatever this call returns.
    if (!overlapped) {
        kx->general.lock.enter();
        overlapped = &kx->general.overlapped;
    }
    if (!block)
        return KX_ERROR_PARAMETER;
    if (block[kKeyWord] != KX_BLOCK_MARKER)
        return KX_ERROR_INTERNALMAGIC;
    const uint32_t kept = block[kKeyWord];
    block[kCommandWord] = command;
    block[kKeyWord] = kx->connection_key;
    platform::IoResult io = platform::device_ioctl(kx->device, KX_DRIVER_IOCTL_POST, block,
                                                   block[kSizeWord], overlapped);
    int result;
    if (io.status == platform::IoStatus::done)
        result = static_cast<int32_t>(block[kResultWord]);
    else if (io.status == platform::IoStatus::pending)
        result = KX_ACTIVE;
    else
        result = KX_ERROR_IOCTL_FAILED;
    block[kKeyWord] = kept;
    return result;
}

// Finishes what transport_post began, given the value that returned. Only KX_ACTIVE leads to a
// wait; any other value is final and passes through. The block may be null, and a completed wait
// then counts as KX_OK.
int transport_ready(kx_handle kx, uint32_t *block, kx_overlapped *overlapped, int result)
{
    // A null record must match a null record in the post: it stands for the general slot, whose
    // lock the post left entered.
    bool general = overlapped == nullptr;
    if (general)
        overlapped = &kx->general.overlapped;
    if (result == KX_ACTIVE) {
        platform::overlapped_wait(overlapped);
        result = block ? static_cast<int32_t>(block[kResultWord]) : KX_OK;
        if (result == KX_ACTIVE)
            result = KX_OK;
    }
    if (general)
        kx->general.lock.leave();
    return result;
}

namespace {

// Runs one transfer on the slot's record and waits if it is pending. The record is shared, so two
// calls at once in the same direction would overwrite each other's offset.
template <typename Io>
int64_t bulk(LockSlot &slot, uint32_t offset_low, uint32_t offset_high, Io io)
{
    slot.overlapped.internal = 0;
    slot.overlapped.internal_high = 0;
    slot.overlapped.offset = offset_low;
    slot.overlapped.offset_high = offset_high;
    unsigned done = 0;
    platform::IoResult result = io(&slot.overlapped, &done);
    if (result.status == platform::IoStatus::done)
        return done;
    if (result.status == platform::IoStatus::pending)
        return platform::overlapped_wait(&slot.overlapped);
    return -1;
}

} // namespace

int64_t device_read(kx_handle kx, void *buffer, unsigned count, uint32_t offset_low,
                    uint32_t offset_high)
{
    return bulk(kx->read, offset_low, offset_high, [&](kx_overlapped *overlapped, unsigned *done) {
        return platform::device_read(kx->device, buffer, count, overlapped, done);
    });
}

int64_t device_write(kx_handle kx, const void *buffer, unsigned count, uint32_t offset_low,
                     uint32_t offset_high)
{
    return bulk(kx->write, offset_low, offset_high, [&](kx_overlapped *overlapped, unsigned *done) {
        return platform::device_write(kx->device, buffer, count, overlapped, done);
    });
}

namespace {

int call_direct(kx_handle kx, int command, void *block)
{
    // transport_call reads the block's marker straight away, so null has to be stopped here.
    if (!block)
        return KX_ERROR_PARAMETER;
    return transport_call(kx, static_cast<unsigned>(command), static_cast<uint32_t *>(block),
                          false);
}

int call_backend(kx_handle kx, int command, void *block)
{
    return backend_frame(
        [](kx_handle h, int c, void *b) {
            // The cast makes both returns int, which the lambda's deduced return type requires.
            if (!b)
                return static_cast<int>(KX_ERROR_PARAMETER);
            return transport_call(h, static_cast<unsigned>(c), static_cast<uint32_t *>(b), true);
        },
        kx, command, block);
}

int post_body(kx_handle kx, int command, void *block, kx_overlapped *overlapped)
{
    return transport_post(kx, static_cast<unsigned>(command), static_cast<uint32_t *>(block),
                          overlapped);
}

int ready_body(kx_handle kx, void *block, kx_overlapped *overlapped, int result)
{
    return transport_ready(kx, static_cast<uint32_t *>(block), overlapped, result);
}

// Only tq_driver_call has a body of its own for the second backend, since the lock choice depends
// on the mode. Post and ready never consult the route, so one body serves both.
const BackendRegistration rows{
    KX_BACKEND_ROW(tq_driver_call, &call_backend),
    KX_BACKEND_SAME(tq_driver_post, post_body),
    KX_BACKEND_SAME(tq_driver_ready, ready_body),
};

} // namespace

} // namespace kx::core

using namespace kx::core;

extern "C" KX_API int tq_driver_call(kx_handle kx, int command, void *block)
{
    return KX_FRAME(tq_driver_call, call_direct, kx, command, block);
}

extern "C" KX_API int tq_driver_post(kx_handle kx, int command, void *block,
                                     kx_overlapped *overlapped)
{
    return KX_FRAME(tq_driver_post, post_body, kx, command, block, overlapped);
}

// Takes the value tq_driver_post returned, with the same block and record.
extern "C" KX_API int tq_driver_ready(kx_handle kx, void *block, kx_overlapped *overlapped,
                                      int result)
{
    return KX_FRAME(tq_driver_ready, ready_body, kx, block, overlapped, result);
}

extern "C" KX_API int tq_driver_cancel(kx_handle kx, kx_overlapped *)
{
    return kx ? KX_OK : KX_ERROR_KXNULL;
}

extern "C" KX_API int tq_audiodriver_call(kx_handle, int, void *)
{
    return KX_ERROR_NOTIMPLEMENTED;
}
