/*
 * Turns the library's driver callbacks into records a test can read back, with replies the test
 * chooses. The driver object serves as both the install context and the device, so the static
 * callbacks cast the pointer back and share one set of logs. A request is copied first, then
 * answered from the script, else by the responder, else with the default answer. Device reads and
 * writes take a separate path through move(). One mutex guards the logs and the script, and it is
 * released before a test callback or an I/O completion runs, so these may call back into the
 * driver. ReportCapture collects library reports in a similar way.
 */
#include "support/recording_driver.h"

#include <cstring>
#include <stdexcept>

namespace kxtest {

namespace {
constexpr unsigned kCommandTrace = 39;
constexpr unsigned kTransferError = 31; // a device that does not work
} // namespace

std::vector<uint8_t> Request::bytes() const
{
    // The size comes from whole words, so three words give twelve bytes, laid out in the host's
    // byte order.
    std::vector<uint8_t> out(words.size() * 4);
    std::memcpy(out.data(), words.data(), out.size());
    return out;
}

std::string Request::text(size_t byte_offset) const
{
    std::vector<uint8_t> all = bytes();
    std::string out;
    // Stops at the NUL or at the end of the block, so unterminated text is cut there and an offset
    // past the end gives an empty string.
    for (size_t i = byte_offset; i < all.size() && all[i]; ++i)
        out += static_cast<char>(all[i]);
    return out;
}

RecordingDriver::RecordingDriver()
{
    // Static, so the table outlives the constructor. It holds nothing of one instance, which
    // reaches the callbacks as the context instead.
    static const kx_driver_ops ops = {
        .size = sizeof(kx_driver_ops),
        .open = open_fn,
        .close = close_fn,
        .ioctl = ioctl_fn,
        .read = read_fn,
        .write = write_fn,
        .cancel = cancel_fn,
    };
    if (kx_driver_install(&ops, this) != 0)
        throw std::runtime_error("kx_driver_install refused the recording driver");
}

RecordingDriver::~RecordingDriver() { kx_driver_install(nullptr, nullptr); }

void RecordingDriver::script(const Answer &answer)
{
    std::lock_guard lock(mutex_);
    script_.push_back(answer);
}

std::vector<Request> RecordingDriver::requests() const
{
    std::lock_guard lock(mutex_);
    std::vector<Request> out;
    for (const Request &r : all_)
        if (r.command() != kCommandTrace)
            out.push_back(r);
    return out;
}

std::vector<Request> RecordingDriver::sent(unsigned command) const
{
    std::lock_guard lock(mutex_);
    std::vector<Request> out;
    for (const Request &r : all_)
        if (r.command() == command)
            out.push_back(r);
    return out;
}

std::vector<std::string> RecordingDriver::trace_lines() const
{
    std::vector<std::string> out;
    // sent() takes the mutex itself, so holding it here would lock a non-recursive mutex twice.
    // The text starts at byte 24, which is word 6.
    for (const Request &r : sent(kCommandTrace))
        out.push_back(r.text(24));
    return out;
}

Request RecordingDriver::open_request() const
{
    std::lock_guard lock(mutex_);
    return open_request_;
}

std::vector<std::string> RecordingDriver::opened_names() const
{
    std::lock_guard lock(mutex_);
    return names_;
}

int RecordingDriver::cancels() const
{
    std::lock_guard lock(mutex_);
    return cancels_;
}

int RecordingDriver::closes() const
{
    std::lock_guard lock(mutex_);
    return closes_;
}

void RecordingDriver::clear()
{
    // Only the request and transfer logs are emptied. The script, the open request, the names, the
    // counters and the pending I/O stay.
    std::lock_guard lock(mutex_);
    all_.clear();
    transfers_.clear();
}

std::vector<Transfer> RecordingDriver::transfers() const
{
    std::lock_guard lock(mutex_);
    return transfers_;
}

int RecordingDriver::move(Transfer t, void *buffer, unsigned *pdone, unsigned *perror)
{
    // A write's bytes are copied because the caller may reuse its buffer after the call, while the
    // log keeps only the pointer to it.
    if (t.write) {
        const auto *from = static_cast<const uint8_t *>(t.buffer);
        t.bytes.assign(from, from + t.count);
    }
    // The callback is copied under the lock and called after it, so it can use accessors such as
    // transfers() without deadlock.
    std::function<int64_t(const Transfer &, void *)> serve;
    {
        std::lock_guard lock(mutex_);
        transfers_.push_back(t);
        serve = transfer;
    }
    int64_t moved = t.count;
    if (serve)
        moved = serve(t, buffer);
    else if (!t.write)
        std::memset(buffer, 0, t.count);
    // Tested before the clamp below, which would turn this negative value into a successful
    // transfer of 0 bytes. With a count of 1024, a callback returning 512 reports a short
    // transfer, and one returning -1 reports 0 bytes done.
    if (moved == kTransferFailed) {
        *perror = kTransferError;
        return KX_DRIVER_FAILED;
    }
    *pdone = static_cast<unsigned>(moved < 0 ? 0 : moved);
    return KX_DRIVER_DONE;
}

int RecordingDriver::read_fn(void *device, void *buffer, unsigned count, unsigned offset_low,
                             unsigned offset_high, kx_driver_io *, unsigned *pdone,
                             unsigned *perror)
{
    return static_cast<RecordingDriver *>(device)->move(
        Transfer{false, count, offset_low, offset_high, buffer, {}}, buffer, pdone, perror);
}

int RecordingDriver::write_fn(void *device, const void *buffer, unsigned count, unsigned offset_low,
                              unsigned offset_high, kx_driver_io *, unsigned *pdone,
                              unsigned *perror)
{
    return static_cast<RecordingDriver *>(device)->move(
        Transfer{true, count, offset_low, offset_high, buffer, {}}, const_cast<void *>(buffer),
        pdone, perror);
}

kx_handle RecordingDriver::open(const char *setup)
{
    kx_handle kx = nullptr;
    return kx_openex(&kx, setup, KX_OPENPROGRAM_DEFAULT, KX_OPENTYPE_DEFAULT, 0, KX_OPEN_NOTRACE) ==
                   KX_OK
               ? kx
               : nullptr;
}

int RecordingDriver::open_fn(void *context, const char *name, void **pdevice)
{
    auto *self = static_cast<RecordingDriver *>(context);
    std::lock_guard lock(self->mutex_);
    // Logged before the error check, so refused opens appear in opened_names() too.
    self->names_.emplace_back(name);
    if (self->open_error)
        return static_cast<int>(self->open_error);
    *pdevice = self;
    return 0;
}

void RecordingDriver::close_fn(void *device)
{
    auto *self = static_cast<RecordingDriver *>(device);
    std::lock_guard lock(self->mutex_);
    ++self->closes_;
}

void RecordingDriver::cancel_fn(void *device)
{
    auto *self = static_cast<RecordingDriver *>(device);
    std::vector<kx_driver_io *> pending;
    {
        std::lock_guard lock(self->mutex_);
        ++self->cancels_;
        // The swap takes each I/O off the list, so a second cancel can't complete it again.
        // Completion runs after the lock is released because it may re-enter the driver.
        pending.swap(self->pending_);
    }
    for (kx_driver_io *io : pending)
        kx_driver_complete(io, 0);
}

int RecordingDriver::answer(const Answer &a, uint32_t *block, unsigned size, kx_driver_io *io,
                            unsigned *perror)
{
    // A failure leaves the block as it was; only the error number is reported.
    if (a.mode == KX_DRIVER_FAILED) {
        *perror = a.error;
        return KX_DRIVER_FAILED;
    }
    unsigned words = size / 4;
    if (words > 3)
        block[3] = static_cast<uint32_t>(a.result);
    // Applied after the result, so an entry for word 3 replaces it. A 32-byte block has words 0 to
    // 7, and an entry for index 8 is dropped.
    for (const auto &[index, value] : a.words)
        if (index < words)
            block[index] = value;
    // Byte replies go in last and win over words they overlap. Text that doesn't fit whole is
    // skipped, and no terminating NUL is added.
    for (const auto &[offset, text] : a.bytes)
        if (offset + text.size() <= size)
            std::memcpy(reinterpret_cast<char *>(block) + offset, text.data(), text.size());
    if (a.mode == KX_DRIVER_PENDING)
        kx_driver_complete(io, size); // completes before ioctl returns, as a driver may
    return a.mode;
}

int RecordingDriver::ioctl_fn(void *device, unsigned code, void *block_words, unsigned size,
                              kx_driver_io *io, unsigned *perror)
{
    auto *self = static_cast<RecordingDriver *>(device);
    auto *block = static_cast<uint32_t *>(block_words);
    Request request;
    request.code = code;
    // Copied before any reply is written, since the answer overwrites the same block.
    request.words.assign(block, block + size / 4);

    std::unique_lock lock(self->mutex_);
    // An open request carries the marker in word 1, where later requests have the connection key.
    // It is kept apart from the log, so requests() doesn't return it.
    if (request.command() == KX_DRIVER_COMMAND_OPEN && request.word(1) == KX_BLOCK_MARKER) {
        self->open_request_ = request;
        if (self->script_open) {
            Answer a = self->open_answer;
            lock.unlock();
            return self->answer(a, block, size, io, perror);
        }
        block[6] = self->key;
        block[8] = self->trace_flags;
        block[9] = self->driver_version;
        block[10] = self->open_word10;
        block[11] = self->device_type;
        block[3] = 0;
        // The reply words are already in the block; cancel_fn completes this I/O later with a
        // count of 0.
        self->pending_.push_back(io); // pending until the handle is closed
        return KX_DRIVER_PENDING;
    }
    self->all_.push_back(request);
    Answer a;
    // Trace lines skip both the script and the responder and get the default answer, so tracing
    // can't shift which request receives which scripted reply.
    if (request.command() != kCommandTrace && !self->script_.empty()) {
        a = self->script_.front();
        self->script_.pop_front();
    } else if (request.command() != kCommandTrace && self->responder) {
        auto respond = self->responder;
        lock.unlock();
        int32_t result = respond(block, size / 4);
        // Stored after the responder returns, so its return value replaces whatever it wrote to
        // word 3. Word 3 exists only from 16 bytes up.
        if (size >= 16)
            block[3] = static_cast<uint32_t>(result);
        return KX_DRIVER_DONE;
    }
    lock.unlock();
    return self->answer(a, block, size, io, perror);
}

ReportCapture::ReportCapture() { kx_report_install(handler, this); }

ReportCapture::~ReportCapture() { kx_report_install(nullptr, nullptr); }

void ReportCapture::handler(void *context, int kind, const char *title, const char *text)
{
    auto *self = static_cast<ReportCapture *>(context);
    std::lock_guard lock(self->mutex_);
    // Null strings become empty ones, because a std::string can't be built from a null pointer.
    self->reports_.push_back({kind, title ? title : "", text ? text : ""});
}

std::vector<ReportCapture::Report> ReportCapture::reports() const
{
    std::lock_guard lock(mutex_);
    return reports_;
}

std::vector<std::string> ReportCapture::debug_lines() const
{
    std::vector<std::string> out;
    for (const Report &r : of_kind(KX_REPORT_DEBUG))
        out.push_back(r.text);
    return out;
}

std::vector<ReportCapture::Report> ReportCapture::of_kind(int kind) const
{
    std::vector<Report> out;
    // Filters the copy reports() returns, so the lock isn't held here and reports arriving
    // meanwhile aren't seen.
    for (const Report &r : reports())
        if (r.kind == kind)
            out.push_back(r);
    return out;
}

} // namespace kxtest
