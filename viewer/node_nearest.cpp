// The nearest-host search: the host nearest the view centre, seen or not, of
// equally near hosts the highest index, and 1e20 or more never chosen.
// Blocks of the host index are searched nearest first and passed over once
// even their nearest cell is farther than the best so far. That bound is
// node_distance of the block's cell nearest the centre on each axis, which no
// host of the block can go below: each step of the distance (the
// differences, squares, sum and the rounding to float) is monotonic in the
// distance on each axis.
#include "viewer/node_internal.h"

#include <algorithm>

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

static void nearest_cells(const HostIndex &index, const NodeView &v, uint32_t lo, uint32_t hi, Nearest *n)
{
    for (uint32_t j = lo; j < hi;) {
        const uint32_t key = index.keys[j], end = key_run_end(index.keys, j, hi);
        // Hosts on one address go by index: the last is the highest.
        nearest_consider(n, node_distance(cell_centre(key_column(key)), cell_centre(key_row(key)), v.centre_x,
                                          v.centre_y),
                         index.hosts[end - 1]);
        j = end;
    }
}

struct NearBlock {
    float bound;
    uint32_t child, lo, hi; // the block's number (its /8 or /16) and its keys
};

// Blocks in the order they are searched: nearest bound first.
static void near_blocks_sort(NearBlock *blocks, int32_t count)
{
    std::sort(blocks, blocks + count, [](const NearBlock &a, const NearBlock &b) { return a.bound < b.bound; });
}

static void nearest_in_block16(const HostIndex &index, const NodeView &v, uint32_t b, Nearest *n)
{
    const uint32_t lo = index.block_start[b], hi = index.block_start[b + 1];
    if (index.block_table[b] < 0) {
        nearest_cells(index, v, lo, hi, n);
        return;
    }
    const uint16_t *table = host_index_table(index, b);
    const uint32_t column = key_column(b << 16), row = key_row(b << 16);
    NearBlock children[256];
    int32_t count = 0;
    for (uint32_t r = 0; r < 16; ++r)
        for (uint32_t c = 0; c < 16; ++c) {
            uint32_t clo, chi;
            host_index_slash24(table, lo, r, c, &clo, &chi);
            if (clo < chi)
                children[count++] = NearBlock{block_bound(v, column + 16 * c, row + 16 * r, 16), r << 4 | c, clo, chi};
        }
    near_blocks_sort(children, count);
    for (int32_t k = 0; k < count && children[k].bound <= n->best; ++k)
        nearest_cells(index, v, children[k].lo, children[k].hi, n);
}

int32_t node_nearest(const HostIndex &index, const NodeView &v)
{
    Nearest n{1e20f, -1};
    NearBlock firsts[256];
    int32_t first_count = 0;
    for (uint32_t a = 0; a < 256; ++a) {
        const uint32_t lo = index.block_start[a << 8], hi = index.block_start[(a + 1) << 8];
        if (lo < hi)
            firsts[first_count++] = NearBlock{block_bound(v, key_column(a << 24), key_row(a << 24), 4096), a, lo, hi};
    }
    near_blocks_sort(firsts, first_count);
    for (int32_t i = 0; i < first_count && firsts[i].bound <= n.best; ++i) {
        NearBlock seconds[256];
        int32_t second_count = 0;
        for (uint32_t f = index.filled_start[firsts[i].child]; f < index.filled_start[firsts[i].child + 1]; ++f) {
            const uint32_t b = index.filled[f];
            seconds[second_count++] = NearBlock{block_bound(v, key_column(b << 16), key_row(b << 16), 256), b, 0, 0};
        }
        near_blocks_sort(seconds, second_count);
        for (int32_t k = 0; k < second_count && seconds[k].bound <= n.best; ++k)
            nearest_in_block16(index, v, seconds[k].child, &n);
    }
    return n.host;
}
