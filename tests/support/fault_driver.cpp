/*
 * Stands between the library and the virtual board as a driver that passes requests through and
 * spoils the one it was armed for. The functions in the ops table recover the driver from the
 * handle, count the request and either forward it to the board, answer it with an error or queue
 * it as pending. Queued requests are completed by the completer thread, or by a cancel on their
 * device, whichever gets the lock first. One mutex guards the counters, the armed fault and the
 * queue, and changed_ announces every change to the queue and the stop flag.
 */
#include "support/fault_driver.h"

#include "board/board.h"

#include <atomic>
#include <chrono>
#include <stdexcept>

namespace kxtest {

// The handle given out for each open: it pairs the board's own handle with the driver that counts
// and faults its requests. Queue entries point to it, and cancel_fn finds a device's entries by
// comparing that pointer.
struct FaultDriver::Device {
    FaultDriver *driver;
    void *board;
};

namespace {

const kx_driver_ops &board() { return *kx::board::virtual_board_ops(); }

std::atomic<FaultDriver *> current{nullptr};

// Compared with the third word of a request's block to count trace lines, which are also counted
// as ordinary requests.
constexpr unsigned kTraceCommand = 39;

// How long a pending fault stays in flight before it completes: long
// enough that the caller is waiting for it, not so long that a sweep drags.
constexpr auto kPendingDelay = std::chrono::milliseconds(1);

} // namespace

const char *fault_mode_name(FaultMode mode)
{
    switch (mode) {
    case FaultMode::code: return "an error code";
    case FaultMode::failed: return "a failed request";
    case FaultMode::pending: return "a pending request completed with an error code";
    case FaultMode::completed: return "a pending request completed successfully";
    }
    return "?";
}

const char *transfer_mode_name(TransferMode mode)
{
    switch (mode) {
    case TransferMode::failed: return "failed";
    case TransferMode::short_count: return "cut short";
    case TransferMode::pending: return "answered pending and completed";
    }
    return "?";
}

const kx_driver_ops &FaultDriver::ops()
{
    static const kx_driver_ops table = {
        .size = sizeof(kx_driver_ops),
        .open = open_fn,
        .close = close_fn,
        .ioctl = ioctl_fn,
        .read = read_fn,
        .write = write_fn,
        .cancel = cancel_fn,
    };
    return table;
}

FaultDriver *FaultDriver::installed() { return current.load(); }

FaultDriver::FaultDriver()
{
    // Started before the install, so a request that goes pending right after it already finds a
    // thread to complete it.
    completer_ = std::thread([this] { complete_pending(); });
    current = this;
    if (kx_driver_install(&ops(), this) != 0) {
        // The destructor does not run when a constructor throws, and destroying a thread that was
        // not joined ends the process, so the completer is stopped and joined here.
        current = nullptr;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        completer_.join();
        throw std::runtime_error("kx_driver_install refused the fault driver");
    }
}

FaultDriver::~FaultDriver()
{
    kx_driver_install(nullptr, nullptr);
    current = nullptr;
    settle();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    completer_.join();
}

// Leaves an armed fault armed, which moves its target: with the fifth request armed and three
// already made, the fault now hits the fifth request from here.
void FaultDriver::count_from_now()
{
    std::lock_guard lock(mutex_);
    requests_ = transfers_ = trace_lines_ = 0;
}

unsigned FaultDriver::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

unsigned FaultDriver::transfers() const
{
    std::lock_guard lock(mutex_);
    return transfers_;
}

unsigned FaultDriver::trace_lines() const
{
    std::lock_guard lock(mutex_);
    return trace_lines_;
}

// Counts from 1, starting with the next request; an nth of 0 arms nothing. Resetting the counters
// under the same lock keeps a request on another thread from slipping in between. Only one kind of
// fault is armed at a time, so this drops an armed transfer.
void FaultDriver::arm(unsigned nth, FaultMode mode)
{
    std::lock_guard lock(mutex_);
    requests_ = transfers_ = trace_lines_ = 0;
    armed_request_ = nth;
    armed_transfer_ = 0;
    mode_ = mode;
    fired_ = false;
    fired_command_ = 0;
}

void FaultDriver::arm_transfer(unsigned nth, TransferMode mode)
{
    std::lock_guard lock(mutex_);
    requests_ = transfers_ = trace_lines_ = 0;
    armed_request_ = 0;
    armed_transfer_ = nth;
    transfer_mode_ = mode;
    fired_ = false;
    fired_command_ = 0;
}

// Drops a fault that has not struck yet. Requests already queued still complete, and fired() keeps
// its answer.
void FaultDriver::disarm()
{
    std::lock_guard lock(mutex_);
    armed_request_ = armed_transfer_ = 0;
}

bool FaultDriver::fired() const
{
    std::lock_guard lock(mutex_);
    return fired_;
}

// Stays 0 for a transfer fault, which has no command, and for a request too short to hold one.
unsigned FaultDriver::fired_command() const
{
    std::lock_guard lock(mutex_);
    return fired_command_;
}

void FaultDriver::settle()
{
    std::unique_lock lock(mutex_);
    // Entries leave the queue only after complete() has returned for them, under this same lock,
    // so an empty queue means that every completion has been delivered.
    changed_.wait(lock, [this] { return pending_.empty(); });
}

kx_handle FaultDriver::open(const char *setup)
{
    kx_handle kx = nullptr;
    return kx_openex(&kx, setup, KX_OPENPROGRAM_DEFAULT, KX_OPENTYPE_DEFAULT, 0, KX_OPEN_NOTRACE) ==
                   KX_OK
               ? kx
               : nullptr;
}

// The completer thread: a pending fault completes a moment after its
// request went pending, while the caller waits for it. It completes under
// the driver's lock, so a cancel of the same request cannot race it.
void FaultDriver::complete_pending()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        // An empty queue after the wait means stopping_ is set. Checking the queue rather than the
        // flag lets entries still waiting at shutdown complete first.
        if (pending_.empty())
            return;
        // Sleeping without the lock lets other requests, and cancels, go on meanwhile. A cancel
        // may empty the queue in that time, hence the second check below. Entries go one per
        // round, so two queued together take about two delays.
        lock.unlock();
        std::this_thread::sleep_for(kPendingDelay);
        lock.lock();
        if (!pending_.empty()) {
            complete(pending_.front());
            pending_.pop_front();
            changed_.notify_all();
        }
    }
}

// Called with the driver's lock held, by the completer or by a cancel. The caller removes the
// entry afterwards, since `pending` refers into the queue.
void FaultDriver::complete(const Pending &pending, bool cancelled)
{
    switch (pending.kind) {
    case Pending::Kind::fault:
        // The error code goes into the block's fourth word, bytes 12 to 15, so a shorter block
        // completes without one.
        if (pending.size >= 16)
            pending.block[3] = static_cast<uint32_t>(kFaultCode);
        break;
    // The board filled the block before the request was queued, so only the completion is left to
    // deliver.
    case Pending::Kind::answered: break;
    case Pending::Kind::transfer: {
        // A cancelled transfer moved nothing; a board that refuses it
        // moves nothing either.
        unsigned done = 0, error = 0;
        if (!cancelled) {
            // The bytes move only now, from the arguments saved in the entry. The board gets no io
            // because the completion is sent below, and any answer but done counts as zero bytes.
            void *board_device = pending.device->board;
            int answer =
                pending.write
                    ? board().write(board_device, pending.buffer, pending.size, pending.offset_low,
                                    pending.offset_high, nullptr, &done, &error)
                    : board().read(board_device, pending.buffer, pending.size, pending.offset_low,
                                   pending.offset_high, nullptr, &done, &error);
            if (answer != KX_DRIVER_DONE)
                done = 0;
        }
        kx_driver_complete(pending.io, done);
        return;
    }
    }
    kx_driver_complete(pending.io, pending.size);
}

int FaultDriver::open_fn(void *context, const char *name, void **pdevice)
{
    // The context is the driver itself, as passed to kx_driver_install. If the board refuses the
    // open, the record is freed again and the caller's handle is left unset.
    auto *device = new Device{static_cast<FaultDriver *>(context), nullptr};
    int error = board().open(nullptr, name, &device->board);
    if (error != 0) {
        delete device;
        return error;
    }
    *pdevice = device;
    return 0;
}

void FaultDriver::close_fn(void *handle)
{
    auto *device = static_cast<Device *>(handle);
    board().close(device->board);
    delete device;
}

// A cancel ends the device's pending faults at once, as a driver ends the
// requests it holds, then the board's own pending requests.
void FaultDriver::cancel_fn(void *handle)
{
    auto *device = static_cast<Device *>(handle);
    FaultDriver &self = *device->driver;
    {
        std::lock_guard lock(self.mutex_);
        for (auto it = self.pending_.begin(); it != self.pending_.end();) {
            if (it->device == device) {
                complete(*it, true);
                it = self.pending_.erase(it);
            } else {
                ++it;
            }
        }
        self.changed_.notify_all();
    }
    board().cancel(device->board);
}

int FaultDriver::ioctl_fn(void *handle, unsigned code, void *block, unsigned size, kx_driver_io *io,
                          unsigned *perror)
{
    auto *device = static_cast<Device *>(handle);
    FaultDriver &self = *device->driver;
    bool complete_later = false;
    {
        std::lock_guard lock(self.mutex_);
        ++self.requests_;
        // The command is the third 32-bit word, so a block needs at least 12 bytes before it can
        // be read.
        if (size >= 12 && static_cast<uint32_t *>(block)[2] == kTraceCommand)
            ++self.trace_lines_;
        if (self.armed_request_ != 0 && self.requests_ == self.armed_request_) {
            // Cleared as soon as it strikes, so one arm spoils one request and later ones reach
            // the board.
            self.armed_request_ = 0;
            self.fired_ = true;
            auto *words = static_cast<uint32_t *>(block);
            self.fired_command_ = size >= 12 ? words[2] : 0;
            switch (self.mode_) {
            case FaultMode::code:
                // Reported as done although the board never saw the request: the error is visible
                // only in the block.
                if (size >= 16)
                    words[3] = static_cast<uint32_t>(kFaultCode);
                return KX_DRIVER_DONE;
            case FaultMode::failed: *perror = kFaultSystemError; return KX_DRIVER_FAILED;
            case FaultMode::pending:
                // The entry keeps pointers to the caller's block and io, so both must outlive this
                // call until the completion. The board never sees this request either.
                self.pending_.push_back({Pending::Kind::fault, device, words, size, io});
                self.changed_.notify_all();
                return KX_DRIVER_PENDING;
            // The board must really carry out this request, so it leaves the switch and is queued
            // below once the board has answered.
            case FaultMode::completed: complete_later = true; break;
            }
        }
    }
    int answer = board().ioctl(device->board, code, block, size, io, perror);
    // Queueing a request that the board itself holds as pending would complete it twice. fired()
    // is true even when the board's answer goes back unchanged here.
    if (!complete_later || answer != KX_DRIVER_DONE)
        return answer; // the board answers it later itself, or refused it
    std::lock_guard lock(self.mutex_);
    self.pending_.push_back(
        {Pending::Kind::answered, device, static_cast<uint32_t *>(block), size, io});
    self.changed_.notify_all();
    return KX_DRIVER_PENDING;
}

// Counts transfers apart from ioctl requests and hands out the armed mode once. The lock is
// released on return, so transfer() can take it again to queue an entry.
std::optional<TransferMode> FaultDriver::transfer_fault()
{
    std::lock_guard lock(mutex_);
    ++transfers_;
    if (armed_transfer_ == 0 || transfers_ != armed_transfer_)
        return std::nullopt;
    armed_transfer_ = 0;
    fired_ = true;
    return transfer_mode_;
}

// A device read or write, failed, cut short or answered pending when it is
// the armed one: a short one moves the first half of its bytes (one byte
// less when it has only one) and says so; a pending one is moved by the
// board when the completer thread completes it.
int FaultDriver::transfer(Device *device, const void *buffer, unsigned count, bool write,
                          unsigned offset_low, unsigned offset_high, kx_driver_io *io,
                          unsigned *pdone, unsigned *perror)
{
    FaultDriver &self = *device->driver;
    if (std::optional<TransferMode> fault = self.transfer_fault()) {
        switch (*fault) {
        case TransferMode::failed: *perror = kFaultSystemError; return KX_DRIVER_FAILED;
        // Only the count changes; the board then does the smaller transfer itself. 4096 bytes
        // become 2048, 9 become 4, and 1 becomes 0.
        case TransferMode::short_count: count = count > 1 ? count / 2 : 0; break;
        case TransferMode::pending: {
            std::lock_guard lock(self.mutex_);
            // Nothing has moved yet, so the buffer must stay valid until the completion. One
            // pointer field serves both directions, which is why const is cast away; the write
            // flag keeps a write's buffer from being written to.
            self.pending_.push_back({Pending::Kind::transfer, device, nullptr, count, io,
                                     const_cast<void *>(buffer), write, offset_low, offset_high});
            self.changed_.notify_all();
            return KX_DRIVER_PENDING;
        }
        }
    }
    return write ? board().write(device->board, buffer, count, offset_low, offset_high, io, pdone,
                                 perror)
                 : board().read(device->board, const_cast<void *>(buffer), count, offset_low,
                                offset_high, io, pdone, perror);
}

int FaultDriver::read_fn(void *handle, void *buffer, unsigned count, unsigned offset_low,
                         unsigned offset_high, kx_driver_io *io, unsigned *pdone, unsigned *perror)
{
    return transfer(static_cast<Device *>(handle), buffer, count, false, offset_low, offset_high,
                    io, pdone, perror);
}

int FaultDriver::write_fn(void *handle, const void *buffer, unsigned count, unsigned offset_low,
                          unsigned offset_high, kx_driver_io *io, unsigned *pdone, unsigned *perror)
{
    return transfer(static_cast<Device *>(handle), buffer, count, true, offset_low, offset_high, io,
                    pdone, perror);
}

} // namespace kxtest
