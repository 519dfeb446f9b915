// The one file writer, on every kind of name it may be given: what ends up
// where, what it says, and that nothing else in the folder changes.
#include "runtime/runtime.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Gives the whole file as bytes. A path that cannot be opened gives an empty string, the same as
// an empty file, so the checks compare with a text that is not empty. On a FIFO it waits for a
// writer and returns once the writing end is closed.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const std::string &path, const std::string &text, mode_t mode = 0644)
{
    // The unnamed stream is closed at the end of this statement, so the bytes are in the file
    // before chmod runs. That lets a mode such as 0444 be given to a file just written, and chmod
    // sets the exact bits whatever the umask.
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

// The entries of one folder, not of its subfolders. Hidden names are included, so a leftover
// temporary that begins with a dot shows up. A set makes the comparison independent of the order
// readdir gives. A folder that cannot be opened gives an empty set.
std::set<std::string> names(const std::string &folder)
{
    std::set<std::string> found;
    if (DIR *dir = opendir(folder.c_str())) {
        while (const dirent *entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                found.insert(entry->d_name);
        closedir(dir);
    }
    return found;
}

bool kind_is(const std::string &path, mode_t kind)
{
    struct stat status;
    // lstat does not follow a link, so a link to a file is S_IFLNK here and not S_IFREG; that is
    // how the tests tell a kept link from one replaced by a file. A missing name gives false.
    return lstat(path.c_str(), &status) == 0 && (status.st_mode & S_IFMT) == kind;
}

// A writer callback that puts four bytes in the stream and then reports failure. The table expects
// output_write to turn this into EIO and to leave the old file as it was.
bool fail_after_some(std::FILE *file, void *)
{
    std::fputs("half", file);
    return false;
}

// One row of the table below: `before` prepares an empty folder, the write goes to `name`, and
// `error` is the errno expected from it. `after` runs whether the write was to succeed or fail.
struct Case {
    const char *what;
    bool needs_root;
    std::function<void(const std::string &dir)> before;
    const char *name;      // written, within the folder
    bool fail_in_writer;   // the writer gives up halfway
    int error;             // 0: written
    std::function<void(const std::string &dir)> after; // the checks beyond the folder's names
};

TEST(Output, EachKindOfNameEndsAsItShould)
{
    // Making device nodes takes root, so those rows are skipped for other users. The remaining
    // rows run for both and expect the same end, the EACCES for the 0444 file included, although
    // permission bits alone do not stop root.
    const bool root = geteuid() == 0;
    const Case cases[] = {
        {"a new name", false, [](const std::string &) {}, "out", false, 0,
         [](const std::string &d) { EXPECT_EQ(slurp(d + "/out"), "new"); }},
        {"a file, its permissions kept", false, [](const std::string &d) { put(d + "/out", "old", 0640); }, "out",
         false, 0,
         [](const std::string &d) {
             EXPECT_EQ(slurp(d + "/out"), "new");
             struct stat status;
             ASSERT_EQ(stat((d + "/out").c_str(), &status), 0);
             // The mask drops the file type and keeps the permission and set-ID bits. 0640 differs
             // from the 0644 that a new file gets under the common umask of 022, so a replacement
             // made with default permissions would show.
             EXPECT_EQ(status.st_mode & 07777, 0640u);
         }},
        {"a link to a file: the file replaced, the link kept", false,
         [](const std::string &d) {
             // The link text is relative, so it resolves from the folder that holds the link:
             // `out` leads to `target` beside it, whatever the current directory of the test.
             put(d + "/target", "old");
             ASSERT_EQ(symlink("target", (d + "/out").c_str()), 0);
         },
         "out", false, 0,
         [](const std::string &d) {
             EXPECT_TRUE(kind_is(d + "/out", S_IFLNK));
             EXPECT_EQ(slurp(d + "/target"), "new");
         }},
        {"a link to nothing yet: its target made", false,
         [](const std::string &d) { ASSERT_EQ(symlink("made", (d + "/out").c_str()), 0); }, "out", false, 0,
         [](const std::string &d) {
             EXPECT_TRUE(kind_is(d + "/out", S_IFLNK));
             EXPECT_EQ(slurp(d + "/made"), "new");
         }},
        {"a user's out.part left alone", false, [](const std::string &d) { put(d + "/out.part", "mine"); }, "out",
         false, 0,
         [](const std::string &d) {
             EXPECT_EQ(slurp(d + "/out"), "new");
             EXPECT_EQ(slurp(d + "/out.part"), "mine");
         }},
        {"a file nobody may write", false, [](const std::string &d) { put(d + "/out", "old", 0444); }, "out", false,
         EACCES, [](const std::string &d) { EXPECT_EQ(slurp(d + "/out"), "old"); }},
        {"a folder", false, [](const std::string &d) { ASSERT_EQ(mkdir((d + "/out").c_str(), 0755), 0); }, "out",
         false, EISDIR, [](const std::string &d) { EXPECT_TRUE(kind_is(d + "/out", S_IFDIR)); }},
        {"a folder that does not exist", false, [](const std::string &) {}, "none/out", false, ENOENT,
         [](const std::string &) {}},
        {"a writer that gives up: the old file stays", false, [](const std::string &d) { put(d + "/out", "old"); },
         "out", true, EIO, [](const std::string &d) { EXPECT_EQ(slurp(d + "/out"), "old"); }},
        {"a null device: written through, still a device", true,
         [](const std::string &d) { ASSERT_EQ(mknod((d + "/out").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); },
         "out", false, 0, [](const std::string &d) { EXPECT_TRUE(kind_is(d + "/out", S_IFCHR)); }},
        {"a full device: the failure said, still a device", true,
         [](const std::string &d) { ASSERT_EQ(mknod((d + "/out").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0); },
         "out", false, ENOSPC, [](const std::string &d) { EXPECT_TRUE(kind_is(d + "/out", S_IFCHR)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && !root)
            continue;
        const std::string dir = make_temp_dir();
        c.before(dir);
        // Taken after `before` has run, so the names it prepared count as already there and only
        // the effect of the write is compared.
        const std::set<std::string> before = names(dir);
        const std::string path = dir + "/" + c.name;
        const std::string_view piece = "new";
        // Cleared so that an error left by an earlier call cannot pass for the one expected from
        // the write.
        errno = 0;
        const bool ok = c.fail_in_writer ? output_write(path.c_str(), fail_after_some, nullptr)
                                         : output_write_bytes(path.c_str(), &piece, 1);
        EXPECT_EQ(ok, c.error == 0);
        if (c.error) {
            EXPECT_EQ(errno, c.error) << std::strerror(errno);
        }
        c.after(dir);
        // Only a successful write may add names. Inserting `out` changes nothing when the row had
        // already made it. The dangling link is the one row that also gains `made`, and it is
        // found by the words "nothing yet" in its description, so that text must stay in step with
        // the search.
        std::set<std::string> expected = before;
        if (c.error == 0 && std::string(c.name) == "out")
            expected.insert("out");
        if (c.error == 0 && std::string(c.what).find("nothing yet") != std::string::npos)
            expected.insert("made");
        EXPECT_EQ(names(dir), expected) << "no temporary file is left, nothing else changes";
    }
}

// A FIFO is written through to whoever reads it, and stays a FIFO.
TEST(Output, AFifoIsWrittenThroughInPlace)
{
    const std::string dir = make_temp_dir(), path = dir + "/pipe";
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    std::string got;
    // Opening a FIFO normally blocks until the other side is opened too, so reader and writer need
    // separate threads. `got` has no lock: it may be looked at only after the join.
    std::thread reader([&] { got = slurp(path); });
    // Two pieces, to show that they arrive in order, joined with nothing between them.
    const std::string_view pieces[] = {"first ", "second"};
    EXPECT_TRUE(output_write_bytes(path.c_str(), pieces, 2));
    reader.join();
    EXPECT_EQ(got, "first second");
    EXPECT_TRUE(kind_is(path, S_IFIFO));
    EXPECT_EQ(names(dir), std::set<std::string>{"pipe"});
}

// What a descriptor was open on and how to read back what reached it.
struct Opened {
    int fd = -1;    // the one written through
    int other = -1; // the far end of a pipe, socket or terminal
    std::string file;
    // Filled only for the file opened for appending, to compare the file behind the path with the
    // one opened before the write.
    ino_t inode = 0;
};

// Reads the far end until it is closed, or (a terminal, never closed) until
// nothing more comes.
std::string drain(int fd, bool until_closed)
{
    std::string got;
    char block[256];
    for (;;) {
        if (!until_closed) {
            pollfd ready{fd, POLLIN, 0};
            // The first byte may take up to 10 seconds, for a slow machine. Once something has
            // come, 20 milliseconds of silence count as the end, since an open terminal gives no
            // end of file.
            if (poll(&ready, 1, got.empty() ? 10000 : 20) <= 0)
                break;
        }
        const ssize_t n = read(fd, block, sizeof block);
        // Zero is the end of file and a negative value an error; both end the reading and keep
        // what has come so far.
        if (n <= 0)
            break;
        got.append(block, size_t(n));
    }
    return got;
}

// Moving by 0 from the current place reports the offset without changing it.
off_t offset_of(int fd) { return lseek(fd, 0, SEEK_CUR); }

ino_t inode_of(int fd)
{
    struct stat status;
    return fstat(fd, &status) == 0 ? status.st_ino : 0;
}

// One kind of thing a descriptor can be open on. `expected` is compared with the text `arrived`
// returns, which for two of the file kinds also carries the offset left behind, as in "old new at
// 7".
struct DescriptorKind {
    const char *what;
    // False where this machine has none (a terminal).
    std::function<bool(const std::string &dir, Opened *o)> open;
    // What arrived, closing what open made.
    std::function<std::string(Opened *o)> arrived;
    const char *expected;
};

// One way to spell a descriptor as a path. The name is built by a function because the number is
// known only after the descriptor is open, and one form has to make a link in the folder first.
struct DescriptorName {
    const char *what;
    int onto; // the descriptor the open one is moved to first, or -1
    std::function<std::string(const std::string &dir, int fd)> name;
};

// The descriptor's own open file gets the bytes, at its offset, with its
// O_APPEND; nothing is made or renamed anywhere.
TEST(Output, ADescriptorIsWrittenThroughAsItIs)
{
    // The writing end is closed before draining: drain reads until the end of file, which comes
    // only when no descriptor for that end is left open.
    const auto far_end = [](Opened *o) {
        close(o->fd);
        std::string got = drain(o->other, true);
        close(o->other);
        return got;
    };
    const DescriptorKind kinds[] = {
        {"a pipe",
         [](const std::string &, Opened *o) {
             int ends[2];
             if (pipe(ends) != 0)
                 return false;
             o->fd = ends[1];
             o->other = ends[0];
             return true;
         },
         far_end, "new"},
        {"a socket",
         [](const std::string &, Opened *o) {
             int ends[2];
             if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
                 return false;
             o->fd = ends[0];
             o->other = ends[1];
             return true;
         },
         far_end, "new"},
        {"a terminal",
         [](const std::string &, Opened *o) {
             // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
             // process. The far side must be granted and unlocked before its name can be opened.
             o->other = posix_openpt(O_RDWR | O_NOCTTY);
             if (o->other < 0 || grantpt(o->other) != 0 || unlockpt(o->other) != 0) {
                 if (o->other >= 0)
                     close(o->other);
                 return false;
             }
             // Raw, so that the line discipline hands the bytes on as they are.
             o->fd = open(ptsname(o->other), O_RDWR | O_NOCTTY);
             termios raw;
             if (o->fd >= 0 && tcgetattr(o->fd, &raw) == 0) {
                 cfmakeraw(&raw);
                 if (tcsetattr(o->fd, TCSANOW, &raw) == 0)
                     return true;
             }
             if (o->fd >= 0)
                 close(o->fd);
             close(o->other);
             return false;
         },
         [](Opened *o) {
             // Read while the terminal is still open, so no end of file will come and drain has to
             // stop on its timeout instead.
             std::string got = drain(o->other, false);
             close(o->fd);
             close(o->other);
             return got;
         },
         "new"},
        {"a file opened for appending",
         [](const std::string &dir, Opened *o) {
             o->file = dir + "/log";
             put(o->file, "old ");
             o->fd = open(o->file.c_str(), O_WRONLY | O_APPEND);
             o->inode = inode_of(o->fd);
             return o->fd >= 0;
         },
         [](Opened *o) {
             EXPECT_EQ(inode_of(o->fd), o->inode);
             // With O_APPEND each write goes to the end first: 4 bytes of "old " and 3 of "new"
             // leave the offset at 7. The offset belongs to the open file, so 7 on this descriptor
             // shows that the bytes went through it; opening the path afresh would have left this
             // one at 0.
             const off_t at = offset_of(o->fd);
             close(o->fd);
             struct stat status;
             EXPECT_EQ(stat(o->file.c_str(), &status), 0);
             EXPECT_EQ(status.st_ino, o->inode) << "the file is the one opened, not a new one";
             return slurp(o->file) + " at " + std::to_string(at);
         },
         "old new at 7"},
        {"a file open at an offset",
         [](const std::string &dir, Opened *o) {
             o->file = dir + "/digits";
             put(o->file, "0123456789");
             o->fd = open(o->file.c_str(), O_WRONLY);
             // Starting at 4, "new" covers the digits 4, 5 and 6 and leaves the offset at 7:
             // "0123new789". A truncated file would lose the tail, and a write from the start
             // would give "new3456789".
             return o->fd >= 0 && lseek(o->fd, 4, SEEK_SET) == 4;
         },
         [](Opened *o) {
             const off_t at = offset_of(o->fd);
             close(o->fd);
             return slurp(o->file) + " at " + std::to_string(at);
         },
         "0123new789 at 7"},
        {"a deleted file",
         [](const std::string &dir, Opened *o) {
             // Opened for reading as well, because once the name is unlinked this descriptor is
             // the only way back to the bytes.
             o->fd = open((dir + "/gone.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
             return o->fd >= 0 && unlink((dir + "/gone.bin").c_str()) == 0;
         },
         [](Opened *o) {
             char got[16] = {};
             // pread names its own position, so it reads from the start although the write has
             // left the offset after the last byte.
             const ssize_t n = pread(o->fd, got, sizeof got, 0);
             close(o->fd);
             return std::string(got, n > 0 ? size_t(n) : 0);
         },
         "new"},
    };
    const DescriptorName forms[] = {
        {"/dev/fd/N", -1, [](const std::string &, int fd) { return "/dev/fd/" + std::to_string(fd); }},
        {"/proc/self/fd/N", -1, [](const std::string &, int fd) { return "/proc/self/fd/" + std::to_string(fd); }},
        {"/proc/PID/fd/N", -1,
         [](const std::string &, int fd) {
             return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
         }},
        {"/dev/stdout", 1, [](const std::string &, int) { return std::string("/dev/stdout"); }},
        {"/dev/stderr", 2, [](const std::string &, int) { return std::string("/dev/stderr"); }},
        {"a link of one's own to /dev/fd/N", -1,
         [](const std::string &dir, int fd) {
             const std::string link = dir + "/out";
             EXPECT_EQ(symlink(("/dev/fd/" + std::to_string(fd)).c_str(), link.c_str()), 0);
             return link;
         }},
    };
    // Each of the 6 kinds is written through each of the 6 spellings, with a fresh folder and a
    // fresh descriptor every time, since `arrived` closes what `open` made.
    for (const DescriptorKind &kind : kinds)
        for (const DescriptorName &form : forms) {
            SCOPED_TRACE(std::string(kind.what) + " named " + form.what);
            const std::string dir = make_temp_dir();
            Opened o;
            if (!kind.open(dir, &o)) {
                // Only a terminal may be missing on the machine; any other kind that fails to open
                // fails the test.
                ASSERT_STREQ(kind.what, "a terminal") << std::strerror(errno);
                continue;
            }
            const int fd = form.onto >= 0 ? form.onto : o.fd;
            const std::string name = form.name(dir, fd);
            // Taken after form.name, which may have put its own link `out` in the folder.
            const std::set<std::string> before = names(dir);
            const std::string_view piece = "new";
            // Empties the stdio buffers before descriptor 1 or 2 is pointed elsewhere; otherwise
            // the test's own pending output could end up among the bytes being checked.
            std::fflush(nullptr);
            const int saved = form.onto >= 0 ? dup(form.onto) : -1;
            if (form.onto >= 0)
                dup2(o.fd, form.onto);
            errno = 0;
            const bool ok = output_write_bytes(name.c_str(), &piece, 1);
            // Kept at once, because the dup2 and close below may change errno before the message
            // is made.
            const int error = errno;
            if (form.onto >= 0) {
                // Put back before the first expectation, so that failure messages reach the real
                // output. It also drops the extra copy of the writing end, without which drain
                // would wait for an end of file that does not come.
                dup2(saved, form.onto);
                close(saved);
            }
            EXPECT_TRUE(ok) << std::strerror(error);
            EXPECT_EQ(kind.arrived(&o), kind.expected);
            EXPECT_EQ(names(dir), before) << "nothing made, nothing renamed";
        }
}

// Refused with the system's word, and nothing made in its place.
TEST(Output, ADescriptorNotOpenForWritingIsRefused)
{
    const std::string dir = make_temp_dir();
    put(dir + "/in", "kept");
    const int closed = open("/dev/null", O_RDONLY);
    ASSERT_GE(closed, 0);
    close(closed);
    const int reading = open((dir + "/in").c_str(), O_RDONLY);
    // A folder can be opened for reading only, yet the row below expects EISDIR and not the EBADF
    // of a plain file opened for reading.
    const int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(reading, 0);
    ASSERT_GE(folder, 0);
    const struct {
        const char *what;
        int fd;
        int error;
    } cases[] = {
        {"not open", closed, EBADF},
        {"open for reading only", reading, EBADF},
        {"open on a folder", folder, EISDIR},
    };
    for (const auto &c : cases)
        for (const std::string &form : {std::string("/dev/fd/"), std::string("/proc/self/fd/")}) {
            SCOPED_TRACE(std::string(c.what) + " as " + form);
            const std::string name = form + std::to_string(c.fd);
            const std::string_view piece = "new";
            errno = 0;
            EXPECT_FALSE(output_write_bytes(name.c_str(), &piece, 1));
            EXPECT_EQ(errno, c.error) << std::strerror(errno);
            EXPECT_EQ(names(dir), std::set<std::string>{"in"});
            EXPECT_EQ(slurp(dir + "/in"), "kept");
        }
    close(reading);
    close(folder);
}

// Root replacing another user's file gives it back to that user, with its
// permissions (set-user-ID included, which a change of owner would clear).
TEST(Output, AReplacedFileKeepsItsOwnerAndGroup)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    // The rows change both ids, then only the user, then only the group. The last two add the
    // set-user-ID bit (04000) and the set-group-ID bit (02000) to see that these survive the
    // replacement.
    const struct {
        uid_t uid;
        gid_t gid;
        mode_t mode;
    } cases[] = {{4321, 4322, 0640}, {4321, 0, 04755}, {0, 4322, 02775}};
    for (const auto &c : cases) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%o", unsigned(c.mode));
        SCOPED_TRACE(std::to_string(c.uid) + ":" + std::to_string(c.gid) + " mode " + mode);
        const std::string dir = make_temp_dir(), path = dir + "/out";
        put(path, "old");
        ASSERT_EQ(chown(path.c_str(), c.uid, c.gid), 0);
        // After the chown, not before it: a change of owner can clear the set-ID bits, and the row
        // would then start without the mode it names.
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        const std::string_view piece = "new";
        EXPECT_TRUE(output_write_bytes(path.c_str(), &piece, 1)) << std::strerror(errno);
        struct stat status;
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(slurp(path), "new");
        EXPECT_EQ(status.st_uid, c.uid);
        EXPECT_EQ(status.st_gid, c.gid);
        EXPECT_EQ(status.st_mode & 07777, c.mode);
        EXPECT_EQ(names(dir), std::set<std::string>{"out"});
    }
}

// Checks the form of UTF-8: each lead byte must be followed by as many continuation bytes as it
// announces. That is enough to notice a name cut in the middle of a character; it does not look at
// which character the bytes stand for.
bool valid_utf8(const std::string &s)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char lead = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte give the count: 0xC3 is 110xxxxx, so one byte follows. 9
        // marks a byte that cannot begin a character, such as a stray continuation byte.
        const size_t more = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : 9;
        // The last byte needed is at i + more and must lie inside the string. A lone 0xC3 at the
        // end of a name gives i + 1 == size and is refused.
        if (more == 9 || i + more >= s.size())
            return false;
        for (size_t k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += 1 + more;
    }
    return true;
}

// What the folder held while the bytes were being written.
struct Watch {
    std::string dir;
    std::set<std::string> during;
};

// Runs as the writer callback, at the moment when the temporary should exist, and notes the
// folder's names for the test to inspect afterwards.
bool put_and_watch(std::FILE *file, void *context)
{
    Watch &watch = *static_cast<Watch *>(context);
    watch.during = names(watch.dir);
    return std::fputs("new", file) >= 0;
}

// A name as long as the folder allows still gets a temporary of its own
// beside it: hidden, within the limit, whole UTF-8 characters.
TEST(Output, NamesNearTheLengthLimitAreWritten)
{
    // Two names of 255 bytes, 127 characters of 2 bytes and one x. With the x last the characters
    // begin at even offsets, with the x first at odd ones, so a cut at any byte inside the
    // accented part splits a character in one of the two.
    std::string e_acute_first, e_acute_last = "x";
    for (int i = 0; i < 127; ++i) {
        e_acute_first += "\xC3\xA9";
        e_acute_last += "\xC3\xA9";
    }
    e_acute_first += "x";
    // 255 bytes is the usual limit for one name. These lengths leave 10, 5 and 0 bytes to spare,
    // so a temporary made by simply adding to the name would soon be too long.
    const std::string names_tried[] = {std::string(245, 'n'), std::string(250, 'n'), std::string(255, 'n'),
                                       e_acute_first, e_acute_last};
    for (const std::string &name : names_tried)
        for (const bool replacing : {false, true}) {
            SCOPED_TRACE(std::to_string(name.size()) + " bytes from '" + name.substr(0, 2) + "'" +
                         (replacing ? ", replacing a file" : ", a new name"));
            const std::string dir = make_temp_dir(), path = dir + "/" + name;
            if (replacing)
                put(path, "old", 0600);
            const std::set<std::string> before = names(dir);
            Watch watch{dir, {}};
            EXPECT_TRUE(output_write(path.c_str(), put_and_watch, &watch)) << std::strerror(errno);
            EXPECT_EQ(slurp(path), "new");
            EXPECT_EQ(names(dir), std::set<std::string>{name});
            std::set<std::string> temporaries;
            for (const std::string &seen : watch.during)
                if (!before.count(seen))
                    temporaries.insert(seen);
            // Exactly one name is new during the write. A target that appeared early would make it
            // two, and a target written directly would be that one name and fail the check for a
            // leading dot.
            ASSERT_EQ(temporaries.size(), 1u);
            const std::string temporary = *temporaries.begin();
            EXPECT_EQ(temporary[0], '.');
            EXPECT_LE(temporary.size(), 255u);
            EXPECT_TRUE(valid_utf8(temporary)) << temporary;
            if (replacing) {
                struct stat status;
                ASSERT_EQ(stat(path.c_str(), &status), 0);
                EXPECT_EQ(status.st_mode & 07777, 0600u);
            }
        }
}

struct Stop {
    std::string dir;
    int signal;
};

// Half the bytes, then the signal, as a user's Ctrl-C or a kill would come.
bool put_half_then_stop(std::FILE *file, void *context)
{
    const Stop &stop = *static_cast<const Stop *>(context);
    std::fputs("half", file);
    // Pushes the half out of the stdio buffer, so that the temporary really holds bytes when the
    // signal comes.
    std::fflush(file);
    if (names(stop.dir).size() != 2)
        _exit(3); // the temporary should be there beside "out"
    // Sent by the process to itself with the signal unblocked, so it is delivered before kill
    // returns. The return below is reached only if the signal did not end the process.
    kill(getpid(), stop.signal);
    return true;
}

// The process still ends of the signal, and the folder is as it was.
TEST(Output, AStopSignalRemovesTheTemporary)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string dir = make_temp_dir(), path = dir + "/out";
        put(path, "old");
        // Without this, output still buffered would be copied into the child by fork and could be
        // written twice.
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A child inherits ignored and blocked signals from whatever started the tests. Both
            // are undone here, because an ignored or blocked signal would not end the process and
            // the test would prove nothing.
            std::signal(signal, SIG_DFL);
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, signal);
            sigprocmask(SIG_UNBLOCK, &set, nullptr);
            Stop stop{dir, signal};
            output_write(path.c_str(), put_half_then_stop, &stop);
            _exit(4); // the signal did not end it
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The parent wants death by the signal, not an ordinary exit. On failure the status tells
        // the cases apart: 3 means that the folder did not hold two names during the write, 4 that
        // the process outlived the signal.
        EXPECT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), signal);
        }
        EXPECT_EQ(names(dir), std::set<std::string>{"out"});
        EXPECT_EQ(slurp(path), "old");
    }
}

// The type a signal handler may set while the main code reads it. All rows share it, so each sets
// it back to 0 before its write.
volatile sig_atomic_t handled = 0;
void own_handler(int) { handled = 1; }

// `handler` is what the program has set before the write, and must be in place again after it.
struct Disposition {
    int signal;
    void (*handler)(int);
    void (*during)(int); // what the signal does while the bytes are written; null: anything but the default
};

bool put_and_look(std::FILE *file, void *context)
{
    const Disposition &d = *static_cast<const Disposition *>(context);
    struct sigaction now;
    // With no new action given, this only reads the present one.
    sigaction(d.signal, nullptr, &now);
    if (d.during) {
        EXPECT_EQ(now.sa_handler, d.during);
        // raise returns after the handler has run, so `handled` is already set when the write goes
        // on. Rows with the default action skip this, since there the signal would end the test
        // process.
        raise(d.signal); // the program's own choice holds: ignored, or its handler runs
    } else {
        EXPECT_NE(now.sa_handler, SIG_DFL) << "caught, to remove the temporary";
    }
    return std::fputs("new", file) >= 0;
}

// The handlers are there only during the write, and only where the signal
// would have ended the process: a program's own handling stays its own.
TEST(Output, AProgramsOwnSignalHandlingStays)
{
    const Disposition cases[] = {
        {SIGINT, SIG_DFL, nullptr}, {SIGTERM, SIG_DFL, nullptr}, {SIGHUP, SIG_DFL, nullptr},
        {SIGINT, SIG_IGN, SIG_IGN}, {SIGHUP, SIG_IGN, SIG_IGN},  {SIGTERM, own_handler, own_handler},
    };
    for (const Disposition &c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.handler == SIG_DFL ? " default" : c.handler == SIG_IGN ? " ignored" : " handled"));
        struct sigaction set {}, was;
        set.sa_handler = c.handler;
        sigemptyset(&set.sa_mask);
        ASSERT_EQ(sigaction(c.signal, &set, &was), 0);
        handled = 0;
        const std::string dir = make_temp_dir(), path = dir + "/out";
        // A copy, because the context is passed as a plain void pointer and the table is const.
        Disposition look = c;
        EXPECT_TRUE(output_write(path.c_str(), put_and_look, &look));
        struct sigaction after;
        // One call does both: it gives the test process back its former handling and stores in
        // `after` what the write had left in place.
        sigaction(c.signal, &was, &after);
        EXPECT_EQ(after.sa_handler, c.handler) << "restored after the write";
        EXPECT_EQ(slurp(path), "new");
        EXPECT_EQ(handled, c.handler == own_handler ? 1 : 0);
        EXPECT_EQ(names(dir), std::set<std::string>{"out"});
    }
}

// The real programs, as a user runs them: into a pipe, appended to a file.
TEST(Output, ToolsAndCapturesGoThroughPipesAndAppends)
{
    const std::string dir = make_temp_dir();
    put(dir + "/hosts.txt", "10.0.0.1 a\n10.0.0.2 b\n");
    const std::string map = std::string("'") + ZINTROVA_MAP_TOOL + "'";
    const std::string viewer = std::string("ZINTROVA_PLATFORM=headless ZINTROVA_SCRIPT=script.txt '") + ZINTROVA_BIN + "'";
    // The reference bytes come from ordinary runs that write to named files; every case below must
    // deliver exactly the same bytes by another way.
    ASSERT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "build -o web.dat hosts.txt").exit_code, 0);
    ASSERT_EQ(run_viewer(dir, "capture 1 frame.png\nkeydown 1 Q\n").exit_code, 0);
    const std::string frame = slurp(dir + "/frame.png"), built = slurp(dir + "/web.dat");
    ASSERT_FALSE(frame.empty());
    ASSERT_FALSE(built.empty());
    // Cleared away, so that each case starts with just the three names the last check lists.
    std::remove((dir + "/frame.png").c_str());
    std::remove((dir + "/output.txt").c_str());
    write_file(dir + "/script.txt", "capture 1 /dev/stdout\nkeydown 1 Q\n");
    // The status is written to a file from inside the braces, since the exit status of a pipeline
    // is that of its last command, here cat. The appending rows start with "old" in the file, to
    // show that what was there is neither truncated nor overwritten.
    const struct {
        const char *what;
        std::string command; // its status goes to the file "status"
        std::string expected;
    } cases[] = {
        {"a map into a pipe", "{ " + map + " build -o /dev/stdout hosts.txt; echo $? > status; } | cat > got", built},
        {"a map appended", "echo old > got; " + map + " build -o /dev/stdout hosts.txt >> got; echo $? > status",
         "old\n" + built},
        {"a map through /dev/fd/3", map + " build -o /dev/fd/3 hosts.txt 3>&1 | cat > got; echo 0 > status", built},
        {"a capture into a pipe", "{ " + viewer + "; echo $? > status; } | cat > got", frame},
        {"a capture appended", "echo old > got; " + viewer + " >> got; echo $? > status", "old\n" + frame},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The scripts use names relative to the folder, hence the cd. The parentheses send the
        // error output of the whole command to one file.
        const std::string command = "cd '" + dir + "' && (" + c.command + ") 2> err";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        EXPECT_EQ(slurp(dir + "/status"), "0\n");
        EXPECT_EQ(slurp(dir + "/err").find("write"), std::string::npos) << slurp(dir + "/err");
        // Compared inside EXPECT_TRUE, so that a mismatch does not print a whole image or map as
        // text.
        EXPECT_TRUE(slurp(dir + "/got") == c.expected) << "the bytes differ";
        for (const char *file : {"/status", "/err", "/got"})
            std::remove((dir + file).c_str());
        EXPECT_EQ(names(dir), (std::set<std::string>{"hosts.txt", "script.txt", "web.dat"}));
    }
}

} // namespace
