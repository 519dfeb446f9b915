#include "tools/map/map_tool.h"

#include "runtime/runtime.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool read_input(const std::string &path, bool dash_is_stdin, std::string *bytes)
{
    const bool from_stdin = dash_is_stdin && path == "-";
    FILE *file = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
    if (!file) {
        tool_report("cannot open %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    bytes->clear();
    char block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        bytes->append(block, got);
    const bool failed = std::ferror(file);
    const int error = errno;
    if (!from_stdin)
        std::fclose(file);
    if (failed)
        tool_report("cannot read %s: %s", from_stdin ? "standard input" : path.c_str(), std::strerror(error));
    return !failed;
}

bool write_output(const std::string &path, const std::string &bytes)
{
    return write_output(path, std::vector<std::string_view>{bytes});
}

bool write_output(const std::string &path, const std::vector<std::string_view> &pieces)
{
    if (output_write_bytes(path.c_str(), pieces.data(), pieces.size()))
        return true;
    tool_report("cannot write %s: %s", path.c_str(), std::strerror(errno));
    return false;
}

bool map_file_operand(const char *command, const Options &options, std::string *path)
{
    if (options.operands.size() > 1) {
        tool_report("%s: one map file at most (see zintrova-map %s --help)", command, command);
        return false;
    }
    *path = options.operands.empty() ? "web.dat" : options.operands[0];
    return true;
}
