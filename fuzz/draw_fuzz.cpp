// draw_line, draw_circle and outline_rect with any reals and integers (NaN,
// infinities, huge values) on both pixel formats: nothing outside the frame
// is ever written.
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzFrame frame;
    FuzzInput in{data, size};
    frame.open(in.take<uint8_t>() & 1 ? 4 : 3, 200, 150);
    for (int op = 0; op < 64 && in.size > 0; ++op) {
        const uint8_t kind = in.take<uint8_t>() % 3;
        const Colour colour = in.take<uint32_t>() & 0xFFFFFF;
        if (kind == 0) {
            const float x0 = in.take<float>(), y0 = in.take<float>(), x1 = in.take<float>(), y1 = in.take<float>();
            draw_line(x0, y0, x1, y1, colour);
        } else if (kind == 1) {
            const float cx = in.take<float>(), cy = in.take<float>(), r = in.take<float>();
            draw_circle(cx, cy, r, colour);
        } else {
            const int32_t x = in.take<int32_t>(), y = in.take<int32_t>(), w = in.take<int32_t>(), h = in.take<int32_t>();
            primitives.outline_rect(x, y, w, h, colour);
        }
    }
    frame.check_padding();
    return 0;
}
