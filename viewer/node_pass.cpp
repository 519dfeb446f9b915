// The node pass: every host's mark, and the host nearest the view centre, at
// a cost that follows what the screen shows rather than the number of hosts.
//
// Hosts are kept in the order of the plane's nested blocks (the address with
// its octets reversed), so that every block at every level is one run of
// keys. Screen position is monotonic in plane position on each axis, so a
// block's hosts land between the pixels of its first and last cell: a block
// inside one pixel is counted there whole, one off the screen is passed over
// whole, and only blocks that cross pixel edges are opened.
#include "viewer/internal.h"
#include "viewer/viewer.h"

#include "draw/draw.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

// A /16 with at least this many hosts gets a table of its /24s' counts, so
// that a frame counts them by rectangles instead of host by host; the table
// (17 x 17 16-bit counts) then costs at most 1.2 bytes a host. Fewer than
// 65536 hosts keep the counts in 16 bits, which halves what a frame reads;
// a fuller /16 goes by its /24s, each of them found in a few steps.
enum { table_hosts = 512, table_hosts_end = 65536, table_side = 17, table_size = table_side * table_side };

// A /16 of this many hosts or fewer is not looked at as a block: its hosts
// are most likely alone on their pixels, and go by a list of their own.
enum : uint32_t { loose_hosts = 4 };

// The column (0 .. 65535) of the address cell of a key: the low nibbles of its
// octets, first octet highest. key_column(key >> 4) is the row.
static inline uint32_t key_column(uint32_t key)
{
    uint32_t x = key & 0x0F0F0F0F;
    x = (x | x >> 4) & 0x00FF00FF;
    return (x | x >> 8) & 0xFFFF;
}

static inline uint32_t tree_key(uint32_t address) { return __builtin_bswap32(address); }

// The plane coordinate of the centre of cell column (or row) cell, exactly
// what plane_position gives for it: (2 cell + 1) / 2^17 fits a float.
static inline float cell_centre(uint32_t cell) { return float(2 * cell + 1) * 0x1p-17f; }

// The keys of one /16 (and their hosts) by their low 16 bits, stably: two
// passes of a byte each, by way of the spare arrays; short runs by insertion.
static void host_tree_sort_block(uint32_t *keys, int32_t *hosts, uint32_t n, uint32_t *spare_keys,
                                 int32_t *spare_hosts)
{
    if (n < 64) {
        for (uint32_t i = 1; i < n; ++i) {
            const uint32_t key = keys[i];
            const int32_t host = hosts[i];
            uint32_t j = i;
            for (; j > 0 && keys[j - 1] > key; --j) {
                keys[j] = keys[j - 1];
                hosts[j] = hosts[j - 1];
            }
            keys[j] = key;
            hosts[j] = host;
        }
        return;
    }
    for (int shift = 0; shift < 16; shift += 8) {
        uint32_t place[257] = {};
        for (uint32_t i = 0; i < n; ++i)
            ++place[(keys[i] >> shift & 0xFF) + 1];
        for (int k = 0; k < 256; ++k)
            place[k + 1] += place[k];
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t at = place[keys[i] >> shift & 0xFF]++;
            spare_keys[at] = keys[i];
            spare_hosts[at] = hosts[i];
        }
        std::memcpy(keys, spare_keys, n * sizeof(uint32_t));
        std::memcpy(hosts, spare_hosts, n * sizeof(int32_t));
    }
}

void node_pass_prepare()
{
    HostTree &tree = viewer.tree;
    const int32_t count = viewer.map->nodes.count;
    const MapNode *node = viewer.map->node_data;
    tree.count = count;
    tree.keys = static_cast<uint32_t *>(heap_alloc(size_t(count) * sizeof(uint32_t)));
    tree.hosts = static_cast<int32_t *>(heap_alloc(size_t(count) * sizeof(int32_t)));
    tree.block_start = static_cast<uint32_t *>(heap_alloc((tree_blocks + 1) * sizeof(uint32_t)));
    tree.block_table = static_cast<int32_t *>(heap_alloc(tree_blocks * sizeof(int32_t)));
    tree.opened = static_cast<uint32_t *>(heap_alloc(tree_blocks * sizeof(uint32_t)));
    tree.filled = static_cast<uint32_t *>(heap_alloc(tree_blocks * sizeof(uint32_t)));
    tree.filled_start = static_cast<uint32_t *>(heap_alloc(257 * sizeof(uint32_t)));
    tree.crowded = static_cast<uint32_t *>(heap_alloc(tree_blocks * sizeof(uint32_t)));
    tree.crowded_start = static_cast<uint32_t *>(heap_alloc(257 * sizeof(uint32_t)));
    tree.loose_start = static_cast<uint32_t *>(heap_alloc(257 * sizeof(uint32_t)));

    // By /16, in index order (a counting sort), then each /16 by the rest of
    // its key, stably, so that hosts on one address stay in index order.
    uint32_t *const start = tree.block_start;
    std::memset(start, 0, (tree_blocks + 1) * sizeof(uint32_t));
    for (int32_t i = 0; i < count; ++i)
        ++start[(tree_key(node[i].address) >> 16) + 1];
    uint32_t largest = 0;
    for (uint32_t b = 0; b < tree_blocks; ++b) {
        largest = std::max(largest, start[b + 1]);
        start[b + 1] += start[b];
    }
    uint32_t *place = static_cast<uint32_t *>(heap_alloc(tree_blocks * sizeof(uint32_t)));
    std::memcpy(place, start, tree_blocks * sizeof(uint32_t));
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t key = tree_key(node[i].address), at = place[key >> 16]++;
        tree.keys[at] = key;
        tree.hosts[at] = i;
    }
    std::free(place);
    // The /16s are apart from each other: on a large map, sorted by several
    // threads, each over a run of them with spare room of its own.
    const auto sort_blocks = [start, largest](int64_t from, int64_t to) {
        HostTree &sorting = viewer.tree;
        uint32_t *spare_keys = static_cast<uint32_t *>(heap_alloc(size_t(largest) * sizeof(uint32_t)));
        int32_t *spare_hosts = static_cast<int32_t *>(heap_alloc(size_t(largest) * sizeof(int32_t)));
        for (uint32_t b = uint32_t(from); b < uint32_t(to); ++b)
            host_tree_sort_block(sorting.keys + start[b], sorting.hosts + start[b], start[b + 1] - start[b], spare_keys,
                                 spare_hosts);
        std::free(spare_keys);
        std::free(spare_hosts);
    };
    prepare_on_threads(prepare_workers(count), tree_blocks, sort_blocks);
    int32_t tables = 0;
    for (uint32_t b = 0; b < tree_blocks; ++b) {
        const uint32_t hosts = start[b + 1] - start[b];
        tree.block_table[b] = hosts >= table_hosts && hosts < table_hosts_end ? tables++ : -1;
    }
    uint32_t filled = 0, crowded = 0;
    for (uint32_t b = 0; b < tree_blocks; ++b) {
        if (b % 256 == 0) {
            tree.filled_start[b / 256] = filled;
            tree.crowded_start[b / 256] = crowded;
        }
        if (start[b] < start[b + 1])
            tree.filled[filled++] = b;
        if (start[b + 1] - start[b] > loose_hosts)
            tree.crowded[crowded++] = b;
    }
    tree.filled_start[256] = filled;
    tree.crowded_start[256] = crowded;

    // The hosts of /16s that hold only a few, apart, /8 by /8.
    uint32_t loose = 0;
    for (uint32_t b = 0; b < tree_blocks; ++b)
        loose += start[b + 1] - start[b] <= loose_hosts ? start[b + 1] - start[b] : 0;
    tree.loose_keys = static_cast<uint32_t *>(heap_alloc((size_t(loose) + 1) * sizeof(uint32_t)));
    loose = 0;
    for (uint32_t b = 0; b < tree_blocks; ++b) {
        if (b % 256 == 0)
            tree.loose_start[b / 256] = loose;
        if (start[b + 1] - start[b] <= loose_hosts)
            for (uint32_t j = start[b]; j < start[b + 1]; ++j)
                tree.loose_keys[loose++] = tree.keys[j];
    }
    tree.loose_start[256] = loose;
    // Marked in the order of the plane's rows, then columns: the frame is then
    // written row after row, and the rows a frame shows are one range.
    const auto raster = [](uint32_t key) { return key_column(key >> 4) << 16 | key_column(key); };
    std::sort(tree.loose_keys, tree.loose_keys + loose,
              [&](uint32_t p, uint32_t q) { return raster(p) < raster(q); });

    // Each table: hosts of the /24s (third octet r << 4 | c) with row below i
    // and column below j at i * 17 + j.
    tree.tables = static_cast<uint16_t *>(heap_alloc(size_t(tables) * table_size * sizeof(uint16_t)));
    for (uint32_t b = 0; b < tree_blocks; ++b) {
        if (tree.block_table[b] < 0)
            continue;
        uint16_t *table = tree.tables + size_t(tree.block_table[b]) * table_size;
        std::memset(table, 0, table_size * sizeof(uint16_t));
        for (uint32_t j = start[b]; j < start[b + 1]; ++j) {
            const uint32_t octet = tree.keys[j] >> 8 & 0xFF;
            ++table[((octet >> 4) + 1) * table_side + (octet & 15) + 1];
        }
        for (int i = 1; i < table_side; ++i)
            for (int j = 1; j < table_side; ++j)
                table[i * table_side + j] = uint16_t(table[i * table_side + j] + table[(i - 1) * table_side + j] +
                                                     table[i * table_side + j - 1] - table[(i - 1) * table_side + j - 1]);
    }

    const size_t pixels = size_t(max_int(frame_buffer.width, 0)) * size_t(max_int(frame_buffer.height, 0));
    tree.dot_width = frame_buffer.width;
    tree.dot_height = frame_buffer.height;
    tree.dot_counts = static_cast<DotCount *>(heap_alloc((pixels + 1) * sizeof(DotCount)));
    std::memset(tree.dot_counts, 0, (pixels + 1) * sizeof(DotCount));
    tree.dot_pixels = static_cast<uint32_t *>(heap_alloc((pixels + 1) * sizeof(uint32_t)));
    tree.columns = static_cast<Slash24Pixels *>(heap_alloc(sizeof(Slash24Pixels)));
    tree.rows = static_cast<Slash24Pixels *>(heap_alloc(sizeof(Slash24Pixels)));
}

void node_pass_release()
{
    HostTree &tree = viewer.tree;
    for (void *block : {static_cast<void *>(tree.keys), static_cast<void *>(tree.hosts),
                        static_cast<void *>(tree.block_start), static_cast<void *>(tree.block_table),
                        static_cast<void *>(tree.tables), static_cast<void *>(tree.opened),
                        static_cast<void *>(tree.filled), static_cast<void *>(tree.filled_start),
                        static_cast<void *>(tree.crowded), static_cast<void *>(tree.crowded_start),
                        static_cast<void *>(tree.loose_keys), static_cast<void *>(tree.loose_start),
                        static_cast<void *>(tree.dot_counts), static_cast<void *>(tree.dot_pixels),
                        static_cast<void *>(tree.columns), static_cast<void *>(tree.rows)})
        std::free(block);
    tree = HostTree{};
}

// The end of the run of keys that starts at j, before hi, whose keys agree
// with the first above the lowest `shift` bits (0: equal keys; 8: one /24):
// most runs are short; a long one is found by doubling steps, then halving.
static inline uint32_t run_end(const uint32_t *keys, uint32_t j, uint32_t hi, int shift = 0)
{
    const uint32_t prefix = keys[j] >> shift;
    if (j + 1 == hi || keys[j + 1] >> shift != prefix)
        return j + 1;
    uint32_t low = j + 1, step = 1;
    while (hi - low > step && keys[low + step] >> shift == prefix) {
        low += step;
        step *= 2;
    }
    const uint32_t top = hi - low > step ? low + step : hi;
    const uint32_t last = (prefix << shift) | ((1u << shift) - 1);
    return uint32_t(std::upper_bound(keys + low + 1, keys + top, last) - keys);
}

// Whether every cell's screen position is exact in double this frame, as it
// mostly is: then each is the exact value rounded once to float, as the
// 64-bit arithmetic also leaves it, and no cell needs a check. Positions are
// multiples of 2^-17 in [0, 1) and a centre coordinate c a multiple of its
// own lowest set bit, so x - c is an integer below 2^bits times L =
// min(2^-17, lowest bit of c), with 2^bits above max(|c|, |1 - c|) / L. Its
// product with the zoom (24 bits) and the sum with half the frame are exact
// when their integers, in units of their lowest possible bit, fit 53 bits.
// The value of a nonzero finite float's lowest set bit.
static Wide lowest_bit(float c)
{
    const uint32_t bits = std::bit_cast<uint32_t>(c);
    const int exponent = int(bits >> 23 & 0xFF);
    const uint32_t mantissa = (bits & 0x7FFFFF) | (exponent ? 0x800000u : 0);
    return std::ldexp(Wide(1), (exponent ? exponent : 1) - 150 + std::countr_zero(mantissa));
}

static bool screen_exact(const ViewState &view, int32_t width, int32_t height)
{
    const int zoom_exponent = std::ilogb(view.zoom) - 23;
    const auto axis_exact = [&](float c, int32_t half) {
        const Wide unit = c == 0 ? 0x1p-17L : std::fmin(0x1p-17L, lowest_bit(c));
        const Wide farthest = std::fmax(std::fabs(Wide(c)), std::fabs(1 - Wide(c)));
        const int bits = std::ilogb(farthest / unit) + 1;
        const Wide product_unit = std::ldexp(unit, zoom_exponent);
        const Wide sum_unit = product_unit < 1 ? product_unit : 1;
        return bits + 24 <= 53 && (std::ldexp(product_unit, bits + 24) + half) / sum_unit <= 0x1p53L;
    };
    return axis_exact(view.centre_x, width / 2) && axis_exact(view.centre_y, height / 2);
}

// The view of this frame, as the per-cell arithmetic wants it.
// Its integers are 64-bit so that the counting's 32-bit stores cannot alias
// them and make the compiler read them again after each.
struct NodeView {
    float centre_x, centre_y, zoom;
    int64_t width, height, half_width, half_height;
    // In exact frames a cell's screen coordinate is cell * step + origin in
    // double: cell centres are (2 cell + 1) 2^-17, so the exact value is
    // cell (zoom 2^-16) + (2^-17 - centre) zoom + half. The step is exact (24
    // bits), its product with a cell (16 bits) too, the origin is cell 0's
    // own exact value, and their sum is exact as a double, so the one
    // rounding of the addition gives it.
    bool exact;
    double step, origin_x, origin_y;
};

static NodeView node_view()
{
    const ViewState &view = viewer.view;
    const int32_t width = frame_buffer.width, height = frame_buffer.height;
    NodeView v{view.centre_x, view.centre_y, view.zoom, width, height, width / 2, height / 2,
               screen_exact(view, width, height), double(view.zoom) * 0x1p-16, 0, 0};
    v.origin_x = (double(cell_centre(0)) - v.centre_x) * double(v.zoom) + double(v.half_width);
    v.origin_y = (double(cell_centre(0)) - v.centre_y) * double(v.zoom) + double(v.half_height);
    return v;
}

static inline float screen_x(const NodeView &v, uint32_t column)
{
    if (v.exact)
        return float(double(column) * v.step + v.origin_x);
    return screen_coordinate(cell_centre(column), v.centre_x, v.zoom, int32_t(v.half_width));
}
static inline float screen_y(const NodeView &v, uint32_t row)
{
    if (v.exact)
        return float(double(row) * v.step + v.origin_y);
    return screen_coordinate(cell_centre(row), v.centre_y, v.zoom, int32_t(v.half_height));
}

// The pixel a dot at screen coordinate s lands on, -1 left of (or above) the
// frame and size right of (or below) it. Truncation is monotonic and so is
// this, which keeps the order of cells in the order of pixels.
static inline int32_t dot_pixel(float s, int64_t size)
{
    return s <= -1 ? -1 : s >= float(size) ? int32_t(size) : trunc_to_int(s);
}

// The pixels a block's dots land on: columns x0 .. x1, rows y0 .. y1.
struct PixelRect {
    int32_t x0, x1, y0, y1;
};

static inline PixelRect dot_rect(const NodeView &v, uint32_t column, uint32_t row, uint32_t span)
{
    return PixelRect{dot_pixel(screen_x(v, column), v.width), dot_pixel(screen_x(v, column + span - 1), v.width),
                     dot_pixel(screen_y(v, row), v.height), dot_pixel(screen_y(v, row + span - 1), v.height)};
}

static inline bool rect_off(const PixelRect &r, const NodeView &v)
{
    return r.x1 < 0 || r.x0 >= v.width || r.y1 < 0 || r.y0 >= v.height;
}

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
    const HostTree *tree;
    DotCount *counts;
    uint32_t *pixels;
    size_t dotted;
    size_t width, height;
    size_t loose;
    uint32_t loose_points[loose_batch]; // each marked once
};

static inline void dot_loose(Dots &d, int32_t x, int32_t y)
{
    if (size_t(uint32_t(x)) >= d.width || size_t(uint32_t(y)) >= d.height)
        return;
    if (d.loose == loose_batch) {
        primitives.mark_points(d.loose_points, nullptr, loose_batch);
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
    const HostTree &tree = *d.tree;
    for (uint32_t j = lo; j < hi;) {
        const uint32_t key = tree.keys[j], end = run_end(tree.keys, j, hi);
        dot_add(d, dot_pixel(screen_x(v, key_column(key)), v.width),
                dot_pixel(screen_y(v, key_column(key >> 4)), v.height), end - j);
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
// first, then each host's from those.
static void dot_cells_24(Dots &d, const NodeView &v, uint32_t lo, uint32_t hi)
{
    const HostTree &tree = *d.tree;
    if (hi - lo <= 4) {
        dot_cells(d, v, lo, hi);
        return;
    }
    const uint32_t key0 = tree.keys[lo] & ~0xFFu, column = key_column(key0), row = key_column(key0 >> 4);
    const PixelRect r = dot_rect(v, column, row, 16);
    if (r.x1 - r.x0 <= 1 && r.y1 - r.y0 <= 1) {
        // Across one pixel edge at most on each axis: the first column (and
        // row) on the far side of it splits the hosts into four counts.
        const uint32_t far_column = r.x0 == r.x1 ? 16 : far_cell(v, true, column, r.x1);
        const uint32_t far_row = r.y0 == r.y1 ? 16 : far_cell(v, false, row, r.y1);
        // Sums rather than four counters, so that no count waits on the last
        // one's store and the loop runs on vectors.
        uint32_t right = 0, down = 0, both = 0;
        for (uint32_t j = lo; j < hi; ++j) {
            const uint32_t key = tree.keys[j];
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
        const uint32_t key = tree.keys[j], end = run_end(tree.keys, j, hi);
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
        const float sy = float(double(key_column(keys[j] >> 4)) * step + origin_y);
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
            if (dot_pixel(screen_y(v, key_column(keys[mid] >> 4)), v.height) < pixel)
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
                      dot_pixel(screen_y(v, key_column(keys[j] >> 4)), v.height));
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
        primitives.mark_points(seen_points, nullptr, int32_t(seen));
    }
}

// Every host of keys lo .. hi - 1, a /24 at a time: one inside a pixel is
// counted there whole.
static void dot_keys(Dots &d, const NodeView &v, uint32_t lo, uint32_t hi)
{
    const HostTree &tree = *d.tree;
    for (uint32_t j = lo; j < hi;) {
        const uint32_t end = run_end(tree.keys, j, hi, 8);
        if (end - j <= 2) {
            dot_cells(d, v, j, end);
        } else {
            const uint32_t key = tree.keys[j] & ~0xFFu;
            const PixelRect r24 = dot_rect(v, key_column(key), key_column(key >> 4), 16);
            if (r24.x0 == r24.x1 && r24.y0 == r24.y1)
                dot_add(d, r24.x0, r24.y0, end - j);
            else if (!rect_off(r24, v))
                dot_cells_24(d, v, j, end);
        }
        j = end;
    }
}

// The pixels of the first and last cells of every /24 column of the plane (or
// row), worked out for a /16 column at a time once a frame needs them.
static void slash24_ready(Slash24Pixels &p, const NodeView &v, bool columns, uint32_t k)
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
        return;
    }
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

// A /16's table and the pixels of its /24s' first and last columns and rows.
struct TableView {
    const uint16_t *table;
    const int32_t *first_x, *last_x, *first_y, *last_y; // 16 each
    PixelRect block;
};

static void table_view(const Dots &d, const NodeView &v, uint32_t block, TableView *t)
{
    const HostTree &tree = *d.tree;
    t->table = tree.tables + size_t(tree.block_table[block]) * table_size;
    const uint32_t column = key_column(block << 16) >> 4, row = key_column(block << 12) >> 4;
    slash24_ready(*tree.columns, v, true, column);
    slash24_ready(*tree.rows, v, false, row);
    t->first_x = tree.columns->first + column;
    t->last_x = tree.columns->last + column;
    t->first_y = tree.rows->first + row;
    t->last_y = tree.rows->last + row;
    t->block = PixelRect{t->first_x[0], t->last_x[15], t->first_y[0], t->last_y[15]};
}

// Hosts of the /24s in rows r0 .. r1 and columns c0 .. c1 of a table.
static inline uint32_t table_sum(const uint16_t *table, uint32_t r0, uint32_t r1, uint32_t c0, uint32_t c1)
{
    return uint32_t(table[(r1 + 1) * table_side + c1 + 1] - table[r0 * table_side + c1 + 1] -
                    table[(r1 + 1) * table_side + c0] + table[r0 * table_side + c0]);
}

// The keys of the /24 at row r, column c of a /16 whose keys start at base:
// the /24s go row by row.
static inline void table_child(const uint16_t *table, uint32_t base, uint32_t r, uint32_t c, uint32_t *lo, uint32_t *hi)
{
    *lo = base + uint32_t(table[r * table_side + 16] + table[(r + 1) * table_side + c] - table[r * table_side + c]);
    *hi = base + uint32_t(table[r * table_side + 16] + table[(r + 1) * table_side + c + 1] - table[r * table_side + c + 1]);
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
            const uint32_t dots = table_sum(t.table, rows[i].from, rows[i].to, columns[j].from, columns[j].to);
            if (dots)
                dot_add(d, columns[j].pixel, rows[i].pixel, dots);
        }
}

// The /24s of a /16 that cross pixel edges, host by host, unless every pixel
// they reach is white already.
static void dot_table_crossing(Dots &d, const NodeView &v, uint32_t block)
{
    const HostTree &tree = *d.tree;
    TableView t;
    table_view(d, v, block, &t);
    if (rect_full(d, t.block))
        return;
    const uint32_t base = tree.block_start[block];
    // A /24 crosses where its column or its row does. Of a crossing row, the
    // runs of columns on one pixel column are its only look unless its pixels
    // are all white; across one pixel edge, such a run's hosts are contiguous
    // keys that split by their rows alone. In the rows inside one pixel row
    // only the crossing columns need a look, all those rows' /24s of a column
    // at once, split by their columns alone. A /24 crossing both ways goes
    // by itself.
    const uint32_t cell_x = key_column(block << 16), cell_y = key_column(block << 12);
    const uint32_t *const keys = tree.keys;
    uint32_t crossing[16], crossings = 0;
    for (uint32_t c = 0; c < 16; ++c)
        if (t.first_x[c] != t.last_x[c])
            crossing[crossings++] = c;
    const auto open = [&](uint32_t r, uint32_t c) {
        const PixelRect r24{t.first_x[c], t.last_x[c], t.first_y[r], t.last_y[r]};
        if (rect_off(r24, v))
            return;
        uint32_t lo, hi;
        table_child(t.table, base, r, c, &lo, &hi);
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
                const uint32_t far_row = y1 - y0 == 1 ? far_cell(v, false, cell_y + 16 * r, y1) : 0;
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
                        table_child(t.table, base, r, c, &lo, &hi);
                        table_child(t.table, base, r, end - 1, &last_lo, &last_hi);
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
                const uint32_t far_column = far_cell(v, true, cell_x + 16 * c, x1);
                uint32_t all = 0, right = 0;
                for (uint32_t q = r; q < end; ++q) {
                    uint32_t lo, hi;
                    table_child(t.table, base, q, c, &lo, &hi);
                    all += hi - lo;
                    for (uint32_t j = lo; j < hi; ++j)
                        right += (keys[j] & 15) >= far_column;
                }
                dot_two(x0, y0, x1, y0, all, right);
            }
        r = end;
    }
}

static void node_dots(HostTree &tree, const NodeView &v)
{
    static Dots d;
    d.tree = &tree;
    d.counts = tree.dot_counts;
    d.pixels = tree.dot_pixels;
    d.dotted = d.loose = 0;
    d.width = size_t(tree.dot_width);
    d.height = size_t(tree.dot_height);
    std::memset(tree.columns->done, 0, sizeof tree.columns->done);
    std::memset(tree.rows->done, 0, sizeof tree.rows->done);
    int32_t opened = 0;
    const PixelRect all = dot_rect(v, 0, 0, 65536);
    if (rect_off(all, v) || tree.count == 0) {
    } else if (all.x0 == all.x1 && all.y0 == all.y1) {
        dot_add(d, all.x0, all.y0, uint32_t(tree.count));
    } else {
        dot_loose_keys(d, v, tree.loose_keys, tree.loose_start[256]);
        for (uint32_t a = 0; a < 256; ++a) {
            const uint32_t lo = tree.block_start[a << 8], hi = tree.block_start[(a + 1) << 8];
            if (lo == hi)
                continue;
            const PixelRect r8 = dot_rect(v, key_column(a << 24), key_column(a << 20), 4096);
            if (rect_off(r8, v))
                continue;
            if (r8.x0 == r8.x1 && r8.y0 == r8.y1) {
                // Its loose hosts are marked already.
                const uint32_t crowded = hi - lo - (tree.loose_start[a + 1] - tree.loose_start[a]);
                if (crowded)
                    dot_add(d, r8.x0, r8.y0, crowded);
                continue;
            }
            for (uint32_t f = tree.crowded_start[a]; f < tree.crowded_start[a + 1]; ++f) {
                const uint32_t b = tree.crowded[f], blo = tree.block_start[b], bhi = tree.block_start[b + 1];
                const uint32_t column = key_column(b << 16) >> 4, row = key_column(b << 12) >> 4;
                slash24_ready(*tree.columns, v, true, column);
                slash24_ready(*tree.rows, v, false, row);
                const PixelRect r16{tree.columns->first[column], tree.columns->last[column + 15],
                                    tree.rows->first[row], tree.rows->last[row + 15]};
                if (rect_off(r16, v))
                    continue;
                if (r16.x0 == r16.x1 && r16.y0 == r16.y1) {
                    dot_add(d, r16.x0, r16.y0, bhi - blo);
                } else if (tree.block_table[b] < 0) {
                    dot_keys(d, v, blo, bhi);
                } else {
                    TableView t;
                    table_view(d, v, b, &t);
                    dot_table_inside(d, t);
                    tree.opened[opened++] = b;
                }
            }
        }
        // Once every whole count is in, many pixels are white and the /24s
        // that reach only those need not be opened.
        for (int32_t k = 0; k < opened; ++k)
            dot_table_crossing(d, v, tree.opened[k]);
    }

    primitives.mark_points(d.loose_points, nullptr, int32_t(d.loose));
    enum { batch_size = 1024 };
    uint32_t points[batch_size], times[batch_size];
    for (size_t k = 0; k < d.dotted; k += batch_size) {
        const int32_t n = int32_t(std::min(size_t(batch_size), d.dotted - k));
        for (int32_t j = 0; j < n; ++j) {
            const uint32_t point = d.pixels[k + size_t(j)];
            DotCount &count = d.counts[size_t(point >> 16) * d.width + (point & 0xFFFF)];
            points[j] = point;
            times[j] = uint32_t(count);
            count = DotCount(0);
        }
        primitives.mark_points(points, times, n);
    }
}

// Circles: every circle is drawn in one colour with plain stores, so hosts on
// one address draw the same pixels and each address seen is drawn once, in
// any order. A block is seen when its cells' centres can fall inside the
// margin around the frame.
struct CircleView {
    NodeView v;
    float right, bottom; // the margin's far edges
    float radius;
};

static inline bool circle_block_seen(const CircleView &c, uint32_t column, uint32_t row, uint32_t span)
{
    return screen_x(c.v, column + span - 1) >= -100 && screen_x(c.v, column) < c.right &&
           screen_y(c.v, row + span - 1) >= -100 && screen_y(c.v, row) < c.bottom;
}

static void circle_cells(const HostTree &tree, const CircleView &c, uint32_t lo, uint32_t hi)
{
    for (uint32_t j = lo; j < hi; j = run_end(tree.keys, j, hi)) {
        const uint32_t key = tree.keys[j];
        const float sx = screen_x(c.v, key_column(key)), sy = screen_y(c.v, key_column(key >> 4));
        if (sx >= -100 && sy >= -100 && sx < c.right && sy < c.bottom)
            draw_circle(sx, sy, c.radius, 0x800000);
    }
}

static void node_circles(const HostTree &tree, const CircleView &c)
{
    for (uint32_t a = 0; a < 256; ++a) {
        if (tree.block_start[a << 8] == tree.block_start[(a + 1) << 8] ||
            !circle_block_seen(c, key_column(a << 24), key_column(a << 20), 4096))
            continue;
        for (uint32_t f = tree.filled_start[a]; f < tree.filled_start[a + 1]; ++f) {
            const uint32_t b = tree.filled[f], lo = tree.block_start[b], hi = tree.block_start[b + 1];
            const uint32_t column = key_column(b << 16), row = key_column(b << 12);
            if (!circle_block_seen(c, column, row, 256))
                continue;
            if (tree.block_table[b] < 0) {
                circle_cells(tree, c, lo, hi);
                continue;
            }
            const uint16_t *table = tree.tables + size_t(tree.block_table[b]) * table_size;
            for (uint32_t r = 0; r < 16; ++r)
                for (uint32_t k = 0; k < 16; ++k) {
                    uint32_t clo, chi;
                    table_child(table, lo, r, k, &clo, &chi);
                    if (clo < chi && circle_block_seen(c, column + 16 * k, row + 16 * r, 16))
                        circle_cells(tree, c, clo, chi);
                }
        }
    }
}

// The host nearest the view centre, seen or not: of equally near hosts the
// highest index, and 1e20 or more is never chosen. Blocks are searched
// nearest first and passed over once even their nearest cell is farther than
// the best so far. That bound is node_distance of the block's cell nearest
// the centre on each axis, which no host of the block can go below: each step
// of the distance (the differences, squares, sum and the rounding to float)
// is monotonic in the distance on each axis.
struct Nearest {
    float best;
    int32_t host;
};

static inline void nearest_consider(Nearest *n, float d, int32_t host)
{
    if (d < n->best || (d == n->best && n->host >= 0 && host > n->host)) {
        n->best = d;
        n->host = host;
    }
}

static inline float clamp_float(float value, float low, float high) { return value < low ? low : value > high ? high : value; }

static float block_bound(const NodeView &v, uint32_t column, uint32_t row, uint32_t span)
{
    const float x = clamp_float(v.centre_x, cell_centre(column), cell_centre(column + span - 1));
    const float y = clamp_float(v.centre_y, cell_centre(row), cell_centre(row + span - 1));
    return node_distance(x, y, v.centre_x, v.centre_y);
}

static void nearest_cells(const HostTree &tree, const NodeView &v, uint32_t lo, uint32_t hi, Nearest *n)
{
    for (uint32_t j = lo; j < hi;) {
        const uint32_t key = tree.keys[j], end = run_end(tree.keys, j, hi);
        // Hosts on one address go by index: the last is the highest.
        nearest_consider(n, node_distance(cell_centre(key_column(key)), cell_centre(key_column(key >> 4)), v.centre_x,
                                          v.centre_y),
                         tree.hosts[end - 1]);
        j = end;
    }
}

struct NearBlock {
    float bound;
    uint32_t child, lo, hi;
};

// The children of a block that hold hosts, nearest bound first.
static int32_t near_blocks(NearBlock *out, int32_t count)
{
    std::sort(out, out + count, [](const NearBlock &a, const NearBlock &b) { return a.bound < b.bound; });
    return count;
}

static void nearest_in_block16(const HostTree &tree, const NodeView &v, uint32_t b, Nearest *n)
{
    const uint32_t lo = tree.block_start[b], hi = tree.block_start[b + 1];
    if (tree.block_table[b] < 0) {
        nearest_cells(tree, v, lo, hi, n);
        return;
    }
    const uint16_t *table = tree.tables + size_t(tree.block_table[b]) * table_size;
    const uint32_t column = key_column(b << 16), row = key_column(b << 12);
    NearBlock children[256];
    int32_t count = 0;
    for (uint32_t r = 0; r < 16; ++r)
        for (uint32_t c = 0; c < 16; ++c) {
            uint32_t clo, chi;
            table_child(table, lo, r, c, &clo, &chi);
            if (clo < chi)
                children[count++] = NearBlock{block_bound(v, column + 16 * c, row + 16 * r, 16), r << 4 | c, clo, chi};
        }
    near_blocks(children, count);
    for (int32_t k = 0; k < count && children[k].bound <= n->best; ++k)
        nearest_cells(tree, v, children[k].lo, children[k].hi, n);
}

static int32_t node_nearest(const HostTree &tree, const NodeView &v)
{
    Nearest n{1e20f, -1};
    NearBlock firsts[256];
    int32_t first_count = 0;
    for (uint32_t a = 0; a < 256; ++a) {
        const uint32_t lo = tree.block_start[a << 8], hi = tree.block_start[(a + 1) << 8];
        if (lo < hi)
            firsts[first_count++] = NearBlock{block_bound(v, key_column(a << 24), key_column(a << 20), 4096), a, lo, hi};
    }
    near_blocks(firsts, first_count);
    for (int32_t i = 0; i < first_count && firsts[i].bound <= n.best; ++i) {
        NearBlock seconds[256];
        int32_t second_count = 0;
        for (uint32_t f = tree.filled_start[firsts[i].child]; f < tree.filled_start[firsts[i].child + 1]; ++f) {
            const uint32_t b = tree.filled[f];
            seconds[second_count++] = NearBlock{block_bound(v, key_column(b << 16), key_column(b << 12), 256), b, 0, 0};
        }
        near_blocks(seconds, second_count);
        for (int32_t k = 0; k < second_count && seconds[k].bound <= n.best; ++k)
            nearest_in_block16(tree, v, seconds[k].child, &n);
    }
    return n.host;
}

// Where a host's cell is under half a pixel its mark is a dot, else a circle
// of a third of the cell, drawn while its centre lies within 100 pixels of
// the frame.
void node_pass()
{
    HostTree &tree = viewer.tree;
    const NodeView v = node_view();
    // zoom / 65536 is exact, and its third rounds to float alike from any
    // format of 50 bits or more.
    const double cell = double(v.zoom) / 65536;
    if (0.5 > cell) {
        if (tree.dot_width == v.width && tree.dot_height == v.height) {
            node_dots(tree, v);
        } else {
            // A frame of another size than the one prepared for: counted
            // again for it, outside the viewer's fixed frame.
            std::free(tree.dot_counts);
            std::free(tree.dot_pixels);
            const size_t pixels = size_t(std::max<int64_t>(v.width, 0)) * size_t(std::max<int64_t>(v.height, 0));
            tree.dot_width = int32_t(v.width);
            tree.dot_height = int32_t(v.height);
            tree.dot_counts = static_cast<DotCount *>(heap_alloc((pixels + 1) * sizeof(DotCount)));
            std::memset(tree.dot_counts, 0, (pixels + 1) * sizeof(DotCount));
            tree.dot_pixels = static_cast<uint32_t *>(heap_alloc((pixels + 1) * sizeof(uint32_t)));
            node_dots(tree, v);
        }
    } else {
        node_circles(tree, CircleView{v, float(v.width + 100), float(v.height + 100), float(cell / 3)});
    }
    viewer.selected_node = tree.count ? node_nearest(tree, v) : -1;
}
