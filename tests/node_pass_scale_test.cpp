// The node pass against the straightforward one on maps shaped as large ones
// are: dense /16s (which the pass counts by /24s, and one too full for that),
// /24s full enough to be
// opened host by host where they cross pixel edges, thousands of hosts on
// one address, hosts scattered alone; at every kind of zoom, on centres that
// keep screen positions exact in double and on centres that do not, in both
// pixel formats. Frames byte for byte, and the host selected.
#include "tests/model.h"
#include "tests/reference_passes.h"
#include "tests/support.h"
#include "viewer/viewer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Addresses with the first octet lowest, as maps hold them.
std::vector<uint32_t> scale_map(uint32_t seed)
{
    std::mt19937 random(seed);
    const auto below = [&](uint32_t n) { return uint32_t(random() % n); };
    std::vector<uint32_t> hosts;
    // Dense /16s: some full /24s, some thin ones.
    for (int b = 0; b < 6; ++b) {
        const uint32_t block = random() & 0xFFFF;
        const uint32_t per_24 = b % 2 ? 200 : 12;
        for (uint32_t third = 0; third < 256; third += 1 + below(3))
            for (uint32_t k = 0; k < per_24; ++k)
                hosts.push_back(block | third << 16 | below(256) << 24);
    }
    // A /16 too full for 16-bit counts.
    if (seed == 3) {
        const uint32_t block = random() & 0xFFFF;
        for (int k = 0; k < 70000; ++k)
            hosts.push_back(block | below(65536) << 16);
    }
    // Thousands on one address, and a few /24s stacked many times over.
    const uint32_t crowded = uint32_t(random());
    hosts.insert(hosts.end(), 3000, crowded);
    for (int i = 0; i < 4; ++i) {
        const uint32_t slash24 = random() & 0xFFFFFF;
        for (int k = 0; k < 600; ++k)
            hosts.push_back(slash24 | below(256) << 24);
    }
    // Alone anywhere, and a thin scatter in one /8.
    for (int i = 0; i < 2000; ++i)
        hosts.push_back(uint32_t(random()));
    const uint32_t slash8 = random() & 0xFF;
    for (int i = 0; i < 2000; ++i)
        hosts.push_back(slash8 | (uint32_t(random()) & 0xFFFFFF00));
    // Surveys come sorted; other maps do not.
    if (seed % 2)
        std::shuffle(hosts.begin(), hosts.end(), random);
    return hosts;
}

struct Look {
    uint32_t host;  // index of the host to look near
    float zoom;
    float nudge;    // added to the centre: 0 keeps positions exact
    int dx, dy;     // pixels off the host
};

void compare(int bytes_per_pixel, uint32_t seed)
{
    const std::vector<uint32_t> hosts = scale_map(seed);
    MapGraph *map = map_create();
    for (uint32_t address : hosts) {
        MapNode node{address, static_cast<char *>(std::calloc(1, 1))};
        grow_array_add(&map->nodes, &node);
    }
    TestFrame frame;
    frame.open(bytes_per_pixel);
    viewer.map = map;
    viewer_map_prepare();

    std::mt19937 random(seed);
    const float zooms[] = {3, 100, 540, 1000, 2900, 4096, 7000, 16384, 30000, 32767, 32768, 70000, 1 << 20, 3e7f};
    const float nudges[] = {0, 0x1p-24f, -0x1p-31f, 1e-9f};
    std::vector<uint8_t> want;
    for (int look = 0; look < 80; ++look) {
        const uint32_t host = uint32_t(random() % hosts.size());
        const float zoom = zooms[random() % std::size(zooms)];
        ViewState view = view_start(600);
        if (look > 0) {
            plane_position(hosts[host], random() % 2, &view.centre_x, &view.centre_y);
            view.zoom = zoom;
            view.centre_x += nudges[random() % 4] + float(int(random() % 401) - 200) / zoom;
            view.centre_y += nudges[random() % 4] + float(int(random() % 301) - 150) / zoom;
        }
        viewer.view = view;

        frame.open(bytes_per_pixel);
        reference_node_pass();
        const int32_t want_selected = viewer.selected_node;
        want.assign(frame.memory.begin(), frame.memory.end());

        frame.open(bytes_per_pixel);
        viewer.selected_node = 12345;
        node_pass();
        ASSERT_EQ(viewer.selected_node, want_selected) << "seed " << seed << " look " << look << " zoom " << view.zoom;
        ASSERT_TRUE(std::equal(want.begin(), want.end(), frame.memory.begin()))
            << "seed " << seed << " look " << look << " zoom " << view.zoom << " centre " << view.centre_x << ", "
            << view.centre_y;
    }
    viewer_map_release();
    map_free(map);
    viewer.map = nullptr;
}

struct NodePassScale : ::testing::TestWithParam<int> {};

TEST_P(NodePassScale, MatchesTheStraightforwardPassOnLargeShapes)
{
    for (uint32_t seed = 1; seed <= 4; ++seed)
        compare(GetParam(), seed);
}

INSTANTIATE_TEST_SUITE_P(BothFormats, NodePassScale, ::testing::Values(3, 4), pixel_size_name);

} // namespace
