// Addresses as the map text writes them: a whole dotted IPv4 address read
// (through the tools' one reader of dotted octets) and printed, in the file's
// byte order (first octet lowest).
#include "tools/map/map_tool.h"

#include <charconv>

bool parse_address(std::string_view text, uint32_t *address)
{
    uint32_t whole;
    int octets;
    if (!tool_parse_octets(text, &whole, &octets) || octets != 4)
        return false;
    *address = whole;
    return true;
}

std::string format_address(uint32_t address)
{
    // By hand: dump prints one per host.
    char text[16];
    char *at = text;
    for (int k = 0; k < 4; ++k) {
        if (k > 0)
            *at++ = '.';
        at = std::to_chars(at, text + sizeof text, address >> (8 * k) & 0xFF).ptr;
    }
    return std::string(text, at);
}
