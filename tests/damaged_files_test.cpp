// Every kind of damage the two file formats allow, in one table each: what
// the viewer loads from the file and, for maps, what `zintrova-map check`
// says of it.
#include "mapdata/mapdata.h"
#include "tests/support.h"
#include "text/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s += char(b);
    return s;
}

// Little-endian 32-bit.
std::string i32(int64_t v)
{
    const uint32_t u = uint32_t(v);
    return bytes({int(u & 0xFF), int(u >> 8 & 0xFF), int(u >> 16 & 0xFF), int(u >> 24)});
}

std::string node(int last_octet, const std::string &name) { return bytes({10, 0, 0, last_octet}) + name + '\0'; }

TEST(DamagedFiles, MapsLoadWhatIsWholeAndCheckSaysWhatIsWrong)
{
    const std::string two = node(1, "a") + node(2, "b");
    const struct {
        const char *damage;
        std::string file;
        int32_t nodes, links;
        const char *first_name; // of node 0, if any
        int check_status;
        const char *check_says;
    } cases[] = {
        {"0 bytes", "", 0, 0, nullptr, 1, "ends inside the node count"},
        {"1 byte", bytes({1}), 0, 0, nullptr, 1, "ends inside the node count"},
        {"4 bytes", i32(1), 0, 0, nullptr, 1, "ends inside the link count"},
        {"7 bytes", i32(1) + bytes({1, 0, 0}), 0, 0, nullptr, 1, "ends inside the link count"},
        {"node count beyond the file", i32(5) + i32(0) + two, 2, 0, "a", 1, "the node count says 5; the file holds 2"},
        {"link count beyond the file", i32(2) + i32(3) + two + i32(0) + i32(1), 2, 1, "a", 1,
         "the link count says 3; the file holds 1"},
        {"negative counts", i32(-1) + i32(-7) + two, 0, 0, nullptr, 1, "after the last"},
        {"counts near 2^31", i32(0x7FFFFFFF) + i32(0x7FFFFFFE) + node(1, "a"), 1, 0, "a", 1,
         "the node count says 2147483647"},
        {"a node cut inside its address", i32(1) + i32(0) + bytes({10, 0}), 0, 0, nullptr, 1, "inside the address"},
        {"a name running to the end", i32(1) + i32(0) + bytes({10, 0, 0, 1}) + "abc", 1, 0, "abc", 1,
         "runs to the end of the file"},
        {"a link cut inside an end", i32(1) + i32(1) + node(1, "a") + i32(0) + bytes({0, 0}), 1, 0, "a", 1,
         "ends inside end_b"},
        {"a link end out of range", i32(2) + i32(2) + two + i32(0) + i32(5) + i32(1) + i32(0), 2, 1, "a", 1,
         "end_b 5 is outside 0 .. 1"},
        {"a negative link end", i32(2) + i32(1) + two + i32(-1) + i32(0), 2, 0, "a", 1, "end_a -1 is outside 0 .. 1"},
        {"bytes after the last record", i32(1) + i32(0) + node(1, "a") + "zz", 1, 0, "a", 1,
         "2 bytes after the last node"},
    };
    for (const auto &c : cases) {
        const std::string dir = make_temp_dir(), path = dir + "/web.dat";
        write_file(path, c.file);
        MapGraph *graph = map_load(path.c_str());
        EXPECT_EQ(graph->nodes.count, c.nodes) << c.damage;
        EXPECT_EQ(graph->links.count, c.links) << c.damage;
        if (c.first_name && graph->nodes.count > 0) {
            EXPECT_STREQ(graph->node_data[0].name, c.first_name) << c.damage;
        }
        map_free(graph);

        const std::string command = std::string("'") + ZINTROVA_MAP_TOOL + "' check '" + path + "' > '" + dir +
                                    "/check.txt' 2>&1";
        const int status = std::system(command.c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.check_status) << c.damage;
        std::ifstream in(dir + "/check.txt");
        const std::string said(std::istreambuf_iterator<char>(in), {});
        EXPECT_NE(said.find(c.check_says), std::string::npos) << c.damage << ": " << said;
    }
}

TEST(DamagedFiles, FontsKeepWhatIsThereAndBlankTheRest)
{
    TestFrame frame;
    frame.open(3);
    const std::string glyph = bytes({2, 1, 0x27, 0x11}); // 2 x 1: white, dark grey
    const uint8_t key[3] = {0x56, 0x34, 0x12};
    const struct {
        const char *damage;
        std::string file;
        int w0, h0;         // slot 0, 1 x 1 for the blank glyph
        int blank_from;     // the first slot that is blank
        bool slot0_cut;     // slot 0's second pixel is the transparent key
    } cases[] = {
        {"0 bytes", "", 1, 1, 0, false},
        {"1 byte", bytes({2}), 1, 1, 0, false},
        {"4 bytes", glyph, 2, 1, 1, false},
        {"7 bytes", glyph + bytes({3, 1, 0x20}), 2, 1, 2, false},
        {"cut after a width", glyph + bytes({5}), 2, 1, 1, false},
        {"cut inside the pixels", bytes({2, 1, 0x27}), 2, 1, 1, true},
        {"a width of 0", bytes({0, 9}) + glyph, 0, 9, 2, false},
        {"a height of 0", bytes({9, 0}) + glyph, 9, 0, 2, false},
    };
    for (const auto &c : cases) {
        const std::string path = make_temp_dir() + "/font.dat";
        write_file(path, c.file);
        load_font(path.c_str(), "normal");
        const Font *font = text_state.current_font;
        ASSERT_NE(font, nullptr) << c.damage;
        EXPECT_EQ(font->glyphs[0]->width, c.w0) << c.damage;
        EXPECT_EQ(font->glyphs[0]->height, c.h0) << c.damage;
        for (int slot = c.blank_from; slot < font_glyph_count; ++slot) {
            const Glyph *g = font->glyphs[slot];
            ASSERT_TRUE(g->width == 1 && g->height == 1 && g->pixels[2] == 128) << c.damage << " slot " << slot;
        }
        if (c.slot0_cut) {
            EXPECT_EQ(std::memcmp(font->glyphs[0]->pixels + 3, key, 3), 0) << c.damage;
        }
        remove_font(font_registry.slot[0]);
    }
    // More than 512 records: the rest is never read.
    std::string long_file;
    for (int i = 0; i < 600; ++i)
        long_file += glyph;
    const std::string path = make_temp_dir() + "/font.dat";
    write_file(path, long_file);
    load_font(path.c_str(), "normal");
    EXPECT_EQ(text_state.current_font->glyphs[511]->width, 2);
}

} // namespace
