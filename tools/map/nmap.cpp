// nmap: a map of the hosts an nmap scan found up, from its XML output (-oX),
// read by expat as it streams: each up host named by its first hostname, and
// with --traceroute each hop a host, consecutive hops linked, the last to
// the target; with --values ports, each host's open ports.
#include "tools/map/map_tool.h"

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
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
    // --values ports: the open ports of the <host> being read (protocol and
    // port), and of each host, a port counted once where a scan lists a host
    // more than once.
    bool counts_ports;
    std::string port_protocol, port_id;
    std::vector<std::pair<std::string, std::string>> open_ports;
    std::vector<std::string> protocols;
    FlatTable ports_seen;
    std::vector<double> ports;
};

// The key of a host's port: its address, its protocol's place in
// scan->protocols, and the port (nmap's portid, 0 .. 65535).
bool port_key(Scan *scan, uint32_t address, const std::string &protocol, const std::string &port, uint64_t *key)
{
    if (port.empty() || port.size() > 5 || !all_digits(port) || std::stoul(port) > 65535)
        return false;
    size_t number = 0;
    while (number < scan->protocols.size() && scan->protocols[number] != protocol)
        ++number;
    if (number == scan->protocols.size())
        scan->protocols.push_back(protocol);
    *key = uint64_t(address) << 32 | uint64_t(number & 0xFFFF) << 16 | std::stoul(port);
    return true;
}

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
        scan->open_ports.clear();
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
    } else if (!std::strcmp(element, "port") && scan->counts_ports) {
        const char *protocol = attribute(attributes, "protocol"), *id = attribute(attributes, "portid");
        scan->port_protocol = protocol ? protocol : "";
        scan->port_id = id ? id : "";
    } else if (!std::strcmp(element, "state") && scan->counts_ports && !scan->port_id.empty()) {
        if (const char *state = attribute(attributes, "state"); state && !std::strcmp(state, "open"))
            scan->open_ports.emplace_back(scan->port_protocol, scan->port_id);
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
    if (!std::strcmp(element, "port")) {
        scan->port_id.clear();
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
    if (scan->counts_ports) {
        scan->ports.resize(scan->maker.map.hosts.size());
        for (const auto &[protocol, port] : scan->open_ports) {
            uint64_t key;
            bool added;
            if (port_key(scan, scan->address, protocol, port, &key) &&
                (flat_table_find_or_add(&scan->ports_seen, key, 0, &added), added))
                scan->ports[size_t(target)] += 1;
        }
    }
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

XML_Parser make_parser(Scan *scan)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
        return nullptr;
    XML_SetUserData(parser, scan);
    XML_SetElementHandler(parser, start, end);
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 6)
    // Its deferral would hold back a token that the feeding below has let
    // grow, and the bound would be taken to be passed where it is not.
    XML_SetReparseDeferralEnabled(parser, XML_FALSE);
#endif
    return parser;
}

// What the markup at the start of `bytes` (a token cut short) is, for the
// message that refuses it.
const char *token_kind(std::string_view bytes)
{
    if (bytes.substr(0, 4) == "<!--")
        return "a comment";
    if (bytes.substr(0, 9) == "<![CDATA[")
        return "a CDATA section";
    if (bytes.substr(0, 2) == "<?")
        return "a processing instruction";
    if (bytes.substr(0, 2) == "<!")
        return "a declaration";
    if (bytes.substr(0, 1) == "&")
        return "a reference";
    if (bytes.substr(0, 1) == "\"" || bytes.substr(0, 1) == "'")
        return "a quoted value";
    if (bytes.substr(0, 1) != "<")
        return "a token";
    // A tag: an attribute value where the tag ends inside a quote.
    char quote = 0;
    for (char c : bytes)
        if (quote ? c == quote : c == '"' || c == '\'')
            quote = quote ? 0 : c;
    return quote ? "an attribute value" : "a tag";
}

enum FeedResult { feed_done, feed_refused, feed_read_error, feed_out_of_memory };

} // namespace

// Expat rescans a token it holds cut short from its start each time it is
// given more bytes, so feeding a long token in blocks of a fixed size costs
// its length squared over the block (64 MB in 64 KB blocks: 23 s). Blocks at
// least as long as the token held keep that linear; a token still open
// `longest` bytes after its start is refused, the blocks ending there so
// that whether it is does not hang on where blocks fall. *message says why
// where the XML is refused (it is not well formed, or holds such a token) or
// cannot be read; *fed counts the bytes read.
static FeedResult feed_file(XML_Parser parser, std::FILE *file, size_t block, size_t longest, Progress *progress,
                            std::string *message, int64_t *fed)
{
    block = std::min(block, longest);
    *fed = 0;
    for (;;) {
        const XML_Index at = XML_GetCurrentByteIndex(parser);
        const size_t held = at < 0 ? 0 : size_t(*fed - at);
        if (held >= longest) {
            int offset = 0, size = 0;
            const char *context = XML_GetInputContext(parser, &offset, &size);
            const std::string_view token =
                context && offset >= 0 && offset <= size ? std::string_view(context + offset, size_t(size - offset))
                                                         : std::string_view();
            *message = tool_printf(" %s longer than %zu MiB at line %lu; nmap writes none so long", token_kind(token),
                                   longest >> 20, static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)));
            return feed_refused;
        }
        size_t want = std::max(block, held);
        if (held > 0)
            want = std::min(want, longest - held);
        want = std::min<size_t>(want, INT_MAX / 2);
        void *into = XML_GetBuffer(parser, int(want));
        if (!into)
            return feed_out_of_memory;
        const size_t got = std::fread(into, 1, want, file);
        if (got == 0) {
            if (std::ferror(file)) {
                *message = std::strerror(errno);
                return feed_read_error;
            }
            break;
        }
        *fed += int64_t(got);
        if (progress)
            progress_tick(progress, *fed);
        if (XML_ParseBuffer(parser, int(got), XML_FALSE) == XML_STATUS_ERROR)
            break;
    }
    if (XML_GetErrorCode(parser) == XML_ERROR_NONE && XML_Parse(parser, "", 0, XML_TRUE) != XML_STATUS_ERROR)
        return feed_done;
    if (XML_GetErrorCode(parser) == XML_ERROR_NO_MEMORY)
        return feed_out_of_memory;
    *message = tool_printf("%lu: %s", static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)),
                           XML_ErrorString(XML_GetErrorCode(parser)));
    return feed_refused;
}

// Well past the longest attribute nmap writes (a script's output, a long
// command line in "args", at most some hundred KB) and small enough to hold.
static const size_t longest_token = size_t(16) << 20;
static const size_t nmap_block = size_t(1) << 20;

bool nmap_text_parse(const std::string &text, size_t block, size_t longest, Map *map)
{
    Scan scan{};
    XML_Parser parser = make_parser(&scan);
    // fmemopen refuses an empty buffer, which is no XML either.
    std::FILE *file = text.empty() ? nullptr : fmemopen(const_cast<char *>(text.data()), text.size(), "rb");
    bool ok = false;
    if (parser && file) {
        std::string message;
        int64_t fed;
        ok = feed_file(parser, file, block ? block : nmap_block, longest ? longest : longest_token, nullptr, &message,
                       &fed) == feed_done;
    }
    if (file)
        std::fclose(file);
    if (parser)
        XML_ParserFree(parser);
    *map = std::move(scan.maker.map);
    return ok;
}

int nmap_command(const Options &options)
{
    if (options.operands.size() > 1)
        return tool_fail(2, "nmap: one XML file at most (see zintrova-map nmap --help)");
    if (!options.values.empty() && options.values != "ports")
        return tool_fail(2, "nmap: --values takes ports, not '%s'", options.values.c_str());
    if (options.values.empty() && !options.values_out.empty())
        return tool_fail(2, "nmap: --values-out goes with --values");
    std::string values_path;
    if (!options.values.empty() && !values_output_path("nmap", options, &values_path))
        return 2;
    const std::string path = options.operands.empty() ? "-" : options.operands[0];
    const std::string name = input_name(path);
    std::FILE *file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!file)
        return tool_fail(1, "cannot open %s: %s", path.c_str(), std::strerror(errno));
    Scan scan{};
    scan.counts_ports = !options.values.empty();
    XML_Parser parser = make_parser(&scan);
    Progress progress = progress_start("nmap", "bytes read", 0);
    std::string message;
    int64_t fed = 0;
    const FeedResult result =
        parser ? feed_file(parser, file, nmap_block, longest_token, &progress, &message, &fed) : feed_out_of_memory;
    if (parser)
        XML_ParserFree(parser);
    if (file != stdin)
        std::fclose(file);
    if (result == feed_out_of_memory)
        return tool_fail(1, "out of memory");
    if (result == feed_read_error)
        return tool_fail(1, "cannot read %s: %s", name.c_str(), message.c_str());
    if (result == feed_refused)
        return tool_fail(1, "nmap: %s:%s", name.c_str(), message.c_str());
    progress_end(&progress, fed);
    if (scan.maker.map.hosts.empty())
        return tool_fail(1, "nmap: no host up with an IPv4 address in %s", name.c_str());
    const std::string out = options.output.empty() ? "web.dat" : options.output;
    scan.ports.resize(scan.maker.map.hosts.size());
    if (!(scan.counts_ports ? save_map_and_values(out, values_path, scan.maker.map, scan.ports)
                            : save_map(out, scan.maker.map)))
        return 1;
    const std::string kept = scan.counts_ports ? "; open ports a host in " + values_path : std::string();
    tool_report("nmap: %s, %s from %s up; left out: %lld down, %lld without an IPv4 address%s",
                tool_count(int64_t(scan.maker.map.hosts.size()), "host", "hosts").c_str(),
                tool_count(int64_t(scan.maker.map.links.size()), "link", "links").c_str(),
                tool_count(scan.up, "host", "hosts").c_str(), static_cast<long long>(scan.down),
                static_cast<long long>(scan.not_ipv4), kept.c_str());
    return 0;
}
