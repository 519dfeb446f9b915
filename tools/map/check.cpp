// check: whether a map file is sound, said on standard output, every fault
// listed with where it lies, in one reading of the file.
#include "tools/map/map_tool.h"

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
    if (check.faults.empty()) {
        std::printf("%s: sound: %s, %s%s\n", path.c_str(), tool_count(check.hosts, "host", "hosts").c_str(),
                    tool_count(check.links, "link", "links").c_str(), check.notes.c_str());
        return tool_exit_ok;
    }
    for (const std::string &fault : check.faults)
        std::printf("%s: %s\n", path.c_str(), fault.c_str());
    std::printf("%s: damaged; zintrova-map dump %s prints what the viewer loads from it\n", path.c_str(),
                path.c_str());
    return tool_exit_failed;
}
