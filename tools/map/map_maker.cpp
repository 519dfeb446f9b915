// Maps made from what a capture, a scan or a trace saw: each address one
// host, in the order first met, each pair of distinct hosts linked once.
#include "tools/map/map_tool.h"

#include <algorithm>
#include <bit>

// Two hash tables keep repeats out of the growing map: one turns an address into its index in
// map.hosts, the other remembers pairs already linked. Callers get indices from map_maker_host,
// then hand them to map_maker_link. Both rely on one find-or-add call, which makes room before it
// probes, so a slot is never computed for a table without slots.
static size_t flat_slot(const FlatTable *table, uint64_t key)
{
    // The product's top bits pick the slot: 1024 slots give shift 54, leaving 10 bits, 0 to 1023.
    return size_t((key * 0x9E3779B97F4A7C15u) >> table->shift);
}

static void flat_grow(FlatTable *table)
{
    // Doubling from 1024 keeps the size a power of two, as the shift and the mask need.
    std::vector<uint64_t> keys(table->keys.empty() ? 1024 : table->keys.size() * 2, 0);
    std::vector<int32_t> values(keys.size(), 0);
    keys.swap(table->keys);
    values.swap(table->values);
    table->shift = 64 - std::countr_zero(table->keys.size());
    const size_t mask = table->keys.size() - 1;
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i]) {
            // Stored keys are one too high, so take one off to hash as the look-up does.
            size_t at = flat_slot(table, keys[i] - 1);
            while (table->keys[at])
                at = (at + 1) & mask;
            table->keys[at] = keys[i];
            table->values[at] = values[i];
        }
}

int32_t flat_table_find_or_add(FlatTable *table, uint64_t key, int32_t value, bool *added)
{
    // At most half full, so each probe ends at an empty slot: 1024 slots hold 512 keys, and the
    // next call doubles them, even for a key already there.
    if (2 * (table->count + 1) > table->keys.size())
        flat_grow(table);
    const size_t mask = table->keys.size() - 1;
    for (size_t at = flat_slot(table, key);; at = (at + 1) & mask) {
        if (table->keys[at] == key + 1) {
            *added = false;
            return table->values[at];
        }
        if (table->keys[at] == 0) {
            table->keys[at] = key + 1;
            table->values[at] = value;
            ++table->count;
            *added = true;
            return value;
        }
    }
}

int32_t map_maker_host(MapMaker *maker, uint32_t address, bool *added)
{
    bool made;
    // The size before the push is the index a new host will get.
    const int32_t host =
        flat_table_find_or_add(&maker->hosts_by_address, address, int32_t(maker->map.hosts.size()), &made);
    if (made)
        maker->map.hosts.push_back({address, {}});
    if (added)
        *added = made;
    return host;
}

void map_maker_link(MapMaker *maker, int32_t a, int32_t b)
{
    bool added;
    // The smaller index goes in the high half, so 5,2 and 2,5 share one key; the link keeps the
    // order first given.
    if (a != b && (flat_table_find_or_add(&maker->pairs, uint64_t(uint32_t(std::min(a, b))) << 32 | uint32_t(std::max(a, b)), 0, &added), added))
        maker->map.links.push_back({a, b});
}
