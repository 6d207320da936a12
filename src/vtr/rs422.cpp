// RS-422 ports: open, port type, close, read and write (command 65).
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "vtr/protocol.h"
#include "zaqoem/vtr.h"

#include <algorithm>

namespace kx::vtr {

namespace {

namespace serial = protocol::serial;

using SerialBlock = core::Request<serial::kBytes>;

// Lays out the request that the four operations share. The caller keeps the block because
// core::send puts the answer into it: rs422_rw_body reads the bytes moved from the same word that
// carried the bytes wanted.
SerialBlock serial_block(uint32_t operation, int device, uint32_t flags, uint32_t count)
{
    SerialBlock block;
    block[serial::kFlags] = flags;
    block[serial::kOperation] = operation;
    block[serial::kPort] = static_cast<uint32_t>(device);
    block[serial::kCount] = count;
    return block;
}

// The baud rate travels in the count word and the flags in word 4. rs422_port_body puts its port
// type in that same word, so the operation word alone tells the two requests apart.
int rs422_open_body(kx_handle kx, int device, int baudrate, int flags)
{
    SerialBlock block = serial_block(serial::kOpen, device, static_cast<uint32_t>(flags),
                                     static_cast<uint32_t>(baudrate));
    int result = core::send(kx, command::kSerial, block);
    KX_TRACE(kx, KX_TRACE_VTR, result, "kx_rs422_open(kx,device=%d,baudrate=%d,flags=%d) = %s\n",
             device, baudrate, flags, diag::text(result));
    return result;
}

int rs422_port_body(kx_handle kx, int device, int baudrate, int porttype)
{
    SerialBlock block = serial_block(serial::kPortType, device, static_cast<uint32_t>(porttype),
                                     static_cast<uint32_t>(baudrate));
    int result = core::send(kx, command::kSerial, block);
    KX_TRACE(kx, KX_TRACE_VTR, result, "kx_rs422_port(kx,device=%d,baudrate=%d,porttype=%d) = %s\n",
             device, baudrate, porttype, diag::text(result));
    return result;
}

int rs422_close_body(kx_handle kx, int device)
{
    SerialBlock block = serial_block(serial::kClose, device, 0, 0);
    int result = core::send(kx, command::kSerial, block);
    KX_TRACE(kx, KX_TRACE_VTR, result, "kx_rs422_close(kx,device=%d) = %s\n", device,
             diag::text(result));
    return result;
}

// Serves both the refused and the sent calls of rs422_rw_body. It prints what *pbytecount holds at
// that moment, so on a sent call it has to run after the new count is stored. On a refused call it
// shows the value the caller left there.
void trace_rw(kx_handle kx, int result, int device, int bwrite, int buffersize, int *pbytecount,
              int flags)
{
    KX_TRACE(kx, KX_TRACE_VTR, result,
             "kx_rs422_rw(kx,device=%d,bwrite=%d,buffer,buffersize=%d,*pbytecount=%d,flags:0x%08x) "
             "= %s\n",
             device, bwrite, buffersize, pbytecount ? *pbytecount : 0, static_cast<unsigned>(flags),
             diag::text(result));
}

// The count is the buffer size, cut to the most one call can move. A
// negative size describes no buffer, and bytes to move need a buffer to
// move them from or to: both are refused, and nothing is sent.
int rs422_rw_body(kx_handle kx, int device, int bwrite, void *buffer, int buffersize,
                  int *pbytecount, int flags)
{
    // This has to come before the cast to unsigned below: a size of -1 would turn into 4294967295
    // and then be cut to kMaxBytes, as if the caller had a buffer that large. A null buffer with
    // size 0 passes and asks for no bytes.
    if (buffersize < 0 || (!buffer && buffersize > 0)) {
        trace_rw(kx, KX_ERROR_PARAMETER, device, bwrite, buffersize, pbytecount, flags);
        return KX_ERROR_PARAMETER;
    }
    // A larger buffer is not an error: the call moves at most kMaxBytes, and the caller has to
    // look at *pbytecount and call again for the rest.
    const uint32_t count = std::min(static_cast<uint32_t>(buffersize), serial::kMaxBytes);
    SerialBlock block = serial_block(bwrite ? serial::kWrite : serial::kRead, device, 0, count);
    if (bwrite)
        block.put_bytes(serial::kDataOffset, buffer, count);
    int result = core::send(kx, command::kSerial, block);
    uint32_t moved = block[serial::kCount];
    // The answer's count is cut to the bytes asked for, so a read can't write past the caller's
    // buffer. With a size of 10 and an answer of 4, four bytes are copied and the other six stay
    // as they were.
    if (!bwrite && moved)
        block.get_bytes(serial::kDataOffset, buffer, std::min(moved, count));
    // The caller gets the count as the answer gives it, whatever the result of the request.
    if (pbytecount)
        *pbytecount = static_cast<int>(moved);
    trace_rw(kx, result, device, bwrite, buffersize, pbytecount, flags);
    return result;
}
const core::BackendRegistration rows{
    KX_BACKEND_SAME(kx_rs422_port, rs422_port_body),
    KX_BACKEND_SAME(kx_rs422_open, rs422_open_body),
    KX_BACKEND_SAME(kx_rs422_close, rs422_close_body),
    KX_BACKEND_SAME(kx_rs422_rw, rs422_rw_body),
};

} // namespace

} // namespace kx::vtr

using namespace kx::vtr;

extern "C" KX_API int kx_rs422_open(kx_handle kx, int device, int baudrate, int flags)
{
    return KX_FRAME(kx_rs422_open, rs422_open_body, kx, device, baudrate, flags);
}
extern "C" KX_API int kx_rs422_port(kx_handle kx, int device, int baudrate, int porttype)
{
    return KX_FRAME(kx_rs422_port, rs422_port_body, kx, device, baudrate, porttype);
}
extern "C" KX_API int kx_rs422_close(kx_handle kx, int device)
{
    return KX_FRAME(kx_rs422_close, rs422_close_body, kx, device);
}
extern "C" KX_API int kx_rs422_rw(kx_handle kx, int device, int bwrite, void *buffer,
                                  int buffersize, int *pbytecount, int flags)
{
    return KX_FRAME(kx_rs422_rw, rs422_rw_body, kx, device, bwrite, buffer, buffersize, pbytecount,
                    flags);
}
