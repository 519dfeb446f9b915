// The captures' PNG writer against its plain twin, libpng at its default
// settings fed the same pixels converted one by one: random pictures (mostly
// black with sparse dots, noise, a single row or column, fewer rows than
// threads), in both of the screen's pixel formats with padded rows, on 1, 2
// and 7 threads, read back by libpng and by a reader of our own that checks
// every chunk's CRC and inflates the stream to its end, its Adler-32 included.
#include "platform/backend.h"
#include "tests/support.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

namespace {

// A screen's pixels: blue first, `bytes` a pixel, rows `pitch` bytes apart,
// the fourth byte and the row padding random, as nothing may read them.
struct Screen {
    int width, height, bytes;
    int32_t pitch;
    std::vector<uint8_t> memory;
};

// Sparse dots on black, noise, or fills: rows of runs of one colour
// (annotation fills, a coloured layer) mixed with rows of black and dots, so
// that rows of both filters meet in one picture.
enum class Kind { sparse, noise, fills };

Screen random_screen(Kind kind, int width, int height, int bytes, int padding, uint32_t seed)
{
    std::mt19937 random(seed);
    Screen s{width, height, bytes, width * bytes + padding, {}};
    s.memory.resize(size_t(s.pitch) * size_t(height));
    for (uint8_t &b : s.memory)
        b = uint8_t(random());
    const uint8_t colours[][3] = {{0x00, 0x00, 0x80}, {0x00, 0x00, 0xf0}, {0x30, 0x40, 0x80}, {0xd0, 0xc0, 0x80}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t *p = s.memory.data() + size_t(y) * size_t(s.pitch) + size_t(x) * size_t(bytes);
            if (kind == Kind::sparse || (kind == Kind::fills && y % 3 == 0)) {
                const uint8_t *colour = random() % 20 == 0 ? colours[random() % 4] : nullptr;
                for (int c = 0; c < 3; ++c)
                    p[c] = colour ? colour[c] : 0;
            } else if (kind == Kind::fills) {
                // Runs of 40 pixels of a colour, now and then a dot in them.
                const uint8_t *colour = colours[(x / 40 + y) % 4];
                const bool dot = random() % 50 == 0;
                for (int c = 0; c < 3; ++c)
                    p[c] = dot ? 0xff : colour[c];
            }
        }
    return s;
}

// The plain twin: each pixel turned red first, written by libpng as it comes.
Image plain_twin(const Screen &s, const std::string &path)
{
    std::vector<uint8_t> rgb(size_t(s.width) * size_t(s.height) * 3);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const uint8_t *p = s.memory.data() + size_t(y) * size_t(s.pitch) + size_t(x) * size_t(s.bytes);
            uint8_t *q = rgb.data() + (size_t(y) * size_t(s.width) + size_t(x)) * 3;
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(s.width);
    image.height = png_uint_32(s.height);
    image.format = PNG_FORMAT_RGB;
    EXPECT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr));
    Image read;
    EXPECT_TRUE(read_png(path, &read));
    return read;
}

uint32_t big_endian(const std::string &bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
}

// Reads an 8-bit RGB PNG strictly: the signature, chunks that end with the
// file, each with its CRC, IHDR first and IEND last, one zlib stream in the
// IDATs that inflates to its end, each row unfiltered or Sub (the writer's
// two). "" and *image, or what is wrong; *sub_rows counts the Sub rows.
std::string strict_read(const std::string &file, Image *image, int *sub_rows)
{
    *sub_rows = 0;
    if (file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return "no signature";
    std::string stream, last;
    for (size_t at = 8; at < file.size();) {
        if (file.size() - at < 12)
            return "a cut chunk";
        const uint32_t size = big_endian(file, at);
        if (size > file.size() - at - 12)
            return "a chunk past the end";
        const std::string type = file.substr(at + 4, 4);
        const auto *data = reinterpret_cast<const Bytef *>(file.data() + at + 4);
        if (crc32(0, data, size + 4) != big_endian(file, at + 8 + size))
            return "bad CRC in " + type;
        if ((at == 8) != (type == "IHDR"))
            return "IHDR not first";
        if (type == "IHDR") {
            if (size != 13 || file.compare(at + 16, 5, "\x08\x02\x00\x00\x00", 5) != 0)
                return "IHDR not 8-bit RGB, deflate, plain rows";
            image->width = int(big_endian(file, at + 8));
            image->height = int(big_endian(file, at + 12));
        } else if (type == "IDAT")
            stream += file.substr(at + 8, size);
        else if (type != "IEND")
            return "chunk " + type;
        last = type;
        at += 12 + size;
    }
    if (last != "IEND")
        return "IEND not last";
    const size_t row = size_t(image->width) * 3 + 1;
    std::string rows(row * size_t(image->height) + 1, '\0'); // one more: room left shows no excess
    z_stream z{};
    inflateInit(&z);
    z.next_in = reinterpret_cast<Bytef *>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = reinterpret_cast<Bytef *>(rows.data());
    z.avail_out = uInt(rows.size());
    const int status = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    if (status != Z_STREAM_END || z.avail_in != 0 || z.avail_out != 1)
        return "the stream is not whole, sound and alone (inflate " + std::to_string(status) + ")";
    image->rgb.clear();
    for (int y = 0; y < image->height; ++y) {
        const char filter = rows[size_t(y) * row];
        if (filter != 0 && filter != 1)
            return "row " + std::to_string(y) + " filtered by " + std::to_string(int(filter));
        const size_t start = image->rgb.size();
        image->rgb.insert(image->rgb.end(), rows.begin() + ptrdiff_t(size_t(y) * row + 1),
                          rows.begin() + ptrdiff_t((size_t(y) + 1) * row));
        if (filter == 1) {
            ++*sub_rows;
            for (size_t i = start + 3; i < image->rgb.size(); ++i)
                image->rgb[i] = uint8_t(image->rgb[i] + image->rgb[i - 3]);
        }
    }
    return "";
}

TEST(PngWriter, RandomPicturesReadBackAsTheirPlainTwin)
{
    const std::string dir = make_temp_dir();
    const struct {
        const char *what;
        Kind kind;
        int width, height;
    } cases[] = {
        {"sparse dots", Kind::sparse, 301, 203},
        {"noise", Kind::noise, 97, 64},
        {"one row", Kind::sparse, 640, 1},
        {"one column", Kind::noise, 1, 300},
        {"fewer rows than threads", Kind::noise, 50, 5},
        {"one pixel", Kind::noise, 1, 1},
        {"fills", Kind::fills, 333, 120},
        {"fills one pixel wide", Kind::fills, 1, 9},
        {"fills two pixels wide", Kind::fills, 2, 9},
    };
    uint32_t seed = 1;
    for (const auto &c : cases)
        for (const int bytes : {3, 4})
            for (const int padding : {0, 7})
                for (const uint32_t bands : {1u, 2u, 7u}) {
                    const std::string where = std::string(c.what) + ", " + std::to_string(bytes) + " bytes a pixel, " +
                                              std::to_string(padding) + " of padding, " +
                                              std::to_string(bands) + " bands";
                    const Screen s = random_screen(c.kind, c.width, c.height, bytes, padding, seed++);
                    const Image want = plain_twin(s, dir + "/plain.png");
                    const std::string path = dir + "/got.png";
                    // The threads share the bands: the file is the same for any count of them.
                    std::string first;
                    for (const uint32_t workers : {1u, 3u, 8u}) {
                        ASSERT_TRUE(png_write_screen(path.c_str(), s.memory.data(), s.pitch, bytes, s.width,
                                                     s.height, bands, workers))
                            << where << ", " << workers << " threads";
                        if (workers == 1)
                            first = read_file(path);
                        else
                            EXPECT_TRUE(read_file(path) == first) << where << ", " << workers << " threads";
                    }
                    Image by_libpng, by_strict;
                    ASSERT_TRUE(read_png(path, &by_libpng)) << where;
                    EXPECT_EQ(first_difference(want, by_libpng), "") << where;
                    int sub_rows;
                    ASSERT_EQ(strict_read(read_file(path), &by_strict, &sub_rows), "") << where;
                    EXPECT_EQ(first_difference(want, by_strict), "") << where;
                    // Runs of one colour take Sub; black with dots and noise stay plain.
                    if (c.kind == Kind::fills && c.width > 100) {
                        EXPECT_EQ(sub_rows, c.height - (c.height + 2) / 3) << where;
                    } else if (c.kind != Kind::fills) {
                        EXPECT_EQ(sub_rows, 0) << where;
                    }
                }
}

// A file that cannot be made is a failure with its reason, and leaves nothing.
TEST(PngWriter, AFileThatCannotBeMadeFails)
{
    const std::string dir = make_temp_dir();
    const Screen s = random_screen(Kind::sparse, 20, 10, 3, 0, 1);
    errno = 0;
    EXPECT_FALSE(png_write_screen((dir + "/nodir/x.png").c_str(), s.memory.data(), s.pitch, 3, 20, 10, 2, 2));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(files_in(dir).empty());
}

} // namespace
