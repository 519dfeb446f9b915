// Shared by the fuzz targets: inputs as files the loaders can open, a frame
// in memory whose padding must stay untouched, and a byte reader.
#pragma once

#include "draw/draw.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

// The loaders take a file name: the input goes into a memory file, named
// through /proc, so that they read it as they read any file.
inline std::string fuzz_file(const uint8_t *data, size_t size)
{
    static int fd = -1;
    if (fd < 0)
        fd = memfd_create("zintrova-fuzz", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || (size && pwrite(fd, data, size, 0) != ssize_t(size)))
        std::abort();
    return "/proc/self/fd/" + std::to_string(fd);
}

// A frame of 3 or 4 bytes a pixel (800 x 600 unless a target needs no more
// than the clipping of a smaller one), rows padded by 20 bytes that nothing
// may write; the memory ends with the last row's padding, so writing past it
// is caught by the address sanitizer.
struct FuzzFrame {
    std::vector<uint8_t> memory;
    int32_t row_bytes = 0;

    void open(int bytes_per_pixel, int32_t width = 800, int32_t height = 600)
    {
        const int32_t pitch = width * bytes_per_pixel + 20;
        row_bytes = width * bytes_per_pixel;
        memory.assign(size_t(pitch) * size_t(height), 0xA5);
        for (int32_t y = 0; y < height; ++y)
            std::memset(memory.data() + size_t(y) * size_t(pitch), 0, size_t(row_bytes));
        frame_buffer = FrameBuffer{memory.data(), pitch, width, height, bytes_per_pixel, 0, 0};
        primitives = PrimitiveTable{};
        primitives.text_blend_mode = 3;
        select_pixel_routines();
        select_blend_routines();
    }

    // Aborts, so that the fuzzer reports it, if any padding byte changed.
    void check_padding() const
    {
        const size_t pitch = size_t(frame_buffer.pitch);
        for (size_t y = 0; y < size_t(frame_buffer.height); ++y)
            for (size_t x = size_t(row_bytes); x < pitch; ++x)
                if (memory[y * pitch + x] != 0xA5)
                    std::abort();
    }
};

// Takes bytes from the front of the input; zeros once it runs out.
struct FuzzInput {
    const uint8_t *data;
    size_t size;

    template <typename T> T take()
    {
        T value{};
        const size_t n = size < sizeof value ? size : sizeof value;
        std::memcpy(&value, data, n);
        data += n;
        size -= n;
        return value;
    }
};

// Text handed to a reader in pieces, as a pipe hands it over: each read
// gives at most the next of `sizes` (taken in turn, 1 to 16 bytes each) and
// never more than the reader has room for. For a LineRead.
struct FuzzPieces {
    const char *text;
    size_t size, at;
    const uint8_t *sizes;
    size_t size_count, turn;
};

inline int64_t fuzz_pieces_read(void *source, char *bytes, size_t room)
{
    FuzzPieces *pieces = static_cast<FuzzPieces *>(source);
    size_t n = pieces->size_count ? 1 + pieces->sizes[pieces->turn++ % pieces->size_count] % 16 : 1;
    n = n < room ? n : room;
    n = n < pieces->size - pieces->at ? n : pieces->size - pieces->at;
    std::memcpy(bytes, pieces->text + pieces->at, n);
    pieces->at += n;
    return int64_t(n);
}

// Whether two maps (records with hosts of address and name, and links of
// two ends) are the same, record for record.
template <typename MapRecord> bool fuzz_same_map(const MapRecord &a, const MapRecord &b)
{
    if (a.hosts.size() != b.hosts.size() || a.links.size() != b.links.size())
        return false;
    for (size_t i = 0; i < a.hosts.size(); ++i)
        if (a.hosts[i].address != b.hosts[i].address || a.hosts[i].name != b.hosts[i].name)
            return false;
    for (size_t i = 0; i < a.links.size(); ++i)
        if (a.links[i].end_a != b.links[i].end_a || a.links[i].end_b != b.links[i].end_b)
            return false;
    return true;
}
