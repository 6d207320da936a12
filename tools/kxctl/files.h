// Whole files read and written by the subcommands that take raw images,
// tables and frames; a failure says why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kxctl {

// Reads the file whole; false with the system's reason in `error`.
bool read_file(const char *path, std::vector<uint8_t> &bytes, std::string &error);
// Writes the bytes as the whole file; false with the system's reason in `error`.
bool write_file(const char *path, const std::vector<uint8_t> &bytes, std::string &error);

} // namespace kxctl
