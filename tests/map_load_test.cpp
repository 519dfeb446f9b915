#include "mapdata/mapdata.h"
#include "mapdata/internal.h"

#include "tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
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

// The loader's straightforward twin: the file as one string, every rule
// spelt out record by record.
Loaded model_load(const std::string &b)
{
    Loaded out;
    const auto u32 = [&b](size_t at) {
        return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
               uint32_t(uint8_t(b[at + 3])) << 24;
    };
    if (b.size() < 8)
        return out;
    const int32_t node_count = int32_t(u32(0)), link_count = int32_t(u32(4));
    size_t at = 8;
    for (int32_t i = 0; i < node_count; ++i) {
        if (b.size() - at < 4)
            return out;
        const size_t zero = b.find('\0', at + 4);
        out.nodes.push_back({u32(at), b.substr(at + 4, zero == std::string::npos ? std::string::npos : zero - at - 4)});
        if (zero == std::string::npos)
            return out;
        at = zero + 1;
    }
    const int64_t loaded = int64_t(out.nodes.size());
    for (int32_t j = 0; j < link_count && b.size() - at >= 8; ++j, at += 8) {
        const int32_t a = int32_t(u32(at)), e = int32_t(u32(at + 4));
        if (a >= 0 && a < loaded && e >= 0 && e < loaded)
            out.links.push_back({a, e});
    }
    return out;
}

// The capacity appending count elements one at a time leaves, found so.
int32_t appended_capacity(int32_t count)
{
    GrowArray a = grow_array_create(1);
    for (int32_t i = 0; i < count; ++i)
        grow_array_add(&a, "x");
    const int32_t capacity = a.capacity;
    grow_array_release(&a);
    return capacity;
}

// Loads with the given block size and checks the graph against what the
// twin read, and what its arrays hold beside the records: their views, and
// the capacities appending would leave.
void expect_load(const std::string &path, size_t block, const Loaded &want, const std::string &what)
{
    MapGraph *g = map_load_blocks(path.c_str(), block);
    EXPECT_EQ(g->node_data, reinterpret_cast<MapNode *>(g->nodes.data)) << what;
    EXPECT_EQ(g->link_data, reinterpret_cast<MapLink *>(g->links.data)) << what;
    EXPECT_EQ(g->nodes.capacity, appended_capacity(g->nodes.count)) << what;
    EXPECT_EQ(g->links.capacity, appended_capacity(g->links.count)) << what;
    ASSERT_EQ(size_t(g->nodes.count), want.nodes.size()) << what;
    ASSERT_EQ(size_t(g->links.count), want.links.size()) << what;
    for (size_t i = 0; i < want.nodes.size(); ++i) {
        EXPECT_EQ(g->node_data[i].address, want.nodes[i].first) << what << ", node " << i;
        EXPECT_EQ(g->node_data[i].name, want.nodes[i].second) << what << ", node " << i;
    }
    for (size_t j = 0; j < want.links.size(); ++j)
        EXPECT_EQ(std::make_pair(g->link_data[j].end_a, g->link_data[j].end_b), want.links[j]) << what << ", link " << j;
    map_free(g);
}

// A map of random records, the counts sometimes not what follows, cut at
// random and sometimes followed by bytes of its own; or bytes at random.
std::string random_map(std::mt19937 *random)
{
    const auto below = [random](uint32_t n) { return uint32_t((*random)() % n); };
    Bytes b;
    if (below(8) == 0) {
        for (uint32_t k = below(64); k > 0; --k)
            b.raw(std::string(1, char(below(256))));
        return b.s;
    }
    const int32_t nodes = int32_t(below(24)), links = int32_t(below(24));
    b.i32(below(4) ? nodes : int32_t(below(40)) - 8).i32(below(4) ? links : int32_t(below(40)) - 8);
    for (int32_t i = 0; i < nodes; ++i) {
        std::string name(below(5) ? below(12) : below(700), 'n');
        for (char &c : name)
            c = char(1 + below(255));
        b.node(uint8_t(below(256)), uint8_t(below(256)), 0, uint8_t(i), name);
    }
    for (int32_t j = 0; j < links; ++j)
        b.link(int32_t(below(uint32_t(nodes) + 4)) - 2, below(16) ? int32_t(below(uint32_t(nodes) + 1)) : INT32_MIN);
    if (below(3) == 0)
        b.raw(std::string(below(20), '\x07'));
    return below(3) == 0 ? b.s.substr(0, below(uint32_t(b.s.size()) + 1)) : b.s;
}

// Every record, cut or whole, read across block ends anywhere: a tiny
// block splits counts, addresses, names (a long one over many blocks, which
// grows the buffer) and links.
TEST(MapLoad, AnyFileAtAnyBlockSizeLoadsAsItsTwinReadsIt)
{
    const std::string path = make_temp_dir() + "/web.dat";
    const size_t blocks[] = {1, 2, 3, 4, 5, 7, 8, 9, 13, 64, 4096, map_read_block};
    std::mt19937 random(20261222);
    for (int round = 0; round < 1500; ++round) {
        const std::string bytes = random_map(&random);
        write_file(path, bytes);
        const size_t block = blocks[size_t(round) % std::size(blocks)];
        expect_load(path, block, model_load(bytes), "round " + std::to_string(round) + ", block " + std::to_string(block));
        if (HasFailure())
            return;
    }
}

// A pipe gives what it holds, so a load reads only what the map needs: a
// writer that keeps the pipe open after the last link must not hold it up.
TEST(MapLoad, APipeLoadsLikeAFile)
{
    std::string map = Bytes().i32(3).i32(2).node(10, 0, 0, 1, "first").node(10, 0, 0, 2, std::string(3000, 'l')).s;
    map = Bytes().raw(map).node(10, 0, 0, 3, "").link(0, 2).link(2, 1).s;
    const Loaded want = model_load(map);
    ASSERT_EQ(want.nodes.size(), 3u);
    for (bool left_open : {false, true}) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        const std::string path = "/proc/self/fd/" + std::to_string(ends[0]);
        // In uneven pieces, so reads come back short anywhere.
        std::thread writer([&map, &ends, left_open] {
            for (size_t at = 0, piece = 1; at < map.size(); at += piece, piece = piece % 97 + 13)
                if (write(ends[1], map.data() + at, std::min(piece, map.size() - at)) < 0)
                    return;
            if (left_open) {
                if (write(ends[1], "after", 5) < 0)
                    return;
            } else {
                close(ends[1]);
            }
        });
        expect_load(path, 64, want, left_open ? "left open" : "closed");
        writer.join();
        if (left_open)
            close(ends[1]);
        close(ends[0]);
    }
}

// The loader's names lie in its arena; a node appended later, to the loaded
// graph or to one cleared for reuse, owns its own, and each is freed once
// (the sanitizer build tells).
TEST(MapLoad, NodesAppendedAfterALoadOwnTheirNames)
{
    const std::string path = make_temp_dir() + "/web.dat";
    write_file(path, example);
    MapGraph *g = map_load(path.c_str());
    ASSERT_EQ(g->arena_nodes, 2);
    MapNode added{ip(10, 0, 0, 3), strdup("added")};
    grow_array_add(&g->nodes, &added);
    EXPECT_STREQ(g->node_data[0].name, "a");
    EXPECT_STREQ(g->node_data[2].name, "added");
    map_clear(g);
    EXPECT_EQ(g->name_blocks, nullptr);
    added.name = strdup("after the clear");
    grow_array_add(&g->nodes, &added);
    map_free(g);
}

} // namespace
