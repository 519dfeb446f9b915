#include "draw/draw.h"

#include "runtime/runtime.h"

#include <cmath>
#include <cstddef>

// Every stored value is a 32-bit real; intermediates are doubles.
static inline float f32(double v) { return float(v); }

void draw_line(float x0, float y0, float x1, float y1, Colour colour)
{
    const FrameBuffer &fb = frame_buffer;
    const float left = float(fb.clip_left), top = float(fb.clip_top);
    const float right = float(fb.width - 1), bottom = float(fb.height - 1);
    float dx = f32(double(x1) - x0), dy = f32(double(y1) - y0);

    // Cut to the closed clip rectangle by sliding the end points along the
    // line; the slope does not change, so dx and dy stay as they are.
    if (x0 < left) {
        if (x1 < left)
            return;
        y0 = f32(y0 - (double(x0) - left) * dy / dx);
        x0 = left;
    } else if (x1 < left) {
        y1 = f32(y1 - (double(x1) - left) * dy / dx);
        x1 = left;
    }
    if (x0 > right) {
        if (x1 > right)
            return;
        y0 = f32(y0 - (double(x0) - right) * dy / dx);
        x0 = right;
    } else if (x1 > right) {
        y1 = f32(y1 - (double(x1) - right) * dy / dx);
        x1 = right;
    }
    if (y0 < top) {
        if (y1 < top)
            return;
        x0 = f32(x0 - (double(y0) - top) * dx / dy);
        y0 = top;
    } else if (y1 < top) {
        x1 = f32(x1 - (double(y1) - top) * dx / dy);
        y1 = top;
    }
    if (y0 > bottom) {
        if (y1 > bottom)
            return;
        x0 = f32(x0 - (double(y0) - bottom) * dx / dy);
        y0 = bottom;
    } else if (y1 > bottom) {
        x1 = f32(x1 - (double(y1) - bottom) * dx / dy);
        y1 = bottom;
    }

    dx = f32(double(x1) - x0);
    dy = f32(double(y1) - y0);
    const uint8_t b = uint8_t(colour), g = uint8_t(colour >> 8), r = uint8_t(colour >> 16);
    const int32_t bpp = fb.bytes_per_pixel, pitch = fb.pitch;
    // Rounding in the cut, the floor of the first column and the last x-major
    // step can land a hair outside: such pixels are not written.
    const uint32_t cols = uint32_t(fb.width - fb.clip_left), rows = uint32_t(fb.height - fb.clip_top);
    auto put = [&](int32_t column, int32_t row, ptrdiff_t column_bytes) {
        if (uint32_t(column - fb.clip_left) >= cols || uint32_t(row - fb.clip_top) >= rows)
            return;
        uint8_t *p = fb.pixels + ptrdiff_t(row) * pitch + column_bytes;
        p[0] = b;
        p[1] = g;
        p[2] = r;
    };

    if (double(dx) * dx + double(dy) * dy < 0.1f) {
        const int32_t column = trunc_to_int(x0);
        put(column, trunc_to_int(y0), ptrdiff_t(column) * bpp);
        return;
    }
    if (double(dx) + dy < 0) {
        float t = x0;
        x0 = x1;
        x1 = t;
        t = y0;
        y0 = y1;
        y1 = t;
        dx = -dx;
        dy = -dy;
    }
    // A cut of absurd end points (1e31 and the like) can lose so much to
    // rounding that an end stays far outside, where adding 1 to a 32-bit real
    // changes nothing: no line may take more steps than the frame has rows
    // or columns, and the two a rounding cut adds.
    if (dy >= dx) {
        const float step = f32(double(dx) / dy);
        int32_t steps = int32_t(rows) + 2;
        for (; y0 <= y1 && steps > 0; x0 = f32(double(x0) + step), y0 = f32(double(y0) + 1), --steps) {
            const int32_t column = trunc_to_int(x0);
            put(column, trunc_to_int(y0), ptrdiff_t(column) * bpp);
        }
    } else if (dx > 0) {
        const float step = f32(double(dy) / dx);
        // The column runs as a byte offset from the floor of x0 to that of x1;
        // the row accumulator starts at the unfloored y0.
        int32_t column = floor_to_int(x0);
        const int32_t last = floor_to_int(x1);
        ptrdiff_t column_bytes = ptrdiff_t(column) * bpp;
        int32_t steps = int32_t(cols) + 2;
        for (; column <= last && column != INT32_MIN && steps > 0;
             ++column, column_bytes += bpp, y0 = f32(double(y0) + step), --steps)
            put(column, trunc_to_int(y0), column_bytes);
    }
}
