// The geometry of an address: its cell's column and row in both orders, and
// the key of a cell, on addresses whose cells are known and on random ones.
#include "mapdata/address_geometry.h"

#include "tests/support.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(AddressGeometry, KnownCells)
{
    const struct {
        uint32_t address; // plane order, as maps hold it
        uint32_t key, column, row;
    } cases[] = {
        {ip(0, 0, 0, 0), 0x00000000, 0x0000, 0x0000},
        {ip(255, 255, 255, 255), 0xFFFFFFFF, 0xFFFF, 0xFFFF},
        {ip(10, 0, 0, 1), 0x0A000001, 0xA001, 0x0000},
        {ip(18, 0, 0, 0), 0x12000000, 0x2000, 0x1000}, // column 2, row 1 of the first level
        {ip(1, 2, 3, 4), 0x01020304, 0x1234, 0x0000},
        {ip(16, 32, 48, 64), 0x10203040, 0x0000, 0x1234},
        {ip(171, 205, 239, 18), 0xABCDEF12, 0xBDF2, 0xACE1},
        {ip(0, 0, 0, 255), 0x000000FF, 0x000F, 0x000F}, // the last cell of the first /24
        {ip(136, 0, 0, 0), 0x88000000, 0x8000, 0x8000}, // the plane's centre
    };
    for (const auto &c : cases) {
        EXPECT_EQ(address_key(c.address), c.key) << std::hex << c.address;
        EXPECT_EQ(key_address(c.key), c.address) << std::hex << c.key;
        EXPECT_EQ(address_column(c.address), c.column) << std::hex << c.address;
        EXPECT_EQ(address_row(c.address), c.row) << std::hex << c.address;
        EXPECT_EQ(key_column(c.key), c.column) << std::hex << c.key;
        EXPECT_EQ(key_row(c.key), c.row) << std::hex << c.key;
        EXPECT_EQ(cell_key(c.column, c.row), c.key) << std::hex << c.column << ", " << c.row;
    }
}

// The plane-order nibbles and the key-order bit gathering are two ways to
// the same cell; a cell's key goes back to its column and row.
TEST(AddressGeometry, BothOrdersAgreeOnRandomAddresses)
{
    std::mt19937 random(23);
    for (int i = 0; i < 200000; ++i) {
        const uint32_t address = uint32_t(random());
        const uint32_t key = address_key(address);
        ASSERT_EQ(key_address(key), address);
        ASSERT_EQ(address_column(address), key_column(key)) << std::hex << address;
        ASSERT_EQ(address_row(address), key_row(key)) << std::hex << address;
        ASSERT_EQ(cell_key(key_column(key), key_row(key)), key) << std::hex << address;
        const uint32_t column = uint32_t(random()) & 0xFFFF, row = uint32_t(random()) & 0xFFFF;
        ASSERT_EQ(key_column(cell_key(column, row)), column);
        ASSERT_EQ(key_row(cell_key(column, row)), row);
    }
}

} // namespace
