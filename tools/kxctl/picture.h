// PNG pictures for the subcommands that read or write frames as pictures:
// 8-bit RGB, through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kxctl {

// Whether the file name ends in .png.
bool is_png(const char *name);
// Writes xsize x ysize pixels of R G B bytes; false with the reason.
bool write_png(const char *path, const std::vector<uint8_t> &rgb, uint32_t xsize, uint32_t ysize, std::string &error);
// Reads a PNG as RGB of exactly xsize x ysize pixels; false with a message.
bool read_png(const char *path, uint32_t xsize, uint32_t ysize, std::vector<uint8_t> &rgb, std::string &error);

} // namespace kxctl
