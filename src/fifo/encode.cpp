// JPEG2000 encoder parameters, and the trace output of the codestream
// module's messages.
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "fifo/jp2k_trace.h"
#include "fifo/protocol.h"
#include "zaqoem/jp2k.h"

#include <algorithm>
#include <cstddef>

namespace kx::fifo {

namespace {

using Component = kx_jp2k_component_parameters;
// The caller fills this structure by its binary layout, so the offsets are pinned at compile time.
// Each list is followed directly by its count, as in 4 + 16 * 4 = 68.
static_assert(sizeof(Component) == 360);
static_assert(offsetof(Component, values16) == 4 && offsetof(Component, count16) == 68);
static_assert(offsetof(Component, values19a) == 72 && offsetof(Component, count19a) == 148);
static_assert(offsetof(Component, values19b) == 152 && offsetof(Component, count19b) == 228);
static_assert(sizeof(kx_jp2k_encode_parameters) == KX_JP2K_ENCODEPARAMETERS_SIZE);
static_assert(offsetof(kx_jp2k_encode_parameters, component) == 56);

using namespace protocol;
// The component areas must end exactly where the block ends; changing their number or size without
// kEncodeBytes stops the build.
static_assert(kEncodeComponentWord + KX_JP2K_COMPONENTS * kEncodeComponentWords ==
              kEncodeBytes / 4);

using EncodeBlock = core::Request<kEncodeBytes>;

// Copies the first `count` of `values` (at most `capacity`) into the block
// from word `at`; the words beyond stay 0. The next word after the list.
size_t put_list(EncodeBlock &block, size_t at, const int32_t *values, int32_t count,
                size_t capacity)
{
    // A negative count becomes 0 before the cast, which would otherwise make it a huge size. A
    // count of 25 for a capacity of 19 copies 19.
    size_t used = std::min(static_cast<size_t>(std::max(count, 0)), capacity);
    for (size_t i = 0; i < used; ++i)
        block[at + i] = static_cast<uint32_t>(values[i]);
    // Advancing by the capacity, not by the words used, keeps the next list at its fixed place
    // however short this one is.
    return at + capacity;
}

int send_parameters(kx_handle kx, int jack, int version, int size,
                    const kx_jp2k_encode_parameters *parameters)
{
    // Version and size are compared before any field is read, so a caller with another layout is
    // turned away.
    if (!parameters || version != KX_JP2K_ENCODEPARAMETERS_VERSION ||
        size != KX_JP2K_ENCODEPARAMETERS_SIZE)
        return KX_ERROR_PARAMETER;
    EncodeBlock block;
    for (size_t i = 0; i < 13; ++i)
        block[kEncodeFirstWord + i] = static_cast<uint32_t>(parameters->words[i]);
    block[kEncodeJackWord] = static_cast<uint32_t>(jack);
    // The block orders the lists differently from the structure: the single word at +0, values19a
    // at +1, values19b at +20 and values16 at +39, 55 words in all.
    for (size_t c = 0; c < KX_JP2K_COMPONENTS; ++c) {
        const Component &component = parameters->component[c];
        size_t at = kEncodeComponentWord + kEncodeComponentWords * c;
        block[at++] = static_cast<uint32_t>(component.word);
        at = put_list(block, at, component.values19a, component.count19a, 19);
        at = put_list(block, at, component.values19b, component.count19b, 19);
        put_list(block, at, component.values16, component.count16, 16);
    }
    return core::send(kx, command::kJp2kEncodeParameters, block);
}

int encodeparameters_body(kx_handle kx, int jack, int version, int size,
                          const kx_jp2k_encode_parameters *parameters)
{
    const int result = send_parameters(kx, jack, version, size, parameters);
    KX_TRACE(kx, KX_TRACE_RENDER, result, "kx_jp2k_encodeparameters(kx,jack=%d,parameters) = %s\n",
             jack, diag::text(result));
    return result;
}

const core::BackendRegistration rows{
    KX_BACKEND_SAME(kx_jp2k_encodeparameters, encodeparameters_body),
};

// The text is passed as an argument, so a percent sign in it is not read as a format.
void trace_message(void *context, const char *text)
{
    diag::trace_line(static_cast<kx_handle>(context), "%s", text);
}

} // namespace

// The handle travels as the context pointer that trace_message casts back; a null handle gives no
// callback.
jp2k::Messages jp2k_trace_messages(kx_handle kx)
{
    return jp2k::Messages{kx ? trace_message : nullptr, kx};
}

} // namespace kx::fifo

extern "C" KX_API int kx_jp2k_encodeparameters(kx_handle kx, int jack, int version, int size,
                                               const kx_jp2k_encode_parameters *parameters)
{
    return KX_FRAME(kx_jp2k_encodeparameters, kx::fifo::encodeparameters_body, kx, jack, version,
                    size, parameters);
}
