// The annotation layers: reading the files named, the blocks' fills, outlines
// and labels under everything else, and the line naming the block at the
// view centre.
#include "viewer/internal.h"
#include "viewer/viewer.h"

#include "draw/draw.h"
#include "mapdata/address_geometry.h"
#include "runtime/runtime.h"
#include "text/text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

AnnotationSet viewer_annotations;
bool annotation_pass_scans = false;

namespace {

// Each file's visible blocks of the frame, and where each lands on the
// screen, kept so that frames allocate only when more are visible than
// before.
std::vector<std::vector<uint32_t>> visible_blocks;

// The labels a frame has put at each corner (a block's first address), so
// that those of blocks sharing a corner, of any file, go one under another:
// an open-addressed table, twice the visible blocks' size at least, emptied
// each frame.
struct CornerCount {
    uint32_t first;
    int32_t labels; // 0: an empty slot
};
std::vector<CornerCount> corner_counts;

CornerCount *corner_slot(uint32_t first)
{
    const size_t mask = corner_counts.size() - 1;
    for (size_t i = (first * 2654435761u) & mask;; i = (i + 1) & mask)
        if (corner_counts[i].labels == 0 || corner_counts[i].first == first)
            return &corner_counts[i];
}

// Blocks narrower or shorter than this many pixels are not drawn.
constexpr Wide least_pixels = 3;

// A block on the screen: its pixel columns left .. right - 1 and rows top ..
// bottom - 1 (edges cut to a little outside the frame), and its size in
// pixels as a real.
struct BlockScreen {
    int32_t left, top, right, bottom;
    Wide width, height;
    bool left_cut, top_cut; // whether the edge lies outside the frame
};
std::vector<std::vector<BlockScreen>> visible_screens;

// One screen edge from a cell edge: floored, held to -4 .. size + 4. Held
// there, the double's truncation, moved by one where it is not yet the
// floor of the 64-bit value, is that floor, without the x87 conversions'
// mode switches, slow in a per-block loop.
int32_t edge_pixel(Wide s, int32_t size, bool *cut)
{
    *cut = s < -4 || s > Wide(size) + 4;
    if (*cut)
        return s < -4 ? -4 : size + 4;
    int32_t t = trunc_to_int(double(s));
    if (Wide(t) > s)
        --t;
    else if (Wide(t) + 1 <= s)
        ++t;
    return t;
}

// What a frame's blocks share: the view, and each prefix length's size on
// the screen, worked out once a frame rather than once a block.
struct FrameView {
    Wide centre_x, centre_y, zoom, half_width, half_height;
    int32_t width, height;
    Wide widths[33], heights[33];
};

FrameView frame_view(const ViewState &view, int32_t width, int32_t height)
{
    FrameView v{view.centre_x, view.centre_y, view.zoom, Wide(width / 2), Wide(height / 2), width, height, {}, {}};
    for (int32_t length = 0; length <= 32; ++length) {
        uint32_t column, row, columns, rows;
        annotation_block_cells(0, length, &column, &row, &columns, &rows);
        v.widths[length] = Wide(columns) * 0x1p-16L * v.zoom;
        v.heights[length] = Wide(rows) * 0x1p-16L * v.zoom;
    }
    return v;
}

BlockScreen block_screen(const FrameView &v, const AnnotationBlock &block)
{
    const Wide x0 = (Wide(key_column(block.first)) * 0x1p-16L - v.centre_x) * v.zoom + v.half_width;
    const Wide y0 = (Wide(key_row(block.first)) * 0x1p-16L - v.centre_y) * v.zoom + v.half_height;
    const Wide w = v.widths[block.length], h = v.heights[block.length];
    BlockScreen b;
    bool cut;
    b.left = edge_pixel(x0, v.width, &b.left_cut);
    b.top = edge_pixel(y0, v.height, &b.top_cut);
    b.right = edge_pixel(x0 + w, v.width, &cut);
    b.bottom = edge_pixel(y0 + h, v.height, &cut);
    b.width = w;
    b.height = h;
    return b;
}

bool block_drawn(const BlockScreen &b, int32_t width, int32_t height)
{
    return b.width >= least_pixels && b.height >= least_pixels && b.right > 0 && b.left < width && b.bottom > 0 &&
           b.top < height;
}

} // namespace

AnnotationWindow annotation_window(const ViewState &view, int32_t width, int32_t height)
{
    // The frame in cells, a cell and a part in a million wider each way, so
    // that rounding never leaves out a block the pass would draw.
    const Wide cells_per_pixel = Wide(65536) / view.zoom;
    const auto span = [&](float centre, int32_t size, double *low, double *high) {
        const Wide lo = (Wide(0) - size / 2) * cells_per_pixel + Wide(centre) * 65536;
        const Wide hi = (Wide(size) - size / 2) * cells_per_pixel + Wide(centre) * 65536;
        const Wide margin = 1 + (std::fabs(lo) + std::fabs(hi)) * 1e-6L;
        *low = double(lo - margin);
        *high = double(hi + margin);
    };
    AnnotationWindow window;
    span(view.centre_x, width, &window.left, &window.right);
    span(view.centre_y, height, &window.top, &window.bottom);
    window.least = double(least_pixels * cells_per_pixel * (1 - 1e-6L));
    return window;
}

bool viewer_read_annotations(const char *program, const char *path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    std::string error;
    if (fd < 0)
        error = std::string("cannot be read: ") + std::strerror(errno);
    else if (!annotation_set_read_fd(&viewer_annotations, fd, path, &error) && error.empty())
        error = "cannot be read";
    if (fd >= 0)
        close(fd);
    if (error.empty())
        return true;
    std::fprintf(stderr, "%s: annotations '%s' %s\n", program, path, error.c_str());
    return false;
}

void annotation_pass()
{
    const AnnotationSet &set = viewer_annotations;
    if (set.files.empty())
        return;
    const ViewState &view = viewer.view;
    const int32_t width = frame_buffer.width, height = frame_buffer.height;
    const AnnotationWindow window = annotation_window(view, width, height);
    const FrameView frame = frame_view(view, width, height);
    visible_blocks.resize(set.files.size());
    visible_screens.resize(set.files.size());
    for (size_t f = 0; f < set.files.size(); ++f) {
        visible_blocks[f].clear();
        if (annotation_pass_scans)
            for (uint32_t i = 0; i < set.files[f].blocks.size(); ++i)
                visible_blocks[f].push_back(i);
        else
            annotation_visible(set.files[f], window, &visible_blocks[f]);
    }
    // The index gives each file's blocks by length group, not in the file's
    // order: blocks that hold others still come before them, equal ones in
    // line order, and blocks apart share no pixel, so the frame is the one
    // the file's order draws. Every fill first, so that no fill tints a
    // label.
    for (size_t f = 0; f < set.files.size(); ++f) {
        visible_screens[f].clear();
        const std::vector<uint32_t> &visible = visible_blocks[f];
        const AnnotationBlock *const blocks = set.files[f].blocks.data();
        for (size_t k = 0; k < visible.size(); ++k) {
            // The visible blocks lie apart in a table of up to millions: each
            // is fetched some blocks ahead, so that the misses overlap.
            if (k + 16 < visible.size())
                __builtin_prefetch(&blocks[visible[k + 16]]);
            const AnnotationBlock &block = blocks[visible[k]];
            const BlockScreen b = block_screen(frame, block);
            visible_screens[f].push_back(b);
            if (block_drawn(b, width, height))
                primitives.blend_fill_rect(b.left, b.top, b.right - b.left, b.bottom - b.top, block.colour);
        }
    }
    // Outlines and labels where the label fits; labels of blocks sharing a
    // corner one under another, the first file's outer block first.
    size_t visible = 0;
    for (const std::vector<uint32_t> &blocks : visible_blocks)
        visible += blocks.size();
    size_t slots = 16;
    while (slots < 2 * visible)
        slots *= 2;
    corner_counts.assign(slots, CornerCount{0, 0});
    const int32_t line = text_state.font_height + 1;
    for (size_t f = 0; f < set.files.size(); ++f) {
        const AnnotationFile &file = set.files[f];
        for (size_t k = 0; k < visible_blocks[f].size(); ++k) {
            // Most blocks are too small for a label: their records are not read.
            const BlockScreen &b = visible_screens[f][k];
            if (!block_drawn(b, width, height) || b.height <= Wide(line) + 3)
                continue;
            const AnnotationBlock &block = file.blocks[visible_blocks[f][k]];
            const char *label = file.labels.data() + block.label;
            if (b.width <= Wide(text_width(label)) + 4)
                continue;
            primitives.outline_rect(b.left, b.top, b.right - b.left - 1, b.bottom - b.top - 1, block.colour);
            if (b.left_cut || b.top_cut)
                continue;
            CornerCount *corner = corner_slot(block.first);
            const int32_t y = b.top + 2 + corner->labels * line;
            if (Wide(y) + line + 1 > Wide(b.top) + b.height)
                continue;
            draw_text(b.left + 2, y, label, block.colour);
            *corner = CornerCount{block.first, corner->labels + 1};
        }
    }
}

void annotation_name_pass()
{
    const AnnotationSet &set = viewer_annotations;
    const ViewState &view = viewer.view;
    if (set.files.empty() || !(view.centre_x >= 0 && view.centre_x < 1 && view.centre_y >= 0 && view.centre_y < 1))
        return;
    const uint32_t column = uint32_t(floor_to_int(Wide(view.centre_x) * 65536));
    const uint32_t row = uint32_t(floor_to_int(Wide(view.centre_y) * 65536));
    AnnotationFound found;
    if (!annotation_innermost(set, cell_key(column, row), &found))
        return;
    // Labels are lines of at most 4096 bytes: room on the stack, none taken
    // from the heap a frame.
    char text[4200];
    const uint32_t first = found.block->first;
    std::snprintf(text, sizeof text, "%u.%u.%u.%u/%u %s", first >> 24, first >> 16 & 255, first >> 8 & 255,
                  first & 255, unsigned(found.block->length), found.file->labels.data() + found.block->label);
    draw_text(2, 2, text, found.block->colour);
}
