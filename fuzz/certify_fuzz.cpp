// Certification files of any content: the syntax check, the checksum and
// the evaluation must give an answer and never read out of bounds.
#include "version/certfile.h"

#include <zaqoem.h>

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace kx::version;
    // The first bytes choose the board and its current versions.
    uint32_t words[5] = {};
    size_t head = std::min(size, sizeof words);
    std::memcpy(words, data, head);
    data += head;
    size -= head;

    // An exact-size copy, so that any read past the image is caught.
    std::vector<char> copy(data, data + size);
    std::string_view image(copy.data(), copy.size());

    cert::SyntaxError error = cert::check_syntax(image);
    int32_t sum = cert::checksum(image);
    uint32_t stated = 0;
    if (cert::stated_checksum(image, stated) && image.size() < 10)
        std::abort(); // no CHECKSUM line with a value fits in fewer bytes

    cert::Board board{words[0] & 0x1f, words[1], words[2] & 7};
    cert::Required required = cert::extract(image, board);
    if (required.firmware_count > cert::kFirmwareSlots)
        std::abort();
    int verdict = cert::verdict(required, words[3], words[4]);
    if (verdict != KX_OK && verdict != KX_ERROR_DRIVER_MISMATCH && verdict != KX_ERROR_FIRMWARE)
        std::abort();
    uint32_t recommended = cert::recommended(required, words[4]);
    if (required.firmware_count == 0 && recommended != 0)
        std::abort();

    // The exported functions agree with the module.
    if (size <= INT_MAX) {
        int length = static_cast<int>(size);
        const char *buffer = size ? copy.data() : ""; // NULL is refused as a parameter error
        int csy = kx_version_certify_csy(nullptr, buffer, length, KX_CERTIFY_GUARD);
        if ((csy == KX_OK) != (error.fault == cert::Fault::none))
            std::abort();
        if (kx_version_certify_csu(nullptr, buffer, length, KX_CERTIFY_GUARD) != sum)
            std::abort();
    }
    return 0;
}
