// Fault-sweep entries of the version checks and the certification file.
#include "hardening/sweep_cases.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace kxsweep;

constexpr const char *kCertificate = ZAQOEM_SOURCE_DIR "/share/certification/virtual-board.cert";

// The driver's record: zeroed first, filled only on success.
class VersionStatusCase : public HandleCase {
    int run(kx_handle kx) override
    {
        return kx_version_status(kx, record_.bytes.data(), static_cast<int>(record_.bytes.size()),
                                 0, KX_MODULE_DRIVER, 0);
    }
    void check_untouched() override
    {
        if (misused()) {
            EXPECT_TRUE(record_.untouched());
            return;
        }
        for (uint8_t b : record_.bytes) {
            ASSERT_EQ(b, 0) << "the record is cleared, not filled, after a failed request";
        }
    }
    Guarded<KX_VERSION_INFO_SIZE> record_;
};
KX_SWEEP_CASE(kx_version_status, kNoObject, VersionStatusCase,
              "the record is cleared before the request");

// The library's own version against the library's and the driver's records.
KX_SWEEP_CALL(kx_version_check, kNoObject, [](kx_handle kx) {
    return kx_version_check(kx, KX_VERSION_MAJOR, KX_VERSION_MINOR, KX_VERSION_PATCH,
                            KX_VERSION_BUILD);
});

// The two firmware texts, only after a successful request.
class CheckFirmwareCase : public HandleCase {
    bool null_outputs() override { return null_ = true; }
    int run(kx_handle kx) override
    {
        return kx_version_check_firmware(kx, out(current_.text()), KX_FIRMWARE_TEXT_SIZE,
                                         out(recommended_.text()), KX_FIRMWARE_TEXT_SIZE);
    }
    void check_untouched() override
    {
        EXPECT_TRUE(current_.untouched());
        EXPECT_TRUE(recommended_.untouched());
    }

    Guarded<KX_FIRMWARE_TEXT_SIZE> current_, recommended_;
};
KX_SWEEP_CASE(kx_version_check_firmware, kNoObject, CheckFirmwareCase, nullptr);

// The verdict's text starts empty and is given only by a verdict: after a
// failed request it is empty; a misused call does not touch it.
class VerifyCase : public HandleCase {
    bool null_outputs() override { return null_ = true; }
    int run(kx_handle kx) override
    {
        return kx_version_verify(kx, 0, out(text_.text()), static_cast<int>(text_.bytes.size()));
    }
    void check_untouched() override
    {
        if (misused() || null_) {
            EXPECT_TRUE(text_.untouched());
        } else {
            EXPECT_EQ(text_.bytes[0], 0) << "a reason after a failed request";
            EXPECT_TRUE(std::all_of(text_.bytes.begin() + 1, text_.bytes.end(),
                                    [](uint8_t b) { return b == Guarded<1>::kPattern; }));
        }
    }
    Guarded<256> text_;
};
KX_SWEEP_CASE(kx_version_verify, kNoObject, VerifyCase,
              "the text is emptied before the requests and holds a verdict's reason only");

// The shipped certificate, against the board: the out-values only on success.
class CertifyCase : public HandleCase {
    bool null_outputs() override { return null_ = true; }
    int run(kx_handle kx) override
    {
        return kx_version_certify(kx, kCertificate, out(&sdk_), out(&firmware_), out(&certified_),
                                  0);
    }
    void check_untouched() override
    {
        EXPECT_EQ(sdk_, kUntouchedInt);
        EXPECT_EQ(firmware_, kUntouchedInt);
        EXPECT_EQ(certified_, kUntouchedInt);
    }

    int sdk_ = kUntouchedInt, firmware_ = kUntouchedInt, certified_ = kUntouchedInt;
};
KX_SWEEP_CASE(kx_version_certify, kNoObject, CertifyCase, nullptr);

// The certificate's image in memory, as the syntax check and the checksum
// take it. Neither needs the handle: it only decides the trace.
class CertificateImageCase : public Case {
public:
    CertificateImageCase()
    {
        std::ifstream file(kCertificate, std::ios::binary);
        image_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

protected:
    int size() const { return static_cast<int>(image_.size()); }
    std::string image_;
};

class CertifySyntaxCase : public CertificateImageCase {
public:
    int call(kx_handle kx) override
    {
        return kx_version_certify_csy(kx, image_.data(), size(), KX_CERTIFY_GUARD);
    }
};
KX_SWEEP_CASE(kx_version_certify_csy, kNoRequest | kNoObject | kHandleOptional, CertifySyntaxCase,
              "the handle only decides whether the faults are traced");

// Answers the checksum, not an error code: the case checks it against the
// certificate's own line.
class CertifyChecksumCase : public CertificateImageCase {
public:
    int call(kx_handle kx) override
    {
        int sum = kx_version_certify_csu(kx, image_.data(), size(), KX_CERTIFY_GUARD);
        size_t line = image_.rfind("CHECKSUM = ");
        if (line == std::string::npos)
            return KX_ERROR_PARAMETER;
        return sum == std::stoi(image_.substr(line + 11), nullptr, 16) ? KX_OK : KX_ERROR_CHECKWORD;
    }
};
KX_SWEEP_CASE(kx_version_certify_csu, kNoRequest | kNoObject | kHandleOptional, CertifyChecksumCase,
              "does not use the handle");

// The library's version and build date: no handle check, no request.
class DllVersionCase : public Case {
public:
    int call(kx_handle kx) override
    {
        char version[KX_DLL_VERSION_SIZE] = {};
        char date[KX_DLL_DATE_SIZE] = {};
        int result = tq_dll_version(kx, version, date);
        return result == KX_OK && std::string(version) != "4.3.5.17" ? KX_ERROR_PARAMETER : result;
    }
};
KX_SWEEP_CASE(tq_dll_version, kNoRequest | kNoObject | kHandleOptional, DllVersionCase,
              "does not use the handle");

} // namespace
