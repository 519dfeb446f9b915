// The link pass: hop distances from the root by a walk over each host's
// links, and the links they reach drawn in list order from the last.
#include "viewer/internal.h"
#include "viewer/viewer.h"

#include "draw/draw.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

// A walk adds each host and each link at most once (only while its hop is
// 255), so the lists' room, one item a host and one a link, never runs out.
static void index_list_add(IndexList *list, int32_t item) { list->items[list->count++] = item; }

static IndexList index_list_make(int32_t capacity)
{
    return IndexList{static_cast<int32_t *>(heap_alloc(size_t(capacity) * sizeof(int32_t))), 0, capacity};
}

void link_pass_prepare()
{
    const int32_t nodes = viewer.map->nodes.count, links = viewer.map->links.count;
    viewer.node_hops = static_cast<uint8_t *>(heap_alloc(size_t(nodes)));
    viewer.link_hops = static_cast<uint8_t *>(heap_alloc(size_t(links)));
    std::memset(viewer.node_hops, 255, size_t(nodes));
    std::memset(viewer.link_hops, 255, size_t(links));
    viewer.hop_root = -1;
    viewer.reached_nodes = index_list_make(nodes);
    viewer.reached_links = index_list_make(links);

    const MapLink *link = viewer.map->link_data;
    // Each host's links in list order: counted, then placed.
    int32_t *start = static_cast<int32_t *>(heap_alloc((size_t(nodes) + 1) * sizeof(int32_t)));
    HostLink *placed = static_cast<HostLink *>(heap_alloc(size_t(links) * 2 * sizeof(HostLink)));
    std::memset(start, 0, (size_t(nodes) + 1) * sizeof(int32_t));
    for (int32_t i = 0; i < links; ++i) {
        ++start[link[i].end_a + 1];
        ++start[link[i].end_b + 1];
    }
    for (int32_t i = 0; i < nodes; ++i)
        start[i + 1] += start[i];
    for (int32_t i = 0; i < links; ++i) {
        placed[start[link[i].end_a]++] = HostLink{i, link[i].end_b};
        placed[start[link[i].end_b]++] = HostLink{i, link[i].end_a};
    }
    // Placing moved each host's start to the next host's: move them back.
    for (int32_t i = nodes; i > 0; --i)
        start[i] = start[i - 1];
    start[0] = 0;
    viewer.link_start = start;
    viewer.node_links = placed;
}

void link_pass_release()
{
    for (void *block : {static_cast<void *>(viewer.node_hops), static_cast<void *>(viewer.link_hops),
                        static_cast<void *>(viewer.link_start), static_cast<void *>(viewer.node_links),
                        static_cast<void *>(viewer.reached_nodes.items), static_cast<void *>(viewer.reached_links.items)})
        std::free(block);
    viewer.node_hops = viewer.link_hops = nullptr;
    viewer.link_start = nullptr;
    viewer.node_links = nullptr;
    viewer.reached_nodes = viewer.reached_links = IndexList{};
    viewer.hop_root = -1;
}

// Every frame, links shown or not: the host selected now roots the next
// frame's distances. Only what the last link pass reached is put back.
void link_distances_reset()
{
    for (int32_t i = 0; i < viewer.reached_nodes.count; ++i)
        viewer.node_hops[viewer.reached_nodes.items[i]] = 255;
    for (int32_t i = 0; i < viewer.reached_links.count; ++i)
        viewer.link_hops[viewer.reached_links.items[i]] = 255;
    viewer.reached_nodes.count = 0;
    viewer.reached_links.count = 0;
    if (viewer.hop_root >= 0)
        viewer.node_hops[viewer.hop_root] = 255;
    viewer.hop_root = viewer.selected_node;
    if (viewer.selected_node >= 0)
        viewer.node_hops[viewer.selected_node] = 0;
}

// The hops that five sweeps of relaxation over the whole list give: each
// host's distance from the root up to 5, and for each link touching a host
// within 4 the distance of its nearer end. A breadth-first walk over each
// host's links finds the same in time proportional to what it reaches. The
// links are then drawn in descending index order, as the sweeps' list order
// would draw them, so that overlaps come out the same.
void link_pass()
{
    uint8_t *const node_hops = viewer.node_hops, *const link_hops = viewer.link_hops;
    IndexList *const reached_nodes = &viewer.reached_nodes, *const reached_links = &viewer.reached_links;
    // Walked at most once between resets, as the sweeps find nothing new
    // when run again.
    if (viewer.hop_root >= 0 && reached_nodes->count == 0) {
        index_list_add(reached_nodes, viewer.hop_root);
        for (int32_t next = 0; next < reached_nodes->count; ++next) {
            const int32_t host = reached_nodes->items[next];
            const uint8_t hop = node_hops[host];
            if (hop > 4)
                break; // the walk goes in hop order: the rest are at 5
            for (int32_t k = viewer.link_start[host]; k < viewer.link_start[host + 1]; ++k) {
                const int32_t i = viewer.node_links[k].link, other = viewer.node_links[k].other;
                if (node_hops[other] == 255) {
                    node_hops[other] = uint8_t(hop + 1);
                    index_list_add(reached_nodes, other);
                }
                // First met from its nearer end, as the walk goes in hop order.
                if (link_hops[i] == 255) {
                    link_hops[i] = hop;
                    index_list_add(reached_links, i);
                }
            }
        }
        std::sort(reached_links->items, reached_links->items + reached_links->count, std::greater<int32_t>());
    }

    link_pass_draw();
}

void link_pass_draw()
{
    const MapLink *links = viewer.map->link_data;
    const IndexList *reached_links = &viewer.reached_links;
    const MapNode *nodes = viewer.map->node_data;
    const ViewState &view = viewer.view;
    const int32_t half_width = frame_buffer.width / 2, half_height = frame_buffer.height / 2;
    for (int32_t k = 0; k < reached_links->count; ++k) {
        const int32_t i = reached_links->items[k];
        float a[2], b[2];
        plane_position(nodes[links[i].end_a].address, true, &a[0], &a[1]);
        plane_position(nodes[links[i].end_b].address, true, &b[0], &b[1]);
        draw_line(screen_coordinate(a[0], view.centre_x, view.zoom, half_width),
                  screen_coordinate(a[1], view.centre_y, view.zoom, half_height),
                  screen_coordinate(b[0], view.centre_x, view.zoom, half_width),
                  screen_coordinate(b[1], view.centre_y, view.zoom, half_height),
                  Colour(255 / (viewer.link_hops[i] + 2)) * 0x102);
    }
}
