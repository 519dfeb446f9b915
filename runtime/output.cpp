// The one file writer: output_write puts a whole file beside its target and
// renames it over, so that a failed or stopped write leaves the old file as
// it was; names of the process's own descriptors, devices and FIFOs are
// written in place. Shared by every tool and capture.
#include "runtime/runtime.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Descriptor N of this process when the name is one of the kernel's names
// for it (/dev/fd/N, /proc/self/fd/N, /proc/<pid>/fd/N, by any spelling of
// the folder); -1 otherwise. Opening such a name would give a new open file
// (offset 0, no O_APPEND) and reading it as a link gives "pipe:[N]" or a
// "(deleted)" name, so the descriptor itself is what must be written.
static int own_descriptor(const std::string &name)
{
    const size_t slash = name.rfind('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base.empty() || base.size() > 10 || base.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const long long n = std::strtoll(base.c_str(), nullptr, 10);
    if (n > INT_MAX)
        return -1;
    const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash);
    const std::string own = "/proc/" + std::to_string(getpid());
    // Spelt out, /dev/fd/N is the descriptor even where /proc is not mounted.
    if (folder == "/dev/fd" || folder == "/proc/self/fd" || folder == "/proc/thread-self/fd" || folder == own + "/fd")
        return static_cast<int>(n);
    char *real = realpath(folder.c_str(), nullptr);
    if (!real)
        return -1;
    const std::string resolved = real;
    std::free(real);
    if (resolved == own + "/fd")
        return static_cast<int>(n);
    // A thread's table, /proc/<pid>/task/<tid>/fd, is the process's own.
    const std::string task = own + "/task/";
    if (resolved.size() > task.size() + 3 && resolved.compare(0, task.size(), task) == 0 &&
        resolved.compare(resolved.size() - 3, 3, "/fd") == 0 &&
        resolved.substr(task.size(), resolved.size() - 3 - task.size()).find_first_not_of("0123456789") ==
            std::string::npos)
        return static_cast<int>(n);
    return -1;
}

// Where a path's chain of symbolic links ends: *descriptor when it reaches
// one of this process's descriptors, else -1 and *target the name it ends at
// (the last link's target included where it does not exist yet; the path
// itself where it is no link). False with errno set for a loop or an
// unreadable link.
static bool link_target(const char *path, std::string *target, int *descriptor)
{
    *target = path;
    for (int hops = 0; hops < 40; ++hops) {
        *descriptor = own_descriptor(*target);
        if (*descriptor >= 0)
            return true;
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

// Through a duplicate, which shares the open file: the bytes go where the
// descriptor's own offset and O_APPEND put them, and its owner sees the
// offset moved on, as after any write of its own.
static bool write_descriptor(int n, bool (*write)(std::FILE *, void *), void *context)
{
    const int flags = fcntl(n, F_GETFL);
    if (flags < 0)
        return false;
    struct stat status;
    if (fstat(n, &status) == 0 && S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // fdopen would say EINVAL; the system's word for it is EBADF.
    if ((flags & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return false;
    }
    const int fd = fcntl(n, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return false;
    errno = write_file(fd, write, context);
    return errno == 0;
}

// The temporary file being written, for output_abandon and the stop
// handler; changed only while the stop signals are blocked, so a handler
// never sees a name half set or one this process did not create.
static char writing[PATH_MAX + 64];

void output_abandon()
{
    if (writing[0])
        unlink(writing);
    writing[0] = 0;
}

// The signals that end a process by default when a user stops it.
static const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int stop_count = sizeof stop_signals / sizeof stop_signals[0];

// What each stop signal did before a write, and whether ours replaced it.
struct Stops {
    struct sigaction before[stop_count];
    bool caught[stop_count];
};

// Only calls safe in a handler: the temporary goes, then the signal ends
// the process as it would have (it is delivered again on return, when it is
// no longer blocked), so the parent sees the signal, not a status.
static void stop_handler(int number)
{
    output_abandon();
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(number, &plain, nullptr);
    raise(number);
}

static void stops_mask(sigset_t *set)
{
    sigemptyset(set);
    for (int number : stop_signals)
        sigaddset(set, number);
}

// Catches each stop signal that would end the process outright; one the
// program ignores or handles itself is left to it.
static void stops_catch(Stops *stops)
{
    for (int i = 0; i < stop_count; ++i) {
        stops->caught[i] = false;
        if (sigaction(stop_signals[i], nullptr, &stops->before[i]) != 0)
            continue;
        if ((stops->before[i].sa_flags & SA_SIGINFO) != 0 || stops->before[i].sa_handler != SIG_DFL)
            continue;
        struct sigaction ours {};
        ours.sa_handler = stop_handler;
        stops_mask(&ours.sa_mask);
        stops->caught[i] = sigaction(stop_signals[i], &ours, nullptr) == 0;
    }
}

static void stops_release(Stops *stops)
{
    for (int i = 0; i < stop_count; ++i)
        if (stops->caught[i])
            sigaction(stop_signals[i], &stops->before[i], nullptr);
}

static void stops_block(sigset_t *before)
{
    sigset_t set;
    stops_mask(&set);
    pthread_sigmask(SIG_BLOCK, &set, before);
}

static void stops_unblock(const sigset_t *before) { pthread_sigmask(SIG_SETMASK, before, nullptr); }

// ".NAME.PID-N.part", NAME cut short where the whole would pass the
// folder's limit on a name (at the start of a UTF-8 character, for file
// systems that hold names to it).
static std::string temporary_name(const std::string &base, int attempt, size_t limit)
{
    const std::string tail = "." + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".part";
    size_t keep = base.size();
    if (1 + keep + tail.size() > limit) {
        keep = limit > 1 + tail.size() ? limit - 1 - tail.size() : 0;
        while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80)
            --keep;
    }
    return "." + base.substr(0, keep) + tail;
}

// Gives the new file the owner and group of the one it replaces, or the
// group alone, as far as the process may (root any; others a group of
// their own); where it may not, the file is the user's, as a new one is.
static void keep_owner(int fd, const struct stat &old)
{
    struct stat made;
    if (fstat(fd, &made) != 0 || (made.st_uid == old.st_uid && made.st_gid == old.st_gid))
        return;
    if (fchown(fd, old.st_uid, old.st_gid) == 0 || made.st_gid == old.st_gid)
        return;
    [[maybe_unused]] const int given = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
}

// Writes beside the target and renames over it; on failure removes what it
// made. The stop signals are blocked while the record of the temporary and
// the file itself disagree (just made, just renamed).
static bool replace_file(const std::string &target, const struct stat *status, bool exists,
                         bool (*write)(std::FILE *, void *), void *context)
{
    // A name of its own beside the target (so that the rename stays on one
    // file system), never one that exists: a user's X.part is left alone.
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    const long name_max = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    const size_t limit = name_max > 0 ? static_cast<size_t>(name_max) : NAME_MAX;
    std::string temporary;
    int fd = -1;
    sigset_t mask;
    for (int attempt = 0; fd < 0 && attempt < 1000; ++attempt) {
        temporary = folder + temporary_name(base, attempt, limit);
        if (temporary.size() >= sizeof writing) {
            errno = ENAMETOOLONG;
            return false;
        }
        stops_block(&mask);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        const int error = errno;
        if (fd >= 0)
            std::memcpy(writing, temporary.c_str(), temporary.size() + 1);
        stops_unblock(&mask);
        if (fd < 0 && error != EEXIST) {
            errno = error;
            return false;
        }
    }
    if (fd < 0) {
        errno = EEXIST;
        return false;
    }
    int error = 0;
    if (exists) {
        // Owner first: a change of owner clears set-user-ID.
        keep_owner(fd, *status);
        if (fchmod(fd, status->st_mode & 07777) != 0)
            error = errno;
    }
    if (error)
        close(fd);
    else
        error = write_file(fd, write, context);
    stops_block(&mask);
    bool ok = error == 0;
    if (ok && std::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok)
        unlink(temporary.c_str());
    writing[0] = 0;
    stops_unblock(&mask);
    errno = error;
    return ok;
}

bool output_write(const char *path, bool (*write)(std::FILE *file, void *context), void *context)
{
    std::string target;
    int descriptor = -1;
    if (!link_target(path, &target, &descriptor))
        return false;
    if (descriptor >= 0)
        return write_descriptor(descriptor, write, context);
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
    Stops stops;
    stops_catch(&stops);
    const bool ok = replace_file(target, &status, exists, write, context);
    const int error = errno;
    stops_release(&stops);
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
