// Any bytes as the text of zintrova-map build: it is refused, or makes a map
// whose every link joins two of its hosts and whose names hold no 0 byte
// (the file ends a name at a 0; a line break may come in as \x0A).
#include "tools/map/map_tool.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tool_name = "fuzz";
    Map map;
    if (!map_text_parse(std::string(reinterpret_cast<const char *>(data), size), "input", &map))
        return 0;
    for (const Host &host : map.hosts)
        if (host.name.find('\0') != std::string::npos || host.name.size() > size)
            std::abort();
    for (const MapLink &link : map.links)
        if (link.end_a < 0 || size_t(link.end_a) >= map.hosts.size() || link.end_b < 0 ||
            size_t(link.end_b) >= map.hosts.size())
            std::abort();
    return 0;
}
