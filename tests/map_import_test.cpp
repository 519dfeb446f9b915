// zintrova-map's importers of other tools' output: each fixture of the shapes
// the tool writes becomes the map it holds, and bad input is one line, a
// failure, and no file.
#include "tests/support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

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

TEST(MapImport, MasscanListAndJsonGiveTheirHosts)
{
    const struct {
        const char *input, *dump, *summary;
    } cases[] = {
        {masscan_list, "# web.dat: 2 hosts, 0 links\nhosts\n192.0.2.1\n198.51.100.7\nlinks\n",
         "zintrova-map: masscan: 2 hosts, 0 links; 3 open ports and 1 banners counted, not kept as hosts\n"},
        {masscan_json, "# web.dat: 2 hosts, 0 links\nhosts\n192.0.2.5\n192.0.2.6\nlinks\n",
         "zintrova-map: masscan: 2 hosts, 0 links; 4 open ports and 0 banners counted, not kept as hosts\n"},
    };
    for (const auto &c : cases) {
        const std::string dir = make_temp_dir();
        write_file(dir + "/scan.txt", c.input);
        const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "masscan scan.txt");
        EXPECT_EQ(run.exit_code, 0) << c.input;
        EXPECT_EQ(run.err, c.summary);
        EXPECT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "check").exit_code, 0);
        EXPECT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "dump").out, c.dump);
        // The same from standard input.
        const std::string other = make_temp_dir();
        EXPECT_EQ(run_program(other, ZINTROVA_MAP_TOOL, "masscan", c.input).exit_code, 0);
        EXPECT_EQ(read_file(other + "/web.dat"), read_file(dir + "/web.dat"));
    }
}

TEST(MapImport, BadScansAreOneLineAndWriteNothing)
{
    const struct {
        const char *command;
        std::string input, message;
        int status;
    } cases[] = {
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
    for (const auto &c : cases)
        expect_refused_leaving_map(make_temp_dir(), ZINTROVA_MAP_TOOL, c.command, c.input, c.status, c.message);
}

// Lists with values and CSV files, as heat-map tools read them.
TEST(MapImport, ListsWithValuesAndCsvFiles)
{
    const char values[] = "# counts\n10.0.0.1 5\n10.0.0.2\t2.5\r\n10.0.0.1 1\n";
    const char csv[] = "ip,host,count\n10.0.0.1,\"gw, main\",3\n\"10.0.0.2\",\"say \"\"hi\"\"\",4\nbad,x,1\n10.0.0.1,dup,2\n";
    const struct {
        const char *args, *input, *dump, *summary;
    } cases[] = {
        {"build --values list.txt", values, "# web.dat: 3 hosts, 0 links\nhosts\n10.0.0.1\n10.0.0.2\n10.0.0.1\nlinks\n",
         "zintrova-map: build: 3 hosts, 0 links; values sum to 8.5\n"},
        {"build --values --merge list.txt", values, "# web.dat: 2 hosts, 0 links\nhosts\n10.0.0.1\n10.0.0.2\nlinks\n",
         "zintrova-map: build: 2 hosts, 0 links; values sum to 8.5; 1 repeated addresses merged\n"},
        {"build --column ip --name-column host --skip-bad --merge list.txt", csv,
         "# web.dat: 2 hosts, 0 links\nhosts\n10.0.0.1 gw, main\n10.0.0.2 say \"hi\"\nlinks\n",
         "zintrova-map: build: 2 hosts, 0 links; 1 repeated addresses merged; 1 lines skipped, the first at line 4: "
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

TEST(MapImport, BadListsAreOneLineAndWriteNothing)
{
    const struct {
        const char *args;
        std::string input, message;
        int status;
    } cases[] = {
        {"build --values", "10.0.0.1 5\n10.0.0.2 lots\n", "zintrova-map: standard input:2: the value is not a number\n", 1},
        {"build --values", "10.0.0.1 nan\n", "zintrova-map: standard input:1: the value is not a number\n", 1},
        {"build --values", "10.0.0.1\n", "zintrova-map: standard input:1: a line holds an address and a value\n", 1},
        {"build --values", "10.0.0.999 1\n", "zintrova-map: standard input:1: not a dotted IPv4 address\n", 1},
        {"build --values", "10.0.0.1 1\n\0\n"s, "zintrova-map: standard input:2: a NUL byte\n", 1},
        {"build --column ip", "ip\n\"10.0.0.1\n",
         "zintrova-map: standard input:2: a quoted field is not closed, or has bytes after its quote\n", 1},
        {"build --column ip", "addr,name\n10.0.0.1,a\n", "zintrova-map: standard input:1: the header names no column 'ip'\n", 1},
        {"build --column ip", "name,ip\nx\n", "zintrova-map: standard input:2: the line has no field in the address column\n", 1},
        {"build --merge", "10.0.0.1\n",
         "zintrova-map: build: --merge, --skip-bad and --name-column go with --values or --column\n", 2},
        {"build --values --column ip", "", "zintrova-map: build: --values and --column are two forms: give one\n", 2},
        {"build --name-column n --values", "", "zintrova-map: build: --name-column needs --column\n", 2},
    };
    for (const auto &c : cases)
        expect_refused_leaving_map(make_temp_dir(), ZINTROVA_MAP_TOOL, c.args, c.input, c.status, c.message);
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

TEST(MapImport, NmapXmlGivesTheHostsUpAndTheirRoutes)
{
    const std::string dir = make_temp_dir();
    write_file(dir + "/scan.xml", nmap_xml);
    const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "nmap scan.xml");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "zintrova-map: nmap: 4 hosts, 3 links from 2 hosts up; left out: 1 down, 1 without an IPv4 "
                       "address\n");
    EXPECT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "check").exit_code, 0);
    EXPECT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "dump").out,
              "# web.dat: 4 hosts, 3 links\nhosts\n192.0.2.1 web.example.net\n10.0.0.1 gw.example.net\n"
              "198.51.100.1\n192.0.2.3\nlinks\n1 2\n2 0\n2 3\n");
}

TEST(MapImport, BadNmapXmlIsOneLineAndWritesNothing)
{
    const struct {
        const char *args;
        std::string input, message;
        int status;
    } cases[] = {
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
    for (const auto &c : cases)
        expect_refused_leaving_map(make_temp_dir(), ZINTROVA_MAP_TOOL, c.args, c.input, c.status, c.message);
}

} // namespace
