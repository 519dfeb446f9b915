// A map's host values: one 64-bit real a host, in host order, in a file of
// their own beside the map (web.dat.values), tied to it by a digest of the
// map's addresses. zintrova-map writes it; the viewer and zintrova-shot read
// it with --values; zintrova-map check checks it against its map. Uses only
// runtime/.
#pragma once

#include "mapdata/mapdata.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The file: host_values_header_size bytes of header, then `hosts` values,
// each an IEEE 754 binary64 in little-endian byte order, finite.
//   bytes 0 .. 7    "ZNTRVAL1"
//   bytes 8 .. 11   host count (32-bit, little-endian), as the map's
//   bytes 12 .. 15  0 (room for flags)
//   bytes 16 .. 23  host_values_digest of the map's addresses
constexpr size_t host_values_header_size = 24;
inline constexpr char host_values_magic[8] = {'Z', 'N', 'T', 'R', 'V', 'A', 'L', '1'};

// A digest of host addresses in host order (every address, then their
// count): the same list gives the same digest, and a map of other hosts
// another one, all but surely. Start from host_values_digest_start, add the
// addresses as they come (one at a time or many at once), end with the count
// of them all: a streaming writer knows it only at its end.
constexpr uint64_t host_values_digest_start = 0xCBF29CE484222325ull;
uint64_t host_values_digest_add(uint64_t digest, const uint32_t *addresses, size_t count);
uint64_t host_values_digest_end(uint64_t digest, uint64_t hosts);
// The digest of every host of a loaded map.
uint64_t host_values_digest_of(const MapGraph &map);

// The header of a values file for `hosts` hosts of the given digest.
std::string host_values_header(uint32_t hosts, uint64_t digest);

// A values file's contents, read whole and checked against its map. On
// success *values (hosts doubles, heap_alloc'd; the caller frees it with
// std::free; null for a map of no host) and an empty string; else what is
// wrong, in words for one line after the file's name ("it holds 3 values
// for a map of 4 hosts", "value 7 at offset 80 is not a finite number",
// "it was written for another map: its hosts differ"), and *values null.
std::string host_values_read(const uint8_t *bytes, size_t size, const MapGraph &map, double **values);
// The same check alone, where only the map's host count and digest are known
// (zintrova-map check, which does not keep the map's records).
std::string host_values_check(const uint8_t *bytes, size_t size, uint32_t hosts, uint64_t digest);
// The same for a file read in pieces (zintrova-map check streams it, holding
// one block): its first host_values_header_size bytes (fewer where the file
// is shorter), its size, and the index of its first value that is not
// finite among the whole values after the header (their count where none).
std::string host_values_check_parts(const uint8_t *header, uint64_t size, uint64_t first_not_finite, uint32_t hosts,
                                   uint64_t digest);
// The index of the first of `count` stored values at `bytes` that is not
// finite, else `count`.
uint64_t host_values_first_not_finite(const uint8_t *bytes, uint64_t count);
