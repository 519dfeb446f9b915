// The map file: loaded in blocks from one descriptor, names into an arena,
// with the check of every record made in the same pass.
#include "mapdata/mapdata.h"

#include "mapdata/host_values.h"
#include "mapdata/internal.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

MapGraph *map_create()
{
    MapGraph *graph = static_cast<MapGraph *>(heap_alloc(sizeof(MapGraph)));
    graph->nodes = grow_array_create(int32_t(sizeof(MapNode)));
    graph->links = grow_array_create(int32_t(sizeof(MapLink)));
    grow_array_attach(&graph->nodes, &graph->node_data);
    grow_array_attach(&graph->links, &graph->link_data);
    graph->name_blocks = nullptr;
    graph->arena_nodes = 0;
    return graph;
}

// Names lie back to back after this record, each with its 0.
struct MapNameBlock {
    MapNameBlock *next;
    size_t size; // bytes for names
    size_t used;
};

// The largest block, unless one name needs more: a few blocks hold the names
// of the largest map.
static const size_t name_block_most = size_t(256) << 20;

// The file as read so far: data[at .. end) is read and not yet used.
struct MapReader {
    int fd;             // -1 for bytes in memory, all of them in data from the start
    const uint8_t *data; // the buffer, or the caller's bytes
    uint8_t *buffer;    // owned; null for bytes in memory
    size_t size;
    size_t at, end;
    uint64_t offset;    // of data[0] in the file
    uint64_t file_size; // where the file says it (a regular file, bytes in memory), else 0
    bool to_the_end;    // a check reads the whole file: each read takes all it can
    int error;          // errno of a failed read
    MapCheck *check;    // null: only loading
};

static uint32_t get_uint32(const uint8_t *bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

[[gnu::format(printf, 2, 3)]] static void add_fault(MapReader *reader, const char *format, ...)
{
    if (!reader->check)
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    reader->check->faults.push_back(line);
}

// Keeps the unused bytes, moved to the front (the buffer doubled when they
// fill it), and reads more behind them. From a regular file, as much as fits.
// From anything else, at most up to `rest` unused bytes in all, the least that
// the rest of a sound file still holds, so that nothing after the last link is
// taken from a stream; one read, since a pipe gives what it has. (A regular
// file read so would take a long last name a byte a read.) False at the end
// of the file; a read error ends the file there.
static bool reader_fill(MapReader *reader, uint64_t rest)
{
    if (reader->fd < 0)
        return false;
    const size_t held = reader->end - reader->at;
    if (reader->at > 0) {
        std::memmove(reader->buffer, reader->buffer + reader->at, held);
        reader->offset += reader->at;
        reader->at = 0;
        reader->end = held;
    }
    if (held == reader->size) {
        uint8_t *larger = static_cast<uint8_t *>(heap_alloc(2 * reader->size));
        std::memcpy(larger, reader->buffer, held);
        std::free(reader->buffer);
        reader->buffer = larger;
        reader->data = larger;
        reader->size *= 2;
    }
    const size_t room = reader->size - held;
    const size_t wanted = reader->file_size > 0 || reader->to_the_end ? room
                          : rest > held                               ? size_t(std::min<uint64_t>(room, rest - held))
                                                                      : 1;
    for (;;) {
        const ssize_t got = read(reader->fd, reader->buffer + held, wanted);
        if (got > 0) {
            reader->end = held + size_t(got);
            return true;
        }
        if (got == 0)
            return false;
        if (errno != EINTR) {
            reader->error = errno;
            return false;
        }
    }
}

static uint64_t reader_position(const MapReader *reader) { return reader->offset + reader->at; }

// Bytes of the file from the reader's position on, as its size says (0 where
// it says none).
static uint64_t reader_left(const MapReader *reader)
{
    const uint64_t position = reader_position(reader);
    return reader->file_size > position ? reader->file_size - position : 0;
}

// A copy of the name, 0-ended, in the graph's arena. A new block takes what
// the names still to come can need where the file's size bounds it (names_left,
// with their 0s; 0 where unknown), else twice the last block.
static char *arena_name(MapGraph *graph, const uint8_t *name, size_t length, uint64_t names_left)
{
    MapNameBlock *block = graph->name_blocks;
    if (!block || block->size - block->used < length + 1) {
        size_t size = names_left > 0 ? size_t(std::min<uint64_t>(name_block_most, names_left))
                                     : std::min(name_block_most, std::max(size_t(65536), block ? 2 * block->size : 0));
        size = std::max(size, length + 1);
        MapNameBlock *fresh = static_cast<MapNameBlock *>(heap_alloc(sizeof(MapNameBlock) + size));
        *fresh = MapNameBlock{block, size, 0};
        graph->name_blocks = block = fresh;
    }
    char *text = reinterpret_cast<char *>(block + 1) + block->used;
    std::memcpy(text, name, length);
    text[length] = 0;
    block->used += length + 1;
    return text;
}

// later_bytes: what the records after this one take beside their names, in
// a file laid out as its counts say.
static void add_node(MapGraph *graph, const MapReader *reader, size_t length, uint64_t later_bytes)
{
    const uint8_t *record = reader->data + reader->at;
    // The rest of the file, less the later records' addresses and the links,
    // bounds the names; a file not laid out so has only its size as the bound.
    const uint64_t file_left = reader_left(reader);
    const uint64_t names_left = file_left == 0              ? 0
                                : file_left >= 4 + length + later_bytes + 1 ? file_left - 4 - later_bytes
                                                                             : file_left + 1;
    const MapNode node{get_uint32(record), arena_name(graph, record + 4, length, names_left)};
    grow_array_add(&graph->nodes, &node);
}

// Whole node records while the count lasts; false where the file ends first.
// A name that meets the end of the file ends there and its node is kept.
// Without a graph, the records are only walked.
static bool read_nodes(MapGraph *graph, MapReader *reader, int32_t node_count, int32_t link_count)
{
    // Every node record takes at least 5 bytes; the last, meeting the end, 4.
    if (graph)
        grow_array_reserve(&graph->nodes,
                           int32_t(std::min<uint64_t>(uint64_t(node_count), (reader_left(reader) + 1) / 5)));
    const uint64_t link_bytes = 8 * uint64_t(std::max(link_count, 0));
    size_t scanned = 0; // bytes of the current name seen to hold no 0
    for (int32_t i = 0; i < node_count;) {
        const size_t held = reader->end - reader->at;
        if (held >= 4) {
            const uint8_t *name = reader->data + reader->at + 4;
            if (const void *zero = std::memchr(name + scanned, 0, held - 4 - scanned)) {
                const size_t length = size_t(static_cast<const uint8_t *>(zero) - name);
                if (graph)
                    add_node(graph, reader, length, 4 * uint64_t(node_count - i - 1) + link_bytes);
                if (reader->check) {
                    const uint32_t address = get_uint32(reader->data + reader->at);
                    reader->check->digest = host_values_digest_add(reader->check->digest, &address, 1);
                }
                reader->at += 5 + length;
                scanned = 0;
                ++i;
                continue;
            }
            scanned = held - 4;
        }
        // This record's 0 at least, the nodes after it and the links.
        const uint64_t rest = std::max<uint64_t>(held + 1, 5) + 5 * uint64_t(node_count - i - 1) + link_bytes;
        if (!reader_fill(reader, rest)) {
            const unsigned long long at = reader_position(reader);
            if (held >= 4) {
                if (graph)
                    add_node(graph, reader, held - 4, 0);
                reader->at = reader->end;
                add_fault(reader,
                          "node %d at offset %llu: its name runs to the end of the file with no 0 byte (the node "
                          "count says %d; the viewer keeps it, named by the bytes to the end, %d in all)",
                          i, at, node_count, i + 1);
            } else {
                add_fault(reader, "node %d at offset %llu: %s (the node count says %d; the file holds %d)", i, at,
                          held == 0 ? "the file ends before the record" : "the file ends inside the address",
                          node_count, i);
            }
            return false;
        }
    }
    return true;
}

// Listing every bad link of a big file helps no one.
static const int32_t listed_bad_links = 10;

// Link records while the count lasts and the file holds them whole, each
// kept only if both ends are among the `hosts` nodes; false where the file
// ends first.
static bool read_links(MapGraph *graph, MapReader *reader, int32_t link_count, int32_t hosts)
{
    if (graph)
        grow_array_reserve(&graph->links, int32_t(std::min<uint64_t>(uint64_t(link_count), reader_left(reader) / 8)));
    const uint32_t loaded = uint32_t(hosts);
    char range[64];
    if (hosts > 0)
        std::snprintf(range, sizeof range, "outside 0 .. %d", hosts - 1);
    else
        std::snprintf(range, sizeof range, "outside the nodes (there are none)");
    int32_t bad_links = 0;
    for (int32_t j = 0; j < link_count;) {
        const uint8_t *bytes = reader->data + reader->at;
        const int32_t records = int32_t(std::min<size_t>((reader->end - reader->at) / 8, size_t(link_count - j)));
        for (int32_t k = 0; k < records; ++k, bytes += 8) {
            // As unsigned, a negative end is out of range too.
            const MapLink link{int32_t(get_uint32(bytes)), int32_t(get_uint32(bytes + 4))};
            const bool good_a = uint32_t(link.end_a) < loaded, good_b = uint32_t(link.end_b) < loaded;
            if (good_a && good_b) {
                if (graph)
                    grow_array_add(&graph->links, &link);
            } else if (reader->check && ++bad_links <= listed_bad_links) {
                char ends[80];
                if (!good_a && !good_b)
                    std::snprintf(ends, sizeof ends, "end_a %d and end_b %d are", link.end_a, link.end_b);
                else if (!good_a)
                    std::snprintf(ends, sizeof ends, "end_a %d is", link.end_a);
                else
                    std::snprintf(ends, sizeof ends, "end_b %d is", link.end_b);
                add_fault(reader, "link %d at offset %llu: %s %s", j + k,
                          static_cast<unsigned long long>(reader_position(reader) + 8 * uint64_t(k)), ends, range);
            }
        }
        reader->at += 8 * size_t(records);
        j += records;
        if (j < link_count && !reader_fill(reader, 8 * uint64_t(link_count - j))) {
            const size_t held = reader->end - reader->at;
            add_fault(reader, "link %d at offset %llu: %s (the link count says %d; the file holds %d)", j,
                      static_cast<unsigned long long>(reader_position(reader)),
                      held == 0  ? "the file ends before the record"
                      : held < 4 ? "the file ends inside end_a"
                                 : "the file ends inside end_b",
                      link_count, j);
            return false;
        }
    }
    if (bad_links == listed_bad_links + 1)
        add_fault(reader, "1 more link has an end %s", range);
    else if (bad_links > listed_bad_links)
        add_fault(reader, "%d more links have an end %s", bad_links - listed_bad_links, range);
    return true;
}

// The bytes after the last record, which a check counts: by the file's size
// where it has one, else by reading them.
static void check_rest(MapReader *reader, int32_t node_count, int32_t link_count)
{
    const uint64_t position = reader_position(reader);
    uint64_t after = reader->end - reader->at;
    if (reader->file_size > 0) {
        after = reader_left(reader);
    } else {
        reader->at = reader->end;
        while (reader_fill(reader, 0)) {
            after += reader->end - reader->at;
            reader->at = reader->end;
        }
    }
    if (after > 0)
        add_fault(reader, "offset %llu: %llu byte%s after the last %s, which the viewer never reads",
                  static_cast<unsigned long long>(position), static_cast<unsigned long long>(after),
                  after == 1 ? "" : "s",
                  link_count > 0   ? "link"
                  : node_count > 0 ? "node"
                                   : "count");
}

// Stops at the end of the file without making a record from missing bytes,
// and lets no link with an end outside the loaded nodes into the graph: the
// viewer indexes by link ends without testing them. The reader's buffer is
// freed here.
static MapGraph *map_read(MapReader *reader, bool keep)
{
    MapGraph *graph = keep ? map_create() : nullptr;
    MapCheck *check = reader->check;
    if (check)
        *check = MapCheck{{}, {}, 0, 0, 0, host_values_digest_start};
    bool counted = reader->end >= 8;
    while (!counted && reader_fill(reader, 8))
        counted = reader->end >= 8;
    if (!counted) {
        add_fault(reader, "offset %d: the file ends inside the %s count (it is %zu bytes long; the two counts take 8)",
                  reader->end < 4 ? 0 : 4, reader->end < 4 ? "node" : "link", reader->end);
    } else {
        const int32_t node_count = int32_t(get_uint32(reader->data)), link_count = int32_t(get_uint32(reader->data + 4));
        reader->at = 8;
        if (check && node_count < 0)
            check->notes += " (node count " + std::to_string(node_count) + " means none)";
        if (check && link_count < 0)
            check->notes += " (link count " + std::to_string(link_count) + " means none)";
        const int32_t hosts = std::max(node_count, 0);
        if (read_nodes(graph, reader, node_count, link_count)) {
            if (check) {
                check->hosts = hosts;
                check->digest = host_values_digest_end(check->digest, uint64_t(hosts));
            }
            if (read_links(graph, reader, link_count, hosts)) {
                if (check) {
                    check->links = std::max(link_count, 0);
                    check_rest(reader, node_count, link_count);
                }
            }
        }
        if (graph) {
            grow_array_settle(&graph->nodes);
            grow_array_settle(&graph->links);
            graph->arena_nodes = graph->nodes.count;
        }
    }
    if (check)
        check->read_error = reader->error;
    std::free(reader->buffer);
    return graph;
}

// A reader of the descriptor from where it stands, reading block bytes at a
// time; a regular file's size is taken from there on.
static MapReader fd_reader(int fd, size_t block, MapCheck *check)
{
    uint8_t *buffer = static_cast<uint8_t *>(heap_alloc(block));
    MapReader reader{fd, buffer, buffer, block, 0, 0, 0, 0, check != nullptr, 0, check};
    struct stat status;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        const off_t position = lseek(fd, 0, SEEK_CUR);
        if (position >= 0 && position < status.st_size)
            reader.file_size = uint64_t(status.st_size - position);
    }
    return reader;
}

MapGraph *map_read_fd(int fd, size_t block, bool keep, MapCheck *check)
{
    MapReader reader = fd_reader(fd, block, check);
    return map_read(&reader, keep);
}

MapGraph *map_load_blocks(const char *file_name, size_t block)
{
    const int fd = open(file_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return map_create();
    MapGraph *graph = map_read_fd(fd, block, true, nullptr);
    close(fd);
    return graph;
}

MapGraph *map_load(const char *file_name) { return map_load_blocks(file_name, map_read_block); }

MapGraph *map_load_fd(int fd, MapCheck *check) { return map_read_fd(fd, map_read_block, true, check); }

void map_check_fd(int fd, MapCheck *check) { map_read_fd(fd, map_read_block, false, check); }

MapGraph *map_load_bytes(const uint8_t *bytes, size_t size, MapCheck *check)
{
    MapReader reader{-1, bytes, nullptr, size, 0, size, 0, size, true, 0, check};
    return map_read(&reader, true);
}

void map_clear(MapGraph *graph)
{
    for (int32_t i = graph->nodes.count - 1; i >= graph->arena_nodes; --i)
        std::free(graph->node_data[i].name);
    while (MapNameBlock *block = graph->name_blocks) {
        graph->name_blocks = block->next;
        std::free(block);
    }
    graph->arena_nodes = 0;
    grow_array_reset(&graph->nodes);
    grow_array_reset(&graph->links);
}

void map_free(MapGraph *graph)
{
    map_clear(graph);
    grow_array_release(&graph->nodes);
    grow_array_release(&graph->links);
    std::free(graph);
}
