// The tools' reader of dotted octets is the one every program reads
// addresses with (mapdata/address_geometry.h).
#include "tools/common/tools_common.h"

#include "mapdata/address_geometry.h"

bool tool_parse_octets(std::string_view text, uint32_t *address, int *octets)
{
    return address_parse_octets(text, address, octets);
}
