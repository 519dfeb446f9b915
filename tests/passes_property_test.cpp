// The viewer's passes against the straightforward ones they replace, on
// random maps, cameras and inputs: every frame byte for byte, the host
// selected, the hops, and the reset leaving only the root.
#include "tests/model.h"
#include "tests/reference_passes.h"
#include "tests/support.h"
#include "text/text.h"
#include "viewer/internal.h"
#include "viewer/viewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct Case {
    std::vector<MapNode> nodes;
    std::vector<MapLink> links;
    ViewState view;
    bool links_shown;
    struct Input {
        int32_t mouse_x, mouse_y;
        bool left, right;
    };
    std::vector<Input> inputs; // one a frame, after the frame
};

// Hosts in a few dense /24s, some anywhere, some on one address, on some maps
// a /16 of 512 hosts or more (which the node pass counts by its table); links
// mostly near in the list (so that walks go several hops), some anywhere,
// some to themselves, some twice.
Case random_case(uint32_t seed)
{
    std::mt19937 random(seed);
    const auto below = [&](uint32_t n) { return n ? uint32_t(random() % n) : 0u; };
    Case c;
    const uint32_t scattered = below(4) == 0 ? below(8) : below(400);
    std::vector<uint32_t> blocks;
    for (int i = 0; i < 4; ++i)
        blocks.push_back(random() & 0xFFFFFF);
    for (uint32_t i = 0; i < scattered; ++i) {
        uint32_t address = uint32_t(random());
        if (below(4) != 0)
            address = blocks[below(4)] | uint32_t(below(256)) << 24; // a /24, first octet lowest
        if (i > 0 && below(10) == 0)
            address = c.nodes[below(i)].address;
        c.nodes.push_back(MapNode{address, nullptr});
    }
    // On some maps a /16 dense enough for its table of /24 counts.
    if (scattered > 0 && below(6) == 0) {
        const uint32_t block = blocks[0] & 0xFFFF;
        for (uint32_t k = 512 + below(1500); k > 0; --k)
            c.nodes.push_back(MapNode{block | uint32_t(below(65536)) << 16, nullptr});
    }
    const uint32_t hosts = uint32_t(c.nodes.size());
    // Maps made from surveys come sorted: long runs of hosts on one pixel.
    if (below(3) == 0)
        std::sort(c.nodes.begin(), c.nodes.end(), [](const MapNode &a, const MapNode &b) { return a.address < b.address; });
    const uint32_t links = hosts ? below(3 * hosts + 1) : 0;
    for (uint32_t i = 0; i < links; ++i) {
        const int32_t a = int32_t(below(hosts));
        int32_t b = below(3) ? a + int32_t(below(9)) - 4 : int32_t(below(hosts));
        b = b < 0 || b >= int32_t(hosts) ? int32_t(below(hosts)) : b;
        if (below(20) == 0)
            b = a;
        c.links.push_back(MapLink{a, b});
        if (below(20) == 0)
            c.links.push_back(MapLink{a, b});
    }

    c.view = view_start(600);
    // Up to 4096, a /24 spans at most a pixel: the tables count what crosses
    // pixel edges.
    const float zooms[] = {540, 1000, 2500, 4096, 16384, 32768, 32769, 65536, 1 << 20, 1 << 24, 3e7f};
    if (hosts && below(4) != 0) {
        plane_position(c.nodes[below(hosts)].address, below(2), &c.view.centre_x, &c.view.centre_y);
        c.view.zoom = zooms[below(uint32_t(std::size(zooms)))];
        c.view.centre_x += float(int(below(201)) - 100) / c.view.zoom;
        c.view.centre_y += float(int(below(201)) - 100) / c.view.zoom;
    }
    if (hosts && below(3) == 0) {
        // Near the roundings: a zoom of a power of two (or one float step
        // off it) over a centre on the address grid, or a hair beside it, puts
        // hosts on whole pixels and float midpoints, or just beside them.
        const float nudges[] = {0, 0x1p-24f, -0x1p-24f, 0x1p-31f, -0x1p-37f, 0x1p-45f};
        const float scales[] = {1, 1 + 0x1p-23f, 1 - 0x1p-24f};
        plane_position(c.nodes[below(hosts)].address, below(2), &c.view.centre_x, &c.view.centre_y);
        c.view.centre_x += nudges[below(6)];
        c.view.centre_y += nudges[below(6)];
        c.view.zoom = std::ldexp(scales[below(3)], int(below(14)) + 12);
    }
    if (below(10) == 0)
        c.view.centre_x = -0.25f; // off the plane
    c.links_shown = below(5) != 0;
    for (int frame = 0; frame < 4; ++frame)
        c.inputs.push_back({int32_t(400 + below(41)) - 20, int32_t(300 + below(41)) - 20, below(3) == 0, below(5) == 0});
    return c;
}

// Shapes large maps hold, added to a random case: many parallel links
// between two hosts (or from one to itself) in one order, in both, in runs or
// strewn through the list; many hosts on one address linked among
// themselves; long chains in any order; a full /24 behind its router, seen
// where its lines are a pixel or two long. The view is put on one of them.
Case shaped_case(uint32_t seed)
{
    Case c = random_case(seed);
    std::mt19937 random(seed * 7919u);
    const auto below = [&](uint32_t n) { return n ? uint32_t(random() % n) : 0u; };
    const auto add_host = [&](uint32_t address) {
        c.nodes.push_back(MapNode{address, nullptr});
        return int32_t(c.nodes.size() - 1);
    };
    const auto insert_link = [&](MapLink link, bool strewn) {
        const size_t at = strewn ? below(uint32_t(c.links.size() + 1)) : c.links.size();
        c.links.insert(c.links.begin() + ptrdiff_t(at), link);
    };
    std::vector<int32_t> focus;
    int32_t near_root = -1;
    for (int shape = int(below(3)) + 1; shape > 0; --shape) {
        switch (below(4)) {
        case 0: { // parallel links
            const int32_t a = c.nodes.empty() || below(3) == 0 ? add_host(uint32_t(random())) : int32_t(below(uint32_t(c.nodes.size())));
            const int32_t b = below(6) == 0 ? a : below(2) ? add_host(uint32_t(random())) : int32_t(below(uint32_t(c.nodes.size())));
            const uint32_t order = below(4), count = 1 + below(below(2) ? 8 : 300);
            const bool strewn = below(3) == 0;
            for (uint32_t k = 0; k < count; ++k) {
                const bool reversed = order == 1 || (order == 2 && k % 2) || (order == 3 && k >= count / 2);
                insert_link(reversed ? MapLink{b, a} : MapLink{a, b}, strewn);
            }
            focus.push_back(below(2) ? a : b);
            break;
        }
        case 1: { // hosts on one address
            const uint32_t address = c.nodes.empty() || below(2) ? uint32_t(random()) : c.nodes[below(uint32_t(c.nodes.size()))].address;
            const int32_t first = int32_t(c.nodes.size()), count = 2 + int32_t(below(40));
            for (int32_t k = 0; k < count; ++k)
                add_host(address);
            for (uint32_t k = 0, n = below(uint32_t(3 * count)); k < n; ++k)
                insert_link(MapLink{first + int32_t(below(uint32_t(count))), first + int32_t(below(uint32_t(count)))}, below(2));
            if (first > 0)
                insert_link(MapLink{first, int32_t(below(uint32_t(first)))}, true);
            focus.push_back(first + int32_t(below(uint32_t(count))));
            break;
        }
        case 2: { // a /24 behind its router, its hosts also linked to their neighbours
            const uint32_t base = uint32_t(random()) & 0xFFFFFF;
            const int32_t router = add_host(base | 1u << 24);
            for (uint32_t octet = 2; octet < 255; octet += 1 + below(3)) {
                const int32_t host = add_host(base | octet << 24);
                insert_link(below(2) ? MapLink{host, router} : MapLink{router, host}, below(4) == 0);
                if (below(3) == 0)
                    insert_link(MapLink{host, host - 1 - int32_t(below(uint32_t(host - router)))}, below(4) == 0);
            }
            near_root = router;
            break;
        }
        default: { // a chain, its links shuffled, each either way
            const int32_t first = int32_t(c.nodes.size()), count = 3 + int32_t(below(30));
            const uint32_t base = uint32_t(random()) & 0xFFFFFF;
            for (int32_t k = 0; k < count; ++k)
                add_host(base | uint32_t(below(256)) << 24);
            std::vector<MapLink> chain;
            for (int32_t k = 0; k + 1 < count; ++k)
                chain.push_back(below(2) ? MapLink{first + k, first + k + 1} : MapLink{first + k + 1, first + k});
            std::shuffle(chain.begin(), chain.end(), random);
            for (const MapLink &link : chain)
                insert_link(link, below(2));
            focus.push_back(first + int32_t(below(uint32_t(std::min(count, 3)))));
            break;
        }
        }
    }
    const bool near_pixel = near_root >= 0;
    const int32_t root = near_pixel ? near_root : focus[below(uint32_t(focus.size()))];
    plane_position(c.nodes[size_t(root)].address, true, &c.view.centre_x, &c.view.centre_y);
    const float zooms[] = {540, 4096, 65536, 1 << 20, 1 << 24};
    // Neighbouring cells 1/8 to 3/4 of a pixel apart, or a hair either side
    // of the one-pixel bound (0.1 squared pixels).
    const float near_pixel_zooms[] = {8192, 16384, 20724, 20725, 24576, 32768, 49152};
    c.view.zoom = near_pixel ? near_pixel_zooms[below(7)] : zooms[below(5)];
    c.links_shown = true;
    return c;
}

struct Run {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int32_t> selected;
    std::vector<ViewState> views; // after each frame's camera step
    std::vector<std::vector<uint8_t>> node_hops, link_hops; // after each link pass
};

// Into *result, whose buffers are reused: frames are large, cases many.
void run(const Case &c, int bytes_per_pixel, bool reference, Run *result)
{
    MapGraph *map = map_create();
    for (const MapNode &n : c.nodes) {
        MapNode node{n.address, static_cast<char *>(std::calloc(1, 1))};
        grow_array_add(&map->nodes, &node);
    }
    for (const MapLink &l : c.links)
        grow_array_add(&map->links, &l);
    viewer.map = map;
    viewer.view = c.view;
    viewer.links_shown = c.links_shown;
    viewer.selected_node = -1;
    viewer_map_prepare();
    const size_t node_count = c.nodes.size(), link_count = c.links.size();

    static TestFrame frame;
    static std::vector<uint8_t> kept_node_hops, kept_link_hops;
    result->frames.resize(c.inputs.size());
    result->selected.clear();
    result->views.clear();
    result->node_hops.clear();
    result->link_hops.clear();
    for (size_t f = 0; f < c.inputs.size(); ++f) {
        const Case::Input &input = c.inputs[f];
        frame.open(bytes_per_pixel);
        if (viewer.links_shown) {
            reference ? reference_link_pass() : link_pass();
            result->node_hops.emplace_back(viewer.node_hops, viewer.node_hops + node_count);
            result->link_hops.emplace_back(viewer.link_hops, viewer.link_hops + link_count);
        }
        outline_pass();
        reference ? reference_node_pass() : node_pass();
        const int32_t last_root = link_pass_state.hop_root;
        if (!reference) {
            kept_node_hops.assign(viewer.node_hops, viewer.node_hops + node_count);
            kept_link_hops.assign(viewer.link_hops, viewer.link_hops + link_count);
        }
        label_pass();
        if (reference) {
            // The straightforward reset: every hop, whatever was reached.
            std::memset(viewer.node_hops, 255, node_count);
            std::memset(viewer.link_hops, 255, link_count);
            if (viewer.selected_node >= 0)
                viewer.node_hops[viewer.selected_node] = 0;
        } else if (viewer.selected_node == last_root) {
            // The same root: what the walk found stays for the next frame.
            EXPECT_TRUE(std::equal(kept_node_hops.begin(), kept_node_hops.end(), viewer.node_hops) &&
                        std::equal(kept_link_hops.begin(), kept_link_hops.end(), viewer.link_hops))
                << "hops changed while the root stayed";
        } else {
            // The viewer's reset puts back only what was reached; it must
            // leave the same: every hop at 255 but the new root's.
            size_t left = 0;
            for (size_t i = 0; i < node_count; ++i)
                left += viewer.node_hops[i] != (int32_t(i) == viewer.selected_node ? 0 : 255);
            for (size_t i = 0; i < link_count; ++i)
                left += viewer.link_hops[i] != 255;
            EXPECT_EQ(left, 0u) << "hops left after the reset";
        }
        result->frames[f].assign(frame.memory.begin(), frame.memory.end());
        result->selected.push_back(viewer.selected_node);
        (reference ? model_view_update : view_update)(&viewer.view, 800, 600, input.mouse_x, input.mouse_y, input.left,
                                                     input.right);
        result->views.push_back(viewer.view);
    }
    viewer_map_release();
    map_free(map);
    viewer.map = nullptr;
}

void compare_on_random_cases(int bytes_per_pixel)
{
    TestFrame frame;
    frame.open(bytes_per_pixel);
    load_font(ZINTROVA_DATA_DIR "/font.dat", "normal");
    int links_drawn_cases = 0, circle_cases = 0, shaped_links_reached = 0, table_dot_cases = 0;
    for (uint32_t seed = 1; seed <= 420; ++seed) {
        const Case c = seed <= 300 ? random_case(seed) : shaped_case(seed);
        static Run want, got;
        run(c, bytes_per_pixel, true, &want);
        run(c, bytes_per_pixel, false, &got);
        ASSERT_EQ(got.frames.size(), want.frames.size());
        for (size_t f = 0; f < want.frames.size(); ++f) {
            ASSERT_EQ(got.selected[f], want.selected[f]) << "seed " << seed << " frame " << f;
            ASSERT_EQ(std::memcmp(&got.views[f], &want.views[f], sizeof(ViewState)), 0)
                << "seed " << seed << " frame " << f << ": the camera left the model";
            if (got.frames[f] != want.frames[f]) {
                size_t at = 0;
                while (got.frames[f][at] == want.frames[f][at])
                    ++at;
                const size_t pitch = 800 * size_t(bytes_per_pixel) + 20;
                FAIL() << "seed " << seed << " frame " << f << ": first difference at (" << at % pitch / size_t(bytes_per_pixel)
                       << ", " << at / pitch << "), zoom " << c.view.zoom << (c.links_shown ? ", links" : "");
            }
        }
        ASSERT_EQ(got.node_hops, want.node_hops) << "seed " << seed;
        ASSERT_EQ(got.link_hops, want.link_hops) << "seed " << seed;
        for (const auto &hops : want.link_hops)
            for (uint8_t hop : hops) {
                links_drawn_cases += hop != 255;
                shaped_links_reached += seed > 300 && hop != 255;
            }
        circle_cases += c.view.zoom >= 32768;
        std::vector<uint32_t> per16(65536);
        for (const MapNode &node : c.nodes)
            ++per16[node.address & 0xFFFF];
        table_dot_cases += c.view.zoom < 32768 && *std::max_element(per16.begin(), per16.end()) >= 512;
    }
    // The cases reach what they are meant to.
    EXPECT_GT(links_drawn_cases, 1000);
    EXPECT_GT(circle_cases, 50);
    EXPECT_GT(shaped_links_reached, 5000);
    EXPECT_GT(table_dot_cases, 20);
}

TEST(PassesProperty, ThreeBytePixelsMatchTheStraightforwardPasses) { compare_on_random_cases(3); }
TEST(PassesProperty, FourBytePixelsMatchTheStraightforwardPasses) { compare_on_random_cases(4); }

} // namespace
