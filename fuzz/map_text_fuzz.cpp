// Any bytes as the text of zintrova-map build: it is refused, or makes a map
// whose every link joins two of its hosts and whose names hold no 0 byte
// (the file ends a name at a 0; a line break may come in as \x0A).
#include "fuzz/map_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tool_name = "fuzz";
    Map map;
    if (map_text_parse(std::string(reinterpret_cast<const char *>(data), size), "input", &map))
        check_map(map, size, false);
    return 0;
}
