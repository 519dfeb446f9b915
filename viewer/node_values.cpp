// The values layer's marks: every dotted pixel in the colour of the sum of
// its hosts' values, and circles in the colour of their address's sum. The
// sums are whole units of the host index, exact in any order, so a block of
// keys inside one pixel adds its sum there in one subtraction of the index's
// running sums and the pixel ends with the sum host by host would give. A
// block's hosts land between the pixels of its first and last cell, as the
// dot counter relies on too; only /24s that cross pixel edges are opened.
#include "viewer/node_internal.h"

#include "draw/draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// OKLab (Ottosson 2020) to 8-bit sRGB channels; false where the colour lies
// outside the sRGB gamut.
static bool oklab_to_srgb(double lightness, double a, double b, double rgb[3])
{
    const double l = lightness + 0.3963377774 * a + 0.2158037573 * b;
    const double m = lightness - 0.1055613458 * a - 0.0638541728 * b;
    const double s = lightness - 0.0894841775 * a - 1.2914855480 * b;
    const double l3 = l * l * l, m3 = m * m * m, s3 = s * s * s;
    const double linear[3] = {4.0767416621 * l3 - 3.3077115913 * m3 + 0.2309699292 * s3,
                              -1.2684380046 * l3 + 2.6097574011 * m3 - 0.3413193965 * s3,
                              -0.0041960863 * l3 - 0.7034186147 * m3 + 1.7076147010 * s3};
    for (int k = 0; k < 3; ++k) {
        if (!(linear[k] >= 0 && linear[k] <= 1))
            return false;
        rgb[k] = linear[k] <= 0.0031308 ? 12.92 * linear[k] : 1.055 * std::pow(linear[k], 1 / 2.4) - 0.055;
    }
    return true;
}

void value_colour_map_make(Colour map[value_colour_count])
{
    // Lightness rises evenly from a violet still clear on black to a pale
    // yellow while the hue turns through blue and green; each entry keeps
    // the most of its chroma the gamut allows, found by halving.
    for (int i = 0; i < value_colour_count; ++i) {
        const double t = double(i) / (value_colour_count - 1);
        const double lightness = 0.40 + 0.54 * t, hue = (290 - 185 * t) * 3.14159265358979323846 / 180;
        const double chroma = 0.13 + 0.05 * t;
        double low = 0, high = 1, rgb[3] = {lightness, lightness, lightness};
        for (int step = 0; step < 30; ++step) {
            const double mid = (low + high) / 2;
            double trial[3];
            if (oklab_to_srgb(lightness, mid * chroma * std::cos(hue), mid * chroma * std::sin(hue), trial)) {
                low = mid;
                std::memcpy(rgb, trial, sizeof rgb);
            } else {
                high = mid;
            }
        }
        Colour colour = 0;
        for (int k = 0; k < 3; ++k)
            colour = colour << 8 | uint32_t(std::clamp(trunc_to_int(rgb[k] * 255 + 0.5), 0, 255));
        map[i] = colour;
    }
}

Colour value_colour(const ValueScale &scale, __int128 sum)
{
    if (!scale.any || sum <= 0)
        return scale.map[0];
    const Wide s = std::ldexp(Wide(sum), scale.unit);
    if (s >= Wide(scale.max))
        return scale.map[value_colour_count - 1];
    if (s <= Wide(scale.min))
        return scale.map[0];
    const Wide t = (std::log(s) - scale.log_min) / scale.log_span;
    return scale.map[std::clamp(trunc_to_int(t * value_colour_count), 0, value_colour_count - 1)];
}

namespace {

// A frame's sums: a pixel is dotted once any host lands on it, whatever its
// sum (zero included).
struct ValueDots {
    const HostIndex *index;
    const Slash24Pixels *columns, *rows;
    __int128 *sums;
    uint8_t *seen;
    uint32_t *pixels;
    size_t dotted, width, height;
};

inline void value_add(ValueDots &d, int32_t x, int32_t y, __int128 sum)
{
    if (size_t(uint32_t(x)) >= d.width || size_t(uint32_t(y)) >= d.height)
        return;
    const size_t at = size_t(y) * d.width + size_t(x);
    if (!d.seen[at]) {
        d.seen[at] = 1;
        d.pixels[d.dotted++] = uint32_t(y) << 16 | uint32_t(x);
    }
    d.sums[at] += sum;
}

// Keys lo .. hi - 1, an address at a time, each at its own pixel.
void value_cells(ValueDots &d, const NodeView &v, uint32_t lo, uint32_t hi)
{
    const HostIndex &index = *d.index;
    for (uint32_t j = lo; j < hi;) {
        const uint32_t key = index.keys[j], end = key_run_end(index.keys, j, hi);
        value_add(d, dot_pixel(screen_x(v, key_column(key)), v.width), dot_pixel(screen_y(v, key_row(key)), v.height),
                  host_index_value_sum(index, j, end));
        j = end;
    }
}

// The keys lo .. hi - 1 of one /24 (at cell column `column`, row `row`),
// where they cross pixel edges: each host by the pixels of its cell's
// column and row, worked out for the /24's sixteen of each.
void value_cells_24(ValueDots &d, const NodeView &v, uint32_t column, uint32_t row, uint32_t lo, uint32_t hi)
{
    if (hi - lo <= 4) {
        value_cells(d, v, lo, hi);
        return;
    }
    int32_t xs[16], ys[16];
    for (uint32_t k = 0; k < 16; ++k) {
        xs[k] = dot_pixel(screen_x(v, column + k), v.width);
        ys[k] = dot_pixel(screen_y(v, row + k), v.height);
    }
    const HostIndex &index = *d.index;
    for (uint32_t j = lo; j < hi;) {
        const uint32_t key = index.keys[j], end = key_run_end(index.keys, j, hi);
        value_add(d, xs[key & 15], ys[key >> 4 & 15], host_index_value_sum(index, j, end));
        j = end;
    }
}

// Asks for the keys lo .. hi - 1 (lo < hi) and their running sums ahead of
// their reading: the runs of a /16 that cross pixel edges lie scattered over
// gigabytes at 100,000,000 hosts, and waiting on each in turn costs a miss a
// run. The ends of each (a /24's hosts span a line or two); the hardware
// streams a long run on.
inline void value_prefetch(const HostIndex &index, uint32_t lo, uint32_t hi)
{
    __builtin_prefetch(index.keys + lo);
    __builtin_prefetch(index.keys + hi - 1);
    __builtin_prefetch(index.sums + lo);
    __builtin_prefetch(index.sums + lo + (hi - lo) / 2);
    __builtin_prefetch(index.sums + hi);
}

// A /24 of a /16 that crosses pixel edges (its keys lo .. hi - 1, its cells
// from column cell_x, row cell_y): one across one pixel edge of rows alone
// splits into its two runs of keys (keys go by cell row within a /24); the
// rest go host by host.
void value_crossing_24(ValueDots &d, const NodeView &v, const PixelRect &r, uint32_t far_column, uint32_t far_row,
                       uint32_t cell_x, uint32_t cell_y, uint32_t lo, uint32_t hi)
{
    if (lo == hi || rect_off(r, v))
        return;
    const HostIndex &index = *d.index;
    if (r.x1 - r.x0 == 1 && r.y1 - r.y0 <= 1) {
        // Across one column edge (and one row edge at most): each key's
        // pixel is its /24's first, one more from the far cell on (far 16:
        // the /24 lies inside one pixel that way).
        // Gathered in four sums first, so that the frame's sums are
        // touched once a pixel.
        __int128 sums[4] = {0, 0, 0, 0};
        uint32_t hits[4] = {0, 0, 0, 0};
        for (uint32_t j = lo; j < hi; ++j) {
            const uint32_t key = index.keys[j];
            const uint32_t q = uint32_t((key & 15) >= far_column) | uint32_t((key >> 4 & 15) >= far_row) << 1;
            sums[q] += host_index_value_sum(index, j, j + 1);
            ++hits[q];
        }
        for (uint32_t q = 0; q < 4; ++q)
            if (hits[q])
                value_add(d, r.x0 + int32_t(q & 1), r.y0 + int32_t(q >> 1), sums[q]);
        return;
    }
    if (r.x0 == r.x1 && r.y1 - r.y0 == 1) {
        const uint32_t split_key = (index.keys[lo] & ~0xFFu) | far_row << 4;
        const uint32_t split = uint32_t(std::lower_bound(index.keys + lo, index.keys + hi, split_key) - index.keys);
        if (lo < split)
            value_add(d, r.x0, r.y0, host_index_value_sum(index, lo, split));
        if (split < hi)
            value_add(d, r.x0, r.y1, host_index_value_sum(index, split, hi));
        return;
    }
    value_cells_24(d, v, cell_x, cell_y, lo, hi);
}

// A /16 with tables that crosses pixel edges: its /24s inside one pixel by
// rectangles of them at a time (runs of columns inside one pixel column
// against runs of rows inside one pixel row, from the count and sum
// tables), then those that cross an edge one by one.
void value_table(ValueDots &d, const NodeView &v, uint32_t b, const uint16_t *table, uint32_t cell_x, uint32_t cell_y)
{
    const HostIndex &index = *d.index;
    const uint32_t column = cell_x >> 4, row = cell_y >> 4;
    const int32_t *const first_x = d.columns->first + column, *const last_x = d.columns->last + column;
    const int32_t *const first_y = d.rows->first + row, *const last_y = d.rows->last + row;
    struct Run {
        uint32_t from, to;
        int32_t pixel;
    };
    const auto runs = [](const int32_t *first, const int32_t *last, int64_t size, Run *out) {
        int32_t n = 0;
        for (uint32_t k = 0; k < 16;) {
            if (first[k] != last[k]) {
                ++k;
                continue;
            }
            uint32_t end = k + 1;
            while (end < 16 && first[end] == first[k] && last[end] == first[k])
                ++end;
            if (first[k] >= 0 && first[k] < size)
                out[n++] = Run{k, end - 1, first[k]};
            k = end;
        }
        return n;
    };
    Run columns[16], rows[16];
    const int32_t column_runs = runs(first_x, last_x, v.width, columns), row_runs = runs(first_y, last_y, v.height, rows);
    const uint32_t side = host_index_table_side;
    const __int128 *const sum_table = index.sum_tables + size_t(index.block_table[b]) * host_index_table_size;
    for (int32_t i = 0; i < row_runs; ++i)
        for (const uint32_t edge : {rows[i].from, rows[i].to + 1})
            for (int32_t j = 0; j < column_runs; ++j) {
                __builtin_prefetch(sum_table + edge * side + columns[j].from);
                __builtin_prefetch(sum_table + edge * side + columns[j].to + 1);
            }
    uint32_t crossing[16], crossings = 0;
    for (uint32_t c = 0; c < 16; ++c)
        if (first_x[c] != last_x[c])
            crossing[crossings++] = c;
    const uint32_t base = index.block_start[b];
    const uint8_t *const far_x = d.columns->far + column, *const far_y = d.rows->far + row;
    bool thin = true; // no /24 column across more than one pixel edge
    for (uint32_t c = 0; c < 16; ++c)
        thin = thin && far_x[c] != 0;
    // The rows scanned whole and the /24s opened alone, found and asked for
    // before any is read, so that their misses overlap (and those of the
    // rectangles' sums with them); the frame is the same in any order.
    struct Crossing {
        uint32_t r, c, lo, hi;
    };
    Crossing crossed[256];
    uint32_t crossed_count = 0, scanned = 0;
    for (uint32_t r = 0; r < 16; ++r) {
        if (last_y[r] < 0 || first_y[r] >= v.height)
            continue;
        const bool row_crosses = first_y[r] != last_y[r];
        if (row_crosses && thin && far_y[r] != 0) {
            scanned |= 1u << r;
            if (table[r * side + 16] < table[(r + 1) * side + 16])
                value_prefetch(index, base + table[r * side + 16], base + table[(r + 1) * side + 16]);
            continue;
        }
        for (uint32_t k = 0; k < (row_crosses ? 16 : crossings); ++k) {
            const uint32_t c = row_crosses ? k : crossing[k];
            uint32_t lo, hi;
            host_index_slash24(table, base, r, c, &lo, &hi);
            if (lo < hi) {
                crossed[crossed_count++] = Crossing{r, c, lo, hi};
                value_prefetch(index, lo, hi);
            }
        }
    }
    for (int32_t i = 0; i < row_runs; ++i)
        for (int32_t j = 0; j < column_runs; ++j)
            if (host_index_table_sum(table, rows[i].from, rows[i].to, columns[j].from, columns[j].to))
                value_add(d, columns[j].pixel, rows[i].pixel,
                          host_index_table_value_sum(index, b, rows[i].from, rows[i].to, columns[j].from, columns[j].to));
    for (uint32_t r = 0; r < 16; ++r) {
        if (!(scanned >> r & 1))
            continue;
        // A row across one pixel edge, none of it counted yet: its keys in
        // one scan, each by its /24's pixels and its sides of their edges.
        // Gathered per pixel of the row first (a /24 column adds at most two
        // pixel columns: the /16 spans at most 33), so that the frame's sums
        // are touched once a pixel.
        enum { span_most = 34 };
        const int32_t x0 = first_x[0], y0 = first_y[r], span = last_x[15] - x0 + 1;
        __int128 sums[2][span_most];
        uint32_t hits[2][span_most];
        for (int32_t x = 0; x < span; ++x)
            sums[0][x] = sums[1][x] = 0, hits[0][x] = hits[1][x] = 0;
        uint32_t offset[16];
        for (uint32_t c = 0; c < 16; ++c)
            offset[c] = uint32_t(first_x[c] - x0);
        for (uint32_t j = base + table[r * side + 16], end = base + table[(r + 1) * side + 16]; j < end; ++j) {
            const uint32_t key = index.keys[j], c = key >> 8 & 15;
            const uint32_t x = offset[c] + uint32_t((key & 15) >= far_x[c]), down = (key >> 4 & 15) >= far_y[r];
            sums[down][x] += host_index_value_sum(index, j, j + 1);
            ++hits[down][x];
        }
        for (uint32_t down = 0; down < 2; ++down)
            for (int32_t x = 0; x < span; ++x)
                if (hits[down][x])
                    value_add(d, x0 + x, y0 + int32_t(down), sums[down][x]);
    }
    for (uint32_t k = 0; k < crossed_count; ++k) {
        const Crossing &w = crossed[k];
        value_crossing_24(d, v, PixelRect{first_x[w.c], last_x[w.c], first_y[w.r], last_y[w.r]}, far_x[w.c],
                          far_y[w.r], cell_x + 16 * w.c, cell_y + 16 * w.r, w.lo, w.hi);
    }
}

// A /16 that crosses pixel edges, its column and row of /24s ready: by its
// tables where it has them; a full one a row of /24s at a time, each run of
// /24s inside one pixel of a row inside one pixel row in one go (their keys
// are contiguous), the others as crossing /24s; a small one host by host.
void value_block16(ValueDots &d, const NodeView &v, uint32_t b)
{
    const HostIndex &index = *d.index;
    const uint32_t lo = index.block_start[b], hi = index.block_start[b + 1];
    if (index.block_table[b] < 0 && hi - lo < host_index_table_hosts) {
        value_cells(d, v, lo, hi);
        return;
    }
    const uint32_t cell_x = key_column(b << 16), cell_y = key_row(b << 16);
    const uint32_t column = cell_x >> 4, row = cell_y >> 4;
    const int32_t *const first_x = d.columns->first + column, *const last_x = d.columns->last + column;
    const int32_t *const first_y = d.rows->first + row, *const last_y = d.rows->last + row;
    if (index.block_table[b] >= 0) {
        value_table(d, v, b, host_index_table(index, b), cell_x, cell_y);
        return;
    }
    // A full /16 (no table): the /24s of each row found by halving.
    for (uint32_t r = 0; r < 16; ++r) {
        const int32_t y0 = first_y[r], y1 = last_y[r];
        if (y1 < 0 || y0 >= v.height)
            continue;
        // The first key of each /24 of the row, and the row's end.
        uint32_t at[17];
        for (uint32_t c = 0; c <= 16; ++c) {
            const uint32_t prefix = (b << 16) + (r << 12) + (c << 8);
            at[c] = r == 15 && c == 16 ? hi : uint32_t(std::lower_bound(index.keys + lo, index.keys + hi, prefix) - index.keys);
        }
        if (at[0] == at[16])
            continue;
        for (uint32_t c = 0; c < 16;) {
            const int32_t x0 = first_x[c], x1 = last_x[c];
            if (y0 == y1 && x0 == x1) {
                uint32_t end = c + 1;
                while (end < 16 && first_x[end] == x0 && last_x[end] == x0)
                    ++end;
                if (at[c] < at[end])
                    value_add(d, x0, y0, host_index_value_sum(index, at[c], at[end]));
                c = end;
                continue;
            }
            value_crossing_24(d, v, PixelRect{x0, x1, y0, y1}, d.columns->far[column + c], d.rows->far[row + r],
                              cell_x + 16 * c, cell_y + 16 * r, at[c], at[c + 1]);
            ++c;
        }
    }
}

} // namespace

void value_dots(NodePassState &state, const NodeView &v)
{
    if (state.replay_marks && state.valued_valid && node_view_same(v, state.valued_view)) {
        state.replayed = true;
        for (int32_t k = 0; k < state.valued_count; ++k)
            primitives.put_pixel(int32_t(state.valued_points[k] & 0xFFFF), int32_t(state.valued_points[k] >> 16),
                                 state.valued_colours[k]);
        return;
    }
    state.replayed = false;
    const HostIndex &index = state.index;
    ValueDots d{&index, state.columns, state.rows, state.value_sums, state.value_seen, state.dot_pixels, 0,
                size_t(state.dot_width), size_t(state.dot_height)};
    std::memset(state.columns->done, 0, sizeof state.columns->done);
    std::memset(state.rows->done, 0, sizeof state.rows->done);
    const PixelRect all = dot_rect(v, 0, 0, 65536);
    if (rect_off(all, v) || index.count == 0) {
    } else if (all.x0 == all.x1 && all.y0 == all.y1) {
        value_add(d, all.x0, all.y0, host_index_value_sum(index, 0, uint32_t(index.count)));
    } else {
        for (uint32_t a = 0; a < 256; ++a) {
            const uint32_t lo = index.block_start[a << 8], hi = index.block_start[(a + 1) << 8];
            if (lo == hi)
                continue;
            const PixelRect r8 = dot_rect(v, key_column(a << 24), key_row(a << 24), 4096);
            if (rect_off(r8, v))
                continue;
            if (r8.x0 == r8.x1 && r8.y0 == r8.y1) {
                value_add(d, r8.x0, r8.y0, host_index_value_sum(index, lo, hi));
                continue;
            }
            for (uint32_t f = index.filled_start[a]; f < index.filled_start[a + 1]; ++f) {
                const uint32_t b = index.filled[f];
                if (f + 1 < index.filled_start[a + 1] && index.block_table[index.filled[f + 1]] >= 0) {
                    // The next /16's count table, read whole if it crosses.
                    const uint16_t *next = host_index_table(index, index.filled[f + 1]);
                    for (uint32_t at = 0; at < host_index_table_size; at += 32)
                        __builtin_prefetch(next + at);
                    __builtin_prefetch(next + host_index_table_size - 1);
                }
                const uint32_t column = key_column(b << 16) >> 4, row = key_row(b << 16) >> 4;
                slash24_ready(*state.columns, v, true, column);
                slash24_ready(*state.rows, v, false, row);
                const PixelRect r16{state.columns->first[column], state.columns->last[column + 15],
                                    state.rows->first[row], state.rows->last[row + 15]};
                if (rect_off(r16, v))
                    continue;
                if (r16.x0 == r16.x1 && r16.y0 == r16.y1)
                    value_add(d, r16.x0, r16.y0,
                              host_index_value_sum(index, index.block_start[b], index.block_start[b + 1]));
                else
                    value_block16(d, v, b);
            }
        }
    }
    // Each pixel once, in its sum's colour; the room cleared for the next.
    const ValueScale &scale = *state.scale;
    for (size_t k = 0; k < d.dotted; ++k) {
        const uint32_t point = d.pixels[k];
        const size_t at = size_t(point >> 16) * d.width + (point & 0xFFFF);
        const Colour colour = value_colour(scale, d.sums[at]);
        d.sums[at] = 0;
        d.seen[at] = 0;
        state.valued_points[k] = point;
        state.valued_colours[k] = colour;
        primitives.put_pixel(int32_t(point & 0xFFFF), int32_t(point >> 16), colour);
    }
    state.valued_count = int32_t(d.dotted);
    state.valued_view = v;
    state.valued_valid = true;
}

void value_circles(const NodePassState &state, const CircleView &c)
{
    circle_walk(state.index, c, [&state](uint32_t lo, uint32_t hi) {
        return value_colour(*state.scale, host_index_value_sum(state.index, lo, hi));
    });
}
