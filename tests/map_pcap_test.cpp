// zintrova-map pcap on captures this test writes through libpcap's own dump
// routines (and one pcapng file put together by hand): the hosts, links and
// names each holds, what is left out, and bad or cut captures.
#include "tests/support.h"

#include <gtest/gtest.h>

#include <pcap/pcap.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes8 = std::vector<uint8_t>;

// The left side is taken by value and handed back, so a chain of temporaries grows one buffer,
// while a named left side such as shb keeps its own bytes.
Bytes8 operator+(Bytes8 a, const Bytes8 &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// High byte first, as network headers want it: 0x0800 gives 08 00. Bits above the low 16 are
// dropped.
Bytes8 be16(uint32_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }

// An IPv4 header (no options) before the payload; addresses as a.b.c.d.
Bytes8 ipv4(const Bytes8 &source, const Bytes8 &destination, uint8_t protocol, const Bytes8 &payload)
{
    // 0x45 is version 4 with a header of five 32-bit words, 20 bytes. The total length counts
    // header and payload, so an empty UDP datagram gives 20 + 8 = 28. The header checksum stays
    // zero, so these packets suit only a reader that does not verify it.
    return Bytes8{0x45, 0} + be16(uint32_t(20 + payload.size())) + Bytes8{0, 1, 0, 0, 64, protocol, 0, 0} + source +
           destination + payload;
}

Bytes8 udp(uint32_t source_port, uint32_t destination_port, const Bytes8 &payload)
{
    // The length field includes UDP's own 8 bytes, and a zero checksum means none was computed,
    // which IPv4 allows.
    return be16(source_port) + be16(destination_port) + be16(uint32_t(8 + payload.size())) + Bytes8{0, 0} + payload;
}

Bytes8 dns_name(const std::string &name)
{
    Bytes8 out;
    size_t at = 0;
    // Each pass writes one label as its length and then its bytes, and taking the smaller of npos
    // and the size lets the last label end at the end of the string. "b.example.net" becomes 1 b,
    // 7 example, 3 net and the closing 0. Labels must stay below 64 bytes, since the top two bits
    // of a length byte mark a pointer.
    while (at <= name.size()) {
        const size_t dot = std::min(name.find('.', at), name.size());
        out.push_back(uint8_t(dot - at));
        out.insert(out.end(), name.begin() + ptrdiff_t(at), name.begin() + ptrdiff_t(dot));
        at = dot + 1;
    }
    out.push_back(0);
    return out;
}

// A response for `name` with one A answer, the answer's name a pointer to the question's.
Bytes8 dns_answer(const std::string &name, const Bytes8 &address)
{
    // The DNS header is exactly 12 bytes, so the question's name starts at offset 12, and that is
    // where the answer's C0 0C points. Adding anything before the name would break the pointer.
    // The counts say one question and one answer.
    return Bytes8{0x12, 0x34, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0} + dns_name(name) + Bytes8{0, 1, 0, 1} +
           Bytes8{0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4} + address;
}

Bytes8 ethernet(uint32_t type, const Bytes8 &payload)
{
    return Bytes8{2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 2} + be16(type) + payload;
}

const Bytes8 host_a{10, 0, 0, 1}, host_b{10, 0, 0, 2}, host_c{192, 0, 2, 7};

void write_capture(const std::string &path, int link_type, const std::vector<Bytes8> &packets)
{
    // A dead handle captures nothing; it only supplies the link type and snapshot length that go
    // into the file's header.
    pcap_t *dead = pcap_open_dead(link_type, 65535);
    pcap_dumper_t *dumper = pcap_dump_open(dead, path.c_str());
    // A failed ASSERT returns from this helper alone, which is why it returns void; the calling
    // test carries on and fails at its own checks.
    ASSERT_NE(dumper, nullptr) << pcap_geterr(dead);
    for (const Bytes8 &packet : packets) {
        pcap_pkthdr header{};
        // Equal lengths record the packet as captured whole, even when its own bytes are too few
        // for its headers. The timestamp stays zero.
        header.caplen = header.len = bpf_u_int32(packet.size());
        // pcap_dump has the signature of a pcap_loop callback, hence the dumper passed as a u_char
        // pointer.
        pcap_dump(reinterpret_cast<u_char *>(dumper), &header, packet.data());
    }
    // Closing flushes the buffered packets, so it has to happen before the tool or a resize
    // touches the file.
    pcap_dump_close(dumper);
    pcap_close(dead);
}

// What dump prints of the map in `dir`, less its first line (a comment of
// the counts, which the tests of dump pin).
std::string dump_of(const std::string &dir)
{
    const std::string dump = run_program(dir, ZINTROVA_MAP_TOOL, "dump").out;
    // Without a newline, npos + 1 wraps to 0 and the whole output is returned, so an unexpected
    // message still shows up in the comparison.
    return dump.substr(std::min(dump.size(), dump.find('\n') + 1));
}

const char two_hosts[] = "hosts\n10.0.0.1\n10.0.0.2\nlinks\n0 1\n";

TEST(MapPcap, EthernetWithVlansDnsNamesAndWhatIsLeftOut)
{
    const std::string dir = make_temp_dir();
    const Bytes8 ipv6 = Bytes8{0x60, 0, 0, 0, 0, 0, 17, 64} + Bytes8(32, 0);
    // Next header 4 announces an IPv4 packet inside. It joins hosts already linked, so reading it
    // by mistake would change the counts below but not the dump.
    const Bytes8 ipv4_in_ipv6 = Bytes8{0x60, 0, 0, 0, 0, 20, 4, 64} + Bytes8(32, 0) + ipv4(host_a, host_b, 6, {});
    // Four IPv4 packets join two pairs: a and b in both directions, then a and c, first behind a
    // VLAN tag and then in a DNS response. Since the DNS packet alone would give the second link,
    // only the count of 4 shows that the tagged one was read. The other four are each left out for
    // a different reason.
    write_capture(dir + "/c.pcap", DLT_EN10MB,
                  {ethernet(0x0800, ipv4(host_a, host_b, 6, {})), ethernet(0x0800, ipv4(host_b, host_a, 6, {})),
                   ethernet(0x8100, Bytes8{0, 5} + be16(0x0800) + ipv4(host_a, host_c, 17, udp(5353, 80, {}))),
                   ethernet(0x0800, ipv4(host_c, host_a, 17, udp(53, 40000, dns_answer("b.example.net", host_b)))),
                   ethernet(0x86DD, ipv6), ethernet(0x86DD, ipv4_in_ipv6), ethernet(0x0806, Bytes8(28, 0)),
                   Bytes8{1, 2, 3}});
    const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "pcap c.pcap");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "zintrova-map: pcap: 3 hosts, 2 links from 8 packets (4 IPv4); names: 1 from DNS answers, 0 "
                       "from no names file; left out: 1 IPv6, 1 IPv4 inside IPv6, 1 not IP, 1 too short, 0 of other "
                       "link types\n");
    EXPECT_EQ(dump_of(dir), "hosts\n10.0.0.1\n10.0.0.2 b.example.net\n192.0.2.7\nlinks\n0 1\n0 2\n");
    EXPECT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "check").exit_code, 0);
}

TEST(MapPcap, EveryLinkTypeGivesTheSameMap)
{
    // Every frame wraps this same packet, so only the link header differs. The protocol field
    // closes the 16-byte cooked header but opens the 20-byte v2 one, and raw IP has no link header
    // at all.
    const Bytes8 packet = ipv4(host_a, host_b, 6, {});
    const struct {
        const char *what;
        int link_type;
        Bytes8 frame;
    } cases[] = {
        {"Linux cooked", DLT_LINUX_SLL, Bytes8{0, 0, 0, 1, 0, 6, 2, 0, 0, 0, 0, 1, 0, 0} + be16(0x0800) + packet},
        {"Linux cooked v2", DLT_LINUX_SLL2, be16(0x0800) + Bytes8{0, 0, 0, 0, 0, 2, 0, 1, 6, 2, 0, 0, 0, 0, 1, 0, 0, 0} + packet},
        {"raw IP", DLT_RAW, packet},
        {"loopback", DLT_NULL, Bytes8{2, 0, 0, 0} + packet},
        {"loopback, written by a big-endian host", DLT_NULL, Bytes8{0, 0, 0, 2} + packet},
        {"loopback, network order", DLT_LOOP, Bytes8{0, 0, 0, 2} + packet},
    };
    for (const auto &c : cases) {
        // A new directory per case keeps a map left by an earlier case from passing for this
        // one's.
        const std::string dir = make_temp_dir();
        write_capture(dir + "/c.pcap", c.link_type, {c.frame});
        const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "pcap c.pcap");
        EXPECT_EQ(run.exit_code, 0) << c.what << ": " << run.err;
        EXPECT_EQ(dump_of(dir), two_hosts) << c.what;
    }
}

// The family of a loopback packet in either byte order, as the host that
// captured wrote it: AF_INET is 2 everywhere; AF_INET6 is 24, 28 or 30 on
// the BSDs and macOS; and counts of one read as one.
TEST(MapPcap, LoopbackFamiliesInEitherByteOrder)
{
    const std::string dir = make_temp_dir();
    const Bytes8 ipv6 = Bytes8{0x60, 0, 0, 0, 0, 0, 17, 64} + Bytes8(32, 0);
    // The last packet carries a valid IPv6 header under the unknown family 99 and must count as
    // not IP, so the family decides and not the version in the payload. That makes 1 IPv4, 3 IPv6
    // and 1 other, 5 in all.
    write_capture(dir + "/c.pcap", DLT_NULL,
                  {Bytes8{0, 0, 0, 2} + ipv4(host_a, host_b, 6, {}), Bytes8{0, 0, 0, 30} + ipv6,
                   Bytes8{28, 0, 0, 0} + ipv6, Bytes8{0, 0, 0, 24} + ipv6, Bytes8{0, 0, 0, 99} + ipv6});
    const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "pcap c.pcap");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "zintrova-map: pcap: 2 hosts, 1 link from 5 packets (1 IPv4); names: 0 from DNS answers, 0 "
                       "from no names file; left out: 3 IPv6, 0 IPv4 inside IPv6, 1 not IP, 0 too short, 0 of other "
                       "link types\n");
    EXPECT_EQ(dump_of(dir), two_hosts);
    const std::string one = make_temp_dir();
    write_capture(one + "/c.pcap", DLT_RAW, {ipv4(host_a, host_b, 6, {})});
    EXPECT_NE(run_program(one, ZINTROVA_MAP_TOOL, "pcap c.pcap").err.find("pcap: 2 hosts, 1 link from 1 packet (1 IPv4)"),
              std::string::npos);
}

TEST(MapPcap, ANamesFileAndStandardInput)
{
    const std::string dir = make_temp_dir();
    write_capture(dir + "/c.pcap", DLT_RAW, {ipv4(host_a, host_b, 6, {})});
    write_file(dir + "/hosts", "# static names\n127.0.0.1 localhost\n10.0.0.2 db.example db\n::1 ip6-localhost\n");
    const std::string capture = read_file(dir + "/c.pcap");
    const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "pcap --names hosts", capture);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(dump_of(dir), "hosts\n10.0.0.1\n10.0.0.2 db.example\nlinks\n0 1\n");
}

TEST(MapPcap, ACutCaptureKeepsWhatCameBeforeTheCut)
{
    const std::string dir = make_temp_dir();
    write_capture(dir + "/c.pcap", DLT_RAW, {ipv4(host_a, host_b, 6, {}), ipv4(host_b, host_a, 6, {}), ipv4(host_a, host_c, 6, {})});
    // Each record is a 16-byte header and a 20-byte packet, so losing 10 bytes leaves the third
    // packet half there. It is the only one naming host_c, so the map must be that of the first
    // two.
    std::filesystem::resize_file(dir + "/c.pcap", std::filesystem::file_size(dir + "/c.pcap") - 10);
    const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "pcap c.pcap");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("zintrova-map: pcap: c.pcap stops after packet 2: "), std::string::npos) << run.err;
    EXPECT_EQ(dump_of(dir), two_hosts);
}

// Section header, interface description (raw IP), one enhanced packet block.
TEST(MapPcap, APcapngCapture)
{
    const auto le32 = [](uint32_t v) { return Bytes8{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
    const auto le16 = [](uint32_t v) { return Bytes8{uint8_t(v), uint8_t(v >> 8)}; };
    Bytes8 packet = ipv4(host_a, host_b, 6, {});
    // Packet data is padded to a multiple of four: 21 bytes would take 24, while the 20 here need
    // none.
    const uint32_t padded = uint32_t((packet.size() + 3) / 4 * 4);
    // Each block gives its total length at both ends, here 4 + 4 + 4 + 2 + 2 + 8 + 4 = 28. The
    // all-ones section length means unspecified.
    const Bytes8 shb = le32(0x0A0D0D0A) + le32(28) + le32(0x1A2B3C4D) + le16(1) + le16(0) + le32(0xFFFFFFFF) +
                       le32(0xFFFFFFFF) + le32(28);
    // Raw IP is 101 in a file, whatever number DLT_RAW has on the platform.
    const Bytes8 idb = le32(1) + le32(20) + le16(101) + le16(0) + le32(65535) + le32(20);
    // The fixed fields take 32 bytes, so with 20 of data both length fields say 52.
    Bytes8 epb = le32(6) + le32(32 + padded) + le32(0) + le32(0) + le32(0) + le32(uint32_t(packet.size())) +
                 le32(uint32_t(packet.size())) + packet + Bytes8(padded - packet.size(), 0) + le32(32 + padded);
    const std::string dir = make_temp_dir();
    const Bytes8 file = shb + idb + epb;
    write_file(dir + "/c.pcapng", std::string(file.begin(), file.end()));
    const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "pcap c.pcapng");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(dump_of(dir), two_hosts);
}

TEST(MapPcap, BadCapturesAreOneLineAndWriteNothing)
{
    const std::string dir = make_temp_dir();
    write_file(dir + "/text.txt", "not a capture\n");
    write_capture(dir + "/ipv6.pcap", DLT_RAW, {Bytes8{0x60, 0, 0, 0, 0, 0, 17, 64} + Bytes8(32, 0)});
    write_file(dir + "/badnames", "10.0.0.1\n");
    write_capture(dir + "/good.pcap", DLT_RAW, {ipv4(host_a, host_b, 6, {})});
    // Some messages end in libpcap's or the system's own words, so a change of wording there fails
    // this test too. The capture beside badnames is good, so that only the names file can be at
    // fault.
    const Refusal cases[] = {
        {"pcap text.txt", "", "zintrova-map: pcap: text.txt is not a capture libpcap reads: unknown file format\n"},
        {"pcap ipv6.pcap", "", "zintrova-map: pcap: no IPv4 packet in ipv6.pcap\n"},
        {"pcap missing.pcap", "",
         "zintrova-map: pcap: missing.pcap is not a capture libpcap reads: missing.pcap: No such file or directory\n"},
        {"pcap --names badnames good.pcap", "", "zintrova-map: badnames:1: a names line is ADDRESS NAME\n"},
        {"pcap - -", "", "zintrova-map: pcap: standard input can be read only once\n", 2},
    };
    expect_refusals(ZINTROVA_MAP_TOOL, cases, dir);
}

// The shipped capture is what its recipe makes, and gives the map data/README.md says.
TEST(MapPcap, TheShippedCaptureIsWhatItsRecipeMakes)
{
    const std::string dir = make_temp_dir();
    ASSERT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "sample-capture").exit_code, 0);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two binary files.
    EXPECT_TRUE(read_file(dir + "/capture.pcap") == read_file(ZINTROVA_DATA_DIR "/capture.pcap"))
        << "rerun the recipe in data/README.md";
    const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "pcap capture.pcap");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("pcap: 34 hosts, 226 links from 2237 packets (2197 IPv4); names: 8 from DNS answers"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "check").out, "web.dat: sound: 34 hosts, 226 links\n");
}

} // namespace
