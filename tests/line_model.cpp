#include "tests/line_model.h"

#include "runtime/runtime.h"

#include <cmath>

namespace {
typedef long double Ext; // the 64-bit-mantissa intermediate
}

ModelLine model_draw_line(const FrameBuffer &frame, float x0, float y0, float x1, float y1, uint64_t step_limit)
{
    ModelLine out{true, {}, false, 0, 0};
    const float left = float(frame.clip_left), top = float(frame.clip_top);
    const float right = float(frame.width - 1), bottom = float(frame.height - 1);
    const auto put = [&](int32_t column, int32_t row) {
        if (column >= frame.clip_left && column <= frame.width - 1 && row >= frame.clip_top && row <= frame.height - 1)
            out.pixels.push_back({column, row});
    };

    float dx = float(Ext(x1) - Ext(x0));
    float dy = float(Ext(y1) - Ext(y0));
    if (x0 < left) {
        if (x1 < left)
            return out;
        y0 = float(Ext(y0) - (Ext(x0) - Ext(left)) * Ext(dy) / Ext(dx));
        x0 = left;
    } else if (x1 < left) {
        y1 = float(Ext(y1) - (Ext(x1) - Ext(left)) * Ext(dy) / Ext(dx));
        x1 = left;
    }
    if (x0 > right) {
        if (x1 > right)
            return out;
        y0 = float(Ext(y0) - (Ext(x0) - Ext(right)) * Ext(dy) / Ext(dx));
        x0 = right;
    } else if (x1 > right) {
        y1 = float(Ext(y1) - (Ext(x1) - Ext(right)) * Ext(dy) / Ext(dx));
        x1 = right;
    }
    if (y0 < top) {
        if (y1 < top)
            return out;
        x0 = float(Ext(x0) - (Ext(y0) - Ext(top)) * Ext(dx) / Ext(dy));
        y0 = top;
    } else if (y1 < top) {
        x1 = float(Ext(x1) - (Ext(y1) - Ext(top)) * Ext(dx) / Ext(dy));
        y1 = top;
    }
    if (y0 > bottom) {
        if (y1 > bottom)
            return out;
        x0 = float(Ext(x0) - (Ext(y0) - Ext(bottom)) * Ext(dx) / Ext(dy));
        y0 = bottom;
    } else if (y1 > bottom) {
        x1 = float(Ext(x1) - (Ext(y1) - Ext(bottom)) * Ext(dx) / Ext(dy));
        y1 = bottom;
    }

    dx = float(Ext(x1) - Ext(x0));
    dy = float(Ext(y1) - Ext(y0));
    if (Ext(dx) * Ext(dx) + Ext(dy) * Ext(dy) < Ext(0.1f)) {
        put(trunc_to_int(Ext(x0)), trunc_to_int(Ext(y0)));
        return out;
    }
    if (Ext(dx) + Ext(dy) < 0) {
        const float tx = x0, ty = y0;
        x0 = x1;
        y0 = y1;
        x1 = tx;
        y1 = ty;
        dx = float(-Ext(dx));
        dy = float(-Ext(dy));
    }
    if (dy >= dx) {
        const float step = float(Ext(dx) / Ext(dy));
        out.start = y0;
        while (y0 <= y1) {
            if (out.steps == step_limit) {
                out.finished = false;
                return out;
            }
            put(trunc_to_int(Ext(x0)), trunc_to_int(Ext(y0)));
            x0 = float(Ext(x0) + Ext(step));
            const float next = float(Ext(y0) + 1);
            if (next == y0) {
                out.finished = false;
                return out;
            }
            y0 = next;
            ++out.steps;
        }
    } else {
        const float step = float(Ext(dy) / Ext(dx));
        out.x_major = true;
        // The column, a whole number: exact in 64 bits for as many steps as
        // the limit allows.
        Ext c = std::floor(Ext(x0));
        out.start = c;
        while (c <= Ext(x1)) {
            if (out.steps == step_limit) {
                out.finished = false;
                return out;
            }
            put(trunc_to_int(c), trunc_to_int(Ext(y0)));
            y0 = float(Ext(y0) + Ext(step));
            c = c + 1;
            ++out.steps;
        }
    }
    return out;
}
