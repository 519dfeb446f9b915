// Loading fonts from files and memory: the blank fallback, the records and
// grey codes, selecting and removing fonts by name, and the random glyph
// index the help line uses.
#include "text/text.h"
#include "text/internal.h"

#include "tests/support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Every registered font removed, text state empty, blend entries cleared.
void fresh(int bytes_per_pixel = 3)
{
    remove_all_fonts();
    text_state = TextState{nullptr, nullptr, 0};
    primitives = PrimitiveTable{};
    primitives.text_blend_mode = 3;
    frame_buffer.bytes_per_pixel = bytes_per_pixel;
}

std::string font_file(const std::string &bytes)
{
    const std::string path = make_temp_dir() + "/font.dat";
    write_file(path, bytes);
    return path;
}

bool is_blank(const Glyph *g)
{
    return g->width == 1 && g->height == 1 && g->pixels[0] == 0 && g->pixels[1] == 0 && g->pixels[2] == 128;
}

bool is_key(const uint8_t *p) { return p[0] == 0x56 && p[1] == 0x34 && p[2] == 0x12; }

int blank_slots(const Font *f)
{
    int n = 0;
    for (const Glyph *g : f->glyphs)
        n += is_blank(g);
    return n;
}

TEST(Font, MissingFileGivesTheBlankFontAndFillsTheBlendEntries)
{
    fresh(4);
    load_font("/nonexistent/font.dat", "normal");
    ASSERT_NE(text_state.current_font, nullptr);
    EXPECT_EQ(text_state.font_height, 1);
    EXPECT_EQ(text_state.glyph_table, text_state.current_font->glyphs);
    EXPECT_STREQ(text_state.current_font->name, "normal");
    EXPECT_EQ(blank_slots(text_state.current_font), 512);
    // Every slot is a block of its own.
    EXPECT_NE(text_state.glyph_table[0], text_state.glyph_table[1]);
    EXPECT_EQ(font_registry.fonts.count, 1);
    EXPECT_EQ(font_registry.slot[0], text_state.current_font);
    // The blend entries, empty before, draw the frame's format, 4 bytes a
    // pixel: a multiply into pixel 1 and a blank glyph over black at pixel 2
    // write their three bytes each, and nothing else.
    uint8_t pixels[16];
    std::memset(pixels, 0xFF, sizeof pixels);
    std::memset(pixels + 8, 0, 3);
    frame_buffer = FrameBuffer{pixels, 16, 4, 1, 4, 0, 0};
    primitives.multiply_pixel(1, 0, 0x808080);
    primitives.blit_glyph(2, 0, text_state.glyph_table[0], 0xFFFFFF);
    const uint8_t want[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x7F, 0x7F, 0xFF, 1, 1, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 16), std::vector<uint8_t>(want, want + 16));
    frame_buffer = FrameBuffer{};
}

TEST(Font, RecordsAndGreyCodes)
{
    fresh();
    // Slot 0: 4 by 1 with codes 16, 17, 39, 40; slot 1: 0 by 3; slot 2: 2 by 0;
    // slot 3: 1 by 2 whose second code is missing; then the file ends.
    load_font(font_file(std::string("\x04\x01\x10\x11\x27\x28", 6) + std::string("\x00\x03", 2) +
                        std::string("\x02\x00", 2) + std::string("\x01\x02\x20", 3))
                  .c_str(),
              "normal");
    const Font *f = text_state.current_font;
    const Glyph *g = f->glyphs[0];
    ASSERT_EQ(g->width, 4);
    ASSERT_EQ(g->height, 1);
    EXPECT_TRUE(is_key(g->pixels + 0));
    EXPECT_EQ(g->pixels[3], 11);
    EXPECT_EQ(g->pixels[4], 11);
    EXPECT_EQ(g->pixels[5], 11);
    EXPECT_EQ(g->pixels[6], 253);
    EXPECT_TRUE(is_key(g->pixels + 9));
    EXPECT_EQ(f->glyphs[1]->width, 0);
    EXPECT_EQ(f->glyphs[1]->height, 3);
    EXPECT_EQ(f->glyphs[2]->width, 2);
    EXPECT_EQ(f->glyphs[2]->height, 0);
    EXPECT_EQ(f->glyphs[3]->pixels[0], 11 * (0x20 - 16));
    EXPECT_TRUE(is_key(f->glyphs[3]->pixels + 3)); // cut short: the key
    EXPECT_EQ(blank_slots(f), 512 - 4);
    EXPECT_EQ(text_state.font_height, 3);
}

TEST(Font, EmptyFileGivesBlankGlyphsButRemovesNothing)
{
    fresh();
    load_font(font_file(std::string("\x01\x01\x11", 3)).c_str(), "normal");
    Font *first = text_state.current_font;
    load_font(font_file("").c_str(), "NORMAL");
    EXPECT_EQ(font_registry.fonts.count, 2);
    EXPECT_EQ(blank_slots(text_state.current_font), 512);
    EXPECT_NE(text_state.current_font, first);
}

TEST(Font, MissingFileRemovesFontsOfTheSameNameInAnyCase)
{
    fresh();
    const std::string file = font_file(std::string("\x01\x01\x11", 3));
    load_font(file.c_str(), "Normal");
    load_font(file.c_str(), "other");
    load_font(file.c_str(), "NORMAL");
    load_font(file.c_str(), "normal");
    ASSERT_EQ(font_registry.fonts.count, 4);
    load_font("/nonexistent/font.dat", "nOrMaL");
    ASSERT_EQ(font_registry.fonts.count, 2);
    EXPECT_STREQ(font_registry.slot[0]->name, "other");
    EXPECT_STREQ(font_registry.slot[1]->name, "nOrMaL");
    EXPECT_EQ(text_state.current_font, font_registry.slot[1]);
    EXPECT_EQ(text_state.font_height, 1);
}

TEST(Font, SelectAndRemove)
{
    fresh();
    const std::string file = font_file(std::string("\x01\x05", 2) + std::string(5, '\x11'));
    load_font(file.c_str(), "a");
    Font *a = text_state.current_font;
    load_font("/nonexistent", "b");
    Font *b = text_state.current_font;
    load_font(file.c_str(), "c");
    Font *c = text_state.current_font;
    EXPECT_EQ(text_state.font_height, 5);

    select_font(c); // current already: nothing changes
    EXPECT_EQ(text_state.current_font, c);
    select_font(b);
    EXPECT_EQ(text_state.font_height, 1);
    EXPECT_EQ(text_state.glyph_table, b->glyphs);

    // Removing a font that is not current keeps the current one.
    remove_font(a);
    EXPECT_EQ(font_registry.fonts.count, 2);
    EXPECT_EQ(text_state.current_font, b);
    // Removing the current one selects one of the others.
    remove_font(b);
    ASSERT_EQ(font_registry.fonts.count, 1);
    EXPECT_EQ(text_state.current_font, c);
    EXPECT_EQ(text_state.font_height, 5);
    // Removing the last leaves nothing to draw with, until a font is loaded.
    remove_font(c);
    EXPECT_EQ(font_registry.fonts.count, 0);
    EXPECT_EQ(text_state.current_font, nullptr);
    EXPECT_EQ(text_state.glyph_table, nullptr);
    EXPECT_EQ(text_state.font_height, 0);
    load_font(file.c_str(), "d");
    EXPECT_STREQ(text_state.current_font->name, "d");
    EXPECT_EQ(text_state.font_height, 5);
}

// The bytes of a font file in memory load as the file does, whole or cut.
TEST(Font, BytesInMemoryLoadAsTheFileDoes)
{
    const std::string records = std::string("\x04\x01\x10\x11\x27\x28", 6) + std::string("\x00\x03", 2) +
                                std::string("\x02\x01\x20\x21", 4);
    for (const std::string &bytes : {records, records.substr(0, 11), records.substr(0, 7), std::string()}) {
        fresh();
        load_font(font_file(bytes).c_str(), "file");
        const Font *from_file = text_state.current_font;
        load_font_bytes(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), "bytes");
        const Font *from_bytes = text_state.current_font;
        ASSERT_NE(from_file, from_bytes);
        EXPECT_EQ(from_bytes->height, from_file->height) << bytes.size();
        for (int slot = 0; slot < font_glyph_count; ++slot) {
            const Glyph *a = from_file->glyphs[slot], *b = from_bytes->glyphs[slot];
            ASSERT_EQ(a->width, b->width) << bytes.size() << " slot " << slot;
            ASSERT_EQ(a->height, b->height) << bytes.size() << " slot " << slot;
            ASSERT_EQ(std::memcmp(a->pixels, b->pixels, 3 * size_t(a->width) * a->height), 0)
                << bytes.size() << " slot " << slot;
        }
    }
}

TEST(Font, RandomIndexStaysInRange)
{
    for (int32_t n : {1, 2, 3, 7, 100}) {
        bool seen_last = false;
        for (int i = 0; i < 2000; ++i) {
            const int32_t k = random_index(n);
            ASSERT_GE(k, 0);
            ASSERT_LT(k, n);
            seen_last = seen_last || k == n - 1;
        }
        EXPECT_TRUE(seen_last) << n;
    }
    for (int i = 0; i < 100; ++i) {
        const double r = random_real(2.5);
        EXPECT_GE(r, 0.0);
        EXPECT_LE(r, 2.5);
    }
}

} // namespace
