// zintrova-map at the edges of what it reads and writes: outputs that are not
// plain files, and traceroute hops printed over several lines.
#include "tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const char *const example_text = "10.0.0.1 a\n10.0.0.2 b\nlinks\n0 1\n";
const std::string example = Bytes().i32(2).i32(1).node(10, 0, 0, 1, "a").node(10, 0, 0, 2, "b").link(0, 1).s;

TEST(MapToolOutput, APipeOrDeviceIsWrittenThroughNotReplaced)
{
    const std::string dir = make_temp_dir();
    ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0600), 0);
    // Opened for reading first, without waiting, so the tool's open does not block.
    const int reader = open((dir + "/pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "build -o pipe", example_text);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::string got(1024, '\0');
    const ssize_t length = read(reader, got.data(), got.size());
    close(reader);
    EXPECT_EQ(got.substr(0, size_t(std::max<ssize_t>(length, 0))), example);
    EXPECT_TRUE(fs::is_fifo(dir + "/pipe"));
    EXPECT_EQ(files_in(dir), std::set<std::string>{"pipe"}) << "nothing written beside it";
    // The machine's own devices are left out: a writer that broke would
    // replace them, and the pipe takes the same way.
}

TEST(MapToolOutput, ALinkHasItsTargetReplacedAndStaysALink)
{
    const std::string dir = make_temp_dir();
    fs::create_directory(dir + "/maps");
    write_file(dir + "/maps/web.dat", "old");
    fs::create_symlink("maps/web.dat", dir + "/web.dat");
    const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "build -o web.dat", example_text);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(dir + "/web.dat"));
    EXPECT_EQ(fs::read_symlink(dir + "/web.dat"), "maps/web.dat");
    EXPECT_EQ(read_file(dir + "/maps/web.dat"), example);
    EXPECT_EQ(files_in(dir + "/maps"), std::set<std::string>{"web.dat"}) << "no temporary file left";
}

TEST(MapToolTraceroute, AnswersOnTheLinesAfterAHopBelongToIt)
{
    // Hop 2 answered from three routers, two of them on lines of their own.
    const std::string dir = make_temp_dir();
    write_file(dir + "/trace.txt", "traceroute to 192.0.2.9 (192.0.2.9), 30 hops max, 60 byte packets\n"
                                   " 1  10.0.0.1  0.512 ms  0.401 ms  0.388 ms\n"
                                   " 2  198.51.100.1 (198.51.100.1)  5.104 ms\n"
                                   "    r2.example.net (198.51.100.2)  5.310 ms\n"
                                   "    198.51.100.3  5.402 ms\n"
                                   " 3  192.0.2.9  9.812 ms  9.702 ms  9.913 ms\n");
    ASSERT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "traceroute trace.txt").exit_code, 0);
    EXPECT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "dump").out, "# web.dat: 5 hosts, 6 links\n"
                                                               "hosts\n"
                                                               "10.0.0.1 10.0.0.1\n"
                                                               "198.51.100.1 198.51.100.1\n"
                                                               "198.51.100.2 r2.example.net\n"
                                                               "198.51.100.3 198.51.100.3\n"
                                                               "192.0.2.9 192.0.2.9\n"
                                                               "links\n"
                                                               "0 1\n"
                                                               "0 2\n"
                                                               "0 3\n"
                                                               "1 4\n"
                                                               "2 4\n"
                                                               "3 4\n");
}

// Text that is not what the command reads: one line with what is wrong and
// where, status 1, and the map already there left as it was.
TEST(MapToolText, BadTextIsOneLineAndLeavesTheMapAlone)
{
    using namespace std::string_literals;
    const struct {
        const char *command;
        std::string input, message;
    } cases[] = {
        {"traceroute", "  99999999999999999999.|-- 10.0.0.2  0.0%  10\n",
         "zintrova-map: standard input: no traceroute or mtr output in it\n"},
        {"traceroute", " 1  na\0me (10.0.0.3)  1 ms\n"s, "zintrova-map: standard input:1: a NUL byte\n"},
        {"traceroute", "3 apples\n", "zintrova-map: traceroute: no IPv4 hop in standard input\n"},
        {"traceroute", "traceroute to x (2001:db8::9), 30 hops max\n 1  2001:db8::1  1 ms\n",
         "zintrova-map: traceroute: no IPv4 hop in standard input\n"},
        {"build", "10.0.0.1 a\n10.0.0.2 b\0c\n"s, "zintrova-map: standard input:2: a name cannot hold a 0 byte\n"},
    };
    for (const auto &c : cases)
        expect_refused_leaving_map(make_temp_dir(), ZINTROVA_MAP_TOOL, c.command, c.input, 1, c.message);
}

// LF, CRLF and a lone CR each end a line.
TEST(MapToolText, EveryLineEndEndsALine)
{
    for (const char *end : {"\n", "\r\n", "\r"}) {
        const std::string dir = make_temp_dir();
        const std::string text = "10.0.0.1 a"s + end + "10.0.0.2 b" + end + "links" + end + "0 1" + end;
        ASSERT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "build", text).exit_code, 0);
        EXPECT_EQ(read_file(dir + "/web.dat"), example) << "line ends of " << std::strlen(end) << " bytes";
        const std::string trace = "traceroute to 10.0.0.2 (10.0.0.2), 30 hops max"s + end + " 1  10.0.0.1  1 ms" + end +
                                  " 2  10.0.0.2  2 ms" + end;
        ASSERT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "traceroute -o t.dat", trace).exit_code, 0);
        EXPECT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "dump t.dat").out,
                  "# t.dat: 2 hosts, 1 links\nhosts\n10.0.0.1 10.0.0.1\n10.0.0.2 10.0.0.2\nlinks\n0 1\n");
    }
}

// Hops named without an address are left out with one warning a trace, their
// neighbours linked; tracert's "name [address]" is read as traceroute's.
TEST(MapToolText, HopsWithoutAnAddressAreSaidAndTracertIsRead)
{
    const struct {
        const char *input, *warning, *dump;
    } cases[] = {
        {"Start: 2026-12-22T10:00:00+0000\nHOST: box  Loss%   Snt\n  1.|-- gw.example  0.0%  10\n"
         "  2.|-- 198.51.100.1  0.0%  10\n  3.|-- core.example  0.0%  10\n  4.|-- ???  100.0  10\n"
         "  5.|-- 192.0.2.9  0.0%  10\n",
         "zintrova-map: traceroute: standard input: hops named with no address, left out and their neighbours "
         "linked: 1 (gw.example), 3 (core.example) (mtr gives addresses with -n or -b)\n",
         "# web.dat: 2 hosts, 1 links\nhosts\n198.51.100.1 198.51.100.1\n192.0.2.9 192.0.2.9\nlinks\n0 1\n"},
        {"Tracing route to x [192.0.2.9]\n  1    <1 ms    <1 ms    <1 ms  router.local [192.168.1.1]\n"
         "  2     5 ms     4 ms     5 ms  192.0.2.9\n",
         "", "# web.dat: 2 hosts, 1 links\nhosts\n192.168.1.1 router.local\n192.0.2.9 192.0.2.9\nlinks\n0 1\n"},
    };
    for (const auto &c : cases) {
        const std::string dir = make_temp_dir();
        const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "traceroute", c.input);
        EXPECT_EQ(run.exit_code, 0) << c.input;
        EXPECT_EQ(run.err, c.warning) << c.input;
        EXPECT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "dump").out, c.dump) << c.input;
    }
}

} // namespace
