// The address plane and the camera. Every intermediate carries a 64-bit
// mantissa (Wide) and is rounded to its 32-bit field on store; the
// constants are doubles, as written.
#include "viewer/viewer.h"

#include "mapdata/address_geometry.h"
#include "runtime/runtime.h"
#include "runtime/wide.h"

#include <cmath>
#include <limits>

ViewState view_start(int32_t height)
{
    return ViewState{0.5f, 0.5f, float(0.9 * Wide(height)), 1.0f, 0.0f, 0.0f};
}

void plane_position(uint32_t address, bool centred, float *x, float *y)
{
    // A cell is 2^-16 wide: column / 2^16, or (2 column + 1) / 2^17 for its
    // centre, fits a float's 24 bits, so plain float is the 64-bit result.
    const uint32_t column = address_column(address), row = address_row(address);
    *x = centred ? float(2 * column + 1) * 0x1p-17f : float(column) * 0x1p-16f;
    *y = centred ? float(2 * row + 1) * 0x1p-17f : float(row) * 0x1p-16f;
}

void screen_position(const ViewState &view, int32_t width, int32_t height, float x, float y, float *sx, float *sy)
{
    *sx = float((Wide(x) - view.centre_x) * view.zoom + width / 2);
    *sy = float((Wide(y) - view.centre_y) * view.zoom + height / 2);
}

// A camera value as stored: rounded, and only where that would make it
// infinite, the largest finite float of its sign instead. An infinite centre
// or pan never comes back (infinity minus anything is infinity or NaN); a
// finite one does. Every finite result is left as rounded, so the camera
// moves exactly as the unbounded arithmetic wherever that stays finite (and
// its zoom normal, below).
static float store_finite(Wide value)
{
    const float stored = float(value);
    return std::isinf(stored) ? std::copysign(std::numeric_limits<float>::max(), stored) : stored;
}

// The zoom as stored: finite as above, and where it would round below the
// normal floats, the smallest normal. Below it the zoom loses relative
// precision: zooming out ends at 5 * 2^-149, which the settled factors of
// both buttons (just above 0.9, just below 1.1) round back to itself, so a
// view zoomed out that far would stay there for good, and any push would be
// infinite. A normal zoom moves by every factor the buttons give. Only
// zooms below 2^-126 (about 1.2e-38) change: the whole plane far inside one
// pixel.
static float store_zoom(Wide value)
{
    const float stored = store_finite(value);
    return stored < std::numeric_limits<float>::min() ? std::numeric_limits<float>::min() : stored;
}

void view_update(ViewState *view, int32_t width, int32_t height, int32_t mouse_x, int32_t mouse_y, bool left,
                 bool right)
{
    ViewState &v = *view;
    if (left)
        v.zoom_rate = float(Wide(v.zoom_rate) + 0.03);
    if (right)
        v.zoom_rate = float(Wide(v.zoom_rate) - 0.03);
    // With no frame timer a held button takes the zoom out of the floats
    // within seconds: the stores keep every field finite and the zoom
    // normal. The rate stays near 1 and the steps after the zoom's see only
    // finite values and divide by a normal zoom, so none of them reaches NaN.
    v.zoom = store_zoom(Wide(v.zoom) * v.zoom_rate);
    v.zoom_rate = float(0.7 * Wide(v.zoom_rate) + 0.3);
    v.pan_x = store_finite(v.pan_x + 0.3 * Wide(mouse_x - width / 2) / v.zoom);
    v.pan_y = store_finite(v.pan_y + 0.3 * Wide(mouse_y - height / 2) / v.zoom);
    v.centre_x = store_finite(Wide(v.centre_x) + v.pan_x);
    v.centre_y = store_finite(Wide(v.centre_y) + v.pan_y);
    v.pan_x = float(Wide(v.pan_x) * 0.7);
    v.pan_y = float(Wide(v.pan_y) * 0.7);
}

// Double first, proven to store the 64-bit result, which is redone only for
// the rare values the proof cannot settle. With a = p - c exact and u = 2^-53,
// the double steps give S with |S - (a z + half)| <= 1.0001u |S| + 2.0001u |P|
// (P the double product a z), and the 64-bit steps a value E within 2^-11 of
// that bound of the exact one: |S - E| <= 2.01u (|P| + |S|). The margin
// 2^-50 (|P| + |S|) = 4u (...) still covers that after the rounding of S -
// margin and S + margin, so E lies between them: where they round alike, E
// rounds so too. No step overflows or leaves the normal doubles: |a| is 0
// or within 2^-149 .. 2^129 and the zoom a normal float, as view_update
// keeps them, so |P| is 0 or within 2^-275 .. 2^257.
float screen_coordinate(float p, float centre, float zoom, int32_t half)
{
    const double a = double(p) - centre, product = a * zoom, s = product + half;
    const double margin = (std::fabs(product) + std::fabs(s)) * 0x1p-50;
    float stored;
    if (float_rounds_alike(s - margin, s + margin, &stored))
        return stored;
    return float((Wide(p) - centre) * zoom + half);
}

// As above: each of the five double steps is within a factor (1 +- u) of its
// exact value and all terms are positive, so the double D and the 64-bit E lie
// within (1 +- u)^4 and (1 +- 2^-64)^4 of the exact sum: |D - E| < 4.002u D,
// inside the margin 2^-50 D less the rounding of D - margin.
float node_distance(float x, float y, float centre_x, float centre_y)
{
    const double dx = double(x) - centre_x, dy = double(y) - centre_y, d = dx * dx + dy * dy;
    const double margin = d * 0x1p-50;
    float stored;
    if (float_rounds_alike(d - margin, d + margin, &stored))
        return stored;
    const Wide ex = Wide(x) - centre_x, ey = Wide(y) - centre_y;
    return float(ex * ex + ey * ey);
}
