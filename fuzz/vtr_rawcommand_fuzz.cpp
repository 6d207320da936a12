// Raw VTR command texts of any length and content: the parser must never
// carry more data bytes than a command holds, and a reply of any code and
// count must format within its buffer. The same texts then go through
// kx_vtrmaster_raw to the virtual board's emulated VTR, and the bytes
// through its RS-422 port, which must answer without overrunning anything.
#include "vtr/rawcommand.h"

#include <zaqoem.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

kx_handle board()
{
    static kx_handle kx = [] {
        setenv("ZAQ_VIRTUAL", "state=none,clock=fast", 1);
        kx_handle handle = kx_open("PCI");
        if (handle)
            kx_rs422_open(handle, 0, 38400, 0);
        return handle;
    }();
    return kx;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    kx::vtr::RawCommand command;
    kx::vtr::RawParse parsed = kx::vtr::parse_raw_command(text.c_str(), command);
    if (command.count > kx::vtr::kRawMaxData || command.code > 0xfff)
        __builtin_trap();
    if (parsed == kx::vtr::RawParse::no_digit && (command.code != 0 || command.count != 0))
        __builtin_trap();

    char reply[kx::vtr::kRawReplyBytes + 1];
    reply[kx::vtr::kRawReplyBytes] = '#';
    uint32_t code = 0, count = 0;
    std::memcpy(&code, data, size < 4 ? size : 4);
    if (size > 4)
        std::memcpy(&count, data + 4, size - 4 < 4 ? size - 4 : 4);
    uint8_t bytes[16] = {};
    std::memcpy(bytes, data, size < 16 ? size : 16);
    kx::vtr::format_raw_reply(code, count, bytes, reply);
    if (reply[kx::vtr::kRawReplyBytes] != '#' || std::strlen(reply) >= kx::vtr::kRawReplyBytes)
        __builtin_trap();

    kx_handle kx = board();
    if (!kx)
        return 0;
    char answer[KX_VTRMASTER_RAW_REPLYSIZE + 1];
    answer[KX_VTRMASTER_RAW_REPLYSIZE] = '#';
    kx_vtrmaster_raw(kx, text.c_str(), answer);
    if (answer[KX_VTRMASTER_RAW_REPLYSIZE] != '#')
        __builtin_trap();
    int moved = 0;
    kx_rs422_rw(kx, 0, 1, const_cast<uint8_t *>(data), static_cast<int>(size), &moved, 0);
    uint8_t back[KX_RS422_MAXBYTES];
    kx_rs422_rw(kx, 0, 0, back, sizeof back, &moved, 0);
    if (moved < 0 || moved > KX_RS422_MAXBYTES)
        __builtin_trap();
    return 0;
}
