// The dot counter: where cells are under half a pixel, every host's dot,
// counted per pixel a block at a time from the host index and marked once at
// the end. A block's hosts land between the pixels of its first and last
// cell (screen position is monotonic in plane position on each axis), so a
// block inside one pixel is counted there whole, one off the screen is
// passed over whole, and only blocks that cross pixel edges are opened.
// Where no /24 crosses more than one pixel edge each way, a /16 without a
// table takes each host's pixel from its /24's, and one with a table whose
// /24 columns cross edges by the handful splits them by scans of its rows'
// keys rather than one by one. A frame of the last counted one's view marks
// that one's record.
#include "viewer/node_internal.h"

#include "draw/draw.h"

#include <algorithm>
#include <cstring>

// Dots: a dot turns a pixel p into (p >> 1) | 0x800000 whatever host makes it,
// so a pixel ends as its count of dots says; from 24 on it is white. Counts
// gather per pixel, capped there, and are marked once at the end.
// Counts are bytes of a type of their own and the list's length a size_t,
// so that no store of the counting aliases what it reads.
const uint32_t dot_full = 24;

// Marks compose: n dots then m dots are n + m dots. So hosts that are likely
// alone on their pixel skip the counts and are marked as they come, in
// batches; counts then only undercount, which costs no pixel (a count is
// trusted only to say that a pixel is white already).
enum { loose_batch = 1024 };

struct Dots {
    const HostIndex *index;
    Slash24Pixels *columns, *rows;
    DotCount *counts;
    uint32_t *pixels;
    size_t dotted;
    size_t width, height;
    size_t loose;
    uint32_t loose_points[loose_batch]; // each marked once
    uint32_t *marked;                   // the frame's record of points marked once
    size_t marked_once;
};

// Points marked once each, and kept in the frame's record.
static void mark_once(Dots &d, const uint32_t *points, size_t n)
{
    primitives.mark_points(points, nullptr, int32_t(n));
    std::memcpy(d.marked + d.marked_once, points, n * sizeof(uint32_t));
    d.marked_once += n;
}

static inline void dot_loose(Dots &d, int32_t x, int32_t y)
{
    if (size_t(uint32_t(x)) >= d.width || size_t(uint32_t(y)) >= d.height)
        return;
    if (d.loose == loose_batch) {
        mark_once(d, d.loose_points, loose_batch);
        d.loose = 0;
    }
    d.loose_points[d.loose++] = uint32_t(y) << 16 | uint32_t(x);
}

static inline void dot_add(Dots &d, int32_t x, int32_t y, uint32_t dots)
{
    if (size_t(uint32_t(x)) >= d.width || size_t(uint32_t(y)) >= d.height)
        return;
    DotCount &slot = d.counts[size_t(y) * d.width + size_t(x)];
    const uint32_t count = uint32_t(slot);
    if (count == 0)
        d.pixels[d.dotted++] = uint32_t(y) << 16 | uint32_t(x);
    slot = DotCount(dots >= dot_full - count ? dot_full : count + dots);
}

// Whether every pixel of the rectangle on the frame is white already, so that
// more dots change nothing; only small rectangles are looked at.
static bool rect_full(const Dots &d, const PixelRect &r)
{
    const int32_t x0 = max_int(r.x0, 0), x1 = min_int(r.x1, int32_t(d.width) - 1);
    const int32_t y0 = max_int(r.y0, 0), y1 = min_int(r.y1, int32_t(d.height) - 1);
    if ((x1 - x0 + 1) * (y1 - y0 + 1) > 64)
        return false;
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x)
            if (uint32_t(d.counts[size_t(y) * d.width + size_t(x)]) < dot_full)
                return false;
    return true;
}

// Every host of keys lo .. hi - 1 at its own pixel, an address at a time.
static void dot_cells(Dots &d, const NodeView &v, uint32_t lo, uint32_t hi)
{
    const HostIndex &index = *d.index;
    for (uint32_t j = lo; j < hi;) {
        const uint32_t key = index.keys[j], end = key_run_end(index.keys, j, hi);
        dot_add(d, dot_pixel(screen_x(v, key_column(key)), v.width),
                dot_pixel(screen_y(v, key_row(key)), v.height), end - j);
        j = end;
    }
}

// Of the sixteen cell columns (or rows) from `cell`, whose first lies on a
// pixel before `far` and last on `far`, the first on `far`, 1 .. 15.
static uint32_t far_cell(const NodeView &v, bool columns, uint32_t cell, int32_t far)
{
    uint32_t low = 1, high = 15;
    while (low < high) {
        const uint32_t mid = (low + high) / 2;
        const int32_t pixel = columns ? dot_pixel(screen_x(v, cell + mid), v.width)
                                      : dot_pixel(screen_y(v, cell + mid), v.height);
        if (pixel == far)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

// The hosts of a /24 with many of them: its sixteen columns' and rows' pixels
// first, then each host's from those. Its /16's column and row of /24s must
// be ready (slash24_ready).
static void dot_cells_24(Dots &d, const NodeView &v, uint32_t lo, uint32_t hi)
{
    const HostIndex &index = *d.index;
    if (hi - lo <= 4) {
        dot_cells(d, v, lo, hi);
        return;
    }
    const uint32_t key0 = index.keys[lo] & ~0xFFu, column = key_column(key0), row = key_row(key0);
    const uint32_t c24 = column >> 4, r24 = row >> 4;
    const PixelRect r{d.columns->first[c24], d.columns->last[c24], d.rows->first[r24], d.rows->last[r24]};
    if (r.x1 - r.x0 <= 1 && r.y1 - r.y0 <= 1) {
        // Across one pixel edge at most on each axis: the first column (and
        // row) on the far side of it splits the hosts into four counts.
        const uint32_t far_column = d.columns->far[c24], far_row = d.rows->far[r24];
        // Sums rather than four counters, so that no count waits on the last
        // one's store and the loop runs on vectors.
        uint32_t right = 0, down = 0, both = 0;
        for (uint32_t j = lo; j < hi; ++j) {
            const uint32_t key = index.keys[j];
            const uint32_t is_right = (key & 15) >= far_column, is_down = (key >> 4 & 15) >= far_row;
            right += is_right;
            down += is_down;
            both += is_right & is_down;
        }
        const uint32_t quarter[4] = {hi - lo - right - down + both, right - both, down - both, both};
        for (uint32_t q = 0; q < 4; ++q)
            if (quarter[q])
                dot_add(d, q & 1 ? r.x1 : r.x0, q & 2 ? r.y1 : r.y0, quarter[q]);
        return;
    }
    int32_t xs[16], ys[16];
    for (uint32_t k = 0; k < 16; ++k) {
        xs[k] = dot_pixel(screen_x(v, column + k), v.width);
        ys[k] = dot_pixel(screen_y(v, row + k), v.height);
    }
    for (uint32_t j = lo; j < hi;) {
        const uint32_t key = index.keys[j], end = key_run_end(index.keys, j, hi);
        dot_add(d, xs[key & 15], ys[key >> 4 & 15], end - j);
        j = end;
    }
}

// The points of loose keys in exact frames, in a loop the compiler runs on
// vectors: y << 16 | x, or unseen off the frame. A dot lands inside exactly
// when its coordinate s has -1 < s < size, and then on trunc(s).
const uint32_t unseen = ~0u;

#if defined(__x86_64__)
[[gnu::target_clones("avx2", "default")]]
#endif
static void loose_points_exact(const uint32_t *keys, uint32_t n, const NodeView &v, uint32_t *points)
{
    const double step = v.step, origin_x = v.origin_x, origin_y = v.origin_y;
    const float width = float(v.width), height = float(v.height);
    for (uint32_t j = 0; j < n; ++j) {
        const float sx = float(double(key_column(keys[j])) * step + origin_x);
        const float sy = float(double(key_row(keys[j])) * step + origin_y);
        const bool on = (sx > -1) & (sx < width) & (sy > -1) & (sy < height);
        // Converted only once inside, where truncation is defined.
        const uint32_t x = uint32_t(int32_t(on ? sx : 0)), y = uint32_t(int32_t(on ? sy : 0));
        points[j] = on ? y << 16 | x : unseen;
    }
}

// Loose hosts, each a dot of its own, marked as they come: those of the rows
// the frame shows, found by halving, since pixel rows follow plane rows.
static void dot_loose_keys(Dots &d, const NodeView &v, const uint32_t *keys, uint32_t n)
{
    const auto first_row_at = [&](int32_t pixel) {
        uint32_t low = 0, high = n;
        while (low < high) {
            const uint32_t mid = low + (high - low) / 2;
            if (dot_pixel(screen_y(v, key_row(keys[mid])), v.height) < pixel)
                low = mid + 1;
            else
                high = mid;
        }
        return low;
    };
    const uint32_t from = first_row_at(0), to = first_row_at(int32_t(v.height));
    if (!v.exact) {
        for (uint32_t j = from; j < to; ++j)
            dot_loose(d, dot_pixel(screen_x(v, key_column(keys[j])), v.width),
                      dot_pixel(screen_y(v, key_row(keys[j])), v.height));
        return;
    }
    // A dot each: the on-frame points gathered without a branch, then marked.
    uint32_t points[loose_batch], seen_points[loose_batch];
    for (uint32_t at = from; at < to; at += loose_batch) {
        const uint32_t m = std::min(uint32_t(loose_batch), to - at);
        loose_points_exact(keys + at, m, v, points);
        // Into an array of their own: a store that may hit what the next
        // read takes would make each wait for the last.
        uint32_t seen = 0;
        for (uint32_t j = 0; j < m; ++j) {
            seen_points[seen] = points[j];
            seen += points[j] != unseen;
        }
        mark_once(d, seen_points, seen);
    }
}

// Every host of keys lo .. hi - 1 of one /16, whose column and row of /24s
// are ready, a /24 at a time: one inside a pixel is counted there whole.
static void dot_keys(Dots &d, const NodeView &v, uint32_t lo, uint32_t hi)
{
    const HostIndex &index = *d.index;
    for (uint32_t j = lo; j < hi;) {
        const uint32_t end = key_run_end(index.keys, j, hi, 8);
        if (end - j <= 2) {
            dot_cells(d, v, j, end);
        } else {
            const uint32_t key = index.keys[j] & ~0xFFu, column = key_column(key) >> 4, row = key_row(key) >> 4;
            const PixelRect r24{d.columns->first[column], d.columns->last[column], d.rows->first[row], d.rows->last[row]};
            if (r24.x0 == r24.x1 && r24.y0 == r24.y1)
                dot_add(d, r24.x0, r24.y0, end - j);
            else if (!rect_off(r24, v))
                dot_cells_24(d, v, j, end);
        }
        j = end;
    }
}

// Every host of keys lo .. hi - 1 of a /16 whose /24 columns start at
// `column` and rows at `row`, where none of them crosses more than one pixel
// edge each way: each host's pixel from its /24's and its side of that edge,
// no search for runs. Returns false, having done nothing, elsewhere.
static bool dot_keys_thin(Dots &d, uint32_t column, uint32_t row, uint32_t lo, uint32_t hi)
{
    const int32_t *const first_x = d.columns->first + column, *const first_y = d.rows->first + row;
    const uint8_t *const far_x = d.columns->far + column, *const far_y = d.rows->far + row;
    for (uint32_t k = 0; k < 16; ++k)
        if (far_x[k] == 0 || far_y[k] == 0)
            return false;
    const uint32_t *const keys = d.index->keys;
    for (uint32_t j = lo; j < hi; ++j) {
        const uint32_t key = keys[j], c = key >> 8 & 15, r = key >> 12 & 15;
        dot_add(d, first_x[c] + int32_t((key & 15) >= far_x[c]), first_y[r] + int32_t((key >> 4 & 15) >= far_y[r]), 1);
    }
    return true;
}

// Worked out for a /16 column at a time once a frame needs them.
void slash24_ready(Slash24Pixels &p, const NodeView &v, bool columns, uint32_t k)
{
    const uint32_t part = k >> 4;
    if (p.done[part])
        return;
    p.done[part] = true;
    int32_t *const first = p.first + (part << 4), *const last = p.last + (part << 4);
    const uint32_t cell = part << 8;
    if (v.exact) {
        // dot_pixel without branches, on vectors: a finite s clamped to
        // [-1, size] truncates to what dot_pixel gives.
        const double step = v.step, origin = columns ? v.origin_x : v.origin_y;
        const float size = float(columns ? v.width : v.height);
        const auto pixel = [size](float s) {
            const float above = s > -1.0f ? s : -1.0f;
            return int32_t(above < size ? above : size);
        };
        for (uint32_t j = 0; j < 16; ++j) {
            first[j] = pixel(float(double(cell + 16 * j) * step + origin));
            last[j] = pixel(float(double(cell + 16 * j + 15) * step + origin));
        }
    } else {
        for (uint32_t j = 0; j < 16; ++j) {
            if (columns) {
                first[j] = dot_pixel(screen_x(v, cell + 16 * j), v.width);
                last[j] = dot_pixel(screen_x(v, cell + 16 * j + 15), v.width);
            } else {
                first[j] = dot_pixel(screen_y(v, cell + 16 * j), v.height);
                last[j] = dot_pixel(screen_y(v, cell + 16 * j + 15), v.height);
            }
        }
    }
    uint8_t *const far = p.far + (part << 4);
    for (uint32_t j = 0; j < 16; ++j)
        far[j] = uint8_t(first[j] == last[j] ? 16 : last[j] - first[j] == 1 ? far_cell(v, columns, cell + 16 * j, last[j]) : 0);
}

// A /16's table and the pixels of its /24s' first and last columns and rows.
struct TableView {
    const uint16_t *table;
    const int32_t *first_x, *last_x, *first_y, *last_y; // 16 each
    PixelRect block;
};

static void table_view(const Dots &d, const NodeView &v, uint32_t block, TableView *t)
{
    t->table = host_index_table(*d.index, block);
    const uint32_t column = key_column(block << 16) >> 4, row = key_row(block << 16) >> 4;
    slash24_ready(*d.columns, v, true, column);
    slash24_ready(*d.rows, v, false, row);
    t->first_x = d.columns->first + column;
    t->last_x = d.columns->last + column;
    t->first_y = d.rows->first + row;
    t->last_y = d.rows->last + row;
    t->block = PixelRect{t->first_x[0], t->last_x[15], t->first_y[0], t->last_y[15]};
}

// The /24s of a /16 that lie inside one pixel, counted by rectangles of them
// at a time: runs of columns inside one pixel column against runs of rows
// inside one pixel row.
static void dot_table_inside(Dots &d, const TableView &t)
{
    struct Run {
        uint32_t from, to;
        int32_t pixel;
    };
    Run columns[16], rows[16];
    const auto runs = [](const int32_t *first, const int32_t *last, Run *out) {
        int32_t n = 0;
        for (uint32_t k = 0; k < 16; ++k) {
            if (first[k] != last[k])
                continue;
            if (n > 0 && out[n - 1].pixel == first[k] && out[n - 1].to + 1 == k)
                out[n - 1].to = k;
            else
                out[n++] = Run{k, k, first[k]};
        }
        return n;
    };
    const int32_t column_runs = runs(t.first_x, t.last_x, columns), row_runs = runs(t.first_y, t.last_y, rows);
    for (int32_t i = 0; i < row_runs; ++i)
        for (int32_t j = 0; j < column_runs; ++j) {
            const uint32_t dots = host_index_table_sum(t.table, rows[i].from, rows[i].to, columns[j].from, columns[j].to);
            if (dots)
                dot_add(d, columns[j].pixel, rows[i].pixel, dots);
        }
}

// Scans of contiguous keys for the /24s of a /16 that cross pixel edges,
// where no /24 crosses more than one edge each way: the common case far out,
// where /24s hold a few hosts and opening them one by one costs more than
// reading every key of their rows. A key's pixel column is its /24 column's
// first, one more from that column's far cell on; likewise its row.
// Runs of rows inside one pixel row, where a crossing /24 holds more than
// scan_hosts hosts on average, open them instead: scans would read many keys
// that opening skips (the census sample's /16s of thousands of hosts in a
// few /24s).
const uint32_t scan_hosts = 8;
// Where few /24 columns of a /16 cross edges (the start view: two or three),
// opening them is the cheaper (measured on 10M random addresses: 44 against
// 59-65 ms a frame by scans).
const uint32_t scan_crossing = 4;

// Returns false, having done nothing, where the /16 is not of that shape.
static bool dot_table_scans(Dots &d, const NodeView &v, uint32_t block, const TableView &t)
{
    const uint32_t column = key_column(block << 16) >> 4, row = key_row(block << 16) >> 4;
    const uint8_t *const far_x = d.columns->far + column, *const far_y = d.rows->far + row;
    uint32_t crossing[16], n_crossing = 0;
    for (uint32_t c = 0; c < 16; ++c) {
        if (far_x[c] == 0 || far_y[c] == 0)
            return false;
        if (c > 0 && (t.first_x[c] - t.last_x[c - 1] > 1 || t.first_y[c] - t.last_y[c - 1] > 1))
            return false; // cells a pixel wide or more
        if (far_x[c] != 16)
            crossing[n_crossing++] = c;
    }
    if (n_crossing < scan_crossing)
        return false;
    const HostIndex &index = *d.index;
    const uint32_t *const keys = index.keys;
    const uint32_t base = index.block_start[block];
    const uint16_t *const table = t.table;
    const int32_t x0 = t.block.x0;
    const uint32_t side = host_index_table_side;
    // A /24 column adds at most two pixel columns, its edge inside and the
    // one before it.
    enum { span = 34 };
    uint32_t offset[16];
    for (uint32_t c = 0; c < 16; ++c)
        offset[c] = uint32_t(t.first_x[c] - x0);
    for (uint32_t r = 0; r < 16;) {
        const int32_t y0 = t.first_y[r], y1 = t.last_y[r];
        if (y0 != y1) {
            // A crossing row, none of it counted yet: every key by its pixel.
            if (y1 >= 0 && y0 < v.height && !rect_full(d, PixelRect{t.block.x0, t.block.x1, y0, y1})) {
                uint32_t counts[2][span] = {};
                const uint32_t far_row = far_y[r];
                for (uint32_t j = base + table[r * side + 16], hi = base + table[(r + 1) * side + 16]; j < hi; ++j) {
                    const uint32_t key = keys[j], c = key >> 8 & 15;
                    ++counts[(key >> 4 & 15) >= far_row][offset[c] + ((key & 15) >= far_x[c])];
                }
                for (uint32_t down = 0; down < 2; ++down)
                    for (int32_t x = 0; x <= t.block.x1 - x0; ++x)
                        if (counts[down][x])
                            dot_add(d, x0 + x, down ? y1 : y0, counts[down][x]);
            }
            ++r;
            continue;
        }
        uint32_t end = r + 1;
        while (end < 16 && t.first_y[end] == y0 && t.last_y[end] == y0)
            ++end;
        // Rows inside one pixel row: their /24s inside a pixel are counted,
        // those of crossing columns split by their columns alone.
        if (y0 >= 0 && y0 < v.height && n_crossing > 0 && !rect_full(d, PixelRect{t.block.x0, t.block.x1, y0, y0})) {
            const uint32_t lo = base + table[r * side + 16], hi = base + table[end * side + 16];
            uint32_t right[16] = {};
            if (hi - lo <= scan_hosts * n_crossing * (end - r)) {
                // Two sets of sums, so that keys of one /24 in a row do not
                // each wait for the last one's.
                uint32_t other[16] = {};
                uint32_t j = lo;
                for (; j + 1 < hi; j += 2) {
                    const uint32_t a = keys[j], b = keys[j + 1];
                    right[a >> 8 & 15] += (a & 15) >= far_x[a >> 8 & 15];
                    other[b >> 8 & 15] += (b & 15) >= far_x[b >> 8 & 15];
                }
                if (j < hi)
                    right[keys[j] >> 8 & 15] += (keys[j] & 15) >= far_x[keys[j] >> 8 & 15];
                for (uint32_t c = 0; c < 16; ++c)
                    right[c] += other[c];
            } else {
                for (uint32_t k = 0; k < n_crossing; ++k) {
                    const uint32_t c = crossing[k];
                    for (uint32_t q = r; q < end; ++q) {
                        uint32_t qlo, qhi;
                        host_index_slash24(table, base, q, c, &qlo, &qhi);
                        for (uint32_t j = qlo; j < qhi; ++j)
                            right[c] += (keys[j] & 15) >= far_x[c];
                    }
                }
            }
            for (uint32_t k = 0; k < n_crossing; ++k) {
                const uint32_t c = crossing[k];
                const int32_t x = t.first_x[c];
                const uint32_t all = host_index_table_sum(table, r, end - 1, c, c);
                if (all > right[c])
                    dot_add(d, x, y0, all - right[c]);
                if (right[c])
                    dot_add(d, x + 1, y0, right[c]);
            }
        }
        r = end;
    }
    return true;
}

// The /24s of a /16 that cross pixel edges, host by host, unless every pixel
// they reach is white already.
static void dot_table_crossing(Dots &d, const NodeView &v, uint32_t block, bool scans)
{
    const HostIndex &index = *d.index;
    TableView t;
    table_view(d, v, block, &t);
    if (rect_full(d, t.block))
        return;
    if (scans && dot_table_scans(d, v, block, t))
        return;
    const uint32_t base = index.block_start[block];
    // A /24 crosses where its column or its row does. Of a crossing row, the
    // runs of columns on one pixel column are its only look unless its pixels
    // are all white; across one pixel edge, such a run's hosts are contiguous
    // keys that split by their rows alone. In the rows inside one pixel row
    // only the crossing columns need a look, all those rows' /24s of a column
    // at once, split by their columns alone. A /24 crossing both ways goes
    // by itself.
    const uint32_t cell_x = key_column(block << 16), cell_y = key_row(block << 16);
    const uint32_t *const keys = index.keys;
    uint32_t crossing[16], crossings = 0;
    for (uint32_t c = 0; c < 16; ++c)
        if (t.first_x[c] != t.last_x[c])
            crossing[crossings++] = c;
    const auto open = [&](uint32_t r, uint32_t c) {
        const PixelRect r24{t.first_x[c], t.last_x[c], t.first_y[r], t.last_y[r]};
        if (rect_off(r24, v))
            return;
        uint32_t lo, hi;
        host_index_slash24(t.table, base, r, c, &lo, &hi);
        if (lo < hi && !rect_full(d, r24))
            dot_cells_24(d, v, lo, hi);
    };
    const auto dot_two = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t all, uint32_t far) {
        if (all > far)
            dot_add(d, x0, y0, all - far);
        if (far)
            dot_add(d, x1, y1, far);
    };
    for (uint32_t r = 0; r < 16;) {
        const int32_t y0 = t.first_y[r], y1 = t.last_y[r];
        if (y0 != y1) {
            if (y1 >= 0 && y0 < v.height && !rect_full(d, PixelRect{t.block.x0, t.block.x1, y0, y1})) {
                const uint32_t far_row = y1 - y0 == 1 ? d.rows->far[(cell_y >> 4) + r] : 0;
                for (uint32_t c = 0; c < 16;) {
                    const int32_t x = t.first_x[c];
                    uint32_t end = c + 1;
                    if (far_row == 0 || x != t.last_x[c]) {
                        open(r, c);
                        c = end;
                        continue;
                    }
                    while (end < 16 && t.first_x[end] == x && t.last_x[end] == x)
                        ++end;
                    if (x >= 0 && x < v.width && !rect_full(d, PixelRect{x, x, y0, y1})) {
                        uint32_t lo, hi, last_lo, last_hi;
                        host_index_slash24(t.table, base, r, c, &lo, &hi);
                        host_index_slash24(t.table, base, r, end - 1, &last_lo, &last_hi);
                        uint32_t down = 0;
                        for (uint32_t j = lo; j < last_hi; ++j)
                            down += (keys[j] >> 4 & 15) >= far_row;
                        dot_two(x, y0, x, y1, last_hi - lo, down);
                    }
                    c = end;
                }
            }
            ++r;
            continue;
        }
        uint32_t end = r + 1;
        while (end < 16 && t.first_y[end] == y0 && t.last_y[end] == y0)
            ++end;
        if (y0 >= 0 && y0 < v.height)
            for (uint32_t k = 0; k < crossings; ++k) {
                const uint32_t c = crossing[k];
                const int32_t x0 = t.first_x[c], x1 = t.last_x[c];
                if (rect_full(d, PixelRect{x0, x1, y0, y0}))
                    continue;
                if (x1 - x0 != 1) {
                    for (uint32_t q = r; q < end; ++q)
                        open(q, c);
                    continue;
                }
                const uint32_t far_column = d.columns->far[(cell_x >> 4) + c];
                uint32_t all = 0, right = 0;
                for (uint32_t q = r; q < end; ++q) {
                    uint32_t lo, hi;
                    host_index_slash24(t.table, base, q, c, &lo, &hi);
                    all += hi - lo;
                    for (uint32_t j = lo; j < hi; ++j)
                        right += (keys[j] & 15) >= far_column;
                }
                dot_two(x0, y0, x1, y0, all, right);
            }
        r = end;
    }
}

void node_dots(NodePassState &state, const NodeView &v)
{
    state.replayed = state.replay_marks && state.marked_valid && node_view_same(v, state.marked_view);
    if (state.replayed) {
        primitives.mark_points(state.marked_points, nullptr, state.marked_once);
        primitives.mark_points(state.marked_points + state.marked_once, state.marked_times, state.marked_counted);
        return;
    }
    static Dots d;
    const HostIndex &index = state.index;
    d.index = &index;
    d.columns = state.columns;
    d.rows = state.rows;
    d.counts = state.dot_counts;
    d.pixels = state.dot_pixels;
    d.dotted = d.loose = 0;
    d.marked = state.marked_points;
    d.marked_once = 0;
    d.width = size_t(state.dot_width);
    d.height = size_t(state.dot_height);
    std::memset(d.columns->done, 0, sizeof d.columns->done);
    std::memset(d.rows->done, 0, sizeof d.rows->done);
    int32_t opened = 0;
    const PixelRect all = dot_rect(v, 0, 0, 65536);
    if (rect_off(all, v) || index.count == 0) {
    } else if (all.x0 == all.x1 && all.y0 == all.y1) {
        dot_add(d, all.x0, all.y0, uint32_t(index.count));
    } else {
        dot_loose_keys(d, v, index.loose_keys, index.loose_start[256]);
        for (uint32_t a = 0; a < 256; ++a) {
            const uint32_t lo = index.block_start[a << 8], hi = index.block_start[(a + 1) << 8];
            if (lo == hi)
                continue;
            const PixelRect r8 = dot_rect(v, key_column(a << 24), key_row(a << 24), 4096);
            if (rect_off(r8, v))
                continue;
            if (r8.x0 == r8.x1 && r8.y0 == r8.y1) {
                // Its loose hosts are marked already.
                const uint32_t crowded = hi - lo - (index.loose_start[a + 1] - index.loose_start[a]);
                if (crowded)
                    dot_add(d, r8.x0, r8.y0, crowded);
                continue;
            }
            for (uint32_t f = index.crowded_start[a]; f < index.crowded_start[a + 1]; ++f) {
                const uint32_t b = index.crowded[f], blo = index.block_start[b], bhi = index.block_start[b + 1];
                const uint32_t column = key_column(b << 16) >> 4, row = key_row(b << 16) >> 4;
                slash24_ready(*d.columns, v, true, column);
                slash24_ready(*d.rows, v, false, row);
                const PixelRect r16{d.columns->first[column], d.columns->last[column + 15], d.rows->first[row],
                                    d.rows->last[row + 15]};
                if (rect_off(r16, v))
                    continue;
                if (r16.x0 == r16.x1 && r16.y0 == r16.y1) {
                    dot_add(d, r16.x0, r16.y0, bhi - blo);
                } else if (index.block_table[b] < 0) {
                    if (!state.key_scans || !dot_keys_thin(d, column, row, blo, bhi))
                        dot_keys(d, v, blo, bhi);
                } else {
                    TableView t;
                    table_view(d, v, b, &t);
                    dot_table_inside(d, t);
                    state.opened[opened++] = b;
                }
            }
        }
        // Once every whole count is in, many pixels are white and the /24s
        // that reach only those need not be opened.
        for (int32_t k = 0; k < opened; ++k)
            dot_table_crossing(d, v, state.opened[k], state.key_scans);
    }

    mark_once(d, d.loose_points, d.loose);
    // The counted pixels go into the record after the loose points, a batch
    // at a time, each batch marked while it is at hand.
    enum { batch_size = 1024 };
    uint32_t *const points = d.marked + d.marked_once, *const times = state.marked_times;
    for (size_t k = 0; k < d.dotted; k += batch_size) {
        const size_t n = std::min(size_t(batch_size), d.dotted - k);
        for (size_t j = k; j < k + n; ++j) {
            const uint32_t point = d.pixels[j];
            DotCount &count = d.counts[size_t(point >> 16) * d.width + (point & 0xFFFF)];
            points[j] = point;
            times[j] = uint32_t(count);
            count = DotCount(0);
        }
        primitives.mark_points(points + k, times + k, int32_t(n));
    }
    state.marked_once = int32_t(d.marked_once);
    state.marked_counted = int32_t(d.dotted);
    state.marked_view = v;
    state.marked_valid = true;
}
