// Hop distances and link drawing on an in-memory frame. Hosts sit on the top
// row of first-level cells (first octets 0 .. 15), 33.75 pixels apart on row
// 30 of the start view.
#include "draw/draw.h"
#include "tests/pass_fixture.h"
#include "viewer/internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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

// The walk kept while the root stays against the plain path, which resets
// and walks every frame: random maps with parallel links and links to
// themselves, random runs of roots (staying many frames, changing, going to
// none and back) with links shown and hidden in turn and the camera moving
// now and then. After every link pass both hold the same hops, every frame is
// the same; after every reset the kept path holds the plain path's
// arrays when the root changed and what it held before when it stayed.
struct KeptWalkCase {
    std::vector<uint32_t> addresses;
    LinkList links;
    struct Step {
        int32_t root; // selected at the frame's reset
        bool links_shown;
        ViewState view;
    };
    std::vector<Step> steps;
};

// `scale` times as many hosts and links as the plain cases, for draws large
// enough to be shared out.
KeptWalkCase kept_walk_case(uint32_t seed, uint32_t scale = 1)
{
    std::mt19937 random(seed);
    const auto below = [&](uint32_t n) { return uint32_t(random() % n); };
    KeptWalkCase c;
    const int hosts = 1 + int(below(40 * scale));
    // Some in one /24, so that lines are short and ends coincide on screen.
    for (int i = 0; i < hosts; ++i)
        c.addresses.push_back(below(3) == 0 ? 0x0A000000u | below(256) : uint32_t(random()));
    const int links = int(below(4 * uint32_t(hosts) + 1));
    const int hub = int(below(uint32_t(hosts)));
    for (int i = 0; i < links; ++i) {
        const int kind = int(below(10));
        std::pair<int, int> l{int(below(uint32_t(hosts))), int(below(uint32_t(hosts)))};
        if (kind == 0)
            l.second = l.first; // to itself
        else if (kind <= 2 && !c.links.empty())
            l = c.links[below(uint32_t(c.links.size()))]; // parallel, either way round
        else if (kind == 3)
            l.first = hub;
        if (below(2))
            std::swap(l.first, l.second);
        c.links.push_back(l);
    }
    const float zooms[] = {216, 2048, 65536, 1 << 20};
    ViewState view = view_start(240);
    int32_t root = -1;
    bool shown = below(2);
    for (int f = 0, frames = 20 + int(below(60)); f < frames; ++f) {
        const uint32_t change = below(20);
        if (change < 2)
            root = -1;
        else if (change < 5)
            root = int32_t(below(uint32_t(hosts)));
        if (below(8) == 0)
            shown = !shown;
        if (below(6) == 0) {
            plane_position(c.addresses[below(uint32_t(hosts))], true, &view.centre_x, &view.centre_y);
            view.zoom = zooms[below(4)];
        }
        c.steps.push_back({root, shown, view});
    }
    return c;
}

struct KeptWalkRun {
    std::vector<std::vector<uint8_t>> frames, node_hops, link_hops; // after each link pass
    std::vector<std::vector<uint8_t>> reset_node_hops, reset_link_hops; // after each reset
    int kept_walks = 0; // resets that kept a walk for a next frame with links (counted where kept)
};

void kept_walk_run(const KeptWalkCase &c, int bytes_per_pixel, bool keep, TestFrame *frame, KeptWalkRun *run,
                   bool front_to_back = false, uint32_t threads = 1, uint32_t line_room = 0, bool keep_layer = false)
{
    for (uint32_t address : c.addresses)
        PassTest::add_host(address);
    for (const auto &l : c.links) {
        MapLink link{l.first, l.second};
        grow_array_add(&viewer.map->links, &link);
    }
    viewer.selected_node = -1;
    viewer_map_prepare();
    link_pass_state.keep_walk = keep;
    link_pass_state.front_to_back = front_to_back;
    link_pass_state.draw_threads = threads;
    link_pass_state.share_from = 0; // shared out (and its layer kept) however small
    link_pass_state.keep_layer = keep_layer;
    if (line_room > 0) // less than made: larger draw sets go in turns
        link_pass_state.line_room = std::min(line_room, link_pass_state.line_room);
    const size_t nodes = c.addresses.size(), links = c.links.size();
    for (size_t f = 0; f < c.steps.size(); ++f) {
        const KeptWalkCase::Step &step = c.steps[f];
        // Mostly a small frame: lines leave it across every edge. Now and
        // then a larger or smaller one, and a fill that is not black, so
        // that pixels no line covers must keep what they hold.
        const int32_t sizes[][2] = {{320, 240}, {320, 240}, {320, 240}, {800, 600}, {130, 70}};
        frame->open(bytes_per_pixel, uint8_t(f % 7 == 6 ? 0x5A : 0), sizes[f % 5][0], sizes[f % 5][1]);
        viewer.view = step.view;
        viewer.links_shown = step.links_shown;
        // Now and then a frame of more than one colour: no layer kept from
        // another frame may stand for its lines, nor one kept from it.
        if (f % 11 == 10)
            frame->set(int(f % 7), int(f % 5), 0x123456);
        if (viewer.links_shown)
            link_pass();
        run->frames.emplace_back(frame->memory);
        run->node_hops.emplace_back(viewer.node_hops, viewer.node_hops + nodes);
        run->link_hops.emplace_back(viewer.link_hops, viewer.link_hops + links);
        const bool walked = link_pass_state.reached_nodes.count > 0;
        viewer.selected_node = step.root;
        run->kept_walks += walked && step.root == link_pass_state.hop_root && f + 1 < c.steps.size() &&
                           c.steps[f + 1].links_shown;
        link_distances_reset();
        run->reset_node_hops.emplace_back(viewer.node_hops, viewer.node_hops + nodes);
        run->reset_link_hops.emplace_back(viewer.link_hops, viewer.link_hops + links);
    }
    viewer_map_release();
    map_clear(viewer.map);
}

struct KeptWalk : PassTest, ::testing::WithParamInterface<int> {};

TEST_P(KeptWalk, MatchesWalkingEveryFrame)
{
    const int bytes_per_pixel = GetParam();
    int kept_walks = 0, links_reached = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        const KeptWalkCase c = kept_walk_case(seed);
        KeptWalkRun plain, kept;
        kept_walk_run(c, bytes_per_pixel, false, &frame, &plain);
        kept_walk_run(c, bytes_per_pixel, true, &frame, &kept);
        for (size_t f = 0; f < c.steps.size(); ++f) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " frame " + std::to_string(f));
            // With links hidden the kept path may still hold a walk: the
            // hops are the link pass's only where it ran.
            if (c.steps[f].links_shown) {
                ASSERT_EQ(kept.node_hops[f], plain.node_hops[f]);
                ASSERT_EQ(kept.link_hops[f], plain.link_hops[f]);
            }
            ASSERT_TRUE(kept.frames[f] == plain.frames[f]);
            const bool stayed = c.steps[f].root == (f == 0 ? -1 : c.steps[f - 1].root);
            ASSERT_EQ(kept.reset_node_hops[f], stayed ? kept.node_hops[f] : plain.reset_node_hops[f]);
            ASSERT_EQ(kept.reset_link_hops[f], stayed ? kept.link_hops[f] : plain.reset_link_hops[f]);
            for (uint8_t hop : plain.link_hops[f])
                links_reached += hop != 255;
        }
        kept_walks += kept.kept_walks;
    }
    // The cases keep walks often and reach links.
    EXPECT_GT(kept_walks, 1000);
    EXPECT_GT(links_reached, 10000);
}

INSTANTIATE_TEST_SUITE_P(PixelFormats, KeptWalk, ::testing::Values(3, 4));

// Drawn from the first link with the coverage mask, the frames are those of
// the plain drawing from the last, frame after frame (the mask cleared
// between them, and grown when the frame does), from roots that change and
// roots that stay.
struct FrontToBack : PassTest, ::testing::WithParamInterface<int> {};

TEST_P(FrontToBack, MatchesDrawingFromTheLast)
{
    const int bytes_per_pixel = GetParam();
    size_t frames_with_lines = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        const KeptWalkCase c = kept_walk_case(seed);
        KeptWalkRun plain, front;
        kept_walk_run(c, bytes_per_pixel, true, &frame, &plain, false);
        kept_walk_run(c, bytes_per_pixel, true, &frame, &front, true);
        for (size_t f = 0; f < c.steps.size(); ++f) {
            ASSERT_TRUE(front.frames[f] == plain.frames[f]) << "seed " << seed << " frame " << f;
            frames_with_lines +=
                std::any_of(plain.frames[f].begin(), plain.frames[f].end(), [](uint8_t b) { return b != 0 && b != 0x5A; });
        }
    }
    EXPECT_GT(frames_with_lines, 2000u);
}

INSTANTIATE_TEST_SUITE_P(PixelFormats, FrontToBack, ::testing::Values(3, 4));

// Drawn on 2 and 7 threads, and with the layer of a frame drawn for the same
// kept, the frames are those of the one-thread path drawing every frame,
// frame after frame, from roots that change and roots that stay, the camera
// still for runs of frames, frame sizes and fills changing and frames of more
// than one colour now and then; the cases are larger than the others so that
// work is shared out, some fill more than one batch of keys, and with little
// room for lines the larger draw sets go in turns.
struct DrawThreads : PassTest, ::testing::WithParamInterface<int> {};

TEST_P(DrawThreads, MatchOneThread)
{
    const int bytes_per_pixel = GetParam();
    size_t frames_with_lines = 0;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        const KeptWalkCase c = kept_walk_case(seed, seed % 20 == 0 ? 200 : 10);
        KeptWalkRun one;
        kept_walk_run(c, bytes_per_pixel, true, &frame, &one, false, 1);
        const struct {
            uint32_t threads, line_room;
            bool keep_layer;
        } ways[] = {{2, 0, false}, {7, 0, false}, {7, 70, false}, {1, 0, true}, {7, 0, true}};
        for (const auto &way : ways) {
            KeptWalkRun shared;
            kept_walk_run(c, bytes_per_pixel, true, &frame, &shared, false, way.threads, way.line_room, way.keep_layer);
            for (size_t f = 0; f < c.steps.size(); ++f)
                ASSERT_TRUE(shared.frames[f] == one.frames[f])
                    << "seed " << seed << ", " << way.threads << " threads, room " << way.line_room << ", layer "
                    << way.keep_layer << ", frame " << f;
        }
        for (const auto &f : one.frames)
            frames_with_lines += std::any_of(f.begin(), f.end(), [](uint8_t b) { return b != 0 && b != 0x5A; });
    }
    EXPECT_GT(frames_with_lines, 400u);
}

INSTANTIATE_TEST_SUITE_P(PixelFormats, DrawThreads, ::testing::Values(3, 4));

} // namespace
