// Firmware certification: a certification file evaluated for the open
// board, and the syntax check and checksum of a file image.
#include "core/handle.h"
#include "core/registry.h"
#include "diag/trace.h"
#include "version/certfile.h"
#include "version/packing.h"
#include "zaqoem/options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <new>

namespace kx::version {

namespace {

// The devices whose certification also names a chip type.
constexpr int kChipTypeDevices[] = {15, 18};

const char *path_text(const char *path) { return path ? path : "(null)"; }

// The four numbers of a packed version for "%d.%d.%d.%d".
#define KX_VERSION_ARGS(v)                                                                         \
    static_cast<int>(unpack(v).a), static_cast<int>(unpack(v).b), static_cast<int>(unpack(v).c),   \
        static_cast<int>(unpack(v).d)

// The detail lines of the certification steps trace under the version
// category alone, beside the line of the call they are part of.

// Lines are not counted: the first number is always 0.
void trace_syntax_error(kx_handle kx, const cert::SyntaxError &error)
{
    const char *field = error.field.c_str();
    switch (error.fault) {
    case cert::Fault::too_long:
        KX_TRACE_DETAIL(kx, KX_TRACE_VERSION, "%d: --> Line longer than %d characters\n", 0,
                        static_cast<int>(cert::kLineLimit));
        break;
    case cert::Fault::bad_operator:
        KX_TRACE_DETAIL(kx, KX_TRACE_VERSION, "%d: --> Unknown operator \"%s\"\n", 0, field);
        break;
    case cert::Fault::bad_version:
        KX_TRACE_DETAIL(kx, KX_TRACE_VERSION, "%d: --> Unknown version format \"%s\"\n", 0, field);
        break;
    case cert::Fault::bad_card:
        KX_TRACE_DETAIL(kx, KX_TRACE_VERSION, "%d: --> Unknown card version format \"%s\"\n", 0,
                        field);
        break;
    case cert::Fault::bad_chiptype:
        KX_TRACE_DETAIL(kx, KX_TRACE_VERSION, "%d: --> Unknown chiptype format \"%s\"\n", 0, field);
        break;
    case cert::Fault::unknown_command:
        KX_TRACE_DETAIL(kx, KX_TRACE_VERSION, "%d, found unknown command: %s.\n", 0, field);
        break;
    case cert::Fault::none: break;
    }
}

// `kx` is NULL where no handle is open to trace on.
int syntax_check(kx_handle kx, std::string_view image)
{
    const cert::SyntaxError error = cert::check_syntax(image);
    if (error.fault == cert::Fault::none)
        return KX_OK;
    if (kx)
        trace_syntax_error(kx, error);
    return KX_ERROR_NOTSUPPORTED;
}

// The whole of an open file.
int read_whole(int fd, std::unique_ptr<char[]> &data, size_t &size)
{
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))
        return KX_ERROR_FILEOPEN;
    if (!S_ISREG(info.st_mode) || info.st_size <= 0)
        return KX_ERROR_FILEREAD;
    if (info.st_size > INT_MAX) // the checks take the size as an int
        return KX_ERROR_BUFFER_NULL;
    size = static_cast<size_t>(info.st_size);
    data.reset(new (std::nothrow) char[size]);
    if (!data)
        return KX_ERROR_BUFFER_NULL;
    for (size_t done = 0; done < size;) {
        ssize_t got = read(fd, data.get() + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return KX_ERROR_FILEREAD; // shorter than its length said
        done += static_cast<size_t>(got);
    }
    return KX_OK;
}

// The whole file, or the error of opening or reading it.
int load_file(const char *path, std::unique_ptr<char[]> &data, size_t &size)
{
    if (!path)
        return KX_ERROR_PARAMETER;
    // Non-blocking, so that a FIFO cannot hold the caller up.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return KX_ERROR_FILEOPEN;
    const int result = read_whole(fd, data, size);
    close(fd);
    return result;
}

int checksum_check(kx_handle kx, std::string_view image)
{
    uint32_t stated;
    if (!cert::stated_checksum(image, stated))
        return KX_ERROR_CHECKWORD;
    uint32_t computed = static_cast<uint32_t>(cert::checksum(image));
    if (stated == computed)
        return KX_OK;
    KX_TRACE_DETAIL(kx, KX_TRACE_VERSION, "Checksums are not equal File:0x%x Calc:0x%x.\n", stated,
                    computed);
    return KX_ERROR_CHECKWORD;
}

// The file read, checked and evaluated for the board.
int read_required(kx_handle kx, const char *path, const cert::Board &board,
                  cert::Required &required)
{
    std::unique_ptr<char[]> data;
    size_t size = 0;
    if (int result = load_file(path, data, size); result != KX_OK)
        return result;
    const std::string_view image(data.get(), size);
    if (int result = syntax_check(kx, image); result != KX_OK)
        return result;
    if (int result = checksum_check(kx, image); result != KX_OK)
        return result;
    required = cert::extract(image, board);
    if (required.firmware_dropped)
        KX_TRACE_DETAIL(kx, KX_TRACE_VERSION, "%d firmware versions beyond the first %d ignored\n",
                        static_cast<int>(required.firmware_dropped),
                        static_cast<int>(cert::kFirmwareSlots));
    KX_TRACE_DETAIL(kx, KX_TRACE_VERSION,
                    "extract_versions(kx, pBuffer %d, size %d, deviceid %d, hw_version "
                    "%d, chiptype %d) = %s\n",
                    static_cast<int>(reinterpret_cast<intptr_t>(data.get())),
                    static_cast<int>(size), static_cast<int>(board.device_id),
                    static_cast<int>(board.card_version), static_cast<int>(board.chip_type),
                    diag::text(KX_OK));
    return KX_OK;
}

int required_versions(kx_handle kx, const char *path, const cert::Board &board,
                      cert::Required &required)
{
    const int result = read_required(kx, path, board, required);
    KX_TRACE(kx, KX_TRACE_VERSION, result,
             "get_required_versions(kx, path %s, deviceid 0x%x, hw_version 0x%08x, chiptype "
             "%d) = %s\n",
             path_text(path), board.device_id, board.card_version,
             static_cast<int>(board.chip_type), diag::text(result));
    return result;
}

int query_device(kx_handle kx, int &deviceid, int &hw_version, int &chiptype)
{
    if (int result = kx_query(kx, KX_QUERY_DEVTYPE, 0, &deviceid); result != KX_OK)
        return result;
    if (int result = kx_query(kx, KX_QUERY_HW_CARDVERSION, 0, &hw_version); result != KX_OK)
        return result;
    for (int device : kChipTypeDevices)
        if (deviceid == device)
            return kx_query(kx, KX_QUERY_HW_FLASHSIZE, 0, &chiptype);
    return KX_OK;
}

int device_information(kx_handle kx, cert::Board &board)
{
    int deviceid = 0, hw_version = 0, chiptype = 0;
    const int result = query_device(kx, deviceid, hw_version, chiptype);
    KX_TRACE(kx, KX_TRACE_VERSION, result,
             "get_device_information(kx, deviceid %d, hw_version %d, chiptype %d) = %s\n", deviceid,
             hw_version, chiptype, diag::text(result));
    board = {static_cast<uint32_t>(deviceid), static_cast<uint32_t>(hw_version),
             static_cast<uint32_t>(chiptype)};
    return result;
}

int query_versions(kx_handle kx, int &current_sw, int &current_hw)
{
    if (int result = kx_query(kx, KX_QUERY_VERSION_DRIVER, 0, &current_sw); result != KX_OK)
        return result;
    return kx_query(kx, KX_QUERY_HW_EPLDVERSION, 0, &current_hw);
}

int current_versions(kx_handle kx, uint32_t &sdk, uint32_t &firmware)
{
    int current_sw = 0, current_hw = 0;
    const int result = query_versions(kx, current_sw, current_hw);
    KX_TRACE(kx, KX_TRACE_VERSION, result,
             "get_current_versions(kx, current_sw %d, current_hw %d) = %s\n", current_sw,
             current_hw, diag::text(result));
    sdk = static_cast<uint32_t>(current_sw);
    firmware = static_cast<uint32_t>(current_hw);
    return result;
}

void trace_verdict(kx_handle kx, const cert::Required &required, uint32_t sdk, uint32_t firmware)
{
    KX_TRACE_DETAIL(kx, KX_TRACE_VERSION, "Current versions:\n");
    KX_TRACE_DETAIL(kx, KX_TRACE_VERSION, "- sdkversion      = %d.%d.%d.%d\n",
                    KX_VERSION_ARGS(sdk));
    KX_TRACE_DETAIL(kx, KX_TRACE_VERSION, "- firmwareversion = %d.%d.%d.%d\n",
                    KX_VERSION_ARGS(firmware));
    KX_TRACE_DETAIL(kx, KX_TRACE_VERSION, "\nRecommended versions:\n");
    KX_TRACE_DETAIL(kx, KX_TRACE_VERSION, "- sdkversion      = %d.%d.%d.%d\n",
                    KX_VERSION_ARGS(required.sdk));
    for (size_t i = 0; i < required.firmware_count; ++i)
        KX_TRACE_DETAIL(kx, KX_TRACE_VERSION, "- firmwareversion = %d.%d.%d.%d\n",
                        KX_VERSION_ARGS(required.firmware[i]));
}

#undef KX_VERSION_ARGS

// What the certification found: the versions the file asks for, the
// firmware it recommends, the verdict.
struct Certification {
    cert::Required required;
    uint32_t recommended = 0;
    int certified = 0;
};

int evaluate(kx_handle kx, const char *path, int *required_sw, int *required_fw, int *bcertified,
             Certification &found)
{
    cert::Board board;
    uint32_t sdk = 0, firmware = 0;
    if (int result = device_information(kx, board); result != KX_OK)
        return result;
    if (int result = current_versions(kx, sdk, firmware); result != KX_OK)
        return result;
    if (int result = required_versions(kx, path, board, found.required); result != KX_OK)
        return result;
    found.certified = cert::verdict(found.required, sdk, firmware);
    found.recommended = cert::recommended(found.required, firmware);
    trace_verdict(kx, found.required, sdk, firmware);
    if (required_sw)
        *required_sw = static_cast<int>(found.required.sdk);
    if (required_fw)
        *required_fw = static_cast<int>(found.recommended);
    if (bcertified)
        *bcertified = found.certified;
    return KX_OK;
}

int certify(kx_handle kx, const char *path, int *required_sw, int *required_fw, int *bcertified,
            int spare)
{
    Certification found;
    const int result = evaluate(kx, path, required_sw, required_fw, bcertified, found);
    KX_TRACE(kx, KX_TRACE_VERSION, result,
             "kx_version_certify(kx, path %s, required_sw %d, required_fw %d, bcertified %d, "
             "spare %d) = %s\n",
             path_text(path), static_cast<int>(found.required.sdk),
             static_cast<int>(found.recommended), found.certified, spare, diag::text(result));
    return result;
}

std::string_view image_of(const char *buffer, int size)
{
    return {buffer, static_cast<size_t>(size)};
}

} // namespace

} // namespace kx::version

using namespace kx::version;

extern "C" KX_API int kx_version_certify(kx_handle kx, const char *path, int *required_sw,
                                         int *required_fw, int *bcertified, int spare)
{
    if (!kx)
        return KX_ERROR_PARAMETER;
    const kx::core::HandleUse use(kx);
    if (!use)
        return KX_ERROR_KXMAGIC;
    return certify(kx, path, required_sw, required_fw, bcertified, spare);
}

extern "C" KX_API int kx_version_certify_csy(kx_handle kx, const char *buffer, int size, int guard)
{
    if (!buffer || size < 0 || guard != KX_CERTIFY_GUARD)
        return KX_ERROR_PARAMETER;
    // The handle only decides whether the steps are traced: one that is not
    // open traces nothing.
    const kx::core::HandleUse use(kx);
    return syntax_check(use ? kx : nullptr, image_of(buffer, size));
}

extern "C" KX_API int kx_version_certify_csu(kx_handle, const char *buffer, int size, int guard)
{
    if (guard != KX_CERTIFY_GUARD || size < 0 || (!buffer && size > 0))
        return -1;
    return kx::version::cert::checksum(image_of(buffer, size));
}
