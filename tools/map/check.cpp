// check: whether a map file is sound, said on standard output, every fault
// listed with where it lies, in one reading of the file; and its values
// file, read once too, checked against the map's host count and digest.
#include "tools/map/map_tool.h"

#include "mapdata/host_values.h"

#include <sys/stat.h>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// The map file `path`, opened once and read only through that descriptor,
// so that a pipe is read as a file is; false, having said why, when it
// cannot be opened (*fd is then -1).
static bool open_map_file(const std::string &path, int *fd)
{
    *fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (*fd < 0)
        tool_report("cannot open %s: %s", path.c_str(), std::strerror(errno));
    return *fd >= 0;
}

// The values file open at `fd`, read through in blocks so that memory stays
// small whatever its size, against a map of `hosts` hosts of `digest`: what
// is wrong, or empty; *error is the errno of a failed read, else 0.
static std::string check_values_fd(int fd, uint32_t hosts, uint64_t digest, int *error)
{
    uint8_t header[host_values_header_size] = {};
    std::vector<uint8_t> block(size_t(1) << 20);
    uint64_t size = 0, words = 0, first_not_finite = UINT64_MAX;
    size_t pending = 0; // bytes of a value cut by the block's end, moved to its front
    *error = 0;
    for (;;) {
        const ssize_t got = read(fd, block.data() + pending, block.size() - pending);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = errno;
            return std::string();
        }
        if (got == 0)
            break;
        size_t at = 0, held = pending + size_t(got);
        // The header's bytes are taken off the front of the file as they come.
        if (size < host_values_header_size) {
            const size_t take = std::min<size_t>(size_t(got), host_values_header_size - size_t(size));
            std::memcpy(header + size, block.data() + pending, take);
            at = pending + take;
        }
        size += uint64_t(got);
        const size_t whole = (held - at) / 8;
        if (first_not_finite == UINT64_MAX) {
            const uint64_t found = host_values_first_not_finite(block.data() + at, whole);
            if (found < whole)
                first_not_finite = words + found;
        }
        words += whole;
        pending = held - at - 8 * whole;
        std::memmove(block.data(), block.data() + at + 8 * whole, pending);
    }
    return host_values_check_parts(header, size, first_not_finite == UINT64_MAX ? words : first_not_finite, hosts,
                                   digest);
}

int check_command(const Options &options)
{
    std::string path;
    if (!map_file_operand("check", options, &path))
        return tool_exit_usage;
    int fd;
    if (!open_map_file(path, &fd))
        return tool_exit_failed;
    MapCheck check;
    map_check_fd(fd, &check);
    close(fd);
    if (check.read_error)
        return tool_fail(tool_exit_failed, "cannot read %s: %s", path.c_str(), std::strerror(check.read_error));
    // The values file named, else the one beside the map where there is one.
    std::string values_path = options.values;
    struct stat status;
    if (values_path.empty() && stat((path + ".values").c_str(), &status) == 0)
        values_path = path + ".values";
    if (check.faults.empty()) {
        std::printf("%s: sound: %s, %s%s\n", path.c_str(), tool_count(check.hosts, "host", "hosts").c_str(),
                    tool_count(check.links, "link", "links").c_str(), check.notes.c_str());
        if (values_path.empty())
            return tool_exit_ok;
        int values_fd;
        if (!open_map_file(values_path, &values_fd))
            return tool_exit_failed;
        int error;
        const std::string fault = check_values_fd(values_fd, uint32_t(check.hosts), check.digest, &error);
        close(values_fd);
        if (error)
            return tool_fail(tool_exit_failed, "cannot read %s: %s", values_path.c_str(), std::strerror(error));
        if (!fault.empty()) {
            std::printf("%s: %s\n", values_path.c_str(), fault.c_str());
            return tool_exit_failed;
        }
        std::printf("%s: sound: %s for %s\n", values_path.c_str(),
                    tool_count(check.hosts, "value", "values").c_str(), path.c_str());
        return tool_exit_ok;
    }
    for (const std::string &fault : check.faults)
        std::printf("%s: %s\n", path.c_str(), fault.c_str());
    std::printf("%s: damaged; zintrova-map dump %s prints what the viewer loads from it\n", path.c_str(),
                path.c_str());
    if (!values_path.empty())
        std::printf("%s: not checked: its map is damaged\n", values_path.c_str());
    return tool_exit_failed;
}
