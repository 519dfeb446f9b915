// Hop distances and link drawing on an in-memory frame. Hosts sit on the top
// row of first-level cells (first octets 0 .. 15), 33.75 pixels apart on row
// 30 of the start view.
#include "viewer/viewer.h"

#include "draw/draw.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

const Colour shade[] = {0x007FFE, 0x0055AA, 0x003F7E, 0x003366, 0x002A54};

struct Links : ::testing::Test {
    TestFrame frame;
    void SetUp() override
    {
        frame.open(3);
        viewer.map = map_create();
        viewer.view = view_start(600);
        viewer.selected_node = -1;
        viewer_map_release();
    }
    void TearDown() override
    {
        map_free(viewer.map);
        viewer_map_release();
    }
    void make(int nodes, const std::vector<std::pair<int, int>> &links)
    {
        for (int i = 0; i < nodes; ++i) {
            MapNode n{uint32_t(i), static_cast<char *>(calloc(1, 1))};
            grow_array_add(&viewer.map->nodes, &n);
        }
        for (const auto &l : links) {
            MapLink link{l.first, l.second};
            grow_array_add(&viewer.map->links, &link);
        }
        viewer_map_prepare();
    }
    // The frame step that roots the next frame's distances at `root`.
    void root_at(int root)
    {
        viewer.selected_node = root;
        frame.open(3);
        label_pass();
        frame.open(3);
    }
    static int column(int node) { return int(130 + 33.75 * node + 0.004); }
};

TEST_F(Links, ChainInAnyOrderReachesFourHops)
{
    // root 0, then A .. F = 1 .. 6.
    std::vector<std::pair<int, int>> chain = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}};
    std::vector<std::vector<std::pair<int, int>>> orders = {chain, chain, chain};
    std::reverse(orders[1].begin(), orders[1].end());
    std::rotate(orders[2].begin(), orders[2].begin() + 3, orders[2].end());
    for (auto &l : orders[2])
        std::swap(l.first, l.second);
    for (const auto &order : orders) {
        TearDown();
        SetUp();
        make(7, order);
        root_at(0);
        link_pass();
        for (size_t i = 0; i < order.size(); ++i) {
            const int near = std::min(order[i].first, order[i].second);
            EXPECT_EQ(viewer.link_hops[i], near < 5 ? near : 255) << "link " << near;
            // The middle of each link's line shows its shade; E-F is not drawn.
            const uint32_t middle = frame.pixel((column(near) + column(near + 1)) / 2, 30);
            EXPECT_EQ(middle, near < 5 ? shade[near] : 0u) << "link " << near;
        }
        EXPECT_EQ(viewer.node_hops[5], 5);
        EXPECT_EQ(viewer.node_hops[6], 255);
    }
}

TEST_F(Links, SelfLinkAtTheRootIsOnePixel)
{
    make(3, {{1, 1}, {0, 2}});
    root_at(1);
    link_pass();
    EXPECT_EQ(viewer.link_hops[0], 0);
    EXPECT_EQ(viewer.link_hops[1], 255);
    EXPECT_EQ(frame.changed(), (std::vector<std::pair<int, int>>{{column(1), 30}}));
    EXPECT_EQ(frame.pixel(column(1), 30), shade[0]);
}

TEST_F(Links, NothingWithoutARoot)
{
    make(3, {{0, 1}, {1, 2}});
    link_pass(); // as in the first frame: every hop still 255
    EXPECT_TRUE(frame.changed().empty());
    root_at(-1);
    link_pass();
    EXPECT_TRUE(frame.changed().empty());
    TearDown();
    SetUp();
    make(0, {});
    root_at(-1);
    link_pass();
    EXPECT_TRUE(frame.changed().empty());
}

TEST_F(Links, ResetEveryFrameStartsAfresh)
{
    make(3, {{0, 1}, {1, 2}});
    root_at(0);
    link_pass();
    EXPECT_EQ(viewer.link_hops[1], 1);
    root_at(2); // the next frame: new root, old distances gone
    EXPECT_EQ(viewer.node_hops[0], 255);
    EXPECT_EQ(viewer.node_hops[2], 0);
    EXPECT_EQ(viewer.link_hops[1], 255);
    link_pass();
    EXPECT_EQ(viewer.link_hops[1], 0);
    EXPECT_EQ(viewer.link_hops[0], 1);
}

} // namespace
