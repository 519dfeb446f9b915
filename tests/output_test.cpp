// The one file writer, on every kind of name it may be given: what ends up
// where, what it says, and that nothing else in the folder changes.
#include "runtime/runtime.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace {

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const std::string &path, const std::string &text, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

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
    return lstat(path.c_str(), &status) == 0 && (status.st_mode & S_IFMT) == kind;
}

bool fail_after_some(std::FILE *file, void *)
{
    std::fputs("half", file);
    return false;
}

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
             EXPECT_EQ(status.st_mode & 07777, 0640u);
         }},
        {"a link to a file: the file replaced, the link kept", false,
         [](const std::string &d) {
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
        const std::set<std::string> before = names(dir);
        const std::string path = dir + "/" + c.name;
        const std::string_view piece = "new";
        errno = 0;
        const bool ok = c.fail_in_writer ? output_write(path.c_str(), fail_after_some, nullptr)
                                         : output_write_bytes(path.c_str(), &piece, 1);
        EXPECT_EQ(ok, c.error == 0);
        if (c.error) {
            EXPECT_EQ(errno, c.error) << std::strerror(errno);
        }
        c.after(dir);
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
    std::thread reader([&] { got = slurp(path); });
    const std::string_view pieces[] = {"first ", "second"};
    EXPECT_TRUE(output_write_bytes(path.c_str(), pieces, 2));
    reader.join();
    EXPECT_EQ(got, "first second");
    EXPECT_TRUE(kind_is(path, S_IFIFO));
    EXPECT_EQ(names(dir), std::set<std::string>{"pipe"});
}

} // namespace
