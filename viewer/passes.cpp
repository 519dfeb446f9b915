// The drawing passes of one frame, in the order they run.
#include "viewer/viewer.h"

#include "draw/draw.h"
#include "runtime/runtime.h"
#include "text/text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

void link_distances_create()
{
    const int32_t nodes = viewer.map->nodes.count, links = viewer.map->links.count;
    viewer.node_hops = static_cast<uint8_t *>(heap_alloc(size_t(nodes)));
    viewer.link_hops = static_cast<uint8_t *>(heap_alloc(size_t(links)));
    std::memset(viewer.node_hops, 255, size_t(nodes));
    std::memset(viewer.link_hops, 255, size_t(links));
}

// Every frame, links shown or not: the host selected now roots the next
// frame's distances.
static void link_distances_reset()
{
    std::memset(viewer.node_hops, 255, size_t(viewer.map->nodes.count));
    std::memset(viewer.link_hops, 255, size_t(viewer.map->links.count));
    if (viewer.selected_node >= 0)
        viewer.node_hops[viewer.selected_node] = 0;
}

static inline uint8_t min_hop(int32_t a, int32_t b) { return uint8_t(min_int(a, b)); }

// Five sweeps of relaxation: in sweep k only links touching a node at hop k
// are taken, so each sweep reaches one hop further (255 + 1 stays 255 under
// the minimum). Then every reached link, shaded by its hop.
void link_pass()
{
    const MapLink *links = viewer.map->link_data;
    const int32_t count = viewer.map->links.count;
    uint8_t *const node_hops = viewer.node_hops, *const link_hops = viewer.link_hops;
    for (int32_t k = 0; k < 5; ++k)
        for (int32_t i = count - 1; i >= 0; --i) {
            const int32_t a = links[i].end_a, b = links[i].end_b;
            if (node_hops[a] != k && node_hops[b] != k)
                continue;
            link_hops[i] = min_hop(node_hops[a], node_hops[b]);
            node_hops[a] = min_hop(node_hops[a], node_hops[b] + 1);
            node_hops[b] = min_hop(node_hops[b], node_hops[a] + 1);
        }

    const MapNode *nodes = viewer.map->node_data;
    const int32_t width = frame_buffer.width, height = frame_buffer.height;
    for (int32_t i = count - 1; i >= 0; --i) {
        if (link_hops[i] == 255)
            continue;
        float ax, ay, bx, by, sax, say, sbx, sby;
        plane_position(nodes[links[i].end_a].address, true, &ax, &ay);
        plane_position(nodes[links[i].end_b].address, true, &bx, &by);
        screen_position(viewer.view, width, height, ax, ay, &sax, &say);
        screen_position(viewer.view, width, height, bx, by, &sbx, &sby);
        draw_line(sax, say, sbx, sby, Colour(255 / (link_hops[i] + 2)) * 0x102);
    }
}

void block_label(int32_t level, int32_t ix, int32_t iy, char label[block_label_size])
{
    if (level == 0) {
        std::snprintf(label, block_label_size, "[*]");
        return;
    }
    // Appended piece by piece: never formatted from the buffer into itself.
    int length = std::snprintf(label, block_label_size, "[");
    for (int32_t j = level - 1; j >= 0; --j)
        length += std::snprintf(label + length, block_label_size - size_t(length), "%d.",
                                ((iy >> (4 * j)) & 15) * 16 + ((ix >> (4 * j)) & 15));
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
    for (int32_t n = 1; n <= 65536 && view.zoom / 10.0 > n; n *= 16, ++level) {
        const int32_t ix = floor_to_int(float(double(n) * view.centre_x));
        const int32_t iy = floor_to_int(float(double(n) * view.centre_y));
        const float sx = float((double(ix) / n - view.centre_x) * view.zoom + half_width);
        const float sy = float((double(iy) / n - view.centre_y) * view.zoom + half_height);
        const float s = float(1.0 / n * view.zoom);
        const Colour k = Colour(0x8060 - level * 0x1FE0);
        primitives.outline_rect(trunc_to_int(sx), trunc_to_int(sy), trunc_to_int(s), trunc_to_int(s), k);

        // The top-left sub-block starts at the same corner and carries the
        // label there.
        const int32_t fx = floor_to_int(16.0 * n * view.centre_x), fy = floor_to_int(16.0 * n * view.centre_y);
        if ((fx & 15) == 0 && (fy & 15) == 0)
            continue;

        char label[block_label_size];
        block_label(level, ix, iy, label);
        draw_text(trunc_to_int(sx + 2.0), trunc_to_int(sy - 1.0 - h), label, colour_screen(k, 0x808080));
        const int32_t w = text_width(label);
        if (s > w + h + 6) {
            const float top = float(double(sy) - 3 - h), tab_right = float(double(sx) + 3 + w);
            draw_line(sx, sy, sx, top, k);
            draw_line(sx, top, tab_right, top, k);
            draw_line(tab_right, top, float(double(sx) + 6 + w + h), sy, k);
        }
    }
}

// Every host's mark, and the host nearest the view centre, seen or not: the
// walk goes downwards with a strict test, so of equally near hosts the
// highest index wins.
void node_pass()
{
    const ViewState &view = viewer.view;
    const MapNode *nodes = viewer.map->node_data;
    const int32_t width = frame_buffer.width, height = frame_buffer.height;
    const double cell = double(view.zoom) / 65536;
    const float radius = float(cell / 3);
    float best = 1e20f;
    int32_t selected = -1;
    for (int32_t i = viewer.map->nodes.count - 1; i >= 0; --i) {
        float x, y, sx, sy;
        plane_position(nodes[i].address, true, &x, &y);
        const double dx = double(x) - view.centre_x, dy = double(y) - view.centre_y;
        const float d = float(dx * dx + dy * dy);
        if (best > d) {
            best = d;
            selected = i;
        }
        screen_position(view, width, height, x, y, &sx, &sy);
        if (0.5 > cell) {
            // Hosts sharing a pixel push red up and halve the rest: dense
            // ranges glow.
            const int32_t px = trunc_to_int(sx), py = trunc_to_int(sy);
            primitives.put_pixel(px, py, primitives.get_pixel(px, py) >> 1 | 0x800000);
        } else if (sx >= -100 && sy >= -100 && sx < width + 100 && sy < height + 100) {
            draw_circle(sx, sy, radius, 0x800000);
        }
    }
    viewer.selected_node = selected;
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
        draw_text(trunc_to_int(sx + 2.0), trunc_to_int(sy + 4.0), node.name, 0x00C080);
    }
    draw_text(0, frame_buffer.height - text_state.font_height,
              "Use mouse and buttons to navigate, L to toggle links display", 0x607080);
}
