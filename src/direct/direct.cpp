// The Direct API: host buffers bound to the buffer indexes of a video jack,
// recorded into or displayed from frame by frame through the board's direct
// service, with the frame parts moved by chunked DMA.
#include "direct/protocol.h"
#include "memory/protocol.h"

#include "core/commands.h"
#include "core/frame.h"
#include "core/protocol.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "stats/stream_stats.h"
#include "zaqoem/direct.h"
#include "zaqoem/memory.h"
#include "zaqoem/options.h"
#include "zaqoem/status.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace kx::direct {

using namespace protocol;

namespace {

// Marks a live record: init_common sets it last, once the record is registered, and free_instance
// clears it.
constexpr uint32_t kMagic = 0xd34d1337;
// Fills a freed record, so that a stale pointer finds neither the magic nor usable addresses in
// it.
constexpr uint8_t kFreedFill = 0xDD;
constexpr int kJackOption = 222;
constexpr int kQueryMaxChunk = 65561;
constexpr size_t kModeBytes = 64;

// Kind word: the binding kind in the low byte, what the instance carries above.
constexpr uint32_t kKindHost = 1, kKindMask = 0xff;
// These bits sit above the kind byte: "ZAQ/VIDEO" gives 0x801, and kind & kKindMask brings back 1.
constexpr uint32_t kKindVideo = 0x800, kKindAudio = 0x400;

constexpr int kFlagField = KX_DIRECT_FLAG_FIELD;
// The flags a record or display call accepts; frame_checks refuses a call with any other bit.
constexpr int kFrameFlags = KX_DIRECT_FRAME_WAIT | KX_DIRECT_FRAME_FIELD1 | KX_DIRECT_FRAME_FIELD2;
constexpr int kFieldFlags = KX_DIRECT_FRAME_FIELD1 | KX_DIRECT_FRAME_FIELD2;
// The caller's info must be larger than this, so 132 bytes or more, before request_frame reads its
// when field.
constexpr int kInfoWhenBytes = 131;
constexpr uint32_t kModeBottomUp = 0x80000000, kModeFrameStorage = 0x40000000;

// Callers hand these records in with their own size field, so the layout is part of the interface
// and must not shift.
static_assert(sizeof(kx_direct_info) == 144 && offsetof(kx_direct_info, when) == 68);
static_assert(offsetof(kx_direct_info, frames) == 16);
static_assert(sizeof(kx_direct_timecode) == KX_DIRECT_TIMECODE_MIN_SIZE);

// What the caller has attached to one buffer index. The pointers stay the caller's: nothing here
// copies or frees what they point to, so it must live until the index is unbound or the instance
// is freed. The timecode record in particular is read at each display and written at each record.
struct Binding {
    bool bound = false;
    bool timecode_bound = false;
    bool anc_bound = false;
    bool audio_bound = false;
    void *addr = nullptr;
    kx_direct_timecode *timecode = nullptr;
    kx_direct_anc_callback anc = nullptr;
    void *audio = nullptr;
    int audio_size = 0;
};

} // namespace

} // namespace kx::direct

// One opened jack. init_common creates it and registers it with the handle, and free_instance
// destroys it. Its settings and geometry are read once at creation, so a later change of the
// jack's storage is not seen by an existing instance.
struct kx_direct_instance {
    // Stays 0 while the instance is being set up, so a half-built record does not pass
    // check_record.
    uint32_t magic = 0;
    uint32_t kind = 0;
    char mode[kx::direct::kModeBytes] = {};
    int jack = 0;
    bool records = false; // odd jacks record, even jacks display
    int flags = 0;
    int buffercount = 0;
    int data = 0;
    bool sync_log = false;
    kx::direct::Binding buffers[KX_DIRECT_BUFFERS];
    int size = 0; // the size last bound, for every index
    kx_storage_info storage{};
    uint32_t ysize = 0; // halved for field instances
    int jack_option = 0;
    uint32_t alignment = 0;
    // The most bytes one DMA request may carry; dma_chunks splits larger transfers.
    uint32_t max_chunk = 0;
    kx::stats::Stream stats;
};

namespace kx::direct {

namespace {

using ServiceRequest = core::Request<kServiceBytes>;

// The record given to a call: NULL -> 227; not live on this handle or a
// wrong magic -> 228.
int check_record(kx_handle kx, kx_direct_handle direct)
{
    if (!direct)
        return KX_ERROR_DIRECT_NULL;
    // The list is asked first because it only compares the pointer. Reading the magic of a pointer
    // that is not in the list could touch freed memory.
    if (!kx->direct_records.contains(direct) || direct->magic != kMagic)
        return KX_ERROR_DIRECT_INVALID;
    return KX_OK;
}

int check_index(kx_direct_handle direct, int index)
{
    // init_common keeps buffercount between 0 and KX_DIRECT_BUFFERS, so an index that passes here
    // is inside the buffers array. An instance made with a count of 0 refuses every index.
    return index < 0 || index >= direct->buffercount ? KX_ERROR_DIRECT_BUFFER_INDEX : KX_OK;
}

// The jack for a trace line, or -1 when the record is not valid. It repeats the record check, so
// the trace can use it even after a call failed on a bad pointer.
int jack_of(kx_handle kx, kx_direct_handle direct)
{
    return check_record(kx, direct) == KX_OK ? direct->jack : -1;
}

// "ZAQ", "ZAQ/VIDEO" or "ZAQ/AUDIO": the kind word, or the refusal.
int parse_mode(std::string_view mode, uint32_t &kind)
{
    // substr on a shorter text gives just what is there, so "ZA" or an empty mode fails the
    // comparison rather than running past the end.
    if (mode.substr(0, 3) != "ZAQ")
        return KX_ERROR_PARAMETER;
    kind = kKindHost;
    std::string_view rest = mode.substr(3);
    // Only a slash introduces a word; "ZAQ" followed by anything else, or by nothing, means video.
    if (rest.empty() || rest[0] != '/') {
        kind |= kKindVideo;
        return KX_OK;
    }
    // The word ends at the next slash or at the end of the text: "ZAQ/VIDEO/0" yields "VIDEO", and
    // what follows is ignored.
    std::string_view word =
        rest.substr(1, rest.find('/', 1) == std::string_view::npos ? std::string_view::npos
                                                                   : rest.find('/', 1) - 1);
    if (word == "VIDEO")
        kind |= kKindVideo;
    else if (word == "AUDIO")
        kind |= kKindAudio;
    else
        return KX_ERROR_PARAMETER;
    // Audio is recognised but refused, so a caller can tell it apart from a misspelt word, which
    // gives KX_ERROR_PARAMETER.
    return kind & kKindAudio ? KX_ERROR_NOTIMPLEMENTED : KX_OK;
}

// The jack's storage geometry, the DMA alignment and the largest chunk.
int read_geometry(kx_handle kx, kx_direct_instance *direct)
{
    int result = kx_storage_status(kx, direct->jack, nullptr, &direct->storage,
                                   sizeof direct->storage, KX_STORAGE_JACK);
    if (result != KX_OK)
        return result;
    const uint32_t mode = direct->storage.mode;
    const bool field = direct->flags & kFlagField;
    // A field instance handles one field at a time, so a frame of 1080 lines gives 540 here.
    direct->ysize = field ? direct->storage.ysize / 2 : direct->storage.ysize;
    // Bottom-up storage is refused for every instance, frame storage only for field instances.
    if ((mode & kModeBottomUp) || ((mode & kModeFrameStorage) && field))
        return KX_ERROR_DIRECT_STORAGEMODE_INVALID;
    // An alignment of 0 becomes 1, because the alignment checks divide by it.
    direct->alignment = direct->storage.dmaalignment ? direct->storage.dmaalignment : 1;
    // Without a usable answer from the board, the limit is the largest multiple of a power-of-two
    // alignment below 2 GiB: 4096 gives 0x7FFFF000, and 1 gives 0x7FFFFFFF. Full chunks then keep
    // the following ones aligned.
    int chunk = 0;
    if (kx_query(kx, kQueryMaxChunk, 0, &chunk) == KX_OK && chunk > 0)
        direct->max_chunk = static_cast<uint32_t>(chunk);
    else
        direct->max_chunk = (0u - direct->alignment) & 0x7FFFFFFF;
    return KX_OK;
}

// The new instance's mode, jack, settings and geometry.
int set_up(kx_handle kx, kx_direct_instance *direct, const char *mode, int jack, int buffercount,
           int flags, int data)
{
    // The jack is checked before anything else uses it; init_common later indexes the handle's
    // lock table with it.
    if (jack < 0 || jack >= core::kJacks)
        return KX_ERROR_JACK_INVALID;
    if (int result = parse_mode(mode, direct->kind); result != KX_OK)
        return result;
    // The array starts out zeroed and its last byte is not written, so a mode longer than 63
    // characters is cut but still terminated.
    std::strncpy(direct->mode, mode, sizeof direct->mode - 1);
    // The option's value is kept for the board's sake; a board without it
    // leaves 0.
    kx_jack_option_get(kx, jack, kJackOption, &direct->jack_option);
    direct->jack = jack;
    direct->records = jack & 1;
    direct->flags = flags;
    direct->buffercount = buffercount;
    direct->data = data;
    direct->sync_log = std::getenv("ZAQ_DIRECT_ENABLE_SYNC_LOG") != nullptr;
    // The geometry comes last because it reads the jack and the flags stored above.
    return read_geometry(kx, direct);
}

// Creates an instance for both init calls. On a bad argument the caller's pointer is left alone;
// after that it is NULL until everything has succeeded, so a failure never leaves a pointer to a
// deleted record.
int init_common(kx_handle kx, kx_direct_handle *pdirect, const char *mode, int jack,
                int buffercount, int flags, int data)
{
    if (!pdirect || !mode || buffercount < 0 || buffercount > KX_DIRECT_BUFFERS)
        return KX_ERROR_PARAMETER;
    *pdirect = nullptr;
    auto *direct = new (std::nothrow) kx_direct_instance;
    if (!direct)
        return KX_ERROR_MALLOC;
    if (int result = set_up(kx, direct, mode, jack, buffercount, flags, data); result != KX_OK) {
        delete direct;
        return result;
    }
    // The record list is given plain pointers, so it also needs a function that knows the real
    // type to delete one.
    auto release = [](void *record) { delete static_cast<kx_direct_instance *>(record); };
    // Until this succeeds the instance belongs to this function; from then on it belongs to the
    // handle's list.
    if (!kx->direct_records.add(direct, release)) {
        delete direct;
        return KX_ERROR_MALLOC;
    }
    direct->stats.begin(KX_STREAM_DIRECT, jack, direct->records, buffercount);
    // The magic is set only after registration and the start of the statistics, which completes
    // the record for check_record.
    direct->magic = kMagic;
    // The jack's slot counts instances, so several can share a jack. While the count is 0 the
    // transport answers Direct requests for this jack with KX_ERROR_DIRECT_CLOSED.
    __atomic_add_fetch(&kx->direct[jack].in_use, 1, __ATOMIC_ACQ_REL);
    *pdirect = direct;
    return KX_OK;
}

// Keeps a null mode out of the trace's %s, which must not be given a null pointer.
const char *mode_text(const char *mode) { return mode ? mode : "(NULL)"; }

int init_body(kx_handle kx, kx_direct_handle *pdirect, const char *mode, int jack, int buffercount,
              int flags)
{
    int result = init_common(kx, pdirect, mode, jack, buffercount, flags, 0);
    KX_TRACE(kx, KX_TRACE_DIRECT, result,
             "kx_direct_init(mode:%s,jack:%d,buffercount:%d,flags:0x%x) = %s\n", mode_text(mode),
             jack, buffercount, static_cast<unsigned>(flags), diag::text(result));
    return result;
}

// Differs from init_body in the data value, which the plain call sets to 0, and in the trace line.
int initex_body(kx_handle kx, kx_direct_handle *pdirect, const char *mode, int jack,
                int buffercount, int flags, int data)
{
    int result = init_common(kx, pdirect, mode, jack, buffercount, flags, data);
    KX_TRACE(kx, KX_TRACE_DIRECT, result,
             "kx_direct_initex(mode:%s,jack:%d,buffercount:%d,flags:0x%x,data:0x%x) = %s\n",
             mode_text(mode), jack, buffercount, static_cast<unsigned>(flags),
             static_cast<unsigned>(data), diag::text(result));
    return result;
}

// Starts every request of the direct service. The jack word must be right even where the driver's
// answer would not depend on it, since the transport picks the lock slot from it.
ServiceRequest service_request(kx_direct_handle direct, uint32_t sub)
{
    ServiceRequest block;
    block[kJackWord] = static_cast<uint32_t>(direct->jack);
    block[kSubWord] = sub;
    return block;
}

// A service request naming one of the jack's frames: the buffer index and
// the board's slot of the frame.
ServiceRequest slot_request(kx_direct_handle direct, uint32_t sub, int index, uint32_t slot)
{
    ServiceRequest block = service_request(direct, sub);
    block[frame::kIndex] = static_cast<uint32_t>(index);
    block[frame::kSlot] = slot;
    return block;
}

// Stops the jack's service and frees the record, whatever the stop answered.
int free_instance(kx_handle kx, kx_direct_handle direct)
{
    if (int result = check_record(kx, direct); result != KX_OK)
        return result;
    // The record leaves the list first, so that later calls with this pointer fail check_record
    // while the stop is under way.
    kx->direct_records.remove(direct);
    // The stop must be sent before the count below is lowered: with the last instance gone the
    // transport would refuse the request as closed.
    ServiceRequest block = service_request(direct, kStop);
    const int result = core::send(kx, command::kDirect, block);
    __atomic_sub_fetch(&kx->direct[direct->jack].in_use, 1, __ATOMIC_ACQ_REL);
    direct->magic = 0;
    // The destructor is run by hand so that the memory can be filled before it is released. The
    // raw operator delete then frees it without destroying the object a second time.
    direct->~kx_direct_instance();
    std::memset(static_cast<void *>(direct), kFreedFill, sizeof *direct);
    ::operator delete(direct);
    return result;
}

int free_body(kx_handle kx, kx_direct_handle direct)
{
    // The jack is fetched before the free, since afterwards the pointer no longer leads to a
    // record.
    const int jack = jack_of(kx, direct);
    const int result = free_instance(kx, direct);
    KX_TRACE(kx, KX_TRACE_DIRECT, result, "kx_direct_free(jack:%d) = %s\n", jack,
             diag::text(result));
    return result;
}

// The record and index checks of the binding calls.
int check_binding(kx_handle kx, kx_direct_handle direct, int index)
{
    int result = check_record(kx, direct);
    return result == KX_OK ? check_index(direct, index) : result;
}

bool aligned(uint64_t value, uint32_t alignment) { return value % alignment == 0; }

// Bound memory starts and ends on the instance's DMA alignment.
bool aligned_memory(kx_direct_handle direct, const void *addr, int size)
{
    // Both binding calls reject sizes below 1 before coming here, so the cast does not change the
    // value. With an alignment of 4096 a size of 8192 passes and 8000 does not.
    return aligned(reinterpret_cast<uintptr_t>(addr), direct->alignment) &&
           aligned(static_cast<uint32_t>(size), direct->alignment);
}

// Attaches the picture buffer by storing its address; no request is sent and the memory is not
// touched. The order of the checks decides which error a call with several faults gets: record,
// index, address, size, earlier binding, alignment.
int bind_buffer(kx_handle kx, kx_direct_handle direct, int index, void *addr, int size)
{
    if (int result = check_binding(kx, direct, index); result != KX_OK)
        return result;
    Binding &b = direct->buffers[index];
    if (!addr)
        return KX_ERROR_BUFFER_NULL;
    if (size < 1)
        return KX_ERROR_BUFFERSIZE;
    // A bound index has to be unbound before it can take another buffer, even the same one.
    if (b.bound)
        return KX_ERROR_DIRECT_BUFFER_ALREADY_BOUND;
    if (!aligned_memory(direct, addr, size))
        return KX_ERROR_BUFFER_NOTALIGNED;
    b.bound = true;
    b.addr = addr;
    direct->size = size;
    return KX_OK;
}

int bind_buffer_body(kx_handle kx, kx_direct_handle direct, int index, void *addr, int size)
{
    const int result = bind_buffer(kx, direct, index, addr, size);
    KX_TRACE(kx, KX_TRACE_DIRECT, result,
             "kx_direct_bind_buffer(jack:%d,bufferindex:%d,addr:%p,size:%d) = %s\n",
             jack_of(kx, direct), index, addr, size, diag::text(result));
    return result;
}

// A record smaller than the timecode record is accepted and left unbound.
int bind_timecode(kx_handle kx, kx_direct_handle direct, int index, kx_direct_timecode *ptc)
{
    if (int result = check_binding(kx, direct, index); result != KX_OK)
        return result;
    Binding &b = direct->buffers[index];
    if (!ptc)
        return KX_ERROR_BUFFER_NULL;
    if (b.timecode_bound)
        return KX_ERROR_DIRECT_TIMECODE_ALREADY_BOUND;
    // After a record that was too small, the index still counts as free and a later call can bind
    // a larger one.
    if (ptc->size >= KX_DIRECT_TIMECODE_MIN_SIZE) {
        b.timecode_bound = true;
        b.timecode = ptc;
    }
    return KX_OK;
}

int bind_timecode_body(kx_handle kx, kx_direct_handle direct, int index, kx_direct_timecode *ptc)
{
    const int result = bind_timecode(kx, direct, index, ptc);
    KX_TRACE(kx, KX_TRACE_DIRECT, result,
             "kx_direct_bind_timecode(jack:%d,bufferindex:%d,ptc:%p) = %s\n", jack_of(kx, direct),
             index, static_cast<void *>(ptc), diag::text(result));
    return result;
}

int bind_anc(kx_handle kx, kx_direct_handle direct, int index, kx_direct_anc_callback cb)
{
    if (int result = check_binding(kx, direct, index); result != KX_OK)
        return result;
    Binding &b = direct->buffers[index];
    if (!cb)
        return KX_ERROR_BUFFER_NULL;
    // The callback bound here is called by request_frame for each frame of this index.
    if (b.anc_bound)
        return KX_ERROR_DIRECT_ANC_ALREADY_BOUND;
    b.anc_bound = true;
    b.anc = cb;
    return KX_OK;
}

int bind_anc_body(kx_handle kx, kx_direct_handle direct, int index, kx_direct_anc_callback cb)
{
    const int result = bind_anc(kx, direct, index, cb);
    KX_TRACE(kx, KX_TRACE_DIRECT, result,
             "kx_direct_bind_anc_callback(jack:%d,bufferindex:%d,cb:%p) = %s\n",
             jack_of(kx, direct), index, reinterpret_cast<void *>(cb), diag::text(result));
    return result;
}

int bind_audio(kx_handle kx, kx_direct_handle direct, int index, void *addr, int size)
{
    if (int result = check_binding(kx, direct, index); result != KX_OK)
        return result;
    // The channel count comes from the storage read at creation; without audio there is no part
    // for move_audio to transfer.
    if (direct->storage.audiochannels == 0)
        return KX_ERROR_TRANSFER_NOAUDIO;
    if (!addr)
        return KX_ERROR_BUFFER_NULL;
    if (size < 1)
        return KX_ERROR_BUFFERSIZE;
    if (!aligned_memory(direct, addr, size))
        return KX_ERROR_BUFFER_NOTALIGNED;
    // Unlike the other bindings, an audio buffer may be bound again, and the new address and size
    // replace the old ones.
    Binding &b = direct->buffers[index];
    b.audio_bound = true;
    b.audio = addr;
    b.audio_size = size;
    return KX_OK;
}

int bind_audio_body(kx_handle kx, kx_direct_handle direct, int index, void *addr, int size)
{
    const int result = bind_audio(kx, direct, index, addr, size);
    KX_TRACE(kx, KX_TRACE_DIRECT, result,
             "kx_direct_bind_audio(jack:%d,bufferindex:%d,addr:%p,size:%d) = %s\n",
             jack_of(kx, direct), index, addr, size, diag::text(result));
    return result;
}

int unbind(kx_handle kx, kx_direct_handle direct, int index)
{
    if (int result = check_binding(kx, direct, index); result != KX_OK)
        return result;
    // Only the picture buffer decides whether an index counts as bound; a timecode, callback or
    // audio buffer alone does not.
    if (!direct->buffers[index].bound)
        return KX_ERROR_DIRECT_BUFFER_NOT_BOUND;
    // A fresh Binding drops the timecode, the callback and the audio buffer along with the picture
    // buffer, so all of them must be bound again afterwards.
    direct->buffers[index] = Binding{};
    return KX_OK;
}

int unbind_body(kx_handle kx, kx_direct_handle direct, int index)
{
    const int result = unbind(kx, direct, index);
    KX_TRACE(kx, KX_TRACE_DIRECT, result, "kx_direct_unbind(jack:%d,bufferindex:%d) = %s\n",
             jack_of(kx, direct), index, diag::text(result));
    return result;
}

// ---- the chunked DMA -------------------------------------------------------

namespace dma_request = memory::protocol::dma_request;

// The handle's DMA-alternation flag is never set: one engine per direction.
uint32_t engine(bool to_host)
{
    return (to_host ? dma_request::kEngineToHost : dma_request::kEngineToBoard)
           << dma_request::kEngineShift;
}

// Builds one DMA request in raw memory: the caller's overlapped record or a block on the stack.
void fill_chunk(uint32_t *block, bool to_host, uint64_t host, uint32_t offset, uint32_t size,
                bool more)
{
    // Neither kind of memory is prepared as a request, so the block is cleared and then given the
    // size and marker by hand. transport_post refuses a block without the marker and passes the
    // size to the driver.
    std::memset(block, 0, dma_request::kBytes);
    block[core::protocol::kSizeWord] = dma_request::kBytes;
    block[core::protocol::kKeyWord] = KX_BLOCK_MARKER;
    // The host address is split into two words: 0x123456000 becomes 0x23456000 and 1.
    block[dma_request::kHostLow] = static_cast<uint32_t>(host);
    block[dma_request::kHostHigh] = static_cast<uint32_t>(host >> 32);
    block[dma_request::kSize] = size;
    block[dma_request::kToHost] = to_host ? 1 : 0;
    block[dma_request::kForm] = kDmaChunk | (more ? kDmaMoreChunks : 0);
    block[dma_request::kOffset] = offset;
    block[dma_request::kEngine] = engine(to_host);
}

// Moves memory in chunks of at most the instance's limit. With poverlapped the chunks are only
// started and the caller completes each one; without it each chunk is finished before the next
// begins. poverlapped and presults, where given, need one entry per chunk. A size of 0 sends
// nothing and returns KX_OK.
int dma_chunks(kx_handle kx, kx_direct_handle direct, int bcard2host, void *memoryaddr,
               unsigned offsetl, int memorysize, kx_overlapped_record *poverlapped, int *presults,
               int *pchunks)
{
    if (memorysize < 0)
        return KX_ERROR_PARAMETER;
    const bool to_host = bcard2host != 0;
    // A limit of 0 would produce empty chunks that make no progress, so it is replaced by the
    // largest positive int.
    const uint32_t chunk_limit = direct->max_chunk ? direct->max_chunk : 0x7FFFFFFF;
    uint64_t host = reinterpret_cast<uintptr_t>(memoryaddr);
    uint32_t offset = offsetl;
    uint32_t left = static_cast<uint32_t>(memorysize);
    int result = KX_OK;
    unsigned chunks = 0;
    while (left > 0 && chunks < kMaxChunks) {
        const uint32_t size = left < chunk_limit ? left : chunk_limit;
        // Tells the driver that another chunk follows. With a limit of 4096, 10000 bytes go as
        // 4096, 4096 and 1808, and the first two carry the flag, as long as kMaxChunks allows
        // three.
        const bool more = left > size && chunks + 1 < kMaxChunks;
        int chunk_result;
        if (poverlapped) {
            // The request block lies in the caller's record, not on this stack, because it must
            // outlive this call while the chunk is pending.
            kx_overlapped_record &record = poverlapped[chunks];
            fill_chunk(record.temp, to_host, host, offset, size, more);
            chunk_result = tq_driver_post(kx, static_cast<int>(command::kDma), record.temp,
                                          &record.overlapped);
        } else {
            // Each direction has its own slot, so a read to the host and a write to the board can
            // run at the same time.
            core::LockSlot &slot = to_host ? kx->read : kx->write;
            uint32_t block[dma_request::kBytes / 4];
            fill_chunk(block, to_host, host, offset, size, more);
            // The lock is held from the post until the ready has returned, as both use the slot's
            // single overlapped record. Passing that record also keeps transport_post from taking
            // the general lock.
            platform::CriticalSectionGuard guard(slot.lock);
            int posted =
                tq_driver_post(kx, static_cast<int>(command::kDma), block, &slot.overlapped);
            // The ready waits for a pending chunk, so the block on the stack is no longer in use
            // when this scope ends.
            chunk_result = tq_driver_ready(kx, block, &slot.overlapped, posted);
        }
        if (presults)
            presults[chunks] = chunk_result;
        // The failing chunk is counted too, so the count covers every result written to presults.
        ++chunks;
        // The call returns the result of the last chunk it sent; the earlier ones show only in
        // presults.
        result = chunk_result;
        // KX_ACTIVE is no failure here: it is what a chunk started on the caller's own record
        // answers while pending.
        if (chunk_result != KX_OK && chunk_result != KX_ACTIVE)
            break;
        host += size;
        offset += size;
        left -= size;
    }
    if (pchunks)
        *pchunks = static_cast<int>(chunks);
    return result;
}

int dma(kx_handle kx, kx_direct_handle direct, int bcard2host, void *memoryaddr, unsigned offsetl,
        int memorysize, kx_overlapped_record *poverlapped, int *presults, int &chunks)
{
    if (int result = check_record(kx, direct); result != KX_OK)
        return result;
    return dma_chunks(kx, direct, bcard2host, memoryaddr, offsetl, memorysize, poverlapped,
                      presults, &chunks);
}

// The chunk count is written on every path.
int dma_body(kx_handle kx, kx_direct_handle direct, int bcard2host, void *memoryaddr,
             unsigned offsetl, int memorysize, kx_overlapped_record *poverlapped, int *presults,
             int *pchunks)
{
    // Starts at 0, which is what the caller sees when the record check or the size check stops the
    // call.
    int chunks = 0;
    const int result =
        dma(kx, direct, bcard2host, memoryaddr, offsetl, memorysize, poverlapped, presults, chunks);
    if (pchunks)
        *pchunks = chunks;
    KX_TRACE(kx, KX_TRACE_DIRECT, result,
             "kx_direct_dma(kx,bcard2host=%d,memoryaddr=%p,offsetl=%08x,memorysize=%d,...,"
             "chunk=%d) = %s\n",
             bcard2host, memoryaddr, offsetl, memorysize, chunks, diag::text(result));
    return result;
}

// ---- record and display ------------------------------------------------------

// The sizes of the frame's two parts as this instance stores it: one part
// for frame storage and field instances.
void frame_sizes(kx_direct_handle direct, uint32_t &size1, uint32_t &size2)
{
    // A second size of 0 is how exchange_frame later recognises a one-part frame.
    const bool one_part = direct->storage.storagefields == 1 || (direct->flags & kFlagField);
    size1 = direct->storage.fieldsize[0];
    size2 = one_part ? 0 : direct->storage.fieldsize[1];
}

// Checks a frame call against the instance before anything is sent. It expects the record and
// index to have passed check_binding.
int frame_checks(kx_direct_handle direct, int index, int flags, bool record)
{
    // The jack's direction is fixed, so recording on an even jack or displaying on an odd one is
    // refused.
    if (record != direct->records)
        return KX_ERROR_WRONGMODE;
    if (!direct->buffers[index].bound)
        return KX_ERROR_DIRECT_BUFFER_NOT_BOUND;
    if (flags & ~kFrameFlags)
        return KX_ERROR_PARAMETER;
    // Choosing a field makes sense only for a field instance, and then for one field at a time.
    // Giving neither flag is allowed.
    if (flags & kFieldFlags) {
        if (!(direct->flags & kFlagField))
            return KX_ERROR_WRONGMODE;
        if ((flags & kFieldFlags) == kFieldFlags)
            return KX_ERROR_PARAMETER;
    }
    // bind_buffer accepts no null address and no size below 1, so a bound buffer fails here only
    // if the instance's own state is inconsistent.
    if ((direct->kind & kKindMask) == kKindHost &&
        (!direct->buffers[index].addr || direct->size <= 0))
        return KX_ERROR_PROGRAM;
    return KX_OK;
}

int transfer(kx_handle kx, kx_direct_handle direct, bool record, uint8_t *host, uint32_t offset,
             uint32_t size)
{
    // An absent part has size 0 and counts as moved. With no overlapped records the chunks run to
    // their end, so the host memory is ready when this returns.
    return size ? dma_chunks(kx, direct, record ? 1 : 0, host, offset, static_cast<int>(size),
                             nullptr, nullptr, nullptr)
                : KX_OK;
}

// A frame moved: a displayed one is late when the board had reached its
// tick by the time it came back, a recorded one when a frame tick had passed
// since its capture by the time it was handed out.
void note_frame(kx_direct_handle direct, bool record, const ServiceRequest &frame,
                const ServiceRequest &commit)
{
    // A recorded frame with vinterlace 2 and tick 100 is late from clock 102 on; a displayed one
    // with tick 100 is late from 100. The recorded frame uses the clock of the frame request, the
    // displayed one that of the commit, which came after the transfer.
    const uint32_t tick = frame[frame::kTick];
    const uint32_t fields = direct->storage.vinterlace > 1 ? direct->storage.vinterlace : 1;
    const uint32_t now = record ? frame[frame::kNow] : commit[frame::kNow];
    const bool late = stats::at_or_after(now, record ? tick + fields : tick);
    direct->stats.update([&](kx_stream_stats &s) {
        ++s.frames;
        s.late += late;
        s.tick = now;
    });
}

// Asks the board for the next frame of the buffer: its slot, tick and
// clock (into the caller's info) and, when displayed, the bound timecode.
int request_frame(kx_handle kx, kx_direct_handle direct, int index, int flags,
                  kx_direct_info *pinfo, bool record, ServiceRequest &frame)
{
    const Binding &b = direct->buffers[index];
    uint32_t size1, size2;
    frame_sizes(direct, size1, size2);
    frame = service_request(direct, kFrame);
    frame[frame::kIndex] = static_cast<uint32_t>(index);
    frame[frame::kFlags] = static_cast<uint32_t>(flags);
    // The size field tells how much of the record the caller really has, so when is read only if
    // the record is large enough.
    if (pinfo && pinfo->size > kInfoWhenBytes)
        frame[frame::kWhen] = static_cast<uint32_t>(pinfo->when);
    frame[frame::kSize1] = size1;
    frame[frame::kSize2] = size2;
    frame[frame::kXsize] = direct->storage.xsize;
    frame[frame::kYsize] = direct->ysize;
    frame[frame::kMode] = direct->storage.mode;
    // A displayed frame takes its timecode along in the request. A recorded one gets it the other
    // way, in exchange_frame, once the frame has been committed.
    if (!record && b.timecode_bound)
        frame[frame::kTimecode] = b.timecode->ltc;
    if (int result = core::send(kx, command::kDirect, frame); result != KX_OK)
        return result;
    // The fields carry other values here than after a status call: dropped holds the frame's tick,
    // and available and tick hold the high and low words of the clock.
    if (pinfo) {
        pinfo->dropped = frame.signed_word(frame::kTick);
        pinfo->available = frame.signed_word(frame::kClockHigh);
        pinfo->tick = frame.signed_word(frame::kClockLow);
    }
    // The callback runs on the caller's thread, with the frame's tick, before the picture is
    // transferred. A slow one therefore delays the frame.
    if (b.anc_bound)
        b.anc(direct, index, frame.signed_word(frame::kTick));
    return KX_OK;
}

// The frame's picture parts between the bound buffer and the board; the
// second part only where the instance stores two.
int move_picture(kx_handle kx, kx_direct_handle direct, const Binding &b, bool record,
                 const ServiceRequest &parts, bool two_parts, uint64_t &moved)
{
    // The part sizes come from the board's answer, so they are checked against the bound size
    // before any transfer.
    const uint32_t part1 = parts[parts::kSize1];
    const uint32_t part2 = two_parts ? parts[parts::kSize2] : 0;
    // The sum is made in 64 bits, since two 32-bit sizes could wrap around and seem to fit.
    if (static_cast<uint64_t>(direct->size) < uint64_t{part1} + part2)
        return KX_ERROR_BUFFERSIZE;
    auto *host = static_cast<uint8_t *>(b.addr);
    if (int result = transfer(kx, direct, record, host, parts[parts::kOffset1], part1);
        result != KX_OK)
        return result;
    // The second part follows the first without a gap in host memory, whatever the distance
    // between their offsets on the board.
    if (int result = transfer(kx, direct, record, host + part1, parts[parts::kOffset2], part2);
        result != KX_OK)
        return result;
    moved = uint64_t{part1} + part2;
    return KX_OK;
}

// The frame's audio part, cut to the bound audio buffer.
int move_audio(kx_handle kx, kx_direct_handle direct, const Binding &b, bool record, int index,
               uint32_t slot, uint64_t &moved)
{
    ServiceRequest audio = slot_request(direct, kAudio, index, slot);
    if (int result = core::send(kx, command::kDirect, audio); result != KX_OK)
        return result;
    // If the board has 8000 bytes of audio and the buffer holds 4096, only the first 4096 are
    // moved. bind_audio refuses sizes below 1, so the cast keeps the value.
    const uint32_t bytes = std::min(audio[parts::kSize1], static_cast<uint32_t>(b.audio_size));
    auto *host = static_cast<uint8_t *>(b.audio);
    if (int result = transfer(kx, direct, record, host, audio[parts::kOffset1], bytes);
        result != KX_OK)
        return result;
    // Added to the picture's bytes, so the statistics see one total for the frame.
    moved += bytes;
    return KX_OK;
}

// Moves the frame in `slot`: where its parts are, the picture, the bound
// audio; the bytes and time of the DMA go to the statistics.
int move_frame(kx_handle kx, kx_direct_handle direct, int index, bool record, uint32_t slot,
               bool two_parts)
{
    const Binding &b = direct->buffers[index];
    ServiceRequest parts = slot_request(direct, kParts, index, slot);
    if (int result = core::send(kx, command::kDirect, parts); result != KX_OK)
        return result;
    // The timer starts once the parts are known, so that request is not counted as DMA time.
    const stats::DmaTimer timer;
    uint64_t moved = 0;
    if (int result = move_picture(kx, direct, b, record, parts, two_parts, moved); result != KX_OK)
        return result;
    // A failure in the audio fails the whole frame, although its picture has already been moved.
    if (b.audio_bound)
        if (int result = move_audio(kx, direct, b, record, index, slot, moved); result != KX_OK)
            return result;
    direct->stats.add_dma(moved, timer.elapsed());
    return KX_OK;
}

// The whole path of one frame: check the call, ask the board for a frame, move its parts, give the
// slot back with a commit. Record and display differ in the direction of the transfer, the
// handling of the timecode and the lateness rule.
int exchange_frame(kx_handle kx, kx_direct_handle direct, int index, int flags,
                   kx_direct_info *pinfo, bool record)
{
    if (int result = check_binding(kx, direct, index); result != KX_OK)
        return result;
    if (int result = frame_checks(direct, index, flags, record); result != KX_OK)
        return result;
    ServiceRequest frame;
    // A failed request has given no slot to return, so there is nothing to commit.
    if (int result = request_frame(kx, direct, index, flags, pinfo, record, frame); result != KX_OK)
        return result;
    uint32_t size1, size2;
    frame_sizes(direct, size1, size2);
    // The board's slot number ties the following requests to this frame; the buffer index alone
    // does not name it.
    const uint32_t slot = frame[frame::kSlot];
    const int moved = move_frame(kx, direct, index, record, slot, size2 != 0);
    // The frame goes back to the board whatever happened: played when the
    // transfer succeeded, dropped otherwise.
    ServiceRequest commit = slot_request(direct, kCommit, index, slot);
    commit[frame::kFlags] = moved == KX_OK ? 1 : 0;
    const int committed = core::send(kx, command::kDirect, commit);
    // The transfer's error is the cause and comes before whatever the commit answered.
    if (moved != KX_OK)
        return moved;
    if (committed != KX_OK)
        return committed;
    const Binding &b = direct->buffers[index];
    // The caller's timecode record changes only after both the transfer and the commit have
    // succeeded.
    if (record && b.timecode_bound)
        b.timecode->ltc = frame[frame::kTimecode];
    // Failed frames never get here, so the frame count holds completed frames only.
    note_frame(direct, record, frame, commit);
    return KX_OK;
}

int record_body(kx_handle kx, kx_direct_handle direct, int index, int flags, kx_direct_info *pinfo)
{
    const int result = exchange_frame(kx, direct, index, flags, pinfo, true);
    KX_TRACE(kx, KX_TRACE_DIRECT, result,
             "kx_direct_record(jack:%d,bufferindex:%d,flags:0x%x) = %s\n", jack_of(kx, direct),
             index, static_cast<unsigned>(flags), diag::text(result));
    return result;
}

int display_body(kx_handle kx, kx_direct_handle direct, int index, int flags, kx_direct_info *pinfo)
{
    const int result = exchange_frame(kx, direct, index, flags, pinfo, false);
    KX_TRACE(kx, KX_TRACE_DIRECT, result,
             "kx_direct_display(jack:%d,bufferindex:%d,flags:0x%x) = %s\n", jack_of(kx, direct),
             index, static_cast<unsigned>(flags), diag::text(result));
    return result;
}

int sync(kx_handle kx, kx_direct_handle direct, int index, int flags)
{
    if (int result = check_binding(kx, direct, index); result != KX_OK)
        return result;
    if (flags & ~KX_DIRECT_SYNC_WAIT)
        return KX_ERROR_PARAMETER;
    const uint32_t kind = direct->kind & kKindMask;
    // Instances bound to host memory get this answer for any valid index, as their frames are
    // already transferred when record or display returns.
    if (kind == kKindHost)
        return KX_ERROR_DIRECT_BUFFER_SYNC;
    return kind == 2 || kind == 3 ? KX_OK : KX_ERROR_PROGRAM;
}

int sync_body(kx_handle kx, kx_direct_handle direct, int index, int flags)
{
    const int result = sync(kx, direct, index, flags);
    KX_TRACE(kx, KX_TRACE_DIRECT, result, "kx_direct_sync(jack:%d,bufferindex:%d) = %s\n",
             jack_of(kx, direct), index, diag::text(result));
    return result;
}

using StatusRequest = core::Request<kStatusBytes>;

// Shared by the status and the statistics calls, which read different words of the same answer.
int request_status(kx_handle kx, kx_direct_handle direct, StatusRequest &block)
{
    block[kJackWord] = static_cast<uint32_t>(direct->jack);
    return core::send(kx, command::kDirectStatus, block);
}

int status(kx_handle kx, kx_direct_handle direct, kx_direct_info *pinfo)
{
    if (int result = check_record(kx, direct); result != KX_OK)
        return result;
    if (!pinfo)
        return KX_ERROR_BUFFER_NULL;
    // The size is checked before the request, so a record too small to hold the answer is never
    // written to.
    if (pinfo->size < KX_DIRECT_INFO_MIN_SIZE)
        return KX_ERROR_BUFFERSIZE;
    StatusRequest block;
    if (int result = request_status(kx, direct, block); result != KX_OK)
        return result;
    pinfo->dropped = block.signed_word(status::kDropped);
    pinfo->available = block.signed_word(status::kAvailable);
    pinfo->tick = block.signed_word(status::kTick);
    pinfo->frames = block.signed_word(status::kFrames);
    pinfo->reserved5 = block.signed_word(status::kReserved);
    return KX_OK;
}

int status_body(kx_handle kx, kx_direct_handle direct, kx_direct_info *pinfo)
{
    const int result = status(kx, direct, pinfo);
    // pinfo may be null or too small when the call failed, so the trace reads it only after
    // success and prints zeros otherwise.
    const bool filled = result == KX_OK;
    KX_TRACE(kx, KX_TRACE_DIRECT, result,
             "kx_direct_status(jack:%d,pinfo{dropped:%d,available:%d}) = %s\n", jack_of(kx, direct),
             filled ? pinfo->dropped : 0, filled ? pinfo->available : 0, diag::text(result));
    return result;
}

// The statistics: the board's counts refreshed by one status request.
int report_stats(kx_handle kx, kx_direct_handle direct, kx_stream_stats *pstats,
                 kx_stream_stats &record)
{
    if (int result = check_record(kx, direct); result != KX_OK)
        return result;
    // The caller's record is checked first, so a bad one costs no driver request.
    if (int result = stats::check_record(pstats); result != KX_OK)
        return result;
    StatusRequest block;
    if (int result = request_status(kx, direct, block); result != KX_OK)
        return result;
    // The board supplies the dropped, repeated and waiting counts; the frames, late frames and DMA
    // totals were gathered by note_frame and move_frame.
    stats::BoardCounts counts;
    counts.dropped = block[status::kDropped];
    counts.repeated = block[status::kRepeated];
    counts.buffered = block.signed_word(status::kWaiting);
    counts.tick = block[status::kTick];
    record = direct->stats.report(counts, pstats);
    return KX_OK;
}

int stats_body(kx_handle kx, kx_direct_handle direct, kx_stream_stats *pstats)
{
    // Zeroed so that the trace line of a failed call has defined numbers to print.
    kx_stream_stats record{};
    const int result = report_stats(kx, direct, pstats, record);
    KX_TRACE(kx, KX_TRACE_DIRECT, result,
             "kx_direct_stats(jack:%d,pstats{frames:%llu,dropped:%llu,repeated:%llu}) = %s\n",
             jack_of(kx, direct), static_cast<unsigned long long>(record.frames),
             static_cast<unsigned long long>(record.dropped),
             static_cast<unsigned long long>(record.repeated), diag::text(result));
    return result;
}

// The handle checks (NULL -> 10, not open -> 11; the Direct API serves
// either mode of handle), then the body, holding a use of the handle.
template <typename Body, typename... Args>
int entry(Body body, kx_handle kx, Args... args)
{
    if (!kx)
        return KX_ERROR_KXNULL;
    // The use is held until the body has returned, since the result is computed before this object
    // is destroyed.
    const core::HandleUse use(kx);
    return use ? body(kx, args...) : KX_ERROR_KXMAGIC;
}

} // namespace

} // namespace kx::direct

using namespace kx::direct;

// The usual order of calls is init, binding each index, record or display on the bound indexes,
// unbind where needed, and free. Each later call needs the instance stored in pdirect.
extern "C" KX_API int kx_direct_init(kx_handle kx, kx_direct_handle *pdirect, const char *mode,
                                     int jack, int buffercount, int flags)
{
    return entry(init_body, kx, pdirect, mode, jack, buffercount, flags);
}

extern "C" KX_API int kx_direct_initex(kx_handle kx, kx_direct_handle *pdirect, const char *mode,
                                       int jack, int buffercount, int flags, int data)
{
    return entry(initex_body, kx, pdirect, mode, jack, buffercount, flags, data);
}

extern "C" KX_API int kx_direct_free(kx_handle kx, kx_direct_handle direct)
{
    return entry(free_body, kx, direct);
}

extern "C" KX_API int kx_direct_bind_buffer(kx_handle kx, kx_direct_handle direct, int bufferindex,
                                            void *addr, int size)
{
    return entry(bind_buffer_body, kx, direct, bufferindex, addr, size);
}

extern "C" KX_API int kx_direct_bind_timecode(kx_handle kx, kx_direct_handle direct,
                                              int bufferindex, kx_direct_timecode *ptc)
{
    return entry(bind_timecode_body, kx, direct, bufferindex, ptc);
}

extern "C" KX_API int kx_direct_bind_anc_callback(kx_handle kx, kx_direct_handle direct,
                                                  int bufferindex, kx_direct_anc_callback cb)
{
    return entry(bind_anc_body, kx, direct, bufferindex, cb);
}

extern "C" KX_API int kx_direct_bind_audio(kx_handle kx, kx_direct_handle direct, int bufferindex,
                                           void *addr, int size)
{
    return entry(bind_audio_body, kx, direct, bufferindex, addr, size);
}

extern "C" KX_API int kx_direct_unbind(kx_handle kx, kx_direct_handle direct, int bufferindex)
{
    return entry(unbind_body, kx, direct, bufferindex);
}

// Returns once the frame is in the bound buffer or an error has occurred. pinfo may be null.
extern "C" KX_API int kx_direct_record(kx_handle kx, kx_direct_handle direct, int bufferindex,
                                       int flags, kx_direct_info *pinfo)
{
    return entry(record_body, kx, direct, bufferindex, flags, pinfo);
}

extern "C" KX_API int kx_direct_display(kx_handle kx, kx_direct_handle direct, int bufferindex,
                                        int flags, kx_direct_info *pinfo)
{
    return entry(display_body, kx, direct, bufferindex, flags, pinfo);
}

extern "C" KX_API int kx_direct_sync(kx_handle kx, kx_direct_handle direct, int bufferindex,
                                     int flags)
{
    return entry(sync_body, kx, direct, bufferindex, flags);
}

// The caller sets the size field of pinfo before the call, and a null pinfo is an error here,
// unlike in record and display.
extern "C" KX_API int kx_direct_status(kx_handle kx, kx_direct_handle direct, kx_direct_info *pinfo)
{
    return entry(status_body, kx, direct, pinfo);
}

// A non-zero bcard2host moves from the board to the host. Memory passed here need not be bound to
// an index, and its alignment is not checked.
extern "C" KX_API int kx_direct_dma(kx_handle kx, kx_direct_handle direct, int bcard2host,
                                    void *memoryaddr, unsigned offsetl, int memorysize,
                                    kx_overlapped_record *poverlapped, int *presults, int *pchunks)
{
    return entry(dma_body, kx, direct, bcard2host, memoryaddr, offsetl, memorysize, poverlapped,
                 presults, pchunks);
}

// GPU objects and physical memory cannot be bound, and there is no marker
// to write: these entry points answer so without looking at anything.
extern "C" KX_API int kx_direct_bind_opengl(kx_handle, kx_direct_handle, int, unsigned)
{
    return KX_ERROR_NOTSUPPORTED;
}

extern "C" KX_API int kx_direct_bind_cuda_devptr(kx_handle, kx_direct_handle, int, uint64_t, int)
{
    return KX_ERROR_NOTSUPPORTED;
}

extern "C" KX_API int kx_direct_bind_cuda_array(kx_handle, kx_direct_handle, int, void *)
{
    return KX_ERROR_NOTSUPPORTED;
}

extern "C" KX_API int kx_direct_bind_d3d9surface(kx_handle, kx_direct_handle, int, void *)
{
    return KX_ERROR_NOTSUPPORTED;
}

extern "C" KX_API int kx_direct_bind_d3d10resource(kx_handle, kx_direct_handle, int, void *)
{
    return KX_ERROR_NOTSUPPORTED;
}

extern "C" KX_API int kx_direct_bind_d3d11resource(kx_handle, kx_direct_handle, int, void *)
{
    return KX_ERROR_NOTSUPPORTED;
}

extern "C" KX_API int kx_direct_bind_physical(kx_handle, kx_direct_handle, int, uint64_t, int)
{
    return KX_ERROR_NOTSUPPORTED;
}

extern "C" KX_API int kx_direct_write_marker(kx_handle, kx_direct_handle, int, int)
{
    return KX_ERROR_NOTSUPPORTED;
}

extern "C" KX_API int kx_direct_stats(kx_handle kx, kx_direct_handle direct,
                                      kx_stream_stats *pstats)
{
    return entry(stats_body, kx, direct, pstats);
}
