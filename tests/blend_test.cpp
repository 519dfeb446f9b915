// The colour arithmetic and the blend routines of both formats (screen and
// multiply pixels, text pixels, glyph blits) on an in-memory frame: what each
// writes, what it skips, and where it clips or wraps.
#include "draw/draw.h"

#include "tests/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

TEST(Colour, MultiplyAndScreen)
{
    const struct {
        Colour a, b, multiply, screen;
    } cases[] = {
        {0xFFFFFF, 0x808080, 0x7F7F7F, 0xFFFFFF},
        {0xFF8000, 0x80FF80, 0x7F7F00, 0xFFFF81},
        {0x123456, 0xFFFFFF, 0x113355, 0xFFFFFF},
        {0x808080, 0x808080, 0x404040, 0xC0C0C0},
        {0x000000, 0x000000, 0x000000, 0x010101},
        {0x123456, 0x000000, 0x000000, 0x133557},
        {0x008060, 0x808080, 0x004030, 0x81C0B1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(colour_multiply(c.a, c.b), c.multiply) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(colour_screen(c.a, c.b), c.screen) << std::hex << c.a << " " << c.b;
    }
    for (Colour x : {0u, 0x123456u, 0xFFFFFFu, 0x800000u})
        EXPECT_EQ(colour_screen(x, 0xFFFFFF), 0xFFFFFFu);
}

// A glyph of w by h pixels, all of one grey, with the listed pixels set apart.
std::vector<uint8_t> glyph_bytes(int w, int h, uint8_t grey)
{
    std::vector<uint8_t> g(2 + 3 * size_t(w) * size_t(h), grey);
    g[0] = uint8_t(w);
    g[1] = uint8_t(h);
    return g;
}

const Glyph *as_glyph(const std::vector<uint8_t> &bytes) { return reinterpret_cast<const Glyph *>(bytes.data()); }

class Blend : public ::testing::TestWithParam<int> {
protected:
    TestFrame frame;
    void SetUp() override { frame.open(GetParam()); }
};

// Selecting again, or a text blend mode that has no routines of its own,
// leaves every routine drawing as it did, in the frame's format.
TEST_P(Blend, ASecondSelectAndAModeWithoutRoutinesDrawAsBefore)
{
    const std::vector<uint8_t> g = glyph_bytes(1, 1, 0x80);
    const auto draw = [&](int x) {
        for (int y = 2; y < 6; ++y)
            frame.set(x, y, 0x404040);
        primitives.blit_glyph(x, 2, as_glyph(g), 0xFFFFFF);
        primitives.text_pixel(x, 3, 0x808080);
        primitives.screen_pixel(x, 4, 0x808080);
        primitives.multiply_pixel(x, 5, 0x808080);
    };
    draw(1);
    select_blend_routines();
    set_text_blend_mode(5);
    EXPECT_EQ(primitives.text_blend_mode, 5);
    draw(2);
    for (int y = 2; y < 6; ++y) {
        EXPECT_NE(frame.pixel(1, y), 0x404040u) << y;
        EXPECT_EQ(frame.pixel(2, y), frame.pixel(1, y)) << y;
    }
    EXPECT_EQ(frame.changed().size(), 8u);
}

TEST_P(Blend, PixelOperations)
{
    frame.set(1, 1, 0x646464); // channels of 100
    primitives.screen_pixel(1, 1, 0);
    EXPECT_EQ(frame.pixel(1, 1), 0x656565u);
    frame.set(2, 1, 0xFFFFFF);
    primitives.screen_pixel(2, 1, 0);
    EXPECT_EQ(frame.pixel(2, 1), 0xFFFFFFu);
    frame.set(3, 1, 0xFF8000);
    primitives.multiply_pixel(3, 1, 0x80FF80);
    EXPECT_EQ(frame.pixel(3, 1), 0x7F7F00u);
}

TEST_P(Blend, TextPixelSkipsBlackAndClips)
{
    frame.set(5, 5, 0x646464);
    primitives.text_pixel(5, 5, 0);
    EXPECT_EQ(frame.pixel(5, 5), 0x646464u);
    primitives.text_pixel(-1, 5, 0x808080);
    primitives.text_pixel(800, 5, 0x808080);
    primitives.text_pixel(5, 600, 0x808080);
    primitives.text_pixel(5, -1, 0x808080);
    EXPECT_EQ(frame.changed().size(), 1u);
    primitives.text_pixel(799, 599, 0x808080);
    EXPECT_EQ(frame.pixel(799, 599), 0x818181u);
}

TEST_P(Blend, BlitTintsScreensAndSkipsTheKey)
{
    std::vector<uint8_t> g = glyph_bytes(3, 1, 0xFF);
    // Pixel 1 is the transparent key, pixel 2 one step off it.
    g[2 + 3] = 0x56, g[2 + 4] = 0x34, g[2 + 5] = 0x12;
    g[2 + 6] = 0x56, g[2 + 7] = 0x34, g[2 + 8] = 0x13;
    frame.set(11, 20, 0x0000FF);
    primitives.blit_glyph(10, 20, as_glyph(g), 0x607080);
    EXPECT_EQ(frame.pixel(10, 20), 0x607080u); // white glyph over black: exactly the colour
    EXPECT_EQ(frame.pixel(11, 20), 0x0000FFu);
    // Over black: tint c * q >> 8 then screen with 0 adds one: 0x13 * 0x60 >> 8 = 7 -> 8.
    EXPECT_EQ(frame.pixel(12, 20), uint32_t((0x13 * 0x60 >> 8) + 1) << 16 | uint32_t((0x34 * 0x70 >> 8) + 1) << 8 |
                                       uint32_t((0x56 * 0x80 >> 8) + 1));
    // White stays white.
    frame.set(10, 21, 0xFFFFFF);
    primitives.blit_glyph(10, 21, as_glyph(g), 0x607080);
    EXPECT_EQ(frame.pixel(10, 21), 0xFFFFFFu);
}

TEST_P(Blend, BlitNearTheBottomWrapsToTheTopRows)
{
    const std::vector<uint8_t> g = glyph_bytes(5, 4, 0xFF);
    primitives.blit_glyph(100, 598, as_glyph(g), 0xFFFFFF);
    std::vector<std::pair<int, int>> expect;
    for (int y : {1, 2, 598, 599})
        for (int x = 100; x < 105; ++x)
            expect.push_back({x, y});
    std::sort(expect.begin(), expect.end(), [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
    EXPECT_EQ(frame.changed(), expect);

    // A glyph touching the bottom-right corner keeps its first row there; only
    // the rows past the bottom move up.
    frame.open(GetParam());
    primitives.blit_glyph(795, 599, as_glyph(g), 0xFFFFFF);
    expect.clear();
    for (int y : {1, 2, 3, 599})
        for (int x = 795; x < 800; ++x)
            expect.push_back({x, y});
    EXPECT_EQ(frame.changed(), expect);
}

TEST_P(Blend, BlitNeverWritesOutsideTheFrame)
{
    const std::vector<uint8_t> g = glyph_bytes(5, 4, 0xFF);
    // Far outside, in every direction: rows that stay outside are skipped.
    const struct {
        int x, y;
    } places[] = {{-2000, 5}, {5, -2000}, {5, 5000}, {5000, 5}, {INT32_MIN, INT32_MIN}, {799, 300}, {-3, 599}};
    for (const auto &p : places)
        primitives.blit_glyph(p.x, p.y, as_glyph(g), 0xFFFFFF);
    EXPECT_TRUE(frame.changed().empty()); // and no padding or fourth byte
}

INSTANTIATE_TEST_SUITE_P(BothFormats, Blend, ::testing::Values(3, 4), pixel_size_name);

} // namespace
