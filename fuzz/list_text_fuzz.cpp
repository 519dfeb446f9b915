// Any bytes as a list of build --values or --column, with --merge or
// --skip-bad as the first byte says: refused, or hosts with addresses of
// their own when merged, names holding no 0 byte, and no links.
#include "fuzz/map_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    Options options;
    if (data[0] & 1)
        options.column = "ip";
    else
        options.values = "on";
    if (data[0] & 2)
        options.merge = "on";
    if (data[0] & 4)
        options.skip_bad = "on";
    if ((data[0] & 9) == 9)
        options.name_column = "name";
    Map map;
    if (!list_text_parse(std::string(reinterpret_cast<const char *>(data) + 1, size - 1), options, &map))
        return 0;
    // Merged, addresses are distinct; there are no links either way.
    check_map(map, size, !options.merge.empty());
    if (!map.links.empty())
        std::abort();
    return 0;
}
