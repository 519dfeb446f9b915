// Any bytes as masscan -oL or -oJ output: refused, or a map of distinct
// addresses with empty names and no links.
#include "fuzz/map_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Map map;
    if (!masscan_text_parse(std::string(reinterpret_cast<const char *>(data), size), &map))
        return 0;
    check_map(map, 0, true);
    if (!map.links.empty())
        std::abort();
    return 0;
}
