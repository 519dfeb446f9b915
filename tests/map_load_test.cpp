#include "mapdata/mapdata.h"
#include "mapdata/internal.h"

#include "tests/support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string example = Bytes().i32(2).i32(1).node(10, 0, 0, 1, "a").node(10, 0, 0, 2, "b").link(0, 1).s;

Loaded load(const std::string &bytes)
{
    const std::string path = make_temp_dir() + "/web.dat";
    write_file(path, bytes);
    return load_map(path);
}

TEST(MapLoad, TheExampleFile)
{
    ASSERT_EQ(example.size(), 28u);
    const Loaded m = load(example);
    ASSERT_EQ(m.nodes.size(), 2u);
    EXPECT_EQ(m.nodes[0], (std::pair<uint32_t, std::string>{0x0100000A, "a"}));
    EXPECT_EQ(m.nodes[1], (std::pair<uint32_t, std::string>{0x0200000A, "b"}));
    EXPECT_EQ(m.links, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}}));
}

TEST(MapLoad, MissingFileAndZeroCountsGiveTheEmptyGraph)
{
    for (const char *path : {"/nonexistent/web.dat", ""}) {
        MapGraph *g = map_load(path);
        EXPECT_EQ(g->nodes.count, 0);
        EXPECT_EQ(g->links.count, 0);
        EXPECT_EQ(g->nodes.capacity, 1);
        EXPECT_NE(g->node_data, nullptr);
        EXPECT_NE(g->link_data, nullptr);
        map_free(g);
    }
    const Loaded zero = load(std::string(8, '\0'));
    EXPECT_TRUE(zero.nodes.empty());
    EXPECT_TRUE(zero.links.empty());
}

TEST(MapLoad, RecordsLoadAsStored)
{
    const std::string odd = std::string("line\nnext\x02") + "\x80\xff" + "end";
    const Loaded m = load(Bytes()
                              .i32(4)
                              .i32(3)
                              .node(1, 2, 3, 4, "")
                              .node(5, 6, 7, 8, odd)
                              .node(9, 9, 9, 9, "twin")
                              .node(9, 9, 9, 9, "twin")
                              .link(1, 1)
                              .link(2, 3)
                              .link(2, 3)
                              .raw("trailing bytes are never read")
                              .s);
    ASSERT_EQ(m.nodes.size(), 4u);
    EXPECT_EQ(m.nodes[0].first, 0x04030201u);
    EXPECT_EQ(m.nodes[0].second, "");
    EXPECT_EQ(m.nodes[1].second, odd);
    EXPECT_EQ(m.nodes[2], m.nodes[3]);
    EXPECT_EQ(m.links, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {2, 3}, {2, 3}}));
}

TEST(MapLoad, ClearEmptiesTheGraphForReuse)
{
    const std::string path = make_temp_dir() + "/web.dat";
    write_file(path, example);
    MapGraph *g = map_load(path.c_str());
    map_clear(g);
    EXPECT_EQ(g->nodes.count, 0);
    EXPECT_EQ(g->links.count, 0);
    EXPECT_EQ(g->nodes.capacity, 1);
    EXPECT_EQ(g->node_data, reinterpret_cast<MapNode *>(g->nodes.data));
    map_free(g);
}

TEST(MapLoad, ReadTextMeasuresThenReadsAndStepsOverTheZero)
{
    const std::string path = make_temp_dir() + "/text";
    write_file(path, std::string("abc\0de\0", 7) + "tail");
    FILE *f = std::fopen(path.c_str(), "rb");
    char *text = nullptr;
    map_read_text(&text, f);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(std::ftell(f), 4);
    map_read_text(&text, f); // frees the text it held
    EXPECT_STREQ(text, "de");
    map_read_text(&text, f);
    EXPECT_STREQ(text, "tail");
    map_read_text(&text, f);
    EXPECT_STREQ(text, "");
    std::free(text);
    std::fclose(f);
}

} // namespace
