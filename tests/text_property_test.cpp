// draw_text and draw_text_bytes against a plain byte-by-byte walk of the text
// rules, frames compared byte for byte: random texts (long lines, line
// breaks, escapes, escaped 10s, 10s inside escapes, ends inside escapes)
// from pens near the edges and far off in every direction, and a table of
// huge names, in both pixel formats, with the shipped font, the blank font
// and a font of random glyphs (widths 0 to 40, heights 0 to 20).
#include "text/text.h"

#include "tests/support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// The rules as they read: before every code the stop test, an escape takes
// the next two bytes, 10 breaks the line, an index past the font advances one
// pixel, a glyph inside the clip rectangle (with the line's full height) is
// blitted whole, any other is drawn pixel by pixel.
void reference_draw(int32_t x, int32_t y, const uint8_t *text, size_t length, Colour colour)
{
    Glyph *const *glyphs = text_state.glyph_table;
    if (!glyphs)
        return;
    const FrameBuffer &fb = frame_buffer;
    const int64_t h = text_state.font_height;
    int64_t px = x, py = y;
    size_t i = 0;
    for (;;) {
        if (i >= length || text[i] == 0 || px >= fb.width)
            return;
        uint32_t code = text[i++];
        if (code == 2) {
            if (length - i < 2)
                return;
            code = uint32_t(text[i]) * 256 + text[i + 1];
            i += 2;
        }
        if (code == 10) {
            px = x;
            py += h + 1;
            continue;
        }
        if (code >= 512) {
            px += 1;
            continue;
        }
        const Glyph *g = glyphs[code];
        if (px >= fb.clip_left && py >= fb.clip_top && px + g->width - 1 < fb.width && py + h - 1 < fb.height) {
            primitives.blit_glyph(int32_t(px), int32_t(py), g, colour);
        } else {
            for (int64_t r = 0; r < g->height; ++r)
                for (int64_t c = 0; c < g->width; ++c) {
                    const uint8_t *pixel = g->pixels + 3 * (r * g->width + c);
                    const int64_t sx = px + c, sy = py + r;
                    if (sx < fb.clip_left || sx >= fb.width || sy < fb.clip_top || sy >= fb.height ||
                        glyph_pixel_transparent(pixel))
                        continue;
                    const Colour tint = ((colour >> 16 & 0xFF) * pixel[2] >> 8) << 16 |
                                        ((colour >> 8 & 0xFF) * pixel[1] >> 8) << 8 | ((colour & 0xFF) * pixel[0] >> 8);
                    primitives.text_pixel(int32_t(sx), int32_t(sy), tint);
                }
        }
        px += g->width + 1;
    }
}

uint32_t below(std::mt19937 &random, uint32_t n) { return uint32_t(random() % n); }

enum FontKind { shipped_font, blank_font, random_font };

void load_kind(FontKind kind)
{
    remove_all_fonts();
    if (kind == shipped_font) {
        load_font(ZINTROVA_DATA_DIR "/font.dat", "normal");
    } else if (kind == blank_font) {
        load_font("/nonexistent/font.dat", "normal");
    } else {
        std::mt19937 random(12345);
        std::string bytes;
        for (int i = 0; i < 512; ++i) {
            const int w = below(random, 8) == 0 ? 0 : int(below(random, 41)), h = int(below(random, 21));
            bytes += char(w);
            bytes += char(h);
            for (int k = 0; k < w * h; ++k)
                bytes += char(below(random, 3) == 0 ? 0 : 17 + below(random, 23)); // a third transparent
        }
        const std::string path = make_temp_dir() + "/font.dat";
        write_file(path, bytes);
        load_font(path.c_str(), "normal");
    }
    ASSERT_NE(text_state.glyph_table, nullptr);
}

std::string font_name(FontKind kind)
{
    return kind == shipped_font ? "Shipped" : kind == blank_font ? "Blank" : "Random";
}

// A text to draw both ways: through draw_text up to its first 0 and, as it
// stands, through draw_text_bytes. Each is copied into a block of exactly its
// size, so that a read past it is a read past the block.
void expect_same_frames(int bpp, int32_t x, int32_t y, const std::string &text, Colour colour, const std::string &what)
{
    static TestFrame want, got; // kept, so that their memory is not made afresh for every text
    const uint8_t fill = 0x30;
    const size_t terminated = std::strlen(text.c_str());
    std::vector<char> with_zero(text.c_str(), text.c_str() + terminated + 1);
    want.open(bpp, fill);
    reference_draw(x, y, reinterpret_cast<const uint8_t *>(with_zero.data()), terminated, colour);
    got.open(bpp, fill);
    draw_text(x, y, with_zero.data(), colour);
    ASSERT_TRUE(want.memory == got.memory) << "draw_text " << what << " at " << x << ", " << y;

    std::vector<char> exact(text.begin(), text.end());
    want.open(bpp, fill);
    reference_draw(x, y, reinterpret_cast<const uint8_t *>(exact.data()), exact.size(), colour);
    got.open(bpp, fill);
    draw_text_bytes(x, y, exact.data(), exact.size(), colour);
    ASSERT_TRUE(want.memory == got.memory) << "draw_text_bytes " << what << " at " << x << ", " << y;
}

// Pens near every edge of the 800 x 600 frame, a few lines off, and far off,
// out to the ends of the 32-bit range.
int32_t random_pen(std::mt19937 &random, int32_t size)
{
    switch (below(random, 7)) {
    case 0:
        return int32_t(below(random, uint32_t(size + 400))) - 200;
    case 1:
        return int32_t(below(random, 4000)) - 2000;
    case 2:
        return -int32_t(below(random, 1000000000));
    case 3:
        return int32_t(below(random, 1000000000));
    case 4:
        return below(random, 2) ? INT32_MIN + int32_t(below(random, 100)) : INT32_MAX - int32_t(below(random, 100));
    case 5:
        return int32_t(below(random, 60)) - 40;
    default:
        return size - int32_t(below(random, 40));
    }
}

// Bytes in runs of one kind: glyphs (plain, high, low control bytes), line
// breaks, escapes of every sort, and now and then a 0 (which ends the text
// for draw_text, and where a code is due, for draw_text_bytes).
std::string random_text(std::mt19937 &random)
{
    std::string t;
    const size_t length = below(random, 8) == 0 ? below(random, 20000) : below(random, 400);
    while (t.size() < length) {
        const uint32_t kind = below(random, 16), run = 1 + below(random, below(random, 4) == 0 ? 200 : 8);
        for (uint32_t k = 0; k < run && t.size() < length; ++k) {
            if (kind < 6)
                t += char(' ' + below(random, 95));
            else if (kind == 6)
                t += char(128 + below(random, 128));
            else if (kind == 7)
                t += char(1 + below(random, 15));
            else if (kind == 8)
                t += '\n';
            else if (kind == 9)
                t += std::string("\x02\x00\x0A", 3); // an escaped line break
            else if (kind == 10)
                t += below(random, 2) ? "\x02\x0A\x41" : "\x02\x01\x0A"; // 10 inside an escape: a glyph
            else if (kind == 11)
                t += std::string(1, '\x02') + char(below(random, 2)) + char(below(random, 256));
            else if (kind == 12)
                t += std::string(1, '\x02') + char(2 + below(random, 254)) + char(below(random, 256)); // 512 and more
            else if (kind == 13 && below(random, 8) == 0)
                t += '\0';
            else
                t += char('a' + below(random, 26));
        }
    }
    if (below(random, 8) == 0)
        t += below(random, 2) ? std::string("\x02") : std::string("\x02\x01"); // the end inside an escape
    return t;
}

std::string repeat(const std::string &piece, size_t bytes);

class TextProperty : public ::testing::TestWithParam<std::tuple<int, FontKind>> {
protected:
    int bpp() const { return std::get<0>(GetParam()); }
    void SetUp() override
    {
        TestFrame frame;
        frame.open(bpp());
        load_kind(std::get<1>(GetParam()));
    }
};

TEST_P(TextProperty, RandomTextsFromAnyPenDrawAsTheRulesSay)
{
    std::mt19937 random(2026 + unsigned(bpp()) * 7 + unsigned(std::get<1>(GetParam())));
    for (int round = 0; round < 1500; ++round) {
        const std::string text = random_text(random);
        const int32_t x = random_pen(random, 800), y = random_pen(random, 600);
        const Colour colour = below(random, 8) == 0 ? 0 : Colour(below(random, 1 << 24));
        expect_same_frames(bpp(), x, y, text, colour, "round " + std::to_string(round));
        if (HasFatalFailure())
            return;
    }
}

// Lines of the font's widest glyph above the frame, each just short of the
// right edge or just reaching it (which ends the text before the lines that
// come into sight below), from pens across the frame and left of it.
TEST_P(TextProperty, LinesAboveTheFrameStopTheTextExactlyAtTheRightEdge)
{
    int widest_code = 'a';
    for (int code = 32; code < 256; ++code)
        if (text_state.glyph_table[code]->width > text_state.glyph_table[widest_code]->width)
            widest_code = code;
    const int32_t advance = text_state.glyph_table[widest_code]->width + 1, step = text_state.font_height + 1;
    for (const int32_t glyphs : {1, 7, 8, 9, 20, 64}) {
        for (const int32_t more : {-1, 0, 1}) {
            // Past the right edge after exactly `glyphs` glyphs, or one sooner or later.
            const int32_t x = 800 - glyphs * advance + more;
            std::string text;
            for (int line = 0; line < 40; ++line)
                text += std::string(size_t(glyphs), char(widest_code)) + (line % 3 ? "\n" : "\n\n");
            text += repeat("ab\n", 200);
            for (const int32_t y : {-step * 41, -step * 20, -step * 3 - 1})
                expect_same_frames(bpp(), x, y, text, 0xFFFFFF, std::to_string(glyphs) + " glyphs a line");
        }
    }
}

std::string repeat(const std::string &piece, size_t bytes)
{
    std::string t;
    t.reserve(bytes + piece.size());
    while (t.size() < bytes)
        t += piece;
    return t;
}

enum HugeText { line_breaks, one_line, short_lines, escaped_breaks, tens_in_escapes, narrow, long_then_short };

// Each made once for all the cases that draw it.
const std::string &huge_text(HugeText kind)
{
    const size_t mb = 1 << 20;
    static std::string made[long_then_short + 1];
    std::string &t = made[kind];
    if (!t.empty())
        return t;
    switch (kind) {
    case line_breaks:
        t = std::string(20 * mb, '\n');
        break;
    case one_line:
        t = std::string(mb, 'W');
        break;
    case short_lines:
        t = repeat("host-17.example.net\n", mb);
        break;
    case escaped_breaks:
        t = repeat(std::string("\x02\x00\x0A", 3), mb);
        break;
    case tens_in_escapes:
        t = repeat(std::string("\x02\x01\x0A" "ab\x02\x0A\x0A", 8), mb);
        break;
    case narrow:
        t = std::string(mb, '\x01'); // width 0 in the shipped font
        break;
    case long_then_short:
        // A line that runs past the right edge, out of sight, stops the text
        // before the lines that would show.
        t = std::string(2000, 'W') + "\n" + repeat("W\n", 10000);
        break;
    }
    return t;
}

const int32_t far = 1000000000;

const struct HugeCase {
    const char *what;
    HugeText text;
    int32_t x, y;
} huge_cases[] = {
    {"line breaks at the selected host", line_breaks, 402, 304},
    {"line breaks from far above", line_breaks, 402, -far},
    {"line breaks from far above and far left", line_breaks, -far, -far},
    {"one line from far left", one_line, -far, 300},
    {"one line from far above", one_line, 300, -far},
    {"one line from far below", one_line, 300, far},
    {"one line from far right", one_line, far, 300},
    {"one line reaching the frame from the left", one_line, -14 * 1000, 300},
    {"short lines from far left", short_lines, -far, 300},
    {"short lines from far above", short_lines, 300, -far},
    {"short lines from just above", short_lines, 300, -13 * 30000},
    {"short lines from far below", short_lines, 300, far},
    {"short lines from far left and above", short_lines, -far, -far},
    {"short lines from far left and just above", short_lines, -far, -13 * 2000},
    {"short lines reaching the frame from the left", short_lines, -150, 100},
    {"short lines from the top left corner", short_lines, INT32_MIN, INT32_MIN},
    {"short lines from the most negative x", short_lines, INT32_MIN, 0},
    {"escaped line breaks from far above", escaped_breaks, 10, -13 * 200000},
    {"escaped line breaks from far left", escaped_breaks, -far, 0},
    {"tens inside escapes from far left", tens_in_escapes, -far, 20},
    {"tens inside escapes from just left", tens_in_escapes, -3000, 20},
    {"tens inside escapes from far above", tens_in_escapes, 0, -far},
    {"narrow glyphs from far left", narrow, -far, 300},
    {"narrow glyphs reaching the frame", narrow, -(1 << 20) + 300, 300},
    {"long line out of sight above", long_then_short, 0, -20},
    {"long line out of sight far left", long_then_short, -5000, 100},
    {"long line from the most negative x", long_then_short, INT32_MIN, 100},
    {"long line from the largest y", long_then_short, 0, INT32_MAX},
};

// One test for each case, format and font: the plain walk of a huge text is slow.
class HugeName : public ::testing::TestWithParam<std::tuple<int, FontKind, size_t>> {
protected:
    void SetUp() override
    {
        TestFrame frame;
        frame.open(std::get<0>(GetParam()));
        load_kind(std::get<1>(GetParam()));
    }
};

TEST_P(HugeName, DrawsAsTheRulesSay)
{
    const HugeCase &c = huge_cases[std::get<2>(GetParam())];
    expect_same_frames(std::get<0>(GetParam()), c.x, c.y, huge_text(c.text), 0x00C080, c.what);
}

std::string param_name(const ::testing::TestParamInfo<std::tuple<int, FontKind>> &info)
{
    return std::to_string(std::get<0>(info.param)) + "Bytes" + font_name(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(FormatsAndFonts, TextProperty,
                         ::testing::Combine(::testing::Values(3, 4),
                                            ::testing::Values(shipped_font, blank_font, random_font)),
                         param_name);


// "3BytesShippedOneLineFromFarLeft"
std::string huge_name(const ::testing::TestParamInfo<std::tuple<int, FontKind, size_t>> &info)
{
    std::string name = std::to_string(std::get<0>(info.param)) + "Bytes" + font_name(std::get<1>(info.param));
    bool word_start = true;
    for (const char *p = huge_cases[std::get<2>(info.param)].what; *p; ++p) {
        if (*p == ' ')
            word_start = true;
        else {
            name += word_start ? char(std::toupper(*p)) : *p;
            word_start = false;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(FormatsAndFonts, HugeName,
                         ::testing::Combine(::testing::Values(3, 4),
                                            ::testing::Values(shipped_font, blank_font, random_font),
                                            ::testing::Range(size_t(0), std::size(huge_cases))),
                         huge_name);

} // namespace
