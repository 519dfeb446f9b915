// The node pass on an in-memory frame: marks, glow, circles, the margin and
// the choice of the selected host.
#include "tests/pass_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct NodePass : PassTest {
    void SetUp() override
    {
        PassTest::SetUp();
        viewer.selected_node = 12345; // the pass must choose, even with no host
    }
    // The pass on the hosts added so far, prepared as the viewer prepares a
    // loaded map.
    void node_pass()
    {
        viewer_map_release();
        viewer_map_prepare();
        ::node_pass();
    }
    static void add(uint32_t address) { add_host(address); }
    // Centres the view on the centred position of an address.
    void look_at(uint32_t address, float zoom)
    {
        plane_position(address, true, &viewer.view.centre_x, &viewer.view.centre_y);
        viewer.view.zoom = zoom;
    }
};

TEST_F(NodePass, EmptyMapSelectsNothing)
{
    node_pass();
    EXPECT_EQ(viewer.selected_node, -1);
    EXPECT_TRUE(frame.changed().empty());
}

TEST_F(NodePass, StartViewMarksEachHostWithOnePixelAndStackedHostsGlow)
{
    add(ip(17, 0, 0, 0)); // column 1, row 1 of the first level
    add(ip(68, 0, 0, 0)); // three hosts on one pixel
    add(ip(68, 0, 0, 1));
    add(ip(68, 0, 0, 2));
    add(ip(85, 0, 0, 0)); // two
    add(ip(85, 0, 0, 9));
    node_pass();
    // 17: x = y = 1/16, at 0.0625 * 540 + (130, 30) = (163.75, 63.75);
    // 68: 4/16 -> (265.004, 165.004); 85: 5/16 -> (298.75, 198.75).
    EXPECT_EQ(frame.changed(), (std::vector<std::pair<int, int>>{{163, 63}, {265, 165}, {298, 198}}));
    EXPECT_EQ(frame.pixel(163, 63), 0x800000u);
    EXPECT_EQ(frame.pixel(265, 165), 0xE00000u);
    EXPECT_EQ(frame.pixel(298, 198), 0xC00000u);
}

TEST_F(NodePass, GlowShiftsTheWholeColour)
{
    add(ip(17, 0, 0, 0));
    frame.set(163, 63, 0x0101FF);
    node_pass();
    // The low bit of red moves into green, the low bit of green into blue.
    EXPECT_EQ(frame.pixel(163, 63), 0x8080FFu);
}

// Dots whose 64-bit screen column lies a hair below the float midpoint
// 499.99998: a double evaluation rounds onto the midpoint, the tie goes to
// 500, and the dot lands one pixel right.
TEST_F(NodePass, DotsLandWhereTheSixtyFourBitPositionTruncates)
{
    const struct {
        uint32_t address; // column 394 .. 397 of row 0
        float centre_x, zoom;
    } cases[] = {
        {ip(0, 1, 8, 13), 0x1.e148fap-28f, 0x1.019c3ep+14f},
        {ip(0, 1, 8, 12), 0x1.354522p-35f, 0x1.02427ep+14f},
        {ip(0, 1, 8, 10), -0x1.68543p-22f, 0x1.038df8p+14f},
    };
    for (const auto &c : cases) {
        frame.open(3);
        map_free(viewer.map);
        viewer.map = map_create();
        add(c.address);
        viewer.view.centre_x = c.centre_x;
        viewer.view.centre_y = 0x1p-17f; // the host's row, on row 300
        viewer.view.zoom = c.zoom;
        node_pass();
        EXPECT_EQ(frame.changed(), (std::vector<std::pair<int, int>>{{499, 300}})) << c.address;
    }
}

TEST_F(NodePass, CirclesFromAZoomOf32768)
{
    add(ip(136, 0, 0, 0));
    look_at(ip(136, 0, 0, 0), 32767.0f);
    node_pass();
    EXPECT_EQ(frame.changed(), (std::vector<std::pair<int, int>>{{400, 300}}));
    frame.open(3);
    look_at(ip(136, 0, 0, 0), 32768.0f);
    node_pass();
    std::vector<std::pair<int, int>> three = frame.changed();
    std::sort(three.begin(), three.end());
    EXPECT_EQ(three, (std::vector<std::pair<int, int>>{{399, 300}, {400, 299}, {400, 300}}));
    EXPECT_EQ(frame.pixel(399, 300), 0x800000u);
}

TEST_F(NodePass, CirclesAreDrawnOnlyWithinAHundredPixelsOfTheScreen)
{
    // A radius of 150 pixels: a ring around a centre 110 pixels left of the
    // screen would reach in, but is not drawn; one 90 pixels left is.
    const float zoom = 450.0f * 65536;
    add(ip(136, 0, 0, 0));
    look_at(ip(136, 0, 0, 0), zoom);
    viewer.view.centre_x += float(510.0 / zoom);
    node_pass();
    EXPECT_TRUE(frame.changed().empty());
    viewer.view.centre_x -= float(20.0 / zoom);
    node_pass();
    EXPECT_FALSE(frame.changed().empty());
}

TEST_F(NodePass, NearestHostIsSelectedWithTiesToTheHighestIndexSeenOrNot)
{
    add(ip(136, 0, 0, 5));
    add(ip(136, 0, 0, 1)); // nearest to the centre (0.5, 0.5) after the two below
    add(ip(136, 0, 0, 0));
    add(ip(136, 0, 0, 0));
    add(ip(17, 0, 0, 0));
    node_pass();
    EXPECT_EQ(viewer.selected_node, 3);
    // Far from every host, off screen: still the nearest is chosen.
    viewer.view.centre_x = 0.06f;
    viewer.view.centre_y = 0.06f;
    viewer.view.zoom = 1e7f;
    node_pass();
    EXPECT_EQ(viewer.selected_node, 4);
}

} // namespace
