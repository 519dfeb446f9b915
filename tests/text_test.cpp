// Measuring and drawing text with a small font made for the test: every glyph
// 2 by 3 of grey 253, except '0' (width 0), 'k' (its middle pixel
// transparent), glyph 2 (3 wide) and glyph 261 (4 wide).
#include "text/text.h"

#include "tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

typedef std::vector<std::pair<int, int>> Points;

const uint32_t ink = 0xFDFDFD; // grey 253 tinted white, screened onto black

std::string glyph_record(int w, int h, char code = '\x27')
{
    return std::string(1, char(w)) + std::string(1, char(h)) + std::string(size_t(w * h), code);
}

void load_test_font()
{
    remove_all_fonts();
    std::string bytes;
    for (int i = 0; i < 512; ++i) {
        if (i == '0')
            bytes += glyph_record(0, 3);
        else if (i == 'k')
            bytes += std::string("\x02\x03\x27\x27\x27\x00\x27\x27", 8);
        else if (i == 2)
            bytes += glyph_record(3, 3);
        else if (i == 261)
            bytes += glyph_record(4, 3);
        else
            bytes += glyph_record(2, 3);
    }
    const std::string path = make_temp_dir() + "/font.dat";
    write_file(path, bytes);
    load_font(path.c_str(), "normal");
}

Points box(int x0, int y0, int w, int h)
{
    Points p;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            p.push_back({x, y});
    return p;
}

Points join(std::initializer_list<Points> parts)
{
    Points all;
    for (const Points &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    std::sort(all.begin(), all.end(), [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
    return all;
}

class Text : public ::testing::TestWithParam<int> {
protected:
    TestFrame frame;
    void SetUp() override
    {
        frame.open(GetParam());
        load_test_font();
    }
    // Through draw_text_bytes when the text holds 0 bytes, else draw_text.
    Points draw(int x, int y, const std::string &text)
    {
        frame.open(GetParam());
        if (text.find('\0') != std::string::npos)
            draw_text_bytes(x, y, text.data(), text.size(), 0xFFFFFF);
        else
            draw_text(x, y, text.c_str(), 0xFFFFFF);
        for (const auto &p : frame.changed())
            EXPECT_EQ(frame.pixel(p.first, p.second), ink) << p.first << "," << p.second;
        return frame.changed();
    }
};

TEST_P(Text, Widths)
{
    const struct {
        std::string text;
        int32_t width;
    } cases[] = {
        {"", -1},       {"a", 2},        {"ab", 5},  {"a0b", 6}, {"ab\ncdefg", 5},
        {"\nab", -1},   {"\x02\x01\x05", 9}, // escape bytes count as glyphs 2 (3 wide), 1 and 5
    };
    for (const auto &c : cases)
        EXPECT_EQ(text_width(c.text.c_str()), c.width) << c.text;
}

TEST_P(Text, WholeGlyphsAndPenSteps)
{
    EXPECT_TRUE(draw(10, 10, "").empty());
    EXPECT_EQ(draw(10, 10, "ab"), join({box(10, 10, 2, 3), box(13, 10, 2, 3)}));
    // Width 0 draws nothing and moves the pen one pixel.
    EXPECT_EQ(draw(10, 10, "a0b"), join({box(10, 10, 2, 3), box(14, 10, 2, 3)}));
    // Two lines: the second from the same x, font height + 1 lower.
    EXPECT_EQ(draw(10, 10, "a\nb"), join({box(10, 10, 2, 3), box(10, 14, 2, 3)}));
    EXPECT_TRUE(draw(800, 10, "ab").empty());
    EXPECT_TRUE(draw(INT32_MAX, INT32_MAX, "ab\ncd").empty());
}

TEST_P(Text, Escapes)
{
    EXPECT_EQ(draw(10, 10, "\x02\x01\x05" "a"), join({box(10, 10, 4, 3), box(15, 10, 2, 3)})); // glyph 261
    EXPECT_EQ(draw(10, 10, std::string("a\x02\x00\x0A" "b", 5)), join({box(10, 10, 2, 3), box(10, 14, 2, 3)}));
    EXPECT_EQ(draw(10, 10, std::string("\x02\x00\x02", 3)), box(10, 10, 3, 3)); // glyph 2
    // Index 512 or more: nothing, and the pen moves one pixel.
    EXPECT_EQ(draw(10, 10, "\x02\x02\x01" "a"), box(11, 10, 2, 3));
    EXPECT_EQ(draw(10, 10, "\x02\xff\xff" "a"), box(11, 10, 2, 3));
    // Cut short by the end of the text: it ends there, whether the end is
    // the terminating 0 or the length.
    EXPECT_EQ(draw(10, 10, "a\x02"), box(10, 10, 2, 3));
    EXPECT_EQ(draw(10, 10, "a\x02\x01"), box(10, 10, 2, 3));
    frame.open(GetParam());
    draw_text_bytes(10, 10, "a\x02\x01\x05", 3, 0xFFFFFF);
    EXPECT_EQ(frame.changed(), box(10, 10, 2, 3));
    // A 0 where a code is due ends the text even within the length.
    EXPECT_EQ(draw(10, 10, std::string("a\0b", 3)), box(10, 10, 2, 3));
}

TEST_P(Text, ClippedAtTheEdges)
{
    // Left and above: only the pixels inside are drawn.
    EXPECT_EQ(draw(-1, -2, "ab"), join({box(0, 0, 1, 1), box(2, 0, 2, 1)}));
    // Past the right edge the line ends, and with it the text.
    EXPECT_EQ(draw(797, 10, "abc\nd"), box(797, 10, 2, 3));
    EXPECT_EQ(draw(798, 10, "ab\nd"), box(798, 10, 2, 3));
    // Partly past the right edge, pixel by pixel; the pen is then past the
    // edge, so even the line break is not taken.
    EXPECT_EQ(draw(799, 10, "a\nb"), box(799, 10, 1, 3));
    // A second line whose box reaches below the frame: clipped at the bottom.
    EXPECT_EQ(draw(10, 594, "a\nb"), join({box(10, 594, 2, 3), box(10, 598, 2, 2)}));
}

TEST_P(Text, TransparentKeyOnBothPaths)
{
    Points k = box(10, 10, 2, 3);
    k.erase(std::find(k.begin(), k.end(), std::pair<int, int>{11, 11}));
    EXPECT_EQ(draw(10, 10, "k"), k);
    Points clipped = box(0, 0, 2, 2);
    clipped.erase(std::find(clipped.begin(), clipped.end(), std::pair<int, int>{1, 0}));
    EXPECT_EQ(draw(0, -1, "k"), clipped);
}

TEST_P(Text, TintMultipliesEachChannel)
{
    frame.open(GetParam());
    draw_text(10, 10, "a", 0x607080);
    // tint = c * 253 >> 8, then screened onto black adds one.
    const uint32_t r = (0x60 * 253 >> 8) + 1, g = (0x70 * 253 >> 8) + 1, b = (0x80 * 253 >> 8) + 1;
    EXPECT_EQ(frame.pixel(10, 10), r << 16 | g << 8 | b);
    frame.open(GetParam());
    draw_text(10, 10, "a", 0); // a black tint changes nothing on the clipped path ...
    draw_text(-1, 10, "a", 0);
    EXPECT_EQ(frame.pixel(0, 10), 0u);
    EXPECT_EQ(frame.pixel(10, 10), 0x010101u); // ... but the blit still screens it
}

TEST_P(Text, BlankFontDrawsOneRedPixelPerCharacter)
{
    remove_all_fonts();
    load_font("/nonexistent/font.dat", "normal");
    frame.open(GetParam());
    draw_text(10, 20, "abc", 0x607080);
    EXPECT_EQ(frame.changed(), (Points{{10, 20}, {12, 20}, {14, 20}}));
    // red: 0x60 * 128 >> 8 = 0x30, screened onto black: 0x31; no green or blue
    // in the glyph, so those channels only gain the screen's one step.
    EXPECT_EQ(frame.pixel(12, 20), 0x310101u);
    EXPECT_EQ(text_width("abc"), 5);
}

TEST_P(Text, NothingWithoutAFont)
{
    remove_all_fonts();
    frame.open(GetParam());
    draw_text(10, 10, "ab", 0xFFFFFF);
    EXPECT_TRUE(frame.changed().empty());
    EXPECT_EQ(text_width("ab"), -1);
}

INSTANTIATE_TEST_SUITE_P(BothFormats, Text, ::testing::Values(3, 4), pixel_size_name);

} // namespace
