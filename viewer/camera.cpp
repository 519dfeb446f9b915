#include "viewer/viewer.h"

#include "runtime/runtime.h"

ViewState view_start(int32_t height)
{
    return ViewState{0.5f, 0.5f, float(0.9 * height), 1.0f, 0.0f, 0.0f};
}

void plane_position(uint32_t address, bool centred, float *x, float *y)
{
    double px = 0, py = 0, scale = 1.0 / 16;
    for (int k = 0; k < 4; ++k, scale /= 16) {
        const uint32_t octet = address >> (8 * k) & 0xFF;
        px += (octet & 15) * scale;
        py += (octet >> 4) * scale;
    }
    // scale is now 16^-5: eight of it is half an address cell.
    if (centred) {
        px += 8 * scale;
        py += 8 * scale;
    }
    *x = float(px);
    *y = float(py);
}

void screen_position(const ViewState &view, int32_t width, int32_t height, float x, float y, float *sx, float *sy)
{
    *sx = float((double(x) - view.centre_x) * view.zoom + width / 2);
    *sy = float((double(y) - view.centre_y) * view.zoom + height / 2);
}

static float clamp(double value, double bound_low, double bound_high)
{
    return float(min_real(max_real(value, bound_low), bound_high));
}

void view_update(ViewState *view, int32_t width, int32_t height, int32_t mouse_x, int32_t mouse_y, bool left,
                 bool right)
{
    ViewState &v = *view;
    if (left)
        v.zoom_rate = float(v.zoom_rate + 0.03);
    if (right)
        v.zoom_rate = float(v.zoom_rate - 0.03);
    // With no frame timer a held button reaches infinity or zero within
    // seconds, from where nothing comes back: keep the zoom finite and normal.
    v.zoom = clamp(double(v.zoom) * v.zoom_rate, view_zoom_min, view_zoom_max);
    v.zoom_rate = float(0.7 * v.zoom_rate + 0.3);
    v.pan_x = clamp(v.pan_x + 0.3 * (mouse_x - width / 2) / v.zoom, -view_position_max, view_position_max);
    v.pan_y = clamp(v.pan_y + 0.3 * (mouse_y - height / 2) / v.zoom, -view_position_max, view_position_max);
    v.centre_x = clamp(double(v.centre_x) + v.pan_x, -view_position_max, view_position_max);
    v.centre_y = clamp(double(v.centre_y) + v.pan_y, -view_position_max, view_position_max);
    v.pan_x = float(v.pan_x * 0.7);
    v.pan_y = float(v.pan_y * 0.7);
}
