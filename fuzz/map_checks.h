// What the importers' maps must be, for the fuzz targets of their readers.
#pragma once

#include "tools/map/map_tool.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

// Aborts unless every link joins two hosts of the map and no name holds a 0
// byte or runs longer than longest_name; and, with `made` (as MapMaker makes
// maps), unless the addresses are distinct and each link joins two distinct
// hosts, each pair once.
inline void check_map(const Map &map, size_t longest_name, bool made)
{
    std::unordered_set<uint32_t> addresses;
    for (const Host &host : map.hosts)
        if ((made && !addresses.insert(host.address).second) || host.name.find('\0') != std::string::npos ||
            host.name.size() > longest_name)
            std::abort();
    std::unordered_set<uint64_t> pairs;
    for (const MapLink &link : map.links)
        if (link.end_a < 0 || size_t(link.end_a) >= map.hosts.size() || link.end_b < 0 ||
            size_t(link.end_b) >= map.hosts.size() ||
            (made && (link.end_a == link.end_b ||
                      !pairs.insert(uint64_t(uint32_t(std::min(link.end_a, link.end_b))) << 32 |
                                    uint32_t(std::max(link.end_a, link.end_b)))
                           .second)))
            std::abort();
}
