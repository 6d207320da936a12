// Render contexts, jobs and their state machine, board image buffers,
// render memory, render DMA and options.
#include "render/context.h"

#include "core/commands.h"
#include "core/frame.h"
#include "core/protocol.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "zaqoem/core.h"
#include "zaqoem/memory.h"

#include <cstring>
#include <new>

namespace kx::render {

using namespace protocol;

namespace {

// One fill per kind of end: kClosedFill for contexts, kFailedFill for a context whose open failed,
// kEndedFill for jobs, also those whose begin failed, and kFreedFill for buffers.
constexpr uint8_t kClosedFill = 0xCF, kFailedFill = 0xEF, kEndedFill = 0xBF, kFreedFill = 0x9F;
constexpr unsigned kMiBShift = 20;

using OpenRequest = core::Request<kOpenBytes>;
using MemoryRequest = core::Request<kMemoryBytes>;
using IssueRequest = core::Request<kIssueBytes>;
using OptionRequest = core::Request<kOptionBytes>;

static_assert(sizeof(kx_render_buffer_desc_v1) == 40 &&
              offsetof(kx_render_buffer_desc_v1, dataoffset) == 36);
static_assert(sizeof(kx_render_buffer_desc_v2) == 24 &&
              offsetof(kx_render_buffer_desc_v2, format) == 20);
static_assert(sizeof(kx_render_buffer_desc_v3) == 40 &&
              offsetof(kx_render_buffer_desc_v3, size) == 28);
// The issue request is built straight in the record's temp words rather than in an IssueRequest,
// because it has to outlive issue_job when the caller waits later.
static_assert(IssueRequest::kBytes <= sizeof(kx_overlapped_record::temp));

// Frees a record in three steps: destructor, fill, raw release. The fill must follow the
// destructor, which still needs the members, and a plain delete at the end would run the
// destructor a second time on filled bytes.
template <typename Record>
void destroy(Record *record, uint8_t fill)
{
    record->~Record();
    std::memset(static_cast<void *>(record), fill, sizeof(Record));
    ::operator delete(record);
}

// ---- job lists ------------------------------------------------------------

void link(kx_render_handle render, kx_render_job_record *job, uint32_t state)
{
    // Appends at the tail and sets job->state, which unlink later uses to find the list, so the
    // two must agree. No lock is taken here: begin_job and move hold render->lock around the call.
    JobList &list = render->lists[state];
    job->prev = list.tail;
    job->following = nullptr;
    if (list.tail)
        list.tail->following = job;
    else
        list.head = job;
    list.tail = job;
    job->state = state;
}

void unlink(kx_render_handle render, kx_render_job_record *job)
{
    // A state outside the lists falls back to list 0 so the index stays in range. The head and
    // tail tests then matter: a job with null links that is neither head nor tail changes nothing.
    JobList &list = render->lists[job->state < kStates ? job->state : 0];
    if (job->prev)
        job->prev->following = job->following;
    else if (list.head == job)
        list.head = job->following;
    if (job->following)
        job->following->prev = job->prev;
    else if (list.tail == job)
        list.tail = job->prev;
    job->prev = job->following = nullptr;
}

bool is_move_state(uint32_t state) { return state >= 1 && state <= 4; }

// Moves a job between the lists under the context lock.
int move(kx_render_handle render, kx_render_job_record *job, uint32_t state)
{
    if (!job)
        return KX_ERROR_BUFFER_NULL;
    // The state is tested under the lock that guards the lists, so no other move can come between
    // test and relinking. Stricter rules, such as no second issue of a running job, are left to
    // the caller.
    platform::CriticalSectionGuard guard(render->lock);
    if (!is_move_state(state) || !is_move_state(job->state))
        return KX_ERROR_PROGRAM;
    unlink(render, job);
    link(render, job, state);
    return KX_OK;
}

uint32_t next_id(kx_render_handle render)
{
    platform::CriticalSectionGuard guard(render->lock);
    // The count goes back to 1 after kLastJobId, so 0 stays free for trace lines without a job.
    // After the wrap an id may match that of a job still alive: membership goes by pointer, not by
    // id.
    render->last_id = render->last_id >= kLastJobId ? 1 : render->last_id + 1;
    return render->last_id;
}

// Frees the job's list buffer and further areas, the first failure wins.
int free_job_memory(kx_handle kx, kx_render_job_record *job)
{
    int result = KX_OK;
    // An area with id 0 counts as not allocated and is skipped. The others are released even after
    // a failure, so one refused free does not leave the rest behind.
    auto release = [&](const BoardArea &area) {
        if (area.id == 0)
            return;
        int freed = board_free(kx, area);
        if (result == KX_OK)
            result = freed;
    };
    release(job->list_area);
    for (JobArea &area : job->areas)
        release(area.area);
    return result;
}

int end_job(kx_handle kx, kx_render_handle render, kx_render_job_record *job)
{
    // Any other state sets the error but does not stop the call: from here on the job is freed and
    // destroyed whatever is returned, so its handle must not be used again.
    int result = (job->state == KX_RENDER_STATE_RECORDING || job->state == KX_RENDER_STATE_FINISHED)
                     ? KX_OK
                     : KX_ERROR_PROGRAM;
    int freed = free_job_memory(kx, job);
    if (result == KX_OK)
        result = freed;
    {
        platform::CriticalSectionGuard guard(render->lock);
        unlink(render, job);
    }
    if (job_linked(render, job))
        diag::assertion_report("job not in any list", "kx_render", __LINE__);
    destroy(job, kEndedFill);
    return result;
}

// Host records left when their handle is closed: freed without requests
// (the device is gone with the handle).
void release_buffer(void *record)
{
    destroy(static_cast<kx_render_buffer_record *>(record), kFreedFill);
}

void release_context(void *record)
{
    auto *render = static_cast<kx_render_record *>(record);
    // The jobs hang on these lists, so they are walked here; following has to be read before
    // destroy overwrites the job. Nothing is sent to the driver, in contrast to close_render,
    // which frees the board memory first.
    for (JobList &list : render->lists)
        while (kx_render_job_record *job = list.head) {
            list.head = job->following;
            destroy(job, kEndedFill);
        }
    destroy(render, kClosedFill);
}

// ---- the context ------------------------------------------------------------

void *mapping_base(kx_handle kx)
{
    void *header = nullptr;
    // Offset 4096 is asked for rather than 0 and the distance taken off again, which gives the
    // address that board offset 0 would have. To match, mapped refuses offsets below 4096.
    if (kx_mapmem_headeroffset(kx, 4096, &header) != KX_OK || !header)
        return nullptr;
    return static_cast<uint8_t *>(header) - 4096;
}

int service(kx_handle kx, unsigned number)
{
    OpenRequest block;
    block[kServiceWord] = kRenderService;
    return core::send(kx, number, block);
}

// The opened service's capabilities, the context kept with the handle.
int register_context(kx_handle kx, kx_render_record *render)
{
    core::Request<kCapabilityBytes> block;
    const int result = core::send(kx, command::kRenderCapability, block);
    std::memcpy(render->capability, block.data(), sizeof render->capability);
    if (result != KX_OK)
        return result;
    // Registration comes last: from here on the handle holds the record with release_context to
    // free it, so no step that can fail may follow, or open_render would destroy a record that is
    // still registered.
    return kx->render_contexts.add(render, release_context) ? KX_OK : KX_ERROR_MALLOC;
}

// Maps the board memory and opens the service for a new context; a failure
// undoes what was done.
int open_context(kx_handle kx, kx_render_record *render)
{
    if (int result = kx_mapmem_init(kx, 0, 0, 1); result != KX_OK)
        return result;
    render->base = static_cast<uint8_t *>(mapping_base(kx));
    // Steps are undone in reverse: a missing base or a refused open only needs the unmap, a failed
    // registration first closes the service. kx_mapmem_exit takes the same arguments as the init
    // it balances.
    int result = render->base ? service(kx, command::kRenderOpen) : KX_ERROR_PROGRAM;
    if (result == KX_OK) {
        result = register_context(kx, render);
        if (result != KX_OK)
            service(kx, command::kRenderClose);
    }
    if (result != KX_OK)
        kx_mapmem_exit(kx, 0, 0, 1);
    return result;
}

int open_render(kx_handle kx, kx_render_handle *prender)
{
    if (!prender)
        return KX_ERROR_PARAMETER;
    *prender = nullptr;
    auto *render = new (std::nothrow) kx_render_record;
    if (!render)
        return KX_ERROR_MALLOC;
    if (int result = open_context(kx, render); result != KX_OK) {
        destroy(render, kFailedFill);
        return result;
    }
    // The magic is set only once everything is open; until then check_context refuses the record
    // even though it is already registered. On failure *prender stays NULL.
    render->magic = kContextMagic;
    *prender = render;
    return KX_OK;
}

int open_body(kx_handle kx, kx_render_handle *prender)
{
    const int result = open_render(kx, prender);
    KX_TRACE(kx, KX_TRACE_RENDER, result, "kx_render_open(kx,) = %s\n", diag::text(result));
    return result;
}

// Ends every job and frees every buffer of the context, closes the service
// and unmaps; each step runs, the first failure is the result.
int close_render(kx_handle kx, kx_render_handle render)
{
    int result = check_context(kx, render);
    if (result != KX_OK)
        return result;
    // Taken out first, so check_context refuses the handle from now on and closing kx later does
    // not release the record a second time.
    kx->render_contexts.remove(render);
    for (uint32_t state = 0; state < kStates; ++state) {
        while (kx_render_job_record *job = render->lists[state].head) {
            // A progress line beside the call's own, under the category alone.
            KX_TRACE_DETAIL(kx, KX_TRACE_RENDER, "kx_render_close(kx) close buffer:%06d state:%d\n",
                            job->id, job->state);
            unlink(render, job);
            int freed = free_job_memory(kx, job);
            if (result == KX_OK)
                result = freed;
            destroy(job, kEndedFill);
        }
    }
    // Buffers still allocated go with the context.
    for (void *record : render->buffers.take_all()) {
        auto *buffer = static_cast<kx_render_buffer_record *>(record);
        int freed = board_free(kx, {buffer->id, buffer->offset, buffer->size});
        if (result == KX_OK)
            result = freed;
        destroy(buffer, kFreedFill);
    }
    // Teardown mirrors open_context: the board areas go back while the service is still open, then
    // the service closes, and the mapping goes last.
    int closed = service(kx, command::kRenderClose);
    if (result == KX_OK)
        result = closed;
    // A failed unmap is the close's error like a failed free.
    int unmapped = kx_mapmem_exit(kx, 0, 0, 1);
    if (result == KX_OK)
        result = unmapped;
    render->magic = 0;
    destroy(render, kClosedFill);
    return result;
}

int close_body(kx_handle kx, kx_render_handle render)
{
    const int result = close_render(kx, render);
    KX_TRACE(kx, KX_TRACE_RENDER, result, "kx_render_close(kx,) = %s\n", diag::text(result));
    return result;
}

// ---- jobs -------------------------------------------------------------------

// A call's line on one job: its name and the job's id (0 when unknown).
void trace_job_call(kx_handle kx, const char *name, uint32_t id, int result)
{
    KX_TRACE(kx, KX_TRACE_RENDER, result, "%s(kx,%06d) = %s\n", name, id, diag::text(result));
}

// The job's list buffer, mapped, marked and empty.
int place_list(kx_handle kx, kx_render_handle render, kx_render_job_record *job)
{
    const uint32_t description[memory_request::kDescriptionWords] = {kKindList, 0, 0, kListBytes};
    if (int result = board_alloc(kx, description, job->list_area); result != KX_OK)
        return result;
    uint8_t *list = mapped(kx, render, job->list_area);
    // Two failures share this cleanup: a list that cannot be mapped gives KX_ERROR_PROGRAM, a
    // mapped but too small one KX_ERROR_MALLOC. The area is freed here because begin_job then only
    // destroys the record and does not call free_job_memory.
    if (job->list_area.size < kListBytes || !list) {
        board_free(kx, job->list_area);
        return list ? KX_ERROR_MALLOC : KX_ERROR_PROGRAM;
    }
    job->list = reinterpret_cast<uint32_t *>(list);
    job->list[0] = kListMarker;
    job->next = 1;
    // The end of the area is kept for the reply, so the capacity counts only the words before it.
    // If the area were 0x1000 bytes and the reply 0x40, that would be 0xFC0 / 4 = 1008 words,
    // marker included.
    job->capacity = (job->list_area.size - kReplyBytes) / 4;
    return KX_OK;
}

int begin_job(kx_handle kx, kx_render_handle render, kx_render_job *pjob, uint32_t &id)
{
    if (int result = check_context(kx, render); result != KX_OK)
        return result;
    if (!pjob)
        return KX_ERROR_PARAMETER;
    *pjob = nullptr;
    auto *job = new (std::nothrow) kx_render_job_record;
    if (!job)
        return KX_ERROR_MALLOC;
    // The id goes to the caller's variable at once, so the trace line names the job even when
    // place_list fails.
    job->id = id = next_id(render);
    if (int result = place_list(kx, render, job); result != KX_OK) {
        destroy(job, kEndedFill);
        return result;
    }
    // Linked only when complete: until now no list knows the job, so the failure path above can
    // destroy it without unlinking.
    platform::CriticalSectionGuard guard(render->lock);
    link(render, job, KX_RENDER_STATE_RECORDING);
    *pjob = job;
    return KX_OK;
}

int begin_body(kx_handle kx, kx_render_handle render, kx_render_job *pjob)
{
    uint32_t id = 0;
    const int result = begin_job(kx, render, pjob, id);
    trace_job_call(kx, "kx_render_begin", id, result);
    return result;
}

// A job or buffer argument: NULL -> 107, not one of the context's -> 1.
template <typename Record, typename Known>
int check_member(kx_handle kx, kx_render_handle render, Record *record, Known known)
{
    // The order of tests decides the error: the context first, then NULL, then membership. known
    // runs only after the context has passed, since it reads render's lists or buffers.
    int result = check_context(kx, render);
    if (result != KX_OK)
        return result;
    if (!record)
        return KX_ERROR_BUFFER_NULL;
    return known(record) ? KX_OK : KX_ERROR_PARAMETER;
}

int check_job(kx_handle kx, kx_render_handle render, kx_render_job job)
{
    return check_member(kx, render, job, [&](kx_render_job j) { return job_linked(render, j); });
}

// Runs `step` on a checked job. The id is taken first: the step may end the
// job.
template <typename Step>
int on_job(kx_handle kx, kx_render_handle render, kx_render_job job, uint32_t &id, Step step)
{
    if (int result = check_job(kx, render, job); result != KX_OK)
        return result;
    id = job->id;
    return step();
}

int reuse_job(kx_render_handle render, kx_render_job job)
{
    // Word 0 keeps the marker and recording resumes at word 1, as after place_list. The further
    // areas keep their board memory and only lose their in_list mark; free_job_memory still frees
    // them when the job ends.
    job->next = 1;
    job->list[0] = kListMarker;
    job->debayer = job->encoded = false;
    job->xsize = job->ysize = 0;
    for (JobArea &area : job->areas)
        area.in_list = false;
    return move(render, job, KX_RENDER_STATE_RECORDING);
}

int reuse_body(kx_handle kx, kx_render_handle render, kx_render_job job)
{
    uint32_t id = 0;
    const int result = on_job(kx, render, job, id, [&] { return reuse_job(render, job); });
    trace_job_call(kx, "kx_render_reuse", id, result);
    return result;
}

// Reads the reply of a completed issue request.
void take_reply(kx_render_job_record *job, const uint32_t *block)
{
    job->result = static_cast<int32_t>(block[issue_request::kResult]);
    job->image_id = block[issue_request::kImageId];
}

// Waits for the job's posted issue request, takes its reply and moves the
// job to finished; the wait's failure comes first.
int finish_job(kx_handle kx, kx_render_handle render, kx_render_job job,
               kx_overlapped_record *record)
{
    // The wait needs the block, the overlapped and the post result of one and the same issue. A
    // caller of kx_render_ready must therefore pass the record it gave to kx_render_issue,
    // unchanged in between.
    const int result = tq_driver_ready(kx, record->temp, &record->overlapped, job->posted);
    take_reply(job, record->temp);
    const int moved = move(render, job, KX_RENDER_STATE_FINISHED);
    return result != KX_OK ? result : moved;
}

void fill_issue_request(kx_render_job job, uint32_t *block)
{
    using namespace issue_request;
    block[core::protocol::kSizeWord] = kIssueBytes;
    block[core::protocol::kKeyWord] = KX_BLOCK_MARKER;
    block[kJob] = job->id;
    block[kListOffset] = job->list_area.offset;
    // kReplyBytes exists in both namespaces: issue_request's is a word index, protocol's a length
    // in bytes, hence the qualifiers. With an area at 0x10000 of 0x1000 bytes and a reply of 0x40,
    // the list length is 0xFC0 and the reply offset 0x10FC0, right behind the list.
    block[issue_request::kListBytes] = job->list_area.size - protocol::kReplyBytes;
    block[kConstant] = kConstantValue;
    block[kReplyOffset] = job->list_area.offset + job->list_area.size - protocol::kReplyBytes;
    block[issue_request::kReplyBytes] = protocol::kReplyBytes;
}

// Terminates the list and posts it; without the caller's record the job is
// waited for on a local one.
int issue_job(kx_handle kx, kx_render_handle render, kx_render_job job,
              kx_overlapped_record *poverlapped)
{
    // move checks only the range of the states, so a second issue of a running job has to be
    // stopped here, before its list is touched.
    if (job->state == KX_RENDER_STATE_ISSUED)
        return KX_ERROR_PROGRAM; // still in flight
    if (int result = move(render, job, KX_RENDER_STATE_ISSUED); result != KX_OK)
        return result;
    // next is the index of the first free word. It is not advanced, so the zero ends the list
    // without becoming part of it.
    job->list[job->next] = 0;
    kx_overlapped_record local{};
    // The local record lives on this stack frame, which is why that path has to wait before
    // returning. A caller's record must stay in place until the job is finished, since its temp
    // words are both request and reply.
    kx_overlapped_record *record = poverlapped ? poverlapped : &local;
    std::memset(record->temp, 0, sizeof record->temp);
    uint32_t *block = record->temp;
    fill_issue_request(job, block);
    {
        // The option is read and the request posted under one lock, so a kx_render_option_set on
        // another thread applies either to this job or to a later one, and the posts of one
        // context go out one at a time.
        platform::CriticalSectionGuard guard(render->lock);
        block[issue_request::kOption] = render->option;
        job->posted =
            tq_driver_post(kx, static_cast<int>(command::kRenderIssue), block, &record->overlapped);
    }
    if (!poverlapped)
        return finish_job(kx, render, job, record);
    // The job stays in the issued state until kx_render_ready runs finish_job. The block was
    // zeroed before, so image_id is 0 here unless the post has filled it; take_reply reads it
    // again later.
    job->image_id = block[issue_request::kImageId];
    return job->posted;
}

int issue_body(kx_handle kx, kx_render_handle render, kx_render_job job,
               kx_overlapped_record *poverlapped)
{
    uint32_t id = 0;
    const int result =
        on_job(kx, render, job, id, [&] { return issue_job(kx, render, job, poverlapped); });
    trace_job_call(kx, "kx_render_issue", id, result);
    return result;
}

int issue_imageid_body(kx_handle kx, kx_render_handle render, kx_render_job job,
                       kx_overlapped_record *poverlapped, uint32_t *pimageid)
{
    // The job is checked again because a failed issue may mean a bad job, whose image_id must not
    // be read; *pimageid then stays as it was. For a valid job it is written even when the issue
    // failed.
    int result = issue_body(kx, render, job, poverlapped);
    if (pimageid && check_job(kx, render, job) == KX_OK)
        *pimageid = job->image_id;
    return result;
}

int ready_body(kx_handle kx, kx_render_handle render, kx_render_job job, int,
               kx_overlapped_record *poverlapped)
{
    // An issue without a record has already waited in issue_job, so there is nothing to ask; this
    // returns before the context or the job is checked.
    if (!poverlapped)
        return KX_OK;
    uint32_t id = 0;
    const int result = on_job(kx, render, job, id, [&]() -> int {
        if (job->state != KX_RENDER_STATE_ISSUED)
            return KX_ERROR_PROGRAM; // nothing in flight for this job
        return finish_job(kx, render, job, poverlapped);
    });
    // A poll that finds the job still running writes no line.
    if (result != KX_ERROR_NOTREADY)
        trace_job_call(kx, "kx_render_ready", id, result);
    return result;
}

int end_body(kx_handle kx, kx_render_handle render, kx_render_job job)
{
    uint32_t id = 0;
    const int result = on_job(kx, render, job, id, [&] { return end_job(kx, render, job); });
    trace_job_call(kx, "kx_render_end", id, result);
    return result;
}

// ---- buffers ------------------------------------------------------------------

// The allocation request's words 4-13 for a description of `version`.
int description_words(int version, const void *pdesc, uint32_t (&words)[10])
{
    // Three layouts become one order: kind, flags, reserved, size, xsize, ysize, lineoffset,
    // storagemode, format, dataoffset. Reading through memcpy puts no alignment demand on pdesc.
    // An unknown version leaves all ten words zero.
    std::memset(words, 0, sizeof words);
    if (version == 1) {
        kx_render_buffer_desc_v1 d;
        std::memcpy(&d, pdesc, sizeof d);
        const uint32_t v[10] = {d.kind,  d.flags,      d.reserved,    d.size,   d.xsize,
                                d.ysize, d.lineoffset, d.storagemode, d.format, d.dataoffset};
        std::memcpy(words, v, sizeof v);
    } else if (version == 2) {
        kx_render_buffer_desc_v2 d;
        std::memcpy(&d, pdesc, sizeof d);
        // Version 2 supplies no kind, flags, reserved or lineoffset, so these go out as 0: an
        // image of 640 by 480 gives {0, 0, 0, size, 640, 480, 0, storagemode, format, dataoffset}.
        const uint32_t v[10] = {0,        0,           0, d.size,
                                d.xsize,  d.ysize,     0, d.storagemode,
                                d.format, d.dataoffset};
        std::memcpy(words, v, sizeof v);
    } else if (version == 3) {
        kx_render_buffer_desc_v3 d;
        std::memcpy(&d, pdesc, sizeof d);
        const uint32_t v[10] = {d.kind,  d.flags,      d.reserved,    d.size,   d.xsize,
                                d.ysize, d.lineoffset, d.storagemode, d.format, d.dataoffset};
        std::memcpy(words, v, sizeof v);
    } else {
        return KX_ERROR_VERSION;
    }
    return KX_OK;
}

// The description's first four bytes, whichever field the version puts there. malloc_buffer stores
// them and realloc_buffer demands the same value again.
uint32_t first_word(const void *pdesc)
{
    uint32_t word;
    std::memcpy(&word, pdesc, sizeof word);
    return word;
}

// Geometry words 8-13 of a request or reply into the record.
void take_geometry(kx_render_buffer_record *buffer, const uint32_t *geometry)
{
    using namespace memory_request;
    buffer->xsize = geometry[kGeometryXsize];
    buffer->ysize = geometry[kGeometryYsize];
    buffer->lineoffset = geometry[kGeometryLineoffset];
    buffer->storagemode = geometry[kGeometryStorage];
    buffer->format = geometry[kGeometryFormat];
    buffer->dataoffset = geometry[kGeometryDataoffset];
}

// Allocates the described buffer; `words` and `area` are what the call's
// line shows.
int malloc_buffer(kx_handle kx, kx_render_handle render, kx_render_buffer *pbuffer, int version,
                  const void *pdesc, uint32_t (&words)[10], BoardArea &area)
{
    if (pbuffer)
        *pbuffer = nullptr;
    if (int result = check_context(kx, render); result != KX_OK)
        return result;
    if (!pbuffer || !pdesc)
        return KX_ERROR_PARAMETER;
    if (int result = description_words(version, pdesc, words); result != KX_OK)
        return result;
    const uint32_t *geometry = words + memory_request::kDescriptionGeometry;
    // An image without width or height is refused before anything is allocated. words is already
    // filled, so the trace line shows the size that was refused.
    if (geometry[memory_request::kGeometryXsize] == 0 ||
        geometry[memory_request::kGeometryYsize] == 0)
        return KX_ERROR_PARAMETER;
    auto *buffer = new (std::nothrow) kx_render_buffer_record;
    if (!buffer)
        return KX_ERROR_MALLOC;
    int result = board_alloc(kx, words, area);
    // The record is registered only once the board memory exists; if that fails the area goes back
    // at once, because no record would be left to free it by.
    if (result == KX_OK && !render->buffers.add(buffer, release_buffer)) {
        board_free(kx, area);
        result = KX_ERROR_MALLOC;
    }
    if (result != KX_OK) {
        destroy(buffer, kFreedFill);
        return result;
    }
    buffer->id = area.id;
    buffer->offset = area.offset;
    buffer->size = area.size;
    take_geometry(buffer, geometry);
    buffer->first_word = first_word(pdesc);
    *pbuffer = buffer;
    return KX_OK;
}

int malloc_body(kx_handle kx, kx_render_handle render, kx_render_buffer *pbuffer, int version, int,
                const void *pdesc)
{
    uint32_t words[10] = {};
    BoardArea area;
    const int result = malloc_buffer(kx, render, pbuffer, version, pdesc, words, area);
    KX_TRACE(kx, KX_TRACE_RENDER, result,
             "kx_render_malloc(kx,%dx%d,dataoffset:%d,lineoffset:%d,storagemode:%08x) "
             "id:%08x(%08x/%d) = %s\n",
             static_cast<int>(words[4]), static_cast<int>(words[5]), static_cast<int>(words[9]),
             static_cast<int>(words[6]), words[7], area.id, area.offset,
             static_cast<int>(area.size), diag::text(result));
    return result;
}

int check_buffer(kx_handle kx, kx_render_handle render, kx_render_buffer buffer)
{
    return check_member(kx, render, buffer,
                        [&](kx_render_buffer b) { return render->buffers.contains(b); });
}

// The area's id, offset and size in words 5-7 of a memory request.
void name_area(MemoryRequest &block, const BoardArea &area)
{
    block[memory_request::kId] = area.id;
    block[memory_request::kOffset] = area.offset;
    block[memory_request::kBytes] = area.size;
}

int realloc_buffer(kx_handle kx, kx_render_handle render, kx_render_buffer buffer, int version,
                   const void *pdesc, uint32_t (&words)[10])
{
    if (int result = check_buffer(kx, render, buffer); result != KX_OK)
        return result;
    if (!pdesc)
        return KX_ERROR_PARAMETER;
    if (version == 2)
        return KX_ERROR_NOTIMPLEMENTED;
    if (version != 1 && version != 3)
        return KX_ERROR_VERSION;
    if (int result = description_words(version, pdesc, words); result != KX_OK)
        return result;
    if (first_word(pdesc) != buffer->first_word)
        return KX_ERROR_PARAMETER;
    MemoryRequest block;
    // The area is sent as it was allocated: id, offset and size in the record do not change, only
    // the geometry does. The record takes it from the reply, not from the request, and keeps the
    // old one when the call fails.
    name_area(block, {buffer->id, buffer->offset, buffer->size});
    for (unsigned i = 0; i < memory_request::kGeometryWords; ++i)
        block[memory_request::kGeometry + i] = words[memory_request::kDescriptionGeometry + i];
    const int result = core::send(kx, command::kRenderRealloc, block);
    if (result == KX_OK)
        take_geometry(buffer, block.data() + memory_request::kGeometry);
    return result;
}

int realloc_body(kx_handle kx, kx_render_handle render, kx_render_buffer buffer, int version, int,
                 const void *pdesc)
{
    uint32_t words[10] = {};
    const int result = realloc_buffer(kx, render, buffer, version, pdesc, words);
    // Checked a second time because the failure may be the buffer itself, which must not be read
    // for the line.
    const bool known = check_buffer(kx, render, buffer) == KX_OK;
    KX_TRACE(kx, KX_TRACE_RENDER, result,
             "kx_render_realloc(kx,%dx%d,lineoffset:%d,dataoffset:%d,storagemode:%08x) "
             "id:%08x(%08x/%d) = %s\n",
             static_cast<int>(words[4]), static_cast<int>(words[5]), static_cast<int>(words[6]),
             static_cast<int>(words[9]), words[7], known ? buffer->id : 0,
             known ? buffer->offset : 0, known ? static_cast<int>(buffer->size) : 0,
             diag::text(result));
    return result;
}

int free_buffer(kx_handle kx, kx_render_handle render, kx_render_buffer buffer, BoardArea &area)
{
    if (int result = check_buffer(kx, render, buffer); result != KX_OK)
        return result;
    // The area is copied out for the trace line before the record is destroyed. With a zero id,
    // offset or size nothing is sent and the call succeeds. The record is gone even when
    // board_free fails, so the handle is finished either way.
    render->buffers.remove(buffer);
    area = {buffer->id, buffer->offset, buffer->size};
    const int result = area.id && area.offset && area.size ? board_free(kx, area) : KX_OK;
    destroy(buffer, kFreedFill);
    return result;
}

int free_body(kx_handle kx, kx_render_handle render, kx_render_buffer buffer)
{
    BoardArea area;
    const int result = free_buffer(kx, render, buffer, area);
    KX_TRACE(kx, KX_TRACE_RENDER, result, "kx_render_free(kx,id=%08x(%08x/%d)) = %s\n", area.id,
             area.offset, static_cast<int>(area.size), diag::text(result));
    return result;
}

int memory_info_body(kx_handle kx, kx_render_handle render, int *ptotal, int *pfree, int *plargest)
{
    int result = check_context(kx, render);
    if (result != KX_OK)
        return result;
    core::Request<kMemoryInfoBytes> block;
    result = core::send(kx, command::kRenderMemoryInfo, block);
    if (result != KX_OK)
        return result;
    // Bytes become whole MiB, rounded down: 268435455 bytes show as 255, one more as 256. Each of
    // the three pointers may be NULL, and none is written when the request fails.
    if (ptotal)
        *ptotal = static_cast<int>(block[memory_info::kTotal] >> kMiBShift);
    if (pfree)
        *pfree = static_cast<int>(block[memory_info::kFree] >> kMiBShift);
    if (plargest)
        *plargest = static_cast<int>(block[memory_info::kLargest] >> kMiBShift);
    return KX_OK;
}

// A transfer must stay inside the buffer.
bool inside(const kx_render_buffer_record *buffer, uint64_t offset, int64_t size)
{
    // The sign is tested first, as a negative size would turn huge in the cast. The sum is 64-bit,
    // so it does not wrap: in a buffer of 4096 bytes, offset 4000 takes 96 bytes but not 97, and
    // offset 0xFFFFFFFF with size 1 gives 0x100000000 and is refused.
    return size >= 0 && offset + static_cast<uint64_t>(size) <= buffer->size;
}

// Without the caller's record a transfer runs on the buffer's own record
// and is waited for.
template <typename Start>
int buffer_transfer(kx_handle kx, kx_render_buffer buffer, kx_overlapped_record *poverlapped,
                    Start start)
{
    if (poverlapped)
        return start(poverlapped);
    // The buffer has a single record of its own, so only one waited transfer may run on it at a
    // time. The result of the start goes into the wait, whose result is the call's.
    kx_overlapped_record *own = &buffer->overlapped;
    return kx_memory_dma_ready(kx, own, start(own));
}

int dma_body(kx_handle kx, kx_render_handle render, int btomemory, kx_render_buffer buffer,
             void *memoryaddr, unsigned offset, int size, kx_overlapped_record *poverlapped)
{
    int result = check_buffer(kx, render, buffer);
    if (result != KX_OK)
        return result;
    if (!inside(buffer, offset, size))
        return KX_ERROR_BUFFERSIZE;
    // offset counts from the buffer's start, while kx_memory_dma is given the place on the board:
    // a buffer at 0x200000 with offset 0x100 is transferred at 0x200100.
    return buffer_transfer(kx, buffer, poverlapped, [&](kx_overlapped_record *record) {
        return kx_memory_dma(kx, btomemory, memoryaddr, buffer->offset + offset, size, record);
    });
}

// The extended form: argument 7 is the offset inside the buffer.
int dmaex_body(kx_handle kx, kx_render_handle render, int btomemory, kx_render_buffer buffer,
               void *memoryaddr, int size, int arg5, int arg6, int arg7, int arg8, int arg9,
               int arg10, kx_overlapped_record *poverlapped)
{
    int result = check_buffer(kx, render, buffer);
    if (result != KX_OK)
        return result;
    if (!inside(buffer, static_cast<uint32_t>(arg5), size))
        return KX_ERROR_BUFFERSIZE;
    const int offset = static_cast<int>(buffer->offset + static_cast<uint32_t>(arg7));
    return buffer_transfer(kx, buffer, poverlapped, [&](kx_overlapped_record *record) {
        return kx_memory_dmaex(kx, btomemory, memoryaddr, size, arg5, arg6, offset, arg8, arg9,
                               arg10, 0, record);
    });
}

int option_set_body(kx_handle kx, kx_render_handle render, int option, int value)
{
    int result = check_context(kx, render);
    if (result != KX_OK)
        return result;
    // This one option lives in the context and reaches the driver inside each issue request; a job
    // already posted keeps the value it was sent with. Every other option goes straight to the
    // driver.
    if (option == KX_RENDER_OPTION_CONTEXT) {
        platform::CriticalSectionGuard guard(render->lock);
        render->option = static_cast<uint32_t>(value);
        return KX_OK;
    }
    OptionRequest block;
    block[option_request::kOption] = static_cast<uint32_t>(option);
    block[option_request::kValue] = static_cast<uint32_t>(value);
    return core::send(kx, command::kRenderOptionSet, block);
}

int option_get_body(kx_handle kx, kx_render_handle render, int option, int *pvalue)
{
    int result = check_context(kx, render);
    if (result != KX_OK)
        return result;
    if (!pvalue)
        return KX_ERROR_PARAMETER;
    if (option == KX_RENDER_OPTION_CONTEXT) {
        platform::CriticalSectionGuard guard(render->lock);
        *pvalue = static_cast<int>(render->option);
        return KX_OK;
    }
    OptionRequest block;
    block[option_request::kOption] = static_cast<uint32_t>(option);
    result = core::send(kx, command::kRenderOptionGet, block);
    if (result == KX_OK)
        *pvalue = block.signed_word(option_request::kValue);
    return result;
}

} // namespace

int check_context(kx_handle kx, kx_render_handle render)
{
    if (!render)
        return KX_ERROR_PARAMETER;
    // Order matters: the pointer is looked up among kx's contexts before its magic is read, so a
    // stale or foreign pointer is not dereferenced here. kx itself must not be NULL.
    if (!kx->render_contexts.contains(render) || render->magic != kContextMagic)
        return KX_ERROR_KXMAGIC;
    return KX_OK;
}

bool job_linked(kx_render_handle render, const kx_render_job_record *job)
{
    // Compares addresses only and reads nothing through job, so it can be asked about a job
    // already freed. An address that a newer job has taken over counts as linked.
    platform::CriticalSectionGuard guard(render->lock);
    for (const JobList &list : render->lists)
        for (const kx_render_job_record *j = list.head; j; j = j->following)
            if (j == job)
                return true;
    return false;
}

uint8_t *mapped(kx_handle kx, kx_render_handle render, const BoardArea &area)
{
    void *end = nullptr;
    // The end is asked for only to learn whether the area is mapped up to there; the address
    // itself comes from the base. The sum is 64-bit and must fit an int: offset 0x7FFFF000 with
    // 0x2000 bytes gives 0x80001000 and is refused.
    const uint64_t last = uint64_t{area.offset} + area.size;
    if (area.offset < 4096 || last > 0x7fffffff ||
        kx_mapmem_headeroffset(kx, static_cast<int>(last), &end) != KX_OK)
        return nullptr;
    return render->base + area.offset;
}

int board_alloc(kx_handle kx, const uint32_t (&description)[10], BoardArea &area)
{
    using namespace memory_request;
    MemoryRequest block;
    for (unsigned i = 0; i < kDescriptionWords; ++i)
        block[kDescription + i] = description[i];
    // Request and reply share the block: id, offset and size are read from it after the send. area
    // changes only on success.
    const int result = core::send(kx, command::kRenderAlloc, block);
    if (result == KX_OK)
        area = {block[kId], block[kOffset], block[kBytes]};
    return result;
}

int board_free(kx_handle kx, const BoardArea &area)
{
    MemoryRequest block;
    name_area(block, area);
    return core::send(kx, command::kRenderFree, block);
}

} // namespace kx::render

using namespace kx::render;

// The exported calls pass their arguments through KX_FRAME to a body in the namespace above, where
// the tests and the work are.
extern "C" KX_API int kx_render_open(kx_handle kx, kx_render_handle *prender)
{
    return KX_FRAME(kx_render_open, open_body, kx, prender);
}

extern "C" KX_API int kx_render_close(kx_handle kx, kx_render_handle render)
{
    return KX_FRAME(kx_render_close, close_body, kx, render);
}

extern "C" KX_API int kx_render_begin(kx_handle kx, kx_render_handle render, kx_render_job *pjob)
{
    return KX_FRAME(kx_render_begin, begin_body, kx, render, pjob);
}

extern "C" KX_API int kx_render_reuse(kx_handle kx, kx_render_handle render, kx_render_job job)
{
    return KX_FRAME(kx_render_reuse, reuse_body, kx, render, job);
}

// With poverlapped NULL the call waits for the job; otherwise it returns after the post and the
// same record has to go to kx_render_ready.
extern "C" KX_API int kx_render_issue(kx_handle kx, kx_render_handle render, kx_render_job job,
                                      kx_overlapped_record *poverlapped)
{
    return KX_FRAME(kx_render_issue, issue_body, kx, render, job, poverlapped);
}

extern "C" KX_API int kx_render_issue_imageid(kx_handle kx, kx_render_handle render,
                                              kx_render_job job, kx_overlapped_record *poverlapped,
                                              uint32_t *pimageid)
{
    return KX_FRAME(kx_render_issue_imageid, issue_imageid_body, kx, render, job, poverlapped,
                    pimageid);
}

extern "C" KX_API int kx_render_ready(kx_handle kx, kx_render_handle render, kx_render_job job,
                                      int spare, kx_overlapped_record *poverlapped)
{
    return KX_FRAME(kx_render_ready, ready_body, kx, render, job, spare, poverlapped);
}

extern "C" KX_API int kx_render_end(kx_handle kx, kx_render_handle render, kx_render_job job)
{
    return KX_FRAME(kx_render_end, end_body, kx, render, job);
}

extern "C" KX_API int kx_render_malloc(kx_handle kx, kx_render_handle render,
                                       kx_render_buffer *pbuffer, int version, int spare,
                                       const void *pdesc)
{
    return KX_FRAME(kx_render_malloc, malloc_body, kx, render, pbuffer, version, spare, pdesc);
}

extern "C" KX_API int kx_render_realloc(kx_handle kx, kx_render_handle render,
                                        kx_render_buffer buffer, int version, int spare,
                                        const void *pdesc)
{
    return KX_FRAME(kx_render_realloc, realloc_body, kx, render, buffer, version, spare, pdesc);
}

extern "C" KX_API int kx_render_free(kx_handle kx, kx_render_handle render, kx_render_buffer buffer)
{
    return KX_FRAME(kx_render_free, free_body, kx, render, buffer);
}

extern "C" KX_API int kx_render_memory_info(kx_handle kx, kx_render_handle render, int *ptotal,
                                            int *pfree, int *plargest)
{
    return KX_FRAME(kx_render_memory_info, memory_info_body, kx, render, ptotal, pfree, plargest);
}

extern "C" KX_API int kx_render_dma(kx_handle kx, kx_render_handle render, int btomemory,
                                    kx_render_buffer buffer, void *memoryaddr, unsigned offset,
                                    int size, kx_overlapped_record *poverlapped)
{
    return KX_FRAME(kx_render_dma, dma_body, kx, render, btomemory, buffer, memoryaddr, offset,
                    size, poverlapped);
}

extern "C" KX_API int kx_render_dmaex(kx_handle kx, kx_render_handle render, int btomemory,
                                      kx_render_buffer buffer, void *memoryaddr, int size, int arg5,
                                      int arg6, int arg7, int arg8, int arg9, int arg10,
                                      kx_overlapped_record *poverlapped)
{
    return KX_FRAME(kx_render_dmaex, dmaex_body, kx, render, btomemory, buffer, memoryaddr, size,
                    arg5, arg6, arg7, arg8, arg9, arg10, poverlapped);
}

// The option calls take a NULL handle for a bad parameter like the others.
extern "C" KX_API int kx_render_option_set(kx_handle kx, kx_render_handle render, int option,
                                           int value)
{
    if (!kx)
        return KX_ERROR_PARAMETER;
    return KX_FRAME(kx_render_option_set, option_set_body, kx, render, option, value);
}

// pvalue is tested in the body after the context, so a bad context is reported first. *pvalue is
// written only on success.
extern "C" KX_API int kx_render_option_get(kx_handle kx, kx_render_handle render, int option,
                                           int *pvalue)
{
    if (!kx)
        return KX_ERROR_PARAMETER;
    return KX_FRAME(kx_render_option_get, option_get_body, kx, render, option, pvalue);
}
