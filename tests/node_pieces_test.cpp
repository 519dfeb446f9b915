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
#include "tests/model.h"
#include "tests/support.h"

#include <gtest/gtest.h>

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

// Views from the start view down to single cells, centred on a host or near
// it, on the cell grid or a hair beside it, or off the plane.
ViewState random_view(std::mt19937 &random, const std::vector<uint32_t> &addresses)
{
    const auto below = [&](uint32_t n) { return uint32_t(random() % n); };
    const float zooms[] = {3,     100,   540,   1000,  2000,    2900,    4096,    6000,   8192, 16384,
                           20725, 30000, 32767, 32768, 49152, 65536, 1 << 18, 1 << 20, 1 << 24, 3e7f};
    const float nudges[] = {0, 0, 0x1p-24f, -0x1p-31f, 1e-9f, 0x1p-45f};
    ViewState view = view_start(H);
    if (below(10) == 0)
        return view;
    plane_position(addresses[below(uint32_t(addresses.size()))], below(2), &view.centre_x, &view.centre_y);
    view.zoom = below(4) ? zooms[below(uint32_t(std::size(zooms)))] : std::ldexp(1 + float(below(3)) * 0x1p-23f, int(below(24)));
    view.centre_x += nudges[below(6)] + float(int(below(401)) - 200) / view.zoom;
    view.centre_y += nudges[below(6)] + float(int(below(301)) - 150) / view.zoom;
    if (below(15) == 0)
        view.centre_x = -0.25f;
    return view;
}

TEST(CellScreen, PositionsMatchTheModelOnRandomViews)
{
    const std::vector<uint32_t> addresses = index_map(5, false);
    std::mt19937 random(5);
    std::vector<ViewState> views;
    for (int i = 0; i < 300; ++i)
        views.push_back(random_view(random, addresses));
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
            views.push_back(random_view(random, addresses));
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
