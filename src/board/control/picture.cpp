// Picture processing of the virtual board: look-up tables, the mixer and
// zoom, overlays and the colour matrices, kept as set and read back.
#include "board/command.h"
#include "board/memory/store.h"
#include "control/protocol.h"
#include "zaqoem/picture.h"

namespace kx::board {

namespace {

// ---- look-up tables

using namespace control::protocol;

constexpr uint32_t kAllComponents = 0xe; // tables 1, 2, 3
constexpr uint32_t kAllTables = 0x3e;    // tables 1..5
constexpr unsigned kInlineShift = 8;     // the values arrive 24 bits wide

bool table_selector(uint32_t selector) { return selector >= 1 && selector <= LutLayout::kTables; }

// The tables a command word addresses, or 0 for an unknown selector.
uint32_t tables_of(uint32_t selector)
{
    if (selector == KX_LUT_ALL)
        return kAllComponents;
    if (selector == KX_LUT_ACTIVATE)
        return kAllTables;
    return table_selector(selector) ? 1u << selector : 0;
}

void activate(LutState &lut, uint32_t command, uint32_t tables)
{
    lut.command = command;
    lut.active_mask |= tables;
    ++lut.activations;
}

int lut(Card &card, Block &block)
{
    if (!block.holds(kLutBytes))
        return KX_ERROR_PARAMETER;
    const uint32_t command = block.get(kLutCommand);
    const uint32_t selector = command & KX_LUT_SELECTOR_MASK;
    switch (block.get(kLutOperation)) {
    case kLutDescribe:
        if (!table_selector(selector))
            return KX_ERROR_PARAMETER;
        block.set(kLutAddress, LutLayout::address(selector));
        block.set(kLutAlignment, LutLayout::kAlignment);
        block.set(kLutEntries, LutLayout::entries(selector));
        return KX_OK;
    case kLutActivate:
        if (!tables_of(selector))
            return KX_ERROR_PARAMETER;
        activate(card.state.picture.lut, command, tables_of(selector));
        return KX_OK;
    default: return KX_ERROR_PARAMETER;
    }
}

void store_values(const Card &card, uint32_t tables, uint32_t offset, uint32_t count,
                  const Block &block)
{
    for (uint32_t selector = 1; selector <= LutLayout::kTables; ++selector) {
        if (!(tables & (1u << selector)))
            continue;
        uint8_t *table = board_bytes(card, LutLayout::address(selector), LutLayout::kAreaBytes);
        if (!table)
            return;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t value = block.get(kLutInlineFirstValue + i) >> kInlineShift;
            std::memcpy(table + 4 * (offset + i), &value, 4);
        }
    }
}

// Values sent inside the request: 128 at a time from word 16 on.
int lut_inline(Card &card, Block &block)
{
    if (!block.holds(kLutBytes))
        return KX_ERROR_PARAMETER;
    const uint32_t command = block.get(kLutCommand);
    const uint32_t selector = command & KX_LUT_SELECTOR_MASK;
    const uint32_t tables = tables_of(selector);
    const uint32_t offset = block.get(kLutInlineOffset);
    const uint32_t count = block.get(kLutInlineCount);
    if (!tables || count > kLutInlineChunk)
        return KX_ERROR_PARAMETER;
    if (selector != KX_LUT_ACTIVATE) {
        const uint32_t entries = LutLayout::entries(selector == KX_LUT_ALL ? 1 : selector);
        if (offset > entries || count > entries - offset)
            return KX_ERROR_PARAMETER;
        if (!block.holds(static_cast<unsigned>(4 * (kLutInlineFirstValue + count))))
            return KX_ERROR_BUFFERSIZE;
        store_values(card, tables, offset, count, block);
    }
    if (block.get(kLutInlineActivate) == 1)
        activate(card.state.picture.lut, command, tables);
    return KX_OK;
}

// ---- mixer and zoom

constexpr uint32_t kMixerAllParts = kMixerInput | kMixerMode | kMixerEdge | kMixerZoom;

// Every answer carries the whole mixer state, and whether a mix is set up.
void report_mixer(const MixerState &m, Block &block)
{
    const struct {
        size_t index;
        int32_t value;
    } words[] = {
        {kMixerPortA, m.porta},    {kMixerPortB, m.portb},      {kMixerPortC, m.portc},
        {kMixerModeWord, m.mode},  {kMixerStart, m.start},      {kMixerEnd, m.end},
        {kMixerFrames, m.nframes}, {kMixerEdgeWord, m.edge},    {kMixerEdgeParameter, m.edgeparam},
        {kMixerWidth, m.width},    {kMixerActive, m.mode != 0}, {kMixerParameter, m.param},
        {kZoomX, m.xzoom},         {kZoomY, m.yzoom},           {kZoomFlags, m.zoomflags},
        {kPanX, m.xpanning},       {kPanY, m.ypanning},
    };
    for (const auto &[index, value] : words)
        block.set(index, static_cast<uint32_t>(value));
}

int mixer(Card &card, Block &block)
{
    if (!block.holds(kMixerBytes))
        return KX_ERROR_PARAMETER;
    const uint32_t parts = block.get(kMixerParts);
    if (parts & ~kMixerAllParts)
        return KX_ERROR_PARAMETER;
    MixerState next = card.state.picture.mixer;
    if (parts & kMixerInput) {
        next.porta = block.get_signed(kMixerPortA);
        next.portb = block.get_signed(kMixerPortB);
        next.portc = block.get_signed(kMixerPortC);
    }
    if (parts & kMixerMode) {
        next.mode = block.get_signed(kMixerModeWord);
        next.param = block.get_signed(kMixerParameter);
        next.start = block.get_signed(kMixerStart);
        next.end = block.get_signed(kMixerEnd);
        next.nframes = block.get_signed(kMixerFrames);
        if (next.nframes < 0)
            return KX_ERROR_PARAMETER;
    }
    if (parts & kMixerEdge) {
        next.edge = block.get_signed(kMixerEdgeWord);
        next.edgeparam = block.get_signed(kMixerEdgeParameter);
        next.width = block.get_signed(kMixerWidth);
        if (next.width < 0)
            return KX_ERROR_PARAMETER;
    }
    if (parts & kMixerZoom) {
        next.xzoom = block.get_signed(kZoomX);
        next.yzoom = block.get_signed(kZoomY);
        next.zoomflags = block.get_signed(kZoomFlags);
        next.xpanning = block.get_signed(kPanX);
        next.ypanning = block.get_signed(kPanY);
    }
    card.state.picture.mixer = next;
    report_mixer(next, block);
    return KX_OK;
}

// ---- overlay

int overlay(Card &card, Block &block)
{
    if (!block.holds(kOverlayBytes))
        return KX_ERROR_PARAMETER;
    const uint32_t entry = block.get(kOverlayEntry);
    if (entry >= PictureState::kOverlays)
        return KX_ERROR_PARAMETER;
    OverlayEntry &o = card.state.picture.overlays[entry];
    o.used = 1;
    o.xsize = block.get_signed(kOverlayXsize);
    o.ysize = block.get_signed(kOverlayYsize);
    o.xoffset = block.get_signed(kOverlayXoffset);
    o.yoffset = block.get_signed(kOverlayYoffset);
    o.backcolor = block.get(kOverlayBackColor);
    o.textcolor = block.get(kOverlayTextColor);
    o.flags = block.get_signed(kOverlayFlags);
    std::string_view text = block.text(kOverlayTextOffset, OverlayEntry::kTextBytes - 1);
    std::memset(o.text, 0, sizeof o.text);
    std::memcpy(o.text, text.data(), text.size());
    return KX_OK;
}

// ---- colour matrices

constexpr uint32_t kModeLast = KX_MATRIX_601HTO274F; // the last mode matrixmodes.def names

int matrix(Card &card, Block &block)
{
    if (!block.holds(kMatrixBytes))
        return KX_ERROR_PARAMETER;
    MatrixState &m = card.state.picture.matrix;
    const uint32_t mode = block.get(kMatrixMode);
    const uint32_t low = mode & 0xff;
    if (low == KX_MATRIX_QUERY) {
        block.set(kMatrixMode, m.mode);
        block.set(kMatrixExtra, static_cast<uint32_t>(m.extra));
        for (size_t i = 0; i < kMatrixValues; ++i)
            block.set(kMatrixFirstValue + i, static_cast<uint32_t>(m.values[i]));
    } else {
        if (low < KX_MATRIX_CUSTOM || low > kModeLast)
            return KX_ERROR_PARAMETER;
        if (low == KX_MATRIX_CUSTOM) {
            if ((block.get(kMatrixContents) & kMatrixValuesSent) != kMatrixValuesSent)
                return KX_ERROR_PARAMETER;
            for (size_t i = 0; i < kMatrixValues; ++i)
                m.values[i] = block.get_signed(kMatrixFirstValue + i);
            m.extra = block.get_signed(kMatrixExtra);
        }
        m.mode = mode;
        m.exchange[0] = block.get(kMatrixExchange);
        m.exchange[1] = block.get(kMatrixExchange + 1);
    }
    block.set(kMatrixExchange, m.exchange[0]);
    block.set(kMatrixExchange + 1, m.exchange[1]);
    return KX_OK;
}

int matrixex(Card &card, Block &block)
{
    if (!block.holds(kMatrixExBytes))
        return KX_ERROR_PARAMETER;
    MatrixState &m = card.state.picture.matrix;
    if (block.get(kMatrixExSet) == 1) {
        m.ex_mode = block.get(kMatrixExMode);
        for (size_t i = 0; i < kMatrixExValues; ++i)
            m.ex_values[i] = block.get_signed(kMatrixExFirstValue + i);
        m.ex_extra = block.get_signed(kMatrixExLast);
    }
    block.set(kMatrixExMode, m.ex_mode);
    block.set(kMatrixExLast, static_cast<uint32_t>(m.ex_extra));
    for (size_t i = 0; i < kMatrixExValues; ++i)
        block.set(kMatrixExFirstValue + i, static_cast<uint32_t>(m.ex_values[i]));
    return KX_OK;
}

const CommandRegistration rows{
    {command::kLut, lut},         {command::kLutInline, lut_inline}, {command::kMixer, mixer},
    {command::kOverlay, overlay}, {command::kMatrix, matrix},        {command::kMatrixEx, matrixex},
};

} // namespace

} // namespace kx::board
