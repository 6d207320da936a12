// The board's security unit: content keys, random bytes, the public key.
// Key material is never traced, and every copy the library makes of it
// (the converted bytes, the request block) is wiped before the call returns.
#include "core/commands.h"
#include "control/keycodec.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "zaqoem/picture.h"

#include <algorithm>
#include <cstring>

namespace kx::control {

namespace {

using namespace protocol;
static_assert(kKeyReadbackDataOffset + KX_KEY_READBACK_BYTES <= kKeyReadbackBytes);
static_assert(kSecurityDataOffset + KX_PUBLICKEY_BYTES == kSecurityBytes);

constexpr char kLoadFormat[] = "kx_kdmkey_load(kx,keyid=%d,value=%p,size=%d,flags=0x%x) = %s\n";
constexpr char kReadbackFormat[] = "kx_kdmkey_readback(kx,*keyid=%d,data=%p,size=%d) = %s\n";

// Clears a block that carried key material when it goes out of scope.
template <size_t Bytes>
struct WipedRequest : core::Request<Bytes> {
    WipedRequest() = default;
    WipedRequest(const WipedRequest &) = delete;
    WipedRequest &operator=(const WipedRequest &) = delete;
    ~WipedRequest() { this->wipe(); }
};

int send_key(kx_handle kx, unsigned keyid, unsigned flags, const KeyBytes &key)
{
    WipedRequest<kKeyLoadBytes> block;
    block[kKeyId] = keyid;
    block[kKeyFlags] = flags;
    block[kKeyLength] = static_cast<uint32_t>(key.count);
    block.put_bytes(kKeyOffset, key.bytes, key.count);
    return core::send(kx, command::kKeyLoad, block);
}

// The driver always receives raw bytes: `sent_size` and `sent_flags` say
// what went once the key was converted.
int load_key(kx_handle kx, unsigned keyid, char *value, int size, int flags, int &sent_size,
             unsigned &sent_flags)
{
    KeyBytes key;
    int result = convert_key(value, size, flags & KX_KEY_ENCODING_MASK, key);
    if (result != KX_OK)
        return result;
    sent_flags = (sent_flags & ~static_cast<unsigned>(KX_KEY_ENCODING_MASK)) | KX_KEY_RAW;
    sent_size = static_cast<int>(key.count);
    return send_key(kx, keyid, sent_flags, key);
}

int kdmkey_load_body(kx_handle kx, unsigned keyid, char *value, int size, int flags)
{
    int sent_size = size;
    unsigned sent_flags = static_cast<unsigned>(flags);
    int result = load_key(kx, keyid, value, size, flags, sent_size, sent_flags);
    KX_TRACE(kx, KX_TRACE_SETUP, result, kLoadFormat, keyid, static_cast<void *>(value), sent_size,
             sent_flags, diag::text(result));
    return result;
}

// `slot` receives the key id the board reports.
int read_back_key(kx_handle kx, int *keyid, void *data, int size, int &slot)
{
    if (size < 0)
        return KX_ERROR_PARAMETER;
    WipedRequest<kKeyReadbackBytes> block;
    int result = core::send(kx, command::kKeyReadback, block);
    if (result != KX_OK)
        return result;
    slot = block.signed_word(kKeyId);
    if (keyid)
        *keyid = slot;
    if (data)
        block.get_bytes(kKeyReadbackDataOffset, data,
                        std::min<size_t>(static_cast<size_t>(size), KX_KEY_READBACK_BYTES));
    return result;
}

int kdmkey_readback_body(kx_handle kx, int *keyid, void *data, int size)
{
    int slot = 0;
    int result = read_back_key(kx, keyid, data, size, slot);
    KX_TRACE(kx, KX_TRACE_SETUP, result, kReadbackFormat, slot, data, size, diag::text(result));
    return result;
}

int read_random(kx_handle kx, void *buffer, int count)
{
    if (!buffer || count < 0 || count > KX_RANDOM_MAX_BYTES)
        return KX_ERROR_PARAMETER;
    WipedRequest<kSecurityBytes> block; // random bytes may become key material
    int result = core::send(kx, command::kRandom, block);
    if (result == KX_OK)
        block.get_bytes(kSecurityDataOffset, buffer, static_cast<size_t>(count));
    return result;
}

int random_body(kx_handle kx, void *buffer, int count)
{
    int result = read_random(kx, buffer, count);
    KX_TRACE(kx, KX_TRACE_SETUP, result, "kx_random(kx,,%d) = %s\n", count, diag::text(result));
    return result;
}

int read_public_key(kx_handle kx, void *buffer, int size)
{
    if (!buffer || size < 0)
        return KX_ERROR_PARAMETER;
    if (size > KX_PUBLICKEY_BYTES)
        std::memset(buffer, 0, static_cast<size_t>(size));
    core::Request<kSecurityBytes> block;
    int result = core::send(kx, command::kPublicKey, block);
    if (result == KX_OK)
        block.get_bytes(kSecurityDataOffset, buffer,
                        std::min<size_t>(static_cast<size_t>(size), KX_PUBLICKEY_BYTES));
    return result;
}

int publickey_body(kx_handle kx, void *buffer, int size)
{
    int result = read_public_key(kx, buffer, size);
    KX_TRACE(kx, KX_TRACE_SETUP, result, "kx_publickey(kx) = %s\n", diag::text(result));
    return result;
}

// The second backend has no security unit: both key calls answer
// KX_ERROR_NOTIMPLEMENTED and trace as usual.
int kdmkey_load_second(kx_handle kx, unsigned keyid, char *value, int size, int flags)
{
    int result = KX_ERROR_NOTIMPLEMENTED;
    KX_TRACE(kx, KX_TRACE_SETUP, result, kLoadFormat, keyid, static_cast<void *>(value), size,
             static_cast<unsigned>(flags), diag::text(result));
    return result;
}

int kdmkey_readback_second(kx_handle kx, int *, void *data, int size)
{
    int result = KX_ERROR_NOTIMPLEMENTED;
    KX_TRACE(kx, KX_TRACE_SETUP, result, kReadbackFormat, 0, data, size, diag::text(result));
    return result;
}

const core::BackendRegistration rows{
    KX_BACKEND_ROW(kx_kdmkey_load, &core::SecondBackend<kdmkey_load_second>::entry),
    KX_BACKEND_ROW(kx_kdmkey_readback, &core::SecondBackend<kdmkey_readback_second>::entry),
};

} // namespace

} // namespace kx::control

using namespace kx::control;

extern "C" KX_API int kx_kdmkey_load(kx_handle kx, unsigned keyid, char *value, int size, int flags)
{
    return KX_FRAME(kx_kdmkey_load, kdmkey_load_body, kx, keyid, value, size, flags);
}

extern "C" KX_API int kx_kdmkey_readback(kx_handle kx, int *keyid, void *data, int size)
{
    return KX_FRAME(kx_kdmkey_readback, kdmkey_readback_body, kx, keyid, data, size);
}

extern "C" KX_API int kx_random(kx_handle kx, void *buffer, int count)
{
    return KX_FRAME(kx_random, random_body, kx, buffer, count);
}

extern "C" KX_API int kx_publickey(kx_handle kx, void *buffer, int size)
{
    return KX_FRAME(kx_publickey, publickey_body, kx, buffer, size);
}
