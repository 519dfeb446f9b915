// The view walk the node pass's pieces are tested on, shared by the dot
// counter's and the values layer's tests.
#pragma once

#include "viewer/viewer.h"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

// Views from the start view (of a frame `height` high) down to single cells,
// centred on a host or near it, on the cell grid or a hair beside it, or off
// the plane.
inline ViewState random_view(std::mt19937 &random, const std::vector<uint32_t> &addresses, int32_t height)
{
    const auto below = [&](uint32_t n) { return uint32_t(random() % n); };
    const float zooms[] = {3,     100,   540,   1000,  2000,    2900,    4096,    6000,   8192, 16384,
                           20725, 30000, 32767, 32768, 49152, 65536, 1 << 18, 1 << 20, 1 << 24, 3e7f};
    const float nudges[] = {0, 0, 0x1p-24f, -0x1p-31f, 1e-9f, 0x1p-45f};
    ViewState view = view_start(height);
    if (below(10) == 0)
        return view;
    plane_position(addresses[below(uint32_t(addresses.size()))], below(2), &view.centre_x, &view.centre_y);
    view.zoom = below(4) ? zooms[below(uint32_t(std::size(zooms)))] : std::ldexp(1 + float(below(3)) * 0x1p-23f, int(below(24)));
    view.centre_x += nudges[below(6)] + float(int(below(401)) - 200) / view.zoom;
    view.centre_y += nudges[below(6)] + float(int(below(301)) - 150) / view.zoom;
    if (below(15) == 0)
        view.centre_x = -0.25f;
    return view;
}
