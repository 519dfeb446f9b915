// Line drawing written out plainly, as the oracle of the tests: every step from
// the cut start, 64-bit intermediates rounded to float on every store, only
// pixels inside the clip rectangle kept. draw_line must give the same pixels.
#pragma once

#include "draw/draw.h"
#include "runtime/wide.h"

#include <cstdint>
#include <utility>
#include <vector>

struct ModelLine {
    bool finished;                          // false: the step limit came first
    std::vector<std::pair<int, int>> pixels; // (x, y) inside the clip, in drawing order
    bool x_major;                           // stepped along x (else along y, or one pixel)
    Wide start;                             // first major coordinate: floor(x0), or y0
    uint64_t steps;                         // steps taken
};

// Draws nothing: takes the clip rectangle from `frame` and returns the pixels.
// A y-major row that no longer moves (y0 + 1 == y0) would repeat forever: it
// ends the model as not finished, like the step limit.
ModelLine model_draw_line(const FrameBuffer &frame, float x0, float y0, float x1, float y1, uint64_t step_limit);
