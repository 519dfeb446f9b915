// Private to mapdata/ (and its tests): the map reader's pieces.
#pragma once

#include <cstddef>

#include "mapdata/mapdata.h"

// Bytes map_load reads from the file at a time: enough to make each read's
// cost small next to the parsing, few enough to stay in the processor's cache.
constexpr size_t map_read_block = size_t(1) << 20;

// map_load with the file read block bytes (at least 1) at a time; a record
// longer than that grows the buffer. The tests load with tiny blocks, so that
// every record is split across reads somewhere.
MapGraph *map_load_blocks(const char *file_name, size_t block);
// The reader under every load: the descriptor from where it stands, block
// bytes at a time; keep false walks the records without keeping them (and
// gives null).
MapGraph *map_read_fd(int fd, size_t block, bool keep, MapCheck *check);
