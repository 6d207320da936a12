// The render service of the virtual board: render memory (commands 120,
// 121, 148, 132), the capability block (133), options (137, 138), and jobs
// (118) whose command lists it walks and runs on the CPU kernels.
#include "board/command.h"
#include "board/memory/store.h"
#include "board/render/kernels.h"
#include "board/render/walker.h"
#include "core/protocol.h"
#include "render/protocol.h"

#include <cstring>
#include <vector>

namespace kx::board {

namespace {

using namespace kx::render::protocol;
using render::Image;
using render::Layout;
using render::Op;
using render::Step;

// Every render allocation carries this owner code, so closing the service can free them together
// with one board_free_owner call.
constexpr uint32_t kRenderOwner = owner_code(Owner::render);
// Images that can wait on a job's stack at once; a ninth unfused push fails the job with
// KX_ERROR_PARAMETER.
constexpr unsigned kMaxStack = 8;
// One in 16.16 fixed point: the word 0x00018000 reads as 1.5 and 0xffff8000 as -0.5.
constexpr double kFixedOne = 65536.0;

// Unit bits of Config::render_removed, as kRenderUnitNames orders them.
enum UnitBit : uint32_t {
    // A set bit takes the unit away: capability() then reports a count of 0 for it and the job
    // steps that need it answer KX_ERROR_WRONG_HARDWARE.
    kUnitMatrix = 1,
    kUnitLut1d = 2,
    kUnitLut3d = 4,
    kUnitDebayer = 8,
    kUnitScaler = 16,
    kUnitDrx = 32,
    kUnitWipe = 64,
    kUnitPop = 128,
};

RenderState &state_of(Card &card) { return card.state.render; }

// `size` bytes at `offset` when they lie inside one area of render memory:
// the units reach nothing else.
uint8_t *render_bytes(Card &card, uint64_t offset, uint64_t size)
{
    // The order of the tests matters: `size <= area.size` comes first so that `area.size - size`
    // cannot wrap. For an area at 0x1000 of 0x100 bytes, 0x40 bytes at 0x10c0 pass (0xc0 <= 0xc0)
    // and 0x41 bytes there fail. A range that runs across two neighbouring areas is refused too,
    // and id 0 marks a free slot.
    for (const RenderArea &area : state_of(card).areas)
        if (area.id && offset >= area.offset && size <= area.size &&
            offset - area.offset <= area.size - size)
            return board_bytes(card, offset, size);
    return nullptr;
}

RenderArea *area_by(Card &card, uint32_t id, uint32_t offset)
{
    // Id and offset must both match; a request with id 0 finds nothing, since free slots are
    // skipped.
    for (RenderArea &area : state_of(card).areas)
        if (area.id && area.id == id && area.offset == offset)
            return &area;
    return nullptr;
}

// ---- the service and its capabilities -----------------------------------------

// Render memory a connection left behind is released.
void release_gone(Card &card, uint32_t live_key)
{
    // The key compared is the one stored by the latest render_open. Setting `opened` to zero makes
    // a later render_close fail until the service is opened again.
    RenderState &state = state_of(card);
    if (state.opened && state.key != live_key) {
        board_free_owner(card, kRenderOwner);
        std::memset(state.areas, 0, sizeof state.areas);
        state.opened = 0;
    }
}

// Hands release_gone over as a connection-end handler; no function here calls it directly.
const ConnectionEndRegistration render_connection_end{release_gone};

int render_open(Card &card, Block &block)
{
    RenderState &state = state_of(card);
    // Opens are counted, so the memory stays until as many closes have come in; the key is
    // replaced at each open.
    ++state.opened;
    state.key = block.get(core::protocol::kKeyWord);
    return KX_OK;
}

// The last service closed releases all render memory.
int render_close(Card &card, Block &)
{
    RenderState &state = state_of(card);
    // A close without an open is refused, which keeps the count from going below zero.
    if (state.opened == 0)
        return KX_ERROR_PROGRAM;
    if (--state.opened == 0) {
        board_free_owner(card, kRenderOwner);
        // Clearing the slots has to go with freeing the memory: render_bytes would otherwise still
        // admit ranges the allocator may have given to another owner. `last_id` is left alone, so
        // ids go on counting after a reopen.
        std::memset(state.areas, 0, sizeof state.areas);
    }
    return KX_OK;
}

uint32_t unit_count(const Card &card, uint32_t bit, uint32_t count)
{
    // The count is answered as given unless the configuration removes the unit.
    return card.config.render_removed & bit ? 0 : count;
}

int capability(Card &card, Block &block)
{
    if (!block.holds(kCapabilityBytes))
        return KX_ERROR_PARAMETER;
    block.set(cap::kPopImage, unit_count(card, kUnitPop, 1));
    block.set(cap::kWipe, unit_count(card, kUnitWipe, 1));
    block.set(cap::kWipeKinds, 0);
    block.set(cap::kLut1d, unit_count(card, kUnitLut1d, 2));
    block.set(cap::kLut3d, unit_count(card, kUnitLut3d, 1));
    block.set(cap::kMatrix, unit_count(card, kUnitMatrix, 2));
    block.set(cap::kDebayer, unit_count(card, kUnitDebayer, 1));
    block.set(cap::kScaler, unit_count(card, kUnitScaler, 1));
    block.set(cap::kScalerUpscale, 1);
    // The same limit as render::kMaxImageSide, which image_bytes and scale() enforce; the numbers
    // have to change together.
    block.set(cap::kScalerMaxWidth, 4096);
    block.set(cap::kLutLarge, 0);
    block.set(cap::kDebayerMaxWidth, 4096);
    block.set(cap::kDrx, unit_count(card, kUnitDrx, 1));
    return KX_OK;
}

// ---- render memory -----------------------------------------------------------------

// Bytes an image of the geometry occupies, 0 when the units do not take it.
uint64_t image_bytes(const uint32_t *geometry)
{
    using namespace memory_request;
    Layout layout;
    // Zero sides are refused before the size is worked out, because `ysize - 1` would wrap for an
    // image without lines.
    const uint32_t xsize = geometry[kGeometryXsize], ysize = geometry[kGeometryYsize];
    if (!render::layout_of_mode(geometry[kGeometryStorage], layout) || xsize == 0 || ysize == 0 ||
        xsize > render::kMaxImageSide || ysize > render::kMaxImageSide)
        return 0;
    const uint64_t line = render::packed_line_bytes(layout, xsize);
    // A line offset of 0 stands for lines packed without a gap; one shorter than a packed line is
    // refused, as lines would overlap.
    const uint64_t pitch = geometry[kGeometryLineoffset] ? geometry[kGeometryLineoffset] : line;
    if (pitch < line)
        return 0;
    // The last line counts with its packed bytes and not the full pitch. With a line of 5760
    // bytes, a pitch of 6144 and 1080 lines this is 6144 * 1079 + 5760 = 6635136 bytes plus the
    // data offset. The 64-bit pitch keeps the product from overflowing.
    return geometry[kGeometryDataoffset] + pitch * (ysize - 1) + line;
}

void read_geometry(const Block &block, uint32_t (&geometry)[memory_request::kGeometryWords])
{
    for (unsigned i = 0; i < memory_request::kGeometryWords; ++i)
        geometry[i] = block.get(memory_request::kGeometry + i);
}

// Validates the request, finds a free slot, takes board memory and answers with the words that
// name the area from then on.
int alloc(Card &card, Block &block)
{
    if (!block.holds(kMemoryBytes))
        return KX_ERROR_PARAMETER;
    uint32_t geometry[memory_request::kGeometryWords];
    read_geometry(block, geometry);
    uint64_t size = block.get(memory_request::kSize);
    // For an image the geometry must be one the units take, and it sets the least size; a larger
    // requested size stands. For other kinds the requested size alone counts and the geometry is
    // stored unchecked.
    if (block.get(memory_request::kKind) == kKindImage) {
        const uint64_t needed = image_bytes(geometry);
        if (needed == 0)
            return KX_ERROR_PARAMETER;
        size = std::max(size, needed);
    }
    if (size == 0 || size > kCardMemoryBytes)
        return KX_ERROR_PARAMETER;
    RenderState &state = state_of(card);
    RenderArea *slot = nullptr;
    for (RenderArea &area : state.areas)
        if (!area.id) {
            slot = &area;
            break;
        }
    uint64_t offset;
    // The slot is tested first: with the table full, board_alloc is not reached and no memory is
    // taken that no slot would record.
    if (!slot || !board_alloc(card, kRenderOwner, size, offset))
        return KX_ERROR_MALLOC;
    // Ids run from 1 to 0x7fffffff and then start over at 1, skipping 0 because that marks a free
    // slot.
    state.last_id = state.last_id >= 0x7fffffff ? 1 : state.last_id + 1;
    *slot =
        RenderArea{state.last_id, static_cast<uint32_t>(offset), static_cast<uint32_t>(size), {}};
    std::memcpy(slot->geometry, geometry, sizeof geometry);
    // A caller has to hand these three words back unchanged to free or reallocate the area.
    block.set(memory_request::kId, slot->id);
    block.set(memory_request::kOffset, slot->offset);
    block.set(memory_request::kBytes, slot->size);
    return KX_OK;
}

// The area words 5-7 of a memory request name, when they name one exactly.
RenderArea *named_area(Card &card, const Block &block)
{
    RenderArea *area =
        area_by(card, block.get(memory_request::kId), block.get(memory_request::kOffset));
    // The size compared is the one alloc answered, which for an image can be larger than the one
    // asked for.
    return area && area->size == block.get(memory_request::kBytes) ? area : nullptr;
}

int release(Card &card, Block &block)
{
    if (!block.holds(kMemoryBytes))
        return KX_ERROR_PARAMETER;
    RenderArea *area = named_area(card, block);
    if (!area)
        return KX_ERROR_PARAMETER;
    // The offset is read out of the slot before the slot is cleared; the cleared id makes it free
    // for the next alloc.
    board_free(card, area->offset);
    *area = RenderArea{};
    return KX_OK;
}

// Gives an existing area a new image geometry in place: the memory neither moves nor grows, and
// the area keeps its id, offset and size.
int realloc_area(Card &card, Block &block)
{
    if (!block.holds(kMemoryBytes))
        return KX_ERROR_PARAMETER;
    RenderArea *area = named_area(card, block);
    if (!area)
        return KX_ERROR_PARAMETER;
    uint32_t geometry[memory_request::kGeometryWords];
    read_geometry(block, geometry);
    const uint64_t needed = image_bytes(geometry);
    if (needed == 0)
        return KX_ERROR_PARAMETER;
    // A valid geometry that does not fit gets its own error, apart from that for a bad request.
    // Both checks come before the copy, so a failure leaves the old geometry in force.
    if (needed > area->size)
        return KX_ERROR_BUFFERSIZE;
    std::memcpy(area->geometry, geometry, sizeof geometry);
    for (unsigned i = 0; i < memory_request::kGeometryWords; ++i)
        block.set(memory_request::kGeometry + i, geometry[i]);
    return KX_OK;
}

// Total, free and largest free render memory in bytes: the allocator's
// regions above the general area.
int memory_info(Card &card, Block &block)
{
    if (!block.holds(kMemoryInfoBytes))
        return KX_ERROR_PARAMETER;
    const uint64_t total = kCardMemoryBytes - kGeneralBytes;
    std::vector<std::pair<uint64_t, uint64_t>> used;
    // Regions of any owner count as used, not just those of the render service, since they share
    // the memory.
    for (const MemoryRegion &region : card.state.memory.regions)
        if (region.owner)
            used.emplace_back(region.offset, region.size);
    // The gap search below needs the regions in order of offset.
    std::sort(used.begin(), used.end());
    // `at` is the end of the memory walked so far, and a region starting beyond it leaves a gap.
    // Counting from the end of the general area with 1000 bytes in total, regions (100, 200) and
    // (500, 100) give gaps of 100 and 200 and a tail of 400: 300 taken, 700 free, largest 400.
    uint64_t taken = 0, largest = 0, at = kGeneralBytes;
    for (auto [offset, size] : used) {
        taken += size;
        if (offset > at)
            largest = std::max(largest, offset - at);
        at = std::max(at, offset + size);
    }
    largest = std::max(largest, kCardMemoryBytes - at);
    // The answer words have 32 bits; a larger value is held at 0xffffffff instead of wrapping to a
    // small one.
    auto clip = [](uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, 0xffffffff)); };
    block.set(memory_info::kTotal, clip(total));
    block.set(memory_info::kFree, clip(total - taken));
    block.set(memory_info::kLargest, clip(largest));
    return KX_OK;
}

int option_index(RenderState &state, uint32_t option)
{
    // Just the first `options` entries are in use; a result of -1 tells that the key has not been
    // set.
    for (unsigned i = 0; i < state.options; ++i)
        if (state.option_keys[i] == option)
            return static_cast<int>(i);
    return -1;
}

int option_set(Card &card, Block &block)
{
    if (!block.holds(kOptionBytes))
        return KX_ERROR_PARAMETER;
    RenderState &state = state_of(card);
    int index = option_index(state, block.get(option_request::kOption));
    // A new key takes the next entry. When the table is full new keys are refused, while keys
    // already in it can still be given new values.
    if (index < 0) {
        if (state.options == RenderState::kOptions)
            return KX_ERROR_PARAMETER;
        index = static_cast<int>(state.options++);
        state.option_keys[index] = block.get(option_request::kOption);
    }
    state.option_values[index] = block.get(option_request::kValue);
    return KX_OK;
}

int option_get(Card &card, Block &block)
{
    if (!block.holds(kOptionBytes))
        return KX_ERROR_PARAMETER;
    RenderState &state = state_of(card);
    int index = option_index(state, block.get(option_request::kOption));
    // An option that was not set reads as 0 with KX_OK, so a caller cannot tell it from one set to
    // 0.
    block.set(option_request::kValue, index < 0 ? 0 : state.option_values[index]);
    return KX_OK;
}

// ---- running a job ------------------------------------------------------------------

double fixed_value(uint32_t word) { return static_cast<int32_t>(word) / kFixedOne; }

// A view of an image in board memory, which it does not own; `pitch` is the real distance between
// lines, with 0 already replaced by the packed length.
struct ImageRef {
    uint8_t *bytes;
    size_t pitch;
    Layout layout;
    uint32_t width, height;
};

// The image an image record names, inside board memory.
int image_of(Card &card, const Step &step, ImageRef &ref)
{
    using namespace image_record;
    const uint32_t *p = step.payload;
    // The memory geometry's order, its data offset already in the address.
    const uint32_t geometry[memory_request::kGeometryWords] = {p[image_record::kXsize],
                                                               p[image_record::kYsize],
                                                               p[kLineoffset],
                                                               p[kStorage],
                                                               p[kFormat],
                                                               0};
    // The size comes from the same function as in alloc, so both follow one rule for sides, layout
    // and pitch.
    const uint64_t bytes = image_bytes(geometry);
    if (bytes == 0 || !render::layout_of_mode(p[kStorage], ref.layout))
        return KX_ERROR_PARAMETER;
    ref.width = p[image_record::kXsize];
    ref.height = p[image_record::kYsize];
    // The fallback for 0 must match the one in image_bytes, or the kernels would walk other bytes
    // than the range checked below.
    ref.pitch = p[kLineoffset] ? p[kLineoffset] : render::packed_line_bytes(ref.layout, ref.width);
    // The image has to lie whole inside one render area; otherwise the pointer is null and the
    // step fails.
    ref.bytes = render_bytes(card, p[kAddress], bytes);
    return ref.bytes ? KX_OK : KX_ERROR_PARAMETER;
}

// Runs one command list as a stack machine: a push unpacks an image on top, the units work on the
// top image, a wipe folds the upper two into one, and a pop packs the top into board memory. The
// first failing step ends the job, and what earlier pops wrote stays written. The stack and the
// mask end with the job.
class Job {
public:
    explicit Job(Card &card) : card_(card) {}

    int run(const std::vector<Step> &steps)
    {
        for (size_t i = 0; i < steps.size(); ++i) {
            const size_t pop = fused_end(steps, i);
            int result = pop ? run_fused(steps, i, pop) : run(steps[i]);
            if (result != KX_OK)
                return result;
            // The fused run has done the pop as well; the loop's increment then goes on to the
            // step after it.
            if (pop)
                i = pop;
        }
        return KX_OK;
    }

private:
    bool has(uint32_t bit) const { return !(card_.config.render_removed & bit); }

    Image *top() { return stack_.empty() ? nullptr : &stack_.back(); }

    // The steps allowed in a banded run: each output pixel depends on its own input pixel alone,
    // so bands give the same picture as the whole image. An op added here needs a case in
    // pixel_op, whose default would skip it without an error.
    static bool is_pixel_op(Op op)
    {
        return op == Op::matrix || op == Op::lut1d || op == Op::lut1d_normalized ||
               op == Op::lut1d_extra || op == Op::same_table || op == Op::lut3d;
    }

    // A pushed image that only per-pixel steps touch before it is popped
    // runs band by band, never whole in memory: the index of its pop, or 0.
    static size_t fused_end(const std::vector<Step> &steps, size_t push)
    {
        // A pop index is at least 1, as a push comes before it, which leaves 0 free to mean none.
        // Push at 2, matrix at 3, lut3d at 4 and pop at 5 give 5; a scaler or a second push in
        // between gives 0, though that second push may be fused itself.
        if (steps[push].op != Op::push_image)
            return 0;
        for (size_t i = push + 1; i < steps.size(); ++i) {
            if (steps[i].op == Op::pop_image)
                return i;
            if (!is_pixel_op(steps[i].op))
                return 0;
        }
        return 0;
    }

    // Does the steps from `push` to `pop` without touching the stack, with the checks the separate
    // steps would make.
    int run_fused(const std::vector<Step> &steps, size_t push, size_t pop)
    {
        // A picture of 1080 lines takes 67 full bands and a last one of 8 lines.
        constexpr uint32_t kBandLines = 16;
        ImageRef source, target;
        if (!has(kUnitPop))
            return KX_ERROR_WRONG_HARDWARE;
        if (int result = image_of(card_, steps[push], source); result != KX_OK)
            return result;
        if (int result = image_of(card_, steps[pop], target); result != KX_OK)
            return result;
        if (source.width != target.width || source.height != target.height)
            return KX_ERROR_PARAMETER;
        // The direct path for a lone matrix between two 8-bit 4:2:2 images. It bypasses matrix(),
        // so the unit is tested here; preset records are kept out because matrix_of would read
        // their words as coefficients. When the kernel answers false it has written nothing, and
        // the band loop below does the work or reports the error.
        if (pop == push + 2 && steps[push + 1].op == Op::matrix && has(kUnitMatrix) &&
            source.layout == Layout::yuv422_8 && target.layout == Layout::yuv422_8 &&
            steps[push + 1].payload_words != kMatrixV3Bytes / 4 &&
            render::matrix_yuv422_8(source.bytes, source.pitch, target.bytes, target.pitch,
                                    source.width, source.height, matrix_of(steps[push + 1])))
            return KX_OK;
        // One working image serves all bands. A preset matrix leaves it marked as Y'CbCr, so with
        // an RGB source the loop relies on unpack setting the kind again for each band.
        Image band;
        for (uint32_t y = 0; y < source.height; y += kBandLines) {
            const uint32_t lines = std::min(kBandLines, source.height - y);
            render::unpack(source.bytes + y * source.pitch, source.pitch, source.layout,
                           source.width, lines, band);
            // The steps' checks depend on the record and the kind of image, not on the lines, so a
            // bad step fails in the first band, before anything is packed.
            for (size_t i = push + 1; i < pop; ++i)
                if (int result = pixel_op(steps[i], band); result != KX_OK)
                    return result;
            render::pack(band, target.layout, target.bytes + y * target.pitch, target.pitch);
        }
        return KX_OK;
    }

    // The steps that work pixel by pixel, on `image`.
    int pixel_op(const Step &step, Image &image)
    {
        switch (step.op) {
        case Op::matrix: return matrix(step, image);
        case Op::lut1d:
        case Op::lut1d_normalized: return lut1d(step, image);
        case Op::lut3d: return lut3d(step, image);
        // Reached by lut1d_extra and same_table inside a fused run; they have no effect, as in
        // run().
        default: return KX_OK;
        }
    }

    // Runs one step that is not part of a fused run, against the stack.
    int run(const Step &step)
    {
        const uint32_t *p = step.payload;
        switch (step.op) {
        case Op::push_image:
        case Op::push_mask: {
            ImageRef ref;
            if (int result = image_of(card_, step, ref); result != KX_OK)
                return result;
            Image image;
            render::unpack(ref.bytes, ref.pitch, ref.layout, ref.width, ref.height, image);
            // The mask is kept beside the stack and does not count towards its depth; a later mask
            // replaces one not yet used.
            if (step.op == Op::push_mask) {
                mask_ = std::move(image);
                has_mask_ = true;
                return KX_OK;
            }
            if (stack_.size() == kMaxStack)
                return KX_ERROR_PARAMETER;
            stack_.push_back(std::move(image));
            return KX_OK;
        }
        case Op::pop_image: {
            ImageRef ref;
            if (!has(kUnitPop))
                return KX_ERROR_WRONG_HARDWARE;
            if (int result = image_of(card_, step, ref); result != KX_OK)
                return result;
            Image *image = top();
            // A pop does not scale: the image must already have the target's size.
            if (!image || image->width != ref.width || image->height != ref.height)
                return KX_ERROR_PARAMETER;
            render::pack(*image, ref.layout, ref.bytes, ref.pitch);
            stack_.pop_back();
            return KX_OK;
        }
        case Op::matrix:
        case Op::lut1d:
        case Op::lut1d_normalized:
        case Op::lut3d:
            if (!top())
                return KX_ERROR_PARAMETER;
            return pixel_op(step, *top());
        case Op::lut1d_extra:
        case Op::same_table: return KX_OK;
        case Op::scaler:
        case Op::zoom: return scale(step);
        case Op::wipe: return wipe(step);
        case Op::debayer:
            if (!has(kUnitDebayer))
                return KX_ERROR_WRONG_HARDWARE;
            // A disabled debayer step succeeds before the stack is looked at, so it needs no
            // image.
            if (!p[debayer_record::kEnable])
                return KX_OK;
            if (!top())
                return KX_ERROR_PARAMETER;
            return render::debayer_bilinear(*top(), p[debayer_record::kPattern])
                       ? KX_OK
                       : KX_ERROR_PARAMETER;
        case Op::drx:
            // The dynamic-range unit passes the picture through unchanged.
            return has(kUnitDrx) ? KX_OK : KX_ERROR_WRONG_HARDWARE;
        case Op::jpeg_decode:
        case Op::jpeg_info:
        case Op::jpeg_extra:
        case Op::jpeg_offset:
        case Op::jpeg_slice:
        case Op::jpeg_stereo:
        case Op::jpeg_encode:
            // The board has no codec: JPEG2000 steps are accepted without
            // coding anything (no picture decoded, no bytes encoded).
            return KX_OK;
        }
        // An op without a case above fails the job.
        return KX_ERROR_PARAMETER;
    }

    // The coefficients and offsets of a matrix record (versions 1 and 2).
    static render::Matrix matrix_of(const Step &step)
    {
        // Words 0 to 8 are the coefficients row by row and words 10 to 12 the offsets; word 9 is
        // not read.
        render::Matrix m;
        for (int i = 0; i < 9; ++i)
            m.m[i] = fixed_value(step.payload[i]);
        for (int i = 0; i < 3; ++i)
            m.offset[i] = fixed_value(step.payload[10 + i]);
        return m;
    }

    int matrix(const Step &step, Image &image)
    {
        if (!has(kUnitMatrix))
            return KX_ERROR_WRONG_HARDWARE;
        // The record's length tells its version: `payload_words` counts 32-bit words, hence the
        // division of the byte size by 4.
        if (step.payload_words == kMatrixV3Bytes / 4) {
            render::Matrix preset;
            if (!render::preset_matrix(static_cast<int>(step.payload[preset_record::kFrom]),
                                       static_cast<int>(step.payload[preset_record::kTo]),
                                       image.yuv, preset))
                return KX_ERROR_NOTIMPLEMENTED; // no such preset
            render::apply_matrix(image, preset);
            // A preset's result is Y'CbCr whatever went in, and a later preset checks this mark
            // against its own source type. A matrix given by coefficients leaves the mark as it
            // was.
            image.yuv = true;
            return KX_OK;
        }
        render::apply_matrix(image, matrix_of(step));
        return KX_OK;
    }

    int lut1d(const Step &step, Image &image)
    {
        const uint32_t *p = step.payload;
        if (!has(kUnitLut1d))
            return KX_ERROR_WRONG_HARDWARE;
        const uint32_t bytes = p[table_record::kBytes];
        // Two table sizes are taken; checking the size first also fixes the range that
        // render_bytes tests.
        if (bytes != kLutSmallTable && bytes != kLutLargeTable)
            return KX_ERROR_PARAMETER;
        const uint8_t *table = render_bytes(card_, p[table_record::kOffset], bytes);
        if (!table)
            return KX_ERROR_PARAMETER;
        render::Lut1d lut;
        // Sixteen bytes per entry make room for four tables of 32-bit values, of which three are
        // used. A table of 4096 bytes would have 256 entries, with the components' tables at bytes
        // 0, 1024 and 2048.
        lut.entries = bytes / 16;
        // A normalised table counts 65536 as 1.0, the other kind its own number of entries: with
        // 256 entries a value of 128 is 0.5.
        lut.scale = step.op == Op::lut1d_normalized ? 1.0 / kFixedOne : 1.0 / lut.entries;
        // The offset counts 32-bit values, not bytes. The pointers lead straight into board
        // memory, so the table is read there without a copy.
        for (int c = 0; c < 3; ++c)
            lut.tables[c] = reinterpret_cast<const uint32_t *>(table) + c * lut.entries;
        render::apply_lut1d(image, lut);
        return KX_OK;
    }

    int lut3d(const Step &step, Image &image)
    {
        const uint32_t *p = step.payload;
        if (!has(kUnitLut3d))
            return KX_ERROR_WRONG_HARDWARE;
        // A lattice point takes 8 bytes, so 39304 bytes make 17 * 17 * 17 points and n = 17; a
        // size that is no cube gives 0 and is refused below.
        const uint32_t n = render::lut3d_points(p[table_record::kBytes]);
        const uint8_t *table =
            render_bytes(card_, p[table_record::kOffset], p[table_record::kBytes]);
        if (n == 0 || !table)
            return KX_ERROR_PARAMETER;
        render::apply_lut3d(image, {n, reinterpret_cast<const uint16_t *>(table)});
        return KX_OK;
    }

    int scale(const Step &step)
    {
        Image *image = top();
        const uint32_t *p = step.payload;
        if (!has(kUnitScaler))
            return KX_ERROR_WRONG_HARDWARE;
        if (!image)
            return KX_ERROR_PARAMETER;
        // A scaler step names the new size in pixels; a zoom step names unsigned 16.16 factors of
        // the present size.
        uint64_t width = p[0], height = p[1];
        if (step.op == Op::zoom) {
            // Adding 0x8000 rounds to the nearest pixel: a width of 5 at factor 0x8000 (one half)
            // gives 196608 >> 16 = 3. In 32 bits the product could overflow.
            width = (uint64_t{image->width} * p[0] + 0x8000) >> 16;
            height = (uint64_t{image->height} * p[1] + 0x8000) >> 16;
        }
        // The limits are tested on the 64-bit values, before the casts below could cut a huge zoom
        // result down to one that looks valid.
        if (width == 0 || height == 0 || width > render::kMaxImageSide ||
            height > render::kMaxImageSide)
            return KX_ERROR_PARAMETER;
        Image scaled;
        // The output goes to a second image because its pixels are mixed from several source
        // pixels; it then takes the source's place on the stack.
        render::scale_bilinear(*image, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                               scaled);
        *image = std::move(scaled);
        return KX_OK;
    }

    // Combines the two images on top of the stack into one.
    int wipe(const Step &step)
    {
        const uint32_t kind = step.payload[kWipeKindWord];
        if (!has(kUnitWipe))
            return KX_ERROR_WRONG_HARDWARE;
        if (kind != kWipeMix && kind != kWipeCut)
            return KX_ERROR_NOTIMPLEMENTED;
        if (stack_.size() < 2)
            return KX_ERROR_PARAMETER;
        // The image pushed last is laid over the one pushed before it.
        Image &over = stack_[stack_.size() - 1];
        Image &below = stack_[stack_.size() - 2];
        if (over.width != below.width || over.height != below.height)
            return KX_ERROR_PARAMETER;
        const double value = fixed_value(step.payload[kWipeParamsWord]);
        if (kind == kWipeMix) {
            // A waiting mask must have the size of the images, since the mix takes its factor from
            // it pixel by pixel.
            if (has_mask_ && (mask_.width != below.width || mask_.height != below.height))
                return KX_ERROR_PARAMETER;
            render::mix(below, over, has_mask_ ? &mask_ : nullptr, value);
            // A mask serves one mix; the next one goes by the record's value unless another mask
            // is pushed. A cut leaves a waiting mask in place.
            has_mask_ = false;
        } else {
            // The value is the place of the cut: 0x8000 is 0.5, so the left half keeps the lower
            // image.
            render::wipe_horizontal(below, over, value);
        }
        // The result was written into the lower image; dropping the upper one leaves it on top for
        // the next step.
        stack_.pop_back();
        return KX_OK;
    }

    Card &card_;
    // The back of the vector is the top of the stack.
    std::vector<Image> stack_;
    Image mask_;
    // Tells whether `mask_` waits for a mix; the old pixels stay in `mask_` after use, so this
    // flag decides and not its size.
    bool has_mask_ = false;
};

// Runs a whole job before it answers. Requests refused by the checks up front write no reply and
// use up no image id.
int issue(Card &card, Block &block)
{
    if (!block.holds(kIssueBytes))
        return KX_ERROR_PARAMETER;
    const uint32_t list_offset = block.get(issue_request::kListOffset),
                   list_bytes = block.get(issue_request::kListBytes);
    // The list is made of whole 32-bit words, at least two of them.
    if (list_bytes < 8 || list_bytes > kListBytes || list_bytes % 4)
        return KX_ERROR_PARAMETER;
    const uint8_t *list = render_bytes(card, list_offset, list_bytes);
    // A reply buffer that is too small is treated like one outside render memory: without a place
    // for the reply the job is not started.
    uint8_t *reply = block.get(issue_request::kReplyBytes) >= kReplyBytes
                         ? render_bytes(card, block.get(issue_request::kReplyOffset), kReplyBytes)
                         : nullptr;
    if (!list || !reply)
        return KX_ERROR_PARAMETER;

    // The job runs from a copy of the list, so a pop that writes over the list in render memory
    // cannot change the steps still to come.
    std::vector<uint32_t> words(list_bytes / 4);
    std::memcpy(words.data(), list, list_bytes);
    std::vector<Step> steps;
    int result = render::parse_list(words.data(), words.size(), steps);
    if (result == KX_OK)
        result = Job(card).run(steps);

    RenderState &state = state_of(card);
    // A job that failed to parse or run takes an id too; the count goes back to 1 after
    // 0x7fffffff.
    state.last_image = state.last_image >= 0x7fffffff ? 1 : state.last_image + 1;
    const uint32_t answer[3] = {static_cast<uint32_t>(result), state.last_image, 0};
    // Copied bytewise, as the reply offset need not be aligned. The three words from kResult on
    // have to stay within the kReplyBytes checked above.
    std::memcpy(reply + reply::kResult * 4, answer, sizeof answer);
    block.set(issue_request::kResult, static_cast<uint32_t>(result));
    block.set(issue_request::kImageId, state.last_image);
    // The job's result is also the command's, so the caller finds the same code in the reply, the
    // block and the return value.
    return result;
}

// Ties the command numbers to their handlers; a new render command needs a row here to be reached.
const CommandRegistration rows{
    {command::kRenderOpen, render_open},      {command::kRenderClose, render_close},
    {command::kRenderIssue, issue},           {command::kRenderAlloc, alloc},
    {command::kRenderFree, release},          {command::kRenderMemoryInfo, memory_info},
    {command::kRenderCapability, capability}, {command::kRenderOptionSet, option_set},
    {command::kRenderOptionGet, option_get},  {command::kRenderRealloc, realloc_area},
};

} // namespace

} // namespace kx::board
