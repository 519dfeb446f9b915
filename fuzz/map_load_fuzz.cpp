// Any bytes as web.dat: the graph must hold only whole records, every link
// end a loaded node, every name a text; the check that reads the bytes once
// keeps the same graph from memory and from a pipe read a few bytes at a
// time, says the same of both, and finds a file sound only where the graph
// holds what its counts say.
#include "fuzz/support.h"
#include "mapdata/internal.h"
#include "mapdata/mapdata.h"

#include <cstring>

static bool same_graph(const MapGraph *a, const MapGraph *b)
{
    if (a->nodes.count != b->nodes.count || a->links.count != b->links.count)
        return false;
    for (int32_t i = 0; i < a->nodes.count; ++i)
        if (a->node_data[i].address != b->node_data[i].address ||
            std::strcmp(a->node_data[i].name, b->node_data[i].name) != 0)
            return false;
    return a->links.count == 0 ||
           std::memcmp(a->link_data, b->link_data, sizeof(MapLink) * size_t(a->links.count)) == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MapGraph *graph = map_load(fuzz_file(data, size).c_str());
    const int32_t nodes = graph->nodes.count;
    for (int32_t i = 0; i < nodes; ++i)
        if (!graph->node_data[i].name || std::strlen(graph->node_data[i].name) >= size)
            std::abort();
    for (int32_t i = 0; i < graph->links.count; ++i) {
        const MapLink &link = graph->link_data[i];
        if (link.end_a < 0 || link.end_a >= nodes || link.end_b < 0 || link.end_b >= nodes)
            std::abort();
    }
    // Every record takes at least 4 (a node whose name meets the end) or 8
    // (a link) bytes of the file.
    if (8 + 4 * size_t(nodes) + 8 * size_t(graph->links.count) > (size < 8 ? 8 : size))
        std::abort();

    MapCheck check;
    MapGraph *checked = map_load_bytes(data, size, &check);
    if (!same_graph(graph, checked) || check.read_error != 0)
        std::abort();
    if (check.faults.empty() && (check.hosts != nodes || check.links != graph->links.count))
        std::abort();
    // All of it fits the pipe at once; the reads then take 1 to 8 bytes.
    int ends[2];
    if (size <= 60000 && pipe(ends) == 0) {
        if (write(ends[1], data, size) != ssize_t(size))
            std::abort();
        close(ends[1]);
        MapCheck piped;
        MapGraph *from_pipe = map_read_fd(ends[0], 1 + (size > 0 ? data[size - 1] % 8 : 0), true, &piped);
        close(ends[0]);
        if (!same_graph(graph, from_pipe) || piped.faults != check.faults || piped.notes != check.notes)
            std::abort();
        map_free(from_pipe);
    }
    map_free(checked);
    map_free(graph);
    return 0;
}
