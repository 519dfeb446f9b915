// What the tools share, in this process: the one reader of dotted octets
// that zintrova-map's addresses and zintrova-shot's blocks both go through.
#include "tools/common/tools_common.h"

#include "tests/support.h"

#include <gtest/gtest.h>

namespace {

// Each text with the octets it gives (0: refused) and their address.
TEST(ToolsCommon, DottedOctetsAreReadStrictly)
{
    const struct {
        const char *text;
        int octets;
        uint32_t address;
    } cases[] = {
        {"10.0.0.1", 4, ip(10, 0, 0, 1)},
        {"255.255.255.255", 4, ip(255, 255, 255, 255)},
        {"0.0.0.0", 4, 0},
        {"010.001.0.00", 4, ip(10, 1, 0, 0)},
        {"119.154.1", 3, ip(119, 154, 1, 0)},
        {"10.0", 2, ip(10, 0, 0, 0)},
        {"7", 1, ip(7, 0, 0, 0)},
        {"", 0, 0},
        {"256", 0, 0},
        {"10.0.0.256", 0, 0},
        {"0010", 0, 0},
        {"1.2.3.4.5", 0, 0},
        {"1.2.3.4.", 0, 0},
        {"1.", 0, 0},
        {".1", 0, 0},
        {"1..2", 0, 0},
        {" 1.2.3.4", 0, 0},
        {"1.2.3.4 ", 0, 0},
        {"+1", 0, 0},
        {"-1", 0, 0},
        {"1,2", 0, 0},
        {"1.2.3.x", 0, 0},
    };
    for (const auto &c : cases) {
        uint32_t address = 0xDEADBEEF;
        int octets = -1;
        const bool read = tool_parse_octets(c.text, &address, &octets);
        EXPECT_EQ(read, c.octets > 0) << "'" << c.text << "'";
        EXPECT_EQ(octets, read ? c.octets : -1) << "'" << c.text << "'";
        EXPECT_EQ(address, read ? c.address : 0xDEADBEEF) << "'" << c.text << "'";
    }
}

} // namespace
