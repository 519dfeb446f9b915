// Any bytes as nmap XML: refused, or a map of distinct addresses whose links
// join two distinct hosts of it, once each, names holding no 0 byte.
#include "tools/map/map_tool.h"

#include <cstdlib>
#include <unordered_set>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Map map;
    if (!nmap_text_parse(std::string(reinterpret_cast<const char *>(data), size), &map))
        return 0;
    std::unordered_set<uint32_t> addresses;
    for (const Host &host : map.hosts)
        if (!addresses.insert(host.address).second || host.name.find('\0') != std::string::npos)
            std::abort();
    std::unordered_set<uint64_t> pairs;
    for (const MapLink &link : map.links)
        if (link.end_a < 0 || size_t(link.end_a) >= map.hosts.size() || link.end_b < 0 ||
            size_t(link.end_b) >= map.hosts.size() || link.end_a == link.end_b ||
            !pairs.insert(uint64_t(uint32_t(std::min(link.end_a, link.end_b))) << 32 |
                          uint32_t(std::max(link.end_a, link.end_b)))
                 .second)
            std::abort();
    return 0;
}
