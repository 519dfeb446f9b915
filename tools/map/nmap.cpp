// nmap: a map of the hosts an nmap scan found up, from its XML output (-oX),
// read by expat as it streams: each up host named by its first hostname, and
// with --traceroute each hop a host, consecutive hops linked, the last to
// the target.
#include "tools/map/map_tool.h"

#include <expat.h>

#include <algorithm>
#include <cstring>

namespace {

struct Hop {
    uint32_t address;
    std::string name;
};

struct Scan {
    MapMaker maker;
    int64_t up, down, not_ipv4;
    // The <host> being read.
    bool in_host, in_hostnames;
    std::string state;
    bool has_address;
    uint32_t address;
    std::string hostname;
    std::vector<Hop> hops;
};

const char *attribute(const XML_Char **attributes, const char *name)
{
    for (int i = 0; attributes[i]; i += 2)
        if (!std::strcmp(attributes[i], name))
            return attributes[i + 1];
    return nullptr;
}

// A host named where it has no name yet: a scan's target names itself first.
int32_t host_of(Scan *scan, uint32_t address, const std::string &name)
{
    const int32_t host = map_maker_host(&scan->maker, address);
    if (scan->maker.map.hosts[size_t(host)].name.empty())
        scan->maker.map.hosts[size_t(host)].name = name;
    return host;
}

void XMLCALL start(void *context, const XML_Char *element, const XML_Char **attributes)
{
    Scan *scan = static_cast<Scan *>(context);
    if (!std::strcmp(element, "host")) {
        scan->in_host = true;
        scan->state.clear();
        scan->has_address = false;
        scan->hostname.clear();
        scan->hops.clear();
        return;
    }
    if (!scan->in_host)
        return;
    if (!std::strcmp(element, "status")) {
        if (const char *state = attribute(attributes, "state"))
            scan->state = state;
    } else if (!std::strcmp(element, "address")) {
        const char *type = attribute(attributes, "addrtype"), *value = attribute(attributes, "addr");
        uint32_t address;
        if (!scan->has_address && type && value && !std::strcmp(type, "ipv4") && parse_address(value, &address)) {
            scan->has_address = true;
            scan->address = address;
        }
    } else if (!std::strcmp(element, "hostnames")) {
        scan->in_hostnames = true;
    } else if (!std::strcmp(element, "hostname") && scan->in_hostnames && scan->hostname.empty()) {
        if (const char *name = attribute(attributes, "name"))
            scan->hostname = name;
    } else if (!std::strcmp(element, "hop")) {
        const char *value = attribute(attributes, "ipaddr"), *name = attribute(attributes, "host");
        uint32_t address;
        if (value && parse_address(value, &address))
            scan->hops.push_back({address, name ? name : ""});
    }
}

void XMLCALL end(void *context, const XML_Char *element)
{
    Scan *scan = static_cast<Scan *>(context);
    if (!std::strcmp(element, "hostnames")) {
        scan->in_hostnames = false;
        return;
    }
    if (std::strcmp(element, "host") || !scan->in_host)
        return;
    scan->in_host = false;
    if (scan->state != "up") {
        ++scan->down;
        return;
    }
    if (!scan->has_address) {
        ++scan->not_ipv4;
        return;
    }
    ++scan->up;
    const int32_t target = host_of(scan, scan->address, scan->hostname);
    int32_t previous = -1;
    for (const Hop &hop : scan->hops) {
        const int32_t here = hop.address == scan->address ? target : host_of(scan, hop.address, hop.name);
        if (previous >= 0)
            map_maker_link(&scan->maker, previous, here);
        previous = here;
    }
    if (previous >= 0)
        map_maker_link(&scan->maker, previous, target);
}

// Feeds the bytes to the parser; false, with *message set, for XML that is
// not well formed.
bool feed(XML_Parser parser, const char *bytes, size_t size, bool last, std::string *message)
{
    if (XML_Parse(parser, bytes, int(size), last) != XML_STATUS_ERROR)
        return true;
    *message = tool_printf("%lu: %s", static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)),
                           XML_ErrorString(XML_GetErrorCode(parser)));
    return false;
}

XML_Parser make_parser(Scan *scan)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
        return nullptr;
    XML_SetUserData(parser, scan);
    XML_SetElementHandler(parser, start, end);
    return parser;
}

} // namespace

bool nmap_text_parse(const std::string &text, Map *map)
{
    Scan scan{};
    XML_Parser parser = make_parser(&scan);
    if (!parser)
        return false;
    std::string message;
    // Fed in pieces, as a file is: a piece's end must not change what is read.
    bool ok = true;
    for (size_t at = 0; ok && at < text.size(); at += 4096)
        ok = feed(parser, text.data() + at, std::min<size_t>(4096, text.size() - at), false, &message);
    ok = ok && feed(parser, "", 0, true, &message);
    XML_ParserFree(parser);
    *map = std::move(scan.maker.map);
    return ok;
}

int nmap_command(const Options &options)
{
    if (options.operands.size() > 1)
        return tool_fail(2, "nmap: one XML file at most (see zintrova-map nmap --help)");
    const std::string path = options.operands.empty() ? "-" : options.operands[0];
    const std::string name = input_name(path);
    std::FILE *file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!file)
        return tool_fail(1, "cannot open %s: %s", path.c_str(), std::strerror(errno));
    Scan scan{};
    XML_Parser parser = make_parser(&scan);
    if (!parser) {
        if (file != stdin)
            std::fclose(file);
        return tool_fail(1, "out of memory");
    }
    Progress progress = progress_start("nmap", "bytes read", 0);
    std::string message;
    bool ok = true;
    int64_t read_bytes = 0;
    char block[65536];
    for (size_t got; ok && (got = std::fread(block, 1, sizeof block, file)) > 0;) {
        read_bytes += int64_t(got);
        progress_tick(&progress, read_bytes);
        ok = feed(parser, block, got, false, &message);
    }
    const bool read_failed = std::ferror(file);
    const int error = errno;
    ok = ok && !read_failed && feed(parser, "", 0, true, &message);
    XML_ParserFree(parser);
    if (file != stdin)
        std::fclose(file);
    if (read_failed)
        return tool_fail(1, "cannot read %s: %s", name.c_str(), std::strerror(error));
    if (!ok)
        return tool_fail(1, "nmap: %s:%s", name.c_str(), message.c_str());
    progress_end(&progress, read_bytes);
    if (scan.maker.map.hosts.empty())
        return tool_fail(1, "nmap: no host up with an IPv4 address in %s", name.c_str());
    if (!save_map(options.output.empty() ? "web.dat" : options.output, scan.maker.map))
        return 1;
    tool_report("nmap: %zu hosts, %zu links from %lld hosts up; left out: %lld down, %lld without an IPv4 address",
                scan.maker.map.hosts.size(), scan.maker.map.links.size(), static_cast<long long>(scan.up),
                static_cast<long long>(scan.down), static_cast<long long>(scan.not_ipv4));
    return 0;
}
