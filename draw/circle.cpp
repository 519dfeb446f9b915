// Filled circles as the 64-bit arithmetic places their spans, in double
// where a frame's values are shown to round alike, so that every pixel is
// the one the plain form chooses.
#include "draw/draw.h"

#include "runtime/runtime.h"
#include "runtime/wide.h"

#include <cmath>
#include <initializer_list>

struct StepRange {
    int32_t first, last;
};

// Adds the steps i in 0 .. n - 1 with lo < i < hi, and one more on each side:
// the bounds are worked out in double, and the step just past a bound that
// rounding moved could still land on the frame. A step too many puts
// nothing, or what the whole walk puts.
static void add_steps(double lo, double hi, int32_t n, StepRange *steps, int *count)
{
    const double first = std::floor(lo), last = std::ceil(hi);
    if (!(first <= last) || last < 0 || first > n - 1)
        return; // NaN ends up here too
    steps[(*count)++] = StepRange{first < 0 ? 0 : int32_t(first), last > n - 1 ? n - 1 : int32_t(last)};
}

// The root of a difference exact in double is the exact root rounded once to
// double and once to float, which the Wide root rounded to float equals.
static_assert(rounds_alike_through<float, double> && rounds_alike_through<float, Wide>);

// Whether every sum of a circle of n steps is exact in double: r * r - i * i,
// c +- i and c +- h on both axes. Then each point is the exact sum
// truncated, as the 64-bit one is, and each root is as above. r * r - i * i
// lies below 2^(2 r_top) and is a multiple of 2^(2 r_low) or of 1. The roots
// h are floats of at least sqrt(r - 1/4) >= sqrt(r / 2) for n > 1 (the last
// step is at most r - 1/2), and |r| for n = 1; a float's lowest bit is at
// least 2^(exponent - 23), and at least 2^-149. (The leading bit is read from
// the bits: ilogb and the like are library calls, too slow for once a
// circle.)
static bool circle_exact(float cx, float cy, float r, int32_t n)
{
    const double size = std::fabs(double(r));
    if (size == 0)
        return false; // rare: the checked walk takes it
    const int r_top = double_leading_bit(size) + 1, r_low = float_lowest_bit(r);
    if (!exact_in_double(2 * r_top, min_int(2 * r_low, 0)))
        return false;
    const int h_exponent = n == 1 ? r_top - 1 : (r_top - 2 < 0 ? (r_top - 3) / 2 : (r_top - 2) / 2);
    const int h_low = max_int(h_exponent - 23, -149);
    for (const float c : {cx, cy}) {
        const int c_low = c == 0 ? 0 : float_lowest_bit(c);
        const int top = double_leading_bit(std::fabs(double(c)) + size + 1) + 1;
        if (!exact_in_double(top, min_int(c_low, 0)) || !exact_in_double(top, min_int(c_low, h_low)))
            return false;
    }
    return true;
}

// trunc(a + b) of the 64-bit sum, for a point of a circle that is not exact.
// The double sum is one rounding of the exact one; when it is not a whole
// number, no whole number lies between it and the exact sum, nor the 64-bit
// sum (which lies nearer), so all three truncate alike, and the range bounds
// of the checked conversion are whole numbers too. A whole sum that is exact
// is the 64-bit one too; the rest is rare and redone.
static inline int32_t point_coordinate(float a, double b)
{
    const double sum = double(a) + b;
    const int32_t t = trunc_to_int(sum);
    if (t != INT32_MIN && (double(t) != sum || double_sum_exact(a, b, sum)))
        return t;
    return trunc_to_int(Wide(a) + b);
}

void draw_circle(float cx, float cy, float r, Colour colour)
{
    void (*const put)(int32_t, int32_t, Colour) = primitives.put_pixel;
    // The bound's constants are doubles, and floor takes a double.
    const int32_t a = floor_to_int(double(Wide(r) / std::sqrt(2.0) + 1.5)), b = floor_to_int(double(Wide(r) + 0.5));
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
    const double rr = double(r) * r; // 48 bits: exact
    const bool exact = circle_exact(cx, cy, r, n);
    int32_t next = 0;
    for (int k = 0; k < ranges; ++k)
        for (int32_t i = max_int(steps[k].first, next); i <= steps[k].last; ++i, next = i) {
            const double di = i;
            int32_t xi, xm, yi, yn, yh, ym, xh, xn;
            float h;
            if (exact) {
                h = float(std::sqrt(rr - di * di));
                // Truncation, not rounding: the ring is one pixel wider to the left and top.
                xi = trunc_to_int(cx + di), xm = trunc_to_int(cx - di);
                yi = trunc_to_int(cy + di), yn = trunc_to_int(cy - di);
                yh = trunc_to_int(double(cy) + h), ym = trunc_to_int(double(cy) - h);
                xh = trunc_to_int(double(cx) + h), xn = trunc_to_int(double(cx) - h);
            } else {
                // A root whose argument is exact in double (i * i is below
                // 2^52, and the difference exact) is as above; the rest is
                // redone.
                const double ii = di * di, difference = rr - ii;
                if (i < (1 << 26) && double_sum_exact(rr, -ii, difference))
                    h = float(std::sqrt(difference));
                else
                    h = float(std::sqrt(Wide(r) * r - Wide(i) * i));
                xi = point_coordinate(cx, di), xm = point_coordinate(cx, -di);
                yi = point_coordinate(cy, di), yn = point_coordinate(cy, -di);
                yh = point_coordinate(cy, h), ym = point_coordinate(cy, -double(h));
                xh = point_coordinate(cx, h), xn = point_coordinate(cx, -double(h));
            }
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
