// Options and queries: set, get, schedule, save and load options, read
// queries and the option menus.
#include "core/commands.h"
#include "control/names.h"
#include "control/protocol.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "version/packing.h"
#include "zaqoem/options.h"

#include <algorithm>
#include <cstring>

namespace kx::control {

namespace {

using namespace protocol;

enum class Operation : uint32_t {
    get = kOptionGet,
    set = kOptionSet,
    load = kOptionLoad,
    save = kOptionSave,
};

constexpr size_t kMenuLabelBytes = KX_OPTION_MENU_LABELSIZE;

// One option request; `answer` receives the value word whatever the result.
int option_request(kx_handle kx, Operation operation, int option, uint32_t value, uint32_t &answer)
{
    core::Request<kOptionBytes> block;
    block[kOptionOperation] = static_cast<uint32_t>(operation);
    block[kOptionCode] = static_cast<uint32_t>(option);
    block[kOptionValue] = value;
    int result = core::send(kx, command::kOption, block);
    answer = block[kOptionValue];
    return result;
}

void trace_option(kx_handle kx, const char *function, int result, int option, int value)
{
    KX_TRACE(kx, KX_TRACE_SETUP, result, "%s(kx,option=%d/%s,value=%08x/%d) = %s\n", function,
             option, option_name(option), static_cast<unsigned>(value), value, diag::text(result));
}

// Set and save send the value and read nothing back.
template <Operation Op, const char *Function>
int option_send_body(kx_handle kx, int option, int value)
{
    uint32_t answer;
    int result = option_request(kx, Op, option, static_cast<uint32_t>(value), answer);
    trace_option(kx, Function, result, option, value);
    return result;
}

constexpr char kOptionSetName[] = "kx_option_set";
constexpr char kOptionSaveName[] = "kx_option_save";
constexpr auto option_set_body = option_send_body<Operation::set, kOptionSetName>;
constexpr auto option_save_body = option_send_body<Operation::save, kOptionSaveName>;

int option_get_body(kx_handle kx, int option, int *value)
{
    uint32_t answer;
    int result = option_request(kx, Operation::get, option, 0, answer);
    if (value)
        *value = static_cast<int>(answer);
    trace_option(kx, "kx_option_get", result, option, static_cast<int>(answer));
    return result;
}

int option_load_body(kx_handle kx, int option, int *value)
{
    uint32_t answer;
    int result = option_request(kx, Operation::load, option, 0, answer);
    if (value && result == KX_OK)
        *value = static_cast<int>(answer);
    trace_option(kx, "kx_option_load", result, option, value ? *value : 0);
    return result;
}

int option_setat_body(kx_handle kx, int option, int value, int when)
{
    core::Request<kOptionAtBytes> block;
    block[kOptionOperation] = 0;
    block[kOptionCode] = static_cast<uint32_t>(option);
    block[kOptionValue] = static_cast<uint32_t>(value);
    block[kOptionAtWhen] = static_cast<uint32_t>(when);
    int result = core::send(kx, command::kOptionAt, block);
    KX_TRACE(kx, KX_TRACE_SETUP, result,
             "kx_option_setat(kx,option=%d/%s,value=%08x/%d,when=%d) = %s\n", option,
             option_name(option), static_cast<unsigned>(value), value, when, diag::text(result));
    return result;
}

int option_body(kx_handle kx, int option, int value)
{
    if (option == KX_OPTION_VIDEOMODE)
        return kx_videomode(kx, value);
    return kx_option_set(kx, option, value);
}

int option_menu_body(kx_handle kx, int menu, int submenu, int menulabel, char *plabel,
                     int labelsize, int *pvalue, int *pmask, int)
{
    core::Request<kMenuBytes> block;
    block[kMenuSelector] = (static_cast<uint32_t>(menu) & kMenuFieldMask) << kMenuShift |
                           (static_cast<uint32_t>(submenu) & kMenuFieldMask) << kSubmenuShift |
                           (static_cast<uint32_t>(menulabel) & kMenuFieldMask);
    // A negative size cannot describe a buffer: refused, nothing sent.
    int result = labelsize < 0 ? KX_ERROR_PARAMETER : core::send(kx, command::kMenu, block);

    // The driver's label need not be terminated inside its field, and the
    // caller's buffer holds `labelsize` bytes, the NUL included.
    char label[kMenuLabelBytes + 1] = {};
    block.get_bytes(kMenuLabelOffset, label, kMenuLabelBytes);
    const bool copy_label = plabel && labelsize > 0;
    if (copy_label)
        label[std::min(std::strlen(label), static_cast<size_t>(labelsize) - 1)] = 0;
    if (result == KX_OK) {
        if (copy_label)
            std::memcpy(plabel, label, std::strlen(label) + 1);
        if (pvalue)
            *pvalue = static_cast<int>(block[kMenuValue]);
        if (pmask)
            *pmask = static_cast<int>(block[kMenuMask]);
    }
    const char *shown = copy_label ? label : "";
    KX_TRACE(
        kx, KX_TRACE_SETUP, result,
        "kx_option_menu(kx,menu=%d,submenu=%d,menulabel=%d,plabel='%s',labelsize=%d,pvalue=%08x,"
        "pmask=%08x) = %s\n",
        menu, submenu, menulabel, shown, labelsize, block[kMenuValue], block[kMenuMask],
        diag::text(result));
    return result;
}

int query_body(kx_handle kx, int cmd, int par, int *presult)
{
    int result = KX_OK;
    uint32_t value;
    if (cmd == KX_QUERY_VERSION_ZAQOEM) {
        value = version::kLibraryVersion;
    } else if (cmd == KX_QUERY_VALUE_AVAILABLE) {
        int ignored;
        value = kx_query(kx, par, 0, &ignored) != KX_ERROR_NOTIMPLEMENTED ? 1 : 0;
    } else {
        core::Request<kQueryBytes> block;
        block[kQueryCode] = static_cast<uint32_t>(cmd);
        block[kQueryParameter] = static_cast<uint32_t>(par);
        result = core::send(kx, command::kQuery, block);
        value = block[kQueryValue];
    }
    if (presult)
        *presult = static_cast<int>(value);
    KX_TRACE(kx, KX_TRACE_SETUP, result, "kx_query(kx,cmd=%d/%s,par=%d,*presult=%d/%08x) = %s\n",
             cmd, query_name(cmd), par, static_cast<int>(value), value, diag::text(result));
    return result;
}

const core::BackendRegistration rows{
    KX_BACKEND_SAME(kx_option_menu, option_menu_body),
    KX_BACKEND_SAME(kx_option_set, option_set_body),
    KX_BACKEND_SAME(kx_option_setat, option_setat_body),
    KX_BACKEND_SAME(kx_option_get, option_get_body),
    KX_BACKEND_SAME(kx_option_save, option_save_body),
    KX_BACKEND_SAME(kx_option_load, option_load_body),
    KX_BACKEND_SAME(kx_option, option_body),
    KX_BACKEND_SAME(kx_query, query_body),
};

} // namespace

} // namespace kx::control

using namespace kx::control;

extern "C" KX_API int kx_option_set(kx_handle kx, int option, int value)
{
    return KX_FRAME(kx_option_set, option_set_body, kx, option, value);
}

extern "C" KX_API int kx_option_get(kx_handle kx, int option, int *value)
{
    return KX_FRAME(kx_option_get, option_get_body, kx, option, value);
}

extern "C" KX_API int kx_option_setat(kx_handle kx, int option, int value, int when)
{
    return KX_FRAME(kx_option_setat, option_setat_body, kx, option, value, when);
}

extern "C" KX_API int kx_option_save(kx_handle kx, int option, int value)
{
    return KX_FRAME(kx_option_save, option_save_body, kx, option, value);
}

extern "C" KX_API int kx_option_load(kx_handle kx, int option, int *value)
{
    return KX_FRAME(kx_option_load, option_load_body, kx, option, value);
}

extern "C" KX_API int kx_option(kx_handle kx, int option, int value)
{
    return KX_FRAME(kx_option, option_body, kx, option, value);
}

extern "C" KX_API int kx_option_menu(kx_handle kx, int menu, int submenu, int menulabel,
                                     char *plabel, int labelsize, int *pvalue, int *pmask,
                                     int spare)
{
    return KX_FRAME(kx_option_menu, option_menu_body, kx, menu, submenu, menulabel, plabel,
                    labelsize, pvalue, pmask, spare);
}

extern "C" KX_API int kx_option_file_read(kx_handle, const char *)
{
    return KX_ERROR_NOTIMPLEMENTED;
}
extern "C" KX_API int kx_option_file_write(kx_handle, const char *)
{
    return KX_ERROR_NOTIMPLEMENTED;
}

extern "C" KX_API int kx_query(kx_handle kx, int cmd, int par, int *presult)
{
    return KX_FRAME(kx_query, query_body, kx, cmd, par, presult);
}
