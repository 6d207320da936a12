// The version and firmware requests as the library and the driver both
// speak them: block sizes, word positions, the module codes.
#pragma once

#include "zaqoem/version.h"

#include <cstddef>
#include <cstdint>

namespace kx::version::protocol {

// The version request: the device and the module asked for; the answer
// names both again, then the packed version, the build date and time and
// the flags, and two text fields the driver need not terminate.
constexpr size_t kVersionBytes = 144;
constexpr size_t kDeviceWord = 4, kModuleWord = 5;
constexpr size_t kAnswerDevice = 6, kAnswerModule = 7, kAnswerVersion = 8, kAnswerDate = 9,
                 kAnswerTime = 10, kAnswerFlags = 11;
constexpr size_t kFirstNameOffset = 48; // words 12-19
constexpr size_t kFirstNameBytes = 32;
constexpr size_t kSecondNameOffset = 80; // words 20-35
constexpr size_t kSecondNameBytes = 64;

// The driver counts modules from the driver: one below the public
// KX_MODULE_* number (the library's own record is asked as the driver's).
enum Module : uint32_t { kDriver = 0, kFirmware = 1, kCard = 2 };
constexpr uint32_t module_code(int moduleid)
{
    return moduleid == KX_MODULE_LIBRARY ? kDriver : static_cast<uint32_t>(moduleid) - 1;
}
constexpr uint32_t public_module(uint32_t code) { return code + 1; }

// The firmware request's answer: the current and the recommended version
// as four parts each, the firmware kind, then three extra values per side,
// current and recommended alternating.
constexpr size_t kFirmwareBytes = 148;
constexpr size_t kVersionParts = 4, kExtraValues = 3;
constexpr size_t kCurrentParts = 4, kRecommendedParts = 8, kFirmwareKind = 12;
constexpr size_t current_extra(size_t i) { return 13 + 2 * i; }
constexpr size_t recommended_extra(size_t i) { return 14 + 2 * i; }

} // namespace kx::version::protocol
