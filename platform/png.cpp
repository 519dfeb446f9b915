// PNG files of RGB pixels, through libpng and the runtime's one file writer,
// for the headless back end's captures and zintrova-shot: a failed write
// leaves the old file as it was.
#include "platform/backend.h"

#include "runtime/runtime.h"

#include <png.h>

#include <cstdio>

// Kept apart so that nothing it changes lives across the longjmp of an error.
static bool write_rows(FILE *file, const uint8_t *rgb, int width, int height)
{
    // Quiet: the caller says what went wrong, in one line, from errno.
    const auto fail = [](png_structp failed, png_const_charp) { png_longjmp(failed, 1); };
    const auto warn = [](png_structp, png_const_charp) {};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, warn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, rgb + size_t(y) * size_t(width) * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

struct Image {
    const uint8_t *rgb;
    int width, height;
};

static bool write_image(FILE *file, void *context)
{
    const Image &image = *static_cast<const Image *>(context);
    return write_rows(file, image.rgb, image.width, image.height);
}

bool png_write_rgb(const char *path, const uint8_t *rgb, int width, int height)
{
    Image image{rgb, width, height};
    return output_write(path, write_image, &image);
}
