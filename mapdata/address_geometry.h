// Where an address lies on the plane: the plane is 65536 x 65536 cells, one
// an address, in blocks nested 16 x 16 deep; each octet, first outermost,
// picks its block's column by its low nibble and its row by its high one.
// Written once here for the camera, the host index, the labels and the tools.
//
// The same address comes in two orders. Plane order is the address as maps
// hold it, first octet in the lowest byte (MapNode::address). Key order
// reverses the octets, first octet highest: sorted keys put every block of
// every level in one run, which is how the host index keeps them.
#pragma once

#include <cstdint>
#include <string_view>

// An address in plane order to its key, and back (the same reversal).
inline uint32_t address_key(uint32_t address) { return __builtin_bswap32(address); }
inline uint32_t key_address(uint32_t key) { return __builtin_bswap32(key); }

// The cell column (0 .. 65535) of an address in plane order: the low nibbles
// of its octets, the first octet's highest. The row takes the high nibbles.
inline uint32_t address_column(uint32_t address)
{
    return (address & 0xF) << 12 | (address >> 8 & 0xF) << 8 | (address >> 16 & 0xF) << 4 | (address >> 24 & 0xF);
}
inline uint32_t address_row(uint32_t address) { return address_column(address >> 4); }

// The same of a key, gathering the nibbles in three steps, as the per-host
// loops want it. key_column(b << 16) is the first column of the /16 whose key
// prefix is b, key_column(a << 24) that of the /8 a.
inline uint32_t key_column(uint32_t key)
{
    uint32_t x = key & 0x0F0F0F0F;
    x = (x | x >> 4) & 0x00FF00FF;
    return (x | x >> 8) & 0xFFFF;
}
inline uint32_t key_row(uint32_t key) { return key_column(key >> 4); }

// The key of the cell at a column and row (the low 16 bits of each): its
// octets, first highest, each the row's nibble of its level over the
// column's.
inline uint32_t cell_key(uint32_t column, uint32_t row)
{
    uint32_t key = 0;
    for (int level = 0; level < 4; ++level) {
        const int shift = 12 - 4 * level;
        key = key << 8 | (row >> shift & 15) << 4 | (column >> shift & 15);
    }
    return key;
}

// Dotted decimal octets, first octet first: one to four numbers 0 .. 255 of
// one to three digits each (leading zeros allowed: "010" is 10), one "."
// between each two, nothing else (no sign, space or empty octet). Sets the
// address in plane order (those octets not given 0) and the count of octets;
// false, setting nothing, for any other text. Every program reads addresses
// and blocks through it, so a text one takes the others read alike.
inline bool address_parse_octets(std::string_view text, uint32_t *address, int *octets)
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
