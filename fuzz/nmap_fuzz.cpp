// Any bytes as nmap XML: refused, or a map of distinct addresses whose links
// join two distinct hosts of it, once each, names holding no 0 byte.
#include "fuzz/map_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Map map;
    if (nmap_text_parse(std::string(reinterpret_cast<const char *>(data), size), &map))
        check_map(map, SIZE_MAX, true);
    return 0;
}
