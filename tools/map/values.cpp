// The values file beside a map: where it goes, and its writing before the
// map's.
#include "tools/map/map_tool.h"

#include "mapdata/host_values.h"

#include <bit>
#include <cstring>
#include <sys/stat.h>

// A path that names a descriptor, a device or a FIFO has no folder to hold
// a file beside it ("/dev/stdout.values" cannot be made, nor should it be),
// even where the descriptor is a regular file (> web.dat).
static bool is_file_to_put_beside(const std::string &path)
{
    if (path.rfind("/proc/", 0) == 0 || path.rfind("/dev/fd/", 0) == 0 || path == "/dev/stdout" ||
        path == "/dev/stderr" || path == "/dev/stdin")
        return false;
    struct stat status;
    return stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode);
}

bool values_output_path(const char *command, const Options &options, std::string *path)
{
    const std::string out = options.output.empty() ? "web.dat" : options.output;
    if (!options.values_out.empty()) {
        if (options.values_out == out) {
            tool_report("%s: --values-out names the map file itself", command);
            return false;
        }
        *path = options.values_out;
        return true;
    }
    if (!is_file_to_put_beside(out)) {
        tool_report("%s: %s is not a file to put the values file beside: name one with --values-out FILE", command,
                    out.c_str());
        return false;
    }
    *path = out + ".values";
    return true;
}

// The values file: its header for `hosts` hosts of `digest`, then the values.
static bool write_values(const std::string &path, uint32_t hosts, uint64_t digest, const std::vector<double> &values)
{
    const std::string header = host_values_header(hosts, digest);
    std::string stored;
    std::string_view body;
    if constexpr (std::endian::native == std::endian::little && sizeof(double) == 8) {
        body = {reinterpret_cast<const char *>(values.data()), 8 * values.size()};
    } else {
        stored.reserve(8 * values.size());
        for (const double value : values) {
            uint64_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            for (int i = 0; i < 8; ++i)
                stored.push_back(char(bits >> (8 * i) & 0xFF));
        }
        body = stored;
    }
    return write_output(path, std::vector<std::string_view>{header, body});
}

bool save_map_and_values(const std::string &map_path, const std::string &values_path, const Map &map,
                         const std::vector<double> &values)
{
    // A map of more hosts than the file's counts hold is refused by save_map;
    // its values are not written either.
    if (map.hosts.size() > INT32_MAX)
        return save_map(map_path, map);
    uint64_t digest = host_values_digest_start;
    for (const Host &host : map.hosts)
        digest = host_values_digest_add(digest, &host.address, 1);
    digest = host_values_digest_end(digest, map.hosts.size());
    return write_values(values_path, uint32_t(map.hosts.size()), digest, values) && save_map(map_path, map);
}

bool save_map_records_and_values(const std::string &map_path, const std::string &values_path,
                                 const MapRecords &map, const std::vector<double> &values)
{
    if (map.hosts > INT32_MAX)
        return save_map_records(map_path, map);
    // Each record is its address, then its name up to a 0 byte.
    uint64_t digest = host_values_digest_start;
    for (const std::string &block : map.host_bytes)
        for (size_t at = 0; at + 4 < block.size();) {
            uint32_t address = 0;
            for (int k = 0; k < 4; ++k)
                address |= uint32_t(uint8_t(block[at + size_t(k)])) << (8 * k);
            digest = host_values_digest_add(digest, &address, 1);
            const void *zero = std::memchr(block.data() + at + 4, 0, block.size() - at - 4);
            at = zero ? size_t(static_cast<const char *>(zero) - block.data()) + 1 : block.size();
        }
    digest = host_values_digest_end(digest, uint64_t(map.hosts));
    return write_values(values_path, uint32_t(map.hosts), digest, values) && save_map_records(map_path, map);
}
