// Building the host index: the hosts sorted into key order a /16 at a time,
// and the lists and /24 tables read from the sorted keys.
#include "mapdata/host_index.h"

#include "mapdata/address_geometry.h"
#include "runtime/runtime.h"
#include "runtime/threads.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// A big array that frames read at scattered places, asked for on 2 MB pages
// where the system grants them (before its first write): at 100,000,000
// hosts a frame reads millions of places over gigabytes, and on 4 KB pages
// nearly each would miss the TLB too. Only advice; refused, nothing changes.
static void host_index_advise_huge(void *block, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const uintptr_t huge = uintptr_t(2) << 20;
    if (bytes < 4 * huge)
        return;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + huge - 1) & ~(huge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(huge - 1);
    if (from < to)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

// The keys of one /16 (and their hosts) by their low 16 bits, stably: two
// passes of a byte each, by way of the spare arrays; short runs by insertion.
static void host_index_sort_block(uint32_t *keys, int32_t *hosts, uint32_t n, uint32_t *spare_keys,
                                  int32_t *spare_hosts)
{
    if (n < 64) {
        for (uint32_t i = 1; i < n; ++i) {
            const uint32_t key = keys[i];
            const int32_t host = hosts[i];
            uint32_t j = i;
            for (; j > 0 && keys[j - 1] > key; --j) {
                keys[j] = keys[j - 1];
                hosts[j] = hosts[j - 1];
            }
            keys[j] = key;
            hosts[j] = host;
        }
        return;
    }
    for (int shift = 0; shift < 16; shift += 8) {
        uint32_t place[257] = {};
        for (uint32_t i = 0; i < n; ++i)
            ++place[(keys[i] >> shift & 0xFF) + 1];
        for (int k = 0; k < 256; ++k)
            place[k + 1] += place[k];
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t at = place[keys[i] >> shift & 0xFF]++;
            spare_keys[at] = keys[i];
            spare_hosts[at] = hosts[i];
        }
        std::memcpy(keys, spare_keys, n * sizeof(uint32_t));
        std::memcpy(hosts, spare_hosts, n * sizeof(int32_t));
    }
}

// By /16, in index order (a counting sort), then each /16 by the rest of its
// key, stably, so that hosts on one address stay in index order.
static void host_index_sort(HostIndex *index, const MapNode *nodes, int32_t count)
{
    uint32_t *const start = index->block_start;
    std::memset(start, 0, (host_index_blocks + 1) * sizeof(uint32_t));
    for (int32_t i = 0; i < count; ++i)
        ++start[(address_key(nodes[i].address) >> 16) + 1];
    uint32_t largest = 0;
    for (uint32_t b = 0; b < host_index_blocks; ++b) {
        largest = std::max(largest, start[b + 1]);
        start[b + 1] += start[b];
    }
    uint32_t *place = static_cast<uint32_t *>(heap_alloc(host_index_blocks * sizeof(uint32_t)));
    std::memcpy(place, start, host_index_blocks * sizeof(uint32_t));
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t key = address_key(nodes[i].address), at = place[key >> 16]++;
        index->keys[at] = key;
        index->hosts[at] = i;
    }
    std::free(place);
    // The /16s are apart from each other: on a large map, sorted by several
    // threads, each over a run of them with spare room of its own.
    uint32_t *const keys = index->keys;
    int32_t *const hosts = index->hosts;
    const auto sort_blocks = [start, largest, keys, hosts](int64_t from, int64_t to) {
        uint32_t *spare_keys = static_cast<uint32_t *>(heap_alloc(size_t(largest) * sizeof(uint32_t)));
        int32_t *spare_hosts = static_cast<int32_t *>(heap_alloc(size_t(largest) * sizeof(int32_t)));
        for (uint32_t b = uint32_t(from); b < uint32_t(to); ++b)
            host_index_sort_block(keys + start[b], hosts + start[b], start[b + 1] - start[b], spare_keys, spare_hosts);
        std::free(spare_keys);
        std::free(spare_hosts);
    };
    prepare_on_threads(prepare_workers(count), host_index_blocks, sort_blocks);
}

// The filled, crowded and loose lists, from the sorted keys.
static void host_index_lists(HostIndex *index)
{
    const uint32_t *const start = index->block_start;
    uint32_t filled = 0, crowded = 0;
    for (uint32_t b = 0; b < host_index_blocks; ++b) {
        if (b % 256 == 0) {
            index->filled_start[b / 256] = filled;
            index->crowded_start[b / 256] = crowded;
        }
        if (start[b] < start[b + 1])
            index->filled[filled++] = b;
        if (start[b + 1] - start[b] > host_index_loose_hosts)
            index->crowded[crowded++] = b;
    }
    index->filled_start[256] = filled;
    index->crowded_start[256] = crowded;

    uint32_t loose = 0;
    for (uint32_t b = 0; b < host_index_blocks; ++b)
        loose += start[b + 1] - start[b] <= host_index_loose_hosts ? start[b + 1] - start[b] : 0;
    index->loose_keys = static_cast<uint32_t *>(heap_alloc((size_t(loose) + 1) * sizeof(uint32_t)));
    loose = 0;
    for (uint32_t b = 0; b < host_index_blocks; ++b) {
        if (b % 256 == 0)
            index->loose_start[b / 256] = loose;
        if (start[b + 1] - start[b] <= host_index_loose_hosts)
            for (uint32_t j = start[b]; j < start[b + 1]; ++j)
                index->loose_keys[loose++] = index->keys[j];
    }
    index->loose_start[256] = loose;
    // In the order of the plane's rows, then columns: a frame marks them row
    // after row, and the rows it shows are one range of them.
    const auto raster = [](uint32_t key) { return key_row(key) << 16 | key_column(key); };
    std::sort(index->loose_keys, index->loose_keys + loose,
              [&](uint32_t p, uint32_t q) { return raster(p) < raster(q); });
}

// The /24 count tables of the /16s that take one, summed from the corner.
static void host_index_tables(HostIndex *index)
{
    const uint32_t *const start = index->block_start;
    const uint32_t side = host_index_table_side;
    int32_t tables = 0;
    for (uint32_t b = 0; b < host_index_blocks; ++b) {
        const uint32_t hosts = start[b + 1] - start[b];
        index->block_table[b] = hosts >= host_index_table_hosts && hosts < host_index_table_end ? tables++ : -1;
    }
    index->tables = static_cast<uint16_t *>(heap_alloc(size_t(tables) * host_index_table_size * sizeof(uint16_t)));
    host_index_advise_huge(index->tables, size_t(tables) * host_index_table_size * sizeof(uint16_t));
    for (uint32_t b = 0; b < host_index_blocks; ++b) {
        if (index->block_table[b] < 0)
            continue;
        uint16_t *table = index->tables + size_t(index->block_table[b]) * host_index_table_size;
        std::memset(table, 0, host_index_table_size * sizeof(uint16_t));
        for (uint32_t j = start[b]; j < start[b + 1]; ++j) {
            const uint32_t octet = index->keys[j] >> 8 & 0xFF;
            ++table[((octet >> 4) + 1) * side + (octet & 15) + 1];
        }
        for (uint32_t i = 1; i < side; ++i)
            for (uint32_t j = 1; j < side; ++j)
                table[i * side + j] = uint16_t(table[i * side + j] + table[(i - 1) * side + j] +
                                               table[i * side + j - 1] - table[(i - 1) * side + j - 1]);
    }
}

void host_index_build(HostIndex *index, const MapNode *nodes, int32_t count)
{
    *index = HostIndex{};
    index->count = count;
    index->keys = static_cast<uint32_t *>(heap_alloc(size_t(count) * sizeof(uint32_t)));
    host_index_advise_huge(index->keys, size_t(count) * sizeof(uint32_t));
    index->hosts = static_cast<int32_t *>(heap_alloc(size_t(count) * sizeof(int32_t)));
    index->block_start = static_cast<uint32_t *>(heap_alloc((host_index_blocks + 1) * sizeof(uint32_t)));
    index->block_table = static_cast<int32_t *>(heap_alloc(host_index_blocks * sizeof(int32_t)));
    index->filled = static_cast<uint32_t *>(heap_alloc(host_index_blocks * sizeof(uint32_t)));
    index->filled_start = static_cast<uint32_t *>(heap_alloc(257 * sizeof(uint32_t)));
    index->crowded = static_cast<uint32_t *>(heap_alloc(host_index_blocks * sizeof(uint32_t)));
    index->crowded_start = static_cast<uint32_t *>(heap_alloc(257 * sizeof(uint32_t)));
    index->loose_start = static_cast<uint32_t *>(heap_alloc(257 * sizeof(uint32_t)));
    host_index_sort(index, nodes, count);
    host_index_lists(index);
    host_index_tables(index);
}

void host_index_add_values(HostIndex *index, const double *values)
{
    const int32_t count = index->count;
    double largest = 0;
    for (int32_t i = 0; i < count; ++i)
        largest = max_real(largest, std::fabs(values[i]));
    int exponent = 0;
    if (largest > 0)
        std::frexp(largest, &exponent); // largest < 2^exponent
    // |value| < 2^exponent = 2^94 units: 2^32 of them stay below 2^126.
    index->value_unit = exponent - 94;
    index->sums = static_cast<__int128 *>(heap_alloc((size_t(count) + 1) * sizeof(__int128)));
    host_index_advise_huge(index->sums, (size_t(count) + 1) * sizeof(__int128));
    // Each /16's keys summed on the preparation's threads from 0, then
    // carried on from the sums of the /16s before it: integers, so the same
    // sums whatever the split.
    __int128 *const sums = index->sums;
    const uint32_t *const start = index->block_start;
    const int32_t *const hosts = index->hosts;
    const int32_t unit = index->value_unit;
    sums[0] = 0;
    prepare_on_threads(prepare_workers(count), host_index_blocks, [=](int64_t from, int64_t to) {
        for (uint32_t b = uint32_t(from); b < uint32_t(to); ++b) {
            __int128 sum = 0;
            for (uint32_t j = start[b]; j < start[b + 1]; ++j) {
                sum += host_value_units(values[hosts[j]], unit);
                sums[j + 1] = sum;
            }
        }
    });
    __int128 carried = 0;
    for (uint32_t b = 0; b < host_index_blocks; ++b) {
        const __int128 block_sum = start[b] < start[b + 1] ? sums[start[b + 1]] : 0;
        for (uint32_t j = start[b]; j < start[b + 1]; ++j)
            sums[j + 1] += carried;
        carried += block_sum;
    }
    // The /24 sum tables, summed from the corner as the count tables are.
    size_t tables = 0;
    for (uint32_t b = 0; b < host_index_blocks; ++b)
        tables += index->block_table[b] >= 0;
    index->sum_tables = static_cast<__int128 *>(heap_alloc_zeroed(tables * host_index_table_size + 1, sizeof(__int128)));
    host_index_advise_huge(index->sum_tables, (tables * host_index_table_size + 1) * sizeof(__int128));
    const uint32_t side = host_index_table_side;
    for (uint32_t b = 0; b < host_index_blocks; ++b) {
        if (index->block_table[b] < 0)
            continue;
        __int128 *table = index->sum_tables + size_t(index->block_table[b]) * host_index_table_size;
        for (uint32_t j = start[b]; j < start[b + 1]; ++j) {
            const uint32_t octet = index->keys[j] >> 8 & 0xFF;
            table[((octet >> 4) + 1) * side + (octet & 15) + 1] += sums[j + 1] - sums[j];
        }
        for (uint32_t i = 1; i < side; ++i)
            for (uint32_t k = 1; k < side; ++k)
                table[i * side + k] += table[(i - 1) * side + k] + table[i * side + k - 1] - table[(i - 1) * side + k - 1];
    }
}

void host_index_free(HostIndex *index)
{
    for (void *block : {static_cast<void *>(index->keys), static_cast<void *>(index->hosts),
                        static_cast<void *>(index->block_start), static_cast<void *>(index->block_table),
                        static_cast<void *>(index->tables), static_cast<void *>(index->filled),
                        static_cast<void *>(index->filled_start), static_cast<void *>(index->crowded),
                        static_cast<void *>(index->crowded_start), static_cast<void *>(index->loose_keys),
                        static_cast<void *>(index->loose_start), static_cast<void *>(index->sums),
                        static_cast<void *>(index->sum_tables)})
        std::free(block);
    *index = HostIndex{};
}
