#include "draw/draw.h"

#include "runtime/runtime.h"

#include <cmath>

struct StepRange {
    int32_t first, last;
};

// Adds the steps i in 0 .. n - 1 with lo < i < hi.
static void add_steps(double lo, double hi, int32_t n, StepRange *steps, int *count)
{
    const double first = std::floor(lo) + 1, last = std::ceil(hi) - 1;
    if (!(first <= last) || last < 0 || first > n - 1)
        return; // NaN ends up here too
    steps[(*count)++] = StepRange{first < 0 ? 0 : int32_t(first), last > n - 1 ? n - 1 : int32_t(last)};
}

void draw_circle(float cx, float cy, float r, Colour colour)
{
    void (*const put)(int32_t, int32_t, Colour) = primitives.put_pixel;
    const int32_t a = floor_to_int(r / std::sqrt(2.0) + 1.5), b = floor_to_int(r + 0.5);
    const int32_t n = max_int(1, min_int(a, b));
    // Only steps whose points can land on the frame are taken: those where
    // cx + i, cx - i, cy + i or cy - i truncates into it. A circle far larger
    // than the frame (round a host seen at a zoom of 1e14) would otherwise
    // take up to a billion steps that put nothing.
    const FrameBuffer &fb = frame_buffer;
    const double left = fb.clip_left, top = fb.clip_top, width = fb.width, height = fb.height;
    StepRange steps[4];
    int ranges = 0;
    add_steps(left - 1 - double(cx), width - double(cx), n, steps, &ranges);
    add_steps(double(cx) - width, double(cx) + 1 - left, n, steps, &ranges);
    add_steps(top - 1 - double(cy), height - double(cy), n, steps, &ranges);
    add_steps(double(cy) - height, double(cy) + 1 - top, n, steps, &ranges);
    // In order and each once, merged where they overlap, as the whole walk
    // from 0 to n - 1 would take them.
    for (int k = 1; k < ranges; ++k)
        for (int j = k; j > 0 && steps[j].first < steps[j - 1].first; --j) {
            const StepRange t = steps[j];
            steps[j] = steps[j - 1];
            steps[j - 1] = t;
        }
    int32_t next = 0;
    for (int k = 0; k < ranges; ++k)
        for (int32_t i = max_int(steps[k].first, next); i <= steps[k].last; ++i, next = i) {
            const float h = float(std::sqrt(double(r) * r - double(i) * i));
            // Truncation, not rounding: the ring is one pixel wider to the left and top.
            const int32_t xi = trunc_to_int(cx + double(i)), xm = trunc_to_int(cx - double(i));
            const int32_t yh = trunc_to_int(cy + double(h)), ym = trunc_to_int(cy - double(h));
            const int32_t xh = trunc_to_int(cx + double(h)), xn = trunc_to_int(cx - double(h));
            const int32_t yi = trunc_to_int(cy + double(i)), yn = trunc_to_int(cy - double(i));
            put(xi, yh, colour);
            put(xi, ym, colour);
            put(xm, yh, colour);
            put(xm, ym, colour);
            put(xh, yi, colour);
            put(xh, yn, colour);
            put(xn, yi, colour);
            put(xn, yn, colour);
        }
}
