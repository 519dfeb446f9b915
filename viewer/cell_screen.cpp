// The screen positions of cells as the node pass works them out, with the
// proof that its double form stores the 64-bit value: the frame's test of
// exactness and the view it hands the per-cell loops.
#include "viewer/node_internal.h"

#include <cmath>

// Whether every cell's screen position is exact in double this frame, as it
// mostly is: then each is the exact value rounded once to float, as the
// 64-bit arithmetic also leaves it, and no cell needs a check. Positions are
// multiples of 2^-17 in [0, 1) and a centre coordinate c a multiple of its
// own lowest set bit, so x - c is an integer below 2^bits times L =
// min(2^-17, lowest bit of c), with 2^bits above max(|c|, |1 - c|) / L. Its
// product with the zoom (24 bits) and the sum with half the frame are exact
// when their integers, in units of their lowest possible bit, fit 53 bits.
bool screen_exact(const ViewState &view, int32_t width, int32_t height)
{
    const int zoom_exponent = std::ilogb(view.zoom) - 23;
    const auto axis_exact = [&](float c, int32_t half) {
        const Wide unit = c == 0 ? Wide(0x1p-17) : std::fmin(Wide(0x1p-17), std::ldexp(Wide(1), float_lowest_bit(c)));
        const Wide farthest = std::fmax(std::fabs(Wide(c)), std::fabs(1 - Wide(c)));
        const int bits = std::ilogb(farthest / unit) + 1;
        const Wide product_unit = std::ldexp(unit, zoom_exponent);
        const Wide sum_unit = product_unit < 1 ? product_unit : 1;
        return bits + 24 <= 53 && (std::ldexp(product_unit, bits + 24) + half) / sum_unit <= Wide(0x1p53);
    };
    return axis_exact(view.centre_x, width / 2) && axis_exact(view.centre_y, height / 2);
}

// In exact frames a cell's screen coordinate is cell * step + origin in
// double: cell centres are (2 cell + 1) 2^-17, so the exact value is cell
// (zoom 2^-16) + (2^-17 - centre) zoom + half. The step is exact (24 bits),
// its product with a cell (16 bits) too, the origin is cell 0's own exact
// value, and their sum is exact as a double, so the one rounding of the
// addition gives it.
NodeView node_view(const ViewState &view, int32_t width, int32_t height)
{
    NodeView v{view.centre_x, view.centre_y, view.zoom, width, height, width / 2, height / 2,
               screen_exact(view, width, height), double(view.zoom) * 0x1p-16, 0, 0};
    v.origin_x = (double(cell_centre(0)) - v.centre_x) * double(v.zoom) + double(v.half_width);
    v.origin_y = (double(cell_centre(0)) - v.centre_y) * double(v.zoom) + double(v.half_height);
    return v;
}
