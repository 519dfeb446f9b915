// The map text that `build` reads and `dump` writes. Line by line; space, tab
// and carriage return are whitespace and are dropped at both ends of a line;
// blank lines and lines starting with '#' say nothing.
//
//   hosts            optional, first
//   ADDRESS [NAME]   a host; hosts are numbered from 0 in order
//   links            starts the links; a links-only input may start with it
//   END END          a link
//
// ADDRESS is dotted decimal, first octet first. NAME is the rest of the line
// after the whitespace following the address, empty when absent; "\\" is a
// backslash and "\xNN" any byte but 00, so that line breaks, other control
// bytes and spaces at a name's ends survive. Any other backslash is an error.
// An END of digits only is a host index; a dotted address is the first host
// with that address; anything else is the first host with that name after
// unescaping (so "\x31" names the host called "1").
#include "tools/map/map_tool.h"

#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_map>

namespace {

struct TextReader {
    Map map;
    std::string input; // name in messages
    int64_t line;
    Progress progress;
    int64_t lines_read;
    // Built at the first link: no host follows it.
    bool indexed;
    std::unordered_map<uint32_t, int32_t> by_address;
    std::unordered_map<std::string, int32_t> by_name;
};

} // namespace

[[gnu::format(printf, 2, 3)]] static bool fail(const TextReader *reader, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char message[512];
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    tool_report("%s:%lld: %s", reader->input.c_str(), static_cast<long long>(reader->line), message);
    return false;
}

static bool read_host(TextReader *reader, std::string_view line)
{
    size_t end = 0;
    while (end < line.size() && !is_space(line[end]))
        ++end;
    const std::string_view word = line.substr(0, end);
    Host host{0, {}};
    if (!parse_address(word, &host.address)) {
        const bool like_link = split_words(line).size() == 2 && line.find('.') == std::string_view::npos;
        return fail(reader, "'%s' is not a dotted IPv4 address%s", escape_name(word).c_str(),
                    like_link ? " (links come after a 'links' line)" : "");
    }
    if (const char *problem = unescape_name(trim(line.substr(end)), &host.name))
        return fail(reader, "%s", problem);
    if (reader->map.hosts.size() >= size_t(INT32_MAX))
        return fail(reader, "more than %d hosts", INT32_MAX);
    reader->map.hosts.push_back(std::move(host));
    return true;
}

static bool find_end(TextReader *reader, std::string_view word, int32_t *index)
{
    const size_t count = reader->map.hosts.size();
    if (all_digits(word)) {
        uint64_t value = 0;
        for (char c : word)
            value = value > count ? value : value * 10 + uint64_t(c - '0');
        if (value >= count) {
            if (count == 0)
                return fail(reader, "host index %.*s names no host: there are none", int(word.size()), word.data());
            return fail(reader, "host index %.*s is outside 0 .. %zu", int(word.size()), word.data(), count - 1);
        }
        *index = int32_t(value);
        return true;
    }
    if (!reader->indexed) {
        reader->indexed = true;
        for (size_t i = 0; i < count; ++i) {
            reader->by_address.emplace(reader->map.hosts[i].address, int32_t(i));
            reader->by_name.emplace(reader->map.hosts[i].name, int32_t(i));
        }
    }
    uint32_t address;
    if (parse_address(word, &address)) {
        const auto found = reader->by_address.find(address);
        if (found == reader->by_address.end())
            return fail(reader, "no host has the address %s", format_address(address).c_str());
        *index = found->second;
        return true;
    }
    std::string name;
    if (const char *problem = unescape_name(word, &name))
        return fail(reader, "%s", problem);
    const auto found = reader->by_name.find(name);
    if (found == reader->by_name.end())
        return fail(reader, "no host is named '%s'", escape_name(name).c_str());
    *index = found->second;
    return true;
}

static bool read_link(TextReader *reader, std::string_view line)
{
    const std::vector<std::string_view> words = split_words(line);
    if (words.size() != 2)
        return fail(reader, "a link line names two hosts (by index, address or name), not %zu", words.size());
    MapLink link;
    if (!find_end(reader, words[0], &link.end_a) || !find_end(reader, words[1], &link.end_b))
        return false;
    if (reader->map.links.size() >= size_t(INT32_MAX))
        return fail(reader, "more than %d links", INT32_MAX);
    reader->map.links.push_back(link);
    return true;
}

// A links-only input starts in the links.
static bool read_text(TextReader *reader, const std::string &text, bool links_only)
{
    reader->line = 0;
    bool in_links = links_only, started = false;
    for (size_t at = 0, next = 0; at < text.size(); at = next) {
        const std::string_view line = trim(std::string_view(text).substr(at, line_length(text, at, &next)));
        ++reader->line;
        progress_tick(&reader->progress, ++reader->lines_read);
        if (line.empty() || line[0] == '#')
            continue;
        if (line == "hosts") {
            if (started || in_links)
                return fail(reader, "'hosts' may only be the first line of the hosts");
        } else if (line == "links") {
            if (in_links && started)
                return fail(reader, "a second 'links' line");
            in_links = true;
        } else if (!(in_links ? read_link(reader, line) : read_host(reader, line))) {
            return false;
        }
        started = true;
    }
    return true;
}

static bool read_text_input(TextReader *reader, const std::string &input, bool links_only)
{
    std::string text;
    if (!read_input(input, true, &text))
        return false;
    reader->input = input_name(input);
    return read_text(reader, text, links_only);
}

bool map_text_parse(const std::string &text, const std::string &name, Map *map)
{
    TextReader reader{};
    reader.input = name;
    reader.progress = progress_start("build", "lines read", 0);
    const bool ok = read_text(&reader, text, false);
    *map = std::move(reader.map);
    return ok;
}

int build_command(const Options &options)
{
    if (!options.values.empty() || !options.column.empty())
        return build_list_command(options);
    if (!options.merge.empty() || !options.skip_bad.empty() || !options.name_column.empty())
        return tool_fail(2, "build: --merge, --skip-bad and --name-column go with --values or --column");
    if (options.operands.size() > 2)
        return tool_fail(2, "build: at most two inputs, HOSTS and LINKS (see zintrova-map build --help)");
    const std::string hosts = options.operands.empty() ? "-" : options.operands[0];
    if (options.operands.size() == 2 && hosts == "-" && options.operands[1] == "-")
        return tool_fail(2, "build: HOSTS and LINKS cannot both be standard input");
    TextReader reader{};
    reader.progress = progress_start("build", "lines read", 0);
    if (!read_text_input(&reader, hosts, false))
        return 1;
    if (options.operands.size() == 2 && !read_text_input(&reader, options.operands[1], true))
        return 1;
    progress_end(&reader.progress, reader.lines_read);
    return save_map(options.output.empty() ? "web.dat" : options.output, reader.map) ? 0 : 1;
}

static void append_number(std::string *out, int32_t value)
{
    char digits[16];
    out->append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

int dump_command(const Options &options)
{
    std::string path;
    if (!map_file_operand("dump", options, &path))
        return tool_exit_usage;
    Progress progress = progress_start("dump", "hosts printed", 0);
    // Opened once and read through that one descriptor, check and all, so
    // that a pipe is printed as a file is.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return tool_fail(tool_exit_failed, "cannot open %s: %s", path.c_str(), std::strerror(errno));
    MapCheck check;
    // Printed as the viewer's loader sees the file, damage and all.
    MapGraph *graph = map_load_fd(fd, &check);
    close(fd);
    if (check.read_error) {
        map_free(graph);
        return tool_fail(tool_exit_failed, "cannot read %s: %s", path.c_str(), std::strerror(check.read_error));
    }
    const bool damaged = !check.faults.empty();
    std::string out = tool_printf("# %s: %s, %s\nhosts\n", path.c_str(),
                                  tool_count(graph->nodes.count, "host", "hosts").c_str(),
                                  tool_count(graph->links.count, "link", "links").c_str());
    bool written = true;
    const auto flush = [&out, &written](size_t above) {
        if (out.size() > above) {
            written = written && std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
            out.clear();
        }
    };
    for (int32_t i = 0; i < graph->nodes.count; ++i) {
        const MapNode &node = graph->node_data[i];
        out += format_address(node.address);
        if (node.name[0]) {
            out += ' ';
            out += escape_name(node.name);
        }
        out += '\n';
        flush(1 << 20);
        progress_tick(&progress, i + 1);
    }
    progress_end(&progress, graph->nodes.count);
    out += "links\n";
    for (int32_t i = 0; i < graph->links.count; ++i) {
        append_number(&out, graph->link_data[i].end_a);
        out += ' ';
        append_number(&out, graph->link_data[i].end_b);
        out += '\n';
        flush(1 << 20);
    }
    map_free(graph);
    flush(0);
    if (std::fflush(stdout) != 0 || !written) {
        tool_report("dump: cannot write the output");
        return tool_exit_failed;
    }
    if (damaged) {
        tool_report("%s is damaged: what is printed is what the viewer loads from it; "
                    "zintrova-map check %s says what is wrong",
                    path.c_str(), path.c_str());
        return 1;
    }
    return 0;
}
