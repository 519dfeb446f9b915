#include "tools/map/map_tool.h"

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

static int write_all(int fd, const std::vector<std::string_view> &pieces)
{
    for (std::string_view bytes : pieces)
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
            if (written >= 0)
                done += size_t(written);
            else if (errno != EINTR)
                return errno;
        }
    return 0;
}

bool write_output(const std::string &path, const std::string &bytes)
{
    return write_output(path, std::vector<std::string_view>{bytes});
}

bool write_output(const std::string &path, const std::vector<std::string_view> &bytes)
{
    struct stat target;
    if (stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
        // A device or pipe (-o /dev/stdout) is written through: renaming onto
        // it would replace it.
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        int error = fd < 0 ? errno : write_all(fd, bytes);
        if (fd >= 0 && close(fd) != 0 && !error)
            error = errno;
        if (error)
            tool_report("cannot write %s: %s", path.c_str(), std::strerror(error));
        return !error;
    }
    // A link to a file has the file replaced, not the link.
    char *resolved = realpath(path.c_str(), nullptr);
    const std::string final_path = resolved ? resolved : path;
    std::free(resolved);
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = tool_printf("%s.%ld-%d.part", final_path.c_str(), long(getpid()), attempt);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        tool_report("cannot write %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    int error = write_all(fd, bytes);
    if (close(fd) != 0 && !error)
        error = errno;
    if (!error && std::rename(temporary.c_str(), final_path.c_str()) != 0)
        error = errno;
    if (error) {
        unlink(temporary.c_str());
        tool_report("cannot write %s: %s", path.c_str(), std::strerror(error));
    }
    return !error;
}
