// The virtual board as a driver: devices, the open request, dispatch.
#include "board/board.h"
#include "board/clock.h"
#include "board/command.h"
#include "board/control/raster.h"
#include "board/faults.h"
#include "board/memory/store.h"
#include "board/statefile.h"
#include "core/protocol.h"
#include "memory/protocol.h"
#include "platform/report.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kx::board {

namespace {

constexpr unsigned kErrorInvalidParameter = 87;

std::array<CommandHandler, kCommands> &handlers()
{
    static std::array<CommandHandler, kCommands> table{};
    return table;
}

struct ConnectionEnds {
    std::array<ConnectionEnd, 16> ends{};
    unsigned count = 0;
};

ConnectionEnds &connection_ends()
{
    static ConnectionEnds table;
    return table;
}

using SteadyClock = std::chrono::steady_clock;

// A posted request answered pending: served on a copy of its block when it
// is due, the answer copied back into the caller's block. One served as it
// was posted (`served`, its result) only reports its completion then.
struct Job {
    kx_driver_io *io;
    uint32_t *block;
    std::vector<uint32_t> words;
    uint64_t duration_ns;        // board time from the post to the completion
    SteadyClock::time_point due; // with the real clock
    std::optional<uint32_t> served;
};

struct Device {
    Config config;
    HeldCard card;
    uint32_t key = KX_BLOCK_MARKER; // until an open request gives the connection its key
    std::mutex mutex;
    kx_driver_io *open_io = nullptr; // the open request, pending until cancel
    // Posted requests in flight, in the order they were posted; with the
    // real clock the board's thread completes them, with the fast clock the
    // caller's wait does.
    std::deque<Job> jobs;
    std::condition_variable jobs_changed;
    std::thread completer;
    bool stopping = false;
};

// The devices whose posted requests complete when the caller waits (fast
// clock). Their jobs run under this lock, so a device is never closed under
// a job that runs.
struct WaitedDevices {
    std::mutex mutex;
    std::vector<Device *> devices;
};

WaitedDevices &waited_devices()
{
    static WaitedDevices table;
    return table;
}

uint32_t random_key()
{
    uint32_t key = KX_BLOCK_MARKER; // until an open request gives the connection its key
    while (key == 0 || key == KX_BLOCK_MARKER)
        if (getrandom(&key, sizeof key, 0) != sizeof key)
            key = static_cast<uint32_t>(std::rand()) | 1;
    return key;
}

// "\\.\ZAQDriver", "\\.\ZAQDriverN", "\\.\TLXAccel", "\\.\TLXAccelN": both
// families name the same cards; the unnumbered name is card 0.
bool card_of(const char *name, unsigned &card)
{
    std::string_view text = name ? name : "";
    for (std::string_view base : {"\\\\.\\ZAQDriver", "\\\\.\\TLXAccel"}) {
        if (text.substr(0, base.size()) != base)
            continue;
        std::string_view digits = text.substr(base.size());
        if (digits.empty()) {
            card = 0;
            return true;
        }
        if (digits.size() > 3)
            return false;
        unsigned value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        card = value;
        return true;
    }
    return false;
}

int open_device(void *, const char *name, void **pdevice)
{
    auto device = std::make_unique<Device>();
    std::string error;
    if (!parse_config(std::getenv("ZAQ_VIRTUAL"), device->config, error)) {
        platform::message_box(KX_REPORT_ERROR, "Error:ZAQOEM", error.c_str());
        return static_cast<int>(kErrorInvalidParameter);
    }
    unsigned card;
    if (!card_of(name, card) || card >= device->config.cards)
        return KX_DRIVER_ERROR_NOT_FOUND;
    unsigned held = hold_card(device->config, card, device->card, error);
    if (held != 0) {
        if (!error.empty())
            platform::message_box(KX_REPORT_ERROR, "Error:ZAQOEM", error.c_str());
        return static_cast<int>(held);
    }
    if (!lock_card(*device->card.board, card, device->config, error)) {
        platform::message_box(KX_REPORT_ERROR, "Error:ZAQOEM", error.c_str());
        return static_cast<int>(kStateErrorGeneric);
    }
    start_connection_faults(*device->card.state, device->config);
    unlock_card(*device->card.board, card);
    *pdevice = device.release();
    return 0;
}

// The card of a device as its handlers see it.
Card card_view(Device &device)
{
    return {*device.card.state, device.config, device.card.index, device.card.board,
            device.card.memory};
}

// Whether the card's files can serve a request; reports what is wrong.
bool card_usable(const Device &device)
{
    std::string error;
    if (device.card.usable(error))
        return true;
    platform::message_box(KX_REPORT_ERROR, "Error:ZAQOEM", error.c_str());
    return false;
}

// Whether the device's card lock was taken; reports a stuck holder.
bool lock_device_card(Device &device)
{
    std::string error;
    if (lock_card(*device.card.board, device.card.index, device.config, error))
        return true;
    platform::message_box(KX_REPORT_ERROR, "Error:ZAQOEM", error.c_str());
    return false;
}

// Runs `serve` under the card's lock, with the tick engines brought up to
// date first and the delay_us fault applied after; `unusable` when the
// card's files no longer hold the board, `stuck` when another request keeps
// the card's lock past the bound.
template <typename Result, typename Serve>
Result with_card(Device &device, Result unusable, Result stuck, Serve serve)
{
    if (!card_usable(device))
        return unusable;
    if (!lock_device_card(device))
        return stuck;
    Card card = card_view(device);
    run_tick_engines(card);
    Result result = serve(card);
    if (uint32_t delay = fault_value(card, Fault::delay_us))
        pass_time(card, uint64_t{delay} * 1000);
    unlock_card(*card.board, card.index);
    return result;
}

// Runs `look` under the card's lock; `fallback` when the card cannot serve.
template <typename Result, typename Look>
Result at_card(Device &device, Result fallback, Look look)
{
    if (!card_usable(device) || !lock_device_card(device))
        return fallback;
    Card card = card_view(device);
    Result result = look(card);
    unlock_card(*card.board, card.index);
    return result;
}

// Serves one request on the card: fail_command first, then its handler.
int serve(Device &device, Block &block)
{
    const unsigned number = block.get(core::protocol::kCommandWord);
    CommandHandler handler = number < kCommands ? handlers()[number] : nullptr;
    return with_card(device, static_cast<int>(KX_ERROR_DRIVER_MAPPEDSIZE),
                     static_cast<int>(KX_ERROR_TIMEOUT), [&](Card &card) {
                         if (fault_command(card, number))
                             return static_cast<int>(KX_ERROR_PARAMETER);
                         return handler ? handler(card, block)
                                        : static_cast<int>(KX_ERROR_NOTIMPLEMENTED);
                     });
}

// Board time the bus takes for `bytes` (a transfer's size, a capture's
// buffer size).
uint64_t bus_ns(const Device &device, uint64_t bytes)
{
    return bytes * 1000000000u / device.config.dma_rate;
}

// A capture grabs the next frame to begin, then moves it over the bus.
uint64_t capture_ns(Device &device, const Block &block)
{
    const uint64_t wait = at_card(device, uint64_t{0}, [](Card &card) {
        const uint32_t fields = fields_per_frame(current_raster(card.state));
        const uint64_t next = (current_tick(card) / fields + 1) * fields;
        return tick_time_ns(card, next) - std::min(tick_time_ns(card, next), board_time_ns(card));
    });
    return wait + bus_ns(device, block.get(memory::protocol::capture_request::kBufferSize));
}

// Writes the answer into the caller's block (all but the header's size,
// connection and command words, which the transport owns) and completes it.
// A job served as it was posted has its answer in the block already, which
// the caller may be reading: only the result goes in.
void answer(Job &job, uint32_t result)
{
    job.words[core::protocol::kResultWord] = result;
    const auto first = job.words.begin() + core::protocol::kResultWord;
    std::copy(first, job.served ? first + 1 : job.words.end(), job.block + 3);
    kx_driver_complete(job.io, static_cast<unsigned>(job.words.size() * 4));
}

void run_job(Device &device, Job &job)
{
    Block block(job.words.data(), static_cast<unsigned>(job.words.size() * 4));
    if (device.config.fast_clock && job.duration_ns)
        pause_device(&device, job.duration_ns);
    answer(job, job.served ? *job.served : static_cast<uint32_t>(serve(device, block)));
}

// A request cancelled before it was served: nothing of it happened.
void cancel_job(Job &job) { answer(job, KX_ERROR_TRANSFER); }

// The board's thread (real clock): completes each job when the bus has
// moved its bytes, one after another as one engine does.
void complete_jobs(Device &device)
{
    std::unique_lock lock(device.mutex);
    for (;;) {
        device.jobs_changed.wait(lock, [&] { return device.stopping || !device.jobs.empty(); });
        if (device.stopping)
            return;
        SteadyClock::time_point due = device.jobs.front().due;
        if (device.jobs_changed.wait_until(lock, due, [&] { return device.stopping; }))
            return;
        if (device.jobs.empty())
            continue;
        Job job = std::move(device.jobs.front());
        device.jobs.pop_front();
        lock.unlock();
        run_job(device, job);
        lock.lock();
    }
}

// Takes a posted request: answered pending, completed `duration_ns` of
// board time later.
int post(Device &device, Block &block, uint32_t *words, kx_driver_io *io, uint64_t duration_ns,
         std::optional<uint32_t> served = std::nullopt)
{
    Job job{io,          words, std::vector<uint32_t>(words, words + block.size() / 4),
            duration_ns, {},    served};
    if (device.config.fast_clock) {
        std::scoped_lock lock(waited_devices().mutex, device.mutex);
        std::vector<Device *> &table = waited_devices().devices;
        if (std::find(table.begin(), table.end(), &device) == table.end())
            table.push_back(&device);
        device.jobs.push_back(std::move(job));
        return KX_DRIVER_PENDING;
    }
    std::lock_guard lock(device.mutex);
    SteadyClock::time_point start =
        device.jobs.empty() ? SteadyClock::now() : device.jobs.back().due;
    job.due = std::max(start, SteadyClock::now()) + std::chrono::nanoseconds(duration_ns);
    device.jobs.push_back(std::move(job));
    if (!device.completer.joinable())
        device.completer = std::thread(complete_jobs, std::ref(device));
    device.jobs_changed.notify_all();
    return KX_DRIVER_PENDING;
}

// Ends the device's posted requests not yet served, as cancelled.
void cancel_jobs(Device &device)
{
    std::deque<Job> cancelled;
    {
        std::scoped_lock lock(waited_devices().mutex, device.mutex);
        cancelled.swap(device.jobs);
    }
    for (Job &job : cancelled)
        cancel_job(job);
}

// Kind flags in the top 16 bits of the offset's high word; the rest is the
// board byte address.
constexpr uint32_t kAddressHighMask = 0xffff;

int transfer(Device &device, bool to_host, void *buffer, unsigned count, unsigned offset_low,
             unsigned offset_high, unsigned *pdone, unsigned *perror)
{
    const uint64_t address = uint64_t{offset_high & kAddressHighMask} << 32 | offset_low;
    bool moved = with_card(device, false, false, [&](Card &card) {
        uint8_t *board = board_bytes(card, address, count);
        return board && !fault_dma(card) &&
               host_copy(to_host, reinterpret_cast<uintptr_t>(buffer), board, count);
    });
    if (!moved) {
        *perror = kErrorInvalidParameter;
        return KX_DRIVER_FAILED;
    }
    *pdone = count;
    return KX_DRIVER_DONE;
}

int read_device(void *handle, void *buffer, unsigned count, unsigned offset_low,
                unsigned offset_high, kx_driver_io *, unsigned *pdone, unsigned *perror)
{
    return transfer(*static_cast<Device *>(handle), true, buffer, count, offset_low, offset_high,
                    pdone, perror);
}

int write_device(void *handle, const void *buffer, unsigned count, unsigned offset_low,
                 unsigned offset_high, kx_driver_io *, unsigned *pdone, unsigned *perror)
{
    return transfer(*static_cast<Device *>(handle), false, const_cast<void *>(buffer), count,
                    offset_low, offset_high, pdone, perror);
}

// Ends on the card what connections other than `live_key` left there.
void end_connections(Device &device, uint32_t live_key)
{
    if (!device.card.board || !card_usable(device) || !lock_device_card(device))
        return;
    Card card = card_view(device);
    const ConnectionEnds &table = connection_ends();
    for (unsigned i = 0; i < table.count; ++i)
        table.ends[i](card, live_key);
    unlock_card(*card.board, card.index);
}

void close_device(void *handle)
{
    auto *device = static_cast<Device *>(handle);
    cancel_jobs(*device);
    {
        std::scoped_lock lock(waited_devices().mutex, device->mutex);
        std::vector<Device *> &table = waited_devices().devices;
        table.erase(std::remove(table.begin(), table.end(), device), table.end());
        device->stopping = true;
    }
    device->jobs_changed.notify_all();
    if (device->completer.joinable())
        device->completer.join();
    end_connections(*device, 0);
    // A card whose files were cut under it keeps nothing to end (and
    // end_connections has said so).
    std::string unusable;
    if (device->card.board && device->card.usable(unusable) && lock_device_card(*device)) {
        end_connection_faults(*device->card.state);
        unlock_card(*device->card.board, device->card.index);
    }
    delete device;
}

void cancel_device(void *handle)
{
    auto *device = static_cast<Device *>(handle);
    kx_driver_io *pending;
    {
        std::lock_guard lock(device->mutex);
        pending = device->open_io;
        device->open_io = nullptr;
    }
    if (pending)
        kx_driver_complete(pending, 0);
    cancel_jobs(*device);
}

// The open request: answered pending, with the reply already in the block.
int open_connection(Device &device, Block &block, kx_driver_io *io)
{
    using namespace core::protocol;
    if (!block.holds(kOpenBytes) || block.get(kKeyWord) != KX_BLOCK_MARKER || device.open_io) {
        block.set(kResultWord, device.open_io ? KX_ERROR_ALREADY_OPENED : KX_ERROR_PARAMETER);
        return KX_DRIVER_DONE;
    }
    DiagState &diag = device.card.state->diag;
    device.key = random_key();
    end_connections(device, device.key);
    block.set(kResultWord, KX_OK);
    block.set(kOpenKey, device.key);
    block.set(kOpenTraceFlags, diag.next_open_trace(device.config.trace));
    block.set(kOpenDriverVersion, kDriverVersion);
    block.set(kOpenDriverStatus, 0);
    block.set(kOpenDeviceType, device.config.devtype);
    device.open_io = io;
    return KX_DRIVER_PENDING;
}

int ioctl_device(void *handle, unsigned code, void *block_words, unsigned size, kx_driver_io *io,
                 unsigned *perror)
{
    auto *device = static_cast<Device *>(handle);
    const bool known_code = code == KX_DRIVER_IOCTL_CALL || code == KX_DRIVER_IOCTL_POST;
    if (!block_words || size < core::protocol::kHeaderWords * 4 || !known_code) {
        *perror = kErrorInvalidParameter;
        return KX_DRIVER_FAILED;
    }
    using namespace core::protocol;
    Block block(static_cast<uint32_t *>(block_words), size);
    unsigned number = block.get(kCommandWord);
    {
        std::lock_guard lock(device->mutex);
        if (number == command::kOpen)
            return open_connection(*device, block, io);
        if (block.get(kKeyWord) != device->key) {
            block.set(kResultWord, KX_ERROR_INTERNALMAGIC); // not a block of this connection
            return KX_DRIVER_DONE;
        }
    }
    auto *words = static_cast<uint32_t *>(block_words);
    if (code == KX_DRIVER_IOCTL_POST && device->config.dma_rate != 0) {
        switch (number) {
        case command::kDma:
            return post(*device, block, words, io,
                        bus_ns(*device, block.get(memory::protocol::dma_request::kSize)));
        case command::kCapture: return post(*device, block, words, io, capture_ns(*device, block));
        case command::kRenderIssue: {
            // The job runs as it is issued, so its image id is in the block
            // when the post returns (the caller reads it then); the render
            // unit reports the job done later.
            const auto result = static_cast<uint32_t>(serve(*device, block));
            block.set(kResultWord, static_cast<uint32_t>(KX_ACTIVE));
            return post(*device, block, words, io, 0, result);
        }
        }
    }
    block.set(kResultWord, static_cast<uint32_t>(serve(*device, block)));
    return KX_DRIVER_DONE;
}

const kx_driver_ops kOps = {
    .size = sizeof(kx_driver_ops),
    .open = open_device,
    .close = close_device,
    .ioctl = ioctl_device,
    .read = read_device,
    .write = write_device,
    .cancel = cancel_device,
};

} // namespace

void registration_fault(const char *format, ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    platform::message_box(KX_REPORT_ASSERT, "Assert:ZAQOEM", text);
    std::abort();
}

ConnectionEndRegistration::ConnectionEndRegistration(ConnectionEnd end)
{
    ConnectionEnds &table = connection_ends();
    if (table.count == table.ends.size())
        registration_fault("virtual board: more than %zu connection ends registered",
                           table.ends.size());
    table.ends[table.count++] = end;
}

CommandRegistration::CommandRegistration(std::initializer_list<Row> rows)
{
    for (const Row &row : rows) {
        if (row.command >= kCommands)
            registration_fault("virtual board: command %u is beyond its table of %u commands",
                               row.command, kCommands);
        if (handlers()[row.command])
            registration_fault("virtual board: command %u is registered twice", row.command);
        handlers()[row.command] = row.handler;
    }
}

const kx_driver_ops *virtual_board_ops() { return &kOps; }

void complete_waited(kx_driver_io *io)
{
    WaitedDevices &table = waited_devices();
    std::lock_guard lock(table.mutex);
    for (Device *device : table.devices) {
        std::deque<Job> due;
        {
            std::lock_guard jobs_lock(device->mutex);
            auto it = std::find_if(device->jobs.begin(), device->jobs.end(),
                                   [io](const Job &job) { return job.io == io; });
            if (it == device->jobs.end())
                continue;
            // The jobs posted before it run first, as the engine runs them.
            due.assign(std::make_move_iterator(device->jobs.begin()),
                       std::make_move_iterator(it + 1));
            device->jobs.erase(device->jobs.begin(), it + 1);
        }
        for (Job &job : due)
            run_job(*device, job);
        return;
    }
}

void pause_device(void *handle, uint64_t ns)
{
    with_card(*static_cast<Device *>(handle), 0, 0, [ns](Card &card) {
        pass_time(card, ns);
        return 0;
    });
}

} // namespace kx::board
