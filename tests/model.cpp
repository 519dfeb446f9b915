#include "tests/model.h"

#include "runtime/runtime.h"

#include <cmath>

typedef long double R;

void model_plane_position(uint32_t address, bool centred, float *x, float *y)
{
    R px = 0, py = 0, s = R(1) / 16;
    for (int k = 0; k < 4; ++k) {
        const uint32_t octet = address >> (8 * k) & 0xFF;
        px += (octet & 15) * s;
        py += (octet >> 4) * s;
        s /= 16;
    }
    if (centred) {
        px += 8 * s;
        py += 8 * s;
    }
    *x = float(px);
    *y = float(py);
}

void model_screen_position(const ViewState &view, int32_t width, int32_t height, float x, float y, float *sx,
                           float *sy)
{
    *sx = float((R(x) - R(view.centre_x)) * R(view.zoom) + R(width / 2));
    *sy = float((R(y) - R(view.centre_y)) * R(view.zoom) + R(height / 2));
}

float model_distance(const ViewState &view, float x, float y)
{
    const R dx = R(x) - R(view.centre_x), dy = R(y) - R(view.centre_y);
    return float(dx * dx + dy * dy);
}

void model_view_update(ViewState *view, int32_t width, int32_t height, int32_t mouse_x, int32_t mouse_y, bool left,
                       bool right)
{
    ViewState &v = *view;
    // The constants are doubles: 0.03 is not 0.03L.
    const R step = R(0.03), keep = R(0.7), push = R(0.3);
    if (left)
        v.zoom_rate = float(R(v.zoom_rate) + step);
    if (right)
        v.zoom_rate = float(R(v.zoom_rate) - step);
    v.zoom = float(R(v.zoom) * R(v.zoom_rate));
    v.zoom_rate = float(keep * R(v.zoom_rate) + push);
    v.pan_x = float(R(v.pan_x) + push * R(mouse_x - width / 2) / R(v.zoom));
    v.pan_y = float(R(v.pan_y) + push * R(mouse_y - height / 2) / R(v.zoom));
    v.centre_x = float(R(v.centre_x) + R(v.pan_x));
    v.centre_y = float(R(v.centre_y) + R(v.pan_y));
    v.pan_x = float(R(v.pan_x) * keep);
    v.pan_y = float(R(v.pan_y) * keep);
}

void model_draw_circle(float cx, float cy, float r, Colour colour)
{
    // The loop bound: double constants, and floor of a double argument.
    const int32_t a = floor_to_int(double(R(r) / R(std::sqrt(2.0)) + R(1.5)));
    const int32_t b = floor_to_int(double(R(r) + R(0.5)));
    const int32_t n = max_int(1, min_int(a, b));
    for (int32_t i = 0; i < n; ++i) {
        const float h = float(std::sqrt(R(r) * R(r) - R(i) * R(i)));
        const int32_t points[8][2] = {
            {trunc_to_int(R(cx) + R(i)), trunc_to_int(R(cy) + R(h))}, {trunc_to_int(R(cx) + R(i)), trunc_to_int(R(cy) - R(h))},
            {trunc_to_int(R(cx) - R(i)), trunc_to_int(R(cy) + R(h))}, {trunc_to_int(R(cx) - R(i)), trunc_to_int(R(cy) - R(h))},
            {trunc_to_int(R(cx) + R(h)), trunc_to_int(R(cy) + R(i))}, {trunc_to_int(R(cx) + R(h)), trunc_to_int(R(cy) - R(i))},
            {trunc_to_int(R(cx) - R(h)), trunc_to_int(R(cy) + R(i))}, {trunc_to_int(R(cx) - R(h)), trunc_to_int(R(cy) - R(i))},
        };
        for (const auto &p : points)
            primitives.put_pixel(p[0], p[1], colour);
    }
}
