// Any bytes as traceroute or mtr output: refused, or a map whose every link
// joins two distinct hosts of it, each host at an address of its own, names
// holding no 0 byte or line break.
#include "fuzz/map_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tool_name = "fuzz";
    Map map;
    if (!trace_text_parse(std::string(reinterpret_cast<const char *>(data), size), "input", &map))
        return 0;
    check_map(map, size, true);
    for (const Host &host : map.hosts)
        if (host.name.find_first_of("\n\r") != std::string::npos)
            std::abort();
    return 0;
}
