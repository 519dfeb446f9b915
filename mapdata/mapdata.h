// Map data: the growable array and the map graph read from "web.dat"; the
// host index (host_index.h) and the geometry of an address
// (address_geometry.h) have headers of their own. Uses only runtime/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A contiguous array of fixed-size elements, copied and compared as raw bytes.
// It grows to about 1.25 times the count when full (capacities 1, 2, 3, 4, 6,
// 8, 11, 14, 18, ...) and shrinks when a removal leaves it filled to 0.6 or
// less. The attached slot is a caller's pointer variable that the array keeps
// equal to `data` after every change. The record is a plain value; attach a
// slot only once the record sits where it will live, and never copy it after.
struct GrowArray {
    uint8_t *data;        // capacity * element_size bytes, owned
    void *attached_slot;  // address of the caller's pointer variable, or null
    int32_t count;
    int32_t capacity;
    int32_t min_capacity; // 1
    int32_t element_size;
    float shrink_percent; // 60: target fill 0.8, shrink at 0.6
};

// A new empty array of capacity 1 for elements of element_size bytes.
GrowArray grow_array_create(int32_t element_size);
// Appends a copy of the element (which must not lie in the array's storage)
// and returns its index. May move the storage.
int32_t grow_array_add(GrowArray *array, const void *element);
// Index of the last element equal to the key byte for byte, or -1.
int32_t grow_array_find(const GrowArray *array, const void *key);
// Moves the last element into the hole; an index outside 0 .. count - 1
// changes nothing. May move the storage.
void grow_array_remove(GrowArray *array, int32_t index);
// Attaches the pointer variable at slot_address (a T** for any T) and stores
// the current storage into it; it replaces any slot attached before.
void grow_array_attach(GrowArray *array, void *slot_address);
// The capacity that appending count elements one at a time to a new array
// leaves: 1 for a count of 0 or less.
int32_t grow_array_capacity_for(int32_t count);
// Gives an array that has only been appended to the capacity that appending
// up to count elements would reach, so those appends never move the storage.
// Call grow_array_settle after the appends.
void grow_array_reserve(GrowArray *array, int32_t count);
// After a reserve and appends: the capacity appending alone would have left
// (grow_array_capacity_for(count)), moving the storage if the reserve was for
// more elements than came.
void grow_array_settle(GrowArray *array);
// Back to the state after creation (count 0, capacity 1), slot kept.
void grow_array_reset(GrowArray *array);
// Frees the storage and sets an attached variable to null. The array is not
// used again unless created anew.
void grow_array_release(GrowArray *array);

// A host: address with the first octet in the lowest byte; name 0-ended,
// possibly empty, any bytes but 0, owned by the graph (see MapGraph).
struct MapNode {
    uint32_t address;
    char *name;
};

// Two node indices, each 0 .. node count - 1; may be equal.
struct MapLink {
    int32_t end_a;
    int32_t end_b;
};

// A block of the name arena; private to mapdata/.
struct MapNameBlock;

// node_data and link_data are the arrays' attached slots: always their current
// storage. The graph owns the record, both arrays and every name: the names of
// nodes 0 .. arena_nodes - 1 (all a load makes) lie back to back in a few
// large blocks, freed together; a node appended after that (tests build maps
// so) owns its name as a heap block of its own, freed alone.
struct MapGraph {
    GrowArray nodes;
    GrowArray links;
    MapNode *node_data;
    MapLink *link_data;
    MapNameBlock *name_blocks; // newest first, or null
    int32_t arena_nodes;
};

// A new empty graph.
MapGraph *map_create();

// Reads a map file: little-endian node count N and link count L (32-bit
// signed; 0 or less for none), N records of a 4-byte address and a 0-ended
// name, L records of two 4-byte node indices. Never fails: a missing file
// gives the empty graph; a file cut short keeps the records read whole (a
// name that meets the end of the file ends there, and its node is kept); a
// link with an end outside 0 .. N - 1 is skipped; bytes after the last link
// are not read. The file is read in large blocks. Each array is given its room
// up front, but only as many records as the file's size can hold (a node takes
// at least 5 bytes, a link 8), so lying counts allocate nothing; both arrays
// end with the capacity appending their records one at a time leaves.
MapGraph *map_load(const char *file_name);

// What a map file holds beside what its counts say, as zintrova-map check
// tells it: the viewer and zintrova-shot refuse a file named to them that
// has a fault.
struct MapCheck {
    // One line a fault, naming the record, its byte offset and the reason
    // ("node 2 at offset 20: the file ends before the record ..."), in file
    // order; empty for a sound file. The faults are: fewer than the 8 bytes of
    // the counts; a count of more records than the file holds; a link end
    // outside the nodes (the first ten listed, the rest counted in one more
    // line); bytes after the last record.
    std::vector<std::string> faults;
    std::string notes;    // " (node count -1 means none)" and alike, for a negative count, else empty
    int32_t hosts, links; // as the counts of a sound file say, a negative count as 0
    int read_error;       // errno of a failed read, else 0; the faults then see the file end there
    // host_values_digest_end of the node addresses, in file order, where
    // every node record is whole (a values file is checked against it).
    uint64_t digest;
};

// map_load of a file already open, read from where its descriptor stands
// and only through it, so that a pipe, a FIFO or standard input loads as a
// file does; the descriptor is left open. With a check, the file is read to
// its end (bytes after the last link count as a fault) and *check says what
// is wrong with it; without one, nothing after the last link is read.
MapGraph *map_load_fd(int fd, MapCheck *check);
// The same of a map file's size bytes in memory (which the graph does not
// keep: they may be freed after).
MapGraph *map_load_bytes(const uint8_t *bytes, size_t size, MapCheck *check);
// The check alone, keeping no record: memory grows with the longest name in
// the file, not with the file.
void map_check_fd(int fd, MapCheck *check);

// Frees every name (the arena's blocks at once) and empties both arrays; the
// graph can be used again.
void map_clear(MapGraph *graph);
// map_clear, then frees the arrays (node_data and link_data become null) and
// the record.
void map_free(MapGraph *graph);

