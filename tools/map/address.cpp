#include "tools/map/map_tool.h"

#include <charconv>

bool parse_address(std::string_view text, uint32_t *address)
{
    uint32_t result = 0;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.')
                return false;
            ++at;
        }
        uint32_t value = 0;
        int digits = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            if (++digits > 3)
                return false;
            value = value * 10 + uint32_t(text[at] - '0');
        }
        if (digits == 0 || value > 255)
            return false;
        result |= value << (8 * part);
    }
    if (at != text.size())
        return false;
    *address = result;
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
