// Ancillary data of a FIFO: packets in the buffers' ANC lists, raw ANC
// blocks beside them, and the description of the ANC space.
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "fifo/fifo.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace kx::fifo {

namespace {

constexpr int kAncDataMax = 256;
constexpr int kAncDataRefused = 249;
constexpr uint32_t kLayoutStepsMax = 4096; // a driver that never ends the walk

// Appends a packet to an output buffer's ANC list, or fetches the next one
// from an input buffer's.
int anc_packet(kx_fifo *fifo, const kx_fifo_buffer &buffer, kx_fifo_ancpacket *panc)
{
    const uint32_t n = static_cast<uint32_t>(buffer.id) & 0xffff;
    if (n >= static_cast<uint32_t>(kBuffers) || !panc)
        return KX_ERROR_PARAMETER;
    uint32_t *list = anc_list_of(fifo, static_cast<int>(n));
    AncListState &state = fifo->buffers[n].anc_list;
    const size_t capacity = list ? fifo->anc_capacity : 0;
    if (!is_output(fifo)) {
        if (list)
            return anc_list_fetch(list, capacity, state, *panc);
        std::memset(panc, 0, sizeof *panc);
        return KX_ERROR_NOTAVAILABLE;
    }
    if (panc->linenr > kAncMaxLine)
        return KX_ERROR_PARAMETER;
    if (panc->datacount + 4 * static_cast<int64_t>(state.position) + 15 >=
        static_cast<int64_t>(capacity) * 4)
        return KX_ERROR_PROGRAM;
    return anc_list_append(list, capacity, state, *panc, (buffer.flags & KX_FIFO_FLAG_ANC2) != 0);
}

int anc_body(kx_handle kx, kx_fifo *fifo, const kx_fifo_buffer *buffer, kx_fifo_ancpacket *panc)
{
    int result = !fifo ? KX_ERROR_KXNULL : !buffer ? KX_ERROR_BUFFER_NULL : check(kx, fifo);
    const int jack = result == KX_OK ? fifo->jack : -1;
    // The buffer lies in the FIFO's record: read only once the FIFO is known live.
    if (result == KX_OK)
        result = anc_packet(fifo, *buffer, panc);
    // An input buffer without (more) packets is no failure: it traces as a
    // success would.
    const int traced_as = result == KX_ERROR_NOTAVAILABLE ? KX_OK : result;
    if (panc)
        KX_TRACE(kx, KX_TRACE_FIFO, traced_as,
                 "kx_fifo_anc(kx,pfifo=%d,buffer,panc={%d/%d%c/%02x/%02x/%d}) = %s\n", jack,
                 panc->field, panc->linenr, panc->vanc ? 'V' : 'H',
                 static_cast<unsigned>(panc->did), static_cast<unsigned>(panc->sdid),
                 panc->datacount, diag::text(result));
    else
        KX_TRACE(kx, KX_TRACE_FIFO, traced_as, "kx_fifo_anc(kx,pfifo=%d,buffer,panc==NULL) = %s\n",
                 jack, diag::text(result));
    return result;
}

// Stages (output) or collects (input) one raw ANC block of this buffer
// cycle; two a cycle at most.
int anc_block(kx_fifo *fifo, void *data, int buffersize, int *pcount)
{
    const uint32_t slot = fifo->ancdata_calls++;
    const int size = std::min(buffersize, kAncDataMax);
    if (size >= kAncDataRefused || size < 0 || slot >= kAncSlots || (size > 0 && !data))
        return KX_ERROR_PARAMETER;
    if (is_output(fifo)) {
        std::memcpy(fifo->anc_staged.data[slot], data, static_cast<size_t>(size));
        fifo->anc_staged.size[slot] = static_cast<uint32_t>(size);
        return KX_OK;
    }
    const uint32_t count = std::min(static_cast<uint32_t>(size), fifo->anc_staged.size[slot]);
    if (count)
        std::memcpy(data, fifo->anc_staged.data[slot], count);
    if (pcount)
        *pcount = static_cast<int>(count);
    fifo->anc_staged.size[slot] = 0;
    return KX_OK;
}

int ancdata_body(kx_handle kx, kx_fifo *fifo, void *data, int buffersize, int *pcount)
{
    int result = check(kx, fifo);
    const int jack = result == KX_OK ? fifo->jack : -1;
    if (result == KX_OK)
        result = anc_block(fifo, data, buffersize, pcount);
    KX_TRACE(kx, KX_TRACE_FIFO, result,
             "kx_fifo_ancdata(kx,jack=%d,buffer,buffersize=%d,pcount) = %s\n", jack, buffersize,
             diag::text(result));
    return result;
}

void append(std::string &text, const char *format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string &text, const char *format, ...)
{
    char piece[128];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (length > 0)
        text.append(piece, std::min<size_t>(static_cast<size_t>(length), sizeof piece - 1));
}

// The repeat entries of field f, appended to `text` until the driver's
// walk ends; a failed request ends it with its code.
int append_field_layout(kx_handle kx, kx_fifo *fifo, int f, std::string &text)
{
    for (uint32_t i = 0; i < kLayoutStepsMax; ++i) {
        core::Request<protocol::kFifoBytes> block;
        block[protocol::kLayoutField] = static_cast<uint32_t>(f);
        block[protocol::kLayoutEntry] = i;
        if (int result = fifo_request(kx, fifo->jack, protocol::kAncLayout, block))
            return result;
        if (block[protocol::kLayoutRepeat] == 0)
            return KX_OK;
        append(text, "<repeat count=\"%d\">\n", block.signed_word(protocol::kLayoutRepeat));
        append(text, "<linenr>%d</linenr>\n", block.signed_word(protocol::kLayoutLine));
        append(text, "<hancsize>%d</hancsize>\n", block.signed_word(protocol::kLayoutHanc));
        append(text, "<vancsize>%d</vancsize>\n", block.signed_word(protocol::kLayoutVanc));
        text += "</repeat>\n";
    }
    return KX_OK;
}

// The ANC layout as XML text. A failed request leaves the fields after it
// without repeat entries; the text is completed all the same.
int layout_text(kx_handle kx, kx_fifo *fifo, std::string &text)
{
    int result = KX_OK;
    text = "<?xml version=\"1.0\"?>\n<anclayout>\n";
    const int fields = std::clamp(fifo->fields, 1, 2);
    for (int f = 0; f < fields; ++f) {
        append(text, "<field fieldnr=\"%d\">\n", f);
        if (result == KX_OK)
            result = append_field_layout(kx, fifo, f, text);
        text += "</field>\n";
    }
    text += "</anclayout>\n";
    return result;
}

// The text into `description` (cut to fit, NUL-terminated) and its full
// length into *required; a text that does not fit is refused once the rest
// went well.
int describe_layout(kx_handle kx, kx_fifo *fifo, char *description, int size, int *required,
                    int &length)
{
    std::string text;
    int result = layout_text(kx, fifo, text);
    length = static_cast<int>(text.size());
    if (required)
        *required = length;
    if (description && size > 0) {
        const size_t copied = std::min(text.size(), static_cast<size_t>(size) - 1);
        std::memcpy(description, text.data(), copied);
        description[copied] = 0;
    }
    if (description && (size < 0 || text.size() + 1 > static_cast<size_t>(size)) && result == KX_OK)
        result = KX_ERROR_BUFFERSIZE;
    return result;
}

int anclayout_body(kx_handle kx, kx_fifo *fifo, char *description, int size, int *required)
{
    int result = check(kx, fifo);
    const int jack = result == KX_OK ? fifo->jack : -1;
    int length = 0;
    if (result == KX_OK)
        result = describe_layout(kx, fifo, description, size, required, length);
    KX_TRACE(kx, KX_TRACE_FIFO, result,
             "kx_fifo_anclayout(kx,jack=%d,description=%p,size=%d,required=%d) = %s\n", jack,
             static_cast<void *>(description), size, length, diag::text(result));
    return result;
}

// The per-buffer matrix, LUT, bypass and link-encryption settings are not
// offered: the FIFO is checked and the call refused.
int unoffered(kx_handle kx, kx_fifo *fifo, const char *name)
{
    int result = check(kx, fifo);
    if (result == KX_OK)
        result = KX_ERROR_NOTIMPLEMENTED;
    KX_TRACE(kx, KX_TRACE_FIFO, result, "%s(kx,pfifo) = %s\n", name, diag::text(result));
    return result;
}

int matrix_body(kx_handle kx, kx_fifo *fifo, kx_fifo_buffer *, const void *, int)
{
    return unoffered(kx, fifo, "kx_fifo_matrix");
}
int lut_body(kx_handle kx, kx_fifo *fifo, kx_fifo_buffer *, const void *, int)
{
    return unoffered(kx, fifo, "kx_fifo_lut");
}
int bypass_body(kx_handle kx, kx_fifo *fifo, kx_fifo_buffer *, int)
{
    return unoffered(kx, fifo, "kx_fifo_bypass");
}
int linkencrypt_body(kx_handle kx, kx_fifo *fifo, kx_fifo_buffer *, const void *, int)
{
    return unoffered(kx, fifo, "kx_fifo_linkencrypt");
}

const core::BackendRegistration rows{
    KX_BACKEND_SAME(kx_fifo_anc, anc_body),
    KX_BACKEND_SAME(kx_fifo_ancdata, ancdata_body),
    KX_BACKEND_SAME(kx_fifo_anclayout, anclayout_body),
};

} // namespace

} // namespace kx::fifo

using namespace kx::fifo;

extern "C" KX_API int kx_fifo_anc(kx_handle kx, kx_fifo *fifo, const kx_fifo_buffer *buffer,
                                  kx_fifo_ancpacket *panc)
{
    if (!kx || !fifo)
        return KX_ERROR_KXNULL;
    if (!buffer)
        return KX_ERROR_BUFFER_NULL;
    return KX_FRAME(kx_fifo_anc, anc_body, kx, fifo, buffer, panc);
}

extern "C" KX_API int kx_fifo_ancdata(kx_handle kx, kx_fifo *fifo, void *buffer, int buffersize,
                                      int *pcount)
{
    if (!kx || !fifo)
        return KX_ERROR_KXNULL;
    return KX_FRAME(kx_fifo_ancdata, ancdata_body, kx, fifo, buffer, buffersize, pcount);
}

extern "C" KX_API int kx_fifo_anclayout(kx_handle kx, kx_fifo *fifo, char *description, int size,
                                        int *required)
{
    if (!kx || !fifo)
        return KX_ERROR_KXNULL;
    return KX_FRAME(kx_fifo_anclayout, anclayout_body, kx, fifo, description, size, required);
}

extern "C" KX_API int kx_fifo_matrix(kx_handle kx, kx_fifo *fifo, kx_fifo_buffer *buffer,
                                     const void *matrix, int size)
{
    return KX_FRAME(kx_fifo_matrix, matrix_body, kx, fifo, buffer, matrix, size);
}

extern "C" KX_API int kx_fifo_lut(kx_handle kx, kx_fifo *fifo, kx_fifo_buffer *buffer,
                                  const void *lut, int size)
{
    return KX_FRAME(kx_fifo_lut, lut_body, kx, fifo, buffer, lut, size);
}

extern "C" KX_API int kx_fifo_bypass(kx_handle kx, kx_fifo *fifo, kx_fifo_buffer *buffer, int mode)
{
    return KX_FRAME(kx_fifo_bypass, bypass_body, kx, fifo, buffer, mode);
}

extern "C" KX_API int kx_fifo_linkencrypt(kx_handle kx, kx_fifo *fifo, kx_fifo_buffer *buffer,
                                          const void *parameters, int size)
{
    return KX_FRAME(kx_fifo_linkencrypt, linkencrypt_body, kx, fifo, buffer, parameters, size);
}
