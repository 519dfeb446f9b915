// The node pass's pieces, each against its plain twin: the cells' screen
// positions and the frame's test of exactness against the 64-bit model; the
// dot counter against a count host by host; the circles against a circle a
// host; the nearest-host search against a scan of every host. On maps that
// reach every path of the host index, at zooms from the start view to single
// cells, on centres that keep positions exact in double, on centres that do
// not, and on views built so that double alone would round the wrong way.
#include "viewer/node_internal.h"

#include "draw/draw.h"
#include "tests/index_maps.h"
#include "tests/random_views.h"
#include "tests/model.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

const int32_t W = 800, H = 600;

// The model's screen position of the centre of the cell at column, row.
void model_cell(const ViewState &view, uint32_t column, uint32_t row, float *sx, float *sy)
{
    float x, y;
    model_plane_position(key_address(cell_key(column, row)), true, &x, &y);
    model_screen_position(view, W, H, x, y, sx, sy);
}

// A view whose cell at `column` the double form puts on a float midpoint
// that the 64-bit value lies a hair below, so that only the 64-bit form
// truncates it to `pixel`: with the centre c a power of two at half a double
// step of the cell's plane position p, p - c rounds back to p in double but
// not with 64 bits, and a zoom of 2k with (2 column + 1) k = 65536 n - 1 puts
// p's screen position at 400 + n - 2^-16, whose float tie goes to 400 + n.
struct TieView {
    ViewState view;
    uint32_t column, row;
    int32_t pixel;
};

bool tie_view(uint32_t n, uint32_t row, TieView *tie)
{
    const uint32_t m = 65536 * n - 1;
    for (uint32_t d = 3; d <= 131071; d += 2) {
        if (m % d != 0 || m / d >= 16384)
            continue;
        const double p = std::ldexp(double(d), -17);
        tie->view = view_start(H);
        tie->view.centre_x = float(std::ldexp(1.0, std::ilogb(p) - 53));
        tie->view.centre_y = cell_centre(row);
        tie->view.zoom = float(2 * (m / d));
        tie->column = (d - 1) / 2;
        tie->row = row;
        tie->pixel = int32_t(W / 2 + n - 1);
        return true;
    }
    return false;
}

std::vector<TieView> tie_views()
{
    std::vector<TieView> ties;
    TieView tie;
    for (uint32_t n = 1; n <= 100; ++n)
        if (tie_view(n, 997 * n % 65000, &tie))
            ties.push_back(tie);
    return ties;
}

TEST(CellScreen, TieViewsTruncateWhereTheSixtyFourBitPositionDoes)
{
    const std::vector<TieView> ties = tie_views();
    ASSERT_GT(ties.size(), 50u);
    for (const TieView &tie : ties) {
        float sx, sy;
        model_cell(tie.view, tie.column, tie.row, &sx, &sy);
        ASSERT_EQ(trunc_to_int(sx), tie.pixel) << "the model itself, column " << tie.column;
        const NodeView v = node_view(tie.view, W, H);
        EXPECT_EQ(screen_x(v, tie.column), sx) << "column " << tie.column << ", zoom " << tie.view.zoom;
        EXPECT_EQ(dot_pixel(screen_x(v, tie.column), W), tie.pixel) << "column " << tie.column;
    }
}

// Where the frame's test says exact, the double form is the 64-bit value for
// every cell; the views the viewer shows most are exact, and those whose
// positions need more than 53 bits are not.
TEST(CellScreen, ExactnessOfKnownViews)
{
    const auto centred = [](uint32_t address, float zoom) {
        ViewState view = view_start(H);
        plane_position(address, true, &view.centre_x, &view.centre_y);
        view.zoom = zoom;
        return view;
    };
    ViewState off_grid = view_start(H);
    off_grid.centre_x = 0x1.354522p-35f; // a centre bit 2^-58 below a cell's
    off_grid.zoom = 0x1.02427ep+14f;
    ViewState deep = centred(ip(10, 0, 0, 1), 1e30f);
    ViewState plane_corner = view_start(H);
    plane_corner.centre_x = plane_corner.centre_y = 0;
    plane_corner.zoom = 3000;
    const struct {
        const char *name;
        ViewState view;
        bool exact;
    } cases[] = {
        {"start view", view_start(H), true},
        {"the plane's corner", plane_corner, true},
        {"a cell's centre at 32768", centred(ip(136, 0, 0, 0), 32768), true},
        {"a cell's centre at 3e7", centred(ip(1, 2, 3, 4), 3e7f), true},
        {"a /24 at 1000", centred(ip(192, 168, 7, 0), 1000), true},
        {"a centre off the cell grid", off_grid, false},
        {"a tie view", tie_views().front().view, false},
        {"a zoom of 1e30", deep, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(screen_exact(c.view, W, H), c.exact) << c.name;
        if (!c.exact)
            continue;
        const NodeView v = node_view(c.view, W, H);
        for (uint32_t cell = 0; cell < 65536; ++cell) {
            float sx, sy;
            model_cell(c.view, cell, cell, &sx, &sy);
            ASSERT_EQ(float(double(cell) * v.step + v.origin_x), sx) << c.name << ", column " << cell;
            ASSERT_EQ(float(double(cell) * v.step + v.origin_y), sy) << c.name << ", row " << cell;
        }
    }
}

TEST(CellScreen, PositionsMatchTheModelOnRandomViews)
{
    const std::vector<uint32_t> addresses = index_map(5, false);
    std::mt19937 random(5);
    std::vector<ViewState> views;
    for (int i = 0; i < 300; ++i)
        views.push_back(random_view(random, addresses, H));
    for (const TieView &tie : tie_views())
        views.push_back(tie.view);
    for (const ViewState &view : views) {
        const NodeView v = node_view(view, W, H);
        for (int k = 0; k < 2000; ++k) {
            const uint32_t column = k < 2 ? uint32_t(k) * 65535 : uint32_t(random()) & 0xFFFF;
            const uint32_t row = uint32_t(random()) & 0xFFFF;
            float sx, sy;
            model_cell(view, column, row, &sx, &sy);
            ASSERT_EQ(screen_x(v, column), sx) << "column " << column << ", zoom " << view.zoom;
            ASSERT_EQ(screen_y(v, row), sy) << "row " << row << ", zoom " << view.zoom;
        }
    }
}

// The map as the viewer holds it, prepared, on a frame of 800 x 600.
struct Pieces : ::testing::TestWithParam<int> {
    TestFrame frame;
    std::vector<uint32_t> addresses;
    std::vector<ViewState> views;

    // A map of every shape, hosts where the tie views look, and views of it.
    void prepare(uint32_t seed)
    {
        addresses = index_map(seed, seed == 1);
        std::mt19937 random(seed);
        for (int i = 0; i < 60; ++i)
            views.push_back(random_view(random, addresses, H));
        const std::vector<TieView> ties = tie_views();
        for (size_t k = seed % 3; k < ties.size(); k += 3) {
            const TieView &tie = ties[k];
            views.push_back(tie.view);
            for (uint32_t r = 0; r < 3; ++r)
                addresses.push_back(key_address(cell_key(tie.column, tie.row + r)));
        }
        prepare_addresses();
    }
    // The map of `addresses`, as the viewer prepares it.
    void prepare_addresses()
    {
        frame.open(GetParam());
        viewer.map = map_create();
        for (uint32_t address : addresses) {
            MapNode node{address, static_cast<char *>(std::calloc(1, 1))};
            grow_array_add(&viewer.map->nodes, &node);
        }
        viewer_map_prepare();
    }
    void release()
    {
        if (!viewer.map)
            return;
        viewer_map_release();
        map_free(viewer.map);
        viewer.map = nullptr;
        views.clear();
    }
    void TearDown() override { release(); }
    // The first pixel where the frame differs from `want`, as text, or "".
    std::string difference(const TestFrame &want) const
    {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (frame.pixel(x, y) != want.pixel(x, y))
                    return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        return "";
    }
};

// The colour of a black pixel after n dots.
uint32_t dotted(uint32_t n)
{
    uint32_t colour = 0;
    for (uint32_t k = 0; k < n && k < 24; ++k)
        colour = colour >> 1 | 0x800000;
    return colour;
}

TEST_P(Pieces, DotsMatchACountHostByHost)
{
    int views_counted = 0;
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        prepare(seed);
        for (const ViewState &view : views) {
            if (!(view.zoom < 32768))
                continue;
            ++views_counted;
            std::vector<uint32_t> counts(size_t(W) * H);
            for (uint32_t address : addresses) {
                float x, y, sx, sy;
                model_plane_position(address, true, &x, &y);
                model_screen_position(view, W, H, x, y, &sx, &sy);
                const int32_t px = trunc_to_int(sx), py = trunc_to_int(sy);
                if (px >= 0 && px < W && py >= 0 && py < H)
                    ++counts[size_t(py) * W + size_t(px)];
            }
            frame.open(GetParam());
            node_dots(node_pass_state, node_view(view, W, H));
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    if (frame.pixel(x, y) != dotted(counts[size_t(y) * W + size_t(x)]))
                        FAIL() << "seed " << seed << " at (" << x << ", " << y << "): " << std::hex << frame.pixel(x, y)
                               << " for " << std::dec << counts[size_t(y) * W + size_t(x)] << " dots, zoom "
                               << view.zoom << ", centre " << view.centre_x << ", " << view.centre_y;
        }
        release();
    }
    EXPECT_GT(views_counted, 150);
}

// A twin of the prepared state with room of its own for a frame of W x H,
// sharing the index, for the plain path beside the replaying one.
struct PlainTwin {
    NodePassState state;
    explicit PlainTwin(const NodePassState &prepared) : state(prepared)
    {
        const size_t pixels = size_t(W) * H;
        state.dot_counts = static_cast<DotCount *>(std::calloc(pixels + 1, sizeof(DotCount)));
        state.dot_pixels = static_cast<uint32_t *>(std::calloc(pixels + 1, sizeof(uint32_t)));
        state.marked_points = static_cast<uint32_t *>(std::calloc(pixels + prepared.index.loose_start[256] + 1, sizeof(uint32_t)));
        state.marked_times = static_cast<uint32_t *>(std::calloc(pixels + 1, sizeof(uint32_t)));
        state.columns = static_cast<Slash24Pixels *>(std::calloc(1, sizeof(Slash24Pixels)));
        state.rows = static_cast<Slash24Pixels *>(std::calloc(1, sizeof(Slash24Pixels)));
        state.opened = static_cast<uint32_t *>(std::calloc(host_index_blocks, sizeof(uint32_t)));
        state.dot_width = W;
        state.dot_height = H;
        state.marked_valid = false;
        state.replay_marks = false;
        state.key_scans = false;
    }
    ~PlainTwin()
    {
        for (void *block : {static_cast<void *>(state.dot_counts), static_cast<void *>(state.dot_pixels),
                            static_cast<void *>(state.marked_points), static_cast<void *>(state.marked_times),
                            static_cast<void *>(state.columns), static_cast<void *>(state.rows),
                            static_cast<void *>(state.opened)})
            std::free(block);
    }
};

// Views in runs of repeats, now and then one seen before, over frames that
// hold something else already (as the link pass leaves them): a frame of
// the last one's view marks what that one recorded, and ends as counting
// afresh leaves it.
TEST_P(Pieces, ReplayedDotsMatchCountingAfresh)
{
    int replays = 0, counted = 0;
    TestFrame want;
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        prepare(seed);
        std::vector<ViewState> dot_views;
        for (const ViewState &view : views)
            if (view.zoom < 32768)
                dot_views.push_back(view);
        PlainTwin plain(node_pass_state);
        std::mt19937 random(seed * 31);
        size_t at = 0;
        for (int step = 0; step < 120; ++step) {
            const uint32_t pick = uint32_t(random() % 6);
            if (pick >= 3)
                at = random() % dot_views.size(); // a view anew, or one seen before
            const ViewState &view = dot_views[at];
            const uint8_t fill = uint8_t(random() % 3 == 0 ? random() : 0);
            std::vector<std::pair<uint32_t, uint32_t>> painted; // lines' pixels under the dots
            for (int k = random() % 2 ? 2000 : 0; k > 0; --k)
                painted.push_back({uint32_t(random()) % (W * H), uint32_t(random()) & 0xFFFFFF});
            const NodeView v = node_view(view, W, H);
            for (TestFrame *f : {&want, &frame}) {
                f->open(GetParam(), fill);
                for (const auto &[pixel, colour] : painted)
                    f->set(int(pixel % W), int(pixel / W), colour);
                node_dots(f == &want ? plain.state : node_pass_state, v);
            }
            replays += node_pass_state.replayed;
            counted += !node_pass_state.replayed;
            EXPECT_FALSE(plain.state.replayed);
            ASSERT_EQ(difference(want), "") << "seed " << seed << ", step " << step << ", zoom " << view.zoom
                                            << (node_pass_state.replayed ? ", replayed" : ", counted");
        }
        release();
    }
    EXPECT_GT(replays, 100);
    EXPECT_GT(counted, 100);
}

// A record is the last frame's of this map on this frame size only: a map
// prepared again, or a frame of another size, counts afresh on the same view.
TEST_P(Pieces, ReplayOnlyOfTheSameMapAndFrameSize)
{
    TestFrame want;
    const ViewState view = view_start(H);
    for (bool resize : {false, true}) {
        addresses = index_map(7, false);
        prepare_addresses();
        viewer.view = view;
        node_pass();
        node_pass();
        EXPECT_TRUE(node_pass_state.replayed) << "the same view again";
        if (resize) {
            frame.open(GetParam(), 0, 640, 480);
            node_pass();
            EXPECT_FALSE(node_pass_state.replayed) << "another frame size";
            frame.open(GetParam());
        } else {
            release();
            addresses = index_map(8, false);
            prepare_addresses();
            viewer.view = view;
        }
        PlainTwin plain(node_pass_state);
        want.open(GetParam());
        node_dots(plain.state, node_view(view, W, H));
        frame.open(GetParam());
        node_pass();
        EXPECT_FALSE(node_pass_state.replayed) << (resize ? "back to the first size" : "a map prepared again");
        EXPECT_EQ(difference(want), "") << (resize ? "after a resize" : "after a new map");
        release();
    }
}

// Maps of one distribution each, dense enough that pixels fill: uniform over
// a few /8s (/16s of some 60 to 250 hosts, with tables or just without), in
// clusters of /24s, one /16 full (with a table and without), /16s of one to
// a few hundred hosts; all with hosts alone anywhere.
std::vector<uint32_t> dense_map(uint32_t seed, int kind)
{
    std::mt19937 random(seed);
    const auto below = [&](uint32_t n) { return uint32_t(random() % n); };
    std::vector<uint32_t> keys;
    switch (kind) {
    case 0: // uniform
        for (uint32_t a = 0, n = 1 + below(3); a < n; ++a) {
            const uint32_t slash8 = below(256) << 24, hosts = 256 * (60 + below(190));
            for (uint32_t k = 0; k < hosts; ++k)
                keys.push_back(slash8 | (uint32_t(random()) & 0xFFFFFF));
        }
        break;
    case 1: // clustered
        for (int c = 0; c < 300; ++c) {
            const uint32_t centre = uint32_t(random()) & 0xFFFF0000, spread = 1u << below(16);
            for (uint32_t k = 0, n = 10 + below(1000); k < n; ++k)
                keys.push_back(centre + below(spread) * (below(2) ? 1 : 257));
        }
        break;
    case 2: // a full /16
        for (uint32_t k = 0, block = below(65536) << 16, n = 65535 + below(2); k < n; ++k)
            keys.push_back(block | k);
        break;
    default: // /16s of one to a few hundred hosts
        for (int b = 0; b < 2000; ++b) {
            const uint32_t block = below(65536) << 16;
            for (uint32_t k = 0, n = 1 + below(below(4) ? 100 : 400); k < n; ++k)
                keys.push_back(block | below(65536));
        }
        break;
    }
    for (int k = 0; k < 3000; ++k)
        keys.push_back(uint32_t(random()));
    std::vector<uint32_t> addresses;
    for (uint32_t key : keys)
        addresses.push_back(key_address(key));
    std::shuffle(addresses.begin(), addresses.end(), random);
    return addresses;
}

// The scans of a /16's keys (dot_table_scans, dot_keys_thin) against opening
// its crossing /24s one by one, on maps of every distribution, at the start
// view, zooms around it and views from random_view, and on the maps of
// index_maps.h.
TEST_P(Pieces, KeyScansMatchOpeningEachSlash24)
{
    int views_counted = 0;
    TestFrame want;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        addresses = seed <= 8 ? dense_map(seed, int(seed % 4)) : index_map(seed, seed == 9);
        prepare_addresses();
        std::mt19937 random(seed);
        std::vector<ViewState> dot_views = {view_start(H)};
        for (int i = 0; i < 40; ++i) {
            ViewState view = i < 20 ? view_start(H) : random_view(random, addresses, H);
            if (i < 20) {
                // About the start view: /16s two to twenty pixels wide.
                plane_position(addresses[random() % addresses.size()], random() % 2, &view.centre_x, &view.centre_y);
                view.zoom = 300 + float(random() % 5000);
                if (i < 5)
                    view.centre_x = view.centre_y = 0.5f;
            }
            if (view.zoom < 32768)
                dot_views.push_back(view);
        }
        PlainTwin plain(node_pass_state);
        node_pass_state.replay_marks = false;
        for (const ViewState &view : dot_views) {
            ++views_counted;
            const NodeView v = node_view(view, W, H);
            want.open(GetParam());
            node_dots(plain.state, v);
            frame.open(GetParam());
            node_dots(node_pass_state, v);
            ASSERT_EQ(difference(want), "") << "seed " << seed << ", zoom " << view.zoom << ", centre "
                                            << view.centre_x << ", " << view.centre_y;
        }
        release();
    }
    EXPECT_GT(views_counted, 300);
}

TEST_P(Pieces, CirclesMatchACircleAHost)
{
    int views_drawn = 0;
    TestFrame want;
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        prepare(seed);
        for (const ViewState &view : views) {
            if (view.zoom < 32768)
                continue;
            ++views_drawn;
            const float radius = float(Wide(view.zoom) / 65536 / 3);
            want.open(GetParam());
            for (uint32_t address : addresses) {
                float x, y, sx, sy;
                model_plane_position(address, true, &x, &y);
                model_screen_position(view, W, H, x, y, &sx, &sy);
                if (sx >= -100 && sy >= -100 && Wide(sx) < W + 100 && Wide(sy) < H + 100)
                    draw_circle(sx, sy, radius, 0x800000);
            }
            frame.open(GetParam());
            node_circles(node_pass_state.index, CircleView{node_view(view, W, H), float(W + 100), float(H + 100), radius});
            ASSERT_EQ(difference(want), "") << "seed " << seed << ", zoom " << view.zoom << ", centre "
                                            << view.centre_x << ", " << view.centre_y;
        }
        release();
    }
    EXPECT_GT(views_drawn, 40);
}

// The nearest host by the model, from the last host down with a strict test:
// of equally near hosts the highest index.
int32_t nearest_by_scan(const std::vector<uint32_t> &addresses, const ViewState &view)
{
    float best = 1e20f;
    int32_t nearest = -1;
    for (int32_t i = int32_t(addresses.size()) - 1; i >= 0; --i) {
        float x, y;
        model_plane_position(addresses[size_t(i)], true, &x, &y);
        const float d = model_distance(view, x, y);
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    return nearest;
}

TEST_P(Pieces, NearestMatchesAScanOfEveryHost)
{
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        prepare(seed);
        for (const ViewState &view : views)
            ASSERT_EQ(node_nearest(node_pass_state.index, node_view(view, W, H)), nearest_by_scan(addresses, view))
                << "seed " << seed << ", zoom " << view.zoom << ", centre " << view.centre_x << ", " << view.centre_y;
        release();
    }
}

// Two hosts equally near the centre, on either side of the edge between two
// blocks (of /24s in a /16 with a table and in one without, of /16s, of
// /8s): the block searched second is as near as the best so far and must
// still be searched, whichever host has the higher index.
TEST_P(Pieces, EquallyNearHostsAcrossBlockEdges)
{
    const struct {
        const char *edge;
        uint32_t column; // the first column right of the edge
        bool table;      // the /16 of both hosts holds 600 more, far off
    } cases[] = {
        {"/24s of a /16 with a table", 0x1230, true},
        {"/24s of a /16 without one", 0x1230, false},
        {"/16s", 0x1200, false},
        {"/8s", 0x3000, false},
    };
    const uint32_t row = 0x4521; // row 0x21 of its /16
    std::mt19937 random(11);
    for (const auto &c : cases)
        for (bool left_first : {true, false}) {
            addresses.clear();
            const uint32_t left = key_address(cell_key(c.column - 1, row));
            const uint32_t right = key_address(cell_key(c.column, row));
            addresses.push_back(left_first ? left : right);
            if (c.table)
                for (int k = 0; k < 600; ++k) // rows 0x80 .. 0xFF of the /16
                    addresses.push_back(key_address(
                        cell_key((c.column & 0xFF00) | (uint32_t(random()) & 0xFF), (row & 0xFF00) | 0x80 | (uint32_t(random()) & 0x7F))));
            addresses.push_back(left_first ? right : left);
            prepare_addresses();
            ViewState view = view_start(H);
            view.centre_x = float(c.column) * 0x1p-16f;
            view.centre_y = cell_centre(row);
            view.zoom = 1 << 20;
            const int32_t want = int32_t(addresses.size()) - 1;
            ASSERT_EQ(nearest_by_scan(addresses, view), want) << "the model's own tie";
            EXPECT_EQ(node_nearest(node_pass_state.index, node_view(view, W, H)), want)
                << c.edge << (left_first ? ", the left host first" : ", the right host first");
            release();
        }
}

INSTANTIATE_TEST_SUITE_P(BothFormats, Pieces, ::testing::Values(3, 4), pixel_size_name);

} // namespace
