// The address plane and the camera. Every intermediate carries a 64-bit
// mantissa (Wide) and is rounded to its 32-bit field on store; the
// constants are doubles, as written.
#include "viewer/viewer.h"

#include "runtime/runtime.h"
#include "runtime/wide.h"

#include <cmath>

ViewState view_start(int32_t height)
{
    return ViewState{0.5f, 0.5f, float(0.9 * Wide(height)), 1.0f, 0.0f, 0.0f};
}

void plane_position(uint32_t address, bool centred, float *x, float *y)
{
    // Sums of nibbles times powers of 16 down to 16^-5: exact in any format
    // of 24 bits or more, so plain float is the 64-bit result.
    float px = 0, py = 0, scale = 1.0f / 16;
    for (int k = 0; k < 4; ++k, scale /= 16) {
        const uint32_t octet = address >> (8 * k) & 0xFF;
        px += float(octet & 15) * scale;
        py += float(octet >> 4) * scale;
    }
    // scale is now 16^-5: eight of it is half an address cell.
    if (centred) {
        px += 8 * scale;
        py += 8 * scale;
    }
    *x = px;
    *y = py;
}

void screen_position(const ViewState &view, int32_t width, int32_t height, float x, float y, float *sx, float *sy)
{
    *sx = float((Wide(x) - view.centre_x) * view.zoom + width / 2);
    *sy = float((Wide(y) - view.centre_y) * view.zoom + height / 2);
}

// Rounding and clamping commute here: the bounds are floats and rounding is
// monotonic.
static float clamp(Wide value, float low, float high) { return float(value < low ? low : value > high ? high : value); }

void view_update(ViewState *view, int32_t width, int32_t height, int32_t mouse_x, int32_t mouse_y, bool left,
                 bool right)
{
    ViewState &v = *view;
    if (left)
        v.zoom_rate = float(Wide(v.zoom_rate) + 0.03);
    if (right)
        v.zoom_rate = float(Wide(v.zoom_rate) - 0.03);
    // With no frame timer a held button reaches infinity or zero within
    // seconds, from where nothing comes back: keep the zoom finite and normal.
    v.zoom = clamp(Wide(v.zoom) * v.zoom_rate, view_zoom_min, view_zoom_max);
    v.zoom_rate = float(0.7 * Wide(v.zoom_rate) + 0.3);
    v.pan_x = clamp(v.pan_x + 0.3 * Wide(mouse_x - width / 2) / v.zoom, -view_position_max, view_position_max);
    v.pan_y = clamp(v.pan_y + 0.3 * Wide(mouse_y - height / 2) / v.zoom, -view_position_max, view_position_max);
    v.centre_x = clamp(Wide(v.centre_x) + v.pan_x, -view_position_max, view_position_max);
    v.centre_y = clamp(Wide(v.centre_y) + v.pan_y, -view_position_max, view_position_max);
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
// rounds so too. No step overflows or leaves the normal doubles: |a| >=
// 2^-149 or 0, zoom within 1e-30 .. 1e30.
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
