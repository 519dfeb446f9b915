// sample-capture: a made-up packet capture (pcap, Ethernet) of a small
// office: its hosts behind a gateway, a DNS server answering for the names
// they ask, the web servers they talk to, some IPv6 and ARP beside. The same
// bytes for the same seed, written through the one output routine.
#include "tools/map/map_tool.h"

#include "runtime/runtime.h"

#include <cerrno>
#include <cstring>

namespace {

using Packet = std::vector<uint8_t>;

// The packets in the order they are written, and the state of the generator. The frames are built
// in memory first; write_capture then only reads them.
struct Writer {
    std::vector<Packet> packets;
    // Must not be 0: the shifts and xors in draw would keep it 0 for good.
    uint64_t random;
};

// Gives 0 .. below - 1; below must not be 0. The order of the calls decides the bytes of the
// capture.
uint32_t draw(Writer *w, uint32_t below)
{
    // xorshift64*, as sample uses it: the same sequence on every compiler.
    w->random ^= w->random >> 12;
    w->random ^= w->random << 25;
    w->random ^= w->random >> 27;
    return uint32_t(((w->random * 0x2545F4914F6CDD1Du) >> 33) % below);
}

// Network byte order, high byte first; bits above the low 16 are dropped.
void put16(Packet *p, uint32_t v)
{
    p->push_back(uint8_t(v >> 8));
    p->push_back(uint8_t(v));
}

// Wraps a payload in an IPv4 header and an Ethernet header. The protocol number must match the
// payload: 17 for udp, 6 for tcp, 1 for ICMP.
Packet ethernet_ipv4(const uint8_t source[4], const uint8_t destination[4], uint8_t protocol, const Packet &payload,
                     bool vlan)
{
    // Destination first, as on the wire. The MACs are locally administered (02) and end in the
    // last octet of the IP address, so a host keeps the same one in all its frames.
    Packet p = {0x02, 0, 0, 0, 0, destination[3], 0x02, 0, 0, 0, 0, source[3]};
    // An 802.1Q tag for VLAN 10 goes between the MACs and the EtherType and makes the frame 4
    // bytes longer.
    if (vlan) {
        put16(&p, 0x8100);
        put16(&p, 10);
    }
    put16(&p, 0x0800);
    // Version 4 and a header of five 32-bit words, which is the 20 in the total length below.
    p.insert(p.end(), {0x45, 0});
    put16(&p, uint32_t(20 + payload.size()));
    p.insert(p.end(), {0, 1, 0x40, 0, 64, protocol, 0, 0});
    p.insert(p.end(), source, source + 4);
    p.insert(p.end(), destination, destination + 4);
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

Packet udp(uint32_t source_port, uint32_t destination_port, const Packet &payload)
{
    Packet p;
    put16(&p, source_port);
    put16(&p, destination_port);
    // The length counts the 8 bytes of this header as well.
    put16(&p, uint32_t(8 + payload.size()));
    // Over IPv4 a UDP checksum of 0 means that none was computed.
    put16(&p, 0);
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// Builds an answer with one question and one A record. The name must be non-empty, with no dot at
// its end, or an extra zero length would end it early.
Packet dns_response(uint32_t id, const std::string &name, const uint8_t address[4])
{
    Packet p;
    put16(&p, id);
    // Flags of a successful recursive response, then the counts: one question, one answer, no
    // others.
    p.insert(p.end(), {0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0});
    size_t at = 0;
    while (at <= name.size()) {
        const size_t dot = std::min(name.find('.', at), name.size());
        p.push_back(uint8_t(dot - at));
        p.insert(p.end(), name.begin() + ptrdiff_t(at), name.begin() + ptrdiff_t(dot));
        at = dot + 1;
    }
    // The zero ends the name; type A and class IN close the question. The answer names itself by a
    // pointer to offset 12, where the question's name starts right after the header, then gives
    // type, class, a lifetime of 3600 seconds and a length of 4.
    p.insert(p.end(), {0, 0, 1, 0, 1, 0xC0, 12, 0, 1, 0, 1, 0, 0, 0x0E, 0x10, 0, 4});
    p.insert(p.end(), address, address + 4);
    return p;
}

Packet tcp(uint32_t source_port, uint32_t destination_port, size_t payload)
{
    Packet p;
    put16(&p, source_port);
    put16(&p, destination_port);
    // Sequence 1, a 20-byte header without options, flags PSH and ACK, full window. No handshake
    // is made; a segment stands by itself.
    p.insert(p.end(), {0, 0, 0, 1, 0, 0, 0, 0, 0x50, 0x18, 0xFF, 0xFF, 0, 0, 0, 0});
    p.resize(p.size() + payload, 0x2E);
    return p;
}

// Called back by output_write with the Writer as context. False means that a write came up short.
bool write_capture(std::FILE *file, void *context)
{
    const Writer &w = *static_cast<const Writer *>(context);
    // The pcap header: microsecond times, little-endian, Ethernet.
    const uint8_t header[24] = {0xD4, 0xC3, 0xB2, 0xA1, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 1, 0, 0, 0};
    if (std::fwrite(header, 1, sizeof header, file) != sizeof header)
        return false;
    // A fixed start and a fixed step of 1500 microseconds, not the clock, keep the bytes the same
    // from run to run.
    uint32_t seconds = 1766400000, micros = 0;
    for (const Packet &packet : w.packets) {
        micros += 1500;
        // 999000 + 1500 is carried to 500 in the next second. One carry is enough, as the step is
        // shorter than a second.
        if (micros >= 1000000) {
            micros -= 1000000;
            ++seconds;
        }
        // Captured and original length are equal because no packet is cut short.
        const uint32_t fields[4] = {seconds, micros, uint32_t(packet.size()), uint32_t(packet.size())};
        uint8_t record[16];
        // Written byte by byte, low byte first, to agree with the header on any machine.
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k)
                record[4 * i + k] = uint8_t(fields[i] >> (8 * k));
        if (std::fwrite(record, 1, sizeof record, file) != sizeof record ||
            std::fwrite(packet.data(), 1, packet.size(), file) != packet.size())
            return false;
    }
    // Brings out errors of data still in the buffer before success is reported.
    return std::fflush(file) == 0;
}

} // namespace

int sample_capture_command(const Options &options)
{
    if (!options.operands.empty())
        return tool_fail(tool_exit_usage, "sample-capture: takes no files (see zintrova-map sample-capture --help)");
    Writer w{{}, 0x9E3779B97F4A7C15u};
    const uint8_t gateway[4] = {192, 168, 1, 1}, resolver[4] = {192, 168, 1, 53};
    const struct {
        uint8_t address[4];
        const char *name;
    } servers[] = {
        {{198, 51, 100, 10}, "www.example.com"},   {{198, 51, 100, 25}, "mail.example.com"},
        {{203, 0, 113, 80}, "news.example.org"},    {{203, 0, 113, 81}, "cdn.example.org"},
        {{192, 0, 2, 44}, "files.example.net"},     {{100, 64, 7, 9}, "vpn.example.net"},
        {{45, 33, 12, 200}, "time.example.net"},    {{151, 101, 1, 69}, "code.example.com"},
    };
    const int office_hosts = 24;
    for (int round = 0; round < 20; ++round)
        for (int h = 0; h < office_hosts; ++h) {
            const uint8_t host[4] = {192, 168, 1, uint8_t(100 + h)};
            // The 8 is the number of servers above; change both together.
            const auto &server = servers[draw(&w, 8)];
            // Asks the resolver for the server's name, then talks to it
            // through the gateway (the capture sees both addresses).
            if (draw(&w, 4) == 0) {
                // The question is a bare UDP header to port 53; the name and address stand in the
                // reply. The id round * 64 + h differs for each visit, as h stays below 64.
                w.packets.push_back(ethernet_ipv4(host, resolver, 17, udp(40000 + uint32_t(h), 53, {}), false));
                w.packets.push_back(ethernet_ipv4(
                    resolver, host, 17, udp(53, 40000 + uint32_t(h), dns_response(uint32_t(round * 64 + h), server.name, server.address)),
                    false));
            }
            // Hosts 0, 6, 12 and 18 send and receive their TCP frames tagged; their DNS stays
            // untagged.
            const bool vlan = h % 6 == 0;
            // One to three exchanges, drawn once at the start of the loop. A host keeps its port,
            // so its frames with one server belong to one flow.
            for (uint32_t k = 1 + draw(&w, 3); k > 0; --k) {
                w.packets.push_back(ethernet_ipv4(host, server.address, 6, tcp(50000 + uint32_t(h), 443, draw(&w, 200)), vlan));
                w.packets.push_back(ethernet_ipv4(server.address, host, 6, tcp(443, 50000 + uint32_t(h), draw(&w, 300)), vlan));
            }
            if (draw(&w, 10) == 0)
                w.packets.push_back(ethernet_ipv4(host, gateway, 1, Packet(8, 0), false));
            // Now and then an ARP request and an IPv6 packet, which a map leaves out.
            if (draw(&w, 20) == 0) {
                Packet arp = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, host[3], 0x08, 0x06};
                // An ARP body for IPv4 over Ethernet is 28 bytes.
                arp.resize(arp.size() + 28, 0);
                w.packets.push_back(arp);
            }
            if (draw(&w, 25) == 0) {
                Packet six = {0x33, 0x33, 0, 0, 0, 1, 0x02, 0, 0, 0, 0, host[3], 0x86, 0xDD, 0x60, 0, 0, 0, 0, 8, 58, 255};
                // 32 bytes for the two addresses complete the 40-byte IPv6 header; the other 8 are
                // the payload length it states.
                six.resize(six.size() + 32 + 8, 0);
                w.packets.push_back(six);
            }
        }
    const std::string output = options.output.empty() ? "capture.pcap" : options.output;
    // errno is read straight after the failure, before another call can change it.
    if (!output_write(output.c_str(), write_capture, &w))
        return tool_fail(tool_exit_failed, "cannot write %s: %s", output.c_str(), std::strerror(errno));
    return tool_exit_ok;
}
