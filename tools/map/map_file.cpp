#include "tools/map/map_tool.h"

#include <cstdint>

static void put_uint32(std::string *out, uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        out->push_back(char(value >> (8 * k) & 0xFF));
}

bool save_map(const std::string &path, const Map &map)
{
    if (map.hosts.size() > INT32_MAX || map.links.size() > INT32_MAX) {
        tool_report("%s: a map file holds at most %d hosts and as many links", path.c_str(), INT32_MAX);
        return false;
    }
    size_t size = 8 + 8 * map.links.size();
    for (const Host &host : map.hosts)
        size += 5 + host.name.size();
    std::string bytes;
    bytes.reserve(size);
    put_uint32(&bytes, uint32_t(map.hosts.size()));
    put_uint32(&bytes, uint32_t(map.links.size()));
    for (const Host &host : map.hosts) {
        put_uint32(&bytes, host.address);
        bytes += host.name;
        bytes.push_back('\0');
    }
    for (const MapLink &link : map.links) {
        put_uint32(&bytes, uint32_t(link.end_a));
        put_uint32(&bytes, uint32_t(link.end_b));
    }
    return write_output(path, bytes);
}
