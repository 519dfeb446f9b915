// The maps of index_maps.h, made in key order (a block's addresses follow
// each other) and turned to plane order at the end.
#include "tests/index_maps.h"

#include "mapdata/address_geometry.h"
#include "mapdata/host_index.h"

#include <algorithm>
#include <random>
#include <set>

std::vector<uint32_t> index_map(uint32_t seed, bool full_slash16)
{
    std::mt19937 random(seed);
    const auto below = [&](uint32_t n) { return uint32_t(random() % n); };
    std::set<uint32_t> used; // /16s given a size, which the scatter keeps off
    const auto fresh_block = [&] {
        uint32_t b;
        do
            b = below(65536);
        while (!used.insert(b).second);
        return b << 16;
    };
    std::vector<uint32_t> keys;
    const auto spread = [&](uint32_t block, uint32_t hosts) {
        for (uint32_t k = 0; k < hosts; ++k)
            keys.push_back(block | below(65536));
    };
    // The edges: loose and not, without a table and with one.
    const uint32_t table = host_index_table_hosts;
    for (uint32_t hosts : {1u, host_index_loose_hosts, host_index_loose_hosts + 1, table - 1, table})
        spread(fresh_block(), hosts);
    for (int i = 0; i < 30; ++i)
        spread(fresh_block(), 1 + below(4));
    for (int i = 0; i < 8; ++i)
        spread(fresh_block(), host_index_loose_hosts + 1 + below(table - host_index_loose_hosts - 1));
    for (int i = 0; i < 4; ++i)
        spread(fresh_block(), table + below(2500));
    // The densest /16 too thin for a table: all its hosts in one /24.
    {
        const uint32_t slash24 = fresh_block() | below(256) << 8;
        for (uint32_t last = 0; last + 1 < table; ++last)
            keys.push_back(slash24 | last);
    }
    // Full /24s, one and five in /16s with tables.
    for (uint32_t full_24s : {1u, 5u}) {
        const uint32_t block = fresh_block();
        for (uint32_t s = 0; s < full_24s; ++s) {
            const uint32_t slash24 = block | below(256) << 8;
            for (uint32_t last = 0; last < 256; ++last)
                keys.push_back(slash24 | last);
        }
        spread(block, 1 + below(200));
    }
    // Many hosts on one address, with a few around them.
    // In a /16 without a table and in one with a table.
    for (uint32_t stacked : {table / 2, 3000u}) {
        const uint32_t block = fresh_block(), address = block | below(65536);
        keys.insert(keys.end(), stacked, address);
        spread(block, below(table / 2));
    }
    if (full_slash16) {
        spread(fresh_block(), 65535);
        spread(fresh_block(), 65536);
    }
    // Alone anywhere but in the blocks above, and thin over one /8.
    const auto scatter = [&](uint32_t mask, uint32_t fixed) {
        uint32_t key;
        do
            key = (uint32_t(random()) & mask) | fixed;
        while (used.count(key >> 16));
        keys.push_back(key);
    };
    for (int i = 0; i < 2000; ++i)
        scatter(0xFFFFFFFF, 0);
    const uint32_t slash8 = below(256) << 24;
    for (int i = 0; i < 1500; ++i)
        scatter(0x00FFFFFF, slash8);

    std::vector<uint32_t> addresses;
    for (uint32_t key : keys)
        addresses.push_back(key_address(key));
    if (seed % 2)
        std::sort(addresses.begin(), addresses.end());
    else
        std::shuffle(addresses.begin(), addresses.end(), random);
    return addresses;
}
