// PNG files of the screen's pixels, for the headless back end's captures and
// zintrova-shot, through zlib and the runtime's one file writer: a failed
// write leaves the old file as it was. Chosen for speed on pictures that are
// mostly black: rows unfiltered (the adaptive filter search costs more than
// it saves there) but for rows of runs of one colour (png_choose_filter), zlib's run-length strategy (it finds the runs of black and
// of one colour, and on these pictures comes within a fifth of the default
// level's size, or under it, at 6-10 times its speed; bench/README.md has the
// figures), and large pictures shared between threads by bands of rows, each
// band compressed on its own to deflate blocks that end on a byte boundary,
// so that the bands laid end to end are one stream.
#include "platform/backend.h"

#include "runtime/runtime.h"
#include "runtime/threads.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

struct PngPicture {
    const uint8_t *pixels;
    int32_t pitch;
    int bytes, width, height;
    uint32_t bands, workers;
};

// One band of rows, compressed: raw deflate blocks (the first band led by the
// zlib header, the last ending in the final block and the whole stream's
// Adler-32), and the Adler-32 of the band's filtered rows alone.
struct PngBand {
    int from, to;
    std::vector<uint8_t> stream;
    uLong adler;
    bool good;
};

// Runs deflate over what z holds as input until it has taken it all (and,
// for a flush, put out all it owes), appending to *out.
bool png_deflate_into(z_stream *z, int flush, std::vector<uint8_t> *out)
{
    uint8_t buffer[1 << 16];
    do {
        z->next_out = buffer;
        z->avail_out = sizeof buffer;
        const int status = deflate(z, flush);
        if (status == Z_STREAM_ERROR)
            return false;
        out->insert(out->end(), buffer, buffer + (sizeof buffer - z->avail_out));
    } while (z->avail_out == 0);
    return true;
}

// A row's filter: none, unless the row is mostly runs of one colour that is
// not black (an annotation's fill, a coloured layer), which the run-length
// strategy finds only as runs of repeated bytes: there Sub (each byte less the
// one a pixel before) turns a run of one colour into a run of zeros. Told by
// counting where a byte differs from the one before, each way, at every
// fifth byte (five is prime to a pixel's three, so every channel is seen;
// the count is a sample, the filter any choice decodes to the same pixels);
// Sub only where it halves them, so the mostly black pictures stay
// unfiltered.
void png_choose_filter(std::vector<uint8_t> *row)
{
    uint8_t *const r = row->data();
    const size_t size = row->size();
    size_t plain = 0, sub = 0;
    for (size_t i = 5; i < size; i += 5) {
        plain += r[i] != r[i - 1];
        sub += uint8_t(r[i] - r[i - 3]) != uint8_t(r[i - 1] - r[i - 4]);
    }
    if (2 * sub >= plain)
        return;
    r[0] = 1;
    for (size_t i = size - 1; i >= 4; --i)
        r[i] = uint8_t(r[i] - r[i - 3]);
}

// Compresses rows from .. to of the picture into *band: each row its filter
// byte (0 none, 1 Sub) and its pixels red first. A band ends in a sync flush (an
// empty stored block, ending on a byte) unless it is the last, which ends
// the stream.
void png_band_deflate(const PngPicture &picture, PngBand *band, bool last)
{
    z_stream z{};
    band->adler = adler32(0, nullptr, 0);
    // Raw deflate (negative window bits): the header and the checksum are the
    // whole stream's, put around the bands by the caller.
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK)
        return;
    std::vector<uint8_t> row(size_t(picture.width) * 3 + 1);
    bool good = true;
    for (int y = band->from; y < band->to && good; ++y) {
        const uint8_t *p = picture.pixels + size_t(y) * size_t(picture.pitch);
        row[0] = 0;
        for (size_t x = 0; x < size_t(picture.width); ++x, p += picture.bytes) {
            row[1 + 3 * x] = p[2];
            row[2 + 3 * x] = p[1];
            row[3 + 3 * x] = p[0];
        }
        png_choose_filter(&row);
        band->adler = adler32(band->adler, row.data(), uInt(row.size()));
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        good = png_deflate_into(&z, Z_NO_FLUSH, &band->stream);
    }
    band->good = good && png_deflate_into(&z, last ? Z_FINISH : Z_SYNC_FLUSH, &band->stream);
    deflateEnd(&z);
}

void png_put_u32(uint8_t *to, uint32_t value)
{
    to[0] = uint8_t(value >> 24);
    to[1] = uint8_t(value >> 16);
    to[2] = uint8_t(value >> 8);
    to[3] = uint8_t(value);
}

// One chunk: its length, type, data and the CRC of type and data.
bool png_write_chunk(std::FILE *file, const char *type, const uint8_t *data, size_t size)
{
    uint8_t head[8], tail[4];
    png_put_u32(head, uint32_t(size));
    for (int i = 0; i < 4; ++i)
        head[4 + i] = uint8_t(type[i]);
    uLong crc = crc32(0, head + 4, 4);
    // Not called for no data: crc32 of a null pointer answers its start
    // value, not the sum so far. It takes at most 4 GB a call; chunks here
    // are far smaller.
    if (size > 0)
        crc = crc32(crc, data, uInt(size));
    png_put_u32(tail, uint32_t(crc));
    return std::fwrite(head, 1, 8, file) == 8 && (size == 0 || std::fwrite(data, 1, size, file) == size) &&
           std::fwrite(tail, 1, 4, file) == 4;
}

bool png_write_picture(std::FILE *file, void *context)
{
    const PngPicture &picture = *static_cast<const PngPicture *>(context);
    std::vector<PngBand> bands(picture.bands);
    const auto compress = [&](int64_t from, int64_t to) {
        for (int64_t b = from; b < to; ++b) {
            bands[size_t(b)].from = int(int64_t(picture.height) * b / picture.bands);
            bands[size_t(b)].to = int(int64_t(picture.height) * (b + 1) / picture.bands);
            if (b == 0)
                bands[0].stream = {0x78, 0x01}; // deflate, 32 KB window, fastest: 0x7801 is a multiple of 31
            png_band_deflate(picture, &bands[size_t(b)], b + 1 == picture.bands);
        }
    };
    prepare_on_threads(std::min(picture.workers, picture.bands), picture.bands, compress);
    uLong adler = adler32(0, nullptr, 0);
    for (const PngBand &band : bands) {
        if (!band.good) {
            errno = ENOMEM; // deflate fails only for want of memory here
            return false;
        }
        const z_off_t length = z_off_t(band.to - band.from) * z_off_t(size_t(picture.width) * 3 + 1);
        adler = adler32_combine(adler, band.adler, length);
    }
    uint8_t checksum[4];
    png_put_u32(checksum, uint32_t(adler));
    bands.back().stream.insert(bands.back().stream.end(), checksum, checksum + 4);

    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    uint8_t header[13];
    png_put_u32(header, uint32_t(picture.width));
    png_put_u32(header + 4, uint32_t(picture.height));
    header[8] = 8;  // bits a sample
    header[9] = 2;  // RGB
    header[10] = 0; // deflate
    header[11] = 0; // the five row filters
    header[12] = 0; // not interlaced
    if (std::fwrite(signature, 1, 8, file) != 8 || !png_write_chunk(file, "IHDR", header, sizeof header))
        return false;
    // Chunks of at most 1 MiB: any split of the stream is a valid one.
    const size_t chunk_most = size_t(1) << 20;
    for (const PngBand &band : bands)
        for (size_t at = 0; at < band.stream.size(); at += chunk_most)
            if (!png_write_chunk(file, "IDAT", band.stream.data() + at, std::min(chunk_most, band.stream.size() - at)))
                return false;
    return png_write_chunk(file, "IEND", nullptr, 0);
}

} // namespace

uint32_t png_bands(int width, int height) { return int64_t(width) * height >= 1000000 ? 8 : 1; }

bool png_write_screen(const char *path, const uint8_t *pixels, int32_t pitch, int bytes, int width, int height,
                      uint32_t bands, uint32_t workers)
{
    if (width < 1 || height < 1 || bands < 1 || workers < 1) {
        errno = EINVAL;
        return false;
    }
    PngPicture picture{pixels, pitch, bytes, width, height, bands, workers};
    return output_write(path, png_write_picture, &picture);
}
