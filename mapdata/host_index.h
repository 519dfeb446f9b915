// The host index: a map's hosts in the order of the plane's nested blocks,
// with the ranges and counts that let a frame count, draw and search hosts a
// block at a time instead of one by one. Map data, no pixels: built once a
// map is loaded, read by the viewer's node pass. Uses only runtime/.
#pragma once

#include "mapdata/mapdata.h"

#include <algorithm>
#include <cstdint>

// The /16s, numbered by the top 16 bits of their keys (the first two octets,
// first highest).
constexpr uint32_t host_index_blocks = 65536;
// A /16 of at least table_hosts and fewer than table_end hosts has a table of
// its /24s' counts, so that a frame counts them by rectangles instead of host
// by host; the table (17 x 17 16-bit counts, 578 bytes) costs at most 9 bytes
// a host and fewer than 65536 hosts keep it in 16 bits. At 64 hosts a table
// costs a frame about what its hosts would one by one (measured on uniformly
// random lists, bench/README.md); below, the hosts are cheaper. A fuller /16
// goes by its /24s, each of them found in a few steps.
constexpr uint32_t host_index_table_hosts = 64, host_index_table_end = 65536;
constexpr uint32_t host_index_table_side = 17, host_index_table_size = 17 * 17;
// A /16 of this many hosts or fewer is loose: its hosts are most likely alone
// on their pixels, and go by a list of their own.
constexpr uint32_t host_index_loose_hosts = 4;

// Every array is owned by the index and sized by the map when built.
struct HostIndex {
    int32_t count;          // hosts
    uint32_t *keys;         // each host's address_key, ascending
    int32_t *hosts;         // the host of each key; hosts on one address by index
    uint32_t *block_start;  // blocks + 1: the keys of /16 b are block_start[b] .. block_start[b + 1] - 1
    int32_t *block_table;   // per /16: its table's number in tables, or -1 for none
    uint16_t *tables;       // table_size a table: hosts of the /24s (third octet i << 4 | j) of rows below i and columns below j, at i * 17 + j
    uint32_t *filled;       // the /16s that hold hosts, ascending; those of the /8 a at
    uint32_t *filled_start; // filled[filled_start[a]] .. filled[filled_start[a + 1] - 1] (257 entries)
    uint32_t *crowded;      // of those, the /16s of more than loose_hosts hosts; likewise
    uint32_t *crowded_start; // crowded[crowded_start[a]] .. crowded[crowded_start[a + 1] - 1]
    uint32_t *loose_keys;   // the keys of the loose /16s, by cell row, then column, over the whole plane
    uint32_t *loose_start;  // how many of them lie in the /8s before a, at loose_start[a] (257 entries)
    // With values only (host_index_add_values), else null: the hosts' values
    // in units of 2^value_unit, summed in key order from the first key, so
    // that the sum of the keys lo .. hi - 1 is sums[hi] - sums[lo] (count + 1
    // entries). Integers add exactly in any order, so every grouping of the
    // hosts (a /8, a /16, a /24, a run of them, one address) sums alike.
    __int128 *sums;
    // Beside each /24 count table, its sums: table_size sums a table, of the
    // values of the /24s of rows below i and columns below j, at i * 17 + j.
    __int128 *sum_tables;
    int32_t value_unit;
};

// Builds the index of count hosts (nodes[0 .. count - 1], read only) into
// *index, which it owns from then on; a map of a million hosts or more is
// sorted on the preparation's threads. Ends the process if memory runs out
// (heap_alloc). Called once a map is loaded.
void host_index_build(HostIndex *index, const MapNode *nodes, int32_t count);
// Frees what host_index_build made and clears the record; a cleared record
// may be freed again.
void host_index_free(HostIndex *index);

// Adds the hosts' values (values[host] for each host, read only, every one
// finite) to a built index. The unit is the power of two 2^-93 below the
// leading bit of the largest magnitude, so that even 2^32 hosts of that
// value sum within 128 bits; each value is truncated to whole units, so a
// value below about 1e-28 of the largest counts as 0. Called once, after
// host_index_build; host_index_free frees the sums.
void host_index_add_values(HostIndex *index, const double *values);

// The sum of the values of the keys lo .. hi - 1 (lo <= hi <= count), in
// units; the index must have values.
inline __int128 host_index_value_sum(const HostIndex &index, uint32_t lo, uint32_t hi)
{
    return index.sums[hi] - index.sums[lo];
}

// A value in whole units of 2^unit, truncated toward zero: what
// trunc_to_int128 of value * 2^-unit in Wide gives, from the bits of the
// double (v = m 2^e exactly: a shift of m). For |value| < 2^(unit + 126).
inline __int128 host_value_units(double value, int32_t unit)
{
    uint64_t bits;
    __builtin_memcpy(&bits, &value, sizeof bits);
    const int32_t biased = int32_t(bits >> 52 & 0x7FF);
    const uint64_t mantissa = (bits & 0xFFFFFFFFFFFFFull) | (biased ? 1ull << 52 : 0);
    const int32_t shift = (biased ? biased : 1) - 1075 - unit;
    const unsigned __int128 magnitude = shift >= 0 ? static_cast<unsigned __int128>(mantissa) << shift
                                        : shift > -64 ? mantissa >> -shift
                                                      : 0;
    const __int128 units = static_cast<__int128>(magnitude);
    return bits >> 63 ? -units : units;
}

// The sum of the values of the /24s in rows r0 .. r1 and columns c0 .. c1
// of /16 b, which has a table, in units.
inline __int128 host_index_table_value_sum(const HostIndex &index, uint32_t b, uint32_t r0, uint32_t r1, uint32_t c0,
                                           uint32_t c1)
{
    const __int128 *t = index.sum_tables + size_t(index.block_table[b]) * host_index_table_size;
    const uint32_t side = host_index_table_side;
    return t[(r1 + 1) * side + c1 + 1] - t[r0 * side + c1 + 1] - t[(r1 + 1) * side + c0] + t[r0 * side + c0];
}

// The table of /16 b, which must have one (block_table[b] >= 0).
inline const uint16_t *host_index_table(const HostIndex &index, uint32_t b)
{
    return index.tables + size_t(index.block_table[b]) * host_index_table_size;
}

// The keys lo .. hi - 1 of the /24 at row r, column c (0 .. 15) of a /16
// whose keys start at base, from its table: the /24s go row by row.
inline void host_index_slash24(const uint16_t *table, uint32_t base, uint32_t r, uint32_t c, uint32_t *lo, uint32_t *hi)
{
    const uint32_t side = host_index_table_side;
    *lo = base + uint32_t(table[r * side + 16] + table[(r + 1) * side + c] - table[r * side + c]);
    *hi = base + uint32_t(table[r * side + 16] + table[(r + 1) * side + c + 1] - table[r * side + c + 1]);
}

// Hosts of the /24s in rows r0 .. r1 and columns c0 .. c1 (each 0 .. 15,
// first at most last) of a table.
inline uint32_t host_index_table_sum(const uint16_t *table, uint32_t r0, uint32_t r1, uint32_t c0, uint32_t c1)
{
    const uint32_t side = host_index_table_side;
    return uint32_t(table[(r1 + 1) * side + c1 + 1] - table[r0 * side + c1 + 1] - table[(r1 + 1) * side + c0] +
                    table[r0 * side + c0]);
}

// The end of the run of ascending keys that starts at j (below hi), before
// hi, whose keys agree with keys[j] above their lowest `shift` bits (0: equal
// keys; 8: one /24): most runs are short; a long one is found by doubling
// steps, then halving.
inline uint32_t key_run_end(const uint32_t *keys, uint32_t j, uint32_t hi, int shift = 0)
{
    const uint32_t prefix = keys[j] >> shift;
    if (j + 1 == hi || keys[j + 1] >> shift != prefix)
        return j + 1;
    uint32_t low = j + 1, step = 1;
    while (hi - low > step && keys[low + step] >> shift == prefix) {
        low += step;
        step *= 2;
    }
    const uint32_t top = hi - low > step ? low + step : hi;
    const uint32_t last = (prefix << shift) | ((1u << shift) - 1);
    return uint32_t(std::upper_bound(keys + low + 1, keys + top, last) - keys);
}
