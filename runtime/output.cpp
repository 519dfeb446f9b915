#include "runtime/runtime.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// The name a path's chain of symbolic links ends at, the last one's target
// included where it does not exist yet; the path itself where it is no link.
// False with errno set for a loop or an unreadable link.
static bool link_target(const char *path, std::string *target)
{
    *target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status;
        if (lstat(target->c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return true;
        char text[PATH_MAX];
        const ssize_t length = readlink(target->c_str(), text, sizeof text - 1);
        if (length < 0)
            return false;
        text[length] = 0;
        const size_t slash = target->rfind('/');
        if (text[0] == '/' || slash == std::string::npos)
            *target = text;
        else
            *target = target->substr(0, slash + 1) + text;
    }
    errno = ELOOP;
    return false;
}

// Puts the bytes into the open file and closes it, whatever happens: 0, or
// the errno of the first failure (EIO where the writer gave up by itself).
static int write_file(int fd, bool (*write)(std::FILE *, void *), void *context)
{
    std::FILE *file = fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        close(fd);
        return error;
    }
    int error = write(file, context) ? 0 : std::ferror(file) ? errno : EIO;
    if (std::fclose(file) != 0 && error == 0)
        error = errno;
    return error;
}

static bool write_through(const char *path, bool (*write)(std::FILE *, void *), void *context)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    errno = write_file(fd, write, context);
    return errno == 0;
}

// The temporary file being written, for output_abandon; empty between writes.
static char writing[PATH_MAX + 64];

void output_abandon()
{
    if (writing[0])
        unlink(writing);
    writing[0] = 0;
}

bool output_write(const char *path, bool (*write)(std::FILE *file, void *context), void *context)
{
    std::string target;
    if (!link_target(path, &target))
        return false;
    struct stat status;
    const bool exists = stat(target.c_str(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // A device, FIFO or socket is written in place: a rename would replace it.
    if (exists && !S_ISREG(status.st_mode))
        return write_through(target.c_str(), write, context);
    // A file nobody may write stays, for root too; one the user may not
    // write stays as the system says.
    if (exists && ((status.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0)) {
        errno = EACCES;
        return false;
    }
    // A name of its own beside the target (so that the rename stays on one
    // file system), never one that exists: a user's X.part is left alone.
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 1000; ++attempt) {
        temporary = folder + "." + base + "." + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".part";
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    if (temporary.size() < sizeof writing)
        std::memcpy(writing, temporary.c_str(), temporary.size() + 1);
    // A file replaced keeps its permissions; a new one has the umask's.
    int error = exists && fchmod(fd, status.st_mode & 07777) != 0 ? errno : 0;
    if (error)
        close(fd);
    else
        error = write_file(fd, write, context);
    bool ok = error == 0;
    if (ok && std::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok)
        unlink(temporary.c_str());
    writing[0] = 0;
    errno = error;
    return ok;
}

struct Pieces {
    const std::string_view *pieces;
    size_t count;
};

static bool write_pieces(std::FILE *file, void *context)
{
    const Pieces &p = *static_cast<const Pieces *>(context);
    for (size_t i = 0; i < p.count; ++i)
        if (!p.pieces[i].empty() && std::fwrite(p.pieces[i].data(), 1, p.pieces[i].size(), file) != p.pieces[i].size())
            return false;
    return std::fflush(file) == 0;
}

bool output_write_bytes(const char *path, const std::string_view *pieces, size_t count)
{
    Pieces p{pieces, count};
    return output_write(path, write_pieces, &p);
}
