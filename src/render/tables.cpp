/*
 * Turns a caller's 1D lookup table into the four-component table the board takes, choosing the
 * layout by byte size alone. A single component is repeated four times, a packed table is copied
 * whole, and a table with a word after each component is split into table and extra words.
 */
#include "render/tables.h"

#include "render/protocol.h"

#include <cstring>

namespace kx::render {

using namespace protocol;

namespace {

constexpr uint32_t kSmallComponent = kLutSmallTable / 4;
constexpr uint32_t kLargeComponent = kLutLargeTable / 4;

uint32_t word_at(const uint8_t *source, uint32_t offset)
{
    uint32_t word;
    std::memcpy(&word, source + offset, sizeof word);
    return word;
}

// Four component tables of `component` bytes read at a stride of
// `component + 4` (each followed by its extra word).
void gather(const uint8_t *source, uint32_t component, std::vector<uint8_t> &table,
            uint32_t (&extra)[5])
{
    // With 4096-byte components, component 1 is read at 4100 and lands at 4096; its extra word
    // comes from 8196 and goes to extra[2].
    table.assign(component * 4, 0);
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t from = i * (component + 4);
        std::memcpy(table.data() + i * component, source + from, component);
        extra[1 + i] = word_at(source, from + component);
    }
}

} // namespace

bool lut1d_table(const uint8_t *source, uint32_t size, std::vector<uint8_t> &table,
                 uint32_t (&extra)[5])
{
    std::memset(extra, 0, sizeof extra);
    // Set before the size is judged, so a refused size still leaves extra written while the table
    // stays untouched.
    extra[0] = size;
    switch (size) {
    case kSmallComponent:
    case kSmallComponent + 4:
        table.assign(kLutSmallTable, 0);
        for (uint32_t i = 0; i < 4; ++i)
            std::memcpy(table.data() + i * kSmallComponent, source, kSmallComponent);
        // At 4100 bytes the one trailing word serves all four components; at 4096 those words stay
        // 0.
        if (size == kSmallComponent + 4)
            for (uint32_t i = 0; i < 4; ++i)
                extra[1 + i] = word_at(source, kSmallComponent);
        return true;
    case kLutSmallTable:
    case kLutLargeTable: table.assign(source, source + size); return true;
    case 4 * (kSmallComponent + 4): gather(source, kSmallComponent, table, extra); return true;
    case 4 * (kLargeComponent + 4): gather(source, kLargeComponent, table, extra); return true;
    default: return false;
    }
}

} // namespace kx::render
