// The straightforward passes the viewer's faster ones must match byte for
// byte: five relaxation sweeps over the whole link list, and every host's
// position, distance and circle worked out by the plain 64-bit model on
// every frame.
#include "tests/reference_passes.h"

#include "draw/draw.h"
#include "runtime/runtime.h"
#include "runtime/wide.h"
#include "tests/model.h"
#include "viewer/viewer.h"

static inline uint8_t min_hop(int32_t a, int32_t b) { return uint8_t(min_int(a, b)); }

// Five sweeps of relaxation: in sweep k only links touching a node at hop k
// are taken, so each sweep reaches one hop further (255 + 1 stays 255 under
// the minimum). Then every reached link, shaded by its hop.
void reference_link_pass()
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
        model_plane_position(nodes[links[i].end_a].address, true, &ax, &ay);
        model_plane_position(nodes[links[i].end_b].address, true, &bx, &by);
        model_screen_position(viewer.view, width, height, ax, ay, &sax, &say);
        model_screen_position(viewer.view, width, height, bx, by, &sbx, &sby);
        draw_line(sax, say, sbx, sby, Colour(255 / (link_hops[i] + 2)) * 0x102);
    }
}

// Every host's mark, and the host nearest the view centre, seen or not: the
// walk goes downwards with a strict test, so of equally near hosts the
// highest index wins.
void reference_node_pass()
{
    const ViewState &view = viewer.view;
    const MapNode *nodes = viewer.map->node_data;
    const int32_t width = frame_buffer.width, height = frame_buffer.height;
    const Wide cell = Wide(view.zoom) / 65536;
    const float radius = float(cell / 3);
    float best = 1e20f;
    int32_t selected = -1;
    for (int32_t i = viewer.map->nodes.count - 1; i >= 0; --i) {
        float x, y, sx, sy;
        model_plane_position(nodes[i].address, true, &x, &y);
        const float d = model_distance(view, x, y);
        if (best > d) {
            best = d;
            selected = i;
        }
        model_screen_position(view, width, height, x, y, &sx, &sy);
        if (0.5 > cell) {
            // Hosts sharing a pixel push red up and halve the rest: dense
            // ranges glow.
            const int32_t px = trunc_to_int(sx), py = trunc_to_int(sy);
            primitives.put_pixel(px, py, primitives.get_pixel(px, py) >> 1 | 0x800000);
        } else if (sx >= -100 && sy >= -100 && Wide(sx) < width + 100 && Wide(sy) < height + 100) {
            model_draw_circle(sx, sy, radius, 0x800000);
        }
    }
    viewer.selected_node = selected;
}

