// The quarter-blend fill of each pixel format: whole rows of bytes at a
// time, so that a rectangle the size of the screen costs a pass over memory.
#include "draw/draw.h"

#include "draw/internal.h"

#include <cstddef>

namespace {

// 48 bytes are a whole number of pixels of either size.
constexpr int pattern_bytes = 48;

// Each byte of a row becomes (factor * p + add) >> 2: factor 3 and the
// colour's channel for the three colour bytes, and factor 4 and 0 for the
// fourth byte of a 4-byte pixel, which so keeps its value (stored again as
// it was, so that whole rows go through the vector unit); 16-bit sums.
template <int BPP>
void blend_fill_rect_n(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour)
{
    const FrameBuffer &fb = frame_buffer;
    if (w <= 0 || h <= 0)
        return;
    // 64-bit: x + w must not overflow for a huge rectangle near the frame.
    const int64_t left = x > fb.clip_left ? x : fb.clip_left, top = y > fb.clip_top ? y : fb.clip_top;
    const int64_t right = int64_t(x) + w < fb.width ? int64_t(x) + w : fb.width;
    const int64_t bottom = int64_t(y) + h < fb.height ? int64_t(y) + h : fb.height;
    if (left >= right || top >= bottom)
        return;
    const ptrdiff_t row_bytes = ptrdiff_t(right - left) * BPP;
    if (row_bytes < pattern_bytes) {
        // Small blocks are many (thousands of a few pixels at some zooms):
        // their pixels one by one, the colour's channels held in registers.
        const uint32_t c0 = colour & 0xFF, c1 = colour >> 8 & 0xFF, c2 = colour >> 16 & 0xFF;
        for (int64_t row = top; row < bottom; ++row) {
            uint8_t *p = pixel_at<BPP>(int32_t(left), int32_t(row));
            for (int64_t column = left; column < right; ++column, p += BPP) {
                p[0] = uint8_t((3 * uint32_t(p[0]) + c0) >> 2);
                p[1] = uint8_t((3 * uint32_t(p[1]) + c1) >> 2);
                p[2] = uint8_t((3 * uint32_t(p[2]) + c2) >> 2);
            }
        }
        return;
    }
    uint16_t factor[pattern_bytes], add[pattern_bytes];
    for (int i = 0; i < pattern_bytes; ++i) {
        const int channel = i % BPP;
        factor[i] = uint16_t(channel < 3 ? 3 : 4);
        add[i] = uint16_t(channel < 3 ? colour >> (8 * channel) & 0xFF : 0);
    }
    for (int64_t row = top; row < bottom; ++row) {
        uint8_t *p = pixel_at<BPP>(int32_t(left), int32_t(row));
        ptrdiff_t done = 0;
        for (; done + pattern_bytes <= row_bytes; done += pattern_bytes)
            for (int i = 0; i < pattern_bytes; ++i)
                p[done + i] = uint8_t((factor[i] * p[done + i] + add[i]) >> 2);
        for (int i = 0; done + i < row_bytes; ++i)
            p[done + i] = uint8_t((factor[i] * p[done + i] + add[i]) >> 2);
    }
}

} // namespace

void blend_fill_rect_3(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour)
{
    blend_fill_rect_n<3>(x, y, w, h, colour);
}
void blend_fill_rect_4(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour)
{
    blend_fill_rect_n<4>(x, y, w, h, colour);
}
