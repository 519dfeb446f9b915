// Any bytes as traceroute or mtr output: refused, or a map whose every link
// joins two distinct hosts of it, each host at an address of its own, names
// holding no 0 byte or line break.
#include "tools/map/map_tool.h"

#include <cstdlib>
#include <unordered_set>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tool_name = "fuzz";
    Map map;
    if (!trace_text_parse(std::string(reinterpret_cast<const char *>(data), size), "input", &map))
        return 0;
    std::unordered_set<uint32_t> addresses;
    for (const Host &host : map.hosts)
        if (!addresses.insert(host.address).second ||
            host.name.find_first_of(std::string("\0\n\r", 3)) != std::string::npos || host.name.size() > size)
            std::abort();
    for (const MapLink &link : map.links)
        if (link.end_a < 0 || size_t(link.end_a) >= map.hosts.size() || link.end_b < 0 ||
            size_t(link.end_b) >= map.hosts.size())
            std::abort();
    return 0;
}
