// zintrova-map's importers of other tools' output: each fixture of the shapes
// the tool writes becomes the map it holds, and bad input is one line, a
// failure, and no file.
#include "tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using namespace std::string_literals;

// What dump prints of the map in `dir`, less its first line (a comment of
// the counts, which the tests of dump pin).
std::string dump_hosts_and_links(const std::string &dir)
{
    // Only standard output is kept and the exit code is dropped, so a dump that fails shows up in
    // the caller as a text that does not match.
    const std::string dump = run_program(dir, ZINTROVA_MAP_TOOL, "dump").out;
    // When there is no newline, find gives npos and adding 1 wraps to 0, so the text comes back
    // whole. When the only newline is the last byte, the start equals the size, which substr
    // accepts, and the result is empty.
    return dump.substr(std::min(dump.size(), dump.find('\n') + 1));
}

const char masscan_list[] = "#masscan\n"
                            "open tcp 80 192.0.2.1 1700000000\n"
                            "open tcp 443 192.0.2.1 1700000000\n"
                            "banner tcp 80 192.0.2.1 1700000001 http Server: test\r\n"
                            "open udp 53 198.51.100.7 1700000002\n"
                            "# end\n";
const char masscan_json[] =
    "[\n"
    "{   \"ip\": \"192.0.2.5\",   \"timestamp\": \"1700000000\", \"ports\": [ {\"port\": 80, \"proto\": \"tcp\", "
    "\"status\": \"open\", \"reason\": \"syn-ack\", \"ttl\": 64} ] },\n"
    "{   \"ip\": \"192.0.2.6\",   \"timestamp\": \"1700000000\", \"ports\": [ {\"port\": 22, \"proto\": \"tcp\", "
    "\"status\": \"open\"}, {\"port\": 23, \"proto\": \"tcp\", \"status\": \"open\"} ] },\n"
    "{   \"ip\": \"192.0.2.5\",   \"timestamp\": \"1700000001\", \"ports\": [ {\"port\": 8080, \"proto\": \"tcp\", "
    "\"status\": \"open\"} ] },\n"
    "{finished: 1}\n"
    "]\n";

// Ports and banners reach only the summary; the map holds the bare addresses, without links. Each
// fixture is imported twice, by file name and through standard input, and both ways must give the
// same map.
TEST(MapImport, MasscanListAndJsonGiveTheirHosts)
{
    // The dump is compared whole here, with the count line that dump_hosts_and_links would cut
    // off. The two summaries also pin the wording of counts: "1 banner" against "0 banners".
    const struct {
        const char *input, *dump, *summary;
    } cases[] = {
        {masscan_list, "# web.dat: 2 hosts, 0 links\nhosts\n192.0.2.1\n198.51.100.7\nlinks\n",
         "zintrova-map: masscan: 2 hosts, 0 links; 3 open ports and 1 banner counted, not kept as hosts\n"},
        {masscan_json, "# web.dat: 2 hosts, 0 links\nhosts\n192.0.2.5\n192.0.2.6\nlinks\n",
         "zintrova-map: masscan: 2 hosts, 0 links; 4 open ports and 0 banners counted, not kept as hosts\n"},
    };
    for (const auto &c : cases) {
        const std::string dir = make_temp_dir();
        write_file(dir + "/scan.txt", c.input);
        const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "masscan scan.txt");
        EXPECT_EQ(run.exit_code, 0) << c.input;
        // The summary is expected on standard error even though the run succeeds.
        EXPECT_EQ(run.err, c.summary);
        EXPECT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "check").exit_code, 0);
        EXPECT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "dump").out, c.dump);
        // The same from standard input.
        const std::string other = make_temp_dir();
        // A fresh directory, so that the web.dat compared below can only come from this run and
        // not from the import by file name.
        EXPECT_EQ(run_program(other, ZINTROVA_MAP_TOOL, "masscan", c.input).exit_code, 0);
        EXPECT_EQ(read_file(other + "/web.dat"), read_file(dir + "/web.dat"));
    }
}

// Exit code 1 stands for input that cannot be used and 2 for a command line that is refused. Line
// numbers in the messages count from 1.
TEST(MapImport, BadScansAreOneLineAndWriteNothing)
{
    const Refusal cases[] = {
        {"masscan", "hello\n", "zintrova-map: standard input:1: not a line of masscan's -oL or -oJ output\n", 1},
        {"masscan", "open tcp 80 192.0.2.1 1\nopen tcp 99999999 192.0.2.2 1\n",
         "zintrova-map: standard input:2: not a line of masscan's -oL or -oJ output\n", 1},
        {"masscan", "{ \"ip\": \"192.0.2.300\", \"ports\": [] },\n",
         "zintrova-map: standard input:1: not a line of masscan's -oL or -oJ output\n", 1},
        {"masscan", "open tcp 80 192.0.2.1 1\n\0\n"s,
         "zintrova-map: standard input:2: not a line of masscan's -oL or -oJ output\n", 1},
        {"masscan", "#masscan\n# end\n", "zintrova-map: masscan: no host in standard input\n", 1},
        {"masscan missing.txt", "", "zintrova-map: cannot open missing.txt: No such file or directory\n", 1},
        {"masscan - -", "", "zintrova-map: masscan: standard input can be read only once\n", 2},
    };
    expect_refusals(ZINTROVA_MAP_TOOL, cases);
}

// Lists with values and CSV files, as heat-map tools read them.
TEST(MapImport, ListsWithValuesAndCsvFiles)
{
    const char values[] = "# counts\n10.0.0.1 5\n10.0.0.2\t2.5\r\n10.0.0.1 1\n";
    const char csv[] = "ip,host,count\n10.0.0.1,\"gw, main\",3\n\"10.0.0.2\",\"say \"\"hi\"\"\",4\nbad,x,1\n10.0.0.1,dup,2\n";
    // The same list gives 3 hosts as it stands and 2 with --merge, yet the sum stays 8.5, as a
    // merged line still adds its value. In the CSV case the merged host keeps its first name, "gw,
    // main", and "dup" is dropped. The skipped line and the merged one are counted separately.
    const struct {
        const char *args, *input, *dump, *summary;
    } cases[] = {
        {"build --values list.txt", values, "# web.dat: 3 hosts, 0 links\nhosts\n10.0.0.1\n10.0.0.2\n10.0.0.1\nlinks\n",
         "zintrova-map: build: 3 hosts, 0 links; values sum to 8.5\n"},
        {"build --values --merge list.txt", values, "# web.dat: 2 hosts, 0 links\nhosts\n10.0.0.1\n10.0.0.2\nlinks\n",
         "zintrova-map: build: 2 hosts, 0 links; values sum to 8.5; 1 repeated address merged\n"},
        {"build --column ip --name-column host --skip-bad --merge list.txt", csv,
         "# web.dat: 2 hosts, 0 links\nhosts\n10.0.0.1 gw, main\n10.0.0.2 say \"hi\"\nlinks\n",
         "zintrova-map: build: 2 hosts, 0 links; 1 repeated address merged; 1 line skipped, the first at line 4: "
         "not a dotted IPv4 address in the address column\n"},
    };
    for (const auto &c : cases) {
        const std::string dir = make_temp_dir();
        write_file(dir + "/list.txt", c.input);
        const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, c.args);
        EXPECT_EQ(run.exit_code, 0) << c.args;
        EXPECT_EQ(run.err, c.summary) << c.args;
        EXPECT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "check").exit_code, 0) << c.args;
        EXPECT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "dump").out, c.dump) << c.args;
    }
}

// Faults in the list end with code 1 and name the line; options that do not go together end with
// code 2 and name the options, whatever the input holds.
TEST(MapImport, BadListsAreOneLineAndWriteNothing)
{
    const Refusal cases[] = {
        {"build --values", "10.0.0.1 5\n10.0.0.2 lots\n", "zintrova-map: standard input:2: the value is not a number\n", 1},
        {"build --values", "10.0.0.1 nan\n", "zintrova-map: standard input:1: the value is not a number\n", 1},
        {"build --values", "10.0.0.1\n", "zintrova-map: standard input:1: a line holds an address and a value\n", 1},
        {"build --values", "10.0.0.999 1\n", "zintrova-map: standard input:1: not a dotted IPv4 address\n", 1},
        {"build --values", "10.0.0.1 1\n\0\n"s, "zintrova-map: standard input:2: a NUL byte\n", 1},
        {"build --column ip", "ip\n\"10.0.0.1\n",
         "zintrova-map: standard input:2: a quoted field is not closed, or has bytes after its quote\n", 1},
        {"build --column ip", "addr,name\n10.0.0.1,a\n", "zintrova-map: standard input:1: the header names no column 'ip'; its columns: 'addr', 'name'\n", 1},
        {"build --column ip", "name,ip\nx\n", "zintrova-map: standard input:2: the line has no field in the address column\n", 1},
        {"build --merge", "10.0.0.1\n",
         "zintrova-map: build: --merge, --skip-bad and --name-column go with --values or --column\n", 2},
        {"build --values --column ip", "", "zintrova-map: build: --values and --column are two forms: give one\n", 2},
        {"build --name-column n --values", "", "zintrova-map: build: --name-column needs --column\n", 2},
    };
    expect_refusals(ZINTROVA_MAP_TOOL, cases);
}

// nmap -oX: hosts up and down, several hostnames, an IPv6-only host, and
// --traceroute hops with and without names, the last hop the target.
const char nmap_xml[] = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE nmaprun>
<nmaprun scanner="nmap" args="nmap -oX - --traceroute 192.0.2.0/29" start="1700000000" version="7.93">
<host starttime="1700000001" endtime="1700000002"><status state="up" reason="echo-reply" reason_ttl="61"/>
<address addr="192.0.2.1" addrtype="ipv4"/>
<address addr="00:11:22:33:44:55" addrtype="mac" vendor="Example"/>
<hostnames>
<hostname name="web.example.net" type="user"/>
<hostname name="www.example.net" type="PTR"/>
</hostnames>
<ports><port protocol="tcp" portid="80"><state state="open" reason="syn-ack" reason_ttl="61"/></port></ports>
<trace port="80" proto="tcp">
<hop ttl="1" ipaddr="10.0.0.1" rtt="0.50" host="gw.example.net"/>
<hop ttl="2" ipaddr="198.51.100.1" rtt="5.10"/>
<hop ttl="3" ipaddr="192.0.2.1" rtt="9.80" host="www.example.net"/>
</trace>
</host>
<host><status state="down" reason="no-response" reason_ttl="0"/>
<address addr="192.0.2.2" addrtype="ipv4"/>
</host>
<host><status state="up" reason="echo-reply" reason_ttl="61"/>
<address addr="192.0.2.3" addrtype="ipv4"/>
<hostnames></hostnames>
<trace port="80" proto="tcp">
<hop ttl="1" ipaddr="10.0.0.1" rtt="0.40" host="gw.example.net"/>
<hop ttl="2" ipaddr="198.51.100.1" rtt="5.00"/>
</trace>
</host>
<host><status state="up" reason="echo-reply"/>
<address addr="2001:db8::1" addrtype="ipv6"/>
</host>
<runstats><finished time="1700000010" elapsed="10"/><hosts up="3" down="1" total="4"/></runstats>
</nmaprun>
)xml";

// The map has the two targets that are up with an IPv4 address, and the two routers on the way to
// them. The host that is down and the IPv6-only host are left out but counted in the summary, so
// its "2 hosts up" differs from the 3 in the fixture's own runstats.
TEST(MapImport, NmapXmlGivesTheHostsUpAndTheirRoutes)
{
    const std::string dir = make_temp_dir();
    write_file(dir + "/scan.xml", nmap_xml);
    const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "nmap scan.xml");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "zintrova-map: nmap: 4 hosts, 3 links from 2 hosts up; left out: 1 down, 1 without an IPv4 "
                       "address\n");
    EXPECT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "check").exit_code, 0);
    // The links are indexes into the hosts above them, from 0. The first route is 1, 2, 0: its
    // last hop is the target itself, which keeps its first hostname, web.example.net, and not the
    // hop's www name. The second route stops at host 2, so its target, 3, is linked to that last
    // hop. Both routes pass from 1 to 2, and that link is kept once.
    EXPECT_EQ(dump_hosts_and_links(dir), "hosts\n192.0.2.1 web.example.net\n10.0.0.1 gw.example.net\n"
                                         "198.51.100.1\n192.0.2.3\nlinks\n1 2\n2 0\n2 3\n");
    // Counts of one read as one.
    const std::string one = make_temp_dir();
    // This document also has no XML declaration, no hostnames and no trace, so the host stands
    // alone with no links.
    const ProgramRun single = run_program(one, ZINTROVA_MAP_TOOL, "nmap",
                                          "<nmaprun><host><status state=\"up\"/><address addr=\"192.0.2.1\" "
                                          "addrtype=\"ipv4\"/></host></nmaprun>\n");
    EXPECT_EQ(single.exit_code, 0) << single.err;
    EXPECT_EQ(single.err, "zintrova-map: nmap: 1 host, 0 links from 1 host up; left out: 0 down, 0 without an IPv4 "
                          "address\n");
}

TEST(MapImport, BadNmapXmlIsOneLineAndWritesNothing)
{
    const Refusal cases[] = {
        {"nmap", "<nmaprun><host>\n<status state=\"up\"/></nmaprun>\n",
         "zintrova-map: nmap: standard input:2: mismatched tag\n", 1},
        {"nmap", "not xml\n", "zintrova-map: nmap: standard input:1: syntax error\n", 1},
        {"nmap", "<nmaprun><host><status state=\"down\"/><address addr=\"192.0.2.2\" addrtype=\"ipv4\"/></host></nmaprun>",
         "zintrova-map: nmap: no host up with an IPv4 address in standard input\n", 1},
        {"nmap", "<!DOCTYPE a [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                 "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                 "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
                 "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>\n<a>&h;</a>",
         "zintrova-map: nmap: standard input:2: limit on input amplification factor (from DTD and entities) breached\n", 1},
        {"nmap missing.xml", "", "zintrova-map: cannot open missing.xml: No such file or directory\n", 1},
        {"nmap a.xml b.xml", "", "zintrova-map: nmap: one XML file at most (see zintrova-map nmap --help)\n", 2},
    };
    expect_refusals(ZINTROVA_MAP_TOOL, cases);
}

// mtr --raw runs saved one after another, as a loop over targets saves them:
// each run's hops are linked to its own, never to another run's at the same
// position. mtr numbers its probes ("x" lines) upward from 33000 in each run
// and gives each address of a position once; older mtr prints no "x" lines.
TEST(MapImport, MtrRawRunsOneAfterAnotherAreToldApart)
{
    const char *two_targets = "hosts\n10.0.0.1 10.0.0.1\n198.51.100.1 198.51.100.1\n192.0.2.10 a.example.net\n"
                              "198.51.100.9 198.51.100.9\n203.0.113.20 203.0.113.20\nlinks\n0 1\n1 2\n0 3\n3 4\n";
    const struct {
        const char *what, *input, *dump;
    } cases[] = {
        {"probes numbered",
         "x 0 33000\nh 0 10.0.0.1\np 0 512 33000\nx 1 33001\nh 1 198.51.100.1\np 1 5104 33001\nx 2 33002\n"
         "h 2 192.0.2.10\nd 2 a.example.net\np 2 9812 33002\n"
         "x 0 33000\nh 0 10.0.0.1\np 0 498 33000\nx 1 33001\nh 1 198.51.100.9\nx 2 33002\nh 2 203.0.113.20\n",
         two_targets},
        {"older mtr, no probe lines",
         "h 0 10.0.0.1\nh 1 198.51.100.1\nh 2 192.0.2.10\nd 2 a.example.net\n"
         "h 0 10.0.0.1\nh 1 198.51.100.9\nh 2 203.0.113.20\n",
         two_targets},
        // One run of two rounds: hop 2 answers before hop 1, and the second
        // round finds another address for hop 1; both stay in the one run.
        {"one run, answers out of order",
         "x 0 33000\nh 0 10.0.0.1\nx 1 33001\nx 2 33002\nh 2 192.0.2.10\nh 1 198.51.100.1\n"
         "x 0 33003\nx 1 33004\nh 1 198.51.100.2\nx 2 33005\n",
         "hosts\n10.0.0.1 10.0.0.1\n198.51.100.1 198.51.100.1\n198.51.100.2 198.51.100.2\n192.0.2.10 192.0.2.10\n"
         "links\n0 1\n0 2\n1 3\n2 3\n"},
        // Its probe numbers go from 65535 back to 33000 in one run.
        {"probe numbers wrapping", "x 0 65535\nh 0 10.0.0.1\nx 1 33000\nh 1 198.51.100.1\n",
         "hosts\n10.0.0.1 10.0.0.1\n198.51.100.1 198.51.100.1\nlinks\n0 1\n"},
    };
    for (const auto &c : cases) {
        const std::string dir = make_temp_dir();
        write_file(dir + "/raw.txt", c.input);
        const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "traceroute raw.txt");
        EXPECT_EQ(run.exit_code, 0) << c.what << ": " << run.err;
        EXPECT_EQ(dump_hosts_and_links(dir), c.dump) << c.what;
    }
}

// A hop of N addresses after one of M makes max(N, M) links, each address
// paired with the one at its place in the other hop or that hop's last, not
// N x M; one address is still linked to each of its neighbour hop's.
TEST(MapImport, TracerouteHopsOfManyAddressesMakeLinksLinearInThem)
{
    // The first two hops pair up by place for 3 links, and the single target is linked to the 3
    // addresses before it: 6 links among 7 hosts, where linking all with all would make 9 + 3 =
    // 12.
    const std::string three_by_three = "traceroute to 192.0.2.9 (192.0.2.9), 30 hops max, 60 byte packets\n"
                                       " 1  10.0.0.1  1 ms 10.0.0.2  1 ms 10.0.0.3  1 ms\n"
                                       " 2  198.51.100.1  2 ms 198.51.100.2  2 ms 198.51.100.3  2 ms\n"
                                       " 3  192.0.2.9  3 ms\n";
    // Hops of a thousand addresses each, on lines of their own.
    std::string wide = "traceroute to 192.0.2.9 (192.0.2.9), 30 hops max, 60 byte packets\n 1  10.0.0.1  1 ms\n";
    // Hops 2 and 3 get 1000 addresses each: one on the numbered line, and 999 on lines without a
    // number, which belong to the hop above them.
    for (int hop = 2; hop <= 3; ++hop) {
        wide += " " + std::to_string(hop) + "  10." + std::to_string(hop) + ".0.0  1 ms\n";
        // Splitting i into i / 256 and i % 256 keeps the octets in range and the addresses
        // distinct; the last, 999, gives 3.231.
        for (int i = 1; i < 1000; ++i)
            wide += "    10." + std::to_string(hop) + "." + std::to_string(i / 256) + "." + std::to_string(i % 256) +
                    "  1 ms\n";
    }
    // A closing hop of one address makes the links 1000 + 1000 + 1000 = 3000 among 1 + 1000 + 1000
    // + 1 = 2002 hosts. Linking all with all would make 1,002,000.
    wide += " 4  192.0.2.9  3 ms\n";
    const struct {
        const char *what;
        std::string input, check;
    } cases[] = {
        {"3 after 3, then 1", three_by_three, "web.dat: sound: 7 hosts, 6 links\n"},
        {"1, 1000, 1000, 1", wide, "web.dat: sound: 2002 hosts, 3000 links\n"},
    };
    for (const auto &c : cases) {
        const std::string dir = make_temp_dir();
        write_file(dir + "/trace.txt", c.input);
        const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "traceroute trace.txt");
        EXPECT_EQ(run.exit_code, 0) << c.what << ": " << run.err;
        EXPECT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "check").out, c.check) << c.what;
    }
    // The counts above do not show which addresses were paired, so the small trace is imported
    // again and its links are compared one by one.
    const std::string dir = make_temp_dir();
    write_file(dir + "/trace.txt", three_by_three);
    // An assertion that ends the test, since without a map the dump below would say nothing about
    // the links.
    ASSERT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "traceroute trace.txt").exit_code, 0);
    // Links 0 3, 1 4 and 2 5 join addresses at the same place in their hops. The last three all
    // end at host 6, the one address of the last hop.
    EXPECT_EQ(dump_hosts_and_links(dir), "hosts\n10.0.0.1 10.0.0.1\n10.0.0.2 10.0.0.2\n10.0.0.3 10.0.0.3\n"
                                         "198.51.100.1 198.51.100.1\n198.51.100.2 198.51.100.2\n"
                                         "198.51.100.3 198.51.100.3\n192.0.2.9 192.0.2.9\n"
                                         "links\n0 3\n1 4\n2 5\n3 6\n4 6\n5 6\n");
}

// A single token of nmap input (a tag with its attributes, a comment) longer
// than 16 MiB is refused with what it is and where it starts; one a little
// shorter is read, at a cost linear in it.
TEST(MapImport, NmapTokensBeyondTheBoundAreRefused)
{
    // A good host follows the long token, so a refusal can only be due to the length and not to a
    // map without hosts.
    const std::string host = "<host><status state=\"up\"/><address addr=\"192.0.2.1\" addrtype=\"ipv4\"/></host>";
    const size_t bound = size_t(16) << 20;
    const struct {
        const char *what;
        std::string input, message;
    } cases[] = {
        {"attribute", "<nmaprun>\n<nmaprun args=\"" + std::string(bound, 'a') + "\">" + host + "</nmaprun>",
         "zintrova-map: nmap: standard input: an attribute value longer than 16 MiB at line 2; nmap writes none so "
         "long\n"},
        {"comment", "<nmaprun>\n\n<!--" + std::string(bound, ' ') + "-->" + host + "</nmaprun>",
         "zintrova-map: nmap: standard input: a comment longer than 16 MiB at line 3; nmap writes none so long\n"},
        {"attribute within the bound",
         "<nmaprun args=\"" + std::string(bound - 100, 'a') + "\">" + host + "</nmaprun>",
         "zintrova-map: nmap: 1 host, 0 links from 1 host up; left out: 0 down, 0 without an IPv4 address\n"},
    };
    for (const auto &c : cases) {
        const std::string dir = make_temp_dir();
        // An earlier map is put in place first, so that a refused import can be seen to leave it
        // as it was.
        write_file(dir + "/web.dat", "old");
        const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "nmap", c.input);
        // The expected outcome is taken from the message: only the two refusals contain "longer
        // than". Changing that wording in the table would also change which exit code is expected.
        const bool refused = c.message.find("longer than") != std::string::npos;
        EXPECT_EQ(run.exit_code, refused ? 1 : 0) << c.what;
        EXPECT_EQ(run.err, c.message) << c.what;
        // This checks both ways: a refused import must leave "old" in the file, and an accepted
        // one must have replaced it.
        EXPECT_EQ(read_file(dir + "/web.dat") == "old", refused) << c.what;
    }
}

} // namespace
