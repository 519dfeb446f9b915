// The frame buffer, the primitive table and the pixel routines of each
// format (put, get, outline, dot marks), chosen once per frame buffer so
// that the hot paths never test the format.
#include "draw/draw.h"

#include "draw/internal.h"
#include "runtime/runtime.h"

#include <cstddef>
#include <cstring>

FrameBuffer frame_buffer;
PrimitiveTable primitives = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 3, nullptr};

template <int BPP>
static inline void put_pixel_n(int32_t x, int32_t y, Colour colour)
{
    if (!frame_inside(x, y))
        return;
    uint8_t *p = pixel_at<BPP>(x, y);
    p[0] = uint8_t(colour);
    p[1] = uint8_t(colour >> 8);
    p[2] = uint8_t(colour >> 16);
}

template <int BPP>
static inline Colour get_pixel_n(int32_t x, int32_t y)
{
    if (!frame_inside(x, y))
        return 0;
    const uint8_t *p = pixel_at<BPP>(x, y);
    return Colour(p[0]) | Colour(p[1]) << 8 | Colour(p[2]) << 16;
}

// Steps one pointer along an edge of `count` pixels, `stride` bytes apart.
static inline void fill_run(uint8_t *p, ptrdiff_t stride, int32_t count, uint8_t b, uint8_t g, uint8_t r)
{
    for (; count > 0; --count, p += stride) {
        p[0] = b;
        p[1] = g;
        p[2] = r;
    }
}

template <int BPP>
static inline void outline_rect_n(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour)
{
    const FrameBuffer &fb = frame_buffer;
    const int32_t left = fb.clip_left, top = fb.clip_top, width = fb.width, height = fb.height;
    if (w < 0 || h < 0 || x >= width || y >= height)
        return;
    // 64-bit: x + w must not overflow for a huge rectangle near the frame.
    const int64_t right = int64_t(x) + w, bottom = int64_t(y) + h;
    if (right < left || bottom < top)
        return;
    const uint8_t b = uint8_t(colour), g = uint8_t(colour >> 8), r = uint8_t(colour >> 16);
    const int32_t row0 = max_int(top, y), row1 = bottom < height ? int32_t(bottom) : height - 1;
    const int32_t col0 = max_int(left, x), col1 = right < width ? int32_t(right) : width - 1;
    if (left <= x)
        fill_run(pixel_at<BPP>(x, row0), fb.pitch, row1 - row0 + 1, b, g, r);
    if (right < width)
        fill_run(pixel_at<BPP>(int32_t(right), row0), fb.pitch, row1 - row0 + 1, b, g, r);
    if (top <= y)
        fill_run(pixel_at<BPP>(col0, y), BPP, col1 - col0 + 1, b, g, r);
    if (bottom < height)
        fill_run(pixel_at<BPP>(col0, int32_t(bottom)), BPP, col1 - col0 + 1, b, g, r);
}

// Marking k times shifts the colour right by k and sets its top k bits: the
// same as k single marks, without waiting on each one's store. A 4-byte pixel
// goes as one word; a 3-byte one byte by byte, since a word with the byte
// after it would overlap the next pixel's, and a point next to the last one
// (as most are) would wait for that store to land before it could load.
// Points marked a given number of times come from counts, which lie near each
// other: they are not fetched ahead (measured: 290,000 such marks of a frame
// took half the time without).
template <int BPP, bool ONCE>
static void mark_points_n(const uint32_t *points, const uint32_t *times, int32_t count)
{
    uint8_t *const pixels = frame_buffer.pixels;
    const ptrdiff_t pitch = frame_buffer.pitch;
    // Points marked once mostly lie apart: the pixels a few points ahead are
    // fetched while this one is marked.
    enum { ahead = 16 };
    for (int32_t i = 0; i < count; ++i) {
        if (ONCE && i + ahead < count)
            __builtin_prefetch(pixels + ptrdiff_t(points[i + ahead] >> 16) * pitch +
                               ptrdiff_t(points[i + ahead] & 0xFFFF) * BPP, 1);
        uint8_t *p = pixels + ptrdiff_t(points[i] >> 16) * pitch + ptrdiff_t(points[i] & 0xFFFF) * BPP;
        const uint32_t k = ONCE ? 1 : times[i] < 24 ? times[i] : 24;
        const uint32_t high = 0xFFFFFF & ~(0xFFFFFFu >> k);
        if (BPP == 4) {
            uint32_t word;
            std::memcpy(&word, p, 4);
            word = (word & 0xFF000000) | (word & 0xFFFFFF) >> k | high;
            std::memcpy(p, &word, 4);
        } else {
            const uint32_t v = (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16) >> k | high;
            p[0] = uint8_t(v);
            p[1] = uint8_t(v >> 8);
            p[2] = uint8_t(v >> 16);
        }
    }
}

template <int BPP>
static void mark_points_n(const uint32_t *points, const uint32_t *times, int32_t count)
{
    if (times)
        mark_points_n<BPP, false>(points, times, count);
    else
        mark_points_n<BPP, true>(points, times, count);
}

void put_pixel_3(int32_t x, int32_t y, Colour colour) { put_pixel_n<3>(x, y, colour); }
void put_pixel_4(int32_t x, int32_t y, Colour colour) { put_pixel_n<4>(x, y, colour); }
Colour get_pixel_3(int32_t x, int32_t y) { return get_pixel_n<3>(x, y); }
Colour get_pixel_4(int32_t x, int32_t y) { return get_pixel_n<4>(x, y); }
void outline_rect_3(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour) { outline_rect_n<3>(x, y, w, h, colour); }
void outline_rect_4(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour) { outline_rect_n<4>(x, y, w, h, colour); }
void mark_points_3(const uint32_t *points, const uint32_t *times, int32_t count)
{
    mark_points_n<3>(points, times, count);
}
void mark_points_4(const uint32_t *points, const uint32_t *times, int32_t count)
{
    mark_points_n<4>(points, times, count);
}

void select_pixel_routines()
{
    if (frame_buffer.bytes_per_pixel == 3) {
        primitives.put_pixel = put_pixel_3;
        primitives.get_pixel = get_pixel_3;
        primitives.outline_rect = outline_rect_3;
        primitives.mark_points = mark_points_3;
        primitives.blend_fill_rect = blend_fill_rect_3;
    } else if (frame_buffer.bytes_per_pixel == 4) {
        primitives.put_pixel = put_pixel_4;
        primitives.get_pixel = get_pixel_4;
        primitives.outline_rect = outline_rect_4;
        primitives.mark_points = mark_points_4;
        primitives.blend_fill_rect = blend_fill_rect_4;
    }
}
