// Version records of the library and the board's modules, and the check of
// a version against them.
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "version/build.h"
#include "version/packing.h"
#include "version/protocol.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace kx::version {

namespace {

using namespace protocol;

constexpr char kLibraryFirstName[] = "clib-oem";
constexpr char kLibrarySecondName[] = "DebugVersion";

// The record is copied as raw bytes into the caller's buffer, so its size and offsets are part of
// the interface. second_name comes before first_name here, the reverse of their order in the
// answer block.
static_assert(sizeof(kx_version_info) == KX_VERSION_INFO_SIZE);
static_assert(offsetof(kx_version_info, second_name) == 28);
static_assert(offsetof(kx_version_info, first_name) == 92);

// Copies a text field of the answer, which the driver need not terminate.
template <size_t Target, size_t Bytes>
void copy_name(char (&target)[Target], const core::Request<Bytes> &block, size_t offset,
               size_t field)
{
    // The search stops one short of the smaller of field and target, which keeps room for the
    // terminator: a 32-byte field without one yields at most 31 characters.
    size_t length = strnlen(reinterpret_cast<const char *>(block.bytes() + offset),
                            std::min(field, Target) - 1);
    block.get_bytes(offset, target, length);
    target[length] = '\0';
}

// The module's record; the library's own is the driver's answer with the
// library's version, build stamp and names.
int version_status(kx_handle kx, void *pversion, int versionsize, int deviceid, int moduleid,
                   kx_version_info &record)
{
    // The record is written whole: a caller's smaller buffer is refused.
    if (!pversion || versionsize < static_cast<int>(sizeof record))
        return KX_ERROR_PARAMETER;
    // Cleared before the request, so a failed one leaves zeros and not an old record. Bytes past
    // the record in a larger buffer stay untouched.
    std::memset(pversion, 0, sizeof record);
    core::Request<kVersionBytes> block;
    block[kDeviceWord] = static_cast<uint32_t>(deviceid);
    block[kModuleWord] = module_code(moduleid);
    if (int result = core::send(kx, command::kVersion, block); result != KX_OK)
        return result;
    // The answer comes in driver packing while the record holds the other one: 0x11040305 becomes
    // 0x03041105.
    record.version = record_of(block[kAnswerVersion]);
    record.flags = block[kAnswerFlags];
    record.date = block[kAnswerDate];
    record.time = block[kAnswerTime];
    record.device = block[kAnswerDevice];
    record.module = public_module(block[kAnswerModule]);
    copy_name(record.first_name, block, kFirstNameOffset, kFirstNameBytes);
    copy_name(record.second_name, block, kSecondNameOffset, kSecondNameBytes);
    // module_code asked for the driver's record here, so device, module and flags stay as the
    // driver answered them.
    if (moduleid == KX_MODULE_LIBRARY) {
        BuildStamp stamp = build_stamp();
        record.version = record_of(kLibraryVersion);
        record.date = stamp.date;
        record.time = stamp.time;
        std::snprintf(record.first_name, sizeof record.first_name, "%s", kLibraryFirstName);
        std::snprintf(record.second_name, sizeof record.second_name, "%s", kLibrarySecondName);
    }
    std::memcpy(pversion, &record, sizeof record);
    return KX_OK;
}

int version_status_body(kx_handle kx, void *pversion, int versionsize, int deviceid, int moduleid,
                        int)
{
    // Zeroed so that the trace below prints empty names when version_status fails before filling
    // them.
    kx_version_info record{};
    const int result = version_status(kx, pversion, versionsize, deviceid, moduleid, record);
    KX_TRACE(kx, KX_TRACE_SETUP, result,
             "kx_version_status(kx,pversion{%s,%s},versionsize=%d,deviceid=%d,moduleid=%d,"
             "spare) = %s\n",
             record.first_name, record.second_name, versionsize, deviceid, moduleid,
             diag::text(result));
    return result;
}

// Both the library's and the driver's record hold the version wanted: 0,
// else 1 (or the failure of reading them).
int version_matches(kx_handle kx, bool packable, uint32_t wanted)
{
    // Both reads go through the public kx_version_status, and even the library's record needs an
    // answer from the driver. A failed read therefore takes precedence over the result 1, also for
    // a version that cannot be packed.
    kx_version_info library{}, driver{};
    if (int result = kx_version_status(kx, &library, sizeof library, 0, KX_MODULE_LIBRARY, 0);
        result != KX_OK)
        return result;
    if (int result = kx_version_status(kx, &driver, sizeof driver, 0, KX_MODULE_DRIVER, 0);
        result != KX_OK)
        return result;
    return !packable || library.version != wanted || driver.version != wanted ? 1 : KX_OK;
}

int version_check_body(kx_handle kx, int major, int minor, int patch, int fix)
{
    // A part beyond 8 bits is a version that no record holds.
    auto part = [](int value) { return value >= 0 && value <= 0xff; };
    bool packable = part(major) && part(minor) && part(patch) && part(fix);
    // Computed for any input, but version_matches looks at it only when packable is true: once
    // both records are read, a part of 256 ends in 1 whatever this yields.
    uint32_t wanted = KX_VERSION_RECORD_PACK(major, minor, patch, fix);
    const int result = version_matches(kx, packable, wanted);
    KX_TRACE(kx, KX_TRACE_SETUP, result,
             "kx_version_check(kx,major=%d,minor=%d,patch=%d,fix=%d) = %s\n", major, minor, patch,
             fix, diag::text(result));
    return result;
}

// Names the same bodies as the KX_FRAME calls below.
const core::BackendRegistration rows{
    KX_BACKEND_SAME(kx_version_status, version_status_body),
    KX_BACKEND_SAME(kx_version_check, version_check_body),
};

} // namespace

// __DATE__ and __TIME__ belong to the compilation of this source, so this text and the stamp below
// change only when it is compiled again.
const char *build_text() { return __DATE__ "  " __TIME__; }

BuildStamp build_stamp() { return build_stamp(__DATE__, __TIME__); }

} // namespace kx::version

using namespace kx::version;

extern "C" KX_API int kx_version_status(kx_handle kx, void *pversion, int versionsize, int deviceid,
                                        int moduleid, int spare)
{
    return KX_FRAME(kx_version_status, version_status_body, kx, pversion, versionsize, deviceid,
                    moduleid, spare);
}

extern "C" KX_API int kx_version_check(kx_handle kx, int major, int minor, int patch, int fix)
{
    return KX_FRAME(kx_version_check, version_check_body, kx, major, minor, patch, fix);
}

// Answers from compiled-in constants, without using the handle or sending a request. No sizes are
// passed, so a caller has to provide KX_DLL_VERSION_SIZE and KX_DLL_DATE_SIZE bytes; a null
// pointer skips that text.
extern "C" KX_API int tq_dll_version(kx_handle, char *version, char *date)
{
    if (version)
        std::snprintf(version, KX_DLL_VERSION_SIZE, "%d.%d.%d.%d", KX_VERSION_MAJOR,
                      KX_VERSION_MINOR, KX_VERSION_PATCH, KX_VERSION_BUILD);
    if (date)
        std::snprintf(date, KX_DLL_DATE_SIZE, "%s", build_text());
    return KX_OK;
}
