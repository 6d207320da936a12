// Render operations: the steps a recording job's command list is made of.
#include "render/context.h"
#include "render/tables.h"

#include "core/fixed_point.h"
#include "core/frame.h"
#include "diag/trace.h"
#include "fifo/jp2k.h"
#include "fifo/jp2k_trace.h"

#include <cstring>
#include <iterator>
#include <vector>

namespace kx::render {

using namespace protocol;

namespace {

static_assert(sizeof(kx_render_lut) == 24 && offsetof(kx_render_lut, size) == 8 &&
              offsetof(kx_render_lut, unit) == 12 && offsetof(kx_render_lut, flags) == 16);
static_assert(sizeof(kx_render_matrix_v2) == 152 && offsetof(kx_render_matrix_v2, unit) == 144);
static_assert(sizeof(kx_render_matrix_v3) == 12 && sizeof(kx_render_scaler) == 24);
static_assert(sizeof(kx_render_wipe) == 16 && sizeof(kx_render_debayer) == 12);
static_assert(sizeof(kx_render_jpeg2000_encode) == 32);
static_assert(sizeof(kx_render_jpeg2000_decode) == 40 &&
              offsetof(kx_render_jpeg2000_decode, part_size) == 24);

constexpr double kDrxScale = 16325.0 / 16384.0;
constexpr int32_t kScalerSharpnessLimit = 65535;
constexpr int32_t kUnitZoom = 0x10000;

constexpr uint32_t kMatrixWords[] = {0, 1 + kMatrixV1Bytes / 4, 1 + kMatrixV2Bytes / 4,
                                     1 + kMatrixV3Bytes / 4};
constexpr uint32_t kImageWords = 1 + kImageBytes / 4;
constexpr uint32_t kLutWords = 1 + kLutBytes / 4, kLutExtraWords = 1 + kLutExtraBytes / 4;

uint32_t word(int32_t value) { return static_cast<uint32_t>(value); }
uint32_t fixed(double value) { return word(core::fixed_16_16(value)); }

// The checks every push makes first: the context (NULL -> 1, not open ->
// 11), the job (NULL or not the context's -> 1, not recording -> 35).
int check_push(kx_handle kx, kx_render_handle render, kx_render_job job)
{
    int result = check_context(kx, render);
    if (result != KX_OK)
        return result;
    if (!job || !job_linked(render, job))
        return KX_ERROR_PARAMETER;
    return job->state == KX_RENDER_STATE_RECORDING ? KX_OK : KX_ERROR_PROGRAM;
}

uint32_t job_id(kx_handle kx, kx_render_handle render, kx_render_job job)
{
    return check_context(kx, render) == KX_OK && job && job_linked(render, job) ? job->id : 0;
}

// The unit check: the kind's unit count in the capability block.
int check_unit(kx_render_handle render, size_t count_word, uint32_t unit)
{
    uint32_t count = render->capability[count_word];
    return count == 0 || unit >= count ? KX_ERROR_WRONG_HARDWARE : KX_OK;
}

// The space check: the list keeps room for `words` more and its terminator.
int check_space(kx_render_job job, uint32_t words)
{
    return job->next + words >= job->capacity ? KX_ERROR_PROGRAM : KX_OK;
}

constexpr size_t kNoUnit = 0;

// The checks every parameterised push makes, in their order: context and
// job, the unit count (`unit_word`, kNoUnit for none), room for `words`,
// the version.
int common_checks(kx_handle kx, kx_render_handle render, kx_render_job job, size_t unit_word,
                  uint32_t unit, uint32_t words, bool version_known, int version_error)
{
    if (int result = check_push(kx, render, job); result != KX_OK)
        return result;
    if (unit_word != kNoUnit)
        if (int result = check_unit(render, unit_word, unit); result != KX_OK)
            return result;
    if (int result = check_space(job, words); result != KX_OK)
        return result;
    return version_known ? KX_OK : version_error;
}

// A push's own line: its name and the job's id.
int traced_push(kx_handle kx, kx_render_handle render, kx_render_job job, const char *name,
                int result)
{
    KX_TRACE(kx, KX_TRACE_RENDER, result, "%s(kx,%06d) = %s\n", name, job_id(kx, render, job),
             diag::text(result));
    return result;
}

void append(kx_render_job job, uint32_t tag_word, const uint32_t *payload, size_t words)
{
    job->list[job->next++] = tag_word;
    for (size_t i = 0; i < words; ++i)
        job->list[job->next++] = payload[i];
}

void append(kx_render_job job, uint32_t tag_word, std::initializer_list<uint32_t> payload)
{
    append(job, tag_word, payload.begin(), payload.size());
}

// ---- matrix -------------------------------------------------------------------

int push_matrix(kx_handle kx, kx_render_handle render, kx_render_job job, int version,
                const void *pmatrix)
{
    if (int result = check_push(kx, render, job); result != KX_OK)
        return result;
    if (!pmatrix)
        return KX_ERROR_PARAMETER;
    uint32_t unit = 0;
    if (version == 2)
        std::memcpy(&unit,
                    static_cast<const uint8_t *>(pmatrix) + offsetof(kx_render_matrix_v2, unit),
                    sizeof unit);
    else if (version == 3)
        unit = static_cast<const kx_render_matrix_v3 *>(pmatrix)->unit;
    if (int result = check_unit(render, cap::kMatrix, unit); result != KX_OK)
        return result;
    if (version < 1 || version > 3)
        return KX_ERROR_NOTIMPLEMENTED;
    if (int result = check_space(job, kMatrixWords[version]); result != KX_OK)
        return result;
    if (version == 3) {
        const auto *preset = static_cast<const kx_render_matrix_v3 *>(pmatrix);
        uint32_t record[kMatrixV3Bytes / 4];
        record[preset_record::kFrom] = preset->mode;
        record[preset_record::kTo] = preset->param;
        record[preset_record::kUnit] = preset->unit;
        append(job, tag("MAT", kMatrixV3Bytes), record, std::size(record));
        return KX_OK;
    }
    const double *values = static_cast<const double *>(pmatrix);
    const unsigned count = version == 1 ? 14 : 18;
    job->list[job->next++] = tag("MAT", version == 1 ? kMatrixV1Bytes : kMatrixV2Bytes);
    for (unsigned i = 0; i < count; ++i)
        job->list[job->next++] = fixed(values[i]);
    if (version == 2)
        job->list[job->next++] = unit;
    return KX_OK;
}

int push_matrix_body(kx_handle kx, kx_render_handle render, kx_render_job job, int version, int,
                     const void *pmatrix)
{
    return traced_push(kx, render, job, "kx_render_push_matrix",
                       push_matrix(kx, render, job, version, pmatrix));
}

// ---- board-resident tables ------------------------------------------------------

// Finds the job's area for `use` on `unit`, or a free one.
JobArea *area_for(kx_render_job job, AreaUse use, uint32_t unit, bool replaceable_only)
{
    for (JobArea &area : job->areas)
        if (area.use == use && area.unit == unit && !(replaceable_only && area.in_list))
            return &area;
    return nullptr;
}

JobArea *free_area(kx_render_job job)
{
    for (JobArea &area : job->areas)
        if (area.use == AreaUse::none)
            return &area;
    return nullptr;
}

// Puts `table` into render memory for the job, reusing the cached table of
// the unit when it holds the same bytes (`reused`). A cached table the list
// being recorded still refers to is never replaced.
int place_table(kx_handle kx, kx_render_handle render, kx_render_job job, AreaUse use,
                uint32_t unit, const std::vector<uint8_t> &table, JobArea *&placed, bool &reused)
{
    reused = false;
    for (JobArea &area : job->areas) {
        if (area.use == use && area.unit == unit && area.area.size >= table.size() &&
            std::memcmp(area.host, table.data(), table.size()) == 0) {
            placed = &area;
            reused = true;
            return KX_OK;
        }
    }
    JobArea *slot = area_for(job, use, unit, true);
    if (slot) {
        int freed = board_free(kx, slot->area);
        *slot = JobArea{};
        if (freed != KX_OK)
            return freed;
    } else {
        slot = free_area(job);
        if (!slot)
            return KX_ERROR_MALLOC; // the job holds as many tables as it can
    }
    const uint32_t description[10] = {kKindList, 0, 0, static_cast<uint32_t>(table.size())};
    BoardArea area;
    int result = kx::render::board_alloc(kx, description, area);
    if (result != KX_OK)
        return result;
    uint8_t *host = mapped(kx, render, area);
    if (area.size < table.size() || !host) {
        board_free(kx, area);
        return host ? KX_ERROR_MALLOC : KX_ERROR_PROGRAM;
    }
    std::memcpy(host, table.data(), table.size());
    *slot = JobArea{use, unit, area, host, false};
    placed = slot;
    return KX_OK;
}

// Places a table for a record of `record_words` and, when the unit's cached
// copy is reused, marks it with "SDM" ahead of the record.
int place_for_record(kx_handle kx, kx_render_handle render, kx_render_job job, AreaUse use,
                     uint32_t unit, const std::vector<uint8_t> &table, uint32_t record_words,
                     JobArea *&placed)
{
    bool reused = false;
    if (int result = place_table(kx, render, job, use, unit, table, placed, reused);
        result != KX_OK)
        return result;
    if (!reused)
        return KX_OK;
    if (int result = check_space(job, 1 + record_words); result != KX_OK)
        return result;
    append(job, tag("SDM", 0), {});
    return KX_OK;
}

int push_1dlut(kx_handle kx, kx_render_handle render, kx_render_job job, int version,
               const kx_render_lut *param)
{
    if (int result = check_push(kx, render, job); result != KX_OK)
        return result;
    if (!param)
        return KX_ERROR_PARAMETER;
    if (int result = check_unit(render, cap::kLut1d, param->unit); result != KX_OK)
        return result;
    if ((render->capability[cap::kLutLarge] != 0) != lut1d_large(param->size))
        return KX_ERROR_WRONG_HARDWARE;
    if (int result = common_checks(kx, render, job, kNoUnit, 0, kLutWords + kLutExtraWords,
                                   version == 1, KX_ERROR_NOTIMPLEMENTED);
        result != KX_OK)
        return result;
    std::vector<uint8_t> table;
    uint32_t extra[5];
    if (!param->data ||
        !lut1d_table(static_cast<const uint8_t *>(param->data), param->size, table, extra))
        return KX_ERROR_PARAMETER;
    JobArea *placed = nullptr;
    if (int result = place_for_record(kx, render, job, AreaUse::lut1d, param->unit, table,
                                      kLutWords + kLutExtraWords, placed);
        result != KX_OK)
        return result;
    const bool normalized = param->flags & KX_RENDER_LUT_NORMALIZED;
    uint32_t record[kLutBytes / 4] = {};
    record[table_record::kOffset] = placed->area.offset;
    record[table_record::kBytes] = static_cast<uint32_t>(table.size());
    record[table_record::kUnit] = param->unit;
    append(job, tag(normalized ? "LTN" : "LUT", kLutBytes), record, std::size(record));
    append(job, tag("LTX", kLutExtraBytes), {extra[0], extra[1], extra[2], extra[3], extra[4]});
    placed->in_list = true;
    return KX_OK;
}

int push_1dlut_body(kx_handle kx, kx_render_handle render, kx_render_job job, int version, int,
                    const kx_render_lut *param)
{
    return traced_push(kx, render, job, "kx_render_push_1dlut",
                       push_1dlut(kx, render, job, version, param));
}

int push_3dlut(kx_handle kx, kx_render_handle render, kx_render_job job, int version,
               const kx_render_lut *param)
{
    if (int result = check_push(kx, render, job); result != KX_OK)
        return result;
    if (!param)
        return KX_ERROR_PARAMETER;
    if (int result = common_checks(kx, render, job, cap::kLut3d, param->unit, 1 + kCubeBytes / 4,
                                   version == 1, KX_ERROR_VERSION);
        result != KX_OK)
        return result;
    if (!param->data || param->size < kCubeMinBytes || param->flags != 0)
        return KX_ERROR_PARAMETER;
    JobArea *placed = nullptr;
    const auto *bytes = static_cast<const uint8_t *>(param->data);
    const std::vector<uint8_t> table(bytes, bytes + param->size);
    if (int result = place_for_record(kx, render, job, AreaUse::lut3d, param->unit, table,
                                      1 + kCubeBytes / 4, placed);
        result != KX_OK)
        return result;
    uint32_t record[kCubeBytes / 4] = {};
    record[table_record::kOffset] = placed->area.offset;
    record[table_record::kBytes] = param->size;
    append(job, tag("CM3", kCubeBytes), record, std::size(record));
    placed->in_list = true;
    return KX_OK;
}

int push_3dlut_body(kx_handle kx, kx_render_handle render, kx_render_job job, int version, int,
                    const kx_render_lut *param)
{
    return traced_push(kx, render, job, "kx_render_push_3dlut",
                       push_3dlut(kx, render, job, version, param));
}

// ---- debayer, DRX, wipe, scaler ---------------------------------------------------

int push_debayer(kx_handle kx, kx_render_handle render, kx_render_job job, int version,
                 const kx_render_debayer *param)
{
    if (int result = common_checks(kx, render, job, cap::kDebayer, 0, 1 + kDebayerBytes / 4,
                                   version == 1, KX_ERROR_VERSION);
        result != KX_OK)
        return result;
    if (!param || (param->enable && job->xsize > render->capability[cap::kDebayerMaxWidth]))
        return KX_ERROR_PARAMETER;
    uint32_t record[kDebayerBytes / 4];
    record[debayer_record::kFlags] = param->flags;
    record[debayer_record::kPattern] = param->pattern;
    record[debayer_record::kEnable] = param->enable;
    append(job, tag("DBA", kDebayerBytes), record, std::size(record));
    if (param->enable)
        job->debayer = true;
    return KX_OK;
}

int push_debayer_body(kx_handle kx, kx_render_handle render, kx_render_job job, int version, int,
                      const kx_render_debayer *param)
{
    return traced_push(kx, render, job, "kx_render_push_debayer",
                       push_debayer(kx, render, job, version, param));
}

int push_drx(kx_handle kx, kx_render_handle render, kx_render_job job, int version,
             const double *param)
{
    if (int result = common_checks(kx, render, job, cap::kDrx, 0, 1 + kDrxBytes / 4, version == 1,
                                   KX_ERROR_VERSION);
        result != KX_OK)
        return result;
    if (!param)
        return KX_ERROR_PARAMETER;
    for (int i = 0; i < 4; ++i)
        if (!(param[i] >= 0.0 && param[i] <= 1.0))
            return KX_ERROR_PARAMETER;
    append(job, tag("DRX", kDrxBytes),
           {fixed(param[0]), fixed(param[1] * kDrxScale), fixed(param[2] * kDrxScale),
            fixed(param[3] * kDrxScale)});
    return KX_OK;
}

int push_drx_body(kx_handle kx, kx_render_handle render, kx_render_job job, int version, int,
                  const double *param)
{
    return traced_push(kx, render, job, "kx_render_push_drx",
                       push_drx(kx, render, job, version, param));
}

int push_wipe(kx_handle kx, kx_render_handle render, kx_render_job job, int version,
              const kx_render_wipe *param)
{
    if (int result = check_push(kx, render, job); result != KX_OK)
        return result;
    const uint32_t restricted = render->capability[cap::kWipeKinds];
    if (render->capability[cap::kWipe] == 0 && restricted == 0)
        return KX_ERROR_WRONG_HARDWARE;
    if (int result = check_space(job, 1 + kWipeBytes / 4); result != KX_OK)
        return result;
    if (version != 1)
        return KX_ERROR_VERSION;
    if (!param || (restricted && param->kind != kWipeMix && param->kind != kWipeCut))
        return KX_ERROR_PARAMETER;
    uint32_t record[kWipeBytes / 4];
    record[kWipeKindWord] = param->kind;
    for (size_t i = 0; i < 3; ++i)
        record[kWipeParamsWord + i] = param->param[i];
    append(job, tag("EFF", kWipeBytes), record, std::size(record));
    return KX_OK;
}

int push_wipe_body(kx_handle kx, kx_render_handle render, kx_render_job job, int version, int,
                   const kx_render_wipe *param)
{
    return traced_push(kx, render, job, "kx_render_push_wipe",
                       push_wipe(kx, render, job, version, param));
}

int scaler_type_check(int type, const int32_t *p)
{
    switch (type) {
    case KX_RENDER_SCALER_SIZE:
    case KX_RENDER_SCALER_ZOOM: return p[2] || p[3] ? KX_ERROR_NOTIMPLEMENTED : KX_OK;
    case KX_RENDER_SCALER_SIZE_EDGE:
        if (p[2] || p[3])
            return KX_ERROR_NOTIMPLEMENTED;
        return p[4] < -kScalerSharpnessLimit || p[4] > kScalerSharpnessLimit ? KX_ERROR_PARAMETER
                                                                             : KX_OK;
    default: return KX_ERROR_VERSION;
    }
}

// Without free upscaling (capability word 45) a scaler may only shrink; the
// target may not be wider than the scaler's output.
int scaler_range_check(kx_render_handle render, kx_render_job job, kx_render_buffer target,
                       int type, const int32_t *p)
{
    const bool upscale = render->capability[cap::kScalerUpscale] != 0;
    const uint32_t max_width = render->capability[cap::kScalerMaxWidth];
    if (type == KX_RENDER_SCALER_ZOOM) {
        if (p[0] == kUnitZoom && p[1] == kUnitZoom)
            return KX_OK;
        if (!upscale && (p[0] > kUnitZoom || p[1] > kUnitZoom))
            return KX_ERROR_PARAMETER;
    } else {
        if (word(p[0]) == job->xsize && word(p[1]) == job->ysize)
            return KX_OK;
        if (!upscale && (word(p[0]) > job->xsize || word(p[1]) > job->ysize))
            return KX_ERROR_PARAMETER;
    }
    return target->xsize > max_width ? KX_ERROR_PARAMETER : KX_OK;
}

int push_scaler(kx_handle kx, kx_render_handle render, kx_render_job job, kx_render_buffer target,
                int type, const kx_render_scaler *param)
{
    if (int result = check_push(kx, render, job); result != KX_OK)
        return result;
    if (int result = check_unit(render, cap::kScaler, 0); result != KX_OK)
        return result;
    if (!target || !render->buffers.contains(target) || !param)
        return KX_ERROR_PARAMETER;
    if (int result = check_space(job, 1 + kScalerBytes / 4); result != KX_OK)
        return result;
    if (int result = scaler_type_check(type, param->p); result != KX_OK)
        return result;
    if (int result = scaler_range_check(render, job, target, type, param->p); result != KX_OK)
        return result;
    const int32_t *p = param->p;
    if (type == KX_RENDER_SCALER_ZOOM)
        append(job, tag("SCZ", kScalerBytes),
               {word(p[0]), word(p[1]), 0, 0, word(p[5]), word(p[4])});
    else
        append(job, tag("SCA", kScalerBytes),
               {word(p[0]), word(p[1]), 0, 0, 3,
                type == KX_RENDER_SCALER_SIZE_EDGE ? word(p[4]) : 0});
    return KX_OK;
}

int push_scaler_body(kx_handle kx, kx_render_handle render, kx_render_job job,
                     kx_render_buffer target, int type, int, const kx_render_scaler *param)
{
    return traced_push(kx, render, job, "kx_render_push_scaler",
                       push_scaler(kx, render, job, target, type, param));
}

// ---- images -------------------------------------------------------------------------

enum class ImageStep { push, mask, pop };

int push_image_step(kx_handle kx, kx_render_handle render, kx_render_job job,
                    kx_render_buffer buffer, ImageStep step)
{
    if (int result = check_push(kx, render, job); result != KX_OK)
        return result;
    if (step == ImageStep::pop && render->capability[cap::kPopImage] == 0)
        return KX_ERROR_WRONG_HARDWARE;
    if (!buffer || !render->buffers.contains(buffer))
        return buffer ? KX_ERROR_PARAMETER : KX_ERROR_BUFFER_NULL;
    if (int result = check_space(job, kImageWords); result != KX_OK)
        return result;
    using namespace image_record;
    const bool pop = step == ImageStep::pop;
    const char(&opcode)[4] = step == ImageStep::push   ? "PUI"
                             : step == ImageStep::mask ? "PUM"
                                                       : "POI";
    uint32_t record[image_record::kWords] = {};
    record[kAddress] = buffer->offset + buffer->dataoffset;
    record[image_record::kXsize] = buffer->xsize;
    record[image_record::kYsize] = buffer->ysize;
    record[kLineoffset] = buffer->lineoffset;
    record[kStorage] = buffer->storagemode;
    record[kFormat] = buffer->format;
    record[kExtra] = pop ? 0 : buffer->extra[0];
    record[kExtra + 1] = pop ? 0 : buffer->extra[1];
    append(job, tag(opcode, kImageBytes), record, std::size(record));
    if (step == ImageStep::push) {
        job->xsize = buffer->xsize;
        job->ysize = buffer->ysize;
    }
    return KX_OK;
}

int image_body(kx_handle kx, kx_render_handle render, kx_render_job job, kx_render_buffer buffer,
               ImageStep step, const char *name)
{
    const int result = push_image_step(kx, render, job, buffer, step);
    const bool known = result == KX_OK || (buffer && check_context(kx, render) == KX_OK &&
                                           render->buffers.contains(buffer));
    KX_TRACE(kx, KX_TRACE_RENDER, result, "%s(kx,%06d,%dx%d/%08x) = %s\n", name,
             job_id(kx, render, job), known ? static_cast<int>(buffer->xsize) : 0,
             known ? static_cast<int>(buffer->ysize) : 0, known ? buffer->storagemode : 0,
             diag::text(result));
    return result;
}

int push_image_body(kx_handle kx, kx_render_handle render, kx_render_job job,
                    kx_render_buffer buffer)
{
    return image_body(kx, render, job, buffer, ImageStep::push, "kx_render_push_image");
}

int push_mask_body(kx_handle kx, kx_render_handle render, kx_render_job job,
                   kx_render_buffer buffer)
{
    return image_body(kx, render, job, buffer, ImageStep::mask, "kx_render_push_mask");
}

int pop_image_body(kx_handle kx, kx_render_handle render, kx_render_job job,
                   kx_render_buffer buffer)
{
    return image_body(kx, render, job, buffer, ImageStep::pop, "kx_render_push_render");
}

// ---- JPEG2000 decode --------------------------------------------------------------------

namespace jp2k = fifo::jp2k;

// Replaces the job's area of `use` that the list no longer refers to, or
// takes a free one, with `bytes` of render memory.
int fresh_area(kx_handle kx, kx_render_handle render, kx_render_job job, AreaUse use,
               uint32_t bytes, JobArea *&slot)
{
    slot = area_for(job, use, 0, true);
    if (slot) {
        int freed = board_free(kx, slot->area);
        *slot = JobArea{};
        if (freed != KX_OK)
            return freed;
    } else if (!(slot = free_area(job))) {
        return KX_ERROR_MALLOC;
    }
    const uint32_t description[10] = {kKindList, 0, 0, bytes};
    BoardArea area;
    int result = kx::render::board_alloc(kx, description, area);
    if (result != KX_OK)
        return result;
    uint8_t *host = mapped(kx, render, area);
    if (area.size < bytes || !host) {
        board_free(kx, area);
        return host ? KX_ERROR_MALLOC : KX_ERROR_PROGRAM;
    }
    *slot = JobArea{use, 0, area, host, true};
    return KX_OK;
}

// The frame as the container parse takes it: missing -> 107, parts outside
// the frame -> 4.
int decode_frame(const kx_render_jpeg2000_decode *param, jp2k::ContainerFrame &frame)
{
    if (!param->frame)
        return KX_ERROR_BUFFER_NULL;
    if (param->size == 0)
        return KX_ERROR_BUFFERSIZE;
    frame.data = static_cast<const uint8_t *>(param->frame);
    frame.size = param->size;
    frame.flags = param->flags & (jp2k::kContainerTwoParts | jp2k::kContainerSwapped);
    for (int i = 0; i < 2; ++i) {
        frame.part_offset[i] = param->part_offset[i];
        frame.part_size[i] = param->part_size[i];
        if ((frame.flags & jp2k::kContainerTwoParts) &&
            (param->part_offset[i] > param->size ||
             param->part_size[i] > param->size - param->part_offset[i]))
            return KX_ERROR_BUFFERSIZE;
    }
    return KX_OK;
}

uint32_t align4(size_t bytes) { return static_cast<uint32_t>((bytes + 3) & ~size_t{3}); }

// The frame and its compacted headers go to render memory; the records
// name where: the first SOT, the summary, a slice item per slice (the
// second codestream of a pair as the right eye), the area, the decode.
int push_decode(kx_handle kx, kx_render_handle render, kx_render_job job, int version,
                const kx_render_jpeg2000_decode *param)
{
    if (int result = check_push(kx, render, job); result != KX_OK)
        return result;
    if (version != 1)
        return KX_ERROR_VERSION;
    if (!param)
        return KX_ERROR_PARAMETER;
    jp2k::ContainerFrame frame;
    if (int result = decode_frame(param, frame); result != KX_OK)
        return result;
    uint8_t header[jp2k::kHeaderCapacity];
    jp2k::SliceInfo slices[jp2k::kMaxSlices];
    jp2k::ContainerResult parsed;
    if (int result =
            jp2k::parse_container(frame, header, sizeof header, slices, jp2k::kMaxSlices, parsed,
                                  jp2k::Backend::direct, fifo::jp2k_trace_messages(kx));
        result != KX_OK)
        return result;
    const uint32_t words = 2 + 1 + kJpegInfoBytes / 4 +
                           static_cast<uint32_t>(parsed.slices) * (1 + kJpegSliceBytes / 4) + 1 +
                           kJpegAreaBytes / 4 + 1 + kJpegDecodeBytes / 4;
    if (int result = check_space(job, words); result != KX_OK)
        return result;
    JobArea *area = nullptr;
    const uint32_t stream_bytes = align4(param->size);
    if (int result = fresh_area(kx, render, job, AreaUse::codestream,
                                stream_bytes + align4(parsed.header_used), area);
        result != KX_OK)
        return result;
    std::memcpy(area->host, param->frame, param->size);
    std::memcpy(area->host + stream_bytes, header, parsed.header_used);
    const uint32_t offset = area->area.offset, header_offset = offset + stream_bytes;
    const jp2k::HeaderInfo &info = parsed.info;
    append(job, tag("JPl", kJpegSotBytes), {static_cast<uint32_t>(parsed.sot_offset)});
    append(job, tag("JPI", kJpegInfoBytes),
           {info.flags, info.components, info.width, info.height, info.tiles_across,
            info.tiles_down, info.depth});
    for (int i = 0; i < parsed.slices; ++i) {
        const uint32_t *w = slices[i].words;
        const bool right_eye = (info.flags & jp2k::kFormatStereo) && i == 1;
        append(job, tag(right_eye ? "R3S" : "DSI", kJpegSliceBytes),
               {w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8]});
    }
    append(job, tag("JPX", kJpegAreaBytes),
           {offset, area->area.size, offset, param->size, header_offset,
            static_cast<uint32_t>(parsed.header_used), static_cast<uint32_t>(parsed.slices),
            info.flags, info.width, info.height, 0, 0});
    append(job, tag("JPD", kJpegDecodeBytes),
           {offset, param->size, header_offset, static_cast<uint32_t>(parsed.header_used)});
    job->xsize = info.width;
    job->ysize = info.height;
    return KX_OK;
}

int push_decode_body(kx_handle kx, kx_render_handle render, kx_render_job job, int version, int,
                     const kx_render_jpeg2000_decode *param)
{
    return traced_push(kx, render, job, "kx_render_push_jpeg2000_decode",
                       push_decode(kx, render, job, version, param));
}

// ---- JPEG2000 encode ----------------------------------------------------------------------

int push_encode(kx_handle kx, kx_render_handle render, kx_render_job job, int version,
                const kx_render_jpeg2000_encode *param)
{
    if (int result = common_checks(kx, render, job, kNoUnit, 0, 1 + kJpegEncodeBytes / 4,
                                   version == 1, KX_ERROR_VERSION);
        result != KX_OK)
        return result;
    if (!param || param->capacity == 0)
        return KX_ERROR_PARAMETER;
    if (job->xsize == 0 || job->encoded)
        return KX_ERROR_PROGRAM; // nothing to code, or a second codestream in one job
    JobArea *slot = nullptr;
    if (int result = fresh_area(kx, render, job, AreaUse::encoded, param->capacity, slot);
        result != KX_OK)
        return result;
    append(job, tag("JPE", kJpegEncodeBytes),
           {slot->area.offset, slot->area.size, param->bitrate, param->levels, param->profile,
            param->flags, job->xsize, job->ysize, 0, 0});
    job->encoded = true;
    return KX_OK;
}

int push_encode_body(kx_handle kx, kx_render_handle render, kx_render_job job, int version, int,
                     const kx_render_jpeg2000_encode *param)
{
    const int result = push_encode(kx, render, job, version, param);
    KX_TRACE(kx, KX_TRACE_RENDER, result, "kx_render_push_jpeg2000_encode(kx,%06d,%d) = %s\n",
             job_id(kx, render, job), version, diag::text(result));
    return result;
}

int reply_encoded_body(kx_handle kx, kx_render_handle render, kx_render_job job, void *buffer,
                       int size, int *pencoded)
{
    int result = check_context(kx, render);
    if (result != KX_OK)
        return result;
    if (!job || !job_linked(render, job))
        return KX_ERROR_PARAMETER;
    if (!job->encoded)
        return KX_ERROR_PROGRAM;
    if (job->state != KX_RENDER_STATE_FINISHED)
        return KX_ERROR_NOTREADY;
    if (job->result != KX_OK)
        return job->result;
    const JobArea *area = area_for(job, AreaUse::encoded, 0, false);
    const uint32_t *reply = job->list + (job->list_area.size - kReplyBytes) / 4;
    const uint32_t bytes = reply[reply::kEncodedBytes];
    if (!area || bytes > area->area.size)
        return KX_ERROR_PROGRAM;
    if (pencoded)
        *pencoded = static_cast<int>(bytes);
    if (!buffer)
        return KX_OK;
    if (size < 0 || static_cast<uint32_t>(size) < bytes)
        return KX_ERROR_BUFFERSIZE;
    std::memcpy(buffer, area->host, bytes);
    return KX_OK;
}

} // namespace

} // namespace kx::render

using namespace kx::render;

extern "C" KX_API int kx_render_push_matrix(kx_handle kx, kx_render_handle render,
                                            kx_render_job job, int version, int spare,
                                            const void *pmatrix)
{
    return KX_FRAME(kx_render_push_matrix, push_matrix_body, kx, render, job, version, spare,
                    pmatrix);
}

extern "C" KX_API int kx_render_push_1dlut(kx_handle kx, kx_render_handle render, kx_render_job job,
                                           int version, int spare, const kx_render_lut *param)
{
    return KX_FRAME(kx_render_push_1dlut, push_1dlut_body, kx, render, job, version, spare, param);
}

extern "C" KX_API int kx_render_push_3dlut(kx_handle kx, kx_render_handle render, kx_render_job job,
                                           int version, int spare, const kx_render_lut *param)
{
    return KX_FRAME(kx_render_push_3dlut, push_3dlut_body, kx, render, job, version, spare, param);
}

extern "C" KX_API int kx_render_push_debayer(kx_handle kx, kx_render_handle render,
                                             kx_render_job job, int version, int spare,
                                             const kx_render_debayer *param)
{
    return KX_FRAME(kx_render_push_debayer, push_debayer_body, kx, render, job, version, spare,
                    param);
}

extern "C" KX_API int kx_render_push_drx(kx_handle kx, kx_render_handle render, kx_render_job job,
                                         int version, int spare, const double *param)
{
    return KX_FRAME(kx_render_push_drx, push_drx_body, kx, render, job, version, spare, param);
}

extern "C" KX_API int kx_render_push_scaler(kx_handle kx, kx_render_handle render,
                                            kx_render_job job, kx_render_buffer target, int type,
                                            int spare, const kx_render_scaler *param)
{
    return KX_FRAME(kx_render_push_scaler, push_scaler_body, kx, render, job, target, type, spare,
                    param);
}

extern "C" KX_API int kx_render_push_wipe(kx_handle kx, kx_render_handle render, kx_render_job job,
                                          int version, int spare, const kx_render_wipe *param)
{
    return KX_FRAME(kx_render_push_wipe, push_wipe_body, kx, render, job, version, spare, param);
}

extern "C" KX_API int kx_render_push_image(kx_handle kx, kx_render_handle render, kx_render_job job,
                                           kx_render_buffer buffer)
{
    return KX_FRAME(kx_render_push_image, push_image_body, kx, render, job, buffer);
}

extern "C" KX_API int kx_render_push_mask(kx_handle kx, kx_render_handle render, kx_render_job job,
                                          kx_render_buffer buffer)
{
    return KX_FRAME(kx_render_push_mask, push_mask_body, kx, render, job, buffer);
}

extern "C" KX_API int kx_render_pop_image(kx_handle kx, kx_render_handle render, kx_render_job job,
                                          kx_render_buffer buffer)
{
    return KX_FRAME(kx_render_pop_image, pop_image_body, kx, render, job, buffer);
}

extern "C" KX_API int kx_render_push_render(kx_handle kx, kx_render_handle render,
                                            kx_render_job job, kx_render_buffer buffer)
{
    return KX_FRAME(kx_render_push_render, pop_image_body, kx, render, job, buffer);
}

extern "C" KX_API int kx_render_push_jpeg2000_decode(kx_handle kx, kx_render_handle render,
                                                     kx_render_job job, int version, int spare,
                                                     const kx_render_jpeg2000_decode *param)
{
    return KX_FRAME(kx_render_push_jpeg2000_decode, push_decode_body, kx, render, job, version,
                    spare, param);
}

extern "C" KX_API int kx_render_push_jpeg2000_encode(kx_handle kx, kx_render_handle render,
                                                     kx_render_job job, int version, int spare,
                                                     const kx_render_jpeg2000_encode *param)
{
    return KX_FRAME(kx_render_push_jpeg2000_encode, push_encode_body, kx, render, job, version,
                    spare, param);
}

extern "C" KX_API int kx_render_reply_jpeg2000_encoded(kx_handle kx, kx_render_handle render,
                                                       kx_render_job job, void *buffer, int size,
                                                       int *pencoded)
{
    return KX_FRAME(kx_render_reply_jpeg2000_encoded, reply_encoded_body, kx, render, job, buffer,
                    size, pencoded);
}
