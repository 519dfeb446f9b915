// The host index against its plain twin: the hosts' keys sorted as a vector
// of (key, host) pairs, and every /16's and /24's hosts counted one by one.
// Maps reach every size of /16 and its edges, and a map of a million hosts
// sorts on the preparation's threads.
#include "mapdata/host_index.h"

#include "mapdata/address_geometry.h"
#include "tests/index_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace {

// Builds host indexes from address lists and compares their arrays with counts made the slow way.
// A Built keeps the nodes beside the index made from them; sorted_keys orders the same keys
// independently, and expect_matches_twin derives from that order what it expects of the index. The
// map tests differ in the addresses they feed to this comparison, while the last test takes the
// index's keys as given and checks key_run_end on them.
struct Built {
    std::vector<MapNode> nodes;
    HostIndex index{};
    explicit Built(const std::vector<uint32_t> &addresses)
    {
        for (uint32_t address : addresses)
            nodes.push_back(MapNode{address, nullptr});
        // The index is built once the vector has stopped growing, since a later push_back could
        // move the nodes this pointer refers to.
        host_index_build(&index, nodes.data(), int32_t(nodes.size()));
    }
    ~Built() { host_index_free(&index); }
};

// The keys of the hosts, ascending, hosts on one address by index.
std::vector<std::pair<uint32_t, int32_t>> sorted_keys(const std::vector<MapNode> &nodes)
{
    std::vector<std::pair<uint32_t, int32_t>> sorted;
    for (size_t i = 0; i < nodes.size(); ++i)
        sorted.push_back({address_key(nodes[i].address), int32_t(i)});
    // Pairs compare by key and then by host number, so equal keys have one fixed order: hosts 0
    // and 2 on one address come out as 0, 2.
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

void expect_matches_twin(const Built &built)
{
    const HostIndex &index = built.index;
    const std::vector<std::pair<uint32_t, int32_t>> sorted = sorted_keys(built.nodes);
    // The count has to agree first, because the loop below reads the index's arrays up to the
    // twin's size.
    ASSERT_EQ(index.count, int32_t(sorted.size()));
    for (size_t j = 0; j < sorted.size(); ++j) {
        ASSERT_EQ(index.keys[j], sorted[j].first) << "key " << j;
        ASSERT_EQ(index.hosts[j], sorted[j].second) << "key " << j;
    }

    // Per /16 and per /24, host by host.
    std::vector<uint32_t> per16(host_index_blocks), per24(host_index_blocks * 256);
    // A key's top 16 bits number its /16 and its top 24 bits its /24: key 0x0A000001 counts in
    // per16[0x0A00] and per24[0x0A0000].
    for (const auto &[key, host] : sorted) {
        ++per16[key >> 16];
        ++per24[key >> 8];
    }
    ASSERT_EQ(index.block_start[0], 0u);
    std::vector<uint32_t> filled, crowded, loose_keys, filled_start, crowded_start, loose_start;
    std::vector<int32_t> table_numbers;
    for (uint32_t b = 0; b < host_index_blocks; ++b) {
        // Every 256 blocks a new /8 begins, and the lengths so far are where its part of each list
        // starts. Block 2560, for example, pushes entry 10.
        if (b % 256 == 0) {
            filled_start.push_back(uint32_t(filled.size()));
            crowded_start.push_back(uint32_t(crowded.size()));
            loose_start.push_back(uint32_t(loose_keys.size()));
        }
        ASSERT_EQ(index.block_start[b + 1] - index.block_start[b], per16[b]) << "/16 " << b;
        if (per16[b])
            filled.push_back(b);
        // An empty /16 takes the other branch too, where its key range is empty and adds nothing.
        if (per16[b] > host_index_loose_hosts)
            crowded.push_back(b);
        else
            for (uint32_t j = index.block_start[b]; j < index.block_start[b + 1]; ++j)
                loose_keys.push_back(sorted[j].first);
        // The lower bound is included and the upper one is not. The table's last entry holds the
        // whole /16's count in 16 bits, so 65,535 hosts are the most it can carry.
        const bool tabled = per16[b] >= host_index_table_hosts && per16[b] < host_index_table_end;
        ASSERT_EQ(index.block_table[b] >= 0, tabled) << "/16 " << b << " of " << per16[b] << " hosts";
        if (!tabled)
            continue;
        table_numbers.push_back(index.block_table[b]);
        const uint16_t *table = host_index_table(index, b);
        // The third octet splits into a row (high four bits) and a column (low four): 0x5C is row
        // 5, column 12.
        const auto hosts_of = [&](uint32_t r, uint32_t c) { return per24[b << 8 | r << 4 | c]; };
        // The table has 17 x 17 entries, each the number of hosts in the rows before i and the
        // columns before j. Row 0 and column 0 are therefore zero, and entry (16, 16) is the whole
        // block.
        for (uint32_t i = 0; i <= 16; ++i)
            for (uint32_t j = 0; j <= 16; ++j) {
                uint32_t below_and_left = 0;
                for (uint32_t r = 0; r < i; ++r)
                    for (uint32_t c = 0; c < j; ++c)
                        below_and_left += hosts_of(r, c);
                ASSERT_EQ(table[i * 17 + j], below_and_left) << "/16 " << b << " at " << i << ", " << j;
            }
        // Each /24 must begin where the one before it ended, so the 256 ranges cover the block's
        // keys in order without a gap or an overlap.
        uint32_t at = index.block_start[b];
        for (uint32_t r = 0; r < 16; ++r)
            for (uint32_t c = 0; c < 16; ++c) {
                uint32_t lo, hi;
                host_index_slash24(table, index.block_start[b], r, c, &lo, &hi);
                ASSERT_EQ(lo, at) << "/16 " << b << " /24 " << r << ", " << c;
                ASSERT_EQ(hi - lo, hosts_of(r, c)) << "/16 " << b << " /24 " << r << ", " << c;
                at = hi;
            }
        // Both ends of the rows and columns are inclusive. The strides take a sample of the
        // rectangles, among them single /24s and ones reaching the last row and column, such as
        // rows 3 .. 15.
        for (uint32_t r0 = 0; r0 < 16; r0 += 3)
            for (uint32_t r1 = r0; r1 < 16; r1 += 2)
                for (uint32_t c0 = 0; c0 < 16; c0 += 5)
                    for (uint32_t c1 = c0; c1 < 16; ++c1) {
                        uint32_t sum = 0;
                        for (uint32_t r = r0; r <= r1; ++r)
                            for (uint32_t c = c0; c <= c1; ++c)
                                sum += hosts_of(r, c);
                        ASSERT_EQ(host_index_table_sum(table, r0, r1, c0, c1), sum)
                            << "/16 " << b << " rows " << r0 << " .. " << r1 << ", columns " << c0 << " .. " << c1;
                    }
    }
    // The closing entry makes 257, so that the last /8 also has an end.
    filled_start.push_back(uint32_t(filled.size()));
    crowded_start.push_back(uint32_t(crowded.size()));
    loose_start.push_back(uint32_t(loose_keys.size()));
    // Which block gets which table is left open; sorted, the numbers must run 0, 1, 2 and so on
    // with no gap or repeat.
    std::sort(table_numbers.begin(), table_numbers.end());
    for (size_t t = 0; t < table_numbers.size(); ++t)
        ASSERT_EQ(table_numbers[t], int32_t(t)) << "each table once";

    EXPECT_EQ(std::vector<uint32_t>(index.filled, index.filled + filled.size()), filled);
    EXPECT_EQ(std::vector<uint32_t>(index.filled_start, index.filled_start + 257), filled_start);
    EXPECT_EQ(std::vector<uint32_t>(index.crowded, index.crowded + crowded.size()), crowded);
    EXPECT_EQ(std::vector<uint32_t>(index.crowded_start, index.crowded_start + 257), crowded_start);
    EXPECT_EQ(std::vector<uint32_t>(index.loose_start, index.loose_start + 257), loose_start);
    // Loose keys by the plane's rows, then columns.
    std::stable_sort(loose_keys.begin(), loose_keys.end(), [](uint32_t p, uint32_t q) {
        // Rows and columns are taken from addresses, so each key is turned back into one before
        // comparing.
        const uint32_t a = key_address(p), b = key_address(q);
        return address_row(a) != address_row(b) ? address_row(a) < address_row(b) : address_column(a) < address_column(b);
    });
    EXPECT_EQ(std::vector<uint32_t>(index.loose_keys, index.loose_keys + loose_keys.size()), loose_keys);
}

TEST(HostIndex, MatchesTheSortedVectorAndTheCountsOnEveryShapeOfMap)
{
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        // Seeds 1 and 2 carry the full /16s, one map in address order and one shuffled.
        const Built built(index_map(seed, seed <= 2));
        expect_matches_twin(built);
        // A failed ASSERT leaves just the helper, so the loop has to ask for it to stop and name
        // the seed.
        if (HasFatalFailure())
            FAIL() << "seed " << seed;
    }
}

TEST(HostIndex, EmptyAndSingleHostMaps)
{
    // Even without hosts the start arrays are read in full, so they must exist and hold zeros.
    const Built empty(std::vector<uint32_t>{});
    expect_matches_twin(empty);
    const Built one(std::vector<uint32_t>{0x0100000A});
    expect_matches_twin(one);
}

TEST(HostIndex, AMillionHostsSortOnThreadsAsOnOne)
{
    std::mt19937 random(7);
    std::vector<uint32_t> addresses = index_map(7, true);
    // The shaped map is topped up to exactly a million hosts; the random ones come to roughly 13
    // for each /16.
    while (addresses.size() < 1000000)
        addresses.push_back(uint32_t(random()));
    const Built built(addresses);
    expect_matches_twin(built);
}

// key_run_end against a scan key by key, from every kind of place: runs of
// one address, of one /24, at the end of the keys.
TEST(HostIndex, RunEndsMatchAScan)
{
    const Built built(index_map(3, false));
    const HostIndex &index = built.index;
    const uint32_t count = uint32_t(index.count);
    std::mt19937 random(3);
    for (int trial = 0; trial < 20000; ++trial) {
        const uint32_t j = uint32_t(random()) % count;
        // Half the time the bound cuts a run short.
        const uint32_t hi = j + 1 + uint32_t(random()) % std::min(count - j, trial % 2 ? 40u : count);
        // Shift 0 makes a run of one address, shift 8 a run of one /24. The scan starts after j,
        // so a run holds at least its own key.
        for (int shift : {0, 8}) {
            uint32_t end = j + 1;
            while (end < hi && index.keys[end] >> shift == index.keys[j] >> shift)
                ++end;
            ASSERT_EQ(key_run_end(index.keys, j, hi, shift), end) << "from " << j << " before " << hi << ", shift " << shift;
        }
    }
}

} // namespace
