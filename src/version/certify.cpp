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

// Whether the handle traces the details of the certification steps; the
// caller holds a use of it, or passes NULL for none.
bool tracing_details(kx_handle kx) { return kx && (kx->trace_flags & KX_TRACE_VERSION) != 0; }

const char *path_text(const char *path) { return path ? path : "(null)"; }

// The four numbers of a packed version for "%d.%d.%d.%d".
#define KX_VERSION_ARGS(v)                                                                     \
    static_cast<int>(unpack(v).a), static_cast<int>(unpack(v).b), static_cast<int>(unpack(v).c), \
        static_cast<int>(unpack(v).d)

int syntax_check(kx_handle kx, std::string_view image)
{
    cert::SyntaxError error = cert::check_syntax(image);
    if (error.fault == cert::Fault::none)
        return KX_OK;
    if (tracing_details(kx)) {
        const char *field = error.field.c_str();
        // Lines are not counted: the first number is always 0.
        switch (error.fault) {
        case cert::Fault::too_long:
            diag::trace_line(kx, "%d: --> Line longer than %d characters\n", 0,
                             static_cast<int>(cert::kLineLimit));
            break;
        case cert::Fault::bad_operator:
            diag::trace_line(kx, "%d: --> Unknown operator \"%s\"\n", 0, field);
            break;
        case cert::Fault::bad_version:
            diag::trace_line(kx, "%d: --> Unknown version format \"%s\"\n", 0, field);
            break;
        case cert::Fault::bad_card:
            diag::trace_line(kx, "%d: --> Unknown card version format \"%s\"\n", 0, field);
            break;
        case cert::Fault::bad_chiptype:
            diag::trace_line(kx, "%d: --> Unknown chiptype format \"%s\"\n", 0, field);
            break;
        case cert::Fault::unknown_command:
            diag::trace_line(kx, "%d, found unknown command: %s.\n", 0, field);
            break;
        case cert::Fault::none: break;
        }
    }
    return KX_ERROR_NOTSUPPORTED;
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
    struct stat info;
    int result = KX_OK;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))
        result = KX_ERROR_FILEOPEN;
    else if (!S_ISREG(info.st_mode) || info.st_size <= 0)
        result = KX_ERROR_FILEREAD;
    else if (info.st_size > INT_MAX) // the checks take the size as an int
        result = KX_ERROR_BUFFER_NULL;
    if (result == KX_OK) {
        size = static_cast<size_t>(info.st_size);
        data.reset(new (std::nothrow) char[size]);
        if (!data)
            result = KX_ERROR_BUFFER_NULL;
    }
    for (size_t done = 0; result == KX_OK && done < size;) {
        ssize_t got = read(fd, data.get() + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            result = KX_ERROR_FILEREAD; // shorter than its length said
        else
            done += static_cast<size_t>(got);
    }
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
    if (tracing_details(kx))
        diag::trace_line(kx, "Checksums are not equal File:0x%x Calc:0x%x.\n", stated, computed);
    return KX_ERROR_CHECKWORD;
}

int required_versions(kx_handle kx, const char *path, const cert::Board &board,
                      cert::Required &required)
{
    std::unique_ptr<char[]> data;
    size_t size = 0;
    int result = load_file(path, data, size);
    std::string_view image(data.get(), size);
    if (result == KX_OK)
        result = syntax_check(kx, image);
    if (result == KX_OK)
        result = checksum_check(kx, image);
    if (result == KX_OK) {
        required = cert::extract(image, board);
        if (tracing_details(kx)) {
            if (required.firmware_dropped)
                diag::trace_line(kx, "%d firmware versions beyond the first %d ignored\n",
                                 static_cast<int>(required.firmware_dropped),
                                 static_cast<int>(cert::kFirmwareSlots));
            diag::trace_line(kx,
                             "extract_versions(kx, pBuffer %d, size %d, deviceid %d, hw_version "
                             "%d, chiptype %d) = %s\n",
                             static_cast<int>(reinterpret_cast<intptr_t>(data.get())),
                             static_cast<int>(size), static_cast<int>(board.device_id),
                             static_cast<int>(board.card_version),
                             static_cast<int>(board.chip_type), diag::text(result));
        }
    }
    KX_TRACE(kx, KX_TRACE_VERSION, result,
             "get_required_versions(kx, path %s, deviceid 0x%x, hw_version 0x%08x, chiptype "
             "%d) = %s\n",
             path_text(path), board.device_id, board.card_version,
             static_cast<int>(board.chip_type), diag::text(result));
    return result;
}

int device_information(kx_handle kx, cert::Board &board)
{
    int deviceid = 0, hw_version = 0, chiptype = 0;
    int result = kx_query(kx, KX_QUERY_DEVTYPE, 0, &deviceid);
    if (result == KX_OK)
        result = kx_query(kx, KX_QUERY_HW_CARDVERSION, 0, &hw_version);
    if (result == KX_OK && (deviceid == 15 || deviceid == 18))
        result = kx_query(kx, KX_QUERY_HW_FLASHSIZE, 0, &chiptype);
    KX_TRACE(kx, KX_TRACE_VERSION, result,
             "get_device_information(kx, deviceid %d, hw_version %d, chiptype %d) = %s\n",
             deviceid, hw_version, chiptype, diag::text(result));
    board = {static_cast<uint32_t>(deviceid), static_cast<uint32_t>(hw_version),
             static_cast<uint32_t>(chiptype)};
    return result;
}

int current_versions(kx_handle kx, uint32_t &sdk, uint32_t &firmware)
{
    int current_sw = 0, current_hw = 0;
    int result = kx_query(kx, KX_QUERY_VERSION_DRIVER, 0, &current_sw);
    if (result == KX_OK)
        result = kx_query(kx, KX_QUERY_HW_EPLDVERSION, 0, &current_hw);
    KX_TRACE(kx, KX_TRACE_VERSION, result,
             "get_current_versions(kx, current_sw %d, current_hw %d) = %s\n", current_sw,
             current_hw, diag::text(result));
    sdk = static_cast<uint32_t>(current_sw);
    firmware = static_cast<uint32_t>(current_hw);
    return result;
}

void trace_verdict(kx_handle kx, const cert::Required &required, uint32_t sdk, uint32_t firmware)
{
    if (!tracing_details(kx))
        return;
    diag::trace_line(kx, "Current versions:\n");
    diag::trace_line(kx, "- sdkversion      = %d.%d.%d.%d\n", KX_VERSION_ARGS(sdk));
    diag::trace_line(kx, "- firmwareversion = %d.%d.%d.%d\n", KX_VERSION_ARGS(firmware));
    diag::trace_line(kx, "\nRecommended versions:\n");
    diag::trace_line(kx, "- sdkversion      = %d.%d.%d.%d\n", KX_VERSION_ARGS(required.sdk));
    for (size_t i = 0; i < required.firmware_count; ++i)
        diag::trace_line(kx, "- firmwareversion = %d.%d.%d.%d\n",
                         KX_VERSION_ARGS(required.firmware[i]));
}

#undef KX_VERSION_ARGS

int certify(kx_handle kx, const char *path, int *required_sw, int *required_fw, int *bcertified,
            int spare)
{
    cert::Board board;
    cert::Required required;
    uint32_t sdk = 0, firmware = 0;
    int result = device_information(kx, board);
    if (result == KX_OK)
        result = current_versions(kx, sdk, firmware);
    if (result == KX_OK)
        result = required_versions(kx, path, board, required);
    int certified = 0;
    uint32_t recommended = 0;
    if (result == KX_OK) {
        certified = cert::verdict(required, sdk, firmware);
        recommended = cert::recommended(required, firmware);
        trace_verdict(kx, required, sdk, firmware);
        if (required_sw)
            *required_sw = static_cast<int>(required.sdk);
        if (required_fw)
            *required_fw = static_cast<int>(recommended);
        if (bcertified)
            *bcertified = certified;
    }
    KX_TRACE(kx, KX_TRACE_VERSION, result,
             "kx_version_certify(kx, path %s, required_sw %d, required_fw %d, bcertified %d, "
             "spare %d) = %s\n",
             path_text(path), static_cast<int>(required.sdk), static_cast<int>(recommended),
             certified, spare, diag::text(result));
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
