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

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {

// The first host of each address, for link ends given by address: a slot is
// (index + 1) << 32 | address, 0 where empty; made once, with every host
// known, at most three quarters full.
struct AddressTable {
    std::vector<uint64_t> slots;
};

// The first host of each name (empty names are never looked up): the name's
// place in the records (block << 40 | offset), its hash and the host;
// index -1 where empty.
struct NameSlot {
    uint64_t where;
    uint32_t hash;
    int32_t index;
};
struct NameTable {
    std::vector<NameSlot> slots;
};

// Hosts go straight into the file's records (the address, then the name and
// its 0 byte: the names' one arena), read a line at a time, so that memory
// holds the output and the longest line, never the input. The lookups of
// link ends by address and by name are made at the first end that needs
// each: no host follows a link.
struct TextReader {
    MapRecords records;
    std::string input; // name in messages
    int64_t line;
    Progress progress;
    int64_t lines_read;
    std::string name; // the name being read, reused from line to line
    bool by_address_made, by_name_made;
    AddressTable by_address;
    NameTable by_name;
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
    uint32_t address;
    if (!parse_address(word, &address)) {
        const bool like_link = split_words(line).size() == 2 && line.find('.') == std::string_view::npos;
        return fail(reader, "'%s' is not a dotted IPv4 address%s", escape_name(word).c_str(),
                    like_link ? " (links come after a 'links' line)" : "");
    }
    if (const char *problem = unescape_name(trim(line.substr(end)), &reader->name))
        return fail(reader, "%s", problem);
    if (reader->records.hosts >= INT32_MAX)
        return fail(reader, "more than %d hosts", INT32_MAX);
    map_records_add_host(&reader->records, address, reader->name);
    return true;
}

// Each host of the records in order: its index, address, name and the name's
// place (block << 40 | offset; no block reaches 2^40 bytes).
template <typename Visit> static void records_each(const MapRecords &records, Visit visit)
{
    int32_t index = 0;
    for (size_t block = 0; block < records.host_bytes.size(); ++block) {
        const std::string &bytes = records.host_bytes[block];
        for (size_t at = 0; at < bytes.size(); ++index) {
            const auto byte = [&bytes](size_t i) { return uint32_t(static_cast<unsigned char>(bytes[i])); };
            const uint32_t address = byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24;
            const std::string_view name(bytes.data() + at + 4);
            visit(index, address, name, uint64_t(block) << 40 | (at + 4));
            at += 5 + name.size();
        }
    }
}

// Slots for `count` keys: a power of two, at least 2, at most three
// quarters full, so that a probe always meets an empty slot.
static size_t table_size(int64_t count)
{
    return std::bit_ceil(size_t(count) + size_t(count) / 3 + 2);
}

// The first slot to probe for `key` in a table of `size` slots (a power of
// two, at least 2): the top bits of a multiplicative hash.
static size_t table_slot(uint64_t key, size_t size)
{
    return size_t((key * 0x9E3779B97F4A7C15u) >> (64 - std::countr_zero(size)));
}

static void address_table_make(AddressTable *table, const MapRecords &records)
{
    table->slots.assign(table_size(records.hosts), 0);
    const size_t mask = table->slots.size() - 1;
    records_each(records, [table, mask](int32_t index, uint32_t address, std::string_view, uint64_t) {
        for (size_t at = table_slot(address, mask + 1);; at = (at + 1) & mask) {
            uint64_t &slot = table->slots[at];
            if (slot == 0)
                slot = uint64_t(index + 1) << 32 | address;
            if (uint32_t(slot) == address)
                return;
        }
    });
}

// The first host of `address`, -1 where none.
static int32_t address_table_find(const AddressTable &table, uint32_t address)
{
    const size_t mask = table.slots.size() - 1;
    for (size_t at = table_slot(address, mask + 1);; at = (at + 1) & mask) {
        const uint64_t slot = table.slots[at];
        if (slot == 0)
            return -1;
        if (uint32_t(slot) == address)
            return int32_t(slot >> 32) - 1;
    }
}

static uint32_t name_hash(std::string_view name) { return uint32_t(std::hash<std::string_view>{}(name)); }

static std::string_view name_at(const MapRecords &records, uint64_t where)
{
    return std::string_view(records.host_bytes[size_t(where >> 40)].data() + (where & ((uint64_t(1) << 40) - 1)));
}

static void name_table_make(NameTable *table, const MapRecords &records)
{
    int64_t named = 0;
    records_each(records, [&named](int32_t, uint32_t, std::string_view name, uint64_t) { named += !name.empty(); });
    table->slots.assign(table_size(named), NameSlot{0, 0, -1});
    const size_t mask = table->slots.size() - 1;
    records_each(records, [table, mask, &records](int32_t index, uint32_t, std::string_view name, uint64_t where) {
        if (name.empty())
            return;
        const uint32_t hash = name_hash(name);
        for (size_t at = table_slot(hash, mask + 1);; at = (at + 1) & mask) {
            NameSlot &slot = table->slots[at];
            if (slot.index < 0)
                slot = {where, hash, index};
            if (slot.hash == hash && name_at(records, slot.where) == name)
                return;
        }
    });
}

// The first host named `name`, -1 where none.
static int32_t name_table_find(const NameTable &table, const MapRecords &records, std::string_view name)
{
    const uint32_t hash = name_hash(name);
    const size_t mask = table.slots.size() - 1;
    for (size_t at = table_slot(hash, mask + 1);; at = (at + 1) & mask) {
        const NameSlot &slot = table.slots[at];
        if (slot.index < 0)
            return -1;
        if (slot.hash == hash && name_at(records, slot.where) == name)
            return slot.index;
    }
}

static bool find_end(TextReader *reader, std::string_view word, int32_t *index)
{
    const size_t count = size_t(reader->records.hosts);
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
    uint32_t address;
    if (parse_address(word, &address)) {
        if (!reader->by_address_made) {
            reader->by_address_made = true;
            address_table_make(&reader->by_address, reader->records);
        }
        *index = address_table_find(reader->by_address, address);
        if (*index < 0)
            return fail(reader, "no host has the address %s", format_address(address).c_str());
        return true;
    }
    if (const char *problem = unescape_name(word, &reader->name))
        return fail(reader, "%s", problem);
    if (!reader->by_name_made) {
        reader->by_name_made = true;
        name_table_make(&reader->by_name, reader->records);
    }
    *index = name_table_find(reader->by_name, reader->records, reader->name);
    if (*index < 0)
        return fail(reader, "no host is named '%s'", escape_name(reader->name).c_str());
    return true;
}

static bool read_link(TextReader *reader, std::string_view line)
{
    std::string_view words[3];
    if (split_first_words(line, words, 3) != 2)
        return fail(reader, "a link line names two hosts (by index, address or name), not %zu",
                    split_words(line).size());
    MapLink link;
    if (!find_end(reader, words[0], &link.end_a) || !find_end(reader, words[1], &link.end_b))
        return false;
    if (reader->records.links.size() >= size_t(INT32_MAX))
        return fail(reader, "more than %d links", INT32_MAX);
    reader->records.links.push_back(link);
    return true;
}

// A links-only input starts in the links. False, having said why, at the
// first fault or a read error.
static bool read_lines(TextReader *reader, LineInput *input, bool links_only)
{
    reader->input = input->name;
    reader->line = 0;
    bool in_links = links_only, started = false;
    std::string_view whole;
    while (line_input_next(input, &whole)) {
        const std::string_view line = trim(whole);
        reader->line = input->line;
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
    return !input->failed;
}

static bool read_text_input(TextReader *reader, const std::string &path, bool links_only)
{
    LineInput input;
    if (!line_input_open(&input, path))
        return false;
    const bool ok = read_lines(reader, &input, links_only);
    line_input_close(&input);
    return ok;
}

bool map_text_parse(const std::string &text, const std::string &name, Map *map)
{
    TextReader reader{};
    reader.progress = progress_start("build", "lines read", 0);
    LineInput input;
    line_input_over_text(&input, text, name);
    const bool ok = read_lines(&reader, &input, false);
    map->hosts.clear();
    map->hosts.reserve(size_t(reader.records.hosts));
    records_each(reader.records, [map](int32_t, uint32_t address, std::string_view host_name, uint64_t) {
        map->hosts.push_back({address, std::string(host_name)});
    });
    map->links = std::move(reader.records.links);
    return ok;
}

int build_command(const Options &options)
{
    if (!options.values.empty() || !options.column.empty())
        return build_list_command(options);
    if (!options.value_column.empty())
        return tool_fail(2, "build: --value-column needs --column");
    if (!options.values_out.empty())
        return tool_fail(2, "build: --values-out goes with --values or --value-column");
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
    return save_map_records(options.output.empty() ? "web.dat" : options.output, reader.records) ? 0 : 1;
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
