// Lines: clipped to the frame, then stepped along the major axis with the
// minor coordinate accumulated in float, as the 64-bit form stores it, and
// written plainly or only where a coverage mask is clear; and what a call
// writes as far as its ends tell (line_extent).
#include "draw/draw.h"

#include "draw/internal.h"
#include "runtime/runtime.h"
#include "runtime/wide.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

// Every stored value is a 32-bit float, every intermediate carries a 64-bit
// mantissa. A single +, -, * or / of two floats may still run in plain float
// arithmetic, as it rounds alike through Wide. So dx, dy, the step and the
// accumulators are float operations; the cut, three operations deep, and the
// squared length run in Wide.
static_assert(rounds_alike_through<float, Wide>);

// a - (b - edge) * p / q, left to right as written, in 64-bit intermediates,
// then rounded once to float: the minor coordinate of an end moved onto an edge.
static inline float cut(float a, float b, float edge, float p, float q)
{
    const Wide moved = (Wide(b) - edge) * p / q;
    return float(Wide(a) - moved);
}

// Whether a line of these differences is one pixel: its squared length below
// the float 0.1. The products of two floats are exact (48 bits), their sum
// rounded once to 64 bits, as stored nowhere.
static inline bool line_is_dot(float dx, float dy) { return Wide(dx) * dx + Wide(dy) * dy < 0.1f; }

LineExtent line_extent(float x0, float y0, float x1, float y1)
{
    const FrameBuffer &fb = frame_buffer;
    const float left = float(fb.clip_left), top = float(fb.clip_top);
    const float right = float(fb.width - 1), bottom = float(fb.height - 1);
    // Both ends beyond one edge stay so through every cut, but a cut of the
    // columns rounds the row it leaves, which may then lie on an edge: the
    // rows tell only where no column is cut. Ends inside are never moved.
    const bool columns_inside = x0 >= left && x0 <= right && x1 >= left && x1 <= right;
    if ((x0 < left && x1 < left) || (x0 > right && x1 > right) ||
        (columns_inside && ((y0 < top && y1 < top) || (y0 > bottom && y1 > bottom))))
        return line_extent_nothing;
    if (columns_inside && y0 >= top && y0 <= bottom && y1 >= top && y1 <= bottom && line_is_dot(x1 - x0, y1 - y0))
        return line_extent_pixel;
    return line_extent_line;
}

// One edge of the cut, on the axis of a (b is the other coordinate, da and db
// the line's differences along them): an end beyond the edge (below it, or
// above it) moves onto it along the line; false when both ends are beyond.
// Comparisons are strict, so an end on the edge stays.
template <bool below>
static inline bool cut_edge(float *a0, float *b0, float *a1, float *b1, float edge, float da, float db)
{
    const auto beyond = [&](float a) { return below ? a < edge : a > edge; };
    if (beyond(*a0)) {
        if (beyond(*a1))
            return false;
        *b0 = cut(*b0, *a0, edge, db, da);
        *a0 = edge;
    } else if (beyond(*a1)) {
        *b1 = cut(*b1, *a1, edge, db, da);
        *a1 = edge;
    }
    return true;
}

// A finite float v >= 0 is Y * 2^e with Y = its significand (implicit bit
// included) and e = max(biased exponent, 1) - 150.
static inline void split_float(float v, int64_t *significand, int32_t *exponent)
{
    const uint32_t bits = std::bit_cast<uint32_t>(v) & 0x7FFFFFFFu;
    const uint32_t biased = bits >> 23, fraction = bits & 0x7FFFFFu;
    *significand = biased == 0 ? int64_t(fraction) : int64_t(fraction | 0x800000u);
    *exponent = int32_t(biased == 0 ? 1 : biased) - 150;
}

float repeated_add(float value, float step, uint64_t times)
{
    if (times <= 8 || !std::isfinite(value) || !std::isfinite(step) || step == 0) {
        // Few steps are cheaper one by one. With an infinity, a NaN or a zero
        // step the first sum is a fixed point (inf + s = inf, NaN stays NaN,
        // -0 + 0 = +0 once and then +0), so at most a few sums are needed.
        const uint64_t some = times < 8 ? times : 8;
        for (uint64_t i = 0; i < some; ++i)
            value = value + step;
        return value;
    }
    // Rounding to nearest, ties to even, is symmetric about 0, so a falling
    // accumulator is the negated rising one. Only the sign of a zero result
    // differs: an exact zero sum rounds to +0 either way.
    const bool falling = step < 0;
    float v = falling ? -value : value;
    const float s = falling ? -step : step;
    int64_t step_significand;
    int32_t step_exponent;
    split_float(s, &step_significand, &step_exponent);

    // The accumulator rises through stretches [v, limit] in which the floats
    // are exactly the multiples of one spacing u = 2^e: up to the next power of
    // two above a positive v, up to the power of two toward zero below a
    // negative one, and across zero from -2^-125 to 2^-125, where the
    // subnormals and the two lowest binades share u = 2^-149. While a sum
    // stays at or below the limit it rounds on that grid, so every step adds
    // the same multiple R of u: the step rounded to u, ties to the even
    // multiple, which in a tie depends on the parity of v / u only until the
    // first sum makes it even. Many steps are then one multiplication; a step
    // that would pass the limit is taken as it comes. Each stretch costs at
    // most three rounds, and there are about 520 of them.
    while (times > 0) {
        int64_t y;
        int32_t e;
        split_float(v, &y, &e);
        if (v < 0) {
            // Toward zero from -2^k the spacing is that of the binade below.
            if (y == 0x800000 && e > -149) {
                y <<= 1;
                --e;
            }
            y = -y;
        }
        // In multiples of u: 2^24 for a positive v and for the stretch across
        // zero, -2^23 below a negative v.
        const int64_t limit = v >= 0 || e == -149 ? int64_t(1) << 24 : -(int64_t(1) << 23);

        // R = s / u rounded to an integer, ties handled below; tiny steps
        // round to 0 (a stall), steps far above the stretch's width leave
        // nothing to batch.
        const int32_t shift = e - step_exponent;
        int64_t rounded = -1;
        if (shift <= 0) {
            if (shift > -8)
                rounded = step_significand << -shift;
        } else if (shift > 40) {
            rounded = 0;
        } else {
            const int64_t whole = step_significand >> shift;
            const int64_t rest = step_significand & ((int64_t(1) << shift) - 1), half = int64_t(1) << (shift - 1);
            if (rest < half)
                rounded = whole;
            else if (rest > half)
                rounded = whole + 1;
            else if ((y & 1) == 0)
                rounded = (whole & 1) == 0 ? whole : whole + 1; // v even: the even sum, every time
            // else a tie from an odd v: one step makes it even.
        }
        if (rounded == 0)
            break; // v + s rounds back to v: so does every later step
        // Steps whose results stay at or below limit - u: each of their sums
        // is then at most limit - u / 2, so it rounds on the grid.
        uint64_t batch = rounded > 0 ? uint64_t((limit - 1 - y) / rounded) : 0;
        if (batch > times)
            batch = times;
        if (batch > 0) {
            // |y| stays within 2^24, so the float and the scaling are exact.
            v = std::ldexp(float(y + int64_t(batch) * rounded), e);
            times -= batch;
            continue;
        }
        const float next = v + s;
        --times;
        if (next == v || std::isinf(next)) {
            v = next; // a stall or infinity: every later step gives this again
            break;
        }
        v = next;
    }
    if (falling)
        v = -v;
    // A zero reached by nonzero steps is an exact zero sum: +0.
    return v == 0 ? 0.0f : v;
}

// Cuts a line to the closed clip rectangle by sliding its end points along
// it, edge by edge in this order; the slope does not change, so the caller's
// differences stay as they are. False where nothing of it is left. After it
// both rows lie in [top, bottom] (or are NaN): the cut stores the edge
// itself. The columns may not: rounding in the cut can leave an end far
// outside, thousands of columns for ends near 1e11.
static inline bool cut_to_clip(float *x0, float *y0, float *x1, float *y1)
{
    const FrameBuffer &fb = frame_buffer;
    const float left = float(fb.clip_left), top = float(fb.clip_top);
    const float right = float(fb.width - 1), bottom = float(fb.height - 1);
    const float dx = *x1 - *x0, dy = *y1 - *y0;
    return cut_edge<true>(x0, y0, x1, y1, left, dx, dy) && cut_edge<false>(x0, y0, x1, y1, right, dx, dy) &&
           cut_edge<true>(y0, x0, y1, x1, top, dy, dx) && cut_edge<false>(y0, x0, y1, x1, bottom, dy, dx);
}

// How far the rows of an x-major line's `steps` float sums of `step` from
// start_row can have drifted from the real line start_row + k step, which
// ends at *end_row. While every sum so far lies within 1 of the real line,
// each lies within M of zero and rounds by at most 2^-24 M (2^-150 where
// subnormal), so after k <= steps sums they have drifted at most the value
// returned; where that is at most 1 the induction holds, else (or NaN)
// nothing is known.
static inline double row_drift(double start_row, double steps, float step, double *end_row)
{
    *end_row = start_row + steps * double(step);
    const double most = std::max(std::fabs(start_row), std::fabs(*end_row)) + 1;
    return steps * (most * 0x1p-24 + 0x1p-150);
}

// Beyond this many steps an accumulator has stopped moving: it is monotone,
// strictly so until a sum rounds back to it (after which it never moves
// again), and there are fewer than 2^32 floats, so after 2^32 steps it has
// stalled (or reached infinity, or NaN, which also stay). Saturating a longer
// skip at 2^40 therefore changes no result.
static const uint64_t far_steps = uint64_t(1) << 40;

// The pixels of a line, each passed once to store.put(row, column,
// column_bytes) (column_bytes = column * bytes per pixel): one stepping for
// every way of writing them, so that each visits exactly the same pixels in
// the same order. Where Store::skips, an x-major line asks store.covered(row,
// column) how many columns from this one on (to the end of a word of its
// mask) need no write, and passes over them when the row stays the same
// through them, their row steps taken in one go, exactly.
// Rows band_top .. band_end - 1 alone (a band inside the clip rectangle's
// rows): the same pixels of those rows as with every row, the steps before
// the band taken in one go and the line left where it leaves the band.
template <typename Store>
static inline void line_walk(float x0, float y0, float x1, float y1, const Store &given, int32_t band_top,
                             int32_t band_end)
{
    // A copy of its own, whose address nothing else has: the pixel stores
    // cannot change it, so its colour stays in registers instead of being
    // read again after every byte written.
    const Store store = given;
    const FrameBuffer &fb = frame_buffer;
    const float left = float(fb.clip_left), right = float(fb.width - 1);
    if (!cut_to_clip(&x0, &y0, &x1, &y1))
        return;
    float dx = x1 - x0, dy = y1 - y0;
    const int32_t bpp = fb.bytes_per_pixel;
    const uint32_t rows = uint32_t(fb.height - fb.clip_top);
    const auto put = [&](int32_t row, int32_t column, ptrdiff_t column_bytes) { store.put(row, column, column_bytes); };

    const bool banded = band_top > fb.clip_top || band_end < fb.height;
    const auto in_band = [&](int32_t row) { return row >= band_top && row < band_end; };

    if (line_is_dot(dx, dy)) {
        const int32_t column = trunc_to_int(x0), row = trunc_to_int(y0);
        if (frame_inside(column, row) && in_band(row))
            put(row, column, ptrdiff_t(column) * bpp);
        return;
    }
    // The sign of a sum of two floats survives rounding.
    if (dx + dy < 0) {
        float t = x0;
        x0 = x1;
        x1 = t;
        t = y0;
        y0 = y1;
        y1 = t;
        dx = -dx;
        dy = -dy;
    }
    if (dy >= dx) {
        // Rows run from y0 >= top to y1 <= bottom, so the loop ends within
        // the frame's rows; only the column can be outside.
        const float step = dx / dy;
        if (banded) {
            if (!(y0 <= y1) || trunc_to_int(y1) < band_top || trunc_to_int(y0) >= band_end)
                return;
            // y0 >= top >= 0 and below 2^16 throughout: adding 1 rounds only
            // where the sum enters a binade of a coarser spacing (at most
            // once in each of 2^0 .. 2^16, less than 2^-8 each time) or on
            // the first step, so after k steps the row is at most
            // trunc(y0) + k + 1, and the rows of the first band_top -
            // trunc(y0) - 1 steps lie above the band.
            const int32_t before = band_top - trunc_to_int(y0) - 1;
            if (before > 0) {
                x0 = repeated_add(x0, step, uint64_t(before));
                y0 = repeated_add(y0, 1.0f, uint64_t(before));
            }
        }
        for (; y0 <= y1; x0 = x0 + step, y0 = y0 + 1) {
            const int32_t column = trunc_to_int(x0), row = trunc_to_int(y0);
            if (row >= band_end)
                return;
            if (frame_inside(column, row) && row >= band_top)
                put(row, column, ptrdiff_t(column) * bpp);
        }
        return;
    }

    // x-major: columns floor(x0) .. floor(x1) as exact integers, the row
    // accumulator from the unfloored y0.
    const float step = dy / dx;
    // Stepping from a column of -inf would go on forever without reaching the
    // frame: such a line draws nothing. NaN ends at once, +inf is right of it.
    if (!std::isfinite(x0))
        return;
    const double start = std::floor(double(x0)); // exact: an integer-valued float
    if (start > right)
        return;
    // The columns left of the frame draw nothing: their row steps are taken
    // in one go, exactly, however many there are.
    int32_t first = fb.clip_left;
    if (start < left) {
        // Exact in double below 2^53, and converted only below far_steps.
        const double skipped = double(left) - start;
        y0 = repeated_add(y0, step, skipped < double(far_steps) ? uint64_t(skipped) : far_steps);
    } else {
        first = floor_to_int(start);
    }
    // The columns right of the frame draw nothing, and the column only grows:
    // the line ends at the frame's last column.
    const int32_t last = x1 >= right ? fb.width - 1 : floor_to_int(x1);
    if (last < first) // also a NaN x1 (INT32_MIN)
        return;
    // The column as a byte offset: no multiplication per pixel.
    const ptrdiff_t last_bytes = ptrdiff_t(last) * bpp;
    int32_t column = first;
    if constexpr (!Store::skips) {
        if (banded) {
            // The rows only rise, only fall or stay; the band's lie in a
            // stretch of columns, found from the real line y0 + k step and
            // how far the float sums can have drifted from it (row_drift).
            // Where that is known the columns before the stretch are passed
            // over and the line left after it; else every step is taken and
            // only the band's rows written.
            const double n = double(last - first), slope = double(step), start_row = double(y0);
            double end_row;
            const double drift = row_drift(start_row, n, step, &end_row);
            if (!(drift <= 1)) {
                for (ptrdiff_t column_bytes = ptrdiff_t(first) * bpp; column_bytes <= last_bytes;
                     column_bytes += bpp, ++column) {
                    const int32_t row = trunc_to_int(y0);
                    if (uint32_t(row) - uint32_t(fb.clip_top) < rows && in_band(row))
                        put(row, column, column_bytes);
                    y0 = y0 + step;
                }
                return;
            }
            // A sum in the band has its real row within drift of it (the
            // double arithmetic here is off by far less than the margins),
            // and a row in the band is the truncation of a sum in
            // (band_top - 1, band_end).
            if (std::max(start_row, end_row) + drift <= double(band_top) - 1 ||
                std::min(start_row, end_row) - drift >= double(band_end))
                return;
            // Steps before `skip` stay clear of the band: rising, their
            // real rows lie below band_top - 1 - drift, so the sums below
            // band_top - 1 and their truncations below band_top (a sum in
            // (-1, 0) truncates to 0); falling, above band_end + drift.
            double skip = 0;
            if (slope > 0)
                skip = std::floor((double(band_top) - 1 - drift - start_row) / slope) - 1;
            else if (slope < 0)
                skip = std::floor((start_row - drift - double(band_end)) / -slope) - 1;
            if (skip > 0) {
                // Below n < 2^31 here, so the conversion is in range.
                const int32_t steps = trunc_to_int(std::min(skip, n));
                y0 = repeated_add(y0, step, uint64_t(steps));
                column += steps;
            }
            for (ptrdiff_t column_bytes = ptrdiff_t(column) * bpp; column_bytes <= last_bytes;
                 column_bytes += bpp, ++column) {
                const int32_t row = trunc_to_int(y0);
                if (slope > 0 ? row >= band_end : row < band_top)
                    return;
                if (uint32_t(row) - uint32_t(fb.clip_top) < rows && in_band(row))
                    put(row, column, column_bytes);
                y0 = y0 + step;
            }
            return;
        }
        for (ptrdiff_t column_bytes = ptrdiff_t(first) * bpp; column_bytes <= last_bytes; column_bytes += bpp, ++column) {
            const int32_t row = trunc_to_int(y0);
            if (uint32_t(row) - uint32_t(fb.clip_top) < rows)
                put(row, column, column_bytes);
            y0 = y0 + step;
        }
    } else {
        // A run that failed (too short, or its row changes before its end)
        // is not tried again in the same row and word of the mask; runs
        // shorter than skip_least are cheaper stepped.
        enum { skip_least = 8 };
        int64_t failed = -1;
        for (ptrdiff_t column_bytes = ptrdiff_t(first) * bpp; column_bytes <= last_bytes;) {
            const int32_t row = trunc_to_int(y0);
            // A run starts only where this pixel and skip_least or more
            // after it in its word are covered (then none needs a write);
            // the rest go at the cost of their bit.
            if (uint32_t(row) - uint32_t(fb.clip_top) >= rows) {
            } else if (int32_t run = store.covered(row, column);
                       run < skip_least || (int64_t(row) << 32 | column / 64) == failed) {
                store.put(row, column, column_bytes);
            } else {
                if (run > last - column + 1)
                    run = last - column + 1;
                {
                    // Only as far as the row would stay by real arithmetic:
                    // a guess, checked below, which a steep line fails
                    // without paying for the check.
                    const double room = step > 0 ? (double(row) + 1 - double(y0)) / double(step)
                                        : step < 0 ? (double(y0) - double(row)) / -double(step)
                                                   : double(run);
                    if (room < double(run))
                        run = trunc_to_int(room);
                }
                if (run >= skip_least) {
                    // The sums only grow or only fall, so do their
                    // truncations: a run whose last row is this one stays
                    // in it throughout.
                    const float at_end = repeated_add(y0, step, uint64_t(run - 1));
                    if (trunc_to_int(at_end) == row) {
                        y0 = at_end + step;
                        column += run;
                        column_bytes += ptrdiff_t(run) * bpp;
                        continue;
                    }
                }
                failed = int64_t(row) << 32 | column / 64;
            }
            y0 = y0 + step;
            ++column;
            column_bytes += bpp;
        }
    }
}

// Plain stores of one colour.
struct StorePlain {
    static constexpr bool skips = false;
    uint8_t *pixels;
    int32_t pitch;
    uint8_t b, g, r;
    void put(int32_t row, int32_t, ptrdiff_t column_bytes) const
    {
        uint8_t *p = pixels + ptrdiff_t(row) * pitch + column_bytes;
        p[0] = b;
        p[1] = g;
        p[2] = r;
    }
};

// Stores where the coverage bit is clear, setting it. Row and column lie
// inside the frame here, so neither is negative.
struct StoreUncovered {
    static constexpr bool skips = true;
    StorePlain plain;
    uint64_t *bits;
    size_t words_per_row;
    // Covered pixels mostly mix with clear ones unpredictably, so a covered
    // one is written too, into a spare pixel instead.
    uint8_t *spare;
    uint64_t &word(int32_t row, int32_t column) const
    {
        return bits[size_t(row) * words_per_row + uint32_t(column) / 64];
    }
    void put(int32_t row, int32_t column, ptrdiff_t column_bytes) const
    {
        uint64_t &w = word(row, column);
        const uint64_t bit = uint64_t(1) << (uint32_t(column) % 64);
        const bool clear = (w & bit) == 0;
        w |= bit;
        uint8_t *p = clear ? plain.pixels + ptrdiff_t(row) * plain.pitch + column_bytes : spare;
        p[0] = plain.b;
        p[1] = plain.g;
        p[2] = plain.r;
    }
    // The columns from this one to the end of its word when all of them are
    // covered, else 0.
    int32_t covered(int32_t row, int32_t column) const
    {
        const uint64_t rest = ~uint64_t(0) << (uint32_t(column) % 64);
        return (word(row, column) & rest) == rest ? int32_t(64 - uint32_t(column) % 64) : 0;
    }
};

static StorePlain store_plain(Colour colour)
{
    const FrameBuffer &fb = frame_buffer;
    return StorePlain{fb.pixels, fb.pitch, uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16)};
}

void draw_line(float x0, float y0, float x1, float y1, Colour colour)
{
    line_walk(x0, y0, x1, y1, store_plain(colour), frame_buffer.clip_top, frame_buffer.height);
}

void line_row_span(float x0, float y0, float x1, float y1, int32_t *top, int32_t *bottom)
{
    const FrameBuffer &fb = frame_buffer;
    // Every row where unsure.
    *top = fb.clip_top;
    *bottom = fb.height - 1;
    if (!cut_to_clip(&x0, &y0, &x1, &y1)) {
        *top = 1;
        *bottom = 0;
        return;
    }
    float dx = x1 - x0, dy = y1 - y0;
    if (!(y0 == y0 && y1 == y1))
        return;
    // Both rows in [top, bottom]: a dot's row is its end's; as line_walk
    // tells them apart, a y-major line's rows run from the one end's row
    // up to the other's, never past it.
    if (line_is_dot(dx, dy)) {
        *top = *bottom = trunc_to_int(y0);
        return;
    }
    if (dx + dy < 0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dx = -dx;
        dy = -dy;
    }
    if (dy >= dx) {
        *top = trunc_to_int(y0);
        *bottom = trunc_to_int(y1);
        return;
    }
    // x-major: the sums follow the real line from the end stepping starts
    // at, drifting as line_walk's banded stepping bounds it (there over the
    // frame's columns; here over every step from the first column).
    const float step = dy / dx;
    if (!std::isfinite(x0) || !std::isfinite(x1))
        return;
    double end_row;
    const double drift = row_drift(double(y0), std::floor(double(x1)) - std::floor(double(x0)) + 1, step, &end_row);
    if (!(drift <= 1))
        return;
    // A row is the truncation of a sum within drift of the real line: the
    // margins of one row cover the truncation toward zero and the double
    // arithmetic here.
    const double lowest = std::min(double(y0), end_row) - drift - 1, highest = std::max(double(y0), end_row) + drift + 1;
    *top = max_int(fb.clip_top, trunc_to_int(float(std::max(lowest, -1.0))));
    *bottom = min_int(fb.height - 1, trunc_to_int(float(std::min(highest, double(fb.height)))));
}

void draw_line_band(float x0, float y0, float x1, float y1, Colour colour, int32_t band_top, int32_t band_end)
{
    const FrameBuffer &fb = frame_buffer;
    line_walk(x0, y0, x1, y1, store_plain(colour), max_int(band_top, fb.clip_top), min_int(band_end, fb.height));
}

void draw_line_uncovered(float x0, float y0, float x1, float y1, Colour colour, LineCoverage coverage)
{
    const FrameBuffer &fb = frame_buffer;
    uint8_t spare[3];
    StoreUncovered store{store_plain(colour), coverage.bits, size_t(coverage.words_per_row), spare};
    line_walk(x0, y0, x1, y1, store, fb.clip_top, fb.height);
}
