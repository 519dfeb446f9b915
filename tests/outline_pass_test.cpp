// The block outlines, labels and tabs, and the label pass, on an in-memory
// frame with a font of 2 by 3 glyphs (font height 3).
#include "text/text.h"

#include "tests/pass_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A colour tinted by grey 253 and screened onto black: how the test font draws it.
uint32_t inked(uint32_t c)
{
    const uint32_t r = ((c >> 16) * 253 >> 8) + 1, g = ((c >> 8 & 0xFF) * 253 >> 8) + 1, b = ((c & 0xFF) * 253 >> 8) + 1;
    return r << 16 | g << 8 | b;
}

void load_small_font()
{
    remove_all_fonts();
    std::string bytes;
    for (int i = 0; i < 512; ++i)
        bytes += std::string("\x02\x03", 2) + std::string(6, '\x27');
    const std::string path = make_temp_dir() + "/font.dat";
    write_file(path, bytes);
    load_font(path.c_str(), "normal");
}

TEST(BlockLabel, Texts)
{
    const struct {
        int32_t level, ix, iy;
        const char *label;
    } cases[] = {
        {0, 0, 0, "[*]"},
        {1, 8, 8, "[136]"},
        {1, 12, 0, "[12]"},
        {2, 8 * 16 + 2, 8 * 16 + 1, "[136.18]"},
        {3, 0xC28, 0x023, "[12.34.56]"},
        {4, 0xA001, 0x0000, "[10.0.0.1]"},
        {4, 0xFFFF, 0xFFFF, "[255.255.255.255]"},
    };
    char label[block_label_size];
    for (const auto &c : cases) {
        block_label(c.level, c.ix, c.iy, label);
        EXPECT_STREQ(label, c.label);
    }
}

struct Outlines : PassTest {
    void SetUp() override
    {
        PassTest::SetUp();
        load_small_font();
        viewer_map_prepare();
    }
};

TEST_F(Outlines, StartView)
{
    outline_pass();
    // "[*]" at (132, 26), three glyphs of 2 with gaps: 8 wide; its colour is
    // 0x81C0B1 tinted by grey 253 and screened onto black.
    const uint32_t label = inked(0x81C0B1);
    const struct {
        int x, y;
        uint32_t colour;
    } points[] = {
        // The whole plane, corner (130, 30), side 540.
        {131, 570, 0x008060}, {670, 300, 0x008060}, {670, 570, 0x008060}, {400, 30, 0x008060},
        // Block 136: corner (400, 300), side 33.
        {400, 300, 0x006080}, {433, 333, 0x006080}, {433, 300, 0x006080},
        {132, 26, label}, {139, 28, label}, {134, 26, 0},
        // The tab: up from the corner to row 24, along to column 141, down to (147, 30).
        {130, 24, 0x008060}, {130, 27, 0x008060}, {141, 24, 0x008060}, {147, 30, 0x008060}, {144, 27, 0x008060},
    };
    for (const auto &p : points)
        EXPECT_EQ(frame.pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
    // No label or tab above block 136.
    for (int y = 280; y < 300; ++y)
        for (int x = 395; x < 440; ++x)
            EXPECT_EQ(frame.pixel(x, y), 0u) << x << "," << y;
}

TEST_F(Outlines, OnlyInsideThePlane)
{
    const struct {
        float x, y;
        bool drawn;
    } centres[] = {{0, 0.5f, true},  {0.5f, 0, true},      {0, 0, true},        {1, 0.5f, false},
                   {0.5f, 1, false}, {-0.01f, 0.5f, false}, {0.5f, 1.5f, false}};
    for (const auto &c : centres) {
        frame.open(3);
        viewer.view.centre_x = c.x;
        viewer.view.centre_y = c.y;
        outline_pass();
        EXPECT_EQ(!frame.changed().empty(), c.drawn) << c.x << "," << c.y;
    }
}

TEST_F(Outlines, LevelsWhileCellsAreWiderThanTenPixels)
{
    // Zoom 2561: 2561 / 10 > 256, so levels 0, 1 and 2 are outlined; zoom 2560 stops at 1.
    for (float zoom : {2560.0f, 2561.0f}) {
        frame.open(3);
        viewer.view.zoom = zoom;
        // Centre inside the block 0x55.0x55 so no corner sub-block skips a label.
        plane_position(ip(0x55, 0x55, 0x55, 0x55), true, &viewer.view.centre_x, &viewer.view.centre_y);
        outline_pass();
        EXPECT_EQ(pixels_of(0x0040A0) > 0, zoom > 2560.0f) << zoom;
    }
}

TEST_F(Outlines, DeepestLevelAndALabelTooWideForItsTab)
{
    // At a zoom of 1e7 one address is 152 pixels wide: all five levels show.
    viewer.view.zoom = 1e7f;
    plane_position(ip(10, 0, 0, 1), true, &viewer.view.centre_x, &viewer.view.centre_y);
    viewer.view.centre_x += 0.3f / 65536;
    viewer.view.centre_y += 0.3f / 65536;
    outline_pass();
    EXPECT_GT(pixels_of(0x0000E0), 0);

    // Zoom 3000: level-2 cells are 11.7 pixels wide, too narrow for the tab of
    // a label such as [85.85] (17 + 3 + 6 pixels).
    frame.open(3);
    viewer.view.zoom = 3000;
    plane_position(ip(0x55, 0x55, 0x55, 0x55), true, &viewer.view.centre_x, &viewer.view.centre_y);
    outline_pass();
    int level2 = 0, tab = 0;
    for (const auto &p : frame.changed()) {
        level2 += frame.pixel(p.first, p.second) == 0x0040A0u;
        // Only the tab would draw in the level colour above the block's top edge.
        tab += frame.pixel(p.first, p.second) == 0x0040A0u && p.second < 290;
    }
    EXPECT_GT(level2, 0);
    EXPECT_EQ(tab, 0);
}

TEST_F(Outlines, OnlyASubBlockAtTheCornerOnBothAxesDropsTheLabel)
{
    // Centres in block 136 (level 1) in the sub-block column `fx` and row `fy`
    // of 256: the top-left sub-block (fx and fy both multiples of 16) shares
    // the block's corner and so its label; any other keeps the block's.
    const struct {
        int fx, fy;
        bool labelled;
    } cases[] = {{128, 128, false}, {128, 129, true}, {129, 128, true}, {129, 129, true}, {143, 143, true}};
    const uint32_t label = inked(colour_screen(0x006080, 0x808080));
    for (const auto &c : cases) {
        frame.open(3);
        viewer.view.centre_x = (float(c.fx) + 0.5f) / 256;
        viewer.view.centre_y = (float(c.fy) + 0.5f) / 256;
        outline_pass();
        EXPECT_EQ(pixels_of(label) > 0, c.labelled) << c.fx << "," << c.fy;
        EXPECT_GT(pixels_of(0x006080), 0) << "block 136 is outlined either way";
    }
}

TEST_F(Outlines, LabelPassNamesTheSelectedHostAndDrawsTheHelpLine)
{
    char *name = static_cast<char *>(malloc(4));
    std::memcpy(name, "a\nb", 4);
    MapNode node{ip(17, 0, 0, 0), name};
    grow_array_add(&viewer.map->nodes, &node);
    viewer_map_release();
    viewer_map_prepare();
    label_pass();
    // Help line only: at x 0, y 600 - 3, in 0x607080.
    const uint32_t help = inked(0x607080);
    EXPECT_EQ(frame.pixel(0, 597), help);
    EXPECT_EQ(frame.pixel(1, 599), help);
    const size_t help_pixels = frame.changed().size();
    // The selected host: corner of 17.0.0.0 is (163.75, 63.75): text at (165, 67),
    // its second line 4 rows lower.
    viewer.selected_node = 0;
    frame.open(3);
    label_pass();
    const uint32_t green = inked(0x00C080);
    EXPECT_EQ(frame.pixel(165, 67), green);
    EXPECT_EQ(frame.pixel(166, 69), green);
    EXPECT_EQ(frame.pixel(165, 71), green);
    EXPECT_EQ(frame.pixel(165, 70), 0u);
    EXPECT_EQ(frame.changed().size(), help_pixels + 12);
    // Off screen: clipped, nothing but the help line.
    viewer.view.centre_x = -5;
    frame.open(3);
    label_pass();
    EXPECT_EQ(frame.changed().size(), help_pixels);
}

} // namespace
