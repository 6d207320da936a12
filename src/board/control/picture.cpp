// Picture processing of the virtual board: look-up tables, the mixer and
// zoom, overlays and the colour matrices, kept as set and read back.
#include "board/command.h"
#include "board/memory/store.h"

namespace kx::board {

namespace {

// ---- look-up tables

constexpr unsigned kLutBytes = 52;
constexpr uint32_t kLutDescribe = 0;
constexpr uint32_t kLutActivate = 1;
constexpr uint32_t kSelectorAll = 0;
constexpr uint32_t kSelectorActivate = 6;
constexpr uint32_t kAllComponents = 0xe; // tables 1, 2, 3
constexpr uint32_t kAllTables = 0x3e;    // tables 1..5
constexpr size_t kInlineFirstValue = 16;
constexpr uint32_t kInlineMaxCount = 128;
constexpr unsigned kInlineShift = 8; // the values arrive 24 bits wide

bool table_selector(uint32_t selector) { return selector >= 1 && selector <= LutLayout::kTables; }

// The tables a command word addresses, or 0 for an unknown selector.
uint32_t tables_of(uint32_t selector)
{
    if (selector == kSelectorAll)
        return kAllComponents;
    if (selector == kSelectorActivate)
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
    const uint32_t command = block.get(4);
    const uint32_t selector = command & 0xff;
    switch (block.get(5)) {
    case kLutDescribe:
        if (!table_selector(selector))
            return KX_ERROR_PARAMETER;
        block.set(6, LutLayout::address(selector));
        block.set(7, LutLayout::kAlignment);
        block.set(8, LutLayout::entries(selector));
        return KX_OK;
    case kLutActivate:
        if (!tables_of(selector))
            return KX_ERROR_PARAMETER;
        activate(card.state.picture.lut, command, tables_of(selector));
        return KX_OK;
    default:
        return KX_ERROR_PARAMETER;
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
            uint32_t value = block.get(kInlineFirstValue + i) >> kInlineShift;
            std::memcpy(table + 4 * (offset + i), &value, 4);
        }
    }
}

// Values sent inside the request: 128 at a time from word 16 on.
int lut_inline(Card &card, Block &block)
{
    if (!block.holds(kLutBytes))
        return KX_ERROR_PARAMETER;
    const uint32_t command = block.get(4);
    const uint32_t selector = command & 0xff;
    const uint32_t tables = tables_of(selector);
    const uint32_t offset = block.get(5);
    const uint32_t count = block.get(6);
    if (!tables || count > kInlineMaxCount)
        return KX_ERROR_PARAMETER;
    if (selector != kSelectorActivate) {
        const uint32_t entries =
            LutLayout::entries(selector == kSelectorAll ? 1 : selector);
        if (offset > entries || count > entries - offset)
            return KX_ERROR_PARAMETER;
        if (!block.holds(static_cast<unsigned>(4 * (kInlineFirstValue + count))))
            return KX_ERROR_BUFFERSIZE;
        store_values(card, tables, offset, count, block);
    }
    if (block.get(7) == 1)
        activate(card.state.picture.lut, command, tables);
    return KX_OK;
}

// ---- mixer and zoom

constexpr unsigned kMixerBytes = 88;
constexpr uint32_t kMixerInput = 1;
constexpr uint32_t kMixerMode = 2;
constexpr uint32_t kMixerEdge = 4;
constexpr uint32_t kMixerZoom = 8;
constexpr uint32_t kMixerParts = kMixerInput | kMixerMode | kMixerEdge | kMixerZoom;

// Every answer carries the whole mixer state; word 15 says whether a mix is
// set up.
void report_mixer(const MixerState &m, Block &block)
{
    const int32_t words[][2] = {
        {5, m.porta},  {6, m.portb},      {7, m.portc},      {8, m.mode},     {9, m.start},
        {10, m.end},   {11, m.nframes},   {12, m.edge},      {13, m.edgeparam}, {14, m.width},
        {15, m.mode != 0}, {16, m.param}, {17, m.xzoom},     {18, m.yzoom},   {19, m.zoomflags},
        {20, m.xpanning}, {21, m.ypanning},
    };
    for (const auto &[index, value] : words)
        block.set(static_cast<size_t>(index), static_cast<uint32_t>(value));
}

int mixer(Card &card, Block &block)
{
    if (!block.holds(kMixerBytes))
        return KX_ERROR_PARAMETER;
    const uint32_t parts = block.get(4);
    if (parts & ~kMixerParts)
        return KX_ERROR_PARAMETER;
    MixerState next = card.state.picture.mixer;
    if (parts & kMixerInput) {
        next.porta = block.get_signed(5);
        next.portb = block.get_signed(6);
        next.portc = block.get_signed(7);
    }
    if (parts & kMixerMode) {
        next.mode = block.get_signed(8);
        next.param = block.get_signed(16);
        next.start = block.get_signed(9);
        next.end = block.get_signed(10);
        next.nframes = block.get_signed(11);
        if (next.nframes < 0)
            return KX_ERROR_PARAMETER;
    }
    if (parts & kMixerEdge) {
        next.edge = block.get_signed(12);
        next.edgeparam = block.get_signed(13);
        next.width = block.get_signed(14);
        if (next.width < 0)
            return KX_ERROR_PARAMETER;
    }
    if (parts & kMixerZoom) {
        next.xzoom = block.get_signed(17);
        next.yzoom = block.get_signed(18);
        next.zoomflags = block.get_signed(19);
        next.xpanning = block.get_signed(20);
        next.ypanning = block.get_signed(21);
    }
    card.state.picture.mixer = next;
    report_mixer(next, block);
    return KX_OK;
}

// ---- overlay

constexpr unsigned kOverlayBytes = 312;
constexpr size_t kOverlayTextOffset = 56;

int overlay(Card &card, Block &block)
{
    if (!block.holds(kOverlayBytes))
        return KX_ERROR_PARAMETER;
    const uint32_t entry = block.get(4);
    if (entry >= PictureState::kOverlays)
        return KX_ERROR_PARAMETER;
    OverlayEntry &o = card.state.picture.overlays[entry];
    o.used = 1;
    o.xsize = block.get_signed(5);
    o.ysize = block.get_signed(6);
    o.xoffset = block.get_signed(7);
    o.yoffset = block.get_signed(8);
    o.backcolor = block.get(9);
    o.textcolor = block.get(10);
    o.flags = block.get_signed(11);
    std::string_view text = block.text(kOverlayTextOffset, OverlayEntry::kTextBytes - 1);
    std::memset(o.text, 0, sizeof o.text);
    std::memcpy(o.text, text.data(), text.size());
    return KX_OK;
}

// ---- colour matrices

constexpr unsigned kMatrixBytes = 124;
constexpr uint32_t kMatrixValuesSent = 3;
constexpr uint32_t kModeCustom = 1;
constexpr uint32_t kModeQuery = 2;
constexpr uint32_t kModeLast = 21;
constexpr size_t kMatrixFirstValue = 7;

int matrix(Card &card, Block &block)
{
    if (!block.holds(kMatrixBytes))
        return KX_ERROR_PARAMETER;
    MatrixState &m = card.state.picture.matrix;
    const uint32_t mode = block.get(6);
    const uint32_t low = mode & 0xff;
    if (low == kModeQuery) {
        block.set(6, m.mode);
        block.set(5, static_cast<uint32_t>(m.extra));
        for (size_t i = 0; i < 20; ++i)
            block.set(kMatrixFirstValue + i, static_cast<uint32_t>(m.values[i]));
    } else {
        if (low < kModeCustom || low > kModeLast)
            return KX_ERROR_PARAMETER;
        if (low == kModeCustom) {
            if ((block.get(4) & kMatrixValuesSent) != kMatrixValuesSent)
                return KX_ERROR_PARAMETER;
            for (size_t i = 0; i < 20; ++i)
                m.values[i] = block.get_signed(kMatrixFirstValue + i);
            m.extra = block.get_signed(5);
        }
        m.mode = mode;
        m.exchange[0] = block.get(27);
        m.exchange[1] = block.get(28);
    }
    block.set(27, m.exchange[0]);
    block.set(28, m.exchange[1]);
    return KX_OK;
}

constexpr unsigned kMatrixExBytes = 192;
constexpr size_t kMatrixExFirstValue = 12;
constexpr size_t kMatrixExValues = 36;

int matrixex(Card &card, Block &block)
{
    if (!block.holds(kMatrixExBytes))
        return KX_ERROR_PARAMETER;
    MatrixState &m = card.state.picture.matrix;
    if (block.get(5) == 1) {
        m.ex_mode = block.get(4);
        for (size_t i = 0; i < kMatrixExValues; ++i)
            m.ex_values[i] = block.get_signed(kMatrixExFirstValue + i);
        m.ex_extra = block.get_signed(6);
    }
    block.set(4, m.ex_mode);
    block.set(6, static_cast<uint32_t>(m.ex_extra));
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
