// The passes' shared preparation, the block outlines and the last labels.
#include "viewer/internal.h"
#include "viewer/viewer.h"

#include "draw/draw.h"
#include "mapdata/address_geometry.h"
#include "runtime/runtime.h"
#include "text/text.h"

#include <cstdio>
#include <thread>

// The two passes derive apart from each other, from a map nobody changes
// meanwhile, into fields of their own: side by side on a large map.
void viewer_map_prepare()
{
    if (viewer.map->nodes.count + viewer.map->links.count < 1000000) {
        link_pass_prepare();
        node_pass_prepare();
        return;
    }
    std::thread links(link_pass_prepare);
    node_pass_prepare();
    links.join();
}

void viewer_map_release()
{
    link_pass_release();
    node_pass_release();
}

void block_label(int32_t level, int32_t ix, int32_t iy, char label[block_label_size])
{
    if (level == 0) {
        std::snprintf(label, block_label_size, "[*]");
        return;
    }
    // The block's first cell names it: the first `level` octets of its key.
    const int shift = 4 * (4 - level);
    const uint32_t key = cell_key(uint32_t(ix) << shift, uint32_t(iy) << shift);
    // Appended piece by piece: never formatted from the buffer into itself.
    int length = std::snprintf(label, block_label_size, "[");
    for (int32_t j = 0; j < level; ++j)
        length += std::snprintf(label + length, block_label_size - size_t(length), "%u.", key >> (24 - 8 * j) & 0xFF);
    label[length - 1] = ']';
}

// The chain of blocks around the view centre, one per level whose cells are
// wider than 10 pixels, each labelled with its dotted prefix in a tab.
void outline_pass()
{
    const ViewState &view = viewer.view;
    if (!(view.centre_x >= 0 && view.centre_x < 1 && view.centre_y >= 0 && view.centre_y < 1))
        return;
    const int32_t half_width = frame_buffer.width / 2, half_height = frame_buffer.height / 2;
    const int32_t h = text_state.font_height;
    int32_t level = 0;
    for (int32_t n = 1; n <= 65536 && Wide(view.zoom) / 10 > n; n *= 16, ++level) {
        const int32_t ix = floor_to_int(float(Wide(n) * view.centre_x));
        const int32_t iy = floor_to_int(float(Wide(n) * view.centre_y));
        const float sx = float((Wide(ix) / n - view.centre_x) * view.zoom + half_width);
        const float sy = float((Wide(iy) / n - view.centre_y) * view.zoom + half_height);
        const float s = float(1 / Wide(n) * view.zoom);
        const Colour k = Colour(0x8060 - level * 0x1FE0);
        primitives.outline_rect(trunc_to_int(sx), trunc_to_int(sy), trunc_to_int(s), trunc_to_int(s), k);

        // The top-left sub-block starts at the same corner and carries the
        // label there.
        const int32_t fx = floor_to_int(16 * Wide(n) * view.centre_x), fy = floor_to_int(16 * Wide(n) * view.centre_y);
        if ((fx & 15) == 0 && (fy & 15) == 0)
            continue;

        char label[block_label_size];
        block_label(level, ix, iy, label);
        draw_text(trunc_to_int(Wide(sx) + 2), trunc_to_int(Wide(sy) - 1 - h), label, colour_screen(k, 0x808080));
        const int32_t w = text_width(label);
        if (Wide(s) > Wide(w) + h + 6) {
            const float top = float(Wide(sy) - 3 - h), tab_right = float(Wide(sx) + 3 + w);
            draw_line(sx, sy, sx, top, k);
            draw_line(sx, top, tab_right, top, k);
            draw_line(tab_right, top, float(Wide(sx) + 6 + w + h), sy, k);
        }
    }
}

// Last in the frame: the selected host's name by its cell's corner, and the
// help line at the bottom.
void label_pass()
{
    link_distances_reset();
    const int32_t selected = viewer.selected_node;
    if (selected >= 0) {
        const MapNode &node = viewer.map->node_data[selected];
        float x, y, sx, sy;
        plane_position(node.address, false, &x, &y);
        screen_position(viewer.view, frame_buffer.width, frame_buffer.height, x, y, &sx, &sy);
        draw_text(trunc_to_int(Wide(sx) + 2), trunc_to_int(Wide(sy) + 4), node.name, 0x00C080);
    }
    draw_text(0, frame_buffer.height - text_state.font_height,
              "Use mouse and buttons to navigate, L to toggle links display", 0x607080);
}
