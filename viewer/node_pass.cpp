// The node pass: every host's mark, and the host nearest the view centre.
#include "viewer/internal.h"
#include "viewer/viewer.h"

#include "draw/draw.h"
#include "runtime/runtime.h"

#include <bit>
#include <cmath>
#include <cstdlib>

void node_pass_prepare()
{
    // Positions are exact sums of powers of 16, the same however they are
    // reached, so working them out once changes no pixel.
    const int32_t nodes = viewer.map->nodes.count;
    const MapNode *node = viewer.map->node_data;
    viewer.node_positions = static_cast<float *>(heap_alloc(size_t(nodes) * 2 * sizeof(float)));
    for (int32_t i = 0; i < nodes; ++i)
        plane_position(node[i].address, true, &viewer.node_positions[2 * i], &viewer.node_positions[2 * i + 1]);
}

void node_pass_release()
{
    std::free(viewer.node_positions);
    viewer.node_positions = nullptr;
}

// Whether every host's screen position is exact in double this frame, as it
// mostly is: then each is the exact value rounded once to float, as the
// 64-bit arithmetic also leaves it, and no host needs a check. Positions are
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

static bool node_screen_exact(const ViewState &view, int32_t width, int32_t height)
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

// A block of hosts' arithmetic, in a loop the compiler runs on vectors (AVX2
// where the processor has it), in double, deciding what double settles:
// whether some host may be chosen (nearer: the exact distance is left to the
// scalar loop, node_distance, for the few that may), whether some host is
// seen, and, in exact frames, each dot's point (y << 16 | x, or unseen off
// the frame) or circle's centre. Other frames give each dot's point, or
// unsure where the 64-bit value could truncate to another pixel, and leave
// the circles' centres to the scalar loop (screen_coordinate).
enum { node_block = 256 };
const uint32_t unseen = ~0u, unsure = ~0u - 1;

struct NodeBlockIn {
    const float *positions; // the block's first host's x, y, ...
    int32_t count;
    double centre_x, centre_y, zoom;
    double reach; // a host may be as near as the best so far only if its double is at most this
};

struct NodeBlock {
    float screen_x[node_block], screen_y[node_block]; // circles in exact frames
    uint32_t point[node_block];                        // dots
    int32_t nearer, seen;
};

// A distance rounds to best or below only if its 64-bit value is at most
// best plus half a float step (2^-24 best, 2^-150 near 0); the double lies
// within 2^-50 of that (node_distance).
static double distance_reach(float best) { return double(best) * (1 + 0x1p-23) + 0x1p-140; }

// The float that the 64-bit arithmetic stores for a screen coordinate whose
// double is s: screen_coordinate's proof, its product bounded by
// |s| (1 + 2^-53) + half, so that a margin of 2^-50 (3 |s| + half) covers it.
static inline float settled_screen(double s, float p, float centre, float zoom, int32_t half)
{
    const double margin = (3 * std::fabs(s) + half) * 0x1p-50;
    const float low = float(s - margin), high = float(s + margin);
    return low == high ? low : screen_coordinate(p, centre, zoom, half);
}

template <bool dots, bool exact>
[[gnu::always_inline]] static inline void node_block_work(const NodeBlockIn &in, NodeBlock *out)
{
    const int32_t width = frame_buffer.width, height = frame_buffer.height;
    const double half_width = width / 2, half_height = height / 2;
    // A dot's double coordinate S and its stored float differ by less than
    // 2^-23 |S| + 2^-49 half: the float's own rounding (2^-24 |S|) and the
    // double's error (screen_coordinate: 2.01u (|P| + |S|), with |P| at most
    // |S| + half). Truncation is monotonic, so when both ends of that reach
    // truncate alike, so does the float.
    const double slack_x = half_width * 0x1p-49, slack_y = half_height * 0x1p-49;
    // A circle's centre that the margin takes in has a double within far less
    // than a pixel of it.
    const double wide_left = -101, wide_top = -101, wide_right = width + 101, wide_bottom = height + 101;
    const float margin_right = float(width + 100), margin_bottom = float(height + 100);
    const float *p = in.positions;
    int32_t nearer = 0, seen = 0;
    for (int32_t j = 0; j < in.count; ++j) {
        const double dx = double(p[2 * j]) - in.centre_x, dy = double(p[2 * j + 1]) - in.centre_y;
        nearer |= dx * dx + dy * dy <= in.reach;
        const double sx = dx * in.zoom + half_width, sy = dy * in.zoom + half_height;
        // & and |, not && and ||: no branch in the loop.
        if (exact) {
            const float fx = float(sx), fy = float(sy);
            if (dots) {
                const int32_t px = trunc_to_int(fx), py = trunc_to_int(fy);
                const int32_t on = (uint32_t(px) < uint32_t(width)) & (uint32_t(py) < uint32_t(height));
                out->point[j] = on ? uint32_t(py) << 16 | uint32_t(px) : unseen;
                seen |= on;
            } else {
                out->screen_x[j] = fx;
                out->screen_y[j] = fy;
                seen |= (fx >= -100) & (fy >= -100) & (fx < margin_right) & (fy < margin_bottom);
            }
        } else {
            if (dots) {
                const double reach_x = std::fabs(sx) * 0x1p-23 + slack_x, reach_y = std::fabs(sy) * 0x1p-23 + slack_y;
                const int32_t px = trunc_to_int(sx - reach_x), py = trunc_to_int(sy - reach_y);
                const int32_t sure_x = px == trunc_to_int(sx + reach_x), sure_y = py == trunc_to_int(sy + reach_y);
                const int32_t sure = sure_x & sure_y;
                const int32_t on = (uint32_t(px) < uint32_t(width)) & (uint32_t(py) < uint32_t(height));
                out->point[j] = !sure ? unsure : on ? uint32_t(py) << 16 | uint32_t(px) : unseen;
                seen |= on | !sure;
            } else {
                seen |= (sx >= wide_left) & (sy >= wide_top) & (sx < wide_right) & (sy < wide_bottom);
            }
        }
    }
    out->nearer = nearer;
    out->seen = seen;
}

// One copy for each kind of mark and frame, and on x86-64 for each processor
// (AVX2 or not), chosen once per block.
#if defined(__x86_64__)
#define NODE_BLOCK_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define NODE_BLOCK_CLONES
#endif
typedef void NodeBlockWork(const NodeBlockIn &in, NodeBlock *out);
#define NODE_BLOCK_VARIANT(name, dots, exact)                                                                        \
    NODE_BLOCK_CLONES static void name(const NodeBlockIn &in, NodeBlock *out) { node_block_work<dots, exact>(in, out); }
NODE_BLOCK_VARIANT(node_block_dots_exact, true, true)
NODE_BLOCK_VARIANT(node_block_circles_exact, false, true)
NODE_BLOCK_VARIANT(node_block_dots_checked, true, false)
NODE_BLOCK_VARIANT(node_block_circles_checked, false, false)
#undef NODE_BLOCK_VARIANT
#undef NODE_BLOCK_CLONES

// Every host's mark, and the host nearest the view centre, seen or not: of
// equally near hosts the highest index, as a walk downwards with a strict
// test would find. Where a host's cell is under half a pixel the marks are
// single pixels, gathered and marked in batches. Marks and circles come out
// the same in any order, so the walk goes upwards, as memory is best read,
// a block at a time: its arithmetic first, then, only where some host of the
// block could be chosen or is seen, the choices one host at a time.
void node_pass()
{
    const ViewState &view = viewer.view;
    const int32_t width = frame_buffer.width, height = frame_buffer.height;
    const int32_t half_width = width / 2, half_height = height / 2;
    // zoom / 65536 is exact, and its third rounds to float alike from any
    // format of 50 bits or more.
    const double cell = double(view.zoom) / 65536;
    const float radius = float(cell / 3);
    const bool dots = 0.5 > cell, exact = node_screen_exact(view, width, height);
    NodeBlockWork *const work = dots ? (exact ? node_block_dots_exact : node_block_dots_checked)
                                     : (exact ? node_block_circles_exact : node_block_circles_checked);
    const float margin_right = float(width + 100), margin_bottom = float(height + 100);
    float best = 1e20f;
    double reach = distance_reach(best);
    int32_t selected = -1;

    enum { batch_size = 1024 };
    NodeBlock block;
    // Hosts next to each other in the list mostly share a pixel: a run of
    // them is one point marked that many times. The run being counted is
    // kept apart from the batch, so that counting it waits on no store.
    uint32_t points[batch_size], times[batch_size];
    int32_t batched = 0;
    uint32_t last = unseen, run = 0;
    const auto add_run = [&] {
        if (batched == batch_size) {
            primitives.mark_points(points, times, batched);
            batched = 0;
        }
        points[batched] = last;
        times[batched++] = run;
    };
    const int32_t count = viewer.map->nodes.count;
    for (int32_t base = 0; base < count; base += node_block) {
        const int32_t n = count - base < node_block ? count - base : node_block;
        const float *positions = viewer.node_positions + 2 * base;
        work(NodeBlockIn{positions, n, view.centre_x, view.centre_y, view.zoom, reach}, &block);
        const int32_t nearer = block.nearer, seen = block.seen;
        if (!nearer && !seen)
            continue;
        for (int32_t j = 0; j < n; ++j) {
            const float x = positions[2 * j], y = positions[2 * j + 1];
            if (nearer) {
                const double dx = double(x) - view.centre_x, dy = double(y) - view.centre_y;
                if (dx * dx + dy * dy <= reach) {
                    // A tie goes to the later host, but 1e20 itself is never chosen.
                    const float d = node_distance(x, y, view.centre_x, view.centre_y);
                    if (best > d || (best == d && selected >= 0)) {
                        best = d;
                        reach = distance_reach(best);
                        selected = base + j;
                    }
                }
            }
            if (!seen)
                continue;
            if (!dots) {
                float sx = block.screen_x[j], sy = block.screen_y[j];
                if (!exact) {
                    // The block's doubles again: cheaper than storing them all.
                    const double bx = (double(x) - view.centre_x) * double(view.zoom) + half_width;
                    const double by = (double(y) - view.centre_y) * double(view.zoom) + half_height;
                    if (!(bx >= -101 && by >= -101 && bx < width + 101 && by < height + 101))
                        continue;
                    sx = settled_screen(bx, x, view.centre_x, view.zoom, half_width);
                    sy = settled_screen(by, y, view.centre_y, view.zoom, half_height);
                }
                if (sx >= -100 && sy >= -100 && sx < margin_right && sy < margin_bottom)
                    draw_circle(sx, sy, radius, 0x800000);
                continue;
            }
            uint32_t point = block.point[j];
            if (point == unsure) {
                const int32_t px = trunc_to_int(screen_coordinate(x, view.centre_x, view.zoom, half_width));
                const int32_t py = trunc_to_int(screen_coordinate(y, view.centre_y, view.zoom, half_height));
                point = uint32_t(px) < uint32_t(width) && uint32_t(py) < uint32_t(height)
                            ? uint32_t(py) << 16 | uint32_t(px)
                            : unseen;
            }
            if (point == unseen)
                continue;
            if (point == last) {
                ++run;
                continue;
            }
            if (run)
                add_run();
            last = point;
            run = 1;
        }
    }
    if (run)
        add_run();
    primitives.mark_points(points, times, batched);
    viewer.selected_node = selected;
}
