// zintrova-map at the edges of what it reads and writes: outputs that are not
// plain files, input that comes in pieces, traceroute hops printed over
// several lines, and lists and scans as other programs write them.
#include "tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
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
    const Refusal cases[] = {
        {"traceroute", "  99999999999999999999.|-- 10.0.0.2  0.0%  10\n",
         "zintrova-map: standard input: no traceroute or mtr output in it\n"},
        {"traceroute", " 1  na\0me (10.0.0.3)  1 ms\n"s, "zintrova-map: standard input:1: a NUL byte\n"},
        {"traceroute", "3 apples\n", "zintrova-map: traceroute: no IPv4 hop in standard input\n"},
        {"traceroute", "traceroute to x (2001:db8::9), 30 hops max\n 1  2001:db8::1  1 ms\n",
         "zintrova-map: traceroute: no IPv4 hop in standard input\n"},
        {"build", "10.0.0.1 a\n10.0.0.2 b\0c\n"s, "zintrova-map: standard input:2: a name cannot hold a 0 byte\n"},
    };
    expect_refusals(ZINTROVA_MAP_TOOL, cases);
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
                  "# t.dat: 2 hosts, 1 link\nhosts\n10.0.0.1 10.0.0.1\n10.0.0.2 10.0.0.2\nlinks\n0 1\n");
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
         "# web.dat: 2 hosts, 1 link\nhosts\n198.51.100.1 198.51.100.1\n192.0.2.9 192.0.2.9\nlinks\n0 1\n"},
        {"Tracing route to x [192.0.2.9]\n  1    <1 ms    <1 ms    <1 ms  router.local [192.168.1.1]\n"
         "  2     5 ms     4 ms     5 ms  192.0.2.9\n",
         "", "# web.dat: 2 hosts, 1 link\nhosts\n192.168.1.1 router.local\n192.0.2.9 192.0.2.9\nlinks\n0 1\n"},
    };
    for (const auto &c : cases) {
        const std::string dir = make_temp_dir();
        const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "traceroute", c.input);
        EXPECT_EQ(run.exit_code, 0) << c.input;
        EXPECT_EQ(run.err, c.warning) << c.input;
        EXPECT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "dump").out, c.dump) << c.input;
    }
}

// What dump prints of dir/web.dat after its "hosts" line.
std::string dumped_hosts(const std::string &dir)
{
    const std::string dump = run_program(dir, ZINTROVA_MAP_TOOL, "dump").out;
    const size_t at = dump.find("\nhosts\n");
    return at == std::string::npos ? dump : dump.substr(at + 7);
}

// The lists of build --values and --column as spreadsheets and editors
// write them: a byte-order mark, headers in capitals, comments after a value,
// sums past a double's range; counts in the closing line in agreeing words.
TEST(MapToolLists, ListsAsSpreadsheetsAndEditorsWriteThem)
{
    const struct {
        const char *args, *input, *hosts, *summary;
    } cases[] = {
        {"build --column ip --name-column host", "\xEF\xBB\xBFip,host\r\n10.0.0.1,gw\r\n", "10.0.0.1 gw\n",
         "build: 1 host, 0 links"},
        {"build --column ip --name-column host", "IP,Host\n10.0.0.1,gw\n10.0.0.2,db\n", "10.0.0.1 gw\n10.0.0.2 db\n",
         "build: 2 hosts, 0 links"},
        {"build --values", "\xEF\xBB\xBF" "10.0.0.1 1\n", "10.0.0.1\n", "build: 1 host, 0 links; values sum to 1"},
        {"build --values", "# counts\n10.0.0.1 5 # the gateway\n10.0.0.2\t2.5\t#\n", "10.0.0.1\n10.0.0.2\n",
         "build: 2 hosts, 0 links; values sum to 7.5"},
        {"build --values", "10.0.0.1 1e308\n10.0.0.2 1e308\n10.0.0.3 -1e308\n", "10.0.0.1\n10.0.0.2\n10.0.0.3\n",
         "build: 3 hosts, 0 links; values sum to 1e+308"},
        {"build --values", "10.0.0.1 1e308\n10.0.0.2 1e308\n", "10.0.0.1\n10.0.0.2\n",
         "build: 2 hosts, 0 links; values sum to 2e+308"},
        {"build --values --merge --skip-bad", "10.0.0.1 1\n10.0.0.1 2\nbad\n", "10.0.0.1\n",
         "build: 1 host, 0 links; values sum to 3; 1 repeated address merged; 1 line skipped, the first at line 3: "
         "a line holds an address and a value"},
        // An empty header field is no column of names unless --name-column asks for one.
        {"build --column ip", "ip,,n\n10.0.0.1,x,y\n", "10.0.0.1\n", "build: 1 host, 0 links"},
    };
    for (const auto &c : cases) {
        const std::string dir = make_temp_dir();
        const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, c.args, c.input);
        EXPECT_EQ(run.exit_code, 0) << c.args << " " << c.input;
        EXPECT_EQ(run.err, "zintrova-map: "s + c.summary + "\n") << c.args << " " << c.input;
        EXPECT_EQ(dumped_hosts(dir), c.hosts + "links\n"s) << c.args << " " << c.input;
    }
}

// A list that gives no host is refused as the importers refuse a scan
// without one, and so is a header without the column asked for, which says
// what columns it has.
TEST(MapToolLists, AListThatGivesNoHostIsRefusedLeavingTheMap)
{
    const Refusal cases[] = {
        {"build --values", "", "zintrova-map: build: no host in standard input\n"},
        {"build --values", "# nothing yet\n", "zintrova-map: build: no host in standard input\n"},
        {"build --values --skip-bad", "not a list\nat all\n",
         "zintrova-map: build: no host in standard input; 2 lines skipped, the first at line 1: a line holds an "
         "address and a value\n"},
        {"build --column ip --skip-bad", "ip\n10.0.0.1;gw\n10.0.0.2;db\n",
         "zintrova-map: build: no host in standard input; 2 lines skipped, the first at line 2: not a dotted IPv4 "
         "address in the address column\n"},
        {"build --column ip", "ip,host\n", "zintrova-map: build: no host in standard input\n"},
        {"build --values", "10.0.0.1 5#c\n", "zintrova-map: standard input:1: the value is not a number\n"},
        {"build --column ip", "addr,Name\n10.0.0.1,a\n",
         "zintrova-map: standard input:1: the header names no column 'ip'; its columns: 'addr', 'Name'\n"},
        {"build --column ip", "ip;host\n",
         "zintrova-map: standard input:1: the header names no column 'ip'; its columns: 'ip;host'\n"},
        {"build --column ip", "a,b,c,d,e,f,g,\"a\tb\",i,j\n",
         "zintrova-map: standard input:1: the header names no column 'ip'; its columns: 'a', 'b', 'c', 'd', 'e', "
         "'f', 'g', 'a\\x09b' and 2 more\n"},
    };
    expect_refusals(ZINTROVA_MAP_TOOL, cases);
}

// A map given as its own text by mistake: every line skipped, and the map
// left whole rather than replaced by an empty one.
TEST(MapToolLists, AMapGivenAsItsOwnListIsLeftWhole)
{
    const std::string dir = make_temp_dir();
    ASSERT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "sample -o mine.dat --hosts 4000").exit_code, 0);
    const std::string map = read_file(dir + "/mine.dat");
    for (const char *args : {"build --values --skip-bad -o mine.dat mine.dat",
                             "build --column ip --skip-bad -o mine.dat mine.dat"}) {
        const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, args);
        EXPECT_EQ(run.exit_code, 1) << args;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.rfind("zintrova-map: ", 0), 0u) << run.err;
        EXPECT_TRUE(read_file(dir + "/mine.dat") == map) << args;
        EXPECT_EQ(files_in(dir), std::set<std::string>{"mine.dat"}) << args;
    }
}

// masscan -oJ as masscan 1.0 writes it ("}," ends each object) and as 1.3
// does (a "," on a line of its own before each object after the first).
TEST(MapToolMasscan, BothFormsOfItsJsonAreRead)
{
    const std::string object_1 = "{   \"ip\": \"192.0.2.5\",   \"timestamp\": \"1700000000\", \"ports\": [ {\"port\": 80, "
                                 "\"proto\": \"tcp\", \"status\": \"open\", \"reason\": \"syn-ack\", \"ttl\": 64} ] }";
    const std::string object_2 = "{   \"ip\": \"192.0.2.6\",   \"timestamp\": \"1700000001\", \"ports\": [ {\"port\": 22, "
                                 "\"proto\": \"tcp\", \"status\": \"open\", \"reason\": \"syn-ack\", \"ttl\": 52} ] }";
    const struct {
        std::string input, summary;
    } cases[] = {
        {"[\n" + object_1 + ",\n" + object_2 + ",\n{finished: 1}\n]\n", "2 hosts, 0 links; 2 open ports and 0 banners"},
        {"[\n" + object_1 + "\n,\n" + object_2 + "\n]\n", "2 hosts, 0 links; 2 open ports and 0 banners"},
        {"[\r\n" + object_1 + "\r\n,\r\n" + object_2 + "\r\n]\r\n", "2 hosts, 0 links; 2 open ports and 0 banners"},
        {"[\n" + object_1 + "\n]\n", "1 host, 0 links; 1 open port and 0 banners"},
    };
    for (const auto &c : cases) {
        const std::string dir = make_temp_dir();
        const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "masscan", c.input);
        EXPECT_EQ(run.exit_code, 0) << c.input << run.err;
        EXPECT_EQ(run.err, "zintrova-map: masscan: " + c.summary + " counted, not kept as hosts\n") << c.input;
        const std::string want = c.summary[0] == '1' ? "192.0.2.5\n" : "192.0.2.5\n192.0.2.6\n";
        EXPECT_EQ(dumped_hosts(dir), want + "links\n") << c.input;
    }
    const std::string dir = make_temp_dir();
    const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "masscan",
                                       "open tcp 80 192.0.2.1 1700000000\nbanner tcp 80 192.0.2.1 1700000001 http x\n");
    EXPECT_EQ(run.err, "zintrova-map: masscan: 1 host, 0 links; 1 open port and 1 banner counted, not kept as hosts\n");
}

// Writes `input` into the standard input of zintrova-map ARGS, run in `dir`,
// through a pipe in pieces of a few bytes and a few of a page, one write
// each; its exit status.
int run_map_tool_through_pipe(const std::string &dir, const std::string &args, const std::string &input)
{
    std::signal(SIGPIPE, SIG_IGN); // a tool that stops reading fails the comparison, not the test program
    const std::string command = "cd '" + dir + "' && '" + ZINTROVA_MAP_TOOL + "' " + args + " 2> /dev/null";
    FILE *pipe = popen(command.c_str(), "w");
    if (!pipe)
        return -1;
    std::setvbuf(pipe, nullptr, _IONBF, 0);
    const size_t sizes[] = {1, 2, 3, 5, 7, 11, 13, 4096};
    for (size_t at = 0, turn = 0; at < input.size(); ++turn) {
        const size_t n = std::min(sizes[turn % std::size(sizes)], input.size() - at);
        if (std::fwrite(input.data() + at, 1, n, pipe) != n)
            break;
        at += n;
    }
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Input from a pipe comes in reads of any size: lines cut anywhere (a CRLF
// across two reads, lines many reads long) give the map that the same bytes
// give from a file.
TEST(MapToolLineInput, APipeInPiecesGivesWhatTheFileGives)
{
    const char *const ends[] = {"\n", "\r\n", "\r"};
    std::string values = "# " + std::string(300000, 'x') + "\r\n10.0.0.1" + std::string(200000, ' ') + "5\r\n";
    std::string csv = "ip,name\r\n10.1.0.1,\"" + std::string(200000, 'n') + "\"\r";
    std::string scan = "#masscan\nbanner tcp 80 10.2.0.1 1700000001 http " + std::string(200000, 'b') + "\r\n";
    for (int i = 0; i < 3000; ++i) {
        const std::string address = "10." + std::to_string(i % 3) + "." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        values += address + " " + std::to_string(i) + ends[i % 3];
        csv += address + ",host " + std::to_string(i) + ends[i % 3];
        scan += "open tcp 80 " + address + " 1700000000" + ends[i % 3];
    }
    values += "10.0.9.9 1\r"; // a CR last of all
    const struct {
        const char *args;
        std::string input;
    } cases[] = {
        {"build --values", values},
        {"build --column ip --name-column name", csv},
        {"masscan", scan},
    };
    for (const auto &c : cases) {
        const std::string dir = make_temp_dir();
        write_file(dir + "/input.txt", c.input);
        ASSERT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, std::string(c.args) + " -o file.dat input.txt").exit_code, 0)
            << c.args;
        EXPECT_EQ(run_map_tool_through_pipe(dir, std::string(c.args) + " -o pipe.dat", c.input), 0) << c.args;
        const std::string from_file = read_file(dir + "/file.dat");
        EXPECT_GT(from_file.size(), 3000u * 5) << c.args;
        EXPECT_TRUE(read_file(dir + "/pipe.dat") == from_file) << c.args;
    }
}

// A folder named as a list is said to be one, as for every other input.
TEST(MapToolLineInput, AFolderIsRefusedWithTheSystemsReason)
{
    const std::string dir = make_temp_dir();
    fs::create_directory(dir + "/folder");
    const Refusal cases[] = {
        {"build --values folder", "", "zintrova-map: cannot read folder: Is a directory\n"},
        {"masscan folder", "", "zintrova-map: cannot read folder: Is a directory\n"},
    };
    expect_refusals(ZINTROVA_MAP_TOOL, cases, dir);
}

} // namespace
