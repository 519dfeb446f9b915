// The plain model of draw_line: every step in the 64-bit form, one pixel
// at a time, for the line tests to hold the real one against.
#include "tests/line_model.h"

#include "runtime/runtime.h"
#include "runtime/wide.h"

#include <cmath>

// Cuts the line to the frame, then walks what is left and collects the pixels. The cuts go left,
// right, top, bottom, and each works on ends the earlier ones may have moved, with the slope of
// the uncut line. Then dx and dy are taken anew, and the line becomes one pixel, a walk down the
// rows or a walk along the columns. Results are rounded to float at each store, so reordering the
// arithmetic can change the pixels.
ModelLine model_draw_line(const FrameBuffer &frame, float x0, float y0, float x1, float y1, uint64_t step_limit)
{
    ModelLine out{true, {}, false, 0, 0};
    const float left = float(frame.clip_left), top = float(frame.clip_top);
    const float right = float(frame.width - 1), bottom = float(frame.height - 1);
    const auto put = [&](int32_t column, int32_t row) {
        if (column >= frame.clip_left && column <= frame.width - 1 && row >= frame.clip_top && row <= frame.height - 1)
            out.pixels.push_back({column, row});
    };

    float dx = float(Wide(x1) - Wide(x0));
    float dy = float(Wide(y1) - Wide(y0));
    if (x0 < left) {
        if (x1 < left)
            return out;
        // The ends lie on either side of the edge here, so dx is not zero. For (-3, -3) to (3, 3),
        // y0 becomes -3 - (-3 * 6 / 6) = 0.
        y0 = float(Wide(y0) - (Wide(x0) - Wide(left)) * Wide(dy) / Wide(dx));
        x0 = left;
    } else if (x1 < left) {
        y1 = float(Wide(y1) - (Wide(x1) - Wide(left)) * Wide(dy) / Wide(dx));
        x1 = left;
    }
    if (x0 > right) {
        if (x1 > right)
            return out;
        y0 = float(Wide(y0) - (Wide(x0) - Wide(right)) * Wide(dy) / Wide(dx));
        x0 = right;
    } else if (x1 > right) {
        y1 = float(Wide(y1) - (Wide(x1) - Wide(right)) * Wide(dy) / Wide(dx));
        x1 = right;
    }
    if (y0 < top) {
        if (y1 < top)
            return out;
        x0 = float(Wide(x0) - (Wide(y0) - Wide(top)) * Wide(dx) / Wide(dy));
        y0 = top;
    } else if (y1 < top) {
        x1 = float(Wide(x1) - (Wide(y1) - Wide(top)) * Wide(dx) / Wide(dy));
        y1 = top;
    }
    if (y0 > bottom) {
        if (y1 > bottom)
            return out;
        x0 = float(Wide(x0) - (Wide(y0) - Wide(bottom)) * Wide(dx) / Wide(dy));
        y0 = bottom;
    } else if (y1 > bottom) {
        x1 = float(Wide(x1) - (Wide(y1) - Wide(bottom)) * Wide(dx) / Wide(dy));
        y1 = bottom;
    }

    dx = float(Wide(x1) - Wide(x0));
    dy = float(Wide(y1) - Wide(y0));
    // Ends 0.3 apart on one row give 0.09 and become a single pixel; 0.35 apart gives 0.1225 and
    // is stepped.
    if (Wide(dx) * Wide(dx) + Wide(dy) * Wide(dy) < Wide(0.1f)) {
        put(trunc_to_int(Wide(x0)), trunc_to_int(Wide(y0)));
        return out;
    }
    // Afterwards dx + dy is not negative, so the signed comparison below finds the longer axis and
    // the steps stay within -1 .. 1.
    if (Wide(dx) + Wide(dy) < 0) {
        const float tx = x0, ty = y0;
        x0 = x1;
        y0 = y1;
        x1 = tx;
        y1 = ty;
        dx = float(-Wide(dx));
        dy = float(-Wide(dy));
    }
    // A NaN in dx or dy fails this test and goes to the column walk, which takes no step if an x
    // end is NaN.
    if (dy >= dx) {
        const float step = float(Wide(dx) / Wide(dy));
        out.start = y0;
        while (y0 <= y1) {
            if (out.steps == step_limit) {
                out.finished = false;
                return out;
            }
            put(trunc_to_int(Wide(x0)), trunc_to_int(Wide(y0)));
            x0 = float(Wide(x0) + Wide(step));
            // From 2^24 on, adding 1 can round back to the same float, and the row would never
            // advance.
            const float next = float(Wide(y0) + 1);
            if (next == y0) {
                out.finished = false;
                return out;
            }
            y0 = next;
            ++out.steps;
        }
    } else {
        const float step = float(Wide(dy) / Wide(dx));
        out.x_major = true;
        // The column, a whole number: exact in 64 bits for as many steps as
        // the limit allows.
        Wide c = std::floor(Wide(x0));
        // The column drops to a whole number but y0 is not adjusted for it: (2.5, 1) to (7, 3)
        // starts at column 2 with y still 1.
        out.start = c;
        while (c <= Wide(x1)) {
            if (out.steps == step_limit) {
                out.finished = false;
                return out;
            }
            put(trunc_to_int(c), trunc_to_int(Wide(y0)));
            y0 = float(Wide(y0) + Wide(step));
            c = c + 1;
            ++out.steps;
        }
    }
    return out;
}
