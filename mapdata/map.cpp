#include "mapdata/mapdata.h"

#include "mapdata/internal.h"
#include "runtime/runtime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

MapGraph *map_create()
{
    MapGraph *graph = static_cast<MapGraph *>(heap_alloc(sizeof(MapGraph)));
    graph->nodes = grow_array_create(int32_t(sizeof(MapNode)));
    graph->links = grow_array_create(int32_t(sizeof(MapLink)));
    grow_array_attach(&graph->nodes, &graph->node_data);
    grow_array_attach(&graph->links, &graph->link_data);
    return graph;
}

// The stream is read by this thread alone: the unlocked byte reads spare a
// lock per byte, most of the cost of loading a large map.
static bool read_int32(FILE *file, int32_t *value)
{
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
        const int c = getc_unlocked(file);
        if (c == EOF)
            return false;
        v |= uint32_t(c) << (8 * k);
    }
    *value = int32_t(v);
    return true;
}

// One pass, without seeking back, so it also holds on input that cannot seek.
// Names are short: they gather on the stack and only a long one goes to the heap.
void map_read_text(char **slot, FILE *file)
{
    char local[256];
    char *text = local;
    size_t length = 0, capacity = sizeof local;
    for (int c; (c = getc_unlocked(file)) != EOF && c != 0;) {
        if (length + 1 == capacity) {
            char *larger = static_cast<char *>(heap_alloc(capacity * 2));
            std::memcpy(larger, text, length);
            if (text != local)
                std::free(text);
            text = larger;
            capacity *= 2;
        }
        text[length++] = char(c);
    }
    text[length] = 0;
    std::free(*slot);
    *slot = static_cast<char *>(heap_alloc(length + 1));
    std::memcpy(*slot, text, length + 1);
    if (text != local)
        std::free(text);
}

// Stops at the end of the file without making a record from missing bytes,
// and lets no link with an end outside the loaded nodes into the graph: the
// viewer indexes by link ends without testing them.
MapGraph *map_load(const char *file_name)
{
    MapGraph *graph = map_create();
    FILE *file = std::fopen(file_name, "rb");
    if (!file)
        return graph;
    int32_t node_count = 0, link_count = 0;
    if (read_int32(file, &node_count) && read_int32(file, &link_count)) {
        bool whole = true;
        for (int32_t i = 0; i < node_count && whole; ++i) {
            MapNode node{0, nullptr};
            int32_t address;
            whole = read_int32(file, &address);
            if (whole) {
                node.address = uint32_t(address);
                map_read_text(&node.name, file);
                grow_array_add(&graph->nodes, &node);
            }
        }
        const int32_t loaded = graph->nodes.count;
        for (int32_t j = 0; j < link_count && whole; ++j) {
            MapLink link;
            whole = read_int32(file, &link.end_a) && read_int32(file, &link.end_b);
            if (whole && link.end_a >= 0 && link.end_a < loaded && link.end_b >= 0 && link.end_b < loaded)
                grow_array_add(&graph->links, &link);
        }
    }
    std::fclose(file);
    return graph;
}

void map_clear(MapGraph *graph)
{
    for (int32_t i = graph->nodes.count - 1; i >= 0; --i)
        std::free(graph->node_data[i].name);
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
