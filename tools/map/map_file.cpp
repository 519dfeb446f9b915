// Writing map files: host records gathered in blocks that grow by doubling,
// so that a map of millions of hosts is never copied whole, then written
// whole with its counts, refused where they do not fit the file's 32 bits.
#include "tools/map/map_tool.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

static void put_uint32(std::string *out, uint32_t value)
{
    // One append, not four: build adds a host record per line.
    const char bytes[4] = {char(value & 0xFF), char(value >> 8 & 0xFF), char(value >> 16 & 0xFF), char(value >> 24)};
    out->append(bytes, 4);
}

// Blocks, doubling up to this size, keep a big map from being copied as it
// grows and a small one small.
static const size_t host_block_most = size_t(64) << 20;

void map_records_add_host(MapRecords *map, uint32_t address, std::string_view name)
{
    if (map->host_bytes.empty() || map->host_bytes.back().size() + 5 + name.size() > map->host_bytes.back().capacity()) {
        const size_t last = map->host_bytes.empty() ? 0 : map->host_bytes.back().capacity();
        map->host_bytes.emplace_back();
        map->host_bytes.back().reserve(std::max(std::min(host_block_most, std::max(size_t(65536), 2 * last)), 5 + name.size()));
    }
    std::string &bytes = map->host_bytes.back();
    put_uint32(&bytes, address);
    bytes += name;
    bytes.push_back('\0');
    ++map->hosts;
}

bool save_map_records(const std::string &path, const MapRecords &map)
{
    if (map.hosts > INT32_MAX || map.links.size() > INT32_MAX) {
        tool_report("%s: a map file holds at most %d hosts and as many links", path.c_str(), INT32_MAX);
        return false;
    }
    std::string counts;
    put_uint32(&counts, uint32_t(map.hosts));
    put_uint32(&counts, uint32_t(map.links.size()));
    std::vector<std::string_view> pieces{counts};
    for (const std::string &bytes : map.host_bytes)
        pieces.push_back(bytes);
    // A link in memory is its record in the file where the machine is little-endian.
    std::string link_bytes;
    if constexpr (std::endian::native == std::endian::little && sizeof(MapLink) == 8) {
        pieces.push_back({reinterpret_cast<const char *>(map.links.data()), 8 * map.links.size()});
    } else {
        link_bytes.reserve(8 * map.links.size());
        for (const MapLink &link : map.links) {
            put_uint32(&link_bytes, uint32_t(link.end_a));
            put_uint32(&link_bytes, uint32_t(link.end_b));
        }
        pieces.push_back(link_bytes);
    }
    return write_output(path, pieces);
}

bool save_map(const std::string &path, const Map &map)
{
    MapRecords records{0, {}, map.links};
    for (const Host &host : map.hosts)
        map_records_add_host(&records, host.address, host.name);
    return save_map_records(path, records);
}
