// Debug options and the driver's debug log.
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/protocol.h"
#include "diag/trace.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace kx::diag {

namespace {

using namespace protocol;
// 255 characters, which leaves room for the NUL in the 256-byte text field.
constexpr size_t kDebugOptionMaxLength = kDebugOptionTextBytes - 1;
constexpr int kChunk = static_cast<int>(kTextBytes);

int debugoption_body(kx_handle kx, const char *text)
{
    if (!text)
        return KX_ERROR_PARAMETER;
    // These texts are answered here and never reach the driver. The test comes before the length
    // check, so such a text succeeds at any length.
    if (std::strchr(text, '?') || std::strstr(text, "proxy"))
        return KX_OK;
    if (strnlen(text, kDebugOptionMaxLength + 1) > kDebugOptionMaxLength)
        return KX_ERROR_PARAMETER;
    core::Request<kDebugOptionBytes> block;
    block[kDebugOptionOperation] = kDebugOptionSet;
    block.put_text(kDebugOptionTextOffset, text, kDebugOptionTextBytes);
    return core::send(kx, command::kDebugOption, block);
}

int debugoption_clear_body(kx_handle kx)
{
    core::Request<kDebugOptionBytes> block;
    block[kDebugOptionOperation] = kDebugOptionClear;
    return core::send(kx, command::kDebugOption, block);
}

// Reads the log in requests of up to 512 bytes: a size of 1200 asks for 512, 512 and 176. A size
// of zero or less sends nothing and gives a count of 0. No NUL is added after the bytes.
int debugprint_body(kx_handle kx, char *buffer, int size, int *count)
{
    if (!buffer && size > 0)
        return KX_ERROR_PARAMETER;
    core::Request<kTextBlockBytes> block;
    int result = KX_OK;
    int delivered = 0;
    int chunk = kChunk;
    // A chunk below 512 ends the loop: either the driver had no more to give or the buffer's last
    // piece has been filled.
    while (result == KX_OK && delivered < size && chunk == kChunk) {
        chunk = std::min(kChunk, size - delivered);
        block[kDebugPrintCount] = static_cast<uint32_t>(chunk);
        result = core::send(kx, command::kDebugPrint, block);
        if (result != KX_OK)
            break;
        // The driver lowers word 4 to what it had; never trust it beyond
        // what was asked for.
        int got = std::clamp(block.signed_word(kDebugPrintCount), 0, chunk);
        block.get_bytes(kTextOffset, buffer + delivered, static_cast<size_t>(got));
        delivered += got;
        chunk = got;
    }
    // After a failure the count is 0, even though earlier chunks may already be in the buffer.
    if (count)
        *count = result == KX_OK ? delivered : 0;
    return result;
}

// The body reaches the driver through core::send, which follows the handle's mode, so it can serve
// the backend table unchanged.
const core::BackendRegistration rows{
    KX_BACKEND_SAME(kx_debugprint, debugprint_body),
};

} // namespace

} // namespace kx::diag

using namespace kx::diag;

extern "C" KX_API int kx_debugoption(kx_handle kx, const char *text)
{
    return KX_FRAME(kx_debugoption, debugoption_body, kx, text);
}

extern "C" KX_API int kx_debugoption_clear(kx_handle kx)
{
    return KX_FRAME(kx_debugoption_clear, debugoption_clear_body, kx);
}

extern "C" KX_API int kx_debugprint(kx_handle kx, char *buffer, int size, int *count)
{
    return KX_FRAME(kx_debugprint, debugprint_body, kx, buffer, size, count);
}

extern "C" KX_API int kx_debugdump(kx_handle) { return KX_OK; }

extern "C" KX_API int kx_usleep(kx_handle, int microseconds)
{
    // Only whole milliseconds are slept: 2500 waits for 2 ms, and anything below 1000 returns at
    // once.
    if (microseconds >= 1000)
        std::this_thread::sleep_for(std::chrono::milliseconds(microseconds / 1000));
    return KX_OK;
}
