// Every kind of damage the two file formats allow, in one table each: what
// the viewer loads from the file and, for maps, what `zintrova-map check`
// says of it.
#include "mapdata/mapdata.h"
#include "tests/support.h"
#include "text/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s += char(b);
    return s;
}

// The map's two counts, then raw bytes.
Bytes counts(int64_t nodes, int64_t links) { return Bytes().i32(nodes).i32(links); }

TEST(DamagedFiles, MapsLoadWhatIsWholeAndCheckSaysWhatIsWrong)
{
    const std::string two = Bytes().node(10, 0, 0, 1, "a").node(10, 0, 0, 2, "b").s;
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
        {"4 bytes", Bytes().i32(1).s, 0, 0, nullptr, 1, "ends inside the link count"},
        {"7 bytes", Bytes().i32(1).raw(bytes({1, 0, 0})).s, 0, 0, nullptr, 1, "ends inside the link count"},
        {"node count beyond the file", counts(5, 0).raw(two).s, 2, 0, "a", 1, "the node count says 5; the file holds 2"},
        {"link count beyond the file", counts(2, 3).raw(two).link(0, 1).s, 2, 1, "a", 1,
         "the link count says 3; the file holds 1"},
        {"negative counts", counts(-1, -7).raw(two).s, 0, 0, nullptr, 1, "after the last"},
        {"counts near 2^31", counts(0x7FFFFFFF, 0x7FFFFFFE).node(10, 0, 0, 1, "a").s, 1, 0, "a", 1,
         "the node count says 2147483647"},
        {"a node cut inside its address", counts(1, 0).raw(bytes({10, 0})).s, 0, 0, nullptr, 1, "inside the address"},
        {"a name running to the end", counts(1, 0).raw(bytes({10, 0, 0, 1}) + "abc").s, 1, 0, "abc", 1,
         "runs to the end of the file"},
        {"a link cut inside an end", counts(1, 1).node(10, 0, 0, 1, "a").i32(0).raw(bytes({0, 0})).s, 1, 0, "a", 1,
         "ends inside end_b"},
        {"a link end out of range", counts(2, 2).raw(two).link(0, 5).link(1, 0).s, 2, 1, "a", 1,
         "end_b 5 is outside 0 .. 1"},
        {"a negative link end", counts(2, 1).raw(two).link(-1, 0).s, 2, 0, "a", 1, "end_a -1 is outside 0 .. 1"},
        {"bytes after the last record", counts(1, 0).node(10, 0, 0, 1, "a").raw("zz").s, 1, 0, "a", 1,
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

        const ProgramRun check = run_program(dir, ZINTROVA_MAP_TOOL, "check web.dat");
        EXPECT_EQ(check.exit_code, c.check_status) << c.damage;
        const std::string said = check.out + check.err;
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
