// A driver for tests: it keeps every request block byte for byte and
// answers from a per-test script.
#pragma once

#include <zaqoem.h>

#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kxtest {

// One scripted answer to one request.
struct Answer {
    int32_t result = KX_OK;                // written into word 3
    std::map<unsigned, uint32_t> words;    // reply words, by index
    std::map<unsigned, std::string> bytes; // reply bytes, by byte offset
    int mode = KX_DRIVER_DONE;             // KX_DRIVER_DONE, _PENDING or _FAILED
    unsigned error = 0;                    // the system error of a failure
};

// A request as the driver received it, before it answered.
struct Request {
    unsigned code = 0;
    std::vector<uint32_t> words;
    std::vector<uint8_t> bytes() const;

    unsigned command() const { return words.size() > 2 ? words[2] : 0; }
    uint32_t word(size_t index) const { return index < words.size() ? words[index] : 0; }
    std::string text(size_t byte_offset) const; // the NUL-terminated text there
};

// A zero-filled block of `bytes` bytes with its header as the driver sees
// it while the request runs: the connection key in word 1, the command in 2.
inline std::vector<uint32_t> empty_block(uint32_t bytes, uint32_t key, uint32_t command)
{
    std::vector<uint32_t> words(bytes / 4, 0);
    words[0] = bytes;
    words[1] = key;
    words[2] = command;
    return words;
}

// A device read or write as the driver received it.
struct Transfer {
    bool write = false;
    unsigned count = 0;
    uint32_t offset_low = 0;
    uint32_t offset_high = 0;
    const void *buffer = nullptr;
    std::vector<uint8_t> bytes; // what a write carried
};

// Installs itself as the driver for its lifetime; the virtual board comes
// back afterwards.
class RecordingDriver {
public:
    RecordingDriver();
    ~RecordingDriver();
    RecordingDriver(const RecordingDriver &) = delete;
    RecordingDriver &operator=(const RecordingDriver &) = delete;

    // The reply to the open request (pending, as a board answers it).
    uint32_t key = 0x1234abcd;
    uint32_t trace_flags = 0;
    uint32_t device_type = 0;
    uint32_t driver_version = (4u << 16) | (3u << 8) | 5u | (17u << 24);
    uint32_t open_word10 = 0;
    // When set, the open request gets this answer instead.
    bool script_open = false;
    Answer open_answer;
    // A failing open: the system error number, 0 for success.
    unsigned open_error = 0;

    // Queues answers for the next requests (the open request aside); an
    // empty script answers KX_OK at once. Command 39 (trace lines) is
    // answered KX_OK without consuming the script.
    void script(const Answer &answer);
    void script(int32_t result) { script(Answer{result}); }

    // Answers the requests the script does not (after they are recorded):
    // it may write the block's reply words and returns the result.
    std::function<int32_t(uint32_t *block, unsigned words)> responder;
    // Serves device reads and writes; returns the bytes moved, or
    // kTransferFailed for a transfer the driver fails outright. Without one a
    // read delivers zeros and every transfer moves all its bytes.
    std::function<int64_t(const Transfer &, void *buffer)> transfer;
    static constexpr int64_t kTransferFailed = INT64_MIN;

    // Every device read and write, in order.
    std::vector<Transfer> transfers() const;

    // Every request but the open request and the trace lines.
    std::vector<Request> requests() const;
    // Requests of one command.
    std::vector<Request> sent(unsigned command) const;
    // The trace lines the driver was sent.
    std::vector<std::string> trace_lines() const;
    Request open_request() const; // the last one
    std::vector<std::string> opened_names() const;
    int cancels() const;
    int closes() const;
    void clear();

    // Opens a handle through kx_openex; NULL on failure.
    kx_handle open(const char *setup = "PCI");

private:
    static int open_fn(void *context, const char *name, void **pdevice);
    static void close_fn(void *device);
    static int ioctl_fn(void *device, unsigned code, void *block, unsigned size, kx_driver_io *io,
                        unsigned *perror);
    static void cancel_fn(void *device);
    static int read_fn(void *device, void *buffer, unsigned count, unsigned offset_low,
                       unsigned offset_high, kx_driver_io *io, unsigned *pdone, unsigned *perror);
    static int write_fn(void *device, const void *buffer, unsigned count, unsigned offset_low,
                        unsigned offset_high, kx_driver_io *io, unsigned *pdone, unsigned *perror);
    int move(Transfer transfer, void *buffer, unsigned *pdone, unsigned *perror);
    int answer(const Answer &answer, uint32_t *block, unsigned size, kx_driver_io *io,
               unsigned *perror);

    mutable std::mutex mutex_;
    std::deque<Answer> script_;
    std::vector<Request> all_;
    std::vector<Transfer> transfers_;
    Request open_request_;
    std::vector<std::string> names_;
    std::vector<kx_driver_io *> pending_;
    int cancels_ = 0;
    int closes_ = 0;
};

// Collects the reports the library raises for its lifetime.
class ReportCapture {
public:
    struct Report {
        int kind;
        std::string title;
        std::string text;
    };
    ReportCapture();
    ~ReportCapture();

    std::vector<Report> reports() const;
    std::vector<std::string> debug_lines() const;
    std::vector<Report> of_kind(int kind) const;

private:
    static void handler(void *context, int kind, const char *title, const char *text);
    mutable std::mutex mutex_;
    std::vector<Report> reports_;
};

} // namespace kxtest
