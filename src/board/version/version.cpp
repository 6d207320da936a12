// The virtual card's versions: its driver, its firmware and its hardware.
#include "board/command.h"
#include "version/build.h"
#include "version/packing.h"
#include "version/protocol.h"

#include <cstdio>

namespace kx::board {

namespace {

using namespace version::protocol;

// The virtual driver is built with the library and carries its version;
// it ships the firmware that a card has out of the box.
const uint32_t kShippedFirmware = Config{}.firmware;

// The versions of the parts beside the main firmware, as each kind of
// firmware reports them (extra values 1 to 3). A card's parts are those
// the driver ships.
struct Extras {
    uint32_t value[kExtraValues];
};

Extras extras_of(uint32_t kind)
{
    switch (kind) {
    case 5: return {{7, 2, 0}};
    case 6: return {{5, 3, 2}};               // spartan; the csrmux and pixmux
    case 7: return {{0x0103, 0, 0}};          // 1.3
    case 8: return {{0x020103, 0, 0x010000}}; // 2.1.3, and 1.0.0
    case 9: return {{0x020103, 0, 0}};        // 2.1.3
    default: return {{0, 0, 0}};
    }
}

void put_name(Block &block, size_t offset, size_t bytes, const char *name)
{
    char text[kSecondNameBytes] = {};
    std::snprintf(text, std::min(sizeof text, bytes), "%s", name);
    block.put(offset, text, bytes);
}

int version_command(Card &card, Block &block)
{
    if (!block.holds(kVersionBytes))
        return KX_ERROR_PARAMETER;
    uint32_t module = block.get(kModuleWord);
    uint32_t packed;
    const char *first, *second;
    version::BuildStamp stamp = version::build_stamp();
    char kind[kSecondNameBytes];
    switch (module) {
    case kDriver:
        packed = kDriverVersion;
        first = "zaqdriver";
        second = "ReleaseVersion";
        break;
    case kFirmware:
        packed = card.config.firmware;
        first = "firmware";
        std::snprintf(kind, sizeof kind, "kind %u", card.config.firmwarekind);
        second = kind;
        break;
    case kCard:
        packed = card.config.cardversion;
        first = "card";
        second = "hardware";
        stamp = {};
        break;
    default: return KX_ERROR_PARAMETER;
    }
    block.set(kAnswerDevice, block.get(kDeviceWord));
    block.set(kAnswerModule, module);
    block.set(kAnswerVersion, packed);
    block.set(kAnswerDate, stamp.date);
    block.set(kAnswerTime, stamp.time);
    block.set(kAnswerFlags, 0);
    put_name(block, kFirstNameOffset, kFirstNameBytes, first);
    put_name(block, kSecondNameOffset, kSecondNameBytes, second);
    return KX_OK;
}

void put_parts(Block &block, size_t first_word, uint32_t packed)
{
    version::Parts parts = version::unpack(packed);
    block.set(first_word, parts.a);
    block.set(first_word + 1, parts.b);
    block.set(first_word + 2, parts.c);
    block.set(first_word + 3, parts.d);
}

int firmware_command(Card &card, Block &block)
{
    if (!block.holds(kFirmwareBytes))
        return KX_ERROR_PARAMETER;
    uint32_t kind = card.config.firmwarekind;
    Extras extras = extras_of(kind);
    put_parts(block, kCurrentParts, card.config.firmware);
    put_parts(block, kRecommendedParts, kShippedFirmware);
    block.set(kFirmwareKind, kind);
    for (size_t i = 0; i < kExtraValues; ++i) {
        block.set(current_extra(i), extras.value[i]);
        block.set(recommended_extra(i), extras.value[i]);
    }
    return KX_OK;
}

const CommandRegistration rows{
    {command::kVersion, version_command},
    {command::kFirmware, firmware_command},
};

} // namespace

} // namespace kx::board
