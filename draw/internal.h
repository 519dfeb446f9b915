// Private to draw/: pixel addressing and the clip test that the per-format
// routines share.
#pragma once

#include "draw/draw.h"

#include <cstddef>

// Whether (x, y) lies inside the clip rectangle. Unsigned compares put every
// negative coordinate outside as well.
inline bool frame_inside(int32_t x, int32_t y)
{
    const FrameBuffer &fb = frame_buffer;
    return uint32_t(x) - uint32_t(fb.clip_left) < uint32_t(fb.width - fb.clip_left) &&
           uint32_t(y) - uint32_t(fb.clip_top) < uint32_t(fb.height - fb.clip_top);
}

// The first byte of pixel (x, y) in a BPP-byte format; no clip.
template <int BPP>
inline uint8_t *pixel_at(int32_t x, int32_t y)
{
    return frame_buffer.pixels + ptrdiff_t(y) * frame_buffer.pitch + ptrdiff_t(x) * BPP;
}
