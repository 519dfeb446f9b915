#include "draw/draw.h"

#include "runtime/runtime.h"

#include <cmath>

void draw_circle(float cx, float cy, float r, Colour colour)
{
    void (*const put)(int32_t, int32_t, Colour) = primitives.put_pixel;
    const int32_t a = floor_to_int(r / std::sqrt(2.0) + 1.5), b = floor_to_int(r + 0.5);
    const int32_t n = max_int(1, min_int(a, b));
    for (int32_t i = 0; i < n; ++i) {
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
