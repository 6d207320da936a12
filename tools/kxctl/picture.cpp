#include "picture.h"

#include <png.h>

#include <cerrno>
#include <cstring>

namespace kxctl {

namespace {

bool ends_with(const std::string &text, const std::string &tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

bool is_png(const char *name) { return ends_with(name, ".png") || ends_with(name, ".PNG"); }

bool write_png(const char *path, const std::vector<uint8_t> &rgb, uint32_t xsize, uint32_t ysize, std::string &error)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = xsize;
    image.height = ysize;
    image.format = PNG_FORMAT_RGB;
    errno = 0;
    if (png_image_write_to_file(&image, path, 0, rgb.data(), 0, nullptr) != 0)
        return true;
    // The file's own failure (it cannot be created or written) says more
    // than libpng's message.
    error = errno ? std::strerror(errno) : image.message;
    return false;
}

bool read_png(const char *path, uint32_t xsize, uint32_t ysize, std::vector<uint8_t> &rgb, std::string &error)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        error = image.message;
        return false;
    }
    if (image.width != xsize || image.height != ysize) {
        png_image_free(&image);
        error = "the picture is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                ", the frame " + std::to_string(xsize) + " x " + std::to_string(ysize);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        error = image.message;
        return false;
    }
    return true;
}

} // namespace kxctl
