/*
 * Moves whole files between disk and byte vectors with C stdio in binary mode; a failed call
 * becomes false plus the strerror text.
 */
#include "files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kxctl {

// Appends to bytes without clearing it, and leaves there what was read before an error.
bool read_file(const char *path, std::vector<uint8_t> &bytes, std::string &error)
{
    FILE *file = std::fopen(path, "rb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    const bool ok = !std::ferror(file);
    if (!ok)
        error = std::strerror(errno);
    std::fclose(file);
    return ok;
}

bool write_file(const char *path, const std::vector<uint8_t> &bytes, std::string &error)
{
    FILE *file = std::fopen(path, "wb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing flushes buffered bytes, so a write error may first appear here; fclose stands first
    // to run even after a short write.
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        error = std::strerror(errno);
    return ok;
}

} // namespace kxctl
