// Any bytes as web.dat: the graph must hold only whole records, every link
// end a loaded node, every name a text.
#include "fuzz/support.h"
#include "mapdata/mapdata.h"

#include <cstring>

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
    map_free(graph);
    return 0;
}
