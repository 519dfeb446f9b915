// Loading and checking map files: the records as stored, any file (cut,
// random, damaged) at any block size against a straightforward twin of the
// loader and of the check, from files, pipes and memory.
#include "mapdata/mapdata.h"
#include "mapdata/host_values.h"
#include "mapdata/internal.h"

#include "tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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
void expect_graph(MapGraph *g, const Loaded &want, const std::string &what)
{
    ASSERT_EQ(size_t(g->nodes.count), want.nodes.size()) << what;
    ASSERT_EQ(size_t(g->links.count), want.links.size()) << what;
    for (size_t i = 0; i < want.nodes.size(); ++i) {
        EXPECT_EQ(g->node_data[i].address, want.nodes[i].first) << what << ", node " << i;
        EXPECT_EQ(g->node_data[i].name, want.nodes[i].second) << what << ", node " << i;
    }
    for (size_t j = 0; j < want.links.size(); ++j)
        EXPECT_EQ(std::make_pair(g->link_data[j].end_a, g->link_data[j].end_b), want.links[j]) << what << ", link " << j;
}

void expect_load(const std::string &path, size_t block, const Loaded &want, const std::string &what)
{
    MapGraph *g = map_load_blocks(path.c_str(), block);
    EXPECT_EQ(g->node_data, reinterpret_cast<MapNode *>(g->nodes.data)) << what;
    EXPECT_EQ(g->link_data, reinterpret_cast<MapLink *>(g->links.data)) << what;
    EXPECT_EQ(g->nodes.capacity, appended_capacity(g->nodes.count)) << what;
    EXPECT_EQ(g->links.capacity, appended_capacity(g->links.count)) << what;
    expect_graph(g, want, what);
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

// What check says of a file, its straightforward twin: the file as one
// string, walked record by record.
MapCheck model_check(const std::string &bytes)
{
    MapCheck result{{}, {}, 0, 0, 0, 0};
    const auto say = [&result](const char *format, auto... values) {
        char line[512];
        std::snprintf(line, sizeof line, format, values...);
        result.faults.push_back(line);
    };
    const auto int32_at = [&bytes](size_t at) {
        uint32_t value = 0;
        for (size_t k = 0; k < 4; ++k)
            value |= uint32_t(uint8_t(bytes[at + k])) << (8 * k);
        return int32_t(value);
    };
    const size_t size = bytes.size();
    if (size < 8) {
        say("offset %d: the file ends inside the %s count (it is %zu bytes long; the two counts take 8)", size < 4 ? 0 : 4,
            size < 4 ? "node" : "link", size);
        return result;
    }
    const int32_t node_count = int32_at(0), link_count = int32_at(4);
    if (node_count < 0)
        result.notes += " (node count " + std::to_string(node_count) + " means none)";
    if (link_count < 0)
        result.notes += " (link count " + std::to_string(link_count) + " means none)";
    size_t at = 8;
    std::vector<uint32_t> addresses;
    for (int32_t i = 0; i < node_count; ++i) {
        if (size - at < 4) {
            say("node %d at offset %zu: %s (the node count says %d; the file holds %d)", i, at,
                at == size ? "the file ends before the record" : "the file ends inside the address", node_count, i);
            return result;
        }
        const size_t zero = bytes.find('\0', at + 4);
        if (zero == std::string::npos) {
            say("node %d at offset %zu: its name runs to the end of the file with no 0 byte (the node count says %d; "
                "the viewer keeps it, named by the bytes to the end, %d in all)",
                i, at, node_count, i + 1);
            return result;
        }
        addresses.push_back(uint32_t(int32_at(at)));
        at = zero + 1;
    }
    result.hosts = std::max(node_count, 0);
    // The digest a values file is checked against, of every address at once.
    result.digest = host_values_digest_end(
        host_values_digest_add(host_values_digest_start, addresses.data(), addresses.size()), addresses.size());
    const std::string range = result.hosts > 0 ? "outside 0 .. " + std::to_string(result.hosts - 1)
                                               : std::string("outside the nodes (there are none)");
    int32_t bad_links = 0;
    for (int32_t j = 0; j < link_count; ++j, at += 8) {
        if (size - at < 8) {
            say("link %d at offset %zu: %s (the link count says %d; the file holds %d)", j, at,
                at == size       ? "the file ends before the record"
                : size - at < 4 ? "the file ends inside end_a"
                                : "the file ends inside end_b",
                link_count, j);
            return result;
        }
        const int32_t a = int32_at(at), b = int32_at(at + 4);
        const bool bad_a = a < 0 || a >= result.hosts, bad_b = b < 0 || b >= result.hosts;
        if ((bad_a || bad_b) && ++bad_links <= 10) {
            if (bad_a && bad_b)
                say("link %d at offset %zu: end_a %d and end_b %d are %s", j, at, a, b, range.c_str());
            else if (bad_a)
                say("link %d at offset %zu: end_a %d is %s", j, at, a, range.c_str());
            else
                say("link %d at offset %zu: end_b %d is %s", j, at, b, range.c_str());
        }
    }
    if (bad_links == 11)
        say("1 more link has an end %s", range.c_str());
    else if (bad_links > 11)
        say("%d more links have an end %s", bad_links - 10, range.c_str());
    result.links = std::max(link_count, 0);
    if (at < size)
        say("offset %zu: %zu byte%s after the last %s, which the viewer never reads", at, size - at,
            size - at == 1 ? "" : "s", link_count > 0 ? "link" : node_count > 0 ? "node" : "count");
    return result;
}

void expect_check(const MapCheck &got, const MapCheck &want, const std::string &what)
{
    EXPECT_EQ(got.faults, want.faults) << what;
    EXPECT_EQ(got.notes, want.notes) << what;
    EXPECT_EQ(got.read_error, 0) << what;
    if (want.faults.empty()) {
        EXPECT_EQ(got.hosts, want.hosts) << what;
        EXPECT_EQ(got.links, want.links) << what;
    }
    // Wherever every node record is whole, damaged links or not.
    if (want.digest != 0) {
        EXPECT_EQ(got.digest, want.digest) << what;
    }
}


// Writes the bytes into a pipe from a thread of their own, in uneven pieces
// so that reads come back short anywhere; gives the reading end.
struct PipeWriter {
    int ends[2] = {-1, -1};
    std::thread writer;

    int start(const std::string &bytes)
    {
        if (pipe(ends) != 0)
            return -1;
        writer = std::thread([this, &bytes] {
            for (size_t at = 0, piece = 1; at < bytes.size(); at += piece, piece = piece % 97 + 13)
                if (write(ends[1], bytes.data() + at, std::min(piece, bytes.size() - at)) < 0)
                    break;
            close(ends[1]);
        });
        return ends[0];
    }
    ~PipeWriter()
    {
        if (writer.joinable())
            writer.join();
        if (ends[0] >= 0)
            close(ends[0]);
    }
};

// Every file, at every block size, from a file, a pipe and memory: the check
// that reads it once says what its twin says, the graph it keeps is the
// loader's, and the check alone says the same keeping nothing.
TEST(MapLoad, TheCheckedLoadSaysWhatItsTwinSays)
{
    const std::string path = make_temp_dir() + "/web.dat";
    const size_t blocks[] = {1, 2, 3, 5, 8, 9, 64, 4096, map_read_block};
    std::mt19937 random(20261225);
    for (int round = 0; round < 1200; ++round) {
        const std::string bytes = random_map(&random);
        const size_t block = blocks[size_t(round) % std::size(blocks)];
        const std::string what = "round " + std::to_string(round) + ", block " + std::to_string(block);
        const MapCheck want = model_check(bytes);
        const Loaded loaded = model_load(bytes);
        write_file(path, bytes);
        const int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        MapCheck check;
        MapGraph *g = map_read_fd(fd, block, true, &check);
        expect_check(check, want, what + ", file");
        expect_graph(g, loaded, what + ", file");
        map_free(g);
        ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
        EXPECT_EQ(map_read_fd(fd, block, false, &check), nullptr);
        expect_check(check, want, what + ", file, check alone");
        close(fd);
        {
            PipeWriter pipe_writer;
            const int reading = pipe_writer.start(bytes);
            ASSERT_GE(reading, 0);
            g = map_read_fd(reading, block, round % 2 == 0, &check);
            expect_check(check, want, what + ", pipe");
            if (g)
                expect_graph(g, loaded, what + ", pipe");
            if (g)
                map_free(g);
        }
        g = map_load_bytes(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &check);
        expect_check(check, want, what + ", memory");
        expect_graph(g, loaded, what + ", memory");
        map_free(g);
        if (HasFailure())
            return;
    }
}

// A regular file read from where its descriptor stands: the bytes before are
// no part of the map, and the size the check counts from is the rest.
TEST(MapLoad, AnOpenFileIsReadFromWhereItStands)
{
    const std::string path = make_temp_dir() + "/web.dat";
    write_file(path, "skip" + example + "zz");
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 4, SEEK_SET), 4);
    MapCheck check;
    MapGraph *g = map_load_fd(fd, &check);
    close(fd);
    expect_graph(g, model_load(example), "from offset 4");
    map_free(g);
    EXPECT_EQ(check.faults, (std::vector<std::string>{"offset 28: 2 bytes after the last link, which the viewer never reads"}));
}

// A read that fails is no damage of the file: the check says so apart.
TEST(MapLoad, AReadErrorIsToldApart)
{
    const std::string dir = make_temp_dir();
    const int fd = open(dir.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    MapCheck check;
    map_check_fd(fd, &check);
    close(fd);
    EXPECT_EQ(check.read_error, EISDIR);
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
