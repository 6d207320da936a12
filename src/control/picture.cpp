// Output-side picture processing: look-up tables, the mixer and zoom, text
// overlays and the colour matrix.
#include "control/protocol.h"
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "zaqoem/memory.h"
#include "zaqoem/picture.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <limits>
#include <memory>
#include <new>

namespace kx::control {

namespace {

// ---- look-up tables

using namespace protocol;

// The in-request form's size word announces the whole block, so a driver
// bound by the size sees all its values.
constexpr unsigned kTenBitShift = 6; // 10-bit values to the board's width
// The in-request form carries each value 8 bits higher than the transferred table does, in both
// formats: 1023 becomes 1023 << 14 = 0xFFC000 here, and 1023 << 6 = 0xFFC0 in a transferred table.
constexpr unsigned kInlineTenBitShift = 14;
constexpr unsigned kInlineBoardShift = 8;

constexpr uint32_t selector_of(unsigned command) { return command & KX_LUT_SELECTOR_MASK; }
// The mask stays in place until after the shift, so the result is a small number that known_format
// can compare: 0 for 10-bit values, 1 for values already in the board's width.
constexpr uint32_t format_of(unsigned command) { return (command & KX_LUT_FORMAT_MASK) >> 16; }
constexpr bool known_format(uint32_t format) { return format <= 1; }
constexpr uint32_t source_length(uint32_t selector)
{
    // This is the number of values the caller's table must hold, which can differ from the number
    // of entries the driver reports for the board.
    return selector == KX_LUT_LARGE ? KX_LUT_LARGE_ENTRIES : KX_LUT_ENTRIES;
}

// What the second backend does differently.
struct LutFlavour {
    // When false, entries and source values pair one to one and the board's table may be shorter
    // than the caller's, but not longer.
    bool scaled;             // board entry i takes source entry i / (entries / length)
    bool values_on_activate; // the in-request form sends values for selector 6 too
};
constexpr LutFlavour kDirectLut{true, false};
constexpr LutFlavour kSecondLut{false, true};

// An aligned copy of a table, released with the object.
class TableCopy {
public:
    // False when the memory could not be had.
    bool allocate(uint32_t alignment, uint32_t entries)
    {
        // The extra alignment - 1 bytes cover the worst start address. With alignment 16 and
        // storage at 0x1009, the words start at 0x1010; 7 of the 15 spare bytes are skipped and
        // the table still fits.
        size_t bytes = size_t{alignment} + size_t{4} * entries - 1;
        storage_.reset(new (std::nothrow) uint8_t[bytes]);
        if (!storage_)
            return false;
        auto address = reinterpret_cast<uintptr_t>(storage_.get());
        // Rounding up with a mask works only for a power of two, which load_table checks before it
        // calls allocate.
        auto aligned = (address + alignment - 1) & ~(uintptr_t{alignment} - 1);
        words_ = reinterpret_cast<uint32_t *>(storage_.get() + (aligned - address));
        return true;
    }
    uint32_t *words() const { return words_; }

private:
    std::unique_ptr<uint8_t[]> storage_;
    // Points into storage_, so it is valid only while this object lives, and it stays null until
    // allocate succeeds.
    uint32_t *words_ = nullptr;
};

// Describes one table, fills its board-side copy and transfers it.
int load_table(kx_handle kx, uint32_t word, const int32_t *ptable, LutFlavour flavour)
{
    // The driver answers in the same block, so the address, alignment and entry count are read
    // from it after the send. The transfer depends on all three, which is why each table is
    // described first.
    core::Request<kLutBytes> describe;
    describe[kLutCommand] = word;
    describe[kLutOperation] = kLutDescribe;
    int result = core::send(kx, command::kLut, describe);
    if (result != KX_OK)
        return result;
    const uint32_t address = describe[kLutAddress];
    const uint32_t alignment = describe[kLutAlignment];
    const uint32_t entries = describe[kLutEntries];
    const uint32_t format = format_of(word);
    // This check follows the describe request but precedes any transfer, so an unknown format
    // never changes table memory through this path.
    if (!known_format(format))
        return KX_ERROR_PARAMETER;
    // A table description no transfer can serve is the driver's fault.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 ||
        uint64_t{4} * entries + alignment > std::numeric_limits<int>::max())
        return KX_ERROR_PROGRAM;

    // For the scaled flavour the check below also keeps the factor at 1 or more; with fewer
    // entries than source values it would be 0 and the loop would divide by it.
    const uint32_t length = source_length(selector_of(word));
    // Never read past the caller's table: it holds `length` values.
    if (flavour.scaled ? entries < length : entries > length)
        return KX_ERROR_BUFFERSIZE;
    // With 256 source values and 1024 board entries the factor is 4: entries 0 to 3 take value 0,
    // entries 4 to 7 take value 1, and entry 1023 takes value 255.
    const uint32_t factor = flavour.scaled ? entries / length : 1;
    // An unscaled table counts as identity even when the board has fewer entries, because its
    // first entries are then simply the first source values.
    const bool identity = entries == length || !flavour.scaled;

    // Values already in the board's width go from the caller's table when
    // the board can take it as it is; all else goes through a copy.
    const void *source = ptable;
    TableCopy copy;
    // The power-of-two check above has already excluded an alignment of zero, so the remainder is
    // defined.
    const bool aligned = reinterpret_cast<uintptr_t>(ptable) % alignment == 0;
    if (format == 0 || !aligned || !identity) {
        if (!copy.allocate(alignment, entries))
            return KX_ERROR_MALLOC;
        const unsigned shift = format == 0 ? kTenBitShift : 0;
        for (uint32_t i = 0; i < entries; ++i) {
            // The clamp matters when the entry count is not a multiple of the length. With 600
            // entries and 256 values the factor is 2, so entry 599 would ask for value 299 and
            // gets value 255 instead.
            uint32_t index = std::min(i / factor, length - 1);
            copy.words()[i] = static_cast<uint32_t>(ptable[index]) << shift;
        }
        source = copy.words();
    }
    // The byte count fits an int because of the limit checked above. The cast drops const only to
    // match the parameter type; the direction is to the board. The copy, if one was made, lives
    // until this call has returned.
    return kx_memory_dma(kx, KX_DMA_TO_BOARD, const_cast<void *>(source), address,
                         static_cast<int>(4 * entries), nullptr);
}

// Loads the tables the selector names, then activates them with one further request that carries
// the caller's command unchanged. If a load fails, the function returns before that request, so
// tables already transferred are not activated by this call.
int lut_by_dma(kx_handle kx, unsigned command, const int32_t *ptable, LutFlavour flavour)
{
    const uint32_t selector = selector_of(command);
    // Activation alone moves no values, so ptable may be null here. The format is checked in this
    // branch because load_table, which checks it otherwise, does not run.
    if (selector == KX_LUT_ACTIVATE) {
        if (!known_format(format_of(command)))
            return KX_ERROR_PARAMETER;
    } else {
        if (!ptable)
            return KX_ERROR_PARAMETER;
        const uint32_t all[] = {1, 2, 3};
        std::span<const uint32_t> tables =
            selector == KX_LUT_ALL ? std::span<const uint32_t>(all) : std::span(&selector, 1);
        // For KX_LUT_ALL the same source table is loaded three times, as selectors 1, 2 and 3.
        // Only the selector bits are replaced, so the format and the other command bits reach
        // every describe request.
        for (uint32_t table : tables) {
            int result = load_table(kx, (command & ~KX_LUT_SELECTOR_MASK) | table, ptable, flavour);
            if (result != KX_OK)
                return result;
        }
    }
    core::Request<kLutBytes> activate;
    activate[kLutCommand] = command;
    activate[kLutOperation] = kLutActivate;
    return core::send(kx, command::kLut, activate);
}

// Sends the table as consecutive blocks of kLutInlineChunk values, each asking for activation
// itself, so no closing request follows. The first failing send ends the loop and its result is
// returned; blocks sent before it have already gone out.
int lut_in_requests(kx_handle kx, unsigned command, const int32_t *ptable, LutFlavour flavour)
{
    const uint32_t format = format_of(command);
    if (!known_format(format))
        return KX_ERROR_PARAMETER;
    // With the direct flavour an activate command needs no table and its blocks go out without
    // values. The second flavour fills them in, so it requires ptable for that selector as well.
    const bool values = selector_of(command) != KX_LUT_ACTIVATE || flavour.values_on_activate;
    if (values && !ptable)
        return KX_ERROR_PARAMETER;
    const unsigned shift = format == 0 ? kInlineTenBitShift : kInlineBoardShift;
    int result = KX_OK;
    for (uint32_t offset = 0; offset < KX_LUT_ENTRIES && result == KX_OK;
         offset += kLutInlineChunk) {
        // Offsets run 0, 128, 256 and so on. The reads stay inside the caller's table as long as
        // KX_LUT_ENTRIES is a multiple of the chunk, since a block always carries a full chunk.
        core::Request<kLutInlineBytes> block;
        block[kLutCommand] = command;
        block[kLutInlineOffset] = offset;
        block[kLutInlineCount] = kLutInlineChunk;
        block[kLutInlineActivate] = 1;
        if (values)
            for (uint32_t j = 0; j < kLutInlineChunk; ++j)
                block[kLutInlineFirstValue + j] = static_cast<uint32_t>(ptable[offset + j])
                                                  << shift;
        result = core::send(kx, command::kLutInline, block);
    }
    return result;
}

// Chooses the route by lutid and traces the outcome for both flavours. An unknown lutid sends
// nothing but is still traced with its error.
int lut(kx_handle kx, unsigned command, const int32_t *ptable, unsigned lutid, LutFlavour flavour)
{
    int result;
    switch (lutid) {
    case KX_LUT_BY_DMA: result = lut_by_dma(kx, command, ptable, flavour); break;
    case KX_LUT_IN_REQUEST: result = lut_in_requests(kx, command, ptable, flavour); break;
    default: result = KX_ERROR_PARAMETER; break;
    }
    KX_TRACE(kx, KX_TRACE_SETUP, result, "kx_lut(kx,command=%08x,ptable,lutid=%d) = %s\n", command,
             lutid, diag::text(result));
    return result;
}

// The entry point kx_lut names this body; the flavour is fixed here because the public signature
// has no room for it.
int lut_body(kx_handle kx, unsigned command, const int32_t *ptable, unsigned lutid)
{
    return lut(kx, command, ptable, lutid, kDirectLut);
}

// Reached through the second backend's entry in the registration table below, with the same
// arguments as lut_body.
int lut_second_body(kx_handle kx, unsigned command, const int32_t *ptable, unsigned lutid)
{
    return lut(kx, command, ptable, lutid, kSecondLut);
}

// ---- mixer and zoom

using MixerRequest = core::Request<kMixerBytes>;

// The block is taken by reference because the driver's answer comes back in it; read_mixer_status
// reads its words after this returns.
int mixer(kx_handle kx, MixerRequest &block, uint32_t subcommand)
{
    block[kMixerParts] = subcommand;
    return core::send(kx, command::kMixer, block);
}

// Pairs a word index in the mixer block with the signed value to store there, so each setter can
// list its layout in one place.
struct MixerWord {
    size_t index;
    int value;
};

// A setter: its sub-command with its values at their words.
int mixer_set(kx_handle kx, uint32_t subcommand, std::initializer_list<MixerWord> words)
{
    // The sub-command tells the driver which part the request sets, so a setter fills only the
    // words of its own part.
    MixerRequest block;
    for (const MixerWord &w : words)
        block[w.index] = static_cast<uint32_t>(w.value);
    return mixer(kx, block, subcommand);
}

// The spare argument of the mixer calls is traced but not sent, so its value cannot affect the
// result.
int mixer_input_body(kx_handle kx, int porta, int portb, int portc, int spare)
{
    int result = mixer_set(kx, kMixerInput,
                           {{kMixerPortA, porta}, {kMixerPortB, portb}, {kMixerPortC, portc}});
    KX_TRACE(kx, KX_TRACE_TRANSPORT, result,
             "kx_mixer_input(kx,porta=%d,portb=%d,portc=%d,spare=%d) = %s\n", porta, portb, portc,
             spare, diag::text(result));
    return result;
}

int mixer_mode_body(kx_handle kx, int mode, int param, int start, int end, int nframes, int spare)
{
    // The words are addressed by index, so the order of this list is free; param lands in word 16,
    // well away from the mode in word 8.
    int result = mixer_set(kx, kMixerMode,
                           {{kMixerModeWord, mode},
                            {kMixerParameter, param},
                            {kMixerStart, start},
                            {kMixerEnd, end},
                            {kMixerFrames, nframes}});
    KX_TRACE(kx, KX_TRACE_TRANSPORT, result,
             "kx_mixer_mode(kx,mode=%d,param=%d,start=%d,end=%d,nframes=%d,spare=%d) = %s\n", mode,
             param, start, end, nframes, spare, diag::text(result));
    return result;
}

int mixer_edge_body(kx_handle kx, int edge, int edgeparam, int width, int spare)
{
    int result =
        mixer_set(kx, kMixerEdge,
                  {{kMixerEdgeWord, edge}, {kMixerEdgeParameter, edgeparam}, {kMixerWidth, width}});
    KX_TRACE(kx, KX_TRACE_TRANSPORT, result,
             "kx_mixer_edge(kx,edge=%d,edgeparam=%d,width=%d,spare=%d) = %s\n", edge, edgeparam,
             width, spare, diag::text(result));
    return result;
}

// Zoom is one more part of the mixer command, with its own sub-command bit, and not a command of
// its own.
int zoom_body(kx_handle kx, int xzoom, int yzoom, int xpanning, int ypanning, int flags)
{
    int result = mixer_set(kx, kMixerZoom,
                           {{kZoomX, xzoom},
                            {kZoomY, yzoom},
                            {kPanX, xpanning},
                            {kPanY, ypanning},
                            {kZoomFlags, flags}});
    KX_TRACE(kx, KX_TRACE_TRANSPORT, result,
             "kx_zoom(kx,xzoom=%d,yzoom=%d,xpanning=%d,ypanning=%d,flags=%d) = %s\n", xzoom, yzoom,
             xpanning, ypanning, flags, diag::text(result));
    return result;
}

// Block words of the status answer, in record order from record word 1.
constexpr size_t kMixerStatusWords[] = {
    kMixerModeWord, kMixerParameter,     kMixerActive, kMixerStart, kMixerEnd,   kMixerFrames,
    kMixerEdgeWord, kMixerEdgeParameter, kMixerWidth,  kMixerPortA, kMixerPortB, kMixerPortC,
};
// These follow the twelve mixer words, so they fill record words 13 to 17. The order must match
// the caller's record, not the block, where the flags precede the panning.
constexpr size_t kZoomStatusWords[] = {kZoomX, kZoomY, kPanX, kPanY, kZoomFlags};
// The smallest size above this, 68 bytes, holds record words 0 to 16 and so takes four zoom words
// without the flags; 72 bytes takes all five. A 60-byte record gets none, although two would fit.
constexpr int32_t kZoomStatusAbove = 67;

int read_mixer_status(kx_handle kx, kx_mixer_info *pinfo)
{
    // The caller must set the size before the call, since it decides how much is written. A record
    // that is too short is refused before any request is sent.
    if (!pinfo || pinfo->size < KX_MIXER_INFO_MIN_SIZE)
        return KX_ERROR_PARAMETER;
    MixerRequest block;
    // Sub-command 0 names no part to set, which makes this a pure query. If it fails, the caller's
    // record is left untouched.
    int result = mixer(kx, block, kMixerStatus);
    if (result != KX_OK)
        return result;
    // The record is filled as a plain array of 32-bit words. Word 0 is not written, so the layout
    // has to stay in step with the two status lists above.
    auto *record = reinterpret_cast<int32_t *>(pinfo);
    const int32_t size = pinfo->size;
    size_t index = 1;
    for (size_t word : kMixerStatusWords)
        record[index++] = block.signed_word(word);
    // The zoom words go only as far as the caller's record reaches.
    if (size > kZoomStatusAbove)
        for (size_t word : kZoomStatusWords) {
            // Word index ends at byte 4 * (index + 1), which must lie within the record. The cast
            // cannot turn a negative size into a large one, because size is above 67 here.
            if (static_cast<size_t>(size) < 4 * (index + 1))
                break;
            record[index++] = block.signed_word(word);
        }
    return result;
}

int mixer_status_body(kx_handle kx, kx_mixer_info *pinfo)
{
    int result = read_mixer_status(kx, pinfo);
    KX_TRACE(kx, KX_TRACE_TRANSPORT, result, "kx_mixer_status(kx,*pinfo) = %s\n",
             diag::text(result));
    return result;
}

// ---- overlay

int overlay_body(kx_handle kx, int entry, int xoffset, int yoffset, int xsize, int ysize,
                 unsigned textcolor, unsigned backcolor, int flags, const char *pbuffer)
{
    // Sizes precede offsets in the block although the arguments come the other way round, so each
    // value is stored by its named word.
    core::Request<kOverlayBytes> block;
    block[kOverlayEntry] = static_cast<uint32_t>(entry);
    block[kOverlayXsize] = static_cast<uint32_t>(xsize);
    block[kOverlayYsize] = static_cast<uint32_t>(ysize);
    block[kOverlayXoffset] = static_cast<uint32_t>(xoffset);
    block[kOverlayYoffset] = static_cast<uint32_t>(yoffset);
    block[kOverlayBackColor] = backcolor;
    block[kOverlayTextColor] = textcolor;
    block[kOverlayFlags] = static_cast<uint32_t>(flags);
    // The text field starts at byte 56 and its 256 bytes end exactly at the block's 312, so the
    // limit passed here must not grow without the block. A null pbuffer is replaced before the
    // copy and shows as (NULL) in the trace.
    block.put_text(kOverlayTextOffset, pbuffer ? pbuffer : "", kOverlayTextBytes);
    int result = core::send(kx, command::kOverlay, block);
    KX_TRACE(kx, KX_TRACE_TRANSPORT, result,
             "kx_overlay(kx,entry=%d,xoffset=%d,yoffset=%d,xsize=%d,ysize=%d,textcolor=%08x,"
             "backcolor=%08x,flags=%d,pbuffer='%s') = %s\n",
             entry, xoffset, yoffset, xsize, ysize, textcolor, backcolor, flags,
             pbuffer ? pbuffer : "(NULL)", diag::text(result));
    return result;
}

// ---- colour matrix

const char *matrix_mode_name(unsigned mode)
{
    // Only the low byte selects the name, so a mode with higher bits set is still named in the
    // trace. The cases are generated from the table file, and a value it does not list gives a
    // question mark.
    switch (mode & 0xff) {
#define KX_MATRIX_ROW(value, name)                                                                 \
    case value:                                                                                    \
        return #name;
#include "zaqoem/matrixmodes.def"
#undef KX_MATRIX_ROW
    default: return "?";
    }
}

// The exchange words go both ways whenever the request was sent; a query
// also reads the matrix back.
int matrix_request(kx_handle kx, unsigned matrixmode, kx_colormatrix *pmatrix)
{
    // Tested first, so an obsolete mode fails without a request and without touching the caller's
    // matrix.
    if (matrixmode & KX_MATRIX_OBSOLETE_BIT)
        return KX_ERROR_OBSOLETE;
    // Custom is recognised by the low byte alone, so higher bits may accompany it, whereas the
    // query test further down compares the whole word.
    const bool custom = (matrixmode & 0xff) == KX_MATRIX_CUSTOM;
    if (custom && !pmatrix)
        return KX_ERROR_PARAMETER;
    core::Request<kMatrixBytes> block;
    block[kMatrixMode] = matrixmode;
    // For the modes other than custom the matrix is optional; when it is given, only its exchange
    // words are sent.
    if (pmatrix) {
        block[kMatrixExchange] = static_cast<uint32_t>(pmatrix->exchange[0]);
        block[kMatrixExchange + 1] = static_cast<uint32_t>(pmatrix->exchange[1]);
    }
    if (custom) {
        // The 20 values take words 7 to 26, right up to the exchange pair at word 27, while the
        // extra value sits before them in word 5.
        block[kMatrixContents] = kMatrixValuesSent;
        for (size_t i = 0; i < kMatrixValues; ++i)
            block[kMatrixFirstValue + i] = static_cast<uint32_t>(pmatrix->values[i]);
        block[kMatrixExtra] = static_cast<uint32_t>(pmatrix->extra);
    }
    int result = core::send(kx, command::kMatrix, block);
    // The copy back happens before the result is examined, so a failed send also overwrites the
    // two exchange words. The other fields change only after a successful query.
    if (pmatrix) {
        pmatrix->exchange[0] = block.signed_word(kMatrixExchange);
        pmatrix->exchange[1] = block.signed_word(kMatrixExchange + 1);
    }
    if (matrixmode != KX_MATRIX_QUERY || result != KX_OK)
        return result;
    // A query without a matrix is still sent, and a failure of the send takes precedence over this
    // parameter error.
    if (!pmatrix)
        return KX_ERROR_PARAMETER;
    pmatrix->mode = block.signed_word(kMatrixMode);
    pmatrix->extra = block.signed_word(kMatrixExtra);
    for (size_t i = 0; i < kMatrixValues; ++i)
        pmatrix->values[i] = block.signed_word(kMatrixFirstValue + i);
    return result;
}

int matrix_body(kx_handle kx, unsigned matrixmode, kx_colormatrix *pmatrix)
{
    int result = matrix_request(kx, matrixmode, pmatrix);
    KX_TRACE(kx, KX_TRACE_TRANSPORT, result, "kx_matrix(kx,matrixmode=%d/%s,pmatrix) = %s\n",
             matrixmode, matrix_mode_name(matrixmode), diag::text(result));
    return result;
}

constexpr size_t kMatrixExLastInt = KX_MATRIXEX_WORDS - 1; // the caller's int sent in kMatrixExLast

// In the caller's arrays int 0 is the mode, ints 1 to 36 are the values and the last int travels
// separately. The mode sent comes from the argument; int 0 of pmatrix is not read.
int matrixex_body(kx_handle kx, unsigned mode, const int32_t *pmatrix, int32_t *pquery)
{
    core::Request<kMatrixExBytes> block;
    block[kMatrixExMode] = mode;
    if (pmatrix) {
        // Set only when a matrix is supplied, so a call with a null pmatrix can be used just to
        // read back through pquery. The 36 values occupy words 12 to 47, which fills the 192-byte
        // block to its end.
        block[kMatrixExSet] = 1;
        for (size_t i = 0; i < kMatrixExValues; ++i)
            block[kMatrixExFirstValue + i] = static_cast<uint32_t>(pmatrix[1 + i]);
        block[kMatrixExLast] = static_cast<uint32_t>(pmatrix[kMatrixExLastInt]);
    }
    int result = core::send(kx, command::kMatrixEx, block);
    // On failure pquery keeps its old contents. All of pmatrix has been read before the send, so
    // both pointers may name the same array.
    if (result == KX_OK && pquery) {
        pquery[0] = block.signed_word(kMatrixExMode);
        pquery[kMatrixExLastInt] = block.signed_word(kMatrixExLast);
        for (size_t i = 0; i < kMatrixExValues; ++i)
            pquery[1 + i] = block.signed_word(kMatrixExFirstValue + i);
    }
    // The record addresses are printed as their low 32 bits.
    KX_TRACE(kx, KX_TRACE_TRANSPORT, result, "kx_matrixex(kx,pmatrix=%08x,pquery=%08x) = %s\n",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(pmatrix)),
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(pquery)), diag::text(result));
    return result;
}

// Only kx_lut has a separate entry for the second backend; the other calls register one body for
// both. A call whose behaviour must differ needs a row like the first.
const core::BackendRegistration rows{
    KX_BACKEND_ROW(kx_lut, &core::SecondBackend<lut_second_body>::entry),
    KX_BACKEND_SAME(kx_mixer_input, mixer_input_body),
    KX_BACKEND_SAME(kx_mixer_mode, mixer_mode_body),
    KX_BACKEND_SAME(kx_mixer_edge, mixer_edge_body),
    KX_BACKEND_SAME(kx_mixer_status, mixer_status_body),
    KX_BACKEND_SAME(kx_zoom, zoom_body),
    KX_BACKEND_SAME(kx_overlay, overlay_body),
    KX_BACKEND_SAME(kx_matrix, matrix_body),
    KX_BACKEND_SAME(kx_matrixex, matrixex_body),
};

} // namespace

} // namespace kx::control

using namespace kx::control;

// ptable may be null only for an activate command, and with the in-request form on the second
// backend not even then.
extern "C" KX_API int kx_lut(kx_handle kx, unsigned command, const int32_t *ptable, unsigned lutid)
{
    return KX_FRAME(kx_lut, lut_body, kx, command, ptable, lutid);
}

extern "C" KX_API int kx_mixer_input(kx_handle kx, int porta, int portb, int portc, int spare)
{
    return KX_FRAME(kx_mixer_input, mixer_input_body, kx, porta, portb, portc, spare);
}

extern "C" KX_API int kx_mixer_mode(kx_handle kx, int mode, int param, int start, int end,
                                    int nframes, int spare)
{
    return KX_FRAME(kx_mixer_mode, mixer_mode_body, kx, mode, param, start, end, nframes, spare);
}

extern "C" KX_API int kx_mixer_edge(kx_handle kx, int edge, int edgeparam, int width, int spare)
{
    return KX_FRAME(kx_mixer_edge, mixer_edge_body, kx, edge, edgeparam, width, spare);
}

// The size field of pinfo is an input and must be set before every call; it also decides whether
// zoom words are returned.
extern "C" KX_API int kx_mixer_status(kx_handle kx, kx_mixer_info *pinfo)
{
    return KX_FRAME(kx_mixer_status, mixer_status_body, kx, pinfo);
}

extern "C" KX_API int kx_zoom(kx_handle kx, int xzoom, int yzoom, int xpanning, int ypanning,
                              int flags)
{
    return KX_FRAME(kx_zoom, zoom_body, kx, xzoom, yzoom, xpanning, ypanning, flags);
}

extern "C" KX_API int kx_overlay(kx_handle kx, int entry, int xoffset, int yoffset, int xsize,
                                 int ysize, unsigned textcolor, unsigned backcolor, int flags,
                                 const char *pbuffer)
{
    return KX_FRAME(kx_overlay, overlay_body, kx, entry, xoffset, yoffset, xsize, ysize, textcolor,
                    backcolor, flags, pbuffer);
}

// pmatrix is both input and output: its exchange words are rewritten after any request that was
// sent, so callers should not pass a matrix they need unchanged.
extern "C" KX_API int kx_matrix(kx_handle kx, unsigned matrixmode, kx_colormatrix *pmatrix)
{
    return KX_FRAME(kx_matrix, matrix_body, kx, matrixmode, pmatrix);
}

// Either pointer may be null. One that is given must reach KX_MATRIXEX_WORDS ints, because the
// last of them is read or written.
extern "C" KX_API int kx_matrixex(kx_handle kx, unsigned mode, const int32_t *pmatrix,
                                  int32_t *pquery)
{
    return KX_FRAME(kx_matrixex, matrixex_body, kx, mode, pmatrix, pquery);
}
