// What the node pass's files share inside viewer/ (and its tests): the
// pass's caches, the exact screen positions of cells (cell_screen.cpp), the
// dot counter (node_dots.cpp), the nearest-host search (node_nearest.cpp)
// and the circles (node_pass.cpp). Every piece reads the host index.
#pragma once

#include "viewer/viewer.h"

#include "mapdata/address_geometry.h"
#include "mapdata/host_index.h"
#include "draw/draw.h"
#include "runtime/runtime.h"

#include <cstddef>
#include <cstring>
#include <cstdint>

// The plane coordinate of the centre of cell column (or row) `cell`, exactly
// what plane_position gives for it: (2 cell + 1) / 2^17 fits a float.
inline float cell_centre(uint32_t cell) { return float(2 * cell + 1) * 0x1p-17f; }

// Whether every cell's screen position is exact in double for this view on
// a frame of width x height, so that the double form below needs no check.
bool screen_exact(const ViewState &view, int32_t width, int32_t height);

// The view of one frame, as the per-cell arithmetic wants it. Its integers
// are 64-bit so that the counting's 32-bit stores cannot alias them and
// make the compiler read them again after each.
struct NodeView {
    float centre_x, centre_y, zoom;
    int64_t width, height, half_width, half_height;
    // In exact frames a cell's screen coordinate is cell * step + origin in
    // double (see cell_screen.cpp for why that is the 64-bit value).
    bool exact;
    double step, origin_x, origin_y;
};

// The view for a frame of width x height pixels: once a frame.
NodeView node_view(const ViewState &view, int32_t width, int32_t height);

// The screen coordinate of the centre of cell column (or row) `cell`: what
// screen_position gives for it, 64-bit intermediates rounded to float.
inline float screen_x(const NodeView &v, uint32_t column)
{
    if (v.exact)
        return float(double(column) * v.step + v.origin_x);
    return screen_coordinate(cell_centre(column), v.centre_x, v.zoom, int32_t(v.half_width));
}
inline float screen_y(const NodeView &v, uint32_t row)
{
    if (v.exact)
        return float(double(row) * v.step + v.origin_y);
    return screen_coordinate(cell_centre(row), v.centre_y, v.zoom, int32_t(v.half_height));
}

// The pixel a dot at screen coordinate s lands on, -1 left of (or above) the
// frame and size right of (or below) it. Truncation is monotonic and so is
// this, which keeps the order of cells in the order of pixels.
inline int32_t dot_pixel(float s, int64_t size)
{
    return s <= -1 ? -1 : s >= float(size) ? int32_t(size) : trunc_to_int(s);
}

// The pixels a block's dots land on: columns x0 .. x1, rows y0 .. y1.
struct PixelRect {
    int32_t x0, x1, y0, y1;
};

inline PixelRect dot_rect(const NodeView &v, uint32_t column, uint32_t row, uint32_t span)
{
    return PixelRect{dot_pixel(screen_x(v, column), v.width), dot_pixel(screen_x(v, column + span - 1), v.width),
                     dot_pixel(screen_y(v, row), v.height), dot_pixel(screen_y(v, row + span - 1), v.height)};
}

inline bool rect_off(const PixelRect &r, const NodeView &v)
{
    return r.x1 < 0 || r.x0 >= v.width || r.y1 < 0 || r.y0 >= v.height;
}

// Whether two views put every cell on the same screen position: the same
// values, bit for bit.
inline bool node_view_same(const NodeView &a, const NodeView &b)
{
    const auto same = [](const auto &p, const auto &q) { return std::memcmp(&p, &q, sizeof p) == 0; };
    return same(a.centre_x, b.centre_x) && same(a.centre_y, b.centre_y) && same(a.zoom, b.zoom) &&
           a.width == b.width && a.height == b.height && a.half_width == b.half_width &&
           a.half_height == b.half_height && a.exact == b.exact && same(a.step, b.step) &&
           same(a.origin_x, b.origin_x) && same(a.origin_y, b.origin_y);
}

// A pixel's count of dots in a frame, 0 .. 24: a byte that is not a char, so
// that storing one tells the compiler nothing else changed.
enum class DotCount : uint8_t {};

// A frame's pixels of the first and last cells of each of the plane's 4096
// /24 columns (or rows), filled a /16 column at a time as they are needed.
// Of a /24 column crossing one pixel edge, far is its first cell (1 .. 15)
// on the last pixel; 16 for one inside a pixel, 0 for one wider.
struct Slash24Pixels {
    int32_t first[4096], last[4096];
    uint8_t far[4096];
    bool done[256];
};

// The pixels of the first and last cells of the sixteen /24 columns (or
// rows) of the /16 column (or row) holding /24 column k, worked out once a
// frame (p.done marks them; the caller clears it at the frame's start).
void slash24_ready(Slash24Pixels &p, const NodeView &v, bool columns, uint32_t k);

// The colour scale of the values layer, set once a map with values is
// prepared: a pixel's sum s (in the index's units) takes value_colour_map[0]
// where s <= 0 or s <= min, the last entry where s >= max (first of the two
// tests), else entry trunc(256 (ln s - ln min) / (ln max - ln min)), all in
// Wide. Without any positive end (every value <= 0, no range given) every
// sum takes the first entry.
constexpr int32_t value_colour_count = 256;
struct ValueScale {
    bool any;
    double min, max;  // the ends, as the legend writes them
    Wide log_min, log_span;
    int32_t unit;     // the index's value_unit
    Colour map[value_colour_count];
};
// The scale for a map of `hosts` hosts with these values (and range, where
// given), in units of 2^unit; the colour map made with it. Called once, by
// node_pass_prepare.
void value_scale_make(ValueScale *scale, const ViewerValues &values, int32_t hosts, int32_t unit);
// The colour map: dark blue-violet to yellow, of evenly rising lightness in
// OKLab, every entry visible on black. Worked out once.
void value_colour_map_make(Colour map[value_colour_count]);
// The colour of a pixel's (or an address's) sum of values.
Colour value_colour(const ValueScale &scale, __int128 sum);

// The node pass's own state: the host index, made by node_pass_prepare, and
// the per-frame room of the dot counter, allocated with it so that no frame
// allocates (but one of another size than the frame prepared for).
struct NodePassState {
    HostIndex index;
    uint32_t *opened; // work list of a frame: the /16s whose crossing /24s wait
    // Dots of a frame: a count per pixel, 0 between frames, and the pixels
    // counted, for a frame of dot_width x dot_height.
    DotCount *dot_counts;
    uint32_t *dot_pixels;
    int32_t dot_width, dot_height;
    Slash24Pixels *columns, *rows;
    // A frame's marks depend only on its view and the map, and compose with
    // whatever the frame holds: a frame of the same view as the last one
    // counted marks what that one recorded instead of counting again. Room
    // for a mark a pixel and one a loose host: first marked_once loose points
    // (marked once each), then marked_counted points with their times.
    uint32_t *marked_points, *marked_times;
    int32_t marked_once, marked_counted;
    NodeView marked_view;
    bool marked_valid; // cleared by node_dots_room: a new map or frame size
    // Cleared, every frame counts afresh: the plain path, for tests and
    // benchmarks.
    bool replay_marks = true;
    bool replayed; // whether the last node_dots replayed, for tests
    // Cleared, the /24s of a /16 that cross pixel edges are opened one by
    // one even where scans of its keys would do (dot_table_scans,
    // dot_keys_thin in node_dots.cpp): the plain path, for tests.
    bool key_scans = true;
    // The values layer, where the map came with values (index.sums set):
    // its scale, and the per-frame room of its dot sums (a sum and a
    // seen-flag a pixel, 0 between frames, for dot_width x dot_height), and
    // the last frame's dotted pixels and their colours, replayed for a frame
    // of the same view as marked_view above (valued_valid, replay_marks).
    bool valued;
    ValueScale *scale;
    __int128 *value_sums;
    uint8_t *value_seen;
    uint32_t *valued_points;
    Colour *valued_colours;
    int32_t valued_count;
    NodeView valued_view;
    bool valued_valid;
};
extern NodePassState node_pass_state;

// Every host's dot, for a view whose cells are under half a pixel and a
// frame_buffer of state's dot size: counted per pixel, marked through
// primitives.mark_points. Leaves the counts at 0. The same view as the last
// frame counted (with replay_marks set) marks that frame's record again.
void node_dots(NodePassState &state, const NodeView &v);

// Circles: every address seen drawn once, a circle of `radius` at its cell's
// centre, where that centre lies within the margin (-100 up to right and
// bottom) around the frame.
struct CircleView {
    NodeView v;
    float right, bottom; // the margin's far edges
    float radius;
};
void node_circles(const HostIndex &index, const CircleView &c);

// The walk both kinds of circles take: every run of keys of one address
// whose centre lies within the margin, in key order (a /24 at a time where
// a /16 has a table), drawn in colour(lo, hi) of the run's keys lo .. hi - 1.
// A block is seen when its cells' centres can fall inside the margin.
inline bool circle_block_seen(const CircleView &c, uint32_t column, uint32_t row, uint32_t span)
{
    return screen_x(c.v, column + span - 1) >= -100 && screen_x(c.v, column) < c.right &&
           screen_y(c.v, row + span - 1) >= -100 && screen_y(c.v, row) < c.bottom;
}
template <class ColourOf>
void circle_cells(const HostIndex &index, const CircleView &c, uint32_t lo, uint32_t hi, ColourOf colour)
{
    for (uint32_t j = lo; j < hi;) {
        const uint32_t key = index.keys[j], end = key_run_end(index.keys, j, hi);
        const float sx = screen_x(c.v, key_column(key)), sy = screen_y(c.v, key_row(key));
        if (sx >= -100 && sy >= -100 && sx < c.right && sy < c.bottom)
            draw_circle(sx, sy, c.radius, colour(j, end));
        j = end;
    }
}
template <class ColourOf> void circle_walk(const HostIndex &index, const CircleView &c, ColourOf colour)
{
    for (uint32_t a = 0; a < 256; ++a) {
        if (index.block_start[a << 8] == index.block_start[(a + 1) << 8] ||
            !circle_block_seen(c, key_column(a << 24), key_row(a << 24), 4096))
            continue;
        for (uint32_t f = index.filled_start[a]; f < index.filled_start[a + 1]; ++f) {
            const uint32_t b = index.filled[f], lo = index.block_start[b], hi = index.block_start[b + 1];
            const uint32_t column = key_column(b << 16), row = key_row(b << 16);
            if (!circle_block_seen(c, column, row, 256))
                continue;
            if (index.block_table[b] < 0) {
                circle_cells(index, c, lo, hi, colour);
                continue;
            }
            const uint16_t *table = host_index_table(index, b);
            for (uint32_t r = 0; r < 16; ++r)
                for (uint32_t k = 0; k < 16; ++k) {
                    uint32_t clo, chi;
                    host_index_slash24(table, lo, r, k, &clo, &chi);
                    if (clo < chi && circle_block_seen(c, column + 16 * k, row + 16 * r, 16))
                        circle_cells(index, c, clo, chi, colour);
                }
        }
    }
}

// The values layer's marks, for a map with values: every pixel some host's
// dot lands on, written (a plain store) in the colour of the sum of their
// values; the state's room must be for this frame's size. A frame of the
// same view as the last (with replay_marks set) writes that one's again.
void value_dots(NodePassState &state, const NodeView &v);
// Circles as node_circles draws them, each address's in the colour of the
// sum of its hosts' values, in key order (the last drawn over the others).
void value_circles(const NodePassState &state, const CircleView &c);

// The host nearest the view centre, seen or not: of equally near hosts the
// highest index; -1 where none is nearer than 1e20 (an empty map).
int32_t node_nearest(const HostIndex &index, const NodeView &v);
