// A driver that answers the FIFO's requests with any words: a FIFO opened
// on it must create, exchange buffers (mapped and DMA) and read ANC packets
// without touching memory outside the mapping it was given or the
// application's buffers, and end without losing its mapping.
#include <zaqoem.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A multiple of 4096, as aligned_alloc needs for the alignment used below; the driver also reports
// this size as the mapping's.
constexpr size_t kMapping = 1 << 20;
constexpr size_t kHost = 1 << 16;

// A cursor over the bytes that steer one run. Past the end both readers give zeros instead of
// failing, so a short input still runs through: the driver then reports success and leaves the
// request's words alone.
struct Fuzzed {
    const uint8_t *data = nullptr;
    size_t size = 0, at = 0;
    // Little-endian; bytes that are missing at the end count as 0, so a lone last byte 0x12 gives
    // 0x00000012.
    uint32_t word()
    {
        uint32_t w = 0;
        for (int i = 0; i < 4 && at < size; ++i)
            w |= static_cast<uint32_t>(data[at++]) << (8 * i);
        return w;
    }
    uint8_t byte() { return at < size ? data[at++] : 0; }
};

Fuzzed input;
uint8_t *mapping = nullptr;
// Requests answered with KX_DRIVER_PENDING; they stay open until cancel_fn completes them.
std::vector<kx_driver_io *> pending;

int open_fn(void *, const char *, void **device)
{
    *device = &input;
    return 0;
}
void close_fn(void *) {}
void cancel_fn(void *)
{
    for (kx_driver_io *io : pending)
        kx_driver_complete(io, 0);
    pending.clear();
}

int ioctl_fn(void *, unsigned, void *b, unsigned size, kx_driver_io *io, unsigned *)
{
    auto *block = static_cast<uint32_t *>(b);
    const unsigned words = size / 4;
    if (block[2] == KX_DRIVER_COMMAND_OPEN) {
        block[3] = 0;
        block[6] = 1;
        block[11] = input.byte() % 8 == 6 ? 6 : 0;
        pending.push_back(io);
        return KX_DRIVER_PENDING;
    }
    if (block[2] == 39) { // trace lines
        block[3] = 0;
        return KX_DRIVER_DONE;
    }
    // These answers take nothing from the input: the library gets the address as two 32-bit halves
    // and accesses it directly, so a made-up one would crash the run without any fault in the
    // library.
    if (block[2] == 79) { // the mapping: always a real one
        block[3] = 0;
        if (block[7] == 10) {
            block[8] = 4096;
            block[9] = kMapping;
        } else if (block[7] == 6) {
            const auto address = reinterpret_cast<uintptr_t>(mapping);
            block[4] = static_cast<uint32_t>(address);
            block[5] = static_cast<uint32_t>(static_cast<uint64_t>(address) >> 32);
            block[6] = kMapping;
        }
        return KX_DRIVER_DONE;
    }
    const uint8_t control = input.byte();
    // Below 200 the request succeeds; above, the remainder is the result, so 200 gives 20, while
    // 210 and 240 give 0 and succeed too.
    block[3] = control < 200 ? 0 : control % 30;
    if (block[2] == 54 && block[5] == 5) { // a FIFO always closes
        block[3] = 0;
        return KX_DRIVER_DONE;
    }
    // One byte decides for each word: odd replaces it with the next four input bytes, even leaves
    // what the library sent.
    for (unsigned i = 4; i < words && i < 30; ++i)
        if (input.byte() & 1)
            block[i] = input.word();
    // Offsets that mostly land inside the mapping.
    if (block[2] == 107 && words >= 12 && (control & 1))
        for (unsigned i = 8; i < 12; ++i)
            block[i] %= kMapping;
    return KX_DRIVER_DONE;
}

int move_fn(void *, void *, unsigned count, unsigned, unsigned, kx_driver_io *, unsigned *pdone,
            unsigned *)
{
    *pdone = count;
    return KX_DRIVER_DONE;
}

int write_fn(void *, const void *buffer, unsigned count, unsigned low, unsigned high,
             kx_driver_io *io, unsigned *pdone, unsigned *perror)
{
    // Reading what the library hands over catches a source outside its buffers.
    volatile uint8_t sink = 0;
    // The volatile sink keeps the two reads from being optimised away. First and last byte are
    // enough to touch both ends; a count of 0 must skip them, as count - 1 would wrap.
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    if (count)
        sink = bytes[0] ^ bytes[count - 1];
    (void)sink;
    return move_fn(nullptr, nullptr, count, low, high, io, pdone, perror);
}

int read_fn(void *, void *buffer, unsigned count, unsigned low, unsigned high, kx_driver_io *io,
            unsigned *pdone, unsigned *perror)
{
    // Writes the full count, so a target reaching past its buffer shows up under a memory checker.
    std::memset(buffer, 0x5a, count);
    return move_fn(nullptr, nullptr, count, low, high, io, pdone, perror);
}

const kx_driver_ops ops = {
    .size = sizeof(kx_driver_ops),
    .open = open_fn,
    .close = close_fn,
    .ioctl = ioctl_fn,
    .read = read_fn,
    .write = write_fn,
    .cancel = cancel_fn,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Runs once per process; the driver and the mapping then serve every later input.
    static const bool installed = [] {
        mapping = static_cast<uint8_t *>(std::aligned_alloc(4096, kMapping));
        return kx_driver_install(&ops, nullptr) == 0;
    }();
    // At least 8 bytes make fill at least 4; with a fill of 0 the copy loop below would never
    // advance.
    if (!installed || size < 8)
        return 0;
    // The first bytes fill the mapping (info blocks, ANC lists anywhere).
    const size_t fill = std::min<size_t>(size / 2, kMapping);
    std::memset(mapping, 0, kMapping);
    // Repeats the first half of the input across the mapping, the last copy cut to fit: 100 bytes
    // of input give a 50-byte pattern and a final piece of 26.
    for (size_t i = 0; i < kMapping; i += fill)
        std::memcpy(mapping + i, data, std::min(fill, kMapping - i));
    // Must be set before kx_open, because the driver's answers draw on it from then on.
    input = {data + fill, size - fill, 0};

    kx_handle kx = kx_open("PCI");
    if (!kx)
        return 0;
    static const int kModes[] = {0, 1, 4, 8};
    const int bdma = kModes[input.byte() % 4];
    const int jack = input.byte() % 4;
    kx_fifo *fifo = nullptr;
    if (kx_fifo_init(kx, &fifo, jack, 0, bdma, static_cast<int>(input.word()), 4) == KX_OK) {
        static std::vector<uint8_t> host(kHost + 4096);
        // Rounds up to the next 4096 boundary, 0x1010 to 0x2000 for example. That skips at most
        // 4095 bytes, so the extra 4096 leave room for kHost.
        uint8_t *aligned = reinterpret_cast<uint8_t *>(
            (reinterpret_cast<uintptr_t>(host.data()) + 4095) & ~uintptr_t{4095});
        for (int cycle = 0; cycle < 3; ++cycle) {
            kx_fifo_buffer *buffer = nullptr;
            kx_fifo_getbuffer(kx, fifo, &buffer, nullptr,
                              static_cast<int>(input.word() & 0x340022));
            // The driver may have refused the request, so a missing buffer is a normal outcome and
            // the next cycle tries again.
            if (!buffer)
                continue;
            kx_fifo_ancpacket packet{};
            packet.linenr = input.byte();
            packet.field = input.byte() % 3;
            packet.datacount = input.byte();
            kx_fifo_anc(kx, fifo, buffer, &packet);
            uint8_t raw[256];
            int count = 0;
            kx_fifo_ancdata(kx, fifo, raw, 248, &count);
            // Adds flags to those the library set, limited to the bits of the mask.
            buffer->flags |= static_cast<int32_t>(input.word() & 0x1415046);
            if (bdma) {
                buffer->dma.addr = reinterpret_cast<char *>(aligned);
                buffer->dma.size = static_cast<int32_t>(kHost);
                buffer->flags &= ~0x08; // own part addresses are the application's to get right
            }
            kx_fifo_putbuffer(kx, fifo, buffer, nullptr);
        }
        char text[512];
        int required = 0;
        kx_fifo_anclayout(kx, fifo, text, sizeof text, &required);
        // Results of the calls above are ignored, since the driver may fail them. It never refuses
        // the FIFO's close, so freeing has to succeed whatever happened before.
        if (kx_fifo_free(kx, fifo) != KX_OK)
            __builtin_trap();
    }
    kx_close(kx);
    return 0;
}
