// Hop distances and link drawing on an in-memory frame. Hosts sit on the top
// row of first-level cells (first octets 0 .. 15), 33.75 pixels apart on row
// 30 of the start view.
#include "draw/draw.h"
#include "tests/pass_fixture.h"
#include "viewer/internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

const Colour shade[] = {0x007FFE, 0x0055AA, 0x003F7E, 0x003366, 0x002A54};

using LinkList = std::vector<std::pair<int, int>>;

struct Links : PassTest {
    void make(int nodes, const LinkList &links)
    {
        for (int i = 0; i < nodes; ++i)
            add_host(uint32_t(i));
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

// root 0, then A .. F = 1 .. 6: in order, reversed, and rotated with each
// link's ends swapped.
LinkList chain_order(int order)
{
    LinkList chain = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}};
    if (order == 1)
        std::reverse(chain.begin(), chain.end());
    if (order == 2) {
        std::rotate(chain.begin(), chain.begin() + 3, chain.end());
        for (auto &l : chain)
            std::swap(l.first, l.second);
    }
    return chain;
}

struct Chain : Links, ::testing::WithParamInterface<int> {};

TEST_P(Chain, ReachesFourHopsInAnyLinkOrder)
{
    const LinkList order = chain_order(GetParam());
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

INSTANTIATE_TEST_SUITE_P(Orders, Chain, ::testing::Values(0, 1, 2));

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
}

TEST_F(Links, NothingOnAnEmptyMap)
{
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

// Of reached links with the same end_a and the same end_b only the lowest
// index is drawn: it is drawn last and over the same pixels in the same
// colour. Hosts 0, 1 and 2 in a row, root 0; `at_host_1` is the pixel that
// lines to host 1 share, which the last line over it decides.
struct ParallelCase {
    const char *name; // of the test
    LinkList links;
    int root;
    std::vector<int> drawn;
    uint32_t at_host_1;
};

const ParallelCase parallel_cases[] = {
    {"OneWay", {{0, 1}, {0, 1}, {0, 1}}, 0, {0}, shade[0]},
    {"EachWayOnce", {{0, 1}, {1, 0}, {0, 1}, {1, 0}}, 0, {0, 1}, shade[0]},
    {"ToItself", {{1, 1}, {1, 1}, {1, 1}}, 1, {0}, shade[0]},
    {"LowestOverTheLinkBetween", {{0, 1}, {1, 2}, {0, 1}}, 0, {0, 1}, shade[0]},
    {"LowestUnderTheLinkBelow", {{1, 2}, {0, 1}, {0, 1}}, 0, {0, 1}, shade[1]},
    {"OtherEndsOtherOrder", {{1, 2}, {1, 0}, {0, 1}, {2, 1}, {1, 2}}, 0, {0, 1, 2, 3}, shade[1]},
};

struct Parallel : Links, ::testing::WithParamInterface<ParallelCase> {};

TEST_P(Parallel, OnlyTheLowestOfEachIsDrawnAndTheFrameIsTheSame)
{
    const ParallelCase &c = GetParam();
    make(3, c.links);
    root_at(c.root);
    link_pass();
    std::vector<int> drawn;
    for (int i = 0; i < int(c.links.size()); ++i)
        if (link_pass_state.draw_bits[i / 64] >> (i % 64) & 1)
            drawn.push_back(i);
    EXPECT_EQ(drawn, c.drawn);
    EXPECT_EQ(frame.pixel(column(1), 30), c.at_host_1);

    // Every reached link drawn, from the last down.
    TestFrame every;
    every.open(3);
    for (int i = int(c.links.size()) - 1; i >= 0; --i) {
        ASSERT_NE(viewer.link_hops[i], 255) << "link " << i;
        float ax, ay, bx, by, sax, say, sbx, sby;
        plane_position(uint32_t(c.links[size_t(i)].first), true, &ax, &ay);
        plane_position(uint32_t(c.links[size_t(i)].second), true, &bx, &by);
        screen_position(viewer.view, 800, 600, ax, ay, &sax, &say);
        screen_position(viewer.view, 800, 600, bx, by, &sbx, &sby);
        draw_line(sax, say, sbx, sby, shade[viewer.link_hops[i]]);
    }
    EXPECT_EQ(every.memory, frame.memory);
}

// By name, in the test's name and wherever gtest prints a case (the test
// lists, which ctest names its tests from), not as the record's bytes.
std::string parallel_case_name(const ::testing::TestParamInfo<ParallelCase> &param) { return param.param.name; }
void PrintTo(const ParallelCase &c, std::ostream *out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(Links, Parallel, ::testing::ValuesIn(parallel_cases), parallel_case_name);

// A map of a million links or more has its hosts' lists sorted on several
// threads: host by host, they are the map's link ends sorted all at once by
// (host, other host, whether the host is end_b, link), some links to
// themselves and some parallel among them.
TEST_F(Links, LargeMapsListEachHostsLinksWholeAndInOrder)
{
    const int hosts = 3000;
    uint32_t seed = 12345;
    const auto next = [&] { return int((seed = seed * 1103515245u + 12345u) >> 8) % hosts; };
    LinkList links;
    for (int i = 0; i < 1000000; ++i) {
        // A hub takes a tenth of the ends, so that the shares differ.
        const int a = i % 10 == 0 ? 7 : next(), b = i % 97 == 0 ? a : next();
        links.push_back({a, b});
    }
    typedef std::tuple<int, int, bool, int> End; // host, other host, host is end_b, link
    std::vector<End> want;
    for (int i = 0; i < int(links.size()); ++i) {
        want.emplace_back(links[size_t(i)].first, links[size_t(i)].second, false, i);
        want.emplace_back(links[size_t(i)].second, links[size_t(i)].first, true, i);
    }
    std::sort(want.begin(), want.end());
    make(hosts, links);
    const LinkPassState &state = link_pass_state;
    ASSERT_EQ(state.link_start[0], 0u);
    ASSERT_EQ(state.link_start[hosts], uint32_t(want.size()));
    for (int host = 0; host < hosts; ++host)
        for (uint32_t k = state.link_start[host]; k < state.link_start[host + 1]; ++k) {
            const HostLink entry = state.node_links[k];
            const End got{host, int(entry.other & host_link_host), (entry.other & host_link_end_b) != 0, entry.link};
            ASSERT_EQ(got, want[k]) << "host " << host << ", entry " << k;
        }
}

} // namespace
