// The tools' one reader of dotted octets: zintrova-map's addresses and
// zintrova-shot's blocks are read alike, strictly, so that a text one tool
// takes the other reads the same way.
#include "tools/common/tools_common.h"

bool tool_parse_octets(std::string_view text, uint32_t *address, int *octets)
{
    uint32_t result = 0;
    size_t at = 0;
    for (int count = 0; count < 4;) {
        uint32_t value = 0;
        int digits = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            if (++digits > 3)
                return false;
            value = value * 10 + uint32_t(text[at] - '0');
        }
        if (digits == 0 || value > 255)
            return false;
        result |= value << (8 * count++);
        if (at == text.size()) {
            *address = result;
            *octets = count;
            return true;
        }
        if (text[at++] != '.')
            return false;
    }
    // A dot after the fourth octet.
    return false;
}
