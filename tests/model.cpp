// Plain models of the camera, the plane position and the circle, each step
// in the 64-bit form and stored rounded, for the tests to compare with.
#include "tests/model.h"

#include "runtime/runtime.h"
#include "runtime/wide.h"

#include <cmath>

// Reads the address from its lowest octet up as base-16 fractions: the low four bits of an octet
// give the next digit of x, the high four that of y. A first octet of 0x21 alone gives x = 1/16, y
// = 2/16.
void model_plane_position(uint32_t address, bool centred, float *x, float *y)
{
    Wide px = 0, py = 0, s = Wide(1) / 16;
    for (int k = 0; k < 4; ++k) {
        const uint32_t octet = address >> (8 * k) & 0xFF;
        px += (octet & 15) * s;
        py += (octet >> 4) * s;
        s /= 16;
    }
    // After four octets s is 16^-5, so 8 * s is 2^-17, half the side of a 2^-16 cell.
    if (centred) {
        px += 8 * s;
        py += 8 * s;
    }
    *x = float(px);
    *y = float(py);
}

// The view centre lands on the halved size, an integer division: at width 800, zoom 1000 and
// centre 0.5, an x of 0.75 gives 650.
void model_screen_position(const ViewState &view, int32_t width, int32_t height, float x, float y, float *sx,
                           float *sy)
{
    *sx = float((Wide(x) - Wide(view.centre_x)) * Wide(view.zoom) + Wide(width / 2));
    *sy = float((Wide(y) - Wide(view.centre_y)) * Wide(view.zoom) + Wide(height / 2));
}

float model_distance(const ViewState &view, float x, float y)
{
    const Wide dx = Wide(x) - Wide(view.centre_x), dy = Wide(y) - Wide(view.centre_y);
    return float(dx * dx + dy * dy);
}

void model_view_update(ViewState *view, int32_t width, int32_t height, int32_t mouse_x, int32_t mouse_y, bool left,
                       bool right)
{
    // Each store rounds to float and the next line reads the rounded value, so neither the order
    // nor the split into statements can change.
    ViewState &v = *view;
    // The constants are doubles: 0.03 is the double nearest 0.03, not the Wide.
    const Wide step = Wide(0.03), keep = Wide(0.7), push = Wide(0.3);
    if (left)
        v.zoom_rate = float(Wide(v.zoom_rate) + step);
    if (right)
        v.zoom_rate = float(Wide(v.zoom_rate) - step);
    // Zoom takes the rate before it decays towards 1: from a rate of 1, left gives 1.03, a zoom of
    // 540 becomes 556.2, and the rate falls to 1.021.
    v.zoom = float(Wide(v.zoom) * Wide(v.zoom_rate));
    v.zoom_rate = float(keep * Wide(v.zoom_rate) + push);
    // Dividing by the new zoom turns pixels into plane units; the centre then moves by the full
    // pan before that decays.
    v.pan_x = float(Wide(v.pan_x) + push * Wide(mouse_x - width / 2) / Wide(v.zoom));
    v.pan_y = float(Wide(v.pan_y) + push * Wide(mouse_y - height / 2) / Wide(v.zoom));
    v.centre_x = float(Wide(v.centre_x) + Wide(v.pan_x));
    v.centre_y = float(Wide(v.centre_y) + Wide(v.pan_y));
    v.pan_x = float(Wide(v.pan_x) * keep);
    v.pan_y = float(Wide(v.pan_y) * keep);
}

void model_draw_circle(float cx, float cy, float r, Colour colour)
{
    // The loop bound: double constants, and floor of a double argument.
    const int32_t a = floor_to_int(double(Wide(r) / Wide(std::sqrt(2.0)) + Wide(1.5)));
    const int32_t b = floor_to_int(double(Wide(r) + Wide(0.5)));
    // At least one step, so a tiny radius still marks its centre's surroundings; for r = 10, a is
    // 8 and b is 10, so i runs from 0 to 7. The bound b keeps i below r, and the root's argument
    // positive, whenever n exceeds 1.
    const int32_t n = max_int(1, min_int(a, b));
    for (int32_t i = 0; i < n; ++i) {
        const float h = float(std::sqrt(Wide(r) * Wide(r) - Wide(i) * Wide(i)));
        // Eight mirrored points, some coinciding, as at i = 0; each is put regardless, so a pixel
        // can be put more than once.
        const int32_t points[8][2] = {
            {trunc_to_int(Wide(cx) + Wide(i)), trunc_to_int(Wide(cy) + Wide(h))},
            {trunc_to_int(Wide(cx) + Wide(i)), trunc_to_int(Wide(cy) - Wide(h))},
            {trunc_to_int(Wide(cx) - Wide(i)), trunc_to_int(Wide(cy) + Wide(h))},
            {trunc_to_int(Wide(cx) - Wide(i)), trunc_to_int(Wide(cy) - Wide(h))},
            {trunc_to_int(Wide(cx) + Wide(h)), trunc_to_int(Wide(cy) + Wide(i))},
            {trunc_to_int(Wide(cx) + Wide(h)), trunc_to_int(Wide(cy) - Wide(i))},
            {trunc_to_int(Wide(cx) - Wide(h)), trunc_to_int(Wide(cy) + Wide(i))},
            {trunc_to_int(Wide(cx) - Wide(h)), trunc_to_int(Wide(cy) - Wide(i))},
        };
        for (const auto &p : points)
            primitives.put_pixel(p[0], p[1], colour);
    }
}
