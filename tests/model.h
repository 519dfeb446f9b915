// The arithmetic as the viewer's behaviour describes it, written the plainest
// way: every intermediate in Wide (a 64-bit mantissa), rounded to its
// stored type on store, no shortcut. The tests' oracle for the camera, screen
// positions, distances and circles; it shares no code with what it checks.
#pragma once

#include "draw/draw.h"
#include "viewer/viewer.h"

#include <cstdint>

void model_plane_position(uint32_t address, bool centred, float *x, float *y);
void model_screen_position(const ViewState &view, int32_t width, int32_t height, float x, float y, float *sx,
                           float *sy);
// The node pass's stored squared distance from the view centre.
float model_distance(const ViewState &view, float x, float y);
// One camera step with nothing bounded: a held button or a far push takes it
// to infinity or a zoom of zero, where the viewer's camera stays finite.
void model_view_update(ViewState *view, int32_t width, int32_t height, int32_t mouse_x, int32_t mouse_y, bool left,
                       bool right);
// Every step from 0 to n - 1 through primitives.put_pixel: only for radii
// whose walk is short enough to take whole.
void model_draw_circle(float cx, float cy, float r, Colour colour);
