// The node pass: every host's mark, and the host nearest the view centre, at
// a cost that follows what the screen shows rather than the number of hosts.
// Marks are dots (node_dots.cpp) where cells are under half a pixel, else
// circles, drawn here; the search is node_nearest.cpp's. All of them read the
// host index, which the preparation builds with the pass's per-frame room.
#include "viewer/internal.h"
#include "viewer/node_internal.h"

#include "draw/draw.h"

#include <cstdlib>
#include <cstring>

NodePassState node_pass_state;

// The dot counter's room for a frame of width x height (either may be 0).
static void node_dots_room(NodePassState &state, int32_t width, int32_t height)
{
    const size_t pixels = size_t(max_int(width, 0)) * size_t(max_int(height, 0));
    state.dot_width = width;
    state.dot_height = height;
    state.dot_counts = static_cast<DotCount *>(heap_alloc((pixels + 1) * sizeof(DotCount)));
    std::memset(state.dot_counts, 0, (pixels + 1) * sizeof(DotCount));
    state.dot_pixels = static_cast<uint32_t *>(heap_alloc((pixels + 1) * sizeof(uint32_t)));
    // Each pixel is counted at most once a frame and each loose host marked
    // at most once.
    const size_t marks = pixels + state.index.loose_start[256] + 1;
    state.marked_points = static_cast<uint32_t *>(heap_alloc(marks * sizeof(uint32_t)));
    state.marked_times = static_cast<uint32_t *>(heap_alloc((pixels + 1) * sizeof(uint32_t)));
    state.marked_valid = false;
    if (state.valued) {
        state.value_sums = static_cast<__int128 *>(heap_alloc_zeroed(pixels + 1, sizeof(__int128)));
        state.value_seen = static_cast<uint8_t *>(heap_alloc_zeroed(pixels + 1, 1));
        state.valued_points = static_cast<uint32_t *>(heap_alloc((pixels + 1) * sizeof(uint32_t)));
        state.valued_colours = static_cast<Colour *>(heap_alloc((pixels + 1) * sizeof(Colour)));
        state.valued_valid = false;
    }
}

// The values room apart, for a frame of another size.
static void value_room_free(NodePassState &state)
{
    for (void *block : {static_cast<void *>(state.value_sums), static_cast<void *>(state.value_seen),
                        static_cast<void *>(state.valued_points), static_cast<void *>(state.valued_colours)})
        std::free(block);
}

void node_pass_prepare()
{
    NodePassState &state = node_pass_state;
    host_index_build(&state.index, viewer.map->node_data, viewer.map->nodes.count);
    if (viewer_values.values) {
        host_index_add_values(&state.index, viewer_values.values);
        state.valued = true;
        state.scale = static_cast<ValueScale *>(heap_alloc(sizeof(ValueScale)));
        value_scale_make(state.scale, viewer_values, viewer.map->nodes.count, state.index.value_unit);
        std::free(viewer_values.values);
        viewer_values.values = nullptr;
    }
    state.opened = static_cast<uint32_t *>(heap_alloc(host_index_blocks * sizeof(uint32_t)));
    node_dots_room(state, frame_buffer.width, frame_buffer.height);
    state.columns = static_cast<Slash24Pixels *>(heap_alloc(sizeof(Slash24Pixels)));
    state.rows = static_cast<Slash24Pixels *>(heap_alloc(sizeof(Slash24Pixels)));
}

void node_pass_release()
{
    NodePassState &state = node_pass_state;
    host_index_free(&state.index);
    for (void *block : {static_cast<void *>(state.opened), static_cast<void *>(state.dot_counts),
                        static_cast<void *>(state.dot_pixels), static_cast<void *>(state.columns),
                        static_cast<void *>(state.rows), static_cast<void *>(state.marked_points),
                        static_cast<void *>(state.marked_times), static_cast<void *>(state.scale)})
        std::free(block);
    value_room_free(state);
    state = NodePassState{};
}

// Circles: every circle is drawn in one colour with plain stores, so hosts on
// one address draw the same pixels and each address seen is drawn once, in
// any order.
void node_circles(const HostIndex &index, const CircleView &c)
{
    circle_walk(index, c, [](uint32_t, uint32_t) { return Colour(0x800000); });
}

// Where a host's cell is under half a pixel its mark is a dot, else a circle
// of a third of the cell, drawn while its centre lies within 100 pixels of
// the frame.
void node_pass()
{
    NodePassState &state = node_pass_state;
    const NodeView v = node_view(viewer.view, frame_buffer.width, frame_buffer.height);
    // zoom / 65536 is exact, and its third rounds to float alike from any
    // format of 50 bits or more.
    const double cell = double(v.zoom) / 65536;
    if (0.5 > cell) {
        if (state.dot_width != v.width || state.dot_height != v.height) {
            // A frame of another size than the one prepared for: counted
            // again for it, outside the viewer's fixed frame.
            std::free(state.dot_counts);
            std::free(state.dot_pixels);
            std::free(state.marked_points);
            std::free(state.marked_times);
            value_room_free(state);
            node_dots_room(state, frame_buffer.width, frame_buffer.height);
        }
        if (state.valued)
            value_dots(state, v);
        else
            node_dots(state, v);
    } else {
        const CircleView circles{v, float(v.width + 100), float(v.height + 100), float(cell / 3)};
        if (state.valued)
            value_circles(state, circles);
        else
            node_circles(state.index, circles);
    }
    viewer.selected_node = state.index.count ? node_nearest(state.index, v) : -1;
}
