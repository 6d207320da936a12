// kxctl version, certify, certify-checksum.
#include "json.h"
#include "kxctl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kxctl {

namespace {

// A version in the record packing: a in bits 16-23, b 24-31, c 0-7, d 8-15.
std::string record_text(uint32_t v)
{
    return std::to_string(v >> 16 & 0xff) + "." + std::to_string(v >> 24 & 0xff) + "." + std::to_string(v & 0xff) +
           "." + std::to_string(v >> 8 & 0xff);
}

// The build stamp as YYYY-MM-DD HH:MM; empty when there is none.
std::string built_text(uint32_t date, uint32_t time)
{
    if (date == 0)
        return "";
    char text[40];
    // The stamp holds decimal digits as BCD, so hex formatting prints them as they stand. The year
    // is the low half of `date`, with the month and then the day above it. In `time` the hour is
    // in bits 8-15 and the minute in bits 16-23: 0x00300900 prints as 09:30.
    std::snprintf(text, sizeof text, "%04x-%02x-%02x %02x:%02x", date & 0xffff, date >> 16 & 0xff, date >> 24 & 0xff,
                  time >> 8 & 0xff, time >> 16 & 0xff);
    return text;
}

// Text is printed row by row as the records arrive, while JSON is collected and printed once at
// the end as a single object. The exit code is kExitOk only when every module record was read and
// kx_version_verify returned KX_OK; the firmware comparison is shown but does not affect it.
int version(Context &context, int argc, char **argv)
{
    const bool json = take_flag(argc, argv, "--json");
    if (argc != 1)
        return usage_error(context, "version takes no arguments but --json");
    kx_handle kx = open_board(context);
    if (!kx)
        return kExitFailed;
    static const struct {
        int module;
        const char *label;
    } kModules[] = {
        {KX_MODULE_LIBRARY, "library"},
        {KX_MODULE_DRIVER, "driver"},
        {KX_MODULE_FIRMWARE, "firmware"},
        {KX_MODULE_CARD, "card"},
    };
    int status = kExitOk;
    std::vector<JsonObject> modules;
    for (const auto &module : kModules) {
        kx_version_info record;
        int result = kx_version_status(kx, &record, sizeof record, 0, module.module, 0);
        JsonObject row;
        row.add("module", module.label);
        if (result != KX_OK) {
            // An unreadable module fails the command but not the rest of the table: its row
            // carries the error text and the loop goes on.
            status = kExitFailed;
            row.add("error", kx_geterrortext(result));
            if (!json)
                std::printf("%-9s %s\n", module.label, kx_geterrortext(result));
        } else {
            const std::string built = built_text(record.date, record.time);
            row.add("version", record_text(record.version)).add("first_name", record.first_name);
            row.add("second_name", record.second_name);
            if (!built.empty())
                row.add("built", built);
            if (!json)
                std::printf("%-9s %s (%s, %s%s%s)\n", module.label, record_text(record.version).c_str(),
                            record.first_name, record.second_name, built.empty() ? "" : ", built ", built.c_str());
        }
        modules.push_back(row);
    }
    char current[KX_FIRMWARE_TEXT_SIZE] = "", recommended[KX_FIRMWARE_TEXT_SIZE] = "";
    int result = kx_version_check_firmware(kx, current, sizeof current, recommended, sizeof recommended);
    JsonObject firmware;
    // A result of 1 is an answer, not an error: both texts are shown and the versions differ.
    // Other codes are printed as errors.
    if (result == KX_OK || result == 1) {
        firmware.add("current", current).add("recommended", recommended).add("agree", result == KX_OK);
        if (!json)
            std::printf("firmware  current %s, recommended %s: %s\n", current, recommended,
                        result == KX_OK ? "they agree" : "they differ");
    } else {
        firmware.add("error", kx_geterrortext(result));
        if (!json)
            std::printf("firmware  %s\n", kx_geterrortext(result));
    }
    // Starts empty so that the *reason tests below can tell whether an explanation was written.
    char reason[256] = "";
    result = kx_version_verify(kx, 0, reason, sizeof reason);
    // The board is no longer needed: the verdict is built from the result code and the local
    // buffers.
    kx_close(kx);
    JsonObject verdict;
    verdict.add("fits", result == KX_OK);
    if (result != KX_OK) {
        if (*reason)
            verdict.add("reason", reason);
        verdict.add("error", kx_geterrortext(result));
    }
    if (json)
        JsonObject().add("modules", modules).add("firmware", firmware).add("verdict", verdict).print();
    else if (result == KX_OK)
        std::printf("verdict   the driver and the firmware fit this library\n");
    else if (*reason)
        std::printf("verdict   %s\n          %s\n", reason, kx_geterrortext(result));
    else
        std::printf("verdict   %s\n", kx_geterrortext(result));
    return result == KX_OK ? status : kExitFailed;
}

// A carriage return ends a line too, so a CR LF pair produces an extra empty line, which can never
// match CHECKSUM.
bool line_end(char c) { return c == '\n' || c == '\r' || c == '\0'; }
bool blank(char c) { return c == ' ' || c == '\t'; }

// The span of the last statement whose command is CHECKSUM; false when
// there is none.
bool last_checksum_line(std::string_view text, size_t &begin, size_t &end)
{
    // The scan runs to the end of the text and each match overwrites the one before, which leaves
    // the last. In "A = 1\nCHECKSUM = 5\n" it gives begin 6 and end 18: leading blanks would be
    // inside the span, the line end is outside it. Without a match begin and end are not touched.
    bool found = false;
    for (size_t position = 0; position < text.size();) {
        size_t stop = position;
        while (stop < text.size() && !line_end(text[stop]))
            ++stop;
        size_t word = position;
        while (word < stop && blank(text[word]))
            ++word;
        size_t word_end = word;
        while (word_end < stop && !blank(text[word_end]))
            ++word_end;
        // The first word must be exactly CHECKSUM, and only a blank or the line's end closes a
        // word.
        if (text.substr(word, word_end - word) == "CHECKSUM") {
            begin = position;
            end = stop;
            found = true;
        }
        position = stop + 1;
    }
    return found;
}

// The number of the first line (counted by line feeds) that fails the
// syntax check; 0 when there is none.
size_t first_bad_line(std::string_view text)
{
    size_t number = 1;
    // The bound includes text.size(), so an empty text and the empty rest after a final line feed
    // are checked as lines too: "a\n" is tried as "a" and then "". When no line feed is left,
    // std::min turns npos into the end of the text, and the next position lies past the bound and
    // ends the loop.
    for (size_t position = 0; position <= text.size(); ++number) {
        size_t stop = std::min(text.find('\n', position), text.size());
        std::string_view line = text.substr(position, stop - position);
        if (kx_version_certify_csy(nullptr, line.data(), static_cast<int>(line.size()), KX_CERTIFY_GUARD) != KX_OK)
            return number;
        position = stop + 1;
    }
    return 0;
}

// Reads a regular file whole; false with errno set otherwise.
bool read_whole(const char *path, std::string &text)
{
    // O_NONBLOCK keeps open() from waiting on a FIFO that has no writer; the file type check below
    // then refuses it.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info;
    bool ok = fstat(fd, &info) == 0;
    if (ok && !S_ISREG(info.st_mode)) {
        // fstat succeeded, so errno says nothing about the wrong file type; it is set here because
        // the callers print it.
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ok = false;
    }
    char chunk[65536];
    while (ok) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero bytes is the end of the file and counts as success, a negative result as failure.
        // Text read before a failure stays in `text`, so callers must look at the return value
        // first.
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        text.append(chunk, static_cast<size_t>(got));
    }
    // close() may change errno, and the caller needs the value from the step that failed.
    int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}

// Turns the verdict of kx_version_certify into the sentence shown as the reason; codes without
// wording of their own get the library's error text.
const char *verdict_words(int certified)
{
    switch (certified) {
    case KX_OK: return "the driver and the firmware are certified for this board";
    case KX_ERROR_DRIVER_MISMATCH: return "the driver is older than the required version";
    case KX_ERROR_FIRMWARE: return "the firmware is not among the certified versions";
    default: return kx_geterrortext(certified);
    }
}

// Two outcomes are kept apart: `result` says whether the evaluation and the queries worked,
// `certified` what the evaluation concluded. A board that is not certified still gets the full
// report, but the command exits with kExitFailed so that scripts can test it.
int certify(Context &context, int argc, char **argv)
{
    const bool json = take_flag(argc, argv, "--json");
    if (argc != 2)
        return usage_error(context, "certify takes one certification file (and --json)");
    kx_handle kx = open_board(context);
    if (!kx)
        return kExitFailed;
    int sw = 0, fw = 0, certified = 0, driver = 0, firmware = 0;
    int result = kx_version_certify(kx, argv[1], &sw, &fw, &certified, 0);
    // Each query runs only if everything before it succeeded, so `result` keeps the first error.
    if (result == KX_OK)
        result = kx_query(kx, KX_QUERY_VERSION_DRIVER, 0, &driver);
    if (result == KX_OK)
        result = kx_query(kx, KX_QUERY_HW_EPLDVERSION, 0, &firmware);
    kx_close(kx);
    // These two errors get a more precise message before the general one from fail(). The file is
    // read again only to find the line number; if that read fails, the extra message is left out.
    if (result == KX_ERROR_NOTSUPPORTED || result == KX_ERROR_CHECKWORD) {
        std::string text;
        if (result == KX_ERROR_CHECKWORD)
            std::fprintf(stderr, "%s: %s: the CHECKSUM line is missing or wrong\n", context.program, argv[1]);
        else if (read_whole(argv[1], text) && text.size() <= INT_MAX)
            std::fprintf(stderr, "%s: %s:%zu: not a valid certification statement\n", context.program, argv[1],
                         first_bad_line(text));
    }
    if (result != KX_OK)
        return fail(context, argv[1], result);
    if (json) {
        JsonObject()
            .add("certified", certified == KX_OK)
            .add("required_driver", packed_text(sw))
            .add("driver", packed_text(driver))
            .add("recommended_firmware", packed_text(fw))
            .add("firmware", packed_text(firmware))
            .add("reason", verdict_words(certified))
            .print();
        return certified == KX_OK ? kExitOk : kExitFailed;
    }
    std::printf("certified:            %s\n", certified == KX_OK ? "yes" : "no");
    std::printf("required driver:      %s (current %s)\n", packed_text(sw).c_str(), packed_text(driver).c_str());
    std::printf("recommended firmware: %s (current %s)\n", packed_text(fw).c_str(), packed_text(firmware).c_str());
    std::printf("reason:               %s\n", verdict_words(certified));
    return certified == KX_OK ? kExitOk : kExitFailed;
}

// Replaces `path` by `text` in one step: a sibling temporary file, synced,
// with the original's mode, renamed over it.
bool replace_file(const char *path, const std::string &text, std::string &error)
{
    // Resolving the path first means that a symbolic link stays in place and the file it points to
    // is replaced.
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path, nullptr), &std::free);
    if (!real) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info;
    if (stat(real.get(), &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    // The temporary file is in the same directory, and so normally on the same file system,
    // because rename() cannot move a file across file systems.
    std::string temporary = std::string(real.get()) + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // mkstemp creates the file readable and writable by its owner alone, so the original's
    // permission bits have to be copied.
    bool ok = fchmod(fd, info.st_mode & 07777) == 0;
    for (size_t done = 0; ok && done < text.size();) {
        ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        // write() may take only part of the data, so the loop continues from `done`; writing zero
        // bytes counts as a failure, which also keeps the loop from spinning.
        ok = wrote > 0;
        if (ok)
            done += static_cast<size_t>(wrote);
    }
    // The data must reach the disk before the rename, or a crash could leave the name pointing at
    // an incomplete file.
    ok = ok && fsync(fd) == 0;
    int saved = errno;
    // close() stands first in the expression so that the descriptor is released even when an
    // earlier step failed.
    ok = close(fd) == 0 && ok;
    // Until this call the original is untouched; on a failure the temporary file is removed below.
    ok = ok && rename(temporary.c_str(), real.get()) == 0;
    if (!ok) {
        error = std::strerror(saved ? saved : errno);
        unlink(temporary.c_str());
    }
    return ok;
}

// Works on the file alone and opens no board. Without --write it prints the computed line and
// leaves the file as it is; with --write it prints the line only after the file has been replaced.
int certify_checksum(Context &context, int argc, char **argv)
{
    bool write_back = false;
    const char *path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--write") == 0)
            write_back = true;
        else if (!path && argv[i][0] != '-')
            path = argv[i];
        else
            return usage_error(context, std::string("certify-checksum: unexpected ") + argv[i]);
    }
    if (!path)
        return usage_error(context, "certify-checksum takes a certification file");
    std::string text;
    if (!read_whole(path, text)) {
        std::fprintf(stderr, "%s: %s: %s\n", context.program, path, std::strerror(errno));
        return kExitFailed;
    }
    // The library takes the length as an int, so the size has to be checked before the cast.
    if (text.size() > INT_MAX) {
        std::fprintf(stderr, "%s: %s: too large for a certification file\n", context.program, path);
        return kExitFailed;
    }
    int size = static_cast<int>(text.size());
    // A checksum is computed only for a text that passes the syntax check as a whole;
    // first_bad_line then serves just to name the place.
    if (kx_version_certify_csy(nullptr, text.data(), size, KX_CERTIFY_GUARD) != KX_OK) {
        std::fprintf(stderr, "%s: %s:%zu: not a valid certification statement\n", context.program, path,
                     first_bad_line(text));
        return kExitFailed;
    }
    char line[32];
    // The value is written in hex without padding: 255 gives "CHECKSUM = ff".
    std::snprintf(line, sizeof line, "CHECKSUM = %x",
                  static_cast<unsigned>(kx_version_certify_csu(nullptr, text.data(), size, KX_CERTIFY_GUARD)));
    if (!write_back) {
        std::printf("%s\n", line);
        return kExitOk;
    }
    // Only the last CHECKSUM line counts: it is replaced, or one is added.
    size_t begin = 0, end = 0;
    if (last_checksum_line(text, begin, end)) {
        // The span leaves out the line end, so the file keeps the one it had.
        text.replace(begin, end - begin, line);
    } else {
        // The added line follows the file's style: a single CR LF anywhere selects CR LF.
        const char *newline = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
        // A last line without a line end must be closed first, or the new statement would be glued
        // to it: "A = 1" becomes "A = 1\n" before the CHECKSUM line is appended.
        if (!text.empty() && !line_end(text.back()))
            text += newline;
        text += std::string(line) + newline;
    }
    std::string error;
    if (!replace_file(path, text, error)) {
        std::fprintf(stderr, "%s: %s: %s\n", context.program, path, error.c_str());
        return kExitFailed;
    }
    std::printf("%s\n", line);
    return kExitOk;
}

// Each entry holds the name, the arguments, the help text and the handler. The handlers count
// their own name as argv[0], which is why version expects argc to be 1.
const Registration commands{
    {"version", "[--json]", "print the version records and the verdict on them", version},
    {"certify", "FILE [--json]", "evaluate a certification file for the board", certify},
    {"certify-checksum", "[--write] FILE", "print or (--write) rewrite the CHECKSUM line of a file", certify_checksum},
};

} // namespace

} // namespace kxctl
