// The values file beside a map: what its check refuses, and that a file
// made for a map is read back for it whole.
#include "mapdata/host_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Makes values files in memory for small maps and checks that host_values_read either returns the
// numbers or names the right fault. map_of builds a map from addresses, values_file puts a header
// with that map's digest before the numbers, and read_fault passes such bytes to the reader and
// returns its message, empty on success. The tests free their maps with map_free, and the arrays
// the reader hands out with std::free.
MapGraph *map_of(std::initializer_list<uint32_t> addresses)
{
    MapGraph *map = map_create();
    for (uint32_t address : addresses) {
        char *name = static_cast<char *>(std::malloc(1));
        name[0] = 0;
        const MapNode node{address, name};
        grow_array_add(&map->nodes, &node);
    }
    return map;
}

std::string values_file(const MapGraph &map, std::initializer_list<double> values)
{
    // The count comes from the values and the digest from the map, so a file can be made whose
    // count does not suit its map.
    std::string bytes = host_values_header(uint32_t(values.size()), host_values_digest_of(map));
    for (double value : values) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        // The lowest byte goes first whatever the machine's own order: 1.5 has the bits
        // 0x3FF8000000000000 and is written as six zero bytes, F8, 3F.
        for (int i = 0; i < 8; ++i)
            bytes.push_back(char(bits >> (8 * i) & 0xFF));
    }
    return bytes;
}

std::string read_fault(const std::string &bytes, const MapGraph &map)
{
    double *values = nullptr;
    const std::string fault =
        host_values_read(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), map, &values);
    // The array must be null after a fault, and also after a successful read for a map without
    // hosts.
    EXPECT_EQ(values == nullptr, !fault.empty() || map.nodes.count == 0);
    std::free(values);
    return fault;
}

} // namespace

TEST(HostValues, AFileMadeForItsMapIsReadBackWhole)
{
    // The first and third hosts share an address yet get different values, so values must follow a
    // host's position.
    MapGraph *map = map_of({0x0100000A, 0x0200000A, 0x0100000A});
    const std::string bytes = values_file(*map, {1.5, -0.0, 1e308});
    ASSERT_EQ(bytes.size(), host_values_header_size + 24);
    double *values = nullptr;
    ASSERT_EQ(host_values_read(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), *map, &values), "");
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values[0], 1.5);
    // -0.0 equals 0.0 in a comparison, so only the sign bit shows that it came back unchanged.
    EXPECT_TRUE(std::signbit(values[1]));
    EXPECT_EQ(values[2], 1e308);
    std::free(values);
    // A streaming writer's digest, address by address, is the loaded map's.
    uint64_t digest = host_values_digest_start;
    for (int32_t i = 0; i < map->nodes.count; ++i)
        digest = host_values_digest_add(digest, &map->node_data[i].address, 1);
    // The closing step takes the number of hosts, here 3, which a streaming writer has to know by
    // the end.
    EXPECT_EQ(host_values_digest_end(digest, 3), host_values_digest_of(*map));
    map_free(map);
}

TEST(HostValues, FilesThatDoNotFitTheirMapAreRefused)
{
    MapGraph *map = map_of({0x0100000A, 0x0200000A});
    // The same two addresses in reverse order: the count fits, so only a digest that depends on
    // order tells the maps apart.
    MapGraph *other = map_of({0x0200000A, 0x0100000A});
    MapGraph *prefix = map_of({0x0100000A});
    const std::string good = values_file(*map, {1, 2});
    std::string flags = good, nan = values_file(*map, {1, std::numeric_limits<double>::quiet_NaN()});
    flags[12] = 1;
    // The numbers in the messages follow from the layout: two values take 16 bytes, so one byte
    // cut off leaves 15 and eight added make 24. Value 1 sits at 24 + 8 = 32.
    const struct {
        std::string bytes;
        const MapGraph *map;
        const char *fault;
    } cases[] = {
        {"", map, "it is not a values file (it does not start with ZNTRVAL1)"},
        {good.substr(0, 23), map, "it is not a values file (it does not start with ZNTRVAL1)"},
        {"ZNTRVAL2" + good.substr(8), map, "it is not a values file (it does not start with ZNTRVAL1)"},
        {flags, map, "its header holds flags this version does not know"},
        {good.substr(0, good.size() - 1), map, "its header says 2 values and it holds 15 bytes of them"},
        {good + std::string(8, 0), map, "its header says 2 values and it holds 24 bytes of them"},
        {values_file(*prefix, {1}), map, "it holds 1 value for a map of 2 hosts"},
        {good, other, "it was written for another map: its hosts differ"},
        {nan, map, "value 1 at offset 32 is not a finite number"},
        {values_file(*map, {1, std::numeric_limits<double>::infinity()}), map,
         "value 1 at offset 32 is not a finite number"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(read_fault(c.bytes, *c.map), c.fault) << c.fault;
    // The unaltered bytes are accepted for their own map, so the refusals above come from what
    // each case changed.
    EXPECT_EQ(read_fault(good, *map), "");
    MapGraph *empty = map_create();
    EXPECT_EQ(read_fault(values_file(*empty, {}), *empty), "");
    for (MapGraph *m : {map, other, prefix, empty})
        map_free(m);
}
