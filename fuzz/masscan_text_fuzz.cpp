// Any bytes as masscan -oL or -oJ output: refused, or a map of distinct
// addresses with empty names and no links.
#include "tools/map/map_tool.h"

#include <cstdlib>
#include <unordered_set>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Map map;
    if (!masscan_text_parse(std::string(reinterpret_cast<const char *>(data), size), &map))
        return 0;
    std::unordered_set<uint32_t> addresses;
    for (const Host &host : map.hosts)
        if (!addresses.insert(host.address).second || !host.name.empty())
            std::abort();
    if (!map.links.empty())
        std::abort();
    return 0;
}
